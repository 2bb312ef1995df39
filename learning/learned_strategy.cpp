/*
 * Turns one state into one decision: the enabled controllable edges, and waiting where it is
 * worthwhile, become a candidate list, which the concrete kind scores with evaluate and picks from
 * with choose, usually through the selection helpers here. Scores must be filled in before a
 * choice is made, because the roulette and best-value picks read them. A run starts with beginRun,
 * which clears what carries over between decisions: the under-strategy's cached goal answer, the
 * last choice and the remembered wait. The same candidate rules serve concrete and symbolic
 * states, so simulation and zone exploration share one visit of the edges.
 */
#include "learning/learned_strategy.h"

#include "base/exceptions.h"
#include "base/numeric.h"
#include "smc/location_lookups.h"
#include "system/basic_expressions.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/location.h"
#include "system/process.h"
#include "system/read_write.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>

namespace {

using base::infinity;

// The result points into the process and is not owned. A missing process or a location number
// outside its edge table gives null, which callers treat as a location without edges.
const std::vector<std::shared_ptr<Edge>>* outgoingEdges(const System& system, std::size_t slot,
                                                        const Location& location)
{
    const Process* process = system.getProcess(slot);
    if (process == nullptr || location.number < 0 ||
        static_cast<std::size_t>(location.number) >= process->outgoingEdges.size()) {
        return nullptr;
    }
    return &process->outgoingEdges[static_cast<std::size_t>(location.number)];
}

// Channel numbers start at 1 here: 0 means the edge has no channel, and a number above
// channelCount names none.
bool namesUrgentChannel(const System& system, int32_t sync)
{
    return sync > 0 && static_cast<std::size_t>(sync) <= system.channelCount() && system.channel(sync).urgent;
}

ActionCandidate waitCandidate()
{
    // A null edge marks waiting. The cleared record used for "no decision" also has a null edge,
    // but its third field is 0 instead of 1.
    return ActionCandidate{0, nullptr, 1, 0, 0, 0};
}

/// A wait candidate never waits beyond the bound.
ActionCandidate waitingAtMost(ActionCandidate candidate, double bound)
{
    // Edge candidates pass through untouched. A wait of 5 under bound 3 becomes 3, while a wait of
    // 2 stays 2.
    if (candidate.edge == nullptr && bound < candidate.delay) {
        candidate.delay = bound;
    }
    return candidate;
}

/// The clock rates as the simulator computes them: 1 unless a current
/// location sets one.
std::vector<double> currentRates(ConcreteState& state)
{
    std::vector<double> rates(state.getClockCount(), 1.0);
    const std::size_t slots = std::min(state.getSystem()->processCount(), state.locationCount());
    setLocationRates(state, slots, rates);
    return rates;
}

/// Whether a controllable edge of the state that cannot be taken now opens
/// after a delay, as the simulator's windows of the edge say.
bool controllableEdgeOpensLater(const System& system, ConcreteState& state)
{
    // The rates matter because a clock running at rate 2 reaches a guard's bound in half the time,
    // which moves the opening computed below.
    const std::vector<double> rates = currentRates(state);
    ConcreteEvalContext context(&state);
    const std::size_t slots = std::min(system.processCount(), state.locationCount());
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const Location* location = state.getLocation(slot);
        const auto* edges = location != nullptr ? outgoingEdges(system, slot, *location) : nullptr;
        if (edges == nullptr) {
            continue;
        }
        for (const std::shared_ptr<Edge>& edge : *edges) {
            if (!edge->controllable) {
                continue;
            }
            // Each edge gets a fresh window, so bounds narrowed by one guard cannot leak into the
            // next edge's answer.
            DelayEvalContext window(&state, rates.data());
            window.reset();
            // The channel is read only where the integer guard holds, as the
            // candidates are made.
            if (!edge->evalIntegerGuard(window) || (edge->channel && edge->channel->evaluate(context) < 0)) {
                continue;
            }
            edge->evalClockGuard(window);  // narrows the window's delays
            // For a guard x >= 5 with x = 2 at rate 1 the window opens at 3, which counts. An
            // opening of 0 means the edge is open already, and an infinite one never comes.
            const double opening = window.lowerDelay();
            if (opening > 0 && opening < infinity && !window.isViolated()) {
                return true;
            }
        }
    }
    return false;
}

