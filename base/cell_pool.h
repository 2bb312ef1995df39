#ifndef ZORVEL_BASE_CELL_POOL_H
#define ZORVEL_BASE_CELL_POOL_H

#include <cassert>
#include <cstddef>

namespace base {

/// Free-list pool of fixed-size cells, allocated a block at a time. Each block
/// starts with a link to the previously allocated block; a free cell's first
/// word links to the next free cell. Blocks go back to the system only when the
/// pool is destroyed.
class CellPool
{
public:
    static constexpr std::size_t defaultCellSize = 24;

    /// cellSize is rounded up to a multiple of 8 bytes (at least 8); cellsPerBlock >= 1.
    explicit CellPool(std::size_t cellsPerBlock, std::size_t cellSize = defaultCellSize);
    ~CellPool();

    CellPool(const CellPool&) = delete;
    CellPool& operator=(const CellPool&) = delete;

    /// A free cell, growing the pool first when the free list is empty.
    void* take()
    {
        if (freeList_ == nullptr) {
            grow();
        }
        FreeCell* cell = freeList_;
        freeList_ = cell->next;
        return cell;
    }

    /// Puts a cell taken from this pool back at the head of the free list.
    void giveBack(void* cell)
    {
        assert(cell != nullptr);
        auto* free = static_cast<FreeCell*>(cell);
        free->next = freeList_;
        freeList_ = free;
    }

    /// Allocates one block and makes its cells, in address order, the free list.
    void grow();

    std::size_t cellSize() const { return cellSize_; }
    std::size_t cellsPerBlock() const { return cellsPerBlock_; }
    std::size_t blockCount() const { return blockCount_; }
    bool hasFreeCell() const { return freeList_ != nullptr; }

private:
    struct FreeCell
    {
        FreeCell* next;
    };
    struct Block
    {
        Block* previous;
    };

    std::size_t cellsPerBlock_;
    std::size_t cellSize_;
    Block* blocks_;
    FreeCell* freeList_;
    std::size_t blockCount_;
};

}  // namespace base

#endif
