#include "dbm/minimal_graph.h"

#include "dbm/kernel_level.h"
#include "dbm/scratch.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#if ZORVEL_AVX2_KERNELS || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace dbm {

namespace {

constexpr int32_t NO_CLASS = -2;
constexpr int32_t LAST_MEMBER = -1;

/// The classes of clocks whose differences are fixed, in a closed non-empty
/// matrix: each class is listed from its representative (its lowest clock)
/// through next[] in increasing order. Clock 0 is the first representative.
class ClockClasses
{
public:
    ClockClasses(const raw_bound_t* D, uint32_t dim): next_(dim), representatives_(dim), count_(0)
    {
        std::fill_n(next_.data(), dim, NO_CLASS);
        for (uint32_t j = 0; j < dim; ++j) {
            if (next_[j] != NO_CLASS) {
                continue;
            }
            representatives_[count_++] = j;
            next_[j] = LAST_MEMBER;
            uint32_t last = j;
            const raw_bound_t* rowJ = D + entryIndex(dim, j, 0);
            for (uint32_t l = j + 1; l < dim; ++l) {
                // Constants alone decide: in a closed non-empty matrix such a
                // pair is non-strict on both sides.
                if (next_[l] == NO_CLASS && rowJ[l] != RAW_INF &&
                    boundConstant(rowJ[l]) == -boundConstant(D[entryIndex(dim, l, j)])) {
                    next_[last] = static_cast<int32_t>(l);
                    next_[l] = LAST_MEMBER;
                    last = l;
                }
            }
        }
    }

    uint32_t count() const { return count_; }
    uint32_t representative(uint32_t k) { return representatives_[k]; }
    /// The member after clock j in its class, or LAST_MEMBER.
    int32_t next(uint32_t j) { return next_[j]; }

private:
    detail::ScratchArray<int32_t, 64> next_;
    detail::ScratchArray<uint32_t, 64> representatives_;
    uint32_t count_;
};

/// Rows are scanned in blocks of this many entries, which one or two vector
/// operations cover without a remainder loop.
constexpr uint32_t LANES = 8;

constexpr uint32_t paddedStride(uint32_t dim)
{
    return (dim + LANES - 1) / LANES * LANES;
}

using Lanes = int32_t __attribute__((vector_size(4 * LANES)));
using UnsignedLanes = uint32_t __attribute__((vector_size(4 * LANES)));

/// redundant[r] != 0 when first + rowS[r] <= rowQ[r] for r != s, in the
/// branch-free form of the closure's row loop (an infinite rowS[r] counts as
/// RAW_INF): (q,s) itself is not made redundant by the path through s. The
/// rows are `stride` long, a multiple of LANES.
[[gnu::always_inline]] inline void markShortcuts(int32_t* __restrict redundant, const raw_bound_t* __restrict rowQ,
                                                 const raw_bound_t* __restrict rowS, raw_bound_t first, uint32_t s,
                                                 uint32_t stride)
{
    const UnsignedLanes ua = UnsignedLanes{} + static_cast<uint32_t>(first);
    Lanes index;
    for (uint32_t l = 0; l < LANES; ++l) {
        index[l] = static_cast<int32_t>(l);
    }
    const Lanes inf = Lanes{} + RAW_INF;
    for (uint32_t block = 0; block < stride; block += LANES) {
        Lanes b;
        Lanes q;
        Lanes current;
        std::memcpy(&b, rowS + block, sizeof b);
        std::memcpy(&q, rowQ + block, sizeof q);
        std::memcpy(&current, redundant + block, sizeof current);
        const UnsignedLanes ub = reinterpret_cast<const UnsignedLanes&>(b);
        const UnsignedLanes odd = ((ua | ub) & 1u);
        Lanes sum = reinterpret_cast<Lanes>(ua + ub - odd);
        // An infinite rowS[r] marks only an infinite rowQ[r], which is no edge anyway.
        sum = b == inf ? inf : sum;
        const Lanes notS = (index + static_cast<int32_t>(block)) != static_cast<int32_t>(s);
        current |= (sum <= q) & notS;
        std::memcpy(redundant + block, &current, sizeof current);
    }
}

bool setEdge(uint32_t* bits, uint32_t dim, uint32_t i, uint32_t j)
{
    if (graphHasEdge(bits, dim, i, j)) {
        return false;
    }
    graphSetEdge(bits, dim, i, j);
    return true;
}

}  // namespace

