#ifndef ZORVEL_GAMES_DUEL_STATE_SET_H
#define ZORVEL_GAMES_DUEL_STATE_SET_H

// The game state set: every symbolic state a game solver meets, one entry
// per stored (discrete part, zone). An entry holds three discrete-storage
// handles, a zone-storage handle, the winning, losing and goal federations
// the solver grows, the links to the entries it was reached from (incoming,
// owned by the entry) and to those reached from it (outgoing, references into
// the children's incoming lists), and one flag word shared with the game
// components (bits below). Entries are bucketed by their discrete hash
// (games/discrete_keys.h) in an intrusive base::BucketTable.
//
// An entry leaves the table when it is absorbed by a larger one or cut away
// by restrictToBound. While a waiting list still holds it (bit HELD) it is
// retired instead of freed: it stays allocated until the last list is done
// with it (doneForward / doneBackward). The destructor frees the table's
// entries and any retired ones left behind. The set is always owned by a
// std::shared_ptr; it needs "verifier:SYSTEM", setAllocator and
// setDiscreteStorage before the first insertion. Single-threaded.

#include "base/hash_tables.h"
#include "dbm/fed.h"
#include "pipeline/connectable.h"
#include "pipeline/telemetry.h"
#include "games/discrete_keys.h"
#include "storage/zone_storage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

class ConcreteState;
class DiscreteState;
class Edge;
class Expression;
class SymbolicState;
class System;

namespace base {
class DataAllocator;
}

namespace duel {

/// Set by a program whose standard output carries a protocol (the server):
/// the game components then write no console progress.
inline bool quietConsole = false;

class WaitingList;
class SingleWaitingList;

/// The flag bits of an entry.
namespace flag {
inline constexpr uint32_t HELD = 0x1;        ///< some waiting list holds a key of it
inline constexpr uint32_t ALIVE = 0x2;       ///< in the table
inline constexpr uint32_t DECIDED = 0x4;     ///< the zone is covered by win and lose
inline constexpr uint32_t FORWARD = 0x8;     ///< queued for forward exploration
inline constexpr uint32_t BACKWARD = 0x10;   ///< queued for backward evaluation
inline constexpr uint32_t URGENT = 0x20;     ///< its keys go to the urgent lists
inline constexpr uint32_t FRESH = 0x40;      ///< left from an earlier run, not seen since
inline constexpr uint32_t DEFERRED = 0x80;   ///< backward evaluation deferred
inline constexpr uint32_t WINNING = 0x100;   ///< the winning predicate (goal) holds somewhere
inline constexpr uint32_t LOSING = 0x200;    ///< the losing predicate holds somewhere
inline constexpr uint32_t ABSORBED_INCOMING = 0x1000;
inline constexpr uint32_t ABSORBED_OUTGOING = 0x2000;
inline constexpr uint32_t SCRATCH = 0x4000;  ///< mark of insert and mergeDiscrete walks
}  // namespace flag

struct DuelEntry;

/// One move between entries; at most one per (parent, child, transition).
struct DuelLink
{
    DuelEntry* parent;
    DuelEntry* child;
    Edge* const* transition;
};

struct DuelEntry : base::BucketNode
{
    uint32_t flags = 0;
    uint64_t locKey = 0;
    uint64_t varKey = 0;
    uint64_t extraKey = 0;
    int32_t startFlag = 0;
    int32_t rank = 0;
    /// Links whose child is this entry, owned here; the front is index 0.
    std::vector<DuelLink*> incoming;
    /// The links (in the children's incoming lists) whose parent is this entry.
    std::vector<DuelLink*> outgoing;
    uint64_t zone = 0;
    dbm::fed_t win;
    dbm::fed_t lose;
    dbm::fed_t goal;

    bool has(uint32_t bits) const { return (flags & bits) != 0; }
    bool alive() const { return has(flag::ALIVE); }
};

class DuelStateSet : public pipeline::Connectable, public std::enable_shared_from_this<DuelStateSet>
{
public:
    /// The moves of one entry: (transition, region) pairs in order; a null
    /// transition stands for waiting.
    struct actionlist_t : std::enable_shared_from_this<actionlist_t>
    {
        uint64_t locKey = 0;
        uint64_t varKey = 0;
        uint32_t hash = 0;
        std::vector<std::pair<Edge* const*, dbm::fed_t>> moves;
    };

