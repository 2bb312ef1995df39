#ifndef ZORVEL_STORAGE_STATE_ORDER_H
#define ZORVEL_STORAGE_STATE_ORDER_H

// State orders: which waiting state a passed/waiting list hands out next.
// QueueOrder is first in, first out (breadth first), StackOrder last in,
// first out (depth first), PriorityOrder smallest priority first, and among
// equal priorities the element pushed last (or, randomised, either end at
// random). Elements are small values (a store node reference, or the
// bit-state triple) kept in ring buffers, so no push allocates a node.
//
// The state given to push serves only to compute a priority: no order keeps
// it. Queue and stack orders never look at it (needsState() is false), so the
// lists skip making one and pass null. A PriorityOrder must have received
// "verifier:PRIORITYFUNCTION" (a `const storage::StateFunction*`) before its
// first push; "verifier:RANDOMISE" with any non-null value randomises ties.

#include "pipeline/connectable.h"
#include "pipeline/property_keys.h"
#include "storage/ring_deque.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <utility>

class SymbolicState;

namespace storage {

/// A function of a symbolic state: the priority function of the priority
/// orders and the pruning (cost) function of the passed/waiting lists.
using StateFunction = std::function<int32_t(SymbolicState*)>;

template <class T>
class StateOrder : public pipeline::Connectable
{
public:
    virtual void push(SymbolicState* state, const T& element) = 0;
    /// False (out untouched) when empty.
    virtual bool pop(T& out) = 0;
    virtual uint64_t size() = 0;
    /// Drops the elements `drop` holds for; the others keep their order.
    virtual void removeIf(const std::function<bool(const T&)>& drop) = 0;
    /// A new empty order of the same class, without priority function or randomisation.
    virtual StateOrder* makeEmpty() = 0;

    /// Whether push reads its state.
    bool needsState() const { return needsState_; }

protected:
    explicit StateOrder(bool needsState): needsState_(needsState) {}

private:
    const bool needsState_;
};

template <class T>
class QueueOrder final : public StateOrder<T>
{
public:
    QueueOrder(): StateOrder<T>(false) {}
    void push(SymbolicState*, const T& element) override { elements_.pushBack(element); }
    bool pop(T& out) override
    {
        if (elements_.empty()) {
            return false;
        }
        out = elements_.popFront();
        return true;
    }
    uint64_t size() override { return elements_.size(); }
    void removeIf(const std::function<bool(const T&)>& drop) override { elements_.removeIf(drop); }
    StateOrder<T>* makeEmpty() override { return new QueueOrder(); }

private:
    RingDeque<T> elements_;
};

template <class T>
class StackOrder final : public StateOrder<T>
{
public:
    StackOrder(): StateOrder<T>(false) {}
    void push(SymbolicState*, const T& element) override { elements_.pushBack(element); }
    bool pop(T& out) override
    {
        if (elements_.empty()) {
            return false;
        }
        out = elements_.popBack();
        return true;
    }
    uint64_t size() override { return elements_.size(); }
    void removeIf(const std::function<bool(const T&)>& drop) override { elements_.removeIf(drop); }
    StateOrder<T>* makeEmpty() override { return new StackOrder(); }

private:
    RingDeque<T> elements_;
};

template <class T>
class PriorityOrder final : public StateOrder<T>
{
public:
    PriorityOrder(): StateOrder<T>(true) {}

    void setProperty(const char* key, const void* value) override
    {
        if (key == pipeline::keys::PRIORITYFUNCTION) {
            const auto* function = static_cast<const StateFunction*>(value);
            priority_ = function != nullptr ? *function : StateFunction();
        } else if (key == pipeline::keys::RANDOMISE) {
            randomise_ = value != nullptr;
        }
    }

    void push(SymbolicState* state, const T& element) override
    {
        RingDeque<T>& bucket = buckets_[priority_(state)];
        ++total_;
        if (randomise_ && (std::rand() & 1) != 0) {
            bucket.pushBack(element);
        } else {
            bucket.pushFront(element);
        }
    }

    bool pop(T& out) override
    {
        if (total_ == 0) {
            return false;
        }
        --total_;
        auto first = buckets_.begin();
        out = first->second.popFront();
        if (first->second.empty()) {
            buckets_.erase(first);
        }
        return true;
    }

    uint64_t size() override { return total_; }
    void removeIf(const std::function<bool(const T&)>& drop) override
    {
        for (auto bucket = buckets_.begin(); bucket != buckets_.end();) {
            total_ -= bucket->second.size();
            bucket->second.removeIf(drop);
            total_ += bucket->second.size();
            bucket = bucket->second.empty() ? buckets_.erase(bucket) : std::next(bucket);
        }
    }
    StateOrder<T>* makeEmpty() override { return new PriorityOrder(); }

    std::size_t bucketCount() const { return buckets_.size(); }
    bool randomised() const { return randomise_; }

private:
    uint64_t total_ = 0;
    std::map<int32_t, RingDeque<T>> buckets_;
    bool randomise_ = false;
    StateFunction priority_;
};

/// The order of a state-order kind (0 queue, 1 stack, 2 priority); null for others.
template <class T>
StateOrder<T>* makeStateOrder(int32_t kind)
{
    switch (kind) {
    case 0:
        return new QueueOrder<T>();
    case 1:
        return new StackOrder<T>();
    case 2:
        return new PriorityOrder<T>();
    default:
        return nullptr;
    }
}

/// The state-order kind of a search-order option: 0 gives 0; 1, 2 and 4 give
/// 1; 3 and 5 give 2; above 5 Bug "Order not supported".
int32_t stateOrderKind(int32_t searchOrder);

}  // namespace storage

#endif
