/*
 * Records search results and reports them to target through properties; a state handed to a sink
 * is either held or released.
 */
#include "engine/stop_sinks.h"

#include "pipeline/property_keys.h"
#include "system/symbolic_state.h"

StopSink::StopSink(pipeline::Connectable* target, CostFunction cost): target{target}, costOf{cost} {}

StopSink::~StopSink()
{
    drop();
}

void StopSink::drop()
{
    if (held) {
        held->release();
        held = nullptr;
    }
}

bool StopSink::put(Successor* item)
{
    if (!item) {
        drop();
        return false;
    }
    drop();
    held = item->state;
    if (costOf) {
        bestCost = costOf(held);
    }
    // ReachabilityFilter only notes the stop, so the state can still follow before its loop
    // reacts.
    target->setProperty(pipeline::keys::STOP, "Stopped by StopSink");
    target->setProperty(pipeline::keys::REACHEDSTATE, held);
    return true;
}

MinCostSink::MinCostSink(pipeline::Connectable* target, CostFunction cost): StopSink{target, cost}
{
    // The base class starts at 0, which no non-negative cost could undercut.
    bestCost = noCost;
    target->setProperty(pipeline::keys::MINCOST, &bestCost);
}

bool MinCostSink::put(Successor* item)
{
    if (!item) {
        // The trace check found the goal spurious: neither the state nor its
        // cost may bound the rest of the search.
        drop();
        bestCost = noCost;
        target->setProperty(pipeline::keys::MINCOST, &bestCost);
        return false;
    }
    const int32_t cost = costOf(item->state);
    // Strictly less: with costs 7, 5, 5 the second state stays held and the third is released.
    if (cost < bestCost) {
        bestCost = cost;
        target->setProperty(pipeline::keys::MINCOST, &bestCost);
        drop();
        held = item->state;
    } else {
        item->state->release();
    }
    return true;
}

bool TraceStopSink::put(trace_t* item)
{
    // The result is stored before STOP, so it is readable once target reacts.
    foundTrace = true;
    received = *item;
    target->setProperty(pipeline::keys::STOP, "Stopped by TraceStopSink");
    return true;
}
