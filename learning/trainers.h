#ifndef ZORVEL_LEARNING_TRAINERS_H
#define ZORVEL_LEARNING_TRAINERS_H

// Trainers sit between the training runs of the learning loop and the
// learned strategy. A trainer is the recorder of every training run: at each
// controllable transition the acting strategy decided, and where it decided
// to wait (before the delay), it records the state key, the point, the cost
// so far and the action. A good run hands its
// samples to the strategy; a bad one drops them. `train` makes the strategy
// learn after a batch.
//
// SMCTrainer feeds step-wise learners (Q-learning, model learning) every
// decision with the next one, online and again backwards at the run's end.
// FilterTrainer keeps the decisions of good runs per state key in a run
// filter and hands the filters to a sample-cloud strategy at training.

#include "base/random.h"
#include "learning/run_filters.h"
#include "learning/split_filters.h"
#include "learning/value_vector.h"
#include "smc/concrete_trace.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class AbstractLearningStrategy;
class ConcreteState;
class Edge;
class Expression;
class System;
struct LearningSettings;

/// The cost in the state: a double variable's or a clock's value, else the
/// double result of the evaluation when it set one, else its integer result.
double evaluateCost(const ConcreteState& state, Expression& cost);

/// The edge standing for the action of `edge`: null for null, the branch's
/// edge (branchAction) for an edge that leaves a branch point, the edge itself
/// when its edge number is 0, else the first edge of its process with the
/// same edge number.
const Edge* representativeEdge(const Edge* edge, const System& system);

/// Hash and equality of value vectors by content (equality as doubles, so a
/// NaN never matches).
struct ValueVectorHash
{
    std::size_t operator()(const ValueVector& v) const;
};
struct ValueVectorEqual
{
    bool operator()(const ValueVector& a, const ValueVector& b) const;
};

/// Interns value vectors: equal vectors share one array.
class ValueVectorSet
{
public:
    ValueVector intern(const ValueVector& v);
    void clear() { set.clear(); }
    std::size_t size() const { return set.size(); }

private:
    std::unordered_set<ValueVector, ValueVectorHash, ValueVectorEqual> set;
};

class Trainer : public AbstractTraceRecorder
{
public:
    ~Trainer() override;

    /// Records the acting strategy's decision to wait, where it was taken.
    void recordState(const ConcreteState& state) override;
    void recordDelay(double, const ConcreteState&, int64_t) override {}
    void recordFinalState(const ConcreteState&) override {}

    virtual void train() = 0;
    /// Makes the strategy forget.
    virtual void reset();
    virtual void startRun(const ConcreteState& start, uint64_t goodRuns, uint64_t totalRuns) = 0;
    virtual void acceptRun(const ConcreteState& final, double finalCost, uint64_t capacity, uint64_t index) = 0;
    virtual void discardRun() = 0;

    const std::shared_ptr<AbstractLearningStrategy>& strategy() const { return learned; }
    void setStrategy(std::shared_ptr<AbstractLearningStrategy> s) { learned = std::move(s); }
    void setGreedy(bool greedy);
    void setActingStrategy(std::shared_ptr<AbstractLearningStrategy> s) { acting = std::move(s); }
    void setCostExpression(std::shared_ptr<Expression> e) { cost = std::move(e); }

protected:
    /// One sample of the acting strategy's last decision in the state: its
    /// proposal, then `taken` (null: waiting); the decision is then cleared.
    virtual void recordDecision(const ConcreteState& state, const Edge* taken) = 0;

    std::shared_ptr<AbstractLearningStrategy> learned;
    std::shared_ptr<AbstractLearningStrategy> acting;
    std::shared_ptr<Expression> cost;
    double meanDecisions = 0;
    double meanDecisionRuns = 0;
};

class SMCTrainer : public Trainer
{
public:
    explicit SMCTrainer(const LearningSettings& options): options{options} {}

    void recordTransition(Edge* const* edges, const ConcreteState& state) override;
    void train() override;
    void reset() override;
    void startRun(const ConcreteState&, uint64_t, uint64_t) override { samples.clear(); }
    void acceptRun(const ConcreteState& final, double finalCost, uint64_t capacity, uint64_t index) override;
    void discardRun() override;

    double indifference() const { return indifferenceBase; }

    struct StepSample
    {
        ValueVector state;
        ValueVector point;
        double cost = 0;
        std::vector<uint64_t> actions;  ///< ascending action keys of the state's candidates
        const Edge* proposed = nullptr;
        const Edge* taken = nullptr;
    };

private:
    void recordDecision(const ConcreteState& state, const Edge* taken) override;

    const LearningSettings& options;
    std::vector<StepSample> samples;
    ValueVectorSet values;
    double indifferenceBase = 0;
    double indifferenceRuns = 0;
};

template <class Filter>
class FilterTrainer : public Trainer
{
public:
    FilterTrainer(const LearningSettings& options, bool minimise, bool recordPoints):
        options{options}, minimise{minimise}, recordPoints{recordPoints}
    {}

    void recordTransition(Edge* const* edges, const ConcreteState& state) override;
    void train() override;
    void reset() override;
    void startRun(const ConcreteState&, uint64_t, uint64_t) override {}
    void acceptRun(const ConcreteState& final, double finalCost, uint64_t capacity, uint64_t index) override;
    void discardRun() override { samples.clear(); }

    struct FilterSample
    {
        ValueVector state;
        ValueVector point;
        const Edge* action = nullptr;
        double cost = 0;
        /// The edge chance drew when the action is a branch; null otherwise.
        const Edge* outcome = nullptr;
        double chance = 0;  ///< the probability of that draw
        double value = 0;  ///< of an accepted branch sample, until training
    };

private:
    void recordDecision(const ConcreteState& state, const Edge* taken) override;
    void offer(const FilterSample& sample, double value);
    /// Offers the batch's branch samples, each value moved by the mean of
    /// the branch's values over the batch minus the mean of its outcome's:
    /// the filters then see what the choice is worth, not chance's draw.
    void offerBranchSamples();

    const LearningSettings& options;
    bool minimise;
    bool recordPoints;
    std::unordered_map<ValueVector, Filter, ValueVectorHash, ValueVectorEqual> filters;
    ValueVectorSet values;
    std::deque<FilterSample> samples;
    std::vector<FilterSample> branchSamples;  ///< of the accepted runs of the batch
    base::RandomGenerator random;  ///< ties between split coordinates
};

extern template class FilterTrainer<HeapFilter>;
extern template class FilterTrainer<SweepFilter>;
extern template class FilterTrainer<SplitFilter<HeapFilter>>;
extern template class FilterTrainer<SplitFilter<SweepFilter>>;

/// The trainer of the learning method and filter (see the options); its
/// strategy is set afterwards.
std::shared_ptr<Trainer> makeTrainer(const LearningSettings& options, bool minimise);

#endif
