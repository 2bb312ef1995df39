#ifndef ZORVEL_BASE_PRINTERS_H
#define ZORVEL_BASE_PRINTERS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>

// Debugging printers. Each writes to a std::ostream and returns it; the FILE*
// form writes the same text through an io::FileStreamBuffer and flushes.
// Bit j of word i is bit position 32i + j; bits are written position 0 first.

namespace base {

/// 32 characters "0"/"1" per word, words separated by one blank.
std::ostream& printBits(std::ostream& os, const uint32_t* bits, std::size_t n);
void printBits(std::FILE* file, const uint32_t* bits, std::size_t n);

/// An n x n bit matrix stored row by row: n lines of "b " entries.
std::ostream& printBitMatrix(std::ostream& os, const uint32_t* bits, std::size_t n);
void printBitMatrix(std::FILE* file, const uint32_t* bits, std::size_t n);

/// The 32 bits of one word.
std::ostream& printWordBits(std::ostream& os, int32_t word);
void printWordBits(std::FILE* file, int32_t word);

/// The 32 bits of a, each followed by "*" where b's bit differs.
std::ostream& printWordBitsDiff(std::ostream& os, int32_t a, int32_t b);
void printWordBitsDiff(std::FILE* file, int32_t a, int32_t b);

/// Two lines: the words of a marked against b, then those of b against a.
std::ostream& printArraysBitsDiff(std::ostream& os, const int32_t* a, const int32_t* b, std::size_t n);
void printArraysBitsDiff(std::FILE* file, const int32_t* a, const int32_t* b, std::size_t n);

/// "(3)[ 1 2 3 ]".
std::ostream& printInts(std::ostream& os, const int32_t* values, std::size_t n);
void printInts(std::FILE* file, const int32_t* values, std::size_t n);

/// As printInts, in the stream's current floating-point format.
std::ostream& printDoubles(std::ostream& os, const double* values, std::size_t n);
void printDoubles(std::FILE* file, const double* values, std::size_t n);

/// "[ a0 a1* ]\n[ b0 b1* ]\n": entries that differ are starred.
std::ostream& printIntsDiff(std::ostream& os, const int32_t* a, const int32_t* b, std::size_t n);
void printIntsDiff(std::FILE* file, const int32_t* a, const int32_t* b, std::size_t n);

/// "(n){ p q ... }" with the positions of the set bits of n words.
std::ostream& printBitSet(std::ostream& os, const uint32_t* bits, std::size_t n);
void printBitSet(std::FILE* file, const uint32_t* bits, std::size_t n);

/// The value printed by a printf format with one double conversion, such as
/// "%.4g"; at most 63 characters.
std::string formatDouble(const char* format, double value);

/// "999B", "1.5kB", "32.0MB": one decimal, units B kB MB GB TB (counts past
/// 999 TB keep the unit TB with a larger integer part).
std::ostream& printByteSize(std::ostream& os, uint64_t bytes);
void printByteSize(std::FILE* file, uint64_t bytes);

/// Points into path at its last two "/"-separated components, or its last
/// three when the second-to-last begins with prefix; a shorter path is
/// returned whole.
const char* pathTail(const char* path, const char* prefix);

/// Writes the next character of "|/-\" and a backspace, then flushes; nothing
/// on a dumb terminal.
void showSpinner(std::FILE* file);

/// Whether TERM was "dumb" at start-up (or as set since).
bool isDumbTerminal();
void setDumbTerminal(bool dumb);

}  // namespace base

#endif
