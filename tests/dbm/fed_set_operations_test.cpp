/*
 * Checks the set operations of federations: union, subtraction, intersection, inclusion and
 * merging, together with bound and point queries. A table pairs each operation with a predicate
 * that says which points must remain, and random inputs are run through it and compared point by
 * point. The other tests fix what points alone can't show, such as which zones are shared, dropped
 * or joined, and what happens with empty operands, equal operands and dimension 1. Operations work
 * in place on copies, and the originals must stay unchanged.
 */
#include "dbm/fed.h"

#include "tests/dbm/support/fed_oracle.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace dbm {
namespace {

using namespace testing;

using Membership = std::function<bool(const Point&)>;

/// The inputs of one round: two federations and a zone.
struct Inputs
{
    fed_t a;
    fed_t b;
    zone_t zone;
    // The three membership predicates are built from the inputs, not from the result, so the
    // expected answer does not pass through the operation under test.
    Membership inA;
    Membership inB;
    Membership inZone;
    // Passed to mergeByHulls as the length of the prefix whose zones are not compared with each
    // other. The points must stay the same for any value drawn, even one beyond the number of
    // zones.
    uint64_t skip;
};

struct SetOperation
{
    const char* name;
    // Changes the federation, which starts as a copy of a, in place. The inputs are const because
    // expected reads them afterwards.
    std::function<void(fed_t&, const Inputs&)> apply;
    std::function<bool(const Inputs&, const Point&)> expected;
};

const std::vector<SetOperation>& setOperations()
{
    using I = const Inputs&;
    using P = const Point&;
    // Merging entries expect just the points of a, since merging may change how the set is cut
    // into zones but not the set. Built once, so the returned reference stays valid.
    static const std::vector<SetOperation> table = {
        {"union", [](fed_t& f, I x) { f |= x.b; }, [](I x, P p) { return x.inA(p) || x.inB(p); }},
        {"union zone", [](fed_t& f, I x) { f |= x.zone; }, [](I x, P p) { return x.inA(p) || x.inZone(p); }},
        {"minus zone", [](fed_t& f, I x) { f -= x.zone; }, [](I x, P p) { return x.inA(p) && !x.inZone(p); }},
        {"minus", [](fed_t& f, I x) { f -= x.b; }, [](I x, P p) { return x.inA(p) && !x.inB(p); }},
        {"and zone", [](fed_t& f, I x) { f &= x.zone; }, [](I x, P p) { return x.inA(p) && x.inZone(p); }},
        {"and raw", [](fed_t& f, I x) { f &= x.zone.getMatrix(); }, [](I x, P p) { return x.inA(p) && x.inZone(p); }},
        {"and", [](fed_t& f, I x) { f &= x.b; }, [](I x, P p) { return x.inA(p) && x.inB(p); }},
        {"takeUnion",
         [](fed_t& f, I x) {
             // takeUnion gets a modifiable federation, while x.b is const and still needed to
             // judge the result, so a copy is handed over.
             fed_t other = x.b;
             f.takeUnion(other);
         },
         [](I x, P p) { return x.inA(p) || x.inB(p); }},
        {"appendAndMerge",
         [](fed_t& f, I x) {
             fed_t other = x.b;
             f.appendAndMerge(other);
         },
         [](I x, P p) { return x.inA(p) || x.inB(p); }},
        {"reduceByHulls", [](fed_t& f, I) { f.makeUnique().reduceByHulls(f.getDimension()); },
         [](I x, P p) { return x.inA(p); }},
        {"merge mode 0", [](fed_t& f, I x) { f.mergeByHulls(x.skip, 0); }, [](I x, P p) { return x.inA(p); }},
        {"merge mode 1", [](fed_t& f, I x) { f.mergeByHulls(x.skip, 1); }, [](I x, P p) { return x.inA(p); }},
        {"merge mode 2", [](fed_t& f, I x) { f.mergeByHulls(x.skip, 2); }, [](I x, P p) { return x.inA(p); }},
    };
    return table;
}

TEST(FedSetOperationsTest, OperationsKeepExactlyTheRightPoints)
{
    RandomFeds random(31);
    for (const SetOperation& operation : setOperations()) {
        for (uint32_t dim : {2u, 3u, 4u}) {
            const int rounds = dim == 4 ? 12 : 40;
            for (int round = 0; round < rounds; ++round) {
                // Braced initialisers are evaluated from left to right, so the random draws happen
                // in a fixed order. The counts start at 0 to include empty federations. The
                // predicates stay blank here and are filled below, once the federations they
                // describe exist.
                Inputs x{random.fed(dim, static_cast<uint32_t>(random.random.uniform(0, 6))),
                         random.fed(dim, static_cast<uint32_t>(random.random.uniform(0, 4))),
                         zone_t(random.zone(dim).data(), dim),
                         {},
                         {},
                         {},
                         static_cast<uint64_t>(random.random.uniform(0, 3))};
                x.inA = pointsOf(x.a);
                x.inB = pointsOf(x.b);
                x.inZone = pointsOf(x.zone);
                // The copy in result can share zones with x.a. This snapshot, compared after the
                // operation, reveals a write that went through to the shared zones.
                const std::vector<Matrix> aBefore = matricesOf(x.a);
                fed_t result = x.a;
                operation.apply(result, x);
                ASSERT_TRUE(wellFormed(result)) << operation.name;
                EXPECT_TRUE(holdsExactly(result, [&](const Point& p) { return operation.expected(x, p); }))
                    << operation.name << "\nA: " << showFed(x.a) << "\nB: " << showFed(x.b);
                EXPECT_EQ(matricesOf(x.a), aBefore) << operation.name << " changed a shared argument";
            }
        }
    }
}

TEST(FedSetOperationsTest, ExactInclusionAgreesWithSampling)
{
    RandomFeds random(37);
    for (uint32_t dim : {2u, 3u, 4u}) {
        const Grid grid = fedGrid(dim);
        for (int round = 0; round < 60; ++round) {
            const fed_t a = random.fed(dim, static_cast<uint32_t>(random.random.uniform(0, 4)));
            fed_t b = random.fed(dim, static_cast<uint32_t>(random.random.uniform(0, 4)));
            if (random.random.chance(0.4)) {
                // Often a superset cut into other pieces than a's.
                b |= a;
                // Merging changes how b is cut, so a zone of a may now be covered only by several
                // zones of b together. That is the hard case for exact inclusion.
                b.mergeByHulls(0, 2);
            }
            // Reference for inclusion: looks for a grid point that is in x but not in y. An empty
            // x has no such point and counts as included.
            const auto included = [&](const fed_t& x, const fed_t& y) {
                bool inside = true;
                grid.forEach([&](const Point& p) {
                    // Returning false ends the walk at the first counterexample. If the walk went
                    // on, a later point would set inside back to true.
                    inside = !fedContains(x, p, grid.scale) || fedContains(y, p, grid.scale);
                    return inside;
                });
                return inside;
            };
            EXPECT_EQ(a.coveredBy(b), included(a, b)) << showFed(a) << showFed(b);
            // One bit for each direction. Equal sets, including two empty ones, set both bits, and
            // sets where neither includes the other give 0.
            const relation_t expected = (included(a, b) ? RELATION_SUBSET : 0) | (included(b, a) ? RELATION_SUPERSET : 0);
            EXPECT_EQ(a.compareExact(b), expected);
            // An empty federation has no front zone to ask about.
            if (!a.isEmpty()) {
                EXPECT_EQ(a.front().coveredBy(b), included(fed_t(a.front()), b));
            }
        }
    }
}

TEST(FedSetOperationsTest, MergingLeavesNoIncludedZoneAndNoConvexPairInOneClock)
{
    RandomFeds random(41);
    for (uint32_t dim : {2u, 3u, 4u}) {
        for (int round = 0; round < 40; ++round) {
            fed_t fed = random.fed(dim, 8);
            // The remainder runs through the merge modes 0, 1 and 2 in turn.
            fed.mergeByHulls(0, static_cast<int>(round % 3));
            for (auto a = fed.begin(); a != fed.end(); ++a) {
                for (auto b = std::next(a); b != fed.end(); ++b) {
                    EXPECT_FALSE(*a <= *b || *b <= *a) << showFed(fed);
                    if (dim == 2) {
                        // Every pair is similar in one clock: a convex union would have merged.
                        zone_t hull = *a;
                        hull.hullWith(*b);
                        // Subtracting both zones from their hull leaves the points that a merge
                        // would add. [1,2] and [4,5] have the hull [1,5] and leave the gap between
                        // 2 and 4. An empty rest would mean that the union is convex and the pair
                        // should have been merged.
                        fed_t rest(hull);
                        rest -= *a;
                        rest -= *b;
                        EXPECT_FALSE(rest.isEmpty()) << showFed(fed);
                    }
                }
            }
        }
    }
}

/// x in a range of one clock, with strictness.
zone_t range(raw_bound_t lower, raw_bound_t upper)
{
    // The lower bound is given negated, as a bound on 0 - x: [4,5] is range(le(-4), le(5)).
    return zoneWith(2, {{0, 1, lower}, {1, 0, upper}});
}

fed_t ranges(const std::vector<std::pair<raw_bound_t, raw_bound_t>>& list)
{
    std::vector<std::vector<diff_constraint_t>> zones;
    for (auto [lower, upper] : list) {
        zones.push_back({{0, 1, lower}, {1, 0, upper}});
    }
    return fedWith(2, zones);
}

TEST(FedSetOperationsTest, Union)
{
    const fed_t fed = ranges({{le(-1), le(2)}, {le(-4), le(5)}});
    fed_t self = fed;
    self |= fed;
    // Equal rep() values show that the union left the list itself alone, instead of building an
    // equal one.
    EXPECT_EQ(self.rep(), fed.rep());
    self |= fed_t(2);
    EXPECT_EQ(self.rep(), fed.rep());
    fed_t empty(2);
    empty |= fed;
    // An empty federation takes on the other's zones by sharing them, not by copying.
    EXPECT_EQ(empty.rep(), fed.rep());

    // An equal zone replaces the old one at the front.
    fed_t equal = fed;
    const zone_t second = range(le(-4), le(5));
    equal |= second;
    ASSERT_EQ(equal.size(), 2u);
    // Both zones have the same matrix, so only rep() can tell the new one from the old.
    EXPECT_EQ(equal.front().rep(), second.rep());

    // A includes D, B lies in D: B goes and D is not added.
    fed_t pruned = ranges({{le(0), le(10)}, {le(-2), le(3)}});
    // With A = [0,10], B = [2,3] and D = [1,4], one zone remains. No points are lost, since A
    // covers both of the others.
    pruned |= range(le(-1), le(4));
    EXPECT_EQ(matricesOf(pruned), matricesOf(ranges({{le(0), le(10)}})));

    fed_t byZone(3);
    byZone |= zone_t::empty(5);
    // The dimension changes from 3 to 5 even though the added zone has no points.
    EXPECT_EQ(byZone.getDimension(), 5u);
    EXPECT_TRUE(byZone.isEmpty());
}

TEST(FedSetOperationsTest, Subtraction)
{
    const fed_t fed = ranges({{le(-1), le(2)}, {le(-4), le(5)}});
    fed_t self = fed;
    // The argument is the object being changed, so its zones must not be lost before they have
    // been subtracted.
    self -= fed;
    EXPECT_TRUE(self.isEmpty());

    fed_t unit(zone_storage::unitZone());
    // In dimension 1 there is no clock bound to cut along, so equal zones must cancel as a whole.
    // The federation overload is checked separately below.
    unit -= zone_storage::unitZone();
    EXPECT_TRUE(unit.isEmpty());
    fed_t unitByFed(zone_storage::unitZone());
    unitByFed -= fed_t(zone_storage::unitZone());
    EXPECT_TRUE(unitByFed.isEmpty());

    fed_t nothing = fed;
    nothing -= zone_t::empty(2);
    EXPECT_EQ(nothing.rep(), fed.rep());

    // A zone that meets none keeps every zone, in reverse order.
    fed_t missed = ranges({{le(-1), le(2)}, {le(-4), le(5)}});
    const zone_t first = missed.front();
    missed -= range(le(-7), le(8));
    ASSERT_EQ(missed.size(), 2u);
    // The former front zone now comes second. The same rep() shows that it was moved, not rebuilt.
    EXPECT_EQ((++missed.begin())->rep(), first.rep());

    fed_t hole = ranges({{le(0), le(5)}});
    hole -= range(ls(-1), ls(2));
    // The grid has four steps per unit: 1, 2 and 5 appear as 4, 8 and 20. Removing the open range
    // (1,2) from [0,5] keeps both end points, leaving [0,1] and [2,5].
    EXPECT_TRUE(holdsExactly(hole, [](const Point& p) { return p[1] <= 4 || (p[1] >= 8 && p[1] <= 20); }));
}

TEST(FedSetOperationsTest, Intersection)
{
    const fed_t fed = ranges({{le(-1), le(2)}, {le(-4), le(5)}});
    fed_t self = fed;
    self &= fed;
    EXPECT_EQ(self.rep(), fed.rep());
    fed_t withEmpty = fed;
    withEmpty &= fed_t(2);
    EXPECT_TRUE(withEmpty.isEmpty());
    // No zone is left, but the dimension must survive.
    EXPECT_EQ(withEmpty.getDimension(), 2u);
    fed_t withEmptyZone = fed;
    withEmptyZone &= zone_t::empty(2);
    EXPECT_TRUE(withEmptyZone.isEmpty());
}

TEST(FedSetOperationsTest, Inclusion)
{
    EXPECT_TRUE(fed_t(2).coveredBy(fed_t(2)));
    EXPECT_EQ(fed_t(2).compareExact(fed_t(2)), RELATION_EQUAL);
    // Two empty federations of different dimensions are not equal, although neither has a point.
    EXPECT_EQ(fed_t(2).compareExact(fed_t(3)), RELATION_DIFFERENT);
    const fed_t halves = ranges({{le(0), le(3)}, {le(-3), le(6)}});
    const fed_t whole = ranges({{le(0), le(6)}});
    // Neither [0,3] nor [3,6] includes [0,6], so a comparison zone by zone would miss the
    // equality. The next line asks the same of [2,5], which lies across the seam at 3.
    EXPECT_EQ(halves.compareExact(whole), RELATION_EQUAL);
    EXPECT_TRUE(range(le(-2), le(5)).coveredBy(halves));
    EXPECT_FALSE(range(le(-2), le(7)).coveredBy(halves));
    EXPECT_TRUE(zone_t::empty(2).coveredBy(fed_t(2)));
    EXPECT_FALSE(range(le(-2), le(5)).coveredBy(fed_t(2)));
}

TEST(FedSetOperationsTest, MergingTouchingZones)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<raw_bound_t, raw_bound_t>> zones;
        std::size_t expected;
    };
    // The last column is the number of zones after merging. Touching zones join if at least one
    // owns the shared limit; without it the point 5 would be added. Clocks are real numbers, so
    // [1,4] and [5,8] do leave a gap, for example at 4.5. In the chain, [0,1] and [3,4] can't join
    // until [1,3] bridges them: first [0,3], then [0,4].
    const Case cases[] = {
        {"x <= 5 and x > 5", {{le(-1), le(5)}, {ls(-5), le(8)}}, 1},
        {"x < 5 and x >= 5", {{le(-1), ls(5)}, {le(-5), le(8)}}, 1},
        {"x < 5 and x > 5", {{le(-1), ls(5)}, {ls(-5), le(8)}}, 2},
        {"a gap", {{le(-1), le(4)}, {le(-5), le(8)}}, 2},
        {"chain", {{le(0), le(1)}, {le(-3), le(4)}, {le(-1), le(3)}}, 1},
    };
    for (const Case& c : cases) {
        fed_t fed = ranges(c.zones);
        // Taken before merging, because fed is changed in place.
        const Membership before = pointsOf(fed);
        fed.makeUnique().reduceByHulls(2);
        EXPECT_EQ(fed.size(), c.expected) << c.name;
        EXPECT_TRUE(holdsExactly(fed, before)) << c.name;
    }

    // Two clocks: x <= 5 and x > 5 with the same bounds on y.
    fed_t boxes = fedWith(3, {{{1, 0, le(5)}, {2, 0, le(3)}}, {{0, 1, ls(-5)}, {1, 0, le(9)}, {2, 0, le(3)}}});
    // Together the boxes are exactly x <= 9, y <= 3, so their hull adds no points.
    boxes.makeUnique().reduceByHulls(3);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST(FedSetOperationsTest, MergingWithAPrefix)
{
    // The two prefix zones include each other's parts but are never compared.
    fed_t prefix = ranges({{le(-1), le(3)}, {le(-1), le(3)}, {le(-7), le(8)}});
    // The arguments are the dimension, the length of the prefix and the merge mode. Even the two
    // equal zones [1,3] survive, because both belong to the prefix.
    prefix.makeUnique().mergeByHulls(2, 2, 0);
    EXPECT_EQ(prefix.size(), 3u);

    // A candidate inside a prefix zone goes.
    fed_t candidate = ranges({{le(0), le(5)}, {le(-7), le(8)}, {le(-1), le(2)}});
    candidate.makeUnique().mergeByHulls(2, 2, 0);
    EXPECT_EQ(matricesOf(candidate), matricesOf(ranges({{le(0), le(5)}, {le(-7), le(8)}})));

    // A prefix zone inside a candidate goes.
    fed_t inside = ranges({{le(-1), le(2)}, {le(-7), le(8)}, {le(0), le(5)}});
    // The prefix only shields its zones from each other: [1,2] is still removed by the later zone
    // [0,5].
    inside.makeUnique().mergeByHulls(2, 2, 0);
    EXPECT_EQ(matricesOf(inside), matricesOf(ranges({{le(0), le(5)}, {le(-7), le(8)}})));

    // Nothing after the prefix: nothing happens.
    fed_t all = ranges({{le(-1), le(3)}, {le(-1), le(3)}});
    // The prefix length 5 exceeds the two zones present, so the search for its end has to stop
    // with the list.
    all.makeUnique().mergeByHulls(2, 5, 0);
    EXPECT_EQ(all.size(), 2u);

    // Dimension 1: one zone stays.
    fed_t one(zone_storage::unitZone());
    fed_t more(zone_storage::unitZone());
    // Gives merging a second, equal zone to remove.
    one.takeZones(more);
    one.makeUnique().mergeByHulls(1, 0, 0);
    EXPECT_EQ(one.size(), 1u);
}

