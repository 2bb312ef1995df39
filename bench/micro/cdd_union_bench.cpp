// Diagram unions against federation unions: N random zones are united into
// one diagram as the game strategies do (each zone's diagram added by or, the
// union pruned after every step), then taken back as zones (take one zone,
// prune the rest, until false; at most MAX_ZONES_BACK zones, see
// back_complete). The same zones are united as a federation (operator|= per
// zone, then mergeByHulls). The timed part is the diagram union and the
// taking back.
//
// Pruning visits every path, and the unions of random zones have a number of
// paths that grows quickly with the clocks: 3 clocks run up to N = 10^5,
// 5 clocks up to N = 100 and 10 clocks up to N = 30 (300 zones of 5 clocks
// take about 15 s to unite, 100 zones of 10 clocks about 3 s, and taking a
// diagram back costs a pruning of the rest per zone).
//
// Counters: ns_per_combine (the union, per zone), ns_per_zone_back (the
// taking back, per zone given back), zones_back, apply_hit_rate (apply-cache
// hits per lookup over both phases), live_nodes and dead_nodes (after the
// union), collections and collection_ms, fed_ns_per_union, fed_zones and
// fed_ratio (the diagram union's time over the federation union's),
// back_complete (1 when the diagram was taken back whole).

#include "cdd/cdd.h"
#include "dbm/fed.h"
#include "tests/dbm/support/random_zone.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using dbm::testing::Matrix;
using dbm::testing::RandomZones;
using Clock = std::chrono::steady_clock;

constexpr int32_t MAX_POINT = 20;
constexpr int32_t SLACK = 6;
constexpr int64_t MAX_ZONES_BACK = 300;

std::vector<Matrix> randomZones(uint32_t dim, int64_t n)
{
    RandomZones random(static_cast<uint32_t>(dim * 7919 + n));
    std::vector<Matrix> zones;
    zones.reserve(static_cast<std::size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
        Matrix D = random.aroundPoint(random.point(dim, MAX_POINT), SLACK, 0.3);
        dbm::dbm_close_all(D.data(), dim);
        zones.push_back(std::move(D));
    }
    return zones;
}

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void BM_DiagramUnionAndBack(benchmark::State& state)
{
    const auto n = state.range(0);
    const auto clocks = static_cast<uint32_t>(state.range(1));
    const uint32_t dim = clocks + 1;
    const std::vector<Matrix> zones = randomZones(dim, n);

    double unionSeconds = 0;
    double backSeconds = 0;
    double fedSeconds = 0;
    int64_t zonesBack = 0;
    int64_t fedZones = 0;
    bool complete = false;
    cdd_statistics afterUnion{};
    cdd_statistics atEnd{};
    for (auto _ : state) {
        cdd_start(64, 10000, 10000);
        cdd_set_gc_report(nullptr);
        cdd_set_rehash_report(nullptr);
        cdd_new_clocks(static_cast<int>(dim));

        const Clock::time_point start = Clock::now();
        CDDHandle all(cdd_false);
        for (const Matrix& D : zones) {
            CDDHandle zone(D.data(), dim);
            CDDHandle both(cdd_negate(cdd_combine(cdd_negate(all.reference()), cdd_negate(zone.reference()), CDD_AND)));
            all = cdd_prune(both.reference());
        }
        const Clock::time_point united = Clock::now();
        afterUnion = cdd_get_statistics();

        dbm::fed_t back(dim);
        Matrix zone(std::size_t{dim} * dim);
        CDDHandle rest(all);
        int64_t taken = 0;
        while (rest.reference() != cdd_false && taken++ < MAX_ZONES_BACK) {
            CDDHandle remainder(cdd_take_zone(rest.reference(), zone.data(), dim));
            rest = cdd_prune(remainder.reference());
            back |= dbm::zone_t(zone.data(), dim);
            ++zonesBack;
        }
        const Clock::time_point done = Clock::now();
        complete = rest.reference() == cdd_false;
        atEnd = cdd_get_statistics();
        benchmark::DoNotOptimize(back.size());
        unionSeconds += seconds(start, united);
        backSeconds += seconds(united, done);
        state.SetIterationTime(seconds(start, done));

        const Clock::time_point fedStart = Clock::now();
        dbm::fed_t fed(dim);
        for (const Matrix& D : zones) {
            fed |= dbm::zone_t(D.data(), dim);
        }
        fed.mergeByHulls();
        fedSeconds += seconds(fedStart, Clock::now());
        fedZones = static_cast<int64_t>(fed.size());

        // Handles go before the package stops.
        rest = cdd_false;
        all = cdd_false;
        cdd_stop();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["ns_per_combine"] = unionSeconds * 1e9 / iterations / static_cast<double>(n);
    state.counters["ns_per_zone_back"] =
        zonesBack > 0 ? backSeconds * 1e9 / static_cast<double>(zonesBack) : 0.0;
    state.counters["zones_back"] = static_cast<double>(zonesBack) / iterations;
    state.counters["back_complete"] = complete ? 1.0 : 0.0;
    state.counters["apply_hit_rate"] =
        atEnd.applyLookups > 0 ? static_cast<double>(atEnd.applyHits) / static_cast<double>(atEnd.applyLookups) : 0.0;
    state.counters["live_nodes"] = static_cast<double>(afterUnion.liveNodes);
    state.counters["dead_nodes"] = static_cast<double>(afterUnion.deadNodes);
    state.counters["collections"] = static_cast<double>(atEnd.collections);
    state.counters["collection_ms"] = static_cast<double>(atEnd.collectionTime);
    state.counters["fed_ns_per_union"] = fedSeconds * 1e9 / iterations / static_cast<double>(n);
    state.counters["fed_zones"] = static_cast<double>(fedZones);
    state.counters["fed_ratio"] = fedSeconds > 0 ? unionSeconds / fedSeconds : 0.0;
}

void unionArguments(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {100, 1000, 10000, 100000}) {
        b->Args({n, 3});
    }
    b->Args({30, 5});
    b->Args({100, 5});
    b->Args({10, 10});
    b->Args({30, 10});
}

BENCHMARK(BM_DiagramUnionAndBack)->Apply(unionArguments)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