/// The time of the state: clock 1 when there is one.
double timeOf(const ConcreteState& state)
{
    return state.getClockCount() > 1 ? state.clockValues()[1] : 0.0;
}

}  // namespace

// Outcomes of one branch map to the same pointer, so callers can compare actions by address.
// Applying the function to its own result changes nothing, which isBranchAction uses to recognise
// representatives.
const Edge* branchAction(const Edge* edge)
{
    if (edge == nullptr || edge->branch == 0 || edge->process == nullptr) {
        return edge;
    }
    for (const std::shared_ptr<Edge>& other : edge->process->edges) {
        if (other->branch == edge->branch) {
            return other.get();
        }
    }
    return edge;
}

BestList bestCandidates(const CandidateList& list, double x)
{
    // Starting at minus infinity lets a candidate scored minus infinity still enter the list, so
    // the list stays empty only when there are no candidates or all scores are NaN.
    BestList best;
    best.value = -infinity;
    uint64_t count = 0;
    for (const ActionCandidate& c : list) {
        const double v = c.value;
        // NaN has to be tested by itself: each comparison with it is false, so it would otherwise
        // slip past the check for smaller values and be added as a tie.
        if (std::isnan(v) || v < best.value) {
            continue;
        }
        if (v > best.value || c.count > count) {
            best.candidates.assign(1, c);
        } else if (c.edge == nullptr) {
            // Skips the update of value and count below as well, so a tied wait leaves no trace
            // once something else is in the list.
            if (!best.candidates.empty()) {
                continue;
            }
            // Reached only with an empty list, which means a wait scored minus infinity with count
            // 0. Any higher score or count is handled by the first case.
            best.candidates.push_back(c);
        } else if (!best.candidates.empty() && best.candidates.back().edge == nullptr) {
            // A wait can only stand in the list alone, since it never joins others and a tied edge
            // replaces it. Looking at the last entry is therefore enough.
            best.candidates.assign(1, c);
        } else {
            best.candidates.push_back(c);
        }
        best.value = v;
        count = c.count;
    }
    if (x == 0) {
        for (ActionCandidate& c : best.candidates) {
            if (c.edge == nullptr && c.delay > x) {
                c.delay = x;
            }
        }
    }
    return best;
}

// Combines the invariants by taking the smallest bound. With x <= 10 at x = 7 and y <= 4 at y = 3,
// both at rate 1, the bounds are 3 and 1, so 1 time unit remains and waiting is possible.
bool canDelay(ConcreteState& state)
{
    if (state.hasUrgentOrCommitted()) {
        return false;
    }
    if (state.invariantsTriviallyTrue()) {
        return true;
    }
    const std::vector<double> rates = currentRates(state);
    const std::size_t slots = std::min(state.getSystem()->processCount(), state.locationCount());
    double upper = infinity;
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const Location* location = state.getLocation(slot);
        if (location == nullptr || !location->invariant) {
            continue;
        }
        DelayEvalContext context(&state, rates.data());
        // An invariant that is already false, or that the context reports as violated, rules out
        // waiting whatever the other locations allow.
        if (location->invariant->evaluate(context) == 0 || context.isViolated()) {
            return false;
        }
        upper = std::min(upper, context.upperDelay());
    }
    // The comparison is strict: with a clock exactly on its invariant's bound the remaining delay
    // is 0, and an edge has to be taken.
    return upper > 0;
}

AbstractLearningStrategy::AbstractLearningStrategy(System* system, std::shared_ptr<StrategyInterface> underStrategy,
                                                   bool minimize)
    : minimize{minimize}, underStrategy{std::move(underStrategy)}, system{system}
{
}

