#ifndef ZORVEL_SERVER_CONCRETE_SIMULATION_H
#define ZORVEL_SERVER_CONCRETE_SIMULATION_H

// The server's concrete simulation: the successor step (a chosen delay and
// transition, then what the state reached offers), the random step under the
// uniform or the stochastic semantics, and the value curves of a state while
// time passes up to a horizon. Nothing is kept between commands: each builds
// its own simulator over the system, the settings and the selected strategy
// (possibly none), and works from the state it was sent.

#include "engine/job_records.h"
#include "server/successor_windows.h"

#include <memory>
#include <string>
#include <vector>

class ChannelLibrary;
class ConcreteState;
class Edge;
class StrategyInterface;
class System;
class TraceGenerator;
struct ConcreteStepRequest;
struct StatisticalSettings;

/// The transitions of the state with their windows (searched up to the
/// horizon where time passes in integration steps), cut by urgent channels
/// and the generator's strategy, with the state's gantt values and its
/// largest allowed delay.
SuccessorWindows computeSuccessorWindows(const ChannelLibrary& channels, TraceGenerator& generator,
                                         ConcreteState& state, double horizon);

/// Lets the request's delay pass on its state, takes its transition, and
/// answers the successor windows of the state reached (horizon: the interval).
SuccessorWindows concreteSuccessor(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                                   const StatisticalSettings& settings, ConcreteStepRequest& request);

/// A transition (interned) and the delay after which it is taken.
struct RandomStep
{
    Edge* const* transition{nullptr};
    double delay{0.0};
};

/// Semantics 0: uniform over the transitions, then over the chosen one's
/// windows. Semantics 1: one step of the stochastic simulator. Others:
/// std::logic_error "Unknown random semantics selected". No transition:
/// NoTransitionAvailableException.
RandomStep randomStep(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                      const StatisticalSettings& settings, const ConcreteState& state, int32_t semantics,
                      double horizon);

/// One plotted curve: a clock's or variable's value over time.
struct HorizonSeries
{
    std::string title;
    Trajectory points;
};

/// The curves of every clock (internal ones included), integer, double and
/// meta variable while time passes by the horizon without a transition.
/// std::logic_error "Invalid horizon: Cannot be infinite or NaN".
std::vector<HorizonSeries> horizonPlot(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                                       const StatisticalSettings& settings, const ConcreteState& state,
                                       double horizon);

#endif
