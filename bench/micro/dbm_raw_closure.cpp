// Closure and constraint repair on random canonical zones, ns per operation.

#include "bench/micro/dbm_raw_zones.h"
#include "dbm/dbm.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace dbm::bench {
namespace {

/// The plain triple loop with branches, kept scalar: the baseline of the
/// vectorised closure.
__attribute__((optimize("no-tree-vectorize"), noinline)) bool scalarClose(raw_bound_t* D, uint32_t dim)
{
    // The intermediate index k must stay the outermost loop: after pass k, each entry holds the
    // tightest bound reachable through intermediates 0..k, and later passes build on that.
    for (uint32_t k = 0; k < dim; ++k) {
        for (uint32_t i = 0; i < dim; ++i) {
            // Going from k through k cannot tighten row k while its diagonal is LE_ZERO, and
            // skipping it leaves row k unchanged while the other rows read it.
            if (i == k) {
                continue;
            }
            const raw_bound_t a = D[i * dim + k];
            // RAW_INF means no bound, so it must not enter the sum, where it would look like a
            // number. With no bound from i to k, the whole row is left alone.
            if (a != RAW_INF) {
                for (uint32_t j = 0; j < dim; ++j) {
                    const raw_bound_t b = D[k * dim + j];
                    if (b != RAW_INF) {
                        // The low bit marks a weak bound, and the sum is weak only if both parts
                        // are. Raw 7 (<= 3) and 5 (<= 2) give 12 - 1 = 11 (<= 5); raw 6 (< 3) and
                        // 5 give 11 - 1 = 10 (< 5).
                        const raw_bound_t sum = a + b - ((a | b) & 1);
                        if (sum < D[i * dim + j]) {
                            D[i * dim + j] = sum;
                        }
                    }
                }
            }
            // A diagonal below LE_ZERO is a negative cycle, so the zone is empty. Only row i
            // changed in this step, so checking its own diagonal is enough. The matrix is left
            // half closed, with D[0] negative as the mark.
            if (D[i * dim + i] < LE_ZERO) {
                D[0] = -1;
                return false;
            }
        }
    }
    return true;
}

// Averages over rounds times pool size, so both must be nonzero. Closures run in place, which
// needs zones that are already closed.
template <typename Close>
double nanosecondsPerClosure(ZonePool& pool, Close close, int rounds)
{
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (Matrix& zone : pool.zones) {
            benchmark::DoNotOptimize(close(zone.data(), pool.dim));
        }
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / (double(rounds) * double(pool.zones.size()));
}

// Closing a closed zone does the whole cubic loop, so the pool is used in
// place without copies.
void BM_CloseAll(benchmark::State& state)
{
    ZonePool pool = makePool(static_cast<uint32_t>(state.range(0)));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dbm_close_all(pool.zones[next].data(), pool.dim));
        next = (next + 1) % pool.zones.size();
    }
    // Both loops timed on the same zones in the same run.
    const int rounds = std::max(1, 20000 / static_cast<int>(pool.dim * pool.dim));
    // These runs sit outside the state loop and do not count in its time. Rounds shrink with the
    // matrix size: dimension 3 gives 20000 / 9 = 2222 rounds, dimension 50 gives 8.
    const double vector = nanosecondsPerClosure(pool, dbm_close_all, rounds);
    const double scalar = nanosecondsPerClosure(pool, scalarClose, rounds);
    state.counters["scalar_ns"] = scalar;
    // Above 1 means the library closure is faster than the scalar loop.
    state.counters["scalar/lib"] = scalar / vector;
}
BENCHMARK(BM_CloseAll)->Arg(3)->Arg(5)->Arg(10)->Arg(20)->Arg(50);

// Uses the same default seed as BM_CloseAll, so equal dimensions time the same zones.
void BM_CloseAllScalar(benchmark::State& state)
{
    ZonePool pool = makePool(static_cast<uint32_t>(state.range(0)));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scalarClose(pool.zones[next].data(), pool.dim));
        next = (next + 1) % pool.zones.size();
    }
}
BENCHMARK(BM_CloseAllScalar)->Arg(3)->Arg(5)->Arg(10)->Arg(20)->Arg(50);

/// The copy of a zone into scratch that every changing benchmark below pays.
void BM_CopyZone(benchmark::State& state)
{
    const ZonePool pool = makePool(static_cast<uint32_t>(state.range(0)));
    Matrix scratch(pool.zones[0].size());
    std::size_t next = 0;
    for (auto _ : state) {
        std::memcpy(scratch.data(), pool.zones[next].data(), scratch.size() * sizeof(raw_bound_t));
        benchmark::DoNotOptimize(scratch.data());
        next = (next + 1) % pool.zones.size();
    }
}
BENCHMARK(BM_CopyZone)->Arg(3)->Arg(5)->Arg(10)->Arg(20)->Arg(50);

/// Copy, one tightening and its O(dim^2) repair.
void BM_CloseEntry(benchmark::State& state)
{
    const ZonePool pool = makePool(static_cast<uint32_t>(state.range(0)));
    Matrix scratch(pool.zones[0].size());
    std::size_t next = 0;
    for (auto _ : state) {
        // Index 0 exists because makePool keeps only zones with four tightenings, and this first
        // one was checked to leave the zone non-empty.
        const diff_constraint_t& c = pool.tightenings[next][0];
        // Without a fresh copy, the second visit to a zone would find the bound already in place
        // and have nothing to repair.
        std::memcpy(scratch.data(), pool.zones[next].data(), scratch.size() * sizeof(raw_bound_t));
        benchmark::DoNotOptimize(dbm_constrain_entry(scratch.data(), pool.dim, c.i, c.j, c.bound));
        next = (next + 1) % pool.zones.size();
    }
}
BENCHMARK(BM_CloseEntry)->Arg(3)->Arg(5)->Arg(10)->Arg(20)->Arg(50);

/// Copy and 1 to 4 tightening constraints with their repair.
void BM_ApplyConstraints(benchmark::State& state)
{
    const ZonePool pool = makePool(static_cast<uint32_t>(state.range(0)));
    // Must not exceed 4, the length of each tightening list, since n is passed on unchecked.
    const std::size_t n = static_cast<std::size_t>(state.range(1));
    Matrix scratch(pool.zones[0].size());
    std::size_t next = 0;
    for (auto _ : state) {
        std::memcpy(scratch.data(), pool.zones[next].data(), scratch.size() * sizeof(raw_bound_t));
        // Takes the first n constraints. They were accepted one after another on the same matrix,
        // so every prefix leaves the zone non-empty.
        benchmark::DoNotOptimize(dbm_apply_constraints(scratch.data(), pool.dim, pool.tightenings[next].data(), n));
        next = (next + 1) % pool.zones.size();
    }
}
BENCHMARK(BM_ApplyConstraints)->ArgsProduct({{3, 5, 10, 20, 50}, {1, 2, 3, 4}});

}  // namespace
}  // namespace dbm::bench
