#ifndef ZORVEL_DBM_BOUND_H
#define ZORVEL_DBM_BOUND_H

#include <cassert>
#include <cstdint>

namespace dbm {

/// One bound on a clock difference x_i - x_j in 32 bits: "<= c" is (c << 1) | 1,
/// "< c" is c << 1. Bit 0 is the non-strictness bit. The signed order of raw
/// values is the tightness order of bounds (for one constant the strict bound
/// is the tighter), so minima and comparisons are plain integer operations.
using raw_bound_t = int32_t;

/// The constant of "no bound"; -CONST_INF stands for minus infinity where
/// constants are kept unshifted (extrapolation constants).
inline constexpr int32_t CONST_INF = 0x3fffffff;
/// No bound at all: "< CONST_INF". Every raw value below it is finite.
inline constexpr raw_bound_t RAW_INF = 0x7ffffffe;
inline constexpr raw_bound_t LE_ZERO = 1;  ///< <=0
inline constexpr raw_bound_t LS_ZERO = 0;  ///< <0

/// Range contract of the zone library. Every finite bound in a matrix handed
/// to the library, and every constant passed to it (bounds of constraints,
/// assigned and shift values, extrapolation constants other than
/// -CONST_INF), has a constant of magnitude at most MAX_CONSTANT. Then the
/// path sum of any two finite bounds stays far inside int32 and below RAW_INF.
/// Routines that derive bounds check in builds with assertions that their
/// results keep to the range, so a derived bound that outgrows it stops at the
/// routine that made it. The model compiler keeps clock constants within
/// maxModelConstant(dim), which keeps every derived bound (a path of at most
/// dim - 1 edges) within MAX_CONSTANT.
inline constexpr int32_t MAX_CONSTANT = (1 << 28) - 1;

/// The largest clock-constant magnitude a model of dimension dim may use so
/// that sums along any path of the matrix stay within MAX_CONSTANT.
constexpr int32_t maxModelConstant(uint32_t dim)
{
    return MAX_CONSTANT / static_cast<int32_t>(dim > 1 ? dim - 1 : 1);
}

constexpr raw_bound_t boundLessEq(int32_t c)
{
    return static_cast<raw_bound_t>(static_cast<uint32_t>(c) << 1) | 1;
}

constexpr raw_bound_t boundLess(int32_t c)
{
    return static_cast<raw_bound_t>(static_cast<uint32_t>(c) << 1);
}

constexpr raw_bound_t makeBound(int32_t c, bool strict)
{
    return strict ? boundLess(c) : boundLessEq(c);
}

/// The constant of a bound (arithmetic shift).
constexpr int32_t boundConstant(raw_bound_t b)
{
    return b >> 1;
}

constexpr bool isStrict(raw_bound_t b)
{
    return (b & 1) == 0;
}

constexpr bool isFinite(raw_bound_t b)
{
    return b < RAW_INF;
}

constexpr raw_bound_t makeNonStrict(raw_bound_t b)
{
    return b | 1;
}

constexpr raw_bound_t makeStrict(raw_bound_t b)
{
    return b & ~1;
}

/// not (x_i - x_j <= c) is x_j - x_i < -c; not (x_i - x_j < c) is x_j - x_i <= -c.
constexpr raw_bound_t boundNegation(raw_bound_t b)
{
    return 1 - b;
}

/// Bound of a path through two finite bounds; strict when either is.
/// Checked for overflow in builds with assertions.
constexpr raw_bound_t boundSum(raw_bound_t a, raw_bound_t b)
{
    assert(isFinite(a) && isFinite(b));
    const int64_t sum = int64_t{a} + b - ((a | b) & 1);
    assert(sum < RAW_INF && sum >= INT32_MIN);
    return static_cast<raw_bound_t>(sum);
}

/// a on (i,j) and b on (j,i) leave no valuation exactly when b <= not a.
constexpr bool boundsContradict(raw_bound_t a, raw_bound_t b)
{
    return b <= boundNegation(a);
}

constexpr bool constantInRange(int64_t c)
{
    return -MAX_CONSTANT <= c && c <= MAX_CONSTANT;
}

/// Infinity, or a finite bound whose constant keeps to the range contract.
constexpr bool boundInRange(raw_bound_t b)
{
    return b == RAW_INF || constantInRange(boundConstant(b));
}

}  // namespace dbm

#endif
