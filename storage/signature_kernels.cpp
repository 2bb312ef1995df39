/*
 * Finds, among n 64-bit words, those whose set bits contain or are contained in a probe's, builds
 * 64-bit words by comparing bounds with thresholds, and adds up the entries of a bound matrix into
 * eight totals. The search tests per-span summaries first to list the spans worth reading, then
 * scans those spans, or the whole array when too many stay open. The functions keep no state
 * between calls and write to buffers that the caller must size. Those built for AVX2 or AVX-512
 * may run only on a processor with these instructions.
 */
#include "storage/signature_kernels.h"

#include <algorithm>
#include <vector>

#if ZORVEL_AVX2_KERNELS
// GCC's own AVX-512 intrinsics leave lanes undefined on purpose, and its
// warnings about them would point into its headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#endif

namespace storage::kernels {

ZORVEL_LEVEL_VERSIONS(void, markComparable, (const uint64_t* bits, uint32_t n, uint64_t mine, uint8_t* flags),
                      (bits, n, mine, flags))

#if ZORVEL_AVX2_KERNELS
namespace {

constexpr uint32_t SPAN = SUMMARY_SPAN;

/// The lanes of `live` whose bits are subsets or supersets of the probe's:
/// (mine & ~theirs) == 0 or (theirs & ~mine) == 0.
ZORVEL_AVX512_TARGET inline __mmask8 comparableLanes(__mmask8 live, __m512i theirs, __m512i probe)
{
    // andnot inverts its first operand, so this tests probe & ~theirs. With the probe 0110, the
    // word 0111 passes here, 0010 passes the next test, and 1010 passes neither, as 0100 and 1000
    // are left over. Lanes outside live must be masked off: the callers load them as 0, which is a
    // subset of any probe.
    const __mmask8 inside = _mm512_mask_testn_epi64_mask(live, _mm512_andnot_si512(theirs, probe), probe);
    const __mmask8 around = _mm512_mask_testn_epi64_mask(live, _mm512_andnot_si512(probe, theirs), theirs);
    return static_cast<__mmask8>(inside | around);
}

/// Stores the indices k + lane of the mask's lanes at out + found.
ZORVEL_AVX512_TARGET inline uint32_t storeLanes(uint32_t* out, uint32_t found, uint32_t k, __mmask8 mask)
{
    const __m256i index = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                           _mm256_set1_epi32(static_cast<int32_t>(k)));
    // Only the selected lanes are written, packed together, so nothing past the new count is
    // touched. With k = 16 and the mask 00100010, 17 and 21 are stored and found grows by 2.
    _mm256_mask_compressstoreu_epi32(out + found, mask, index);
    return found + static_cast<uint32_t>(__builtin_popcount(mask));
}

}  // namespace

