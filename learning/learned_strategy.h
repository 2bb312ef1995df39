#ifndef ZORVEL_LEARNING_LEARNED_STRATEGY_H
#define ZORVEL_LEARNING_LEARNED_STRATEGY_H

// The common base of strategies that decide by looking values up rather than
// by zones. A decision evaluates two lists of expressions in the current
// state: the state expressions, whose values form the discrete key that
// selects a learner, and the point expressions, whose values form the
// continuous point the learner is asked about. Actions are the controllable
// edges of the System; waiting is the action without an edge.
//
// The base builds the candidate list of a concrete or symbolic state (the
// wait rules and the urgency mark), picks among candidates at random or by
// best value, and answers the strategy operations that are the same for all
// kinds. Scoring, choosing and learning are the kinds' (LearningStrategy<L>).
// Strategies live in shared pointers; the System is not owned. Evaluation
// errors of guards and expressions pass through unchanged.

#include "base/random.h"
#include "engine/filters/strategy_interface.h"
#include "learning/action_candidate.h"
#include "learning/value_vector.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ConcreteState;
class Edge;
class Expression;
class FilterBase;
class SymbolicState;
class System;
struct LearningSettings;

/// The answer of a decision: the edge to take (null: waiting) after `delay`.
struct StrategyChoice
{
    const Edge* edge = nullptr;
    double delay = 0;
};

/// How far a transition is permitted: within [lower, upper] after the state,
/// for the next validFor time units; valid false when there is no answer.
struct ActionWindow
{
    double validFor = 0;
    double lower = 0;
    double upper = 0;
    bool valid = false;
};

/// The best candidates of a list and their value.
struct BestList
{
    std::vector<ActionCandidate> candidates;
    double value = 0;
};

/// The best candidates for the delay bound x: the largest values, a larger
/// count winning among equal values, waiting losing every tie against an
/// edge. With x exactly 0, waiting candidates get delay at most 0. An empty
/// list gives no candidates and value -infinity.
BestList bestCandidates(const CandidateList& list, double x);

/// The edge standing for the choice of taking `edge`: an edge that leaves a
/// branch point stands for the whole branch (the controller chooses the
/// branch, chance its outcome), as the first edge of its process in that
/// branch; any other edge, and null, stand for themselves.
const Edge* branchAction(const Edge* edge);

/// Whether time may pass in the state: never with an urgent or committed
/// location, always when every current invariant is trivially true, and
/// otherwise when the current invariants under the current clock rates admit
/// a positive delay.
bool canDelay(ConcreteState& state);

/// Strategies driven by the concrete simulator. Adds nothing.
class SMCStrategy : public StrategyInterface
{
public:
    ~SMCStrategy() override = default;
};

class AbstractLearningStrategy : public SMCStrategy
{
public:
    using ExpressionList = std::vector<std::shared_ptr<Expression>>;

    AbstractLearningStrategy(System* system, std::shared_ptr<StrategyInterface> underStrategy, bool minimize);
    /// Copies the variables, the under-strategy, `minimize` and
    /// `unrestrictedCache`; the decision state starts fresh and `random` takes
    /// the next seed. Learned content is the kinds' `copy`.
    AbstractLearningStrategy(const AbstractLearningStrategy& other);
    AbstractLearningStrategy& operator=(const AbstractLearningStrategy&) = delete;
    ~AbstractLearningStrategy() override;

    // StrategyInterface.
    /// Lets time pass in the state when the strategy allows waiting there.
    void restrictDelay(SymbolicState& state) override;
    /// Refused: a learned strategy cannot restrict another learning run.
    bool actionWindow(const ConcreteState& state, const Edge* edge, double& lower, double& upper) override;
    /// Builds the candidates, scores them and chooses one. The answer holds
    /// for every bound: a wait answered with bound 0 is repeated, without a
    /// new draw, when the same moment is asked again with a larger bound.
    std::pair<const Edge*, double> chooseAction(const ConcreteState& state, double bound) override;
    /// A new run: no cached answer of the under-strategy, no decision yet.
    void beginRun() override;
    bool isGoal(const ConcreteState&, double) override { return false; }
    /// Whether neither the state nor the point expressions read a clock.
    bool isZoneStable() override { return isClockIndependent(); }
    /// The strategy document (printJson).
    void print(std::ostream& out) override { printJson(out); }
    /// The strategy document: the actions, variables and location names,
    /// then one regressor per state key. Texts are JSON-escaped, numbers
    /// that are not finite are written as the strings "inf", "-inf", "nan".
    void printJson(std::ostream& out);
    TransitionWindow transitionWindow(const ConcreteState& state, Edge* const* transition) override;

