// Counts every heap allocation of the benchmark program, so that the system
// model's benchmarks can report allocations per operation.
#include "system_bench_support.h"

#include <cstdlib>
#include <new>

namespace {

uint64_t counter = 0;

void* allocate(std::size_t size)
{
    ++counter;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace

namespace systembench {

uint64_t allocations()
{
    return counter;
}

}  // namespace systembench

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
