#ifndef ZORVEL_STORAGE_ZONE_SIGNATURE_H
#define ZORVEL_STORAGE_ZONE_SIGNATURE_H

// Signatures of zones, which tell without reading two zones that one cannot
// lie inside the other. A signature holds bits of the entries at or below
// their thresholds and sums of the entries of groups of rows and of
// columns; an entry that grows clears no bit and lowers no sum, so a zone
// inside another has a subset of its bits and sums at most its sums. The
// differences of two clocks come first, each with a bit of its own while
// they fit (entries past 64 share, the bit is set when one of them is), then
// as many bounds as there are bits left. Matrices are closed, of dimension
// at least 1. Signatures of many zones are compared in groups of
// SUMMARY_SPAN, through the union and intersection of the group's bits.

#include "dbm/dbm.h"

#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

namespace storage {

inline constexpr uint32_t SIGNATURE_SUMS = 8;

struct ZoneSignature
{
    uint64_t bits;
    uint16_t sums[SIGNATURE_SUMS];
};

/// Signatures whose bits one summary of a group covers.
inline constexpr uint32_t SUMMARY_SPAN = 16;
constexpr uint32_t summaryCount(uint32_t positions)
{
    return (positions + SUMMARY_SPAN - 1) / SUMMARY_SPAN;
}

/// Whether bits of a span with this union and intersection may be subsets
/// or supersets of `mine`.
inline bool spanMayHold(uint64_t any, uint64_t all, uint64_t mine)
{
    return (mine & ~any) == 0 || (all & ~mine) == 0;
}

/// What the signatures tell of two zones: a may lie inside b.
inline bool mayBeInside(const ZoneSignature& a, const ZoneSignature& b)
{
    bool below = (b.bits & ~a.bits) == 0;
    for (uint32_t g = 0; g < SIGNATURE_SUMS; ++g) {
        below &= a.sums[g] <= b.sums[g];
    }
    return below;
}

/// mayBeInside(a, b) || mayBeInside(b, a), with b's bits and sums given apart.
inline bool mayBeComparable(const ZoneSignature& a, uint64_t bBits, const uint16_t* bSums)
{
#if defined(__SSE2__)
    // Unsigned saturating differences are all zero exactly where one side is at most the other.
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.sums));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bSums));
    const __m128i zero = _mm_setzero_si128();
    const bool sumsBelow = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(x, y), zero)) == 0xffff;
    const bool sumsAbove = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(y, x), zero)) == 0xffff;
    return (sumsBelow && (bBits & ~a.bits) == 0) || (sumsAbove && (a.bits & ~bBits) == 0);
#else
    ZoneSignature b{bBits, {}};
    std::copy(bSums, bSums + SIGNATURE_SUMS, b.sums);
    return mayBeInside(a, b) || mayBeInside(b, a);
#endif
}

/// Signature bits chosen for the zones of one discrete state: bit k is set
/// when entry entries[k] of a matrix of dimension dim is at most
/// thresholds[k], so that, as with ZoneSigner's bits, an entry that grows
/// clears no bit. Chosen from samples of the zones, bits that split them
/// evenly tell apart zones that the fixed bits of large dimensions share.
struct SignatureLayout
{
    static constexpr uint32_t MAX_BITS = 64;
    /// The most samples choose() takes.
    static constexpr uint32_t MAX_SAMPLES = 64;
    uint32_t dim;
    uint32_t count;
    uint32_t entries[MAX_BITS];
    dbm::raw_bound_t thresholds[MAX_BITS];

    /// The bits of a closed matrix; 0 (which every other zone's bits may
    /// include or lie in) for another dimension.
    uint64_t bits(const dbm::raw_bound_t* D, uint32_t matrixDim) const
    {
        if (matrixDim != dim) {
            return 0;
        }
        uint64_t result = 0;
        for (uint32_t k = 0; k < count; ++k) {
            result |= uint64_t{D[entries[k]] <= thresholds[k]} << k;
        }
        return result;
    }
    /// Bits for zones like the `samples` closed matrices of dimension
    /// matrixDim that follow each other (1 to MAX_SAMPLES of them): each
    /// entry takes the threshold that splits the samples most evenly, and
    /// the most even splits are taken first, but none that sets the bits of
    /// nearly the same samples as one taken before. O(dim^2 samples log samples).
    void choose(const dbm::raw_bound_t* matrices, uint32_t samples, uint32_t matrixDim);
};
static_assert(sizeof(SignatureLayout) == 520);

/// Signs zones; keeps the thresholds of the last dimension it signed.
class ZoneSigner
{
public:
    /// The signature of a closed matrix of dimension dim (at least 1).
    void sign(const dbm::raw_bound_t* D, uint32_t dim, ZoneSignature& out);
    uint64_t bits(const dbm::raw_bound_t* D, uint32_t dim);
    /// Fills the sums of a signature only.
    static void sums(const dbm::raw_bound_t* D, uint32_t dim, uint16_t* out);
    static void sums(const dbm::raw_bound_t* D, uint32_t dim, ZoneSignature& out) { sums(D, dim, out.sums); }

private:
    /// Per entry of a matrix of thresholdDimension_: the bound at or below
    /// which the entry sets its signature bit, and that bit (64: none).
    const dbm::raw_bound_t* thresholds(uint32_t dim);
    std::vector<dbm::raw_bound_t> thresholds_;
    std::vector<uint32_t> bitOf_;
    uint32_t thresholdDimension_ = 0;
};

}  // namespace storage

#endif
