/*
 * Turns bit arrays, number arrays, byte counts and paths into short text for people to read. The
 * stream overloads do the formatting, and the FILE* overloads wrap the file in a temporary stream
 * and call them, so a format is changed in one place. Small helpers in the unnamed namespace write
 * single words, arrays and marked differences. Apart from these, the spinner keeps a position and
 * a terminal flag that last for the whole process.
 */
#include "base/printers.h"

#include "base/file_stream_buffer.h"

#include <cstdlib>
#include <cstring>
#include <ostream>

namespace base {

std::string formatDouble(const char* format, double value)
{
    char text[64];
    // A longer result is cut to fit and still ends in a null character, so building the string
    // below stays within the array.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

namespace {

template <class Print>
void printToFile(std::FILE* file, Print&& print)
{
    // The buffer is declared before the stream that points to it, so it is destroyed after it.
    io::FileStreamBuffer buffer{file};
    std::ostream os{&buffer};
    print(os);
}

bool readDumbTerminal()
{
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") == 0;
}

// Read once during start-up; a later change of TERM has no effect, while setDumbTerminal replaces
// the value.
bool dumbTerminal = readDumbTerminal();
int spinnerCounter = 0;

void writeWordBits(std::ostream& os, uint32_t word)
{
    // The lowest bit comes first, the reverse of usual binary notation: 6 is written as 011
    // followed by 29 zeros.
    for (int bit = 0; bit < 32; ++bit) {
        os << (((word >> bit) & 1u) ? '1' : '0');
    }
}

void writeWordBitsDiff(std::ostream& os, uint32_t a, uint32_t b)
{
    for (int bit = 0; bit < 32; ++bit) {
        os << (((a >> bit) & 1u) ? '1' : '0');
        // The star follows the digit of a: with a = 1 and b = 3 the text starts "10*0", as bit 1
        // differs.
        if (((a ^ b) >> bit) & 1u) {
            os << '*';
        }
    }
}

template <class T>
std::ostream& writeArray(std::ostream& os, const T* values, std::size_t n)
{
    os << '(' << n << ")[";
    for (std::size_t i = 0; i < n; ++i) {
        os << ' ' << values[i];
    }
    return os << " ]";
}

// Shows the values of a alone; the caller swaps the arguments for a second line that shows b with
// stars in the same places.
void writeDiffLine(std::ostream& os, const int32_t* a, const int32_t* b, std::size_t n)
{
    os << '[';
    for (std::size_t i = 0; i < n; ++i) {
        os << ' ' << a[i];
        if (a[i] != b[i]) {
            os << '*';
        }
    }
    os << " ]\n";
}

}  // namespace

std::ostream& printBits(std::ostream& os, const uint32_t* bits, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            os << ' ';
        }
        writeWordBits(os, bits[i]);
    }
    return os;
}

void printBits(std::FILE* file, const uint32_t* bits, std::size_t n)
{
    printToFile(file, [&](std::ostream& os) { printBits(os, bits, n); });
}

std::ostream& printBitMatrix(std::ostream& os, const uint32_t* bits, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // Rows are packed without padding to a word boundary: for n = 6, row 5, column 2 is
            // bit 32, the lowest bit of word 1.
            const std::size_t k = i * n + j;
            os << (((bits[k / 32] >> (k % 32)) & 1u) ? '1' : '0') << ' ';
        }
        os << std::endl;
    }
    return os;
}

void printBitMatrix(std::FILE* file, const uint32_t* bits, std::size_t n)
{
    printToFile(file, [&](std::ostream& os) { printBitMatrix(os, bits, n); });
}

std::ostream& printWordBits(std::ostream& os, int32_t word)
{
    writeWordBits(os, static_cast<uint32_t>(word));
    return os;
}

void printWordBits(std::FILE* file, int32_t word)
{
    printToFile(file, [&](std::ostream& os) { printWordBits(os, word); });
}

std::ostream& printWordBitsDiff(std::ostream& os, int32_t a, int32_t b)
{
    writeWordBitsDiff(os, static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    return os;
}

void printWordBitsDiff(std::FILE* file, int32_t a, int32_t b)
{
    printToFile(file, [&](std::ostream& os) { printWordBitsDiff(os, a, b); });
}

std::ostream& printArraysBitsDiff(std::ostream& os, const int32_t* a, const int32_t* b, std::size_t n)
{
    // Empty input writes nothing at all, not even the two line ends.
    if (n == 0) {
        return os;
    }
    // The second pass swaps the roles, so both lines carry stars at the same bits but show their
    // own digits.
    for (int line = 0; line < 2; ++line) {
        const int32_t* x = line == 0 ? a : b;
        const int32_t* y = line == 0 ? b : a;
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) {
                os << ' ';
            }
            writeWordBitsDiff(os, static_cast<uint32_t>(x[i]), static_cast<uint32_t>(y[i]));
        }
        os << '\n';
    }
    return os;
}

void printArraysBitsDiff(std::FILE* file, const int32_t* a, const int32_t* b, std::size_t n)
{
    printToFile(file, [&](std::ostream& os) { printArraysBitsDiff(os, a, b, n); });
}

