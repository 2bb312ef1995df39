#ifndef ZORVEL_SMC_PROBA_E_CHECKER_H
#define ZORVEL_SMC_PROBA_E_CHECKER_H

// ProbaEChecker answers E[bound; N](max: e) and E[bound; N](min: e): N runs
// from the initial concrete state, each giving the largest (smallest) value of
// e along the run; the values, their Student-t interval, a histogram titled
// "max: e" ("min: e"), the last run's trace and the "(N runs) " feedback go to
// the job. Configured by pipeline properties, started by put; the verdict is
// true once a value was found.

#include "pipeline/compound_filter.h"
#include "smc/checker_frame.h"
#include "system/concrete_state.h"

#include <cstdint>
#include <memory>
#include <string>

class AbstractJob;
class Expression;
class FilterConfiguration;
class StrategyInterface;
class System;
class TraceGenerator;
struct StatisticalSettings;

class ProbaEChecker : public pipeline::CompoundFilter<ConcreteState, bool>, public CheckerFrame
{
public:
    static pipeline::Filter<ConcreteState, bool>* create(const FilterConfiguration& registry);

    ProbaEChecker();
    ~ProbaEChecker() override;

    void setProperty(const char* key, const void* value) override;
    bool put(ConcreteState* state) override;

private:
    template <class Bound>
    bool run(ConcreteState& initial, Bound bound);

    int32_t runCount = 0;
    std::shared_ptr<StrategyInterface> strategy;
    std::shared_ptr<Expression> expression;
    const StatisticalSettings* smcSettings = nullptr;
    uint8_t traceMode = 0;
    std::unique_ptr<TraceGenerator> generator;
};

#endif
