/*
 * Keeps each zone as one reference-counted packed block in a chained hash table and hands out the
 * address of its packed words as the handle. An encode searches the chain of the caller's hash,
 * then either counts one more reference or packs, links and caches a new block; a release takes
 * one reference back and frees the block with the last. Equal zones must come with equal hashes,
 * or they are stored twice. Comparisons, decoding and hulls take bounds from the cache slot when
 * it holds the entry and otherwise work on the packed words, with matrices shared between calls. A
 * pointer into the cache or the scratch matrix is therefore good only until a later call refills
 * it.
 */
#include "storage/zone_storage.h"

#include "base/hash_tables.h"
#include "dbm/minimal_graph.h"
#include "dbm/packed_zone.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

namespace storage {

ZoneStorage::~ZoneStorage() = default;

// The size is stored nowhere but worked out from the packed zone, so that zone must be complete
// before the first call and unchanged until the block is freed. With 100 packed words, dimension
// 15 gives 105 words; dimension 16 adds SUMMARY_LANES for the trailer.
uint64_t ZoneEntry::words()
{
    const dbm::packed_zone p = packed();
    return dbm::packedSize(p) + HEADER_WORDS + trailerWords(dbm::packedDimension(p));
}

const uint32_t* ZoneEntry::summary(uint64_t handle)
{
    const auto p = reinterpret_cast<dbm::packed_zone>(handle);
    return p + dbm::packedSize(p);
}

// ---- AbstractZoneStorage ----

AbstractZoneStorage::AbstractZoneStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift)
    : allocator_(std::move(allocator)), growthShift_(growthShift),
      buckets_(base::newBucketArray<ZoneEntry>(std::size_t{INITIAL_MASK} + 1))
{}

AbstractZoneStorage::~AbstractZoneStorage()
{
    // mask_ is the bucket count less one and follows the growth of the table, so the size comes
    // from it and not from INITIAL_MASK.
    base::freeBucketArray(buckets_, std::size_t{mask_} + 1);
}

// The packed zone must be in place before this call, as the word total is read from it. The hash
// must be the one whose upper half went into hashWord.
void AbstractZoneStorage::link(ZoneEntry* entry, uint32_t hash)
{
    ZoneEntry*& head = buckets_[hash & mask_];
    entry->next = head;
    // The back link points at whichever pointer leads here, the bucket head or a neighbour's next,
    // so unlinking needs neither the hash nor a special case for the first entry.
    entry->back = &head;
    if (head != nullptr) {
        head->back = &entry->next;
    }
    head = entry;
    ++entries_;
    storedWords_ += entry->words();
    // The new entry is already counted. With mask 0xffff and a shift of 1 the limit is 32767, so
    // the 32768th entry doubles the table.
    if (growth_ && (mask_ >> growthShift_) < entries_) {
        // Entries keep only hash bits 16 and up. That is enough here: the initial mask already
        // covers the low 16 bits, so each doubling needs just one further bit, the first of them
        // bit 16.
        base::rehashDoubleChains(buckets_, mask_);
        // Growth stops for good at MAX_GROWTH_MASK; from then on more entries only make the chains
        // longer.
        growth_ = mask_ < MAX_GROWTH_MASK;
    }
}

void AbstractZoneStorage::unlinkAndFree(ZoneEntry* entry)
{
    *entry->back = entry->next;
    if (entry->next != nullptr) {
        entry->next->back = entry->back;
    }
    --entries_;
    // The size must be read before the block is given back, because it is computed from the packed
    // zone inside that block.
    const uint64_t words = entry->words();
    storedWords_ -= words;
    allocator_->giveBack(entry, static_cast<std::size_t>(words));
}

// ---- DBMStorage ----

DBMStorage::DBMStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift, bool use16)
    : AbstractZoneStorage(std::move(allocator), growthShift), use16_(use16),
      scratch_(std::size_t{INITIAL_SCRATCH_DIMENSION} * INITIAL_SCRATCH_DIMENSION),
      scratchDimension_(INITIAL_SCRATCH_DIMENSION)
{}

