#ifndef ZORVEL_LEARNING_LEARNING_STRATEGY_H
#define ZORVEL_LEARNING_LEARNING_STRATEGY_H

// The learned strategies: one learner of type L per discrete state. The
// values of the state expressions in a state form its key (`StateKey`), the
// key selects the learner, and the learner scores the candidate actions at
// the state's point. Eight kinds exist: four over sample clouds (learning
// from run filters through `updateDistribution`) and four over the learning
// library (learning from single steps through `addSample`).
//
// The learner table hashes a key's values with XXH3 over their bytes. NaN
// values are made one canonical NaN and -0.0 is made 0.0 before hashing, and
// NaN equals NaN when keys are compared, so a key holding NaN finds its entry
// again and the table cannot grow without bound. The table always holds the
// key without values at index 0; no state key reaches it (a state key holds
// at least one value), and a next state of index 0 adds no discounted value.

#include "learning/covariance_cloud.h"
#include "learning/learned_strategy.h"
#include "learning/logistic_regression_cloud.h"
#include "learning/qtrees/m_learning.h"
#include "learning/qtrees/refinement_tree.h"
#include "learning/qtrees/simple_regressor.h"
#include "learning/sample_clouds.h"

#include <cstddef>
#include <iosfwd>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qtrees {
/// Names the Q-learning kind over learner T; the learner kept is T itself.
template <class T>
struct QLearning
{
};
}  // namespace qtrees

using StateKey = ValueVector;

/// A key's values without a ValueVector (the strategy's own value arrays).
struct StateKeyView
{
    const double* values = nullptr;
    uint64_t length = 0;
};

struct StateKeyHash
{
    using is_transparent = void;
    std::size_t operator()(const StateKey& key) const { return (*this)(StateKeyView{key.data(), key.length}); }
    std::size_t operator()(StateKeyView key) const;
};

/// Same length and every value equal as a double, NaN equal to NaN.
struct StateKeyEqual
{
    using is_transparent = void;
    bool operator()(StateKeyView a, StateKeyView b) const;
    bool operator()(const StateKey& a, const StateKey& b) const { return (*this)(view(a), view(b)); }
    bool operator()(const StateKey& a, StateKeyView b) const { return (*this)(view(a), b); }
    bool operator()(StateKeyView a, const StateKey& b) const { return (*this)(a, view(b)); }
    static StateKeyView view(const StateKey& key) { return {key.data(), key.length}; }
};

using LearnerIndex = std::unordered_map<StateKey, uint64_t, StateKeyHash, StateKeyEqual>;

template <class Learner>
struct LearnerTable
{
    LearnerIndex learnerIndex;
    std::vector<Learner> learners;

    LearnerTable() { reset(); }

    /// One default learner; the key without values at index 0.
    void reset()
    {
        learnerIndex = LearnerIndex(1);
        learnerIndex.max_load_factor(1);
        learners.clear();
        learners.emplace_back();
        learnerIndex.emplace(StateKey{}, 0);
    }
    /// The key's index; a new key gets the next index and a default learner.
    uint64_t indexOf(const StateKey& key)
    {
        auto found = learnerIndex.find(key);
        uint64_t index;
        if (found != learnerIndex.end()) {
            index = found->second;
        } else {
            index = learnerIndex.size();
            learnerIndex.emplace(key, index);
        }
        if (learners.size() <= index) {
            learners.resize(index + 1);
        }
        return index;
    }
    /// The learner of the key, or null when the key is unknown.
    const Learner* find(StateKeyView key) const
    {
        auto found = learnerIndex.find(key);
        if (found == learnerIndex.end() || found->second >= learners.size()) {
            return nullptr;
        }
        return &learners[found->second];
    }
};

template <class L>
struct LearnerOf
{
    using type = L;
};

template <class T>
struct LearnerOf<qtrees::QLearning<T>>
{
    using type = T;
};

template <class L>
class LearningStrategy : public AbstractLearningStrategy
{
public:
    using Learner = typename LearnerOf<L>::type;