// Writes the matching indices to out in ascending order and returns their number. out needs room
// for n indices, open for one index per summary. useSpans works both ways: on entry it asks for
// the summaries to be tried, on return false says that they were not used for the scan, so a
// caller that passes the same variable again skips them.
ZORVEL_AVX512_TARGET uint32_t collectComparable(const uint64_t* bits, const uint64_t* unions,
                                                const uint64_t* intersections, uint32_t n, uint64_t mine,
                                                uint32_t* open, uint32_t* out, bool& useSpans)
{
    const __m512i probe = _mm512_set1_epi64(static_cast<long long>(mine));
    const uint32_t spans = useSpans ? summaryCount(n) : 0;
    uint32_t opened = 0;
    for (uint32_t s = 0; s < spans; s += 8) {
        // The last group may be partial: with 11 spans and s = 8 the mask is 111. Masked loads do
        // not access the other lanes, so the arrays need no padding.
        const __mmask8 live =
            spans - s >= 8 ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>((1u << (spans - s)) - 1);
        const __m512i any = _mm512_maskz_loadu_epi64(live, unions + s);
        const __m512i all = _mm512_maskz_loadu_epi64(live, intersections + s);
        // A word can contain the probe only if the union of its span does, and can lie within the
        // probe only if the span's intersection does. So unions must hold the OR and intersections
        // the AND of the span's words, or matches are lost. Passing does not prove a match: the
        // words 01 and 10 have the union 11, which contains the probe 11 though neither word does.
        const __mmask8 inside = _mm512_mask_testn_epi64_mask(live, _mm512_andnot_si512(any, probe), probe);
        const __mmask8 around = _mm512_mask_testn_epi64_mask(live, _mm512_andnot_si512(probe, all), all);
        opened = storeLanes(open, opened, s, static_cast<__mmask8>(inside | around));
    }
    uint32_t found = 0;
    // With 40 spans, 20 open ones keep the span path and 21 switch to the full scan. The result is
    // the same either way, since a closed span holds no match.
    useSpans = useSpans && 2 * opened <= spans;
    if (!useSpans) {
        // Bits that share few positions leave most spans open: then one
        // stream over all of them is faster, and a branch mostly not taken
        // is faster than a compressing store.
        uint32_t k = 0;
        for (; k + 16 <= n; k += 16) {
            const __mmask8 low = comparableLanes(0xff, _mm512_loadu_si512(bits + k), probe);
            const __mmask8 high = comparableLanes(0xff, _mm512_loadu_si512(bits + k + 8), probe);
            if ((low | high) != 0) {
                found = storeLanes(out, found, k, low);
                found = storeLanes(out, found, k + 8, high);
            }
        }
        // Takes the up to 15 words left over in one or two steps, the last one masked: for n = 27,
        // k = 16 reads eight words and k = 24 reads three.
        for (; k < n; k += 8) {
            const __mmask8 live =
                n - k >= 8 ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>((1u << (n - k)) - 1);
            const __mmask8 mask = comparableLanes(live, _mm512_maskz_loadu_epi64(live, bits + k), probe);
            if (mask != 0) {
                found = storeLanes(out, found, k, mask);
            }
        }
        return found;
    }
    // Most spans are ruled out: the bits of the few open ones are loaded
    // together, then read eight at a time.
    for (uint32_t m = 0; m < opened; ++m) {
        const uint64_t* span = bits + SPAN * open[m];
        // A span of 16 words is 128 bytes and touches three cache lines when it does not start on
        // a line boundary; the last prefetch is for that third line.
        __builtin_prefetch(span);
        __builtin_prefetch(span + 8);
        __builtin_prefetch(span + SPAN - 1);
    }
    for (uint32_t m = 0; m < opened; ++m) {
        const uint32_t k = SPAN * open[m];
        // The last span may be short, so both halves are masked by what is left. With 11 words
        // left, the low half reads eight and the high half three. The two halves cover 16 words,
        // so this loop relies on SPAN being 16.
        const uint32_t left = n - k;
        const __mmask8 lowLive = left >= 8 ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>((1u << left) - 1);
        const __mmask8 low = comparableLanes(lowLive, _mm512_maskz_loadu_epi64(lowLive, bits + k), probe);
        found = storeLanes(out, found, k, low);
        // Without this test, left - 8 would wrap around for a shorter span and give an invalid
        // shift.
        if (left > 8) {
            const __mmask8 highLive =
                left >= 16 ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>((1u << (left - 8)) - 1);
            const __mmask8 high = comparableLanes(highLive, _mm512_maskz_loadu_epi64(highLive, bits + k + 8), probe);
            found = storeLanes(out, found, k + 8, high);
        }
    }
    return found;
}

