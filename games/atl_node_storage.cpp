/*
 * Stores the nodes of the dependency network and hands out an existing one where a new state and
 * formula are already covered. Nodes lie in hash chains keyed by locations, integers, formula kind
 * and level; zones are compared only inside a chain. A node with a larger zone takes the place of
 * those it includes, inheriting their parents, but the replacement of the node under expansion is
 * put off until flushPendingReplacement. Negation nodes are also listed by level, and finishLevel
 * queues them one level at a time.
 */
#include "games/atl_node_storage.h"

#include "base/exceptions.h"
#include "dbm/dbm.h"
#include "pipeline/property_keys.h"
#include "games/atl_filter.h"
#include "games/atl_formula.h"
#include "games/atl_waiting_lists.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace atl {

namespace {

uint32_t fold(uint64_t h)
{
    return static_cast<uint32_t>((h >> 32) ^ h);
}

// Compares the first zones byte by byte, so equal zones are recognised only if both matrices are
// in the same canonical form. Two empty federations count as equal, an empty and a non-empty one
// do not.
bool equalMatrices(const dbm::fed_t& a, const dbm::fed_t& b)
{
    if (a.isEmpty() || b.isEmpty() || a.getDimension() != b.getDimension()) {
        return a.isEmpty() && b.isEmpty();
    }
    const uint32_t dim = a.getDimension();
    return std::memcmp(a.front().getMatrix(), b.front().getMatrix(), sizeof(dbm::raw_bound_t) * dim * dim) == 0;
}

// Tells how the new zone lies to the stored one: SUBSET means the new one is inside. Empty zones
// or unequal dimensions give DIFFERENT, so neither node covers the other.
dbm::relation_t firstZoneRelation(const dbm::fed_t& fresh, const dbm::fed_t& stored)
{
    if (fresh.isEmpty() || stored.isEmpty() || fresh.getDimension() != stored.getDimension()) {
        return dbm::RELATION_DIFFERENT;
    }
    return fresh.front().relation(stored.front());
}

void removeAll(std::vector<AtlNode*>& list, const AtlNode* node)
{
    for (std::size_t i = 0; i < list.size();) {
        if (list[i] == node) {
            // The last entry fills the gap and i stays, because the moved entry has to be tested
            // too. The order of the list is lost.
            list[i] = list.back();
            list.pop_back();
        } else {
            ++i;
        }
    }
}

}  // namespace

AtlNodeStorage::AtlNodeStorage(AtlWaitingList* updateList, bool exactWithoutDelay, bool mergeEnabled):
    updateList(updateList),
    exactWithoutDelay(exactWithoutDelay),
    mergeEnabled(mergeEnabled)
{
}

AtlNodeStorage::~AtlNodeStorage()
{
    for (auto& [hash, chain] : nodes) {
        for (AtlNode* node : chain) {
            if (node->state != nullptr) {
                node->state->release();
            }
            delete node;
        }
    }
    for (AtlNode* node : freeNodes) {
        delete node;
    }
}

void AtlNodeStorage::initialize()
{
    // Only the counters restart; nodes, level lists and the live count carry over to the next
    // query.
    reusedEqual = reusedIncluding = replaced = created = restarts = 0;
}

void AtlNodeStorage::setProperty(const char* key, const void* value)
{
    // Keys are compared by address, so callers must pass the constants of pipeline::keys and not
    // an equal string.
    if (key == pipeline::keys::SYSTEM) {
        auto* given = static_cast<System*>(const_cast<void*>(value));
        if (given != system) {
            const std::shared_ptr<System> held = given != nullptr ? given->shared_from_this() : nullptr;
            system = given;
            // Nodes identify their locations and integers by addresses into these stores, so the
            // system may change only while no nodes exist.
            locationStore.clear();
            integerStore.clear();
        }
    } else if (key == pipeline::keys::TELEMETRY) {
        setCollector(static_cast<TelemetryCollector*>(const_cast<void*>(value)));
        if (collector) {
            static const char* const descriptions[][2] = {
                {"Storage nodes reused (eq)", "nodes"},
                {"Storage nodes reused (incl)", "nodes"},
                {"Storage nodes replaced", "nodes"},
                {"Storage nodes created", "nodes"},
                {"DepGen restarts from source node supersession", "restarts"},
                {"Storage final size", "nodes"}};
            for (int32_t i = 0; i < 6; ++i) {
                TelemetryStatistic s;
                // The id is the index in the table above and must match the cases of getValue.
                s.id = i;
                s.provider = this;
                s.group = "AtlNodeStorage";
                s.name = descriptions[i][0];
                s.unit = descriptions[i][1];
                s.flags = {1, 1, 0};
                collector->add(s);
            }
        }
    }
}

