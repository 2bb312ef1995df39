/*
 * Blocks of zones move between private use, the intern table and the free lists. A filled block
 * goes through intern, which either links it or trades it for an equal one already there; once its
 * count is zero, freeZoneRep unlinks it if needed and pushes it on the free list of its dimension.
 * All of this works on the one zoneLibrary state, set up on first use and torn down by an exit
 * handler. Chains and free lists share the field next, so a block must leave one before it enters
 * the other.
 */
#include "dbm/zone_storage.h"

#include "base/hash_tables.h"
#include "dbm/kernel_level.h"
#include "dbm/zone.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dbm {

namespace detail {

constinit ZoneLibraryState zoneLibrary{};

namespace {

// Covers the 15 low hash bits that a header leaves out, so the bits a doubling adds to the bucket
// index start at bit 15, which the header keeps.
constexpr uint32_t INITIAL_MASK = 0x7fff;
constexpr uint32_t INITIAL_FREE_LISTS = 16;

// The unit goes first, while stopped is still false, so that it leaves live buckets and lands on a
// free list that releaseFreeStorage then drains. If a handle still shares it, its count stays
// above zero and the block outlives this call.
void stopZoneLibrary()
{
    ZoneLibraryState& state = zoneLibrary;
    if (zone_rep_t* unit = state.unit) {
        state.unit = nullptr;
        if (--unit->refCount == 0) {
            freeZoneRep(unit);
        }
    }
    zone_storage::releaseFreeStorage();
    // From here on a released block goes back to the system and an interned
    // one leaves no trace in the (freed) buckets.
    state.stopped = true;
    delete[] state.freeLists;
    state.freeLists = nullptr;
    state.freeListCount = 0;
    base::freeBucketArray(state.buckets, std::size_t{state.mask} + 1);
    state.buckets = nullptr;
}

/// Makes room for the free list of a dimension; called only where a block is
/// allocated anyway, so that giving a block back never allocates.
void ensureFreeList(ZoneLibraryState& state, uint32_t dim)
{
    if (dim < state.freeListCount || state.stopped) {
        return;
    }
    // The maximum covers a jump past the doubled size: with 16 lists, dimension 20 gives 32 and
    // dimension 100 gives 101. New slots start null, which newZoneRep reads as no free block.
    const uint32_t count = std::max(dim + 1, 2 * state.freeListCount);
    auto* lists = new zone_rep_t*[count]();
    std::copy_n(state.freeLists, state.freeListCount, lists);
    delete[] state.freeLists;
    state.freeLists = lists;
    state.freeListCount = count;
}

}  // namespace

void startZoneLibrary()
{
    ZoneLibraryState& state = zoneLibrary;
    if (state.started) {
        return;
    }
    state.buckets = base::newBucketArray<zone_rep_t>(std::size_t{INITIAL_MASK} + 1);
    state.internedCount = 0;
    state.mask = INITIAL_MASK;
    state.shift = 0;
    state.growth = true;
    state.freeLists = new zone_rep_t*[INITIAL_FREE_LISTS]();
    state.freeListCount = INITIAL_FREE_LISTS;
    // Must be set before the unit is built, since newZoneRep and intern both lead back into this
    // function. It stays set after exit, so a late call does not rebuild the state.
    state.started = true;

    zone_rep_t* unit = newZoneRep(1);
    unit->matrix()[0] = LE_ZERO;
    state.unit = zone_intern_table::intern(unit);
    std::atexit(stopZoneLibrary);
}

// Until exit, the list slot is made before the block, so giveBack can index it later. The memory
// is raw: newZoneRep sets the header and counts.
zone_rep_t* allocateZoneRep(uint32_t dim)
{
    checkDimension(dim);
    ensureFreeList(zoneLibrary, dim);
    return static_cast<zone_rep_t*>(::operator new(zoneRepBytes(dim)));
}

}  // namespace detail

using detail::zoneLibrary;

namespace {

/// The last mask that may still double: the table stops at 2^26 buckets.
constexpr uint32_t LAST_GROWING_MASK = 0x3fffffe;

}  // namespace

const uint32_t* zone_rep_t::minGraphBits(uint64_t& count)
{
    if (edgeCount < 0) {
        edgeCount = static_cast<int64_t>(dbm_minimal_graph(matrix(), dimension(), graphBits()));
    }
    count = static_cast<uint64_t>(edgeCount);
    return graphBits();
}

