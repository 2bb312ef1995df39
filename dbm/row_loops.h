#ifndef ZORVEL_DBM_ROW_LOOPS_H
#define ZORVEL_DBM_ROW_LOOPS_H

// Inner loops shared by the raw routines of the zone library; not part of its
// interface. Every .cpp of dbm/ is compiled with -ftree-vectorize, so these
// loops vectorise where they are inlined.

#include "base/int_array.h"
#include "dbm/dbm.h"
#include "dbm/kernel_level.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if ZORVEL_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace dbm::detail {

#if ZORVEL_AVX2_KERNELS
/// Lane-wise boundSum of finite bounds.
ZORVEL_AVX512_TARGET [[gnu::always_inline]] inline __m512i addBounds512(__m512i a, __m512i b)
{
    const __m512i strictness = _mm512_and_si512(_mm512_or_si512(a, b), _mm512_set1_epi32(1));
    return _mm512_sub_epi32(_mm512_add_epi32(a, b), strictness);
}

/// addBounds512 with 256-bit registers.
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline __m256i addBounds256(__m256i a, __m256i b)
{
    const __m256i strictness = _mm256_and_si256(_mm256_or_si256(a, b), _mm256_set1_epi32(1));
    return _mm256_sub_epi32(_mm256_add_epi32(a, b), strictness);
}

/// A matrix row held in a register, relaxed through the row of clock K held
/// in `pivot` (finite on the lanes of `finite`), as relaxRow does.
template <uint32_t K>
ZORVEL_AVX512_TARGET [[gnu::always_inline]] inline __m512i relaxRegisterRow(__m512i row, __m512i pivot, __mmask16 finite)
{
    const __m512i a = _mm512_maskz_permutexvar_epi32(0xffff, _mm512_set1_epi32(K), row);
    const __mmask16 live = _mm512_mask_cmpneq_epi32_mask(finite, a, _mm512_set1_epi32(RAW_INF));
    return _mm512_mask_min_epi32(row, live, row, addBounds512(a, pivot));
}
#endif

/// The lanes of relaxRow's blocks.
inline constexpr uint32_t ROW_LANES = 8;
using RowLanes = int32_t __attribute__((vector_size(4 * ROW_LANES)));
using UnsignedRowLanes = uint32_t __attribute__((vector_size(4 * ROW_LANES)));

/// relaxRow over the ROW_LANES entries from rowI and rowK.
[[gnu::always_inline]] inline void relaxBlock(raw_bound_t* rowI, const raw_bound_t* rowK, uint32_t ua)
{
    RowLanes b;
    RowLanes current;
    std::memcpy(&b, rowK, sizeof b);
    std::memcpy(&current, rowI, sizeof current);
    const UnsignedRowLanes ub = reinterpret_cast<const UnsignedRowLanes&>(b);
    const UnsignedRowLanes sum = ua + ub - ((ua | ub) & 1u);
    const RowLanes inf = RowLanes{} + RAW_INF;
    RowLanes bounded = b == inf ? inf : reinterpret_cast<const RowLanes&>(sum);
    bounded = bounded < current ? bounded : current;
    std::memcpy(rowI, &bounded, sizeof bounded);
}

/// rowI[j] := min(rowI[j], a + rowK[j]) for every finite rowK[j], with a
/// finite. The sum is formed in unsigned arithmetic for every lane and the
/// infinite lanes are dropped by a select, so the loop has no branch; the
/// rows must not overlap. Rows of ROW_LANES or more go by whole blocks, the
/// last one overlapping the one before: relaxing an entry twice through the
/// same row gives the same bound.
inline void relaxRow(raw_bound_t* __restrict rowI, const raw_bound_t* __restrict rowK, raw_bound_t a, uint32_t dim)
{
    const uint32_t ua = static_cast<uint32_t>(a);
    if (dim >= ROW_LANES) {
        uint32_t j = 0;
        for (; j + ROW_LANES <= dim; j += ROW_LANES) {
            relaxBlock(rowI + j, rowK + j, ua);
        }
        if (j < dim) {
            relaxBlock(rowI + dim - ROW_LANES, rowK + dim - ROW_LANES, ua);
        }
        return;
    }
    for (uint32_t j = 0; j < dim; ++j) {
        const raw_bound_t b = rowK[j];
        raw_bound_t sum = static_cast<raw_bound_t>(ua + static_cast<uint32_t>(b) - static_cast<uint32_t>((a | b) & 1));
        sum = b == RAW_INF ? RAW_INF : sum;
        rowI[j] = std::min(rowI[j], sum);
    }
}

/// Below this dimension a row is shorter than the vector loop's set-up pays
/// for, and a plain loop with branches is faster.
inline constexpr uint32_t SMALL_DIMENSION = 4;

inline void relaxRowScalar(raw_bound_t* rowI, const raw_bound_t* rowK, raw_bound_t a, uint32_t dim)
{
    for (uint32_t j = 0; j < dim; ++j) {
        const raw_bound_t b = rowK[j];
        if (b != RAW_INF) {
            const raw_bound_t sum = boundSum(a, b);
            if (sum < rowI[j]) {
                rowI[j] = sum;
            }
        }
    }
}

