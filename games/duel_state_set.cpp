/*
 * Keeps the symbolic states of a two-player game as entries of a chained hash table, each holding
 * one zone, its winning, losing and goal federations, and links to neighbouring entries. Inserting
 * a state either finds an entry that covers it or creates one that takes over the links and
 * results of the entries it covers. Queue flags tie an entry's lifetime to the waiting lists: one
 * removed while still held is parked in the retired set until the last list is done with it. The
 * re-run methods rewrite the federations of the stored graph and queue what must be propagated
 * again. System, zone storage and discrete storage have to be set before states are stored or
 * looked up.
 */
#include "games/duel_state_set.h"

#include "base/exceptions.h"
#include "dbm/bound.h"
#include "pipeline/property_keys.h"
#include "games/duel_keys.h"
#include "games/waiting_lists.h"
#include "system/concrete_state.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <iostream>
#include <xxhash.h>

namespace duel {

namespace {

// Compares addresses only and keeps the order of the remaining links; a link that is not in the
// list is ignored.
void eraseLink(std::vector<DuelLink*>& links, const DuelLink* link)
{
    const auto it = std::find(links.begin(), links.end(), link);
    if (it != links.end()) {
        links.erase(it);
    }
}

// Hashes the whole dim by dim bound matrix, so a zone of dimension 3 contributes nine raw bounds,
// and folds the 64-bit result to 32 bits.
uint32_t zoneHash(const dbm::zone_t& zone)
{
    const uint32_t dim = zone.getDimension();
    return foldHash(XXH3_64bits(zone.getMatrix(), sizeof(dbm::raw_bound_t) * dim * dim));
}

/// Appends the other's zones and merges the appended ones against the rest.
void appendMerged(dbm::fed_t& into, dbm::fed_t& from)
{
    if (from.isEmpty()) {
        return;
    }
    // The count is read before the zones move in, so it marks where the appended ones begin: with
    // 3 zones held and 2 taken over, skip is 3.
    const uint64_t skip = into.size();
    into.takeZones(from);
    into.mergeByHulls(skip, 0);
}

/// Evaluates the predicate on the state's zone, which keeps only where it holds.
bool restrictTo(Expression* predicate, SymbolicState& state)
{
    // Evaluation narrows the state's own zone through the context. A zero result is turned into an
    // empty zone, so callers need only one test, and a caller that wants the old zone back must
    // copy it first.
    SymbolicEvalContext context(&state);
    if (predicate->evaluate(context) == 0) {
        state.zone.clear();
    }
    return !state.zone.isEmpty();
}

}  // namespace

// ---- DuelStateSet ----

DuelStateSet::~DuelStateSet() = default;

// Entries hold handles into this storage and give them back to it when freed, so it must not be
// exchanged while entries exist.
void DuelStateSet::setDiscreteStorage(const std::shared_ptr<storage::DiscreteStorage>& storage)
{
    discreteStorage = storage;
}

// ---- DuelStorageStateSet ----

DuelStorageStateSet::DuelStorageStateSet(bool compact): compact(compact) {}

DuelStorageStateSet::~DuelStorageStateSet()
{
    // No list of the entries is made: the set may go after the memory ran out.
    // Links first: freeing an entry must not reach into one already freed.
    const auto dropLinks = [](DuelEntry* e) {
        for (DuelLink* link : e->incoming) {
            delete link;
        }
        e->incoming.clear();
        e->outgoing.clear();
    };
    // Each link sits in one incoming and one outgoing list, so deleting through the incoming lists
    // alone frees it once. Retired entries are treated the same way before the first entry is
    // freed.
    forEachEntry(dropLinks);
    for (DuelEntry* e : retired) {
        dropLinks(e);
    }
    for (std::size_t b = 0; b < table.bucketCount(); ++b) {
        for (base::BucketNode* n = table.head(b); n != nullptr;) {
            // The successor is read before the node is freed. The counters are left alone here
            // because they are borrowed pointers that this set does not own.
            base::BucketNode* next = n->next;
            freeEntry(static_cast<DuelEntry*>(n), false);
            n = next;
        }
    }
    // freeEntry does not take entries out of the table, so the table must forget the freed nodes
    // here.
    table.clear();
    // freeEntry erases the entry from the retired set, which is what makes this loop end.
    while (!retired.empty()) {
        freeEntry(*retired.begin(), false);
    }
}

// Keys are matched by address, not by text, so callers must pass the shared key constants. The
// Büchi flag is copied at the time of the call, while the system, collector and counters are kept
// as pointers and must outlive their use here.
void DuelStorageStateSet::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
        // The dimension never drops below 1, even without a system or with a system that has no
        // clocks, so empty federations can still be built with it.
        dimension = system != nullptr ? static_cast<uint32_t>(std::max<std::size_t>(system->zoneClockCount(), 1)) : 1;
    } else if (key == pipeline::keys::TELEMETRY) {
        setCollector(static_cast<TelemetryCollector*>(const_cast<void*>(value)));
        if (collector) {
            TelemetryStatistic s;
            s.id = 1;
            s.provider = this;
            s.group = "State set";
            s.name = "Size";
            s.unit = "states";
            collector->add(s);
        }
    } else if (key == keys::DUELBUCHI) {
        buchi = *static_cast<const bool*>(value);
    } else if (key == keys::DUELGOALCOUNTER) {
        goalCounter = static_cast<base::PointerSet*>(const_cast<void*>(value));
    } else if (key == keys::DUELWINCOUNTER) {
        winCounter = static_cast<base::PointerSet*>(const_cast<void*>(value));
    }
}

