#ifndef ZORVEL_SMC_STRATEGY_CALLS_H
#define ZORVEL_SMC_STRATEGY_CALLS_H

// How the simulator reaches a strategy: through this table, which by default
// calls the strategy's own interface and which tests may replace with calls of
// their own. A generator is given a strategy only when the table is complete
// (TraceGenerator::setStrategy).

#include <memory>

class ConcreteState;
class Edge;
class StrategyInterface;

/// The strategy's current proposal: take `edge` (null: nothing) after `delay`.
struct PendingStrategyAction
{
    double delay = 0.0;
    Edge* edge = nullptr;
};

struct StrategyCalls
{
    /// The controllable edge (or null) and the delay after which it is taken.
    PendingStrategyAction (*chooseAction)(StrategyInterface& strategy, ConcreteState& state, double bound){nullptr};
    /// A delay the strategy proposes; 0 for none.
    double (*proposedDelay)(StrategyInterface& strategy, ConcreteState& state){nullptr};
    /// A new concrete run starts.
    void (*newRun)(StrategyInterface& strategy){nullptr};

    bool complete() const { return chooseAction != nullptr && proposedDelay != nullptr && newRun != nullptr; }
};

/// The process-wide table (empty at start-up).
StrategyCalls& strategyCalls();

#endif