/// One pivot of the closure: every row i != k with a finite (i,k) is relaxed
/// through row k. With CheckDiagonal, stops with false at the first row whose
/// diagonal fell below <=0 (tested whether or not the row was relaxed).
template <bool CheckDiagonal>
inline bool relaxThroughPivot(raw_matrix D, uint32_t dim, uint32_t k)
{
    const raw_bound_t* rowK = D + entryIndex(dim, k, 0);
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == k) {
            continue;
        }
        raw_bound_t* rowI = D + entryIndex(dim, i, 0);
        const raw_bound_t a = rowI[k];
        if (a != RAW_INF) {
            if (dim < SMALL_DIMENSION) {
                relaxRowScalar(rowI, rowK, a, dim);
            } else {
                relaxRow(rowI, rowK, a, dim);
            }
        }
        if (CheckDiagonal && rowI[i] < LE_ZERO) {
            return false;
        }
    }
    return true;
}

/// Rows of ROW_LANES to 2 * ROW_LANES entries go as two blocks, at 0 and
/// at dim - ROW_LANES, both loaded before either is stored (the entries in
/// both get the same value).
inline bool wideRows(uint32_t dim)
{
    return dim >= ROW_LANES && dim <= 2 * ROW_LANES;
}

/// A pivot row of a wide matrix prepared for relaxing other rows through
/// it: the row, the row with its strictness bits cleared, and INT32_MAX
/// where the row is infinite (INT32_MIN elsewhere).
struct WidePivot
{
    UnsignedRowLanes odd[2];
    UnsignedRowLanes even[2];
    RowLanes infinite[2];
    uint32_t high;
};

[[gnu::always_inline]] inline void prepareWidePivot(WidePivot& p, const raw_bound_t* rowK, uint32_t dim)
{
    p.high = dim - ROW_LANES;
    const uint32_t from[2] = {0, p.high};
    for (int h = 0; h < 2; ++h) {
        RowLanes b;
        std::memcpy(&b, rowK + from[h], sizeof b);
        p.odd[h] = reinterpret_cast<const UnsignedRowLanes&>(b);
        p.even[h] = p.odd[h] & ~1u;
        p.infinite[h] = b == RAW_INF ? RowLanes{} + INT32_MAX : RowLanes{} + INT32_MIN;
    }
}

/// relaxRow through a prepared pivot: the sum a + b is (a with its bit
/// cleared) + (b, or b with its bit cleared for an even a).
[[gnu::always_inline]] inline void relaxWide(raw_bound_t* rowI, const WidePivot& p, raw_bound_t a)
{
    const UnsignedRowLanes* b = (a & 1) != 0 ? p.odd : p.even;
    const uint32_t base = static_cast<uint32_t>(a) & ~1u;
    RowLanes low;
    RowLanes high;
    std::memcpy(&low, rowI, sizeof low);
    std::memcpy(&high, rowI + p.high, sizeof high);
    const UnsignedRowLanes s0 = base + b[0];
    const UnsignedRowLanes s1 = base + b[1];
    RowLanes t0 = reinterpret_cast<const RowLanes&>(s0);
    RowLanes t1 = reinterpret_cast<const RowLanes&>(s1);
    t0 = t0 > p.infinite[0] ? t0 : p.infinite[0];
    t1 = t1 > p.infinite[1] ? t1 : p.infinite[1];
    low = t0 < low ? t0 : low;
    high = t1 < high ? t1 : high;
    std::memcpy(rowI, &low, sizeof low);
    std::memcpy(rowI + p.high, &high, sizeof high);
}

/// relaxThroughPivot for wide rows.
template <bool CheckDiagonal>
[[gnu::always_inline]] inline bool relaxThroughWidePivot(raw_matrix D, uint32_t dim, uint32_t k)
{
    WidePivot p;
    prepareWidePivot(p, D + entryIndex(dim, k, 0), dim);
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == k) {
            continue;
        }
        raw_bound_t* rowI = D + entryIndex(dim, i, 0);
        const raw_bound_t a = rowI[k];
        if (a != RAW_INF) {
            relaxWide(rowI, p, a);
        }
        if (CheckDiagonal && rowI[i] < LE_ZERO) {
            return false;
        }
    }
    return true;
}

/// A clock bit array on the stack, cleared for a dimension.
struct ClockMarks
{
    explicit ClockMarks(uint32_t dim)
    {
        assert(dim <= MAX_DIMENSION);
        std::fill_n(words, bitWords(dim), 0u);
    }

    uint32_t words[bitWords(MAX_DIMENSION)];
};

/// Whether rows 1..dim-1 are RAW_INF but their diagonal <=0.
inline bool onlyRowZeroBounded(const raw_bound_t* D, uint32_t dim)
{
    uint32_t differs = 0;
    for (uint32_t i = 1; i < dim && differs == 0; ++i) {
        const raw_bound_t* row = D + entryIndex(dim, i, 0);
        differs = base::anyIntDiffers(row, i, RAW_INF) | base::anyIntDiffers(row + i + 1, dim - i - 1, RAW_INF) |
                  static_cast<uint32_t>(row[i] ^ LE_ZERO);
    }
    return differs == 0;
}

/// The raw empty mark.
inline void markEmpty(raw_matrix D)
{
    D[0] = -1;
}

/// Every diagonal entry is exactly <=0.
inline bool diagonalZero(const raw_bound_t* D, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        if (D[entryIndex(dim, i, i)] != LE_ZERO) {
            return false;
        }
    }
    return true;
}

/// The post-condition of a routine that leaves a canonical matrix.
inline bool canonicalResult(const raw_bound_t* D, uint32_t dim)
{
    return dbm_check_invariants(D, dim) && diagonalZero(D, dim) && dbm_bounds_in_range(D, dim);
}

}  // namespace dbm::detail

#endif
