/*
 * Turns the decisions of training runs into cost samples and feeds them to the learned strategy.
 * Transitions and waits both end in recordDecision, which reads key, point and cost from the state
 * and then clears the acting strategy's choice so that it counts once. The step-wise trainer
 * reports each decision online when its successor is known and replays an accepted run backwards.
 * The filter trainer holds samples until the run is accepted, then offers them to one filter per
 * state key, keeping those of branches until training. Both strategies and the cost expression
 * must be set before a run is recorded.
 */
#include "learning/trainers.h"

#include "engine/options/option_settings.h"
#include "base/exceptions.h"
#include "learning/learned_strategy.h"
#include "learning/learning_strategy.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {

constexpr uint64_t unbounded = std::numeric_limits<uint64_t>::max();

// Gives the filter type inside a SplitFilter, and void for a plain filter: HeapFilter for
// SplitFilter<HeapFilter>. train needs that inner type to name the refinement step.
template <class F>
struct SplitBase
{
    using type = void;
};
template <class B>
struct SplitBase<SplitFilter<B>>
{
    using type = B;
};
template <class F>
constexpr bool isSplit = !std::is_void_v<typename SplitBase<F>::type>;

// A null strategy fails the cast as well, so it ends in the same exception as one of the wrong
// kind.
LearningStrategy<SplitCloud>& splitStrategy(AbstractLearningStrategy* strategy)
{
    auto* split = dynamic_cast<LearningStrategy<SplitCloud>*>(strategy);
    if (split == nullptr) {
        throw Bug("Split filters need a splitting strategy");
    }
    return *split;
}

int32_t edgeNumberOf(const Edge& edge)
{
    // The number of the first binding stands for the edge. An edge without bindings gives 0, which
    // representativeEdge takes as having no number to search for.
    return edge.bindings.empty() ? 0 : edge.bindings.front().edgeNumber;
}

/// The probability that the branch of `outcome` draws it in the state: its
/// weight over the weights of its branch, as the simulator draws.
double outcomeChance(const Edge& outcome, const ConcreteState& given)
{
    ConcreteState& state = const_cast<ConcreteState&>(given);  // weights only read it
    ConcreteEvalContext context(&state);
    // A missing weight counts as 1. Negative and NaN weights count as 0, because neither passes
    // the comparison w > 0.
    auto weightOf = [&](const Edge& edge) {
        if (!edge.weight) {
            return 1.0;
        }
        // The context is shared by all edges of the sum, so a double result left by one weight
        // would be taken for the result of the next.
        context.clearDoubleResult();
        const int32_t value = edge.weight->evaluate(context);
        const double w = context.hasDoubleResult() ? context.getDoubleResult() : static_cast<double>(value);
        return w > 0.0 ? w : 0.0;
    };
    // Sums the controllable edges that share the outcome's branch and source. With weights 1 and 3
    // the second outcome has chance 3 / 4 = 0.75.
    double total = 0;
    for (const std::shared_ptr<Edge>& edge : outcome.process->edges) {
        if (edge->branch == outcome.branch && edge->source == outcome.source && edge->controllable) {
            total += weightOf(*edge);
        }
    }
    const double own = weightOf(outcome);
    // When all weights are 0 the chance is 0, which avoids dividing by zero.
    return total > 0 ? own / total : 0.0;
}

}  // namespace

double evaluateCost(const ConcreteState& given, Expression& cost)
{
    // Evaluation only reads the state.
    ConcreteState& state = const_cast<ConcreteState&>(given);
    ConcreteEvalContext context(&state);
    context.clearDoubleResult();
    // A double variable is asked for its value directly, because evaluate returns only an int32_t.
    if (auto* fp = dynamic_cast<FPVariable*>(&cost)) {
        return fp->getDoubleValue(context);
    }
    // For a clock, evaluate gives the index of the clock and not its time, so the value is fetched
    // from the state. An index out of range gives NaN, which the branch averages later leave out.
    if (dynamic_cast<ClockVariable*>(&cost) != nullptr) {
        const int32_t index = cost.evaluate(context);
        if (index >= 0 && static_cast<uint64_t>(index) < state.getClockCount()) {
            return state.clockValues()[index];
        }
        return std::numeric_limits<double>::quiet_NaN();
    }
    const int32_t value = cost.evaluate(context);
    return context.hasDoubleResult() ? context.getDoubleResult() : static_cast<double>(value);
}

