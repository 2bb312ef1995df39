/*
 * Works on words and doubles owned by the caller; the one state behind it is the C library's rand
 * sequence, which the random fills advance. Set bits are visited by clearing the lowest one in a
 * copy of the word. The index writer and its checker walk in the same order, so the second can
 * verify the first.
 */
#include "base/numeric.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace base {

namespace {

// Two draws of rand combined into 31 random bits; the draws are sequenced so
// the first one lands in the low half. Unsigned, as rand() << 16 overflows int.
uint32_t drawWord()
{
    const auto first = static_cast<uint32_t>(std::rand());
    const auto second = static_cast<uint32_t>(std::rand());
    return (first ^ (second << 16)) & 0x7fffffffu;
}

bool validStep(double step)
{
    return step > 0;  // false for NaN as well
}

}  // namespace

double nextAbove(double x, double step)
{
    if (std::isnan(x) || !validStep(step)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // No step moves an infinity, so without this return the doubling below would never end.
    if (std::isinf(x)) {
        return x;
    }
    // Ends at the latest when the step overflows to infinity.
    while (!(x + step > x)) {
        // For x = 1e16 and step = 1 the sum rounds back to 1e16; one doubling gives 1e16 + 2.
        step *= 2;
    }
    return x + step;
}

double nextBelow(double x, double step)
{
    if (std::isnan(x) || !validStep(step)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (std::isinf(x)) {
        return x;
    }
    while (!(x - step < x)) {
        step *= 2;
    }
    return x - step;
}

uint32_t countBits(const uint32_t* bits, std::size_t n)
{
    uint32_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        count += static_cast<uint32_t>(std::popcount(bits[i]));
    }
    return count;
}

uint32_t indexSetBits(const uint32_t* bits, std::size_t n, int32_t* index)
{
    uint32_t rank = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Each pass drops the lowest set bit: in word 0, 0b10100 writes index[2] = 0, then
        // index[4] = 1.
        for (uint32_t word = bits[i]; word != 0; word &= word - 1) {
            index[32 * i + static_cast<std::size_t>(std::countr_zero(word))] = static_cast<int32_t>(rank++);
        }
    }
    return rank;
}

bool checkBitIndex(const uint32_t* bits, std::size_t n, const int32_t* index, uint32_t expected)
{
    uint32_t rank = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (uint32_t word = bits[i]; word != 0; word &= word - 1) {
            if (index[32 * i + static_cast<std::size_t>(std::countr_zero(word))] != static_cast<int32_t>(rank)) {
                return false;
            }
            ++rank;
        }
    }
    return rank == expected;
}

void moveBitsBelow(uint32_t* bits, std::size_t n, uint32_t p)
{
    const std::size_t word = p / 32;
    if (word >= n) {
        return;
    }
    // For p a multiple of 32 the mask is all ones and the whole word is emptied.
    const uint32_t upper = ~uint32_t{0} << (p % 32);
    uint32_t moved = static_cast<uint32_t>(std::popcount(bits[word] & upper));
    bits[word] &= ~upper;
    for (std::size_t i = word + 1; i < n; ++i) {
        moved += static_cast<uint32_t>(std::popcount(bits[i]));
        bits[i] = 0;
    }
    // With bits 2, 4 and 5 set and p = 4, two bits move: the walk fills 3, passes 2, which is
    // taken, and fills 1.
    for (uint32_t q = p; moved > 0 && q > 0;) {
        --q;
        uint32_t& w = bits[q / 32];
        const uint32_t bit = uint32_t{1} << (q % 32);
        if ((w & bit) == 0) {
            w |= bit;
            --moved;
        }
    }
}

void randomBits(uint32_t* bits, std::size_t n, uint32_t wanted, uint8_t forced)
{
    if (wanted == 0) {
        for (std::size_t i = 0; i < n; ++i) {
            bits[i] = 0;
        }
        return;
    }
    uint32_t rest = wanted;
    for (std::size_t i = 0; i < n; ++i) {
        uint32_t word = drawWord() | forced;
        uint32_t count = static_cast<uint32_t>(std::popcount(word));
        // Trimming takes the highest bit first, so the low forced bits go last; once rest is 0 the
        // remaining words become 0.
        while (count > rest) {
            word &= ~(uint32_t{1} << (31 - std::countl_zero(word)));
            --count;
        }
        bits[i] = word;
        rest -= count;
    }
    // Drawn words lack bit 31 and may hold too few bits, so the shortage is filled from word 0
    // upwards: 0b1011 | 0b1100 gives 0b1111.
    for (std::size_t i = 0; i < n && rest > 0; ++i) {
        while (rest > 0 && bits[i] != ~uint32_t{0}) {
            bits[i] |= bits[i] + 1;  // sets the lowest clear bit
            --rest;
        }
    }
}

void randomInts(int32_t* array, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        array[i] = static_cast<int32_t>(drawWord());
    }
}

}  // namespace base
