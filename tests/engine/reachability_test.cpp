#include "engine/reachability/reachability_filter.h"

#include "base/data_allocator.h"
#include "engine/filters/deadlock.h"
#include "engine/filters/expansion_filter.h"
#include "engine/filters/job_progress_filter.h"
#include "engine/filters/query_filter.h"
#include "engine/job.h"
#include "pipeline/property_keys.h"
#include "engine/reachability/bound_filters.h"
#include "engine/stop_sinks.h"
#include "engine/trace/trace_store.h"
#include "network_fixture.h"
#include "strategy_stub.h"
#include "system/location.h"
#include "storage/css.h"
#include "storage/passed_waiting_list.h"
#include "storage/system_codec.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace enginetest;

namespace {

class CountingJob : public AbstractJob
{
public:
    explicit CountingJob(int32_t kind = 1): AbstractJob{record(kind)} {}
    static QUILL::PropertyRecord record(int32_t kind)
    {
        QUILL::PropertyRecord property;
        property.kind = kind;
        return property;
    }
    void reset() override {}
    void progress() override { ++calls; }
    void fail(const std::string&) override {}
    int calls = 0;
};

int32_t stateOrder = 0;

pipeline::Connectable* makeList(const FilterConfiguration*)
{
    auto* list = new storage::CSSPassedWaitingList;
    list->setProperty(pipeline::keys::STATE_ORDER, &stateOrder);
    return list;
}

pipeline::Connectable* makeProgress(const FilterConfiguration*)
{
    return new JobProgressFilter<SymbolicState>;
}

pipeline::Connectable* makeExpansion(const FilterConfiguration* configuration)
{
    return new ExpansionFilter(*configuration);
}

/// Counts what passes (a stand-in for a registry entry with no default).
struct Counting : pipeline::AbstractFilter<Successor, Successor>
{
    static inline int passed = 0;
    bool put(Successor* item) override
    {
        ++passed;
        return next->put(item);
    }
};

pipeline::Connectable* makeCounting(const FilterConfiguration*)
{
    return new Counting;
}

/// A sink that takes every state it is given and counts them.
struct Collect : pipeline::Sink<Successor>
{
    bool put(Successor* item) override
    {
        if (item == nullptr) {
            ++nulls;
            return false;
        }
        ++states;
        item->state->release();
        return true;
    }
    int states = 0;
    int nulls = 0;
};

/// One search: the registry, the store, the checker and its sink.
struct Search
{
    explicit Search(Net& net, int32_t kind = 1): net{net}, job{std::make_shared<CountingJob>(kind)}
    {
        registry.setFactory("passed-waiting-list", &makeList);
        registry.setFactory("progress-filter", &makeProgress);
        registry.setFactory("expansion-filter", &makeExpansion);
        registry.setFactory("reachability-filter", nullptr);
        store = std::make_shared<storage::CSS>(std::make_shared<base::DataAllocator>(),
                                               storage::makeDiscreteStorage(*net.system, 1), false);
    }

    /// Builds the checker (after any change to the registry) and sends the
    /// run's properties; `sink` null collects every state.
    ReachabilityFilter& build(pipeline::Sink<Successor>* sink = nullptr)
    {
        checker = std::make_unique<ReachabilityFilter>(registry);
        stop = std::make_unique<StopSink>(checker.get(), nullptr);
        checker->connect(sink != nullptr ? sink : &collect);
        send(pipeline::keys::SYSTEM, net.system.get());
        send(pipeline::keys::JOB, job.get());
        send(pipeline::keys::COLOR_STATE_SET, store.get());
        send(pipeline::keys::EXPRESSION_INFO, &info);
        send(pipeline::keys::SPACEOPT, &level);
        send(pipeline::keys::EXPRESSION, never.get());
        return *checker;
    }

    void send(const char* key, const void* value) { checker->setProperty(key, value); }

    /// initialize, the search from the initial state, cleanup.
    void run()
    {
        checker->initialize();
        Successor initial{net.initial(), EdgeVector::empty(), nullptr};
        EXPECT_TRUE(checker->put(&initial));
        checker->cleanup();
    }

