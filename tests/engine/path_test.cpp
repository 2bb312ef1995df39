/*
 * Exercises delays over clock valuations, back to a zone's lower bounds and forward into a zone,
 * and the chain of nodes that makes up a path. States come from the clocks fixture's pool: a test
 * that uses a bare state releases it itself, while a path node gives its state back when it dies.
 * Nodes own their parents, so holding the last one holds the path.
 */
#include "dbm/bound.h"
#include "engine/trace/path.h"
#include "state_fixture.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using testing_states::Clocks;
using testing_states::clockX;
using testing_states::clockY;
using testing_states::dimension;

// Index 0 is the reference that stays at 0, so the entry reads 0 - x < -lower, that is x > lower.
dbm::fed_t strictlyAbove(int32_t lower)
{
    return Clocks::zone({{0, clockX, dbm::boundLess(-lower)}});
}

TEST(BackDelay, MovesBackToTheLowerBoundsWithinTheMargin)
{
    struct Case
    {
        const char* name;
        dbm::fed_t zone;
        double x;
        double margin;
        double delay;
    };
    // The slack is x minus its lower bound. For x > 1 at 1.3 it is 0.3, within the margin of 0.5,
    // so half of it is taken and x stays off the excluded bound; at 3.0 it is 2.0, and 2.0 - 0.5 =
    // 1.5. A bound that belongs to the zone is reached whatever the margin: 5 - 2 = 3.
    const std::vector<Case> cases{
        {"strict bound, slack not above the margin: halved", strictlyAbove(1), 1.3, 0.5, 0.15},
        {"strict bound, larger slack: less the margin", strictlyAbove(1), 3.0, 0.5, 1.5},
        {"non-strict bound: all the way", Clocks::xWithin(2, 10), 5.0, 0.5, 3.0},
        {"already at the bound", Clocks::xWithin(2, 10), 2.0, 0.5, 0.0},
        {"unconstrained: to zero", Clocks::xWithin(0, 10), 4.0, 0.25, 4.0},
    };
    for (const Case& c : cases) {
        Clocks clocks;
        SymbolicState* state = clocks.state(c.zone);
        // y and the time clock run along with x and are far from their bounds.
        std::vector<double> valuation{0.0, c.x + 10, c.x, c.x + 20};
        const double delay = backDelay(*state, *clocks.system, valuation.data(), c.margin);
        EXPECT_DOUBLE_EQ(delay, c.delay) << c.name;
        EXPECT_DOUBLE_EQ(valuation[clockX], c.x - c.delay) << c.name;
        EXPECT_DOUBLE_EQ(valuation[clockY], c.x + 20 - c.delay) << c.name;
        EXPECT_DOUBLE_EQ(valuation[0], 0.0) << c.name;
        state->release();
    }
}

TEST(Path, LinkFromRootAndLength)
{
    Clocks clocks;
    auto first = std::make_shared<Path>(nullptr, EdgeVector::empty(), clocks.state(Clocks::xWithin(0, 1)));
    auto second = std::make_shared<Path>(first, EdgeVector::empty(), clocks.state(Clocks::xWithin(0, 2)));
    auto third = std::make_shared<Path>(second, EdgeVector::empty(), clocks.state(Clocks::xWithin(0, 3)));
    // The constructor is given the parent only; this call fills in the next links and returns the
    // root.
    EXPECT_EQ(Path::linkFromRoot(third.get()), first.get());
    EXPECT_EQ(first->next, second.get());
    EXPECT_EQ(second->next, third.get());
    EXPECT_EQ(third->next, nullptr);
    EXPECT_EQ(third->length(), 3u);

    // The last node keeps the whole path and its states; they go back to the
    // pool with it.
    first.reset();
    second.reset();
    EXPECT_EQ(clocks.pooled().size(), 0u);
    third.reset();
    EXPECT_EQ(clocks.pooled().size(), 3u);
}

