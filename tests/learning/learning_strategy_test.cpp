// The learned strategy family: the learner table's keys (NaN, -0.0), the
// factory's methods, swap, forget and copy, the Q-learning targets against
// hand-computed values, and decisions in compiled models after learning.

#include "../smc/smc_fixture.h"

#include "base/exceptions.h"
#include "engine/options/option_settings.h"
#include "learning/learning_strategy.h"
#include "learning/run_filters.h"
#include "smc/run_loop.h"
#include "smc/run_observers.h"
#include "smc/strategy_calls.h"
#include "system/edge_vector.h"
#include "system/symbolic_state.h"
#include "test_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using smc_test::SimulatedModel;

using learning_test::NaN;
using learning_test::inf;

using learning_test::twoActions;

TEST(LearnerTable, KeysWithNaNAndNegativeZeroFindTheirEntry)
{
    LearnerTable<NaiveCloud> table;
    // Negation changes the sign bit, so the two NaN values differ in their bits. A key compared or
    // hashed by raw bytes would take them for different states.
    const double otherNaN = -std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        std::string name;
        ValueVector first, second;
        bool same;
    } cases[] = {
        {"NaN", {1, NaN}, {1, NaN}, true},
        {"NaN of another sign", {NaN}, {otherNaN}, true},
        {"negative zero", {-0.0, 2}, {0.0, 2}, true},
        {"NaN is not a number", {NaN}, {0}, false},
        {"lengths differ", {1}, {1, 1}, false},
        {"values differ", {1, 2}, {2, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a fresh table, so the first key gets index 1, since index 0 belongs
        // to the key without values.
        table.reset();
        const uint64_t first = table.indexOf(c.first);
        EXPECT_EQ(first, 1u);
        // Copies of the values, not the same arrays.
        const ValueVector second{std::vector<double>(c.second.data(), c.second.data() + c.second.length)};
        EXPECT_EQ(table.indexOf(second) == first, c.same);
        // Two entries are the key without values and the shared one. A second distinct key makes
        // three, and the learners must grow in step because the index points into them.
        EXPECT_EQ(table.learnerIndex.size(), c.same ? 2u : 3u);
        EXPECT_EQ(table.learners.size(), table.learnerIndex.size());
        // The lookup takes a view of the values, and it succeeds in each row because indexOf has
        // just inserted the key if it was absent.
        EXPECT_EQ(table.find(StateKeyView{second.data(), second.length}) != nullptr, true);
        // Equal keys must have equal hashes or the lookup would miss them. That the unequal rows
        // differ in hash holds for these values and is no general rule.
        EXPECT_EQ(StateKeyHash{}(c.first) == StateKeyHash{}(second), c.same);
    }
}

TEST(LearnerTable, RepeatedNaNKeysDoNotGrowTheTable)
{
    LearnerTable<qtrees::SimpleRegressor> table;
    for (int k = 0; k < 1000; ++k) {
        // NaN is unequal to itself, so a plain comparison would add an entry in each of the 1000
        // rounds. The expected four are the values 0, 1 and 2 and the key without values.
        table.indexOf(ValueVector{double(k % 3), NaN});
    }
    EXPECT_EQ(table.learnerIndex.size(), 4u);
    EXPECT_EQ(table.learners.size(), 4u);
}

TEST(LearnerTable, TheKeyWithoutValuesHashesToZeroAndHoldsIndexZero)
{
    LearnerTable<NaiveCloud> table;
    EXPECT_EQ(StateKeyHash{}(ValueVector{}), 0u);
    // Later keys are numbered from 1 in the order of their arrival, and asking for 5 again returns
    // its old index.
    EXPECT_EQ(table.indexOf(ValueVector{}), 0u);
    EXPECT_EQ(table.indexOf(ValueVector{5}), 1u);
    EXPECT_EQ(table.indexOf(ValueVector{6}), 2u);
    EXPECT_EQ(table.indexOf(ValueVector{5}), 1u);
}

TEST(Factory, MethodsAndTheirKinds)
{
    SimulatedModel model{twoActions};
    System* system = model.system.get();
    const struct
    {
        int32_t method;
        // Selects between the variants of methods 4 and 5: the simple kind without points, the one
        // that splits on points otherwise.
        bool noPoints;
        // Null marks a method number the factory does not know. It answers those with a null
        // strategy, unlike -1, which throws.
        const std::type_info* kind;
        // True for both Q-learning kinds and for model learning with points, but not for the
        // simple form of model learning.
        bool actionSets;
    } cases[] = {
        {0, false, &typeid(CovarianceStrategy), false},
        {1, false, &typeid(SplitStrategy), false},
        {2, true, &typeid(LogisticRegressionStrategy), false},
        {3, true, &typeid(NaiveStrategy), false},
        {4, true, &typeid(QLearningSimpleStrategy), true},
        {4, false, &typeid(QLearningTreeStrategy), true},
        {5, true, &typeid(SimpleModelLearningStrategy), false},
        {5, false, &typeid(ModelLearningStrategy), true},
        {6, false, nullptr, false},
        {-2, false, nullptr, false},
        {1000, true, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + (c.noPoints ? " without points" : " with points"));
        auto strategy = makeLearningStrategy(system, nullptr, c.method, true, c.noPoints);
        if (c.kind == nullptr) {
            EXPECT_EQ(strategy, nullptr);
            continue;
        }
        ASSERT_NE(strategy, nullptr);
        // Dereferencing gives the dynamic type of the object, so this tells apart kinds that share
        // the returned base type.
        EXPECT_EQ(typeid(*strategy), *c.kind);
        EXPECT_EQ(strategy->usesActionSets(), c.actionSets);
        EXPECT_TRUE(strategy->minimize);
        EXPECT_FALSE(strategy->greedy);
        EXPECT_TRUE(strategy->stateExpressions.empty());
        EXPECT_TRUE(strategy->pointExpressions.empty());
        // shared_from_this only works on an object that a shared pointer already owns, so the
        // factory must hand out the owning pointer itself.
        EXPECT_EQ(strategy->shared_from_this(), strategy);
    }
}

TEST(Factory, ANewStrategyHoldsOneLearnerForTheKeyWithoutValues)
{
    SimulatedModel model{twoActions};
    auto strategy = std::dynamic_pointer_cast<NaiveStrategy>(makeLearningStrategy(model.system.get(), nullptr, 3,
                                                                                 false, true));
    ASSERT_NE(strategy, nullptr);
    // The key without values is present from the start, so every table size in these tests is one
    // more than the number of keys learned.
    EXPECT_EQ(strategy->table.learners.size(), 1u);
    ASSERT_EQ(strategy->table.learnerIndex.size(), 1u);
    EXPECT_EQ(strategy->table.learnerIndex.begin()->first.length, 0u);
    EXPECT_EQ(strategy->table.learnerIndex.begin()->second, 0u);
}

TEST(Factory, ExternalLearningIsRefused)
{
    SimulatedModel model{twoActions};
    try {
        makeLearningStrategy(model.system.get(), nullptr, -1, false, true);
        ADD_FAILURE() << "no refusal";
    } catch (const QueryError& e) {
        EXPECT_STREQ(e.what(), "Learning method -1 needs an external learning library, and this build has none.");
    }
}

TEST(Family, SwapWithAnotherKindOrNothingIsRefused)
{
    SimulatedModel model{twoActions};
    auto naive = makeLearningStrategy(model.system.get(), nullptr, 3, false, true);
    auto split = makeLearningStrategy(model.system.get(), nullptr, 1, true, true);
    // The cast gives both elements of the braced list the same type, which the loop needs to
    // deduce it.
    for (AbstractLearningStrategy* other : {split.get(), static_cast<AbstractLearningStrategy*>(nullptr)}) {
        try {
            naive->swap(other);
            ADD_FAILURE() << "no refusal";
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Invalid strategy type");
        }
    }
    // A refused swap must leave both sides untouched, so the kind has to be checked before the
    // settings are exchanged.
    EXPECT_FALSE(naive->minimize);
    EXPECT_TRUE(split->minimize);
}

// Method 4 without points. The cast gives the tests access to the table and its entries, which the
// base type returned by the factory does not offer.
std::shared_ptr<QLearningSimpleStrategy> simpleQ(SimulatedModel& model, bool minimize)
{
    return std::dynamic_pointer_cast<QLearningSimpleStrategy>(
        makeLearningStrategy(model.system.get(), nullptr, 4, minimize, true));
}

/// The learned mean of an action in the learner of a key; NaN for none.
double learned(QLearningSimpleStrategy& strategy, const ValueVector& key, uint64_t action)
{
    for (const auto& entry : strategy.learnerFor(key).entries) {
        if (entry.action == action) {
            return entry.value.mean;
        }
    }
    // NaN compares unequal to everything, so a missing entry fails whichever equality check the
    // caller makes.
    return NaN;
}

TEST(Family, SwapExchangesTheTablesAndForgetKeepsOneLearner)
{
    SimulatedModel model{twoActions};
    LearningSettings options;
    auto a = simpleQ(model, false);
    auto b = simpleQ(model, true);
    for (double k : {1.0, 2.0, 3.0}) {
        // Three keys and the one without values make the four entries that must turn up in b after
        // the swap.
        a->addSample({k}, {}, {}, {}, {}, 7, 0, 0, k, 0, options);
    }
    a->greedy = true;
    // Set on one side only, so the check after the swap shows that the count stays with its object
    // while table, direction and greedy flag change places.
    a->evaluations = 5;
    a->swap(b.get());
    EXPECT_EQ(a->table.learnerIndex.size(), 1u);
    EXPECT_EQ(b->table.learnerIndex.size(), 4u);
    EXPECT_TRUE(a->minimize);
    EXPECT_FALSE(b->minimize);
    EXPECT_TRUE(b->greedy);
    EXPECT_EQ(a->evaluations, 5u) << "evaluations stay";

    b->evaluations = 9;
    b->forget();
    EXPECT_EQ(b->table.learners.size(), 1u);
    EXPECT_EQ(b->table.learnerIndex.size(), 1u);
    // The key {2} had index 2 before. It now gets 1 as the first key after the reset, which shows
    // that the old numbering is gone.
    EXPECT_EQ(b->table.indexOf(ValueVector{2}), 1u);
    EXPECT_EQ(b->evaluations, 9u);
}

TEST(Family, ACopyLearnsOnItsOwn)
{
    SimulatedModel model{twoActions};
    LearningSettings options;
    auto original = simpleQ(model, false);
    original->addSample({1}, {}, {}, {}, {}, 7, 0, 0, 4, 0, options);
    original->evaluations = 3;
    auto copied = original->copy();
    auto* copy = dynamic_cast<QLearningSimpleStrategy*>(copied.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->evaluations, 3u);
    EXPECT_EQ(learned(*copy, {1}, 7), 4);
    copy->addSample({1}, {}, {}, {}, {}, 7, 0, 0, 8, 0, options);
    copy->addSample({2}, {}, {}, {}, {}, 7, 0, 0, 8, 0, options);
    // The copy continues from the copied mean and count: 4 + (8 - 4) / 2 = 6. A copy that lost the
    // count would take 8.
    EXPECT_EQ(learned(*copy, {1}, 7), 6);
    EXPECT_EQ(learned(*original, {1}, 7), 4);
    // Still the key without values and {1}, as the key {2} went to the copy's table alone.
    EXPECT_EQ(original->table.learnerIndex.size(), 2u);
}

TEST(SimpleQLearning, TheValueCountIsCappedByAlpha)
{
    SimulatedModel model{twoActions};
    LearningSettings options;
    // A fold moves the mean by (cost - mean) / (count + 1). With the count capped at 2 the step
    // never shrinks below a third, so recent costs keep their influence.
    options.qlearningAlpha = 2;
    auto strategy = simpleQ(model, false);
    // Counts before the folds: 0, 1, 2, 2.
    const struct
    {
        double cost;
        double mean;
    } steps[] = {{4, 4}, {8, 6}, {2, 6 + (2 - 6) / 3.0}, {6, 6 + (2 - 6) / 3.0 + (6 - (6 + (2 - 6) / 3.0)) / 3}};
    uint64_t updates = 0;
    for (const auto& step : steps) {
        strategy->addSample({1}, {}, {}, {}, {}, 7, 0, 0, step.cost, 0, options);
        ++updates;
        const auto& entries = strategy->learnerFor({1}).entries;
        ASSERT_EQ(entries.size(), 1u);
        // The means run 4, 6, 4.667 and 5.111, whereas an uncapped count would end at the plain
        // mean of 5.
        EXPECT_DOUBLE_EQ(entries[0].value.mean, step.mean);
        // The number of updates is kept apart from the capped count and goes on rising to 4.
        EXPECT_EQ(entries[0].updates, updates);
    }
}

// Chance draws a branch's outcome: the branch's value is the plain mean of
// its targets, while another action's keeps the capped count.
TEST(SimpleQLearning, ABranchIsValuedByTheMeanOfItsTargets)
{
    SimulatedModel model{"process P() { state a, b, c, d; branchpoint q; init a; trans a -> q { },"
                         " q -> b { probability 1; }, q -> c { probability 3; }, a -> d { }; } system P;"};
    const auto& edges = model.system->processes[0]->edges;
    // Each branch of q is compiled into an edge of its own, so the first two edges are the
    // outcomes of one choice and the third is the edge to d.
    ASSERT_EQ(edges.size(), 3u);
    LearningSettings options;
    options.qlearningAlpha = 2;
    auto strategy = simpleQ(model, true);
    // The costs average 12 / 4 = 3. The cap of 2 gives the last fold a weight of a third instead
    // of a quarter, so the two rules end at different values.
    for (const double cost : {12.0, 0.0, 0.0, 0.0}) {
        for (const auto& edge : {edges[0], edges[2]}) {
            strategy->addSample({1}, {}, {}, {}, {}, actionKey(edge.get()), 0, 0, cost, 0, options);
        }
    }
    EXPECT_DOUBLE_EQ(learned(*strategy, {1}, actionKey(edges[0].get())), 3);
    EXPECT_DOUBLE_EQ(learned(*strategy, {1}, actionKey(edges[2].get())), 4 - 4 / 3.0) << "12, 6, 4, then 4 - 4/3";
}

TEST(SimpleQLearning, TargetsAddTheDiscountedBestNextValue)
{
    SimulatedModel model{twoActions};
    const uint64_t e1 = 10;
    const uint64_t e2 = 20;
    const uint64_t e3 = 30;
    const struct
    {
        std::string name;
        bool minimize;
        double discount;
        // The key of the state that follows. An empty key, or one that was not learned, adds
        // nothing to the cost.
        ValueVector next;
        // The actions open in the next state. An empty list means that all entries learned there
        // are considered.
        std::vector<uint64_t> nextActions;
        // The expected mean after one sample of cost 1. Maximising takes the 10 of e1, so 1 + 0.5
        // * 10 = 6, and minimising takes the 3 of e2, so 1 + 0.5 * 3 = 2.5.
        double target;
    } cases[] = {
        {"maximising", false, 0.5, {2}, {}, 1 + 0.5 * 10},
        {"minimising", true, 0.5, {2}, {}, 1 + 0.5 * 3},
        {"only the next actions count", false, 0.5, {2}, {e2}, 1 + 0.5 * 3},
        {"next actions past the entries end the scan", false, 0.5, {2}, {e2, e3 + 1}, 1 + 0.5 * 3},
        {"next actions all absent", false, 0.5, {2}, {e3 + 1, e3 + 2}, 1},
        {"an unlearned next state", false, 0.5, {9}, {}, 1},
        {"the key without values", false, 0.5, {}, {}, 1},
        {"no discount", false, 0, {2}, {}, 1},
        {"the infinite value is passed over", false, 0.5, {2}, {e1, e3}, 1 + 0.5 * 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto strategy = simpleQ(model, c.minimize);
        LearningSettings options;
        // With no discount the seeding samples store their bare costs, which keeps the next
        // state's values at 10 and 3.
        options.discount = 0;
        strategy->addSample({2}, {}, {}, {}, {}, e1, 0, 0, 10, 0, options);
        strategy->addSample({2}, {}, {}, {}, {}, e2, 0, 0, 3, 0, options);
        // An entry whose mean stays infinite: a first fold of an infinite
        // cost leaves the all-zero value, so set it by hand.
        strategy->addSample({2}, {}, {}, {}, {}, e3, 0, 0, 0, 0, options);
        for (auto& entry : strategy->learnerFor({2}).entries) {
            if (entry.action == e3) {
                // The sign makes this entry the best one in either direction, so it would win each
                // comparison if infinite values were not skipped.
                entry.value.mean = c.minimize ? -inf : inf;
            }
        }
        options.discount = c.discount;
        strategy->addSample({1}, c.next, {}, {}, c.nextActions, e1, 0, 0, 1, 0, options);
        EXPECT_DOUBLE_EQ(learned(*strategy, {1}, e1), c.target);
    }
}

TEST(TreeQLearning, TargetsUseTheBestNextValueAtTheNextPoint)
{
    SimulatedModel model{twoActions};
    auto strategy = std::dynamic_pointer_cast<QLearningTreeStrategy>(
        makeLearningStrategy(model.system.get(), nullptr, 4, false, false));
    ASSERT_NE(strategy, nullptr);
    LearningSettings options;
    options.discount = 0;
    strategy->addSample({2}, {}, {0.5}, {}, {}, 10, 0, 0, 10, 0, options);
    strategy->addSample({2}, {}, {0.5}, {}, {}, 20, 0, 0, 3, 0, options);
    options.discount = 0.5;
    // Action 10 has the larger value 10 at the next point, but only action 20 is open there, so
    // the target uses 3 and becomes 2.5.
    strategy->addSample({1}, {2}, {0.5}, {0.5}, {20}, 10, 0, 0, 1, 0, options);
    // With an empty next key the next point has no effect and the target is the cost alone.
    strategy->addSample({1}, {}, {0.5}, {0.5}, {}, 20, 0, 0, 1, 0, options);
    const double point = 0.5;
    EXPECT_DOUBLE_EQ(strategy->learnerFor({1}).lookup(10, &point, 1).mean, 1 + 0.5 * 3);
    EXPECT_DOUBLE_EQ(strategy->learnerFor({1}).lookup(20, &point, 1).mean, 1);
}

TEST(Family, CloudKindsLearnFromFiltersOnly)
{
    SimulatedModel model{twoActions};
    auto naive = std::dynamic_pointer_cast<NaiveStrategy>(makeLearningStrategy(model.system.get(), nullptr, 3,
                                                                              false, true));
    const Edge* toB = model.system->processes[0]->edges[0].get();
    LearningSettings options;
    // A single sample must leave the table as it is, since this kind takes its knowledge from a
    // filter instead.
    naive->addSample({1}, {}, {}, {}, {}, actionKey(toB), 0, 0, 4, 0, options);
    EXPECT_EQ(naive->table.learnerIndex.size(), 1u);
    HeapFilter filter;
    // The filter keeps half of what it was offered: the better one.
    filter.add(ValueVector{}, toB, 3, 10, false);
    filter.add(ValueVector{}, model.system->processes[0]->edges[1].get(), 1, 10, false);
    filter.finish(10, false);
    // This call creates the learner for the key. The strategy maximises, so of the costs 3 and 1
    // the filter keeps the edge to b.
    naive->updateDistribution(ValueVector{1}, filter);
    EXPECT_EQ(naive->table.learnerIndex.size(), 2u);
    ASSERT_EQ(naive->learnerFor({1}).actionCounts().size(), 1u);
    EXPECT_EQ(naive->learnerFor({1}).actionCounts()[0].first, toB);
    naive->evaluations = 4;
    naive->updateDistribution();
    EXPECT_EQ(naive->evaluations, 4u) << "cloud kinds keep counting";

    auto q = simpleQ(model, false);
    q->evaluations = 4;
    q->updateDistribution();
    // Q-learning starts counting its evaluations again at each update, which the cloud kind above
    // does not.
    EXPECT_EQ(q->evaluations, 0u);
}

/// A minimising simple Q-learner over a model with two actions, with the
/// action to c cheaper (1) than the one to b (5) in the state of key {1}.
struct TrainedModel
{
    // The members are initialised in the order of declaration, and the strategy and both edge
    // pointers read the model, so it has to stay first.
    SimulatedModel model{twoActions};
    std::shared_ptr<QLearningSimpleStrategy> strategy = simpleQ(model, true);
    Edge* toB = model.system->processes[0]->edges[0].get();
    Edge* toC = model.system->processes[0]->edges[1].get();

    TrainedModel()
    {
        // An empty list of state variables makes every state read as the key {1}, the key the
        // samples below are stored under.
        strategy->setStateVariables({}, {});
        LearningSettings options;
        for (int k = 0; k < 3; ++k) {
            strategy->addSample({1}, {}, {}, {}, {}, actionKey(toB), 0, 0, 5, 0, options);
            strategy->addSample({1}, {}, {}, {}, {}, actionKey(toC), 0, 0, 1, 0, options);
        }
    }
};

TEST(Decisions, AnUnlearnedKeyTakesABestCandidateAndCountsNothing)
{
    SimulatedModel model{twoActions};
    auto strategy = simpleQ(model, true);
    strategy->setStateVariables({}, {});
    std::map<const Edge*, int> seen;
    // Without a learner for the key the candidates tie at their preset value. In 200 draws both
    // edges should turn up, and waiting must not.
    for (int k = 0; k < 200; ++k) {
        const Edge* chosen = strategy->chooseAction(model.fresh(), 0).first;
        ++seen[chosen];
        EXPECT_EQ(strategy->lastChoice().edge, chosen);
    }
    EXPECT_EQ(strategy->evaluations, 0u);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.count(nullptr), 0u);
}

TEST(Decisions, ALearnedStrategyTakesTheCheaperAction)
{
    TrainedModel trained;
    auto& strategy = *trained.strategy;
    // Greedy mode switches exploration off, so all 50 decisions must agree.
    strategy.greedy = true;
    for (int k = 0; k < 50; ++k) {
        EXPECT_EQ(strategy.chooseAction(trained.model.fresh(), 0).first, trained.toC);
        EXPECT_EQ(strategy.lastChoice().edge, trained.toC);
    }
    EXPECT_EQ(strategy.evaluations, 0u) << "greedy decisions are not counted";
    // The costs 1 and 5 are apart, so there is no tie and the list holds just one choice.
    const auto choices = strategy.bestChoices(trained.model.fresh());
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].first, trained.toC);
}

