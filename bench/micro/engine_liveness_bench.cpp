// The liveness checker on Fischer's protocol for growing N (engine_fischer.h),
// as the model checker runs it (passed list over a fresh store, global
// extrapolation, silent), one whole search per iteration:
// - holds: A<> #time > 5, i.e. E[] #time <= 5 has no witness: every state
//   reachable within 5 time units is explored and stored;
// - fails: A<> P1.cs, i.e. E[] not P1.cs has a witness (P1 may stay idle).
// and the leads-to checker, with the reachability search in front:
// - holds: P1.req --> P1.wait (the invariant at req forces the move); every
//   reachable state is explored, each req state starts an inner search;
// - fails: P1.wait --> P1.cs (P1 may wait for ever once id names another).
// Counters: "stored" states in the passed list at the end, "pooled" states
// the run took from the system (the most alive at once), "maxrss_kb" the
// process's peak resident size so far (sizes run in increasing order, so it
// is the peak of the largest run up to this one).

#include "engine_fischer.h"

#include "base/data_allocator.h"
#include "engine/filters/filter_configuration.h"
#include "engine/filters/job_progress_filter.h"
#include "engine/job.h"
#include "engine/liveness/leads_to_checker.h"
#include "engine/liveness/liveness_checker.h"
#include "pipeline/property_keys.h"
#include "engine/reachability/reachability_filter.h"
#include "engine/stop_sinks.h"
#include "storage/css.h"
#include "storage/passed_list.h"
#include "storage/passed_waiting_list.h"
#include "storage/system_codec.h"
#include "system/edge_vector.h"
#include "system/symbolic_state.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>

