/*
 * Keeps passed and waiting states as coloured nodes of a shared store, with an order that queues
 * the waiting ones. A put stores and queues the zones that survive the checks; get pops a node
 * that is still waiting, read decodes it and finish settles its fate. A node can lose its colour
 * while queued, so whoever pops one must also release or free it. One variant merges the zones of
 * a discrete part into a hull; another stores only waiting nodes and remembers explored ones as
 * hash bits. Store and order must be set before the first put.
 */
#include "storage/passed_waiting_list.h"

#include "base/exceptions.h"
#include "base/process_exit.h"
#include "pipeline/property_keys.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <cassert>

namespace storage {

namespace {

// The id given here comes back as the argument of getValue, so the two must be kept in step.
TelemetryStatistic statistic(int32_t id, TelemetryProvider* provider, const char* name)
{
    return TelemetryStatistic{id, provider, "Passed/Waiting set", name, "states", {0, 1, 1}};
}

/// The keep flag of a node, in the bit of the colour word its holder owns.
constexpr uint32_t KEPT = CSS::HOLDER_FLAG;

/// The trace handle (pair nodes only) and keep flag (0 or 1) of a new node.
void record(CSS::Node* node, int32_t traceHandle, int32_t keep)
{
    assert(keep == 0 || keep == 1);
    if (node->hasPair()) {
        static_cast<CSS::PairNode*>(node)->traceHandle = traceHandle;
    }
    // Only the keep bit changes; the rest of the word, the colour included, stays.
    node->colorWord = keep != 0 ? node->colorWord | KEPT : node->colorWord & ~KEPT;
}

}  // namespace

// ---- CompoundPassedWaitingList ----

CompoundPassedWaitingList::~CompoundPassedWaitingList()
{
    // Derived destructors have run by now, so their clear could still pop the order that is
    // deleted here.
    pipeline::deleteAll(components_);
}

void CompoundPassedWaitingList::setProperty(const char* key, const void* value)
{
    pipeline::broadcastProperty(components_, key, value);
}

void CompoundPassedWaitingList::initialize()
{
    pipeline::initializeAll(components_);
}

void CompoundPassedWaitingList::cleanup()
{
    pipeline::cleanupAll(components_);
}

// ---- CSSPassedWaitingList ----

CSSPassedWaitingList::CSSPassedWaitingList() = default;

CSSPassedWaitingList::~CSSPassedWaitingList()
{
    // The last holder of the store lets its nodes go with it.
    if (store_ && base::teardownSkipped()) {
        base::keepToExit(std::move(store_));
    } else if (store_ && store_.use_count() > 1) {
        // Nodes of a store that lives on must be given up one by one, the queued ones included.
        clear();
    }
}

// The store and the order may be set in either sequence. Replacing one while both are set clears
// the list first, and that also resets the cost bound, so a MINCOST given earlier has to be given
// again.
void CSSPassedWaitingList::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::COLOR_STATE_SET) {
        if (store_ && order_ != nullptr) {
            // The queued nodes belong to the old store, so they are drained while store_ still
            // points to it.
            clear();
        }
        store_ = static_cast<CSS*>(const_cast<void*>(value))->shared_from_this();
        passed_ = store_->newColor();
        waiting_ = store_->newColor();
        colors_.clear();
        colors_.insert(passed_);
        colors_.insert(waiting_);
    } else if (key == pipeline::keys::STATE_ORDER) {
        if (store_ && order_ != nullptr) {
            clear();
        }
        order_ = makeStateOrder<CSS::Node*>(*static_cast<const int32_t*>(value));
        if (order_ != nullptr) {
            // Added before the broadcast at the end, so the new order receives this property as
            // well.
            pipeline::addComponent(components_, order_);
        }
    } else if (key == pipeline::keys::MINCOST) {
        bestCost_ = *static_cast<const int32_t*>(value);
        if (bestCost_ <= noCost - 1) {
            // Each new bound restarts the countdown. With a period of 2, the next two calls of get
            // count down from 2 to 0 and the third runs the pass.
            pruneCountdown_ = prunePeriod;
        }
    } else if (key == pipeline::keys::PRUNING) {
        const auto* function = static_cast<const StateFunction*>(value);
        pruning_ = function != nullptr ? *function : StateFunction();
    } else if (key == pipeline::keys::SYSTEM) {
        system_ = static_cast<System*>(const_cast<void*>(value));
    } else if (key == pipeline::keys::TRACESTORE) {
        // Only whether the pointer is null matters: with a trace store, new nodes are made with
        // room for a trace handle.
        pairs_ = value != nullptr;
    } else if (key == pipeline::keys::TELEMETRY) {
        setCollector(static_cast<TelemetryCollector*>(const_cast<void*>(value)));
        if (collector) {
            collector->add(statistic(1, this, "Size"));
            collector->add(statistic(2, this, "Load"));
        }
    }
    CompoundPassedWaitingList::setProperty(key, value);
}

