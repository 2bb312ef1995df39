#ifndef ZORVEL_COMPILER_BYTECODE_RANGE_ARITHMETIC_H
#define ZORVEL_COMPILER_BYTECODE_RANGE_ARITHMETIC_H

// Arithmetic on closed int32 ranges for the range analysis: given the ranges
// of the operands, a range that holds every value the interpreter can compute
// for the operator (low > high denotes the empty range).
//
// The rules are conservative: bounds are computed in 64-bit arithmetic, and a
// bound outside the int32 range gives the whole int32 range, because the
// interpreter's arithmetic wraps (a saturated bound would leave out the
// wrapped values). Bit-wise operators cover floor(log2 A) + 1 bits for the
// largest magnitude A of the operand bounds, so powers of two are kept, and
// account for negative operands on either side. Operations that fail at run
// time for some operands (division by zero, negative shift counts) need not
// cover those operands.

#include "base/range_set.h"

#include <cstdint>
#include <optional>

namespace rangemath {

using Range = base::IntRange;

inline constexpr Range full{INT32_MIN, INT32_MAX};

/// [low, high] when both fit in int32, else the full range.
Range fit(int64_t low, int64_t high);

inline bool isSingle(Range r, int32_t value) { return r.lo == value && r.hi == value; }
inline bool excludesZero(Range r) { return r.hi < 0 || r.lo > 0; }
/// The common part; may be empty.
inline Range intersect(Range a, Range b) { return {a.lo > b.lo ? a.lo : b.lo, a.hi < b.hi ? a.hi : b.hi}; }
/// The smallest range holding both.
inline Range hull(Range a, Range b) { return {a.lo < b.lo ? a.lo : b.lo, a.hi > b.hi ? a.hi : b.hi}; }

/// The binary operator of expression kind 0-11, 14, 15 or 19-24 (the
/// arithmetic, bit-wise, logical, minimum/maximum and comparison operators);
/// nothing for any other kind.
std::optional<Range> binary(int32_t kind, Range left, Range right);

/// Logical negation: 1 when the operand is certainly 0, 0 when it is never 0.
Range logicalNot(Range operand);
/// Unary minus.
Range negate(Range operand);
/// Absolute value; the least int32 value is its own absolute value at run time.
Range absolute(Range operand);

}  // namespace rangemath

#endif
