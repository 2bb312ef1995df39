/*
 * Lets a learner behind a table of function pointers act as a learning strategy. The learner is
 * created lazily by ensureLearner(), which also numbers the actions; samples and value requests
 * then use these numbers instead of edges. evaluate() and restrictAction() write the features into
 * shared buffers that valueOf() hands to the learner, so they must be filled before it is called.
 * The handle is owned by this object and must be released through the same table that made it.
 */
#include "learning/external_learning.h"

#include "base/exceptions.h"
#include "system/edge.h"
#include "system/evaluation_contexts.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <cmath>
#include <ostream>

namespace {

bool receives(const Edge& edge)
{
    // The emptiness test comes first so that lowest() is asked only when there is a reference.
    return edge.channelReferences.begin() != edge.channelReferences.end() && edge.channelReferences.lowest() < 0;
}

}  // namespace

ExternalLearning::ExternalLearning(System* system, std::shared_ptr<StrategyInterface> underStrategy, bool minimize)
    : AbstractLearningStrategy{system, std::move(underStrategy), minimize}
{
}

ExternalLearning::~ExternalLearning()
{
    if (learnerHandle != nullptr && entry.learnerDestroy != nullptr) {
        entry.learnerDestroy(learnerHandle);
    }
}

// Does nothing once a learner exists. The feature counts are fixed at creation, so the state and
// point variables must be set before the first sample or evaluation.
void ExternalLearning::ensureLearner()
{
    if (learnerHandle != nullptr || entry.learnerCreate == nullptr || system == nullptr) {
        return;
    }
    actionNumbers.clear();
    uint64_t n = 0;
    for (const std::shared_ptr<Process>& process : system->processes) {
        for (const std::shared_ptr<Edge>& edge : process->edges) {
            // Only controllable edges that pass the receives() test get numbers, in process and
            // edge order, so the same system yields the same numbering.
            if (edge->controllable && !receives(*edge)) {
                actionNumbers.emplace(actionKey(edge.get()), n++);
            }
        }
    }
    // Key 0 shares number 0 with the first numbered edge. It is not included in n, the action
    // count given to the learner.
    actionNumbers.emplace(0, 0);
    learnerHandle = entry.learnerCreate(minimize, stateExpressions.size(), pointExpressions.size(), n);
}

double ExternalLearning::valueOf(const Edge* edge)
{
    const auto found = actionNumbers.find(actionKey(edge));
    if (found == actionNumbers.end() || learnerHandle == nullptr || entry.learnerValue == nullptr) {
        return 0;
    }
    const double v = entry.learnerValue(learnerHandle, greedy, found->second, stateValues.get(), pointValues.get());
    // Negative, infinite and NaN answers become 0, so that sums and comparisons of values stay
    // meaningful.
    return std::isfinite(v) && v >= 0 ? v : 0;
}

// Permits an action if its value equals the highest among the candidates, so several edges may be
// allowed at once. The null action is stricter: it must also be the first candidate with that
// value. If it and an edge both have 3, it is allowed only when listed before the edge.
bool ExternalLearning::restrictAction(SymbolicState& state, Edge* const* transition)
{
    CandidateList candidates = buildSymbolicCandidates(state);
    if (candidates.empty()) {
        return false;
    }
    const Edge* action = transition != nullptr ? transition[0] : nullptr;
    if (candidates.size() == 1) {
        return candidates[0].edge == action;
    }
    evaluateDoubles(state, stateExpressions, stateValues.get());
    if (!pointExpressions.empty()) {
        evaluateDoubles(state, pointExpressions, pointValues.get());
    }
    double best = -1;
    const Edge* bestEdge = nullptr;
    for (ActionCandidate& c : candidates) {
        // Candidates without a number keep the value they were built with, unless it is negative
        // or not finite.
        if (actionNumbers.count(actionKey(c.edge)) != 0) {
            c.value = valueOf(c.edge);
        } else if (!std::isfinite(c.value) || c.value < 0) {
            c.value = 0;
        }
        if (c.value > best) {
            best = c.value;
            bestEdge = c.edge;
        }
    }
    for (const ActionCandidate& c : candidates) {
        if (c.edge == action && c.value == best) {
            return action != nullptr || bestEdge == nullptr;
        }
    }
    return false;
}

// The entry table is exchanged along with the handle, so each learner is still destroyed by the
// functions that created it.
void ExternalLearning::swap(AbstractLearningStrategy* other)
{
    auto* external = dynamic_cast<ExternalLearning*>(other);
    if (external == nullptr) {
        throw Bug("Invalid strategy type");
    }
    AbstractLearningStrategy::swap(other);
    std::swap(learnerHandle, external->learnerHandle);
    std::swap(actionNumbers, external->actionNumbers);
    std::swap(entry, external->entry);
}