void zone_rep_t::copyMinGraphFrom(zone_rep_t& other)
{
    assert(other.dimension() == dimension());
    edgeCount = other.edgeCount;
    // A source without a cache passes on only its -1, and the next minGraphBits call computes the
    // graph here.
    if (edgeCount >= 0) {
        std::copy_n(other.graphBits(), graphWords(dimension()), graphBits());
    }
}

// Unlinking comes first because it reads next and back, and giveBack overwrites next.
void freeZoneRep(zone_rep_t* rep) noexcept
{
    if (rep->isInterned()) {
        zone_intern_table::unlink(rep);
    }
    zone_storage::giveBack(rep);
}

zone_t zone_storage::unitZone()
{
    detail::startZoneLibrary();
    zone_rep_t* unit = zoneLibrary.unit;
    // After exit the unit is gone, and the caller gets a default-constructed handle.
    if (unit == nullptr) {
        return zone_t{};
    }
    ++unit->refCount;
    return zone_t{unit};
}

void zone_storage::giveBack(zone_rep_t* rep) noexcept
{
    detail::ZoneLibraryState& state = zoneLibrary;
    if (state.stopped) [[unlikely]] {
        ::operator delete(rep);
        return;
    }
    // The mask is needed because unlink clears INTERNED but leaves the old hash bits in the
    // header.
    const uint32_t dim = rep->header & zone_rep_t::DIMENSION_MASK;
    assert(dim < state.freeListCount);
    rep->next = state.freeLists[dim];
    state.freeLists[dim] = rep;
}

void zone_storage::releaseFreeStorage()
{
    detail::ZoneLibraryState& state = zoneLibrary;
    for (uint32_t dim = 0; dim < state.freeListCount; ++dim) {
        zone_rep_t* rep = state.freeLists[dim];
        state.freeLists[dim] = nullptr;
        while (rep != nullptr) {
            zone_rep_t* next = rep->next;
            ::operator delete(rep);
            rep = next;
        }
    }
}

std::size_t zone_storage::freeBlocks(uint32_t dim)
{
    const detail::ZoneLibraryState& state = zoneLibrary;
    std::size_t count = 0;
    if (dim < state.freeListCount) {
        for (const zone_rep_t* rep = state.freeLists[dim]; rep != nullptr; rep = rep->next) {
            ++count;
        }
    }
    return count;
}

namespace {

/// Matrices up to this dimension are hashed in vector lanes.
constexpr uint32_t LANE_HASH_DIM = 32;

uint32_t foldHash(uint64_t hash)
{
    return static_cast<uint32_t>(hash >> 32) ^ static_cast<uint32_t>(hash);
}

/// A multiply and xor-shift chain over the entries in eight 32-bit lanes,
/// two chains of blocks so that their multiplications overlap (the last
/// block overlaps the one before unless the entries fill whole blocks), the
/// lanes then mixed into one word. The same value at every vector level.
[[gnu::always_inline]] inline uint32_t laneHash(const raw_bound_t* D, uint32_t dim)
{
    using Lanes = uint32_t __attribute__((vector_size(32)));
    const std::size_t n = std::size_t{dim} * dim;
    // Only dimensions 0 to 2 get here; their 0, 1 or 4 entries cannot fill one block of eight
    // lanes.
    if (n < 8) {
        uint64_t h = 0x9e3779b97f4a7c15ULL * (n + 1);
        for (std::size_t k = 0; k < n; ++k) {
            h = (h ^ static_cast<uint32_t>(D[k])) * 0x9e3779b97f4a7c15ULL;
        }
        return foldHash(base::mixBits64(h));
    }
    const Lanes prime = Lanes{} + 0x9e3779b1u;
    Lanes a = {0x85ebca6bu, 0xc2b2ae35u, 0x27d4eb2fu, 0x165667b1u,
               0xd3a2646cu, 0xfd7046c5u, 0xb55a4f09u, 0x68e31da4u};
    Lanes b = a ^ static_cast<uint32_t>(n);
    const auto step = [&](Lanes& h, std::size_t k) {
        Lanes x;
        std::memcpy(&x, D + k, sizeof x);
        h = (h ^ x) * prime;
        h ^= h >> 15;
    };
    // For dimension 5, n is 25: the loop takes entries 0-15, a takes 16-23, and b takes 17-24,
    // reading seven of them again to reach the last. The load at n - 8 stays in range because n is
    // at least 8.
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        step(a, k);
        step(b, k + 8);
    }
    if (k + 8 <= n) {
        step(a, k);
        k += 8;
    }
    if (k < n) {
        step(b, n - 8);
    }
    // The chains are treated differently before the addition, so that exchanging them does not
    // simply give the same sum.
    const Lanes h = a * 0x2545f491u + (b ^ (b >> 13));
    uint64_t words[4];
    std::memcpy(words, &h, sizeof words);
    const uint64_t folded = (words[0] * 0x9e3779b97f4a7c15ULL ^ words[1]) * 0xbf58476d1ce4e5b9ULL +
                            (words[2] * 0x94d049bb133111ebULL ^ words[3]);
    return foldHash(base::mixBits64(folded));
}

