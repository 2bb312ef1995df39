/*
 * Checks the conversions between zones, federations and decision diagrams, in both directions. A
 * zone matrix becomes a diagram through CDDHandle, cdd_take_zone extracts one zone and returns the
 * rest, and fedToDiagram and diagramToFed do the round trip for whole federations. Inclusion tests
 * and the node listing inspect diagrams without converting them. The last test is a long run of
 * unions and differences that applies the same steps to diagrams and federations while garbage
 * collections happen, then compares the two.
 */
#include "cdd/conversions.h"

#include "cdd/apply.h"
#include "cdd/handle.h"
#include "cdd/prune.h"
#include "cdd/traversal.h"
#include "dbm/minimal_graph.h"
#include "tests/cdd/support/diagram_oracle.h"
#include "tests/dbm/support/zone_samples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cdd::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

class ConversionsTest : public PackageTest
{
protected:
    ConversionsTest(): PackageTest(6) {}
};

TEST_F(ConversionsTest, TheUnconstrainedZoneKeepsItsLowerBounds)
{
    const Matrix D = zoneOf(3, {});
    CDDHandle d(D.data(), 3);
    EXPECT_NE(d.reference(), cdd_true);
    EXPECT_EQ(cdd_node_count(d.reference()), 2) << "x1 >= 0 and x2 >= 0";
    // Each of the two nodes splits its clock at 0 into a false part and the rest, which gives two
    // edges per node.
    EXPECT_EQ(cdd_edge_count(d.reference()), 4);
}

TEST_F(ConversionsTest, OneNodePerMinimalGraphConstraint)
{
    dbm::testing::ZoneSamples samples(35);
    for (uint32_t dim = 2; dim <= 6; ++dim) {
        for (int round = 0; round < 20; ++round) {
            const Matrix D = samples.next(dim);
            std::vector<uint32_t> bits(dbm::graphWords(dim));
            dbm::dbm_minimal_graph(D.data(), dim, bits.data());
            int levels = 0;
            for (uint32_t i = 1; i < dim; ++i) {
                for (uint32_t j = 0; j < i; ++j) {
                    // A pair of clocks has one level whichever way the constraint runs, so edges i
                    // to j and j to i together count once. Bounds such as 1 <= x1 <= 4 need one
                    // node, not two.
                    levels += dbm::graphHasEdge(bits.data(), dim, i, j) || dbm::graphHasEdge(bits.data(), dim, j, i);
                }
            }
            CDDHandle d(D.data(), dim);
            EXPECT_TRUE(wellFormed(d.reference()));
            EXPECT_EQ(cdd_node_count(d.reference()), levels);
            EXPECT_EQ(cdd_node_count(d.reference()), levels) << "the marks were cleared";
            EXPECT_EQ(cdd_contains_zone(d.reference(), D.data(), dim), 1);
        }
    }
    EXPECT_EQ(cdd_node_count(cdd_true), 0);
    EXPECT_EQ(cdd_node_count(cdd_false), 0);
    CaptureStderr();
    EXPECT_EQ(cdd_node_count(nullptr), CDD_ERROR_NULL);
    EXPECT_EQ(cdd_edge_count(nullptr), CDD_ERROR_NULL);
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -18\nCDD Error: -18\n");
}

TEST_F(ConversionsTest, TakingTheZoneOfOneZoneGivesItBack)
{
    dbm::testing::ZoneSamples samples(5);
    for (uint32_t dim = 1; dim <= 6; ++dim) {
        for (int round = 0; round < 20; ++round) {
            const Matrix D = samples.next(dim);
            CDDHandle d(D.data(), dim);
            Matrix taken(D.size());
            CDDHandle rest(cdd_take_zone(d.reference(), taken.data(), dim));
            // The matrices must match entry for entry, so bounds that merely follow from others
            // have to be filled in again as well.
            EXPECT_EQ(taken, D) << dbm::testing::show(D, dim);
            EXPECT_EQ(rest.reference(), cdd_false);
        }
    }
}

TEST_F(ConversionsTest, TwoDisjointZonesComeBackOneByOne)
{
    const Matrix a = zoneOf(3, {{1, 0, le(2)}, {2, 0, le(2)}});
    // x1 > 4 here and x1 <= 2 in a, so the zones cannot overlap.
    const Matrix b = zoneOf(3, {{0, 1, ls(-4)}, {2, 1, le(0)}});
    CDDHandle da(a.data(), 3);
    CDDHandle db(b.data(), 3);
    CDDHandle u(cdd_prune(cdd_negate(cdd_combine(cdd_negate(da.reference()), cdd_negate(db.reference()), CDD_AND))));
    Matrix zone(9);
    std::vector<Matrix> zones;
    CDDHandle rest(u);
    // The limit of 5 ends the loop even if the rest does not become false.
    while (rest.reference() != cdd_false && zones.size() < 5) {
        CDDHandle remainder(cdd_take_zone(rest.reference(), zone.data(), 3));
        zones.push_back(zone);
        // Pruned before the next round, because a rest whose remaining path is unsatisfiable would
        // make cdd_take_zone fail instead of comparing equal to cdd_false.
        rest = cdd_prune(remainder.reference());
    }
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_TRUE((zones[0] == a && zones[1] == b) || (zones[0] == b && zones[1] == a));
}