// Id 1 is the one registered with the collector in setProperty; an unknown id throws instead of
// reporting a misleading number.
uint32_t DuelStorageStateSet::getValue(int32_t id)
{
    switch (id) {
    case 1: return liveCount;
    case 2: return 0;
    default: throw Bug("Unknown statistics ID");
    }
}

// Only the first call has an effect: the entries' zone handles belong to the storage made then, so
// a later allocator is ignored.
void DuelStorageStateSet::setAllocator(const std::shared_ptr<base::DataAllocator>& allocator)
{
    if (!zoneStorage) {
        zoneStorage = storage::makeZoneStorage(allocator, 0, compact ? 3 : 1);
    }
}

// The code behind this check dereferences the system and both storages without testing them, so
// methods that reach them call it first.
void DuelStorageStateSet::requireReady() const
{
    if (system == nullptr || !zoneStorage || !discreteStorage) {
        throw Bug("The game state set needs its system, zone storage and discrete storage before use");
    }
}

// The key helper is built from the system and cached; a different system pointer makes it stale,
// so it is then rebuilt.
DiscreteKeys& DuelStorageStateSet::keys()
{
    if (!keys_ || keysSystem_ != system) {
        keys_.emplace(*system);
        keysSystem_ = system;
    }
    return *keys_;
}

// Searches the discrete storage without adding anything. Unless both the integers and the
// locations were stored before, known is false and the two handles must not be used. The hashes
// are valid either way, and insert reuses them to encode a new state.
DuelStorageStateSet::Lookup DuelStorageStateSet::lookup(const DiscreteState& state)
{
    DiscreteKeys& k = keys();
    Lookup result{};
    result.hashes = k.hashes(state);
    const storage::EncodeResult integers = k.findIntegers(*discreteStorage, state, result.hashes.integers);
    const storage::EncodeResult locations = k.findLocations(*discreteStorage, result.hashes.locations);
    result.known = integers.existed && locations.existed;
    result.locKey = locations.handle;
    result.varKey = integers.handle;
    return result;
}

// The result is a snapshot of pointers, which lets a caller remove the entry it is looking at
// without disturbing the walk over the table.
std::vector<DuelEntry*> DuelStorageStateSet::entries() const
{
    std::vector<DuelEntry*> all;
    all.reserve(liveCount);
    forEachEntry([&](DuelEntry* e) { all.push_back(e); });
    return all;
}

dbm::zone_t DuelStorageStateSet::decodeZone(const DuelEntry* entry)
{
    dbm::zone_t zone;
    zoneStorage->decode(zone, entry->zone);
    return zone;
}

// The returned handle has to be released once by its holder; freeEntry does so for the handle an
// entry still has at its end.
uint64_t DuelStorageStateSet::storeZone(const dbm::zone_t& zone)
{
    return zoneStorage->encode(zone, zoneHash(zone));
}

dbm::fed_t DuelStorageStateSet::zoneOf(const DuelEntry* entry)
{
    return dbm::fed_t(decodeZone(entry));
}

// The caller owns the state and must release it on every path, which is why the users below
// release it in their catch blocks as well.
SymbolicState* DuelStorageStateSet::loadedState(const DuelEntry* entry)
{
    SymbolicState* state = system->allocateState();
    load(entry, *state);
    return state;
}

void DuelStorageStateSet::load(const DuelEntry* entry, SymbolicState& state)
{
    requireReady();
    keys().decode(*discreteStorage, entry->locKey, entry->varKey, state);
    keys().decodeMetas(*discreteStorage, entry->extraKey, state);
    // The entry's full stored zone is loaded, not its winning or losing part.
    state.zone = zoneOf(entry);
    state.mark = entry->startFlag;
    state.storeHandle = -1;
}

void DuelStorageStateSet::loadLocations(const DuelEntry* entry, DiscreteState& state)
{
    requireReady();
    keys().decode(*discreteStorage, entry->locKey, 0, state);
}

// Works from the two keys an action list carries, so no entry is needed. Metas and zone of the
// state are not filled in.
void DuelStorageStateSet::loadDiscrete(uint64_t locKey, uint64_t varKey, SymbolicState& state)
{
    requireReady();
    keys().decode(*discreteStorage, locKey, varKey, state);
}

// ---- Insertion and absorption ----

