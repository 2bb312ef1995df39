#ifndef ZORVEL_ENGINE_FILTERS_STRATEGY_INTERFACE_H
#define ZORVEL_ENGINE_FILTERS_STRATEGY_INTERFACE_H

// The one interface of every strategy: the zone strategies of solved games,
// the learned strategies and strategies read from files. The symbolic filters
// ask it to restrict delays and transitions of symbolic states, the concrete
// simulator asks it for delays and actions of concrete states, the front ends
// print it. Always owned by std::shared_ptr (the model checker's strategy
// table); the filters hold plain pointers for the length of a run.
//
// Transitions are the system's null-terminated edge arrays (Edge* const*).

#include <iosfwd>
#include <memory>
#include <utility>

class ConcreteState;
class Edge;
class ExtrapolationInfo;
class SymbolicState;

/// The delay window in which a strategy allows a transition.
struct TransitionWindow
{
    double stay = 0.0;      ///< longest delay that keeps the valuation inside the strategy's regions
    double earliest = 0.0;  ///< [earliest, latest]: earliest > latest means never
    double latest = 0.0;
    bool valid = false;     ///< false: the strategy has nothing to say here
};

class StrategyInterface : public std::enable_shared_from_this<StrategyInterface>
{
public:
    virtual ~StrategyInterface() = default;

    /// Lets time pass in the state only as far as the strategy permits
    /// (replaces SymbolicState::delay).
    virtual void restrictDelay(SymbolicState& state) = 0;
    /// Narrows the zone to where the strategy takes the transition; false when
    /// it has no rule for it or nothing remains.
    virtual bool restrictAction(SymbolicState& state, Edge* const* transition) = 0;
    /// For the action containing `edge` (null: waiting): whether it is allowed
    /// after some delay, from when and for how long.
    virtual bool actionWindow(const ConcreteState& state, const Edge* edge, double& entry, double& leave) = 0;
    /// The strategy's stochastic choice of the next edge (null: none) and the
    /// delay before it, among choices opening no later than `bound`.
    virtual std::pair<const Edge*, double> chooseAction(const ConcreteState& state, double bound) = 0;
    /// The delay the strategy proposes before the next move.
    virtual double proposeDelay(const ConcreteState&) { return 0.0; }
    /// Start of a simulated run.
    virtual void beginRun() = 0;
    virtual bool isGoal(const ConcreteState& state, double time) = 0;
    /// Whether the strategy can restrict symbolic states at all.
    virtual bool isZoneStable() = 0;
    virtual void print(std::ostream& out) = 0;
    virtual TransitionWindow transitionWindow(const ConcreteState& state, Edge* const* transition) = 0;
    /// Adds the clock constants the strategy's regions test, so that a query
    /// run under it extrapolates none of them away (a clock that neither the
    /// model nor the query bounds, as the time clock of a time-optimal game,
    /// would otherwise be freed). The default adds nothing.
    virtual void addClockBounds(ExtrapolationInfo&) {}
};

#endif
