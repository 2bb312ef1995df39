#ifndef ZORVEL_STORAGE_ZONE_STORAGE_H
#define ZORVEL_STORAGE_ZONE_STORAGE_H

// Shared storage of the zones of stored states. Every distinct zone is kept
// once, in the zone library's packed form (full copy or minimal graph, 16-bit
// values where the storage allows them and every bound fits), behind a
// five-word header in a block of the shared base::DataAllocator:
//
//   words 0-1  next entry of the bucket chain
//   words 2-3  back link: the pointer that points at this entry
//   word  4    bits 16-31 of the caller's zone hash, bits 0-15 the reference
//              count (saturating at 0xffff: such an entry is never freed)
//
// An entry handle is the address of the packed zone (a non-zero word); handle
// 0 is the zone of dimension 1, which is never stored. Zones of dimension
// SUMMARY_MIN_DIMENSION and more keep their summary (dbm/zone_summary.h) in
// the words after the packed zone, so that most relations with a prepared
// probe are decided before the packed zone is read. Zones handed in are
// closed and non-empty, and relations are asked between zones of one
// dimension. A 373-slot direct-mapped cache keeps the bounds of recently
// encoded or unpacked zones so that repeated comparisons against the same
// stored zones skip the unpacking. The entries' memory belongs to the
// allocator: destruction frees the cache, the scratch matrix and the buckets
// only. Single-threaded.

#include "base/data_allocator.h"
#include "dbm/dbm.h"
#include "dbm/packed_zone.h"
#include "dbm/zone.h"
#include "dbm/zone_summary.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace storage {

/// A zone about to be compared with many stored zones, with what the
/// storage computed for it once (prepareProbe).
struct ZoneProbe
{
    const dbm::zone_t* zone = nullptr;
    bool summarized = false;
    uint32_t sums[dbm::SUMMARY_LANES];
};

class ZoneStorage : public std::enable_shared_from_this<ZoneStorage>
{
public:
    virtual ~ZoneStorage();

    /// Makes `zone` a private zone of the entry's dimension holding the
    /// stored bounds; returns the dimension. Entry 0: the 1x1 zone <=0.
    virtual uint32_t decode(dbm::zone_t& zone, uint64_t entry) = 0;
    /// The entry of a closed non-empty zone (a new one, or the equal stored
    /// one with one more reference); 0 for dimension 1.
    virtual uint64_t encode(const dbm::zone_t& zone, uint32_t hash) = 0;
    virtual void release(uint64_t entry) = 0;
    /// Relation of the zone to the stored zone (dbm relation codes); 3 for entry 0.
    virtual dbm::relation_t relation(const dbm::zone_t& zone, uint64_t entry) = 0;
    /// Relation of a's zone to b's.
    virtual dbm::relation_t relation(uint64_t a, uint64_t b) = 0;
    /// Fills what relation(probe, ...) uses besides the zone.
    virtual void prepareProbe(ZoneProbe& probe) const { probe.summarized = false; }
    /// Brings what an encode of a zone of this hash reads first into the
    /// cache: the head of its chain, and with `entry` (once the head has
    /// arrived) the first entry too. Nothing else changes.
    virtual void prefetch(uint32_t hash, bool entry) const
    {
        static_cast<void>(hash);
        static_cast<void>(entry);
    }
    /// relation(*probe.zone, entry), except that with subsetSuffices an equal
    /// stored zone may be answered as a superset (RELATION_SUBSET).
    virtual dbm::relation_t relation(const ZoneProbe& probe, uint64_t entry, bool subsetSuffices)
    {
        static_cast<void>(subsetSuffices);
        return relation(*probe.zone, entry);
    }
    /// zone := convex hull of itself and the stored zone (made private first).
    virtual void hullWith(dbm::zone_t& zone, uint64_t entry) = 0;
    virtual uint32_t dimension(uint64_t entry) const = 0;
};

/// Entry header; the packed zone follows its first five words.
struct ZoneEntry
{
    ZoneEntry* next;
    ZoneEntry** back;
    uint32_t hashWord;

    static constexpr uint32_t HEADER_WORDS = 5;
    static constexpr uint32_t COUNT_MASK = 0xffff;
    static constexpr uint32_t SATURATED = 0xffff;
    static constexpr uint32_t SUMMARY_MIN_DIMENSION = 16;

    /// Words after the packed zone: the summary, for large dimensions only.
    static constexpr uint32_t trailerWords(uint32_t dim)
    {
        return dim >= SUMMARY_MIN_DIMENSION ? dbm::SUMMARY_LANES : 0;
    }
    uint32_t* packed() { return reinterpret_cast<uint32_t*>(this) + HEADER_WORDS; }
    /// Words of the whole block.
    uint64_t words();
    /// The summary after the packed zone of a handle (trailerWords != 0).
    static const uint32_t* summary(uint64_t handle);
    static ZoneEntry* of(uint64_t handle)
    {
        return reinterpret_cast<ZoneEntry*>(reinterpret_cast<uint32_t*>(handle) - HEADER_WORDS);
    }
    uint32_t references() const { return hashWord & COUNT_MASK; }
};

