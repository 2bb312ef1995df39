/*
 * Checks interval arithmetic on int32 ranges against the values that can occur at run time. One
 * test sweeps many small operand ranges and demands that each value computed by interpreted lies
 * within the range returned by rangemath::binary; this tests coverage but would accept the full
 * range as an answer everywhere. The tables of worked cases close that gap by fixing exact bounds,
 * for binary operators and for the unary rules. Binary operators are named by number, and the same
 * numbers select the rule and the model computation.
 */
#include "compiler/bytecode/range_arithmetic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace {

using rangemath::Range;

/// What the interpreter computes for an operator kind, or nothing where the
/// instruction fails (the range need not cover failing operands).
std::optional<int32_t> interpreted(int32_t kind, int32_t a, int32_t b)
{
    // Sums, differences and products wrap at run time, and unsigned arithmetic gives that wrap in
    // C++ without undefined behaviour: INT32_MAX + 1 becomes INT32_MIN.
    const auto ua = static_cast<uint32_t>(a);
    const auto ub = static_cast<uint32_t>(b);
    switch (kind) {
    case 0: return static_cast<int32_t>(ua + ub);
    case 1: return static_cast<int32_t>(ua - ub);
    case 2: return static_cast<int32_t>(ua * ub);
    case 3:
        if (b == 0) return std::nullopt;
        // The true quotient 2^31 does not fit and the C++ division would be undefined, so the
        // wrapped value is given directly.
        if (a == INT32_MIN && b == -1) return INT32_MIN;
        return a / b;
    case 4:
        if (b == 0) return std::nullopt;
        // The remainder is 0 for any dividend; computing INT32_MIN % -1 would be undefined.
        if (b == -1) return 0;
        return a % b;
    case 5: return a & b;
    case 6: return a | b;
    case 7: return a ^ b;
    case 8:
        if (b < 0) return std::nullopt;
        // Shift counts are taken modulo 32, so 33 shifts by 1 and 32 leaves the value as it is.
        return static_cast<int32_t>(ua << (b % 32));
    case 9:
        if (b < 0) return std::nullopt;
        return a >> (b % 32);
    case 10: return a != 0 && b != 0 ? 1 : 0;
    case 11: return a != 0 || b != 0 ? 1 : 0;
    case 14: return a < b ? a : b;
    case 15: return a > b ? a : b;
    case 19: return a < b;
    case 20: return a <= b;
    case 21: return a == b;
    case 22: return a != b;
    case 23: return a >= b;
    case 24: return a > b;
    default: return std::nullopt;
    }
}

bool contains(Range r, int32_t v) { return r.lo <= v && v <= r.hi; }

TEST(RangeArithmetic, EveryBinaryOperatorCoversWhatTheInterpreterComputes)
{
    // Ranges of up to 6 values around the points where rules change: zero,
    // powers of two, the ends of the int32 range.
    const int64_t anchors[] = {0, 1, -1, 2, 3, 4, -4, 5, 7, 8, -8, 16, 31, 32, 33, 1 << 15, 1 << 30,
                               INT32_MAX, INT32_MIN, -(1 << 30), 46340, -46341};
    // A fixed seed gives the same 132 ranges on each run, so a reported failure can be repeated.
    std::mt19937 random{7};
    std::vector<Range> ranges;
    for (int64_t anchor : anchors) {
        for (int i = 0; i < 6; ++i) {
            // Worked out in 64 bits and then clamped, as INT32_MIN - 3 or INT32_MAX + 5 would
            // overflow an int32_t.
            const int64_t lo = std::max<int64_t>(anchor - static_cast<int64_t>(random() % 4), INT32_MIN);
            const int64_t hi = std::min<int64_t>(lo + static_cast<int64_t>(random() % 6), INT32_MAX);
            ranges.push_back({static_cast<int32_t>(lo), static_cast<int32_t>(hi)});
        }
    }
    const int32_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 19, 20, 21, 22, 23, 24};
    for (int32_t kind : kinds) {
        for (Range l : ranges) {
            for (Range r : ranges) {
                const std::optional<Range> result = rangemath::binary(kind, l, r);
                ASSERT_TRUE(result.has_value()) << kind;
                // The counters are 64 bits wide because a range may end at INT32_MAX, and an
                // int32_t could never exceed it to leave the loop.
                for (int64_t a = l.lo; a <= l.hi; ++a) {
                    for (int64_t b = r.lo; b <= r.hi; ++b) {
                        const auto v = interpreted(kind, static_cast<int32_t>(a), static_cast<int32_t>(b));
                        if (v) {
                            ASSERT_TRUE(contains(*result, *v))
                                << "kind " << kind << " [" << l.lo << "," << l.hi << "] [" << r.lo << "," << r.hi
                                << "] gives " << *v << " outside [" << result->lo << "," << result->hi << "]";
                        }
                    }
                }
            }
        }
    }
}