// The copy gets value buffers of its own, so evaluating expressions in one strategy does not
// overwrite the other's values. The expressions and the under-strategy stay shared through their
// pointers.
AbstractLearningStrategy::AbstractLearningStrategy(const AbstractLearningStrategy& other)
    : SMCStrategy{},
      pointExpressions{other.pointExpressions},
      pointNames{other.pointNames},
      minimize{other.minimize},
      unrestrictedCache{other.unrestrictedCache},
      underStrategy{other.underStrategy},
      system{other.system}
{
    if (!pointExpressions.empty()) {
        pointValues = std::shared_ptr<double[]>(new double[pointExpressions.size()]());
    }
    // Going through the setter also allocates stateValues and adds the constant when the source
    // never had state variables set. The qualified name makes plain that no override runs, as none
    // could while the base is being constructed.
    AbstractLearningStrategy::setStateVariables(other.stateExpressions, other.stateNames);
}

AbstractLearningStrategy::~AbstractLearningStrategy() = default;

void AbstractLearningStrategy::setPointVariables(const ExpressionList& expressions,
                                                 const std::vector<std::string>& names)
{
    pointExpressions = expressions;
    pointNames = names;
    // Dropped first so that an empty expression list leaves a null buffer, and a new list never
    // keeps a buffer of the old length.
    pointValues.reset();
    if (!pointExpressions.empty()) {
        pointValues = std::shared_ptr<double[]>(new double[pointExpressions.size()]());
    }
}

// Expressions and buffer are replaced together, which keeps one slot in stateValues per
// expression, including the constant added for an empty list.
void AbstractLearningStrategy::setStateVariables(const ExpressionList& expressions,
                                                 const std::vector<std::string>& names)
{
    stateExpressions = expressions;
    stateNames = names;
    if (stateExpressions.empty()) {
        stateExpressions.push_back(std::make_shared<Constant>(1));
    }
    stateValues = std::shared_ptr<double[]>(new double[stateExpressions.size()]());
}

// The branch keys travel with the system because they were collected from its edges. Variables,
// under-strategy, random generator and last choice stay where they are.
void AbstractLearningStrategy::swap(AbstractLearningStrategy* other)
{
    std::swap(greedy, other->greedy);
    std::swap(minimize, other->minimize);
    std::swap(system, other->system);
    std::swap(branchKeys, other->branchKeys);
    std::swap(branchKeysKnown, other->branchKeysKnown);
}

// Samples are ignored by default, so a kind that does not learn this way needs no override.
void AbstractLearningStrategy::addSample(const ValueVector&, const ValueVector&, const ValueVector&,
                                         const ValueVector&, const std::vector<uint64_t>&, uint64_t, uint64_t,
                                         uint64_t, double, double, const LearningSettings&)
{
}

void AbstractLearningStrategy::addOnlineSample(const ValueVector&, const ValueVector&, const ValueVector&,
                                               const ValueVector&, const std::vector<uint64_t>&, uint64_t,
                                               uint64_t, uint64_t, double, double, const LearningSettings&)
{
}

void AbstractLearningStrategy::updateDistribution(const ValueVector&, const FilterBase&) {}

void AbstractLearningStrategy::printRegressors(std::ostream&, std::map<uint64_t, uint64_t>&) {}


void AbstractLearningStrategy::restrictDelay(SymbolicState& state)
{
    // Waiting is asked about as a transition without edges. When restrictAction refuses it, the
    // zone is not extended in time.
    if (restrictAction(state, EdgeVector::empty())) {
        state.delay();
    }
}

// canTake calls this on its under-strategy, so a learned strategy placed there fails with this
// message as soon as a decision needs its window.
bool AbstractLearningStrategy::actionWindow(const ConcreteState&, const Edge*, double&, double&)
{
    throw RuntimeException("This type of strategy cannot be used in the `under` syntax of learning "
                           "(minE, maxE, minP, maxP) currently.");
}

// unrestrictedCache, once true, holds for the rest of a run and must be cleared here. The
// remembered wait must go too: the next run may reuse the same state object with the same clock
// values and would then get a wait nobody drew.
void AbstractLearningStrategy::beginRun()
{
    unrestrictedCache = false;
    lastChosen = ActionCandidate{0, nullptr, 0, 0, 0, 0};
    proposedWait = false;
    waitedIn = nullptr;
}