namespace {

/// spanMayHold on four lanes: bit l of the result for lane l. With `any`
/// and `all` the same bits, whether they are subsets or supersets of the
/// probe's.
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline uint32_t mayHoldLanes4(__m256i any, __m256i all, __m256i probe)
{
    const __m256i zero = _mm256_setzero_si256();
    // AVX2 has no mask registers: a matching lane becomes all ones, and movemask_pd below takes
    // the sign bit of each 64-bit lane as one result bit.
    const __m256i inside = _mm256_cmpeq_epi64(_mm256_andnot_si256(any, probe), zero);
    const __m256i around = _mm256_cmpeq_epi64(_mm256_andnot_si256(probe, all), zero);
    return static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(inside, around))));
}

ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline uint32_t storeBits(uint32_t* out, uint32_t found, uint32_t k,
                                                                    uint32_t mask)
{
    // Clears the lowest set bit each round, so the indices come out ascending and ctz is not
    // called on 0, for which it is undefined. With k = 8 and the mask 10010, 9 and 12 are stored.
    for (; mask != 0; mask &= mask - 1) {
        out[found++] = k + static_cast<uint32_t>(__builtin_ctz(mask));
    }
    return found;
}

/// The indices in [from, to) of the bits comparable with `mine`, eight at a
/// time, at out + found.
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline uint32_t scanComparable(const uint64_t* bits, uint32_t from,
                                                                         uint32_t to, uint64_t mine, __m256i probe,
                                                                         uint32_t* out, uint32_t found)
{
    uint32_t k = from;
    for (; k + 8 <= to; k += 8) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + k));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + k + 4));
        // The shift binds before the or: words k to k + 3 give bits 0 to 3, words k + 4 to k + 7
        // give bits 4 to 7.
        const uint32_t mask = mayHoldLanes4(low, low, probe) | mayHoldLanes4(high, high, probe) << 4;
        if (mask != 0) {
            found = storeBits(out, found, k, mask);
        }
    }
    for (; k < to; ++k) {
        // Stores without a branch: the index is always written, but found advances only on a
        // match, so the next candidate overwrites a miss. The write stays within n entries because
        // found cannot exceed k.
        out[found] = k;
        found += static_cast<uint32_t>(spanMayHold(bits[k], bits[k], mine));
    }
    return found;
}

}  // namespace

// Takes the same steps as collectComparable, with the same buffers, threshold and use of useSpans,
// but reads four summaries at a time and finishes leftovers one by one instead of with masked
// loads.
ZORVEL_AVX2_TARGET uint32_t collectComparableAvx2(const uint64_t* bits, const uint64_t* unions,
                                                  const uint64_t* intersections, uint32_t n, uint64_t mine,
                                                  uint32_t* open, uint32_t* out, bool& useSpans)
{
    const __m256i probe = _mm256_set1_epi64x(static_cast<long long>(mine));
    const uint32_t spans = useSpans ? summaryCount(n) : 0;
    uint32_t opened = 0;
    uint32_t s = 0;
    for (; s + 4 <= spans; s += 4) {
        const __m256i any = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(unions + s));
        const __m256i all = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(intersections + s));
        opened = storeBits(open, opened, s, mayHoldLanes4(any, all, probe));
    }
    for (; s < spans; ++s) {
        // The same store without a branch as in scanComparable; opened is at most s, so the write
        // stays within the summaries' count.
        open[opened] = s;
        opened += static_cast<uint32_t>(spanMayHold(unions[s], intersections[s], mine));
    }
    useSpans = useSpans && 2 * opened <= spans;
    if (!useSpans) {
        return scanComparable(bits, 0, n, mine, probe, out, 0);
    }
    for (uint32_t m = 0; m < opened; ++m) {
        const uint64_t* span = bits + SPAN * open[m];
        __builtin_prefetch(span);
        __builtin_prefetch(span + 8);
        __builtin_prefetch(span + SPAN - 1);
    }
    uint32_t found = 0;
    for (uint32_t m = 0; m < opened; ++m) {
        const uint32_t k = SPAN * open[m];
        // The end is capped at n because the last span may be short: with n = 37, span 2 covers
        // words 32 to 36.
        found = scanComparable(bits, k, std::min(n, k + SPAN), mine, probe, out, found);
    }
    return found;
}
#endif

