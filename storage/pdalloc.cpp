/*
 * Handles the pool's slow path: allocateInNewChunk retires the current chunk and carves the next
 * one from a slab, mapping a new slab once 32 chunks are used up; releaseAll unmaps the slabs,
 * which invalidates every block handed out.
 */
#include "storage/pdalloc.h"

#include "base/page_memory.h"

namespace pdalloc {

void* state_t::allocateInNewChunk(std::size_t n)
{
    const uint64_t offset = position & (chunkBytes - 1);
    if (offset != 0) {
        // The rest of the current chunk is too small: file it under its own size.
        const std::size_t rest = chunkBytes - offset;
        if (rest >= minBlock) {
            char* tail = chunks.back() + offset;
            // A rest of 256 bytes is filed as 256; one of 5000 is filed as 263 and its other bytes
            // stay unused.
            deallocate(tail, rest <= maxBlock ? rest : maxBlock);
        }
        position = ((position >> 20) + 1) << 20;
    }
    chunks.reserve(chunks.size() + 1);
    if (chunks.size() == slabs.size() * slabChunks) {
        // Reserving first keeps push_back from throwing after the mapping, which would leak the
        // slab.
        slabs.reserve(slabs.size() + 1);
        slabs.push_back(base::mapArray<char>(slabChunks * chunkBytes, base::Fill::FromStart));
    }
    char* chunk = slabs.back() + (chunks.size() % slabChunks) * chunkBytes;
    chunks.push_back(chunk);
    position += n;
    return chunk;
}

void state_t::releaseAll()
{
    for (char* slab : slabs) {
        base::unmapArray(slab, slabChunks * chunkBytes);
    }
    slabs.clear();
    chunks.clear();
    for (void*& head : freeLists) {
        head = nullptr;
    }
    position = 0;
}

std::size_t state_t::freeCount(std::size_t n) const
{
    std::size_t count = 0;
    for (void* block = freeLists[n - minBlock]; block != nullptr; block = *static_cast<void**>(block)) {
        ++count;
    }
    return count;
}

allocator::~allocator()
{
    if (state_ && state_.use_count() == 1) {
        state_->releaseAll();
    }
}

}  // namespace pdalloc
