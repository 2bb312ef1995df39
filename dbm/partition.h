#ifndef ZORVEL_DBM_PARTITION_H
#define ZORVEL_DBM_PARTITION_H

// A partition: a table from unsigned integer keys to federations that keeps
// the union of everything it holds. Without the overlap flag a region that
// the union already covers is not added again, so the entries are pairwise
// disjoint; with it only key 0 is kept apart from the rest.
//
// The handle is one word: the tagged value (dimension << 2) | (overlap << 1)
// | 1 while no table exists, else a pointer to a reference-counted table
// shared by copies and cloned before a change (copy-on-write). The table is
// an open-addressing hash table with linear probing from key & mask; entries
// are never removed, and it doubles when more than three quarters of its
// slots are taken. Single-threaded.

#include "dbm/fed.h"

#include <cstdint>

namespace dbm {

class partition_t
{
public:
    /// One slot's entry.
    struct entry_t
    {
        uint64_t key;
        fed_t fed;
    };

    /// The empty partition of a dimension.
    explicit partition_t(uint32_t dim = 1, bool overlap = false);
    partition_t(const partition_t& other) noexcept;
    partition_t& operator=(const partition_t& other) noexcept;
    ~partition_t();

    void swap(partition_t& other) noexcept
    {
        const uintptr_t word = word_;
        word_ = other.word_;
        other.word_ = word;
    }

    uint32_t getDimension() const;
    bool mayOverlap() const;
    /// Whether no table exists yet.
    bool isEmpty() const { return (word_ & 1) != 0; }

    /// The key's federation (shared), or the empty federation when absent.
    fed_t get(uint64_t key) const;

    /// Adds the points of fed under the key; fed is consumed (it ends
    /// empty). Without the overlap flag, and always for key 0, the points
    /// already held are left out first.
    void add(uint64_t key, fed_t& fed);

    /// The union of all entries, kept merged.
    fed_t getUnion() const;

    /// Number of entries.
    uint64_t size() const;
    /// Number of slots of the table (0 without a table).
    uint64_t slotCount() const;
    /// Sum of the zone counts of all entries.
    uint64_t totalZones() const;
    /// Interns the zones of every entry.
    void internZones();
    /// Calls visit(key, fed) for every entry, in slot order.
    template <typename Visit>
    void forEachEntry(Visit&& visit) const;

    /// Releases the table; the partition is empty again with the same
    /// dimension and flag.
    void clear();

private:
    struct table_t;

    static table_t* create(uint32_t dim, bool overlap);
    static table_t* clone(table_t* table);
    static table_t* grow(table_t* table);
    static void destroy(table_t* table) noexcept;
    /// Adds to an unshared table; true when it should grow.
    static bool insert(table_t* table, uint64_t key, fed_t& fed);
    static table_t* allocate(uint32_t mask, const fed_t& unionFed, uint64_t entryCount, bool overlap);
    static entry_t** slots(table_t* table);

    table_t* table() const { return reinterpret_cast<table_t*>(word_); }
    void release() noexcept;
    const entry_t* slotEntry(uint64_t slot) const;

    uintptr_t word_;
};

template <typename Visit>
void partition_t::forEachEntry(Visit&& visit) const
{
    const uint64_t n = slotCount();
    for (uint64_t slot = 0; slot < n; ++slot) {
        if (const entry_t* entry = slotEntry(slot)) {
            visit(entry->key, entry->fed);
        }
    }
}

inline void swap(partition_t& a, partition_t& b) noexcept
{
    a.swap(b);
}

}  // namespace dbm

#endif
