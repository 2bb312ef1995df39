/*
 * Checks how three extrapolation filters pick constants for clocks and widen the zone of a passing
 * state with them. A test typically builds a small network, finishes it, lets prepare hand it and
 * an optional query to a filter, then reads the chosen constants or sends a zone through after.
 * Two of the filters hold their constants by location and refuse differences of clocks; the third
 * holds one constant per clock and splits a zone along the differences. Results are judged by
 * which constraints the widened zone still admits, or as whole sets against a second computation.
 */
#include "engine/filters/extrapolation_filters.h"

#include "base/exceptions.h"
#include "pipeline/property_keys.h"
#include "network_fixture.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace enginetest;

namespace {

// Entry of a clock that is compared with nothing. It is distinct from 0, which is a real constant
// and the entry of the reference clock.
constexpr int32_t none = ExtrapolationInfo::absent;

// Sets the properties first and initializes last, so the network must be finished before the call.
// A refused query throws out of here before the sink is connected. The query goes in by address
// and has to stay alive beside the filter.
template <class Filter>
void prepare(Filter& filter, Net& net, const ExtrapolationInfo* query = nullptr, Recorder* sink = nullptr)
{
    filter.setProperty(pipeline::keys::SYSTEM, net.system.get());
    if (query != nullptr) {
        filter.setProperty(pipeline::keys::EXPRESSION_INFO, query);
    }
    filter.initialize();
    if (sink != nullptr) {
        filter.connect(sink);
    }
}

/// The zone of a copy of the state with the given zone after one pass
/// through the filter.
template <class Filter>
dbm::fed_t after(Filter& filter, SymbolicState* state, const dbm::fed_t& zone)
{
    Recorder sink{false};
    filter.connect(&sink);
    // The filter gets a clone, so the caller's state keeps its own zone and can serve several
    // passes before its single release.
    SymbolicState* copy = state->clone();
    copy->zone = zone;
    Successor item{copy, EdgeVector::empty(), nullptr};
    EXPECT_TRUE(filter.put(&item));
    // A filter that passes nothing on makes at throw, which fails the test instead of reading past
    // the end. The sink ends with this call, so each pass connects its own.
    return sink.snapshots.at(0);
}

}  // namespace

// P.l0 bounds x by 5 from above, Q.l0 by 7; y is compared with nothing.
TEST(LocalExtrapolationFilterTest, JoinsTheBoundsOfTheCurrentLocations)
{
    Net net;
    const uint32_t x = net.clock("x");
    const uint32_t y = net.clock("y");
    auto p = net.process("P", 1);
    auto q = net.process("Q", 1);
    net.invariant(p, 0, upTo(x, 5));
    net.invariant(q, 0, upTo(x, 7));
    net.finish();
    LocalExtrapolationFilter local;
    prepare(local, net);
    using B = LocalExtrapolationFilter::Bound;
    // The list belongs to P's location alone and therefore shows 5. Q's 7 joins in only for a
    // state that is at both locations.
    auto list = local.boundsOf(p->locations[0]->id);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].clock, x);
    EXPECT_EQ(list[0].maximal, 5);
    (void)B{};

    // x = 6 stays exact (7 counts), y = 3 becomes every value.
    SymbolicState* s = net.initial();
    // An entry {i, j, b} bounds clock i minus clock j, with 0 as the reference clock: x - 0 <= 6
    // and 0 - x <= -6 together pin x to 6.
    const dbm::fed_t zone = zoneOf(*net.system, {{x, 0, dbm::boundLessEq(6)},
                                                 {0, x, dbm::boundLessEq(-6)},
                                                 {y, 0, dbm::boundLessEq(3)},
                                                 {0, y, dbm::boundLessEq(-3)}});
    const dbm::fed_t widened = after(local, s, zone);
    // No point below 6 and none above 6 leaves exactly x = 6. With the constant 5 alone, 6 would
    // lie beyond it, the zone would widen to x > 5, and both checks would fail.
    EXPECT_FALSE(widened.admits(x, 0, dbm::boundLess(6)));
    EXPECT_FALSE(widened.admits(0, x, dbm::boundLess(-6)));
    EXPECT_TRUE(widened.admits(0, y, dbm::boundLessEq(-1000)));
    EXPECT_TRUE(widened.admits(y, 0, dbm::LE_ZERO));
    s->release();
}