// Sets bit bitOf[k] where D[k] is at most thresholds[k]; entries that share a bit are joined by
// or. With D = {3, 9}, thresholds = {5, 5} and bitOf = {2, 7}, only the first entry passes and the
// result is 4.
uint64_t bitsPortable(const dbm::raw_bound_t* D, const dbm::raw_bound_t* thresholds, const uint32_t* bitOf, uint32_t n)
{
    uint64_t bits = 0;
    for (uint32_t k = 0; k < n; ++k) {
        // A position of 64 or more marks an entry without a bit. It must be skipped here, since
        // shifting a 64-bit value that far is undefined in C++.
        if (bitOf[k] < 64) {
            bits |= uint64_t{D[k] <= thresholds[k]} << bitOf[k];
        }
    }
    return bits;
}

#if ZORVEL_AVX2_KERNELS
// Gives the result of bitsPortable, sixteen entries at a time.
ZORVEL_AVX512_TARGET uint64_t bitsAvx512(const dbm::raw_bound_t* D, const dbm::raw_bound_t* thresholds,
                                         const uint32_t* bitOf, uint32_t n)
{
    // A shift by 64 or more gives 0: entries without a bit set none.
    const __m512i one = _mm512_set1_epi64(1);
    __m512i acc = _mm512_setzero_si512();
    for (uint32_t k = 0; k < n; k += 16) {
        const __mmask16 live = n - k >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1u << (n - k)) - 1);
        const __m512i v = _mm512_maskz_loadu_epi32(live, D + k);
        const __m512i t = _mm512_maskz_loadu_epi32(live, thresholds + k);
        // The comparison is limited to live lanes: the others are loaded as 0 on both sides, and 0
        // <= 0 would set bit 0.
        const __mmask16 set = _mm512_mask_cmple_epi32_mask(live, v, t);
        const __m512i where = _mm512_maskz_loadu_epi32(live, bitOf + k);
        // The sixteen 32-bit positions are widened in two halves, because the shifted ones need
        // 64-bit lanes. The low byte of set goes with the first half, set >> 8 with the second.
        const __m512i low = _mm512_cvtepu32_epi64(_mm512_castsi512_si256(where));
        const __m512i high = _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(where, 1));
        // Lanes whose comparison failed keep their old acc. Each lane collects bits on its own
        // until the final reduction joins all eight.
        acc = _mm512_mask_or_epi64(acc, static_cast<__mmask8>(set), acc, _mm512_sllv_epi64(one, low));
        acc = _mm512_mask_or_epi64(acc, static_cast<__mmask8>(set >> 8), acc, _mm512_sllv_epi64(one, high));
    }
    return static_cast<uint64_t>(_mm512_reduce_or_epi64(acc));
}

namespace {

/// The lanes of the first `count` of eight entries, all bits set.
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline __m256i firstLanes(uint32_t count)
{
    // Lane i is set when i < count: a count of 3 sets lanes 0 to 2, 0 sets none, and 8 or more
    // sets all.
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(count)),
                              _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

}  // namespace

