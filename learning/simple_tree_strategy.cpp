/*
 * Plays back a fixed strategy: each candidate's value is looked up in a parsed tree and the best
 * value wins. Loading describes what the model offers, parses the document against that, matches
 * its actions to edges and then sets the variable lists. At a decision, evaluate computes the
 * state and point arrays and writes the tree's values into the candidates; choose only compares
 * those values, so evaluate has to run before it. restrictAction does both steps itself for a
 * symbolic state. Calls that would learn or copy throw.
 */
#include "learning/simple_tree_strategy.h"

#include "base/exceptions.h"
#include "learning/trainers.h"
#include "system/edge.h"
#include "system/evaluation_contexts.h"
#include "system/location.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "system/variable.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

namespace {

// Marks an edge whose text is not among the tree's actions. Real numbers are positions in the list
// of names and cannot reach this value.
constexpr uint64_t kUnmatched = ~uint64_t{0};

bool receives(const Edge& edge)
{
    // The test for emptiness comes first, so the lowest reference is only asked for when there is
    // one.
    return edge.channelReferences.begin() != edge.channelReferences.end() && edge.channelReferences.lowest() < 0;
}

/// What a document must fit for the query's lists over the System. A state
/// variable that is a process's location or an integer variable of the
/// model has the values of its range; other state expressions any value.
policy::DocumentFit documentFit(const System& system, const std::vector<std::string>& stateNames,
                                const std::vector<std::string>& pointNames)
{
    policy::DocumentFit fit;
    fit.stateNames = stateNames;
    fit.pointNames = pointNames;
    for (const std::shared_ptr<Process>& process : system.processes) {
        // The subscript creates a list even for a process without locations, which is why the
        // lookup below also tests for an empty list.
        std::vector<std::string>& names = fit.locations[process->getName()];
        for (const Location* location : process->locations) {
            // A null location still takes a place, so positions and the count stay those of the
            // process's own list.
            names.push_back(location != nullptr ? location->name : "");
        }
    }
    for (const std::string& name : stateNames) {
        std::optional<std::pair<double, double>> range;
        const std::string suffix = ".location";
        // The strict size test demands at least one character before the suffix. For
        // "Gate.location" the name looked up is "Gate", and with three locations the range becomes
        // 0 to 2.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const auto found = fit.locations.find(name.substr(0, name.size() - suffix.size()));
            if (found != fit.locations.end() && !found->second.empty()) {
                range = std::pair{0.0, static_cast<double>(found->second.size() - 1)};
            }
        }
        for (const Variable* variable : system.intVariables) {
            // A range already found stays: a location goes before a variable of the same name, and
            // the first matching variable before later ones.
            if (!range && variable->getName() == name) {
                range = std::pair{static_cast<double>(variable->getMin()), static_cast<double>(variable->getMax())};
            }
        }
        // Pushed for each name, even without a range, so that stateRanges runs parallel to
        // stateNames.
        fit.stateRanges.push_back(range);
    }
    return fit;
}

}  // namespace

// Values that are counts are better when greater, so such a document is maximised even if it says
// minimise. The action map starts empty; matchActions has to fill it before the first decision.
SimpleTreeStrategy::SimpleTreeStrategy(System* system, const policy::SimpleTree& tree)
    : AbstractLearningStrategy{system, nullptr, tree.minimize && !tree.counts}, tree{tree}, actionIndex(1)
{
    actionIndex.max_load_factor(1.0);
}

void SimpleTreeStrategy::matchActions()
{
    const std::vector<std::string>& names = tree.actions();
    auto numberOf = [&](const std::string& text) -> uint64_t {
        for (std::size_t j = 0; j < names.size(); ++j) {
            if (names[j] == text) {
                return j;
            }
        }
        return kUnmatched;
    };
    for (const std::shared_ptr<Process>& process : system->processes) {
        for (const std::shared_ptr<Edge>& edge : process->edges) {
            if (!edge->controllable || receives(*edge)) {
                continue;
            }
            std::ostringstream text;
            // The printed text is compared as a whole, so a difference of one space is enough to
            // leave an edge unmatched.
            edge->print(text, 0);
            const uint64_t j = numberOf(text.str());
            if (j == kUnmatched) {
                std::cerr << "Could not match \"" << text.str() << "\"" << std::endl;
            }
            // An unmatched edge is entered too, with the marker as its number. emplace does not
            // overwrite, so if two edges have the same key, the number of the first one stays.
            actionIndex.emplace(actionKey(edge.get()), j);
            // Documents that value a branch's outcomes one by one keep them
            // as candidates of their own, and so choose as they were saved.
            if (j != kUnmatched && branchAction(edge.get()) != edge.get() && tree.valuesAction(j)) {
                // One such edge is enough to switch the whole strategy, and nothing in this method
                // switches it back.
                branchesAsActions = false;
            }
        }
    }
    const uint64_t wait = numberOf("WAIT");
    if (wait != kUnmatched) {
        actionIndex.emplace(0, wait);
    }
}

