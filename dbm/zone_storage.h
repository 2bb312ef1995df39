#ifndef ZORVEL_DBM_ZONE_STORAGE_H
#define ZORVEL_DBM_ZONE_STORAGE_H

// Storage of zones: reference-counted blocks that hold one closed non-empty
// matrix and its minimal-graph cache, recycled through per-dimension free
// lists, and the intern table that lets equal zones share one block.
//
// The zone library starts on first use, in this order: the intern table, the
// storage with its shared unit zone (dimension 1), then whatever is built on
// them. Its state is constant-initialised, so no order of static
// initialisation can reach it half-built. At exit the unit zone is released
// and the free blocks, the free-list array and the buckets are freed; a block
// released after that goes straight back to the system. Single-threaded.

#include "dbm/dbm.h"
#include "dbm/dimension.h"
#include "dbm/minimal_graph.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace dbm {

class zone_t;

/// One storage block. The matrix (d*d bounds) and the graph bits
/// (graphWords(d) words) follow the fields in the same allocation.
/// Invariants: the matrix is closed and non-empty; edgeCount is -1 after every
/// change of the matrix; INTERNED is set exactly while the block is linked in
/// the intern table, and an interned matrix is never written in place (its
/// graph cache may still be filled).
struct zone_rep_t
{
    /// Next block of the intern chain, or of the free list while free.
    zone_rep_t* next;
    /// The pointer that points at this block in its intern chain.
    zone_rep_t** back;
    /// Bits 0-14 dimension, 15-30 the same bits of the zone's hash (while
    /// interned), 31 INTERNED.
    uint32_t header;
    uint32_t refCount;
    /// Edges of the cached minimal graph; -1 = not computed.
    int64_t edgeCount;

    static constexpr uint32_t DIMENSION_MASK = 0x7fff;
    static constexpr uint32_t HASH_MASK = 0x7fff8000;
    static constexpr uint32_t INTERNED = 0x80000000;

    uint32_t dimension() const { return header & DIMENSION_MASK; }
    bool isInterned() const { return (header & INTERNED) != 0; }

    raw_bound_t* matrix() { return reinterpret_cast<raw_bound_t*>(this + 1); }
    const raw_bound_t* matrix() const { return reinterpret_cast<const raw_bound_t*>(this + 1); }

    uint32_t* graphBits() { return reinterpret_cast<uint32_t*>(matrix() + std::size_t{dimension()} * dimension()); }

    /// The minimal graph of the matrix, computed on first use (O(d^3)) and
    /// kept; count receives its edge count. The graph must not be written.
    const uint32_t* minGraphBits(uint64_t& count);

    /// Takes over the graph cache of a block of the same dimension and matrix.
    void copyMinGraphFrom(zone_rep_t& other);

    /// Makes an unshared block writable: drops the graph cache and leaves the
    /// intern table.
    inline void prepareInPlace();
};
static_assert(sizeof(zone_rep_t) == 32, "the matrix follows the fields at 8 words");

/// Bytes of a block of a dimension.
constexpr std::size_t zoneRepBytes(uint32_t dim)
{
    return sizeof(zone_rep_t) + sizeof(uint32_t) * (std::size_t{dim} * dim + graphWords(dim));
}

/// Hash of a block's chain position: the stored hash bits.
inline uint32_t chainHash(const zone_rep_t& rep)
{
    return rep.header & zone_rep_t::HASH_MASK;
}

namespace detail {

struct ZoneLibraryState
{
    // The intern table.
    zone_rep_t** buckets;
    uint64_t internedCount;
    uint32_t mask;
    uint32_t shift;
    bool growth;
    // The storage: free lists by dimension, linked through `next`.
    zone_rep_t** freeLists;
    uint32_t freeListCount;
    zone_rep_t* unit;
    bool started;
    bool stopped;
};

extern constinit ZoneLibraryState zoneLibrary;

void startZoneLibrary();
zone_rep_t* allocateZoneRep(uint32_t dim);

}  // namespace detail

/// Storage for a zone of dimension dim (at most MAX_DIMENSION, else
/// std::length_error), taken from its free list or newly allocated, with
/// reference count 1, header dim (private, no hash) and no graph cache. The
/// caller fills the matrix.
inline zone_rep_t* newZoneRep(uint32_t dim)
{
    detail::ZoneLibraryState& state = detail::zoneLibrary;
    if (!state.started) [[unlikely]] {
        detail::startZoneLibrary();
    }
    zone_rep_t* rep;
    if (dim < state.freeListCount && state.freeLists[dim] != nullptr) {
        rep = state.freeLists[dim];
        state.freeLists[dim] = rep->next;
    } else {
        rep = detail::allocateZoneRep(dim);
    }
    rep->header = dim;
    rep->refCount = 1;
    rep->edgeCount = -1;
    return rep;
}

/// Leaves the intern table and returns the block to its free list. Never
/// allocates, so that a handle's destructor cannot throw.
void freeZoneRep(zone_rep_t* rep) noexcept;

/// The process-wide storage.
class zone_storage
{
public:
    /// Starts the intern table and the storage with its unit zone unless they
    /// run already. Whatever is built on zones (the federation pools) calls it
    /// before setting itself up, so that the start-up order holds.
    static void start() { detail::startZoneLibrary(); }

    /// A handle sharing the interned zone of dimension 1.
    static zone_t unitZone();

    /// Pushes a block on the free list of its dimension. Never allocates.
    static void giveBack(zone_rep_t* rep) noexcept;

    /// Frees every block held in the free lists.
    static void releaseFreeStorage();

    /// Number of free blocks of a dimension.
    static std::size_t freeBlocks(uint32_t dim);
};

/// The process-wide table of interned zones: chains of blocks by hash & mask,
/// growing by doubling while the count exceeds the mask, up to 2^26 buckets.
class zone_intern_table
{
public:
    /// Links a private block, or finds the interned block equal to it. In the
    /// second case that block gains a reference (and the graph cache, when it
    /// has none), the given block loses one, and the found block is returned.
    static zone_rep_t* intern(zone_rep_t* rep);

    /// Unlinks an interned block (clearing INTERNED).
    static void unlink(zone_rep_t* rep) noexcept;

    static uint64_t size();
    static uint64_t bucketCount();
    static bool growthEnabled();
};

void zone_rep_t::prepareInPlace()
{
    edgeCount = -1;
    if (isInterned()) {
        zone_intern_table::unlink(this);
    }
}

/// The 32-bit hash of a matrix: up to 32 clocks a multiply and xor-shift
/// chain over its entries in vector lanes, beyond XXH3-64 of its bytes; the
/// 64-bit result's high half XOR its low half. The same at every vector level.
uint32_t hashMatrix(const raw_bound_t* D, uint32_t dim);

}  // namespace dbm

#endif
