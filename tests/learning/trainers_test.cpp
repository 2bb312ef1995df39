// Trainers: one decision handed to a Q-learner with the cost from the
// decision to the run's end, the spread of the run, a wait learned where it
// was decided, the exploration bound
// at the search limits, actions of edges that share an edge number, a branch
// point's edges as one action, and a branch valued by the chances of its
// outcomes rather than by the outcome a run drew.

#include "../smc/smc_fixture.h"

#include "engine/options/option_settings.h"
#include "learning/learning_strategy.h"
#include "learning/trainers.h"
#include "learning/sample_clouds.h"
#include "system/basic_expressions.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

using smc_test::SimulatedModel;

constexpr uint64_t unbounded = std::numeric_limits<uint64_t>::max();

double learned(QLearningSimpleStrategy& strategy, const ValueVector& key, uint64_t action)
{
    for (const auto& entry : strategy.learnerFor(key).entries) {
        if (entry.action == action) {
            return entry.value.mean;
        }
    }
    return std::numeric_limits<double>::quiet_NaN();
}

struct OneDecision
{
    SimulatedModel model{"process P() { state a, b; init a; trans a -> b { }; } system P;"};
    std::shared_ptr<QLearningSimpleStrategy> strategy = std::dynamic_pointer_cast<QLearningSimpleStrategy>(
        makeLearningStrategy(model.system.get(), nullptr, 4, true, true));
    LearningSettings options;
    Edge* edge = model.system->processes[0]->edges[0].get();

    /// A run with one decision at cost 2 that ends at `finalCost`.
    void run(SMCTrainer& trainer, std::shared_ptr<AbstractLearningStrategy> acting, uint64_t index,
             double finalCost = 7)
    {
        trainer.setStrategy(strategy);
        trainer.setActingStrategy(acting);
        trainer.setCostExpression(std::make_shared<Constant>(2));
        ConcreteState& state = model.fresh();
        acting->lastChoice().edge = edge;
        Edge* transition[] = {edge, nullptr};
        trainer.startRun(state, 0, 1);
        trainer.recordTransition(transition, state);
        trainer.acceptRun(state, finalCost, 100, index);
    }
};

TEST(SMCTrainer, OneDecisionLearnsTheCostToTheEnd)
{
    OneDecision d;
    d.strategy->setStateVariables({}, {});
    SMCTrainer trainer{d.options};
    d.run(trainer, d.strategy, 0);
    EXPECT_DOUBLE_EQ(learned(*d.strategy, {1}, actionKey(d.edge)), 5);
    EXPECT_DOUBLE_EQ(trainer.indifference(), 5) << "the spread of one decision is its cost";
    EXPECT_EQ(d.strategy->lastChoice().edge, nullptr) << "the decision was taken over";
}

// A wait leaves no transition: its sample is taken once, where it was
// decided, and is valued by the decision that follows it.
TEST(SMCTrainer, AWaitIsLearnedWhereItWasDecided)
{
    OneDecision d;
    d.strategy->setStateVariables({}, {});
    SMCTrainer trainer{d.options};
    trainer.setStrategy(d.strategy);
    trainer.setActingStrategy(d.strategy);
    trainer.setCostExpression(std::make_shared<Constant>(2));
    ConcreteState& state = d.model.fresh();
    trainer.startRun(state, 0, 1);
    trainer.recordState(state);  // nothing decided yet
    d.strategy->proposedWaitFlag() = true;
    trainer.recordState(state);
    EXPECT_FALSE(d.strategy->proposedWaitFlag()) << "the wait was taken over";
    trainer.recordState(state);  // the same wait goes on
    d.strategy->lastChoice().edge = d.edge;
    Edge* transition[] = {d.edge, nullptr};
    trainer.recordTransition(transition, state);
    trainer.acceptRun(state, 7, 100, 0);
    EXPECT_DOUBLE_EQ(learned(*d.strategy, {1}, actionKey(d.edge)), 5);
    EXPECT_DOUBLE_EQ(learned(*d.strategy, {1}, 0), d.options.discount * 5);
}

TEST(SMCTrainer, ExplorationBoundAtTheSearchLimits)
{
    struct Case
    {
        double randomLimit, deterministicLimit;
        uint64_t index;
        uint64_t bound;
    };
    // Capacity 100: the limits are 100 times the options.
    const std::vector<Case> cases{
        {0.5, 0.5, 10, 0},  {0.5, 0.5, 50, unbounded}, {0.5, 0.5, 60, unbounded},
        {0.2, 0.6, 19, 0},  {0.2, 0.6, 61, unbounded},
    };
    for (const Case& c : cases) {
        OneDecision d;
        d.strategy->setStateVariables({}, {});
        d.options.randomSearchLimit = c.randomLimit;
        d.options.deterministicSearchLimit = c.deterministicLimit;
        SMCTrainer trainer{d.options};
        d.run(trainer, d.strategy, c.index);
        EXPECT_EQ(d.strategy->explorationBound, c.bound) << c.index;
    }
    OneDecision d;
    d.strategy->setStateVariables({}, {});
    auto imitated = makeLearningStrategy(d.model.system.get(), nullptr, 4, true, true);
    SMCTrainer trainer{d.options};
    d.run(trainer, imitated, 0);
    EXPECT_EQ(d.strategy->explorationBound, unbounded) << "another strategy acted";
}

