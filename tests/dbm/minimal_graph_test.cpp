/*
 * Tests the reduction of a closed matrix of clock bounds to a smallest set of entries that still
 * closes back to it. graphOf runs dbm_minimal_graph into a bit matrix, edgesOf turns the bits into
 * index pairs, and closureOfEdges closes a chosen set of entries with the reference closure, so a
 * test can ask both whether a set is enough and whether one edge of it could go. plainGraph builds
 * the graph a second way, from its definition, for comparison word by word. The tests that change
 * the kernel level read the current one first and set it again at the end.
 */
#include "dbm/minimal_graph.h"

#include "dbm/kernel_level.h"

#include "tests/dbm/support/oracle.h"
#include "tests/dbm/support/zone_samples.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace dbm {
namespace {

using namespace testing;

using Edges = std::set<std::pair<uint32_t, uint32_t>>;

Edges edgesOf(const std::vector<uint32_t>& bits, uint32_t dim)
{
    Edges edges;
    forEachEdge(bits.data(), dim, [&](uint32_t i, uint32_t j) { edges.insert({i, j}); });
    return edges;
}

// The words start as non-zero garbage, so a graph that is only or-ed into the caller's buffer, or
// leaves a word unwritten, comes out wrong in the comparisons.
std::vector<uint32_t> graphOf(const Matrix& D, uint32_t dim, uint64_t& count)
{
    std::vector<uint32_t> bits(graphWords(dim), 0xdeadbeef);
    count = dbm_minimal_graph(D.data(), dim, bits.data());
    return bits;
}

/// The closure of a set of edges of D alone (every other entry infinite).
Matrix closureOfEdges(const Matrix& D, uint32_t dim, const Edges& edges)
{
    Matrix M(D.size(), RAW_INF);
    for (uint32_t i = 0; i < dim; ++i) {
        // A clock minus itself is at most 0. The diagonal is not part of the graph, so it has to
        // be supplied before closing.
        M[entryIndex(dim, i, i)] = LE_ZERO;
    }
    for (const auto& [i, j] : edges) {
        M[entryIndex(dim, i, j)] = D[entryIndex(dim, i, j)];
    }
    // Entries left infinite become finite here when a path of kept edges bounds them; an edge is
    // spare exactly when this step finds its bound again without it.
    referenceClose(M, dim);
    return M;
}

TEST(MinimalGraphTest, EqualClocksFormOneCycleWithTheBoundsOfTheirClass)
{
    // x1 == x2, both between 1 and 4.
    const Matrix D = zoneOf(3, {{0, 1, le(-1)}, {1, 0, le(4)}, {1, 2, le(0)}, {2, 1, le(0)}});
    uint64_t count = 0;
    const std::vector<uint32_t> bits = graphOf(D, 3, count);
    EXPECT_EQ(count, 4u);
    // Clocks 1 and 2 form the cycle 1-2-1, and only clock 1, the lowest of the class, is tied to
    // the reference clock 0. The entries (0,2) and (2,0) are finite too, but follow through clock
    // 1.
    EXPECT_EQ(edgesOf(bits, 3), (Edges{{0, 1}, {1, 0}, {1, 2}, {2, 1}}));
}

TEST(MinimalGraphTest, SmallDimensions)
{
    uint64_t count = 0;
    EXPECT_EQ(graphOf(zoneOf(1, {}), 1, count)[0], 0u);
    EXPECT_EQ(count, 0u);
    // Edge (i,j) is bit i * dim + j. In dimension 2 the lower bound (0,1) is bit 1, giving 2; the
    // upper bound (1,0) is bit 2, giving 2 + 4 = 6 below. The lower bound counts as an edge even
    // in the zone without constraints.
    EXPECT_EQ(graphOf(zoneOf(2, {}), 2, count)[0], 2u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(graphOf(zoneOf(2, {{1, 0, le(3)}}), 2, count)[0], 6u);
    EXPECT_EQ(count, 2u);
}

TEST(MinimalGraphTest, ClosureOfTheEdgesGivesTheZoneBackAndNoEdgeIsSpare)
{
    ZoneSamples samples(7);
    for (uint32_t dim = 2; dim <= 7; ++dim) {
        for (int round = 0; round < 60; ++round) {
            const Matrix D = samples.next(dim);
            uint64_t count = 0;
            const std::vector<uint32_t> bits = graphOf(D, dim, count);
            const Edges edges = edgesOf(bits, dim);
            // The set is read from the bits while the count comes from the return value, so this
            // ties the two results together.
            ASSERT_EQ(edges.size(), count);
            for (const auto& [i, j] : edges) {
                ASSERT_NE(D[entryIndex(dim, i, j)], RAW_INF);
            }
            // First half of the property: the edges are enough to rebuild each entry of D.
            ASSERT_EQ(closureOfEdges(D, dim, edges), D) << show(D, dim);
            // Second half: taking out any single edge must change the closure, which makes the set
            // minimal and not merely sufficient.
            for (const auto& edge : edges) {
                Edges fewer = edges;
                fewer.erase(edge);
                ASSERT_NE(closureOfEdges(D, dim, fewer), D)
                    << "edge " << edge.first << "," << edge.second << " is spare in" << show(D, dim);
            }
        }
    }
}

TEST(MinimalGraphTest, ZonesOfManyClocksAtEveryKernelLevel)
{
    // Rows longer than a vector and clock sets over a word boundary, under
    // each instruction set the row passes are built for.
    const KernelLevel initial = kernelLevel();
    for (KernelLevel level : {KernelLevel::PORTABLE, KernelLevel::AVX2, KernelLevel::AVX512}) {
        // A false result means the level cannot be selected here, so it is skipped and does not
        // count as a failure.
        if (!setKernelLevel(level)) {
            continue;
        }
        // Constructed inside the loop, so each level starts again from the same seed and meets the
        // same zones.
        ZoneSamples samples(13);
        for (uint32_t dim : {9u, 17u, 33u, 40u}) {
            for (int round = 0; round < 6; ++round) {
                const Matrix D = samples.next(dim);
                uint64_t count = 0;
                const std::vector<uint32_t> bits = graphOf(D, dim, count);
                const Edges edges = edgesOf(bits, dim);
                ASSERT_EQ(edges.size(), count);
                ASSERT_EQ(closureOfEdges(D, dim, edges), D) << show(D, dim);
                for (const auto& edge : edges) {
                    Edges fewer = edges;
                    fewer.erase(edge);
                    ASSERT_NE(closureOfEdges(D, dim, fewer), D)
                        << "edge " << edge.first << "," << edge.second << " is spare in" << show(D, dim);
                }
            }
        }
    }
    setKernelLevel(initial);
}

/// The graph of D (dimension >= 3) straight from its definition: each class
/// of clocks with fixed differences is a cycle in increasing clock order back
/// to its lowest clock, and an entry between two such lowest clocks is an
/// edge when it is finite and no path through a third one is as tight.
std::vector<uint32_t> plainGraph(const Matrix& D, uint32_t dim, uint64_t& count)
{
    std::vector<uint32_t> bits(graphWords(dim), 0);
    // The value dim marks a clock without a class yet; it cannot clash with a class, which is
    // named by a clock index below dim.
    std::vector<uint32_t> classOf(dim, dim);
    std::vector<uint32_t> reps;
    for (uint32_t i = 0; i < dim; ++i) {
        if (classOf[i] != dim) {
            continue;
        }
        reps.push_back(i);
        classOf[i] = i;
        uint32_t last = i;
        for (uint32_t j = i + 1; j < dim; ++j) {
            const raw_bound_t there = D[entryIndex(dim, i, j)];
            const raw_bound_t back = D[entryIndex(dim, j, i)];
            // Two clocks have a fixed difference when the bounds in both directions cancel: x1 -
            // x2 <= 0 and x2 - x1 <= 0 sum to <=0, while a range such as -1 and 4 sums to <=3.
            // Infinite entries are ruled out first, so they never enter boundSum.
            if (classOf[j] == dim && there != RAW_INF && back != RAW_INF && boundSum(there, back) == LE_ZERO) {
                classOf[j] = i;
                graphSetEdge(bits.data(), dim, last, j);
                last = j;
            }
        }
        // Closes the cycle, for instance 1-2-5 back to 1. A class of one clock gets no edge here,
        // since that would be an entry of the diagonal.
        if (last != i) {
            graphSetEdge(bits.data(), dim, last, i);
        }
    }
    // Only lowest clocks take part. With two equal clocks among the candidates, each could make
    // the other's edges look redundant, and dropping both would lose the bound.
    for (uint32_t q : reps) {
        for (uint32_t r : reps) {
            const raw_bound_t direct = D[entryIndex(dim, q, r)];
            bool redundant = q == r || direct == RAW_INF;
            for (uint32_t s : reps) {
                const raw_bound_t first = D[entryIndex(dim, q, s)];
                const raw_bound_t second = D[entryIndex(dim, s, r)];
                // A tie is enough to drop the direct entry, because the path already gives the
                // same bound. Skipping s equal to q or r matters: the path would then be the
                // direct entry plus a diagonal one and would tie with itself.
                redundant |= s != q && s != r && first != RAW_INF && second != RAW_INF &&
                             boundSum(first, second) <= direct;
            }
            if (!redundant) {
                graphSetEdge(bits.data(), dim, q, r);
            }
        }
    }
    count = 0;
    for (uint32_t word : bits) {
        // Counting set bits gives the number of edges because the words started at 0 and only
        // graphSetEdge touched them.
        count += static_cast<uint64_t>(__builtin_popcount(word));
    }
    return bits;
}

TEST(MinimalGraphTest, EveryKernelLevelGivesTheGraphOfTheDefinition)
{
    // Small and large constants (the latter past the 16-bit rows), delayed
    // zones, classes of equal clocks and clocks fixed to 0, up to and past
    // 16 clocks, and rows of several vectors.
    const KernelLevel initial = kernelLevel();
    for (KernelLevel level : {KernelLevel::PORTABLE, KernelLevel::AVX2, KernelLevel::AVX512}) {
        if (!setKernelLevel(level)) {
            continue;
        }
        ZoneSamples samples(21);
        std::vector<uint32_t> dims;
        for (uint32_t dim = 3; dim <= 18; ++dim) {
            dims.push_back(dim);
        }
        dims.insert(dims.end(), {24u, 33u, 45u});
        for (const uint32_t dim : dims) {
            // Small dimensions get more rounds, as plainGraph and the close both grow with the
            // cube of the dimension.
            for (int round = 0; round < (dim <= 18 ? 150 : 40); ++round) {
                Matrix D = samples.next(dim);
                if (round % 3 == 0) {
                    // Constants around 2048, where the 16-bit rows stop.
                    D = samples.random.aroundPoint(samples.random.point(dim, 1900), 400, 0.5);
                    // plainGraph compares each entry with the paths around it and takes the entry
                    // as the tightest bound, so the replacement matrix must be closed before
                    // either side reads it.
                    dbm_close_all(D.data(), dim);
                }
                uint64_t expectedCount = 0;
                const std::vector<uint32_t> expected = plainGraph(D, dim, expectedCount);
                uint64_t count = 0;
                const std::vector<uint32_t> bits = graphOf(D, dim, count);
                // Whole words are compared, so stray bits beyond the last of the dim * dim entries
                // fail as well as wrong edges.
                ASSERT_EQ(bits, expected) << "dim " << dim << show(D, dim);
                ASSERT_EQ(count, expectedCount);
            }
        }
    }
    setKernelLevel(initial);
}

TEST(MinimalGraphTest, RestoringTheZeroLowerEdgesUndoesDroppingThem)
{
    ZoneSamples samples(11);
    for (uint32_t dim = 2; dim <= 9; ++dim) {
        for (int round = 0; round < 60; ++round) {
            const Matrix D = samples.next(dim);
            uint64_t count = 0;
            const std::vector<uint32_t> graph = graphOf(D, dim, count);
            std::vector<uint32_t> reduced = graph;
            const uint64_t kept = dbm_drop_zero_lower_edges(D.data(), dim, reduced.data(), count);
            // The count to expect comes from the full graph, taken before the drop; reduced no
            // longer has the edges in question.
            ASSERT_EQ(kept, count - countZeroLowerEdges(D.data(), dim, graph.data()));
            // Entry i of D lies in row 0 and is the lower bound of clock i. None that is <=0 may
            // still be an edge.
            for (uint32_t i = 1; i < dim; ++i) {
                ASSERT_FALSE(D[i] == LE_ZERO && graphHasEdge(reduced.data(), dim, 0, i));
            }
            ASSERT_EQ(restoreZeroLowerEdges(reduced.data(), D.data(), dim, kept), count) << show(D, dim);
            // Restoring must not add an edge that was never there. With x1 == x2 and both lower
            // bounds <=0, the graph holds (0,1) but not (0,2), although both entries of D are <=0.
            ASSERT_EQ(reduced, graph) << show(D, dim);
        }
    }
}

TEST(MinimalGraphTest, IndexPairsListTheFirstEdgesInBitOrder)
{
    const Matrix D = zoneOf(3, {{0, 1, le(-1)}, {1, 0, le(4)}, {1, 2, le(0)}, {2, 1, le(0)}});
    uint64_t count = 0;
    const std::vector<uint32_t> bits = graphOf(D, 3, count);
    // One word more than the three pairs asked for, to show that nothing is written past them.
    std::vector<uint32_t> pairs(4, 0xffffffff);
    bitsToIndexPairs(bits.data(), 3, pairs.data(), 3);
    // The row index sits in the low half of a word and the column in the high half. The four edges
    // are bits 1, 3, 5 and 7 of the matrix, so the first three are (0,1), (1,0) and (1,2); (2,1)
    // is left out.
    EXPECT_EQ(pairs, (std::vector<uint32_t>{0 | (1 << 16), 1 | (0 << 16), 1 | (2 << 16), 0xffffffff}));
}

}  // namespace
}  // namespace dbm
