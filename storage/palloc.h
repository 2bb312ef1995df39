#ifndef ZORVEL_STORAGE_PALLOC_H
#define ZORVEL_STORAGE_PALLOC_H

// Pool of equal-sized elements (24 bytes) handed out one after the other from
// chunks of the C heap; a chunk holds a whole number of elements, so none
// straddles two chunks. Returned elements go on a free list that the
// containers' adapter (ElementAllocator) pops first. Memory goes back to the
// C heap only when the last holder of the pool goes away. Single-threaded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace palloc {

struct state_t
{
    static constexpr std::size_t elementBytes = 24;
    static constexpr std::size_t chunkBytes = 0x100008;  // 43691 elements
    static_assert(chunkBytes % elementBytes == 0);

    state_t() = default;
    state_t(const state_t&) = delete;
    state_t& operator=(const state_t&) = delete;
    ~state_t() { releaseAll(); }

    /// The next never-used element; std::bad_alloc when the C heap gives no chunk.
    void* allocate()
    {
        const uint64_t offset = handedOut % chunkBytes;
        if (offset == 0) {
            addChunk();
        }
        void* element = chunks[handedOut / chunkBytes] + offset;
        handedOut += elementBytes;
        return element;
    }

    void releaseAll();
    std::size_t chunkCount() const { return chunks.size(); }
    std::size_t reservedBytes() const { return chunks.size() * chunkBytes; }

    std::vector<char*> chunks;
    /// Returned elements, linked through their first word.
    void* freeList = nullptr;
    uint64_t handedOut = 0;

private:
    void addChunk();
};

/// A holder of a shared pool; copies share it. The last holder to go frees
/// every chunk.
class allocator
{
public:
    allocator(): state_(std::make_shared<state_t>()) {}
    allocator(const allocator&) = default;
    allocator& operator=(const allocator&) = default;
    ~allocator();

    /// One element: a returned one when there is any, else a new one.
    void* allocate()
    {
        state_t& s = *state_;
        if (s.freeList != nullptr) {
            void* element = s.freeList;
            s.freeList = *static_cast<void**>(element);
            return element;
        }
        return s.allocate();
    }
    void deallocate(void* element)
    {
        state_t& s = *state_;
        *static_cast<void**>(element) = s.freeList;
        s.freeList = element;
    }
    state_t& state() const { return *state_; }
    long holders() const { return state_.use_count(); }

private:
    std::shared_ptr<state_t> state_;
};

/// Standard allocator adapter over a pool: requests of one object of the
/// pool's element size use the pool, every other request the C++ heap.
template <class T>
class ElementAllocator
{
public:
    using value_type = T;

    explicit ElementAllocator(const allocator& pool): pool_(pool) {}
    template <class U>
    ElementAllocator(const ElementAllocator<U>& other): pool_(other.pool())
    {}

    T* allocate(std::size_t n)
    {
        if (n == 1 && sizeof(T) == state_t::elementBytes) {
            return static_cast<T*>(pool_.allocate());
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n)
    {
        if (n == 1 && sizeof(T) == state_t::elementBytes) {
            pool_.deallocate(p);
        } else {
            std::allocator<T>().deallocate(p, n);
        }
    }
    const allocator& pool() const { return pool_; }

    template <class U>
    bool operator==(const ElementAllocator<U>& other) const
    {
        return &pool_.state() == &other.pool().state();
    }

private:
    allocator pool_;
};

}  // namespace palloc

#endif