DBMStorage::~DBMStorage()
{
    for (CacheBlock*& block : cache_) {
        std::free(block);
        block = nullptr;
    }
}

// Growing leaves a margin of two, so dimension 14 makes room for 16 and dimensions 15 and 16 then
// fit as well. Growth may move the matrix, which ends earlier pointers into it. Without growth the
// bounds of the last use remain, so callers must not expect zeros.
dbm::raw_bound_t* DBMStorage::scratch(uint32_t dim)
{
    if (dim > scratchDimension_) {
        scratchDimension_ = dim + 2;
        scratch_.assign(std::size_t{scratchDimension_} * scratchDimension_, 0);
    }
    return scratch_.data();
}

// D must not point into the slot that this entry maps to, since that block may be freed before the
// copy. Whatever other entry held the slot is evicted.
void DBMStorage::putInCache(uint64_t entry, const dbm::raw_bound_t* D, uint32_t dim)
{
    CacheBlock*& slot = cache_[entry % CACHE_SLOTS];
    // A block of the same dimension is overwritten in place; only a change of dimension costs an
    // allocation.
    if (slot == nullptr || slot->dim != dim) {
        std::free(slot);
        // Cleared before the allocation, so that a bad_alloc leaves an empty slot and not a
        // pointer to freed memory.
        slot = nullptr;
        // The struct declares a single bound, so the size is counted from the offset of bounds:
        // dimension 4 needs room for 16 of them.
        const std::size_t bytes = offsetof(CacheBlock, bounds) + sizeof(dbm::raw_bound_t) * std::size_t{dim} * dim;
        auto* block = static_cast<CacheBlock*>(std::malloc(bytes));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        block->dim = dim;
        slot = block;
    }
    slot->entry = entry;
    std::memcpy(slot->bounds, D, sizeof(dbm::raw_bound_t) * std::size_t{dim} * dim);
}

bool DBMStorage::isCached(uint64_t entry) const
{
    return entry != 0 && cached(entry) != nullptr;
}

ZoneEntry* DBMStorage::findCopy(const dbm::raw_bound_t* D, uint32_t dim, uint32_t hash) const
{
    // The low half of hashWord is the reference count, so only the upper half can be compared. It
    // cheaply rejects most strangers in the chain; a match proves nothing until the bounds are
    // compared.
    const uint32_t tag = hash & ~ZoneEntry::COUNT_MASK;
    for (ZoneEntry* e = bucketHead(hash); e != nullptr; e = e->next) {
        if ((e->hashWord & ~ZoneEntry::COUNT_MASK) == tag && dbm::equalsPacked(D, dim, e->packed())) {
            return e;
        }
    }
    return nullptr;
}

uint64_t DBMStorage::reuseEntry(ZoneEntry* entry, const dbm::raw_bound_t* D, uint32_t dim)
{
    // One more step from 0xffff would carry into bit 16 and change the stored hash bits, after
    // which searches would miss the entry.
    if (entry->references() != ZoneEntry::SATURATED) {
        ++entry->hashWord;
    }
    const auto handle = reinterpret_cast<uint64_t>(entry->packed());
    putInCache(handle, D, dim);
    return handle;
}

// The packing code asks only for the words it knows of; the trailer is added here, behind its
// back. The context is a BlockAllocator on the stack of encode, which outlives the packing call.
uint32_t* DBMStorage::BlockAllocator::allocate(uint64_t words, void* context)
{
    auto* self = static_cast<BlockAllocator*>(context);
    return base::DataAllocator::allocateCallback(words + self->trailer, self->allocator);
}

uint64_t DBMStorage::addEntry(uint32_t* block, const dbm::raw_bound_t* D, uint32_t dim, uint32_t hash)
{
    auto* entry = reinterpret_cast<ZoneEntry*>(block);
    // The count starts at 1 for the caller that is encoding, so one release is enough to free the
    // entry.
    entry->hashWord = (hash & ~ZoneEntry::COUNT_MASK) | 1u;
    if (ZoneEntry::trailerWords(dim) != 0) {
        uint32_t* p = entry->packed();
        // The summary's place depends on the packed size, so it can be written only after the
        // packing.
        dbm::dbm_zone_summary(D, dim, p + dbm::packedSize(p));
    }
    link(entry, hash);
    const auto handle = reinterpret_cast<uint64_t>(entry->packed());
    putInCache(handle, D, dim);
    return handle;
}