ZORVEL_AVX2_TARGET uint64_t bitsAvx2(const dbm::raw_bound_t* D, const dbm::raw_bound_t* thresholds,
                                     const uint32_t* bitOf, uint32_t n)
{
    // A shift by 64 or more gives 0: entries without a bit set none.
    const __m256i one = _mm256_set1_epi64x(1);
    __m256i acc = _mm256_setzero_si256();
    for (uint32_t k = 0; k < n; k += 8) {
        const __m256i live = n - k >= 8 ? _mm256_set1_epi32(-1) : firstLanes(n - k);
        const __m256i v = _mm256_maskload_epi32(D + k, live);
        const __m256i t = _mm256_maskload_epi32(thresholds + k, live);
        // AVX2 compares 32-bit lanes only for greater or equal, so v <= t is taken as not v > t.
        // Combining it with live drops the lanes past n, where both sides were loaded as 0.
        const __m256i set = _mm256_andnot_si256(_mm256_cmpgt_epi32(v, t), live);
        const __m256i where = _mm256_maskload_epi32(reinterpret_cast<const int32_t*>(bitOf + k), live);
        const __m256i low = _mm256_cvtepu32_epi64(_mm256_castsi256_si128(where));
        const __m256i high = _mm256_cvtepu32_epi64(_mm256_extracti128_si256(where, 1));
        // Sign extension turns a 32-bit lane of all ones into a 64-bit one, so the widened mask
        // keeps or clears the whole shifted bit.
        const __m256i setLow = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(set));
        const __m256i setHigh = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(set, 1));
        acc = _mm256_or_si256(acc, _mm256_and_si256(setLow, _mm256_sllv_epi64(one, low)));
        acc = _mm256_or_si256(acc, _mm256_and_si256(setHigh, _mm256_sllv_epi64(one, high)));
    }
    // Folds the four 64-bit lanes into two, then into one.
    const __m128i half = _mm_or_si128(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_or_si128(half, _mm_unpackhi_epi64(half, half))));
}
#endif

ZORVEL_LEVEL_VERSIONS(void, slotSums, (const dbm::raw_bound_t* D, uint32_t dim, int64_t* sums), (D, dim, sums))

#if ZORVEL_AVX2_KERNELS
namespace {

ZORVEL_AVX512_TARGET inline int64_t laneTotal(__m512i v)
{
    alignas(64) int32_t lanes[16];
    _mm512_store_si512(lanes, v);
    // The lanes are added in 64 bits because their total may not fit in 32. A single 32-bit lane
    // has room for about two million additions of at most 1024.
    int64_t total = 0;
    for (const int32_t lane : lanes) {
        total += lane;
    }
    return total;
}

}  // namespace

/// slotSums row by row, sixteen entries at a time: the row's lanes go to
/// the sum of its row, and each lane to its column's total, which goes to
/// the sums of the columns at the end.
ZORVEL_AVX512_TARGET void slotSumsRows(const dbm::raw_bound_t* D, uint32_t dim, int64_t* sums)
{
    // Entry (i, j) off the diagonal counts in sums[(i - 1) & 3] if i > 0 and in sums[4 + ((j - 1)
    // & 3)] if j > 0. So entry (2, 5) goes to sums[1] and sums[4], while entry (0, 5) goes to
    // sums[4] only.
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i low = _mm512_set1_epi32(-1023);
    const __m512i high = _mm512_set1_epi32(1023);
    const __m512i inf = _mm512_set1_epi32(dbm::RAW_INF);
    // Infinity counts as 1024, one above the largest clamped value, so it stays distinct from a
    // large finite bound: 5000 counts as 1023 and -2000 as -1023.
    const __m512i infinite = _mm512_set1_epi32(1024);
    const __m512i width = _mm512_set1_epi32(static_cast<int32_t>(dim));
    // Rounded up, since column totals are loaded and stored sixteen at a time: a dim of 17 needs
    // 32 of them. The stack array serves up to 64 columns, the vector more.
    const uint32_t blocks = (dim + 15) / 16;
    int32_t columnsSmall[64] = {};
    std::vector<int32_t> columnsLarge;
    int32_t* columns = columnsSmall;
    if (blocks > 4) {
        columnsLarge.assign(std::size_t{16} * blocks, 0);
        columns = columnsLarge.data();
    }
    __m512i rows[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(),
                       _mm512_setzero_si512()};
    for (uint32_t i = 0; i < dim; ++i) {
        const dbm::raw_bound_t* row = D + std::size_t{i} * dim;
        const __m512i diagonal = _mm512_set1_epi32(static_cast<int32_t>(i));
        __m512i rowTotal = _mm512_setzero_si512();
        for (uint32_t b = 0; b < blocks; ++b) {
            const uint32_t c = 16 * b;
            const __m512i index = _mm512_add_epi32(iota, _mm512_set1_epi32(static_cast<int32_t>(c)));
            // Leaves out the diagonal and the columns past dim. Those lanes are not read and add
            // 0, so the last block does not read beyond the matrix.
            const __mmask16 valid = _mm512_cmplt_epi32_mask(index, width) & _mm512_cmpneq_epi32_mask(index, diagonal);
            const __m512i v = _mm512_maskz_loadu_epi32(valid, row + c);
            const __m512i clamped = _mm512_maskz_min_epi32(valid, _mm512_maskz_max_epi32(valid, v, low), high);
            // The test for infinity uses the loaded value v, because clamping has already turned
            // infinity into 1023.
            const __m512i value = _mm512_mask_mov_epi32(clamped, _mm512_cmpeq_epi32_mask(v, inf), infinite);
            int32_t* total = columns + c;
            _mm512_storeu_si512(total, _mm512_add_epi32(_mm512_loadu_si512(total), value));
            rowTotal = _mm512_add_epi32(rowTotal, value);
        }
        // Row 0 belongs to no row group, but its entries have already been added to the column
        // totals above.
        if (i > 0) {
            rows[(i - 1) & 3] = _mm512_add_epi32(rows[(i - 1) & 3], rowTotal);
        }
    }
    // All eight sums are overwritten, so the caller need not clear them; the column sums must be 0
    // before the next loop adds to them.
    for (uint32_t g = 0; g < 4; ++g) {
        sums[g] = laneTotal(rows[g]);
        sums[4 + g] = 0;
    }
    for (uint32_t j = 1; j < dim; ++j) {
        sums[4 + ((j - 1) & 3)] += columns[j];
    }
}