// Gives one coordinate per expression, in list order. No expressions give a vector of length 0,
// and the expressions must not be null.
ValueVector ValueVector::assign(const std::vector<std::shared_ptr<Expression>>& expressions,
                                const ConcreteState& state)
{
    std::vector<double> values;
    values.reserve(expressions.size());
    for (const std::shared_ptr<Expression>& e : expressions) {
        values.push_back(evaluateCost(state, *e));
    }
    return ValueVector{values};
}

const Edge* representativeEdge(const Edge* edge, const System&)
{
    if (edge == nullptr) {
        return nullptr;
    }
    // Edges of a branch point are settled before edge numbers are looked at, so all outcomes of
    // one branch stand for the same action.
    if (edge->branch != 0) {
        return branchAction(edge);
    }
    const int32_t number = edgeNumberOf(*edge);
    if (number == 0 || edge->process == nullptr) {
        return edge;
    }
    // The first match in the process's order wins, so every edge of a group yields the same
    // pointer. With edge numbers 4, 7, 7 both sevens give the second edge, and their samples count
    // for one action.
    for (const std::shared_ptr<Edge>& other : edge->process->edges) {
        if (edgeNumberOf(*other) == number) {
            return other.get();
        }
    }
    return edge;
}

std::size_t ValueVectorHash::operator()(const ValueVector& v) const
{
    return XXH3_64bits(v.data(), v.length * sizeof(double));
}

bool ValueVectorEqual::operator()(const ValueVector& a, const ValueVector& b) const
{
    if (a.length != b.length) {
        return false;
    }
    for (uint64_t i = 0; i < a.length; ++i) {
        if (!(a[i] == b[i])) {
            return false;
        }
    }
    return true;
}

ValueVector ValueVectorSet::intern(const ValueVector& v)
{
    // An empty vector has no contents to share and stays out of the set.
    if (v.length == 0) {
        return v;
    }
    // insert leaves the set alone when an equal vector is present and returns that older element,
    // so the caller gets the stored vector in either case.
    return *set.insert(v).first;
}

// ---- Trainer ----

Trainer::~Trainer() = default;

void Trainer::reset()
{
    if (learned) {
        learned->forget();
    }
}

void Trainer::recordState(const ConcreteState& state)
{
    // A wait leaves no transition behind: its sample is taken before time passes.
    if (acting && learned && acting->proposedWaitFlag() && acting->lastChoice().edge == nullptr) {
        // The null edge says that waiting was chosen. recordDecision also clears the wait flag, so
        // unless the acting strategy decides again, the transition after the delay adds no second
        // sample.
        recordDecision(state, nullptr);
    }
}

void Trainer::setGreedy(bool greedy)
{
    if (learned) {
        learned->setGreedy(greedy);
    }
}

// ---- SMCTrainer ----

void SMCTrainer::recordTransition(Edge* const* edges, const ConcreteState& state)
{
    if (edges == nullptr || edges[0] == nullptr || !edges[0]->controllable || !acting || !learned) {
        return;
    }
    // With neither a proposed edge nor a wait there is no open decision: none was made, or it has
    // already been recorded.
    if (acting->lastChoice().edge == nullptr && !acting->proposedWaitFlag()) {
        return;
    }
    recordDecision(state, edges[0]);
}

void SMCTrainer::recordDecision(const ConcreteState& state, const Edge* taken)
{
    const System& system = *learned->system;
    StepSample sample;
    sample.state = values.intern(ValueVector::assign(learned->stateExpressions, state));
    sample.point = values.intern(ValueVector::assign(learned->pointExpressions, state));
    sample.cost = evaluateCost(state, *cost);
    if (learned->usesActionSets()) {
        CandidateList candidates = learned->buildCandidates(const_cast<ConcreteState&>(state));
        for (const ActionCandidate& c : candidates) {
            sample.actions.push_back(actionKey(representativeEdge(c.edge, system)));
        }
        // Sorting makes the list independent of the order in which candidates were built. Keys are
        // not made unique, so candidates with the same action repeat it.
        std::sort(sample.actions.begin(), sample.actions.end());
    }
    sample.proposed = representativeEdge(acting->lastChoice().edge, system);
    sample.taken = representativeEdge(taken, system);
    // A taken edge with the proposal's process and edge number is replaced by the proposal itself,
    // so both give the same action key and the learner sees the proposal as carried out.
    if (sample.proposed != nullptr && sample.taken != nullptr &&
        edgeNumberOf(*sample.proposed) == edgeNumberOf(*sample.taken) &&
        sample.proposed->process == sample.taken->process) {
        sample.taken = sample.proposed;
    }
    // The previous decision can be reported only now, since it needs this state, its actions and
    // its cost. Costs 3 and then 5 make a step cost of 2.
    if (!samples.empty()) {
        const StepSample& p = samples.back();
        learned->addOnlineSample(p.state, sample.state, p.point, sample.point, sample.actions, actionKey(p.proposed),
                                 actionKey(p.taken), 0, sample.cost - p.cost, indifferenceBase, options);
    }
    // Clearing the choice closes the decision; otherwise the next transition would record it a
    // second time.
    acting->lastChoice().edge = nullptr;
    acting->proposedWaitFlag() = false;
    samples.push_back(std::move(sample));
}

