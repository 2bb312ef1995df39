/*
 * Stores and queues symbolic states in layers keyed by a vector of progress values. put evaluates
 * the vector, finds or makes the layer, turns away a state covered by a stored node of that layer,
 * and otherwise inserts nodes and queues them in the layer's order. get moves current_ along the
 * layers until it pops a node that is still stored; read and finish then work on currentNode_.
 * Store and orders share the nodes: colour 0 marks one taken out of the store, which is freed when
 * it leaves its order or the explored list.
 */
#include "storage/sweep_line_list.h"

#include "base/exceptions.h"
#include "pipeline/property_keys.h"
#include "storage/progress_expression.h"
#include "system/evaluation_contexts.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <cassert>

namespace storage {

namespace {

/// Every component of a is at least that of b.
bool atLeast(const std::vector<int32_t>& a, const std::vector<int32_t>& b)
{
    // This order is partial: of (1,4) and (2,3) neither is at least the other. Both vectors must
    // have one value per measure, so the measures have to be set before the layers are made.
    // Without measures every vector is empty and all states share one layer.
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k] < b[k]) {
            return false;
        }
    }
    return true;
}

TelemetryStatistic statistic(int32_t id, TelemetryProvider* provider, const char* name)
{
    return TelemetryStatistic{id, provider, "Passed/Waiting set", name, "states", {0, 1, 1}};
}

}  // namespace

// layers_ is declared before current_, so end() comes from a constructed list. No layer exists
// until clear finds both a store and a prototype.
CSSSweepLinePassedWaitingList::CSSSweepLinePassedWaitingList(): current_(layers_.end()) {}

CSSSweepLinePassedWaitingList::~CSSSweepLinePassedWaitingList()
{
    disposeLayers();
}

void CSSSweepLinePassedWaitingList::setProperty(const char* key, const void* value)
{
    if (prototype_) {
        prototype_->setProperty(key, value);
    }
    for (ProgressLayer& layer : layers_) {
        layer.order->setProperty(key, value);
    }
    if (key == pipeline::keys::SYSTEM) {
        // The measures keep the System's order, which fixes the component each one fills in a
        // progress vector.
        measures_.clear();
        for (const ProgressMeasure& pm : static_cast<const System*>(value)->progressMeasures) {
            measures_.push_back(pm.guard ? std::make_shared<ProgressExpression>(pm.guard, pm.measure) : pm.measure);
        }
    } else if (key == pipeline::keys::COLOR_STATE_SET) {
        // shared_from_this needs a store that a shared_ptr already owns. Setting the same store
        // again leaves the layers alone; another store empties the list, so initialize or clear
        // must run before the next put.
        std::shared_ptr<CSS> store = static_cast<CSS*>(const_cast<void*>(value))->shared_from_this();
        if (store != store_) {
            // Nodes of the old store go back to the old store's pool.
            disposeLayers();
            store_ = std::move(store);
        }
    } else if (key == pipeline::keys::STATE_ORDER) {
        // Layers that exist keep the order they have; only layers made afterwards come from the
        // new prototype.
        prototype_.reset(makeStateOrder<CSS::Node*>(*static_cast<const int32_t*>(value)));
    } else if (key == pipeline::keys::TELEMETRY) {
        setCollector(static_cast<TelemetryCollector*>(const_cast<void*>(value)));
        if (collector) {
            collector->add(statistic(1, this, "Size"));
            collector->add(statistic(2, this, "Load"));
        }
    } else if (key == pipeline::keys::MINCOST) {
        // clear puts this back to noCost, so a bound has to be set after initialize or clear to
        // have an effect.
        costBound_ = *static_cast<const int32_t*>(value);
    } else if (key == pipeline::keys::PRUNING) {
        const auto* function = static_cast<const StateFunction*>(value);
        pruning_ = function != nullptr ? *function : StateFunction();
    } else if (key == pipeline::keys::PRIORITYFUNCTION) {
        // Only the pointer is kept, for layers made later. The flag tells a null value that was
        // set from a property that was not.
        priorityFunction_ = value;
        hasPriorityFunction_ = true;
    } else if (key == pipeline::keys::RANDOMISE) {
        randomise_ = value;
        hasRandomise_ = true;
    }
}

