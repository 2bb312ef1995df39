#ifndef ZORVEL_STORAGE_PART_TABLE_H
#define ZORVEL_STORAGE_PART_TABLE_H

// The part records of the coloured hashed store (storage/css.h) and the
// table that holds them. A record is one discrete part: its discrete
// handles and the array of its nodes, newest last. Once it holds enough
// nodes, a part is signed: its block then keeps, after the node array, the
// signature bits of each node's zone, the rest of each node's signature
// (KeptSignature), the union and intersection of the bits of every
// SUMMARY_SPAN positions, and an index of the nodes' zone hashes. A signed
// part whose fixed signature bits tell its zones apart poorly takes bits of
// its own (a SignatureLayout, kept at the end of its block).

#include "storage/zone_signature.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace storage {

struct StoreNode;

/// What a signed part keeps of a node besides its bits (those lie in the
/// part's bit array): the sums, a copy of the node's colour word, and its
/// zone's hash.
struct KeptSignature
{
    uint16_t sums[SIGNATURE_SUMS];
    uint32_t colorWord;
    uint32_t hash;
};
static_assert(sizeof(KeptSignature) == 24);

/// The nodes of one discrete part. Lookups read the node array from the
/// back when `parity` equals the low bit of the store's reversal count, from
/// the front otherwise; insertion appends after making them equal. Removed
/// nodes leave null entries until the next insertion compacts. A signed part
/// keeps, for each SUMMARY_SPAN positions, the union and the intersection of
/// their bits (of positions past the size too, and of gaps), so that a check
/// passes over a span whose union lacks a bit of the probe's and whose
/// intersection has one the probe lacks. The part's hash is not kept: the
/// discrete storage holds the hashes of its vectors.
struct PartRecord
{
    /// The part's discrete handles, in 32 bits (checked when stored).
    uint32_t locations;
    uint32_t integers;
    uint32_t live : 29;
    /// Signed with a layout of its own.
    uint32_t adapted : 1;
    uint32_t parity : 1;
    uint32_t isSigned : 1;
    uint32_t size : 27;
    /// 0 for no capacity, else 1 + the log2 of the capacity (a power of two).
    uint32_t capacityCode : 5;
    /// The block of the node array (and, signed, the bits and the
    /// signatures after it), or for a capacity of 1 the one node itself.
    void* nodes;

    uint32_t capacity() const { return capacityCode == 0 ? 0 : uint32_t{1} << (capacityCode - 1); }
    void setCapacity(uint32_t count) { capacityCode = count == 0 ? 0 : std::countr_zero(count) + 1; }
    StoreNode** array()
    {
        return capacity() <= 1 ? reinterpret_cast<StoreNode**>(&nodes) : static_cast<StoreNode**>(nodes);
    }
    uint64_t* bits() const
    {
        return isSigned ? reinterpret_cast<uint64_t*>(static_cast<char*>(nodes) + sizeof(StoreNode*) * capacity())
                        : nullptr;
    }
    KeptSignature* signatures() const
    {
        return isSigned ? reinterpret_cast<KeptSignature*>(static_cast<char*>(nodes) +
                                                           (sizeof(StoreNode*) + sizeof(uint64_t)) * capacity())
                        : nullptr;
    }
    /// The unions of the spans' bits; their intersections follow, one per span.
    uint64_t* unions() const
    {
        return isSigned ? reinterpret_cast<uint64_t*>(static_cast<char*>(nodes) +
                                                      (sizeof(StoreNode*) + sizeof(uint64_t) + sizeof(KeptSignature)) *
                                                          capacity())
                        : nullptr;
    }
    uint64_t* intersections() const { return isSigned ? unions() + summaryCount(capacity()) : nullptr; }
    /// The index of the nodes' zones: a header word (the count of slots
    /// taken, live or removed, in the low half, the part's waste in the
    /// high half), then 2 * capacity slots.
    uint64_t* zoneIndex() const { return isSigned ? intersections() + summaryCount(capacity()) : nullptr; }
    /// The layout of an adapted part's bits, after its zone index.
    SignatureLayout* layout() const
    {
        return adapted ? reinterpret_cast<SignatureLayout*>(zoneIndex() + 1 + 2 * std::size_t{capacity()}) : nullptr;
    }
    /// What the part's checks have spent on nodes their signatures let
    /// through in vain since it was signed or adapted last (saturating).
    uint32_t waste() const { return static_cast<uint32_t>(zoneIndex()[0] >> 32); }
    void setWaste(uint32_t waste)
    {
        zoneIndex()[0] = (zoneIndex()[0] & INDEX_TAKEN_MASK) | (uint64_t{waste} << 32);
    }

