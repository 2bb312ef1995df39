/*
 * Serves a request first from the free list of its exact word count, then by moving top forward
 * through the newest pool, and last from a new pool. Word 0 of a pool links to the pool before it
 * and the first word of a free block to the next free one, so both chains live in the pools
 * themselves. The liveness checks treat older pools as used to their end and the newest only up to
 * top. reset and compact therefore set current, top, end, pools and the free lists together.
 */
#include "base/data_allocator.h"

#include "base/file_stream_buffer.h"
#include "base/page_memory.h"
#include "base/printers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>

namespace base {

namespace {

// Pools come straight from the kernel: zero pages, faulted in as the pool
// fills, in huge pages past their first smallPrefixBytes where the system
// grants them.
uint64_t* newPool(uint64_t* previous)
{
    // The extra word holds the link, so deletePool must unmap the same 1 + poolWords words.
    auto* pool = mapArray<uint64_t>(1 + DataAllocator::poolWords, Fill::FromStart);
    pool[0] = reinterpret_cast<uintptr_t>(previous);
    return pool;
}

void deletePool(uint64_t* pool)
{
    unmapArray(pool, 1 + DataAllocator::poolWords);
}

// file puts blocks at the head of a list, so these are the 64 entries filed last for one length.
constexpr std::size_t nearbyListEntries = 64;

}  // namespace

// Members are initialised in declaration order, so the class must keep current before top and top
// before end.
DataAllocator::DataAllocator():
    freeLists(initialListCount, nullptr), current{newPool(nullptr)}, top{firstWord(current)},
    end{top + poolWords}, pools{1}
{}

DataAllocator::~DataAllocator()
{
    for (uint64_t* pool = current; pool != nullptr;) {
        // The link lies inside the pool, so it has to be read before the pool is unmapped.
        uint64_t* previous = previousPool(pool);
        deletePool(pool);
        pool = previous;
    }
}

int32_t* DataAllocator::allocateInNewPool(std::size_t w)
{
    if (w > poolWords) {
        throw std::bad_alloc{};
    }
    // The rest of the old pool becomes one free block. With 10 words left and 12 requested, the 10
    // go onto list 10 and later serve a request of 19 or 20 integers.
    if (top != end) {
        uint64_t* tail = top;
        const auto length = static_cast<std::size_t>(end - top);
        top = end;  // the pool counts as full even if no new pool is obtained below
        file(tail, length);
    }
    current = newPool(current);
    ++pools;
    // A request of exactly poolWords leaves top equal to end, so the next new pool finds no tail
    // to file.
    top = firstWord(current) + w;
    end = firstWord(current) + poolWords;
    return reinterpret_cast<int32_t*>(firstWord(current));
}

void DataAllocator::file(uint64_t* block, std::size_t w)
{
    if (w >= freeLists.size()) {
        // The lists are indexed by length, so filing 200 words in the initial table extends it to
        // 208 entries.
        freeLists.resize(w + 8, nullptr);
    }
    *block = reinterpret_cast<uintptr_t>(freeLists[w]);
    freeLists[w] = block;
}

void DataAllocator::reset()
{
    for (uint64_t* pool = previousPool(current); pool != nullptr;) {
        uint64_t* previous = previousPool(pool);
        deletePool(pool);
        pool = previous;
    }
    // The older pools are unmapped by now; a link left here would lead the destructor and
    // inUsedPart into them.
    current[0] = 0;
    pools = 1;
    top = firstWord(current);
    end = top + poolWords;
    // Listed blocks lie in unmapped pools or in room that will be carved again.
    std::fill(freeLists.begin(), freeLists.end(), nullptr);
}

// Works in three steps: find the pool of each block, sort the blocks by pool age and address, then
// pack them from the oldest pool on. Each holder must point to a block of this allocator, listed
// once, so the null of a zero-length request does not belong in the list.
void DataAllocator::compact(std::vector<HeldBlock>& live)
{
    std::vector<uint64_t*> chain;
    for (uint64_t* pool = current; pool != nullptr; pool = previousPool(pool)) {
        chain.push_back(pool);
    }
    std::reverse(chain.begin(), chain.end());
    // Pools by address, each with its place in the chain.
    std::vector<std::pair<const uint64_t*, std::size_t>> byAddress;
    for (std::size_t k = 0; k < chain.size(); ++k) {
        byAddress.emplace_back(chain[k], k);
    }
    std::sort(byAddress.begin(), byAddress.end());
    auto poolOf = [&](const void* block) {
        // Finds the last pool that starts at or before the block. With pools at A < B and a block
        // in A, upper_bound gives B and the entry before it is A. chain.size() exceeds every real
        // place, so it sorts after an equal address.
        auto it = std::upper_bound(byAddress.begin(), byAddress.end(),
                                   std::make_pair(static_cast<const uint64_t*>(block), chain.size()));
        assert(it != byAddress.begin());
        return std::prev(it)->second;
    };
    std::vector<std::pair<std::size_t, std::size_t>> order;  // (pool, index in live)
    order.reserve(live.size());
    for (std::size_t k = 0; k < live.size(); ++k) {
        order.emplace_back(poolOf(*live[k].holder), k);
    }
    // A newer pool may lie at a lower address, so age is compared before address.
    std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : *live[a.second].holder < *live[b.second].holder;
    });
    // Each block lands at or before where it was, so that moving them in
    // this order overwrites only blocks already moved.
    std::size_t target = 0;
    uint64_t* at = firstWord(chain[0]);
    for (const auto& [pool, k] : order) {
        const std::size_t w = wordsFor(live[k].n);
        // A block never spans two pools. With 5 words left and a block of 8, packing goes on in
        // the next pool and the 5 words stay unused.
        if (at + w > firstWord(chain[target]) + poolWords) {
            ++target;
            at = firstWord(chain[target]);
        }
        auto* from = static_cast<uint64_t*>(*live[k].holder);
        if (from != at) {
            // Old and new place may overlap: 10 words moved down by 4 share 6 words with
            // themselves.
            std::memmove(at, from, w * sizeof(uint64_t));
            *live[k].holder = at;
        }
        at += w;
    }
    // The pools kept are the oldest, whose links point only to each other, so no link needs
    // repair. An empty list leaves target at 0 and keeps one empty pool.
    for (std::size_t k = target + 1; k < chain.size(); ++k) {
        deletePool(chain[k]);
    }
    current = chain[target];
    pools = target + 1;
    top = at;
    end = firstWord(current) + poolWords;
    std::fill(freeLists.begin(), freeLists.end(), nullptr);
    releasePages(top, static_cast<std::size_t>(end - top) * sizeof(uint64_t));
}