namespace {

class At : public TrivialExpression
{
public:
    At(std::size_t slot, const Location* location): slot{slot}, location{location} {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(EvaluationContext& context) override { return context.getLocation(slot) == location ? 1 : 0; }
    std::ostream& print(std::ostream& out) const override { return out << "at"; }

private:
    std::size_t slot;
    const Location* location;
};

class Job : public AbstractJob
{
public:
    Job(const std::shared_ptr<Expression>& p, const std::shared_ptr<Expression>& notQ): AbstractJob{record()}
    {
        addExpression({}, p);
        addExpression({}, notQ);
    }
    static QUILL::PropertyRecord record()
    {
        QUILL::PropertyRecord property;
        property.kind = 4;
        return property;
    }
    void reset() override {}
    void progress() override {}
    void fail(const std::string&) override {}
};

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Outcome
{
    bool found = false;
    std::size_t stored = 0;
};

Outcome search(System& system, const std::shared_ptr<Expression>& phi, const ExtrapolationInfo& bounds)
{
    FilterConfiguration filters;
    filters.setFactory("passed-list",
                       [](const FilterConfiguration*) -> pipeline::Connectable* { return new storage::CSSPassedList; });
    auto store = std::make_shared<storage::CSS>(std::make_shared<base::DataAllocator>(),
                                                storage::makeDiscreteStorage(system, 1), false);
    LivenessChecker checker{filters};
    TraceStopSink sink{&checker};
    checker.setProperty(pipeline::keys::COLOR_STATE_SET, store.get());
    checker.setProperty(pipeline::keys::SYSTEM, &system);
    checker.setProperty(pipeline::keys::EXPRESSION_INFO, &bounds);
    const bool silent = true;
    checker.setProperty(pipeline::keys::SILENT, &silent);
    checker.connect(&sink);
    checker.setProperty(pipeline::keys::EXPRESSION, phi.get());
    checker.initialize();
    SymbolicState* start = system.initialSymbolicState();
    start->mark = 1;
    Successor initial{start, EdgeVector::empty(), nullptr};
    checker.put(&initial);
    Outcome outcome{sink.found(), store->size()};
    checker.cleanup();
    return outcome;
}

void run(benchmark::State& bench, bool holds)
{
    const int n = static_cast<int>(bench.range(0));
    auto system = enginebench::makeFischer(n);
    ExtrapolationInfo bounds;
    std::shared_ptr<Expression> phi;
    if (holds) {
        phi = std::make_shared<SimpleConstraintExpr>(system->timeClockIndex, 0, dbm::boundLessEq(5));
        bounds.updateUpper(system->timeClockIndex, 5);
    } else {
        phi = std::make_shared<At>(0, system->processes[0]->locations[3])->negate();
    }
    Outcome outcome;
    for (auto _ : bench) {
        outcome = search(*system, phi, bounds);
    }
    if (outcome.found == holds) {
        bench.SkipWithError("unexpected verdict");
    }
    bench.counters["stored"] = static_cast<double>(outcome.stored);
    bench.counters["pooled"] = static_cast<double>(system->freeStates.size());
    bench.counters["maxrss_kb"] = static_cast<double>(peakResidentKilobytes());
}

int32_t breadthFirst = 0;

Outcome leadsTo(System& system, const std::shared_ptr<Expression>& p, const std::shared_ptr<Expression>& q)
{
    FilterConfiguration filters;
    filters.setFactory("passed-list",
                       [](const FilterConfiguration*) -> pipeline::Connectable* { return new storage::CSSPassedList; });
    filters.setFactory("passed-waiting-list", [](const FilterConfiguration*) -> pipeline::Connectable* {
        auto* list = new storage::CSSPassedWaitingList;
        list->setProperty(pipeline::keys::STATE_ORDER, &breadthFirst);
        return list;
    });
    filters.setFactory("progress-filter", [](const FilterConfiguration*) -> pipeline::Connectable* {
        return new JobProgressFilter<SymbolicState>;
    });
    auto store = std::make_shared<storage::CSS>(std::make_shared<base::DataAllocator>(),
                                                storage::makeDiscreteStorage(system, 1), false);
    auto job = std::make_shared<Job>(p, q->negate());
    ExtrapolationInfo bounds;
    ReachabilityFilter reachability{filters};
    std::unique_ptr<pipeline::Filter<Successor, trace_t>> checker{LeadsToChecker::create(&reachability, filters)};
    TraceStopSink sink{checker.get()};
    const bool silent = true;
    uint8_t level = 0;
    checker->setProperty(pipeline::keys::COLOR_STATE_SET, store.get());
    checker->setProperty(pipeline::keys::SYSTEM, &system);
    checker->setProperty(pipeline::keys::EXPRESSION_INFO, &bounds);
    checker->setProperty(pipeline::keys::SPACEOPT, &level);
    checker->setProperty(pipeline::keys::SILENT, &silent);
    checker->connect(&sink);
    checker->setProperty(pipeline::keys::JOB, job.get());
    checker->initialize();
    SymbolicState* start = system.initialSymbolicState();
    start->mark = 1;
    Successor initial{start, EdgeVector::empty(), nullptr};
    checker->put(&initial);
    Outcome outcome{sink.found(), store->size()};
    checker->cleanup();
    return outcome;
}

void runLeadsTo(benchmark::State& bench, bool holds)
{
    const int n = static_cast<int>(bench.range(0));
    auto system = enginebench::makeFischer(n);
    const auto& locations = system->processes[0]->locations;
    auto p = std::make_shared<At>(0, locations[holds ? 1 : 2]);
    auto q = std::make_shared<At>(0, locations[holds ? 2 : 3]);
    Outcome outcome;
    for (auto _ : bench) {
        outcome = leadsTo(*system, p, q);
    }
    if (outcome.found == holds) {
        bench.SkipWithError("unexpected verdict");
    }
    bench.counters["stored"] = static_cast<double>(outcome.stored);
    bench.counters["pooled"] = static_cast<double>(system->freeStates.size());
    bench.counters["maxrss_kb"] = static_cast<double>(peakResidentKilobytes());
}

void BM_EngineLivenessFischer_Holds(benchmark::State& state) { run(state, true); }
void BM_EngineLivenessFischer_Fails(benchmark::State& state) { run(state, false); }

void BM_EngineLeadsToFischer_Holds(benchmark::State& state) { runLeadsTo(state, true); }
void BM_EngineLeadsToFischer_Fails(benchmark::State& state) { runLeadsTo(state, false); }

}  // namespace

BENCHMARK(BM_EngineLivenessFischer_Holds)->DenseRange(2, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineLivenessFischer_Fails)->DenseRange(2, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineLeadsToFischer_Holds)->DenseRange(2, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineLeadsToFischer_Fails)->DenseRange(2, 6)->Unit(benchmark::kMillisecond);