namespace {

[[gnu::always_inline]] inline uint64_t minimalGraph(const raw_bound_t* D, uint32_t dim, uint32_t* bits)
{
    std::fill_n(bits, graphWords(dim), 0u);
    if (dim < 2) {
        return 0;
    }
    if (dim == 2) {
        bits[0] = D[2] == RAW_INF ? 2u : 6u;
        return D[2] == RAW_INF ? 1 : 2;
    }
    assert(dbm_check_closed(D, dim) && !dbm_diagonal_negative(D, dim));

    ClockClasses classes(D, dim);
    const uint32_t count = classes.count();
    uint64_t edges = 0;
    // Row by row: (q,r) is redundant when a path q -> s -> r through another
    // representative s is at least as tight. The rows of the representatives
    // are scanned whole, which vectorises; only representative columns count.
    // The representatives' rows are copied to rows of a padded stride; the
    // padding is infinite and marks nothing that is read.
    const uint32_t stride = paddedStride(dim);
    detail::ScratchArray<raw_bound_t, 48 * 48> padded(static_cast<std::size_t>(stride) * dim);
    for (uint32_t a = 0; a < count; ++a) {
        const uint32_t q = classes.representative(a);
        raw_bound_t* row = padded.data() + static_cast<std::size_t>(stride) * q;
        std::copy_n(D + entryIndex(dim, q, 0), dim, row);
        std::fill(row + dim, row + stride, RAW_INF);
    }
    detail::ScratchArray<int32_t, 64> redundant(stride);
    for (uint32_t a = 0; a < count; ++a) {
        const uint32_t q = classes.representative(a);
        const raw_bound_t* rowQ = padded.data() + static_cast<std::size_t>(stride) * q;
        std::fill_n(redundant.data(), stride, 0);
        for (uint32_t c = 0; c < count; ++c) {
            const uint32_t s = classes.representative(c);
            const raw_bound_t first = rowQ[s];
            // A redundant (q,s) adds no shortcut of its own: the pivot t that
            // made it so gives q -> t -> r at least as tight as q -> s -> r,
            // and t is no r that s would mark (t and s would be one class).
            if (s == q || first == RAW_INF || redundant[s] != 0) {
                continue;
            }
            markShortcuts(redundant.data(), rowQ, padded.data() + static_cast<std::size_t>(stride) * s, first, s,
                          stride);
        }
        for (uint32_t b = 0; b < count; ++b) {
            const uint32_t r = classes.representative(b);
            if (r != q && rowQ[r] != RAW_INF && redundant[r] == 0 && setEdge(bits, dim, q, r)) {
                ++edges;
            }
        }
    }
    for (uint32_t a = 0; a < count; ++a) {
        const uint32_t r = classes.representative(a);
        if (classes.next(r) == LAST_MEMBER) {
            continue;
        }
        uint32_t member = r;
        for (int32_t following = classes.next(r); following != LAST_MEMBER; following = classes.next(member)) {
            edges += setEdge(bits, dim, member, static_cast<uint32_t>(following));
            member = static_cast<uint32_t>(following);
        }
        edges += setEdge(bits, dim, member, r);
    }
    return edges;
}

ZORVEL_LEVEL_VERSIONS(uint64_t, minimalGraph, (const raw_bound_t* D, uint32_t dim, uint32_t* bits), (D, dim, bits))

/// The small zones' kernel: dimensions up to 16, whose rows are one vector of
/// 16-bit lanes; finite bounds below SMALL_LIMIT in magnitude.
constexpr uint32_t SMALL_DIM = 16;
constexpr int32_t SMALL_LIMIT = 4096;
/// Mapped infinity: above every sum of a finite mapped bound and BIG, and
/// twice BIG still fits the lanes.
constexpr int16_t BIG = 16383;

namespace portable {
#define ZORVEL_SMALL_AVX2 0
#include "dbm/minimal_graph_small.inc"
#undef ZORVEL_SMALL_AVX2
}  // namespace portable

#if ZORVEL_AVX2_KERNELS
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
#define ZORVEL_SMALL_AVX2 1
#include "dbm/minimal_graph_small.inc"
#undef ZORVEL_SMALL_AVX2
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512vl,avx512bw,avx512dq")
#endif
namespace avx512 {
#define ZORVEL_SMALL_AVX2 1
#include "dbm/minimal_graph_small.inc"
#undef ZORVEL_SMALL_AVX2
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

}  // namespace

uint64_t dbm_minimal_graph(const raw_bound_t* D, uint32_t dim, uint32_t* bits)
{
    if (dim >= 3 && dim <= SMALL_DIM) {
        assert(dbm_check_closed(D, dim) && !dbm_diagonal_negative(D, dim));
        uint64_t edges = 0;
#if ZORVEL_AVX2_KERNELS
        const bool done = detail::useAvx512Kernels() ? avx512::smallGraph(D, dim, bits, edges)
                          : detail::useAvx2Kernels() ? avx2::smallGraph(D, dim, bits, edges)
                                                     : portable::smallGraph(D, dim, bits, edges);
#else
        const bool done = portable::smallGraph(D, dim, bits, edges);
#endif
        if (done) {
            return edges;
        }
    }
    return ZORVEL_CALL_AT_LEVEL(minimalGraph, minimalGraph, D, dim, bits);
}

uint64_t countZeroLowerEdges(const raw_bound_t* D, uint32_t dim, const uint32_t* bits)
{
    uint64_t zero = 0;
    for (std::size_t w = 0; w * 32 < dim; ++w) {
        zero += static_cast<uint64_t>(__builtin_popcount(bits[w] & zeroLowerBits(D, dim, w)));
    }
    return zero;
}

uint64_t dbm_drop_zero_lower_edges(const raw_bound_t* D, uint32_t dim, uint32_t* bits, uint64_t n)
{
    for (uint32_t i = 1; i < dim; ++i) {
        if (D[i] > 0 && graphHasEdge(bits, dim, 0, i)) {
            graphClearEdge(bits, dim, 0, i);
            --n;
        }
    }
    return n;
}

uint64_t restoreZeroLowerEdges(uint32_t* bits, const raw_bound_t* D, uint32_t dim, uint64_t n)
{
    if (dim < 2) {
        return n;
    }
    ClockClasses classes(D, dim);
    const uint32_t count = classes.count();
    for (uint32_t a = 1; a < count; ++a) {
        const uint32_t r = classes.representative(a);
        if (D[r] != LE_ZERO || graphHasEdge(bits, dim, 0, r)) {
            continue;
        }
        bool implied = false;
        for (uint32_t b = 1; b < count && !implied; ++b) {
            const uint32_t s = classes.representative(b);
            const raw_bound_t second = D[entryIndex(dim, s, r)];
            implied = s != r && second != RAW_INF && boundSum(D[s], second) <= LE_ZERO;
        }
        if (!implied) {
            graphSetEdge(bits, dim, 0, r);
            ++n;
        }
    }
    const int32_t first = classes.next(0);
    if (first != LAST_MEMBER) {
        n += setEdge(bits, dim, 0, static_cast<uint32_t>(first));
    }
    return n;
}

void bitsToIndexPairs(const uint32_t* bits, uint64_t n, uint32_t* out, uint32_t dim)
{
    if (n == 0) {
        return;
    }
    uint64_t written = 0;
    const std::size_t total = std::size_t{dim} * dim;
    for (std::size_t w = 0; w * 32 < total; ++w) {
        for (uint32_t word = bits[w]; word != 0; word &= word - 1) {
            const std::size_t k = w * 32 + static_cast<std::size_t>(__builtin_ctz(word));
            out[written] = static_cast<uint32_t>(k / dim) | (static_cast<uint32_t>(k % dim) << 16);
            if (++written == n) {
                return;
            }
        }
    }
}

}  // namespace dbm
