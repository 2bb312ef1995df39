#include "pipeline/component_list.h"

namespace pipeline {

void deleteAll(ComponentList& list)
{
    // Unlink first: a destructor that walks the list again sees it empty.
    ComponentList doomed;
    doomed.swap(list);
    for (Connectable* component : doomed) {
        delete component;
    }
}

void initializeAll(const ComponentList& list)
{
    for (Connectable* component : list) {
        component->initialize();
    }
}

void cleanupAll(const ComponentList& list)
{
    for (Connectable* component : list) {
        component->cleanup();
    }
}

void broadcastProperty(const ComponentList& list, const char* key, const void* value)
{
    for (Connectable* component : list) {
        component->setProperty(key, value);
    }
}

}  // namespace pipeline
