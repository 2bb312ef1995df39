#ifndef ZORVEL_STORAGE_SWEEP_LINE_LIST_H
#define ZORVEL_STORAGE_SWEEP_LINE_LIST_H

// Sweep-line passed/waiting lists, for systems with progress measures. States
// are grouped in layers by their progress vector (one value per measure of
// the System, in the System's order); the layers are explored in the order of
// the list, and a layer's stored states are forgotten as soon as its order
// runs empty, on the assumption that progress never goes back. A state whose
// vector is not at least the current layer's (lower in some measure) goes
// against that assumption: it is stored in its layer's persistent colour and
// stays stored for good, and get finds it again when the sweep restarts from
// the first layer. A layer other than the first goes away once its order is
// empty and no persistent state of it is left.
//
// Each layer has its own order, made from the prototype of
// "verifier:STATE_ORDER" and given the priority function and randomisation
// the list received, and two colours of the shared store. Lookups touch only
// the nodes of the state's discrete part in its own layer's colours. The
// explored (finished, kept) states of a layer are remembered with the layer
// and keep the store's referenced flag, so forgetting them when the layer's
// order runs empty costs their number, not a walk of the store.
//
// Like every passed/waiting list: put stores, queues and passes on a new
// state (1) or gives a covered or pruned state back to its pool (0); get hands
// out the list itself as the reference to the next state; read and finish act
// on it. These lists cannot enumerate their states (enumerate is null and
// storedSize 0). Properties: "verifier:SYSTEM" (the measures),
// "verifier:COLOR_STATE_SET", "verifier:STATE_ORDER", "verifier:TELEMETRY"
// ("Size" 1, "Load" 2), "verifier:MINCOST" (`int32_t*`), "verifier:PRUNING"
// (`const storage::StateFunction*`), and every key goes on to the orders.
// The store and the order must arrive before initialize, which makes the
// initial layer. Single-threaded.

#include "pipeline/successor.h"
#include "pipeline/telemetry.h"
#include "storage/color_set.h"
#include "storage/css.h"
#include "storage/passed_waiting_list.h"
#include "storage/state_keys.h"
#include "storage/state_order.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class Expression;
class SymbolicState;

namespace storage {

/// One group of stored states of equal progress vector.
struct ProgressLayer
{
    std::vector<int32_t> progress;
    std::unique_ptr<StateOrder<CSS::Node*>> order;
    uint32_t transient = 0;
    uint32_t persistent = 0;
    ColorSet colors;
    /// Explored transient nodes, referenced until the layer forgets them.
    std::vector<CSS::Node*> explored;
};

class CSSSweepLinePassedWaitingList : public PassedWaitingList,
                                      public AbstractTelemetryProvider,
                                      private SymbolicStateReference
{
public:
    using Order = StateOrder<CSS::Node*>;
    using Layers = std::list<ProgressLayer>;
    static constexpr int32_t noCost = 1073741823;
    static constexpr int32_t lowestProgress = -1073741823;

    CSSSweepLinePassedWaitingList();
    ~CSSSweepLinePassedWaitingList() override;

    pipeline::Source<SymbolicStateReference*>* enumerate() override { return nullptr; }
    void setProperty(const char* key, const void* value) override;
    void initialize() override;
    void cleanup() override;
    bool put(Successor* item) override;
    bool get(SymbolicStateReference*& out) override;
    /// Forgets every layer and makes the initial one.
    void clear() override;
    /// Queued states of all layers.
    std::size_t size() override;
    /// 1 stored states, 2 queued states; Bug "Unknown statistics ID" otherwise.
    uint32_t getValue(int32_t id) override;

    const Layers& layers() const { return layers_; }
    std::size_t layerCount() const { return layerCount_; }
    /// The layer the sweep is at (layers().end() past the last).
    Layers::const_iterator currentLayer() const { return current_; }
    const std::vector<std::shared_ptr<Expression>>& measures() const { return measures_; }

protected:
    int32_t read(SymbolicState* state) override;
    void finish(bool drop) override;

    bool prunes(SymbolicState* state) const
    {
        return pruning_ && costBound_ < noCost && pruning_(state) >= costBound_;
    }
    /// The progress vector of the state (in progress_).
    void evaluateProgress(SymbolicState& state);
    /// The layer of progress_, made when absent.
    Layers::iterator layerFor();
    /// Whether the state's layer is behind the sweep (progress went back).
    bool behindSweep(const ProgressLayer& layer) const;
    void pushNode(ProgressLayer& layer, SymbolicState* state, const dbm::zone_t& zone, CSS::Node* node);
    CSS::Node* insertNode(const CSS::Key& key, const dbm::zone_t& zone, uint32_t color, const SymbolicState& state);

    std::shared_ptr<CSS> store_;
    StateKeys keys_;

private:
    Layers::iterator newLayer(Layers::iterator before, const std::vector<int32_t>& progress);
    bool sweep(SymbolicStateReference*& out);
    /// Gives back a node popped from an order that is not handed out.
    void dispose(CSS::Node* node);
    void forgetExplored(ProgressLayer& layer);
    void disposeLayer(ProgressLayer& layer);
    void disposeLayers();

    CSS::Node* currentNode_ = nullptr;
    std::unique_ptr<Order> prototype_;
    std::vector<std::shared_ptr<Expression>> measures_;
    Layers layers_;
    std::size_t layerCount_ = 0;
    Layers::iterator current_;
    int32_t costBound_ = noCost;
    StateFunction pruning_;
    std::vector<int32_t> progress_;
    // The ordering properties, for the orders of layers made later.
    const void* priorityFunction_ = nullptr;
    bool hasPriorityFunction_ = false;
    const void* randomise_ = nullptr;
    bool hasRandomise_ = false;
};

/// One zone per discrete part and layer: the convex hull of what was seen.
class CHSweepLinePassedWaitingList : public CSSSweepLinePassedWaitingList
{
public:
    bool put(Successor* item) override;
};

}  // namespace storage

#endif