void CSSSweepLinePassedWaitingList::initialize()
{
    clear();
    for (ProgressLayer& layer : layers_) {
        layer.order->initialize();
    }
}

void CSSSweepLinePassedWaitingList::cleanup()
{
    clear();
    for (ProgressLayer& layer : layers_) {
        layer.order->cleanup();
    }
}

// The list is a std::list, so inserting here leaves current_ and references to other layers valid.
// The new order is not initialized yet; that is left to the caller.
CSSSweepLinePassedWaitingList::Layers::iterator
CSSSweepLinePassedWaitingList::newLayer(Layers::iterator before, const std::vector<int32_t>& progress)
{
    auto at = layers_.emplace(before);
    ProgressLayer& layer = *at;
    layer.progress = progress;
    layer.order.reset(prototype_->makeEmpty());
    if (hasPriorityFunction_) {
        layer.order->setProperty(pipeline::keys::PRIORITYFUNCTION, priorityFunction_);
    }
    if (hasRandomise_) {
        layer.order->setProperty(pipeline::keys::RANDOMISE, randomise_);
    }
    // Two fresh colours per layer let one lookup cover both kinds of node through layer.colors,
    // while the counts and the forgetting can still tell them apart.
    layer.transient = store_->newColor();
    layer.persistent = store_->newColor();
    layer.colors.insert(layer.transient);
    layer.colors.insert(layer.persistent);
    ++layerCount_;
    return at;
}

void CSSSweepLinePassedWaitingList::dispose(CSS::Node* node)
{
    // A node with a colour is still stored, so only the order's claim on it ends. With colour 0
    // the store has already dropped it, and this was the last place that knew it.
    if (node->color() != 0) {
        node->clearReferenced();
    } else {
        store_->freeNode(node);
    }
}

void CSSSweepLinePassedWaitingList::forgetExplored(ProgressLayer& layer)
{
    // A node here may already have colour 0 because a later state covered it; it is freed in the
    // same way. Emptying the list afterwards prevents a second free.
    for (CSS::Node* node : layer.explored) {
        store_->setColor(node, 0);
        store_->freeNode(node);
    }
    layer.explored.clear();
}

void CSSSweepLinePassedWaitingList::disposeLayer(ProgressLayer& layer)
{
    CSS::Node* node = nullptr;
    while (layer.order->pop(node)) {
        dispose(node);
    }
    forgetExplored(layer);
    // What still has a colour now are persistent nodes and nodes that were queued until the loop
    // above. This step comes last because dispose decides by colour, and recolouring first would
    // send every queued node down its freeing branch.
    store_->recolor(layer.colors, 0);
}

void CSSSweepLinePassedWaitingList::disposeLayers()
{
    if (store_) {
        for (ProgressLayer& layer : layers_) {
            disposeLayer(layer);
        }
    }
    layers_.clear();
    layerCount_ = 0;
    current_ = layers_.end();
    currentNode_ = nullptr;
}

void CSSSweepLinePassedWaitingList::clear()
{
    disposeLayers();
    if (store_ && prototype_) {
        // The initial layer has the lowest value in each component: with two measures its vector
        // is (-1073741823, -1073741823). States normally compare as at least that, so they land in
        // it or after it.
        current_ = newLayer(layers_.end(), std::vector<int32_t>(measures_.size(), lowestProgress));
    }
    costBound_ = noCost;
}

void CSSSweepLinePassedWaitingList::evaluateProgress(SymbolicState& state)
{
    // progress_ is a shared buffer that layerFor reads, so the two calls belong together, with no
    // other evaluation in between.
    progress_.resize(measures_.size());
    SymbolicEvalContext context(&state);
    for (std::size_t k = 0; k < measures_.size(); ++k) {
        progress_[k] = measures_[k]->evaluate(context);
    }
}

CSSSweepLinePassedWaitingList::Layers::iterator CSSSweepLinePassedWaitingList::layerFor()
{
    if (current_ == layers_.end()) {
        // A put after the sweep ended starts the next sweep from the first layer.
        current_ = layers_.begin();
    }
    Layers::iterator from;
    Layers::iterator to;
    // A state at least at the current layer is searched for from there on, any other only among
    // the layers before it. With layers (1,0) and (3,4) and the sweep at (1,0), the vector (2,3)
    // passes (1,0), stops at (3,4), differs from it and gets a new layer in front of it.
    if (atLeast(progress_, current_->progress)) {
        from = current_;
        to = layers_.end();
    } else {
        from = layers_.begin();
        to = current_;
    }
    Layers::iterator at = from;
    while (at != to && !atLeast(at->progress, progress_)) {
        ++at;
    }
    if (at != to && at->progress == progress_) {
        return at;
    }
    Layers::iterator layer = newLayer(at, progress_);
    layer->order->initialize();
    return layer;
}

