#ifndef ZORVEL_ENGINE_TRACE_TRACE_STORE_H
#define ZORVEL_ENGINE_TRACE_TRACE_STORE_H

// The tree of the transitions that produced the stored states of a search.
// Each record is (element, parent record); records are numbered densely from
// 0 and never renumbered; the root is an artificial record without element
// whose parent is -1. A state carries its record number (its trace id), so
// the path from the root to that record, read as a list of elements, is the
// state's symbolic trace. Filled by the TraceStoreFilter while a query runs;
// one store per query that asks for a trace. Held by std::shared_ptr.

#include "engine/trace/trace.h"

#include <cstdint>
#include <deque>
#include <memory>

class TraceStore : public std::enable_shared_from_this<TraceStore>
{
public:
    virtual ~TraceStore() = default;
    /// A new record; answers its number.
    virtual int32_t add(const void* element, int32_t parent) = 0;
    /// Drops the record added last.
    virtual void removeLast() = 0;
    /// The elements from the root to record `id`; -1 gives the empty trace.
    virtual std::shared_ptr<Trace> getTrace(int32_t id) = 0;
    /// The elements of the path from record `from` (excluded) to record `to`.
    virtual std::shared_ptr<Trace> getTrace(int32_t from, int32_t to) = 0;
};

class MemoryTraceStore : public TraceStore
{
public:
    struct Record
    {
        const void* element;
        int32_t parent;
    };

    /// The number of records before the call.
    int32_t add(const void* element, int32_t parent) override;
    void removeLast() override;
    /// -1: a NullTrace. An id that names no record: Bug "Invalid trace id".
    std::shared_ptr<Trace> getTrace(int32_t id) override;
    /// Empty when from equals to, when to is -1 or when either lies past the
    /// records; Bug "Invalid arguments in call to MemoryTraceStore::createTrace"
    /// when `from` is not an ancestor of `to`.
    std::shared_ptr<Trace> getTrace(int32_t from, int32_t to) override;

    std::size_t size() const { return records.size(); }

    std::deque<Record> records;
};

#endif