bool DuelStorageStateSet::insert(SymbolicState& state, DuelEntry*& entry, bool& added)
{
    // Returns true with added set when the state needs exploring, which holds for a new entry and
    // for a matching one still marked FRESH after resetAll. Otherwise the state is already
    // covered, entry points to the covering one and the result is false.
    requireReady();
    if (state.zone.size() != 1) {
        throw Bug("The game state set stores states of exactly one zone");
    }
    const dbm::zone_t zone = state.zone.front();
    const Lookup found = lookup(state);
    const int32_t rank = SymbolicState::rank(state);

    std::vector<DuelEntry*> absorbed;
    bool absorbsInitial = false;
    DuelEntry* match = nullptr;
    bool covered = false;
    // When one half of the discrete state was never stored, no entry can share it, so the walk is
    // skipped.
    if (found.known) {
        for (base::BucketNode* n = table.head(table.bucketOf(found.hashes.entry)); n != nullptr; n = n->next) {
            auto* e = static_cast<DuelEntry*>(n);
            if (e->hash != found.hashes.entry || e->locKey != found.locKey || e->varKey != found.varKey ||
                e->has(flag::SCRATCH)) {
                continue;
            }
            // The relation reads from the new zone to the stored one: SUBSET means the new zone
            // lies inside. With a stored x<=5 of rank 1, a new x<=3 of rank 2 is covered, but with
            // rank 0 it is not, and both entries are kept.
            const dbm::relation_t relation = zoneStorage->relation(zone, e->zone);
            bool absorb = false;
            if (relation == dbm::RELATION_SUBSET) {
                if (rank < e->rank) {
                    continue;
                }
                match = e;
                covered = true;
            } else if (relation == dbm::RELATION_EQUAL) {
                // For equal zones the lower rank survives: a new state of rank 0 replaces an entry
                // of rank 1, while one of rank 1 or 2 is covered by it.
                if (rank >= e->rank) {
                    match = e;
                    covered = true;
                } else {
                    absorb = true;
                }
            } else if (relation == dbm::RELATION_SUPERSET) {
                // A larger zone replaces a smaller one only if its rank is no higher. A new x<=5
                // of rank 1 absorbs a stored x<=3 of rank 2, but not one of rank 0.
                absorb = e->rank >= rank;
            }
            if (match != nullptr) {
                break;
            }
            if (absorb) {
                e->flags |= flag::SCRATCH;
                absorbed.push_back(e);
                absorbsInitial = absorbsInitial || e == initialEntry;
            }
        }
    }
    // The marks only hide candidates from this walk, whatever it found.
    for (DuelEntry* e : absorbed) {
        e->flags &= ~flag::SCRATCH;
    }

    if (match != nullptr) {
        entry = match;
        // After resetAll the entries are still stored but have to be explored again, so the first
        // state that hits one is reported as added. An entry already marked FORWARD is skipped
        // here, which keeps it from being queued twice.
        if (match->has(flag::FRESH) && !match->has(flag::FORWARD)) {
            if (match->alive()) {
                match->flags |= flag::HELD | flag::FORWARD;
            }
            match->flags |= flag::URGENT;
            if (covered) {
                // Exploration goes on from the entry's zone, which may be larger than the one
                // passed in, so that the successors fit the entry they get linked to.
                state.zone = zoneOf(match);
            }
            added = true;
            return true;
        }
        added = false;
        return false;
    }

    DiscreteKeys& k = keys();
    auto* e = new DuelEntry;
    e->hash = found.hashes.entry;
    // lookup() left the state's location numbers in the scratch array.
    e->locKey = discreteStorage->encodeLocations(k.numbers(), found.hashes.locations, false).handle;
    e->varKey = discreteStorage->encodeIntegers(state.integers(), found.hashes.integers, false).handle;
    // Metas are stored for load but take no part in matching: a state that differs from a covering
    // entry only in its metas counts as covered.
    e->extraKey = discreteStorage->encodeMetas(state.metas(), k.metaHash(state), false).handle;
    e->zone = storeZone(zone);
    e->startFlag = state.mark;
    e->rank = rank;
    e->win = dbm::fed_t(dimension);
    e->lose = dbm::fed_t(dimension);
    e->goal = dbm::fed_t(dimension);
    // The entry is born held and marked as forward queued, yet nothing is put into a list here. It
    // stays held until doneForward is called for it. Absorbing others makes it urgent, since their
    // results now have to be reconsidered for a larger zone.
    e->flags = flag::HELD | flag::ALIVE | flag::FORWARD | (absorbed.empty() ? 0 : flag::URGENT);
    table.insert(e);
    ++liveCount;
    // The initial entry is redirected before absorb runs, because absorb may free the entry it
    // pointed to.
    if (absorbsInitial) {
        initialEntry = e;
    }
    for (DuelEntry* a : absorbed) {
        absorb(e, a);
    }
    if (!absorbed.empty()) {
        if (!e->outgoing.empty()) {
            e->flags |= flag::ABSORBED_OUTGOING;
        }
        if (!e->incoming.empty()) {
            e->flags |= flag::ABSORBED_INCOMING;
        }
    }
    entry = e;
    added = true;
    return true;
}

