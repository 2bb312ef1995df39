// Relations, inclusion and LU extrapolation on random canonical zones, ns per
// operation.

#include "bench/micro/dbm_raw_zones.h"
#include "dbm/dbm.h"
#include "dbm/extrapolation.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace dbm::bench {
namespace {

/// Each zone paired with itself under its tightenings: a subset, which the
/// relation scan must read to the end.
std::vector<Matrix> tightenedZones(const ZonePool& pool)
{
    // Works on a copy, so that tighter[k] and pool.zones[k] stay a matching pair by index.
    std::vector<Matrix> tighter = pool.zones;
    for (std::size_t k = 0; k < tighter.size(); ++k) {
        // The result can be ignored: makePool accepted these constraints only while the zone
        // stayed non-empty.
        dbm_apply_constraints(tighter[k].data(), pool.dim, pool.tightenings[k].data(), pool.tightenings[k].size());
    }
    return tighter;
}

// The tightened zone is the left operand, so the relation is a subset. Comparing changes neither
// matrix, so no scratch copy blurs the time.
void BM_CompareSubset(benchmark::State& state)
{
    const ZonePool pool = makePool(static_cast<uint32_t>(state.range(0)));
    const std::vector<Matrix> tighter = tightenedZones(pool);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dbm_compare(tighter[next].data(), pool.zones[next].data(), pool.dim));
        next = (next + 1) % pool.zones.size();
    }
}
BENCHMARK(BM_CompareSubset)->Arg(3)->Arg(5)->Arg(10)->Arg(20)->Arg(50);

/// Unrelated zones: the scan stops early with "different".
void BM_CompareUnrelated(benchmark::State& state)
{
    const ZonePool pool = makePool(static_cast<uint32_t>(state.range(0)));
    std::size_t next = 0;
    for (auto _ : state) {
        // The neighbour in the pool, wrapping from the last zone to the first. As next then moves
        // to it, each zone serves once on either side per 64 iterations.
        const std::size_t other = (next + 1) % pool.zones.size();
        benchmark::DoNotOptimize(dbm_compare(pool.zones[next].data(), pool.zones[other].data(), pool.dim));
        next = other;
    }
}
BENCHMARK(BM_CompareUnrelated)->Arg(3)->Arg(5)->Arg(10)->Arg(20)->Arg(50);

// Runs on the same pairs as BM_CompareSubset, so the two show the cost of a yes or no answer
// against the full relation. Inclusion holds here, so no violated entry can end the scan early.
void BM_IncludedIn(benchmark::State& state)
{
    const ZonePool pool = makePool(static_cast<uint32_t>(state.range(0)));
    const std::vector<Matrix> tighter = tightenedZones(pool);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dbm_included_in(tighter[next].data(), pool.zones[next].data(), pool.dim));
        next = (next + 1) % pool.zones.size();
    }
}
BENCHMARK(BM_IncludedIn)->Arg(3)->Arg(5)->Arg(10)->Arg(20)->Arg(50);

/// Lower and upper constants below the zones' constants, so that bounds are
/// dropped and the matrix is closed again.
std::vector<int32_t> constants(uint32_t dim, uint32_t seed)
{
    testing::RandomZones random{seed};
    // Entry 0 belongs to the reference clock and stays 0; the loop fills the real clocks from 1
    // with values up to 50 - 10 = 40.
    std::vector<int32_t> c(dim, 0);
    for (uint32_t i = 1; i < dim; ++i) {
        c[i] = random.uniform(0, MAX_POINT - SLACK);
    }
    return c;
}

// Diagonal is fixed at compile time, so choosing the operator adds no run-time decision to the
// timed loop.
template <bool Diagonal>
void extrapolateLU(benchmark::State& state)
{
    const ZonePool pool = makePool(static_cast<uint32_t>(state.range(0)));
    // Different seeds keep the lower and upper constants independent, while fixed ones repeat the
    // same input in every run.
    const std::vector<int32_t> lower = constants(pool.dim, 3);
    const std::vector<int32_t> upper = constants(pool.dim, 4);
    Matrix scratch(pool.zones[0].size());
    std::size_t next = 0;
    for (auto _ : state) {
        // Extrapolation overwrites its matrix, and a second pass over the same one would find the
        // bounds already dropped. The copy is part of the reported time.
        std::memcpy(scratch.data(), pool.zones[next].data(), scratch.size() * sizeof(raw_bound_t));
        if (Diagonal) {
            dbm_extrapolate_lu_diagonal(scratch.data(), pool.dim, lower.data(), upper.data());
        } else {
            dbm_extrapolate_lu(scratch.data(), pool.dim, lower.data(), upper.data());
        }
        // Exposes the scratch matrix, since the result of the extrapolation is not otherwise used.
        benchmark::DoNotOptimize(scratch.data());
        next = (next + 1) % pool.zones.size();
    }
}

void BM_ExtrapolateLU(benchmark::State& state)
{
    extrapolateLU<false>(state);
}
BENCHMARK(BM_ExtrapolateLU)->Arg(3)->Arg(5)->Arg(10)->Arg(20)->Arg(50);

// Shares zones and constants with BM_ExtrapolateLU, so a difference in time comes from the
// operator alone.
void BM_ExtrapolateLUDiagonal(benchmark::State& state)
{
    extrapolateLU<true>(state);
}
BENCHMARK(BM_ExtrapolateLUDiagonal)->Arg(3)->Arg(5)->Arg(10)->Arg(20)->Arg(50);

}  // namespace
}  // namespace dbm::bench
