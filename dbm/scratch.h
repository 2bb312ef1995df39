#ifndef ZORVEL_DBM_SCRATCH_H
#define ZORVEL_DBM_SCRATCH_H

// Scratch arrays of the zone library's handle-level code; not part of its
// interface.

#include <cstddef>
#include <memory>

namespace dbm::detail {

/// n elements of T on the stack when n is at most Inline, else on the heap:
/// the usual zones are small, but a dimension may go up to MAX_DIMENSION and
/// a bit matrix of that size does not fit on a stack. The content starts
/// uninitialised.
template <typename T, std::size_t Inline>
class ScratchArray
{
public:
    explicit ScratchArray(std::size_t n)
        : heap_(n > Inline ? std::make_unique_for_overwrite<T[]>(n) : nullptr)
        , data_(n > Inline ? heap_.get() : local_)
    {}

    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;

    T* data() { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }

private:
    std::unique_ptr<T[]> heap_;
    T* data_;
    T local_[Inline];
};

}  // namespace dbm::detail

#endif