namespace {

ZORVEL_AVX2_TARGET inline int64_t laneTotal(__m256i v)
{
    // _mm256_store_si256 requires this 32-byte alignment.
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    int64_t total = 0;
    for (const int32_t lane : lanes) {
        total += lane;
    }
    return total;
}

/// The valid lanes of eight entries as slot sums count them: clamped to
/// [-1023, 1023], infinity as 1024, other lanes 0.
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline __m256i slotEntries(const dbm::raw_bound_t* at, __m256i valid)
{
    const __m256i v = _mm256_maskload_epi32(at, valid);
    const __m256i clamped = _mm256_min_epi32(_mm256_max_epi32(v, _mm256_set1_epi32(-1023)), _mm256_set1_epi32(1023));
    const __m256i infinite = _mm256_cmpeq_epi32(v, _mm256_set1_epi32(dbm::RAW_INF));
    // The blend picks bytes, which works for 32-bit lanes because each lane of the comparison is
    // all ones or all zeros.
    return _mm256_and_si256(_mm256_blendv_epi8(clamped, _mm256_set1_epi32(1024), infinite), valid);
}

/// The sums from the row groups' lane totals and the column totals.
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline void finishSums(const __m256i* rows, const int32_t* columns,
                                                                 uint32_t dim, int64_t* sums)
{
    for (uint32_t g = 0; g < 4; ++g) {
        sums[g] = laneTotal(rows[g]);
        sums[4 + g] = 0;
    }
    // Column 0 is left out. With dim = 7, columns 1 and 5 go to sums[4], 2 and 6 to sums[5], 3 to
    // sums[6] and 4 to sums[7].
    for (uint32_t j = 1; j < dim; ++j) {
        sums[4 + ((j - 1) & 3)] += columns[j];
    }
}

/// slotSumsRowsAvx2 for up to 16 clocks, the column totals in two registers.
ZORVEL_AVX2_TARGET void slotSumsRowsAvx2Small(const dbm::raw_bound_t* D, uint32_t dim, int64_t* sums)
{
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i iotaHigh = _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15);
    const bool twoBlocks = dim > 8;
    const __m256i inLow = firstLanes(dim);
    // The condition keeps dim - 8 from wrapping around for small matrices, whose second block is
    // then neither loaded nor added. For dim = 11, lanes 0 to 2 of the second block are valid.
    const __m256i inHigh = firstLanes(twoBlocks ? dim - 8 : 0);
    __m256i columnsLow = _mm256_setzero_si256();
    __m256i columnsHigh = _mm256_setzero_si256();
    __m256i rows[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                       _mm256_setzero_si256()};
    for (uint32_t i = 0; i < dim; ++i) {
        const dbm::raw_bound_t* row = D + std::size_t{i} * dim;
        const __m256i diagonal = _mm256_set1_epi32(static_cast<int32_t>(i));
        const __m256i first = slotEntries(row, _mm256_andnot_si256(_mm256_cmpeq_epi32(iota, diagonal), inLow));
        columnsLow = _mm256_add_epi32(columnsLow, first);
        __m256i rowTotal = first;
        if (twoBlocks) {
            const __m256i second =
                slotEntries(row + 8, _mm256_andnot_si256(_mm256_cmpeq_epi32(iotaHigh, diagonal), inHigh));
            columnsHigh = _mm256_add_epi32(columnsHigh, second);
            rowTotal = _mm256_add_epi32(rowTotal, second);
        }
        if (i > 0) {
            rows[(i - 1) & 3] = _mm256_add_epi32(rows[(i - 1) & 3], rowTotal);
        }
    }
    // Sixteen totals are enough because slotSumsRowsAvx2 comes here only with dim <= 16. With a
    // single block, the upper eight are 0 and finishSums does not read them.
    int32_t columns[16];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns), columnsLow);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns + 8), columnsHigh);
    finishSums(rows, columns, dim, sums);
}

}  // namespace

