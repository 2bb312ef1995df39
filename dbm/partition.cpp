/*
 * Maps keys to federations in a hash table that handles share by reference count, and keeps a
 * running union of the entries beside them. A handle starts as a tagged word holding just the
 * dimension and the overlap flag; the first add replaces it with a table pointer. From then on add
 * makes sure the table is unshared, insert trims the new points against the union and stores them,
 * and grow runs when insert asks for it. Lookups probe the same slots without cloning.
 */
#include "dbm/partition.h"

#include <new>

namespace dbm {

/// One allocation: these 32 bytes, then mask + 1 slot pointers.
struct partition_t::table_t
{
    int32_t refCount;
    fed_t unionFed;
    uint64_t entryCount;
    uint32_t mask;
    uint8_t overlap;
};
static_assert(sizeof(fed_t) == 8, "a federation handle is one pointer");

namespace {

// Bit 0 tells this word from a table pointer, whose alignment leaves that bit clear. Dimension 3
// with overlap gives 12 | 2 | 1 = 15, and 15 >> 2 is 3 again.
constexpr uintptr_t taggedWord(uint32_t dim, bool overlap)
{
    return (uintptr_t{dim} << 2) | (uintptr_t{overlap} << 1) | 1;
}

/// The slot of a key, or the empty slot where it would go.
uint64_t probe(partition_t::entry_t* const* slots, uint32_t mask, uint64_t key)
{
    // With mask 1 and key 1 in slot 1, key 3 also starts at slot 1 and wraps to slot 0. The loop
    // ends for an absent key only because a free slot exists, which growing after insert ensures.
    uint64_t slot = key & mask;
    while (slots[slot] != nullptr && slots[slot]->key != key) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

}  // namespace

partition_t::partition_t(uint32_t dim, bool overlap): word_(taggedWord(checkDimension(dim), overlap)) {}

partition_t::partition_t(const partition_t& other) noexcept: word_(other.word_)
{
    if (!isEmpty()) {
        ++table()->refCount;
    }
}

partition_t& partition_t::operator=(const partition_t& other) noexcept
{
    // Taking the new reference before the old one is dropped keeps self-assignment from freeing
    // the table.
    partition_t copy(other);
    swap(copy);
    return *this;
}

partition_t::~partition_t()
{
    release();
}

// Leaves word_ as it was, so a caller that lives on must overwrite it, as clear does.
void partition_t::release() noexcept
{
    if (!isEmpty() && --table()->refCount == 0) {
        destroy(table());
    }
}

void partition_t::clear()
{
    // Read before release, since both values may live in the table that release frees.
    const uintptr_t empty = taggedWord(getDimension(), mayOverlap());
    release();
    word_ = empty;
}

uint32_t partition_t::getDimension() const
{
    return isEmpty() ? static_cast<uint32_t>(word_ >> 2) : table()->unionFed.getDimension();
}

bool partition_t::mayOverlap() const
{
    return isEmpty() ? ((word_ >> 1) & 1) != 0 : table()->overlap != 0;
}

partition_t::entry_t** partition_t::slots(table_t* table)
{
    return reinterpret_cast<entry_t**>(table + 1);
}

const partition_t::entry_t* partition_t::slotEntry(uint64_t slot) const
{
    return slots(table())[slot];
}

uint64_t partition_t::size() const
{
    return isEmpty() ? 0 : table()->entryCount;
}

uint64_t partition_t::slotCount() const
{
    return isEmpty() ? 0 : uint64_t{table()->mask} + 1;
}

// ---- Tables ----

partition_t::table_t* partition_t::allocate(uint32_t mask, const fed_t& unionFed, uint64_t entryCount, bool overlap)
{
    const uint64_t slotTotal = uint64_t{mask} + 1;
    void* memory = ::operator new(sizeof(table_t) + slotTotal * sizeof(entry_t*));
    auto* table = new (memory) table_t{1, unionFed, entryCount, mask, static_cast<uint8_t>(overlap)};
    entry_t** s = slots(table);
    for (uint64_t k = 0; k < slotTotal; ++k) {
        s[k] = nullptr;
    }
    return table;
}

partition_t::table_t* partition_t::create(uint32_t dim, bool overlap)
{
    return allocate(1, fed_t(dim), 0, overlap);
}

void partition_t::destroy(table_t* table) noexcept
{
    entry_t** s = slots(table);
    for (uint64_t k = 0; k <= table->mask; ++k) {
        delete s[k];
    }
    table->~table_t();
    ::operator delete(table);
}

partition_t::table_t* partition_t::clone(table_t* table)
{
    table_t* copy = allocate(table->mask, table->unionFed, table->entryCount, table->overlap != 0);
    try {
        for (uint64_t k = 0; k <= table->mask; ++k) {
            if (const entry_t* entry = slots(table)[k]) {
                slots(copy)[k] = new entry_t{entry->key, entry->fed};
            }
        }
    } catch (...) {
        destroy(copy);
        throw;
    }
    // Dropped last, so that a throw above leaves the caller's handle still counted on the old
    // table. The count was above 1, so it cannot reach zero here.
    --table->refCount;
    return copy;
}

partition_t::table_t* partition_t::grow(table_t* table)
{
    const uint32_t mask = 2 * table->mask + 1;
    table_t* grown = allocate(mask, table->unionFed, table->entryCount, table->overlap != 0);
    // The entries move; the old table goes without them.
    for (uint64_t k = 0; k <= table->mask; ++k) {
        if (entry_t* entry = slots(table)[k]) {
            // Keys are distinct, so each probe ends at an empty slot. Positions must be found anew
            // because the mask changed: keys 1 and 3 collide under mask 1 but not under mask 3.
            slots(grown)[probe(slots(grown), mask, entry->key)] = entry;
        }
    }
    table->~table_t();
    ::operator delete(table);
    return grown;
}

// Returns false with fed cleared when no new points remain, so no entry is created for an empty
// addition.
bool partition_t::insert(table_t* table, uint64_t key, fed_t& fed)
{
    fed_t added = fed;
    if (table->overlap == 0 || key == 0) {
        added -= table->unionFed;
    }
    if (added.isEmpty()) {
        fed.clear();
        return false;
    }
    added.mergeByHulls(0, 0);

    // Both add the same points to the union; the smaller one goes in.
    fed_t& all = table->unionFed;
    const uint64_t before = all.size();
    if (added.size() < fed.size()) {
        if (all.isEmpty()) {
            all = added;
        } else {
            // takeZones consumes its argument, and added is still needed for the entry below.
            fed_t copy = added;
            all.takeZones(copy);
            all.mergeByHulls(before, 0);
        }
        fed.clear();
    } else {
        all.takeZones(fed);
        all.mergeByHulls(before, 0);
    }

    entry_t** s = slots(table);
    const uint64_t slot = probe(s, table->mask, key);
    if (s[slot] == nullptr) {
        s[slot] = new entry_t{key, added};
        ++table->entryCount;
    } else {
        s[slot]->fed.appendAndMerge(added);
    }
    s[slot]->fed.internZones();
    // Two entries in 2 slots give 8 > 6 and ask for growth; three in 4 slots give 12 > 12 and do
    // not.
    return 4 * table->entryCount > 3 * (uint64_t{table->mask} + 1);
}

// ---- Entries ----

fed_t partition_t::get(uint64_t key) const
{
    if (isEmpty()) {
        return fed_t(getDimension());
    }
    table_t* t = table();
    const entry_t* entry = slots(t)[probe(slots(t), t->mask, key)];
    return entry != nullptr ? entry->fed : fed_t(getDimension());
}

// The table is made or cloned before insert runs, because insert writes in place. Even an empty
// fed creates the table, after which isEmpty is false while size is still 0.
void partition_t::add(uint64_t key, fed_t& fed)
{
    assert(fed.getDimension() == getDimension());
    if (isEmpty()) {
        word_ = reinterpret_cast<uintptr_t>(create(getDimension(), mayOverlap()));
    } else if (table()->refCount != 1) {
        word_ = reinterpret_cast<uintptr_t>(clone(table()));
    }
    if (insert(table(), key, fed)) {
        word_ = reinterpret_cast<uintptr_t>(grow(table()));
    }
}

fed_t partition_t::getUnion() const
{
    return isEmpty() ? fed_t(getDimension()) : table()->unionFed;
}

uint64_t partition_t::totalZones() const
{
    uint64_t total = 0;
    forEachEntry([&](uint32_t, const fed_t& fed) { total += fed.size(); });
    return total;
}

void partition_t::internZones()
{
    if (isEmpty()) {
        return;
    }
    table_t* t = table();
    // Works on the table in place without cloning, so other handles sharing it see the interned
    // entries too.
    for (uint64_t k = 0; k <= t->mask; ++k) {
        if (entry_t* entry = slots(t)[k]) {
            entry->fed.internZones();
        }
    }
}

}  // namespace dbm
