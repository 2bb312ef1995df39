#ifndef ZORVEL_STORAGE_RING_DEQUE_H
#define ZORVEL_STORAGE_RING_DEQUE_H

// A double-ended queue of trivially copyable elements in one ring buffer of
// power-of-two capacity: pushes and pops at both ends are O(1) and allocate
// only when the ring doubles, so the state orders need no node per element.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace storage {

template <class T>
class RingDeque
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    RingDeque() = default;
    RingDeque(const RingDeque&) = delete;
    RingDeque& operator=(const RingDeque&) = delete;
    RingDeque(RingDeque&& other) noexcept
        : data_(other.data_), mask_(other.mask_), head_(other.head_), size_(other.size_)
    {
        other.data_ = nullptr;
        other.mask_ = 0;
        other.head_ = other.size_ = 0;
    }
    ~RingDeque() { std::free(data_); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return data_ == nullptr ? 0 : mask_ + 1; }

    void pushBack(const T& value)
    {
        if (size_ == capacity()) {
            grow();
        }
        data_[(head_ + size_) & mask_] = value;
        ++size_;
    }
    void pushFront(const T& value)
    {
        if (size_ == capacity()) {
            grow();
        }
        head_ = (head_ - 1) & mask_;
        data_[head_] = value;
        ++size_;
    }
    T popFront()
    {
        assert(size_ > 0);
        const T value = data_[head_];
        head_ = (head_ + 1) & mask_;
        --size_;
        return value;
    }
    T popBack()
    {
        assert(size_ > 0);
        --size_;
        return data_[(head_ + size_) & mask_];
    }
    const T& front() const { return data_[head_]; }
    const T& back() const { return data_[(head_ + size_ - 1) & mask_]; }
    /// Element i from the front.
    const T& operator[](std::size_t i) const { return data_[(head_ + i) & mask_]; }
    void clear()
    {
        head_ = 0;
        size_ = 0;
    }
    /// Drops the elements `drop` holds for; the others keep their order.
    template <class Drop>
    void removeIf(Drop drop)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            const T value = data_[(head_ + i) & mask_];
            if (!drop(value)) {
                data_[(head_ + kept) & mask_] = value;
                ++kept;
            }
        }
        size_ = kept;
    }

private:
    void grow()
    {
        const std::size_t capacity = data_ == nullptr ? 16 : 2 * (mask_ + 1);
        T* grown = static_cast<T*>(std::malloc(capacity * sizeof(T)));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        for (std::size_t i = 0; i < size_; ++i) {
            grown[i] = data_[(head_ + i) & mask_];
        }
        std::free(data_);
        data_ = grown;
        mask_ = capacity - 1;
        head_ = 0;
    }

    T* data_ = nullptr;
    std::size_t mask_ = 0;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace storage

#endif
