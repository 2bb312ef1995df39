// The game state set with thousands of entries per discrete state: four
// discrete states (i = 0..3 of one process) with N pairwise incomparable zones
// each (k <= x <= k+1, N-k <= y <= N-k+1), so every insertion walks the whole
// chain of its discrete state. Reported: time per insertion, per covering
// look-up, and for the federation merge of equal discrete states the zones
// per winning federation after it.

#include "base/data_allocator.h"
#include "dbm/bound.h"
#include "dbm/fed.h"
#include "pipeline/property_keys.h"
#include "games/duel_state_set.h"
#include "storage/system_codec.h"
#include "system/location.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Builds a small system by hand, fills a game state set directly with chosen zones and times
// operations on it; no search runs. GameSystem supplies the system, empty sets and states, and the
// three benchmarks differ in which part of the fill, look-up or merge they time. Every set
// receives a raw pointer to the system, so each benchmark declares its GameSystem before the set
// and thus destroys it afterwards.
constexpr int32_t discreteStates = 4;

struct GameSystem
{
    std::shared_ptr<System> system = std::make_shared<System>();

    GameSystem()
    {
        system->reserveLocations(1);
        // Creation order fixes the indices that zone() uses: 0 for the reference clock, 1 for x, 2
        // for y.
        system->makeClock("#t(0)", 0, false, false);
        system->makeClock("x", 0, false, false);
        system->makeClock("y", 0, false, false);
        auto process = std::make_shared<Process>(1);
        process->name.assign(1, 'P');
        process->setLocation(0, system->locations.create(0, 0, "L", {}, false, false, false));
        process->initialLocation = process->locations.front();
        system->addProcess(process, false);
        system->makeStateVariable("i", 0, discreteStates, 0, false);
    }

    std::shared_ptr<duel::DuelStorageStateSet> makeSet() const
    {
        auto set = std::make_shared<duel::DuelStorageStateSet>(false);
        set->setProperty(pipeline::keys::SYSTEM, system.get());
        set->setAllocator(std::make_shared<base::DataAllocator>());
        set->setDiscreteStorage(storage::makeDiscreteStorage(*system, 0));
        return set;
    }

    /// The k-th zone of a diagonal of n incomparable zones.
    static dbm::fed_t zone(int32_t k, int32_t n)
    {
        dbm::fed_t f(3);
        f.setUnconstrained();
        // Each constraint (i, j, b) bounds clock i minus clock j, so a lower bound is written
        // negated with the reference clock first. For k = 3 and n = 500 the four give 3 <= x <= 4
        // and 497 <= y <= 498. As k grows x moves up and y moves down, so no zone contains
        // another.
        f.addConstraint(1, 0, dbm::boundLessEq(k + 1));
        f.addConstraint(0, 1, dbm::boundLessEq(-k));
        f.addConstraint(2, 0, dbm::boundLessEq(n - k + 1));
        f.addConstraint(0, 2, dbm::boundLessEq(k - n));
        return f;
    }

    // The caller owns the returned state and must release it.
    SymbolicState* state(int32_t value, const dbm::fed_t& zone) const
    {
        SymbolicState* s = system->allocateState();
        s->setLocation(0, system->processes[0]->locations[0]);
        s->integers()[0] = value;
        s->zone = zone;
        return s;
    }

    void fill(duel::DuelStorageStateSet& set, int32_t n) const
    {
        // With the zone loop outside, the four discrete states grow in step: after round k each
        // has been given k + 1 zones.
        for (int32_t k = 0; k < n; ++k) {
            const dbm::fed_t z = zone(k, n);
            for (int32_t d = 0; d < discreteStates; ++d) {
                SymbolicState* s = state(d, z);
                duel::DuelEntry* entry = nullptr;
                bool added = false;
                set.insert(*s, entry, added);
                set.doneForward(entry);
                s->release();
            }
        }
    }
};

void BM_GameStateSetInsert(benchmark::State& state)
{
    const GameSystem game;
    const auto n = static_cast<int32_t>(state.range(0));
    uint32_t live = 0;
    for (auto _ : state) {
        // A fresh set per iteration keeps the chains starting from empty; its construction and
        // destruction are part of the measured time.
        auto set = game.makeSet();
        game.fill(*set, n);
        live = set->liveCount;
        benchmark::DoNotOptimize(live);
    }
    state.SetItemsProcessed(state.iterations() * n * discreteStates);
    state.counters["entries"] = live;
}
BENCHMARK(BM_GameStateSetInsert)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_GameStateSetFindCovering(benchmark::State& state)
{
    const GameSystem game;
    const auto n = static_cast<int32_t>(state.range(0));
    auto set = game.makeSet();
    game.fill(*set, n);
    std::vector<SymbolicState*> probes;
    // Every seventh zone is probed, 72 of them for n = 500. Since 7 and 4 share no factor, k % 4
    // runs through 0, 3, 2, 1 and the probes spread over all discrete states. Each probe equals an
    // inserted state.
    for (int32_t k = 0; k < n; k += 7) {
        probes.push_back(game.state(k % discreteStates, GameSystem::zone(k, n)));
    }
    uint64_t found = 0;
    for (auto _ : state) {
        for (SymbolicState* s : probes) {
            found += set->findCovering(*s) != nullptr ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
    for (SymbolicState* s : probes) {
        s->release();
    }
}
BENCHMARK(BM_GameStateSetFindCovering)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_GameStateSetMergeDiscrete(benchmark::State& state)
{
    const GameSystem game;
    const auto n = static_cast<int32_t>(state.range(0));
    double zonesPerFederation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto set = game.makeSet();
        game.fill(*set, n);
        // Each entry starts with its own zone as its winning federation, which gives the merge
        // something to unite.
        set->forEachEntry([&](duel::DuelEntry* e) { e->win = set->zoneOf(e); });
        state.ResumeTiming();
        // The merge changes the set, so it is rebuilt with the clock paused before every timed
        // call.
        set->mergeDiscrete(true);
        state.PauseTiming();
        uint64_t zones = 0;
        set->forEachEntry([&](duel::DuelEntry* e) { zones += e->win.size(); });
        zonesPerFederation = static_cast<double>(zones) / set->liveCount;
        // Destroying the set here, while timing is paused, keeps its teardown out of the result.
        set.reset();
        state.ResumeTiming();
    }
    state.counters["zones per federation"] = zonesPerFederation;
}
BENCHMARK(BM_GameStateSetMergeDiscrete)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