TEST(Trainers, EdgesOfOneTemplateEdgeStandForOneAction)
{
    SimulatedModel model{"int v; process P() { state a, b; init a; trans a -> b { }, a -> b { select i : int[0,2];"
                         " assign v = i; }; } system P;"};
    const auto& edges = model.system->processes[0]->edges;
    ASSERT_EQ(edges.size(), 4u);
    EXPECT_EQ(representativeEdge(nullptr, *model.system), nullptr);
    EXPECT_EQ(representativeEdge(edges[0].get(), *model.system), edges[0].get());
    for (std::size_t k = 1; k < edges.size(); ++k) {
        EXPECT_EQ(representativeEdge(edges[k].get(), *model.system), edges[1].get()) << k;
    }
}

// Into a branch point, with a choice of two values, and a sure edge.
const char* const branchModel = "int v; process P() { state a, b, c, d; branchpoint q; init a; trans"
                                " a -> q { select i : int[0,1]; assign v = i; }, q -> b { probability 1; },"
                                " q -> c { probability 3; }, a -> d { }; } system P;";

TEST(Trainers, TheEdgesOfABranchPointStandForOneAction)
{
    SimulatedModel model{branchModel};
    const auto& edges = model.system->processes[0]->edges;
    ASSERT_EQ(edges.size(), 5u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(representativeEdge(edges[k].get(), *model.system), edges[0].get()) << k;
        EXPECT_EQ(branchAction(edges[k].get()), edges[0].get()) << k;
    }
    EXPECT_EQ(representativeEdge(edges[4].get(), *model.system), edges[4].get());
    EXPECT_EQ(branchAction(edges[4].get()), edges[4].get());
    EXPECT_EQ(branchAction(nullptr), nullptr);

    auto strategy = makeLearningStrategy(model.system.get(), nullptr, 4, true, true);
    const CandidateList candidates = strategy->buildCandidates(model.fresh());
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].edge, edges[0].get());
    EXPECT_EQ(candidates[1].edge, edges[4].get());
    EXPECT_TRUE(strategy->isBranchAction(actionKey(edges[0].get())));
    EXPECT_FALSE(strategy->isBranchAction(actionKey(edges[1].get())));
    EXPECT_FALSE(strategy->isBranchAction(actionKey(edges[4].get())));
    strategy->branchesAsActions = false;
    EXPECT_EQ(strategy->buildCandidates(model.fresh()).size(), 5u) << "each edge its own candidate";
}

// Two runs take the branch (weights 1 : 3) and draw each outcome once, with
// costs 12 and 0; two take the sure edge at 3.5. The branch is worth
// 12/4 = 3, so the filter's better half holds the branch twice. Valued by
// their outcomes it would hold 0 and 3.5; by the mean of the runs, 6, the
// sure edge twice.
TEST(FilterTrainer, ABranchIsValuedByTheChancesOfItsOutcomes)
{
    SimulatedModel model{"process P() { state a, b, c, d; branchpoint q; init a; trans a -> q { },"
                         " q -> b { probability 1; }, q -> c { probability 3; }, a -> d { }; } system P;"};
    const auto& edges = model.system->processes[0]->edges;
    ASSERT_EQ(edges.size(), 3u);
    auto strategy = std::dynamic_pointer_cast<NaiveStrategy>(
        makeLearningStrategy(model.system.get(), nullptr, 3, true, true));
    strategy->setStateVariables({}, {});
    LearningSettings options;
    options.learningMethod = 3;
    auto trainer = makeTrainer(options, true);
    trainer->setStrategy(strategy);
    trainer->setActingStrategy(strategy);
    trainer->setCostExpression(std::make_shared<Constant>(0));
    const struct
    {
        std::size_t chosen, taken;
        double cost;
    } runs[] = {{0, 0, 12}, {0, 1, 0}, {2, 2, 3.5}, {2, 2, 3.5}};
    for (const auto& run : runs) {
        ConcreteState& state = model.fresh();
        trainer->startRun(state, 0, 4);
        strategy->lastChoice().edge = edges[run.chosen].get();
        Edge* transition[] = {edges[run.taken].get(), nullptr};
        trainer->recordTransition(transition, state);
        trainer->acceptRun(state, run.cost, 100, 0);
    }
    trainer->train();
    std::map<const Edge*, double> counts;
    for (const auto& [edge, count] : strategy->learnerFor({1}).actionCounts()) {
        counts[edge] = count;
    }
    EXPECT_EQ(counts, (std::map<const Edge*, double>{{edges[0].get(), 2}})) << "the branch, twice";
}

}  // namespace
