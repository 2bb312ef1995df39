/*
 * Keeps the search tree as a deque of (element, parent) records and reads a trace by climbing
 * parent links from a record. Each step pushes its element to the front, so the finished trace
 * runs from the oldest transition to the newest. A record's number is its index, which is why only
 * the last one can be dropped.
 */
#include "engine/trace/trace_store.h"

#include "base/exceptions.h"

#include <algorithm>

namespace {

/// Parents precede their children; anything else is a corrupted record.
void checkParent(const MemoryTraceStore::Record& record, int32_t number)
{
    // A parent below the record's own number makes the climb strictly descend, so it must end.
    if (record.parent < -1 || record.parent >= number) {
        throw Bug{"Invalid trace id"};
    }
}

}  // namespace

int32_t MemoryTraceStore::add(const void* element, int32_t parent)
{
    records.push_back(Record{element, parent});
    return static_cast<int32_t>(records.size() - 1);
}

void MemoryTraceStore::removeLast()
{
    if (!records.empty()) {
        records.pop_back();
    }
}

std::shared_ptr<Trace> MemoryTraceStore::getTrace(int32_t id)
{
    if (id == -1) {
        return std::make_shared<NullTrace>();
    }
    if (id < 0 || static_cast<std::size_t>(id) >= records.size()) {
        throw Bug{"Invalid trace id"};
    }
    auto trace = std::make_shared<MTSTrace>();
    // Stops at the root before reading its element: with parents -1, 0, 1, id 2 yields the
    // elements of records 1 and 2.
    for (int32_t r = id; records[r].parent != -1; r = records[r].parent) {
        checkParent(records[r], r);
        trace->elements.push_front(records[r].element);
    }
    trace->rewind();
    return trace;
}

std::shared_ptr<Trace> MemoryTraceStore::getTrace(int32_t from, int32_t to)
{
    const auto count = static_cast<int64_t>(records.size());
    if (from == to || to == -1 || std::max<int64_t>(from, to) >= count || to < 0) {
        return std::make_shared<NullTrace>();
    }
    auto trace = std::make_shared<MTSTrace>();
    for (int32_t r = to; r != from; r = records[r].parent) {
        if (records[r].parent == -1) {
            throw Bug{"Invalid arguments in call to MemoryTraceStore::createTrace"};
        }
        checkParent(records[r], r);
        trace->elements.push_front(records[r].element);
    }
    trace->rewind();
    return trace;
}
