/*
 * Learns one scorer per discrete state and uses it to rank the actions on offer there. The values
 * of the state expressions form a key, the table maps the key to a learner, and the learner rates
 * the candidates at the state's point. Library kinds learn in addSample, cloud kinds that take a
 * filter in updateDistribution. Decisions run through evaluate, and restrictAction applies the
 * same scoring to a symbolic state. Both share the arrays for key and point values, which must be
 * filled before the lookup or scoring that reads them.
 */
#include "learning/learning_strategy.h"

#include "base/exceptions.h"
#include "base/numeric.h"
#include "engine/options/option_settings.h"
#include "learning/action_scores.h"
#include "learning/external_learning.h"
#include "learning/qtrees/options.h"
#include "system/evaluation_contexts.h"
#include "system/symbolic_state.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

using base::infinity;

template <class L>
constexpr bool isCloud = std::is_same_v<L, NaiveCloud> || std::is_same_v<L, SplitCloud> ||
                         std::is_same_v<L, CovarianceCloud> || std::is_same_v<L, LogisticRegressionCloud>;

/// One canonical NaN and no negative zero, so equal keys hash alike.
double canonical(double v)
{
    if (std::isnan(v)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return v == 0 ? 0.0 : v;
}

}  // namespace

std::size_t StateKeyHash::operator()(StateKeyView key) const
{
    if (key.length == 0) {
        return 0;
    }
    // The canonical values need a copy, as the key is read-only. Up to 16 values fit the stack
    // buffer; a key of 17 allocates a vector.
    constexpr std::size_t small = 16;
    double buffer[small];
    std::vector<double> large;
    double* values = buffer;
    if (key.length > small) {
        large.resize(key.length);
        values = large.data();
    }
    for (uint64_t i = 0; i < key.length; ++i) {
        values[i] = canonical(key.values[i]);
    }
    // The bytes are hashed, and 0.0 and -0.0 differ in their sign bit although they compare equal.
    // Without the canonical copy such keys could get different hashes and be learned twice.
    return static_cast<std::size_t>(XXH3_64bits(values, key.length * sizeof(double)));
}

bool StateKeyEqual::operator()(StateKeyView a, StateKeyView b) const
{
    if (a.length != b.length) {
        return false;
    }
    for (uint64_t i = 0; i < a.length; ++i) {
        const double x = a.values[i];
        const double y = b.values[i];
        // This must accept whatever the hash treats as the same value. Plain == already joins 0.0
        // and -0.0 but fails for NaN against itself, hence the second test.
        if (!(x == y) && !(std::isnan(x) && std::isnan(y))) {
            return false;
        }
    }
    return true;
}

template <class L>
LearningStrategy<L>::LearningStrategy(System* system, std::shared_ptr<StrategyInterface> underStrategy,
                                      bool minimize)
    : AbstractLearningStrategy{system, std::move(underStrategy), minimize}
{
}

template <class L>
LearningStrategy<L>::LearningStrategy(const LearningStrategy& other)
    : AbstractLearningStrategy{other}, table{other.table}, evaluations{other.evaluations}
{
}

template <class L>
LearningStrategy<L>::~LearningStrategy() = default;

template <class L>
void LearningStrategy<L>::swap(AbstractLearningStrategy* other)
{
    // The cast fails for another kind and for a null pointer. It comes before any exchange, so a
    // throw leaves both strategies as they were.
    auto* same = dynamic_cast<LearningStrategy*>(other);
    if (same == nullptr) {
        throw Bug("Invalid strategy type");
    }
    AbstractLearningStrategy::swap(other);
    // Index and learners must move together, as the index stores positions in the learner vector.
    // The evaluation counts stay with their own objects.
    std::swap(table.learnerIndex, same->table.learnerIndex);
    std::swap(table.learners, same->table.learners);
}

template <class L>
void LearningStrategy<L>::forget()
{
    table.reset();
}

template <class L>
std::unique_ptr<AbstractLearningStrategy> LearningStrategy<L>::copy() const
{
    return std::make_unique<LearningStrategy>(*this);
}

template <class L>
typename LearningStrategy<L>::Learner& LearningStrategy<L>::learnerFor(const StateKey& key)
{
    // An unknown key gets a default learner here. The reference holds only until another new key
    // makes the vector grow.
    return table.learners[table.indexOf(key)];
}

