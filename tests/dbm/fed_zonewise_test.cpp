/*
 * Checks federation operations that work zone by zone against the same operation on single zones.
 * A table pairs the two forms, and one test drives it with random federations and arguments,
 * comparing the resulting matrices and making sure that a shared original stays as it was. The
 * other tests use small federations made by hand for what the table does not reach: results on
 * empty federations, hulls, widening, and calls that must not copy. The relation tests separate
 * answers found zone by zone from exact answers about the union.
 */
#include "dbm/fed.h"

#include "dbm/transform.h"
#include "tests/dbm/support/fed_oracle.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace dbm {
namespace {

using namespace testing;

// One set of random inputs that serves the whole table; an operation reads the fields it needs and
// ignores the others.
struct Arguments
{
    uint32_t dim;
    uint32_t a;
    uint32_t b;
    int32_t value;
    diff_constraint_t constraint;
    std::vector<diff_constraint_t> constraints;
    // Clock map for addConstraintsMapped, with one entry per clock, the reference clock included.
    std::vector<uint32_t> table;
    // Bit set of stopped clocks. One word is enough because the dimensions tested stay at 4 or
    // below.
    uint32_t stopped[1];
};

using A = const Arguments&;

struct Operation
{
    const char* name;
    std::function<void(fed_t&, A)> onFed;
    /// The zone operation; false when the zone is to be dropped.
    std::function<bool(zone_t&, A)> onZone;
};

// Adapts a zone operation that cannot empty a zone to the table's signature by reporting that the
// zone is kept. The callable is captured by value, as the returned function outlives this call.
template <typename F>
std::function<bool(zone_t&, A)> always(F f)
{
    return [f](zone_t& z, A x) {
        f(z, x);
        return true;
    };
}

const std::vector<Operation>& operations()
{
    // Entries wrapped in always keep the number of zones, while the others return the zone
    // operation's own verdict, so that emptied zones are expected to vanish from the federation. A
    // null set of stopped clocks has to act like plain future.
    static const std::vector<Operation> table = {
        {"future", [](fed_t& f, A) { f.future(); }, always([](zone_t& z, A) { z.future(); })},
        {"past", [](fed_t& f, A) { f.past(); }, always([](zone_t& z, A) { z.past(); })},
        {"futureStopped", [](fed_t& f, A x) { f.futureStopped(x.stopped); },
         always([](zone_t& z, A x) { z.futureStopped(x.stopped); })},
        {"pastStopped", [](fed_t& f, A x) { f.pastStopped(x.stopped); },
         always([](zone_t& z, A x) { z.pastStopped(x.stopped); })},
        {"futureStopped(null)", [](fed_t& f, A) { f.futureStopped(nullptr); },
         always([](zone_t& z, A) { z.future(); })},
        {"unconstrainClock", [](fed_t& f, A x) { f.unconstrainClock(x.a); },
         always([](zone_t& z, A x) { z.unconstrainClock(x.a); })},
        {"freeUpperBound", [](fed_t& f, A x) { f.freeUpperBound(x.a); },
         always([](zone_t& z, A x) { z.freeUpperBound(x.a); })},
        {"freeLowerBound", [](fed_t& f, A x) { f.freeLowerBound(x.a); },
         always([](zone_t& z, A x) { z.freeLowerBound(x.a); })},
        {"keepLowerBounds", [](fed_t& f, A) { f.keepLowerBounds(); },
         always([](zone_t& z, A) { z.keepLowerBounds(); })},
        {"keepUpperBounds", [](fed_t& f, A) { f.keepUpperBounds(); },
         always([](zone_t& z, A) { z.keepUpperBounds(); })},
        {"assignClock", [](fed_t& f, A x) { f.assignClock(x.a, x.value); },
         always([](zone_t& z, A x) { z.assignClock(x.a, x.value); })},
        {"assignClockFromClock", [](fed_t& f, A x) { f.assignClockFromClock(x.a, x.b); },
         always([](zone_t& z, A x) { z.assignClockFromClock(x.a, x.b); })},
        {"shiftClock", [](fed_t& f, A x) { f.shiftClock(x.a, x.value); },
         always([](zone_t& z, A x) { dbm_shift_clock(z.getWritable(), x.dim, x.a, x.value); })},
        {"update", [](fed_t& f, A x) { f.update(x.a, x.b, x.value); },
         always([](zone_t& z, A x) { z.update(x.a, x.b, x.value); })},
        {"relaxColumn", [](fed_t& f, A x) { f.relaxColumn(x.a); },
         always([](zone_t& z, A x) { z.relaxColumn(x.a); })},
        {"exchangeClocks", [](fed_t& f, A x) { f.exchangeClocks(x.a, x.b); },
         always([](zone_t& z, A x) { z.swapClocks(x.a, x.b); })},
        {"fixClock", [](fed_t& f, A x) { f.fixClock(x.a, x.value); },
         [](zone_t& z, A x) { return z.fixClock(x.a, x.value); }},
        {"addConstraint", [](fed_t& f, A x) { f.addConstraint(x.constraint); },
         [](zone_t& z, A x) { return z.constrain(x.constraint.i, x.constraint.j, x.constraint.bound); }},
        {"addConstraints",
         [](fed_t& f, A x) { f.addConstraints(x.constraints.data(), x.constraints.size()); },
         [](zone_t& z, A x) { return z.constrainAll(x.constraints.data(), x.constraints.size()); }},
        {"addConstraintsMapped", [](fed_t& f, A x) { f.addConstraintsMapped(x.table.data(), x.constraints); },
         [](zone_t& z, A x) {
             // The zone form takes a pointer and a length where the federation form takes the
             // vector; the indices in the constraints go through the same table in both.
             return z.constrainAllMapped(x.table.data(), x.constraints.data(), x.constraints.size());
         }},
        {"maxOnClockAxis", [](fed_t& f, A x) { f.maxOnClockAxis(x.a); },
         [](zone_t& z, A x) { return z.restrictToClockAxis(x.a); }},
    };
    return table;
}

TEST(FedZonewiseTest, EveryOperationActsOnEachZone)
{
    RandomFeds random(17);
    for (const Operation& operation : operations()) {
        for (uint32_t dim : {2u, 3u, 4u}) {
            for (int round = 0; round < 15; ++round) {
                const fed_t original = random.fed(dim, 4);
                // Taken before the operation, to show later that changing a sharing copy left the
                // original alone.
                const std::vector<Matrix> before = matricesOf(original);
                Arguments x{};
                x.dim = dim;
                // The reference clock 0 is never drawn. Both clocks may be the same, and in
                // dimension 2 they must be, so assignments from a clock to itself are covered as
                // well.
                x.a = static_cast<uint32_t>(random.random.uniform(1, static_cast<int32_t>(dim) - 1));
                x.b = static_cast<uint32_t>(random.random.uniform(1, static_cast<int32_t>(dim) - 1));
                x.value = random.random.uniform(1, 3);
                x.constraint = {x.a, 0, makeBound(random.random.uniform(0, 4), random.random.chance(0.5))};
                // An upper bound on one clock with a lower bound on another. When both name the
                // same clock they can contradict each other, as with an upper bound of 1 and a
                // lower bound of 3, and then every zone has to go.
                x.constraints = {x.constraint, {0, x.b, makeBound(-random.random.uniform(0, 3), false)}};
                for (uint32_t k = 0; k < dim; ++k) {
                    // Keeps clock 0 in place and reverses the others: in dimension 4 the table is
                    // 0, 3, 2, 1. It is a permutation, so no two clocks are mapped to one.
                    x.table.push_back(k == 0 ? 0 : dim - k);
                }
                x.stopped[0] = 1u << x.b;

                // Shares the representation with the original, so the operation has to detach
                // before it writes.
                fed_t fed = original;
                operation.onFed(fed, x);
                std::vector<Matrix> expected;
                for (const zone_t& zone : original) {
                    zone_t copy = zone;
                    // A dropped zone adds nothing to the expected list, while a kept one must not
                    // be empty. Nothing is reduced here, so included or equal zones count
                    // separately and the federation has to keep them too.
                    if (operation.onZone(copy, x)) {
                        ASSERT_FALSE(copy.isEmpty());
                        expected.emplace_back(copy.getMatrix(), copy.getMatrix() + std::size_t{dim} * dim);
                    }
                }
                // Detaching a shared federation reverses its list, so the matrices are compared in
                // sorted order. Duplicates still count.
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(matricesOf(fed), expected) << operation.name << " dim " << dim;
                EXPECT_TRUE(wellFormed(fed)) << operation.name;
                EXPECT_EQ(matricesOf(original), before) << operation.name << " changed the shared original";
            }
        }
    }
}

TEST(FedZonewiseTest, ConstraintsThatEmptyEveryZone)
{
    fed_t fed = fedWith(3, {{{1, 0, le(2)}}, {{2, 0, le(3)}, {1, 0, le(1)}}});
    // The constraint is x > 3, while the zones end at x <= 2 and x <= 1. Losing every zone makes
    // the call return false but must not lose the dimension.
    EXPECT_FALSE(fed.addConstraint(0, 1, ls(-3)));
    EXPECT_TRUE(fed.isEmpty());
    EXPECT_EQ(fed.getDimension(), 3u);
    // The result tells whether any zone is left, not whether the constraint could be met, so an
    // empty federation gives false for x <= 5 too.
    EXPECT_FALSE(fed.addConstraint(1, 0, le(5)));

    // Every zone needs y > 0, so none lies on the axis of x.
    fed_t axis = fedWith(3, {{{0, 2, ls(0)}}, {{0, 2, le(-1)}, {1, 0, le(4)}}});
    // The 0 returned here cannot be told from a true maximum of 0 by the value; the emptied
    // federation shows the difference.
    EXPECT_EQ(axis.maxOnClockAxis(1), 0);
    EXPECT_TRUE(axis.isEmpty());

    // Both zones allow y == 0, the second through y <= x. On that axis x reaches 4 and 7, so the
    // result is 7 and both zones stay.
    fed_t onAxis = fedWith(3, {{{1, 0, le(4)}}, {{1, 0, le(7)}, {2, 1, le(0)}}});
    EXPECT_EQ(onAxis.maxOnClockAxis(1), 7);
    EXPECT_EQ(onAxis.size(), 2u);
}

TEST(FedZonewiseTest, SettingAndHulls)
{
    // Dimension 1 has no clock besides the reference, so the origin is the one shared unit zone
    // and no new matrix is needed.
    fed_t one(1);
    one.setOrigin();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.front().rep(), zone_storage::unitZone().rep());

