// Intrusive bucket table against std::unordered_set: insert 1e6 keyed nodes,
// then look every key up.
#include "base/hash_tables.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::size_t nodeCount = 1000000;

uint32_t mix(uint64_t key)
{
    // Keeps the low 32 bits of the mixed key.
    return static_cast<uint32_t>(base::mixBits64(key));
}

// The table links the BucketNode base, so the key lives in the same object as the link, and a
// lookup casts back down to reach it.
struct Node : base::BucketNode
{
    uint64_t key;
};

struct MixHash
{
    // The same mix as for the bucket table, so both containers are given equal hash values.
    std::size_t operator()(uint64_t key) const { return mix(key); }
};

std::vector<uint64_t> keys()
{
    std::vector<uint64_t> out(nodeCount);
    for (std::size_t i = 0; i < nodeCount; ++i) {
        // The multiplier is odd, so multiplying modulo 2^64 maps different i to different keys: no
        // duplicates, though the keys are spread widely.
        out[i] = i * 0x9e3779b97f4a7c15ULL;
    }
    return out;
}

const Node* find(const base::BucketTable& table, uint64_t key, uint32_t hash)
{
    for (const base::BucketNode* n = table.head(table.bucketOf(hash)); n != nullptr; n = n->next) {
        // Comparing the stored hash first avoids most key comparisons; the key still decides, as
        // different keys can share a 32-bit hash. The cast is valid because only Node objects are
        // inserted here.
        if (n->hash == hash && static_cast<const Node*>(n)->key == key) {
            return static_cast<const Node*>(n);
        }
    }
    return nullptr;
}

void BM_BucketTableInsertLookup(benchmark::State& state)
{
    const std::vector<uint64_t> k = keys();
    std::vector<Node> nodes(nodeCount);
    for (std::size_t i = 0; i < nodeCount; ++i) {
        nodes[i].key = k[i];
        // Hashes are computed once, outside the timed loop; the set benchmark computes them
        // through MixHash as it runs.
        nodes[i].hash = mix(k[i]);
    }
    for (auto _ : state) {
        // Each iteration starts from an empty table and links the same nodes anew. The nodes are
        // declared outside the loop, so they outlive every table.
        base::BucketTable table;
        for (Node& node : nodes) {
            table.insert(&node);
        }
        std::size_t found = 0;
        for (const Node& node : nodes) {
            // Adds 1 for each key found; passing the sum to DoNotOptimize keeps the lookups from
            // being removed.
            found += find(table, node.key, node.hash) != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
    // One item stands for an insertion plus a lookup.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nodeCount));
}
BENCHMARK(BM_BucketTableInsertLookup)->Unit(benchmark::kMillisecond);

void BM_UnorderedSetInsertLookup(benchmark::State& state)
{
    const std::vector<uint64_t> k = keys();
    // With argument 0 the set grows and rehashes during the insertions; with 1 it has room for all
    // keys first, and that reservation is timed too.
    const bool reserve = state.range(0) != 0;
    for (auto _ : state) {
        std::unordered_set<uint64_t, MixHash> set;
        if (reserve) {
            set.reserve(nodeCount);
        }
        for (uint64_t key : k) {
            set.insert(key);
        }
        std::size_t found = 0;
        for (uint64_t key : k) {
            found += set.count(key);
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nodeCount));
}
// Argument 1: buckets reserved up front.
BENCHMARK(BM_UnorderedSetInsertLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
