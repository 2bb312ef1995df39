/*
 * Filters successors against remembered states in three ways: by zone inclusion in the shared
 * store, by one hull per discrete part, or by hashed bits. In each, put tests a state and either
 * releases it or passes it on, while add does the remembering, so a state let through stays
 * unknown until add is called for it. Both derive the same key or seed from the discrete part,
 * which is what makes their results meet.
 */
#include "storage/passed_list.h"

#include "base/process_exit.h"
#include "pipeline/property_keys.h"
#include "storage/css.h"
#include "system/symbolic_state.h"

#include <algorithm>
#include <cassert>

namespace storage {

// ---- CSSPassedList ----

CSSPassedList::CSSPassedList() = default;

CSSPassedList::~CSSPassedList()
{
    // The last holder of the store lets its nodes go with it.
    if (store_ && base::teardownSkipped()) {
        base::keepToExit(std::move(store_));
    } else if (store_ && store_.use_count() > 1) {
        // Other holders keep the store alive, so this list's nodes have to be given up explicitly.
        store_->recolor(colors_, 0);
    }
}

void CSSPassedList::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::COLOR_STATE_SET) {
        // Must come before the store and colours are replaced, since the remembered nodes belong
        // to the old ones.
        clear();
        store_ = static_cast<CSS*>(const_cast<void*>(value))->shared_from_this();
        color_ = store_->newColor();
        colors_.clear();
        colors_.insert(color_);
    }
}

void CSSPassedList::clear()
{
    if (store_) {
        store_->recolor(colors_, 0);
    }
}

bool CSSPassedList::put(Successor* item)
{
    assert(store_);
    SymbolicState* state = item->state;
    const CSS::Key key = keys_.key(*store_, *state);
    if (store_->checkInclusion(key, state->zone, none_, colors_)) {
        state->release();
        return false;
    }
    next->put(item);
    return true;
}

void CSSPassedList::add(SymbolicState* state)
{
    assert(store_);
    const CSS::Key key = keys_.key(*store_, *state);
    if (store_->checkInclusion(key, state->zone, colors_, colors_)) {
        return;
    }
    for (const dbm::zone_t& zone : state->zone) {
        // Null where a node of the store paired with this one stands in.
        if (CSS::Node* node = store_->insert(key, zone, color_, false)) {
            // No order queues this node, so its reference is dropped at once.
            node->clearReferenced();
        }
    }
}

// ---- CHPassedList ----

bool CHPassedList::put(Successor* item)
{
    assert(store_);
    SymbolicState* state = item->state;
    const CSS::Key key = keys_.key(*store_, *state);
    CSS::Iterator it;
    if (const CSS::Node* node = store_->findFirst(key, colors_, it)) {
        switch (store_->relateAndEliminate(state->zone, key.rank, node)) {
        case 2:
            state->release();
            return false;
        case 0:
            // Widens only the state that is passed on; the stored node stays as it is until add.
            store_->hullWithNode(state->zone, node);
            break;
        default:
            break;
        }
    }
    next->put(item);
    return true;
}

void CHPassedList::add(SymbolicState* state)
{
    assert(store_);
    const CSS::Key key = keys_.key(*store_, *state);
    CSS::Iterator it;
    CSS::Node* node = store_->findFirst(key, colors_, it);
    // Leaves at most one zone, which the comparison and the front() below rely on.
    state->zone.hullIfSeveral();
    if (node != nullptr) {
        switch (store_->relateAndEliminate(state->zone, key.rank, node)) {
        case 1:
            store_->remove(node);
            break;
        case 0:
            // The hull reads the node's zone, so it has to be taken before the node is removed.
            store_->hullWithNode(state->zone, node);
            store_->remove(node);
            break;
        default:
            return;
        }
    }
    if (!state->zone.isEmpty()) {
        store_->insert(key, state->zone.front(), color_, false)->clearReferenced();
    }
}

// ---- BitStatePassedList ----

void BitStatePassedList::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::PASSEDSIZE) {
        // The table's exponent: below 5 the table would be less than a
        // word, above 32 the index would need more than the hash's bits.
        const uint32_t bits = std::clamp(*static_cast<const uint32_t*>(value), 5u, 32u);
        // The same size keeps the remembered bits; another size drops the table, and initialize
        // must run again before put or add.
        if (bits != bits_) {
            std::vector<uint32_t>().swap(table_);
            bits_ = bits;
        }
    }
}

void BitStatePassedList::initialize()
{
    if (table_.empty()) {
        // 32 bits to a word: the default exponent 27 gives 2^22 words, or 16 MiB.
        table_.assign(std::size_t{1} << (bits_ - 5), 0);
    }
}

void BitStatePassedList::clear()
{
    std::fill(table_.begin(), table_.end(), 0u);
}

bool BitStatePassedList::put(Successor* item)
{
    assert(!table_.empty());
    SymbolicState* state = item->state;
    const uint32_t seed = keys_.bitStateSeed(*state);
    dbm::fed_rep_t& rep = state->zone.makeUnique();
    // Walks by the address of the link, so unlinking the head cell needs no special case.
    for (dbm::zone_link_t** link = &rep.head; *link != nullptr;) {
        dbm::zone_link_t* cell = *link;
        if (testBit(table_, bitIndex(StateKeys::zoneHash(cell->zone, seed), bits_))) {
            *link = cell->next;
            dbm::freeZoneLink(cell);
            --rep.count;
        } else {
            link = &cell->next;
        }
    }
    // Also refuses a state that arrived without zones.
    if (rep.count == 0) {
        state->release();
        return false;
    }
    next->put(item);
    return true;
}

void BitStatePassedList::add(SymbolicState* state)
{
    assert(!table_.empty());
    const uint32_t seed = keys_.bitStateSeed(*state);
    for (const dbm::zone_t& zone : state->zone) {
        setBit(table_, bitIndex(StateKeys::zoneHash(zone, seed), bits_));
    }
}

}  // namespace storage
