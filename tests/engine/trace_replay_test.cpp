#include "base/exceptions.h"
#include "engine/filters/filter_configuration.h"
#include "engine/trace/path.h"
#include "engine/trace/trace.h"
#include "engine/trace/trace_replay.h"
#include "network_fixture.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace enginetest;

std::shared_ptr<Trace> traceOf(const std::vector<Edge*>& edges)
{
    auto trace = std::make_shared<MTSTrace>();
    for (Edge* e : edges) {
        trace->elements.push_back(interned({e}));
    }
    trace->rewind();
    return trace;
}

std::vector<Path*> nodesOf(const std::shared_ptr<Path>& last)
{
    std::vector<Path*> nodes;
    for (Path* p = Path::linkFromRoot(last.get()); p; p = p->next) {
        nodes.push_back(p);
    }
    return nodes;
}

/// One process: l0 --(x >= 2, x := 0)--> l1 { x <= 2 } --(x >= 1)--> l2
/// --(x >= 5)--> l3, and l1 --(x >= 3)--> l3, which the invariant of l1
/// never lets happen.
struct Line
{
    Net net;
    uint32_t x = net.clock("x");
    std::shared_ptr<Process> p = net.process("P", 4);
    Edge* e01;
    Edge* e12;
    Edge* e23;
    Edge* e13;
    FilterConfiguration registry;

    Line()
    {
        auto variable = net.clockVariable(x);
        e01 = net.edge(p, 0, 1, EdgeSpec{}.clockGuard(from(x, 2)).update(std::make_shared<Assignments>(
                                    std::vector<std::pair<std::shared_ptr<Variable>, int32_t>>{{variable, 0}})));
        e12 = net.edge(p, 1, 2, EdgeSpec{}.clockGuard(from(x, 1)));
        e23 = net.edge(p, 2, 3, EdgeSpec{}.clockGuard(from(x, 5)));
        e13 = net.edge(p, 1, 3, EdgeSpec{}.clockGuard(from(x, 3)));
        net.invariant(p, 1, upTo(x, 2));
        net.finish();
    }
};

TEST(FollowTrace, AnEmptyTraceGivesTheDelayedStartStateOnePathPerZone)
{
    Line line;
    SymbolicState* start = line.net.initial();
    NullTrace none;
    PathList paths;
    followTrace(line.registry, *start, none, paths);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths.front()->parent, nullptr);
    EXPECT_EQ(paths.front()->transition, EdgeVector::empty());
    // Delayed: x takes every value from 0 on.
    EXPECT_TRUE(paths.front()->state->zone.admits(0, line.x, dbm::boundLessEq(-100)));
    start->release();
}

TEST(FollowTrace, StepsAlongTheTransitionsOfTheTrace)
{
    Line line;
    SymbolicState* start = line.net.initial();
    std::shared_ptr<Trace> trace = traceOf({line.e01, line.e12});
    std::shared_ptr<Path> last = findTracePath(line.registry, *start, *trace);
    ASSERT_NE(last, nullptr);
    const std::vector<Path*> nodes = nodesOf(last);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[1]->transition, interned({line.e01}));
    EXPECT_EQ(nodes[2]->transition, interned({line.e12}));
    EXPECT_EQ(nodes[2]->state->getLocation(0), line.p->locations[2]);
    EXPECT_TRUE(clockSpans(nodes[1]->state->zone, line.x, 0, 2));

    // With an expression, the first path whose last state satisfies it.
    auto atLeastOne = from(line.x, 1);
    EXPECT_NE(findTracePath(line.registry, *start, *trace, atLeastOne.get()), nullptr);
    auto never = std::make_shared<Constant>(0);
    EXPECT_EQ(findTracePath(line.registry, *start, *trace, never.get()), nullptr);
    start->release();
}

TEST(FollowTrace, ATransitionNoPathCanTake)
{
    Line line;
    SymbolicState* start = line.net.initial();
    std::shared_ptr<Trace> trace = traceOf({line.e01, line.e13});

    // Without a reopen list: the replay fails.
    {
        PathList paths;
        try {
            followTrace(line.registry, *start, *trace, paths);
            FAIL();
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Cannot generate the trace");
        }
    }

    // With one: the paths expanded at the failing step are to be reopened,
    // the paths found from unconstrained zones are the rest, nothing follows.
    PathList paths;
    PathList reopen;
    PathList rest;
    followTrace(line.registry, *start, *trace, paths, &reopen, &rest);
    EXPECT_TRUE(paths.empty());
    ASSERT_EQ(reopen.size(), 1u);
    EXPECT_EQ(reopen.front()->state->getLocation(0), line.p->locations[1]);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest.front()->state->getLocation(0), line.p->locations[3]);
    EXPECT_EQ(rest.front()->parent, reopen.front());

    // findTracePath then finds nothing.
    EXPECT_EQ(findTracePath(line.registry, *start, *trace, nullptr, &reopen, &rest), nullptr);
    start->release();
}

TEST(FollowTrace, PathsEndingInIncludedStatesArePruned)
{
    Line line;
    SymbolicState* start = line.net.initial();
    // Three incomparable zones at l0: x - #time = 0, 1 and 2 (x ahead of
    // the time clock); they stay apart when delayed, and the reset of x
    // makes their successors equal in x but not in the time clock.
    const uint32_t t = 1;
    dbm::fed_t zones{start->zone.getDimension()};
    for (int32_t d = 0; d < 3; ++d) {
        zones |= zoneOf(*line.net.system, {{line.x, t, dbm::boundLessEq(d)},
                                           {t, line.x, dbm::boundLessEq(-d)},
                                           {t, 0, dbm::boundLessEq(0)}});
    }
    start->zone = zones;
    NullTrace none;
    PathList paths;
    followTrace(line.registry, *start, none, paths);
    EXPECT_EQ(paths.size(), 3u);

    // After the step the three successors are x in [0, 2] with the time
    // clock from 2 - d on: the one with the largest zone includes the others.
    std::shared_ptr<Trace> trace = traceOf({line.e01});
    PathList stepped;
    followTrace(line.registry, *start, *trace, stepped);
    ASSERT_EQ(stepped.size(), 1u);
    start->release();
}

TEST(ConcretizeTrace, TakesEachTransitionAsEarlyAsTheRestOfThePathAllows)
{
    Line line;
    SymbolicState* start = line.net.initial();
    std::shared_ptr<Trace> trace = traceOf({line.e01, line.e12});
    std::shared_ptr<Path> last = findTracePath(line.registry, *start, *trace);
    ASSERT_NE(last, nullptr);
    std::vector<double> valuation{0.0, 0.0, 0.0};
    concretizeTrace(last.get(), valuation.data());
    const std::vector<Path*> nodes = nodesOf(last);
    EXPECT_DOUBLE_EQ(nodes[0]->delay, 2.0);  // x reaches the guard 2, then is reset
    EXPECT_DOUBLE_EQ(nodes[1]->delay, 1.0);  // x from 0 to the guard 1
    EXPECT_DOUBLE_EQ(nodes[2]->delay, 0.0);  // l2 is reached at once
    EXPECT_DOUBLE_EQ(valuation[1], 0.0);
    EXPECT_DOUBLE_EQ(valuation[2], 0.0);

    // Backward stabilisation keeps at l1 only what reaches l2 (all of it).
    Path::stabilizeBackward(last.get());
    EXPECT_TRUE(clockSpans(nodes[1]->state->zone, line.x, 0, 2));
    start->release();
}

}  // namespace
