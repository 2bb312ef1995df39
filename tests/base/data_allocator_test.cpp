/*
 * Exercises an allocator that hands out runs of 32-bit integers from large pools, counting
 * internally in words of 8 bytes. A returned block either lowers the top of the current pool or
 * goes on a free list for its length in words, and later requests of that length take it from
 * there. Many tests therefore allocate one more block just to keep the block under test away from
 * the top. The last tests check contents and addresses under random load and after compaction.
 */
#include "base/data_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <vector>

namespace {

using base::DataAllocator;

std::string stats(const DataAllocator& allocator)
{
    std::ostringstream os;
    allocator.printStats(os);
    return os.str();
}

std::ptrdiff_t bytesBetween(const void* a, const void* b)
{
    return static_cast<const char*>(b) - static_cast<const char*>(a);
}

TEST(DataAllocator, ZeroCountsAndWordRounding)
{
    auto allocator = std::make_shared<DataAllocator>();
    EXPECT_EQ(allocator->allocate(0), nullptr);
    allocator->giveBack(nullptr, 0);

    // One and two integers both take one word, 8 bytes; three take two words, 16 bytes. The
    // distances between neighbouring blocks show this rounding.
    int32_t* one = allocator->allocate(1);
    int32_t* two = allocator->allocate(2);
    int32_t* three = allocator->allocate(3);
    int32_t* next = allocator->allocate(1);
    EXPECT_EQ(bytesBetween(one, two), 8);
    EXPECT_EQ(bytesBetween(two, three), 8);
    EXPECT_EQ(bytesBetween(three, next), 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(one) % 8, 0u);
}

TEST(DataAllocator, TopmostBlockGoesBackToThePool)
{
    DataAllocator allocator;
    int32_t* block = allocator.allocate(10);
    allocator.giveBack(block, 10);
    // The block was the last one carved, so giving it back lowers the top and leaves no entry on a
    // free list.
    EXPECT_EQ(allocator.deallocated(), 0u);
    EXPECT_EQ(allocator.available(), DataAllocator::poolWords);
    EXPECT_EQ(allocator.allocate(10), block);
}

TEST(DataAllocator, OtherBlocksGoOnTheirFreeList)
{
    DataAllocator allocator;
    int32_t* first = allocator.allocate(8);
    int32_t* second = allocator.allocate(8);
    allocator.giveBack(first, 8);
    // Counted in words, not integers: 8 integers are 4 words. isLive takes its length in words as
    // well, while allocate and giveBack take integers.
    EXPECT_EQ(allocator.deallocated(), 4u);
    EXPECT_FALSE(allocator.isLive(first, 4));
    EXPECT_TRUE(allocator.isLive(second, 4));
    EXPECT_EQ(allocator.allocate(7), first);  // 7 integers take 4 words too
    EXPECT_EQ(allocator.deallocated(), 0u);

    // Only the single topmost block returns to the pool: first becomes topmost
    // after second is back, but stays on its list.
    int32_t* third = allocator.allocate(8);
    // second lies below third, so it goes on the list for 4 words. third is topmost and returns to
    // the pool, which leaves second next to the free space, yet it is not merged: the count stays
    // at 4 and the next request of 4 words gets second.
    allocator.giveBack(second, 8);
    allocator.giveBack(third, 8);
    EXPECT_EQ(allocator.deallocated(), 4u);
    EXPECT_EQ(allocator.allocate(8), second);
}

TEST(DataAllocator, LongBlockGrowsTheTable)
{
    DataAllocator allocator;
    EXPECT_EQ(allocator.listCount(), 145u);
    int32_t* longBlock = allocator.allocate(300);
    // Keeps longBlock off the top. Its 300 integers are 150 words, more than the initial table of
    // 145 lists covers, so giving it back has to enlarge the table first.
    allocator.allocate(2);
    allocator.giveBack(longBlock, 300);
    EXPECT_EQ(allocator.listCount(), 158u);
    // 299 integers round up to the same 150 words and so find the block on its list.
    EXPECT_EQ(allocator.allocate(299), longBlock);
}

TEST(DataAllocator, NewPoolWhenTheRestDoesNotFitAndReset)
{
    DataAllocator allocator;
    const std::size_t rest = 10;
    // Leaves exactly 10 words in the first pool, so the request for 11 words below cannot fit.
    int32_t* big = allocator.allocate(2 * (DataAllocator::poolWords - rest));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(allocator.available(), rest);

    int32_t* inNewPool = allocator.allocate(2 * (rest + 1));
    EXPECT_EQ(allocator.poolCount(), 2u);
    EXPECT_EQ(allocator.deallocated(), rest);  // the old tail, on its list
    // The 10 words left behind serve this request, so the block starts where big ends, although
    // the second pool is the current one by now.
    int32_t* tail = allocator.allocate(2 * rest);
    EXPECT_EQ(bytesBetween(big, tail), static_cast<std::ptrdiff_t>(8 * (DataAllocator::poolWords - rest)));
    EXPECT_TRUE(allocator.isLive(big, DataAllocator::poolWords - rest));

    allocator.reset();
    EXPECT_EQ(allocator.poolCount(), 1u);
    EXPECT_EQ(allocator.deallocated(), 0u);
    // reset keeps the pool that was current and starts again at its beginning, which is where
    // inNewPool was.
    EXPECT_EQ(allocator.allocate(4), inNewPool);
    EXPECT_EQ(stats(allocator).substr(0, 39), "DataAllocator stats: 1 pools allocated\n");
}

TEST(DataAllocator, RequestLargerThanOnePoolIsRefused)
{
    DataAllocator allocator;
    int32_t* before = allocator.allocate(2);
    // One integer more than a pool holds rounds up to poolWords + 1 words. The refusal must come
    // before any state changes: the pool count stays the same, and the next block directly follows
    // the first.
    EXPECT_THROW(allocator.allocate(2 * DataAllocator::poolWords + 1), std::bad_alloc);
    EXPECT_EQ(allocator.poolCount(), 1u);
    EXPECT_EQ(allocator.allocate(2), before + 2);  // nothing was carved
    EXPECT_NE(allocator.allocate(2 * DataAllocator::poolWords), nullptr);  // exactly one pool fits
    EXPECT_EQ(allocator.poolCount(), 2u);
}

TEST(DataAllocator, StatisticsText)
{
    DataAllocator allocator;
    EXPECT_EQ(stats(allocator),
              "DataAllocator stats: 1 pools allocated\n"
              "Total memory             : 33554432B\t= 32.0MB\n"
              "Memory allocated         : 0B\n"
              "Available in current pool: 33554432B\t= 32.0MB\n"
              "Deallocated available    : 0B\n"
              "Details of deallocated memory:\n");

    std::vector<int32_t*> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(allocator.allocate(4));
    }
    int32_t* large = allocator.allocate(400);
    // Keeps large below the top, so that it is listed as deallocated instead of returning to the
    // pool.
    allocator.allocate(1);
    allocator.giveBack(blocks[0], 4);
    allocator.giveBack(blocks[1], 4);
    allocator.giveBack(large, 400);
    // Carved in all: 3 * 16 + 1600 + 8 = 1656 bytes, which is what the pool has lost. Given back:
    // 16 + 16 + 1600 = 1632 bytes, so 24 are still allocated. The details are keyed by length in
    // words: two blocks of 2 words and one of 200.
    EXPECT_EQ(stats(allocator),
              "DataAllocator stats: 1 pools allocated\n"
              "Total memory             : 33554432B\t= 32.0MB\n"
              "Memory allocated         : 24B\n"
              "Available in current pool: 33552776B\t= 32.0MB\n"
              "Deallocated available    : 1632B\t= 1.6kB\n"
              "Details of deallocated memory: [2]=32B [200]=1.6kB\n");