CSS::Node* CSSPassedWaitingList::insertWaiting(const CSS::Key& key, const dbm::zone_t& zone,
                                               const SymbolicState& state)
{
    CSS::Node* node = store_->insert(key, zone, waiting_, pairs_);
    record(node, state.storeHandle, state.mark);
    return node;
}

void CSSPassedWaitingList::push(SymbolicState* state, const dbm::zone_t& zone, CSS::Node* node)
{
    // Only a priority order looks at the state, and then at a state holding
    // exactly the one zone queued.
    if (!order_->needsState()) {
        // An order that needs no state gets null here and must not touch it.
        order_->push(nullptr, node);
    } else {
        SymbolicState* copy = state->cloneDiscrete();
        copy->zone = zone;
        order_->push(copy, node);
        copy->release();
    }
    // Only an order of more entries than twice the waiting states is worth a pass.
    if (order_->size() > purgeAbove_ && order_->size() > 2 * uint64_t{store_->count(waiting_)}) {
        // The second test means that more than half of the entries no longer wait: with 1000
        // waiting states the order must exceed 2000 entries. The first test spaces the passes out.
        purgeRemoved();
    }
}

void CSSPassedWaitingList::purgeRemoved()
{
    // A node that a larger zone covers while it is queued leaves the table
    // at once but waits in the order until it is popped; depth first, most
    // of the order can be such nodes.
    order_->removeIf([this](CSS::Node* const& node) {
        // Nodes that still have a colour keep their place in the order.
        if (node->color() != 0) {
            return false;
        }
        dispose(node);
        return true;
    });
    // The order must double before the next pass, which keeps the cost per push low: 3000 entries
    // left means no pass up to 6000, or up to the floor if that is higher.
    purgeAbove_ = std::max(2 * order_->size(), PURGE_FLOOR);
}

bool CSSPassedWaitingList::put(Successor* item)
{
    assert(store_ && order_ != nullptr);
    SymbolicState* state = item->state;
    // Tested before the key is made, so a pruned state never reaches the store.
    if (prunes(state)) {
        state->release();
        return false;
    }
    const CSS::Key key = keys_.key(*store_, *state);
    // Even when this is false, the check may have taken covered zones out of the federation; the
    // loop below stores only what is left.
    if (store_->checkInclusion(key, state->zone, colors_, colors_)) {
        state->release();
        return false;
    }
    const dbm::fed_rep_t& rep = state->zone.makeUnique();
    for (const dbm::zone_link_t* cell = rep.head; cell != nullptr; cell = cell->next) {
        push(state, cell->zone, insertWaiting(key, cell->zone, *state));
    }
    // Without zones the loop stored and queued nothing, so there is nothing to pass on.
    if (state->zone.isEmpty()) {
        state->release();
        return false;
    }
    next_->put(item);
    return true;
}

// Ends a node's stay in the order. A coloured node is still in the table and only loses its
// reference; one of colour 0 was kept just for its queue entry and is freed. It must run once for
// each popped entry, and the node must not be used afterwards unless it has a colour.
void CSSPassedWaitingList::dispose(CSS::Node* node)
{
    if (node->color() != 0) {
        node->clearReferenced();
    } else {
        store_->freeNode(node);
    }
}

bool CSSPassedWaitingList::get(SymbolicStateReference*& out)
{
    // The countdown stops at -1, so a search of any length never wraps it.
    if (pruneCountdown_ >= 0 && pruneCountdown_-- == 0) {
        prunePass();
    }
    while (order_->pop(current_)) {
        if (current_->color() == waiting_) {
            // The list itself serves as the reference: read and finish act on current_, so the
            // caller must finish this state before it calls get again.
            out = this;
            return true;
        }
        // Covered or pruned while it was queued, so it is skipped.
        dispose(current_);
    }
    current_ = nullptr;
    return false;
}