/// The round trips of the engine: random federations to one diagram and back,
/// compared exactly and, for small dimensions, point by point.
TEST_F(ConversionsTest, FederationsSurviveTheRoundTrip)
{
    dbm::testing::RandomFeds random(35);
    dbm::testing::ZoneSamples samples(36);
    for (uint32_t dim = 2; dim <= 6; ++dim) {
        for (int round = 0; round < 8; ++round) {
            dbm::fed_t fed(dim);
            // Even rounds ask the federation generator for 1, 3, 5 or 7 zones; odd rounds unite 2,
            // 4, 6 or 8 sample zones, which brings in differently made input.
            if (round % 2 == 0) {
                fed = random.fed(dim, 1 + static_cast<uint32_t>(round));
            } else {
                for (int k = 0; k < round + 1; ++k) {
                    const Matrix D = samples.next(dim);
                    fed |= dbm::zone_t(D.data(), dim);
                }
            }
            CDDHandle d = fedToDiagram(fed);
            EXPECT_TRUE(wellFormed(d.reference()));
            const dbm::fed_t back = diagramToFed(d.reference(), dim);
            EXPECT_TRUE(dbm::testing::wellFormed(back));
            // The comparison is about the set of points, so the conversion may cut the federation
            // into other zones than it was given.
            EXPECT_EQ(back.compareExact(fed), dbm::RELATION_EQUAL) << "dim " << dim << " round " << round;
            if (dim <= 4 && round % 2 == 0) {
                EXPECT_TRUE(holdsExactly(d.reference(), dim, dbm::testing::pointsOf(fed)));
                EXPECT_TRUE(dbm::testing::holdsExactly(back, dbm::testing::pointsOf(fed)));
            }
            for (const dbm::zone_t& zone : fed) {
                EXPECT_EQ(cdd_contains_zone(d.reference(), zone.getMatrix(), dim), 1);
            }
        }
    }
}

TEST_F(ConversionsTest, InclusionOfZones)
{
    const Matrix box = zoneOf(3, {{1, 0, le(4)}, {0, 1, le(-1)}, {2, 0, le(3)}});
    // x1 runs over [2, 3] here, over [2, 5] in crossing and over [1, 2] in beside, while the box
    // allows [1, 4].
    const Matrix inside = zoneOf(3, {{1, 0, le(3)}, {0, 1, le(-2)}, {2, 0, le(1)}});
    const Matrix crossing = zoneOf(3, {{1, 0, le(5)}, {0, 1, le(-2)}, {2, 0, le(1)}});
    const Matrix beside = zoneOf(3, {{1, 0, le(2)}, {0, 1, le(-1)}, {2, 0, le(2)}});
    CDDHandle d(box.data(), 3);
    // x1 in [1, 4] with a hole: x1 in (2, 3) is false.
    CDDHandle hole(cdd_clock_interval(1, 0, le(2), ls(3)));
    CDDHandle holed(cdd_combine(d.reference(), cdd_negate(hole.reference()), CDD_AND));
    const int b = cdd_new_bool_levels(1);
    // A boolean node holds a zone when both of its branches do, so a lone variable or its negation
    // does not.
    CDDHandle variable(cdd_bool_var(b));
    struct Case
    {
        const char* name;
        cdd_ref diagram;
        const Matrix& zone;
        int expected;
    };
    const std::vector<Case> cases = {
        {"in true", cdd_true, crossing, 1},
        {"not in false", cdd_false, inside, 0},
        {"in its own diagram", d.reference(), box, 1},
        {"inside", d.reference(), inside, 1},
        {"crossing the upper bound", d.reference(), crossing, 0},
        {"crossing a false interval", holed.reference(), inside, 0},
        {"beside a false interval", holed.reference(), beside, 1},
        {"negated boolean node", cdd_negate(variable.reference()), inside, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cdd_contains_zone(c.diagram, c.zone.data(), 3), c.expected) << c.name;
    }
    // A boolean node whose both branches hold the zone, through a negated
    // reference: the negated children are tested.
    CDDHandle both(cdd_make_bool_node(b, cdd_negate(d.reference()), cdd_false));
    EXPECT_EQ(cdd_contains_zone(cdd_negate(both.reference()), inside.data(), 3), 1);
    EXPECT_EQ(cdd_contains_zone(both.reference(), inside.data(), 3), 0);
}

