/*
 * Keeps the states a search over knowledge sets has met, groups them into a graph of sets, and
 * tracks which actions each state still has to be tried with. Action lists are turned into
 * ActionSet values for the set arithmetic and back into lists for storage. Stored states carry a
 * reference count: graph sets and passed/waiting nodes both hold references into the same
 * PODuelStateStorage, so the storage must outlive them. A successor enters through
 * POStatePWList::put, which compares it with the nodes of the same discrete part and hands back a
 * node only when that node has just become queued.
 */
#include "games/po_structures.h"

#include "system/symbolic_state.h"
#include "system/system.h"

#include <xxhash.h>

namespace duel {

namespace {

// Folds the high half into the low half by XOR, so both halves affect the 32-bit result:
// 0x0000000100000002 gives 1 ^ 2 = 3.
uint32_t fold(uint64_t h)
{
    return static_cast<uint32_t>(h >> 32) ^ static_cast<uint32_t>(h);
}

}  // namespace

// ---- Action lists ----

ActionSet ActionSet::of(const ActionList& list)
{
    // A marker counts only in first position. PO_ALL_EXCEPT makes the rest exclusions, while
    // PO_STUCK is dropped and the rest read as a plain set, so a caller that cares about stuck
    // must test the list before converting it. Other negative entries are skipped.
    ActionSet set;
    auto it = list.begin();
    if (it != list.end() && (*it == PO_ALL_EXCEPT || *it == PO_STUCK)) {
        set.complement = *it == PO_ALL_EXCEPT;
        ++it;
    }
    for (; it != list.end(); ++it) {
        if (*it >= 0) {
            set.elements.insert(*it);
        }
    }
    return set;
}

ActionList ActionSet::list() const
{
    // The stuck marker is not restored here, so a list that goes through ActionSet and back comes
    // out without it.
    ActionList out;
    if (complement) {
        out.push_back(PO_ALL_EXCEPT);
    }
    out.insert(out.end(), elements.begin(), elements.end());
    return out;
}

bool ActionSet::empty(uint32_t count) const
{
    if (!complement) {
        return elements.empty();
    }
    // A complement is empty once its exclusions cover 0 to count - 1. With count 3, all except {0,
    // 1, 2} is empty, but all except {0, 2} still holds 1.
    for (uint32_t a = 0; a < count; ++a) {
        if (elements.count(static_cast<int32_t>(a)) == 0) {
            return false;
        }
    }
    return true;
}

void ActionSet::unite(const ActionSet& other)
{
    // The result is built apart because the branches still read both operands' elements.
    std::set<int32_t> result;
    if (!complement && !other.complement) {
        result = elements;
        result.insert(other.elements.begin(), other.elements.end());
    } else if (complement && other.complement) {
        // Only an action excluded by both sides stays excluded: all except {1, 2} united with all
        // except {2, 3} is all except {2}.
        for (int32_t a : elements) {
            if (other.elements.count(a) != 0) {
                result.insert(a);
            }
        }
    } else {
        // The plain side gives back some excluded actions: all except {1, 2} united with {2, 3} is
        // all except {1}.
        const ActionSet& all = complement ? *this : other;
        const ActionSet& plain = complement ? other : *this;
        for (int32_t a : all.elements) {
            if (plain.elements.count(a) == 0) {
                result.insert(a);
            }
        }
    }
    complement = complement || other.complement;
    elements = std::move(result);
}

void ActionSet::subtract(const ActionSet& other)
{
    std::set<int32_t> result;
    if (!complement && !other.complement) {
        for (int32_t a : elements) {
            if (other.elements.count(a) == 0) {
                result.insert(a);
            }
        }
    } else if (!complement && other.complement) {
        // Taking away all except K leaves only what lies in K: {1, 2} minus all except {2, 3} is
        // {2}.
        for (int32_t a : elements) {
            if (other.elements.count(a) != 0) {
                result.insert(a);
            }
        }
    } else if (complement && !other.complement) {
        // Removing plain actions from a complement adds them to its exclusions: all except {1}
        // minus {2} is all except {1, 2}.
        result = elements;
        result.insert(other.elements.begin(), other.elements.end());
    } else {
        // (all - E) - (all - K) = K - E
        for (int32_t a : other.elements) {
            if (elements.count(a) == 0) {
                result.insert(a);
            }
        }
        // Two complements leave a finite set, so the flag must be cleared: all except {1} minus
        // all except {1, 2} is {2}.
        complement = false;
        elements = std::move(result);
        return;
    }
    elements = std::move(result);
}

std::vector<int32_t> ActionSet::members(uint32_t count) const
{
    // Needs the action count because a complement has no upper bound of its own; the result is in
    // ascending order.
    std::vector<int32_t> out;
    for (uint32_t a = 0; a < count; ++a) {
        if (contains(static_cast<int32_t>(a))) {
            out.push_back(static_cast<int32_t>(a));
        }
    }
    return out;
}

ActionList actionUnion(const ActionList& a, const ActionList& b)
{
    ActionSet s = ActionSet::of(a);
    s.unite(ActionSet::of(b));
    return s.list();
}

ActionList actionDifference(const ActionList& a, const ActionList& b)
{
    ActionSet s = ActionSet::of(a);
    s.subtract(ActionSet::of(b));
    return s.list();
}

// ---- State storage ----

PODuelStateStorage::~PODuelStateStorage()
{
    // Frees every entry whatever its reference count, so pointers still held elsewhere dangle
    // afterwards.
    for (auto& [hash, entry] : table) {
        entry->state->release();
        delete entry;
    }
}

uint32_t PODuelStateStorage::hashOf(const SymbolicState& state)
{
    // The zone is left out of the hash on purpose: states that differ only in their zone must
    // share a bucket, or put could not find a stored zone that includes a new one. The first hash
    // seeds the second, so both locations and integers count.
    const uint32_t h1 = fold(XXH3_64bits(state.locations(), state.locationCount() * sizeof(void*)));
    return fold(XXH3_64bits_withSeed(state.integers(), state.integerCount() * sizeof(int32_t), h1));
}

POStoredState* PODuelStateStorage::insert(const SymbolicState& state, uint32_t observation)
{
    auto* entry = new POStoredState;
    entry->observation = observation;
    entry->hash = hashOf(state);
    // Only the first zone of the federation is kept. A state with several zones has to be cut into
    // single zones by the caller if all of them are to be stored. No search for an equal entry is
    // made here.
    entry->state = state.cloneDiscrete();
    entry->state->zone = dbm::fed_t(state.zone.getDimension());
    if (!state.zone.isEmpty()) {
        entry->state->zone = *state.zone.begin();
    }
    table.emplace(entry->hash, entry);
    return entry;
}

POStoredState* PODuelStateStorage::find(const SymbolicState& state) const
{
    dbm::fed_t first(state.zone.getDimension());
    if (!state.zone.isEmpty()) {
        first = *state.zone.begin();
    }
    // Equal hashes only narrow the search; the discrete part and the zone are both compared before
    // an entry is accepted.
    const auto [from, to] = table.equal_range(hashOf(state));
    for (auto it = from; it != to; ++it) {
        POStoredState* entry = it->second;
        if (entry->state->sameDiscrete(state) &&
            first.compareByZones(entry->state->zone) == dbm::RELATION_EQUAL) {
            return entry;
        }
    }
    return nullptr;
}

POStoredState* PODuelStateStorage::findOrInsert(const SymbolicState& state, uint32_t observation)
{
    if (POStoredState* entry = find(state)) {
        // The reference taken here belongs to the caller, who gives it back with release.
        ++entry->references;
        return entry;
    }
    return insert(state, observation);
}

SymbolicState* PODuelStateStorage::makeState(const POStoredState* entry) const
{
    SymbolicState* state = entry->state->cloneDiscrete();
    state->zone = entry->state->zone;
    return state;
}

void PODuelStateStorage::release(POStoredState* entry)
{
    if (--entry->references > 0) {
        return;
    }
    // Several entries can share one hash, so the table slot is found by pointer identity. It must
    // go before the entry is deleted, or later lookups would meet a dangling pointer.
    const auto [from, to] = table.equal_range(entry->hash);
    for (auto it = from; it != to; ++it) {
        if (it->second == entry) {
            table.erase(it);
            break;
        }
    }
    entry->state->release();
    delete entry;
}

uint32_t PODuelStateStorage::relation(const SymbolicState& state, const POStoredState* entry) const
{
    // An empty zone is reported as different rather than as a subset, so it never counts as
    // covered by an entry. Otherwise the answer is read from the state's side: RELATION_SUBSET
    // means the state lies inside the entry.
    if (!entry->state->sameDiscrete(state) || state.zone.isEmpty()) {
        return dbm::RELATION_DIFFERENT;
    }
    dbm::fed_t first(state.zone.getDimension());
    first = *state.zone.begin();
    return first.compareByZones(entry->state->zone);
}

bool PODuelStateStorage::sameDiscrete(const POStoredState* a, const POStoredState* b)
{
    return a->state->sameDiscrete(*b->state);
}

uint32_t PODuelStateStorage::storedZoneRelation(const POStoredState* a, const POStoredState* b)
{
    return a->state->zone.compareByZones(b->state->zone);
}

uint32_t PODuelStateStorage::dbmRelation(const dbm::fed_t& zone, const POStoredState* entry)
{
    return zone.compareByZones(entry->state->zone);
}

// ---- Set graph ----

PODuelSetGraph::~PODuelSetGraph()
{
    // The sets are gathered first because freeSet changes the chains and erases table keys, which
    // would break a loop over the table itself.
    std::vector<POSet*> all;
    for (auto& [key, chain] : table) {
        all.insert(all.end(), chain.begin(), chain.end());
    }
    for (POSet* set : all) {
        freeSet(set);
    }
}

void PODuelSetGraph::push(POSet* set)
{
    table[set->observation].push_front(set);
}

POSet* PODuelSetGraph::makeInitialSet(const SymbolicState& state, uint32_t observation)
{
    // The set keeps the reference findOrInsert took, so no further acquire is needed.
    POStoredState* entry = storage->findOrInsert(state, observation);
    auto* set = new POSet;
    set->observation = observation;
    set->members.push_back({entry});
    initial = set;
    push(set);
    return set;
}

POSet* PODuelSetGraph::makeSet(const std::list<std::list<POStoredState*>>& groups)
{
    auto* set = new POSet;
    // Inserting at the front reverses both levels: groups {a, b}, {c} become {c}, {b, a}. The set
    // takes its own reference to each entry, and the caller's references stay untouched.
    for (const auto& group : groups) {
        set->members.emplace_front();
        for (POStoredState* entry : group) {
            set->members.front().push_front(entry);
            storage->acquire(entry);
        }
    }
    // The first group must exist and be non-empty, and its first entry sets the observation under
    // which the whole set is filed.
    set->observation = groups.front().front()->observation;
    push(set);
    return set;
}

void PODuelSetGraph::setsWithObservation(uint32_t observation, std::list<POSet*>& out) const
{
    // Uses find so that asking for an unknown observation adds no empty chain. Chains run newest
    // first, so inserting at the front puts the oldest set first in out, ahead of anything already
    // there.
    const auto it = table.find(observation);
    if (it == table.end()) {
        return;
    }
    for (POSet* set : it->second) {
        out.push_front(set);
    }
}

POEdge* PODuelSetGraph::addEdge(POSet* source, POSet* target, int32_t action)
{
    // One edge object is listed at both ends, and parallel edges are not merged.
    auto* edge = new POEdge{source, target, action};
    source->outgoing.push_front(edge);
    target->incoming.push_front(edge);
    return edge;
}

void PODuelSetGraph::addDeadlocks(POSet* set, const ActionList& actions)
{
    for (int32_t a : actions) {
        set->deadlocks.push_front(a);
    }
}

void PODuelSetGraph::freeSet(POSet* set)
{
    for (auto& group : set->members) {
        for (POStoredState* entry : group) {
            storage->release(entry);
        }
    }
    for (POEdge* edge : set->outgoing) {
        if (edge->target != set) {
            edge->target->incoming.remove(edge);
        }
        delete edge;
    }
    for (POEdge* edge : set->incoming) {
        if (edge->source != set) {
            edge->source->outgoing.remove(edge);
            delete edge;
        }
    }
    auto& chain = table[set->observation];
    chain.remove(set);
    // An emptied chain is dropped from the table; the reference to it is invalid from then on.
    if (chain.empty()) {
        table.erase(set->observation);
    }
    if (initial == set) {
        initial = nullptr;
    }
    delete set;
}

std::size_t PODuelSetGraph::setCount() const
{
    std::size_t n = 0;
    for (const auto& [key, chain] : table) {
        n += chain.size();
    }
    return n;
}

// ---- Passed/waiting list ----

POPWNode* POStatePWList::insertNew(POStoredState* entry)
{
    storage->acquire(entry);
    auto* node = new POPWNode;
    node->hash = entry->hash;
    node->entry = entry;
    // A complement with no exclusions stands for every action, so the node starts with all of them
    // known and pending. It is neither marked queued nor checked against existing nodes.
    node->known.complement = true;
    node->pending.complement = true;
    nodes.emplace(node->hash, node);
    return node;
}

POPWNode* POStatePWList::put(POSuccessor& item, std::vector<POCover>* covers)
{
    // put takes over the item's state: this guard releases it and nulls the pointer on every way
    // out, early returns included.
    struct Release
    {
        SymbolicState*& state;
        ~Release()
        {
            if (state != nullptr) {
                state->release();
                state = nullptr;
            }
        }
    } release{item.state};
    // A stuck item adds no node. Its actions are struck from the pending set of every node, while
    // known stays as it is, so a later state covered by such a node does not bring them back.
    if (!item.actions.empty() && item.actions.front() == PO_STUCK) {
        const ActionSet stuck = ActionSet::of(item.actions);
        for (auto& [hash, node] : nodes) {
            node->pending.subtract(stuck);
        }
        return nullptr;
    }
    ActionSet actions = ActionSet::of(item.actions);
    if (item.state == nullptr || item.state->zone.isEmpty() || actions.empty(actionCount)) {
        return nullptr;
    }
    const uint32_t h = PODuelStateStorage::hashOf(*item.state);
    POPWNode* equal = nullptr;
    const auto [from, to] = nodes.equal_range(h);
    for (auto it = from; it != to; ++it) {
        POPWNode* node = it->second;
        const uint32_t r = storage->relation(*item.state, node->entry);
        if (r == dbm::RELATION_SUBSET || r == dbm::RELATION_EQUAL) {
            // Computes the actions this node already knows as actions - (actions - known): for {1,
            // 2, 3} and known {2}, outside is {1, 3} and held is {2}. The covers tell the caller
            // which node stands in for the state under which actions.
            if (covers != nullptr) {
                ActionSet outside = actions;
                outside.subtract(node->known);
                ActionSet held = actions;
                held.subtract(outside);
                if (!held.empty(actionCount)) {
                    covers->push_back(POCover{node, held});
                }
            }
            // Each including node takes away what it knows, so several nodes can cover a state
            // together and only the remainder needs work.
            actions.subtract(node->known);
            if (r == dbm::RELATION_EQUAL) {
                equal = node;
            }
            if (actions.empty(actionCount)) {
                return nullptr;
            }
        }
    }
    if (equal != nullptr) {
        if (covers != nullptr) {
            covers->push_back(POCover{equal, actions});
        }
        equal->known.unite(actions);
        equal->pending.unite(actions);
        // A node already queued picks up the new pending actions when its turn comes, so returning
        // it again would queue it twice.
        if (!equal->queued) {
            equal->queued = true;
            return equal;
        }
        return nullptr;
    }
    auto* node = new POPWNode;
    node->hash = h;
    // The reference taken here is held by the node until clear gives it back.
    node->entry = storage->findOrInsert(*item.state, item.observation);
    node->known = actions;
    node->pending = actions;
    node->queued = true;
    nodes.emplace(h, node);
    if (covers != nullptr) {
        covers->push_back(POCover{node, actions});
    }
    return node;
}

void POStatePWList::clear()
{
    for (auto& [hash, node] : nodes) {
        storage->release(node->entry);
        delete node;
    }
    nodes.clear();
}

}  // namespace duel
