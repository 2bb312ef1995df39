#ifndef ZORVEL_TESTS_GAMES_GAME_FIXTURE_H
#define ZORVEL_TESTS_GAMES_GAME_FIXTURE_H

// A hand-built game for the store, list and strategy tests: process P with
// four locations, the integer i in [0, 10000], one meta variable m that the
// rank hook reads (metas take no part in matching), and the clock x beside
// the reference and time clocks (zones of dimension 3). The game state set
// is configured as the game checker would configure it.

#include "base/data_allocator.h"
#include "dbm/bound.h"
#include "dbm/fed.h"
#include "pipeline/property_keys.h"
#include "games/duel_state_set.h"
#include "storage/discrete_storage.h"
#include "storage/system_codec.h"
#include "system/symbolic_state.h"
#include "tests/engine/network_fixture.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace gametest {

inline constexpr uint32_t X = 2;

/// lo <= x <= hi over dimension 3.
inline dbm::fed_t xWithin(int32_t lo, int32_t hi)
{
    dbm::fed_t f{3};
    f.setUnconstrained();
    f.addConstraint(X, 0, dbm::boundLessEq(hi));
    f.addConstraint(0, X, dbm::boundLessEq(-lo));
    return f;
}

/// Every non-negative x.
inline dbm::fed_t anyX()
{
    dbm::fed_t f{3};
    f.setUnconstrained();
    return f;
}

inline dbm::fed_t unite(dbm::fed_t a, const dbm::fed_t& b)
{
    a |= b;
    return a;
}

inline dbm::fed_t minus(dbm::fed_t a, const dbm::fed_t& b)
{
    a -= b;
    return a;
}

inline bool sameSet(const dbm::fed_t& a, const dbm::fed_t& b)
{
    return a.compareExact(b) == dbm::RELATION_EQUAL;
}

/// Ranks come from the meta variable while a RankFromMeta lives.
struct RankFromMeta
{
    RankFromMeta()
    {
        SymbolicState::setRankHook([](const SymbolicState& s) { return s.metas()[0]; });
    }
    ~RankFromMeta() { SymbolicState::setRankHook(nullptr); }
};

struct Game : enginetest::Net
{
    uint32_t x;
    std::shared_ptr<Process> p;
    std::shared_ptr<Variable> i;
    std::shared_ptr<Variable> m;
    std::shared_ptr<storage::DiscreteStorage> discrete;
    std::shared_ptr<duel::DuelStorageStateSet> set;

    explicit Game(bool compact = false):
        x(clock("x")),
        p(process("P", 4)),
        i(integer("i", 0, 10000, 0)),
        m(system->makeMetaVariable("m", -100, 100, 0)),
        discrete(storage::makeDiscreteStorage(*system, 0)),
        set(std::make_shared<duel::DuelStorageStateSet>(compact))
    {
        set->setProperty(pipeline::keys::SYSTEM, system.get());
        set->setAllocator(std::make_shared<base::DataAllocator>());
        set->setDiscreteStorage(discrete);
    }

    /// A pooled state at location `location` with i = value and the zone.
    SymbolicState* state(std::size_t location, int32_t value, const dbm::fed_t& zone, int32_t rank = 0)
    {
        SymbolicState* s = system->allocateState();
        s->setLocation(0, p->locations[location]);
        s->integers()[0] = value;
        s->metas()[0] = rank;
        s->zone = zone;
        return s;
    }

    struct Inserted
    {
        duel::DuelEntry* entry;
        bool result;
        bool added;
    };

    Inserted insert(std::size_t location, int32_t value, const dbm::fed_t& zone, int32_t rank = 0)
    {
        SymbolicState* s = state(location, value, zone, rank);
        Inserted r{nullptr, false, false};
        r.result = set->insert(*s, r.entry, r.added);
        s->release();
        return r;
    }

    /// Live entries of the discrete storage (handles still referenced).
    uint64_t liveDiscrete() const
    {
        return static_cast<storage::SimpleIntStorage<storage::CopyEncoder>&>(*discrete).liveEntries();
    }

    std::vector<duel::DuelEntry*> entries() const
    {
        std::vector<duel::DuelEntry*> all;
        set->forEachEntry([&](duel::DuelEntry* e) { all.push_back(e); });
        return all;
    }
};

}  // namespace gametest

#endif
