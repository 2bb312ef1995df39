#ifndef ZORVEL_SMC_PROBA_MITL_H
#define ZORVEL_SMC_PROBA_MITL_H

// ProbaMitl estimates the probability that a run satisfies an MITL formula
// (Pr(φ) with φ in MITL): runs are simulated one after the other from the
// initial concrete state, each decided by a MitlMonitor, until the
// Clopper-Pearson interval of the success ratio is within ε on both sides at
// confidence 1 - α. The job receives the run counts, the interval, the
// histogram of the satisfying runs' end times and, when asked, the recorded
// witness run; the feedback text is "(k/n runs) ". A stopped query delivers
// false, and the job holds the counts of the runs completed before the stop.
// Configured by pipeline properties, started by put; it owns its simulator.

#include "pipeline/compound_filter.h"
#include "pipeline/telemetry.h"
#include "smc/checker_frame.h"
#include "system/concrete_state.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AbstractJob;
class FilterConfiguration;
class MitlExpr;
class StrategyInterface;
class System;
class TraceGenerator;
struct StatisticalSettings;

class ProbaMitl : public pipeline::CompoundFilter<ConcreteState, bool>, public CheckerFrame, public AbstractTelemetryProvider
{
public:
    static pipeline::Filter<ConcreteState, bool>* create(const FilterConfiguration& registry);

    ProbaMitl();
    ~ProbaMitl() override;

    void cleanup() override;
    void setProperty(const char* key, const void* value) override;
    bool put(ConcreteState* state) override;
    /// Id 3: the runs still planned ("Load"), never wrapping; 0 for other ids.
    uint32_t getValue(int32_t id) override;

    uint64_t runs() const { return runsDone; }
    uint64_t planned() const { return plannedRuns; }

private:
    void finish();

    uint64_t runsDone = 0;
    uint64_t acceptedRuns = 0;
    uint64_t plannedRuns = 0;
    uint8_t traceMode = 0;
    std::shared_ptr<MitlExpr> formula;
    std::shared_ptr<StrategyInterface> strategy;
    std::unique_ptr<TraceGenerator> generator;
    const StatisticalSettings* smcSettings = nullptr;
    std::vector<double> satisfactionTimes;
};

/// ceil(ln(2 / α) / (2 ε²)), the runs after which an estimate is within ε at
/// confidence 1 - α by the two-sided Hoeffding bound; the largest count when
/// that is not finite.
uint64_t hoeffdingRuns(double epsilon, double alpha);

#endif
