#ifndef ZORVEL_SMC_PROBA_COMPARE_CHECKER_H
#define ZORVEL_SMC_PROBA_COMPARE_CHECKER_H

// ProbaCompareChecker answers Pr[bound1](ψ1) >= Pr[bound2](ψ2) by simulating
// pairs of runs, one per side (each under its own strategy, if any): a
// sequential test of whether the outcomes agree so often that the
// probabilities cannot be told apart, and a sign test with odds-ratio
// thresholds u0 < u1 on the pairs that differ. True when they are
// indistinguishable or the first is greater. With --parametric-comp and equal
// bounds of one kind, the tests run at a grid of bounds and the job gets the
// verdict per grid point as plot data. A stopped comparison is false.

#include "pipeline/compound_filter.h"
#include "smc/checker_frame.h"
#include "system/concrete_state.h"

#include <cstdint>
#include <memory>
#include <string>

class AbstractJob;
class FilterConfiguration;
class StrategyInterface;
class System;
class TraceGenerator;
struct StatisticalSettings;

class ProbaCompareChecker : public pipeline::CompoundFilter<ConcreteState, bool>, public CheckerFrame
{
public:
    static pipeline::Filter<ConcreteState, bool>* create(const FilterConfiguration& registry);

    ProbaCompareChecker();
    ~ProbaCompareChecker() override;

    void initialize() override;
    void setProperty(const char* key, const void* value) override;
    bool put(ConcreteState* state) override;

    uint64_t runsDone() const { return runs; }

private:
    template <class First, class Second>
    bool run(ConcreteState& initial, First first, Second second);

    std::shared_ptr<StrategyInterface> firstStrategy;
    std::shared_ptr<StrategyInterface> secondStrategy;
    std::unique_ptr<TraceGenerator> generator;
    const StatisticalSettings* smcSettings = nullptr;
    uint64_t runs = 0;
};

#endif
