/*
 * Runs the vectorised loops at each supported kernel level on the same input and requires the
 * results to equal those of the portable level. The fixture's run switches the level, feeds copies
 * of the input to closures, extrapolations, the minimal graph, the summary and the comparison, and
 * gathers everything in one comparable record. The level is a setting that outlives a call, so the
 * fixture puts the initial one back after a test.
 */
#include "dbm/kernel_level.h"

#include "dbm/extrapolation.h"
#include "dbm/minimal_graph.h"
#include "dbm/zone_summary.h"

#include "tests/dbm/support/zone_test.h"

#include <gtest/gtest.h>

#include <vector>

namespace dbm {
namespace {

using namespace testing;

/// Everything the multiversioned loops compute for one input, at one level.
struct KernelResults
{
    Matrix closedAll;
    bool nonEmptyAll;
    Matrix closedMarked;
    bool nonEmptyMarked;
    Matrix skipInactive;
    Matrix luDiagonal;
    Matrix lu;
    Matrix maxDiagonal;
    Matrix closedEntry;
    std::vector<uint32_t> graph;
    uint64_t edges;
    std::vector<uint32_t> summary;
    std::vector<relation_t> relations;

    // Compares every member, so a result added to the struct is checked across levels without
    // further code. The relations are matched by position and must be pushed in a fixed order.
    bool operator==(const KernelResults&) const = default;
};

class KernelLevelTest : public ZoneTest
{
protected:
    // Runs after skipped and failed tests too, so later tests do not inherit the level that was
    // set last.
    void TearDown() override { setKernelLevel(initial); }

    KernelResults run(KernelLevel level, const Matrix& raw, const Matrix& zone, uint32_t dim,
                      const std::vector<uint32_t>& marks, const std::vector<int32_t>& lower,
                      const std::vector<int32_t>& upper)
    {
        EXPECT_TRUE(setKernelLevel(level));
        EXPECT_EQ(kernelLevel(), level);
        KernelResults r;
        r.closedAll = raw;
        r.nonEmptyAll = dbm_close_all(r.closedAll.data(), dim);
        // The marked closure of a matrix tightened on the marked clocks' rows.
        r.closedMarked = zone;
        for (uint32_t i = 1; i < dim; ++i) {
            // Clock sets hold 32 clocks per word: clock 33 is bit 1 of word 1.
            if ((marks[i >> 5] >> (i & 31)) & 1) {
                raw_bound_t& upperBound = r.closedMarked[entryIndex(dim, i, 0)];
                upperBound = std::min(upperBound, raw[entryIndex(dim, i, 0)]);
                // Index i without a row offset lies in row 0 and is the lower bound of clock i,
                // the counterpart of the upper bound just tightened in column 0.
                r.closedMarked[i] = std::min(r.closedMarked[i], raw[i]);
            }
        }
        std::vector<uint32_t> withZero = marks;
        // The tightened entries join marked clocks with the reference clock, so new shortest paths
        // may run through clock 0 as well and it has to be marked.
        withZero[0] |= 1;
        r.nonEmptyMarked = dbm_close_marked(r.closedMarked.data(), dim, withZero.data());
        r.skipInactive = zone;
        for (uint32_t i = 1; i < dim; ++i) {
            r.skipInactive[entryIndex(dim, i, 0)] = RAW_INF;
        }
        dbm_close_skip_inactive(r.skipInactive.data(), dim, lower.data(), upper.data());
        r.luDiagonal = zone;
        dbm_extrapolate_lu_diagonal(r.luDiagonal.data(), dim, lower.data(), upper.data());
        r.lu = zone;
        dbm_extrapolate_lu(r.lu.data(), dim, lower.data(), upper.data());
        r.maxDiagonal = zone;
        dbm_extrapolate_max_diagonal(r.maxDiagonal.data(), dim, upper.data());
        // One tightened entry of the closed zone, repaired alone; a tightening
        // that would empty the zone is left out.
        r.closedEntry = zone;
        if (dim >= 3) {
            // Derives a repeatable pair of different clocks from the constants. The offset from i
            // to j lies between 1 and dim - 1, so j never equals i but may be 0. In dimension 4
            // with lower[1] = 2 and upper[1] = 3, i is 1 and j is (1 + 1 + 1) % 4 = 3. A negative
            // constant wraps when cast, and the remainder still stays in range.
            const uint32_t i = 1 + static_cast<uint32_t>(lower[1] + 1) % (dim - 1);
            const uint32_t j = (i + 1 + static_cast<uint32_t>(upper[1] + 1) % (dim - 1)) % dim;
            const raw_bound_t back = zone[entryIndex(dim, j, i)];
            raw_bound_t tight = std::min(zone[entryIndex(dim, i, j)], raw[entryIndex(dim, i, j)]);
            // Both directions together must not sum below <= 0: a tight bound of -3 against a
            // bound of 2 back gives -1, an empty zone. Infinity is tested first so that it is not
            // added.
            if (tight != RAW_INF && (back == RAW_INF || boundSum(tight, back) >= LE_ZERO)) {
                r.closedEntry[entryIndex(dim, i, j)] = tight;
                dbm_close_entry(r.closedEntry.data(), dim, i, j);
            }
        }
        r.graph.assign(graphWords(dim), 0);
        r.edges = dbm_minimal_graph(zone.data(), dim, r.graph.data());
        r.summary.assign(SUMMARY_LANES, 0);
        dbm_zone_summary(zone.data(), dim, r.summary.data());
        // The zone against itself, wider and narrower zones and a random one, both ways.
        Matrix copy = zone;
        for (const Matrix* other : {&copy, &r.lu, &r.closedEntry, &r.closedAll}) {
            // An empty closure is no zone to compare with. Levels that disagree on this already
            // differ in nonEmptyAll.
            if (!r.nonEmptyAll && other == &r.closedAll) {
                continue;
            }
            r.relations.push_back(dbm_compare(zone.data(), other->data(), dim));
            r.relations.push_back(dbm_compare(other->data(), zone.data(), dim));
        }
        return r;
    }