TEST(Decisions, ExplorationDrawsBothActionsAndTheBoundStopsIt)
{
    TrainedModel trained;
    auto& strategy = *trained.strategy;
    std::map<const Edge*, int> seen;
    const int draws = 400;
    for (int k = 0; k < draws; ++k) {
        ++seen[strategy.chooseAction(trained.model.fresh(), 0).first];
    }
    // Without greedy mode each decision between scored candidates is counted, whether it explored
    // or not.
    EXPECT_EQ(strategy.evaluations, uint64_t(draws));
    // Exploration favours the cheaper action without excluding the other, so only the order and a
    // nonzero count are certain enough to test.
    EXPECT_GT(seen[trained.toC], seen[trained.toB]);
    EXPECT_GT(seen[trained.toB], 0);

    // With the bound at the largest possible count the decisions stop exploring even though greedy
    // is off.
    strategy.explorationBound = std::numeric_limits<uint64_t>::max();
    for (int k = 0; k < 50; ++k) {
        EXPECT_EQ(strategy.chooseAction(trained.model.fresh(), 0).first, trained.toC);
    }
}

TEST(Decisions, AOneCandidateDecisionEvaluatesNothing)
{
    SimulatedModel model{"process P() { state a, b; init a; trans a -> b { }; } system P;"};
    auto strategy = simpleQ(model, true);
    strategy->setStateVariables({}, {});
    // Plants a choice that the decision could not have made itself, so the check at the end can
    // tell a cleared record from an untouched one.
    strategy->lastChoice() = ActionCandidate{0, model.system->processes[0]->edges[0].get(), 9, 9, 9, 0};
    // With one candidate there is nothing to compare, so the edge is returned without asking a
    // learner or counting an evaluation.
    const auto [edge, delay] = strategy->chooseAction(model.fresh(), 0);
    EXPECT_EQ(edge, model.system->processes[0]->edges[0].get());
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(strategy->evaluations, 0u);
    EXPECT_EQ(strategy->lastChoice().edge, nullptr) << "cleared, not set";
}