void CSSPassedWaitingList::prunePass()
{
    // A pass needs the pruning function, a real bound and a system to lend the scratch state;
    // without any one of them it does nothing.
    if (!pruning_ || bestCost_ > noCost - 1 || system_ == nullptr) {
        return;
    }
    SymbolicState* scratch = system_->allocateState();
    CSS::Iterator it;
    CSS::Node* node = store_->enumFirst(ColorSet{}, it);
    while (node != nullptr) {
        // Fetched before the node can be recoloured, because colour 0 takes it out of the table
        // being walked.
        CSS::Node* next = store_->enumNext(it);
        keys_.decode(*store_, node, *scratch);
        if (pruning_(scratch) >= bestCost_) {
            // A queued node is not freed here: its entry is still in the order, and get or a purge
            // disposes of it later.
            store_->setColor(node, 0);
        }
        node = next;
    }
    scratch->release();
}

// Valid only between a successful get and the matching finish, while current_ is set.
int32_t CSSPassedWaitingList::read(SymbolicState* state)
{
    return readNode(current_, state);
}

// Shared by read and the enumeration, so both restore the mark and the trace handle in the same
// way.
int32_t CSSPassedWaitingList::readNode(const CSS::Node* node, SymbolicState* state)
{
    keys_.decode(*store_, node, *state);
    state->mark = (node->colorWord & KEPT) != 0 ? 1 : 0;
    // Without the pair no trace store was given.
    state->storeHandle = node->hasPair() ? static_cast<const CSS::PairNode*>(node)->traceHandle : -1;
    return state->storeHandle;
}

void CSSPassedWaitingList::finish(bool drop)
{
    // A successor that covers the state being explored has removed its node
    // already (colour 0, out of the table): it must not come back as passed.
    if (drop) {
        store_->setColor(current_, 0);
    } else if (current_->color() != 0) {
        store_->releaseMetas(current_);
        store_->setColor(current_, passed_);
    }
    // After the steps above the node is either passed, and just loses its reference, or has colour
    // 0 and is freed.
    dispose(current_);
    current_ = nullptr;
}

void CSSPassedWaitingList::clear()
{
    if (store_) {
        if (order_ != nullptr) {
            CSS::Node* node = nullptr;
            // Drained before the recolouring: nodes of colour 0 are reachable only through the
            // order, and the others must lose their references first.
            while (order_->pop(node)) {
                dispose(node);
            }
        }
        store_->recolor(colors_, 0);
    }
    purgeAbove_ = PURGE_FLOOR;
    // Switches the pruning pass off until a new bound arrives.
    pruneCountdown_ = -1;
    bestCost_ = noCost;
}

std::size_t CSSPassedWaitingList::size()
{
    return store_ ? store_->count(waiting_) : 0;
}

uint64_t CSSPassedWaitingList::storedSize()
{
    // Widened before the addition, so the sum is formed in 64 bits.
    return store_ ? uint64_t{store_->count(passed_)} + store_->count(waiting_) : 0;
}

uint32_t CSSPassedWaitingList::getValue(int32_t id)
{
    // Size (1) counts passed and waiting nodes together, Load (2) only the waiting ones, as
    // registered in setProperty.
    switch (id) {
    case 1:
        return static_cast<uint32_t>(storedSize());
    case 2:
        return static_cast<uint32_t>(size());
    default:
        throw Bug("Unknown statistics ID");
    }
}

pipeline::Source<SymbolicStateReference*>* CSSPassedWaitingList::enumerate()
{
    return new Enum(*this);
}

CSSPassedWaitingList::Enum::Enum(CSSPassedWaitingList& list): list_(list)
{
    if (list_.store_) {
        // Puts the iterator on the first node of either colour, so that get can hand out the
        // current position and then advance.
        list_.store_->enumFirst(list_.colors_, iterator_);
    }
}

bool CSSPassedWaitingList::Enum::get(SymbolicStateReference*& out)
{
    if (iterator_.current == nullptr) {
        return false;
    }
    current_ = iterator_.current;
    // The iterator runs one node ahead, while read uses the saved current_.
    list_.store_->enumNext(iterator_);
    out = this;
    return true;
}

int32_t CSSPassedWaitingList::Enum::read(SymbolicState* state)
{
    return list_.readNode(current_, state);
}

// ---- CHPassedWaitingList ----

