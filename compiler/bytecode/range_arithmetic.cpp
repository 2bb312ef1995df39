#include "compiler/bytecode/range_arithmetic.h"

#include <algorithm>
#include <initializer_list>

namespace rangemath {

namespace {

int64_t minOf(std::initializer_list<int64_t> values) { return std::min(values); }
int64_t maxOf(std::initializer_list<int64_t> values) { return std::max(values); }

Range fitAll(std::initializer_list<int64_t> values)
{
    return fit(minOf(values), maxOf(values));
}

/// Number of bits below the sign that hold every magnitude up to `a`.
int32_t bitsFor(int64_t a)
{
    int32_t n = 0;
    while (a > 0) {
        ++n;
        a >>= 1;
    }
    return n;
}

Range bitwise(int32_t kind, Range l, Range r)
{
    const int64_t a = maxOf({l.lo < 0 ? -int64_t{l.lo} : l.lo, l.hi < 0 ? -int64_t{l.hi} : l.hi,
                             r.lo < 0 ? -int64_t{r.lo} : r.lo, r.hi < 0 ? -int64_t{r.hi} : r.hi});
    // Every operand lies in [-P, P - 1]; so does the result, whose bits above
    // the n-th all equal the result's sign.
    // The results are int32 values, so the bounds are clamped, not widened.
    const int64_t p = int64_t{1} << bitsFor(a);
    const auto high = static_cast<int32_t>(std::min<int64_t>(p - 1, INT32_MAX));
    const auto low = static_cast<int32_t>(std::max<int64_t>(-p, INT32_MIN));
    const bool leftNonNegative = l.lo >= 0;
    const bool rightNonNegative = r.lo >= 0;
    if (leftNonNegative && rightNonNegative) {
        return {0, high};
    }
    if (kind == 5 && (leftNonNegative || rightNonNegative)) {
        // A non-negative operand clears the sign of a conjunction.
        return {0, high};
    }
    return {low, high};
}

Range division(Range l, Range r)
{
    const int64_t a = l.lo;
    const int64_t b = l.hi;
    if ((r.lo > 0 && r.hi > 0) || (r.lo < 0 && r.hi < 0)) {
        return fitAll({a / r.lo, a / r.hi, b / r.lo, b / r.hi});
    }
    if ((r.lo == 0 && r.hi == 0) || (r.lo < 0 && r.hi > 0)) {
        // Divisors 1 and -1 are possible (0 fails at run time).
        return fitAll({a, b, -a, -b});
    }
    if (r.lo == 0) {
        return fitAll({a, b, a / r.hi, b / r.hi});
    }
    return fitAll({a / r.lo, b / r.lo, -a, -b});
}

Range remainder(Range l, Range r)
{
    if (l.lo == l.hi && r.lo == r.hi && r.lo != 0) {
        // 64-bit, so that the least value modulo -1 gives 0 instead of trapping.
        const int64_t value = int64_t{l.lo} % int64_t{r.lo};
        return fit(value, value);
    }
    const int64_t m = std::max(r.lo < 0 ? -int64_t{r.lo} : r.lo, r.hi < 0 ? -int64_t{r.hi} : r.hi);
    return fit(std::max(-m, std::min<int64_t>(l.lo, 0)), std::min(std::max<int64_t>(l.hi, 0), m));
}

/// Shift counts that do not fail: [max(0, low), high], taken modulo 32 by
/// the interpreter, so anything reaching past 31 may be any count.
bool shiftCounts(Range r, int32_t& smallest, int32_t& largest)
{
    if (r.hi < 0) {
        return false;
    }
    smallest = std::max(r.lo, 0);
    largest = r.hi;
    if (largest > 31) {
        smallest = 0;
        largest = 31;
    }
    return true;
}

Range shiftLeft(Range l, Range r)
{
    int32_t s0 = 0;
    int32_t s1 = 0;
    if (!shiftCounts(r, s0, s1)) {
        return l;  // every count fails at run time
    }
    // x * 2^s is monotone in x and in s, so the corners bound it.
    const auto shifted = [](int64_t x, int32_t s) { return x * (int64_t{1} << s); };
    return fitAll({shifted(l.lo, s0), shifted(l.lo, s1), shifted(l.hi, s0), shifted(l.hi, s1)});
}

Range shiftRight(Range l, Range r)
{
    int32_t s0 = 0;
    int32_t s1 = 0;
    if (!shiftCounts(r, s0, s1)) {
        return l;
    }
    const int64_t a = l.lo;
    const int64_t b = l.hi;
    return fitAll({a >> s0, a >> s1, b >> s0, b >> s1});
}

Range comparison(int32_t kind, Range l, Range r)
{
    switch (kind) {
    case 19:  // <
        if (r.lo > l.hi) {
            return {1, 1};
        }
        if (l.lo > r.hi && l.lo > r.lo) {
            return {0, 0};
        }
        return {0, 1};
    case 20:  // <=
        if (r.lo >= l.hi) {
            return {1, 1};
        }
        if (l.lo > r.hi && l.lo > r.lo) {
            return {0, 0};
        }
        return {0, 1};
    case 21:  // ==
    case 22:  // !=
    {
        const bool never = l.hi < r.lo || r.hi < l.lo;
        const bool always = l.lo == l.hi && r.lo == r.hi && l.lo == r.lo;
        if (never || always) {
            const int32_t equal = always ? 1 : 0;
            const int32_t value = kind == 21 ? equal : 1 - equal;
            return {value, value};
        }
        return {0, 1};
    }
    default:  // 23 >=, 24 >
        if (l.hi < r.lo) {
            return {0, 0};
        }
        if (l.lo > r.hi) {
            return {1, 1};
        }
        return {0, 1};
    }
}

}  // namespace

Range fit(int64_t low, int64_t high)
{
    if (low < INT32_MIN || high > INT32_MAX || low > INT32_MAX || high < INT32_MIN) {
        return full;
    }
    return {static_cast<int32_t>(low), static_cast<int32_t>(high)};
}

std::optional<Range> binary(int32_t kind, Range l, Range r)
{
    switch (kind) {
    case 0:
        return fit(int64_t{l.lo} + r.lo, int64_t{l.hi} + r.hi);
    case 1:
        return fit(int64_t{l.lo} - r.hi, int64_t{l.hi} - r.lo);
    case 2: {
        const int64_t a = l.lo;
        const int64_t b = l.hi;
        return fitAll({a * r.lo, a * r.hi, b * r.lo, b * r.hi});
    }
    case 3:
        return division(l, r);
    case 4:
        return remainder(l, r);
    case 5:
    case 6:
    case 7:
        return bitwise(kind, l, r);
    case 8:
        return shiftLeft(l, r);
    case 9:
        return shiftRight(l, r);
    case 10:  // && yields 0 or 1 (a left 0 is passed on as it is)
        if (isSingle(l, 0) || isSingle(r, 0)) {
            return Range{0, 0};
        }
        if (excludesZero(l) && excludesZero(r)) {
            return Range{1, 1};
        }
        return Range{0, 1};
    case 11:  // ||
        if (excludesZero(l) || excludesZero(r)) {
            return Range{1, 1};
        }
        if (isSingle(l, 0) && isSingle(r, 0)) {
            return Range{0, 0};
        }
        return Range{0, 1};
    case 14:
        return Range{std::min(l.lo, r.lo), std::min(l.hi, r.hi)};
    case 15:
        return Range{std::max(l.lo, r.lo), std::max(l.hi, r.hi)};
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
        return comparison(kind, l, r);
    default:
        return std::nullopt;
    }
}

Range logicalNot(Range operand)
{
    if (isSingle(operand, 0)) {
        return {1, 1};
    }
    if (excludesZero(operand)) {
        return {0, 0};
    }
    return {0, 1};
}

Range negate(Range operand)
{
    return fit(-int64_t{operand.hi}, -int64_t{operand.lo});
}

Range absolute(Range operand)
{
    if (operand.lo >= 0) {
        return operand;
    }
    if (operand.hi < 0) {
        return negate(operand);
    }
    return fit(0, std::max(-int64_t{operand.lo}, int64_t{operand.hi}));
}

}  // namespace rangemath
