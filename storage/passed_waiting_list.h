#ifndef ZORVEL_STORAGE_PASSED_WAITING_LIST_H
#define ZORVEL_STORAGE_PASSED_WAITING_LIST_H

// Passed/waiting lists: the memory of a forward symbolic search. put compares
// a Successor's state with the stored states; a new state is stored, queued in
// the list's state order and passed downstream (1: the list no longer owns
// it); a covered one goes back to its System's pool (0). get hands out a
// SymbolicStateReference to the next waiting state, valid until its finish or
// the next get; read fills a pooled state from it, finish(drop) forgets it
// (drop) or keeps it as passed.
//
// Every list here is a CompoundPassedWaitingList: it owns the state orders it
// makes on "verifier:STATE_ORDER" (an `int32_t*`: 0 queue, 1 stack, 2
// priority; an order replaced later stays owned until the list goes) and
// forwards every property to them. The store comes from
// "verifier:COLOR_STATE_SET" (a `CSS*` held by std::shared_ptr); a list takes
// colours of its own and sees only its nodes. A list is usable after both.
//
// CSSPassedWaitingList stores each zone as a store node with the trace handle
// (in the node's pair, which nodes go without when "verifier:TRACESTORE" says
// there is no trace store: handles then read -1) and the keep flag (in the
// bit of the colour word that belongs to the holder), in its waiting colour
// while queued and its passed colour after finish (dropping the meta
// variables). CHPassedWaitingList keeps one convex hull per discrete part.
// CSSBitStateHashingPassedWaitingList keeps only the waiting states as nodes
// and the explored ones as bits of a table of 2^n bits ("verifier:PASSEDSIZE",
// a `uint32_t*`, 5 to 32, made by the first put).
//
// Cost pruning: with a pruning function ("verifier:PRUNING", a
// `const storage::StateFunction*`, null for none) and a best cost below
// 0x3fffffff ("verifier:MINCOST", an `int32_t*` read when sent), put refuses
// states whose cost is not below the best cost, and the get after the next
// 1000 gets removes every stored node whose cost is not below it.
//
// Ownership of nodes: the order holds node references with the store's
// referenced flag set. A node that the store removes while it is queued stays
// allocated with colour 0 until the get that pops it gives it back; the node
// handed out by get is the list's until finish. The one-zone copy of a state
// that push receives is made only for orders that read it (priority).
// Single-threaded.

#include "pipeline/component_list.h"
#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "pipeline/telemetry.h"
#include "storage/color_set.h"
#include "storage/css.h"
#include "storage/state_keys.h"
#include "storage/state_order.h"

#include <cstdint>
#include <memory>
#include <vector>

class SymbolicState;
class System;

