#ifndef ZORVEL_STORAGE_WAITING_STACK_H
#define ZORVEL_STORAGE_WAITING_STACK_H

// The pending successors of the liveness checker's depth-first search: each
// entry is a state on the search stack with one transition still to be taken
// from it (interned, so every transition has one shared copy) and the guard
// that confines it. Entries come out last in, first out, so the pending
// transitions of the deepest state come first. The stack never owns the
// states: the search stack does, and outlives every entry naming them; the
// guard references are the entries' own.
//
// put of a successor with the empty transition (the end marker of a state's
// transitions) stores nothing. Entries are copied by value into a deque, so
// nothing is allocated per entry beyond the deque's block growth; clear keeps
// one block. "Waiting stack" "Load" (id 2) reports the size. Single-threaded.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "pipeline/telemetry.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace storage {

class WaitingStack : public pipeline::Buffer<Successor, Successor>, public AbstractTelemetryProvider
{
public:
    WaitingStack() = default;

    void setProperty(const char* key, const void* value) override;
    /// Always true.
    bool put(Successor* item) override;
    /// The top entry moved into out; false (out untouched) when empty.
    bool get(Successor& out) override;
    std::size_t size() override { return entries_.size(); }
    void clear() override;
    /// 2 the size; Bug "Unknown telemetry ID" otherwise.
    uint32_t getValue(int32_t id) override;

private:
    std::deque<Successor> entries_;
};

}  // namespace storage

#endif