    LearningStrategy(System* system, std::shared_ptr<StrategyInterface> underStrategy, bool minimize);
    /// A deep copy of the learners; keys share their value arrays.
    LearningStrategy(const LearningStrategy& other);
    ~LearningStrategy() override;

    /// Whether the strategy would take the transition (the empty one: wait)
    /// in the symbolic state: its action is among the best of the state.
    bool restrictAction(SymbolicState& state, Edge* const* transition) override;

    /// Exchanges greedy, minimize, system and the learner table with a
    /// strategy of the same kind; Bug "Invalid strategy type" otherwise.
    void swap(AbstractLearningStrategy* other) override;
    void forget() override;
    std::unique_ptr<AbstractLearningStrategy> copy() const override;
    void addSample(const ValueVector& stateKey, const ValueVector& nextKey, const ValueVector& point,
                   const ValueVector& nextPoint, const std::vector<uint64_t>& nextActions, uint64_t action,
                   uint64_t takenAction, uint64_t reserved, double cost, double indifference,
                   const LearningSettings& options) override;
    void updateDistribution() override;
    void updateDistribution(const ValueVector& stateKey, const FilterBase& filter) override;
    virtual Learner& learnerFor(const StateKey& key);
    /// One regressor per state key with values, in the kind's form.
    void printRegressors(std::ostream& out, std::map<uint64_t, uint64_t>& actionNumbers) override;
    bool usesActionSets() const override;
    double evaluate(CandidateList& candidates, ConcreteState& state, double maxDelay) override;
    StrategyChoice choose(CandidateList& candidates, double maxDelay, double total) override;

    /// The action scores of the library kinds (see scoreCandidates).
    double scoreCandidates(CandidateList& candidates, double lo, double hi, bool greedy) const;

    LearnerTable<Learner> table;
    uint64_t evaluations = 0;  ///< decisions scored while not greedy

private:
    /// Presets every value to the worst end, lets the learner fill the
    /// values and turns them into scores; the total score.
    double scoreWith(const Learner& learner, CandidateList& candidates, bool greedyScores);
};

using CovarianceStrategy = LearningStrategy<CovarianceCloud>;
using SplitStrategy = LearningStrategy<SplitCloud>;
using LogisticRegressionStrategy = LearningStrategy<LogisticRegressionCloud>;
using NaiveStrategy = LearningStrategy<NaiveCloud>;
using QLearningTreeStrategy = LearningStrategy<qtrees::QLearning<qtrees::RefinementTree>>;
using QLearningSimpleStrategy = LearningStrategy<qtrees::QLearning<qtrees::SimpleRegressor>>;
using ModelLearningStrategy = LearningStrategy<qtrees::MLearning>;
using SimpleModelLearningStrategy = LearningStrategy<qtrees::SimpleMLearning>;

extern template class LearningStrategy<CovarianceCloud>;
extern template class LearningStrategy<SplitCloud>;
extern template class LearningStrategy<LogisticRegressionCloud>;
extern template class LearningStrategy<NaiveCloud>;
extern template class LearningStrategy<qtrees::QLearning<qtrees::RefinementTree>>;
extern template class LearningStrategy<qtrees::QLearning<qtrees::SimpleRegressor>>;
extern template class LearningStrategy<qtrees::MLearning>;
extern template class LearningStrategy<qtrees::SimpleMLearning>;

/// The learned strategy a learning query starts from, by `--learning-method`:
/// 0 covariance, 1 splitting, 2 logistic regression, 3 naive, 4 Q-learning,
/// 5 model learning (4 and 5 with the simple learner when there are no point
/// variables). Method -1 (external learning) is refused with Bug; any other
/// method gives an empty pointer.
std::shared_ptr<AbstractLearningStrategy> makeLearningStrategy(System* system,
                                                               std::shared_ptr<StrategyInterface> underStrategy,
                                                               int32_t method, bool minimize,
                                                               bool noPointVariables);

#endif
