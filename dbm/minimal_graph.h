#ifndef ZORVEL_DBM_MINIMAL_GRAPH_H
#define ZORVEL_DBM_MINIMAL_GRAPH_H

// Minimal constraint graphs of closed DBMs: the smallest set of entries whose
// closure gives the zone back. A graph of dimension d is a bit matrix of d*d
// bits in graphWords(d) words, bit i*d + j for entry (i,j); every edge is a
// finite entry of the matrix.

#include "dbm/dbm.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace dbm {

/// Words of the bit matrix of a graph of dimension d (at least one).
constexpr std::size_t graphWords(uint32_t dim)
{
    const std::size_t bits = std::size_t{dim} * dim;
    return bits == 0 ? 1 : (bits + 31) / 32;
}

constexpr bool graphHasEdge(const uint32_t* bits, uint32_t dim, uint32_t i, uint32_t j)
{
    const std::size_t k = entryIndex(dim, i, j);
    return (bits[k >> 5] >> (k & 31)) & 1u;
}

constexpr void graphSetEdge(uint32_t* bits, uint32_t dim, uint32_t i, uint32_t j)
{
    const std::size_t k = entryIndex(dim, i, j);
    bits[k >> 5] |= 1u << (k & 31);
}

constexpr void graphClearEdge(uint32_t* bits, uint32_t dim, uint32_t i, uint32_t j)
{
    const std::size_t k = entryIndex(dim, i, j);
    bits[k >> 5] &= ~(1u << (k & 31));
}

/// Clears and fills bits with the minimal graph of D (closed, non-empty) and
/// returns its edge count. d < 2: no edge. d = 2: edge (0,1) always, (1,0)
/// when finite. d >= 3: one cycle through each class of clocks whose
/// differences are fixed, plus the non-redundant edges between the classes'
/// representatives. O(r^3) for r classes.
uint64_t dbm_minimal_graph(const raw_bound_t* D, uint32_t dim, uint32_t* bits);

/// Clears the edges (0,i), i >= 1, whose bound is <=0 (implied, as clocks are
/// non-negative) and returns n lowered by their number.
uint64_t dbm_drop_zero_lower_edges(const raw_bound_t* D, uint32_t dim, uint32_t* bits, uint64_t n);

/// Number of edges that dbm_drop_zero_lower_edges would clear, without
/// touching the graph.
uint64_t countZeroLowerEdges(const raw_bound_t* D, uint32_t dim, const uint32_t* bits);

/// The inverse of dbm_drop_zero_lower_edges on a graph read from a packed
/// zone, given its decoded matrix D: sets the edges (0,r) that the minimal
/// graph of D holds and returns n raised by their number. The result equals
/// dbm_minimal_graph of D.
uint64_t restoreZeroLowerEdges(uint32_t* bits, const raw_bound_t* D, uint32_t dim, uint64_t n);

/// Writes the first n edges of a graph, in bit order, as row | (column << 16).
void bitsToIndexPairs(const uint32_t* bits, uint64_t n, uint32_t* out, uint32_t dim);

/// Calls visit(position, i, j) for every edge in bit order (row-major), with
/// position = i * dim + j; rows are followed without dividing.
template <typename Visit>
void forEachEdgePosition(const uint32_t* bits, uint32_t dim, Visit&& visit)
{
    const std::size_t total = std::size_t{dim} * dim;
    const std::size_t words = (total + 31) / 32;
    uint32_t row = 0;
    std::size_t rowStart = 0;
    for (std::size_t w = 0; w < words; ++w) {
        for (uint32_t word = bits[w]; word != 0; word &= word - 1) {
            const std::size_t position = w * 32 + static_cast<std::size_t>(__builtin_ctz(word));
            while (position >= rowStart + dim) {
                rowStart += dim;
                ++row;
            }
            visit(position, row, static_cast<uint32_t>(position - rowStart));
        }
    }
}

/// Calls visit(i, j) for every edge in bit order (row-major).
template <typename Visit>
void forEachEdge(const uint32_t* bits, uint32_t dim, Visit&& visit)
{
    forEachEdgePosition(bits, dim, [&](std::size_t, uint32_t i, uint32_t j) { visit(i, j); });
}

/// The columns j >= 1 of word w of a graph's bit matrix (bit j & 31) whose
/// entry (0,j) of D is <=0: lower bounds that non-negative clocks imply.
inline uint32_t zeroLowerBits(const raw_bound_t* D, uint32_t dim, std::size_t w)
{
    uint32_t mask = 0;
    const std::size_t first = w == 0 ? 1 : w * 32;
    const std::size_t last = std::min<std::size_t>(dim, w * 32 + 32);
    for (std::size_t j = first; j < last; ++j) {
        mask |= static_cast<uint32_t>(D[j] > 0) << (j & 31);
    }
    return mask;
}

}  // namespace dbm

#endif