// P.l0: invariant x <= 8 and an edge guarded by x >= 2: lower 2, upper 8.
TEST(LULocalExtrapolationFilterTest, SeparateLowerAndUpperConstants)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 1);
    net.invariant(p, 0, upTo(x, 8));
    net.edge(p, 0, 0, EdgeSpec{}.clockGuard(from(x, 2)));
    net.finish();

    LULocalExtrapolationFilter lu;
    prepare(lu, net);
    auto list = lu.boundsOf(p->locations[0]->id);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].clock, x);
    EXPECT_EQ(list[0].lower, 2);
    EXPECT_EQ(list[0].upper, 8);

    LocalExtrapolationFilter local;
    prepare(local, net);
    SymbolicState* s = net.initial();
    const dbm::fed_t five = clockWithin(*net.system, x, 5, 5);
    // x <= 5 is above every lower bound (2): lower/upper drops it; the
    // maximal constant 8 keeps it.
    EXPECT_TRUE(after(lu, s, five).admits(0, x, dbm::boundLessEq(-100)));
    // The constraint asks for x >= 100. The single constant is the larger of 2 and 8, and 5 lies
    // within 8, so the upper bound of x stays.
    EXPECT_FALSE(after(local, s, five).admits(0, x, dbm::boundLessEq(-100)));
    s->release();
}

// With the switch off, x gets 8 as both constants, where the separate ones would be 2 and 8. The
// time clock is the exception and keeps the query's 2 and 9 apart.
TEST(LULocalExtrapolationFilterTest, WithoutLowerUpperEveryClockButTheTimeClockTakesTheLarger)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 1);
    net.invariant(p, 0, upTo(x, 8));
    net.edge(p, 0, 0, EdgeSpec{}.clockGuard(from(x, 2)));
    net.finish();
    ExtrapolationInfo query;
    const uint32_t time = net.system->timeClockIndex;
    query.updateLower(time, 2);
    query.updateUpper(time, 9);

    LULocalExtrapolationFilter lu;
    const bool wanted = false;
    // Has to be set ahead of prepare, which ends by initializing the filter.
    lu.setProperty(pipeline::keys::EXTRAPOLATE_LU, &wanted);
    prepare(lu, net, &query);
    LocalExtrapolationFilter local;
    prepare(local, net, &query);

    const auto luList = lu.boundsOf(p->locations[0]->id);
    const auto localList = local.boundsOf(p->locations[0]->id);
    // Two entries: x from the model, and the time clock, which the query bounds whatever the
    // location.
    ASSERT_EQ(luList.size(), 2u);
    ASSERT_EQ(localList.size(), 2u);
    // Comparing entry by entry relies on both filters listing the clocks in the same order.
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(luList[k].clock, localList[k].clock);
        if (luList[k].clock == time) {
            EXPECT_EQ(luList[k].lower, 2);
            EXPECT_EQ(luList[k].upper, 9);
        } else {
            EXPECT_EQ(luList[k].lower, localList[k].maximal);
            EXPECT_EQ(luList[k].upper, localList[k].maximal);
        }
    }
    SymbolicState* s = net.initial();
    const dbm::fed_t five = clockWithin(*net.system, x, 5, 5);
    // A lower constant of 2 would make the first filter drop the upper bound of x = 5, and the
    // sets would differ; with 8 on both sides they agree.
    EXPECT_TRUE(sameSet(after(lu, s, five), after(local, s, five)));
    s->release();
}

// A query that compares two clocks must stop both local filters during preparation, before a state
// can reach them.
TEST(LocalExtrapolationFiltersTest, DifferenceConstraintsAreRefused)
{
    Net net;
    const uint32_t x = net.clock("x");
    const uint32_t y = net.clock("y");
    net.process("P", 1);
    net.finish();
    ExtrapolationInfo query;
    query.addDifference(x, y, dbm::boundLess(3));
    LocalExtrapolationFilter local;
    LULocalExtrapolationFilter lu;
    for (auto run : {std::function<void()>{[&] { prepare(local, net, &query); }},
                     std::function<void()>{[&] { prepare(lu, net, &query); }}}) {
        // Caught by hand so that the message can be compared too. A missing exception is only
        // recorded, so the loop still goes on to the second filter.
        try {
            run();
            ADD_FAILURE() << "no exception";
        } catch (const RuntimeException& e) {
            EXPECT_STREQ(e.what(), "$Local_extrapolation_is_used_with_diagonal_constraints");
        }
    }
}