// The bound decides only whether a wait is remembered or repeated; scoring and choosing use the
// candidates' own maxDelay. If waiting has a chance of 1/2, drawing again on the second ask would
// leave it 1/4, which the remembered wait prevents.
std::pair<const Edge*, double> AbstractLearningStrategy::chooseAction(const ConcreteState& given, double bound)
{
    const double* clocks = given.clockValues();
    const std::size_t clockCount = given.getClockCount();
    // The simulator asks again with an unbounded delay when nothing is taken
    // now; a second draw would make waiting rarer than its score says.
    if (bound != 0 && waitedIn == &given && std::equal(clocks, clocks + clockCount, waitedAtClocks.begin(),
                                                         waitedAtClocks.end())) {
        // The memory serves one repeat. A third ask about the same moment draws afresh.
        waitedIn = nullptr;
        return {nullptr, 0.0};
    }
    // Any other ask makes the old wait stale, even if it ends in an edge or an exception.
    waitedIn = nullptr;
    // Guards and expressions only read the state.
    ConcreteState& state = const_cast<ConcreteState&>(given);
    CandidateList candidates = buildCandidates(state);
    const double total = evaluate(candidates, state, candidates.maxDelay);
    const StrategyChoice choice = choose(candidates, candidates.maxDelay, total);
    // Only an ask with bound 0 is followed by the repeated one, so waits answered to larger bounds
    // are not remembered.
    if (bound == 0 && choice.edge == nullptr) {
        waitedIn = &given;
        waitedAtClocks.assign(clocks, clocks + clockCount);
    }
    return {choice.edge, choice.delay};
}

// Renames the fields of actionWindowOf's answer. The cast is needed because building candidates
// takes a mutable state.
TransitionWindow AbstractLearningStrategy::transitionWindow(const ConcreteState& state, Edge* const* transition)
{
    const ActionWindow window = actionWindowOf(const_cast<ConcreteState&>(state), transition);
    TransitionWindow answer;
    answer.stay = window.validFor;
    answer.earliest = window.lower;
    answer.latest = window.upper;
    answer.valid = window.valid;
    return answer;
}

namespace {

/// What the visit of the edges saw: an uncontrollable edge, and a kept edge
/// naming an urgent channel.
struct EdgeMarks
{
    bool uncontrollable = false;
    bool urgency = false;
};

/// Hands each controllable edge of the state whose integer guard, committed
/// rule and channel allow it to admit(edge, sync), which may add its
/// candidate and answers false to drop the edge altogether.
template <class State, class Context, class Admit>
EdgeMarks collectEdgeCandidates(const System& system, State& state, Context& context, Admit admit)
{
    // While some location is committed, only edges that leave a committed location may be taken.
    const bool committedRule = state.hasCommitted();
    bool uncontrollable = false;
    bool urgency = false;
    const std::size_t slots = std::min(system.processCount(), state.locationCount());
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const Location* location = state.getLocation(slot);
        if (location == nullptr) {
            continue;
        }
        const auto* edges = outgoingEdges(system, slot, *location);
        if (edges == nullptr) {
            continue;
        }
        for (const std::shared_ptr<Edge>& edge : *edges) {
            if (!edge->controllable) {
                // Marked before any guard is read, so the mark says that such an edge leaves the
                // current locations, not that it is enabled.
                uncontrollable = true;
                continue;
            }
            // The integer guard comes first because it can shield the channel expression, for
            // instance an array index, whose evaluation errors would otherwise end the decision.
            if (!edge->evalIntegerGuard(context) || (committedRule && !location->committed)) {
                continue;
            }
            const int32_t sync = edge->channel ? edge->channel->evaluate(context) : 0;
            // A negative result drops the edge, while 0, the value for an edge without a channel,
            // lets it through.
            if (sync < 0) {
                continue;
            }
            // Urgency follows admit's answer, not the growth of the list: a callback may return
            // true without adding a candidate.
            if (admit(edge.get(), sync) && namesUrgentChannel(system, sync)) {
                urgency = true;
            }
        }
    }
    return EdgeMarks{uncontrollable, urgency};
}

}  // namespace

