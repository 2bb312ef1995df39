#ifndef ZORVEL_PIPELINE_COMPONENT_LIST_H
#define ZORVEL_PIPELINE_COMPONENT_LIST_H

// The components a pipeline builder owns. Adding puts a component at the
// front, so every walk runs from the component added last to the one added
// first; the four functions below are the only walks. The list owns its
// components, but only `deleteAll` frees them: whoever keeps a list (a
// compound filter, the trace path search, the server's successor
// computation) calls it when the pipeline goes.

#include "pipeline/connectable.h"

#include <forward_list>

namespace pipeline {

using ComponentList = std::forward_list<Connectable*>;

/// Takes `component` over at the front of the list and gives it back.
template <class C>
C* addComponent(ComponentList& list, C* component)
{
    list.push_front(component);
    return component;
}

/// Deletes every component in list order and empties the list.
void deleteAll(ComponentList& list);
/// `initialize` on every component in list order.
void initializeAll(const ComponentList& list);
/// `cleanup` on every component in list order.
void cleanupAll(const ComponentList& list);
/// `setProperty` on every component in list order.
void broadcastProperty(const ComponentList& list, const char* key, const void* value);

}  // namespace pipeline

#endif