bool CHPassedWaitingList::put(Successor* item)
{
    assert(store_ && order_ != nullptr);
    SymbolicState* state = item->state;
    const CSS::Key key = keys_.key(*store_, *state);
    CSS::Iterator it;
    CSS::Node* node = store_->findFirst(key, colors_, it);
    // One zone at most from here on, so the relation below compares hull with hull.
    state->zone.hullIfSeveral();
    if (state->zone.isEmpty()) {
        state->release();
        return false;
    }
    if (node != nullptr) {
        // For a stored zone 0..5 in one clock, a new 0..9 replaces it (1), a new 3..9 is widened
        // to 0..9 and replaces it (0), and a new 2..4 is refused.
        switch (store_->relateAndEliminate(state->zone, key.rank, node)) {
        case 1:
            store_->remove(node);
            break;
        case 0:
            store_->hullWithNode(state->zone, node);
            // A removed node may still be queued; get finds it without the waiting colour and
            // disposes of it.
            store_->remove(node);
            break;
        default:
            state->release();
            return false;
        }
    }
    const dbm::zone_t& zone = state->zone.front();
    // The state holds exactly the one zone queued, so it can go to the order without the copy that
    // push makes.
    order_->push(state, insertWaiting(key, zone, *state));
    next_->put(item);
    return true;
}

void CHPassedWaitingList::forget(SymbolicState* state)
{
    const CSS::Key key = keys_.key(*store_, *state);
    CSS::Iterator it;
    if (CSS::Node* node = store_->findFirst(key, colors_, it)) {
        // A queue entry of the node, if there is one, stays behind until get skips it.
        store_->remove(node);
    }
}

void CHPassedWaitingList::reopen(SymbolicState* state)
{
    const CSS::Key key = keys_.key(*store_, *state);
    CSS::Iterator it;
    CSS::Node* node = store_->findFirst(key, colors_, it);
    if (node == nullptr) {
        return;
    }
    // Read before the removal, which takes the colour away.
    const uint32_t color = node->color();
    store_->remove(node);
    // Every zone is stored again under the old colour; only the last node is
    // queued, so the others carry no references.
    CSS::Node* last = nullptr;
    for (const dbm::zone_t& zone : state->zone) {
        if (last != nullptr) {
            last->clearReferenced();
        }
        last = store_->insert(key, zone, color, pairs_);
    }
    if (last != nullptr) {
        // The keep flag is set whatever the state's mark says.
        record(last, state->storeHandle, 1);
        order_->push(state, last);
    }
}

// ---- CSSBitStateHashingPassedWaitingList ----

CSSBitStateHashingPassedWaitingList::~CSSBitStateHashingPassedWaitingList()
{
    if (store_ && base::teardownSkipped()) {
        base::keepToExit(std::move(store_));
    } else if (store_ && store_.use_count() > 1) {
        clear();
    }
}

void CSSBitStateHashingPassedWaitingList::setProperty(const char* key, const void* value)
{
    // Components get the property before this list acts on it, so an order made below does not see
    // the STATE_ORDER that created it.
    CompoundPassedWaitingList::setProperty(key, value);
    if (key == pipeline::keys::COLOR_STATE_SET) {
        if (store_ && order_ != nullptr) {
            clear();
        }
        store_ = static_cast<CSS*>(const_cast<void*>(value))->shared_from_this();
        // One colour is enough, as explored states survive only as bits.
        waiting_ = store_->newColor();
        colors_.clear();
        colors_.insert(waiting_);
    } else if (key == pipeline::keys::STATE_ORDER) {
        if (store_ && order_ != nullptr) {
            clear();
        }
        order_ = makeStateOrder<BitStateElement>(*static_cast<const int32_t*>(value));
        if (order_ != nullptr) {
            pipeline::addComponent(components_, order_);
        }
    } else if (key == pipeline::keys::PASSEDSIZE) {
        const uint32_t bits = std::clamp(*static_cast<const uint32_t*>(value), 5u, 32u);
        if (bits != bits_) {
            // Swapping with an empty vector frees the memory and forgets all bits; the next put
            // makes a table of the new size.
            std::vector<uint32_t>().swap(table_);
            bits_ = bits;
        }
    } else if (key == pipeline::keys::TELEMETRY) {
        setCollector(static_cast<TelemetryCollector*>(const_cast<void*>(value)));
        if (collector) {
            collector->add(statistic(1, this, "Load"));
        }
    } else if (key == pipeline::keys::MINCOST) {
        bestCost_ = *static_cast<const int32_t*>(value);
    } else if (key == pipeline::keys::PRUNING) {
        const auto* function = static_cast<const StateFunction*>(value);
        pruning_ = function != nullptr ? *function : StateFunction();
    }
}

void CSSBitStateHashingPassedWaitingList::initialize()
{
    CompoundPassedWaitingList::initialize();
}