/// The chain hash of an entry for base::rehashDoubleChains: the stored hash bits.
inline uint32_t chainHash(const ZoneEntry& entry)
{
    return entry.hashWord & ~ZoneEntry::COUNT_MASK;
}

class AbstractZoneStorage : public ZoneStorage
{
public:
    static constexpr uint32_t INITIAL_MASK = 0xffff;
    static constexpr uint32_t MAX_GROWTH_MASK = 0x3ffffff;

    AbstractZoneStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift);
    ~AbstractZoneStorage() override;

    uint64_t entryCount() const { return entries_; }
    uint32_t bucketMask() const { return mask_; }
    bool growthEnabled() const { return growth_; }
    base::DataAllocator& allocator() const { return *allocator_; }
    void prefetch(uint32_t hash, bool entry) const override
    {
        ZoneEntry* const* head = buckets_ + (hash & mask_);
        if (!entry) {
            __builtin_prefetch(head);
        } else if (*head != nullptr) {
            __builtin_prefetch(*head);
        }
    }
    /// Words of all live entries (headers included).
    uint64_t storedWords() const { return storedWords_; }

protected:
    /// Links a new entry at the head of its bucket and grows the table when due.
    void link(ZoneEntry* entry, uint32_t hash);
    /// Unlinks through the back link and gives the block back.
    void unlinkAndFree(ZoneEntry* entry);
    ZoneEntry* bucketHead(uint32_t hash) const { return buckets_[hash & mask_]; }

    std::shared_ptr<base::DataAllocator> allocator_;
    uint64_t entries_ = 0;
    uint32_t mask_ = INITIAL_MASK;
    uint8_t growthShift_;
    bool growth_ = true;
    ZoneEntry** buckets_;
    uint64_t storedWords_ = 0;
};

class DBMStorage : public AbstractZoneStorage
{
public:
    static constexpr std::size_t CACHE_SLOTS = 373;
    static constexpr uint32_t INITIAL_SCRATCH_DIMENSION = 13;

    DBMStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift, bool use16);
    ~DBMStorage() override;

    uint32_t decode(dbm::zone_t& zone, uint64_t entry) override;
    uint64_t encode(const dbm::zone_t& zone, uint32_t hash) override;
    void release(uint64_t entry) override;
    dbm::relation_t relation(const dbm::zone_t& zone, uint64_t entry) override;
    dbm::relation_t relation(uint64_t a, uint64_t b) override;
    void hullWith(dbm::zone_t& zone, uint64_t entry) override;
    uint32_t dimension(uint64_t entry) const override;
    void prepareProbe(ZoneProbe& probe) const override;
    dbm::relation_t relation(const ZoneProbe& probe, uint64_t entry, bool subsetSuffices) override;

    bool uses16Bit() const { return use16_; }
    /// Whether the entry's bounds are in its cache slot.
    bool isCached(uint64_t entry) const;
    uint32_t scratchCapacity() const { return scratchDimension_; }

protected:
    struct CacheBlock
    {
        uint64_t entry;
        uint32_t dim;
        dbm::raw_bound_t bounds[1];  // dim * dim follow
    };

    /// The entry that holds the zone, or null.
    ZoneEntry* findCopy(const dbm::raw_bound_t* D, uint32_t dim, uint32_t hash) const;
    /// The writers' allocator: room for the trailer of the dimension too.
    struct BlockAllocator
    {
        base::DataAllocator* allocator;
        uint32_t trailer;
        static uint32_t* allocate(uint64_t words, void* context);
        dbm::word_allocator_t words() { return {this, &allocate}; }
    };
    /// Links a packed block (from packZone*), with count 1, writes its
    /// trailer and caches D.
    uint64_t addEntry(uint32_t* block, const dbm::raw_bound_t* D, uint32_t dim, uint32_t hash);
    /// One more reference (unless saturated); caches D.
    uint64_t reuseEntry(ZoneEntry* entry, const dbm::raw_bound_t* D, uint32_t dim);

    const CacheBlock* cached(uint64_t entry) const
    {
        const CacheBlock* block = cache_[entry % CACHE_SLOTS];
        return block != nullptr && block->entry == entry ? block : nullptr;
    }
    void putInCache(uint64_t entry, const dbm::raw_bound_t* D, uint32_t dim);
    /// Scratch of at least dim * dim bounds.
    dbm::raw_bound_t* scratch(uint32_t dim);

    bool use16_;
    std::vector<dbm::raw_bound_t> scratch_;
    uint32_t scratchDimension_;
    std::vector<dbm::raw_bound_t> second_;  // the other zone of relation(entry, entry)
    std::array<CacheBlock*, CACHE_SLOTS> cache_{};
};

class MinDBMStorage final : public DBMStorage
{
public:
    using DBMStorage::DBMStorage;
    uint64_t encode(const dbm::zone_t& zone, uint32_t hash) override;
};

/// Kind 0/1: full copy without/with 16-bit values; 2/3: minimal graph
/// without/with 16-bit values; any other kind gives kind 1.
std::shared_ptr<ZoneStorage> makeZoneStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift,
                                             int kind);

/// The name of a kind; "Unsupported ZoneStorage chosen" for others.
const char* zoneStorageName(int kind);

}  // namespace storage

#endif
