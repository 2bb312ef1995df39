#ifndef ZORVEL_STORAGE_SIGNATURE_KERNELS_H
#define ZORVEL_STORAGE_SIGNATURE_KERNELS_H

// The vector loops of zone signatures: the bits and sums of one matrix, and
// the collection of the signatures of many zones that may be comparable with
// one zone's. Each loop has a portable form and forms for AVX2 and AVX-512
// (dbm/kernel_level.h); every form gives the same results. Callers take the
// form the active kernel level allows.

#include "dbm/dbm.h"
#include "dbm/kernel_level.h"
#include "storage/zone_signature.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace storage::kernels {

/// The signature bits of the first n entries of D: entry k sets bit bitOf[k]
/// (64: none) when it is at most thresholds[k].
uint64_t bitsPortable(const dbm::raw_bound_t* D, const dbm::raw_bound_t* thresholds, const uint32_t* bitOf, uint32_t n);

/// An entry's share of a sum: clamped to [-1023, 1023], an infinite one
/// counting 1024, larger than any finite share, so that no entry can grow
/// and lower a sum.
[[gnu::always_inline]] inline int64_t share(dbm::raw_bound_t v)
{
    return v == dbm::RAW_INF ? 1024 : std::clamp<dbm::raw_bound_t>(v, -1023, 1023);
}

/// The eight raw sums of a signature: off-diagonal entries of clock row i go
/// to sum (i - 1) % 4, those of clock column j to sum 4 + (j - 1) % 4.
[[gnu::always_inline]] inline void slotSums(const dbm::raw_bound_t* D, uint32_t dim, int64_t* sums)
{
    for (uint32_t g = 0; g < SIGNATURE_SUMS; ++g) {
        sums[g] = 0;
    }
    for (uint32_t i = 0; i < dim; ++i) {
        const dbm::raw_bound_t* row = D + std::size_t{i} * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (j == i) {
                continue;
            }
            const int64_t v = share(row[j]);
            if (i > 0) {
                sums[(i - 1) & 3] += v;
            }
            if (j > 0) {
                sums[4 + ((j - 1) & 3)] += v;
            }
        }
    }
}

/// flags[k] := whether bits[k] and `mine` are subsets one of the other.
[[gnu::always_inline]] inline void markComparable(const uint64_t* bits, uint32_t n, uint64_t mine, uint8_t* flags)
{
    for (uint32_t k = 0; k < n; ++k) {
        const uint64_t theirs = bits[k];
        flags[k] = static_cast<uint8_t>(((mine & ~theirs) == 0) | ((theirs & ~mine) == 0));
    }
}

/// slotSums and markComparable compiled for each vector level.
ZORVEL_AVX2_TARGET void slotSumsAvx2(const dbm::raw_bound_t* D, uint32_t dim, int64_t* sums);
ZORVEL_AVX512_TARGET void slotSumsAvx512(const dbm::raw_bound_t* D, uint32_t dim, int64_t* sums);
ZORVEL_AVX2_TARGET void markComparableAvx2(const uint64_t* bits, uint32_t n, uint64_t mine, uint8_t* flags);
ZORVEL_AVX512_TARGET void markComparableAvx512(const uint64_t* bits, uint32_t n, uint64_t mine, uint8_t* flags);

#if ZORVEL_AVX2_KERNELS
ZORVEL_AVX512_TARGET uint64_t bitsAvx512(const dbm::raw_bound_t* D, const dbm::raw_bound_t* thresholds,
                                         const uint32_t* bitOf, uint32_t n);
ZORVEL_AVX2_TARGET uint64_t bitsAvx2(const dbm::raw_bound_t* D, const dbm::raw_bound_t* thresholds,
                                     const uint32_t* bitOf, uint32_t n);

/// Dimensions up to which the vector forms of the sums hold (lane sums of
/// 32 bits hold up to dim * ceil(dim / 8) shares of 1024).
inline constexpr uint32_t VECTOR_SUMS_MAX_DIMENSION = 2048;
/// slotSums row by row, sixteen entries at a time.
ZORVEL_AVX512_TARGET void slotSumsRows(const dbm::raw_bound_t* D, uint32_t dim, int64_t* sums);
/// slotSums row by row, eight entries at a time.
ZORVEL_AVX2_TARGET void slotSumsRowsAvx2(const dbm::raw_bound_t* D, uint32_t dim, int64_t* sums);

/// The indices k < n, ascending, of the bits[k] that are subsets or
/// supersets of `mine`; returns their count. With `useSpans`, the
/// summaries (unions and intersections of SUMMARY_SPAN bits each) first:
/// `open` takes the indices of the spans they leave open (summaryCount(n)
/// of them at most), and `useSpans` ends false when they leave most open.
ZORVEL_AVX512_TARGET uint32_t collectComparable(const uint64_t* bits, const uint64_t* unions,
                                                const uint64_t* intersections, uint32_t n, uint64_t mine,
                                                uint32_t* open, uint32_t* out, bool& useSpans);
/// collectComparable with 256-bit registers.
ZORVEL_AVX2_TARGET uint32_t collectComparableAvx2(const uint64_t* bits, const uint64_t* unions,
                                                  const uint64_t* intersections, uint32_t n, uint64_t mine,
                                                  uint32_t* open, uint32_t* out, bool& useSpans);
#endif

}  // namespace storage::kernels

#endif
