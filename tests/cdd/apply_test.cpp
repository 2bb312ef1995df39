/*
 * Exercises the operations that combine decision diagrams over clock differences: and, xor,
 * negation, pruning, if-then-else, interval merging and the builders for single constraints.
 * Operands come from zones, random federations or the builders, and results are judged in two
 * ways. Where the exact diagram is known, the references themselves are compared; otherwise the
 * diagram is evaluated on grid points and set against the boolean combination of its operands.
 * Failures are part of the contract: they give a null reference, which later operations pass on.
 */
#include "cdd/apply.h"

#include "cdd/conversions.h"
#include "cdd/handle.h"
#include "cdd/prune.h"
#include "cdd/traversal.h"
#include "tests/cdd/support/diagram_oracle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace cdd::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class ApplyTest : public PackageTest
{
protected:
    ApplyTest(): PackageTest(4) {}

    // A bound {i, j, b} limits xi - xj, with x0 as the zero reference: {1, 0, le(3)} is x1 <= 3
    // and {0, 2, ls(-1)} is x2 > 1.
    CDDHandle zone(const std::vector<dbm::diff_constraint_t>& bounds)
    {
        const Matrix D = zoneOf(4, bounds);
        return CDDHandle(D.data(), 4);
    }
};

// De Morgan's rule: a or b is the negation of (not a and not b), so the AND operation serves for
// union too. The result is a bare reference that the callers wrap in a handle.
cdd_ref unite(cdd_ref a, cdd_ref b)
{
    return cdd_negate(cdd_combine(cdd_negate(a), cdd_negate(b), CDD_AND));
}

TEST_F(ApplyTest, LeafIdentitiesNeedNoCache)
{
    CDDHandle a = zone({{1, 0, le(3)}, {0, 2, ls(-1)}});
    const cdd_ref r = a.reference();
    // Read after the zone is built, since building may itself use the cache; from here on the
    // counter must not move.
    const int64_t lookups = cdd_get_statistics().applyLookups;
    struct Case
    {
        cdd_ref left;
        cdd_ref right;
        int operation;
        cdd_ref expected;
    };
    const std::vector<Case> cases = {
        {r, cdd_negate(r), CDD_AND, cdd_false}, {cdd_negate(r), r, CDD_AND, cdd_false},
        {r, r, CDD_AND, r},                     {r, cdd_true, CDD_AND, r},
        {cdd_true, r, CDD_AND, r},              {r, cdd_false, CDD_AND, cdd_false},
        {r, r, CDD_XOR, cdd_false},             {r, cdd_negate(r), CDD_XOR, cdd_true},
        {r, cdd_false, CDD_XOR, r},             {cdd_true, r, CDD_XOR, cdd_negate(r)},
        {r, cdd_true, CDD_XOR, cdd_negate(r)},  {cdd_false, cdd_true, CDD_AND, cdd_false},
    };
    for (const Case& c : cases) {
        // Compares references, so the result must be the very same diagram and not just one
        // holding the same points.
        EXPECT_EQ(cdd_combine(c.left, c.right, c.operation), c.expected);
        EXPECT_EQ(cdd_combine_prune(c.left, c.right, c.operation), c.expected);
    }
    EXPECT_EQ(cdd_get_statistics().applyLookups, lookups);
}

