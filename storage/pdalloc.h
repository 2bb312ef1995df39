#ifndef ZORVEL_STORAGE_PDALLOC_H
#define ZORVEL_STORAGE_PDALLOC_H

// Pool of small blocks of a few fixed byte sizes (8 to 263 bytes), carved from
// 1 MiB chunks with one free list per exact size. The chunks come in slabs of
// 32 from the kernel (base/page_memory.h): zero pages that need no clearing,
// in huge pages where the system grants them. Blocks carry no
// header: the caller gives a block back with the size it wants it filed under,
// which may be smaller than the size it was taken with, never larger. Memory
// goes back to the system only when the last holder of the pool goes away.
// Allocation is a free-list pop or a pointer bump. Single-threaded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pdalloc {

struct state_t
{
    static constexpr std::size_t chunkBytes = 0x100000;
    static constexpr std::size_t minBlock = 8;
    static constexpr std::size_t maxBlock = 263;
    static constexpr std::size_t listCount = 256;
    static constexpr std::size_t slabChunks = 32;

    state_t() = default;
    state_t(const state_t&) = delete;
    state_t& operator=(const state_t&) = delete;
    ~state_t() { releaseAll(); }

    /// n bytes, minBlock <= n <= maxBlock. std::bad_alloc when the system
    /// gives no slab. Blocks of sizes that are multiples of 8 are 8-aligned.
    void* allocate(std::size_t n)
    {
        void*& head = freeLists[n - minBlock];
        if (head != nullptr) {
            void* block = head;
            head = *static_cast<void**>(block);
            return block;
        }
        const uint64_t offset = position & (chunkBytes - 1);
        if (offset != 0 && offset + n <= chunkBytes) {
            position += n;
            return chunks.back() + offset;
        }
        return allocateInNewChunk(n);
    }

    /// Files the block under size n (minBlock <= n <= maxBlock).
    void deallocate(void* block, std::size_t n)
    {
        void*& head = freeLists[n - minBlock];
        *static_cast<void**>(block) = head;
        head = block;
    }

    /// Gives every slab back to the system and forgets every block.
    void releaseAll();

    /// Blocks on the free list of size n (walks the list; for tests).
    std::size_t freeCount(std::size_t n) const;
    std::size_t chunkCount() const { return chunks.size(); }
    /// Bytes of the chunks in use.
    std::size_t reservedBytes() const { return chunks.size() * chunkBytes; }

    std::vector<char*> chunks;
    /// The slabs the chunks lie in, slabChunks chunks each.
    std::vector<char*> slabs;
    void* freeLists[listCount] = {};
    /// Bits 20 and up: index of the current chunk; bits 0-19: first free byte in it.
    uint64_t position = 0;

private:
    void* allocateInNewChunk(std::size_t n);
};

/// A holder of a shared pool; copies share it. The last holder to go frees
/// every chunk.
class allocator
{
public:
    allocator(): state_(std::make_shared<state_t>()) {}
    allocator(const allocator&) = default;
    allocator& operator=(const allocator&) = default;
    ~allocator();

    void* allocate(std::size_t n) { return state_->allocate(n); }
    void deallocate(void* block, std::size_t n) { state_->deallocate(block, n); }
    state_t& state() const { return *state_; }
    long holders() const { return state_.use_count(); }

private:
    std::shared_ptr<state_t> state_;
};

}  // namespace pdalloc

#endif