    fed_t origin = fedWith(3, {{{1, 0, le(0)}, {2, 0, le(0)}}});
    const fed_rep_t* rep = origin.rep();
    origin.setOrigin();
    // The federation already is the origin, and the unchanged pointer shows that it is not
    // rebuilt.
    EXPECT_EQ(origin.rep(), rep);

    fed_t several = fedWith(3, {{{1, 0, le(1)}}, {{0, 1, le(-4)}}});
    several.setUnconstrained();
    ASSERT_EQ(several.size(), 1u);
    EXPECT_TRUE(dbm_is_unconstrained(several.front().getMatrix(), 3));

    fed_t hull = fedWith(2, {{{1, 0, le(1)}}, {{0, 1, le(-4)}, {1, 0, le(5)}}});
    // The intervals [0,1] and [4,5] with [7,8] and [2,3] span [0,8]. The outermost bounds come
    // from different federations, so both lists have to be read to the end.
    hull.hullWith(fedWith(2, {{{0, 1, le(-7)}, {1, 0, le(8)}}, {{0, 1, le(-2)}, {1, 0, le(3)}}}));
    ASSERT_EQ(hull.size(), 1u);
    EXPECT_TRUE(hull.front().equalsRaw(zoneOf(2, {{1, 0, le(8)}}).data()));

