#ifndef ZORVEL_SMC_RAND_SIMULATOR_H
#define ZORVEL_SMC_RAND_SIMULATOR_H

// RandSimulator answers E<> and A[] queries under randomized exploration:
// random walks over concrete states look for a state in which the target
// expression (the goal, or the negated invariant) holds. The depth bound
// starts at 16 (1 below a maximum of 16) and doubles every eleven runs up to
// the maximum; the search ends at the first reaching run, at the time-out, on
// a stop request or on a model sanity violation. When an optimal trace is
// asked for, every reaching run tightens the bound (fewer steps, or a
// duration at least one time unit shorter) and the best trace is kept, until
// no better one can exist or the time-out. Found is the verdict; it goes to
// the connected sink, the best trace to the job, the walk's text to the
// feedback. The checker owns its walk; job, target and system are shared for
// the query, the options and the feedback borrowed.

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
class RandomWalk;
class System;
struct RandomizedSettings;

class RandSimulator : public pipeline::CompoundFilter<ConcreteState, bool>, public CheckerFrame, public AbstractTelemetryProvider
{
public:
    static pipeline::Filter<ConcreteState, bool>* create(const FilterConfiguration& registry);

    RandSimulator();
    ~RandSimulator() override;

    void initialize() override;
    void cleanup() override;
    void setProperty(const char* key, const void* value) override;
    bool put(ConcreteState* state) override;
    uint32_t getValue(int32_t id) override;

    uint64_t runsDone() const { return runs; }
    const RandomWalk* getWalk() const { return walk.get(); }

private:
    uint64_t runs = 0;
    std::shared_ptr<Expression> target;
    uint8_t traceMode = 0;
    uint8_t optimality = 0;
    const RandomizedSettings* randomizedOptions = nullptr;
    std::unique_ptr<RandomWalk> walk;
};

#endif