    ~DuelStateSet() override;

    /// The moves of an entry for strategy construction; empty when nothing
    /// of its zone is left to list.
    virtual std::shared_ptr<actionlist_t> actions(DuelEntry* entry, bool opponent, bool allLinks, bool subtract) = 0;
    /// Stores the state (one zone) with inclusion checking and absorption;
    /// true when there is something new to explore.
    virtual bool insert(SymbolicState& state, DuelEntry*& entry, bool& added) = 0;
    virtual DuelEntry* findCovering(const SymbolicState& state) = 0;
    virtual DuelEntry* findConcrete(const ConcreteState& state) = 0;
    /// Unites the federations of entries with equal discrete state.
    virtual void mergeDiscrete(bool silent) = 0;
    virtual void load(const DuelEntry* entry, SymbolicState& state) = 0;
    virtual void loadLocations(const DuelEntry* entry, DiscreteState& state) = 0;
    virtual void loadDiscrete(uint64_t locKey, uint64_t varKey, SymbolicState& state) = 0;
    virtual void doneBackward(DuelEntry* entry) = 0;
    virtual void doneForward(DuelEntry* entry) = 0;
    virtual void resetAll() = 0;
    virtual void reseed(WaitingList& list, bool propagateWin, Expression* win, bool propagateLose,
                        Expression* lose) = 0;
    virtual bool buchiStep(bool propagateLose, WaitingList& list) = 0;
    virtual dbm::fed_t& winFederation(DuelEntry* entry) = 0;
    virtual dbm::fed_t& loseFederation(DuelEntry* entry) = 0;
    virtual dbm::fed_t& goalFederation(DuelEntry* entry) = 0;
    /// Needs an initial entry.
    virtual bool initialDecided() = 0;
    virtual dbm::fed_t zoneOf(const DuelEntry* entry) = 0;
    /// The time-optimal restriction; the caller owns the list of keys it queues.
    virtual std::unique_ptr<SingleWaitingList> restrictToBound(uint32_t clock, int32_t bound, Expression* offset,
                                                               Expression* win, Expression* lose) = 0;
    virtual void setAllocator(const std::shared_ptr<base::DataAllocator>& allocator) = 0;
    virtual void setDiscreteStorage(const std::shared_ptr<storage::DiscreteStorage>& storage);

    const std::shared_ptr<storage::DiscreteStorage>& getDiscreteStorage() const { return discreteStorage; }
    const base::BucketTable& getTable() const { return table; }
    uint32_t getLiveCount() const { return liveCount; }
    uint64_t getRetiredCount() const { return retiredCount; }

    std::shared_ptr<storage::DiscreteStorage> discreteStorage;
    base::BucketTable table;
    uint32_t liveCount = 0;
    uint64_t retiredCount = 0;
    DuelEntry* initialEntry = nullptr;
    bool someWinSeen = false;
    bool someLoseSeen = false;
};

class DuelStorageStateSet : public DuelStateSet, public AbstractTelemetryProvider
{
public:
    explicit DuelStorageStateSet(bool compact);
    ~DuelStorageStateSet() override;