TEST(Path, VeryLongPathsAreDestroyedWithoutDeepRecursion)
{
    // Nodes without states: only the chain of parents matters here.
    std::shared_ptr<Path> last;
    // Each node owns the one before it and last is the only outside owner, so the reset below
    // frees the whole chain at once. Nested destructor calls would need stack space for every
    // node.
    for (int i = 0; i < 300000; ++i) {
        last = std::make_shared<Path>(last, EdgeVector::empty(), nullptr);
    }
    EXPECT_EQ(last->length(), 300000u);
    last.reset();
}

TEST(Path, StabilizeBackwardKeepsWhatCanReachTheNextNode)
{
    Clocks clocks;
    auto first = std::make_shared<Path>(nullptr, EdgeVector::empty(), clocks.state(Clocks::xWithin(0, 10)));
    auto second = std::make_shared<Path>(first, EdgeVector::empty(), clocks.state(Clocks::xWithin(5, 7)));
    // Time only raises x and the empty edge vector resets nothing, so from x = 8 the zone [5, 7]
    // is out of reach.
    Path::stabilizeBackward(second.get());
    // Waiting from x <= 7 reaches [5, 7]; the last node stays as it was.
    EXPECT_EQ(first->state->zone.compareByZones(Clocks::xWithin(0, 7)), dbm::RELATION_EQUAL);
    EXPECT_EQ(second->state->zone.compareByZones(Clocks::xWithin(5, 7)), dbm::RELATION_EQUAL);
}

TEST(ConcretizeTrace, OneNodeWaitsTheEarliestDelayIntoItsZone)
{
    struct Case
    {
        const char* name;
        dbm::fed_t zone;
        std::vector<double> start;
        double delay;
    };
    const std::vector<double> origin{0.0, 0.0, 0.0, 0.0};
    // In the last case 0.25 and 0.5 are the excluded ends of the delay interval, so no multiple of
    // a quarter fits and 3/8 = 0.375 is taken.
    const std::vector<Case> cases{
        {"non-strict lower bound: reached exactly", Clocks::xWithin(1, 4), origin, 1.0},
        {"strict lower bound: half a unit past it", strictlyAbove(1), origin, 1.5},
        {"strict bounds one unit apart: the middle",
         Clocks::zone({{0, clockX, dbm::boundLess(-1)}, {clockX, 0, dbm::boundLess(2)}}), origin, 1.5},
        {"inside already: no delay", Clocks::zone({{0, clockX, dbm::boundLess(-1)}, {clockX, 0, dbm::boundLess(2)}}),
         {0.0, 0.0, 1.75, 0.0}, 0.0},
        // From x = 0.75, y = 0.5: the delays in (0.25, 0.5).
        {"open interval of a quarter: the first eighth in it",
         Clocks::zone({{0, clockX, dbm::boundLess(-1)}, {clockY, 0, dbm::boundLess(1)}}), {0.0, 0.0, 0.75, 0.5},
         0.375},
    };
    for (const Case& c : cases) {
        Clocks clocks;
        auto only = std::make_shared<Path>(nullptr, EdgeVector::empty(), clocks.state(c.zone));
        std::vector<double> valuation = c.start;
        concretizeTrace(only.get(), valuation.data());
        EXPECT_DOUBLE_EQ(only->delay, c.delay) << c.name;
        // The delay is reported in the node; the caller's start valuation stays untouched.
        EXPECT_EQ(valuation, c.start) << c.name;
    }
}

TEST(ConcretizeTrace, FailsWhenWaitingFromTheStartMissesTheZone)
{
    // x ahead of y by more than one: never so when both start at 0.
    Clocks clocks;
    // The entry reads y - x < -1. Waiting adds the same amount to both clocks, so the difference
    // stays 0 for every delay.
    auto only = std::make_shared<Path>(nullptr, EdgeVector::empty(),
                                       clocks.state(Clocks::zone({{clockY, clockX, dbm::boundLess(-1)}})));
    std::vector<double> valuation{0.0, 0.0, 0.0, 0.0};
    EXPECT_THROW(concretizeTrace(only.get(), valuation.data()), std::out_of_range);
}

}  // namespace
