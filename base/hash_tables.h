#ifndef ZORVEL_BASE_HASH_TABLES_H
#define ZORVEL_BASE_HASH_TABLES_H

#include "base/page_memory.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace base {

/// Leading fields of every node kept in a BucketTable. Owners derive their
/// node records from it; the table never allocates, owns or frees nodes.
struct BucketNode
{
    BucketNode* next;  ///< next node of the same bucket, null at the end
    uint32_t hash;     ///< set before insertion, fixed while in a table
    uint32_t spare;    ///< the owner's word; the table never reads or writes it
};

/// Intrusive chained hash table. The bucket of a node is the top k bits of its
/// hash (hash >> (32 - k)), so growing by one bit splits bucket i into 2i and
/// 2i + 1 without rehashing. Lookups are the owner's: walk head(bucketOf(h)).
class BucketTable
{
public:
    static constexpr uint32_t defaultExponent = 12;
    static constexpr uint32_t maxExponent = 31;

    /// 4096 buckets, threshold 8192.
    BucketTable(): BucketTable(defaultExponent) {}
    /// 2^exponent buckets; exponent in [1, 31], else std::invalid_argument.
    explicit BucketTable(uint32_t exponent);
    ~BucketTable();

    BucketTable(const BucketTable&) = delete;
    BucketTable& operator=(const BucketTable&) = delete;
    BucketTable(BucketTable&& other) noexcept;
    BucketTable& operator=(BucketTable&& other) noexcept;

    /// Called with each chain that growth rebuilt (reversed), right after it
    /// was rebuilt, so that owners can refresh what they keep per chain.
    using RebuiltChain = void (*)(BucketNode* head, void* context);
    void onRebuiltChain(RebuiltChain callback, void* context)
    {
        rebuilt_ = callback;
        rebuiltContext_ = context;
    }

    /// Pushes the node at the head of its bucket; doubles the buckets when the
    /// count exceeds twice the bucket count. O(1) amortised.
    void insert(BucketNode* node)
    {
        BucketNode*& head = buckets_[node->hash >> shift_];
        node->next = head;
        head = node;
        if (++count_ > threshold_) {
            grow();
        }
    }

    /// Removes a node that is in the table (searching its bucket), clears its
    /// next field and returns the node that followed it. A node that is not in
    /// the table raises std::invalid_argument.
    BucketNode* unlink(BucketNode* node);

    /// Detaches the whole chain of one bucket (null when empty); the count is
    /// lowered by the chain's length.
    BucketNode* takeBucket(std::size_t index);

    /// Empties every bucket; the nodes themselves are not touched.
    void clear();

    std::size_t bucketOf(uint32_t hash) const { return hash >> shift_; }
    BucketNode* head(std::size_t index) const
    {
        assert(index < bucketCount_);
        return buckets_[index];
    }
    /// The chain-head slot of a bucket, for owners that unlink through a known
    /// predecessor link; they then call decreaseCount.
    BucketNode** slot(std::size_t index)
    {
        assert(index < bucketCount_);
        return &buckets_[index];
    }
    void decreaseCount(std::size_t n = 1)
    {
        assert(n <= count_);
        count_ -= n;
    }

    std::size_t bucketCount() const { return bucketCount_; }
    std::size_t threshold() const { return threshold_; }
    int32_t shift() const { return shift_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    /// Hands out every node once, bucket by bucket and each chain from its
    /// head. The node just handed out may be unlinked; nodes still ahead may not.
    class Iterator
    {
    public:
        explicit Iterator(const BucketTable& table);

        /// Stores the next node and returns true, or returns false at the end.
        bool next(BucketNode*& node)
        {
            if (current_ == nullptr) {
                return false;
            }
            node = current_;
            current_ = current_->next;
            if (current_ == nullptr) {
                advanceBucket();
            }
            return true;
        }

        template <class Node>
        bool next(Node*& node)
        {
            BucketNode* raw;
            if (!next(raw)) {
                return false;
            }
            node = static_cast<Node*>(raw);
            return true;
        }

    private:
        void advanceBucket();

        const BucketTable* table_;
        std::size_t index_;        // next bucket to scan
        std::size_t bucketCount_;
        BucketNode* current_;      // next node to hand out
        BucketNode* chainHead_;
    };

private:
    void grow();

    BucketNode** buckets_;
    std::size_t bucketCount_;
    std::size_t threshold_;
    int32_t shift_;
    std::size_t count_;
    RebuiltChain rebuilt_ = nullptr;
    void* rebuiltContext_ = nullptr;
};

/// Open-addressing set of non-null pointers with linear probing. Removed
/// members leave tombstones that only growth clears.
class PointerSet
{
public:
    PointerSet();

