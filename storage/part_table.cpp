/*
 * Computes the size of a part's block, builds its span summaries and maintains its zone index, a
 * hash table with linear probing. The index functions find their slots through the record's own
 * capacity, so blockBytes and the record's accessors must agree on the layout. The table of
 * records maps and unmaps its blocks here too.
 */
#include "storage/part_table.h"

#include "base/page_memory.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace storage {

std::size_t PartRecord::blockBytes(uint32_t capacity, bool withSignatures, bool adapted)
{
    // One block: the node array, then for signed parts the bits, the
    // signatures, the span summaries, the zone index and an adapted part's layout.
    const std::size_t entryBytes =
        sizeof(StoreNode*) + (withSignatures ? sizeof(uint64_t) + sizeof(KeptSignature) : 0);
    // Two summary words per span, one index header and two slots per node: at capacity 64 the
    // index alone takes 8 * 129 = 1032 bytes.
    const std::size_t summaryBytes =
        withSignatures ? 2 * sizeof(uint64_t) * summaryCount(capacity) + sizeof(uint64_t) * (1 + 2 * std::size_t{capacity})
                       : 0;
    return entryBytes * capacity + summaryBytes + (withSignatures && adapted ? sizeof(SignatureLayout) : 0);
}

void PartRecord::summarize()
{
    const uint64_t* bits = this->bits();
    uint64_t* unions = this->unions();
    uint64_t* intersections = this->intersections();
    for (uint32_t span = 0; span < summaryCount(size); ++span) {
        uint64_t any = 0;
        uint64_t all = ~uint64_t{0};
        for (uint32_t k = SUMMARY_SPAN * span; k < std::min<uint32_t>(size, SUMMARY_SPAN * (span + 1)); ++k) {
            any |= bits[k];
            all &= bits[k];
        }
        unions[span] = any;
        intersections[span] = all;
    }
}

void PartRecord::reindex(const uint64_t* from, std::size_t slots)
{
    uint64_t* index = zoneIndex();
    const uint64_t mask = indexMask();
    index[0] &= ~INDEX_TAKEN_MASK;
    std::memset(index + 1, 0, sizeof(uint64_t) * (mask + 1));
    for (std::size_t k = 0; k < slots; ++k) {
        const uint64_t word = from[k];
        if (word == INDEX_EMPTY || word == INDEX_REMOVED) {
            continue;
        }
        // The word carries its own home bits, so no node is consulted to place it again.
        uint64_t i = indexHome(word) & mask;
        while (index[1 + i] != INDEX_EMPTY) {
            i = (i + 1) & mask;
        }
        index[1 + i] = word;
        ++index[0];
    }
}

void PartRecord::indexZone(uint64_t word)
{
    uint64_t* index = zoneIndex();
    const uint64_t mask = indexMask();
    if ((index[0] & INDEX_TAKEN_MASK) >= capacity()) {
        // Mostly removed slots: the live ones, rebuilt in place.
        std::vector<uint64_t> live(index + 1, index + 2 + mask);
        // Reads from a copy, because reindex zeroes the slots before it goes through its source.
        reindex(live.data(), live.size());
    }
    uint64_t i = indexHome(word) & mask;
    while (index[1 + i] != INDEX_EMPTY && index[1 + i] != INDEX_REMOVED) {
        i = (i + 1) & mask;
    }
    // A reused removed slot was already counted as taken, so only an empty one raises the count.
    index[0] += index[1 + i] == INDEX_EMPTY ? 1 : 0;
    index[1 + i] = word;
}

void PartRecord::unindexZone(uint64_t word)
{
    uint64_t* index = zoneIndex();
    const uint64_t mask = indexMask();
    for (uint64_t i = indexHome(word) & mask; index[1 + i] != INDEX_EMPTY; i = (i + 1) & mask) {
        if (index[1 + i] == word) {
            // Marked removed, not empty: an empty slot would end the probe for words that were
            // placed further along the same run.
            index[1 + i] = INDEX_REMOVED;
            return;
        }
    }
    assert(false && "a stored zone missing from its part's index");
}

PartTable::~PartTable()
{
    for (PartRecord* block : blocks_) {
        base::unmapArray(block, std::size_t{1} << BLOCK_SHIFT);
    }
}

void PartTable::addBlock()
{
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(base::mapArray<PartRecord>(std::size_t{1} << BLOCK_SHIFT));
}

}  // namespace storage