uint32_t AtlNodeStorage::getValue(int32_t id)
{
    switch (id) {
    case 0: return reusedEqual;
    case 1: return reusedIncluding;
    case 2: return replaced;
    case 3: return created;
    case 4: return restarts;
    case 5: return static_cast<uint32_t>(live);
    default: throw Bug("Unknown statistics");
    }
}

uint32_t AtlNodeStorage::nodeHash(const SymbolicState& state, const QUILL::expression_t& formula,
                                  uint64_t level) const
{
    // The zone is left out on purpose of the key: nodes whose zones include one another must meet
    // in the same chain. Level 2 with kind 10 gives the seed 2 * 42069 + 10 = 84148, and the hash
    // of the locations then seeds that of the integers.
    const uint32_t seed = static_cast<uint32_t>(level) * 42069u + static_cast<uint32_t>(formula.get_kind());
    const uint32_t h1 =
        fold(XXH3_64bits_withSeed(state.locations(), state.locationCount() * sizeof(Location*), seed));
    return fold(XXH3_64bits_withSeed(state.integers(), state.integerCount() * sizeof(int32_t), h1));
}

// Takes the state over: it is released when a stored node is returned, otherwise the new node
// keeps it.
AtlNode* AtlNodeStorage::findOrCreate(SymbolicState* state, const QUILL::expression_t& formula, uint64_t level)
{
    const uint32_t hash = nodeHash(*state, formula, level);
    std::vector<uintptr_t> locationKey(state->locationCount());
    for (std::size_t i = 0; i < locationKey.size(); ++i) {
        locationKey[i] = reinterpret_cast<uintptr_t>(state->getLocation(i));
    }
    // The address of the stored vector serves as its identity, so comparing two pointers replaces
    // comparing contents. This needs a store whose elements do not move on insertion.
    const void* locationId = &*locationStore.insert(std::move(locationKey)).first;
    const void* integerId =
        &*integerStore.emplace(state->integers(), state->integers() + state->integerCount()).first;

    AtlNode* including = nullptr;
    std::vector<AtlNode*> included;
    AtlNode* exact = nullptr;
    if (const auto found = nodes.find(hash); found != nodes.end()) {
        for (AtlNode* m : found->second) {
            if (m->locationId != locationId || m->integerId != integerId || !m->formula.equal(formula)) {
                continue;
            }
            // In this mode the zone is not looked at: the same locations, integers and formula are
            // enough.
            if (mergeEnabled && exactWithoutDelay) {
                exact = m;
                break;
            }
            if (mergeEnabled) {
                // With a stored zone of x <= 10, a new x <= 5 is a subset and reuses that node,
                // while a new x <= 20 is a superset and will replace it.
                const dbm::relation_t relation = firstZoneRelation(state->zone, m->state->zone);
                if (relation == dbm::RELATION_EQUAL) {
                    exact = m;
                    break;
                }
                if (relation == dbm::RELATION_SUBSET) {
                    including = m;
                } else if (relation == dbm::RELATION_SUPERSET) {
                    included.push_back(m);
                }
            } else if (equalMatrices(state->zone, m->state->zone)) {
                exact = m;
                break;
            }
        }
    }
    if (including != nullptr && mergeEnabled) {
        ++reusedIncluding;
        state->release();
        return including;
    }
    if (exact != nullptr) {
        ++reusedEqual;
        state->release();
        return exact;
    }
    AtlNode* node = createNode(state, formula, level, locationId, integerId);
    // Runs after the search because replacing a node erases it from the chain that the search
    // walks over.
    for (AtlNode* old : included) {
        replaceNode(old, node);
    }
    return node;
}