// Moves links, federations and some flags to the larger entry and then removes the smaller one.
// Both must be distinct entries of the same discrete state. DECIDED is not passed on: it held for
// the smaller zone, and the larger one may have open parts, so the entry becomes urgent instead.
void DuelStorageStateSet::absorb(DuelEntry* into, DuelEntry* absorbed)
{
    std::vector<DuelLink*> incoming;
    // The list is emptied first, so that freeing the absorbed entry finds no moved link to delete.
    // The outgoing list is swapped only after this loop, because a duplicate self-loop still has
    // to be found in it.
    incoming.swap(absorbed->incoming);
    for (DuelLink* link : incoming) {
        const bool duplicate = std::any_of(into->incoming.begin(), into->incoming.end(), [&](const DuelLink* l) {
            return l->parent == link->parent && l->transition == link->transition;
        });
        // If parent P reaches absorbed entries A and B by the same transition, A's link is moved
        // and B's then becomes a duplicate. It is taken out of P's outgoing list before it is
        // deleted, or P would keep a dangling pointer.
        if (duplicate) {
            eraseLink(link->parent->outgoing, link);
            delete link;
        } else {
            link->child = into;
            into->incoming.insert(into->incoming.begin(), link);
        }
    }
    std::vector<DuelLink*> outgoing;
    outgoing.swap(absorbed->outgoing);
    for (DuelLink* link : outgoing) {
        const bool duplicate = std::any_of(into->outgoing.begin(), into->outgoing.end(), [&](const DuelLink* l) {
            return l->child == link->child && l->transition == link->transition;
        });
        if (duplicate) {
            eraseLink(link->child->incoming, link);
            delete link;
        } else {
            link->parent = into;
            into->outgoing.insert(into->outgoing.begin(), link);
        }
    }
    appendMerged(into->win, absorbed->win);
    appendMerged(into->lose, absorbed->lose);
    appendMerged(into->goal, absorbed->goal);
    into->flags |= absorbed->flags & (flag::BACKWARD | flag::URGENT | flag::WINNING | flag::LOSING);
    if (absorbed->has(flag::DECIDED | flag::BACKWARD | flag::FRESH)) {
        into->flags |= flag::URGENT;
    }
    removeEntry(absorbed);
}

// The entry leaves the table at once, so look-ups no longer find it. If a waiting list may still
// point to it, the memory stays valid in the retired set, and doneForward or doneBackward frees it
// later.
void DuelStorageStateSet::removeEntry(DuelEntry* entry)
{
    table.unlink(entry);
    entry->flags &= ~flag::ALIVE;
    --liveCount;
    if (entry->has(flag::HELD)) {
        retired.insert(entry);
        ++retiredCount;
    } else {
        freeEntry(entry);
    }
}

// The entry must already be out of the table, or the table must be cleared right afterwards.
void DuelStorageStateSet::freeEntry(DuelEntry* entry, bool touchCounters)
{
    // The counters hold raw pointers and must drop the entry before it is deleted. The chain stops
    // at the first failing test, so the win counter is touched only if the goal counter really
    // held the entry.
    if (touchCounters && entry->has(flag::WINNING) && goalCounter != nullptr && goalCounter->erase(entry) &&
        winCounter != nullptr && !entry->win.isEmpty()) {
        winCounter->erase(entry);
    }
    if (retired.erase(entry) != 0) {
        --retiredCount;
    }
    unlinkAll(entry);
    // One release answers each encode call made when the entry was inserted; a missing one would
    // leave the key in storage for good.
    discreteStorage->releaseLocations(entry->locKey);
    discreteStorage->releaseIntegers(entry->varKey);
    discreteStorage->releaseMetas(entry->extraKey);
    zoneStorage->release(entry->zone);
    delete entry;
}

// Deletes the entry's links and takes each out of the list at its other end, so that no neighbour
// keeps a dangling pointer.
void DuelStorageStateSet::unlinkAll(DuelEntry* entry)
{
    for (DuelLink* link : entry->incoming) {
        // A self-loop is in both lists of the entry. Erasing it from the outgoing list here keeps
        // the second loop from deleting it again, and also from changing the incoming list of this
        // same entry.
        if (link->parent == entry) {
            eraseLink(entry->outgoing, link);
        } else {
            eraseLink(link->parent->outgoing, link);
        }
        delete link;
    }
    entry->incoming.clear();
    for (DuelLink* link : entry->outgoing) {
        eraseLink(link->child->incoming, link);
        delete link;
    }
    entry->outgoing.clear();
}

// Keeps at most one link for a parent, child and transition, the transition being compared by
// address. The shorter list is searched: with 2 outgoing and 50 incoming links, at most 2 are
// looked at.
void DuelStorageStateSet::addLink(DuelEntry* parent, DuelEntry* child, Edge* const* transition)
{
    const bool exists = parent->outgoing.size() < child->incoming.size()
                            ? std::any_of(parent->outgoing.begin(), parent->outgoing.end(),
                                          [&](const DuelLink* l) { return l->child == child && l->transition == transition; })
                            : std::any_of(child->incoming.begin(), child->incoming.end(), [&](const DuelLink* l) {
                                  return l->parent == parent && l->transition == transition;
                              });
    if (exists) {
        return;
    }
    auto* link = new DuelLink{parent, child, transition};
    // New links go to the front, so the newest comes first. That order decides which link claims
    // an overlapping region when actions() subtracts.
    child->incoming.insert(child->incoming.begin(), link);
    parent->outgoing.insert(parent->outgoing.begin(), link);
}

// ---- Queue marks and retirement ----