    /// Bytes of a part's block for the capacity.
    static std::size_t blockBytes(uint32_t capacity, bool withSignatures, bool adapted);
    /// Makes the span summaries of a signed part again from its bits.
    void summarize();

    /// The zone index of a signed part: open addressing over 2 * capacity
    /// 64-bit slots, one for each node with a stored zone (dimension above
    /// 1), each the zone entry's handle (shifted right by 2) in the low
    /// INDEX_HANDLE_BITS and the top bits of the zone's hash above them.
    /// The hash (kept in the part's KeptSignature) places the slot; a
    /// removed node leaves a removed slot until the next rebuild.
    static constexpr uint32_t INDEX_HANDLE_BITS = 45;
    static constexpr uint64_t INDEX_EMPTY = 0;
    static constexpr uint64_t INDEX_REMOVED = 1;
    static constexpr uint32_t INDEX_HASH_BITS = 64 - INDEX_HANDLE_BITS;
    static constexpr uint64_t INDEX_TAKEN_MASK = 0xffffffff;
    /// The top bits of a zone hash, which place its slot and stay in the word.
    static uint64_t hashHome(uint32_t hash) { return hash >> (32 - INDEX_HASH_BITS); }
    static uint64_t indexWord(uint64_t handle, uint32_t hash)
    {
        return (hashHome(hash) << INDEX_HANDLE_BITS) | (handle >> 2);
    }
    static uint64_t indexHome(uint64_t word) { return word >> INDEX_HANDLE_BITS; }
    /// The slots of a signed part's index less one (a power of two).
    uint64_t indexMask() const { return 2 * uint64_t{capacity()} - 1; }
    /// Whether the handle fits an index slot (4-aligned, below 2^47).
    static bool indexable(uint64_t handle) { return handle != 0 && (handle & 3) == 0 && handle >> 47 == 0; }
    /// Adds a slot, first rebuilding the index when half its slots are taken.
    void indexZone(uint64_t word);
    /// Puts the words of taken slots of `from` (slots in all, removed ones
    /// skipped) into the part's index, which is emptied first; the waste
    /// in its header stays.
    void reindex(const uint64_t* from, std::size_t slots);
    void unindexZone(uint64_t word);
};
static_assert(sizeof(PartRecord) == 24);

/// Part records in blocks of mapped pages that never move, indexed from 0.
class PartTable
{
public:
    static constexpr uint32_t BLOCK_SHIFT = 16;
    PartTable() = default;
    PartTable(const PartTable&) = delete;
    PartTable& operator=(const PartTable&) = delete;
    ~PartTable();
    PartRecord& operator[](uint32_t index) { return blocks_[index >> BLOCK_SHIFT][index & BLOCK_MASK]; }
    const PartRecord& operator[](uint32_t index) const { return blocks_[index >> BLOCK_SHIFT][index & BLOCK_MASK]; }
    uint32_t size() const { return size_; }
    /// One more record at the end, uninitialised.
    void grow()
    {
        if ((size_ & BLOCK_MASK) == 0) {
            addBlock();
        }
        ++size_;
    }

private:
    static constexpr uint32_t BLOCK_MASK = (1u << BLOCK_SHIFT) - 1;
    void addBlock();
    std::vector<PartRecord*> blocks_;
    uint32_t size_ = 0;
};

}  // namespace storage

#endif
