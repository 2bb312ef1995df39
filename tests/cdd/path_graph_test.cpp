/*
 * Compares the consistency check of the path graph with an independent answer, the closure of a
 * full bound matrix. One test uses small hand-made cycles whose answer can be added up by hand.
 * The other walks at random through pushes and pops, keeping its own copy of the stored
 * constraints, and asks both sides after each step.
 */
#include "cdd/path_graph.h"

#include "dbm/dbm.h"
#include "tests/dbm/support/oracle.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using dbm::diff_constraint_t;
using dbm::raw_bound_t;
using dbm::testing::le;
using dbm::testing::ls;
using dbm::testing::Matrix;

/// The oracle: whether the constraints leave a valuation, clocks not bound
/// to be non-negative (the path graph knows only what is pushed).
bool satisfiable(uint32_t n, const std::vector<diff_constraint_t>& constraints)
{
    // Unconstrained pairs start at infinity and the diagonal at "at most 0", so a negative cycle
    // shows up when the matrix is closed.
    Matrix D(std::size_t{n} * n, dbm::RAW_INF);
    for (uint32_t i = 0; i < n; ++i) {
        D[dbm::entryIndex(n, i, i)] = dbm::LE_ZERO;
    }
    for (const diff_constraint_t& c : constraints) {
        raw_bound_t& entry = D[dbm::entryIndex(n, c.i, c.j)];
        // The same pair may be constrained more than once; the smaller raw bound is the tighter
        // one and implies the others.
        entry = std::min(entry, c.bound);
    }
    return dbm::testing::referenceClose(D, n);
}

TEST(PathGraphTest, CyclesDecideSatisfiability)
{
    struct Case
    {
        std::vector<diff_constraint_t> constraints;
        bool expected;
    };
    // Bounds are added around the cycle: a negative sum, or a zero sum with a strict bound in it,
    // leaves no valuation. So 3 - 5 + 1 = -1 fails and 3 - 4 + 1 = 0 holds, until one of the three
    // becomes strict.
    const std::vector<Case> cases = {
        {{}, true},
        {{{1, 0, le(3)}, {0, 1, le(-3)}}, true},
        {{{1, 0, le(3)}, {0, 1, ls(-3)}}, false},
        {{{1, 0, ls(3)}, {0, 1, le(-3)}}, false},
        {{{1, 0, le(3)}, {0, 2, le(-5)}, {2, 1, le(1)}}, false},
        {{{1, 0, le(3)}, {0, 2, le(-4)}, {2, 1, le(1)}}, true},
        {{{1, 0, le(3)}, {0, 2, le(-4)}, {2, 1, ls(1)}}, false},
        {{{1, 2, le(0)}, {2, 3, le(0)}, {3, 1, le(0)}}, true},
        {{{1, 2, le(0)}, {2, 3, ls(0)}, {3, 1, le(0)}}, false},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        cdd_path_graph g(4);
        for (const diff_constraint_t& c : cases[k].constraints) {
            cdd_path_push(g, c.i, c.j, c.bound);
        }
        EXPECT_EQ(cdd_path_consistent(g), cases[k].expected) << "case " << k;
    }
}

TEST(PathGraphTest, PushesAndPopsAgreeWithClosureAfterFailures)
{
    // A random walk of pushes and pops, checked after every step; failures
    // leave the potentials for the next check to repair.
    std::mt19937 engine(35);
    for (uint32_t n : {2u, 3u, 5u, 8u}) {
        for (int walk = 0; walk < 40; ++walk) {
            cdd_path_graph g(n);
            // Mirrors the graph: stored[i] is the stack of constraints pushed from i, and a pop
            // takes back the latest of them.
            std::vector<std::vector<diff_constraint_t>> stored(n);
            for (int step = 0; step < 60; ++step) {
                const uint32_t i = std::uniform_int_distribution<uint32_t>(0, n - 1)(engine);
                // Never pops an empty list, and always pops once i has n - 1 constraints, so no
                // clock stores more than that. Otherwise about one step in three is a pop.
                const bool pop = !stored[i].empty() && (stored[i].size() + 1 >= n || engine() % 3 == 0);
                if (pop) {
                    cdd_path_pop(g, i);
                    stored[i].pop_back();
                } else {
                    uint32_t j = std::uniform_int_distribution<uint32_t>(0, n - 2)(engine);
                    // Drawing from one value fewer and stepping over i gives each other clock the
                    // same chance. For n = 3 and i = 1, a draw of 0 stays 0 and 1 becomes 2.
                    j += j >= i ? 1 : 0;
                    const int32_t c = std::uniform_int_distribution<int32_t>(-6, 6)(engine);
                    const raw_bound_t b = dbm::makeBound(c, engine() % 2 == 0);
                    cdd_path_push(g, i, j, b);
                    stored[i].push_back({i, j, b});
                }
                std::vector<diff_constraint_t> all;
                for (const auto& list : stored) {
                    all.insert(all.end(), list.begin(), list.end());
                }
                ASSERT_EQ(cdd_path_consistent(g), satisfiable(n, all)) << "n " << n << " walk " << walk << " step " << step;
            }
        }
    }
}

}  // namespace