// Reads stateValues and pointValues as they stand, so the caller must have evaluated both for the
// current state. When lo and hi are given, they are widened to span the values written.
void SimpleTreeStrategy::valuesFromTree(CandidateList& candidates, double* lo, double* hi)
{
    // The infinity that loses against every finite value: positive when minimising, negative when
    // maximising.
    const double worst = minimize ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    for (ActionCandidate& c : candidates) {
        // An action the tree does not know (waiting without "WAIT", an edge
        // of a dynamic process) has no value, like an unmatched one.
        const auto found = actionIndex.find(actionKey(c.edge));
        const double v = found == actionIndex.end()
                             ? std::numeric_limits<double>::quiet_NaN()
                             : tree.value(stateValues.get(), pointValues.get(), static_cast<uint32_t>(found->second));
        // NaN compares false with everything, so left in place it could neither win, lose nor tie
        // in the searches that follow. The count of 0 tells such a candidate from one the tree has
        // valued.
        if (std::isnan(v)) {
            c.value = worst;
            c.count = 0;
        } else {
            c.value = v;
            c.count = 1;
        }
        // Only lo is tested, so callers pass both pointers or neither.
        if (lo != nullptr) {
            *lo = std::min(*lo, c.value);
            *hi = std::max(*hi, c.value);
        }
    }
}

double SimpleTreeStrategy::evaluate(CandidateList& candidates, ConcreteState& state, double)
{
    // With fewer than two candidates there is nothing to compare, and choose returns in those
    // cases without reading a value. The candidates' values then stay as the caller set them.
    if (candidates.size() > 1) {
        if (!greedy) {
            ++decisionCount;
        }
        evaluateDoublesConcrete(state, stateExpressions, stateValues.get());
        if (!pointExpressions.empty()) {
            evaluateDoublesConcrete(state, pointExpressions, pointValues.get());
        }
        valuesFromTree(candidates, nullptr, nullptr);
    }
    // The result is NaN in every case; what was computed is handed over in the candidates alone.
    return std::numeric_limits<double>::quiet_NaN();
}

// Tells whether the transition's action is among the best for this state. All edges tied for the
// best value are allowed, not just one drawn at random as in choose.
bool SimpleTreeStrategy::restrictAction(SymbolicState& state, Edge* const* transition)
{
    CandidateList candidates = buildSymbolicCandidates(state);
    if (candidates.empty()) {
        return false;
    }
    const Edge* action = representativeEdge(transition != nullptr ? transition[0] : nullptr, *system);
    // A single candidate is compared directly, without asking the tree.
    if (candidates.size() == 1) {
        return branchAction(candidates[0].edge) == action;
    }
    evaluateDoubles(state, stateExpressions, stateValues.get());
    if (!pointExpressions.empty()) {
        evaluateDoubles(state, pointExpressions, pointValues.get());
    }
    // Starting from the reversed infinities, the first value replaces both ends. When minimising
    // over 3, 7 and an unknown action, lo ends at 3 and hi at infinity, and lo is the best.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    valuesFromTree(candidates, &lo, &hi);
    const double best = minimize ? lo : hi;
    for (const ActionCandidate& c : candidates) {
        // Waiting has no edge to match, so if waiting alone is best, no transition passes. If the
        // tree knows none of the candidates, all hold the same infinity and each edge among them
        // passes.
        if (c.value == best && c.edge != nullptr && branchAction(c.edge) == action) {
            return true;
        }
    }
    return false;
}

StrategyChoice SimpleTreeStrategy::choose(CandidateList& candidates, double maxDelay, double)
{
    // Cleared before any return, so an early exit leaves no choice from the previous decision
    // behind.
    lastChosen = ActionCandidate{0, nullptr, 0, 0, 0, 0};
    proposedWait = false;
    if (candidates.empty()) {
        return StrategyChoice{};
    }
    if (candidates.size() == 1) {
        return StrategyChoice{candidates[0].edge, candidates[0].delay};
    }
    // Starting from the worst infinity still lets unknown actions be chosen: they are not better
    // than it but equal to it, and so enter through the tie branch, where the first draw with ties
    // at 0 takes them.
    double best = minimize ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    const ActionCandidate* chosen = nullptr;
    uint32_t ties = 0;
    for (const ActionCandidate& c : candidates) {
        if (minimize ? c.value < best : c.value > best) {
            best = c.value;
            chosen = &c;
            ties = 1;
        } else if (c.value == best) {
            // Draws from 0 to ties inclusive, so the second tied candidate replaces the first with
            // chance 1/2 and the third with chance 1/3. Each of three ends up with 1/3, without a
            // list of the tied ones.
            if (random.uniformUpTo(ties) == 0) {
                chosen = &c;
            }
            ++ties;
        }
    }
    if (chosen != nullptr && chosen->edge == nullptr) {
        // Waiting loses a tie against an edge, and is taken when it is best:
        // the tree's values are costs when minimising, not scores.
        std::vector<const ActionCandidate*> tiedEdges;
        // The draw above may have picked waiting although an edge has the same value, so the tied
        // edges are gathered and drawn from anew. With waiting at 4, edge A at 4 and edge B at 6
        // when minimising, A is taken.
        for (const ActionCandidate& c : candidates) {
            if (c.value == best && c.edge != nullptr) {
                tiedEdges.push_back(&c);
            }
        }
        if (!tiedEdges.empty()) {
            chosen = tiedEdges[random.uniformUpTo(static_cast<uint32_t>(tiedEdges.size() - 1))];
        } else {
            lastChosen = *chosen;
            // The wait is cut to the time allowed, and the cut delay is what is both recorded and
            // returned.
            lastChosen.delay = std::min(lastChosen.delay, maxDelay);
            proposedWait = true;
            return StrategyChoice{nullptr, lastChosen.delay};
        }
    }
    if (chosen != nullptr) {
        lastChosen = *chosen;
        return StrategyChoice{chosen->edge, chosen->delay};
    }
    // Reached only when each value is NaN, since any other value is better than or equal to the
    // starting one. evaluate writes no NaN, so this serves candidates valued in some other way.
    const ActionCandidate taken = chooseBest(candidates, maxDelay);
    lastChosen = taken;
    if (taken.edge == nullptr) {
        proposedWait = true;
    }
    return StrategyChoice{taken.edge, taken.delay};
}

