#ifndef ZORVEL_STORAGE_DISCRETE_STORAGE_H
#define ZORVEL_STORAGE_DISCRETE_STORAGE_H

// Hash-consed, reference-counted storage of the discrete parts of stored
// states: location vectors, integer vectors and meta vectors. Each distinct
// encoded vector is kept once, in a 32-byte entry of a page of 120000
// entries, and named by a 64-bit handle h >= 1 (entry (h-1) mod 120000 of
// page (h-1) div 120000); equal vectors get the same handle, so stored states
// compare discrete parts by comparing handles. Handle 0 is the empty part: a
// vector of length 0 is never stored, encodes to (0, true), equals handle 0
// and decodes and releases as nothing.
//
// The caller computes the 32-bit hash over the raw vector (the store's key);
// the storage encodes with its encoder (copy, or bit-packed and compressed)
// and looks the encoding up in an open-addressing table of 8-byte slots, each
// the entry's hash and handle, so that a lookup reads the slot line and the
// entries whose hash matches; it counts references. Handles stay below
// 2^32 - 1 (std::length_error past that). Locations are given as location
// numbers (position within the process), one per static process slot.
// Integers and metas share one table. When the last entry of both tables is
// released the storage clears itself, so handles restart at 1.
//
// Releasing a handle more often than it was referenced is a caller error
// (asserted in debug builds). Single-threaded.

#include "storage/discrete_encoders.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace storage {

/// Result of an encode: the handle, and whether an equal entry existed.
struct EncodeResult
{
    uint64_t handle;
    bool existed;
};

/// One stored vector (20 bytes).
struct DiscreteEntry
{
    static constexpr uint32_t HEAP = 0x80000000u;
    static constexpr uint32_t LENGTH_MASK = 0x7fffffffu;
    static constexpr uint32_t INLINE_BYTES = 8;

    /// Bits 0-30: byte length; bit 31: the bytes live in a heap buffer owned here.
    uint32_t length;
    /// The bytes when at most 8, else the heap buffer's address; in a free
    /// entry, the next free handle.
    uint8_t data[8];
    uint32_t hash;
    uint32_t references;

    uint32_t byteLength() const { return length & LENGTH_MASK; }
    const uint8_t* bytes() const;
    uint64_t nextFree() const;
    void setNextFree(uint64_t handle);
};
static_assert(sizeof(DiscreteEntry) == 20);

/// Interface of the discrete storages (one per encoder).
class DiscreteStorage : public std::enable_shared_from_this<DiscreteStorage>
{
public:
    virtual ~DiscreteStorage();

    virtual void decodeLocations(uint64_t handle, uint32_t* numbers) = 0;
    /// Normal mode: the equal entry gains a reference, or a new entry with one
    /// reference is made. Lookup-only: the equal entry's handle without a new
    /// reference, or existed = false.
    virtual EncodeResult encodeLocations(const uint32_t* numbers, uint32_t hash, bool lookupOnly) = 0;
    virtual bool equalLocations(const uint32_t* numbers, uint64_t handle) = 0;
    virtual void decodeIntegers(uint64_t handle, int32_t* values) = 0;
    virtual void decodeMetas(uint64_t handle, int32_t* values) = 0;
    virtual EncodeResult encodeIntegers(const int32_t* values, uint32_t hash, bool lookupOnly) = 0;
    virtual EncodeResult encodeMetas(const int32_t* values, uint32_t hash, bool lookupOnly) = 0;
    virtual bool equalIntegers(const int32_t* values, uint64_t handle) = 0;
    /// Forgets every entry; handles restart at 1.
    virtual void clear() = 0;
    virtual void releaseLocations(uint64_t handle) = 0;
    virtual void releaseIntegers(uint64_t handle) = 0;
    virtual void releaseMetas(uint64_t handle) = 0;
    /// Adds one reference and returns the handle.
    virtual uint64_t retain(uint64_t handle) = 0;
    /// The entry has exactly one reference.
    virtual bool isUnique(uint64_t handle) const = 0;
    /// The hash the entry of a handle (not 0) was stored with.
    virtual uint32_t hashOf(uint64_t handle) const = 0;

    /// Hints that location and integer lookups of these hashes come next.
    virtual void prefetchSlots(uint32_t locationHash, uint32_t integerHash) const {}
    /// Hints that the entries of these handles (0: none) are read next.
    virtual void prefetchEntries(uint64_t first, uint64_t second) const {}

    virtual const DiscreteLayout& layout() const = 0;
    /// Bytes held: pages, heap buffers and table slots.
    virtual std::size_t memoryBytes() const = 0;
};

/// Which table a handle belongs to.
enum class DiscreteTable
{
    locations,
    values
};

template <class Encoder>
class SimpleIntStorage final : public DiscreteStorage
{
public:
    static constexpr uint64_t PAGE_ENTRIES = 120000;
    static constexpr std::size_t INITIAL_SLOTS = 8192;

