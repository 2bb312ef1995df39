#ifndef ZORVEL_PIPELINE_COMPOUND_FILTER_H
#define ZORVEL_PIPELINE_COMPOUND_FILTER_H

// A filter made of inner components that it owns. `put` stays abstract: a
// compound routes its item into its inner chain, whose last component is
// connected to the compound's own `next`. `initialize`, `cleanup` and
// `setProperty` reach every inner component, from the one added last to the
// one added first. A subclass that overrides `initialize` wires its inner
// components and then calls the base; one that overrides `setProperty` takes
// the keys it needs and still calls the base, so every component sees every
// property.

#include "pipeline/component_list.h"
#include "pipeline/connectable.h"

namespace pipeline {

template <class In, class Out>
class CompoundFilter : public AbstractFilter<In, Out>
{
public:
    CompoundFilter() = default;
    CompoundFilter(const CompoundFilter&) = delete;
    CompoundFilter& operator=(const CompoundFilter&) = delete;
    ~CompoundFilter() override { deleteAll(components); }

    void initialize() override { initializeAll(components); }
    void cleanup() override { cleanupAll(components); }
    void setProperty(const char* key, const void* value) override { broadcastProperty(components, key, value); }

    /// Takes an inner component over and gives it back.
    template <class C>
    C* add(C* component)
    {
        return addComponent(components, component);
    }

    ComponentList components;
};

}  // namespace pipeline

#endif
