/*
 * Writes bounds, constants, constraints, matrices and federations as text. The stream overloads do
 * the formatting, and the FILE overloads wrap the file in a temporary stream and call them. Bounds
 * go through printBound wherever they appear, so infinities and illegal values look alike in
 * arrays, constraint lists and matrices. The row prefix and the code style are shared by the whole
 * process: the prefix affects matrix rows and federation punctuation, the style only the latter. A
 * federation is printed as an opening, its matrices with separators, and a closing.
 */
#include "dbm/print.h"

#include "base/file_stream_buffer.h"

#include <ostream>
#include <vector>

namespace dbm {

namespace {

// Only the pointer is kept, so the text given to setRowPrefix must outlive its use by the
// printers.
const char* currentRowPrefix = "";
bool currentCodeStyle = false;

// The stream is new on each call, so formatting flags set on some other stream have no effect
// here.
template <typename Print>
void printToFile(std::FILE* file, Print&& print)
{
    io::FileStreamBuffer buffer{file};
    std::ostream out{&buffer};
    print(out);
}

template <typename T, typename PrintOne>
std::ostream& printBracketed(std::ostream& out, const T* values, std::size_t n, PrintOne printOne)
{
    out << '[';
    // The space goes before each element but the first, so n = 0 gives "[]" and no trailing space
    // appears.
    for (std::size_t k = 0; k < n; ++k) {
        if (k != 0) {
            out << ' ';
        }
        printOne(out, values[k]);
    }
    return out << ']';
}

/// The rows of A, each entry followed by "*" where it differs from B.
void printStarredRows(std::ostream& out, const raw_bound_t* A, const raw_bound_t* B, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            // Tabs stand between entries only, unlike printMatrixRows, which also ends each row's
            // last entry with one.
            if (j != 0) {
                out << '\t';
            }
            const std::size_t ij = entryIndex(dim, i, j);
            printBound(out, A[ij]);
            if (A[ij] != B[ij]) {
                out << '*';
            }
        }
        out << '\n';
    }
}

}  // namespace

void setRowPrefix(const char* text)
{
    currentRowPrefix = text != nullptr ? text : "";
}

const char* rowPrefix()
{
    return currentRowPrefix;
}

void setCodeStyle(bool on)
{
    currentCodeStyle = on;
}

bool codeStyle()
{
    return currentCodeStyle;
}

std::ostream& printBound(std::ostream& out, raw_bound_t b)
{
    // The sign comes first whatever the value is, so an out-of-range bound still shows its
    // strictness, as in "<=illegal".
    out << (isStrict(b) ? "<" : "<=");
    // Takes in everything from RAW_INF upwards, so an oversized bound prints as INF and not as
    // illegal.
    if (b > RAW_INF - 1) {
        return out << "INF";
    }
    if (boundConstant(b) == -CONST_INF) {
        return out << "-INF";
    }
    if (b < -RAW_INF) {
        return out << "illegal";
    }
    return out << boundConstant(b);
}

void printBound(std::FILE* file, raw_bound_t b)
{
    printToFile(file, [&](std::ostream& out) { printBound(out, b); });
}

std::ostream& printConstant(std::ostream& out, int32_t c)
{
    if (c == CONST_INF) {
        return out << "INF";
    }
    if (c == -CONST_INF) {
        return out << "-INF";
    }
    // Both infinities are handled above, so this catches only values beyond them. Unlike
    // printBound, a constant above CONST_INF is illegal here.
    if (c > CONST_INF || c < -CONST_INF) {
        return out << "illegal";
    }
    return out << c;
}

void printConstant(std::FILE* file, int32_t c)
{
    printToFile(file, [&](std::ostream& out) { printConstant(out, c); });
}

std::ostream& printDifference(std::ostream& out, const diff_constraint_t& constraint)
{
    // The bound brings its own sign: i = 1, j = 2 and the bound <=5 give "x1-x2<=5".
    out << 'x' << constraint.i << "-x" << constraint.j;
    return printBound(out, constraint.bound);
}

std::ostream& printBoundArray(std::ostream& out, const raw_bound_t* b, std::size_t n)
{
    return printBracketed(out, b, n, [](std::ostream& o, raw_bound_t v) { printBound(o, v); });
}

void printBoundArray(std::FILE* file, const raw_bound_t* b, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printBoundArray(out, b, n); });
}

std::ostream& printConstantArray(std::ostream& out, const int32_t* c, std::size_t n)
{
    return printBracketed(out, c, n, [](std::ostream& o, int32_t v) { printConstant(o, v); });
}

void printConstantArray(std::FILE* file, const int32_t* c, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printConstantArray(out, c, n); });
}