/// Random zones of dimension 4 and their diagrams, with the set operations
/// checked point by point against the boolean combination of the operands.
TEST_F(ApplyTest, AndXorOrAndMinusAgreeWithPointSampling)
{
    dbm::testing::RandomFeds random(35);
    const int64_t scale = dbm::testing::fedGrid(4).scale;
    for (int round = 0; round < 12; ++round) {
        // The sizes cycle through 1 to 3 and 1 to 2 zones, so the 12 rounds meet each of the six
        // pairings twice.
        const dbm::fed_t fa = random.fed(4, 1 + round % 3);
        const dbm::fed_t fb = random.fed(4, 1 + round % 2);
        CDDHandle a = fedToDiagram(fa);
        CDDHandle b = fedToDiagram(fb);
        // Checks the conversion of fa first; otherwise a wrong operand would look like an error in
        // the operations.
        ASSERT_TRUE(holdsExactly(a.reference(), 4, dbm::testing::pointsOf(fa)));
        auto inA = dbm::testing::pointsOf(fa);
        auto inB = dbm::testing::pointsOf(fb);
        struct Case
        {
            const char* name;
            CDDHandle result;
            std::function<bool(bool, bool)> expected;
        };
        // The order matters: cases[5], the pruned xor, is used again after the loop.
        Case cases[] = {
            {"and", CDDHandle(cdd_combine(a.reference(), b.reference(), CDD_AND)), [](bool x, bool y) { return x && y; }},
            {"xor", CDDHandle(cdd_combine(a.reference(), b.reference(), CDD_XOR)), [](bool x, bool y) { return x != y; }},
            {"or", CDDHandle(unite(a.reference(), b.reference())), [](bool x, bool y) { return x || y; }},
            {"minus", CDDHandle(cdd_combine(a.reference(), cdd_negate(b.reference()), CDD_AND)),
             [](bool x, bool y) { return x && !y; }},
            {"and pruned", CDDHandle(cdd_combine_prune(a.reference(), b.reference(), CDD_AND)),
             [](bool x, bool y) { return x && y; }},
            {"xor pruned", CDDHandle(cdd_combine_prune(a.reference(), b.reference(), CDD_XOR)),
             [](bool x, bool y) { return x != y; }},
            {"minus pruned", CDDHandle(cdd_combine_prune(a.reference(), cdd_negate(b.reference()), CDD_AND)),
             [](bool x, bool y) { return x && !y; }},
        };
        for (Case& c : cases) {
            ASSERT_NE(c.result.reference(), nullptr) << c.name;
            EXPECT_TRUE(wellFormed(c.result.reference())) << c.name;
            EXPECT_TRUE(holdsExactly(c.result.reference(), 4,
                                     [&](const Point& p) { return c.expected(inA(p), inB(p)); }))
                << c.name << " round " << round;
            (void)scale;
        }
        // The pruning form gives what pruning the combination gives.
        CDDHandle combined(cdd_combine(a.reference(), b.reference(), CDD_XOR));
        CDDHandle pruned(cdd_prune(combined.reference()));
        EXPECT_EQ(diagramToFed(pruned.reference(), 4).compareExact(diagramToFed(cases[5].result.reference(), 4)),
                  dbm::RELATION_EQUAL);
    }
}

TEST_F(ApplyTest, UnionOfOverlappingZonesJoinsAdjacentEqualIntervals)
{
    CDDHandle a = zone({{1, 0, le(4)}, {0, 1, le(-1)}});
    CDDHandle b = zone({{1, 0, le(6)}, {0, 1, le(-3)}});
    CDDHandle u(unite(a.reference(), b.reference()));
    EXPECT_TRUE(wellFormed(u.reference()));
    // 1 <= x1 <= 6 as a single interval at the top.
    cdd_node* top = detail::nodeOf(u.reference());
    // The intervals are x1 < 1, 1 <= x1 <= 6 and the rest, each stored by its upper bound. The
    // cuts at 3 and 4, where one operand begins and the other ends, must be gone; with them there
    // would be five intervals.
    ASSERT_EQ(detail::widthOf(top), 3u);
    EXPECT_EQ(detail::clockPairs(top)[0].bound, ls(1));
    EXPECT_EQ(detail::clockPairs(top)[1].bound, le(6));
}