bool CSSSweepLinePassedWaitingList::behindSweep(const ProgressLayer& layer) const
{
    // One lower component is enough: with the sweep at (2,3), a layer (1,9) is behind. current_
    // must not be the end, which layerFor ensures when it is called first.
    return !atLeast(layer.progress, current_->progress);
}

CSS::Node* CSSSweepLinePassedWaitingList::insertNode(const CSS::Key& key, const dbm::zone_t& zone, uint32_t color,
                                                     const SymbolicState& state)
{
    auto* node = static_cast<CSS::PairNode*>(store_->insert(key, zone, color, true));
    // The trace handle and the mark are kept on the node, so that read can put them back when the
    // state is taken out again.
    node->traceHandle = state.storeHandle;
    node->keep = state.mark;
    return node;
}

void CSSSweepLinePassedWaitingList::pushNode(ProgressLayer& layer, SymbolicState* state, const dbm::zone_t& zone,
                                             CSS::Node* node)
{
    if (!layer.order->needsState()) {
        layer.order->push(nullptr, node);
        return;
    }
    // Each queued entry stands for one zone, so an order that looks at states gets a copy with
    // just that zone. The release gives up this method's own reference after the push.
    SymbolicState* copy = state->cloneDiscrete();
    copy->zone = zone;
    layer.order->push(copy, node);
    copy->release();
}

bool CSSSweepLinePassedWaitingList::put(Successor* item)
{
    // The state belongs to this method until it is released or passed on; each return of false has
    // released it first.
    assert(store_ && !layers_.empty());
    SymbolicState* state = item->state;
    if (prunes(state)) {
        state->release();
        return false;
    }
    evaluateProgress(*state);
    // layerFor may move current_ from the end to the first layer, so it has to run before
    // behindSweep reads current_.
    ProgressLayer& layer = *layerFor();
    bool persistent = behindSweep(layer);
    const CSS::Key key = keys_.key(*store_, *state);
    CSS::Iterator it;
    CSS::Node* node = store_->findFirst(key, layer.colors, it);
    while (node != nullptr) {
        // The next node is fetched first, because the switch may take this one out of the colours
        // being searched.
        CSS::Node* next = store_->findNext(it);
        switch (store_->relateAndEliminate(state->zone, key.rank, node)) {
        case 1:
            // The new state replaces a node it covers. If that node was persistent, the
            // replacement must be too, or the layer would forget states it had to keep. The old
            // node may still be queued, so it only loses its colour here and sweep frees it later.
            persistent = persistent || node->color() == layer.persistent;
            store_->setColor(node, 0);
            break;
        case 2:
            state->release();
            return false;
        default:
            break;
        }
        node = next;
    }
    const uint32_t color = persistent ? layer.persistent : layer.transient;
    const dbm::fed_rep_t& rep = state->zone.makeUnique();
    // One node and one queue entry are made per zone of the state, all in the same colour.
    for (const dbm::zone_link_t* cell = rep.head; cell != nullptr; cell = cell->next) {
        pushNode(layer, state, cell->zone, insertNode(key, cell->zone, color, *state));
    }
    next_->put(item);
    return true;
}

bool CSSSweepLinePassedWaitingList::get(SymbolicStateReference*& out)
{
    // The first pass goes from the current layer to the end. Only when it finds nothing does a
    // second one start at the first layer, to reach states queued behind the sweep. If that fails
    // too, current_ stays at the end until the next put or get.
    if (sweep(out)) {
        return true;
    }
    current_ = layers_.begin();
    return sweep(out);
}