bool DataAllocator::inUsedPart(const uint64_t* block) const
{
    if (block >= firstWord(current) && block < top) {
        return true;
    }
    for (uint64_t* pool = previousPool(current); pool != nullptr; pool = previousPool(pool)) {
        if (block >= firstWord(pool) && block < firstWord(pool) + poolWords) {
            return true;
        }
    }
    return false;
}

bool DataAllocator::isLive(const void* block, std::size_t w) const
{
    const auto* start = static_cast<const uint64_t*>(block);
    if (!inUsedPart(start)) {
        return false;
    }
    if (w < freeLists.size()) {
        for (uint64_t* free = freeLists[w]; free != nullptr; free = nextFree(free)) {
            if (free == start) {
                return false;
            }
        }
    }
    return true;
}

// True is not proof: a block already on the list behind the first 64 entries still counts as live.
bool DataAllocator::isLiveNearby(const uint64_t* block, std::size_t w) const
{
    if (!inUsedPart(block)) {
        return false;
    }
    if (w < freeLists.size()) {
        std::size_t seen = 0;
        for (uint64_t* free = freeLists[w]; free != nullptr && seen < nearbyListEntries; free = nextFree(free), ++seen) {
            if (free == block) {
                return false;
            }
        }
    }
    return true;
}

std::size_t DataAllocator::deallocated() const
{
    std::size_t words = 0;
    for (std::size_t w = 0; w < freeLists.size(); ++w) {
        for (uint64_t* free = freeLists[w]; free != nullptr; free = nextFree(free)) {
            words += w;
        }
    }
    return words;
}

std::ostream& DataAllocator::printStats(std::ostream& os) const
{
    // Link words are left out. Pool tails filed by allocateInNewPool count as deallocated, those
    // skipped by compact as allocated.
    const uint64_t total = uint64_t{pools} * poolWords;
    const uint64_t left = available();
    const uint64_t freed = deallocated();
    auto line = [&os](const char* label, uint64_t words) {
        const uint64_t bytes = words * 8;
        os << label << ": " << bytes << 'B';
        if (bytes > 1024) {
            os << "\t= ";
            printByteSize(os, bytes);
        }
        os << '\n';
    };
    os << "DataAllocator stats: " << pools << " pools allocated\n";
    line("Total memory             ", total);
    line("Memory allocated         ", total - left - freed);
    line("Available in current pool", left);
    line("Deallocated available    ", freed);
    os << "Details of deallocated memory:";
    for (std::size_t w = 0; w < freeLists.size(); ++w) {
        uint64_t blocks = 0;
        for (uint64_t* free = freeLists[w]; free != nullptr; free = nextFree(free)) {
            ++blocks;
        }
        if (blocks != 0) {
            os << " [" << w << "]=";
            printByteSize(os, w * blocks * 8);
        }
    }
    return os << '\n';
}

std::FILE* DataAllocator::printStats(std::FILE* file) const
{
    {
        // The inner scope destroys the buffer, and so flushes the file, before the caller gets it
        // back.
        io::FileStreamBuffer buffer{file};
        std::ostream os{&buffer};
        printStats(os);
    }
    return file;
}

uint32_t* DataAllocator::allocateCallback(uint64_t n, void* allocator)
{
    // The context comes back by static_cast from void*, so it must have been passed as a
    // DataAllocator*, not as a pointer to another base or a derived class.
    return reinterpret_cast<uint32_t*>(static_cast<DataAllocator*>(allocator)->allocate(static_cast<std::size_t>(n)));
}

void DataAllocator::giveBackCallback(void* block, uint64_t n, void* allocator)
{
    static_cast<DataAllocator*>(allocator)->giveBack(block, static_cast<std::size_t>(n));
}

}  // namespace base
