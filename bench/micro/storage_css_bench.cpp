// The hashed state store on the states of a Fischer search (K = 10): the
// passed/waiting pattern of an exact-inclusion list (inclusion check against
// the stored nodes of the discrete part, then one insertion per new zone),
// with stored bytes per state split into nodes, zones and discrete entries,
// the zones per discrete state that lookups compare with, and checks per second.

#include "base/data_allocator.h"
#include "bench/micro/storage_fischer_stream.h"
#include "dbm/fed.h"
#include "storage/css.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

namespace storage::bench {
namespace {

struct Prepared
{
    FischerStates states;
    std::vector<dbm::zone_t> zones;
};

const Prepared& prepared(uint32_t processes)
{
    static std::map<uint32_t, Prepared> cache;
    auto [it, fresh] = cache.try_emplace(processes);
    if (fresh) {
        it->second.states = fischerStates(processes, 10, 300000);
        for (const FischerState& s : it->second.states.states) {
            it->second.zones.emplace_back(s.zone.data(), it->second.states.dim);
        }
    }
    return it->second;
}

/// args: processes, compact (zone kind 3 or 1), discrete kind (0 copy, 1 compress).
void CSSInsertWithInclusion(benchmark::State& state)
{
    const auto processes = static_cast<uint32_t>(state.range(0));
    const bool compact = state.range(1) != 0;
    const int discreteKind = static_cast<int>(state.range(2));
    const Prepared& p = prepared(processes);
    const DiscreteLayout layout{std::vector<uint32_t>(processes, 4), 1, 0};
    double stored = 0, nodeBytes = 0, zoneBytes = 0, discreteBytes = 0, zonesPerPart = 0;
    for (auto _ : state) {
        auto allocator = std::make_shared<base::DataAllocator>();
        auto discrete = makeDiscreteStorage(layout, discreteKind);
        auto store = std::make_shared<CSS>(allocator, discrete, compact);
        const uint32_t passed = store->newColor();
        const uint32_t waiting = store->newColor();
        const ColorSet colors{passed, waiting};
        std::vector<uint32_t> locations(processes);
        int32_t integers[1];
        for (std::size_t k = 0; k < p.zones.size(); ++k) {
            const FischerState& s = p.states.states[k];
            std::copy(s.locations.begin(), s.locations.end(), locations.begin());
            integers[0] = s.integers[0];
            const CSS::Key key = store->makeKey(StateView{locations.data(), integers, nullptr}, 0);
            dbm::fed_t fed(p.zones[k]);
            if (store->checkInclusion(key, fed, colors, colors)) {
                continue;
            }
            for (const dbm::zone_t& z : fed) {
                store->insert(key, z, k % 3 == 0 ? passed : waiting, true)->clearReferenced();
            }
        }
        stored = static_cast<double>(store->size());
        nodeBytes = static_cast<double>(store->nodeBytes());
        zoneBytes = 4.0 * static_cast<double>(static_cast<DBMStorage&>(store->zoneStorage()).storedWords());
        const auto* aligned = dynamic_cast<const SimpleIntStorage<AlignedEncoder>*>(discrete.get());
        const auto* copy = dynamic_cast<const SimpleIntStorage<CopyEncoder>*>(discrete.get());
        discreteBytes = static_cast<double>(aligned ? aligned->entryBytes() : copy->entryBytes());
        // Zones a lookup that finds its discrete state compares with, on average.
        zonesPerPart = stored / static_cast<double>(std::max<std::size_t>(store->partCount(), 1));
    }
    state.counters["stored"] = stored;
    state.counters["node B/state"] = nodeBytes / stored;
    state.counters["zone B/state"] = zoneBytes / stored;
    state.counters["discrete B/state"] = discreteBytes / stored;
    state.counters["B/state"] = (nodeBytes + zoneBytes + discreteBytes) / stored;
    state.counters["zones/part"] = zonesPerPart;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * p.zones.size()));
}
BENCHMARK(CSSInsertWithInclusion)
    ->ArgNames({"N", "compact", "discrete"})
    ->ArgsProduct({{8, 9}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace storage::bench