/// A minimising strategy that has learned waiting (1) to be better than
/// the edge (5).
struct WaitingIsBest
{
    // The invariant of Q and its uncontrollable edge make waiting a candidate next to the edge of
    // P. The false guard keeps that edge from ever firing.
    SimulatedModel model{"clock x; process P() { state a, b; init a; trans a -> b { }; }"
                         "process Q() { state a { x <= 5 }, b; init a; trans a -u-> b { guard false; }; }"
                         "system P, Q;"};
    std::shared_ptr<QLearningSimpleStrategy> strategy = simpleQ(model, true);

    WaitingIsBest()
    {
        strategy->setStateVariables({}, {});
        LearningSettings options;
        // Action key 0 stands for waiting, so this sample gives the wait a cost of 1 against the 5
        // of the edge below.
        strategy->addSample({1}, {}, {}, {}, {}, 0, 0, 0, 1, 0, options);
        strategy->addSample({1}, {}, {}, {}, {}, actionKey(model.system->processes[0]->edges[0].get()), 0, 0, 5, 0,
                            options);
    }
};

TEST(Decisions, PickingWaitingRaisesTheProposedWaitFlag)
{
    WaitingIsBest learned;
    auto& strategy = learned.strategy;
    strategy->greedy = true;
    const auto [edge, delay] = strategy->chooseAction(learned.model.fresh(), 0);
    EXPECT_EQ(edge, nullptr);
    // The flag is what a caller can see of the decision besides the null edge.
    EXPECT_TRUE(strategy->proposedWaitFlag());
}

