#ifndef ZORVEL_BASE_NUMERIC_H
#define ZORVEL_BASE_NUMERIC_H

#include <cstddef>
#include <cstdint>
#include <limits>

namespace base {

/// Positive infinity, the bound of what nothing limits.
inline constexpr double infinity = std::numeric_limits<double>::infinity();

/// The first of x + s, x + 2s, x + 4s, ... that is greater than x. Infinities
/// come back unchanged; a NaN x, or a step that is not positive (or NaN),
/// gives NaN.
double nextAbove(double x, double step);

/// The first of x - s, x - 2s, x - 4s, ... that is less than x; otherwise as nextAbove.
double nextBelow(double x, double step);

/// Number of set bits in n words.
uint32_t countBits(const uint32_t* bits, std::size_t n);

/// For every set bit at position p (bit j of word i is position 32i + j), in
/// increasing order, index[p] := its rank among the set bits. Entries of clear
/// bits are left alone. `index` has room for 32n entries. Returns the count.
uint32_t indexSetBits(const uint32_t* bits, std::size_t n, int32_t* index);

/// Whether index numbers the set bits as indexSetBits would and there are
/// exactly `expected` of them.
bool checkBitIndex(const uint32_t* bits, std::size_t n, const int32_t* index, uint32_t expected);

/// Clears every set bit at positions >= p and sets as many clear bits below p,
/// highest positions first; bits that find no room are dropped. Nothing
/// happens when p lies beyond the array.
void moveBitsBelow(uint32_t* bits, std::size_t n, uint32_t p);

/// Fills n words from the C library's rand so that exactly `wanted` bits are
/// set (all bits when fewer are available). The low byte `forced` is OR-ed into
/// every drawn word before it is trimmed.
void randomBits(uint32_t* bits, std::size_t n, uint32_t wanted, uint8_t forced);

/// array[i] := (rand() ^ (rand() << 16)) & 0x7fffffff, first draw on the left.
void randomInts(int32_t* array, std::size_t n);

}  // namespace base

#endif
