/*
 * Checks federation operations by comparing each result with one obtained another way. Some tests
 * redo the operation zone by zone on plain matrices and compare the two sorted matrix lists, so
 * the order of zones does not matter. Others turn the operands into point predicates and compare
 * membership, which leaves the operation free to split the result into zones as it likes. Small
 * hand-made federations with known answers cover borders, empty operands and operands that alias
 * each other. Many operations work in place, so the tests keep an untouched copy, or take
 * predicates and counts, before applying them.
 */
#include "dbm/fed.h"

#include "base/numeric.h"
#include "dbm/extrapolation.h"
#include "dbm/transform.h"
#include "tests/dbm/support/fed_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

namespace dbm {
namespace {

using namespace testing;

/// A federation operation against the same change made zone by zone on raw
/// matrices (a false result drops the zone).
struct ZoneWise
{
    // Printed when a comparison fails, since all operations run through the same loop.
    const char* name;
    std::function<void(fed_t&)> onFed;
    std::function<bool(Matrix&, uint32_t)> onMatrix;
};

TEST(FedFurtherTest, PerZoneChanges)
{
    const int32_t max[4] = {0, 2, 3, 1};
    // Entry 0 belongs to the reference clock. Clock 2 has no lower constant and clock 3 no upper
    // one, so the lower-upper extrapolation meets a clock inactive on either side, while max gives
    // every clock a constant.
    const int32_t lower[4] = {0, 1, -CONST_INF, 2};
    const int32_t upper[4] = {0, 3, 1, -CONST_INF};
    const std::vector<ZoneWise> operations = {
        {"relaxRow", [](fed_t& f) { f.relaxRow(2); },
         [](Matrix& D, uint32_t dim) {
             dbm_relax_row(D.data(), dim, 2);
             return true;
         }},
        {"relaxAll", [](fed_t& f) { f.relaxAll(); },
         [](Matrix& D, uint32_t dim) {
             dbm_make_nonstrict(D.data(), dim);
             return true;
         }},
        {"strictLowerBounds", [](fed_t& f) { f.strictLowerBounds(); },
         [](Matrix& D, uint32_t dim) { return dbm_strict_lower_bounds(D.data(), dim); }},
        {"strictUpperBounds", [](fed_t& f) { f.strictUpperBounds(); },
         [](Matrix& D, uint32_t dim) { return dbm_strict_upper_bounds(D.data(), dim); }},
        {"widenUpperBounds", [](fed_t& f) { f.widenUpperBounds(); },
         [](Matrix& D, uint32_t dim) {
             for (uint32_t i = 1; i < dim; ++i) {
                 raw_bound_t& b = D[entryIndex(dim, i, 0)];
                 // Both x <= 4 and x < 4 become x < 5, because only the constant is kept and the
                 // new bound is strict. An infinite bound has no constant to raise and stays as it
                 // is.
                 b = b == RAW_INF ? b : boundLess(boundConstant(b) + 1);
             }
             return dbm_close_all(D.data(), dim);
         }},
        {"extrapolateByMaxSimple", [&](fed_t& f) { f.extrapolateByMaxSimple(max); },
         [&](Matrix& D, uint32_t dim) {
             dbm_extrapolate_max(D.data(), dim, max);
             return true;
         }},
        {"extrapolateByLowerUpperSimple", [&](fed_t& f) { f.extrapolateByLowerUpperSimple(lower, upper); },
         [&](Matrix& D, uint32_t dim) {
             dbm_extrapolate_lu(D.data(), dim, lower, upper);
             return true;
         }},
    };
    RandomFeds random(61);
    const uint32_t dim = 4;
    for (const ZoneWise& operation : operations) {
        for (int round = 0; round < 20; ++round) {
            const fed_t original = random.fed(dim, 4);
            // The operation changes a copy, because the loop below still needs the unchanged zones
            // to build the expected matrices.
            fed_t fed = original;
            operation.onFed(fed);
            std::vector<Matrix> expected;
            for (const zone_t& zone : original) {
                Matrix D(zone.getMatrix(), zone.getMatrix() + dim * dim);
                if (operation.onMatrix(D, dim)) {
                    expected.push_back(D);
                }
            }
            // Nothing merges the expected matrices or drops included ones, so the federation must
            // also keep one zone for each zone that survives the change.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(matricesOf(fed), expected) << operation.name;
            EXPECT_TRUE(wellFormed(fed)) << operation.name;
        }
    }
}

TEST(FedFurtherTest, Queries)
{
    // An entry {i, j, b} bounds x_i - x_j, and clock 0 is constantly zero, so {0, 1, le(-3)} means
    // x1 >= 3. Here a is [0,2]x[0,2] and b is [3,5]x[0,1].
    const zone_t a = zoneWith(3, {{1, 0, le(2)}, {2, 0, le(2)}});
    const zone_t b = zoneWith(3, {{0, 1, le(-3)}, {1, 0, le(5)}, {2, 0, le(1)}});
    fed_t fed(a);
    fed |= b;

    const int32_t inside[3] = {0, 4, 1};
    // x1 = 4 fits only b and x2 = 2 fits only a, so the point lies in neither zone although each
    // coordinate occurs in the federation.
    const int32_t outside[3] = {0, 4, 2};
    EXPECT_TRUE(fed.containsIntPoint(inside, 3));
    EXPECT_FALSE(fed.containsIntPoint(outside, 3));

    EXPECT_TRUE(fed.hasZone(zoneWith(3, {{1, 0, le(2)}, {2, 0, le(2)}})));
    // This zone contains a but does not equal it: the query wants the same zone, not inclusion.
    EXPECT_FALSE(fed.hasZone(zoneWith(3, {{1, 0, le(2)}})));
    // The empty zone counts as held by a federation of its own dimension, even though it is not in
    // the list; with another dimension the answer is false.
    EXPECT_TRUE(fed.hasZone(zone_t::empty(3)));
    EXPECT_FALSE(fed.hasZone(zone_t::empty(2)));
    EXPECT_TRUE(fed.hasRaw(a.getMatrix(), 3));
    EXPECT_TRUE(fed.holdsStorage(a));
    // Equal constraints are not enough here. The new zone has its own storage, whereas a still
    // shares its storage with the federation.
    EXPECT_FALSE(fed.holdsStorage(zoneWith(3, {{1, 0, le(2)}, {2, 0, le(2)}})));

    const Matrix wide = zoneOf(3, {{1, 0, le(3)}, {2, 0, le(3)}});
    EXPECT_FALSE(fed.noZoneInsideRaw(wide.data(), 3));
    // Neither zone fits under x1 <= 1: a reaches x1 = 2 and b starts at x1 = 3.
    EXPECT_TRUE(fed.noZoneInsideRaw(zoneOf(3, {{1, 0, le(1)}}).data(), 3));
    // The upper bounds of b, 5 and 1, exceed 4 and 0 on both clocks. Against wide, with 3 and 3, a
    // has only 2 and 2, and b exceeds it on x1 alone.
    EXPECT_TRUE(fed.someZoneAboveRaw(zoneOf(3, {{1, 0, le(4)}, {2, 0, le(0)}}).data(), 3));
    EXPECT_FALSE(fed.someZoneAboveRaw(wide.data(), 3));
    EXPECT_FALSE(fed_t(3).someZoneAboveRaw(wide.data(), 3));

    // [0,2]x[0,2] and [3,5]x[0,1] together cover [0,2]x[0,1] and [1,4]x[0,1] only partly.
    const Matrix strip = zoneOf(3, {{1, 0, le(2)}, {2, 0, le(1)}});
    // Points with x1 strictly between 2 and 3, such as (2.5, 0), belong to neither zone and make
    // the cover fail.
    const Matrix across = zoneOf(3, {{0, 1, le(-1)}, {1, 0, le(4)}, {2, 0, le(1)}});
    EXPECT_TRUE(rawCoveredBy(strip.data(), 3, fed));
    EXPECT_FALSE(rawCoveredBy(across.data(), 3, fed));
    EXPECT_FALSE(rawCoveredBy(strip.data(), 3, fed_t(3)));
    EXPECT_EQ(fed.relationWithRaw(strip.data(), 3), RELATION_SUPERSET);
    const Matrix all = zoneOf(3, {{1, 0, le(6)}, {2, 0, le(6)}});
    EXPECT_EQ(fed.relationWithRaw(all.data(), 3), RELATION_SUBSET);
    // The buffer holds only 3x3 entries, so the mismatch must be answered from the dimension
    // alone, before any entry is read as part of a 4x4 matrix.
    EXPECT_EQ(fed.relationWithRaw(all.data(), 4), RELATION_DIFFERENT);
    // Neither half equals the box, so the answer EQUAL has to come from the union of the zones.
    // The halves share the border x1 = 3.
    fed_t halves = fedWith(3, {{{1, 0, le(3)}, {2, 0, le(6)}}, {{0, 1, le(-3)}, {1, 0, le(6)}, {2, 0, le(6)}}});
    EXPECT_EQ(halves.relationWithRaw(all.data(), 3), RELATION_EQUAL);

    // The point lies in b. One unit back it reaches (3, 0), where x1 meets its lower bound and x2
    // meets zero, so the delay is 1 and the limit of 10 plays no part.
    const double values[3] = {0, 4, 1};
    double delay = -1;
    EXPECT_TRUE(fed.maxPastDelay(values, 3, delay, 10));
    EXPECT_NEAR(delay, 1, 1e-9);
    // x1 = 7 is outside both zones. The variable still holds 1 from the call above, so the check
    // for 0 shows that a failing call overwrites it.
    const double beyond[3] = {0, 7, 0};
    EXPECT_FALSE(fed.maxPastDelay(beyond, 3, delay, 10));
    EXPECT_EQ(delay, 0);
}

TEST(FedFurtherTest, MaxPastDelayStaysInsideOneZone)
{
    // 0 <= x1 <= 1 and 2 <= x1 <= 3: going back from the second zone stops at
    // its lower bound, and the gap between them holds no valuation to start from.
    const fed_t gapped = fedWith(2, {{{1, 0, le(1)}}, {{0, 1, le(-2)}, {1, 0, le(3)}}});
    // From 2.5 the way back ends at 2, giving 0.5; from 3 it would be 1, but a limit of 0.25 cuts
    // it short. The value 2 lies in the second zone, yet on its lower bound, so no positive step
    // back exists and the result is false with delay 0. The values 1.5 and 3.5 lie in no zone.
    const struct
    {
        double x;
        double limit;
        bool found;
        double delay;
    } cases[] = {
        {2.5, 10, true, 0.5}, {3, 10, true, 1}, {3, 0.25, true, 0.25}, {0.75, 10, true, 0.75},
        {2, 10, false, 0},    {1.5, 10, false, 0}, {3.5, 10, false, 0},
    };
    for (const auto& c : cases) {
        const double values[2] = {0, c.x};
        double delay = -1;
        EXPECT_EQ(gapped.maxPastDelay(values, 2, delay, c.limit), c.found) << c.x;
        // Exact comparison works because all values and their differences are binary fractions
        // that a double holds without rounding.
        EXPECT_EQ(delay, c.delay) << c.x;
    }
}

TEST(FedFurtherTest, ListLevelOperations)
{
    RandomFeds random(67);
    fed_t fed = random.fed(3, 4);
    const std::vector<Matrix> before = matricesOf(fed);
    std::vector<const raw_bound_t*> matrices(fed.size());
    fed.matrixPointers(matrices.data());
    EXPECT_EQ(matrices[0], fed.front().getMatrix());

    // Sized before the cells are detached, since the federation is empty afterwards.
    std::vector<zone_link_t*> cells(fed.size());
    // This copy shares the zones with fed. It must keep its list when fed gives up its cells, and
    // it later serves as the unchanged reference for other.
    const fed_t shared = fed;
    ASSERT_EQ(fed.detachCells(cells.data()), 4u);
    EXPECT_TRUE(fed.isEmpty());
    EXPECT_EQ(matricesOf(shared), before);

    // Assembled lists may hold empty zone values until they are dropped.
    zone_link_t* emptyCell = newZoneLink(nullptr);
    // Placed second, so that dropping it means unlinking a cell from the middle of the list rather
    // than from an end.
    cells.insert(cells.begin() + 1, emptyCell);
    fed_t other = shared;
    EXPECT_EQ(other.attachCells(cells.data(), cells.size()), cells.back());
    // The federation held four zones before the call. Five rather than nine shows that the
    // attached cells replace the old list.
    EXPECT_EQ(other.size(), 5u);
    EXPECT_TRUE(other.someZoneEmpty());
    other.dropEmptyZones();
    EXPECT_FALSE(other.someZoneEmpty());
    EXPECT_EQ(matricesOf(other), before);
    EXPECT_EQ(matricesOf(shared), before);

    // The copy shares storage with the zone in the list, which is how removeStorage finds it. It
    // outlives the removal, so the same storage can be looked up again and must then be missing.
    const zone_t second = *++other.begin();
    EXPECT_TRUE(other.removeStorage(second));
    EXPECT_FALSE(other.holdsStorage(second));
    EXPECT_FALSE(other.removeStorage(second));
    EXPECT_EQ(other.size(), 3u);

    fed_t inner = fedWith(2, {{{1, 0, le(1)}}, {{0, 1, le(-3)}, {1, 0, le(4)}}, {{0, 1, le(-6)}, {1, 0, le(7)}}});
    // [0,1] lies inside [0,2] and [6,7] equals a zone of the argument, so both go; [3,4] is inside
    // neither and stays.
    inner.dropZonesInsideZonesOf(fedWith(2, {{{1, 0, le(2)}}, {{0, 1, le(-6)}, {1, 0, le(7)}}}));
    EXPECT_EQ(matricesOf(inner), matricesOf(fedWith(2, {{{0, 1, le(-3)}, {1, 0, le(4)}}})));
    // The argument is the object itself. Every zone is inside itself, so all must go even while
    // the list being read is the one being shortened.
    inner.dropZonesInsideZonesOf(inner);
    EXPECT_TRUE(inner.isEmpty());
}

TEST(FedFurtherTest, DimensionChangesActOnEachZone)
{
    RandomFeds random(71);
    const uint32_t oldSet[1] = {0b1111};
    // Bits are clock numbers: the old set is {0, 1, 2, 3} and the new one {0, 1, 3, 4}. Clock 2
    // goes and clock 4 comes, so the dimension stays 4 while the matrix indices shift.
    const uint32_t newSet[1] = {0b11011};
    // Each entry names the old clock that supplies the new one: new clock 1 takes old clock 2, and
    // new clock 2 has no predecessor. Old clocks 1 and 3 disappear.
    const uint32_t table[3] = {0, 2, NEW_CLOCK};
    for (int round = 0; round < 10; ++round) {
        const fed_t original = random.fed(4, 3);
        fed_t changed = original;
        int32_t position[32];
        changed.changeClockSet(oldSet, newSet, 1, position);
        fed_t resized = original;
        resized.resizeByTable(table, 3);
        std::vector<Matrix> expectedChanged;
        std::vector<Matrix> expectedResized;
        for (const zone_t& zone : original) {
            zone_t z = zone;
            int32_t zonePosition[32];
            z.changeClockSet(oldSet, newSet, 1, zonePosition);
            expectedChanged.emplace_back(z.getMatrix(), z.getMatrix() + 16);
            zone_t r = zone;
            r.resizeByTable(table, 3);
            expectedResized.emplace_back(r.getMatrix(), r.getMatrix() + 9);
            EXPECT_EQ(zonePosition[4], position[4]);
        }
        std::sort(expectedChanged.begin(), expectedChanged.end());
        std::sort(expectedResized.begin(), expectedResized.end());
        EXPECT_EQ(changed.getDimension(), 4u);
        EXPECT_EQ(matricesOf(changed), expectedChanged);
        EXPECT_EQ(resized.getDimension(), 3u);
        EXPECT_EQ(matricesOf(resized), expectedResized);
    }
    // Equal sets keep every zone and still number the clocks.
    for (const fed_t& original : {random.fed(4, 3), fed_t(4)}) {
        fed_t same = original;
        int32_t numbered[32];
        // The marker shows which entries are written. Clocks 2 and 5 are not in the set and keep
        // -7, while clocks 0, 1, 3 and 4 get the indices 0 to 3.
        std::fill(std::begin(numbered), std::end(numbered), -7);
        same.changeClockSet(newSet, newSet, 1, numbered);
        EXPECT_EQ(matricesOf(same), matricesOf(original));
        EXPECT_EQ(same.getDimension(), 4u);
        EXPECT_EQ(std::vector<int32_t>(numbered, numbered + 6), (std::vector<int32_t>{0, 1, -7, 2, 3, -7}));
    }
    fed_t empty(4);
    int32_t position[32];
    // There is no zone to change here, yet the positions must still be filled in: clock 4 is the
    // fourth clock of the new set and gets index 3.
    empty.changeClockSet(oldSet, newSet, 1, position);
    EXPECT_EQ(empty.getDimension(), 4u);
    EXPECT_EQ(position[4], 3);
    fed_t toUnit = random.fed(4, 2);
    const uint32_t onlyZero[1] = {1};
    toUnit.changeClockSet(oldSet, onlyZero, 1, position);
    // With only the reference clock left, both zones shrink to the same 1x1 matrix, so a single
    // zone must remain, and it is the shared unit zone.
    ASSERT_EQ(toUnit.size(), 1u);
    EXPECT_EQ(toUnit.front().rep(), zone_storage::unitZone().rep());
}

TEST(FedFurtherTest, RawFormsKeepExactlyTheRightPoints)
{
    RandomFeds random(73);
    for (uint32_t dim : {2u, 3u, 4u}) {
        for (int round = 0; round < 30; ++round) {
            // The range includes 0, so the raw operations also meet an empty federation.
            const fed_t a = random.fed(dim, static_cast<uint32_t>(random.random.uniform(0, 4)));
            const Matrix D = random.random.chance(0.5) ? random.zone(dim) : random.box(dim);
            const Matrix E = random.zone(dim);
            const auto inA = pointsOf(a);
            const auto inD = pointsOf(zone_t(D.data(), dim));
            const auto inE = pointsOf(zone_t(E.data(), dim));

            fed_t added = a;
            added |= D.data();
            EXPECT_TRUE(holdsExactly(added, [&](const Point& p) { return inA(p) || inD(p); }));
            fed_t subtracted = a;
            subtracted -= D.data();
            EXPECT_TRUE(wellFormed(subtracted));
            EXPECT_TRUE(holdsExactly(subtracted, [&](const Point& p) { return inA(p) && !inD(p); }));
            EXPECT_TRUE(holdsExactly(rawMinusRaw(E.data(), D.data(), dim),
                                     [&](const Point& p) { return inE(p) && !inD(p); }));
            EXPECT_TRUE(holdsExactly(zoneMinusRaw(zone_t(E.data(), dim), D.data()),
                                     [&](const Point& p) { return inE(p) && !inD(p); }));

            fed_t unbounded = a;
            unbounded.future();
            unbounded |= a;
            const fed_t onlyUnbounded = fed_t::unboundedZonesOf(unbounded);
            const fed_t onlyBounded = fed_t::boundedZonesOf(unbounded);
            for (const zone_t& zone : onlyUnbounded) {
                EXPECT_TRUE(dbm_no_upper_bounds(zone.getMatrix(), dim));
            }
            for (const zone_t& zone : onlyBounded) {
                EXPECT_FALSE(dbm_no_upper_bounds(zone.getMatrix(), dim));
            }
            // The two loops above pass trivially on an empty part. Joining the parts again catches
            // a zone that both selections left out.
            fed_t both = onlyUnbounded;
            both |= onlyBounded;
            EXPECT_EQ(both.compareExact(unbounded), RELATION_EQUAL);
        }
    }
    fed_t unconstrained = fedWith(3, {{{1, 0, le(2)}}});
    unconstrained -= zoneOf(3, {}).data();
    EXPECT_TRUE(unconstrained.isEmpty());
}

TEST(FedFurtherTest, PastOfDifferences)
{
    // x in [2,4] minus x in [3,5]: the past of [2,3) is [0,3).
    const fed_t fed = fedWith(2, {{{0, 1, le(-2)}, {1, 0, le(4)}}});
    const Matrix subtracted = zoneOf(2, {{0, 1, le(-3)}, {1, 0, le(5)}});
    const fed_t expected = fedWith(2, {{{1, 0, ls(3)}}});
    // Each form changes its federation in place, so the raw, zone and federation variants each
    // start from their own copy.
    fed_t byRaw = fed;
    byRaw.pastMinusRaw(subtracted.data());
    EXPECT_EQ(byRaw.compareExact(expected), RELATION_EQUAL);
    fed_t byZone = fed;
    byZone.pastMinusZone(zone_t(subtracted.data(), 2));
    EXPECT_EQ(byZone.compareExact(expected), RELATION_EQUAL);
    fed_t byFed = fed;
    byFed.pastMinusFed(fed_t(subtracted.data(), 2));
    EXPECT_EQ(byFed.compareExact(expected), RELATION_EQUAL);

    // A zone reaching above the subtracted part: it is left out.
    const Matrix below = zoneOf(2, {{0, 1, le(-1)}, {1, 0, le(3)}});
    fed_t shortcut = fed;
    shortcut.pastMinusRaw(below.data());
    // [2,4] minus [1,3] leaves (3,4], whose past is [0,4]. The past runs straight through the
    // subtracted interval, which is removed only before going back.
    EXPECT_EQ(shortcut.compareExact(fedWith(2, {{{1, 0, le(4)}}})), RELATION_EQUAL);

    fed_t gone = fed;
    gone.pastMinusFed(fed);
    EXPECT_TRUE(gone.isEmpty());

    // The pasts of the lower faces; a strict lower bound gives nothing.
    const fed_t faces = fedWith(2, {{{0, 1, le(-2)}, {1, 0, le(4)}}, {{0, 1, le(-6)}, {1, 0, le(7)}}});
    // The lower faces are the points 2 and 6, with pasts [0,2] and [0,6], so the union is [0,6]
    // and not [0,7].
    EXPECT_EQ(faces.pastOfLowerFaces().compareExact(fedWith(2, {{{1, 0, le(6)}}})), RELATION_EQUAL);
    EXPECT_TRUE(fedWith(2, {{{0, 1, ls(-2)}, {1, 0, le(4)}}}).pastOfLowerFaces().isEmpty());
}

TEST(FedFurtherTest, SuccessorsAgreeWithSampledDelays)
{
    RandomFeds random(79);
    int checked = 0;
    for (uint32_t dim : {2u, 3u}) {
        for (int round = 0; round < 60; ++round) {
            const fed_t good = random.fed(dim, static_cast<uint32_t>(random.random.uniform(1, 3)));
            const fed_t bad = random.fed(dim, static_cast<uint32_t>(random.random.uniform(1, 3)));
            fed_t successors = good;
            if (!successors.successorsAvoiding(bad)) {
                // A false result means that the successors were not computed, and the federation
                // must then be unchanged. Such rounds skip the point check.
                EXPECT_EQ(matricesOf(successors), matricesOf(good));
                continue;
            }
            ++checked;
            EXPECT_TRUE(wellFormed(successors));
            // The direction -1 makes the oracle search back in time from a sampled point for a
            // good one; the predecessor test below passes +1.
            EXPECT_TRUE(holdsExactly(successors, reachesAvoiding(good, bad, -1)))
                << "good" << showFed(good) << "\nbad" << showFed(bad);
        }
    }
    // Guards against a run in which nearly all of the 120 rounds return false and the point check
    // hardly happens.
    EXPECT_GT(checked, 20);

    fed_t noBad = fedWith(2, {{{0, 1, le(-1)}, {1, 0, le(2)}}});
    EXPECT_TRUE(noBad.successorsAvoiding(fed_t(2)));
    EXPECT_EQ(noBad.compareExact(fedWith(2, {{{0, 1, le(-1)}}})), RELATION_EQUAL);
    // Every starting point is itself bad, so nothing remains. The argument is also the object
    // being changed.
    fed_t self = noBad;
    EXPECT_TRUE(self.successorsAvoiding(self));
    EXPECT_TRUE(self.isEmpty());
}

TEST(FedFurtherTest, IncludedInPredecessorsAgreesWithSampledDelays)
{
    RandomFeds random(83);
    for (uint32_t dim : {2u, 3u}) {
        const Grid grid = fedGrid(dim);
        for (int round = 0; round < 60; ++round) {
            const fed_t q = random.fed(dim, static_cast<uint32_t>(random.random.uniform(1, 3)));
            const fed_t b = random.fed(dim, static_cast<uint32_t>(random.random.uniform(0, 3)));
            const auto pred = reachesAvoiding(q, b, +1);
            // Often a part of the predecessors, cut into other zones.
            fed_t p = q;
            p.predecessorsAvoiding(b);
            if (random.random.chance(0.5)) {
                // Intersecting can only shrink the predecessors, so inclusion should hold; the
                // other branch adds a zone that may reach outside them. Both answers therefore get
                // tested.
                p &= random.fed(dim, 2);
            } else {
                p |= random.fed(dim, 1);
            }
            bool expected = true;
            grid.forEach([&](const Point& point) {
                // The value is assigned, not accumulated, so the walk has to stop at the first
                // counterexample. Returning it asks for that; a later point would otherwise
                // overwrite the false.
                expected = !fedContains(p, point, grid.scale) || pred(point);
                return expected;
            });
            EXPECT_EQ(fed_t::includedInPredecessors(p, q, b), expected) << showFed(p) << showFed(q) << showFed(b);
        }
    }
    EXPECT_TRUE(fed_t::includedInPredecessors(fed_t(2), fed_t(2), fed_t(2)));
    const fed_t q = fedWith(2, {{{1, 0, le(3)}}});
    // With q also as the part to avoid, no point qualifies as a predecessor, so the non-empty q
    // cannot be included.
    EXPECT_FALSE(fed_t::includedInPredecessors(q, q, q));
}

TEST(FedFurtherTest, ReductionsKeepThePoints)
{
    struct Reduction
    {
        const char* name;
        std::function<void(fed_t&)> apply;
    };
    const Reduction reductions[] = {
        {"reduceExact", [](fed_t& f) { f.reduceExact(); }},
        {"reduceByComplement", [](fed_t& f) { f.reduceByComplement(); }},
        {"reduceByComponents", [](fed_t& f) { f.reduceByComponents(); }},
        {"mergeByGroups", [](fed_t& f) { f.mergeByGroups(); }},
    };
    RandomFeds random(89);
    for (const Reduction& reduction : reductions) {
        for (uint32_t dim : {2u, 3u, 4u}) {
            for (int round = 0; round < 25; ++round) {
                fed_t fed = random.fed(dim, static_cast<uint32_t>(random.random.uniform(1, 7)));
                if (random.random.chance(0.5)) {
                    // Subtracting cuts zones into adjoining pieces, which gives the reductions
                    // something to join.
                    fed -= random.fed(dim, 2);
                }
                // Taken before the reduction, as the points and the zone count must describe the
                // federation before it is changed in place.
                const auto points = pointsOf(fed);
                const uint64_t before = fed.size();
                reduction.apply(fed);
                ASSERT_TRUE(wellFormed(fed)) << reduction.name;
                EXPECT_TRUE(holdsExactly(fed, points)) << reduction.name;
                EXPECT_LE(fed.size(), before) << reduction.name;
            }
        }
    }

    // After reduceExact no zone is covered by the others.
    for (int round = 0; round < 20; ++round) {
        fed_t fed = random.fed(3, 6);
        fed.reduceExact();
        for (const zone_t& zone : fed) {
            fed_t others = fed;
            // The copy shares storage with fed, so exactly this zone is removed while the loop
            // goes on over the unchanged fed.
            others.removeStorage(zone);
            EXPECT_TRUE(fed.size() == 1 || !zone.coveredBy(others));
        }
    }

    // The two halves of a box become the box.
    fed_t halves = fedWith(3, {{{1, 0, le(3)}, {2, 0, le(6)}}, {{0, 1, le(-3)}, {1, 0, le(6)}, {2, 0, le(6)}}});
    halves.mergeByGroups();
    EXPECT_EQ(halves.size(), 1u);
}

}  // namespace
}  // namespace dbm