bool DuelStorageStateSet::markForwardQueued(DuelEntry* entry)
{
    // True means the mark was newly set and the caller is to put the entry into its list; this
    // method queues nothing itself. Dead entries and those already marked give false.
    if (entry == nullptr || !entry->alive() || entry->has(flag::FORWARD)) {
        return false;
    }
    entry->flags |= flag::HELD | flag::FORWARD;
    return true;
}

bool DuelStorageStateSet::markBackwardQueued(DuelEntry* entry, bool urgent)
{
    if (entry == nullptr || !entry->alive()) {
        return false;
    }
    // Urgency is recorded before the queue test, so an entry that is already waiting is still
    // raised although the result is false.
    if (urgent) {
        entry->flags |= flag::URGENT;
    }
    if (entry->has(flag::BACKWARD)) {
        return false;
    }
    entry->flags |= flag::HELD | flag::BACKWARD;
    return true;
}

// HELD is shared by both queues. For an entry in both, the first done call clears only its own
// mark, and the second clears HELD and URGENT and frees the entry if it was removed meanwhile. The
// pointer must not be used after this call unless the entry is known to be alive.
void DuelStorageStateSet::doneBackward(DuelEntry* entry)
{
    if (entry->has(flag::FORWARD)) {
        entry->flags &= ~flag::BACKWARD;
        return;
    }
    entry->flags &= ~(flag::HELD | flag::BACKWARD | flag::URGENT);
    if (!entry->alive()) {
        freeEntry(entry);
    }
}

// Mirrors doneBackward, with the same warning: a removed entry is freed here once no backward mark
// is left.
void DuelStorageStateSet::doneForward(DuelEntry* entry)
{
    if (entry->has(flag::BACKWARD)) {
        entry->flags &= ~flag::FORWARD;
        return;
    }
    entry->flags &= ~(flag::HELD | flag::FORWARD | flag::URGENT);
    if (!entry->alive()) {
        freeEntry(entry);
    }
}

// Keeps entries, zones and links but drops the results and the other flags, HELD included. No
// waiting list may therefore still contain these entries. FRESH is what lets insert hand them out
// for exploration again.
void DuelStorageStateSet::resetAll()
{
    forEachEntry([&](DuelEntry* e) {
        e->flags = flag::ALIVE | flag::FRESH;
        e->win.clearToDimension(dimension);
        e->lose.clearToDimension(dimension);
        e->goal.clearToDimension(dimension);
    });
    someWinSeen = false;
    someLoseSeen = false;
}

bool DuelStorageStateSet::initialDecided()
{
    if (initialEntry == nullptr) {
        throw Bug("The game state set has no initial entry");
    }
    // The initial entry need not be decided over its whole zone: a winning or losing zone that
    // starts at zero is enough.
    return initialEntry->has(flag::DECIDED) || initialEntry->win.someZoneStartsAtZero() ||
           initialEntry->lose.someZoneStartsAtZero();
}

// ---- Look-ups ----

DuelEntry* DuelStorageStateSet::findCovering(const SymbolicState& state)
{
    requireReady();
    // Without this test an empty federation would count as covered by the first entry with the
    // same discrete state, since a condition over no zones is true.
    if (state.zone.isEmpty()) {
        return nullptr;
    }
    const Lookup found = lookup(state);
    if (!found.known) {
        return nullptr;
    }
    for (base::BucketNode* n = table.head(table.bucketOf(found.hashes.entry)); n != nullptr; n = n->next) {
        auto* e = static_cast<DuelEntry*>(n);
        if (e->hash != found.hashes.entry || e->locKey != found.locKey || e->varKey != found.varKey) {
            continue;
        }
        // A single entry has to contain every zone of the state. For a state 0<=x<=5, entries
        // 0<=x<=3 and 2<=x<=5 together do not count. Unlike insert, this ignores ranks.
        const bool covers = std::all_of(state.zone.begin(), state.zone.end(), [&](const dbm::zone_t& z) {
            const dbm::relation_t r = zoneStorage->relation(z, e->zone);
            return r == dbm::RELATION_SUBSET || r == dbm::RELATION_EQUAL;
        });
        if (covers) {
            return e;
        }
    }
    return nullptr;
}

// Several stored zones may contain the same point, so the walk remembers the first entry of each
// quality instead of stopping at the first hit. The result is null when no zone contains the clock
// values.
DuelEntry* DuelStorageStateSet::findConcrete(const ConcreteState& state)
{
    requireReady();
    const Lookup found = lookup(state);
    if (!found.known) {
        return nullptr;
    }
    const double* values = state.clockValues();
    DuelEntry* firstDecidedWithLinks = nullptr;
    DuelEntry* firstDecided = nullptr;
    DuelEntry* firstWithLinks = nullptr;
    DuelEntry* first = nullptr;
    for (base::BucketNode* n = table.head(table.bucketOf(found.hashes.entry)); n != nullptr; n = n->next) {
        auto* e = static_cast<DuelEntry*>(n);
        if (e->hash != found.hashes.entry || e->locKey != found.locKey || e->varKey != found.varKey ||
            !decodeZone(e).containsPoint(values, dimension)) {
            continue;
        }
        const bool decided = e->win.containsPoint(values, dimension) || e->lose.containsPoint(values, dimension);
        const bool links = !e->outgoing.empty();
        if (decided && links && firstDecidedWithLinks == nullptr) {
            firstDecidedWithLinks = e;
        }
        if (decided && firstDecided == nullptr) {
            firstDecided = e;
        }
        if (links && firstWithLinks == nullptr) {
            firstWithLinks = e;
        }
        if (first == nullptr) {
            first = e;
        }
    }
    // A decided entry beats one that merely has links: given A with links but undecided at this
    // point and B decided without links, B is returned. Links break the tie because actions()
    // builds its moves from them.
    if (firstDecidedWithLinks != nullptr) {
        return firstDecidedWithLinks;
    }
    if (firstDecided != nullptr) {
        return firstDecided;
    }
    return firstWithLinks != nullptr ? firstWithLinks : first;
}