bool CSSBitStateHashingPassedWaitingList::put(Successor* item)
{
    assert(store_ && order_ != nullptr);
    // Made at the first state: a list that is never fed takes no table.
    if (table_.empty()) {
        // Each word holds 32 bits, so an exponent of 20 gives 2^15 words, or 128 KiB.
        table_.assign(std::size_t{1} << (bits_ - 5), 0);
    }
    SymbolicState* state = item->state;
    if (pruning_ && bestCost_ <= noCost - 1 && pruning_(state) >= bestCost_) {
        state->release();
        return false;
    }
    const CSS::Key key = keys_.key(*store_, *state);
    // Compares with waiting nodes only. The bits of explored states are not looked at until get.
    if (store_->checkInclusion(key, state->zone, colors_, colors_)) {
        state->release();
        return false;
    }
    // The discrete part enters through the seed, so equal zones under different discrete parts
    // normally get different bits.
    const uint32_t seed = StateKeys::bitStateSeed(key, store_->discreteStorage().layout().integerCount);
    const dbm::fed_rep_t& rep = state->zone.makeUnique();
    const bool needsState = order_->needsState();
    for (const dbm::zone_link_t* cell = rep.head; cell != nullptr; cell = cell->next) {
        // The element carries the bit index, so get and finish need not hash the zone again.
        const BitStateElement element{bitIndex(StateKeys::zoneHash(cell->zone, seed), bits_), state->mark,
                                      store_->insert(key, cell->zone, waiting_, false)};
        if (needsState) {
            SymbolicState* copy = state->cloneDiscrete();
            copy->zone = cell->zone;
            order_->push(copy, element);
            copy->release();
        } else {
            order_->push(nullptr, element);
        }
    }
    if (state->zone.isEmpty()) {
        state->release();
        return false;
    }
    next_->put(item);
    return true;
}

bool CSSBitStateHashingPassedWaitingList::get(SymbolicStateReference*& out)
{
    while (order_->pop(current_)) {
        CSS::Node* node = current_.node;
        const uint32_t color = node->color();
        // Tested at the pop, since the bit may have been set after queuing: if two queued zones
        // share bit 7, finishing the first sets it and the second is skipped here.
        if (color == waiting_ && !testBit(table_, current_.bit)) {
            out = this;
            return true;
        }
        // A waiting node whose bit is set was explored under another state of
        // the same hash: it is no longer waiting, so it leaves the store
        // (else every explored state would stay stored as a node).
        if (color == waiting_) {
            store_->setColor(node, 0);
        }
        // The colour is read again because the line above may just have made it 0, in which case
        // the node is freed.
        if (node->color() != 0) {
            node->clearReferenced();
        } else {
            store_->freeNode(node);
        }
    }
    current_ = BitStateElement{0, 0, nullptr};
    return false;
}

int32_t CSSBitStateHashingPassedWaitingList::read(SymbolicState* state)
{
    keys_.decode(*store_, current_.node, *state);
    state->mark = current_.keep;
    // Returns the keep value, not a trace handle: nodes are stored without a pair here.
    return current_.keep;
}

void CSSBitStateHashingPassedWaitingList::finish(bool drop)
{
    // A dropped state leaves its bit clear, so it can be explored if it is reached again.
    if (!drop) {
        setBit(table_, current_.bit);
    }
    // The node goes in both cases; colour 0 takes it out of the table before it is freed.
    store_->setColor(current_.node, 0);
    store_->freeNode(current_.node);
    current_ = BitStateElement{0, 0, nullptr};
}

void CSSBitStateHashingPassedWaitingList::clear()
{
    if (store_) {
        if (order_ != nullptr) {
            BitStateElement element{};
            // The order is emptied first, so that no entry is left pointing to a node the
            // recolouring gives up.
            while (order_->pop(element)) {
                if (element.node->color() != 0) {
                    element.node->clearReferenced();
                } else {
                    store_->freeNode(element.node);
                }
            }
        }
        store_->recolor(colors_, 0);
    }
    // Zeroes the bits but keeps the table at its size; an empty table is left for put to make.
    std::fill(table_.begin(), table_.end(), 0u);
    bestCost_ = noCost;
}

std::size_t CSSBitStateHashingPassedWaitingList::size()
{
    return store_ ? store_->count(waiting_) : 0;
}

uint32_t CSSBitStateHashingPassedWaitingList::getValue(int32_t id)
{
    if (id != 1) {
        throw Bug("Unknown statistics ID");
    }
    return static_cast<uint32_t>(size());
}

}  // namespace storage