ZORVEL_LEVEL_VERSIONS(uint32_t, laneHash, (const raw_bound_t* D, uint32_t dim), (D, dim))

}  // namespace

uint32_t hashMatrix(const raw_bound_t* D, uint32_t dim)
{
    if (dim <= LANE_HASH_DIM) {
        return ZORVEL_CALL_AT_LEVEL(laneHash, laneHash, D, dim);
    }
    return foldHash(XXH3_64bits(D, sizeof(raw_bound_t) * dim * dim));
}

zone_rep_t* zone_intern_table::intern(zone_rep_t* rep)
{
    assert(!rep->isInterned());
    detail::startZoneLibrary();
    detail::ZoneLibraryState& state = zoneLibrary;
    if (state.stopped) {
        return rep;
    }
    const uint32_t dim = rep->dimension();
    const std::size_t entries = std::size_t{dim} * dim;
    const uint32_t hash = hashMatrix(rep->matrix(), dim);
    // Hash 0x12345678 with dimension 3 gives 0x92340003. The low 15 hash bits can be dropped, as
    // blocks in one bucket already agree on them.
    const uint32_t header = zone_rep_t::INTERNED | (hash & zone_rep_t::HASH_MASK) | dim;
    zone_rep_t** slot = &state.buckets[hash & state.mask];
    for (zone_rep_t* node = *slot; node != nullptr; node = node->next) {
        // Equal headers imply equal dimensions, so both matrices hold the compared number of
        // entries; the hash bits spare most other comparisons.
        if (node->header == header && std::equal(node->matrix(), node->matrix() + entries, rep->matrix())) {
            ++node->refCount;
            // Saves a graph already computed for the duplicate before its block may be recycled.
            if (node->edgeCount < 0 && rep->edgeCount >= 0) {
                node->copyMinGraphFrom(*rep);
            }
            if (--rep->refCount == 0) {
                zone_storage::giveBack(rep);
            }
            return node;
        }
    }
    rep->header = header;
    rep->next = *slot;
    // Keeping the address of the incoming pointer lets unlink remove a block without walking the
    // chain or treating the bucket head separately.
    rep->back = slot;
    if (*slot != nullptr) {
        (*slot)->back = &rep->next;
    }
    *slot = rep;
    // With shift 0 and the initial mask, the 32768th block triggers the first doubling.
    if (++state.internedCount > (state.mask >> state.shift) && state.growth) {
        base::rehashDoubleChains(state.buckets, state.mask);
        // Growth continues at mask 0x1ffffff and ends at 0x3ffffff; chains then just lengthen.
        state.growth = state.mask <= LAST_GROWING_MASK;
    }
    return rep;
}

void zone_intern_table::unlink(zone_rep_t* rep) noexcept
{
    assert(rep->isInterned());
    detail::ZoneLibraryState& state = zoneLibrary;
    // Once stopped, back may point into the freed buckets, so only the flag is cleared.
    if (!state.stopped) [[likely]] {
        *rep->back = rep->next;
        if (rep->next != nullptr) {
            rep->next->back = rep->back;
        }
        --state.internedCount;
    }
    rep->header &= ~zone_rep_t::INTERNED;
}

// Does not start the library: it reads 0 before first use, and the unit counts once started.
uint64_t zone_intern_table::size()
{
    return zoneLibrary.internedCount;
}

uint64_t zone_intern_table::bucketCount()
{
    detail::startZoneLibrary();
    return zoneLibrary.buckets == nullptr ? 0 : uint64_t{zoneLibrary.mask} + 1;
}

bool zone_intern_table::growthEnabled()
{
    detail::startZoneLibrary();
    return zoneLibrary.growth;
}

}  // namespace dbm