TEST_F(ConversionsTest, TakingAZoneRefusesWhatHoldsNone)
{
    // Before pruning, the chain x1 - x0 <= 3, x0 - x2 <= -5, x2 - x1 <= 1
    // has one path, and it is unsatisfiable.
    CDDHandle c1(cdd_clock_upper(1, 0, le(3)));
    CDDHandle c2(cdd_clock_upper(0, 2, le(-5)));
    CDDHandle c3(cdd_clock_upper(2, 1, le(1)));
    CDDHandle both(cdd_combine(c1.reference(), c2.reference(), CDD_AND));
    CDDHandle chain(cdd_combine(both.reference(), c3.reference(), CDD_AND));
    const int b = cdd_new_bool_levels(1);
    CDDHandle variable(cdd_bool_var(b));
    // Three ways to hold no plain zone: an unsatisfiable path, no path at all, and a path that
    // depends on a boolean.
    for (cdd_ref diagram : {chain.reference(), cdd_false, variable.reference()}) {
        Matrix zone(9, 0);
        CaptureStderr();
        EXPECT_EQ(cdd_take_zone(diagram, zone.data(), 3), nullptr);
        EXPECT_EQ(GetCapturedStderr(), "CDD Error: -23\n");
        EXPECT_LT(zone[0], dbm::LE_ZERO) << "the buffer is marked empty";
    }
}

TEST_F(ConversionsTest, TheNodeListingNamesEveryReferencedNode)
{
    const Matrix D = zoneOf(3, {{1, 0, le(4)}, {2, 1, ls(1)}});
    CDDHandle d(D.data(), 3);
    const int b = cdd_new_bool_levels(1);
    CDDHandle v(cdd_bool_var(b));
    CaptureStdout();
    cdd_print_nodes();
    const std::string text = GetCapturedStdout();
    // Every line is "ADDRESS" [WHAT], the address quoted.
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        EXPECT_EQ(line.rfind("\"0x", 0), 0u) << line;
        EXPECT_NE(line.find("\" ["), std::string::npos) << line;
        EXPECT_EQ(line.back(), ']') << line;
        start = end + 1;
    }
    EXPECT_NE(text.find(" [true]\n"), std::string::npos);
    EXPECT_NE(text.find(" [level 0 : 1-0]\n"), std::string::npos);
    // Level 2 is the pair 2-1, after 1-0 and 2-0. A boolean level has no clock pair, so its line
    // shows the number alone.
    EXPECT_NE(text.find(" [level 2 : 2-1]\n"), std::string::npos);
    EXPECT_NE(text.find(" [level " + std::to_string(b) + "]\n"), std::string::npos);
    std::size_t lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    // One line for the true terminal, one per node of d and one for the boolean variable. Another
    // node still referenced during the listing would break this count.
    EXPECT_EQ(lines, 1u + static_cast<std::size_t>(cdd_node_count(d.reference())) + 1u);
}

}  // namespace
}  // namespace cdd::testing

namespace cdd::testing {
namespace {

/// Unions and differences of random zones with many collections on the way,
/// followed by a federation doing the same operations.
TEST(CollectionStressTest, DiagramsStayExactThroughCollections)
{
    // Starts the package itself instead of using the PackageTest fixture, and stops it at the end.
    ASSERT_EQ(cdd_start(64, 97, 16), 0);
    cdd_set_gc_report(nullptr);
    cdd_set_rehash_report(nullptr);
    cdd_new_clocks(4);
    {
        // The enclosing block ends before cdd_stop, so the handles are destroyed while the package
        // still runs.
        dbm::testing::RandomFeds random(3535);
        // Both sides start as the empty set, and each step applies the same change to diagram k
        // and federation k.
        std::vector<CDDHandle> diagrams(3, CDDHandle(cdd_false));
        std::vector<dbm::fed_t> feds(3, dbm::fed_t(4));
        for (int step = 0; step < 400; ++step) {
            const std::size_t k = static_cast<std::size_t>(random.random.uniform(0, 2));
            const Matrix D = random.random.chance(0.5) ? random.zone(4) : random.box(4);
            CDDHandle zone(D.data(), 4);
            if (random.random.chance(0.7)) {
                // A handle holds the union while cdd_prune builds its result, since a collection
                // may run in between.
                CDDHandle both(cdd_negate(
                    cdd_combine(cdd_negate(diagrams[k].reference()), cdd_negate(zone.reference()), CDD_AND)));
                diagrams[k] = cdd_prune(both.reference());
                feds[k] |= dbm::zone_t(D.data(), 4);
            } else {
                diagrams[k] = cdd_combine_prune(diagrams[k].reference(), cdd_negate(zone.reference()), CDD_AND);
                feds[k] -= dbm::zone_t(D.data(), 4);
            }
            ASSERT_NE(diagrams[k].reference(), nullptr);
        }
        // Without a collection on the way, the later checks would say nothing about surviving one.
        EXPECT_GT(cdd_get_statistics().collections, 0);
        for (std::size_t k = 0; k < diagrams.size(); ++k) {
            EXPECT_TRUE(wellFormed(diagrams[k].reference()));
            EXPECT_TRUE(holdsExactly(diagrams[k].reference(), 4, dbm::testing::pointsOf(feds[k]))) << k;
            EXPECT_EQ(diagramToFed(diagrams[k].reference(), 4).compareExact(feds[k]), dbm::RELATION_EQUAL) << k;
        }
    }
    cdd_stop();
}

}  // namespace
}  // namespace cdd::testing
