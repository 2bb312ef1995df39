// Interned transitions: lookups of transitions already in the table (hits)
// and first sightings that insert (misses) at 10^4 to 10^7 vectors, with the
// chain-length distribution of the table; and the local-bound fixpoint on a
// generated process of 1000 locations.
#include "system_bench_support.h"

#include "system/edge_vector.h"
#include "system/extrapolation_info.h"

#include <benchmark/benchmark.h>

#include <array>
#include <random>

namespace {

using namespace systembench;

constexpr std::size_t edgePool = 4096;

std::vector<Edge>& edges()
{
    static std::vector<Edge> pool(edgePool);
    return pool;
}

/// Transition k: three distinct edges of the pool and the terminating null.
void transition(uint64_t k, Edge* out[4])
{
    auto& pool = edges();
    out[0] = &pool[k % edgePool];
    out[1] = &pool[(k / edgePool) % edgePool];
    out[2] = &pool[(k / (edgePool * edgePool) + 1) % edgePool];
    out[3] = nullptr;
}

void fill(uint64_t n)
{
    EdgeVectorTable::clear();
    Edge* t[4];
    for (uint64_t k = 0; k < n; ++k) {
        transition(k, t);
        EdgeVectorTable::intern(t);
    }
}

void reportChains(benchmark::State& state)
{
    std::size_t histogram[5];
    EdgeVectorTable::chainLengths(histogram, 5);
    for (std::size_t k = 0; k < 5; ++k) {
        state.counters["chains" + std::to_string(k) + (k == 4 ? "+" : "")] =
            benchmark::Counter(static_cast<double>(histogram[k]));
    }
    state.counters["buckets"] = benchmark::Counter(static_cast<double>(EdgeVectorTable::bucketCount()));
}

void BM_SystemInternHit(benchmark::State& state)
{
    const auto n = static_cast<uint64_t>(state.range(0));
    fill(n);
    std::mt19937_64 random{7};
    std::vector<std::array<Edge*, 4>> probes(4096);
    for (auto& probe : probes) {
        transition(random() % n, probe.data());
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EdgeVectorTable::intern(probes[i++ & 4095].data()));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    reportChains(state);
    EdgeVectorTable::clear();
}
BENCHMARK(BM_SystemInternHit)->Arg(10000)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kNanosecond);

void BM_SystemInternMiss(benchmark::State& state)
{
    // Each iteration builds the table of n vectors from empty: n first
    // sightings, growth included.
    const auto n = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        fill(n);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
    reportChains(state);
    EdgeVectorTable::clear();
}
BENCHMARK(BM_SystemInternMiss)->Arg(10000)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

void BM_SystemComputeLocalBounds(benchmark::State& state)
{
    // A ring of 1000 locations with chords; every fourth location has an
    // invariant x <= k and every seventh edge resets x (written clock).
    constexpr std::size_t n = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        Network net(n);
        auto x = net.system->makeClock("x", 0, false, false);
        auto p = net.process("P", n);
        for (std::size_t k = 0; k < n; ++k) {
            if (k % 4 == 0) {
                p->locations[k]->setInvariant(
                    std::make_shared<SimpleConstraintExpr>(2, 0, dbm::boundLessEq(static_cast<int32_t>(k % 50))), {});
            }
            net.edge(p, k, (k + 1) % n);
            net.edge(p, k, (k * 7 + 3) % n, nullptr,
                     std::make_shared<SimpleConstraintExpr>(0, 2, dbm::boundLessEq(-static_cast<int32_t>(k % 30))));
        }
        p->analyseLocations(*net.system, false);
        ExtrapolationInfo global;
        state.ResumeTiming();
        p->computeLocalBounds(*net.system, global);
    }
}
BENCHMARK(BM_SystemComputeLocalBounds)->Unit(benchmark::kMillisecond);

}  // namespace
