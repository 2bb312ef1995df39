// Successors per second of the reachability chain on Fischer's protocol with
// 10 processes, without a store: transition filter, lazy copy, successor
// filter, delay and lower/upper extrapolation. Each stage is measured on the
// same sample of reachable states with the chain cut after it, so the
// differences between the rows give each filter's share of the time. The
// "allocations" counter is heap allocations per successor (operator new of
// the whole program, counted in system_allocation_counter.cpp).

#include "engine_fischer.h"

#include "engine/filters/delay_filters.h"
#include "engine/filters/extrapolation_filters.h"
#include "engine/filters/lazy_copy_filter.h"
#include "engine/filters/successor_filters.h"
#include "engine/filters/transition_filter.h"
#include "pipeline/property_keys.h"
#include "system_bench_support.h"
#include "system/symbolic_state.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

/// Counts the successors; releases them unless they are the source's own
/// items (the transition filter alone hands out the input state).
struct CountingSink : pipeline::Sink<Successor>
{
    explicit CountingSink(bool release): release{release} {}
    bool put(Successor* item) override
    {
        if (item != nullptr && item->transition[0] != nullptr) {
            ++count;
            if (release) {
                item->state->release();
            }
        }
        return true;
    }
    bool release;
    uint64_t count = 0;
};

/// Keeps every successor of a state (for the random walk).
struct KeepingSink : pipeline::Sink<Successor>
{
    bool put(Successor* item) override
    {
        if (item != nullptr) {
            kept.push_back(item->state);
        }
        return true;
    }
    std::vector<SymbolicState*> kept;
};

enum Stage { transitions = 1, copies, successors, delays, extrapolations };

struct Chain
{
    Chain(System& system, Stage last, pipeline::Sink<Successor>& sink)
    {
        const void* s = &system;
        transition.setProperty(pipeline::keys::SYSTEM, s);
        extrapolation.setProperty(pipeline::keys::SYSTEM, s);
        ExtrapolationInfo none;
        extrapolation.setProperty(pipeline::keys::EXPRESSION_INFO, &none);
        transition.initialize();
        extrapolation.initialize();
        pipeline::Sink<Successor>* stages[] = {&copy, &successor, &delay, &extrapolation};
        pipeline::Generator<Successor>* outputs[] = {&transition, &copy, &successor, &delay, &extrapolation};
        for (int k = 0; k < 5; ++k) {
            if (k + 1 == last) {
                outputs[k]->connect(&sink);
                break;
            }
            outputs[k]->connect(stages[k]);
        }
    }

    TransitionFilter transition;
    LazyCopyFilter copy;
    SuccessorFilter successor;
    DelayFilter delay;
    LULocalExtrapolationFilter extrapolation;
};

/// States met on a random walk through the whole chain.
std::vector<SymbolicState*> sampleStates(System& system, std::size_t count)
{
    KeepingSink keeping;
    Chain chain{system, extrapolations, keeping};
    std::vector<SymbolicState*> samples;
    uint64_t random = 88172645463325252ull;
    SymbolicState* current = system.initialSymbolicState();
    current->delay();
    while (samples.size() < count) {
        samples.push_back(current->clone());
        keeping.kept.clear();
        chain.transition.put(current);
        if (keeping.kept.empty()) {
            current = system.initialSymbolicState();
            continue;
        }
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        const std::size_t pick = random % keeping.kept.size();
        for (std::size_t k = 0; k < keeping.kept.size(); ++k) {
            if (k != pick) {
                keeping.kept[k]->release();
            }
        }
        current = keeping.kept[pick];
    }
    current->release();
    return samples;
}

void runStage(benchmark::State& bench, Stage last)
{
    auto system = enginebench::makeFischer(10);
    const std::vector<SymbolicState*> samples = sampleStates(*system, 4096);
    CountingSink sink{last != transitions};
    Chain chain{*system, last, sink};
    std::size_t next = 0;
    uint64_t allocationsBefore = 0;
    uint64_t first = sink.count;
    bool warm = false;
    for (auto _ : bench) {
        if (!warm) {
            // One pass over the samples fills the pools before counting.
            for (SymbolicState* s : samples) {
                SymbolicState* copy = s->clone();
                chain.transition.put(copy);
                if (last == transitions) {
                    copy->release();
                }
            }
            warm = true;
            first = sink.count;
            allocationsBefore = systembench::allocations();
        }
        SymbolicState* copy = samples[next]->clone();
        next = (next + 1) % samples.size();
        chain.transition.put(copy);
        if (last == transitions) {
            copy->release();
        }
    }
    const uint64_t produced = sink.count - first;
    bench.counters["successors"] = benchmark::Counter(static_cast<double>(produced), benchmark::Counter::kIsRate);
    bench.counters["allocations"] =
        produced == 0 ? 0.0 : static_cast<double>(systembench::allocations() - allocationsBefore) / produced;
    for (SymbolicState* s : samples) {
        s->release();
    }
}

void BM_EngineFischer10_Transitions(benchmark::State& state) { runStage(state, transitions); }
void BM_EngineFischer10_LazyCopy(benchmark::State& state) { runStage(state, copies); }
void BM_EngineFischer10_Successors(benchmark::State& state) { runStage(state, successors); }
void BM_EngineFischer10_Delay(benchmark::State& state) { runStage(state, delays); }
void BM_EngineFischer10_LUExtrapolation(benchmark::State& state) { runStage(state, extrapolations); }

}  // namespace

BENCHMARK(BM_EngineFischer10_Transitions);
BENCHMARK(BM_EngineFischer10_LazyCopy);
BENCHMARK(BM_EngineFischer10_Successors);
BENCHMARK(BM_EngineFischer10_Delay);
BENCHMARK(BM_EngineFischer10_LUExtrapolation);
