/*
 * Exercises two chunk-based pool allocators: pdalloc, which serves blocks of varying size, and
 * palloc, which hands out 24-byte elements and has a standard-allocator adapter. The tests compare
 * returned addresses with chunk starts and check the counters in the pool's state. Copies of a
 * pool share that state, so what one holder allocates shows up in the other's counters.
 */
#include "storage/palloc.h"
#include "storage/pdalloc.h"

#include <gtest/gtest.h>

#include <list>

namespace {

// Signed distance from a to b, positive when b lies higher. Both pointers must come from the same
// chunk, since subtraction across separate arrays is undefined.
std::ptrdiff_t bytesBetween(const void* a, const void* b)
{
    return static_cast<const char*>(b) - static_cast<const char*>(a);
}

TEST(PdallocTest, ChunkRestGoesToTheFreeListOfItsSize)
{
    pdalloc::allocator pool;
    pdalloc::state_t& s = pool.state();
    char* first = static_cast<char*>(pool.allocate(32));
    char* last = nullptr;
    // 32 + 16383 * 64 bytes leave 32 bytes of the first chunk.
    for (int i = 0; i < 16383; ++i) {
        last = static_cast<char*>(pool.allocate(64));
    }
    EXPECT_EQ(bytesBetween(first, last), 32 + 16382 * 64);
    EXPECT_EQ(s.chunkCount(), 1u);
    // Only 32 bytes remain, so this request opens a second chunk and the tail is filed as a free
    // 32-byte block, which starts right after the last block at last + 64.
    char* next = static_cast<char*>(pool.allocate(64));
    EXPECT_EQ(s.chunkCount(), 2u);
    EXPECT_EQ(next, s.chunks[1]);
    EXPECT_EQ(s.freeCount(32), 1u);
    EXPECT_EQ(pool.allocate(32), last + 64);
    EXPECT_EQ(s.freeCount(32), 0u);
}

TEST(PdallocTest, BlocksAreReusedOnlyForTheirExactSize)
{
    pdalloc::allocator pool;
    void* big = pool.allocate(64);
    void* other = pool.allocate(64);
    pool.deallocate(big, 56);  // filed under the smaller size
    // The freed block is filed under 56, so this request takes fresh space at offset 128, directly
    // after other.
    void* sixtyFour = pool.allocate(64);
    EXPECT_NE(sixtyFour, big);
    EXPECT_EQ(bytesBetween(other, sixtyFour), 64);
    EXPECT_EQ(pool.allocate(56), big);
    pool.deallocate(other, 64);
    EXPECT_EQ(pool.allocate(64), other);
}

TEST(PdallocTest, ChunksExactlyFilledStartTheNextOneAtItsIndex)
{
    pdalloc::allocator pool;
    pdalloc::state_t& s = pool.state();
    for (int i = 0; i < 16384; ++i) {
        pool.allocate(64);
    }
    EXPECT_EQ(s.chunkCount(), 1u);
    // 16384 * 64 is exactly 1 << 20, so no tail is left to file, and the second chunk is not
    // opened until the next request.
    EXPECT_EQ(s.position, uint64_t{1} << 20);
    void* next = pool.allocate(64);
    EXPECT_EQ(next, s.chunks[1]);
    EXPECT_EQ(s.freeCount(32), 0u);
}

TEST(PdallocTest, OnlyTheLastHolderFreesTheChunks)
{
    pdalloc::allocator first;
    first.allocate(100);
    {
        pdalloc::allocator second = first;
        EXPECT_EQ(first.holders(), 2);
    }
    EXPECT_EQ(first.state().chunkCount(), 1u);
    EXPECT_EQ(first.holders(), 1);
    // Releasing everything leaves a pool that starts over.
    first.state().releaseAll();
    EXPECT_EQ(first.state().chunkCount(), 0u);
    EXPECT_EQ(first.state().position, 0u);
}

TEST(PallocTest, NoElementStraddlesTwoChunks)
{
    palloc::allocator pool;
    palloc::state_t& s = pool.state();
    const std::size_t perChunk = palloc::state_t::chunkBytes / palloc::state_t::elementBytes;
    // 43691 * 24 is 1048584, so a chunk is slightly larger than 1 << 20 to hold the last element
    // whole.
    EXPECT_EQ(perChunk, 43691u);
    char* firstElement = static_cast<char*>(s.allocate());
    char* lastOfFirst = firstElement;
    for (std::size_t i = 1; i < perChunk; ++i) {
        lastOfFirst = static_cast<char*>(s.allocate());
    }
    EXPECT_EQ(bytesBetween(firstElement, lastOfFirst), static_cast<std::ptrdiff_t>((perChunk - 1) * 24));
    EXPECT_EQ(s.chunkCount(), 1u);
    void* firstOfSecond = s.allocate();
    EXPECT_EQ(s.chunkCount(), 2u);
    EXPECT_EQ(firstOfSecond, s.chunks[1]);
}

TEST(PallocTest, AdapterReusesReturnedElementsAndLeavesOtherSizesToTheHeap)
{
    palloc::allocator pool;
    struct Node
    {
        void* a;
        void* b;
        uint64_t c;
    };
    palloc::ElementAllocator<Node> nodes(pool);
    Node* n1 = nodes.allocate(1);
    nodes.deallocate(n1, 1);
    EXPECT_EQ(nodes.allocate(1), n1);
    EXPECT_EQ(pool.state().handedOut, 24u);
    Node* array = nodes.allocate(3);  // not one element: the heap
    EXPECT_EQ(pool.state().handedOut, 24u);
    nodes.deallocate(array, 3);

    // A standard container over the pool.
    std::list<int, palloc::ElementAllocator<int>> list{palloc::ElementAllocator<int>(pool)};
    for (int i = 0; i < 100; ++i) {
        list.push_back(i);
    }
    // One Node is still held, plus 100 list nodes. Refilling after clear() reuses returned
    // elements, so handedOut does not grow.
    EXPECT_EQ(pool.state().handedOut, 24u * 101);
    list.clear();
    for (int i = 0; i < 100; ++i) {
        list.push_back(i);
    }
    EXPECT_EQ(pool.state().handedOut, 24u * 101);
}

TEST(PallocTest, OnlyTheLastHolderFreesTheChunks)
{
    palloc::allocator first;
    first.allocate();
    {
        palloc::allocator copy = first;
        copy.allocate();
    }
    EXPECT_EQ(first.state().chunkCount(), 1u);
    // Two 24-byte elements, one taken through each holder.
    EXPECT_EQ(first.state().handedOut, 48u);
}

}  // namespace