    std::FILE* file = std::tmpfile();
    ASSERT_EQ(allocator.printStats(file), file);
    EXPECT_GT(std::ftell(file), 0L);
    std::fclose(file);
}

TEST(DataAllocator, IsLive)
{
    DataAllocator allocator;
    int32_t* a = allocator.allocate(4);
    int32_t* b = allocator.allocate(4);
    int32_t foreign[4];
    EXPECT_TRUE(allocator.isLive(a, 2));
    EXPECT_TRUE(allocator.isLive(a, 1000));  // beyond the table: on no list
    EXPECT_FALSE(allocator.isLive(foreign, 2));
    allocator.giveBack(b, 4);
    EXPECT_FALSE(allocator.isLive(b, 2));  // above top again
    // These two put blocks above a again. Otherwise a would be topmost and return to the pool, and
    // the last check would not reach the free list.
    allocator.allocate(4);
    allocator.allocate(2);
    allocator.giveBack(a, 4);
    EXPECT_FALSE(allocator.isLive(a, 2));
}

#ifndef NDEBUG
// Built only with assertions on, since the expected message is the text of a failed assertion
// naming isLive. The threadsafe style runs the test afresh in a child process, so the allocations
// are repeated there.
TEST(DataAllocatorDeathTest, GivingBackTwiceIsCaught)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DataAllocator allocator;
    int32_t* a = allocator.allocate(4);
    allocator.allocate(4);
    allocator.giveBack(a, 4);
    EXPECT_DEATH(allocator.giveBack(a, 4), "isLive");
}
#endif

TEST(DataAllocator, CallbacksServeThePackedZoneWriter)
{
    DataAllocator allocator;
    // The callbacks count 32-bit words and get the allocator as their context pointer. Six of them
    // make 3 allocator words, and a request for 5 integers rounds up to the same length and finds
    // the block again.
    uint32_t* words = DataAllocator::allocateCallback(6, &allocator);
    ASSERT_NE(words, nullptr);
    DataAllocator::allocateCallback(2, &allocator);
    DataAllocator::giveBackCallback(words, 6, &allocator);
    EXPECT_EQ(allocator.deallocated(), 3u);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(allocator.allocate(5)), words);
}

