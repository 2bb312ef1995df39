// Evaluation through contexts on the stack: a constant, a variable read, a
// small arithmetic tree, and System::applyUpdates in both update modes, with
// the heap allocations per operation (the goal is none).
#include "system_bench_support.h"

#include "system/discrete_state.h"
#include "system/evaluation_contexts.h"

#include <benchmark/benchmark.h>

namespace {

using namespace systembench;

template <class F>
void withAllocationCount(benchmark::State& state, F&& body)
{
    const uint64_t before = allocations();
    for (auto _ : state) {
        body();
    }
    state.counters["allocs/op"] =
        benchmark::Counter(static_cast<double>(allocations() - before) / static_cast<double>(state.iterations()));
}

void BM_SystemEvaluateConstant(benchmark::State& state)
{
    Network net(4);
    auto c = std::make_shared<Constant>(7);
    DiscreteState discrete(*net.system);
    withAllocationCount(state, [&] {
        EvaluationContext context(&discrete, nullptr);
        benchmark::DoNotOptimize(c->evaluate(context));
    });
}
BENCHMARK(BM_SystemEvaluateConstant);

void BM_SystemEvaluateVariable(benchmark::State& state)
{
    Network net(4);
    auto x = net.system->makeStateVariable("x", 0, 100, 0, false);
    DiscreteState discrete(*net.system);
    withAllocationCount(state, [&] {
        EvaluationContext context(&discrete, nullptr);
        benchmark::DoNotOptimize(x->evaluate(context));
    });
}
BENCHMARK(BM_SystemEvaluateVariable);

void BM_SystemEvaluateTree(benchmark::State& state)
{
    // !((x * 3) * (y * 5)), left-first products of variables and constants.
    Network net(4);
    auto x = net.system->makeStateVariable("x", 0, 100, 2, false);
    auto y = net.system->makeStateVariable("y", 0, 100, 3, false);
    auto tree = std::make_shared<NotExpression>(
        std::make_shared<Product>(std::make_shared<Product>(x, std::make_shared<Constant>(3)),
                                  std::make_shared<Product>(y, std::make_shared<Constant>(5))));
    DiscreteState discrete(*net.system);
    withAllocationCount(state, [&] {
        EvaluationContext context(&discrete, nullptr);
        benchmark::DoNotOptimize(tree->evaluate(context));
    });
}
BENCHMARK(BM_SystemEvaluateTree);

void BM_SystemApplyUpdates(benchmark::State& state)
{
    // Two processes synchronising, each edge updating one variable, with an
    // after-update; Arg(1) uses the private-copy mode.
    Network net(8);
    System& s = *net.system;
    std::vector<std::shared_ptr<Variable>> vars;
    for (int k = 0; k < 16; ++k) {
        vars.push_back(s.makeStateVariable("v" + std::to_string(k), 0, 1000, 0, false));
    }
    auto p = net.process("P", 2);
    auto q = net.process("Q", 2);
    auto e1 = net.edge(p, 0, 1, std::make_shared<Increment>(vars[0]));
    auto e2 = net.edge(q, 0, 1, std::make_shared<Increment>(vars[1]));
    s.addAfterUpdate(std::make_shared<Increment>(vars[2]));
    s.modestUpdates = state.range(0) != 0;
    Edge* transition[] = {e1.get(), e2.get(), nullptr};
    DiscreteState discrete(s);
    {
        EvaluationContext warm(&discrete, nullptr);
        s.applyUpdates(warm, transition);  // sizes the private copy once
    }
    withAllocationCount(state, [&] {
        EvaluationContext context(&discrete, nullptr);
        s.applyUpdates(context, transition);
    });
}
BENCHMARK(BM_SystemApplyUpdates)->Arg(0)->Arg(1);

}  // namespace