void SimpleTreeStrategy::printRegressors(std::ostream& out, std::map<uint64_t, uint64_t>&)
{
    // The tree prints itself with its own action numbers; the map passed in is neither read nor
    // filled.
    tree.print_c(out, "");
}

void SimpleTreeStrategy::forget()
{
    // Like the sample and distribution calls below, this throws instead of doing nothing, so a
    // learning loop run on an imported strategy fails at its first step.
    throw Bug("forget not supported for imported strategy");
}

std::unique_ptr<AbstractLearningStrategy> SimpleTreeStrategy::copy() const
{
    // Users of a loaded strategy have to share the one object, which the loader returns as a
    // shared pointer.
    throw Bug("copy not supported for imported strategy");
}

void SimpleTreeStrategy::addSample(const ValueVector&, const ValueVector&, const ValueVector&, const ValueVector&,
                                   const std::vector<uint64_t>&, uint64_t, uint64_t, uint64_t, double, double,
                                   const LearningSettings&)
{
    throw Bug("addSample not supported for imported strategy");
}

void SimpleTreeStrategy::addOnlineSample(const ValueVector&, const ValueVector&, const ValueVector&,
                                         const ValueVector&, const std::vector<uint64_t>&, uint64_t, uint64_t,
                                         uint64_t, double, double, const LearningSettings&)
{
    throw Bug("addOnlineSample not supported for imported strategy");
}

void SimpleTreeStrategy::updateDistribution()
{
    throw Bug("updateDistribution not supported for imported strategy");
}

void SimpleTreeStrategy::updateDistribution(const ValueVector&, const FilterBase&)
{
    throw Bug("updateDistribution not supported for imported strategy");
}

// The steps depend on each other: the fit must exist before parsing, and the variable lists must
// be set before their lengths can be compared with the document's.
std::shared_ptr<SimpleTreeStrategy> loadStrategyTree(System& system, std::istream& in,
                                                     const AbstractLearningStrategy::ExpressionList& states,
                                                     const AbstractLearningStrategy::ExpressionList& points,
                                                     const std::vector<std::string>& stateNames,
                                                     const std::vector<std::string>& pointNames)
{
    const policy::DocumentFit fit = documentFit(system, stateNames, pointNames);
    const policy::SimpleTree parsed = policy::SimpleTree::parse(in, &fit);
    auto strategy = std::make_shared<SimpleTreeStrategy>(&system, parsed);
    strategy->matchActions();
    strategy->setStateVariables(states, stateNames);
    strategy->setPointVariables(points, pointNames);
    // The arrays the tree reads are as long as the query's lists.
    if (parsed.stateCount() != 0 && parsed.stateCount() != strategy->stateExpressions.size()) {
        // A document that declares no state values is accepted with any number of mapped state
        // expressions; otherwise the two lengths must be equal.
        throw policy::SimpleTreeError("Bad strategy document: the states have " + std::to_string(parsed.stateCount()) +
                                      " values but the query maps " +
                                      std::to_string(strategy->stateExpressions.size()));
    }
    // Fewer point variables than the query maps are accepted, as the tree then leaves the rest
    // unread. With 3 in the document and 2 mapped, the tree could read past the end of the point
    // array.
    if (parsed.pointCount() > strategy->pointExpressions.size()) {
        throw policy::SimpleTreeError("Bad strategy document: it has " + std::to_string(parsed.pointCount()) +
                                      " point variables but the query maps " +
                                      std::to_string(strategy->pointExpressions.size()));
    }
    return strategy;
}
