#ifndef ZORVEL_ENGINE_TRACE_TRACE_H
#define ZORVEL_ENGINE_TRACE_TRACE_H

// Diagnostic traces. A trace is a list of transitions, not of states: the
// states are rebuilt by replaying it (engine/trace/path.h). An element is an
// untyped constant pointer; every store of this system keeps the transitions
// of successors (`Edge* const*`, see system/edge_vector.h) in it.
//
// A trace is read with: rewind; while not atEnd: use current, then next.
// Traces taken from a store are independent copies that stay valid after the
// store is gone. Always held by std::shared_ptr.

#include <cstdint>
#include <deque>
#include <memory>

class Trace : public std::enable_shared_from_this<Trace>
{
public:
    virtual ~Trace() = default;
    /// Goes to the first element.
    virtual void rewind() = 0;
    /// Goes to the following element.
    virtual void next() = 0;
    virtual uint32_t size() const = 0;
    /// The element at the current position (only when not atEnd).
    virtual const void* current() const = 0;
    /// True when the position is past the last element.
    virtual bool atEnd() const = 0;

    /// `b` when `a` is empty, else `a` when `b` is empty, else a new
    /// concatenation of both (read one after the other, nothing merged).
    static std::shared_ptr<Trace> concat(const std::shared_ptr<Trace>& a, const std::shared_ptr<Trace>& b);
};

/// The empty trace; its current element is the shared empty transition.
class NullTrace : public Trace
{
public:
    void rewind() override {}
    void next() override {}
    uint32_t size() const override { return 0; }
    const void* current() const override;
    bool atEnd() const override { return true; }
};

/// A trace over its own list of elements, first element first.
class MTSTrace : public Trace
{
public:
    MTSTrace() : position{elements.begin()} {}
    MTSTrace(const MTSTrace&) = delete;
    MTSTrace& operator=(const MTSTrace&) = delete;

    void rewind() override { position = elements.begin(); }
    void next() override
    {
        if (position != elements.end()) {
            ++position;
        }
    }
    uint32_t size() const override { return static_cast<uint32_t>(elements.size()); }
    /// At the end: the shared empty transition, like the empty trace.
    const void* current() const override;
    bool atEnd() const override { return position == elements.end(); }

    /// Filled by the store, then rewound.
    std::deque<const void*> elements;
    std::deque<const void*>::iterator position;
};

/// Two traces read one after the other. A side without elements is skipped,
/// so `current` is valid whenever `atEnd` is false.
class ConcatTrace : public Trace
{
public:
    ConcatTrace(std::shared_ptr<Trace> first, std::shared_ptr<Trace> second);

    void rewind() override;
    void next() override;
    uint32_t size() const override { return first->size() + second->size(); }
    const void* current() const override { return active->current(); }
    bool atEnd() const override { return active == nullptr; }

    std::shared_ptr<Trace> first;
    std::shared_ptr<Trace> second;
    /// The trace being read; null past the end of `second`.
    Trace* active;

private:
    /// Moves past sides that are at their end.
    void settle();
};

#endif