    explicit SimpleIntStorage(const DiscreteLayout& layout);
    ~SimpleIntStorage() override;

    void decodeLocations(uint64_t handle, uint32_t* numbers) override;
    EncodeResult encodeLocations(const uint32_t* numbers, uint32_t hash, bool lookupOnly) override;
    bool equalLocations(const uint32_t* numbers, uint64_t handle) override;
    void decodeIntegers(uint64_t handle, int32_t* values) override;
    void decodeMetas(uint64_t handle, int32_t* values) override;
    EncodeResult encodeIntegers(const int32_t* values, uint32_t hash, bool lookupOnly) override;
    EncodeResult encodeMetas(const int32_t* values, uint32_t hash, bool lookupOnly) override;
    bool equalIntegers(const int32_t* values, uint64_t handle) override;
    void clear() override;
    void releaseLocations(uint64_t handle) override { release(handle, DiscreteTable::locations); }
    void releaseIntegers(uint64_t handle) override { release(handle, DiscreteTable::values); }
    void releaseMetas(uint64_t handle) override { release(handle, DiscreteTable::values); }
    uint64_t retain(uint64_t handle) override;
    bool isUnique(uint64_t handle) const override;
    uint32_t hashOf(uint64_t handle) const override { return entryAt(handle).hash; }
    void prefetchSlots(uint32_t locationHash, uint32_t integerHash) const override
    {
        __builtin_prefetch(locations_.slots + (locationHash & locations_.mask));
        __builtin_prefetch(values_.slots + (integerHash & values_.mask));
    }
    void prefetchEntries(uint64_t first, uint64_t second) const override
    {
        if (first != 0) {
            __builtin_prefetch(&entryAt(first));
        }
        if (second != 0) {
            __builtin_prefetch(&entryAt(second));
        }
    }
    const DiscreteLayout& layout() const override { return layout_; }
    std::size_t memoryBytes() const override;

    /// The release of releaseLocations, releaseIntegers and releaseMetas.
    void release(uint64_t handle, DiscreteTable table);

    const Encoder& encoder() const { return encoder_; }
    const DiscreteEntry& entry(uint64_t handle) const { return entryAt(handle); }
    /// Live entries.
    uint64_t liveEntries() const { return live_; }
    /// Bytes of the live entries and their heap buffers.
    std::size_t entryBytes() const { return live_ * sizeof(DiscreteEntry) + heapBytes_; }
    std::size_t tableSize(DiscreteTable table) const { return tableFor(table).count; }

private:
    /// Open addressing: the hash in the high word, the handle in the low
    /// word (REMOVED_SLOT: a released entry), 0 for a slot never used.
    struct Table
    {
        uint64_t* slots = nullptr;
        std::size_t mask = 0;
        /// Slots not 0, released ones included.
        std::size_t used = 0;
        /// Live entries.
        std::size_t count = 0;
    };
    static constexpr uint32_t REMOVED_SLOT = 0xffffffffu;

    DiscreteEntry& entryAt(uint64_t handle) const
    {
        const uint64_t index = handle - 1;
        return pages_[index / PAGE_ENTRIES][index % PAGE_ENTRIES];
    }
    Table& tableFor(DiscreteTable table) { return table == DiscreteTable::locations ? locations_ : values_; }
    const Table& tableFor(DiscreteTable table) const
    {
        return table == DiscreteTable::locations ? locations_ : values_;
    }

    /// Rebuilds the table without its released slots, twice as large when
    /// more than a quarter of it is live.
    void rebuildTable(Table& table);
    void resetTable(Table& table);

    EncodeResult store(Table& table, const uint8_t* bytes, uint32_t length, uint32_t hash, bool lookupOnly);
    uint64_t newEntry(const uint8_t* bytes, uint32_t length, uint32_t hash);
    static bool sameBytes(const DiscreteEntry& e, const uint8_t* bytes, uint32_t length);

    DiscreteLayout layout_;
    Encoder encoder_;
    Table locations_;
    Table values_;
    std::vector<DiscreteEntry*> pages_;
    uint64_t entryCount_ = 0;  // entries ever used since the last clear
    uint64_t freeHead_ = 0;
    uint64_t live_ = 0;
    std::size_t heapBytes_ = 0;
    std::vector<uint8_t> locationScratch_;
    std::vector<uint8_t> integerScratch_;
    std::vector<uint8_t> metaScratch_;
};

extern template class SimpleIntStorage<CopyEncoder>;
extern template class SimpleIntStorage<AlignedEncoder>;

/// Kind 0: copy encoder; 1 and any other value: the compressing encoder.
std::shared_ptr<DiscreteStorage> makeDiscreteStorage(const DiscreteLayout& layout, int kind);

/// "HashMap + Copy integers" for 0, "HashMap + Compress integers" otherwise.
const char* discreteStorageName(int kind);

}  // namespace storage

#endif
