#ifndef ZORVEL_ENGINE_TRACE_TRACE_STORE_FILTER_H
#define ZORVEL_ENGINE_TRACE_TRACE_STORE_FILTER_H

// The filter that records each successor in the query's trace store: a new
// record (the successor's transition, the record of the state it came from)
// whose number becomes the state's trace id. A successor refused further
// down has its record removed at once; the pipeline is synchronous, so the
// record removed is always the one this put added. Without a store (no
// "verifier:TRACESTORE" yet) items only pass through.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"

class TraceStore;

class TraceStoreFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    /// "verifier:TRACESTORE" with a non-null TraceStore*: the store. Other
    /// keys and a null value are ignored.
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;

    TraceStore* store{nullptr};  ///< not owned
};

#endif
