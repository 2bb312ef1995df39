/*
 * Tests eliminating clocks and boolean levels from a diagram, renaming clocks, and marking the
 * levels a clock takes part in. cdd_exist is steered by two flag arrays, one entry per level and
 * one per clock, which the fixture builds to the package's current size. Where the result has a
 * simple known form the references are compared directly, since equal diagrams share one node;
 * elsewhere the zone library computes the expected set and the two are compared as federations or
 * by sample points.
 */
#include "cdd/quantify.h"

#include "cdd/apply.h"
#include "cdd/conversions.h"
#include "cdd/handle.h"
#include "cdd/prune.h"
#include "tests/cdd/support/diagram_oracle.h"

#include <gtest/gtest.h>

#include <vector>

namespace cdd::testing {
namespace {

class QuantifyTest : public PackageTest
{
protected:
    QuantifyTest(): PackageTest(4) {}

    std::vector<int> clockMask(std::initializer_list<int> clocks)
    {
        // Sized by the clocks that exist at the time of the call; a 1 marks a clock to eliminate.
        std::vector<int> mask(static_cast<std::size_t>(cdd_clock_total()), 0);
        for (int c : clocks) {
            mask[static_cast<std::size_t>(c)] = 1;
        }
        return mask;
    }
    // Sized when called, so a test that adds boolean levels must do that first, or the new levels
    // have no entry.
    std::vector<int> noLevels() { return std::vector<int>(static_cast<std::size_t>(cdd_level_total()), 0); }
};

TEST_F(QuantifyTest, EliminatingAClockAddsTheBoundsThroughIt)
{
    // x1 - x2 <= a and x2 <= b give x1 <= a + b, strict when either is.
    struct Case
    {
        raw_bound_t through;
        raw_bound_t upper;
        raw_bound_t expected;
    };
    const std::vector<Case> cases = {
        {le(1), le(3), le(4)},
        {ls(1), le(3), ls(4)},
        {le(1), ls(3), ls(4)},
        {ls(1), ls(3), ls(4)},
        {le(-1), le(3), le(2)},
    };
    for (const Case& c : cases) {
        // Clock 2 links the two constraints: x1 - x2 is bounded here and x2 itself on the next
        // line, and eliminating it must leave their sum on x1.
        CDDHandle difference(cdd_clock_upper(1, 2, c.through));
        CDDHandle upper(cdd_clock_upper(2, 0, c.upper));
        CDDHandle both(cdd_combine(difference.reference(), upper.reference(), CDD_AND));
        const std::vector<int> clocks = clockMask({2});
        const std::vector<int> levels = noLevels();
        CDDHandle result(cdd_exist(both.reference(), levels.data(), clocks.data()));
        EXPECT_EQ(result.reference(), cdd_clock_upper(1, 0, c.expected));
    }
}

/// The diagram restricted to non-negative clocks, as a federation.
dbm::fed_t nonNegativePart(cdd_ref d, uint32_t dim)
{
    // A zone without further constraints, so it carries only what every zone has: clocks that are
    // not negative.
    const Matrix all = zoneOf(dim, {});
    CDDHandle clocks(all.data(), dim);
    CDDHandle part(cdd_combine_prune(d, clocks.reference(), CDD_AND));
    return diagramToFed(part.reference(), dim);
}

TEST_F(QuantifyTest, QuantifiedZonesAreTheirProjections)
{
    // Eliminating a clock of a zone gives the zone with the clock freed
    // (the projection), which the zone library computes directly.
    dbm::testing::RandomFeds random(35);
    for (int round = 0; round < 10; ++round) {
        const Matrix D = random.zone(4);
        CDDHandle d(D.data(), 4);
        // Goes round clocks 1, 2 and 3; the reference clock 0 is never eliminated.
        const int clock = 1 + round % 3;
        const std::vector<int> clocks = clockMask({clock});
        const std::vector<int> levels = noLevels();
        CDDHandle result(cdd_exist(d.reference(), levels.data(), clocks.data()));
        ASSERT_NE(result.reference(), nullptr);
        dbm::fed_t expected(D.data(), 4);
        expected.unconstrainClock(static_cast<uint32_t>(clock));
        // Elimination also drops the lower bound 0 of the clock, while the zone library keeps
        // freed clocks non-negative. The diagram is cut back to non-negative clocks before the two
        // are compared.
        EXPECT_EQ(nonNegativePart(result.reference(), 4).compareExact(expected), dbm::RELATION_EQUAL) << round;
    }
}

TEST_F(QuantifyTest, BooleanLevelsAreQuantifiedByUnion)
{
    const int b = cdd_new_bool_levels(1);
    const Matrix left = zoneOf(3, {{1, 0, le(2)}});
    const Matrix right = zoneOf(3, {{0, 1, le(-4)}, {2, 0, le(1)}});
    CDDHandle l(left.data(), 3);
    CDDHandle r(right.data(), 3);
    CDDHandle variable(cdd_bool_var(b));
    // The variable selects the zone: left where it is true, right where it is false.
    CDDHandle choice(cdd_ite(variable.reference(), l.reference(), r.reference()));
    std::vector<int> levels = noLevels();
    const std::vector<int> clocks = clockMask({});
    CDDHandle kept(cdd_exist(choice.reference(), levels.data(), clocks.data()));
    // With both masks empty the very same reference must come back, not just an equivalent
    // diagram.
    EXPECT_EQ(kept.reference(), choice.reference()) << "nothing masked";
    // Without the variable a point belongs if either branch has it. The zones are apart, x1 at
    // most 2 against x1 at least 4, so a point with x1 = 3 must stay outside.
    levels[static_cast<std::size_t>(b)] = 1;
    CDDHandle gone(cdd_exist(choice.reference(), levels.data(), clocks.data()));
    dbm::fed_t expected(3);
    expected |= dbm::zone_t(left.data(), 3);
    expected |= dbm::zone_t(right.data(), 3);
    EXPECT_TRUE(holdsExactly(gone.reference(), 3, dbm::testing::pointsOf(expected)));
}

TEST_F(QuantifyTest, BoundsNearTheInfinitiesAreCached)
{
    // The first and last intervals of every node reach the infinities, and
    // large constants push the cache slot's pairings far beyond 32 bits.
    const int32_t big = dbm::MAX_CONSTANT / 4;
    // A quarter of the largest constant leaves room for the sum: adding the two upper bounds gives
    // about half the limit.
    CDDHandle a(cdd_clock_interval(1, 2, le(-big), le(big)));
    CDDHandle b(cdd_clock_interval(2, 0, ls(-big), le(big)));
    CDDHandle both(cdd_combine(a.reference(), b.reference(), CDD_AND));
    const std::vector<int> clocks = clockMask({2});
    const std::vector<int> levels = noLevels();
    CDDHandle result(cdd_exist(both.reference(), levels.data(), clocks.data()));
    // Only completion is checked here; the bounds of the result are not compared.
    EXPECT_NE(result.reference(), nullptr);
}

TEST_F(QuantifyTest, RenamingExchangesClocks)
{
    const Matrix D = zoneOf(4, {{1, 0, le(2)}, {0, 2, le(-3)}, {3, 1, ls(1)}});
    CDDHandle d(D.data(), 4);
    // Entry i names the clock that takes the place of clock i. Swapping 1 and 2 turns x1 <= 2, x2
    // >= 3 and x3 - x1 < 1 into x2 <= 2, x1 >= 3 and x3 - x2 < 1.
    const std::vector<int> clockMap = {0, 2, 1, 3};
    // The diagram comes from a zone and has no boolean levels, so the clock map alone describes
    // the renaming.
    const std::vector<int> levelMap = noLevels();
    CDDHandle renamed(cdd_rename(d.reference(), levelMap.data(), clockMap.data()));
    dbm::fed_t expected(D.data(), 4);
    expected.exchangeClocks(1, 2);
    EXPECT_TRUE(holdsExactly(renamed.reference(), 4, dbm::testing::pointsOf(expected)));
    const std::vector<int> identity = {0, 1, 2, 3};
    CDDHandle same(cdd_rename(d.reference(), levelMap.data(), identity.data()));
    EXPECT_TRUE(holdsExactly(same.reference(), 4, dbm::testing::pointsOf(dbm::fed_t(D.data(), 4))));
}

TEST_F(QuantifyTest, MarkingTheLevelsOfAClock)
{
    std::vector<int> flags = noLevels();
    cdd_mark_clock_levels(flags.data(), 2);
    std::vector<int> expected(flags.size(), 0);
    // Clock 2 is the first clock of its pairs with 0 and 1 but the second in its pair with 3, and
    // both roles must be marked. Comparing the whole array also shows that levels without clock 2
    // stay 0.
    expected[static_cast<std::size_t>(cdd_clock_level(2, 0))] = 1;
    expected[static_cast<std::size_t>(cdd_clock_level(2, 1))] = 1;
    expected[static_cast<std::size_t>(cdd_clock_level(3, 2))] = 1;
    EXPECT_EQ(flags, expected);
}

}  // namespace
}  // namespace cdd::testing