TEST_F(ApplyTest, TwoDifferentExtraTerminalsAreAnErrorTheCallerSees)
{
    cdd_new_terminals(2);
    CDDHandle x(cdd_clock_upper(1, 0, le(2)));
    CDDHandle t0(cdd_attach_terminal(x.reference(), 0));
    CDDHandle t1(cdd_attach_terminal(x.reference(), 1));
    ASSERT_NE(t0.reference(), nullptr);
    struct Case
    {
        int operation;
        const char* text;
    };
    for (const Case& c : {Case{CDD_AND, "and"}, Case{CDD_XOR, "xor"}}) {
        CaptureStderr();
        EXPECT_EQ(cdd_combine(t0.reference(), t1.reference(), c.operation), nullptr);
        // The same clash on bare terminals, without a node above them; each call prints one
        // message, so the text is expected twice.
        EXPECT_EQ(cdd_combine(cdd_terminal(0), cdd_terminal(1), c.operation), nullptr);
        EXPECT_EQ(GetCapturedStderr(), std::string("Diagram is wrong: '") + c.text +
                                           "' between extra terminal nodes.\n" + "Diagram is wrong: '" + c.text +
                                           "' between extra terminal nodes.\n");
    }
    // A failed operand passes the failure on.
    EXPECT_EQ(cdd_combine(nullptr, x.reference(), CDD_AND), nullptr);
    EXPECT_EQ(cdd_prune(nullptr), nullptr);
    // One terminal with true and false is fine.
    EXPECT_EQ(cdd_combine(cdd_terminal(0), cdd_true, CDD_AND), cdd_terminal(0));
    // A terminal and its own negation cancel to false, which is not the error case above.
    EXPECT_EQ(cdd_combine(cdd_terminal(0), cdd_negate(cdd_terminal(0)), CDD_AND), cdd_false);
}

TEST_F(ApplyTest, PruningRemovesTheUnsatisfiableChain)
{
    // x1 - x0 <= 3, x0 - x2 <= -5, x2 - x1 <= 1: x2 <= x1 + 1 <= 4 contradicts x2 >= 5.
    CDDHandle c1(cdd_clock_upper(1, 0, le(3)));
    CDDHandle c2(cdd_clock_upper(0, 2, le(-5)));
    CDDHandle c3(cdd_clock_upper(2, 1, le(1)));
    CDDHandle both(cdd_combine(c1.reference(), c2.reference(), CDD_AND));
    CDDHandle all(cdd_combine(both.reference(), c3.reference(), CDD_AND));
    // Plain combination keeps one node per constraint, because each sits on a different clock pair
    // and the contradiction shows only along the whole path.
    EXPECT_EQ(cdd_node_count(all.reference()), 3);
    EXPECT_EQ(cdd_prune(all.reference()), cdd_false);
    EXPECT_EQ(cdd_combine_prune(both.reference(), c3.reference(), CDD_AND), cdd_false);
    // The same chain with x2 - x1 <= 2 is satisfiable: pruning returns it as it is.
    CDDHandle c4(cdd_clock_upper(2, 1, le(2)));
    CDDHandle satisfiable(cdd_combine(both.reference(), c4.reference(), CDD_AND));
    EXPECT_EQ(cdd_prune(satisfiable.reference()), satisfiable.reference());
}

TEST_F(ApplyTest, PruningKeepsEveryUnchangedDiagram)
{
    dbm::testing::RandomFeds random(7);
    for (int round = 0; round < 10; ++round) {
        CDDHandle d = fedToDiagram(random.fed(4, 3));
        // Pruning must hand back the same reference when there is nothing to remove, for the
        // diagram and for its complement alike.
        EXPECT_EQ(cdd_prune(d.reference()), d.reference()) << round;
        EXPECT_EQ(cdd_prune(cdd_negate(d.reference())), cdd_negate(d.reference())) << round;
    }
}