    fed_t empty(2);
    // An empty federation adds no bounds to a hull, so the result is the zone given, not a hull
    // with the origin or with all of space.
    empty.hullWith(zoneWith(2, {{1, 0, le(3)}}));
    EXPECT_EQ(empty.size(), 1u);
    fed_t fromRaw(2);
    const Matrix raw = zoneOf(2, {{1, 0, le(2)}});
    fromRaw.hullWith(raw.data());
    ASSERT_EQ(fromRaw.size(), 1u);
    EXPECT_TRUE(fromRaw.front().equalsRaw(raw.data()));

    zone_t above = zone_t::empty(3);
    const int32_t values[3] = {0, 1, -CONST_INF};
    // The lower bounds are combined clock by clock, not taken from one zone: x >= 3 is the tighter
    // one of the first zone and y > 4 that of the second.
    fedWith(3, {{{0, 1, le(-3)}, {0, 2, le(-2)}}, {{0, 1, le(-1)}, {0, 2, ls(-4)}}}).zoneAboveLowerBounds(above, values);
    EXPECT_EQ(above.bound(0, 1), le(-3));
    EXPECT_EQ(above.bound(0, 2), ls(-4));
}

TEST(FedZonewiseTest, AddWidenedPutsTheWidenedZonesFirst)
{
    fed_t fed = fedWith(2, {{{0, 1, le(-1)}, {1, 0, le(2)}}, {{0, 1, le(-4)}, {1, 0, le(4)}}});
    // Widening makes the lower bound strict and moves the upper bound to the next integer,
    // strictly: [1,2] becomes 1 < x < 3, and x == 4 becomes 4 < x < 5. The widened zone loses its
    // lower end point, so the original zones are still needed behind it.
    fed.addWidened();
    ASSERT_EQ(fed.size(), 4u);
    EXPECT_TRUE(wellFormed(fed));
    auto zone = fed.begin();
    EXPECT_EQ(zone->bound(0, 1), ls(-1));
    EXPECT_EQ(zone->bound(1, 0), ls(3));
    ++zone;
    EXPECT_EQ(zone->bound(0, 1), ls(-4));
    EXPECT_EQ(zone->bound(1, 0), ls(5));
    ++zone;
    EXPECT_EQ(zone->bound(0, 1), le(-1));
}

