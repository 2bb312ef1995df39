#ifndef ZORVEL_BASE_PAGE_MEMORY_H
#define ZORVEL_BASE_PAGE_MEMORY_H

// Large zero-filled blocks straight from the kernel: the pages read as zero
// without a pass over them, are faulted in on first touch, and regions of
// at least one huge page are aligned to it and advised to use transparent
// huge pages, so that random access into them misses the TLB less. A block
// that fills from its start (a pool) takes small pages for its first
// smallPrefixBytes: a run that uses little of it then holds little of it,
// where a huge page at its fill front would hold up to 2 MiB unused.

#include <cstddef>

namespace base {

inline constexpr std::size_t hugePageBytes = std::size_t{1} << 21;
/// What a block that fills from its start keeps on small pages.
inline constexpr std::size_t smallPrefixBytes = 4 * hugePageBytes;

/// The size mapPages takes for a request of `bytes`.
std::size_t mappedBytes(std::size_t bytes);

/// How a block's pages come to be touched.
enum class Fill
{
    Scattered,
    FromStart,
};

/// Zero-filled memory of at least `bytes` (above 0), page aligned (huge
/// page aligned from one huge page up); std::bad_alloc when none is left.
void* mapPages(std::size_t bytes, Fill fill = Fill::Scattered);

/// Makes a block of mapPages read as zero again (small blocks are
/// cleared, the pages of larger ones go back to the kernel).
void zeroPages(void* block, std::size_t bytes);

/// The pages that lie wholly inside [from, from + bytes) of a block of
/// mapPages go back to the kernel and read as zero again.
void releasePages(void* from, std::size_t bytes);

/// Gives back a block of mapPages with the size it was asked with.
void unmapPages(void* block, std::size_t bytes);

/// mapPages and unmapPages for arrays of trivial objects that start as zero bytes.
template <class T>
T* mapArray(std::size_t count, Fill fill = Fill::Scattered)
{
    return static_cast<T*>(mapPages(count * sizeof(T), fill));
}

template <class T>
void unmapArray(T* array, std::size_t count)
{
    unmapPages(array, count * sizeof(T));
}

}  // namespace base

#endif