// ---- Strategy input ----

std::shared_ptr<DuelStateSet::actionlist_t> DuelStorageStateSet::actions(DuelEntry* entry, bool opponent,
                                                                         bool allLinks, bool subtract)
{
    // Lists the regions from which a move keeps the player out of losing states, or the opponent
    // out of winning ones. With allLinks the player gets the links of both sides and the opponent
    // none. The result is null if nothing of the entry's zone remains to act in.
    requireReady();
    dbm::fed_t rest = zoneOf(entry);
    rest -= opponent ? entry->win : entry->lose;
    if (rest.isEmpty()) {
        return {};
    }
    SymbolicState* state = loadedState(entry);
    auto list = std::make_shared<actionlist_t>();
    list->locKey = entry->locKey;
    list->varKey = entry->varKey;
    list->hash = entry->hash;
    try {
        for (const DuelLink* link : entry->outgoing) {
            const bool qualifies =
                allLinks ? !opponent : EdgeVector::isControllable(link->transition) == !opponent;
            if (!qualifies) {
                continue;
            }
            const DuelEntry* child = link->child;
            dbm::fed_t region = zoneOf(child);
            region -= opponent ? child->win : child->lose;
            if (region.isEmpty()) {
                continue;
            }
            // The child's remaining region is carried back over the transition into the source
            // state and then cut to the part of the entry still open.
            state->stepBack(link->transition, region);
            region &= rest;
            if (region.isEmpty()) {
                continue;
            }
            // Subtracting makes the regions disjoint, with earlier links taking precedence. If
            // rest is 0<=x<=8 and the first link covers 0<=x<=3, later links can only claim
            // 3<x<=8.
            if (subtract) {
                rest -= region;
            }
            list->moves.emplace_back(link->transition, std::move(region));
        }
    } catch (...) {
        state->release();
        throw;
    }
    state->release();
    // A null transition stands for the region where no listed link is taken. Without subtract,
    // rest was never reduced, so this move covers all of it.
    if (!rest.isEmpty()) {
        list->moves.emplace_back(nullptr, std::move(rest));
    }
    return list;
}

// ---- Merging ----

void DuelStorageStateSet::mergeDiscrete(bool silent)
{
    // Gives the entries of one discrete state their common results, each cut to its own zone. With
    // p on 0<=x<=5 won for x<=2 and q on 1<=x<=8 won for x<=6, the union is 0<=x<=6, so p is then
    // won for all of 0<=x<=5 and q for 1<=x<=6.
    requireReady();
    uint32_t lastPercent = 100;
    const std::size_t buckets = table.bucketCount();
    std::vector<DuelEntry*> group;
    for (std::size_t b = 0; b < buckets; ++b) {
        for (base::BucketNode* n = table.head(b); n != nullptr; n = n->next) {
            auto* p = static_cast<DuelEntry*>(n);
            if (p->has(flag::SCRATCH)) {
                continue;
            }
            group.clear();
            // Entries with the same discrete keys share their hash and so their bucket, which is
            // why looking further along this one chain finds the whole group.
            for (base::BucketNode* m = p->next; m != nullptr; m = m->next) {
                auto* q = static_cast<DuelEntry*>(m);
                if (!q->has(flag::SCRATCH) && q->locKey == p->locKey && q->varKey == p->varKey) {
                    group.push_back(q);
                }
            }
            if (group.empty()) {
                continue;
            }
            for (DuelEntry* q : group) {
                p->win |= q->win;
                p->lose |= q->lose;
                p->goal |= q->goal;
            }
            group.push_back(p);
            // Only the merged entries are marked: other discrete states later
            // in the chain still merge among themselves.
            for (DuelEntry* q : group) {
                if (q != p) {
                    q->win = p->win;
                    q->lose = p->lose;
                    q->goal = p->goal;
                }
            }
            for (DuelEntry* q : group) {
                q->flags |= flag::SCRATCH;
                const dbm::zone_t zone = decodeZone(q);
                q->win &= zone;
                q->lose &= zone;
                q->goal &= zone;
            }
        }
        // The marks must be gone before the set is used again, because insert skips marked entries
        // as candidates.
        for (base::BucketNode* n = table.head(b); n != nullptr; n = n->next) {
            static_cast<DuelEntry*>(n)->flags &= ~flag::SCRATCH;
        }
        if (!silent && !quietConsole) {
            // The last value starts at 100, which b < buckets can never produce, so the first 0 is
            // printed. With 200 buckets, bucket 50 shows 25, and repeated values are not printed.
            const auto percent = static_cast<uint32_t>(100 * b / buckets);
            if (percent != lastPercent) {
                std::cout << "Preparing: " << percent << "%\33[K\r" << std::flush;
                lastPercent = percent;
            }
        }
    }
}