TEST(FedZonewiseTest, EqualClocksDoNotCopyASharedFederation)
{
    const fed_t original = fedWith(3, {{{1, 0, le(1)}}, {{0, 1, le(-4)}}});
    fed_t copy = original;
    // Assigning a clock to itself, with or without an offset of 0, and shifting by 0 change
    // nothing. They have to return before the federation is made unique; a needless copy would
    // give it another representation.
    copy.assignClockFromClock(2, 2);
    copy.update(1, 1, 0);
    copy.shiftClock(1, 0);
    EXPECT_EQ(copy.rep(), original.rep());
}

TEST(FedZonewiseTest, RelationsAreZoneWise)
{
    // [0,2] and [2,4] cover [1,3], but neither alone does.
    const fed_t fed = fedWith(2, {{{1, 0, le(2)}}, {{0, 1, le(-2)}, {1, 0, le(4)}}});
    const zone_t middle = zoneWith(2, {{0, 1, le(-1)}, {1, 0, le(3)}});
    const zone_t wide = zoneWith(2, {{1, 0, le(5)}});
    const zone_t inner = zoneWith(2, {{0, 1, le(-3)}, {1, 0, le(4)}});
    const zone_t other = zoneWith(3, {});

    struct Case
    {
        const char* name;
        const zone_t& zone;
        relation_t relation;
        relation_t exact;
    };
    // The relation is read from the federation's side, so SUPERSET means that it includes the
    // zone. The first case is where the two methods part: [1,3] is covered by [0,2] and [2,4]
    // together but by neither alone.
    const Case cases[] = {
        {"covered by the union", middle, RELATION_DIFFERENT, RELATION_SUPERSET},
        {"includes all", wide, RELATION_SUBSET, RELATION_SUBSET},
        {"inside one zone", inner, RELATION_SUPERSET, RELATION_SUPERSET},
        {"other dimension", other, RELATION_DIFFERENT, RELATION_DIFFERENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fed.relation(c.zone), c.relation) << c.name;
        EXPECT_EQ(fed.relationExact(c.zone), c.exact) << c.name;
    }
    // Empty zones are included in everything, and two empty sets are equal whichever way they are
    // held.
    EXPECT_EQ(fed.relation(zone_t::empty(2)), RELATION_SUPERSET);
    EXPECT_EQ(fed_t(2).relation(zone_t::empty(2)), RELATION_EQUAL);
    EXPECT_EQ(fed_t(2).relation(wide), RELATION_SUBSET);
    // The matrix has 2 x 2 entries but is passed with dimension 3, so the dimensions have to be
    // compared before entries are read.
    EXPECT_EQ(fed.relation(wide.getMatrix(), 3), RELATION_DIFFERENT);
    EXPECT_EQ(fed_t(2).relationExact(zone_t::empty(2)), RELATION_EQUAL);

    EXPECT_TRUE(fed.insideZone(wide));
    EXPECT_FALSE(fed.insideZone(middle));
    EXPECT_TRUE(fed_t(2).insideZone(zone_t::empty(2)));
    EXPECT_FALSE(fed.insideZone(zone_t::empty(2)));
    EXPECT_TRUE(fed.someZoneContains(inner));
    EXPECT_FALSE(fed.someZoneContains(middle));
    EXPECT_TRUE(fed.someZoneContains(zone_t::empty(2)));
    EXPECT_TRUE(fed.intersects(middle));
    EXPECT_FALSE(fed.intersects(zone_t::empty(2)));
    // The zones reach x == 4 but not beyond, so x > 4 just misses them; a weak bound would touch.
    EXPECT_FALSE(fed.intersects(zoneWith(2, {{0, 1, ls(-4)}})));
}