void ExternalLearning::forget()
{
    if (learnerHandle != nullptr && entry.learnerDestroy != nullptr) {
        entry.learnerDestroy(learnerHandle);
    }
    // With the handle null, the next ensureLearner() creates a fresh learner and numbers the
    // actions again.
    learnerHandle = nullptr;
}

std::unique_ptr<AbstractLearningStrategy> ExternalLearning::copy() const
{
    auto result = std::make_unique<ExternalLearning>(system, underStrategy, minimize);
    result->setStateVariables(stateExpressions, stateNames);
    result->setPointVariables(pointExpressions, pointNames);
    result->entry = entry;
    result->actionNumbers = actionNumbers;
    // Sharing the handle would destroy the learner twice, so it is cloned. Without a clone
    // function the copy starts with no learner and creates its own when first needed.
    if (learnerHandle != nullptr && entry.learnerClone != nullptr) {
        result->learnerHandle = entry.learnerClone(learnerHandle);
    }
    return result;
}

void ExternalLearning::sendSample(EntryPoints::SampleEntry send, const ValueVector& stateKey,
                                  const ValueVector& nextKey, const ValueVector& point, const ValueVector& nextPoint,
                                  uint64_t action, double cost, double indifference)
{
    if (send == nullptr) {
        return;
    }
    // This must come before the lookup, because it fills the action numbers. An action without a
    // number is sent as 0.
    ensureLearner();
    const auto found = actionNumbers.find(action);
    send(learnerHandle, found != actionNumbers.end() ? found->second : 0, stateKey.data(), stateKey.length,
         nextKey.data(), nextKey.length, point.data(), point.length, nextPoint.data(), nextPoint.length, cost,
         indifference);
}

void ExternalLearning::addSample(const ValueVector& stateKey, const ValueVector& nextKey, const ValueVector& point,
                                 const ValueVector& nextPoint, const std::vector<uint64_t>&, uint64_t action,
                                 uint64_t, uint64_t, double cost, double indifference, const LearningSettings&)
{
    sendSample(entry.learnerAddSample, stateKey, nextKey, point, nextPoint, action, cost, indifference);
}

void ExternalLearning::addOnlineSample(const ValueVector& stateKey, const ValueVector& nextKey,
                                       const ValueVector& point, const ValueVector& nextPoint,
                                       const std::vector<uint64_t>&, uint64_t action, uint64_t, uint64_t,
                                       double cost, double indifference, const LearningSettings&)
{
    sendSample(entry.learnerAddOnlineSample, stateKey, nextKey, point, nextPoint, action, cost, indifference);
}

void ExternalLearning::updateDistribution()
{
    if (learnerHandle != nullptr && entry.learnerUpdateDistribution != nullptr) {
        entry.learnerUpdateDistribution(learnerHandle, 0);
    }
}

double ExternalLearning::evaluate(CandidateList& candidates, ConcreteState& state, double)
{
    evaluateDoublesConcrete(state, stateExpressions, stateValues.get());
    if (!pointExpressions.empty()) {
        evaluateDoublesConcrete(state, pointExpressions, pointValues.get());
    }
    // Greedy decisions are not counted, so evaluation runs do not use up the exploration bound
    // that choose() checks.
    if (!greedy) {
        ++decisionCount;
    }
    ensureLearner();
    double total = 0;
    for (ActionCandidate& c : candidates) {
        c.value = valueOf(c.edge);
        total += c.value;
    }
    return total;
}

void ExternalLearning::printRegressors(std::ostream& out, std::map<uint64_t, uint64_t>&)
{
    if (learnerHandle == nullptr || entry.learnerPrint == nullptr) {
        return;
    }
    // The returned text is owned here and freed with delete[], so the learner must allocate it
    // with new[]. A null result prints an empty line.
    std::unique_ptr<char[]> text{entry.learnerPrint(learnerHandle)};
    out << (text ? text.get() : "") << std::endl;
}

StrategyChoice ExternalLearning::choose(CandidateList& candidates, double maxDelay, double total)
{
    // The last argument is true in greedy mode, and otherwise while the count kept by evaluate()
    // is below the bound: with a bound of 3, counts 1 and 2 give true and 3 gives false.
    return chooseAndRecord(candidates, maxDelay, total, greedy || decisionCount < explorationBound);
}