TEST_F(ApplyTest, ANodeWhoseEarlierIntervalsAreUnsatisfiableCollapsesToTheLast)
{
    // Above the node, x1 <= 2 and x2 >= 10 imply x2 - x1 >= 8: of the node's
    // intervals on x2 - x1 only the last one is left.
    CDDHandle x1(cdd_clock_upper(1, 0, le(2)));
    CDDHandle x2(cdd_clock_upper(0, 2, le(-10)));
    CDDHandle path(cdd_combine(x1.reference(), x2.reference(), CDD_AND));
    CDDHandle last(cdd_clock_upper(3, 0, le(1)));
    // Each pair gives a child and the upper bound of its interval: x2 - x1 <= 1 leads to false,
    // values above that up to 5 lead to true, and anything higher to last. The bounds rise and the
    // final one is infinite, so the intervals cover all values.
    const cdd_pair pairs[3] = {{cdd_false, le(1), 0}, {cdd_true, le(5), 0}, {last.reference(), dbm::RAW_INF, 0}};
    CDDHandle node(cdd_make_clock_node(cdd_clock_level(2, 1), pairs, 3));
    CDDHandle conjunction(cdd_combine(path.reference(), node.reference(), CDD_AND));
    // One node each for x1, x2, x2 - x1 and x3.
    EXPECT_EQ(cdd_node_count(conjunction.reference()), 4);
    // With one interval left, the node on x2 - x1 decides nothing and has to vanish, which leaves
    // path and last joined directly.
    CDDHandle expected(cdd_combine(path.reference(), last.reference(), CDD_AND));
    EXPECT_EQ(cdd_prune(conjunction.reference()), expected.reference());
    EXPECT_EQ(cdd_combine_prune(path.reference(), node.reference(), CDD_AND), expected.reference());
}