TEST(FedZonewiseTest, CompareByZonesAgreesWithPairwiseInclusion)
{
    RandomFeds random(23);
    for (int round = 0; round < 200; ++round) {
        // Sizes start at 0, so empty federations occur. They are included in any other, since
        // all_of over no zones is true.
        const fed_t a = random.fed(3, static_cast<uint32_t>(random.random.uniform(0, 3)));
        // Random federations are seldom equal, so the same one is used now and then to exercise
        // inclusion both ways.
        const fed_t b = random.random.chance(0.3) ? a : random.fed(3, static_cast<uint32_t>(random.random.uniform(0, 3)));
        const auto eachInSome = [](const fed_t& x, const fed_t& y) {
            return std::all_of(x.begin(), x.end(), [&](const zone_t& zx) {
                return std::any_of(y.begin(), y.end(), [&](const zone_t& zy) { return zx <= zy; });
            });
        };
        // The result is a pair of bits: both set for inclusion in both directions, none for
        // neither.
        const relation_t expected =
            (eachInSome(a, b) ? RELATION_SUBSET : 0) | (eachInSome(b, a) ? RELATION_SUPERSET : 0);
        EXPECT_EQ(a.compareByZones(b), expected) << showFed(a) << showFed(b);
    }
    EXPECT_EQ(fed_t(2).compareByZones(fed_t(3)), RELATION_DIFFERENT);
}

TEST(FedZonewiseTest, OverlapsAndDifferenceToUpper)
{
    const fed_t fed = fedWith(3, {{{1, 0, le(2)}, {2, 0, le(5)}}, {{0, 1, le(-4)}, {1, 0, le(6)}}});
    EXPECT_TRUE(fed.overlaps(fed));
    EXPECT_TRUE(fed.overlaps(fedWith(3, {{{0, 1, le(-5)}}})));
    // The second zone ends at x <= 6 and the first at x <= 2, so x > 6 meets neither.
    EXPECT_FALSE(fed.overlaps(fedWith(3, {{{0, 1, ls(-6)}}})));
    EXPECT_FALSE(fed.overlaps(fed_t(3)));
    const fed_t empty(3);
    // Passing the same object twice must not be answered with true at once: an empty federation
    // shares no point with itself.
    EXPECT_FALSE(empty.overlaps(empty));

    // The maximum over no zones is minus infinity, the same value from which the loop below
    // starts.
    EXPECT_EQ(fed_t(3).maxDifferenceToUpper(1), -CONST_INF);
    fed_t unbounded = fedWith(3, {{}});
    EXPECT_EQ(unbounded.maxDifferenceToUpper(1), CONST_INF);
    int32_t expected = -CONST_INF;
    for (const zone_t& zone : fed) {
        expected = std::max(expected, zone.maxDifferenceToUpper(1));
    }
    EXPECT_EQ(fed.maxDifferenceToUpper(1), expected);
    EXPECT_TRUE(fed.someZoneStartsAtZero());
    EXPECT_TRUE(fed.someZoneHasNoFixedClock());
}

}  // namespace
}  // namespace dbm
