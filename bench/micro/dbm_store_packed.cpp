// Packed zones on the zone stream of an N-process Fischer search: bytes per
// zone for each form, and packing, packed equality and packed relation
// throughput (zones per second).

#include "bench/micro/dbm_store_fischer.h"
#include "dbm/minimal_graph.h"
#include "dbm/packed_zone.h"
#include "dbm/zone.h"

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <vector>

namespace dbm::bench {
namespace {

/// Hands out words from one growing arena, so that packing is measured
/// without the cost of the system allocator.
class Arena
{
public:
    word_allocator_t allocator() { return {this, &Arena::allocate}; }
    void reset() { used_ = 0; }

private:
    static uint32_t* allocate(uint64_t words, void* context)
    {
        auto* self = static_cast<Arena*>(context);
        if (self->used_ + words > self->words_.size()) {
            self->words_.resize(std::max<std::size_t>(2 * self->words_.size(), self->used_ + words));
        }
        uint32_t* block = self->words_.data() + self->used_;
        self->used_ += words;
        return block;
    }

    std::vector<uint32_t> words_ = std::vector<uint32_t>(1 << 20);
    std::size_t used_ = 0;
};

/// The stream with each zone's graph and packed form kept.
struct PackedStream
{
    FischerStream stream;
    std::vector<zone_t> zones;
    std::vector<std::vector<uint32_t>> packed;
};

const PackedStream& packedStream(uint32_t processes)
{
    static std::map<uint32_t, PackedStream> streams;
    auto [it, fresh] = streams.try_emplace(processes);
    PackedStream& s = it->second;
    if (fresh) {
        s.stream = fischerZones(processes);
        const uint32_t dim = s.stream.dim;
        for (const auto& D : s.stream.zones) {
            s.zones.emplace_back(D.data(), dim);
            uint32_t* block = packZone(D.data(), dim, true, true, DEFAULT_WORD_ALLOCATOR, 0);
            s.packed.emplace_back(block, block + packedSize(block));
            freeWords(block);
        }
    }
    return s;
}

const char* const KIND_NAMES[8] = {"dim1", "full32", "min32bits", "min32list", "full16", "min16bits", "min16list", "bad"};

/// Bytes per zone of each writer, and how often the minimal writers pick each layout.
void BM_PackedBytesPerZone(benchmark::State& state)
{
    const PackedStream& s = packedStream(static_cast<uint32_t>(state.range(0)));
    const uint32_t dim = s.stream.dim;
    struct Form
    {
        const char* name;
        bool minimal;
        bool try16;
    };
    const Form forms[] = {{"full32", false, false}, {"full16", false, true}, {"min32", true, false}, {"min16", true, true}};
    std::array<uint64_t, 4> words{};
    std::array<uint64_t, 8> kinds{};
    Arena arena;
    for (auto _ : state) {
        words.fill(0);
        kinds.fill(0);
        for (const auto& D : s.stream.zones) {
            for (std::size_t f = 0; f < 4; ++f) {
                arena.reset();
                const uint32_t* p = packZone(D.data(), dim, forms[f].minimal, forms[f].try16, arena.allocator(), 0);
                words[f] += packedSize(p);
                if (forms[f].minimal) {
                    ++kinds[packedKind(p)];
                }
            }
        }
    }
    const double zones = static_cast<double>(s.stream.zones.size());
    state.counters["zones"] = zones;
    state.counters["raw_B"] = 4.0 * dim * dim;
    for (std::size_t f = 0; f < 4; ++f) {
        state.counters[std::string(forms[f].name) + "_B"] = 4.0 * static_cast<double>(words[f]) / zones;
    }
    for (std::size_t k = 0; k < 8; ++k) {
        if (kinds[k] != 0) {
            state.counters[std::string("share_") + KIND_NAMES[k]] = static_cast<double>(kinds[k]) / (2 * zones);
        }
    }
}

void BM_PackMinimal(benchmark::State& state)
{
    const PackedStream& s = packedStream(static_cast<uint32_t>(state.range(0)));
    Arena arena;
    for (auto _ : state) {
        arena.reset();
        for (const auto& D : s.stream.zones) {
            benchmark::DoNotOptimize(packZone(D.data(), s.stream.dim, true, true, arena.allocator(), 0));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.stream.zones.size()));
}

/// Packing with the graph cached in the zone's storage, as the store does.
void BM_PackWithCachedGraph(benchmark::State& state)
{
    const PackedStream& s = packedStream(static_cast<uint32_t>(state.range(0)));
    Arena arena;
    for (auto _ : state) {
        arena.reset();
        for (const zone_t& zone : s.zones) {
            uint64_t n = 0;
            const uint32_t* bits = zone.minGraph(n);
            benchmark::DoNotOptimize(
                packZoneWithGraph(zone.getMatrix(), s.stream.dim, bits, n, true, arena.allocator(), 0));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.zones.size()));
}

/// Equality with the cached graph: range(1) = 1 compares each zone with its
/// own packed form, 0 with the next zone's (a hash-bucket neighbour).
void BM_EqualsPackedWithGraph(benchmark::State& state)
{
    const PackedStream& s = packedStream(static_cast<uint32_t>(state.range(0)));
    const bool own = state.range(1) != 0;
    const std::size_t n = s.zones.size();
    int64_t equal = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < n; ++k) {
            uint64_t count = 0;
            const uint32_t* bits = s.zones[k].minGraph(count);
            const uint32_t* p = s.packed[own ? k : (k + 1) % n].data();
            equal += equalsPackedWithGraph(s.zones[k].getMatrix(), s.stream.dim, bits, count, p);
        }
    }
    benchmark::DoNotOptimize(equal);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

/// Relation with a packed zone: range(1) = 1 against its own packed form
/// (decoded to tell equal from subset), 0 against the next zone's.
void BM_CompareWithPacked(benchmark::State& state)
{
    const PackedStream& s = packedStream(static_cast<uint32_t>(state.range(0)));
    const bool own = state.range(1) != 0;
    const std::size_t n = s.zones.size();
    std::vector<raw_bound_t> scratch(std::size_t{s.stream.dim} * s.stream.dim);
    uint64_t relations = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < n; ++k) {
            const uint32_t* p = s.packed[own ? k : (k + 1) % n].data();
            relations += compareWithPacked(s.stream.zones[k].data(), s.stream.dim, p, scratch.data());
        }
    }
    benchmark::DoNotOptimize(relations);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void fischerSizes(benchmark::internal::Benchmark* b)
{
    for (int processes = 2; processes <= 6; ++processes) {
        b->Arg(processes);
    }
}

void fischerSizesAndPartner(benchmark::internal::Benchmark* b)
{
    for (int processes = 2; processes <= 6; ++processes) {
        b->Args({processes, 1});
        b->Args({processes, 0});
    }
}

BENCHMARK(BM_PackedBytesPerZone)->Apply(fischerSizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackMinimal)->Apply(fischerSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackWithCachedGraph)->Apply(fischerSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EqualsPackedWithGraph)->Apply(fischerSizesAndPartner)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompareWithPacked)->Apply(fischerSizesAndPartner)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dbm::bench