void SMCTrainer::acceptRun(const ConcreteState&, double finalCost, uint64_t capacity, uint64_t index)
{
    if (samples.empty()) {
        return;
    }
    const StepSample& last = samples.back();
    // The last decision has no successor, so it gets an empty state and point, and the cost from
    // there to the end of the run.
    learned->addOnlineSample(last.state, {}, last.point, {}, last.actions, actionKey(last.proposed),
                             actionKey(last.taken), 0, finalCost - last.cost, indifferenceBase, options);
    // Takes the spread of the final step's cost and of the cost from each sample to the last one,
    // divided by the number of samples. With costs 0, 4, 10 and a final cost of 12, the values are
    // 2, 10, 6 and 0, so the result is 10 / 3.
    const double l = finalCost - last.cost;
    double hi = l;
    double lo = l;
    for (const StepSample& p : samples) {
        const double d = last.cost - p.cost;
        hi = std::max(hi, d);
        lo = std::min(lo, d);
    }
    const double x = (hi - lo) / static_cast<double>(samples.size());
    // Averages the spread over accepted runs, with the count capped. Up to the cap this is a plain
    // mean: base 4 after one run and a new 6 give 5. From then on each run weighs 1 / (cap + 1),
    // so old runs fade. A cap of 0 keeps just the latest run.
    const double r = std::min(indifferenceRuns, static_cast<double>(options.indifferenceSmoothing));
    if (r == 0) {
        indifferenceBase = x;
        indifferenceRuns = 1;
    } else {
        indifferenceRuns = r + 1;
        indifferenceBase += (x - indifferenceBase) / (r + 1);
    }
    // Replays the run from its end. Each decision is learned after its successor, so the cost of
    // the last step can reach the first decision within one pass. This empties samples for the
    // next run.
    StepSample cur = std::move(samples.back());
    samples.pop_back();
    learned->addSample(cur.state, {}, cur.point, {}, {}, actionKey(cur.proposed), actionKey(cur.taken), 0, l,
                       indifferenceBase, options);
    while (!samples.empty()) {
        StepSample s = std::move(samples.back());
        samples.pop_back();
        learned->addSample(s.state, cur.state, s.point, cur.point, cur.actions, actionKey(s.proposed),
                           actionKey(s.taken), 0, cur.cost - s.cost, indifferenceBase, options);
        cur = std::move(s);
    }
    // Running mean of the decision counts of the runs accepted since the last training; it scales
    // the ramp below.
    const double v = static_cast<double>(learned->decisionCount);
    if (meanDecisionRuns == 0) {
        meanDecisions = v;
        meanDecisionRuns = 1;
    } else {
        meanDecisionRuns += 1;
        meanDecisions += (v - meanDecisions) / meanDecisionRuns;
    }
    // The bound is ramped only when the learned strategy itself acts. With capacity 100 and limits
    // 0.2 and 0.8, runs below index 20 get 0 and those above 80 are unbounded. Index 50 with a
    // mean of 10 decisions gives 30 / 60 * 10 = 5.
    if (acting == learned) {
        const double X = static_cast<double>(index);
        const double Y = options.randomSearchLimit * static_cast<double>(capacity);
        const double Z = options.deterministicSearchLimit * static_cast<double>(capacity);
        if (X < Y) {
            learned->explorationBound = 0;
        } else if (X > Z || Z <= Y) {
            // Equal limits leave no ramp: past the random phase the search is greedy.
            learned->explorationBound = unbounded;
        } else {
            learned->explorationBound = static_cast<uint64_t>((X - Y) / (Z - Y) * meanDecisions);
        }
    } else {
        learned->explorationBound = unbounded;
    }
}