// Live blocks never overlap: each is stamped with its own id and checked before it goes back.
TEST(DataAllocator, ChurnKeepsBlocksApart)
{
    DataAllocator allocator;
    std::mt19937 random{8};
    std::map<int32_t*, std::pair<std::size_t, int32_t>> live;
    int32_t nextId = 1;
    // ASSERT_EQ leaves only this lambda, so after a mismatch the churn goes on.
    auto check = [](int32_t* block, std::size_t n, int32_t id) {
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(block[i], id);
        }
    };
    for (int step = 0; step < 20000; ++step) {
        // Three steps in five allocate, so the number of live blocks grows over the run while
        // blocks of many lengths keep being reused.
        if (live.empty() || random() % 5 < 3) {
            const std::size_t n = 1 + random() % 64;
            int32_t* block = allocator.allocate(n);
            // An address that is still a key of the map would mean that a live block was handed
            // out twice.
            ASSERT_TRUE(live.find(block) == live.end());
            for (std::size_t i = 0; i < n; ++i) {
                block[i] = nextId;
            }
            live[block] = {n, nextId++};
        } else {
            auto it = live.begin();
            std::advance(it, static_cast<long>(random() % live.size()));
            check(it->first, it->second.first, it->second.second);
            allocator.giveBack(it->first, it->second.first);
            live.erase(it);
        }
    }
    for (const auto& [block, entry] : live) {
        check(block, entry.first, entry.second);
    }
}

TEST(DataAllocator, CompactionSlidesTheLiveBlocksToTheFrontAndLetsEmptyPoolsGo)
{
    // Small blocks and blocks of a quarter pool over four pools; two thirds
    // go back, the rest slide forward with their contents and holders.
    DataAllocator allocator;
    std::mt19937 random{3};
    struct Block
    {
        void* at;
        std::size_t n;
        int32_t id;
        bool live;
    };
    std::vector<Block> blocks;
    // Half of poolWords as a count of integers is a quarter of a pool in words, as two integers
    // share a word.
    const std::size_t quarter = DataAllocator::poolWords / 2;  // integers
    for (int32_t id = 1; allocator.poolCount() < 4 || blocks.size() < 3000; ++id) {
        const std::size_t n = id % 200 == 0 ? quarter - 64 : 1 + random() % 64;
        auto* block = allocator.allocate(n);
        // Every integer of a small block, the ends and the middle of a large one.
        for (std::size_t i = 0; i < n; i += n > 64 ? n / 2 - 1 : 1) {
            block[i] = id;
        }
        block[n - 1] = id;
        blocks.push_back({block, n, id, random() % 3 == 0});
    }
    std::size_t liveWords = 0;
    std::vector<DataAllocator::HeldBlock> held;
    for (Block& b : blocks) {
        if (b.live) {
            // compact writes the new address through this pointer to the holder. blocks must
            // therefore not grow or be copied from here on, and the loop has to take its elements
            // by reference.
            held.push_back({&b.at, b.n});
            liveWords += DataAllocator::wordsFor(b.n);
        } else {
            allocator.giveBack(b.at, b.n);
        }
    }
    const std::size_t poolsBefore = allocator.poolCount();
    allocator.compact(held);
    EXPECT_LT(allocator.poolCount(), poolsBefore);
    // The left side is the space used, with the unused tails of earlier pools included. A tail
    // arises where the next block did not fit, and no block exceeds a quarter pool, so the
    // allowance is quarter / 2 words per pool.
    EXPECT_LE(allocator.poolCount() * DataAllocator::poolWords - allocator.available(),
              liveWords + allocator.poolCount() * (quarter / 2));
    EXPECT_EQ(allocator.deallocated(), 0u);
    std::vector<std::pair<const char*, const char*>> ranges;
    for (const Block& b : blocks) {
        if (!b.live) {
            continue;
        }
        const auto* block = static_cast<const int32_t*>(b.at);
        for (std::size_t i = 0; i < b.n; i += b.n > 64 ? b.n / 2 - 1 : 1) {
            ASSERT_EQ(block[i], b.id);
        }
        ASSERT_EQ(block[b.n - 1], b.id);
        EXPECT_TRUE(allocator.isLive(b.at, DataAllocator::wordsFor(b.n)));
        // Takes the length rounded up to whole words, so an overlap in the padding of an odd-sized
        // block counts too.
        ranges.emplace_back(static_cast<const char*>(b.at), static_cast<const char*>(b.at) + 8 * DataAllocator::wordsFor(b.n));
    }
    // Apart from one another and from what comes next.
    const auto* next = reinterpret_cast<const char*>(allocator.allocate(8));
    ranges.emplace_back(next, next + 32);
    // Sorted by start address, it is enough to compare each range with its predecessor to rule out
    // overlaps.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t k = 1; k < ranges.size(); ++k) {
        ASSERT_LE(ranges[k - 1].second, ranges[k].first);
    }
}

}  // namespace