// Learner differs from L just for the QLearning wrappers, so both Q-learning kinds and MLearning
// give true, the clouds and SimpleMLearning false.
template <class L>
bool LearningStrategy<L>::usesActionSets() const
{
    // The best next value must range over what the next state offers: an
    // action known from elsewhere in the tree would value a state by itself.
    return !std::is_same_v<L, Learner> || std::is_same_v<Learner, qtrees::MLearning>;
}

template <class L>
void LearningStrategy<L>::updateDistribution()
{
    // Library kinds start a new exploration phase here, since choose compares this count with
    // explorationBound. Cloud kinds keep counting.
    if constexpr (!isCloud<Learner>) {
        evaluations = 0;
    }
}

template <class L>
void LearningStrategy<L>::updateDistribution(const ValueVector& stateKey, const FilterBase& filter)
{
    if constexpr (isCloud<Learner> && !std::is_same_v<Learner, SplitCloud>) {
        learnerFor(stateKey).update(filter);
    } else {
        (void)stateKey;
        (void)filter;
    }
}

template <class L>
void LearningStrategy<L>::addSample(const ValueVector& stateKey, const ValueVector& nextKey, const ValueVector& point,
                                    const ValueVector& nextPoint, const std::vector<uint64_t>& nextActions,
                                    uint64_t action, uint64_t, uint64_t, double cost, double indifference,
                                    const LearningSettings& options)
{
    if constexpr (isCloud<Learner>) {
        (void)stateKey, (void)nextKey, (void)point, (void)nextPoint, (void)nextActions;
        (void)action, (void)cost, (void)indifference, (void)options;
    } else {
        // Both indices are taken before any learner is referenced, because indexOf may resize the
        // vector and move its elements. A next key without values gives j = 0, which adds no
        // future value.
        const uint64_t i = table.indexOf(stateKey);
        const uint64_t j = table.indexOf(nextKey);
        qtrees::propts_t library = qtrees::makeLibraryOptions(options);
        // The targets of a branch differ by chance's outcome: its value is
        // their mean, as the branch averages its outcomes, where a capped
        // count would weigh the latest outcomes most.
        uint64_t alpha = options.qlearningAlpha;
        if (isBranchAction(action)) {
            alpha = std::numeric_limits<uint64_t>::max();
            library.qlearningAlpha = alpha;
        }
        if constexpr (std::is_same_v<Learner, qtrees::RefinementTree>) {
            double target = cost;
            // With cost 5, discount 0.9 and a best next value of 10 the target is 5 + 0.9 * 10 =
            // 14. An infinite or NaN q leaves the target at the cost.
            if (j != 0 && options.discount != 0) {
                const double q = table.learners[j].getBestQ(nextPoint.data(), minimize, nextActions.data(),
                                                            nextActions.size());
                if (std::isfinite(q)) {
                    target = cost + options.discount * q;
                }
            }
            table.learners[i].update(action, point.data(), point.length, target, indifference, library);
        } else if constexpr (std::is_same_v<Learner, qtrees::SimpleRegressor>) {
            double target = cost;
            const auto& next = table.learners[j].entries;
            if (j != 0 && options.discount != 0 && !next.empty()) {
                double best = minimize ? infinity : -infinity;
                // Entries are sorted by action, so one forward pass matches them with nextActions,
                // which must be ascending as well. With entries 1, 3, 5 and actions 3, 4, entry 1
                // is skipped, entry 3 counts, and at entry 5 the actions run out and the loop
                // ends. An empty nextActions means no restriction.
                auto allowed = nextActions.begin();
                for (const qtrees::SimpleRegressor::Entry& entry : next) {
                    if (!nextActions.empty()) {
                        while (allowed != nextActions.end() && *allowed < entry.action) {
                            ++allowed;
                        }
                        if (allowed == nextActions.end()) {
                            break;
                        }
                        if (*allowed != entry.action) {
                            continue;
                        }
                    }
                    if (!std::isfinite(entry.value.mean)) {
                        continue;
                    }
                    best = minimize ? std::min(best, entry.value.mean) : std::max(best, entry.value.mean);
                }
                if (std::isfinite(best)) {
                    target = cost + options.discount * best;
                }
            }
            auto& entries = table.learners[i].entries;
            // Finds the action's entry or the place where inserting it keeps the order that the
            // pass above and this search depend on.
            auto at = std::lower_bound(entries.begin(), entries.end(), action,
                                       [](const qtrees::SimpleRegressor::Entry& e, uint64_t a) { return e.action < a; });
            if (at == entries.end() || at->action != action) {
                qtrees::SimpleRegressor::Entry fresh;
                fresh.action = action;
                fresh.value = qtrees::qvar_t{0, 0, 0};
                at = entries.insert(at, fresh);
            }
            // The count is capped before the target is added. With alpha 10 and updates at 25 it
            // is 10; for a branch action alpha is the largest uint64_t, so it is 25.
            at->value.count = static_cast<double>(std::min(alpha, at->updates));
            ++at->updates;
            at->value += target;
        } else {
            table.learners[i].addSample(point.length, point.data(), nextPoint.data(), nextActions.data(),
                                        nextActions.size(), action, j, cost, table.learners, minimize, indifference,
                                        library);
        }
    }
}