    uint64_t stored() const { return checker->passedWaiting->storedSize(); }

    Net& net;
    std::shared_ptr<CountingJob> job;
    FilterConfiguration registry;
    std::shared_ptr<storage::CSS> store;
    ExtrapolationInfo info;
    uint8_t level = 0;
    std::shared_ptr<Expression> never = constant(0);  ///< the goal unless a test sends its own
    Collect collect;
    std::unique_ptr<ReachabilityFilter> checker;
    std::unique_ptr<StopSink> stop;
};

/// Fischer's protocol as in the benchmarks: process i with clock x_i,
/// A -> req (id == 0, x := 0) -> wait (x <= k; x := 0, id := i) -> cs
/// (id == i, x > k) -> A (id := 0), wait -> req (id == 0, x := 0).
struct Fischer
{
    explicit Fischer(int n, int32_t k = 2)
    {
        id = net.integer("id", 0, n, 0);
        for (int i = 1; i <= n; ++i) {
            const uint32_t x = net.clock("x" + std::to_string(i));
            clocks.push_back(x);
            auto clock = net.clockVariable(x);
            auto p = net.process("P" + std::to_string(i), 4);
            processes.push_back(p);
            net.invariant(p, 1, upTo(x, k));
            using List = std::vector<std::pair<std::shared_ptr<Variable>, int32_t>>;
            net.edge(p, 0, 1, EdgeSpec{}.guard(std::make_shared<Equals>(id, 0)).update(
                                  std::make_shared<Assignments>(List{{clock, 0}})));
            net.edge(p, 1, 2, EdgeSpec{}.clockGuard(upTo(x, k)).update(
                                  std::make_shared<Assignments>(List{{clock, 0}, {id, i}})));
            net.edge(p, 2, 1, EdgeSpec{}.guard(std::make_shared<Equals>(id, 0)).update(
                                  std::make_shared<Assignments>(List{{clock, 0}})));
            net.edge(p, 2, 3, EdgeSpec{}.guard(std::make_shared<Equals>(id, i)).clockGuard(above(x, k)));
            net.edge(p, 3, 0, EdgeSpec{}.update(std::make_shared<Assignments>(List{{id, 0}})));
        }
        net.finish();
        // The fixture's updates do not tell the bound analysis which clocks
        // they reset, so the exact local bounds are set here: x_i is read
        // against k from above in req and from below in wait, and reset before
        // it is read again everywhere else.
        for (int i = 1; i <= n; ++i) {
            const uint32_t x = clocks[static_cast<std::size_t>(i - 1)];
            auto& locations = processes[static_cast<std::size_t>(i - 1)]->locations;
            for (Location* location : locations) {
                location->localBounds = ExtrapolationInfo{};
            }
            locations[1]->localBounds.updateUpper(x, k);
            locations[2]->localBounds.updateLower(x, k);
        }
    }
    Net net;
    std::shared_ptr<Variable> id;
    std::vector<std::shared_ptr<Process>> processes;
    std::vector<uint32_t> clocks;
};

/// "Process `a` and process `b` are both in cs."
class BothCritical : public TrivialExpression
{
public:
    BothCritical(Location* a, Location* b): a{a}, b{b} {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(EvaluationContext& context) override
    {
        auto* s = context.getSymbolicState();
        return s->getLocation(0) == a && s->getLocation(1) == b ? 1 : 0;
    }
    std::ostream& print(std::ostream& out) const override { return out << "both critical"; }
    Location* a;
    Location* b;
};

class AtLocation : public TrivialExpression
{
public:
    AtLocation(std::size_t slot, Location* location): slot{slot}, location{location} {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(EvaluationContext& context) override
    {
        return context.getSymbolicState()->getLocation(slot) == location ? 1 : 0;
    }
    std::ostream& print(std::ostream& out) const override { return out << "at"; }
    std::size_t slot;
    Location* location;
};

}  // namespace

// Stored states of a breadth-first search of Fischer's protocol with k = 2,
// local lower/upper extrapolation and exact inclusion: one zone per discrete
// state. The state store's own Fischer stream (bench/micro) reaches the same
// discrete states with 18, 71, 282 and 1126 zones, as it keeps zones that a
// later zone covers and the store drops them.
TEST(ReachabilityFilterTest, FischerStateSpacesHaveTheKnownSizes)
{
    const std::vector<std::pair<int, uint64_t>> expected{{2, 18}, {3, 65}, {4, 220}, {5, 727}};
    for (const auto& [n, states] : expected) {
        Fischer model{n};
        Search search{model.net};
        search.registry.alias("extrapolation-filter", "lu-local-extrapolation-filter");
        search.build();
        // Mutual exclusion: the goal is never reached.
        auto goal = std::make_shared<BothCritical>(model.processes[0]->locations[3], model.processes[1]->locations[3]);
        search.send(pipeline::keys::EXPRESSION, goal.get());
        search.run();
        EXPECT_EQ(search.stored(), states) << n << " processes";
        EXPECT_EQ(search.collect.states, 0);
        EXPECT_FALSE(search.checker->stopped());
        EXPECT_GT(search.job->calls, 0);
    }
}

TEST(ReachabilityFilterTest, AReachableGoalStopsTheSearch)
{
    Fischer model{3};
    Search search{model.net};
    search.registry.alias("extrapolation-filter", "lu-local-extrapolation-filter");
    search.build(nullptr);
    search.checker->connect(search.stop.get());
    auto goal = std::make_shared<AtLocation>(1, model.processes[1]->locations[3]);
    search.send(pipeline::keys::EXPRESSION, goal.get());
    search.run();
    EXPECT_TRUE(search.checker->stopped());
    EXPECT_EQ(search.checker->getStopReason(), std::string{"Stopped by StopSink"});
    ASSERT_NE(search.stop->state(), nullptr);
    EXPECT_EQ(search.stop->state()->getLocation(1), model.processes[1]->locations[3]);
    EXPECT_LT(search.stored(), 65u);
}

TEST(ReachabilityFilterTest, WithoutAQueryStageEveryNewStateReachesTheSink)
{
    Fischer model{2};
    Search search{model.net};
    search.registry.remove("query-filter");
    search.build();
    search.run();
    EXPECT_EQ(static_cast<uint64_t>(search.collect.states), search.stored());
}

namespace {

/// A stored state handed out by the fake list's enumeration.
struct StoredReference : storage::SymbolicStateReference
{
    int32_t read(SymbolicState* state) override
    {
        *state = *source;
        return state->storeHandle;
    }
    void finish(bool) override {}
    SymbolicState* source = nullptr;
};

struct Enumeration : pipeline::Source<storage::SymbolicStateReference*>
{
    explicit Enumeration(std::vector<SymbolicState*> states): states{std::move(states)} {}
    bool get(storage::SymbolicStateReference*& out) override
    {
        if (next == states.size()) {
            return false;
        }
        reference.source = states[next++];
        out = &reference;
        return true;
    }
    std::vector<SymbolicState*> states;
    std::size_t next = 0;
    StoredReference reference;
};

/// A list that stores nothing, enumerates given states and counts clears.
struct FakeList : storage::PassedWaitingList
{
    static inline std::vector<SymbolicState*> stored;
    static inline int clears = 0;
    bool put(Successor* item) override
    {
        item->state->release();
        return false;
    }
    bool get(storage::SymbolicStateReference*&) override { return false; }
    void clear() override { ++clears; }
    std::size_t size() override { return 0; }
    pipeline::Source<storage::SymbolicStateReference*>* enumerate() override { return new Enumeration(stored); }
};

pipeline::Connectable* makeFakeList(const FilterConfiguration*)
{
    return new FakeList;
}

/// A zone-stable strategy that allows everything.
using PlainStrategy = StrategyStub;

/// A sorting stage: passes successors on and watches the entry.
struct Sorting : pipeline::AbstractFilter<Successor, Successor>, pipeline::ObservableFilter::Observer
{
    static inline int entered = 0;
    static inline int finished = 0;
    static inline int passed = 0;
    bool put(Successor* item) override
    {
        ++passed;
        return next->put(item);
    }
    bool before(SymbolicState*) override
    {
        ++entered;
        return true;
    }
    bool after(bool result) override
    {
        ++finished;
        return result;
    }
};

pipeline::Connectable* makeSorting(const FilterConfiguration*)
{
    return new Sorting;
}

/// Forwards to a stop sink and counts the null items.
struct CountingNulls : pipeline::Sink<Successor>
{
    bool put(Successor* item) override
    {
        if (item == nullptr) {
            ++nulls;
        }
        return target->put(item);
    }
    pipeline::Sink<Successor>* target = nullptr;
    int nulls = 0;
};

}  // namespace

TEST(ReachabilityFilterTest, AStopDuringTheReusePhaseSkipsTheMainPhase)
{
    Fischer model{2};
    SymbolicState* old = model.net.at({3, 0});
    FakeList::stored = {old};
    Search search{model.net};
    search.registry.setFactory("passed-waiting-list", &makeFakeList);
    search.build();
    search.checker->connect(search.stop.get());
    auto goal = std::make_shared<AtLocation>(0, model.processes[0]->locations[3]);
    search.send(pipeline::keys::EXPRESSION, goal.get());
    search.checker->initialize();
    SymbolicState* initial = model.net.initial();
    Successor item{initial, EdgeVector::empty(), nullptr};
    EXPECT_TRUE(search.checker->put(&item));
    EXPECT_TRUE(search.checker->stopped());
    ASSERT_NE(search.stop->state(), nullptr);
    EXPECT_TRUE(search.stop->state()->sameDiscrete(*old));
    EXPECT_EQ(model.net.pooled().count(initial), 1u) << "the initial state goes back unexplored";
    EXPECT_EQ(search.job->calls, 0) << "no state of the main phase was explored";
    old->release();
    FakeList::stored.clear();
}

TEST(ReachabilityFilterTest, AChangedStrategyEmptiesTheList)
{
    Fischer model{2};
    Search search{model.net};
    search.registry.setFactory("passed-waiting-list", &makeFakeList);
    search.build();
    FakeList::clears = 0;
    PlainStrategy one;
    PlainStrategy two;
    search.send(pipeline::keys::STRATEGY, nullptr);
    EXPECT_EQ(FakeList::clears, 0) << "no strategy is where it starts";
    search.send(pipeline::keys::STRATEGY, &one);
    search.send(pipeline::keys::STRATEGY, &one);
    EXPECT_EQ(FakeList::clears, 1);
    search.send(pipeline::keys::STRATEGY, &two);
    search.send(pipeline::keys::STRATEGY, nullptr);
    EXPECT_EQ(FakeList::clears, 3);
}

TEST(ReachabilityFilterTest, OptionalStagesJoinTheChainOnlyWhenAsked)
{
    Fischer model{2};
    uint64_t plain = 0;
    {
        Search search{model.net};
        search.registry.setFactory("tracestore-filter", &makeCounting);
        search.build();
        Counting::passed = 0;
        search.run();
        plain = search.stored();
        EXPECT_EQ(Counting::passed, 0) << "no trace store: no trace-store stage";
    }
    {
        Search search{model.net};
        search.registry.setFactory("tracestore-filter", &makeCounting);
        search.build();
        search.send(pipeline::keys::TRACESTORE, nullptr);
        Counting::passed = 0;
        search.run();
        EXPECT_EQ(Counting::passed, 0) << "a null trace store: no trace-store stage";
        EXPECT_EQ(search.stored(), plain);
    }
    {
        Search search{model.net};
        search.registry.setFactory("tracestore-filter", &makeCounting);
        search.build();
        int store = 0;
        search.send(pipeline::keys::TRACESTORE, &store);
        search.send(pipeline::keys::TARGET_ORDER, nullptr);  // no distance filter: nothing changes
        Counting::passed = 0;
        search.run();
        EXPECT_GT(Counting::passed, 0);
        EXPECT_EQ(search.stored(), plain);
    }
    {
        // A sorting stage: states enter through the observer, and the stage
        // sits between the successor and the trace-store stages.
        Search search{model.net};
        search.registry.setFactory("sorting-filter", &makeSorting);
        Sorting::entered = Sorting::finished = Sorting::passed = 0;
        search.build();
        search.run();
        EXPECT_EQ(search.stored(), plain);
        EXPECT_EQ(static_cast<uint64_t>(Sorting::entered), plain);
        EXPECT_EQ(Sorting::finished, Sorting::entered);
        EXPECT_GT(Sorting::passed, 0);
    }
}

TEST(ReachabilityFilterTest, ASpuriousGoalIsDroppedAndTheSearchGoesOn)
{
    Fischer model{3};
    Search search{model.net};
    search.build();
    CountingNulls counting;
    counting.target = search.stop.get();
    search.checker->connect(&counting);
    auto goal = std::make_shared<AtLocation>(0, model.processes[0]->locations[3]);
    search.send(pipeline::keys::EXPRESSION, goal.get());
    search.send(pipeline::keys::CHECKTRACE, nullptr);
    static int replays = 0;
    static SymbolicState* reopened = nullptr;
    replays = 0;
    search.checker->traceReplay = [](ReachabilityFilter&, SymbolicState& g, std::vector<SymbolicState*>& reopen,
                                     std::vector<SymbolicState*>&) {
        if (++replays > 1) {
            return true;
        }
        reopened = g.clone();
        reopen.push_back(reopened);
        return false;
    };
    search.run();
    EXPECT_EQ(replays, 2);
    EXPECT_EQ(counting.nulls, 1) << "the sink let the spurious goal go";
    EXPECT_TRUE(search.checker->stopped());
    EXPECT_NE(search.stop->state(), nullptr);
    reopened->release();
}

TEST(ReachabilityFilterTest, GoalStatesAndCostsAreDumpedOnRequest)
{
    Fischer model{2};
    Search search{model.net};
    search.build();
    search.checker->connect(search.stop.get());
    auto goal = std::make_shared<AtLocation>(0, model.processes[0]->locations[3]);
    search.send(pipeline::keys::EXPRESSION, goal.get());
    ::setenv("ZORVEL_DUMP_STATE", "1", 1);
    testing::internal::CaptureStderr();
    search.run();
    const int32_t cost = 7;
    search.send(pipeline::keys::MINCOST, &cost);
    const std::string dumped = testing::internal::GetCapturedStderr();
    ::unsetenv("ZORVEL_DUMP_STATE");
    EXPECT_EQ(dumped.rfind("Reached:\n", 0), 0u) << dumped;
    EXPECT_EQ(dumped.find("Reached:", 1), std::string::npos);
    EXPECT_NE(dumped.find("P1.l3"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find("cost=7\n"), std::string::npos);
    // Without the switch nothing is written.
    testing::internal::CaptureStderr();
    search.send(pipeline::keys::MINCOST, &cost);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A deadlock is reachable in the first model and not in Fischer's protocol.
TEST(ReachabilityFilterTest, DeadlockQueriesEndToEnd)
{
    {
        Net net;
        const uint32_t x = net.clock("x");
        auto p = net.process("P", 3);
        net.invariant(p, 0, upTo(x, 4));
        net.edge(p, 0, 1, EdgeSpec{}.clockGuard(from(x, 2)));
        net.edge(p, 1, 0, EdgeSpec{}.clockGuard(upTo(x, 1)));
        net.edge(p, 1, 2);
        net.finish();
        Search search{net};
        search.build();
        search.checker->connect(search.stop.get());
        auto deadlock = std::make_shared<DeadlockExpr>(search.registry, *net.system);
        search.send(pipeline::keys::EXPRESSION, deadlock.get());
        search.run();
        ASSERT_TRUE(search.checker->stopped());
        EXPECT_EQ(search.stop->state()->getLocation(0), p->locations[2]);
    }
    {
        Fischer model{3};
        Search search{model.net};
        search.build();
        search.checker->connect(search.stop.get());
        auto deadlock = std::make_shared<DeadlockExpr>(search.registry, *model.net.system);
        search.send(pipeline::keys::EXPRESSION, deadlock.get());
        search.run();
        EXPECT_FALSE(search.checker->stopped());
        EXPECT_EQ(search.stop->state(), nullptr);
    }
}

// sup{true}: n over a counter that rises to 5; the top of the range ends the
// search at once.
TEST(ReachabilityFilterTest, SupQueriesEndEarlyAndBoundsQueriesSeeEverything)
{
    Net net;
    auto n = net.integer("n", 0, 5, 0);
    auto p = net.process("P", 1);
    using List = std::vector<std::pair<std::shared_ptr<Variable>, int32_t>>;
    for (int32_t v = 0; v < 5; ++v) {
        net.edge(p, 0, 0, EdgeSpec{}.guard(std::make_shared<Equals>(n, v)).update(
                              std::make_shared<Assignments>(List{{n, v + 1}})));
    }
    net.finish();
    for (int32_t kind : {41, 43}) {
        Search search{net, kind};
        search.job->addExpression({}, constant(1));
        search.job->addExpression({}, std::make_shared<ValueOf>(n));
        std::vector<BoundRecord> records{kind == 41 ? BoundRecord{IntervalList{{0, 5}}, false} : BoundRecord{}};
        search.build();
        search.checker->connect(search.stop.get());
        search.send(pipeline::keys::SUP_FEEDBACK, &records);
        search.run();
        if (kind == 41) {
            EXPECT_TRUE(search.checker->stopped());
            EXPECT_EQ(records[0].intervals.ranges(), (std::vector<base::IntRange>{{5, 5}}));
            EXPECT_TRUE(records[0].known);
        } else {
            EXPECT_FALSE(search.checker->stopped());
            EXPECT_EQ(records[0].intervals.ranges(), (std::vector<base::IntRange>{{0, 5}}));
            EXPECT_EQ(search.stored(), 6u);
        }
    }
}

// Every space level ends on the cyclic Fischer state space with the same
// verdict; the higher levels keep fewer states.
TEST(ReachabilityFilterTest, SpaceLevelsTerminateOnCyclicStateSpaces)
{
    Fischer model{3};
    uint64_t kept[4] = {};
    for (uint8_t level = 0; level < 4; ++level) {
        Search search{model.net};
        search.level = level;
        search.registry.alias("extrapolation-filter", "lu-local-extrapolation-filter");
        search.build();
        search.checker->connect(search.stop.get());
        auto goal = std::make_shared<BothCritical>(model.processes[0]->locations[3], model.processes[1]->locations[3]);
        search.send(pipeline::keys::EXPRESSION, goal.get());
        search.run();
        EXPECT_FALSE(search.checker->stopped()) << int{level};
        EXPECT_LT(search.job->calls, 100000) << int{level};
        kept[level] = search.stored();
    }
    EXPECT_LT(kept[2], kept[0]);
    EXPECT_LE(kept[3], kept[2]);
}

namespace {

pipeline::Connectable* makeHullList(const FilterConfiguration*)
{
    auto* list = new storage::CHPassedWaitingList;
    list->setProperty(pipeline::keys::STATE_ORDER, &stateOrder);
    return list;
}

}  // namespace

// Convex hulls over-approximate: l2 is reached with y - x = 0 (straight from
// l0) and with y - x = 2 (through l1), and their hull lets the goal l3
// (x == 0 and y == 1) in.
// The trace check replays the goal's trace exactly, finds it spurious, and
// the search goes on to the right answer; without the check, or without a
// trace store, the spurious goal stands. The exact list never reaches l2.
TEST(ReachabilityFilterTest, TheTraceCheckTakesBackAGoalOnlyTheHullReaches)
{
    Net net;
    const uint32_t x = net.clock("x");
    const uint32_t y = net.clock("y");
    auto clockX = net.clockVariable(x);
    auto p = net.process("P", 4);
    using List = std::vector<std::pair<std::shared_ptr<Variable>, int32_t>>;
    net.invariant(p, 0, upTo(x, 0));
    net.invariant(p, 1, upTo(x, 2));
    net.edge(p, 0, 1);
    net.edge(p, 0, 2);
    net.edge(p, 1, 2, EdgeSpec{}.clockGuard(from(x, 2)).update(std::make_shared<Assignments>(List{{clockX, 0}})));
    net.edge(p, 2, 3, EdgeSpec{}.clockGuard(both(upTo(x, 0), both(from(y, 1), upTo(y, 1)))));
    net.finish();

    struct Case
    {
        const char* name;
        bool hull;
        bool check;
        bool withStore;
        bool reached;
        int dropped;  // goals the sink was told to let go
    };
    const std::vector<Case> cases{
        {"exact list", false, true, true, false, 0},
        {"hull, no check", true, false, true, true, 0},
        {"hull, check without a trace store", true, true, false, true, 0},
        {"hull, check", true, true, true, false, 1},
    };
    for (const Case& c : cases) {
        Search search{net};
        if (c.hull) {
            search.registry.setFactory("passed-waiting-list", &makeHullList);
        }
        search.registry.remove("extrapolation-filter");
        search.build();
        CountingNulls counting;
        counting.target = search.stop.get();
        search.checker->connect(&counting);
        auto goal = std::make_shared<AtLocation>(0, p->locations[3]);
        search.send(pipeline::keys::EXPRESSION, goal.get());
        MemoryTraceStore traces;
        if (c.withStore) {
            search.send(pipeline::keys::TRACESTORE, &traces);
        }
        if (c.check) {
            search.send(pipeline::keys::CHECKTRACE, nullptr);
        }
        search.checker->initialize();
        SymbolicState* initial = net.initial();
        initial->storeHandle = c.withStore ? traces.add(nullptr, -1) : -1;
        Successor item{initial, EdgeVector::empty(), nullptr};
        EXPECT_TRUE(search.checker->put(&item));
        search.checker->cleanup();
        EXPECT_EQ(search.checker->stopped(), c.reached) << c.name;
        EXPECT_EQ(search.stop->state() != nullptr, c.reached) << c.name;
        EXPECT_EQ(counting.nulls, c.dropped) << c.name;
    }
}

// A trace check whose refinements repeat themselves: P walks l0 -> l1 -> l2
// -> l3 while Q may take its one step at any time, so P reaches l3 in two
// states. Each replay fails and asks for the first goal again. The second
// goal's refinement repeats the first and makes no progress: the goal stands,
// marked as unconfirmed, instead of the check asking for ever. A check that
// confirms the second goal leaves it confirmed.
TEST(ReachabilityFilterTest, ATraceCheckThatRepeatsItselfLetsTheGoalStandUnconfirmed)
{
    Net net;
    auto p = net.process("P", 4);
    auto q = net.process("Q", 2);
    net.edge(p, 0, 1);
    net.edge(p, 1, 2);
    net.edge(p, 2, 3);
    net.edge(q, 0, 1);
    net.finish();

    for (const bool repeat : {false, true}) {
        Search search{net};
        search.build();
        search.checker->connect(search.stop.get());
        auto goal = std::make_shared<AtLocation>(0, p->locations[3]);
        search.send(pipeline::keys::EXPRESSION, goal.get());
        search.send(pipeline::keys::CHECKTRACE, nullptr);
        static int replays = 0;
        static bool repeating = false;
        static std::vector<SymbolicState*> asked;
        static SymbolicState* firstGoal = nullptr;
        replays = 0;
        repeating = repeat;
        firstGoal = nullptr;
        search.checker->traceReplay = [](ReachabilityFilter&, SymbolicState& g, std::vector<SymbolicState*>& reopen,
                                         std::vector<SymbolicState*>&) {
            if (++replays > 1 && !repeating) {
                return true;
            }
            if (firstGoal == nullptr) {
                firstGoal = g.clone();
            }
            asked.push_back(firstGoal->clone());
            reopen.push_back(asked.back());
            return replays > 50;  // a cycling check stops here at the latest
        };
        search.run();
        EXPECT_EQ(replays, 2) << repeat;
        EXPECT_TRUE(search.checker->stopped()) << repeat;
        EXPECT_NE(search.stop->state(), nullptr) << repeat;
        EXPECT_EQ(search.checker->unconfirmedGoal, repeat) << repeat;
        for (SymbolicState* state : asked) {
            state->release();
        }
        asked.clear();
        firstGoal->release();
    }
}
