#ifndef ZORVEL_ENGINE_FILTERS_DEADLOCK_H
#define ZORVEL_ENGINE_FILTERS_DEADLOCK_H

// The query language's `deadlock`: true in a symbolic state for the clock
// valuations from which no transition can ever be taken, neither now nor
// after any delay the invariants allow. Evaluating it needs successor
// computation, so each expression carries a small pipeline of its own.
//
// DeadlockHelper (symbolic state -> federations): for one state, one
// federation per enabled transition, the valuations of the state from which
// that transition can be reached by waiting and then taken. It runs the
// registry's "transition-filter", "copy-filter" and "successor-filter" and
// steps each successor back over its transition. Transitions whose clock
// guards mention no clock come first (their federations tend to cover the
// whole zone); a sink that refuses a federation stops the offers. The state
// put in stays the caller's.
//
// A shortcut spares the successor computation where its answer is known:
// when every enabled transition would be computed without any evaluation
// failing (clock parts of guards and invariants are constant constraints,
// updates are constant stores that fit) and one of them provably steps back
// over the whole zone (the zone meets its clock guards, or can wait until
// they hold; every valuation meets the target invariants after the resets),
// the zone itself is offered instead. It is taken only for a sink that stops
// at coverage (coverShortcut, set by DeadlockExpr), so answers, deadlocked
// zones and errors stay those of the full computation. Where every edge out
// of the state's locations is known beforehand to pass those tests (and
// there are no broadcast channels), the transitions stop at the first cover.
//
// DeadlockExpr subtracts the federations from the state's zone, so the state
// is left restricted to its deadlocked valuations; NotDeadlockExpr keeps the
// part of the zone that some federation covers. Both answer 1 when something
// is left. On a context without symbolic state they throw QueryError
// "Deadlock check is supported only on symbolic states.". The registry and
// the System must outlive the expressions.

#include "dbm/fed.h"
#include "pipeline/compound_filter.h"
#include "pipeline/successor.h"
#include "system/expression.h"

#include <cstdint>
#include <memory>
#include <vector>

class FilterConfiguration;
class Location;
class Process;
class SymbolicState;
class System;
class TransitionFilter;

class DeadlockHelper : public pipeline::CompoundFilter<SymbolicState, dbm::fed_t>
{
public:
    explicit DeadlockHelper(const FilterConfiguration& configuration);

    /// Every key reaches every component; "verifier:SYSTEM" is kept too.
    void setProperty(const char* key, const void* value) override;
    /// False when the downstream sink refused a federation.
    bool put(SymbolicState* state) override;

    pipeline::Filter<SymbolicState, Successor>* transitionStage = nullptr;
    pipeline::Filter<Successor, Successor>* successorStage = nullptr;
    pipeline::Filter<Successor, Successor>* copyStage = nullptr;
    System* system = nullptr;  ///< not owned
    /// Whether the shortcut may answer for the sink (see above).
    bool coverShortcut = false;
    /// The states the shortcut answered for.
    uint64_t shortcutAnswers = 0;
    /// Off (ZORVEL_FULL_DEADLOCK_CHECK in the environment): every state takes
    /// the full computation. Not const so that tests can compare both ways.
    static bool shortcuts;

private:
    enum class Probe : uint8_t { unsafe, safe, covers };

    bool collect(Successor* item);
    bool stepBack(Successor* item);
    /// Whether the shortcut may look at the state: plain stages, no rates,
    /// invariants that evaluate without failing and hold on the whole zone.
    bool shortcutApplies(const SymbolicState& state);
    /// unsafe: computing the transition's successor might fail; covers: its
    /// step-back contains the whole zone; safe otherwise.
    Probe probe(Edge* const* transition);
    bool zoneUnbounded();
    /// Whether every transition out of the state's locations passes the
    /// tests of the shortcut whatever the state, so the first cover ends them.
    bool coverEndsTransitions(const SymbolicState& state);
    /// For coverEndsTransitions: 1 when every edge out of the location passes
    /// those tests whatever the state, 0 when one may not, -1 when that is not
    /// known before the first evaluation of a clock constraint.
    int8_t locationSafety(const Location& location, const Process& process, const TransitionFilter& transitions) const;

    bool plainStages = false;
    bool probing = false;
    bool coverFound = false;
    bool waits = false;         ///< the source lets time pass (step-backs take the past)
    int8_t unbounded = -1;      ///< every zone without upper bounds: 1, 0, -1 not known yet
    std::vector<uint64_t> invariantClocks;  ///< per slot, the clocks its source invariant mentions
    bool stopAtCover = false;
    /// By location id: 1 when every edge out of it passes the tests of the
    /// shortcut whatever the state, 0 when not, -1 not known yet; for the
    /// guard code of safeVersion.
    std::vector<int8_t> safeLocations;
    uint64_t safeVersion = 0;
    bool broadcasts = false;  ///< the system has broadcast channels

    struct Collected
    {
        uint32_t offset;  ///< of the edges in collectedEdges
        bool free;        ///< no clock guard
    };

    // The transitions as the transition filter gave them, then the list the
    // full computation takes: the clock-free ones (met last first), then the
    // others.
    std::vector<Collected> collected;
    std::vector<Edge*> collectedEdges;  ///< each transition ended by null
    std::vector<Edge* const*> clockFree;
    std::vector<Edge* const*> clocked;
    SymbolicState* source = nullptr;
    bool covered = false;
    std::vector<uint32_t> stopped;
};

/// The members and the life cycle that both deadlock expressions share.
class DeadlockExpressionBase : public Expression
{
public:
    ~DeadlockExpressionBase() override;

    const FilterConfiguration& getConfiguration() const { return *configuration; }
    System& getSystem() const { return *system; }
    const DeadlockHelper& getHelper() const { return *deadlockHelper; }

protected:
    DeadlockExpressionBase(const FilterConfiguration& configuration, System& system, uint32_t dimension);
    /// Connects the helper to the adapter, sends the system and initializes.
    void start(pipeline::Sink<dbm::fed_t>* adapter);
    SymbolicState* stateOf(EvaluationContext& context) const;

    const FilterConfiguration* configuration;
    System* system;
    pipeline::ComponentList components;
    DeadlockHelper* deadlockHelper;
    dbm::fed_t accumulator;
};

class DeadlockExpr : public DeadlockExpressionBase
{
public:
    DeadlockExpr(const FilterConfiguration& configuration, System& system);

    void accept(::ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;
};

class NotDeadlockExpr : public DeadlockExpressionBase
{
public:
    NotDeadlockExpr(const FilterConfiguration& configuration, System& system);

    void accept(::ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;
};

#endif