bool CSSSweepLinePassedWaitingList::sweep(SymbolicStateReference*& out)
{
    while (current_ != layers_.end()) {
        ProgressLayer& layer = *current_;
        CSS::Node* node = nullptr;
        while (layer.order->pop(node)) {
            if (node->color() != 0) {
                currentNode_ = node;
                out = this;
                return true;
            }
            // A later put covered this node while it was queued, so it is skipped and its memory
            // given back.
            store_->freeNode(node);
        }
        // The order is empty: the layer's transient states are all explored
        // and the sweep will not come back to them.
        forgetExplored(layer);
        assert(store_->count(layer.transient) == 0);
        // The first layer stays even when empty, because get and layerFor restart from begin() and
        // need a layer there.
        if (current_ == layers_.begin() || store_->count(layer.persistent) > 0) {
            ++current_;
        } else {
            disposeLayer(layer);
            // erase returns the following layer, so the sweep goes on without a further step.
            current_ = layers_.erase(current_);
            --layerCount_;
        }
    }
    currentNode_ = nullptr;
    return false;
}

int32_t CSSSweepLinePassedWaitingList::read(SymbolicState* state)
{
    // Valid only between a get that returned true and the matching finish, which resets
    // currentNode_.
    const auto* node = static_cast<const CSS::PairNode*>(currentNode_);
    keys_.decode(*store_, node, *state);
    state->mark = node->keep;
    state->storeHandle = node->traceHandle;
    return node->traceHandle;
}

void CSSSweepLinePassedWaitingList::finish(bool drop)
{
    CSS::Node* node = currentNode_;
    currentNode_ = nullptr;
    // The colour may have changed since get: a put in between can cover this very node and set it
    // to 0, and dispose then frees it. A persistent node just loses its reference and stays
    // stored.
    if (node->color() == current_->transient) {
        if (drop) {
            store_->setColor(node, 0);
        } else {
            // Kept until the layer is left; the reference keeps it allocated
            // if a later state removes it from the store first.
            current_->explored.push_back(node);
            return;
        }
    }
    dispose(node);
}

std::size_t CSSSweepLinePassedWaitingList::size()
{
    std::size_t n = 0;
    for (ProgressLayer& layer : layers_) {
        // Nodes covered while waiting remain in their order until popped, so they can still be
        // part of this sum.
        n += layer.order->size();
    }
    return n;
}

uint32_t CSSSweepLinePassedWaitingList::getValue(int32_t id)
{
    switch (id) {
    case 1: {
        uint64_t n = 0;
        for (const ProgressLayer& layer : layers_) {
            n += store_->count(layer.transient) + store_->count(layer.persistent);
        }
        return static_cast<uint32_t>(n);
    }
    case 2:
        return static_cast<uint32_t>(size());
    default:
        throw Bug("Unknown statistics ID");
    }
}

// ---- CHSweepLinePassedWaitingList ----

bool CHSweepLinePassedWaitingList::put(Successor* item)
{
    assert(store_ && !layers().empty());
    SymbolicState* state = item->state;
    if (prunes(state)) {
        state->release();
        return false;
    }
    // From here on the state has a single convex zone, which is what allows one node per discrete
    // part and layer.
    state->zone.hullIfSeveral();
    if (state->zone.isEmpty()) {
        state->release();
        return false;
    }
    evaluateProgress(*state);
    ProgressLayer& layer = *layerFor();
    bool persistent = behindSweep(layer);
    const CSS::Key key = keys_.key(*store_, *state);
    CSS::Iterator it;
    CSS::Node* node = store_->findFirst(key, layer.colors, it);
    while (node != nullptr) {
        CSS::Node* next = store_->findNext(it);
        switch (store_->relateAndEliminate(state->zone, key.rank, node)) {
        case 2:
            state->release();
            return false;
        case 0:
            // Neither zone contains the other, so the state's zone grows to take in the node's.
            // The node is then removed like a covered one, since the new node stands for both.
            store_->hullWithNode(state->zone, node);
            [[fallthrough]];
        default:
            // The colour must be read before it is set to 0, or the persistent mark would be lost.
            persistent = persistent || node->color() == layer.persistent;
            store_->setColor(node, 0);
            break;
        }
        node = next;
    }
    const dbm::zone_t& zone = state->zone.front();
    // The state holds exactly one zone by now, so it is queued itself, without the copies pushNode
    // makes.
    layer.order->push(state, insertNode(key, zone, persistent ? layer.persistent : layer.transient, *state));
    next_->put(item);
    return true;
}

}  // namespace storage