uint64_t DBMStorage::encode(const dbm::zone_t& zone, uint32_t hash)
{
    const uint32_t dim = zone.getDimension();
    if (dim <= 1) {
        return 0;
    }
    const dbm::raw_bound_t* D = zone.getMatrix();
    if (ZoneEntry* found = findCopy(D, dim, hash)) {
        return reuseEntry(found, D, dim);
    }
    BlockAllocator words{allocator_.get(), ZoneEntry::trailerWords(dim)};
    uint32_t* block = dbm::packZone(D, dim, false, use16_, words.words(), ZoneEntry::HEADER_WORDS);
    return addEntry(block, D, dim, hash);
}

uint64_t MinDBMStorage::encode(const dbm::zone_t& zone, uint32_t hash)
{
    const uint32_t dim = zone.getDimension();
    if (dim <= 1) {
        return 0;
    }
    const dbm::raw_bound_t* D = zone.getMatrix();
    const std::size_t bytes = sizeof(dbm::raw_bound_t) * std::size_t{dim} * dim;
    // The graph only when a stored zone must be compared through it, or the
    // zone is new: a cached candidate is compared by its bounds.
    uint64_t edges = 0;
    const uint32_t* graph = nullptr;
    const uint32_t tag = hash & ~ZoneEntry::COUNT_MASK;
    for (ZoneEntry* e = bucketHead(hash); e != nullptr; e = e->next) {
        if ((e->hashWord & ~ZoneEntry::COUNT_MASK) != tag) {
            continue;
        }
        const auto handle = reinterpret_cast<uint64_t>(e->packed());
        // Cached bounds are the full matrix, so a mismatch is final and the search goes on without
        // the graph. A match skips reuseEntry, since the slot already holds these bounds.
        if (const CacheBlock* hit = cached(handle)) {
            if (hit->dim == dim && std::memcmp(hit->bounds, D, bytes) == 0) {
                if (e->references() != ZoneEntry::SATURATED) {
                    ++e->hashWord;
                }
                return handle;
            }
            continue;
        }
        // Built at most once per call, at the first uncached candidate with the same tag, and used
        // again for packing if no entry matches.
        if (graph == nullptr) {
            graph = zone.minGraph(edges);
        }
        if (dbm::equalsPackedWithGraph(D, dim, graph, edges, e->packed())) {
            return reuseEntry(e, D, dim);
        }
    }
    if (graph == nullptr) {
        graph = zone.minGraph(edges);
    }
    BlockAllocator words{allocator_.get(), ZoneEntry::trailerWords(dim)};
    uint32_t* block = dbm::packZoneWithGraph(D, dim, graph, edges, use16_, words.words(), ZoneEntry::HEADER_WORDS);
    return addEntry(block, D, dim, hash);
}

void DBMStorage::release(uint64_t entry)
{
    if (entry == 0) {
        return;
    }
    ZoneEntry* e = ZoneEntry::of(entry);
    const uint32_t count = e->references();
    assert(count > 0 && "zone entry released more often than encoded");
    // A saturated count no longer tells how many references exist, so it is never lowered and the
    // entry stays for good.
    if (count == ZoneEntry::SATURATED) {
        return;
    }
    --e->hashWord;
    if (count == 1) {
        // The allocator may hand the same address to another zone later. A slot left behind would
        // then pass for that zone's bounds, as the cache knows entries by address alone.
        CacheBlock*& slot = cache_[entry % CACHE_SLOTS];
        if (slot != nullptr && slot->entry == entry) {
            std::free(slot);
            slot = nullptr;
        }
        unlinkAndFree(e);
    }
}

uint32_t DBMStorage::dimension(uint64_t entry) const
{
    return entry == 0 ? 1u : dbm::packedDimension(reinterpret_cast<dbm::packed_zone>(entry));
}