template <class L>
double LearningStrategy<L>::scoreCandidates(CandidateList& candidates, double lo, double hi, bool greedyScores) const
{
    return ::scoreCandidates(candidates, lo, hi, greedyScores, ScoringState{minimize, evaluations, explorationBound});
}

template <class L>
double LearningStrategy<L>::scoreWith(const Learner& learner, CandidateList& candidates, bool greedyScores)
{
    // Cloud scores are higher-is-better in both directions, and -infinity
    // marks an action without information, so an unlearned action never
    // ranks best under a minimising cloud strategy.
    const double worst = (minimize && !isCloud<Learner>) ? infinity : -infinity;
    for (ActionCandidate& c : candidates) {
        c.value = worst;
    }
    const std::size_t length = pointExpressions.size();
    const double* point = pointValues.get();
    if constexpr (isCloud<Learner>) {
        if constexpr (std::is_same_v<Learner, NaiveCloud>) {
            learner.predict(candidates);
        } else {
            learner.predict(candidates, length, point);
        }
        return candidates.sanitiseValues(greedyScores);
    } else {
        // The range starts inverted so that the first learned mean sets both ends; means 3 and 7
        // give lo 3 and hi 7. If nothing is learned, lo stays above hi.
        double lo = infinity;
        double hi = -infinity;
        if constexpr (std::is_same_v<Learner, qtrees::SimpleRegressor>) {
            std::tie(lo, hi) = lookupSimpleRegressor(learner, candidates);
        } else {
            for (ActionCandidate& c : candidates) {
                const qtrees::qvar_t learned = learner.lookup(actionKey(c.edge), point, length);
                if (std::isnan(learned.mean)) {
                    c.value = learned.mean;
                    continue;
                }
                c.value = learned.mean;
                c.count = static_cast<uint64_t>(learned.count);
                c.spread = learned.spread;
                lo = std::min(lo, learned.mean);
                hi = std::max(hi, learned.mean);
            }
        }
        return scoreCandidates(candidates, lo, hi, greedyScores);
    }
}

template <class L>
double LearningStrategy<L>::evaluate(CandidateList& candidates, ConcreteState& state, double)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    // With fewer than two candidates there is nothing to rank. NaN stands for no score, and choose
    // tests its total for it.
    if (candidates.size() < 2) {
        return none;
    }
    evaluateDoublesConcrete(state, stateExpressions, stateValues.get());
    const Learner* learner = table.find(StateKeyView{stateValues.get(), stateExpressions.size()});
    if (learner == nullptr) {
        return none;
    }
    if (!greedy) {
        ++evaluations;
    }
    // A state without a learner has no use for its point, so it is computed after the lookup, but
    // before scoreWith reads it.
    if (!pointExpressions.empty()) {
        evaluateDoublesConcrete(state, pointExpressions, pointValues.get());
    }
    return scoreWith(*learner, candidates, greedy);
}

template <class L>
StrategyChoice LearningStrategy<L>::choose(CandidateList& candidates, double maxDelay, double total)
{
    // The flag is set without a total, for a greedy strategy and during exploration: with a bound
    // of 10, exploration lasts at 9 evaluations and is over at 10.
    return chooseAndRecord(candidates, maxDelay, total,
                           std::isnan(total) || greedy || evaluations < explorationBound);
}

