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
// the storage encodes with its encoder (copy, or bit-packed and compressed),
// looks the encoding up in a table from hash to the first entry of the chain
// of entries with that hash, and counts references. Locations are given as
// location numbers (position within the process), one per static process
// slot. Integers and metas share one table. When the last entry of both
// tables is released the storage clears itself, so handles restart at 1.
//
// Releasing a handle more often than it was referenced is a caller error
// (asserted in debug builds). Single-threaded.

#include "storage/discrete_encoders.h"
#include "storage/palloc.h"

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

/// One stored vector (32 bytes).
struct DiscreteEntry
{
    static constexpr uint32_t HEAP = 0x80000000u;
    static constexpr uint32_t LENGTH_MASK = 0x7fffffffu;
    static constexpr uint32_t INLINE_BYTES = 8;

    /// Bits 0-30: byte length; bit 31: the bytes live in a heap buffer owned here.
    uint32_t length;
    /// The bytes when at most 8, else the heap buffer's address.
    uint8_t data[8];
    /// Next handle with the same hash (0 ends the chain); next free handle when free.
    uint64_t next;
    uint32_t hash;
    uint32_t references;

    uint32_t byteLength() const { return length & LENGTH_MASK; }
    const uint8_t* bytes() const;
};
static_assert(sizeof(DiscreteEntry) == 32);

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

    virtual const DiscreteLayout& layout() const = 0;
    /// Bytes held: pages, heap buffers and table nodes and buckets.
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
    static constexpr std::size_t INITIAL_BUCKETS = 102407;  // the first prime >= 102400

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
    /// Table from a hash to the first handle of its chain; nodes (24 bytes)
    /// come from the element pool.
    struct TableNode
    {
        TableNode* next;
        uint32_t hash;
        uint64_t first;
    };
    static_assert(sizeof(TableNode) == palloc::state_t::elementBytes);

    struct Table
    {
        std::vector<TableNode*> buckets;
        std::size_t count = 0;
    };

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

    TableNode* findNode(const Table& table, uint32_t hash) const;
    TableNode* findOrAddNode(Table& table, uint32_t hash);
    void removeNode(Table& table, uint32_t hash);
    void growTable(Table& table);
    void resetTable(Table& table);

    EncodeResult store(Table& table, const uint8_t* bytes, uint32_t length, uint32_t hash, bool lookupOnly);
    uint64_t newEntry(const uint8_t* bytes, uint32_t length, uint32_t hash);
    static bool sameBytes(const DiscreteEntry& e, const uint8_t* bytes, uint32_t length);

    DiscreteLayout layout_;
    Encoder encoder_;
    palloc::allocator pool_;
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
