/*
 * Checks helpers over raw int32_t ranges for a differing value, for equality and for filling,
 * using hand-written cases that lean on empty ranges, null pointers and range ends.
 */
#include "base/int_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(IntArray, AnyIntDiffers)
{
    const std::vector<int32_t> same{7, 7, 7};
    const std::vector<int32_t> mixed{7, 5, 7};
    EXPECT_EQ(base::anyIntDiffers(nullptr, 0, 3), 0u);
    EXPECT_EQ(base::anyIntDiffers(same.data(), same.size(), 7), 0u);
    // The result carries difference bits, not a plain 1: 7 ^ 5 is 0b111 ^ 0b101 = 2.
    EXPECT_EQ(base::anyIntDiffers(mixed.data(), mixed.size(), 7), uint32_t{7 ^ 5});
    EXPECT_NE(base::anyIntDiffers(same.data(), same.size(), -7), 0u);
}

TEST(IntArray, IntsEqual)
{
    const int32_t a[] = {1, 2, 3};
    const int32_t b[] = {1, 2, 3};
    const int32_t c[] = {1, 2, 4};
    struct Case
    {
        const int32_t* x;
        const int32_t* y;
        std::size_t n;
        bool expected;
    };
    // A lone null is unequal even at length 0, while two nulls are equal whatever the length.
    const Case cases[] = {
        {a, a, 3, true},      {a, b, 3, true},      {a, c, 3, false},     {a, c, 2, true},
        {a, c, 0, true},      {a, nullptr, 0, false}, {nullptr, a, 3, false}, {nullptr, nullptr, 3, true},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(base::intsEqual(k.x, k.y, k.n), k.expected) << "n=" << k.n;
    }
}

TEST(IntArray, FillIntsCoversExactlyTheRange)
{
    std::vector<int32_t> v(6, 0);
    base::fillInts(v.data() + 1, v.data() + 4, -9);
    EXPECT_EQ(v, (std::vector<int32_t>{0, -9, -9, -9, 0, 0}));
    // An empty range must write nothing.
    base::fillInts(v.data() + 2, v.data() + 2, 5);
    EXPECT_EQ(v[2], -9);
}

}  // namespace