    void setProperty(const char* key, const void* value) override;
    std::shared_ptr<actionlist_t> actions(DuelEntry* entry, bool opponent, bool allLinks, bool subtract) override;
    bool insert(SymbolicState& state, DuelEntry*& entry, bool& added) override;
    DuelEntry* findCovering(const SymbolicState& state) override;
    DuelEntry* findConcrete(const ConcreteState& state) override;
    void mergeDiscrete(bool silent) override;
    void load(const DuelEntry* entry, SymbolicState& state) override;
    void loadLocations(const DuelEntry* entry, DiscreteState& state) override;
    void loadDiscrete(uint64_t locKey, uint64_t varKey, SymbolicState& state) override;
    void doneBackward(DuelEntry* entry) override;
    void doneForward(DuelEntry* entry) override;
    void resetAll() override;
    void reseed(WaitingList& list, bool propagateWin, Expression* win, bool propagateLose,
                Expression* lose) override;
    bool buchiStep(bool propagateLose, WaitingList& list) override;
    dbm::fed_t& winFederation(DuelEntry* entry) override { return entry->win; }
    dbm::fed_t& loseFederation(DuelEntry* entry) override { return entry->lose; }
    dbm::fed_t& goalFederation(DuelEntry* entry) override { return entry->goal; }
    bool initialDecided() override;
    dbm::fed_t zoneOf(const DuelEntry* entry) override;
    std::unique_ptr<SingleWaitingList> restrictToBound(uint32_t clock, int32_t bound, Expression* offset,
                                                       Expression* win, Expression* lose) override;
    void setAllocator(const std::shared_ptr<base::DataAllocator>& allocator) override;
    /// 1: liveCount; 2: 0; Bug "Unknown statistics ID" otherwise.
    uint32_t getValue(int32_t id) override;

    /// False for a null, dead or forward-queued entry; else marks it queued.
    bool markForwardQueued(DuelEntry* entry);
    /// False for a null or dead entry (urgent sets URGENT first) or one
    /// already queued backward; else marks it queued.
    bool markBackwardQueued(DuelEntry* entry, bool urgent);
    void addLink(DuelEntry* parent, DuelEntry* child, Edge* const* transition);
    /// The points of f where a source invariant of the transition is at its
    /// limit; empty (of f's dimension) for an empty f.
    dbm::fed_t invariantBoundary(SymbolicState& state, const dbm::fed_t& f, Edge* const* transition);

    System* getSystem() const { return system; }
    uint32_t getDimension() const { return dimension; }
    const std::shared_ptr<storage::ZoneStorage>& getZoneStorage() const { return zoneStorage; }
    bool isBuchi() const { return buchi; }
    /// Retired entries not yet freed.
    std::size_t retiredEntries() const { return retired.size(); }
    /// Entries of the table in iteration order (bucket by bucket).
    template <class F>
    void forEachEntry(F&& f) const;

private:
    struct Lookup
    {
        DiscreteHashes hashes;
        bool known;  // both handles exist
        uint64_t locKey;
        uint64_t varKey;
    };

    DiscreteKeys& keys();
    Lookup lookup(const DiscreteState& state);
    SymbolicState* loadedState(const DuelEntry* entry);
    dbm::zone_t decodeZone(const DuelEntry* entry);
    uint64_t storeZone(const dbm::zone_t& zone);
    /// Takes the entry out of the table; freed, or retired when held.
    void removeEntry(DuelEntry* entry);
    void freeEntry(DuelEntry* entry, bool touchCounters = true);
    void requireReady() const;
    void absorb(DuelEntry* into, DuelEntry* absorbed);
    void unlinkAll(DuelEntry* entry);
    /// Queues the entry urgently for backward evaluation into the list.
    void queueUrgent(DuelEntry* entry, WaitingList& list);
    void queueBackward(DuelEntry* entry, WaitingList& list);
    std::vector<DuelEntry*> entries() const;

    System* system = nullptr;
    uint32_t dimension = 1;
    std::shared_ptr<storage::ZoneStorage> zoneStorage;
    bool buchi = false;
    base::PointerSet* goalCounter = nullptr;
    base::PointerSet* winCounter = nullptr;
    bool compact;
    std::optional<DiscreteKeys> keys_;
    const System* keysSystem_ = nullptr;
    std::unordered_set<DuelEntry*> retired;
};

template <class F>
void DuelStorageStateSet::forEachEntry(F&& f) const
{
    for (std::size_t b = 0; b < table.bucketCount(); ++b) {
        for (base::BucketNode* n = table.head(b); n != nullptr; n = n->next) {
            f(static_cast<DuelEntry*>(n));
        }
    }
}

}  // namespace duel

#endif
