/*
 * Checks a pool that carves fixed-size cells out of blocks: when a block is added, how cell sizes
 * are rounded and in which order returned cells come out again. The tests judge the pool by its
 * counts and by the addresses it hands out.
 */
#include "base/cell_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

TEST(CellPool, OneBlockHoldsItsCellsInAddressOrder)
{
    base::CellPool pool{4};
    EXPECT_EQ(pool.cellSize(), 24u);
    EXPECT_EQ(pool.blockCount(), 0u);
    std::vector<char*> cells;
    for (int i = 0; i < 4; ++i) {
        cells.push_back(static_cast<char*>(pool.take()));
        // Overwrites the whole cell, so the pool may not rely on anything stored in a cell while
        // it is taken.
        std::memset(cells.back(), 0xab, pool.cellSize());
    }
    EXPECT_EQ(pool.blockCount(), 1u);
    for (std::size_t i = 1; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i] - cells[i - 1], 24);
    }
    EXPECT_FALSE(pool.hasFreeCell());
    void* fifth = pool.take();
    EXPECT_EQ(pool.blockCount(), 2u);
    EXPECT_EQ(std::set<void*>(cells.begin(), cells.end()).count(fifth), 0u);
}

TEST(CellPool, GivenBackCellIsTakenFirst)
{
    base::CellPool pool{8, 16};
    EXPECT_EQ(pool.cellSize(), 16u);
    void* a = pool.take();
    void* b = pool.take();
    pool.giveBack(a);
    pool.giveBack(b);
    // Last in, first out: b went back after a.
    EXPECT_EQ(pool.take(), b);
    EXPECT_EQ(pool.take(), a);
    EXPECT_EQ(pool.blockCount(), 1u);
}

TEST(CellPool, SizesAndArguments)
{
    EXPECT_EQ(base::CellPool(1, 1).cellSize(), 8u);
    // Sizes round up to a multiple of 8, so 20 becomes 24.
    EXPECT_EQ(base::CellPool(1, 20).cellSize(), 24u);
    EXPECT_THROW(base::CellPool(0), std::invalid_argument);

    // Growing early keeps the cells that were still free.
    base::CellPool pool{2};
    void* a = pool.take();
    pool.grow();
    std::set<void*> taken{a};
    // One cell is left from the first block and two come from the new one.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(taken.insert(pool.take()).second);
    }
    EXPECT_EQ(pool.blockCount(), 2u);
    EXPECT_FALSE(pool.hasFreeCell());
}

}  // namespace
