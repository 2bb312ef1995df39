/*
 * Tests stepping to a neighbouring double, numbering and moving bits in arrays of 32-bit words,
 * and filling arrays from std::rand. Simple cases use expected values worked out by hand. Where
 * hand-picked cases are too few, the tests compare against a slow reference scan or rebuild the
 * expected array from the same random sequence. Bit q of an array is bit q % 32 of word q / 32
 * throughout.
 */
#include "base/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(NextAboveBelow, StepsPastTheValue)
{
    EXPECT_EQ(base::nextAbove(1.0, 2e-6), 1.0 + 2e-6);
    // Neighbouring doubles near 1e20 are 16384 apart, so adding 2e-6 rounds back to the same
    // number; the result must then be the next representable value instead.
    EXPECT_EQ(base::nextAbove(1e20, 2e-6), std::nextafter(1e20, inf));
    EXPECT_EQ(base::nextBelow(1.0, 2e-6), 1.0 - 2e-6);
    EXPECT_EQ(base::nextBelow(-1e20, 2e-6), std::nextafter(-1e20, -inf));
    EXPECT_EQ(base::nextAbove(0.0, 1e-300), 1e-300);
}

TEST(NextAboveBelow, InfinitiesAndInvalidInput)
{
    for (double x : {inf, -inf}) {
        EXPECT_EQ(base::nextAbove(x, 2e-6), x);
        EXPECT_EQ(base::nextBelow(x, 2e-6), x);
    }
    // A step that is not positive would never leave x: NaN instead of a hang.
    for (double step : {0.0, -1.0, -0.0, nan}) {
        EXPECT_TRUE(std::isnan(base::nextAbove(1.0, step))) << step;
        EXPECT_TRUE(std::isnan(base::nextBelow(1.0, step))) << step;
    }
    // A NaN input gives NaN even with a valid step.
    EXPECT_TRUE(std::isnan(base::nextAbove(nan, 1.0)));
    EXPECT_TRUE(std::isnan(base::nextBelow(nan, 1.0)));
    EXPECT_EQ(base::nextAbove(1.0, inf), inf);
}

TEST(BitIndex, NumbersSetBitsAndLeavesOthersAlone)
{
    const uint32_t word = 0b1010;
    // The filler -5 is no valid number for a bit, so an entry written for a clear bit would show
    // up.
    std::vector<int32_t> index(32, -5);
    EXPECT_EQ(base::indexSetBits(&word, 1, index.data()), 2u);
    EXPECT_EQ(index[1], 0);
    EXPECT_EQ(index[3], 1);
    EXPECT_EQ(index[0], -5);
    EXPECT_EQ(index[2], -5);
    EXPECT_TRUE(base::checkBitIndex(&word, 1, index.data(), 2));
    // The check also covers the count: the numbering is intact here, but only two bits are set,
    // not three.
    EXPECT_FALSE(base::checkBitIndex(&word, 1, index.data(), 3));
    // Bits 1 and 3 now share number 0, which breaks the consecutive numbering 0, 1.
    index[3] = 0;
    EXPECT_FALSE(base::checkBitIndex(&word, 1, index.data(), 2));
}

TEST(BitIndex, SeveralWordsAgainstAScan)
{
    // The set bits are 0, 31 and 2 * 32 + 16 = 80; the empty middle word must not disturb the
    // numbering.
    const std::vector<uint32_t> bits{0x80000001u, 0u, 0x00010000u};
    std::vector<int32_t> index(96, -1);
    EXPECT_EQ(base::indexSetBits(bits.data(), bits.size(), index.data()), 3u);
    EXPECT_EQ(index[0], 0);
    EXPECT_EQ(index[31], 1);
    EXPECT_EQ(index[80], 2);
    EXPECT_EQ(base::countBits(bits.data(), bits.size()), 3u);
}

