#ifndef ZORVEL_ENGINE_FILTERS_FILTER_CONFIGURATION_H
#define ZORVEL_ENGINE_FILTERS_FILTER_CONFIGURATION_H

// The registry of pipeline components by name. Compound components (the
// reachability search, the deadlock expressions, the expansion filter, the
// liveness and game filters) ask it for their parts by name, so one registry
// decides per query which transition, successor, extrapolation, sorting and
// storage components a whole search uses. Each model checker holds one and
// refills it for every query.
//
// Names are C strings that outlive the registry (in practice literals),
// compared by text. A factory is a plain function of the registry that
// returns a new component owned by the caller; a null factory is allowed and
// makes nothing. The registry keeps no reference to what it made.

#include "base/exceptions.h"
#include "pipeline/connectable.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

class FilterConfiguration
{
public:
    using ComponentFactory = pipeline::Connectable* (*)(const FilterConfiguration* configuration);
    using ResourceFactory = std::shared_ptr<void> (*)(const FilterConfiguration* configuration);

    /// The default entries: the extrapolation, delay, expand, successor,
    /// transition, trace-store, copy, query, expansion, canonize and
    /// reachability components.
    FilterConfiguration();

    /// Inserts or replaces the entry.
    void setFactory(const char* name, ComponentFactory factory) { components[name] = factory; }
    /// The name gets the factory of `existing`; a missing `existing` is first
    /// entered with a null factory, so both names then make nothing.
    void alias(const char* name, const char* existing)
    {
        ComponentFactory factory = components[existing];
        components[name] = factory;
    }
    void remove(const char* name) { components.erase(name); }
    /// A new component, or null when the name is missing or its factory null.
    pipeline::Connectable* create(const char* name) const;
    ComponentFactory getFactory(const char* name) const;

    void setResourceFactory(const char* name, ResourceFactory factory) { resources[name] = factory; }
    /// Empty when there is no non-null factory.
    std::shared_ptr<void> createResource(const char* name) const;

private:
    struct TextLess
    {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };

    std::map<const char*, ComponentFactory, TextLess> components;
    std::map<const char*, ResourceFactory, TextLess> resources;
};

/// The component of `name` as a T: null when the registry makes nothing; Bug
/// when what it makes is no T (the component is deleted first).
template <class T>
T* createComponent(const FilterConfiguration& configuration, const char* name)
{
    pipeline::Connectable* component = configuration.create(name);
    if (component == nullptr) {
        return nullptr;
    }
    if (T* typed = dynamic_cast<T*>(component)) {
        return typed;
    }
    delete component;
    throw Bug(std::string{"Component of the wrong kind registered as "} + name);
}

#endif