std::ostream& printInts(std::ostream& os, const int32_t* values, std::size_t n)
{
    return writeArray(os, values, n);
}

void printInts(std::FILE* file, const int32_t* values, std::size_t n)
{
    printToFile(file, [&](std::ostream& os) { printInts(os, values, n); });
}

std::ostream& printDoubles(std::ostream& os, const double* values, std::size_t n)
{
    return writeArray(os, values, n);
}

void printDoubles(std::FILE* file, const double* values, std::size_t n)
{
    printToFile(file, [&](std::ostream& os) { printDoubles(os, values, n); });
}

std::ostream& printIntsDiff(std::ostream& os, const int32_t* a, const int32_t* b, std::size_t n)
{
    writeDiffLine(os, a, b, n);
    writeDiffLine(os, b, a, n);
    return os;
}

void printIntsDiff(std::FILE* file, const int32_t* a, const int32_t* b, std::size_t n)
{
    printToFile(file, [&](std::ostream& os) { printIntsDiff(os, a, b, n); });
}

std::ostream& printBitSet(std::ostream& os, const uint32_t* bits, std::size_t n)
{
    // The number in front counts words, not set bits: the words 5 and 1 print as "(2){ 0 2 32 }".
    os << '(' << n << "){";
    for (std::size_t i = 0; i < n; ++i) {
        for (uint32_t bit = 0; bit < 32; ++bit) {
            if ((bits[i] >> bit) & 1u) {
                os << ' ' << (32 * i + bit);
            }
        }
    }
    return os << " }";
}

void printBitSet(std::FILE* file, const uint32_t* bits, std::size_t n)
{
    printToFile(file, [&](std::ostream& os) { printBitSet(os, bits, n); });
}

std::ostream& printByteSize(std::ostream& os, uint64_t bytes)
{
    static const char* const units[] = {"B", "kB", "MB", "GB", "TB"};
    constexpr unsigned largestStep = 4;
    if (bytes <= 999) {
        return os << bytes << units[0];
    }
    unsigned step = 1;
    // Units are steps of 1024, but the next one is taken as soon as the integer part would need
    // four digits, so 1000 bytes already count in kB. The bound on step keeps the index within the
    // table.
    while (step < largestStep && (bytes >> (10 * step)) > 999) {
        ++step;
    }
    uint64_t whole = bytes >> (10 * step);
    const uint64_t remainder = (bytes - (whole << (10 * step))) >> (10 * (step - 1));  // in 1024ths
    // Rounds 1024ths to tenths by taking 100 of them as one tenth: 1536 bytes leave 512, and 562 /
    // 100 gives 5, hence "1.5kB". The remainder can reach 1023, which gives 10 and needs the carry
    // below.
    uint64_t tenth = (remainder + 50) / 100;
    if (tenth >= 10) {
        // The remainder rounds up to a whole unit.
        tenth = 0;
        ++whole;
        // The carry may itself reach four digits: 1023926 bytes are 999 kB and 950 1024ths, which
        // becomes 1000 kB and is written as "1.0MB".
        if (whole > 999 && step < largestStep) {
            whole = 1;
            ++step;
        }
    }
    return os << whole << '.' << tenth << units[step];
}

void printByteSize(std::FILE* file, uint64_t bytes)
{
    printToFile(file, [&](std::ostream& os) { printByteSize(os, bytes); });
}

// Scans backwards from the last '/' and returns a pointer into path, so the result lives no longer
// than path does. For "src/base/io/file.cpp" a prefix "io" gives "base/io/file.cpp", and a null
// prefix gives "io/file.cpp".
const char* pathTail(const char* path, const char* prefix)
{
    const char* last = std::strrchr(path, '/');
    if (last == nullptr) {
        return path;
    }
    const char* second = last;
    while (second > path && *(second - 1) != '/') {
        --second;
    }
    if (second == path) {
        return path;  // only two components
    }
    --second;  // the '/' before the second-to-last component
    const char* component = second + 1;
    const std::size_t length = static_cast<std::size_t>(last - component);
    const std::size_t prefixLength = prefix == nullptr ? 0 : std::strlen(prefix);
    // The length test keeps the comparison inside this component, so a prefix cannot match across
    // the following '/'. A match at the beginning is enough: "io" also accepts "iostreams".
    const bool prefixed = prefix != nullptr && prefixLength <= length && std::strncmp(component, prefix, prefixLength) == 0;
    if (!prefixed) {
        return component;
    }
    const char* third = second;
    while (third > path && *(third - 1) != '/') {
        --third;
    }
    if (third == path) {
        return path;  // only three components
    }
    return third;
}

void showSpinner(std::FILE* file)
{
    if (dumbTerminal) {
        return;
    }
    static const char cycle[] = "|/-\\";
    // The backspace puts the cursor back on the character, so the next call overwrites it.
    std::fprintf(file, "%c\b", cycle[spinnerCounter % 4]);
    spinnerCounter = (spinnerCounter + 1) % 4;
    // No line end is written, so without the flush a buffered file could hold the character back.
    std::fflush(file);
}

bool isDumbTerminal()
{
    return dumbTerminal;
}

void setDumbTerminal(bool dumb)
{
    dumbTerminal = dumb;
}

}  // namespace base