AtlNode* AtlNodeStorage::createNode(SymbolicState* state, const QUILL::expression_t& formula, uint64_t level,
                                    const void* locationId, const void* integerId)
{
    ++created;
    AtlNode* node = nullptr;
    const uint32_t dim = state->zone.getDimension();
    if (!freeNodes.empty()) {
        node = freeNodes.back();
        freeNodes.pop_back();
    } else {
        node = new AtlNode();
    }
    node->state = state;
    node->formula = formula;
    node->locationId = locationId;
    node->integerId = integerId;
    node->level = level;
    node->sat = dbm::fed_t(dim);
    node->unsat = dbm::fed_t(dim);
    node->dependencies.clear();
    node->parents.clear();
    node->hash = nodeHash(*state, formula, level);
    nodes[node->hash].push_back(node);
    ++live;
    node->status = status::NEW;
    // Negations wait in the list of their level until finishLevel reaches it.
    if (!isPositive(formula)) {
        if (levelLists.size() < level + 1) {
            levelLists.resize(level + 1);
        }
        levelLists[level].push_back(node);
    }
    return node;
}

void AtlNodeStorage::unlink(AtlNode* node)
{
    const auto found = nodes.find(node->hash);
    if (found == nodes.end()) {
        return;
    }
    auto& chain = found->second;
    chain.erase(std::remove(chain.begin(), chain.end(), node), chain.end());
    if (chain.empty()) {
        nodes.erase(found);
    }
    --live;
}

// Redirects every dependency on the old node to the replacement and retires the old one. None of
// its sets are copied.
void AtlNodeStorage::replaceNode(AtlNode* old, AtlNode* replacement)
{
    // The expansion still uses this node and its state, so the replacement is only noted. A later,
    // larger node overwrites the note.
    if (old == pendingSource) {
        pendingReplacement = replacement;
        return;
    }
    ++replaced;
    for (AtlNode* parent : old->parents) {
        for (dependency_t& d : parent->dependencies) {
            if (d.node == old) {
                d.node = replacement;
                // Adds the parent once for each redirected dependency. If the parent is listed
                // twice, the second pass finds nothing left to redirect.
                replacement->parents.push_back(parent);
            }
        }
    }
    old->parents.clear();
    for (const dependency_t& d : old->dependencies) {
        // Also covers a node that depends on itself: the loop above made it a parent of the
        // replacement, and this takes it out again.
        removeAll(d.node->parents, old);
    }
    old->dependencies.clear();
    if (old == root) {
        root = replacement;
    }
    old->status = status::RETIRED;
    unlink(old);
    old->state->release();
    old->state = nullptr;
    // The object is kept for reuse and not deleted, because a level list may still point at it.
    freeNodes.push_back(old);
}

// Returns the node to go on with, which is the source itself when no replacement was noted.
AtlNode* AtlNodeStorage::flushPendingReplacement()
{
    if (pendingSource != pendingReplacement) {
        ++restarts;
        AtlNode* previous = pendingSource;
        // Must be cleared first, or replaceNode would only note the replacement again and retire
        // nothing.
        pendingSource = nullptr;
        replaceNode(previous, pendingReplacement);
    }
    return pendingReplacement;
}

// Moves on to the next level and tells whether the root still needs it. For a root of level 1 and
// currentLevel 0, the first call queues the negations of level 1 and returns true; the second
// returns false.
bool AtlNodeStorage::finishLevel()
{
    if (debugEnabled()) {
        std::cout << "~finished comp " << currentLevel << "\n";
    }
    currentLevel += 1;
    if (currentLevel < levelLists.size()) {
        std::vector<AtlNode*>& list = levelLists[currentLevel];
        // Walking down from the end lets a dropped entry be filled with the last one, which has
        // been visited already.
        for (std::size_t k = list.size(); k-- > 0;) {
            AtlNode* node = list[k];
            // A retired node may still be listed here, and a reused one may now belong to another
            // level.
            if (node->status == status::RETIRED || node->level != currentLevel) {
                list[k] = list.back();
                list.pop_back();
                continue;
            }
            if (node->status == status::DECIDED) {
                continue;
            }
            node->status = status::QUEUED;
            updateList->put(&node);
        }
        updateList->shuffleRecent();
    }
    return root->level >= currentLevel;
}

}  // namespace atl
