#ifndef ZORVEL_SMC_PROBA_CHECKER_H
#define ZORVEL_SMC_PROBA_CHECKER_H

// ProbaChecker answers the four probability forms Pr[bound]([] φ) and
// Pr[bound](<> φ), with or without ">= θ", by simulating runs from the initial
// concrete state: estimation refines a Clopper-Pearson interval run by run
// until both half-widths are at most ε (or over the run count the query
// gives), a hypothesis test is Wald's sequential probability ratio test of
// "at least θ + δ⁺" against "at most θ − δ⁻". Configured by pipeline
// properties, started by put with the initial state; the verdict goes to the
// connected sink, counts, interval, histogram, witness trace and the
// "(s/n runs) " feedback to the job. It owns its simulator; job, predicate
// and strategy are shared or borrowed for the query.

#include "pipeline/compound_filter.h"
#include "pipeline/telemetry.h"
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

class ProbaChecker : public pipeline::CompoundFilter<ConcreteState, bool>, public CheckerFrame, public AbstractTelemetryProvider
{
public:
    static pipeline::Filter<ConcreteState, bool>* create(const FilterConfiguration& registry);

    ProbaChecker();
    ~ProbaChecker() override;

    void initialize() override;
    void cleanup() override;
    void setProperty(const char* key, const void* value) override;
    bool put(ConcreteState* state) override;
    /// Id 3: the runs still planned ("Load"), never wrapping; 0 for other ids.
    uint32_t getValue(int32_t id) override;

    uint64_t runsDone() const { return runs; }

private:
    template <class Bound>
    bool run(ConcreteState& initial, Bound bound);

    bool boxForm = false;
    bool estimate = true;
    double probabilityBound = 0.5;
    std::shared_ptr<StrategyInterface> strategy;
    std::shared_ptr<Expression> expression;
    const StatisticalSettings* smcSettings = nullptr;
    uint8_t traceMode = 0;
    std::unique_ptr<TraceGenerator> generator;
    uint64_t runs = 0;
    uint64_t successes = 0;
    uint64_t plannedRuns = 0;
};

/// Whether the program's standard output carries a protocol (the server):
/// then nothing is written there and the probability log is refused.
void setQuietConsole(bool quiet);
bool quietConsole();

#endif
