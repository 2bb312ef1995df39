#ifndef ZORVEL_CDD_NODE_STORE_H
#define ZORVEL_CDD_NODE_STORE_H

// Allocators of the package (internal): made, grown by levels, collected and
// freed by the kernel's life cycle.

#include "cdd/package.h"

#include <cstddef>
#include <cstdint>

namespace cdd::detail {

/// An allocator of nodes of nodeSize bytes (width pairs; 0 for boolean
/// nodes) with its first page, whose first slot is the zeroed sentinel.
/// std::bad_alloc when no page can be committed.
Allocator* makeAllocator(uint32_t nodeSize, uint32_t width);

/// Frees the tables and pages and the allocator itself (null is ignored).
void freeAllocator(Allocator* a);

/// Adds `added` empty unique-table entries to every allocator.
void growLevelTables(std::size_t added);

/// The forced pass: caches cleaned, then every allocator with at most 5 %
/// free slots and more than a fifth dead is collected.
void forceCollection();

}  // namespace cdd::detail

#endif