CandidateList AbstractLearningStrategy::buildCandidates(ConcreteState& state)
{
    // The under-strategy is asked until it first reports its goal. From then on canTake stops
    // consulting it for the rest of the run.
    if (!unrestrictedCache && underStrategy) {
        unrestrictedCache = underStrategy->isGoal(state, timeOf(state));
    }
    ConcreteEvalContext context(&state);
    CandidateList list;
    bool allowedLater = false;
    const EdgeMarks marks = collectEdgeCandidates(*system, state, context, [&](Edge* edge, int32_t sync) {
        const Edge* action = branchesAsActions ? branchAction(edge) : edge;
        // Only the last candidate is compared, so outcomes of a branch merge when they follow one
        // another. Of outcomes e1, e2 and e3, the first one that can be taken adds e1, and later
        // ones find it there.
        if (action != edge && !list.empty() && list[list.size() - 1].edge == action) {
            return true;  // the branch is a candidate already
        }
        // Both limits must be preset, because canTake leaves them untouched once the run is
        // unrestricted.
        double lower = 0;
        double upper = infinity;
        if (canTake(state, edge, &lower, &upper)) {
            // The under-strategy permits this edge only after a delay. It is no candidate now, but
            // it gives a reason to wait, and returning false keeps its channel from marking
            // urgency.
            if (lower > 0) {
                allowedLater = true;
                return false;
            }
            list.push_back(ActionCandidate{lower, action, 1, 0, 0, sync});
            list.maxDelay = std::max(list.maxDelay, upper);
        }
        return true;
    });
    // Waiting competes with the enabled edges whenever a wait ends in a new
    // decision: at an invariant's bound or where another edge opens. Time
    // changes the costs, so this holds also when no opponent can move.
    if (marks.urgency) {
        // An enabled urgent channel forbids time to pass, so the edges stand without a wait.
        return list;
    }
    // With edges at hand and no invariant to end a wait, waiting helps only if something opens
    // later. If one edge is enabled and another needs x >= 5 at x = 2, waiting is worth offering;
    // without the second edge it is not. An empty list skips this test.
    if (!list.empty() && state.invariantsTriviallyTrue() &&
        !(underStrategy ? allowedLater : controllableEdgeOpensLater(*system, state))) {
        return list;
    }
    double lower = 0;
    double upper = infinity;
    // Waiting must be allowed at least as long as the longest edge window: with an edge usable up
    // to 8 and waiting up to 5, no wait is offered. An upper limit of 0 means time cannot pass at
    // all.
    if (canTake(state, nullptr, &lower, &upper) && upper >= list.maxDelay && upper > 0) {
        list.push_back(waitCandidate());
    }
    return list;
}

CandidateList AbstractLearningStrategy::buildSymbolicCandidates(SymbolicState& state)
{
    // An under-strategy answers for single concrete states, through canTake, and this path has no
    // such answer for a whole zone.
    if (underStrategy) {
        throw Bug("Verification of multi-level strategies not supported.");
    }
    SymbolicEvalContext context(&state);
    CandidateList list;
    const EdgeMarks marks = collectEdgeCandidates(*system, state, context, [&](Edge* edge, int32_t sync) {
        const Edge* action = branchesAsActions ? branchAction(edge) : edge;
        if (action != edge && !list.empty() && list[list.size() - 1].edge == action) {
            return true;
        }
        if (mayTakeSymbolic(state, edge)) {
            list.push_back(ActionCandidate{0, action, 1, 0, 0, sync});
            list.maxDelay = infinity;
        }
        return true;
    });
    // A strategy restricts zones only when it reads no clock, and then ranks
    // one action for the whole zone: waiting joins enabled edges only where
    // an opponent may move and an invariant bounds the wait.
    if ((!marks.uncontrollable && !list.empty()) || marks.urgency ||
        (state.invariantsTriviallyTrue() && !list.empty())) {
        return list;
    }
    if (mayTakeSymbolic(state, nullptr)) {
        list.push_back(waitCandidate());
    }
    return list;
}

// Evaluating the clock guard narrows the state's zone, so the zone is saved first and put back on
// both the normal and the failing path. Without that, later edges would be tested against a zone
// already cut by earlier guards.
bool AbstractLearningStrategy::mayTakeSymbolic(SymbolicState& state, const Edge* edge)
{
    if (edge == nullptr) {
        return !state.hasUrgentOrCommitted() && !state.hasEnabledUrgentSync();
    }
    const dbm::fed_t kept = state.getZone();
    bool result = false;
    try {
        SymbolicEvalContext context(&state);
        result = edge->evalClockGuard(context);
    } catch (...) {
        state.setZone(kept);
        throw;
    }
    state.setZone(kept);
    return result;
}