TEST(FedSetOperationsTest, BoundAndPointQueries)
{
    const fed_t fed = fedWith(3, {{{1, 0, le(2)}, {2, 0, ls(4)}}, {{0, 1, le(-3)}, {1, 0, le(6)}, {2, 0, le(1)}}});
    EXPECT_EQ(fed.maxUpperBoundRaw(1), le(6));
    EXPECT_EQ(fed.maxUpperBoundRaw(2), ls(4));
    // Lower bounds are stored negated, so the largest raw value belongs to the smallest lower
    // bound: 0 from the first zone, not 3 from the second.
    EXPECT_EQ(fed.maxLowerBoundRaw(1), le(0));
    // INT32_MIN is the answer when there is no zone to take a bound from.
    EXPECT_EQ(fed_t(3).maxUpperBoundRaw(1), INT32_MIN);
    EXPECT_EQ(fed_t(3).maxLowerBoundRaw(1), INT32_MIN);

    EXPECT_TRUE(fed.admits(1, 0, le(0)));
    // The largest x is 6 and belongs to the zone, so x > 6 is impossible while x >= 6 can be met.
    EXPECT_TRUE(fed.admits(0, 1, ls(-6)) == false);
    EXPECT_TRUE(fed.admits(0, 1, le(-6)));
    EXPECT_TRUE(fed.someBoundLooserThan(1, 0, le(5)));
    // The comparison is strict: the loosest upper bound is x <= 6 itself, which is not looser than
    // le(6).
    EXPECT_FALSE(fed.someBoundLooserThan(1, 0, le(6)));
    EXPECT_FALSE(fed.someZoneUnboundedAbove());
    EXPECT_TRUE(fedWith(3, {{}}).someZoneUnboundedAbove());

    const double inside[3] = {0, 4.5, 0.5};
    // The value 2.5 falls between the zones, as the first ends at 2 and the second starts at 3.
    const double outside[3] = {0, 2.5, 0.5};
    EXPECT_TRUE(fed.containsPoint(inside, 3));
    EXPECT_FALSE(fed.containsPoint(outside, 3));

    double values[3] = {0, 0, 0};
    fed.pickValuation(values, 3);
    EXPECT_TRUE(fed.front().containsPoint(values, 3));
    try {
        fed_t(3).pickValuation(values, 3);
        // Without this line the test would pass silently if nothing were thrown.
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "No clock valuation for empty federations");
    }
}

}  // namespace
}  // namespace dbm