uint32_t DBMStorage::decode(dbm::zone_t& zone, uint64_t entry)
{
    const uint32_t dim = dimension(entry);
    dbm::raw_bound_t* D;
    // The matrix is overwritten in place only when no other zone shares it; otherwise the other
    // holders would see their bounds change.
    if (!zone.isEmpty() && zone.getDimension() == dim && !zone.isShared()) {
        D = zone.getWritable();
    } else {
        zone = dbm::zone_t(dbm::newZoneRep(dim));
        D = zone.rep()->matrix();
    }
    if (entry == 0) {
        D[0] = dbm::LE_ZERO;
        return 1;
    }
    if (const CacheBlock* hit = cached(entry)) {
        std::memcpy(D, hit->bounds, sizeof(dbm::raw_bound_t) * std::size_t{dim} * dim);
    } else {
        dbm::unpackZone(D, reinterpret_cast<dbm::packed_zone>(entry));
        putInCache(entry, D, dim);
    }
    return dim;
}

dbm::relation_t DBMStorage::relation(const dbm::zone_t& zone, uint64_t entry)
{
    if (entry == 0) {
        return dbm::RELATION_EQUAL;
    }
    const uint32_t dim = zone.getDimension();
    const dbm::raw_bound_t* D = zone.getMatrix();
    if (const CacheBlock* hit = cached(entry)) {
        return dbm::dbm_compare(D, hit->bounds, dim);
    }
    dbm::raw_bound_t* S = scratch(dim);
    // S[0] serves as a flag: LE_ZERO after the comparison is taken to mean that S holds the whole
    // matrix and may be cached. Without this reset, a value left by an earlier use could get a
    // partly filled matrix cached.
    S[0] = 0;
    const dbm::relation_t r = dbm::compareWithPacked(D, dim, reinterpret_cast<dbm::packed_zone>(entry), S);
    if (S[0] == dbm::LE_ZERO) {
        putInCache(entry, S, dim);
    }
    return r;
}

void DBMStorage::prepareProbe(ZoneProbe& probe) const
{
    const uint32_t dim = probe.zone->getDimension();
    probe.summarized = ZoneEntry::trailerWords(dim) != 0;
    if (probe.summarized) {
        dbm::dbm_zone_summary(probe.zone->getMatrix(), dim, probe.sums);
    }
}

dbm::relation_t DBMStorage::relation(const ZoneProbe& probe, uint64_t entry, bool subsetSuffices)
{
    if (entry == 0) {
        return dbm::RELATION_EQUAL;
    }
    const uint32_t dim = probe.zone->getDimension();
    const dbm::raw_bound_t* D = probe.zone->getMatrix();
    const auto p = reinterpret_cast<dbm::packed_zone>(entry);
    uint32_t exclusions = 0;
    // Equal dimensions ensure that the entry has a trailer to read, as the probe is summarized
    // only for dimensions that have one.
    if (probe.summarized && dbm::packedDimension(p) == dim) {
        exclusions = dbm::summaryExclusions(probe.sums, ZoneEntry::summary(entry));
        // Both bits set rule out inclusion either way, so neither the cache nor the packed zone is
        // read.
        if (exclusions == 3) {
            return dbm::RELATION_DIFFERENT;
        }
    }
    if (const CacheBlock* hit = cached(entry)) {
        return dbm::dbm_compare(D, hit->bounds, dim);
    }
    if ((exclusions & 2) != 0) {
        // The stored zone is not included in D: only D's inclusion is left,
        // which the pass over the stored entries decides.
        return dbm::compareWithPacked(D, dim, p, nullptr);
    }
    dbm::raw_bound_t* S = scratch(dim);
    S[0] = 0;
    // Only this path may answer an equal zone as a superset; cached bounds give the exact relation
    // even when subsetSuffices is set.
    const dbm::relation_t r = dbm::compareZoneWithPacked(*probe.zone, p, S, subsetSuffices);
    if (S[0] == dbm::LE_ZERO) {
        putInCache(entry, S, dim);
    }
    return r;
}