    /// Adds p; false when it was already a member. A null p raises std::invalid_argument.
    bool insert(const void* p);
    /// Removes p; false when it was not a member.
    bool erase(const void* p);
    bool contains(const void* p) const;
    /// Empties every slot; the capacity is kept.
    void clear();
    /// Same count and every member of this set is in the other.
    bool operator==(const PointerSet& other) const;

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::size_t capacity() const { return slots_.size(); }

    /// Calls f(const void*) for every member, in slot order.
    template <class F>
    void forEach(F&& f) const
    {
        for (uintptr_t s : slots_) {
            if (s != emptySlot && s != removedSlot) {
                f(reinterpret_cast<const void*>(s));
            }
        }
    }

private:
    static constexpr uintptr_t emptySlot = 0;
    static constexpr uintptr_t removedSlot = ~uintptr_t{0};
    static constexpr std::size_t maxProbeBeforeGrowth = 7;

    static constexpr std::size_t notFound = SIZE_MAX;

    std::size_t home(uintptr_t p) const { return (p >> 3) & (slots_.size() - 1); }
    /// The slot holding key, or notFound.
    std::size_t find(uintptr_t key) const;
    void grow();

    std::vector<uintptr_t> slots_;
    std::size_t count_;
};

/// The final mix of a 64-bit hash: every input bit reaches every output bit.
inline uint64_t mixBits64(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// Growth of mask-indexed tables that owners keep as a bucket array (made with
// newBucketArray) and a mask 2^k - 1. Node types provide `next` (and `back`, the
// address of the pointer that points at the node, for double chains); the hash
// is read through chainHash(node), which owners may overload for their type
// in its own namespace.

template <class Node>
inline uint32_t chainHash(const Node& node)
{
    return node.hash;
}

namespace detail {
/// Bucket arrays from 64 KiB up come straight from the kernel: a page is
/// held only once a chain in it is written (a table that stays unused holds
/// none), and from a huge page up they take huge pages, since their look-ups
/// land anywhere in them.
inline bool mappedBuckets(std::size_t count)
{
    return count * sizeof(void*) >= std::size_t{1} << 16;
}
}  // namespace detail

/// A zeroed array of `count` bucket heads; freeBucketArray takes the same count.
template <class Node>
Node** newBucketArray(std::size_t count)
{
    return detail::mappedBuckets(count) ? mapArray<Node*>(count) : new Node*[count]();
}

template <class Node>
void freeBucketArray(Node** buckets, std::size_t count)
{
    if (detail::mappedBuckets(count)) {
        unmapArray(buckets, count);
    } else {
        delete[] buckets;
    }
}

namespace detail {
inline std::size_t grownBucketCount(uint32_t mask)
{
    const uint64_t count = uint64_t{mask} + 1;
    if ((count & mask) != 0 || count > (uint64_t{1} << 31)) {
        throw std::length_error("bucket table mask cannot be doubled");
    }
    return static_cast<std::size_t>(count);
}
}  // namespace detail

namespace detail {
template <class Node>
void rehashChains(Node**& buckets, uint32_t& mask)
{
    const std::size_t oldCount = grownBucketCount(mask);
    Node** grown = newBucketArray<Node>(2 * oldCount);
    for (std::size_t i = 0; i < oldCount; ++i) {
        Node* node = buckets[i];
        while (node != nullptr) {
            Node* following = node->next;
            Node*& head = grown[(chainHash(*node) & oldCount) ? i + oldCount : i];
            node->next = head;
            if constexpr (requires { node->back; }) {
                if (head != nullptr) {
                    head->back = &node->next;
                }
                node->back = &head;
            }
            head = node;
            node = following;
        }
    }
    freeBucketArray(buckets, oldCount);
    buckets = grown;
    mask = static_cast<uint32_t>(2 * oldCount - 1);
}
}  // namespace detail

/// Doubles a table of singly linked chains: a node of old bucket i goes to
/// bucket i or i + (mask + 1) by the hash bit (mask + 1). The old array is freed.
template <class Node>
void rehashSingleChains(Node**& buckets, uint32_t& mask)
{
    detail::rehashChains(buckets, mask);
}

/// As rehashSingleChains for chains whose nodes keep a back link; the back
/// links of moved nodes and of the chains' former heads are kept right.
template <class Node>
void rehashDoubleChains(Node**& buckets, uint32_t& mask)
{
    static_assert(requires(Node* node) { node->back = &node->next; }, "double chains need a back link");
    detail::rehashChains(buckets, mask);
}

}  // namespace base

#endif