// ---- Re-runs ----

void DuelStorageStateSet::queueUrgent(DuelEntry* entry, WaitingList& list)
{
    // An entry already waiting is only raised to urgent, so it does not enter the list twice.
    if (!entry->alive()) {
        return;
    }
    if (entry->has(flag::BACKWARD)) {
        entry->flags |= flag::URGENT;
        return;
    }
    entry->flags |= flag::HELD | flag::BACKWARD | flag::URGENT;
    waitingkey_t key{entry, 0, {}};
    list.put(&key);
}

void DuelStorageStateSet::queueBackward(DuelEntry* entry, WaitingList& list)
{
    // Does not check anything: callers first test that the entry has no BACKWARD mark, otherwise
    // it would be listed twice.
    entry->flags |= flag::HELD | flag::BACKWARD;
    waitingkey_t key{entry, 0, {}};
    list.put(&key);
}

void DuelStorageStateSet::reseed(WaitingList& list, bool propagateWin, Expression* win, bool propagateLose,
                                 Expression* lose)
{
    // Rebuilds the starting point of backward propagation from the stored graph: entries marked
    // winning or losing get their federations from the predicates again, the others start empty.
    requireReady();
    const std::vector<DuelEntry*> all = entries();
    for (DuelEntry* e : all) {
        e->win.clearToDimension(dimension);
        e->lose.clearToDimension(dimension);
        e->goal.clearToDimension(dimension);
        // This loop has to finish before the next one starts, because that one queues parents
        // which may come later in the snapshot, and their fresh queue marks would be wiped here.
        e->flags = (e->flags & (flag::WINNING | flag::LOSING)) | flag::ALIVE;
    }
    for (DuelEntry* e : all) {
        if (!e->has(flag::WINNING | flag::LOSING)) {
            continue;
        }
        SymbolicState* state = loadedState(e);
        const dbm::fed_t full = state->zone;
        bool propagate = false;
        try {
            if (e->has(flag::LOSING)) {
                restrictTo(lose, *state);
                e->lose = state->zone;
                propagate = propagateLose;
                // The losing predicate has narrowed the zone, so the full one is put back before
                // the winning predicate is evaluated.
                state->zone = full;
            }
            if (e->has(flag::WINNING)) {
                restrictTo(win, *state);
                e->win = state->zone;
                // Losing takes precedence where both predicates hold: a win of 0<=x<=5 with a loss
                // of 3<=x<=4 leaves 0<=x<3 and 4<x<=5.
                e->win -= e->lose;
                if (buchi) {
                    e->goal = e->win;
                }
                propagate = propagate || propagateWin;
            }
        } catch (...) {
            state->release();
            throw;
        }
        state->release();
        dbm::fed_t open = full;
        open -= e->win;
        open -= e->lose;
        if (open.isEmpty()) {
            e->flags |= flag::DECIDED;
        }
        if (propagate) {
            // An entry with open parts may still gain results itself; a fully decided one matters
            // only to its parents.
            if (!e->has(flag::DECIDED)) {
                queueUrgent(e, list);
            }
            for (const DuelLink* link : e->incoming) {
                if (link->parent->alive() && !link->parent->has(flag::DECIDED)) {
                    queueUrgent(link->parent, list);
                }
            }
        }
    }
}

bool DuelStorageStateSet::buchiStep(bool propagateLose, WaitingList& list)
{
    // Performs one round of the goal iteration: goals shrink to the part that was won in the last
    // round, and if something changed, the winning sets are cleared to be computed anew. A goal
    // 0<=x<=5 with a win of x>=2 becomes 2<=x<=5; if the next win still covers that, the goal is
    // stable.
    bool changed = false;
    for (DuelEntry* e : entries()) {
        if (e->has(flag::WINNING)) {
            const dbm::fed_t old = e->goal;
            e->goal &= e->win;
            if (!e->goal.isEmpty()) {
                // A goal that shrinks is a change, also on an entry without parents.
                changed = changed || !old.coveredBy(e->goal);
                for (const DuelLink* link : e->incoming) {
                    DuelEntry* parent = link->parent;
                    if (parent->alive() && !parent->has(flag::BACKWARD)) {
                        queueBackward(parent, list);
                    }
                }
            } else {
                // An entry whose goal became empty is no longer a target, so it loses its mark and
                // its place in the counter.
                e->flags &= ~flag::WINNING;
                if (goalCounter != nullptr) {
                    goalCounter->erase(e);
                }
                changed = true;
            }
        } else if (propagateLose && e->alive() && e->has(flag::LOSING) && !e->has(flag::BACKWARD)) {
            queueBackward(e, list);
        }
    }
    // The goals are stable, so what the loop has queued is dropped and the winning sets stay as
    // the result.
    if (!changed) {
        list.dropBackward();
        return false;
    }
    // With nothing queued the winning federations are recomputed as empty.
    if (winCounter != nullptr) {
        winCounter->clear();
    }
    // Clearing waits until the loop is through, since each goal was cut with the win of the
    // finished round. The goals stay and seed the next one.
    forEachEntry([&](DuelEntry* e) {
        e->win.clearToDimension(dimension);
        e->flags = (e->flags & 0x319) | flag::ALIVE;
    });
    return true;
}