/// slotSumsRows eight entries at a time.
ZORVEL_AVX2_TARGET void slotSumsRowsAvx2(const dbm::raw_bound_t* D, uint32_t dim, int64_t* sums)
{
    if (dim <= 16) {
        slotSumsRowsAvx2Small(D, dim, sums);
        return;
    }
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i width = _mm256_set1_epi32(static_cast<int32_t>(dim));
    // Rounded up for the same reason as in slotSumsRows: totals are stored eight at a time, so a
    // dim of 17 needs 24 of them. The stack array again serves up to 64 columns.
    const uint32_t blocks = (dim + 7) / 8;
    int32_t columnsSmall[64] = {};
    std::vector<int32_t> columnsLarge;
    int32_t* columns = columnsSmall;
    if (blocks > 8) {
        columnsLarge.assign(std::size_t{8} * blocks, 0);
        columns = columnsLarge.data();
    }
    __m256i rows[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                       _mm256_setzero_si256()};
    for (uint32_t i = 0; i < dim; ++i) {
        const dbm::raw_bound_t* row = D + std::size_t{i} * dim;
        const __m256i diagonal = _mm256_set1_epi32(static_cast<int32_t>(i));
        __m256i rowTotal = _mm256_setzero_si256();
        for (uint32_t b = 0; b < blocks; ++b) {
            const uint32_t c = 8 * b;
            const __m256i index = _mm256_add_epi32(iota, _mm256_set1_epi32(static_cast<int32_t>(c)));
            // Valid lanes have index < dim and are off the diagonal; slotEntries does not read the
            // others and returns 0 for them.
            const __m256i valid =
                _mm256_andnot_si256(_mm256_cmpeq_epi32(index, diagonal), _mm256_cmpgt_epi32(width, index));
            const __m256i value = slotEntries(row + c, valid);
            auto* total = reinterpret_cast<__m256i*>(columns + c);
            _mm256_storeu_si256(total, _mm256_add_epi32(_mm256_loadu_si256(total), value));
            rowTotal = _mm256_add_epi32(rowTotal, value);
        }
        if (i > 0) {
            rows[(i - 1) & 3] = _mm256_add_epi32(rows[(i - 1) & 3], rowTotal);
        }
    }
    finishSums(rows, columns, dim, sums);
}
#endif

}  // namespace storage::kernels