// The simulator asks again with an unbounded delay when nothing is taken
// now: that ask repeats the wait without a second decision; the next ask
// decides anew.
TEST(Decisions, AWaitAnswersTheSecondAskOfTheSameMoment)
{
    WaitingIsBest learned;
    auto& strategy = learned.strategy;
    strategy->explorationBound = std::numeric_limits<uint64_t>::max();  // the best, counted
    ConcreteState& state = learned.model.fresh();
    EXPECT_EQ(strategy->chooseAction(state, 0).first, nullptr);
    EXPECT_EQ(strategy->evaluations, 1u);
    // The wait decided just before is used up by this ask, so the count stays at 1.
    EXPECT_EQ(strategy->chooseAction(state, inf).first, nullptr);
    EXPECT_EQ(strategy->evaluations, 1u) << "the wait answered again";
    EXPECT_TRUE(strategy->proposedWaitFlag());
    // The same arguments as the ask before, but no wait is left to repeat. A new decision is made
    // and the count rises to 2.
    EXPECT_EQ(strategy->chooseAction(state, inf).first, nullptr);
    EXPECT_EQ(strategy->evaluations, 2u) << "a new ask";
}

TEST(SymbolicDecisions, BestActionsRestrictTheTransitions)
{
    TrainedModel trained;
    auto& strategy = *trained.strategy;
    SymbolicState* state = trained.model.system->initialSymbolicState();
    // Transitions are null-terminated edge arrays, as in the window tests of the concrete states.
    Edge* toB[] = {trained.toB, nullptr};
    Edge* toC[] = {trained.toC, nullptr};
    EXPECT_TRUE(strategy.restrictAction(*state, toC));
    EXPECT_FALSE(strategy.restrictAction(*state, toB));
    // The empty edge vector stands for waiting, which is no candidate in this model.
    EXPECT_FALSE(strategy.restrictAction(*state, EdgeVector::empty()));
    // An unlearned key accepts every candidate action, never waiting.
    strategy.forget();
    EXPECT_TRUE(strategy.restrictAction(*state, toB));
    EXPECT_TRUE(strategy.restrictAction(*state, toC));
    EXPECT_FALSE(strategy.restrictAction(*state, EdgeVector::empty()));
    state->release();
}

}  // namespace

