// Zone storage and discrete storage on the states of a Fischer search (K =
// 10): bytes per stored state for each zone kind and each discrete encoder,
// and encode and relation throughput.

#include "base/data_allocator.h"
#include "bench/micro/storage_fischer_stream.h"
#include "dbm/zone.h"
#include "dbm/zone_storage.h"
#include "storage/discrete_storage.h"
#include "storage/zone_storage.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <xxhash.h>

namespace storage::bench {
namespace {

constexpr int32_t K = 10;
constexpr std::size_t LIMIT = 300000;

// The vectors run in parallel: zones[k] and zoneHashes[k] belong to states.states[k]. Hashing the
// zones here keeps that cost out of the zone benchmarks' timed loops.
struct Prepared
{
    FischerStates states;
    std::vector<dbm::zone_t> zones;
    std::vector<uint32_t> zoneHashes;
};

// Runs the search on the first request for a process count and returns the cached result
// afterwards. Callers ask before their timed loop, so the search is not measured. The reference
// stays valid when other counts are added, because std::map does not move its nodes.
const Prepared& prepared(uint32_t processes)
{
    static std::map<uint32_t, Prepared> cache;
    auto [it, fresh] = cache.try_emplace(processes);
    if (fresh) {
        it->second.states = fischerStates(processes, K, LIMIT);
        for (const FischerState& s : it->second.states.states) {
            it->second.zones.emplace_back(s.zone.data(), it->second.states.dim);
            it->second.zoneHashes.push_back(dbm::hashMatrix(s.zone.data(), it->second.states.dim));
        }
    }
    return it->second;
}

// XORs the upper half into the lower, so both halves of the hash affect the result:
// 0x0000000100000003 gives 1 ^ 3 = 2.
uint32_t fold(uint64_t h)
{
    return static_cast<uint32_t>(h ^ (h >> 32));
}

/// Encodes every zone of the stream; bytes per zone are the entries' words.
void ZoneStorageEncode(benchmark::State& state)
{
    const auto processes = static_cast<uint32_t>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const Prepared& p = prepared(processes);
    double bytesPerZone = 0;
    for (auto _ : state) {
        // A fresh storage per iteration keeps the second one from finding the first one's zones
        // already stored.
        auto storage = makeZoneStorage(std::make_shared<base::DataAllocator>(), 0, kind);
        for (std::size_t k = 0; k < p.zones.size(); ++k) {
            benchmark::DoNotOptimize(storage->encode(p.zones[k], p.zoneHashes[k]));
        }
        // The cast is unchecked, so each kind registered below must produce a DBMStorage. The
        // average divides by the storage's own entry count, not by the number of zones encoded.
        auto& dbmStorage = static_cast<DBMStorage&>(*storage);
        bytesPerZone = 4.0 * static_cast<double>(dbmStorage.storedWords()) / static_cast<double>(dbmStorage.entryCount());
    }
    state.counters["zones"] = static_cast<double>(p.zones.size());
    state.counters["bytes/zone"] = bytesPerZone;
    // For comparison with bytes/zone: a dim of 9 gives 4 * 9 * 9 = 324 bytes.
    state.counters["full matrix bytes"] = 4.0 * p.states.dim * p.states.dim;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * p.zones.size()));
    state.SetLabel(zoneStorageName(kind));
}
BENCHMARK(ZoneStorageEncode)
    ->ArgsProduct({{7, 8, 9}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

/// Relation of each zone of the stream to the stored zone before it (mostly
/// cache misses) and to itself (cache hits after the encode).
void ZoneStorageRelation(benchmark::State& state)
{
    const auto processes = static_cast<uint32_t>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const Prepared& p = prepared(processes);
    auto storage = makeZoneStorage(std::make_shared<base::DataAllocator>(), 0, kind);
    std::vector<uint64_t> entries;
    for (std::size_t k = 0; k < p.zones.size(); ++k) {
        entries.push_back(storage->encode(p.zones[k], p.zoneHashes[k]));
    }
    std::size_t k = 0;
    for (auto _ : state) {
        // Pairs zone k with a scattered entry, so neighbouring iterations do not touch
        // neighbouring entries. With 10000 entries, k = 0, 1, 2 select 13, 7932 and 5851. The size
        // is the divisor, so the stream must not be empty.
        const std::size_t other = (k * 7919 + 13) % entries.size();
        benchmark::DoNotOptimize(storage->relation(p.zones[k], entries[other]));
        k = k + 1 == entries.size() ? 0 : k + 1;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel(zoneStorageName(kind));
}
BENCHMARK(ZoneStorageRelation)->ArgsProduct({{8}, {1, 3}});

/// Stores the location and integer vectors of every state.
void DiscreteStorageEncode(benchmark::State& state)
{
    const auto processes = static_cast<uint32_t>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const Prepared& p = prepared(processes);
    // The parentheses matter: they make one element of value 4 per process, where braces would
    // make a vector of two numbers.
    const DiscreteLayout layout{std::vector<uint32_t>(processes, 4), 1, 0};
    double entryBytes = 0;
    double distinct = 0;
    for (auto _ : state) {
        auto storage = makeDiscreteStorage(layout, kind);
        for (const FischerState& s : p.states.states) {
            // Lengths are in bytes, 4 per element. Unlike the zone hashes, these are computed
            // inside the timed loop and count towards the result.
            const uint32_t lh = fold(XXH3_64bits(s.locations.data(), 4 * s.locations.size()));
            const uint32_t ih = fold(XXH3_64bits(s.integers.data(), 4 * s.integers.size()));
            benchmark::DoNotOptimize(storage->encodeLocations(s.locations.data(), lh, false));
            benchmark::DoNotOptimize(storage->encodeIntegers(s.integers.data(), ih, false));
        }
        // The concrete type depends on the encoder: kind 0 is CopyEncoder, and any other kind is
        // taken as AlignedEncoder. Exactly one pointer is non-null. The casts are unchecked, so a
        // further kind needs its own branch here.
        const auto* simple = kind == 0 ? nullptr : static_cast<SimpleIntStorage<AlignedEncoder>*>(storage.get());
        const auto* copy = kind == 0 ? static_cast<SimpleIntStorage<CopyEncoder>*>(storage.get()) : nullptr;
        distinct = static_cast<double>(simple ? simple->liveEntries() : copy->liveEntries());
        entryBytes = static_cast<double>(simple ? simple->entryBytes() : copy->entryBytes()) / distinct;
    }
    state.counters["distinct vectors"] = distinct;
    state.counters["bytes/vector"] = entryBytes;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * p.states.states.size() * 2));
    state.SetLabel(discreteStorageName(kind));
}
BENCHMARK(DiscreteStorageEncode)->ArgsProduct({{8, 9}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace storage::bench
