// The zone intern table with 1e5 to 1e7 interned zones: lookups per second at
// a 50 % hit rate, and the memory of the table and of the interned storage.
// A lookup builds a zone from a matrix and interns it; a hit shares the
// interned block, a miss links the new block, which leaves the table again
// when the handle is dropped, so the table keeps its size.

#include "dbm/zone.h"
#include "dbm/zone_storage.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace dbm::bench {
namespace {

constexpr uint32_t DIM = 3;
constexpr uint32_t BATCH = 1024;

/// The box 0 <= x1 <= a, 0 <= x2 <= b of number k: distinct for every k
/// below 2^26, and closed as written.
void boxMatrix(uint64_t k, raw_bound_t* D)
{
    const int32_t a = static_cast<int32_t>(k & 0x1fff) + 1;
    const int32_t b = static_cast<int32_t>(k >> 13) + 1;
    const raw_bound_t upperA = boundLessEq(a);
    const raw_bound_t upperB = boundLessEq(b);
    const raw_bound_t box[DIM * DIM] = {LE_ZERO, LE_ZERO, LE_ZERO, upperA, LE_ZERO, upperA, upperB, upperB, LE_ZERO};
    std::copy_n(box, DIM * DIM, D);
}

void BM_InternLookups(benchmark::State& state)
{
    const uint64_t count = static_cast<uint64_t>(state.range(0));
    std::vector<zone_t> interned;
    interned.reserve(count);
    raw_bound_t D[DIM * DIM];
    for (uint64_t k = 0; k < count; ++k) {
        boxMatrix(k, D);
        interned.emplace_back(D, DIM);
        interned.back().intern();
    }
    // Even lookups hit an interned zone, odd ones miss with a zone numbered
    // beyond the interned ones.
    std::mt19937_64 engine(42);
    std::vector<uint64_t> keys(1 << 16);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        keys[k] = k % 2 == 0 ? engine() % count : count + engine() % count;
    }
    std::vector<raw_bound_t> matrices(keys.size() * DIM * DIM);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        boxMatrix(keys[k], matrices.data() + k * DIM * DIM);
    }

    std::size_t next = 0;
    uint64_t hits = 0;
    for (auto _ : state) {
        for (uint32_t b = 0; b < BATCH; ++b) {
            zone_t zone(matrices.data() + next * DIM * DIM, DIM);
            zone.intern();
            hits += zone.rep()->refCount > 1;
            next = (next + 1) % keys.size();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * BATCH));
    const double buckets = static_cast<double>(zone_intern_table::bucketCount());
    state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations() * BATCH);
    state.counters["buckets"] = buckets;
    state.counters["table_MB"] = buckets * sizeof(void*) / 1e6;
    state.counters["storage_MB"] = static_cast<double>(count * zoneRepBytes(DIM)) / 1e6;
    state.counters["B/zone"] = (buckets * sizeof(void*) + static_cast<double>(count * zoneRepBytes(DIM))) /
                               static_cast<double>(count);
}

BENCHMARK(BM_InternLookups)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dbm::bench
