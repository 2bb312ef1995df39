// The free-state pool, the engine's hottest allocator: allocate, copy and
// release cycles, and the heap allocations per explored state in steady
// state (the goal is none: pooled states keep their discrete block).
#include "system_bench_support.h"

#include "system/evaluation_contexts.h"
#include "system/symbolic_state.h"

#include <benchmark/benchmark.h>

namespace {

using namespace systembench;

struct Model
{
    Network net{64};
    std::vector<std::shared_ptr<Process>> processes;

    explicit Model(int variables)
    {
        for (int k = 0; k < 6; ++k) {
            net.system->makeClock("x" + std::to_string(k), 0, false, false);
        }
        for (int k = 0; k < variables; ++k) {
            net.system->makeStateVariable("v" + std::to_string(k), 0, 100, 0, false);
        }
        for (int k = 0; k < 4; ++k) {
            processes.push_back(net.process("P" + std::to_string(k), 4));
        }
    }
};

void BM_SystemPoolCycle(benchmark::State& state)
{
    Model model(static_cast<int>(state.range(0)));
    SymbolicState* initial = model.net.system->initialSymbolicState();
    const uint64_t before = allocations();
    for (auto _ : state) {
        SymbolicState* copy = initial->copy();
        benchmark::DoNotOptimize(copy->integers());
        copy->release();
    }
    state.counters["allocs/op"] =
        benchmark::Counter(static_cast<double>(allocations() - before) / static_cast<double>(state.iterations()));
    initial->release();
}
BENCHMARK(BM_SystemPoolCycle)->Arg(8)->Arg(256);

void BM_SystemExploredStateSteadyState(benchmark::State& state)
{
    // One explored state: clone the source, apply a guard (narrowing the
    // shared zone, copy-on-write), delay, compare with the source, release.
    Model model(32);
    System& s = *model.net.system;
    SymbolicState* source = s.initialSymbolicState();
    auto guard = std::make_shared<SimpleConstraintExpr>(0, 2, dbm::boundLessEq(-1));
    for (int warm = 0; warm < 4; ++warm) {
        source->clone()->release();
    }
    const uint64_t before = allocations();
    for (auto _ : state) {
        SymbolicState* successor = source->clone();
        successor->zone.future();
        SymbolicEvalContext context(successor);
        benchmark::DoNotOptimize(guard->evaluate(context));
        benchmark::DoNotOptimize(successor->relation(*source));
        successor->release();
    }
    state.counters["allocs/state"] =
        benchmark::Counter(static_cast<double>(allocations() - before) / static_cast<double>(state.iterations()));
    source->release();
}
BENCHMARK(BM_SystemExploredStateSteadyState);

}  // namespace
