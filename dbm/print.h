#ifndef ZORVEL_DBM_PRINT_H
#define ZORVEL_DBM_PRINT_H

// Low-level text forms of the zone library, for diagnostics and for generated
// test code: bounds, constants, constraints, raw matrices and federations as
// lists of matrices. Each stream printer returns the stream; the FILE* twins
// write through an io::FileStreamBuffer and flush the file before returning.
// The readable texts with clock names belong to the zone and federation
// handles.

#include "dbm/dbm.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>

namespace dbm {

/// Text written at the start of every matrix row and before each federation
/// separator; the caller keeps it alive. Null stores the empty text.
void setRowPrefix(const char* text);
const char* rowPrefix();

/// Code style of printFederation (initially off).
void setCodeStyle(bool on);
bool codeStyle();

/// "<=" or "<", then "INF", "-INF", "illegal" or the constant.
std::ostream& printBound(std::ostream& out, raw_bound_t b);
void printBound(std::FILE* file, raw_bound_t b);

/// "INF", "-INF", "illegal" (outside +-CONST_INF) or the constant.
std::ostream& printConstant(std::ostream& out, int32_t c);
void printConstant(std::FILE* file, int32_t c);

/// "x" i "-x" j and the bound, as in x1-x0<=5.
std::ostream& printDifference(std::ostream& out, const diff_constraint_t& constraint);

/// "[" the bounds separated by one space "]".
std::ostream& printBoundArray(std::ostream& out, const raw_bound_t* b, std::size_t n);
void printBoundArray(std::FILE* file, const raw_bound_t* b, std::size_t n);

/// "[" the constants separated by one space "]".
std::ostream& printConstantArray(std::ostream& out, const int32_t* c, std::size_t n);
void printConstantArray(std::FILE* file, const int32_t* c, std::size_t n);

/// "(" i ")-(" j ")" and the bound for each constraint, one space between.
std::ostream& printConstraintList(std::ostream& out, const diff_constraint_t* constraints, std::size_t n);
void printConstraintList(std::FILE* file, const diff_constraint_t* constraints, std::size_t n);

/// printMatrixRows unless D is null.
std::ostream& printRawMatrix(std::ostream& out, const raw_bound_t* D, uint32_t dim);
void printRawMatrix(std::FILE* file, const raw_bound_t* D, uint32_t dim);

/// Each row: the row prefix, every bound followed by a tab, then "\\\n".
std::ostream& printMatrixRows(std::ostream& out, const raw_bound_t* D, uint32_t dim);

/// printMatrixRows of a zone handle; nothing for an empty zone. `Zone` offers
/// isEmpty(), getDimension() and getMatrix().
template <typename Zone>
std::ostream& printZoneRows(std::ostream& out, const Zone& zone)
{
    return zone.isEmpty() ? out : printMatrixRows(out, zone.getMatrix(), zone.getDimension());
}

/// "DBM diff dxd:\n", the rows of A with "*" after each entry that differs
/// from B, an empty line, then the rows of B starred against A.
std::ostream& printMatrixDiff(std::ostream& out, const raw_bound_t* A, const raw_bound_t* B, uint32_t dim);
void printMatrixDiff(std::FILE* file, const raw_bound_t* A, const raw_bound_t* B, uint32_t dim);

/// D set against its closure by printMatrixDiff, after "Warning: empty DBM! "
/// when the closure is empty.
std::ostream& printWithClosure(std::ostream& out, const raw_bound_t* D, uint32_t dim);
void printWithClosure(std::FILE* file, const raw_bound_t* D, uint32_t dim);

/// A federation of `count` zones of dimension dim, in the plain or the code
/// style: nextMatrix() is called once per zone in list order and gives its
/// matrix, or null for an empty zone. A federation type plugs in with a
/// callable that walks its zone list.
template <typename NextMatrix>
std::ostream& printFederation(std::ostream& out, uint64_t count, uint32_t dim, NextMatrix&& nextMatrix);

/// The same over an array of count matrices.
std::ostream& printFederation(std::ostream& out, uint64_t count, uint32_t dim, const raw_bound_t* const* matrices);

namespace detail {

/// Writes the opening of a federation text; false when the text is already
/// complete (no zone, or dimension 1) and no matrix is to follow.
bool printFederationOpening(std::ostream& out, uint64_t count, uint32_t dim);
void printFederationSeparator(std::ostream& out);
std::ostream& printFederationClosing(std::ostream& out, uint64_t count);

}  // namespace detail

template <typename NextMatrix>
std::ostream& printFederation(std::ostream& out, uint64_t count, uint32_t dim, NextMatrix&& nextMatrix)
{
    if (!detail::printFederationOpening(out, count, dim)) {
        return out;
    }
    for (uint64_t k = 0; k < count; ++k) {
        if (k != 0) {
            detail::printFederationSeparator(out);
        }
        printRawMatrix(out, nextMatrix(), dim);
    }
    return detail::printFederationClosing(out, count);
}

}  // namespace dbm

#endif