// Reference: collect the bits at >= p, then place them on the highest clear positions below p.
std::vector<uint32_t> moveBitsBelowByScan(std::vector<uint32_t> bits, uint32_t p)
{
    const uint32_t total = static_cast<uint32_t>(32 * bits.size());
    if (p >= total) {
        return bits;
    }
    auto get = [&](uint32_t q) { return (bits[q / 32] >> (q % 32)) & 1u; };
    auto set = [&](uint32_t q, bool v) {
        if (v) {
            bits[q / 32] |= 1u << (q % 32);
        } else {
            bits[q / 32] &= ~(1u << (q % 32));
        }
    };
    // All bits from p up are counted and cleared before any is placed, so only their number
    // matters, not their order.
    uint32_t moved = 0;
    for (uint32_t q = p; q < total; ++q) {
        moved += get(q);
        set(q, false);
    }
    // The signed 64-bit index lets the loop end below 0, and with p = 0 it starts at -1 and never
    // runs. Bits still counted when the positions run out are dropped.
    for (int64_t q = int64_t{p} - 1; q >= 0 && moved > 0; --q) {
        if (!get(static_cast<uint32_t>(q))) {
            set(static_cast<uint32_t>(q), true);
            --moved;
        }
    }
    return bits;
}

TEST(MoveBitsBelow, Examples)
{
    struct Case
    {
        std::vector<uint32_t> bits;
        uint32_t p;
        std::vector<uint32_t> expected;
    };
    // In the first case bit 4 is cleared and lands on bit 2, the highest free place below 3. In
    // the fourth, the two bits of the second word land on bits 31 and 30 of the first, giving
    // 0xc0000001.
    const Case cases[] = {
        {{0b10011}, 3, {0b00111}},
        {{0b10011}, 32, {0b10011}},          // beyond the array
        {{0b11}, 1, {0b01}},                 // no room left below: the bit is dropped
        {{0x1u, 0x3u}, 32, {0xc0000001u, 0}},
        {{0xffu}, 0, {0}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> bits = c.bits;
        base::moveBitsBelow(bits.data(), bits.size(), c.p);
        EXPECT_EQ(bits, c.expected) << "p=" << c.p;
    }
}

TEST(MoveBitsBelow, AgreesWithABitByBitScan)
{
    std::mt19937 random{3};
    for (int round = 0; round < 500; ++round) {
        std::vector<uint32_t> bits(1 + random() % 3);
        for (uint32_t& w : bits) {
            // Combining two draws with & leaves about a quarter of the bits set, so there is
            // usually free room below p.
            w = static_cast<uint32_t>(random()) & static_cast<uint32_t>(random());
        }
        // The extra 8 lets p reach past the last bit, where the array must stay unchanged.
        const uint32_t p = static_cast<uint32_t>(random() % (32 * bits.size() + 8));
        std::vector<uint32_t> actual = bits;
        base::moveBitsBelow(actual.data(), actual.size(), p);
        ASSERT_EQ(actual, moveBitsBelowByScan(bits, p)) << "p=" << p;
    }
}

TEST(RandomBits, HasExactlyTheWantedCount)
{
    std::srand(17);
    for (uint32_t n = 1; n <= 3; ++n) {
        for (uint32_t wanted : {0u, 1u, 5u, 31u, 32u, 33u, 64u, 95u, 96u, 200u}) {
            // The array starts with set bits, so leftovers that were not cleared would spoil the
            // count.
            std::vector<uint32_t> bits(n, 0xdeadbeefu);
            base::randomBits(bits.data(), n, wanted, 0x81);
            // Requests above the capacity are capped: 200 wanted bits in one word give 32.
            EXPECT_EQ(base::countBits(bits.data(), n), std::min(wanted, 32 * n)) << n << " " << wanted;
        }
    }
}

TEST(RandomInts, CombinesTwoDrawsPerValue)
{
    std::srand(5);
    std::vector<int32_t> expected(4);
    for (int32_t& v : expected) {
        // Separate statements fix the order of the two draws; inside one expression the calls
        // could be evaluated in either order.
        const auto first = static_cast<uint32_t>(std::rand());
        const auto second = static_cast<uint32_t>(std::rand());
        // The second draw is shifted up by 16 bits, and the mask clears the sign bit, so no value
        // is negative.
        v = static_cast<int32_t>((first ^ (second << 16)) & 0x7fffffffu);
    }
    // Seeding again with 5 replays the sequence that built the expected values.
    std::srand(5);
    std::vector<int32_t> actual(4);
    base::randomInts(actual.data(), actual.size());
    EXPECT_EQ(actual, expected);
}

}  // namespace