template <class L>
bool LearningStrategy<L>::restrictAction(SymbolicState& state, Edge* const* transition)
{
    CandidateList candidates = buildSymbolicCandidates(state);
    if (candidates.empty()) {
        return false;
    }
    // A branch's outcomes are one action, the branch's.
    const Edge* action = branchAction(transition != nullptr ? transition[0] : nullptr);
    if (candidates.size() == 1) {
        return candidates[0].edge == action;
    }
    evaluateDoubles(state, stateExpressions, stateValues.get());
    const Learner* learner = table.find(StateKeyView{stateValues.get(), stateExpressions.size()});
    if (learner == nullptr) {
        // In a state with no learner, an edge on offer is accepted but waiting is not.
        return action != nullptr && std::any_of(candidates.begin(), candidates.end(),
                                                [action](const ActionCandidate& c) { return c.edge == action; });
    }
    if (!pointExpressions.empty()) {
        evaluateDoubles(state, pointExpressions, pointValues.get());
    }
    // Greedy scores are used whatever the strategy's own mode, and the evaluation count does not
    // move, as no decision is taken.
    scoreWith(*learner, candidates, true);
    double bestValue = 0;
    const Edge* bestEdge = nullptr;
    for (const ActionCandidate& c : candidates) {
        // On a tie an edge replaces waiting, whichever comes first. If waiting and edge A both
        // score 4, bestEdge ends as A.
        if (c.value > bestValue) {
            bestValue = c.value;
            bestEdge = c.edge;
        } else if (c.value == bestValue && c.edge != nullptr) {
            bestEdge = c.edge;
        }
    }
    auto own = std::find_if(candidates.begin(), candidates.end(),
                            [action](const ActionCandidate& c) { return c.edge == action; });
    if (own == candidates.end() || !(own->value == bestValue)) {
        return false;
    }
    // Edges that tie for best are each accepted, but waiting passes only when no edge reached the
    // best value.
    return action != nullptr || bestEdge == nullptr;
}

// A new kind needs its own line here and in the header's extern list, because the header gives no
// bodies for these members.
template class LearningStrategy<CovarianceCloud>;
template class LearningStrategy<SplitCloud>;
template class LearningStrategy<LogisticRegressionCloud>;
template class LearningStrategy<NaiveCloud>;
template class LearningStrategy<qtrees::QLearning<qtrees::RefinementTree>>;
template class LearningStrategy<qtrees::QLearning<qtrees::SimpleRegressor>>;
template class LearningStrategy<qtrees::MLearning>;
template class LearningStrategy<qtrees::SimpleMLearning>;

std::shared_ptr<AbstractLearningStrategy> makeLearningStrategy(System* system,
                                                               std::shared_ptr<StrategyInterface> underStrategy,
                                                               int32_t method, bool minimize,
                                                               bool noPointVariables)
{
    switch (method) {
    case -1: {
        // The external kind is built and refused at once: nothing binds its
        // entry points.
        const ExternalLearning refused{system, std::move(underStrategy), minimize};
        (void)refused;
        throw QueryError("Learning method -1 needs an external learning library, and this build has none.");
    }
    case 0:
        return std::make_shared<CovarianceStrategy>(system, std::move(underStrategy), minimize);
    case 1:
        return std::make_shared<SplitStrategy>(system, std::move(underStrategy), minimize);
    case 2:
        return std::make_shared<LogisticRegressionStrategy>(system, std::move(underStrategy), minimize);
    case 3:
        return std::make_shared<NaiveStrategy>(system, std::move(underStrategy), minimize);
    case 4:
        // SimpleRegressor keeps one entry per action and no point, so it fits only when there are
        // no point variables.
        if (noPointVariables) {
            return std::make_shared<QLearningSimpleStrategy>(system, std::move(underStrategy), minimize);
        }
        return std::make_shared<QLearningTreeStrategy>(system, std::move(underStrategy), minimize);
    case 5:
        if (noPointVariables) {
            return std::make_shared<SimpleModelLearningStrategy>(system, std::move(underStrategy), minimize);
        }
        return std::make_shared<ModelLearningStrategy>(system, std::move(underStrategy), minimize);
    // An unknown method raises no error here, so the caller has to test for null before use.
    default:
        return nullptr;
    }
}
