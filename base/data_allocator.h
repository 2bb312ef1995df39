#ifndef ZORVEL_BASE_DATA_ALLOCATOR_H
#define ZORVEL_BASE_DATA_ALLOCATOR_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>
#include <vector>

namespace base {

/// Pool allocator for blocks of 32-bit integers whose lifetime follows an
/// exploration: blocks are carved from 32 MiB pools and kept on free lists by
/// exact length in 64-bit words (pools are mapped pages, see
/// base/page_memory.h). There is no per-block header, so a block is
/// given back with the same count it was allocated with. Memory returns to the
/// system on reset (older pools), compaction or destruction.
class DataAllocator : public std::enable_shared_from_this<DataAllocator>
{
public:
    static constexpr std::size_t poolWords = 0x400000;    ///< room of one pool, 64-bit words
    static constexpr std::size_t initialListCount = 145;  ///< free lists of lengths 0 .. 144 words

    DataAllocator();
    virtual ~DataAllocator();

    DataAllocator(const DataAllocator&) = delete;
    DataAllocator& operator=(const DataAllocator&) = delete;

    /// Words taken by a request of n integers.
    static constexpr std::size_t wordsFor(std::size_t n) { return n / 2 + (n & 1); }

    /// An uncleared, 8-byte aligned block of n integers; null for n = 0. A
    /// request larger than one pool (more than 2 * poolWords integers) raises
    /// std::bad_alloc. O(1) unless a pool is added.
    int32_t* allocate(std::size_t n)
    {
        if (n == 0) {
            return nullptr;
        }
        const std::size_t w = wordsFor(n);
        if (w < freeLists.size() && freeLists[w] != nullptr) {
            uint64_t* block = freeLists[w];
            freeLists[w] = nextFree(block);
            return reinterpret_cast<int32_t*>(block);
        }
        if (w <= static_cast<std::size_t>(end - top)) {
            uint64_t* block = top;
            top += w;
            return reinterpret_cast<int32_t*>(block);
        }
        return allocateInNewPool(w);
    }

    /// Returns a block allocated with the same n; nothing for n = 0. The block
    /// carved last goes straight back to the pool, others onto their free list.
    void giveBack(void* block, std::size_t n)
    {
        if (n == 0) {
            return;
        }
        const std::size_t w = wordsFor(n);
        auto* start = static_cast<uint64_t*>(block);
        assert(isLiveNearby(start, w));
        if (start + w == top) {
            top = start;
            return;
        }
        file(start, w);
    }

    /// Forgets every block: keeps the newest pool only and empties the free lists.
    void reset();

    /// A live block for compact: where it is held, and the count of
    /// integers it was allocated with.
    struct HeldBlock
    {
        void** holder;
        std::size_t n;
    };
    /// Slides the listed blocks, in the order of the pools and of their
    /// addresses, to the front of the oldest pools and writes their new
    /// places through their holders; every other block counts as given
    /// back. The pools left empty go, and the pages past the last block
    /// go back to the system. The list is reordered.
    void compact(std::vector<HeldBlock>& live);

    /// The block lies in the used part of a pool and is not on free list w
    /// (a w beyond the table counts as not on a list). O(pools + list length).
    bool isLive(const void* block, std::size_t w) const;

    std::ostream& printStats(std::ostream& os) const;
    std::FILE* printStats(std::FILE* file) const;

    /// allocate and giveBack as plain functions, the allocator as context:
    /// the allocation callback of the packed-zone writer.
    static uint32_t* allocateCallback(uint64_t n, void* allocator);
    static void giveBackCallback(void* block, uint64_t n, void* allocator);

    std::size_t poolCount() const { return pools; }
    std::size_t listCount() const { return freeLists.size(); }
    /// Words left in the current pool.
    std::size_t available() const { return static_cast<std::size_t>(end - top); }
    /// Words on the free lists.
    std::size_t deallocated() const;

private:
    static uint64_t* nextFree(uint64_t* block) { return reinterpret_cast<uint64_t*>(*block); }
    static uint64_t* firstWord(uint64_t* pool) { return pool + 1; }
    static uint64_t* previousPool(uint64_t* pool) { return reinterpret_cast<uint64_t*>(pool[0]); }

    int32_t* allocateInNewPool(std::size_t w);
    void file(uint64_t* block, std::size_t w);
    /// isLive, looking only at the first entries of the free list, so that
    /// debug builds check every give-back in constant time.
    bool isLiveNearby(const uint64_t* block, std::size_t w) const;
    bool inUsedPart(const uint64_t* block) const;

    std::vector<uint64_t*> freeLists;
    uint64_t* current;  // newest pool: link word, then poolWords words of room
    uint64_t* top;
    uint64_t* end;
    std::size_t pools;
};

}  // namespace base

#endif
