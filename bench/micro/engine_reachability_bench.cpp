// The reachability checker on Fischer's protocol for growing N
// (engine_fischer.h), one whole search per iteration: breadth-first over a
// fresh state store, local lower/upper extrapolation, a goal that never
// holds (mutual exclusion), so every reachable state is explored once.
// The model's local clock bounds are set to the exact ones (x_i compared with
// k from above in req, from below in wait, reset before any other read).
// Counters: "stored" states at the end, "states" explored states per second,
// "allocations" heap allocations per explored state.

#include "engine_fischer.h"

#include "base/data_allocator.h"
#include "engine/filters/filter_configuration.h"
#include "engine/filters/job_progress_filter.h"
#include "engine/job.h"
#include "pipeline/property_keys.h"
#include "engine/reachability/reachability_filter.h"
#include "engine/stop_sinks.h"
#include "storage/css.h"
#include "storage/passed_waiting_list.h"
#include "storage/system_codec.h"
#include "system/edge_vector.h"
#include "system/symbolic_state.h"
#include "system_bench_support.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class Job : public AbstractJob
{
public:
    Job(): AbstractJob{QUILL::PropertyRecord{}} {}
    void reset() override {}
    void progress() override { ++explored; }
    void fail(const std::string&) override {}
    uint64_t explored = 0;
};

int32_t breadthFirst = 0;

void exactBounds(System& system, int32_t k)
{
    for (const auto& process : system.processes) {
        for (Location* location : process->locations) {
            location->localBounds = ExtrapolationInfo{};
        }
        // Clock indices: 0 reference, 1 time, then x_1 .. x_N.
        const auto x = static_cast<uint32_t>(process->index + 2);
        process->locations[1]->localBounds.updateUpper(x, k);
        process->locations[2]->localBounds.updateLower(x, k);
    }
}

struct Outcome
{
    bool stopped = false;
    uint64_t stored = 0;
    uint64_t explored = 0;
};

Outcome search(System& system, const std::shared_ptr<Expression>& goal)
{
    FilterConfiguration filters;
    filters.setFactory("passed-waiting-list", [](const FilterConfiguration*) -> pipeline::Connectable* {
        auto* list = new storage::CSSPassedWaitingList;
        list->setProperty(pipeline::keys::STATE_ORDER, &breadthFirst);
        return list;
    });
    filters.setFactory("progress-filter", [](const FilterConfiguration*) -> pipeline::Connectable* {
        return new JobProgressFilter<SymbolicState>;
    });
    filters.alias("extrapolation-filter", "lu-local-extrapolation-filter");
    auto store = std::make_shared<storage::CSS>(std::make_shared<base::DataAllocator>(),
                                                storage::makeDiscreteStorage(system, 1), false);
    auto job = std::make_shared<Job>();
    const ExtrapolationInfo none;
    const uint8_t level = 0;
    ReachabilityFilter checker{filters};
    StopSink sink{&checker, nullptr};
    checker.connect(&sink);
    checker.setProperty(pipeline::keys::SYSTEM, &system);
    checker.setProperty(pipeline::keys::JOB, job.get());
    checker.setProperty(pipeline::keys::COLOR_STATE_SET, store.get());
    checker.setProperty(pipeline::keys::EXPRESSION_INFO, &none);
    checker.setProperty(pipeline::keys::SPACEOPT, &level);
    checker.setProperty(pipeline::keys::EXPRESSION, goal.get());
    checker.initialize();
    Successor initial{system.initialSymbolicState(), EdgeVector::empty(), nullptr};
    checker.put(&initial);
    Outcome outcome{checker.stopped(), checker.passedWaiting->storedSize(), job->explored};
    checker.cleanup();
    return outcome;
}

void BM_EngineReachabilityFischer(benchmark::State& bench)
{
    const int n = static_cast<int>(bench.range(0));
    auto system = enginebench::makeFischer(n);
    exactBounds(*system, 2);
    std::shared_ptr<Expression> never = std::make_shared<Constant>(0);
    Outcome outcome;
    uint64_t explored = 0;
    const uint64_t allocationsBefore = systembench::allocations();
    for (auto _ : bench) {
        outcome = search(*system, never);
        explored += outcome.explored;
    }
    if (outcome.stopped) {
        bench.SkipWithError("the goal was reached");
    }
    bench.counters["stored"] = static_cast<double>(outcome.stored);
    bench.counters["states"] = benchmark::Counter(static_cast<double>(explored), benchmark::Counter::kIsRate);
    bench.counters["allocations"] =
        explored == 0 ? 0.0 : static_cast<double>(systembench::allocations() - allocationsBefore) / explored;
}

}  // namespace

BENCHMARK(BM_EngineReachabilityFischer)->DenseRange(4, 7)->Unit(benchmark::kMillisecond);
