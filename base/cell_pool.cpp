#include "base/cell_pool.h"

#include <new>
#include <stdexcept>

namespace base {

CellPool::CellPool(std::size_t cellsPerBlock, std::size_t cellSize):
    cellsPerBlock_{cellsPerBlock},
    cellSize_{cellSize < sizeof(void*) ? sizeof(void*) : (cellSize + 7) / 8 * 8},
    blocks_{nullptr},
    freeList_{nullptr},
    blockCount_{0}
{
    if (cellsPerBlock == 0) {
        throw std::invalid_argument("a cell pool needs at least one cell per block");
    }
}

CellPool::~CellPool()
{
    while (blocks_ != nullptr) {
        Block* previous = blocks_->previous;
        ::operator delete(blocks_);
        blocks_ = previous;
    }
}

void CellPool::grow()
{
    auto* block = static_cast<Block*>(::operator new(sizeof(Block) + cellsPerBlock_ * cellSize_));
    block->previous = blocks_;
    blocks_ = block;
    ++blockCount_;
    char* first = reinterpret_cast<char*>(block) + sizeof(Block);
    for (std::size_t i = 0; i + 1 < cellsPerBlock_; ++i) {
        reinterpret_cast<FreeCell*>(first + i * cellSize_)->next = reinterpret_cast<FreeCell*>(first + (i + 1) * cellSize_);
    }
    // Null when the pool was empty, as it is for every caller; cells still free
    // are kept rather than lost when grow is called early.
    reinterpret_cast<FreeCell*>(first + (cellsPerBlock_ - 1) * cellSize_)->next = freeList_;
    freeList_ = reinterpret_cast<FreeCell*>(first);
}

}  // namespace base
