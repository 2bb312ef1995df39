#include "engine/liveness/dfs_stack.h"

#include "engine/filters/time_passing.h"
#include "pipeline/property_keys.h"
#include "system/expression.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>

#include <xxhash.h>

namespace {

uint32_t fold(XXH64_hash_t hash)
{
    return static_cast<uint32_t>(hash >> 32) ^ static_cast<uint32_t>(hash);
}

}  // namespace

DFSStack::DFSStack() = default;

DFSStack::~DFSStack()
{
    releaseAll();
}

void DFSStack::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    }
}

uint32_t DFSStack::hashOf(const SymbolicState& state)
{
    const uint32_t seed =
        fold(XXH3_64bits_withSeed(state.locations(), state.locationCount() * sizeof(Location*), 0));
    return fold(XXH3_64bits_withSeed(state.integers(), state.integerCount() * sizeof(int32_t), seed));
}

bool DFSStack::put(Successor* item)
{
    SymbolicState* state = item->state;
    const uint32_t hash = hashOf(*state);
    for (base::BucketNode* candidate = table.head(table.bucketOf(hash)); candidate != nullptr;
         candidate = candidate->next) {
        const Node& node = static_cast<const Node&>(*candidate);
        if (node.hash != hash || !node.state->sameDiscrete(*state) || !node.state->zone.overlaps(state->zone) ||
            !closesLoop(node, *item)) {
            continue;
        }
        loopClosers.push_back(state);
        trace_t witness{node.state->storeHandle, state->storeHandle};
        next->put(&witness);
        return true;
    }
    Node* node = nullptr;
    if (freeNodes.empty()) {
        // Room for every node on the free list, so that pop never allocates:
        // the destructor pops what is left, also after the memory ran out.
        if (freeNodes.capacity() <= nodes.size()) {
            freeNodes.reserve(std::max<std::size_t>(64, 2 * (nodes.size() + 1)));
        }
        node = &nodes.emplace_back();
    } else {
        node = freeNodes.back();
        freeNodes.pop_back();
    }
    node->next = nullptr;
    node->hash = hash;
    node->state = state;
    node->transition = item->transition;
    node->guard = item->guard;
    node->below = top_;
    top_ = node;
    ++depth;
    table.insert(node);
    return true;
}

SymbolicState* DFSStack::pop()
{
    Node* node = top_;
    table.unlink(node);
    top_ = node->below;
    --depth;
    SymbolicState* state = node->state;
    node->state = nullptr;
    node->guard.reset();
    freeNodes.push_back(node);
    return state;
}

void DFSStack::releaseAll()
{
    while (top_ != nullptr) {
        pop()->release();
    }
    for (SymbolicState* state : loopClosers) {
        state->release();
    }
    loopClosers.clear();
    loop.clear();
}

bool DFSStack::isLoopCloser(const SymbolicState* state) const
{
    return std::find(loopClosers.begin(), loopClosers.end(), state) != loopClosers.end();
}

void DFSStack::stepBackInto(dbm::fed_t& zone, const LoopEntry& over, SymbolicState& from)
{
    if (timeMayPass(*over.state)) {
        pastInState(*over.state, zone);
    }
    from.stepBack(over.transition, zone, over.guard);
}

bool DFSStack::closesLoop(const Node& node, const Successor& successor)
{
    SymbolicState& closing = *successor.state;
    if (node.state->zone.coveredBy(closing.zone)) {
        return true;
    }
    dbm::fed_t zone = closing.zone;
    zone &= node.state->zone;
    if (zone.isEmpty()) {
        return false;
    }

    // The loop N -> M_1 -> ... -> M_k -> X, listed backwards from X (whose
    // discrete part is N's), each state with the zone from which the rest of
    // the loop can be followed.
    loop.clear();
    loop.push_back(LoopEntry{&closing, successor.transition, successor.guard.get(), zone});
    for (const Node* above = top_; above != &node; above = above->below) {
        stepBackInto(zone, loop.back(), *above->state);
        zone &= above->state->zone;
        loop.push_back(LoopEntry{above->state, above->transition, above->guard.get(), zone});
    }

    // Refine round the loop, backwards, until one zone no longer shrinks
    // (every other zone was last refined against the current zone of its
    // successor, so the loop can be taken forever) or one becomes empty.
    const std::size_t n = loop.size();
    std::size_t p = n - 1;
    std::size_t e = 0;
    bool repeats = false;
    for (;;) {
        zone = loop[p].zone;
        stepBackInto(zone, loop[p], *loop[e].state);
        if (loop[e].zone.coveredBy(zone)) {
            repeats = true;
            break;
        }
        loop[e].zone &= zone;
        if (loop[e].zone.isEmpty()) {
            break;
        }
        p = e;
        e = e + 1 == n ? 0 : e + 1;
    }
    loop.clear();
    return repeats;
}