std::unique_ptr<SingleWaitingList> DuelStorageStateSet::restrictToBound(uint32_t clock, int32_t bound,
                                                                        Expression* offset, Expression* win,
                                                                        Expression* lose)
{
    // Cuts each zone to clock <= bound - offset, evaluates the predicates again on what is left
    // and returns a new list with the entries to propagate from. Entries entirely beyond the limit
    // leave the set.
    requireReady();
    auto list = std::make_unique<SingleWaitingList>(true);
    list->setProperty(keys::DUELSTATESET, static_cast<DuelStateSet*>(this));
    for (DuelEntry* e : entries()) {
        if (!e->alive()) {
            continue;
        }
        SymbolicState* state = loadedState(e);
        try {
            // The limit is kept in 64 bits because bound minus offset can leave the 32-bit range.
            int64_t limit = bound;
            if (offset != nullptr) {
                SymbolicEvalContext context(state);
                limit -= offset->evaluate(context);
            }
            // Limits beyond the largest bound constant leave the zone as it is.
            bool kept = true;
            // With bound 10, an offset of 4 gives clock <= 6. A limit below the smallest constant
            // can hold nowhere, so the entry is cut without building the constraint.
            if (limit < -int64_t{dbm::MAX_CONSTANT}) {
                kept = false;
            } else if (limit <= dbm::MAX_CONSTANT) {
                kept = state->zone.addConstraint(clock, 0, dbm::boundLessEq(static_cast<int32_t>(limit)));
            }
            if (kept) {
                // The new zone is encoded before the old handle is released, so the entry still
                // has a valid zone if encoding throws.
                const uint64_t old = e->zone;
                e->zone = storeZone(state->zone.front());
                zoneStorage->release(old);
                // DECIDED spoke about the old zone and has to be established again.
                e->flags &= ~flag::DECIDED;
                if (e->has(flag::WINNING | flag::LOSING)) {
                    e->flags &= ~(flag::WINNING | flag::LOSING | flag::DECIDED);
                    // Both predicates must start from the cut zone, so it is saved before the
                    // winning one narrows the state.
                    const dbm::fed_t restricted = state->zone;
                    // A predicate that no longer holds leaves no region of the
                    // old zone behind.
                    const bool wins = restrictTo(win, *state);
                    e->win = wins ? state->zone : dbm::fed_t(dimension);
                    if (wins) {
                        e->flags |= flag::WINNING;
                    }
                    state->zone = restricted;
                    const bool loses = restrictTo(lose, *state);
                    e->lose = loses ? state->zone : dbm::fed_t(dimension);
                    if (loses) {
                        e->flags |= flag::LOSING;
                    }
                    e->win -= e->lose;
                    if (wins || loses) {
                        queueUrgent(e, *list);
                        for (const DuelLink* link : e->incoming) {
                            if (link->parent->alive() && !link->parent->has(flag::BACKWARD)) {
                                queueBackward(link->parent, *list);
                            }
                        }
                    }
                } else {
                    // Results that came from propagation rest on the old zones and are discarded;
                    // the queued entries bring them back.
                    e->win.clearToDimension(dimension);
                    e->lose.clearToDimension(dimension);
                }
            } else {
                // The entry only loses its links here, so its neighbours can no longer be reached
                // through it; the pass below takes it out of the table.
                unlinkAll(e);
            }
        } catch (...) {
            state->release();
            throw;
        }
        state->release();
    }
    for (DuelEntry* e : entries()) {
        // Entries cut away above have lost every link; so have isolated ones.
        if (e != initialEntry && e->incoming.empty() && e->outgoing.empty()) {
            removeEntry(e);
        }
    }
    return list;
}

// Collects the parts of f that lie at the limit of an invariant recorded for the state and
// transition. An empty f, or no recorded invariant, gives an empty federation of the same
// dimension.
dbm::fed_t DuelStorageStateSet::invariantBoundary(SymbolicState& state, const dbm::fed_t& f,
                                                  Edge* const* transition)
{
    dbm::fed_t result(f.getDimension());
    if (f.isEmpty()) {
        return result;
    }
    std::vector<dbm::diff_constraint_t> invariants;
    SymbolicState::recordSourceInvariants(state, invariants, transition);
    for (const dbm::diff_constraint_t& c : invariants) {
        // Each invariant starts from a fresh copy of f, so the result is the union of the single
        // boundaries and not their intersection. The constraint is added with its clocks swapped,
        // and a copy that becomes empty adds nothing.
        dbm::fed_t limit = f;
        if (limit.addConstraint(c.j, c.i, 2 - c.bound)) {
            result.takeUnion(limit);
        }
    }
    return result;
}

}  // namespace duel
