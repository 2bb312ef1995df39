#ifndef ZORVEL_SMC_PROBA_SIMULATOR_H
#define ZORVEL_SMC_PROBA_SIMULATOR_H

// ProbaSimulator answers simulate[bound; N]{e1, ..., ek} and its filtered
// form simulate[bound; N]{e1, ..., ek} : M : ψ: runs from the initial
// concrete state whose observed trajectories the sampler records into the
// job's SimulationJob. The filtered form keeps only runs that met ψ and stops
// once M did (M = 0: no such limit) or N were tried; it reports "Tried N runs
// in total and found M accepting runs." and the counts. With --sampling-time
// the values at fixed intervals go to "sampling.log", with ZORVEL_DUMP_STATE
// the last samples of every run to "simulation_tail.log", both in the
// working folder. The verdict is true when a run was kept.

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
struct SimulationJob;
struct StatisticalSettings;

class ProbaSimulator : public pipeline::CompoundFilter<ConcreteState, bool>, public CheckerFrame, public AbstractTelemetryProvider
{
public:
    static pipeline::Filter<ConcreteState, bool>* create(const FilterConfiguration& registry);

    ProbaSimulator();
    ~ProbaSimulator() override;

    void initialize() override;
    void cleanup() override;
    void setProperty(const char* key, const void* value) override;
    bool put(ConcreteState* state) override;
    /// Id 3: the runs still to try ("Load"); 0 for other ids.
    uint32_t getValue(int32_t id) override;

private:
    template <class Bound>
    bool run(ConcreteState& initial, Bound bound);

    std::shared_ptr<SimulationJob> simulation;
    bool filtered = false;
    std::shared_ptr<Expression> filterPredicate;
    std::shared_ptr<StrategyInterface> strategy;
    const StatisticalSettings* smcSettings = nullptr;
    uint8_t optionTrace = 0;
    std::unique_ptr<TraceGenerator> generator;
};

#endif
