/*
 * Maps private anonymous memory and hands it back, deriving the real length from the requested one
 * in a single function. No size is stored, so mapping, zeroing and unmapping agree on a block's
 * extent only while the caller passes the same byte count to them.
 */
#include "base/page_memory.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace base {

namespace {

constexpr std::size_t smallPageBytes = 4096;

std::size_t roundUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

}  // namespace

std::size_t mappedBytes(std::size_t bytes)
{
    return bytes >= hugePageBytes ? roundUp(bytes, hugePageBytes) : roundUp(bytes, smallPageBytes);
}

void* mapPages(std::size_t bytes, Fill fill)
{
    const std::size_t size = mappedBytes(bytes);
    // The rounded size decides: a request one byte short of 2 MiB rounds up to it and takes the
    // aligned path.
    if (size < hugePageBytes) {
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            throw std::bad_alloc();
        }
        return block;
    }
    // One huge page more than needed, then the unaligned ends go back.
    const std::size_t span = size + hugePageBytes;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    // If start lies at 3 MiB and size is 2 MiB, the span ends at 7 MiB; 4 to 6 is kept and both
    // ends are unmapped.
    const std::uintptr_t aligned = roundUp(start, hugePageBytes);
    if (aligned != start) {
        munmap(raw, aligned - start);
    }
    const std::uintptr_t tail = aligned + size;
    const std::uintptr_t end = start + span;
    if (end != tail) {
        munmap(reinterpret_cast<void*>(tail), end - tail);
    }
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    const std::size_t small = fill == Fill::FromStart ? smallPrefixBytes : 0;
    if (size > small) {
        // The advice is a hint; if it is refused the block still works on small pages.
        madvise(static_cast<char*>(block) + small, size - small, MADV_HUGEPAGE);
    }
#endif
    return block;
}

void zeroPages(void* block, std::size_t bytes)
{
    const std::size_t size = mappedBytes(bytes);
    // Up to 64 KiB is cleared by hand, and a failed madvise falls back to the same memset.
    if (size <= 16 * smallPageBytes || madvise(block, size, MADV_DONTNEED) != 0) {
        std::memset(block, 0, size);
    }
}

void releasePages(void* from, std::size_t bytes)
{
    // Rounding inwards spares bytes that share an edge page: offset 100 with 10000 bytes releases
    // just 4096 to 8192.
    const auto start = roundUp(reinterpret_cast<std::uintptr_t>(from), smallPageBytes);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(from) + bytes) & ~(smallPageBytes - 1);
    if (end > start) {
        madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    }
}

void unmapPages(void* block, std::size_t bytes)
{
    if (block != nullptr) {
        munmap(block, mappedBytes(bytes));
    }
}

}  // namespace base