    // Own operations.
    /// Exchanges `greedy`, `minimize` and `system`.
    virtual void swap(AbstractLearningStrategy* other);
    virtual void setPointVariables(const ExpressionList& expressions, const std::vector<std::string>& names);
    /// An empty expression list gets the constant 1, so every key holds a value.
    virtual void setStateVariables(const ExpressionList& expressions, const std::vector<std::string>& names);
    virtual void setGreedy(bool value) { greedy = value; }
    virtual void forget() {}
    /// A new independent strategy of the same kind; null in the base.
    virtual std::unique_ptr<AbstractLearningStrategy> copy() const { return nullptr; }
    /// One learning step (state, action, cost, next state). Next actions are
    /// sorted ascending; only `action` of the three action keys is used.
    virtual void addSample(const ValueVector& stateKey, const ValueVector& nextKey, const ValueVector& point,
                           const ValueVector& nextPoint, const std::vector<uint64_t>& nextActions, uint64_t action,
                           uint64_t takenAction, uint64_t reserved, double cost, double indifference,
                           const LearningSettings& options);
    virtual void addOnlineSample(const ValueVector& stateKey, const ValueVector& nextKey, const ValueVector& point,
                                 const ValueVector& nextPoint, const std::vector<uint64_t>& nextActions,
                                 uint64_t action, uint64_t takenAction, uint64_t reserved, double cost,
                                 double indifference, const LearningSettings& options);
    virtual void updateDistribution() {}
    virtual void updateDistribution(const ValueVector& stateKey, const FilterBase& filter);
    virtual ActionCandidate& lastChoice() { return lastChosen; }
    virtual bool& proposedWaitFlag() { return proposedWait; }
    virtual bool usesActionSets() const { return false; }
    /// Fills the candidates' scores; the total score, or NaN for none.
    virtual double evaluate(CandidateList& candidates, ConcreteState& state, double maxDelay) = 0;
    virtual void printRegressors(std::ostream& out, std::map<uint64_t, uint64_t>& actionNumbers);
    virtual StrategyChoice choose(CandidateList& candidates, double maxDelay, double total) = 0;

    /// The candidates of a concrete state, in process and edge order, with
    /// the wait candidate last when waiting is a candidate.
    CandidateList buildCandidates(ConcreteState& state);
    /// The same over a symbolic state; refused with an under-strategy.
    CandidateList buildSymbolicCandidates(SymbolicState& state);
    /// With an edge: whether its clock guard meets the zone (the zone is
    /// left as it was). Without: whether the state may wait.
    bool mayTakeSymbolic(SymbolicState& state, const Edge* edge);
    /// A roulette pick by positive score (uniform when the total is not
    /// positive); a lone or uniformly drawn wait candidate waits at most maxDelay.
    ActionCandidate chooseRandomly(const CandidateList& candidates, double total, double maxDelay);
    /// A best candidate, ties drawn at random; a lone wait candidate waits at most x.
    ActionCandidate chooseBest(const CandidateList& candidates, double x);
    /// The lone candidate, else a best one (exploit) or a roulette pick,
    /// kept as the last choice (with `proposedWait` for a wait); none for no
    /// candidates. Every decision clears what the previous one kept.
    StrategyChoice chooseAndRecord(const CandidateList& candidates, double maxDelay, double total, bool exploit);
    /// The (edge, delay) of every best candidate of the state.
    std::vector<std::pair<const Edge*, double>> bestChoices(ConcreteState& state);
    /// Whether the edge (null: waiting) may be taken; sets *upper (when
    /// given) to the waiting limit and lets the under-strategy narrow both.
    bool canTake(ConcreteState& state, const Edge* edge, double* lower, double* upper);
    bool isClockIndependent();
    ActionWindow actionWindowOf(ConcreteState& state, Edge* const* transition);
    /// Whether the action key is the branchAction of a branch of the System.
    bool isBranchAction(uint64_t key);

    ExpressionList stateExpressions;
    ExpressionList pointExpressions;
    /// A branch point's edges make one candidate, its branchAction; clear,
    /// each of its edges is a candidate of its own.
    bool branchesAsActions = true;
    std::vector<std::string> stateNames;  ///< may be shorter than stateExpressions
    std::vector<std::string> pointNames;
    bool greedy = false;
    uint64_t explorationBound = 0;
    uint64_t decisionCount = 0;
    std::shared_ptr<double[]> pointValues;  ///< none without point expressions
    std::shared_ptr<double[]> stateValues;
    ActionCandidate lastChosen{0, nullptr, 0, 0, 0, 0};
    bool proposedWait = false;
    bool minimize;
    base::RandomGenerator random;
    bool unrestrictedCache = false;
    std::shared_ptr<StrategyInterface> underStrategy;
    System* system;

private:
    bool readsNoClock(const ExpressionList& expressions);

    /// The sorted keys of the System's branch actions, once asked for.
    std::vector<uint64_t> branchKeys;
    bool branchKeysKnown = false;
    /// The moment of the last wait answered to an ask with bound 0.
    const ConcreteState* waitedIn = nullptr;
    std::vector<double> waitedAtClocks;
};

#endif