TEST_F(ApplyTest, BuildersOnBothOrdersOfAClockPair)
{
    const int level = cdd_clock_level(1, 0);
    struct Case
    {
        raw_bound_t b;
    };
    for (raw_bound_t b : {le(3), ls(3), le(-2), ls(0)}) {
        // x0 - x1 <= 3 says x1 - x0 >= -3, the negation of x1 - x0 < -3. In raw form 1 - b makes
        // that step, turning le(3) into ls(-3).
        EXPECT_EQ(cdd_clock_upper(0, 1, b), cdd_negate(cdd_level_upper(level, 1 - b))) << b;
        EXPECT_EQ(cdd_clock_upper(1, 0, b), cdd_level_upper(level, b)) << b;
    }
    // The infinities: nothing or everything.
    const std::vector<std::pair<cdd_ref, cdd_ref>> cases = {
        {cdd_clock_upper(0, 1, CDD_MINUS_INF), cdd_false},
        {cdd_clock_upper(1, 0, CDD_MINUS_INF), cdd_false},
        {cdd_clock_upper(0, 1, dbm::RAW_INF), cdd_true},
        {cdd_level_upper(level, dbm::RAW_INF), cdd_true},
        {cdd_interval(level, le(3), le(3)), cdd_false},
        {cdd_interval(level, le(4), le(3)), cdd_false},
        {cdd_clock_interval(0, 1, le(-1), ls(-1)), cdd_false},
    };
    // An interval holds the values that satisfy up and fail low, so equal bounds, or low above up,
    // leave nothing. ls(-1) lies below le(-1) in this order.
    for (const auto& [actual, expected] : cases) {
        EXPECT_EQ(actual, expected);
    }
    CaptureStderr();
    // An interval without either limit is an error here, not cdd_true, and each call reports it
    // once.
    EXPECT_EQ(cdd_interval(level, CDD_MINUS_INF, dbm::RAW_INF), nullptr);
    EXPECT_EQ(cdd_clock_interval(0, 2, CDD_MINUS_INF, dbm::RAW_INF), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -22\nCDD Error: -22\n");

    // Intervals on either order hold the points they describe.
    struct Interval
    {
        int i;
        int j;
        // Values that satisfy low are left out: le(1) with ls(4) means 1 < x1 < 4, and ls(-4) with
        // le(-1) on x0 - x1 means 1 <= x1 <= 4.
        raw_bound_t low;
        raw_bound_t up;
    };
    const std::vector<Interval> intervals = {
        {1, 0, le(1), ls(4)},       {0, 1, ls(-4), le(-1)},        {2, 1, CDD_MINUS_INF, le(2)},
        {1, 2, le(-2), dbm::RAW_INF}, {3, 2, ls(0), dbm::RAW_INF}, {2, 3, CDD_MINUS_INF, ls(1)},
    };
    const int64_t scale = dbm::testing::fedGrid(4).scale;
    for (const Interval& c : intervals) {
        CDDHandle d(cdd_clock_interval(c.i, c.j, c.low, c.up));
        EXPECT_TRUE(wellFormed(d.reference()));
        EXPECT_TRUE(holdsExactly(d.reference(), 4, [&](const Point& p) {
            const int64_t v = p[static_cast<std::size_t>(c.i)] - p[static_cast<std::size_t>(c.j)];
            auto within = [&](raw_bound_t b) {
                // Grid coordinates are multiplied by scale, so the bound's constant is scaled as
                // well before comparing.
                const int64_t limit = int64_t{dbm::boundConstant(b)} * scale;
                return dbm::isStrict(b) ? v < limit : v <= limit;
            };
            // The infinities mean no limit on that side and are tested first, without going
            // through a scaled constant.
            const bool aboveLow = c.low <= CDD_MINUS_INF || !within(c.low);
            const bool belowUp = c.up >= dbm::RAW_INF || within(c.up);
            return aboveLow && belowUp;
        })) << c.i << "," << c.j;
    }
}

TEST_F(ApplyTest, IteSelectsByTheCondition)
{
    const int b = cdd_new_bool_levels(1);
    CDDHandle c(cdd_bool_var(b));
    CDDHandle t(cdd_clock_upper(1, 0, le(2)));
    CDDHandle e(cdd_clock_upper(2, 0, le(5)));
    CDDHandle r(cdd_ite(c.reference(), t.reference(), e.reference()));
    const int64_t scale = dbm::testing::fedGrid(4).scale;
    dbm::testing::fedGrid(4).forEach([&](const Point& p) {
        for (bool value : {false, true}) {
            // Indexed by level, hence one entry per level, of which the condition's entry is the
            // one that varies.
            std::vector<bool> booleans(static_cast<std::size_t>(cdd_level_total()), false);
            booleans[static_cast<std::size_t>(b)] = value;
            EXPECT_EQ(evaluate(r.reference(), p, scale, booleans),
                      evaluate(value ? t.reference() : e.reference(), p, scale));
        }
        return !HasFailure();
    });
}

TEST_F(ApplyTest, MergingIntervalsKeepsThePointsAndJoinsWhatItCan)
{
    // Two boxes side by side, x1 in [0,2] and [2,4] with equal x2 ranges,
    // built so that the diagram cuts x1 at 2.
    CDDHandle left = zone({{1, 0, le(2)}, {2, 0, le(3)}, {0, 2, le(-1)}});
    // ls(-2) on x0 - x1 makes x1 > 2, so the boxes are disjoint and the point 2 belongs to left.
    CDDHandle right = zone({{1, 0, le(4)}, {0, 1, ls(-2)}, {2, 0, le(3)}, {0, 2, le(-1)}});
    CDDHandle u(unite(left.reference(), right.reference()));
    CDDHandle merged(cdd_merge_intervals(u.reference()));
    ASSERT_NE(merged.reference(), nullptr);
    EXPECT_TRUE(wellFormed(merged.reference()));
    // The expected points come from u before merging, so the check isolates cdd_merge_intervals
    // from the union.
    const dbm::fed_t expected = diagramToFed(u.reference(), 4);
    EXPECT_TRUE(holdsExactly(merged.reference(), 4, dbm::testing::pointsOf(expected)));
    EXPECT_LE(cdd_node_count(merged.reference()), cdd_node_count(u.reference()));

    dbm::testing::RandomFeds random(11);
    for (int round = 0; round < 6; ++round) {
        const dbm::fed_t fed = random.fed(3, 3);
        CDDHandle d = fedToDiagram(fed);
        CDDHandle m(cdd_merge_intervals(d.reference()));
        ASSERT_NE(m.reference(), nullptr);
        EXPECT_TRUE(holdsExactly(m.reference(), 3, dbm::testing::pointsOf(fed))) << round;
    }
}

}  // namespace
}  // namespace cdd::testing
