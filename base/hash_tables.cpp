/*
 * Implements two hash tables. BucketTable chains nodes through their own next pointers, picks a
 * bucket by the top bits of the hash and doubles its array by splitting every bucket in two; it
 * never frees a node. PointerSet stores bare addresses in a power-of-two array with linear
 * probing, where erased slots keep a mark so that later searches go on past them. Its insert calls
 * grow after storing the key, which keeps at most half of the slots occupied by members.
 */
#include "base/hash_tables.h"

#include <algorithm>
#include <new>
#include <utility>

namespace base {

BucketTable::BucketTable(uint32_t exponent)
{
    // Exponent 3 gives 8 buckets, a threshold of 16 and a shift of 29, so the top three bits of a
    // 32-bit hash form the index. Exponent 0 would need a shift by 32, which is undefined for such
    // a value.
    if (exponent < 1 || exponent > maxExponent) {
        throw std::invalid_argument("bucket table exponent must lie in [1, 31]");
    }
    bucketCount_ = std::size_t{1} << exponent;
    threshold_ = 2 * bucketCount_;
    shift_ = static_cast<int32_t>(32 - exponent);
    count_ = 0;
    buckets_ = new BucketNode*[bucketCount_]();
}

BucketTable::~BucketTable()
{
    delete[] buckets_;
}

// The source is left without an array and with zero buckets, so destroying it, iterating over it
// or assigning to it still works.
BucketTable::BucketTable(BucketTable&& other) noexcept:
    buckets_{std::exchange(other.buckets_, nullptr)},
    bucketCount_{std::exchange(other.bucketCount_, 0)},
    threshold_{std::exchange(other.threshold_, 0)},
    shift_{other.shift_},
    count_{std::exchange(other.count_, 0)},
    rebuilt_{std::exchange(other.rebuilt_, nullptr)},
    rebuiltContext_{std::exchange(other.rebuiltContext_, nullptr)}
{}

BucketTable& BucketTable::operator=(BucketTable&& other) noexcept
{
    if (this != &other) {
        delete[] buckets_;
        buckets_ = std::exchange(other.buckets_, nullptr);
        bucketCount_ = std::exchange(other.bucketCount_, 0);
        threshold_ = std::exchange(other.threshold_, 0);
        shift_ = other.shift_;
        count_ = std::exchange(other.count_, 0);
        rebuilt_ = std::exchange(other.rebuilt_, nullptr);
        rebuiltContext_ = std::exchange(other.rebuiltContext_, nullptr);
    }
    return *this;
}

BucketNode* BucketTable::unlink(BucketNode* node)
{
    // link points at the pointer that leads to the node, so the head of a chain needs no special
    // case. The node's hash must be unchanged since it was linked, or the wrong chain is searched.
    BucketNode** link = &buckets_[node->hash >> shift_];
    while (*link != nullptr && *link != node) {
        link = &(*link)->next;
    }
    if (*link == nullptr) {
        throw std::invalid_argument("node to unlink is not in the bucket table");
    }
    BucketNode* following = node->next;
    *link = following;
    node->next = nullptr;
    --count_;
    return following;
}

BucketNode* BucketTable::takeBucket(std::size_t index)
{
    assert(index < bucketCount_);
    BucketNode* chain = buckets_[index];
    buckets_[index] = nullptr;
    // The chain is handed over with its next links intact; the walk only corrects the count.
    for (BucketNode* node = chain; node != nullptr; node = node->next) {
        --count_;
    }
    return chain;
}

void BucketTable::clear()
{
    // The nodes are not touched and keep their old next links; the array keeps its size.
    for (std::size_t i = 0; i < bucketCount_; ++i) {
        buckets_[i] = nullptr;
    }
    count_ = 0;
}

void BucketTable::grow()
{
    if (shift_ <= static_cast<int32_t>(32 - maxExponent)) {
        // Largest geometry reached: chains simply get longer.
        threshold_ = SIZE_MAX;
        return;
    }
    // A table that cannot get more memory keeps working with longer chains and
    // tries again at the next insertion.
    BucketNode** grown = new (std::nothrow) BucketNode*[2 * bucketCount_]();
    if (grown == nullptr) {
        return;
    }
    const int32_t newShift = shift_ - 1;
    // The next lower hash bit decides between the two halves. Going from 8 to 16 buckets, a hash
    // with top bits 1011 moves from bucket 5 (101) to 2 * 5 + 1 = 11, so old bucket i feeds only
    // 2i and 2i + 1.
    const uint32_t splitBit = uint32_t{1} << newShift;
    for (std::size_t i = 0; i < bucketCount_; ++i) {
        BucketNode* node = buckets_[i];
        while (node != nullptr) {
            BucketNode* following = node->next;
            BucketNode*& head = grown[2 * i + ((node->hash & splitBit) ? 1 : 0)];
            // Nodes are relinked, not copied, so pointers to them stay valid, but their order
            // within a chain is reversed.
            node->next = head;
            head = node;
            node = following;
        }
        // Both chains are complete here, since no other old bucket feeds them. The table itself
        // still has its old array and geometry during the callback.
        if (rebuilt_ != nullptr) {
            for (std::size_t k = 2 * i; k < 2 * i + 2; ++k) {
                if (grown[k] != nullptr) {
                    rebuilt_(grown[k], rebuiltContext_);
                }
            }
        }
    }
    delete[] buckets_;
    buckets_ = grown;
    bucketCount_ *= 2;
    threshold_ = 2 * bucketCount_;
    shift_ = newShift;
}

BucketTable::Iterator::Iterator(const BucketTable& table):
    table_{&table}, index_{0}, bucketCount_{table.bucketCount_}, current_{nullptr}, chainHead_{nullptr}
{
    advanceBucket();
}

void BucketTable::Iterator::advanceBucket()
{
    // index_ already stands past the current bucket. The count was taken at construction, so a
    // table growing from 8 to 16 buckets during the walk would have buckets 8 to 15 missed.
    while (index_ < bucketCount_) {
        BucketNode* head = table_->buckets_[index_++];
        if (head != nullptr) {
            chainHead_ = head;
            current_ = head;
            return;
        }
    }
    chainHead_ = nullptr;
    current_ = nullptr;
}

PointerSet::PointerSet(): slots_(2, emptySlot), count_{0} {}

std::size_t PointerSet::find(uintptr_t key) const
{
    if (key == emptySlot || key == removedSlot) {
        return notFound;
    }
    const std::size_t mask = slots_.size() - 1;
    const std::size_t start = home(key);
    std::size_t i = start;
    do {
        const uintptr_t s = slots_[i];
        if (s == key) {
            return i;
        }
        // Only an empty slot proves absence; a removed one may have been occupied when the key was
        // placed further on. Without any empty slot the search ends after a full circle.
        if (s == emptySlot) {
            return notFound;
        }
        i = (i + 1) & mask;
    } while (i != start);
    return notFound;
}

bool PointerSet::contains(const void* p) const
{
    return find(reinterpret_cast<uintptr_t>(p)) != notFound;
}

bool PointerSet::insert(const void* p)
{
    const auto key = reinterpret_cast<uintptr_t>(p);
    if (key == emptySlot || key == removedSlot) {
        throw std::invalid_argument("a pointer set holds only non-null pointers");
    }
    const std::size_t mask = slots_.size() - 1;
    const std::size_t start = home(key);
    std::size_t i = start;
    std::size_t firstRemoved = SIZE_MAX;
    std::size_t target = SIZE_MAX;
    do {
        const uintptr_t s = slots_[i];
        if (s == key) {
            return false;
        }
        if (s == emptySlot) {
            target = i;
            break;
        }
        // The first removed slot is only remembered, because the key may still follow; storing it
        // at once could create a duplicate.
        if (s == removedSlot && firstRemoved == SIZE_MAX) {
            firstRemoved = i;
        }
        i = (i + 1) & mask;
    } while (i != start);
    if (firstRemoved != SIZE_MAX) {
        target = firstRemoved;
    }
    // At most half of the slots hold members, so a circle without an empty
    // slot has passed at least one removed slot.
    assert(target != SIZE_MAX);
    slots_[target] = key;
    ++count_;
    // The mask handles wrap-around: with 8 slots, start 6 and target 1 give (1 - 6) & 7 = 3 steps.
    const std::size_t passed = (target - start) & mask;
    // In the initial table of 2 slots the second member makes count_ 2 > 1, so the table grows to
    // 4.
    if (passed > maxProbeBeforeGrowth || count_ > slots_.size() / 2) {
        grow();
    }
    return true;
}

bool PointerSet::erase(const void* p)
{
    const std::size_t slot = find(reinterpret_cast<uintptr_t>(p));
    if (slot == notFound) {
        return false;
    }
    // Marking the slot empty would cut probe paths: of two keys with home 3, stored in 3 and 4,
    // the second could no longer be found.
    slots_[slot] = removedSlot;
    --count_;
    return true;
}

void PointerSet::clear()
{
    std::fill(slots_.begin(), slots_.end(), emptySlot);
    count_ = 0;
}

bool PointerSet::operator==(const PointerSet& other) const
{
    if (count_ != other.count_) {
        return false;
    }
    // Members are distinct, so with equal counts one-way inclusion proves equality, whatever the
    // slot order.
    for (uintptr_t s : slots_) {
        if (s != emptySlot && s != removedSlot && !other.contains(reinterpret_cast<const void*>(s))) {
            return false;
        }
    }
    return true;
}

void PointerSet::grow()
{
    std::vector<uintptr_t> grown(2 * slots_.size(), emptySlot);
    const std::size_t mask = grown.size() - 1;
    for (uintptr_t s : slots_) {
        if (s != emptySlot && s != removedSlot) {
            // This must be the slot that home gives for the doubled table, or find would miss the
            // moved members. Removed marks are dropped, and the doubled size guarantees an empty
            // slot to end the probe.
            std::size_t i = (s >> 3) & mask;
            while (grown[i] != emptySlot) {
                i = (i + 1) & mask;
            }
            grown[i] = s;
        }
    }
    slots_.swap(grown);
}

}  // namespace base