namespace {

/// The simulator reaches strategies through its call table.
void forwardStrategyCalls()
{
    // The table is reached by reference and keeps these functions after the test ends, so later
    // users in the same process see them too.
    StrategyCalls& calls = strategyCalls();
    calls.chooseAction = [](StrategyInterface& s, ConcreteState& state, double bound) {
        const auto [edge, delay] = s.chooseAction(state, bound);
        // The strategy returns a pointer to a constant edge, while the pending action holds a
        // plain pointer.
        return PendingStrategyAction{delay, const_cast<Edge*>(edge)};
    };
    calls.proposedDelay = [](StrategyInterface& s, ConcreteState& state) { return s.proposeDelay(state); };
    calls.newRun = [](StrategyInterface& s) { s.beginRun(); };
}

// From a, the strategy goes to b (the goal after 5 time units) or to c (after
// 1). A minimising learner fed the durations of simulated runs learns c.
TEST(LearningRun, SimulatedRunsTeachTheFasterAction)
{
    forwardStrategyCalls();
    // Invariant and guard leave a single moment for reaching the goal: x = 5 by way of b and x = 1
    // by way of c. The duration of a run therefore tells which action was taken.
    SimulatedModel model{"clock x; process P() { state a, b { x <= 5 }, c { x <= 1 }, goal; init a;"
                         " trans a -> b { }, a -> c { }, b -u-> goal { guard x >= 5; },"
                         " c -u-> goal { guard x >= 1; }; } system P;"};
    auto strategy = simpleQ(model, true);
    strategy->setStateVariables({}, {});
    // The generator and the test share the strategy, so samples added after a run already steer
    // the next one.
    model.generator->setStrategy(strategy);
    const Edge* toB = model.system->processes[0]->edges[0].get();
    const Edge* toC = model.system->processes[0]->edges[1].get();
    LearningSettings options;
    std::map<double, int> durations;
    for (int k = 0; k < 40; ++k) {
        // Two steps make up a full run: the strategy's edge out of a, then the edge into the goal.
        StepBoundPredicate observer{*model.system, StepBound{2, 0}, nullptr};
        ASSERT_TRUE(model.generator->run(*model.initial, observer));
        const ConcreteState& end = *model.generator->getCurrentState();
        ASSERT_EQ(end.getLocation(0)->name, "goal");
        // Entry 0 belongs to the reference clock, so x, the first declared clock, is at 1. It is
        // not reset in this model and thus holds the length of the run.
        const double duration = end.clockValues()[1];
        ++durations[duration];
        // Feeds back the whole duration as the cost of the one decision. The next key is empty, so
        // no later value is added to it.
        strategy->addSample({1}, {}, {}, {}, {}, actionKey(duration == 5 ? toB : toC), 0, 0, duration, 0, options);
    }
    EXPECT_EQ(durations.size(), 2u) << "both actions explored";
    EXPECT_EQ(durations[1] + durations[5], 40);
    // An action has the same duration in every run, so its mean is exact however often it was
    // tried.
    EXPECT_DOUBLE_EQ(learned(*strategy, {1}, actionKey(toB)), 5);
    EXPECT_DOUBLE_EQ(learned(*strategy, {1}, actionKey(toC)), 1);
    // From here on the learned values alone decide, and every run must take one time unit.
    strategy->setGreedy(true);
    for (int k = 0; k < 20; ++k) {
        StepBoundPredicate observer{*model.system, StepBound{2, 0}, nullptr};
        ASSERT_TRUE(model.generator->run(*model.initial, observer));
        EXPECT_EQ(model.generator->getCurrentState()->clockValues()[1], 1);
    }
}

}  // namespace
