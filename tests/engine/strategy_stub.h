#ifndef ZORVEL_TESTS_ENGINE_STRATEGY_STUB_H
#define ZORVEL_TESTS_ENGINE_STRATEGY_STUB_H

// A strategy that allows every delay and every transition and has nothing to
// say to the concrete simulator; tests override what they watch or refuse.

#include "engine/filters/strategy_interface.h"
#include "system/symbolic_state.h"

#include <ostream>
#include <utility>

namespace enginetest {

class StrategyStub : public StrategyInterface
{
public:
    explicit StrategyStub(bool stable = true): stable{stable} {}

    void restrictDelay(SymbolicState& state) override { state.delay(); }
    bool restrictAction(SymbolicState&, Edge* const*) override { return true; }
    bool actionWindow(const ConcreteState&, const Edge*, double&, double&) override { return false; }
    std::pair<const Edge*, double> chooseAction(const ConcreteState&, double) override { return {nullptr, 0.0}; }
    void beginRun() override {}
    bool isGoal(const ConcreteState&, double) override { return false; }
    bool isZoneStable() override { return stable; }
    void print(std::ostream&) override {}
    TransitionWindow transitionWindow(const ConcreteState&, Edge* const*) override { return {}; }

    bool stable;
};

}  // namespace enginetest

#endif
