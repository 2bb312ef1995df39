/*
 * Exercises two filters that hold successors during put and hand them to the connected sink when
 * after is called, one in random order and one by falling cost. States numbers its states through
 * integer slot 0 and valuesOf reads those numbers back from a Recorder, so an order of states can
 * be compared as a list of integers. The random parts are made repeatable by seeding rand before
 * the step that draws: before after for the shuffle, before the puts for the cost ties. States
 * that reach a sink are released by the test, while cleanup returns held ones to the pool itself.
 */
#include "engine/filters/sorting_filters.h"

#include "pipeline/function_adapter.h"
#include "pipeline/observable_filter.h"
#include "pipeline/property_keys.h"
#include "network_fixture.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace enginetest;

namespace {

/// n states of one net, told apart by the integer variable.
struct States
{
    explicit States(std::size_t n)
    {
        value = net.integer("v", 0, 100, 0);
        net.process("P", 1);
        net.finish();
        for (std::size_t k = 0; k < n; ++k) {
            SymbolicState* s = net.initial();
            // The number equals the state's index in the vector, so an expected order can be
            // written as plain indices.
            s->integers()[0] = static_cast<int32_t>(k);
            states.push_back(s);
        }
    }

    Net net;
    std::shared_ptr<Variable> value;
    std::vector<SymbolicState*> states;
};

std::vector<int32_t> valuesOf(const Recorder& sink)
{
    std::vector<int32_t> out;
    for (SymbolicState* s : sink.states) {
        out.push_back(s->integers()[0]);
    }
    return out;
}

}  // namespace

TEST(RandomSortingFilterTest, HoldsUntilTheChainIsDoneThenShufflesLikeRand)
{
    States given{5};
    RandomSortingFilter filter;
    Recorder sink;
    filter.connect(&sink);
    for (SymbolicState* s : given.states) {
        Successor item{s, EdgeVector::empty(), nullptr};
        EXPECT_TRUE(filter.put(&item));
    }
    EXPECT_TRUE(sink.states.empty()) << "nothing leaves during put";

    // The expected order: the same draws on a copy.
    std::srand(7);
    std::vector<int32_t> expected{0, 1, 2, 3, 4};
    for (std::size_t i = 1; i < expected.size(); ++i) {
        // j lies in 0..i, so an element may stay in place. Five states take four draws, for i = 1
        // to 4; the filter must use the same bounds and number of draws for the orders to agree.
        const auto j = static_cast<std::size_t>(std::rand()) % (i + 1);
        std::swap(expected[i], expected[j]);
    }
    // Seeding again rewinds rand, so the filter sees the numbers the copy above was shuffled with.
    std::srand(7);
    EXPECT_TRUE(filter.after(false));
    EXPECT_EQ(valuesOf(sink), expected);
    EXPECT_TRUE(filter.pending.empty());
    for (SymbolicState* s : sink.states) {
        s->release();
    }

    // One successor: passed on without a draw.
    States one{1};
    Recorder single;
    filter.connect(&single);
    Successor item{one.states[0], EdgeVector::empty(), nullptr};
    filter.put(&item);
    std::srand(11);
    // This is the first number after the seed. Had the filter drawn even once, the rand after it
    // would return the second number instead.
    const int first = std::rand();
    std::srand(11);
    filter.after(true);
    EXPECT_EQ(std::rand(), first);
    ASSERT_EQ(single.states.size(), 1u);
    single.states[0]->release();

    // Nothing held: silent, true.
    Recorder none;
    filter.connect(&none);
    EXPECT_TRUE(filter.after(false));
    EXPECT_TRUE(none.states.empty());
}

TEST(CostSortingFilterTest, TheCheapestSuccessorLeavesLast)
{
    States given{4};
    const storage::StateFunction cost = [](SymbolicState* s) {
        const int32_t costs[] = {30, 10, 20, 10};
        return costs[s->integers()[0]];
    };
    CostSortingFilter filter;
    // The property carries an address, so cost is declared before filter and outlives it.
    filter.setProperty(pipeline::keys::PRUNING, &cost);
    Recorder sink;
    filter.connect(&sink);
    std::srand(3);
    std::vector<uint32_t> ties;
    for (SymbolicState* s : given.states) {
        Successor item{s, EdgeVector::empty(), nullptr};
        filter.put(&item);
    }
    // The ties must be read before after empties the filter. Entries stand in put order here, so
    // ties[1] and ties[3] belong to the two states of cost 10.
    for (const auto& entry : filter.pending) {
        ties.push_back(entry.tie);
    }
    EXPECT_FALSE(filter.after(false)) << "the chain's answer comes back";
    // Costs 30, 20, then the two of cost 10 by their tie draws, larger tie first.
    const std::vector<int32_t> cheapLast =
        ties[1] > ties[3] ? std::vector<int32_t>{0, 2, 1, 3} : std::vector<int32_t>{0, 2, 3, 1};
    EXPECT_EQ(valuesOf(sink), cheapLast);
    for (SymbolicState* s : sink.states) {
        s->release();
    }
    Recorder none;
    filter.connect(&none);
    EXPECT_TRUE(filter.after(true));
    EXPECT_TRUE(none.states.empty());
}

// As the reachability checker wires it: the filter observes the head of the
// chain and releases what the chain produced for a state when it is done.
TEST(SortingFilterTest, TheObservableFilterTellsWhenAStateIsDone)
{
    States given{3};
    RandomSortingFilter sorting;
    Recorder sink;
    sorting.connect(&sink);
    pipeline::ObservableFilter head{&sorting};
    // The "chain": every state put in makes two successors.
    auto chain = pipeline::makeAdapter<SymbolicState>([&](SymbolicState* s) {
        // Both successors are released separately at the end, so one needs a state of its own; the
        // other carries on with s.
        Successor a{s->clone(), EdgeVector::empty(), nullptr};
        Successor b{s, EdgeVector::empty(), nullptr};
        sorting.put(&a);
        sorting.put(&b);
        EXPECT_TRUE(sink.states.empty());
        return true;
    });
    head.connect(chain);
    // No explicit call to after is made here: head makes it once the chain returns, which is why
    // both successors are in the sink by the next line.
    EXPECT_TRUE(head.put(given.states[0]));
    EXPECT_EQ(sink.states.size(), 2u);
    for (SymbolicState* s : sink.states) {
        s->release();
    }
    delete chain;
    // These two were not put into the chain, so nothing else gives them back.
    given.states[1]->release();
    given.states[2]->release();
}

TEST(SortingFilterTest, CleanupGivesHeldStatesBack)
{
    States given{2};
    CostSortingFilter filter;
    Recorder sink;
    filter.connect(&sink);
    for (SymbolicState* s : given.states) {
        Successor item{s, EdgeVector::empty(), nullptr};
        filter.put(&item);
    }
    // No release follows, since the held states are returned to the pool by this call.
    filter.cleanup();
    EXPECT_TRUE(filter.pending.empty());
    for (SymbolicState* s : given.states) {
        EXPECT_TRUE(given.net.pooled().count(s));
    }
}
