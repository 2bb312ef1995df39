/*
 * Takes the pool's chunks from the C heap one by one and gives them back all together.
 */
#include "storage/palloc.h"

#include <cstdlib>
#include <new>

namespace palloc {

void state_t::addChunk()
{
    // Room is made first, so the push_back below cannot throw and leak the new chunk.
    chunks.reserve(chunks.size() + 1);
    char* chunk = static_cast<char*>(std::malloc(chunkBytes));
    if (chunk == nullptr) {
        throw std::bad_alloc();
    }
    chunks.push_back(chunk);
}

void state_t::releaseAll()
{
    for (char* chunk : chunks) {
        std::free(chunk);
    }
    chunks.clear();
    freeList = nullptr;
    handedOut = 0;
}

allocator::~allocator()
{
    if (state_ && state_.use_count() == 1) {
        state_->releaseAll();
    }
}

}  // namespace palloc