namespace {
// Turns the relation of b to a into that of a to b; equal and different read the same from both
// sides.
inline dbm::relation_t swapSides(dbm::relation_t r)
{
    return r == dbm::RELATION_SUPERSET ? dbm::RELATION_SUBSET
           : r == dbm::RELATION_SUBSET ? dbm::RELATION_SUPERSET
                                       : r;
}
}  // namespace

dbm::relation_t DBMStorage::relation(uint64_t a, uint64_t b)
{
    if (a == 0 || b == 0) {
        return a != 0 ? dbm::RELATION_SUPERSET : b != 0 ? dbm::RELATION_SUBSET : dbm::RELATION_EQUAL;
    }
    const uint32_t dim = dimension(a);
    const CacheBlock* ca = cached(a);
    const CacheBlock* cb = cached(b);
    if (ca != nullptr && cb != nullptr) {
        return dbm::dbm_compare(ca->bounds, cb->bounds, dim);
    }
    dbm::raw_bound_t* S = scratch(dim);
    if (ca != nullptr) {
        S[0] = 0;
        const dbm::relation_t r = dbm::compareWithPacked(ca->bounds, dim, reinterpret_cast<dbm::packed_zone>(b), S);
        if (S[0] == dbm::LE_ZERO) {
            // This may evict a, whose handle can map to the same slot, so ca must not be read
            // after it.
            putInCache(b, S, dim);
        }
        return r;
    }
    if (cb != nullptr) {
        S[0] = 0;
        // The side with known bounds has to come first, so b is compared with a and the answer is
        // turned round on return.
        const dbm::relation_t r = dbm::compareWithPacked(cb->bounds, dim, reinterpret_cast<dbm::packed_zone>(a), S);
        if (S[0] == dbm::LE_ZERO) {
            putInCache(a, S, dim);
        }
        return swapSides(r);
    }
    // Neither cached: unpack both. Slots may coincide, so compare from the scratch.
    const std::size_t n = std::size_t{dim} * dim;
    // S already occupies the scratch matrix, so the other zone needs a buffer of its own.
    if (second_.size() < n) {
        second_.resize(n);
    }
    dbm::raw_bound_t* A = second_.data();
    dbm::unpackZone(A, reinterpret_cast<dbm::packed_zone>(a));
    dbm::unpackZone(S, reinterpret_cast<dbm::packed_zone>(b));
    const dbm::relation_t r = dbm::dbm_compare(A, S, dim);
    putInCache(a, A, dim);
    putInCache(b, S, dim);
    return r;
}

void DBMStorage::hullWith(dbm::zone_t& zone, uint64_t entry)
{
    if (entry == 0) {
        return;
    }
    const uint32_t dim = zone.getDimension();
    dbm::raw_bound_t* D = zone.getWritable();
    if (const CacheBlock* hit = cached(entry)) {
        dbm::dbm_hull_merge(D, hit->bounds, dim);
    } else {
        // The scratch matrix is only working room here: the result is not cached, so a later call
        // may unpack the entry again.
        dbm::hullMergePacked(D, dim, reinterpret_cast<dbm::packed_zone>(entry), scratch(dim));
    }
}

// ---- Factory ----

std::shared_ptr<ZoneStorage> makeZoneStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift,
                                             int kind)
{
    // Kind 1 has no case of its own: the default serves it along with unknown kinds.
    switch (kind) {
    case 0:
        return std::make_shared<DBMStorage>(std::move(allocator), growthShift, false);
    case 2:
        return std::make_shared<MinDBMStorage>(std::move(allocator), growthShift, false);
    case 3:
        return std::make_shared<MinDBMStorage>(std::move(allocator), growthShift, true);
    default:
        return std::make_shared<DBMStorage>(std::move(allocator), growthShift, true);
    }
}

const char* zoneStorageName(int kind)
{
    switch (kind) {
    case 0:
        return "DBM copy without diagonal";
    case 1:
        return "DBM copy on int16 without diagonal";
    case 2:
        return "DBM minimal graph reduction";
    case 3:
        return "DBM minimal graph reduction on int16";
    default:
        return "Unsupported ZoneStorage chosen";
    }
}

}  // namespace storage