// A dropped run has no final cost, so its last open decision is closed online with NaN. The
// backward replay is left out, and the averages over accepted runs stay as they are.
void SMCTrainer::discardRun()
{
    if (!samples.empty()) {
        const StepSample& last = samples.back();
        learned->addOnlineSample(last.state, {}, last.point, {}, last.actions, actionKey(last.proposed),
                                 actionKey(last.taken), 0, std::numeric_limits<double>::quiet_NaN(),
                                 indifferenceBase, options);
    }
    samples.clear();
}

void SMCTrainer::train()
{
    // Interned vectors serve one batch. The decision mean restarts too, so the next ramp rests on
    // the new batch's runs alone.
    values.clear();
    learned->updateDistribution();
    meanDecisions = 0;
    meanDecisionRuns = 0;
}

void SMCTrainer::reset()
{
    Trainer::reset();
    values.clear();
    samples.clear();
    // With no runs counted, the next accepted run replaces the indifference base instead of being
    // averaged into it.
    indifferenceRuns = 0;
}

// ---- FilterTrainer ----

template <class Filter>
void FilterTrainer<Filter>::recordTransition(Edge* const* edges, const ConcreteState& state)
{
    if (edges == nullptr || !EdgeVector::isControllable(edges) || !acting || !learned) {
        return;
    }
    if (acting->lastChoice().edge == nullptr && !acting->proposedWaitFlag()) {
        return;
    }
    recordDecision(state, edges[0]);
}

template <class Filter>
void FilterTrainer<Filter>::recordDecision(const ConcreteState& state, const Edge* taken)
{
    FilterSample sample;
    sample.state = values.intern(ValueVector::assign(learned->stateExpressions, state));
    // Without recorded points the sample keeps an empty point and its filter sees just action and
    // value.
    if (recordPoints) {
        sample.point = values.intern(ValueVector::assign(learned->pointExpressions, state));
    }
    sample.cost = options.learningFilter == 2 ? 0 : evaluateCost(state, *cost);
    sample.action = representativeEdge(acting->lastChoice().edge, *learned->system);
    // The outcome is kept only when a branch was chosen and the taken edge leaves that same branch
    // in the same process. Other samples have a null outcome and reach their filter as soon as the
    // run is accepted.
    if (sample.action != nullptr && taken != nullptr && sample.action->branch != 0 &&
        taken->branch == sample.action->branch && taken->process == sample.action->process) {
        sample.outcome = taken;
        // The chance is computed now because the weights may depend on this state, which is not
        // kept with the sample.
        sample.chance = outcomeChance(*taken, state);
    }
    acting->lastChoice().edge = nullptr;
    acting->proposedWaitFlag() = false;
    // A sample without a state key is dropped, but only after the choice was cleared, so the
    // decision does not linger.
    if (sample.state.length != 0) {
        samples.push_back(std::move(sample));
    }
}

template <class Filter>
void FilterTrainer<Filter>::offer(const FilterSample& sample, double value)
{
    if constexpr (isSplit<Filter>) {
        // The root cloud is looked up afresh for each sample, because making a cloud for a new
        // state may move the others and leave an older pointer dangling.
        SplitCloud* root = &splitStrategy(learned.get()).learnerFor(sample.state);
        filters[sample.state].addAt(root, sample.point, sample.action, value, options.runsPerState, minimise);
    } else {
        filters[sample.state].add(sample.point, sample.action, value, options.runsPerState, minimise);
    }
}

template <class Filter>
void FilterTrainer<Filter>::acceptRun(const ConcreteState&, double finalCost, uint64_t, uint64_t)
{
    // Empties the run from its last decision to its first. A decision at cost 4 in a run that ends
    // at 12 is worth 8, the cost still to come.
    while (!samples.empty()) {
        FilterSample sample = std::move(samples.back());
        samples.pop_back();
        // With --filter 2 the recorded cost is 0, so every decision gets the run's cost.
        const double value = options.learningFilter == 2 ? finalCost : finalCost - sample.cost;
        // Branch samples wait with their value until training, since their correction needs the
        // means over the whole batch.
        if (sample.outcome != nullptr) {
            sample.value = value;
            branchSamples.push_back(std::move(sample));
        } else {
            offer(sample, value);
        }
    }
}

