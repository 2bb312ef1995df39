// The passed/waiting lists on the states of a Fischer search (K = 10) as a
// System's pooled states: every state is put (inclusion check, then one node
// per new zone, queued), half a state is explored per put (get, read, finish
// as passed), and then every state is put a second time, when each is
// covered. Reported: operations per second, heap allocations per put in the
// first pass (amortised growth of the store's pools and tables) and in the
// covered pass (the goal is none), and bytes of nodes per stored state.

#include "base/data_allocator.h"
#include "bench/micro/storage_fischer_stream.h"
#include "bench/micro/system_bench_support.h"
#include "dbm/fed.h"
#include "pipeline/property_keys.h"
#include "storage/css.h"
#include "storage/passed_waiting_list.h"
#include "storage/system_codec.h"
#include "system/location.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

namespace storage::bench {
namespace {

/// Fischer's shape as a System: N processes of four locations, the shared
/// variable id, the reference clock and one clock per process.
struct FischerSystem
{
    std::shared_ptr<System> system = std::make_shared<System>();
    FischerStates states;
    std::vector<dbm::zone_t> zones;

    explicit FischerSystem(uint32_t processes): states(fischerStates(processes, 10, 300000))
    {
        system->reserveLocations(4 * processes);
        system->makeClock("#t(0)", 0, false, false);
        for (uint32_t p = 0; p < processes; ++p) {
            system->makeClock("x" + std::to_string(p), 0, false, false);
        }
        for (uint32_t p = 0; p < processes; ++p) {
            auto process = std::make_shared<Process>(4);
            process->name = "P" + std::to_string(p);
            for (uint32_t k = 0; k < 4; ++k) {
                process->setLocation(k, system->locations.create(p, static_cast<int32_t>(k), "L" + std::to_string(k),
                                                                  {}, false, false, false));
            }
            process->initialLocation = process->locations.front();
            system->addProcess(process, false);
        }
        system->makeStateVariable("id", 0, static_cast<int32_t>(processes), 0, false);
        for (const FischerState& s : states.states) {
            zones.emplace_back(s.zone.data(), states.dim);
        }
    }

    SymbolicState* state(std::size_t k) const
    {
        const FischerState& s = states.states[k];
        SymbolicState* out = system->allocateState();
        for (std::size_t p = 0; p < s.locations.size(); ++p) {
            out->setLocation(p, system->processes[p]->locations[s.locations[p]]);
        }
        out->integers()[0] = s.integers[0];
        out->zone = zones[k];
        out->mark = 1;
        return out;
    }
};

const FischerSystem& fischer(uint32_t processes)
{
    static std::map<uint32_t, std::unique_ptr<FischerSystem>> cache;
    auto& entry = cache[processes];
    if (!entry) {
        entry = std::make_unique<FischerSystem>(processes);
    }
    return *entry;
}

/// Stands for the rest of the pipeline: gives every state back.
class Release : public pipeline::Sink<Successor>
{
public:
    bool put(Successor* item) override
    {
        item->state->release();
        return true;
    }
};

template <class List>
void runList(benchmark::State& state, int32_t order)
{
    const auto processes = static_cast<uint32_t>(state.range(0));
    const FischerSystem& f = fischer(processes);
    const std::size_t n = f.zones.size();
    const StateFunction flat = [](SymbolicState*) { return 0; };
    double firstAllocs = 0, coveredAllocs = 0, stored = 0, nodeBytes = 0;
    for (auto _ : state) {
        auto store = std::make_shared<CSS>(std::make_shared<base::DataAllocator>(),
                                           makeDiscreteStorage(*f.system, 1), true);
        Release sink;
        List list;
        list.setProperty(pipeline::keys::STATE_ORDER, &order);
        list.setProperty(pipeline::keys::COLOR_STATE_SET, store.get());
        list.setProperty(pipeline::keys::SYSTEM, f.system.get());
        list.setProperty(pipeline::keys::PRIORITYFUNCTION, &flat);
        list.connect(&sink);
        list.initialize();
        SymbolicState* scratch = f.system->allocateState();
        SymbolicStateReference* ref = nullptr;
        const auto explore = [&] {
            if (list.get(ref)) {
                ref->read(scratch);
                ref->finish(false);
            }
        };

        uint64_t before = systembench::allocations();
        for (std::size_t k = 0; k < n; ++k) {
            Successor item{f.state(k), nullptr, nullptr};
            list.put(&item);
            if (k % 2 == 1) {
                explore();
            }
        }
        while (list.size() > 0) {
            explore();
        }
        firstAllocs = static_cast<double>(systembench::allocations() - before) / static_cast<double>(n);
        stored = static_cast<double>(store->size());
        nodeBytes = static_cast<double>(store->nodeBytes());

        before = systembench::allocations();
        for (std::size_t k = 0; k < n; ++k) {
            Successor item{f.state(k), nullptr, nullptr};
            list.put(&item);
        }
        coveredAllocs = static_cast<double>(systembench::allocations() - before) / static_cast<double>(n);
        scratch->release();
        list.cleanup();
    }
    state.counters["stored"] = stored;
    state.counters["node B/state"] = stored > 0 ? nodeBytes / stored : 0.0;
    state.counters["allocs/put"] = firstAllocs;
    state.counters["allocs/covered put"] = coveredAllocs;
    // Two puts and one get per state.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 3 * n));
}

/// args: processes, state order (0 queue, 1 stack, 2 priority).
void CSSPassedWaitingListFischer(benchmark::State& state)
{
    runList<CSSPassedWaitingList>(state, static_cast<int32_t>(state.range(1)));
}
BENCHMARK(CSSPassedWaitingListFischer)
    ->ArgNames({"N", "order"})
    ->ArgsProduct({{8, 9}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void CHPassedWaitingListFischer(benchmark::State& state)
{
    runList<CHPassedWaitingList>(state, 0);
}
BENCHMARK(CHPassedWaitingListFischer)->ArgNames({"N"})->Arg(8)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(1);

void BitStatePassedWaitingListFischer(benchmark::State& state)
{
    runList<CSSBitStateHashingPassedWaitingList>(state, 0);
}
BENCHMARK(BitStatePassedWaitingListFischer)
    ->ArgNames({"N"})
    ->Arg(8)
    ->Arg(9)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace storage::bench
