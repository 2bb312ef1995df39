#include "engine/filters/expansion_filter.h"

#include "pipeline/property_keys.h"
#include "network_fixture.h"
#include "search_fixture.h"
#include "storage/css.h"
#include "storage/passed_waiting_list.h"
#include "storage/system_codec.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace enginetest;

namespace {

/// Notes every property key it is sent and counts the successors it passes on.
struct KeyRecorder : pipeline::AbstractFilter<Successor, Successor>
{
    static inline std::vector<const char*> keys;
    static inline int passed = 0;
    void setProperty(const char* key, const void*) override { keys.push_back(key); }
    bool put(Successor* item) override
    {
        ++passed;
        return next->put(item);
    }
};

pipeline::Connectable* makeKeyRecorder(const FilterConfiguration*)
{
    return new KeyRecorder;
}

/// Names the location of the one process of each state it is given.
struct Locations : pipeline::Sink<Successor>
{
    bool put(Successor* item) override
    {
        if (item == nullptr) {
            return false;
        }
        seen.push_back(item->state->getLocation(0)->name);
        item->state->release();
        return true;
    }
    std::vector<std::string> seen;
};

/// One process l0 -> l1 (committed) -> l2 -> l0; l0 is the loop head.
/// From a state stored at l0 the successor filter keeps, by level:
///   0: everything; 1: l2 (not committed); 2 and 3: only l0 (a loop head).
struct Ring
{
    Ring()
    {
        p = net.process("P", 3, " c ");
        net.edge(p, 0, 1);
        net.edge(p, 1, 2);
        net.edge(p, 2, 0);
        net.finish();
        registry.setFactory("passed-waiting-list", &makeBreadthFirstList);
        store = freshStore(*net.system);
    }

    std::unique_ptr<ExpansionFilter> build(uint8_t level)
    {
        auto filter = std::make_unique<ExpansionFilter>(registry);
        filter->connect(&sink);
        filter->setProperty(pipeline::keys::SYSTEM, net.system.get());
        filter->setProperty(pipeline::keys::COLOR_STATE_SET, store.get());
        filter->setProperty(pipeline::keys::SPACEOPT, &level);
        filter->initialize();
        return filter;
    }

    Net net;
    std::shared_ptr<Process> p;
    FilterConfiguration registry;
    std::shared_ptr<storage::CSS> store;
    Locations sink;
};

/// A transition stage whose guard evaluation fails at the state it is given;
/// with `endFirst`, after it has passed the state on as its end marker.
struct FailingTransitions : pipeline::AbstractFilter<SymbolicState, Successor>
{
    static inline SymbolicState* given = nullptr;
    static inline bool endFirst = false;
    bool put(SymbolicState* state) override
    {
        given = state;
        if (endFirst) {
            Successor end{state, EdgeVector::empty(), nullptr};
            next->put(&end);
        }
        throw std::runtime_error("Division by zero");
    }
};

pipeline::Connectable* makeFailingTransitions(const FilterConfiguration*)
{
    return new FailingTransitions;
}

}  // namespace

// The regenerated states are exactly those the successor filter marks as
// not kept at the level; they pass on before the stored state, and the
// private list is empty again afterwards. Level 3 keeps what level 2 keeps,
// so a cyclic state space still has a kept state on every cycle.
TEST(ExpansionFilterTest, RegeneratesWhatTheLevelDoesNotKeep)
{
    const std::vector<std::pair<uint8_t, std::vector<std::string>>> cases{
        {0, {"l0"}},
        {1, {"l1", "l0"}},
        {2, {"l1", "l2", "l0"}},
        {3, {"l1", "l2", "l0"}},
    };
    for (const auto& [level, expected] : cases) {
        Ring ring;
        auto filter = ring.build(level);
        SymbolicState* stored = ring.net.at({0});
        EXPECT_TRUE(filter->put(stored)) << int{level};
        EXPECT_EQ(ring.sink.seen, expected) << int{level};
        EXPECT_EQ(filter->passedWaiting->size(), 0u) << int{level};
        EXPECT_EQ(filter->passedWaiting->storedSize(), 0u) << int{level};
        filter->cleanup();
    }
}

TEST(ExpansionFilterTest, TelemetryStaysOutAndOtherKeysReachTheComponents)
{
    Ring ring;
    ring.registry.setFactory("delay-filter", &makeKeyRecorder);
    ExpansionFilter filter{ring.registry};
    KeyRecorder::keys.clear();
    int telemetry = 0;
    filter.setProperty(pipeline::keys::TELEMETRY, &telemetry);
    EXPECT_TRUE(KeyRecorder::keys.empty());
    filter.setProperty(pipeline::keys::SYSTEM, ring.net.system.get());
    EXPECT_EQ(KeyRecorder::keys, (std::vector<const char*>{pipeline::keys::SYSTEM}));
}

// Without a trace store the registry's trace-store stage stays out of the
// chain; with one, regenerated successors pass through it.
TEST(ExpansionFilterTest, TheTraceStoreStageJoinsOnlyWithATraceStore)
{
    for (const bool withStore : {false, true}) {
        Ring ring;
        ring.registry.setFactory("tracestore-filter", &makeKeyRecorder);
        ExpansionFilter filter{ring.registry};
        filter.connect(&ring.sink);
        uint8_t level = 2;
        int store = 0;
        filter.setProperty(pipeline::keys::SYSTEM, ring.net.system.get());
        filter.setProperty(pipeline::keys::COLOR_STATE_SET, ring.store.get());
        filter.setProperty(pipeline::keys::SPACEOPT, &level);
        filter.setProperty(pipeline::keys::TRACESTORE, withStore ? &store : nullptr);
        filter.initialize();
        KeyRecorder::passed = 0;
        EXPECT_TRUE(filter.put(ring.net.at({0})));
        EXPECT_EQ(ring.sink.seen.size(), 3u);
        EXPECT_EQ(KeyRecorder::passed, withStore ? 2 : 0) << withStore;
        filter.cleanup();
    }
}

// A failing expansion of a stored state gives the stored state and the copy
// it expands back to the pool, each once: also when the failure comes after
// the copy has gone on as the end marker.
TEST(ExpansionFilterTest, AFailedExpansionLeavesNoCopyBehind)
{
    for (const bool endFirst : {false, true}) {
        Ring ring;
        ring.registry.setFactory("transition-filter", &makeFailingTransitions);
        FailingTransitions::endFirst = endFirst;
        FailingTransitions::given = nullptr;
        auto filter = ring.build(1);
        SymbolicState* stored = ring.net.at({0});
        EXPECT_THROW(filter->put(stored), std::runtime_error) << endFirst;
        ASSERT_NE(FailingTransitions::given, nullptr);
        ASSERT_NE(FailingTransitions::given, stored) << "the filter expands a copy";
        const std::deque<SymbolicState*>& pool = ring.net.system->freeStates;
        EXPECT_EQ(std::count(pool.begin(), pool.end(), stored), 1) << endFirst;
        EXPECT_EQ(std::count(pool.begin(), pool.end(), FailingTransitions::given), 1) << endFirst;
        filter->cleanup();
    }
}