// Expects total to be the sum of the positive scores, as the roulette draws below it and walks the
// same sum.
ActionCandidate AbstractLearningStrategy::chooseRandomly(const CandidateList& candidates, double total,
                                                         double maxDelay)
{
    const std::size_t n = candidates.size();
    if (n == 0) {
        return ActionCandidate{0, nullptr, 0, 0, 0, 0};
    }
    if (n == 1) {
        return waitingAtMost(candidates[0], maxDelay);
    }
    // Written as a negation so that a NaN total, meaning no scores, also gives the uniform draw.
    if (!(total > 0)) {
        return waitingAtMost(candidates[random.uniformUpTo(static_cast<uint32_t>(n - 1))], maxDelay);
    }
    // With scores 2, infinity and infinity, the last two get a chance of 1/2 each and the first
    // gets none.
    if (std::isinf(total)) {
        // A roulette over an infinite total: the infinite scores share it evenly.
        std::vector<std::size_t> infinite;
        for (std::size_t i = 0; i < n; ++i) {
            if (candidates[i].value == infinity) {
                infinite.push_back(i);
            }
        }
        if (!infinite.empty()) {
            return candidates[infinite[random.uniformUpTo(static_cast<uint32_t>(infinite.size() - 1))]];
        }
        // Reached when the total is infinite though no single score is, as when huge finite scores
        // overflow in the sum.
        return waitingAtMost(candidates[random.uniformUpTo(static_cast<uint32_t>(n - 1))], maxDelay);
    }
    // With scores 2, -1 and 3 the total is 5. A draw of 1.5 stops at the first, and a draw of 4
    // passes the running sums 2 and 2 and stops at the third, where the sum is 5.
    const double r = random.uniformBelow(total);
    double sum = 0;
    for (const ActionCandidate& c : candidates) {
        if (c.value > 0) {
            sum += c.value;
        }
        if (sum >= r) {
            return c;
        }
    }
    // Rounding can leave the running sum slightly below the draw, and the last candidate then
    // takes the remainder.
    return candidates[n - 1];
}

ActionCandidate AbstractLearningStrategy::chooseBest(const CandidateList& candidates, double x)
{
    // A lone candidate is returned without looking at its score, so it survives even a NaN that
    // bestCandidates would skip.
    if (candidates.size() == 1) {
        return waitingAtMost(candidates[0], x);
    }
    BestList best = bestCandidates(candidates, x);
    if (best.candidates.size() == 1) {
        return best.candidates[0];
    }
    CandidateList ties;
    ties.candidates = std::move(best.candidates);
    // Ties have equal scores, so this total makes the roulette even: three ties of 2 give 6. A
    // zero or negative total falls to the uniform draw, and an empty list returns the record
    // without an edge.
    return chooseRandomly(ties, static_cast<double>(ties.size()) * best.value, x);
}

StrategyChoice AbstractLearningStrategy::chooseAndRecord(const CandidateList& candidates, double maxDelay,
                                                        double total, bool exploit)
{
    // The flags tell the trainers about this decision alone.
    lastChosen = ActionCandidate{0, nullptr, 0, 0, 0, 0};
    proposedWait = false;
    if (candidates.empty()) {
        return StrategyChoice{};
    }
    // A forced move is not recorded: lastChosen stays cleared and proposedWait stays false even if
    // the lone candidate is a wait.
    if (candidates.size() == 1) {
        return StrategyChoice{candidates[0].edge, candidates[0].delay};
    }
    const ActionCandidate taken =
        exploit ? chooseBest(candidates, maxDelay) : chooseRandomly(candidates, total, maxDelay);
    lastChosen = taken;
    if (taken.edge == nullptr) {
        proposedWait = true;
    }
    return StrategyChoice{taken.edge, taken.delay};
}

