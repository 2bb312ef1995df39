#ifndef ZORVEL_PIPELINE_CONNECTABLE_H
#define ZORVEL_PIPELINE_CONNECTABLE_H

// The component framework of every exploration. A pipeline is a chain of
// components; `put` on the first runs the whole downstream chain to
// completion before it returns, and its answer travels back up. Nothing is
// queued between components: items wait only inside buffers (waiting lists),
// so a search loop alternates `get` on a buffer and `put` into the chain.
//
// Items pass by pointer. A component that keeps an item beyond the call
// copies it or takes it over by the rules of the item type. A run is:
// `setProperty` for every setting the run needs, `initialize`, one or more
// `put`, `cleanup` (also when the run ends by an exception), then deletion by
// the owner. `next` links are never owned.
//
// `Connectable` is a virtual base of sinks and sources, so a component that
// is a sink of several types, or a sink and a source, has one `Connectable`
// part and receives each property once.

#include <cstddef>
#include <memory>

namespace pipeline {

/// Base of every component: configuration and run bracketing.
class Connectable
{
public:
    virtual ~Connectable() = default;
    /// Prepares a run (tables, inner wiring). Default: nothing.
    virtual void initialize() {}
    /// Drops per-run data after a run. Default: nothing.
    virtual void cleanup() {}
    /// One configuration property. The key is compared by address with the
    /// constants of property_keys.h; unknown keys are ignored.
    virtual void setProperty(const char* key, const void* value) {}
};

/// A component that accepts items.
template <class T>
class Sink : public virtual Connectable
{
public:
    /// True when the item was taken or passed on, false when it was refused
    /// or dropped; what refusal means is the component's own business.
    virtual bool put(T* item) = 0;
};

/// A component that hands items out.
template <class T>
class Source : public virtual Connectable
{
public:
    /// Moves the next item into `out`; false when there is none.
    virtual bool get(T& out) = 0;
};

/// The output side of a component. `adapter` is an adapter sink that the
/// component may make for its own wiring; the generator owns it, and a
/// component that wires itself again replaces it (deleting the old one).
template <class T>
class Generator
{
public:
    virtual ~Generator() = default;
    /// Sets the downstream neighbour.
    virtual void connect(Sink<T>* next) = 0;

    std::unique_ptr<Connectable> adapter;
};

/// A sink of In that generates Out.
template <class In, class Out>
class Filter : public Sink<In>, public Generator<Out>
{};

/// A filter with one downstream neighbour. A filter passes an item on with
/// `next->put` and usually answers what that call answered.
template <class In, class Out>
class AbstractFilter : public Filter<In, Out>
{
public:
    void connect(Sink<Out>* target) override { next = target; }

    Sink<Out>* next = nullptr;  ///< not owned; null until connected
};

/// A sink of In that stores what it is given and hands it out as Out.
template <class In, class Out>
class Buffer : public Sink<In>, public Source<Out>
{
public:
    virtual std::size_t size() = 0;
    /// Drops every stored item together with what the items own.
    virtual void clear() = 0;
};

}  // namespace pipeline

#endif