std::ostream& printConstraintList(std::ostream& out, const diff_constraint_t* constraints, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k) {
        if (k != 0) {
            out << ' ';
        }
        // Indices are bracketed here without the x of printDifference: i = 1, j = 2 and <=5 give
        // "(1)-(2)<=5".
        out << '(' << constraints[k].i << ")-(" << constraints[k].j << ')';
        printBound(out, constraints[k].bound);
    }
    return out;
}

void printConstraintList(std::FILE* file, const diff_constraint_t* constraints, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printConstraintList(out, constraints, n); });
}

std::ostream& printRawMatrix(std::ostream& out, const raw_bound_t* D, uint32_t dim)
{
    // A null matrix prints nothing, whatever the dimension; printMatrixRows itself makes no such
    // test.
    return D != nullptr ? printMatrixRows(out, D, dim) : out;
}

void printRawMatrix(std::FILE* file, const raw_bound_t* D, uint32_t dim)
{
    if (D != nullptr) {
        printToFile(file, [&](std::ostream& out) { printMatrixRows(out, D, dim); });
    }
}

std::ostream& printMatrixRows(std::ostream& out, const raw_bound_t* D, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        out << currentRowPrefix;
        for (uint32_t j = 0; j < dim; ++j) {
            printBound(out, D[entryIndex(dim, i, j)]) << '\t';
        }
        // Prints a backslash and then a newline, so each row ends in a line continuation.
        out << "\\\n";
    }
    return out;
}

std::ostream& printMatrixDiff(std::ostream& out, const raw_bound_t* A, const raw_bound_t* B, uint32_t dim)
{
    out << "DBM diff " << dim << 'x' << dim << ":\n";
    // The two blocks star the same positions, first with the values of A and then with those of B.
    printStarredRows(out, A, B, dim);
    out << '\n';
    printStarredRows(out, B, A, dim);
    return out;
}

void printMatrixDiff(std::FILE* file, const raw_bound_t* A, const raw_bound_t* B, uint32_t dim)
{
    printToFile(file, [&](std::ostream& out) { printMatrixDiff(out, A, B, dim); });
}

std::ostream& printWithClosure(std::ostream& out, const raw_bound_t* D, uint32_t dim)
{
    // Closure runs on a copy, leaving the caller's matrix unchanged. The size is widened before
    // multiplying, since 65536 * 65536 would wrap to 0 in 32 bits.
    std::vector<raw_bound_t> closed(D, D + std::size_t{dim} * dim);
    dbm_close_all(closed.data(), dim);
    // A negative diagonal entry after closure means the constraints contradict each other. The
    // warning has no newline, so the diff heading follows on the same line.
    if (dbm_diagonal_negative(closed.data(), dim)) {
        out << "Warning: empty DBM! ";
    }
    // Stars therefore mark the entries that closure changed.
    return printMatrixDiff(out, D, closed.data(), dim);
}

void printWithClosure(std::FILE* file, const raw_bound_t* D, uint32_t dim)
{
    printToFile(file, [&](std::ostream& out) { printWithClosure(out, D, dim); });
}

std::ostream& printFederation(std::ostream& out, uint64_t count, uint32_t dim, const raw_bound_t* const* matrices)
{
    uint64_t next = 0;
    // Each call of the lambda yields the next matrix and advances next, a local captured by
    // reference. It must be called at most count times and not kept beyond this call.
    return printFederation(out, count, dim, [&] { return matrices[next++]; });
}

namespace detail {

// Returns true when the caller still has matrices to print, and false when the output is already
// complete. In plain style, count 2 and dimension 3 open with "2 DBMs 3x3 {".
bool printFederationOpening(std::ostream& out, uint64_t count, uint32_t dim)
{
    if (count == 0) {
        if (currentCodeStyle) {
            out << "Fed(" << dim << ") {}";
        } else {
            out << "0 DBM " << dim << 'x' << dim << "{}";
        }
        return false;
    }
    if (currentCodeStyle) {
        out << "Fed(" << dim << ") {";
        if (count != 1) {
            out << "[\n" << currentRowPrefix;
        }
        out << " matrix\\\n";
    } else {
        out << count << (count != 1 ? " DBMs " : " DBM ") << dim << 'x' << dim << " {\n";
    }
    if (dim == 1) {
        // The only zone of dimension 1 is the single entry <=0.
        out << "<=0";
        if (currentCodeStyle) {
            out << " }";
        } else {
            out << '\n';
            // The false below tells the caller to stop, so the closing has to be written here.
            printFederationClosing(out, count);
        }
        return false;
    }
    return true;
}

void printFederationSeparator(std::ostream& out)
{
    out << currentRowPrefix << (currentCodeStyle ? ",matrix\\\n" : ",\n");
}

std::ostream& printFederationClosing(std::ostream& out, uint64_t count)
{
    // The extra bracket matches the "[" that the opening writes in code style when count is not 1.
    return out << currentRowPrefix << (currentCodeStyle && count != 1 ? "]}" : "}");
}

}  // namespace detail

}  // namespace dbm