// Follows the steps of chooseAction but keeps all ties instead of drawing one, so asking does not
// advance the random generator or change the last choice.
std::vector<std::pair<const Edge*, double>> AbstractLearningStrategy::bestChoices(ConcreteState& state)
{
    CandidateList candidates = buildCandidates(state);
    evaluate(candidates, state, candidates.maxDelay);
    const BestList best = bestCandidates(candidates, candidates.maxDelay);
    std::vector<std::pair<const Edge*, double>> choices;
    choices.reserve(best.candidates.size());
    for (const ActionCandidate& c : best.candidates) {
        choices.emplace_back(c.edge, c.delay);
    }
    return choices;
}

// With an under-strategy, its window answers in place of the clock guard and canDelay; without
// one, the state alone is examined at the present moment.
bool AbstractLearningStrategy::canTake(ConcreteState& state, const Edge* edge, double* lower, double* upper)
{
    // Returns before writing the limits, so callers see the values they passed in.
    if (unrestrictedCache) {
        return true;
    }
    if (upper != nullptr) {
        *upper = state.hasUrgentOrCommitted() ? 0 : infinity;
    }
    if (underStrategy) {
        // Local copies let callers pass null for a limit they do not need while the under-strategy
        // still gets sensible starting values.
        double low = lower != nullptr ? *lower : 0;
        double high = upper != nullptr ? *upper : (state.hasUrgentOrCommitted() ? 0 : infinity);
        const bool allowed = underStrategy->actionWindow(state, edge, low, high);
        if (lower != nullptr) {
            *lower = low;
        }
        if (upper != nullptr) {
            *upper = high;
        }
        return allowed;
    }
    if (edge == nullptr) {
        return canDelay(state);
    }
    ConcreteEvalContext context(&state);
    return edge->evalClockGuard(context);
}

// Stops at the first expression that reads a clock. The visitor is built on the system, which must
// not be null here.
bool AbstractLearningStrategy::readsNoClock(const ExpressionList& expressions)
{
    ReadWriteVisitor visitor(*system);
    for (const std::shared_ptr<Expression>& expression : expressions) {
        if (visitor.analyse(*expression)) {
            return false;
        }
    }
    return true;
}

// Points of one zone differ only in their clocks, so when this holds they share one key and one
// point, and a single decision fits the whole zone.
bool AbstractLearningStrategy::isClockIndependent()
{
    return readsNoClock(stateExpressions) && readsNoClock(pointExpressions);
}

// The keys are collected at the first ask and kept, so edges added to the system afterwards are
// not found. Without a system the list is empty and the answer is false.
bool AbstractLearningStrategy::isBranchAction(uint64_t key)
{
    if (!branchKeysKnown) {
        branchKeysKnown = true;
        if (system != nullptr) {
            for (const auto* list : {&system->processes, &system->dynamicProcesses}) {
                for (const std::shared_ptr<Process>& process : *list) {
                    for (const std::shared_ptr<Edge>& edge : process->edges) {
                        // Only the representative of a branch contributes a key; its other
                        // outcomes map to a different edge and are passed over.
                        if (edge->branch != 0 && branchAction(edge.get()) == edge.get()) {
                            branchKeys.push_back(actionKey(edge.get()));
                        }
                    }
                }
            }
        }
        // The binary search below depends on this order.
        std::sort(branchKeys.begin(), branchKeys.end());
    }
    return std::binary_search(branchKeys.begin(), branchKeys.end(), key);
}

ActionWindow AbstractLearningStrategy::actionWindowOf(ConcreteState& state, Edge* const* transition)
{
    // An outcome of a branch is permitted where its branch is chosen.
    const Edge* first = branchAction(transition != nullptr ? transition[0] : nullptr);
    // A best choice permits its transition from now up to the choice's delay. If e1 stands for a
    // branch and is a best choice, a transition starting with outcome e3 of that branch matches; a
    // transition without edges matches a best choice to wait.
    for (const auto& [edge, delay] : bestChoices(state)) {
        if (branchAction(edge) == first) {
            return ActionWindow{DBL_MAX, 0, delay, true};
        }
    }
    // The strategy has no say over uncontrollable transitions, so they are permitted at any delay.
    // This comes after the best choices, whose narrower window takes precedence.
    if (!EdgeVector::isControllable(transition)) {
        return ActionWindow{DBL_MAX, 0, DBL_MAX, true};
    }
    // A controllable transition that is not among the best choices gets the default window, whose
    // valid flag is false.
    return ActionWindow{};
}
