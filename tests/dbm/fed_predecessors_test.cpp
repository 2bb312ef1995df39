/*
 * Checks how federations behave under time delay: predecessors that avoid bad zones, boundaries,
 * entry delays, delay windows, extrapolation and splitting by constraints. Worked cases use one
 * clock, where a zone is an interval, and compare with results written by hand. Random cases
 * compare either with a predicate evaluated point by point or with the raw matrix functions run on
 * each zone. Operations that change a federation in place run on a copy, so that the original can
 * still serve as the reference.
 */
#include "dbm/fed.h"

#include "dbm/extrapolation.h"
#include "dbm/transform.h"
#include "tests/dbm/support/fed_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace dbm {
namespace {

using namespace testing;

constexpr double INF = std::numeric_limits<double>::infinity();

/// One clock in a range.
std::vector<diff_constraint_t> span(raw_bound_t lower, raw_bound_t upper)
{
    // Index 0 is the reference, so the lower bound is an upper bound on 0 - x and goes in negated:
    // 2 <= x <= 3 is span(le(-2), le(3)).
    return {{0, 1, lower}, {1, 0, upper}};
}

fed_t spans(const std::vector<std::pair<raw_bound_t, raw_bound_t>>& list)
{
    std::vector<std::vector<diff_constraint_t>> zones;
    for (auto [lower, upper] : list) {
        zones.push_back(span(lower, upper));
    }
    return fedWith(2, zones);
}

TEST(FedPredecessorsTest, WorkedExamples)
{
    // Good x <= 5, bad 2 <= x <= 3: x < 2 or 3 < x <= 5.
    const fed_t good = spans({{le(0), le(5)}});
    // Starts in [2,3] already stand in the bad zone and drop out. The other points up to 5 are
    // good with zero delay. The bad zone is closed, so both cut edges become strict.
    const fed_t expected = spans({{le(0), ls(2)}, {ls(-3), le(5)}});
    const zone_t bad = zoneWith(2, span(le(-2), le(3)));
    const Matrix badRaw = zoneOf(2, span(le(-2), le(3)));

    struct Case
    {
        const char* name;
        std::function<void(fed_t&)> apply;
    };
    // Each entry must reach the same set, whichever overload it uses. The two-zone bad federation
    // comes in both orders, so the result may not depend on which bad zone is handled first.
    const Case cases[] = {
        {"zone", [&](fed_t& f) { f.predecessorsAvoidingZone(bad); }},
        {"raw", [&](fed_t& f) { f.predecessorsAvoidingRaw(badRaw.data(), 2); }},
        {"federation of one", [&](fed_t& f) { f.predecessorsAvoiding(fed_t(bad)); }},
        // A second bad zone that the past of the good zone never meets.
        {"federation", [&](fed_t& f) { f.predecessorsAvoiding(spans({{le(-2), le(3)}, {le(-7), le(8)}})); }},
        {"federation, other order",
         [&](fed_t& f) { f.predecessorsAvoiding(spans({{le(-7), le(8)}, {le(-2), le(3)}})); }},
    };
    for (const Case& c : cases) {
        fed_t result = good;
        c.apply(result);
        // compareExact compares the points covered, not the list of zones, so a result cut into
        // other pieces still passes.
        EXPECT_EQ(result.compareExact(expected), RELATION_EQUAL) << c.name << showFed(result);
        EXPECT_TRUE(wellFormed(result)) << c.name;
    }

    // Here the same object is both the good set and the bad set, so it is read as an argument
    // while it is being changed. Each good point is also bad, so nothing is left but the
    // dimension.
    fed_t self = good;
    self.predecessorsAvoiding(self);
    EXPECT_TRUE(self.isEmpty());
    EXPECT_EQ(self.getDimension(), 2u);

    // With nothing to avoid, the result is the plain past: [3,5] grows down to 0, as clocks are
    // not negative, and keeps its upper bound 5.
    fed_t noBad = spans({{le(-3), le(5)}});
    noBad.predecessorsAvoiding(fed_t(2));
    EXPECT_EQ(noBad.compareExact(spans({{le(0), le(5)}})), RELATION_EQUAL);
    fed_t noBadZone = spans({{le(-3), le(5)}});
    noBadZone.predecessorsAvoidingZone(zone_t::empty(2));
    EXPECT_EQ(noBadZone.compareExact(spans({{le(0), le(5)}})), RELATION_EQUAL);

    // The past of the good zone meets no bad zone: the whole past.
    fed_t untouched = spans({{le(-1), le(2)}});
    untouched.predecessorsAvoiding(spans({{le(-4), le(5)}, {le(-7), le(8)}}));
    EXPECT_EQ(untouched.compareExact(spans({{le(0), le(2)}})), RELATION_EQUAL);

    fed_t empty(2);
    empty.predecessorsAvoiding(spans({{le(-4), le(5)}, {le(-7), le(8)}}));
    EXPECT_TRUE(empty.isEmpty());
}

TEST(FedPredecessorsTest, PredecessorsAgreeWithSampledDelays)
{
    RandomFeds random(43);
    for (uint32_t dim : {2u, 3u}) {
        for (int round = 0; round < 50; ++round) {
            const fed_t good = random.fed(dim, static_cast<uint32_t>(random.random.uniform(1, 3)));
            // The count must stay at least 1, because bad.front() is read at the end of the round.
            const fed_t bad = random.fed(dim, static_cast<uint32_t>(random.random.uniform(1, 3)));
            // A restriction closed under delay keeps the exact meaning.
            Matrix R = random.zone(dim);
            // Delay removes the upper bounds, so a point in R stays in R for as long as time
            // passes. The simple conjunction pred(p) && inR(p) used below relies on this: with
            // another R, a path could leave R before it reaches the good set.
            dbm_delay(R.data(), dim);
            const auto inR = pointsOf(zone_t(R.data(), dim));
            const auto pred = reachesAvoiding(good, bad, +1);

            fed_t result = good;
            result.predecessorsAvoiding(bad);
            // A fatal check, since asking a malformed federation about its points would tell
            // nothing.
            ASSERT_TRUE(wellFormed(result));
            EXPECT_TRUE(holdsExactly(result, pred)) << "good" << showFed(good) << "\nbad" << showFed(bad);

            fed_t restricted = good;
            restricted.predecessorsAvoiding(bad, R.data());
            EXPECT_TRUE(holdsExactly(restricted, [&](const Point& p) { return pred(p) && inR(p); }));

            fed_t single = good;
            single.predecessorsAvoidingZone(bad.front());
            EXPECT_TRUE(holdsExactly(single, reachesAvoiding(good, fed_t(bad.front()), +1)));
        }
    }
}

TEST(FedPredecessorsTest, ZoneMinusZone)
{
    const zone_t a = zoneWith(3, {{1, 0, le(4)}, {2, 0, le(4)}});
    // b is the square [1,2] x [1,2] strictly inside a, which is [0,4] x [0,4]. What remains
    // surrounds a hole, so no single zone can hold the result.
    const zone_t b = zoneWith(3, {{0, 1, le(-1)}, {1, 0, le(2)}, {0, 2, le(-1)}, {2, 0, le(2)}});
    const fed_t difference = zoneMinusZone(a, b);
    EXPECT_TRUE(holdsExactly(difference, [&](const Point& p) { return pointsOf(a)(p) && !pointsOf(b)(p); }));
    EXPECT_TRUE(zoneMinusZone(a, a).isEmpty());
    EXPECT_TRUE(zoneMinusZone(zone_t::empty(3), a).isEmpty());
    // The dimension has to come from the empty operand, as there is no zone in the result to read
    // it from.
    EXPECT_EQ(zoneMinusZone(zone_t::empty(3), a).getDimension(), 3u);
    // Equal rep() values mean that the zone itself comes back, not an equal copy. This holds for
    // an empty subtrahend and, on the next line, for one that misses b: b has x <= 2 and the other
    // zone x > 5.
    EXPECT_EQ(zoneMinusZone(a, zone_t::empty(3)).front().rep(), a.rep());
    EXPECT_EQ(zoneMinusZone(b, zoneWith(3, {{0, 1, ls(-5)}})).front().rep(), b.rep());
    EXPECT_TRUE(zoneMinusZone(zone_storage::unitZone(), zone_storage::unitZone()).isEmpty());
}

TEST(FedPredecessorsTest, Boundaries)
{
    struct Case
    {
        const char* name;
        fed_t fed;
        fed_t lower;
        fed_t upper;
    };
    const fed_t one(zone_storage::unitZone());
    // Columns are the federation, its lower boundary and its upper boundary. A strict bound gives
    // no boundary, because its limit is not in the zone: (1,3] has only the upper point 3. The
    // boundary belongs to the union, not to each zone: for [0,1] and [1,2] the shared point 1
    // appears on neither side, which leaves 0 and 2.
    const Case cases[] = {
        {"[1,3]", spans({{le(-1), le(3)}}), spans({{le(-1), le(1)}}), spans({{le(-3), le(3)}})},
        {"(1,3)", spans({{ls(-1), ls(3)}}), fed_t(2), fed_t(2)},
        {"(1,3]", spans({{ls(-1), le(3)}}), fed_t(2), spans({{le(-3), le(3)}})},
        {"[0,1] and [1,2]", spans({{le(0), le(1)}, {le(-1), le(2)}}), spans({{le(0), le(0)}}),
         spans({{le(-2), le(2)}})},
        {"empty", fed_t(3), fed_t(3), fed_t(3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.fed.lowerBoundary().compareExact(c.lower), RELATION_EQUAL) << c.name;
        EXPECT_EQ(c.fed.upperBoundary().compareExact(c.upper), RELATION_EQUAL) << c.name;
    }
    // Without clocks a delay changes nothing. The single point is its own lower boundary, and no
    // bound ends the delay, so the upper boundary is empty.
    EXPECT_EQ(one.lowerBoundary().rep(), one.rep());
    EXPECT_TRUE(one.upperBoundary().isEmpty());

    // Two clocks: the lower faces of a box are its two sides at the lower bounds.
    const fed_t box = fedWith(3, {{{0, 1, le(-1)}, {1, 0, le(3)}, {0, 2, le(-1)}, {2, 0, le(3)}}});
    const Grid grid = fedGrid(3);
    // Grid coordinates are clock values times grid.scale, so grid.scale stands for the value 1.
    // The two sides meet in a corner and form an L, which is not convex.
    EXPECT_TRUE(holdsExactly(box.lowerBoundary(), [&](const Point& p) {
        return pointsOf(box)(p) && (p[1] == grid.scale || p[2] == grid.scale);
    }));
}

TEST(FedPredecessorsTest, EntryDelay)
{
    const fed_t fed = spans({{le(-1), le(2)}, {ls(-3), le(4)}});
    struct Case
    {
        double x;
        bool reached;
        double delay;
        // The exact distance to the bound, while delay is a value that really lands inside. They
        // differ when the bound is strict: from 2.5 to (3,4] the distance is 0.5, but a delay of
        // 0.5 would stop on the excluded 3, so 2e-6 is added.
        double distance;
        bool strict;
    };
    const Case cases[] = {
        {1.5, true, 0, 0, false},
        {0, true, 1, 1, false},
        {2.5, true, 0.5 + 2e-6, 0.5, true},
        {5, false, INF, INF, true},
    };
    for (const Case& c : cases) {
        const double values[2] = {0, c.x};
        // No valid result is -1, so an output that was not written shows up as a mismatch.
        double delay = -1;
        double distance = -1;
        bool strict = false;
        EXPECT_EQ(fed.entryDelay(values, 2, delay, &distance, &strict), c.reached) << c.x;
        // Infinities get their own branch because infinity minus infinity is not a number and has
        // no meaningful tolerance.
        if (std::isinf(c.delay)) {
            EXPECT_TRUE(std::isinf(delay) && std::isinf(distance)) << c.x;
        } else {
            // The tolerance lies far below the 2e-6 step, so a missing step would still be
            // noticed.
            EXPECT_NEAR(delay, c.delay, 1e-9) << c.x;
            EXPECT_NEAR(distance, c.distance, 1e-12) << c.x;
        }
        EXPECT_EQ(strict, c.strict) << c.x;
    }
    double delay = 0;
    const double values[2] = {0, 0};
    // An empty federation is never reached: the call returns false and the delay is infinite, also
    // without the optional outputs.
    EXPECT_FALSE(fed_t(2).entryDelay(values, 2, delay));
    EXPECT_TRUE(std::isinf(delay));
    const double origin[1] = {0};
    EXPECT_TRUE(fed_t(zone_storage::unitZone()).entryDelay(origin, 1, delay));
    EXPECT_EQ(delay, 0);
}

TEST(FedPredecessorsTest, DelayWindow)
{
    struct Case
    {
        const char* name;
        fed_t fed;
        double x;
        bool reached;
        double entry;
        double exit;
        // Exact distance to the end of the window, while exit is a delay that still lies inside.
        // Before a strict bound at distance 2, exit is 2 - 2e-6. At distance 1e-6 that step would
        // give a negative delay, so a step of 2e-7 is used and exit is 1e-6 - 2e-7 = 8e-7.
        double exitDistance;
        bool exitStrict;
    };
    // From 0, the window runs on from one zone into the next when both contain the point 2, so
    // [1,2] and [2,4] end at 4. When one of them excludes 2, the window ends there, even though
    // the union has no gap. Out of reach is reported as entry infinity and exit 0, an empty
    // window.
    const Case cases[] = {
        {"[1,2] and [2,4]", spans({{le(-1), le(2)}, {le(-2), le(4)}}), 0, true, 1, 4, 4, false},
        {"[1,2] and (2,4]", spans({{le(-1), le(2)}, {ls(-2), le(4)}}), 0, true, 1, 2, 2, false},
        {"[1,2) and [2,4]", spans({{le(-1), ls(2)}, {le(-2), le(4)}}), 0, true, 1, 2 - 2e-6, 2, true},
        {"[1,2] and [2,inf)", spans({{le(-1), le(2)}, {le(-2), RAW_INF}}), 0, true, 1, INF, INF, true},
        // 1e-6 below a strict bound: the step of 2e-6 is retried ten times smaller.
        {"[0,2) from just below 2", spans({{le(0), ls(2)}}), 2 - 1e-6, true, 0, 8e-7, 1e-6, true},
        {"out of reach", spans({{le(-1), le(2)}}), 3, false, INF, 0, 0, false},
    };
    for (const Case& c : cases) {
        const double values[2] = {0, c.x};
        double entry = -1;
        double exit = -1;
        double entryDistance = -1;
        // The flags start as true so that an expected false has to be written by the call.
        bool entryStrict = true;
        double exitDistance = -1;
        bool exitStrict = true;
        EXPECT_EQ(c.fed.delayWindow(values, 2, entry, exit, &entryDistance, &entryStrict, &exitDistance, &exitStrict),
                  c.reached)
            << c.name;
        // The expected entries are 0, 1 or infinity. They compare exactly, and infinity equals
        // itself, so no tolerance or separate branch is needed.
        EXPECT_EQ(entry, c.entry) << c.name;
        if (std::isinf(c.exit)) {
            EXPECT_TRUE(std::isinf(exit)) << c.name;
            EXPECT_TRUE(std::isinf(exitDistance)) << c.name;
        } else {
            EXPECT_NEAR(exit, c.exit, 1e-9) << c.name;
            EXPECT_NEAR(exitDistance, c.exitDistance, 1e-12) << c.name;
        }
        EXPECT_EQ(exitStrict, c.exitStrict) << c.name;
    }
    // Without the optional outputs the window is the same.
    const double values[2] = {0, 0};
    double entry = 0;
    double exit = 0;
    EXPECT_TRUE(spans({{le(-1), le(2)}, {le(-2), le(4)}}).delayWindow(values, 2, entry, exit));
    EXPECT_EQ(exit, 4);
}

TEST(FedPredecessorsTest, ExtrapolationActsOnEachZone)
{
    RandomFeds random(47);
    const uint32_t dim = 4;
    const int32_t max[4] = {0, 2, 3, -CONST_INF};
    const int32_t lower[4] = {0, 1, 3, 2};
    const int32_t upper[4] = {0, 2, -CONST_INF, 1};
    for (int round = 0; round < 20; ++round) {
        const fed_t original = random.fed(dim, 4);
        // Builds the reference by applying a raw matrix function to a copy of each zone. The
        // result is sorted, so the order of zones does not matter, but their number does: a
        // federation that merged or dropped zones here would fail.
        const auto zoneWise = [&](const std::function<void(raw_matrix)>& apply) {
            std::vector<Matrix> result;
            for (const zone_t& zone : original) {
                Matrix D(zone.getMatrix(), zone.getMatrix() + dim * dim);
                apply(D.data());
                result.push_back(D);
            }
            std::sort(result.begin(), result.end());
            return result;
        };
        fed_t byMax = original;
        byMax.extrapolateByMax(max);
        // The reference is the diagonal variant of the raw function, unlike splitByConstraints
        // below, which is held against plain dbm_extrapolate_max.
        EXPECT_EQ(matricesOf(byMax), zoneWise([&](raw_matrix D) { dbm_extrapolate_max_diagonal(D, dim, max); }));
        fed_t byLowerUpper = original;
        byLowerUpper.extrapolateByLowerUpper(lower, upper);
        EXPECT_EQ(matricesOf(byLowerUpper),
                  zoneWise([&](raw_matrix D) { dbm_extrapolate_lu_diagonal(D, dim, lower, upper); }));
    }
}

TEST(FedPredecessorsTest, SplitByConstraints)
{
    RandomFeds random(53);
    const uint32_t dim = 3;
    const int32_t max[3] = {0, 2, 1};
    for (int round = 0; round < 30; ++round) {
        const fed_t original = random.fed(dim, 3);

        // No constraint: plain extrapolation, then merging.
        fed_t plain = original;
        plain.splitByConstraints(nullptr, nullptr, max);
        fed_t expected(dim);
        for (const zone_t& zone : original) {
            Matrix D(zone.getMatrix(), zone.getMatrix() + dim * dim);
            dbm_extrapolate_max(D.data(), dim, max);
            expected |= fed_t(D.data(), dim);
        }
        EXPECT_EQ(plain.compareExact(expected), RELATION_EQUAL);

        // With diagonal constraints each side of them is extrapolated on its
        // own and cut back to that side.
        const diff_constraint_t constraints[] = {{1, 2, le(1)}, {2, 1, ls(0)}};
        fed_t split = original;
        split.splitByConstraints(std::begin(constraints), std::end(constraints), max);
        ASSERT_TRUE(wellFormed(split));
        fed_t sides(dim);
        for (const zone_t& zone : original) {
            // Bit k of pattern picks the side of constraint k, so the four patterns split the zone
            // into disjoint pieces that together cover it. Pattern 3 asks for x1 - x2 > 1 and x1
            // <= x2 at once and is always empty.
            for (int pattern = 0; pattern < 4; ++pattern) {
                std::vector<diff_constraint_t> chosen;
                for (int k = 0; k < 2; ++k) {
                    const diff_constraint_t& c = constraints[k];
                    // The other side of a constraint swaps the clocks and negates the bound: x1 -
                    // x2 <= 1 becomes x2 - x1 < -1. Strictness flips too, so no point lies on both
                    // sides or on neither.
                    chosen.push_back((pattern >> k) & 1 ? diff_constraint_t{c.j, c.i, boundNegation(c.bound)} : c);
                }
                zone_t piece = zone;
                // A zone may lie wholly on one side of a constraint. The empty piece must be
                // skipped before it reaches the extrapolation.
                if (!piece.constrainAll(chosen.data(), chosen.size())) {
                    continue;
                }
                // Extrapolation can loosen the piece past the chosen diagonals, so the same
                // constraints are applied again below. Without that second cut, points from the
                // other side would slip into the union.
                dbm_extrapolate_max(piece.getWritable(), dim, max);
                if (piece.constrainAll(chosen.data(), chosen.size())) {
                    sides |= piece;
                }
            }
        }
        EXPECT_EQ(split.compareExact(sides), RELATION_EQUAL) << showFed(original);
    }
}

}  // namespace
}  // namespace dbm