TEST(RangeArithmetic, HandComputedRanges)
{
    struct Case
    {
        int32_t kind;
        Range left;
        Range right;
        Range expected;
    };
    // The bounds are those the rules give, which need not be the tightest. The bit operators widen
    // to whole bits: 0..8 | 0..1 gives 0..15, since 8 needs four bits. Division leaves the failing
    // divisor 0 out of account, so 4..10 by 0..5 has its top at 10 / 1 and its bottom at 4 / 5 =
    // 0.
    const Case cases[] = {
        {0, {0, 10}, {1, 1}, {1, 11}},
        {2, {0, 10}, {-2, -2}, {-20, 0}},
        {5, {0, 5}, {0, 5}, {0, 7}},
        {5, {0, 4}, {0, 3}, {0, 7}},          // 4 needs three bits
        {5, {0, 4}, {0, 4}, {0, 7}},
        {6, {0, 8}, {0, 1}, {0, 15}},
        {7, {0, 3}, {0, 3}, {0, 3}},
        {5, {-1, 5}, {-1, 5}, {-8, 7}},       // -1 & 5 is 5
        {5, {-3, -1}, {0, 2}, {0, 3}},
        {6, {-1, 0}, {0, 5}, {-8, 7}},
        {5, {INT32_MIN, 0}, {0, 1}, {0, INT32_MAX}},
        {0, {INT32_MAX, INT32_MAX}, {1, 1}, rangemath::full},    // wraps at run time
        {1, {INT32_MIN, 0}, {1, 1}, rangemath::full},
        {2, {65536, 65536}, {65536, 65536}, rangemath::full},
        {3, {INT32_MIN, INT32_MIN}, {-1, -1}, rangemath::full},
        {4, {INT32_MIN, INT32_MIN}, {-1, -1}, {0, 0}},
        {4, {7, 7}, {-2, -2}, {1, 1}},
        {4, {-7, 10}, {3, 3}, {-3, 3}},
        {3, {-10, 10}, {2, 5}, {-5, 5}},
        {3, {-10, 10}, {0, 0}, {-10, 10}},
        {3, {4, 10}, {0, 5}, {0, 10}},
        {8, {1, 1}, {0, 3}, {1, 8}},
        {8, {-8, 1}, {1, 2}, {-32, 4}},
        {8, {1, 1}, {31, 31}, rangemath::full},  // 2^31 wraps
        {8, {2, 2}, {31, 31}, rangemath::full},
        {9, {-8, 8}, {1, 3}, {-4, 4}},
        {10, {2, 10}, {0, 1}, {0, 1}},
        {10, {2, 10}, {1, 1}, {1, 1}},
        {10, {0, 0}, {0, 10}, {0, 0}},
        {11, {0, 0}, {0, 10}, {0, 1}},
        {11, {0, 3}, {-2, -1}, {1, 1}},
        {14, {0, 5}, {3, 9}, {0, 5}},
        {15, {0, 5}, {3, 9}, {3, 9}},
        {19, {0, 3}, {4, 6}, {1, 1}},
        {19, {5, 7}, {0, 4}, {0, 0}},
        {20, {0, 4}, {4, 6}, {1, 1}},
        {21, {3, 3}, {3, 3}, {1, 1}},
        {21, {0, 2}, {3, 5}, {0, 0}},
        {22, {3, 3}, {3, 3}, {0, 0}},
        {23, {0, 2}, {3, 5}, {0, 0}},
        {24, {6, 8}, {3, 5}, {1, 1}},
        {24, {0, 5}, {3, 5}, {0, 1}},
    };
    for (const Case& c : cases) {
        const auto result = rangemath::binary(c.kind, c.left, c.right);
        ASSERT_TRUE(result) << c.kind;
        EXPECT_EQ(*result, c.expected) << "kind " << c.kind << " [" << c.left.lo << "," << c.left.hi << "] ["
                                       << c.right.lo << "," << c.right.hi << "] gave [" << result->lo << ","
                                       << result->hi << "]";
    }
    // Kinds without a rule give no range, so a caller has to test the result before using it.
    EXPECT_FALSE(rangemath::binary(12, {0, 1}, {0, 1}));
    EXPECT_FALSE(rangemath::binary(13, {0, 1}, {0, 1}));
    EXPECT_FALSE(rangemath::binary(16, {0, 1}, {0, 1}));
}

TEST(RangeArithmetic, UnaryRules)
{
    struct Case
    {
        Range (*rule)(Range);
        Range operand;
        Range expected;
    };
    // Negation swaps the ends, -3..7 becoming -7..3. INT32_MIN has no positive counterpart in
    // int32, so a range that contains it falls back to full.
    const Case cases[] = {
        {rangemath::logicalNot, {0, 10}, {0, 1}},
        {rangemath::logicalNot, {1, 10}, {0, 0}},
        {rangemath::logicalNot, {-3, -1}, {0, 0}},
        {rangemath::logicalNot, {0, 0}, {1, 1}},
        {rangemath::negate, {-3, 7}, {-7, 3}},
        {rangemath::negate, {INT32_MIN, 0}, rangemath::full},
        {rangemath::absolute, {2, 7}, {2, 7}},
        {rangemath::absolute, {-7, -2}, {2, 7}},
        {rangemath::absolute, {-9, 4}, {0, 9}},
        {rangemath::absolute, {INT32_MIN, 4}, rangemath::full},  // abs of the least value is itself
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rule(c.operand), c.expected) << c.operand.lo << "," << c.operand.hi;
    }
    // Disjoint operands are not reported: the sign of emptiness is lo above hi, and the caller
    // must look for it.
    EXPECT_EQ(rangemath::intersect({20, 20}, {0, 10}), (Range{20, 10}));  // empty, returned as it is
    EXPECT_EQ(rangemath::hull({0, 3}, {7, 9}), (Range{0, 9}));
}

}  // namespace