TEST(ExtrapolationFilterTest, OneConstantPerClockAndTheDifferenceConstraintsKept)
{
    Net net;
    const uint32_t x = net.clock("x");
    const uint32_t y = net.clock("y");
    const uint32_t z = net.clock("z");
    auto p = net.process("P", 2);
    net.invariant(p, 0, upTo(x, 5));
    net.edge(p, 0, 1, EdgeSpec{}.clockGuard(difference(x, y, 3)));
    net.finish();
    ExtrapolationInfo query;
    query.updateUpper(y, 4);
    ExtrapolationFilter global;
    prepare(global, net, &query);
    const std::vector<int32_t>& max = global.maximalBounds();
    // Five entries: the reference clock, x, y, z and the time clock.
    ASSERT_EQ(max.size(), 5u);
    EXPECT_EQ(max[0], 0);
    EXPECT_EQ(max[x], 5);
    EXPECT_EQ(max[y], 4);
    EXPECT_EQ(max[z], none) << "compared with nothing";
    ASSERT_EQ(global.differenceConstraints().size(), 1u);

    // A zone that x - y < 3 cuts is extrapolated side by side, each side
    // held again afterwards.
    SymbolicState* s = net.initial();
    // Here x - y runs from 0 to 10 and y is at least 20, so the cut at 3 goes through the zone
    // while x and y both lie beyond their constants 5 and 4.
    const dbm::fed_t zone = zoneOf(*net.system, {{x, y, dbm::boundLessEq(10)},
                                                 {y, x, dbm::LE_ZERO},
                                                 {0, y, dbm::boundLessEq(-20)}});
    dbm::fed_t expected{zone.getDimension()};
    // The sides complement each other: y - x <= -3 means x - y >= 3, so the value 3 belongs to the
    // second side only and no point is lost.
    for (const dbm::diff_constraint_t side : {dbm::diff_constraint_t{x, y, dbm::boundLess(3)},
                                              dbm::diff_constraint_t{y, x, dbm::boundLessEq(-3)}}) {
        dbm::fed_t piece = zone;
        piece.addConstraint(side);
        piece.extrapolateByMaxSimple(max.data());
        // Extrapolation can widen a piece across the cut, because both clocks are past their
        // constants; adding the side again takes those points away before the union.
        piece.addConstraint(side);
        expected |= piece;
    }
    const dbm::fed_t result = after(global, s, zone);
    EXPECT_TRUE(sameSet(result, expected));
    EXPECT_TRUE(result.admits(y, 0, dbm::boundLessEq(5))) << "y >= 20 lies beyond its constant 4";
    EXPECT_FALSE(result.admits(y, 0, dbm::boundLessEq(4)));
    s->release();
}

// A bare system has no time clock either, so index 0 with its constant 0 is all that remains.
TEST(ExtrapolationFilterTest, AModelWithoutClocksStillHasTheReferenceClock)
{
    auto system = std::make_shared<System>();
    ExtrapolationFilter global;
    global.setProperty(pipeline::keys::SYSTEM, system.get());
    global.initialize();
    EXPECT_EQ(global.clockCount, 1u);
    EXPECT_EQ(global.maximalBounds(), (std::vector<int32_t>{0}));
}

// The fastest-trace search bounds the time clock by the largest constant and
// reads only its earliest value: its upper bounds go, so that a time that
// grows apart from the model's clocks does not make every zone new, while
// its lower bounds stay and the model's clocks are extrapolated as before.
TEST(ExtrapolationFilterTest, TheFastestTraceKeepsOnlyLowerBoundsOfTheTimeClock)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 1);
    net.invariant(p, 0, upTo(x, 5));
    net.finish();
    const uint32_t time = net.system->timeClockIndex;
    ExtrapolationInfo fastest;
    // So large a constant would by itself keep both bounds of the time clock; that the upper one
    // goes shows the separate treatment.
    fastest.updateUpper(time, dbm::MAX_CONSTANT);
    ExtrapolationFilter global;
    prepare(global, net, &fastest);

    // 3 <= t - x <= 7, x <= 4, and x >= 8 elsewhere (beyond x's constant).
    SymbolicState* s = net.initial();
    const dbm::fed_t entered = zoneOf(*net.system, {{time, x, dbm::boundLessEq(7)},
                                                    {x, time, dbm::boundLessEq(-3)},
                                                    {x, 0, dbm::boundLessEq(4)}});
    const dbm::fed_t widened = after(global, s, entered);
    // Asks for t - x >= 100, far above the 7 the zone came in with.
    EXPECT_TRUE(widened.admits(x, time, dbm::boundLessEq(-100))) << "t - x loses its upper bound";
    EXPECT_FALSE(widened.admits(time, x, dbm::boundLess(3))) << "t - x keeps its lower bound";
    EXPECT_FALSE(widened.admits(0, x, dbm::boundLess(-4))) << "x keeps its bound within its constant";

    const dbm::fed_t late = zoneOf(*net.system, {{0, x, dbm::boundLessEq(-8)}, {0, time, dbm::boundLessEq(-20)}});
    const dbm::fed_t lateWidened = after(global, s, late);
    EXPECT_TRUE(lateWidened.admits(0, x, dbm::boundLessEq(-100))) << "x beyond its constant";
    EXPECT_TRUE(lateWidened.admits(x, 0, dbm::boundLess(6))) << "x > 5 is all that is left of x >= 8";
    EXPECT_FALSE(lateWidened.admits(x, 0, dbm::boundLessEq(5)));
    EXPECT_FALSE(lateWidened.admits(time, 0, dbm::boundLess(20))) << "the earliest time stays 20";
    s->release();
}