// Works in two passes: sums per state key, action and outcome, then the shifted samples. If two
// outcomes of chance 0.5 have means 10 and 20, the branch mean is 15, and a sample of 12 from the
// first is offered as 12 + 15 - 10 = 17.
template <class Filter>
void FilterTrainer<Filter>::offerBranchSamples()
{
    struct Sums
    {
        double sum = 0;
        double count = 0;
        double chance = 0;  ///< summed over the samples
    };
    struct Branch
    {
        std::unordered_map<const Edge*, Sums> outcomes;
        double mean = 0;  ///< the outcomes' means weighed by their chances
    };
    std::unordered_map<ValueVector, std::unordered_map<const Edge*, Branch>, ValueVectorHash, ValueVectorEqual>
        branches;
    for (const FilterSample& sample : branchSamples) {
        // One infinite or NaN value would spoil every mean it enters. The second pass still offers
        // such a sample, with its value unchanged.
        if (!std::isfinite(sample.value)) {
            continue;
        }
        Sums& outcome = branches[sample.state][sample.action].outcomes[sample.outcome];
        outcome.sum += sample.value;
        outcome.count += 1;
        outcome.chance += sample.chance;
    }
    // Outcomes no sample drew do not count: the others share their chance.
    for (auto& [key, byAction] : branches) {
        for (auto& [action, branch] : byAction) {
            double weighed = 0;
            double chance = 0;
            for (const auto& [edge, outcome] : branch.outcomes) {
                // The chance is averaged because samples with the same key may come from states
                // with different weights.
                const double p = outcome.chance / outcome.count;
                weighed += p * outcome.sum / outcome.count;
                chance += p;
            }
            // Dividing by the chances seen makes them sum to 1. If a single outcome was drawn, the
            // branch mean is its own mean and nothing is shifted. When all chances are 0 the mean
            // is NaN and the values go in as they are.
            branch.mean = chance > 0 ? weighed / chance : std::numeric_limits<double>::quiet_NaN();
        }
    }
    for (const FilterSample& sample : branchSamples) {
        double value = sample.value;
        if (std::isfinite(value)) {
            const Branch& branch = branches[sample.state][sample.action];
            const Sums& outcome = branch.outcomes.at(sample.outcome);
            if (std::isfinite(branch.mean)) {
                value += branch.mean - outcome.sum / outcome.count;
            }
        }
        offer(sample, value);
    }
    branchSamples.clear();
}

template <class Filter>
void FilterTrainer<Filter>::train()
{
    // This has to precede the steps below, or the batch's branch samples would miss the filters
    // that are about to be used.
    offerBranchSamples();
    if constexpr (isSplit<Filter>) {
        // The trees stay: they mirror the strategy's cloud trees until a reset.
        refineSplitFilters<typename SplitBase<Filter>::type>(filters, options, minimise,
                                                              splitStrategy(learned.get()), random);
    } else {
        // Each filter is finished before its state's distribution learns from it. Clearing them
        // afterwards lets the next batch start from empty filters.
        for (auto& [key, filter] : filters) {
            filter.finish(options.runsPerState, minimise);
            learned->updateDistribution(key, filter);
        }
        filters.clear();
    }
}

template <class Filter>
void FilterTrainer<Filter>::reset()
{
    Trainer::reset();
    branchSamples.clear();
    // Split filters mirror the clouds that the strategy has just forgotten, so they must go along
    // with them.
    filters.clear();
    values.clear();
}

// The header declares these four instantiations extern, so they have to be defined here.
template class FilterTrainer<HeapFilter>;
template class FilterTrainer<SweepFilter>;
template class FilterTrainer<SplitFilter<HeapFilter>>;
template class FilterTrainer<SplitFilter<SweepFilter>>;

// The trainers keep a reference to the options, which must therefore outlive them.
std::shared_ptr<Trainer> makeTrainer(const LearningSettings& options, bool minimise)
{
    const int32_t method = options.learningMethod;
    if (method == 1) {
        if (options.learningFilter == 1) {
            return std::make_shared<FilterTrainer<SplitFilter<SweepFilter>>>(options, minimise, true);
        }
        return std::make_shared<FilterTrainer<SplitFilter<HeapFilter>>>(options, minimise, true);
    }
    // Method 1 has already returned, so this covers 0, 2 and 3, of which 3 records no points. Any
    // other number, negative ones included, gets the step-wise trainer.
    if (method >= 0 && method <= 3) {
        const bool points = method != 3;
        if (options.learningFilter == 1) {
            return std::make_shared<FilterTrainer<SweepFilter>>(options, minimise, points);
        }
        return std::make_shared<FilterTrainer<HeapFilter>>(options, minimise, points);
    }
    return std::make_shared<SMCTrainer>(options);
}