    // Initialised when the fixture is built, before a test body can change the level.
    const KernelLevel initial = kernelLevel();
};

TEST_F(KernelLevelTest, EveryLevelGivesThePortableResults)
{
    if (!kernelLevelSupported(KernelLevel::AVX2)) {
        EXPECT_FALSE(setKernelLevel(KernelLevel::AVX2));
        EXPECT_EQ(kernelLevel(), KernelLevel::PORTABLE);
        GTEST_SKIP() << "no AVX2 here: only the portable loops run";
    }
    if (!kernelLevelSupported(KernelLevel::AVX512)) {
        // A level the processor lacks is refused and leaves the level alone.
        ASSERT_TRUE(setKernelLevel(KernelLevel::AVX2));
        EXPECT_FALSE(setKernelLevel(KernelLevel::AVX512));
        EXPECT_EQ(kernelLevel(), KernelLevel::AVX2);
    }
    // Lengths around the vector widths and the clock-word boundary.
    for (uint32_t dim : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u, 13u, 16u, 17u, 31u, 33u, 40u}) {
        // Closing a matrix takes cubic time, so dimensions above 17 get fewer rounds.
        for (int round = 0; round < (dim > 17 ? 10 : 40); ++round) {
            const Matrix raw = random.arbitrary(dim, -4, 8, 0.4);
            Matrix zone = canonicalZone(random, dim);
            // Every third round frees the odd clocks. With a whole row infinite apart from its
            // diagonal, no finite path leaves that clock, so no other entry can be tightened
            // through it and the matrix stays closed.
            for (uint32_t i = 1; i < dim && round % 3 == 0; i += 2) {
                // Clocks without upper bounds, the zone still closed.
                for (uint32_t j = 0; j < dim; ++j) {
                    if (j != i) {
                        zone[entryIndex(dim, i, j)] = RAW_INF;
                    }
                }
            }
            std::vector<uint32_t> marks(bitWords(dim), 0);
            std::vector<int32_t> lower(dim, 0);
            std::vector<int32_t> upper(dim, 0);
            for (uint32_t i = 1; i < dim; ++i) {
                if (random.chance(0.3)) {
                    marks[i >> 5] |= 1u << (i & 31);
                }
                // One time in five a clock gets minus infinity in place of a constant, so the
                // extrapolations also meet clocks without a bound to keep.
                lower[i] = random.chance(0.2) ? -CONST_INF : random.uniform(-1, 4);
                upper[i] = random.chance(0.2) ? -CONST_INF : random.uniform(-1, 4);
            }
            const KernelResults portable = run(KernelLevel::PORTABLE, raw, zone, dim, marks, lower, upper);
            for (KernelLevel level : {KernelLevel::AVX2, KernelLevel::AVX512}) {
                if (kernelLevelSupported(level)) {
                    const KernelResults vector = run(level, raw, zone, dim, marks, lower, upper);
                    EXPECT_TRUE(portable == vector) << "level " << static_cast<int>(level) << " dim " << dim
                                                    << " round " << round << show(zone, dim);
                }
            }
        }
    }
}

}  // namespace
}  // namespace dbm