namespace storage {

/// One stored state handed out by a list or an enumeration.
class SymbolicStateReference
{
public:
    virtual ~SymbolicStateReference() = default;
    /// Overwrites the pooled state with the stored discrete part, zone, keep
    /// flag and (where stored) trace handle; returns the trace handle, or the
    /// keep flag for the bit-state list.
    virtual int32_t read(SymbolicState* state) = 0;
    /// Once after exploring the state: drop forgets it, otherwise it stays passed.
    virtual void finish(bool drop) = 0;
};

class PassedWaitingList : public pipeline::Generator<Successor>,
                          public pipeline::Buffer<Successor, SymbolicStateReference*>
{
public:
    void connect(pipeline::Sink<Successor>* next) override { next_ = next; }
    /// A source over every stored state (passed and waiting) that the caller
    /// deletes; null when the list cannot enumerate.
    virtual pipeline::Source<SymbolicStateReference*>* enumerate() = 0;
    /// Stored states, passed and waiting (the buffer's size counts the waiting ones).
    virtual uint64_t storedSize() { return 0; }
    /// Stores the state's zones again and queues it (the state stays the caller's).
    virtual void reopen(SymbolicState* state) {}
    /// Forgets the stored node of the state's discrete part.
    virtual void forget(SymbolicState* state) {}

protected:
    pipeline::Sink<Successor>* next_ = nullptr;
};

/// A list that owns pipeline components (its state orders) and forwards
/// every property, initialize and cleanup to them.
class CompoundPassedWaitingList : public PassedWaitingList
{
public:
    ~CompoundPassedWaitingList() override;
    void setProperty(const char* key, const void* value) override;
    void initialize() override;
    void cleanup() override;

protected:
    pipeline::ComponentList components_;
};

class CSSPassedWaitingList : public CompoundPassedWaitingList,
                             public AbstractTelemetryProvider,
                             private SymbolicStateReference
{
public:
    using Order = StateOrder<CSS::Node*>;
    static constexpr int32_t noCost = 0x3fffffff;
    static constexpr int32_t prunePeriod = 1000;

    /// Enumeration of a list's stored states; must not outlive the list.
    class Enum : public pipeline::Source<SymbolicStateReference*>, private SymbolicStateReference
    {
    public:
        explicit Enum(CSSPassedWaitingList& list);
        bool get(SymbolicStateReference*& out) override;
        int32_t read(SymbolicState* state) override;
        void finish(bool drop) override {}

    private:
        CSSPassedWaitingList& list_;
        CSS::Iterator iterator_;
        CSS::Node* current_ = nullptr;
    };

    CSSPassedWaitingList();
    ~CSSPassedWaitingList() override;

    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;
    bool get(SymbolicStateReference*& out) override;
    void clear() override;
    /// Waiting states.
    std::size_t size() override;
    uint64_t storedSize() override;
    pipeline::Source<SymbolicStateReference*>* enumerate() override;
    /// 1 stored states, 2 waiting states; Bug "Unknown statistics ID" otherwise.
    uint32_t getValue(int32_t id) override;

    uint32_t passedColor() const { return passed_; }
    uint32_t waitingColor() const { return waiting_; }
    Order* order() const { return order_; }
    /// The gets left before the next prune pass; -1 when none is due.
    int32_t pruneCountdown() const { return pruneCountdown_; }
    int32_t bestCost() const { return bestCost_; }

protected:
    int32_t read(SymbolicState* state) override;
    void finish(bool drop) override;
    /// Writes the node's state, keep flag and trace handle into the state;
    /// returns the handle.
    int32_t readNode(const CSS::Node* node, SymbolicState* state);

    bool prunes(SymbolicState* state) const
    {
        return pruning_ && bestCost_ <= noCost - 1 && pruning_(state) >= bestCost_;
    }
    /// Gives back a node popped from the order that is not handed out.
    void dispose(CSS::Node* node);
    /// Queues a stored node; the state serves the priority function only.
    void push(SymbolicState* state, const dbm::zone_t& zone, CSS::Node* node);
    /// Takes the nodes removed from the store out of the order and gives them back.
    void purgeRemoved();
    void prunePass();
    /// Stores one zone in the waiting colour with the state's trace handle
    /// and keep flag.
    CSS::Node* insertWaiting(const CSS::Key& key, const dbm::zone_t& zone, const SymbolicState& state);

    std::shared_ptr<CSS> store_;
    Order* order_ = nullptr;
    CSS::Node* current_ = nullptr;
    ColorSet colors_;
    uint32_t passed_ = 0;
    uint32_t waiting_ = 0;
    System* system_ = nullptr;
    StateFunction pruning_;
    int32_t pruneCountdown_ = -1;
    int32_t bestCost_ = noCost;
    /// The order's size past which a push may purge it: twice what the last
    /// purge left, so that purging costs O(1) a push.
    static constexpr uint64_t PURGE_FLOOR = 4096;
    uint64_t purgeAbove_ = PURGE_FLOOR;
    /// Nodes keep the trace handle in the pair; without a trace store
    /// ("verifier:TRACESTORE" null) they go without it.
    bool pairs_ = true;
    StateKeys keys_;
};

class CHPassedWaitingList : public CSSPassedWaitingList
{
public:
    bool put(Successor* item) override;
    void reopen(SymbolicState* state) override;
    void forget(SymbolicState* state) override;
};

/// The element of the bit-state list's order.
struct BitStateElement
{
    uint32_t bit;
    int32_t keep;
    CSS::Node* node;
};

class CSSBitStateHashingPassedWaitingList : public CompoundPassedWaitingList,
                                            public AbstractTelemetryProvider,
                                            private SymbolicStateReference
{
public:
    using Order = StateOrder<BitStateElement>;
    static constexpr uint32_t defaultBits = 27;
    static constexpr int32_t noCost = 0x3fffffff;

    ~CSSBitStateHashingPassedWaitingList() override;

    void setProperty(const char* key, const void* value) override;
    void initialize() override;
    bool put(Successor* item) override;
    bool get(SymbolicStateReference*& out) override;
    void clear() override;
    /// Waiting states.
    std::size_t size() override;
    /// Null: explored states are bits.
    pipeline::Source<SymbolicStateReference*>* enumerate() override { return nullptr; }
    /// 1 waiting states; Bug "Unknown statistics ID" otherwise.
    uint32_t getValue(int32_t id) override;

    uint32_t bits() const { return bits_; }
    const std::vector<uint32_t>& table() const { return table_; }
    uint32_t waitingColor() const { return waiting_; }
    Order* order() const { return order_; }

private:
    int32_t read(SymbolicState* state) override;
    void finish(bool drop) override;

    std::shared_ptr<CSS> store_;
    uint32_t bits_ = defaultBits;
    std::vector<uint32_t> table_;
    Order* order_ = nullptr;
    BitStateElement current_{0, 0, nullptr};
    int32_t bestCost_ = noCost;
    StateFunction pruning_;
    uint32_t waiting_ = 0;
    ColorSet colors_;
    StateKeys keys_;
};

}  // namespace storage

#endif
