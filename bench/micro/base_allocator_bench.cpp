// Pool allocator against malloc on packed-zone-sized blocks (8 to 64 ints):
// a working set of live blocks where every step frees one and allocates one.
#include "base/data_allocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr std::size_t liveBlocks = 10000;
// 65536 steps are drawn in advance; a longer run goes through them again from the start.
constexpr std::size_t steps = 1 << 16;

struct Churn
{
    // Entries 0 to liveBlocks - 1 size the initial blocks; entry liveBlocks + step sizes the block
    // allocated at that step.
    std::vector<std::size_t> sizes;    // ints per block, for the initial set then per step
    std::vector<std::size_t> victims;  // slot freed at each step
};

// Built on first use and shared by both benchmarks, so they replay the same sizes and victims. The
// fixed seed repeats the workload from run to run, and drawing it here keeps the generator out of
// the timed loops.
const Churn& churn()
{
    static const Churn c = [] {
        Churn result;
        std::mt19937 random{1};
        for (std::size_t i = 0; i < liveBlocks + steps; ++i) {
            // The remainder is 0 to 56, which gives sizes from 8 to 64.
            result.sizes.push_back(8 + random() % 57);
        }
        for (std::size_t i = 0; i < steps; ++i) {
            result.victims.push_back(random() % liveBlocks);
        }
        return result;
    }();
    return c;
}

struct Slot
{
    int32_t* block;
    std::size_t n;
};

void BM_DataAllocatorChurn(benchmark::State& state)
{
    const Churn& c = churn();
    base::DataAllocator allocator;
    std::vector<Slot> slots(liveBlocks);
    for (std::size_t i = 0; i < liveBlocks; ++i) {
        slots[i] = {allocator.allocate(c.sizes[i]), c.sizes[i]};
        slots[i].block[0] = 1;
    }
    std::size_t step = 0;
    for (auto _ : state) {
        Slot& slot = slots[c.victims[step]];
        // The old size has to be passed before slot.n is overwritten with the new one.
        allocator.giveBack(slot.block, slot.n);
        slot.n = c.sizes[liveBlocks + step];
        slot.block = allocator.allocate(slot.n);
        slot.block[0] = static_cast<int32_t>(step);
        // Together with the write to the block, this stops the compiler from removing the
        // allocation as unused.
        benchmark::DoNotOptimize(slot.block);
        step = (step + 1) % steps;
    }
    // One item is one step: a block freed and another allocated.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DataAllocatorChurn);

void BM_MallocChurn(benchmark::State& state)
{
    const Churn& c = churn();
    std::vector<Slot> slots(liveBlocks);
    for (std::size_t i = 0; i < liveBlocks; ++i) {
        slots[i] = {static_cast<int32_t*>(std::malloc(c.sizes[i] * sizeof(int32_t))), c.sizes[i]};
        slots[i].block[0] = 1;
    }
    std::size_t step = 0;
    for (auto _ : state) {
        Slot& slot = slots[c.victims[step]];
        // Same steps as in the pool benchmark, but free needs no size.
        std::free(slot.block);
        slot.n = c.sizes[liveBlocks + step];
        slot.block = static_cast<int32_t*>(std::malloc(slot.n * sizeof(int32_t)));
        slot.block[0] = static_cast<int32_t>(step);
        benchmark::DoNotOptimize(slot.block);
        step = (step + 1) % steps;
    }
    // Each slot still holds its last block, which malloc leaves to the caller to free.
    for (Slot& slot : slots) {
        std::free(slot.block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocChurn);

}  // namespace
