#include "storage/discrete_storage.h"

#include "base/exceptions.h"
#include "base/page_memory.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace storage {

const uint8_t* DiscreteEntry::bytes() const
{
    if ((length & HEAP) == 0) {
        return data;
    }
    const uint8_t* heap;
    std::memcpy(&heap, data, sizeof heap);
    return heap;
}

uint64_t DiscreteEntry::nextFree() const
{
    uint64_t handle;
    std::memcpy(&handle, data, sizeof handle);
    return handle;
}

void DiscreteEntry::setNextFree(uint64_t handle)
{
    std::memcpy(data, &handle, sizeof handle);
}

DiscreteStorage::~DiscreteStorage() = default;

template <class Encoder>
SimpleIntStorage<Encoder>::SimpleIntStorage(const DiscreteLayout& layout): layout_(layout), encoder_(layout)
{
    if constexpr (std::is_same_v<Encoder, AlignedEncoder>) {
        if (AlignedEncoder::compressCapacity(layout.integerCount) > 2147483647u) {
            throw Bug("State variables could not fit into compressed node");
        }
        if (AlignedEncoder::compressCapacity(layout.metaCount) > 2147483647u) {
            throw Bug("Meta variables could not fit into compressed node");
        }
    }
    locationScratch_.resize(encoder_.locationCapacity());
    integerScratch_.resize(Encoder::valueCapacity(layout.integerCount));
    metaScratch_.resize(Encoder::valueCapacity(layout.metaCount));
    resetTable(locations_);
    resetTable(values_);
}

template <class Encoder>
SimpleIntStorage<Encoder>::~SimpleIntStorage()
{
    for (uint64_t h = 1; h <= entryCount_; ++h) {
        DiscreteEntry& e = entryAt(h);
        if ((e.length & DiscreteEntry::HEAP) != 0) {
            std::free(const_cast<uint8_t*>(e.bytes()));
        }
    }
    for (DiscreteEntry* page : pages_) {
        base::unmapArray(page, PAGE_ENTRIES);
    }
    base::unmapArray(locations_.slots, locations_.mask + 1);
    base::unmapArray(values_.slots, values_.mask + 1);
}

template <class Encoder>
void SimpleIntStorage<Encoder>::rebuildTable(Table& table)
{
    const std::size_t size = table.mask + 1;
    const std::size_t count = 4 * table.count > size ? 2 * size : size;
    uint64_t* rebuilt = base::mapArray<uint64_t>(count);
    const std::size_t mask = count - 1;
    for (std::size_t i = 0; i < size; ++i) {
        const uint64_t word = table.slots[i];
        if (word == 0 || static_cast<uint32_t>(word) == REMOVED_SLOT) {
            continue;
        }
        std::size_t k = (word >> 32) & mask;
        while (rebuilt[k] != 0) {
            k = (k + 1) & mask;
        }
        rebuilt[k] = word;
    }
    base::unmapArray(table.slots, size);
    table.slots = rebuilt;
    table.mask = mask;
    table.used = table.count;
}

template <class Encoder>
void SimpleIntStorage<Encoder>::resetTable(Table& table)
{
    if (table.slots == nullptr) {
        table.slots = base::mapArray<uint64_t>(INITIAL_SLOTS);
        table.mask = INITIAL_SLOTS - 1;
    } else if (table.used != 0) {
        base::zeroPages(table.slots, (table.mask + 1) * sizeof(uint64_t));
    }
    table.used = 0;
    table.count = 0;
}

template <class Encoder>
bool SimpleIntStorage<Encoder>::sameBytes(const DiscreteEntry& e, const uint8_t* bytes, uint32_t length)
{
    if (e.length == length && length <= DiscreteEntry::INLINE_BYTES) {
        // Inline bytes in one word: the scratch buffers hold 8 bytes past
        // any encoding, the entry's unused bytes are 0.
        uint64_t mine;
        uint64_t theirs;
        std::memcpy(&mine, bytes, sizeof mine);
        std::memcpy(&theirs, e.data, sizeof theirs);
        const uint64_t used = length == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * length)) - 1;
        return ((mine ^ theirs) & used) == 0;
    }
    return e.byteLength() == length && std::memcmp(e.bytes(), bytes, length) == 0;
}

template <class Encoder>
uint64_t SimpleIntStorage<Encoder>::newEntry(const uint8_t* bytes, uint32_t length, uint32_t hash)
{
    uint64_t handle;
    if (freeHead_ != 0) {
        handle = freeHead_;
        freeHead_ = entryAt(handle).nextFree();
    } else {
        if (entryCount_ >= REMOVED_SLOT - 1) {
            throw std::length_error("too many discrete vectors in one storage");
        }
        if (entryCount_ == pages_.size() * PAGE_ENTRIES) {
            pages_.reserve(pages_.size() + 1);
            pages_.push_back(base::mapArray<DiscreteEntry>(PAGE_ENTRIES, base::Fill::FromStart));
        }
        handle = ++entryCount_;
    }
    DiscreteEntry& e = entryAt(handle);
    std::memset(e.data, 0, sizeof e.data);
    if (length <= DiscreteEntry::INLINE_BYTES) {
        std::memcpy(e.data, bytes, length);
        e.length = length;
    } else {
        auto* heap = static_cast<uint8_t*>(std::calloc(length, 1));
        if (heap == nullptr) {
            // Give the entry back before reporting.
            e.setNextFree(freeHead_);
            freeHead_ = handle;
            throw std::bad_alloc();
        }
        std::memcpy(heap, bytes, length);
        std::memcpy(e.data, &heap, sizeof heap);
        e.length = length | DiscreteEntry::HEAP;
        heapBytes_ += length;
    }
    e.hash = hash;
    e.references = 1;
    ++live_;
    return handle;
}

template <class Encoder>
EncodeResult SimpleIntStorage<Encoder>::store(Table& table, const uint8_t* bytes, uint32_t length, uint32_t hash,
                                              bool lookupOnly)
{
    uint64_t* free = nullptr;
    for (std::size_t i = hash & table.mask;; i = (i + 1) & table.mask) {
        uint64_t* slot = table.slots + i;
        const uint64_t word = *slot;
        if (word == 0) {
            if (free == nullptr) {
                free = slot;
            }
            break;
        }
        const auto handle = static_cast<uint32_t>(word);
        if (handle == REMOVED_SLOT) {
            if (free == nullptr) {
                free = slot;
            }
            continue;
        }
        if (static_cast<uint32_t>(word >> 32) == hash) {
            DiscreteEntry& e = entryAt(handle);
            if (sameBytes(e, bytes, length)) {
                if (!lookupOnly) {
                    ++e.references;
                }
                return {handle, true};
            }
        }
    }
    if (lookupOnly) {
        return {0, false};
    }
    const uint64_t handle = newEntry(bytes, length, hash);
    if (*free == 0) {
        ++table.used;
    }
    *free = (uint64_t{hash} << 32) | handle;
    ++table.count;
    // Below three quarters of the slots, released ones included.
    if (4 * table.used > 3 * (table.mask + 1)) {
        rebuildTable(table);
    }
    return {handle, false};
}

template <class Encoder>
void SimpleIntStorage<Encoder>::release(uint64_t handle, DiscreteTable which)
{
    if (handle == 0) {
        return;
    }
    DiscreteEntry& e = entryAt(handle);
    assert(e.references > 0 && "released more often than referenced");
    if (e.references > 1) {
        --e.references;
        return;
    }
    Table& table = tableFor(which);
    const uint64_t word = (uint64_t{e.hash} << 32) | handle;
    for (std::size_t i = e.hash & table.mask;; i = (i + 1) & table.mask) {
        if (table.slots[i] == word) {
            table.slots[i] = (uint64_t{e.hash} << 32) | REMOVED_SLOT;
            --table.count;
            break;
        }
        assert(table.slots[i] != 0 && "released entry not in its table");
    }
    if ((e.length & DiscreteEntry::HEAP) != 0) {
        heapBytes_ -= e.byteLength();
        std::free(const_cast<uint8_t*>(e.bytes()));
    }
    e.length = 0;
    e.references = 0;
    e.setNextFree(freeHead_);
    freeHead_ = handle;
    --live_;
    if (locations_.count == 0 && values_.count == 0) {
        clear();
    }
}

template <class Encoder>
void SimpleIntStorage<Encoder>::clear()
{
    resetTable(locations_);
    resetTable(values_);
    for (uint64_t h = 1; h <= entryCount_; ++h) {
        DiscreteEntry& e = entryAt(h);
        if ((e.length & DiscreteEntry::HEAP) != 0) {
            std::free(const_cast<uint8_t*>(e.bytes()));
        }
    }
    // The first page stays for the next entries: they write every field.
    while (pages_.size() > 1) {
        base::unmapArray(pages_.back(), PAGE_ENTRIES);
        pages_.pop_back();
    }
    entryCount_ = 0;
    freeHead_ = 0;
    live_ = 0;
    heapBytes_ = 0;
}

template <class Encoder>
uint64_t SimpleIntStorage<Encoder>::retain(uint64_t handle)
{
    if (handle != 0) {
        ++entryAt(handle).references;
    }
    return handle;
}

template <class Encoder>
bool SimpleIntStorage<Encoder>::isUnique(uint64_t handle) const
{
    return handle != 0 && entryAt(handle).references == 1;
}

template <class Encoder>
std::size_t SimpleIntStorage<Encoder>::memoryBytes() const
{
    return pages_.size() * PAGE_ENTRIES * sizeof(DiscreteEntry) + heapBytes_ +
           (locations_.mask + 1 + values_.mask + 1) * sizeof(uint64_t);
}

// ---- Locations ----

template <class Encoder>
EncodeResult SimpleIntStorage<Encoder>::encodeLocations(const uint32_t* numbers, uint32_t hash, bool lookupOnly)
{
    if (layout_.locationCounts.empty()) {
        return {0, true};
    }
    uint8_t* scratch = locationScratch_.data();
    const uint32_t length = encoder_.encodeLocations(numbers, scratch);
    if (length == 0) {
        return {0, true};
    }
    return store(locations_, scratch, length, hash, lookupOnly);
}

template <class Encoder>
bool SimpleIntStorage<Encoder>::equalLocations(const uint32_t* numbers, uint64_t handle)
{
    uint8_t* scratch = locationScratch_.data();
    const uint32_t length = layout_.locationCounts.empty() ? 0 : encoder_.encodeLocations(numbers, scratch);
    if (handle == 0) {
        return length == 0;
    }
    return length != 0 && sameBytes(entryAt(handle), scratch, length);
}

template <class Encoder>
void SimpleIntStorage<Encoder>::decodeLocations(uint64_t handle, uint32_t* numbers)
{
    if (handle == 0) {
        return;
    }
    const DiscreteEntry& e = entryAt(handle);
    encoder_.decodeLocations(e.bytes(), e.byteLength(), numbers);
}

// ---- Integers and metas ----

template <class Encoder>
EncodeResult SimpleIntStorage<Encoder>::encodeIntegers(const int32_t* values, uint32_t hash, bool lookupOnly)
{
    if (layout_.integerCount == 0) {
        return {0, true};
    }
    uint8_t* scratch = integerScratch_.data();
    const uint32_t length = Encoder::encodeValues(values, layout_.integerCount, scratch);
    return store(values_, scratch, length, hash, lookupOnly);
}

template <class Encoder>
EncodeResult SimpleIntStorage<Encoder>::encodeMetas(const int32_t* values, uint32_t hash, bool lookupOnly)
{
    if (layout_.metaCount == 0) {
        return {0, true};
    }
    uint8_t* scratch = metaScratch_.data();
    const uint32_t length = Encoder::encodeValues(values, layout_.metaCount, scratch);
    return store(values_, scratch, length, hash, lookupOnly);
}

template <class Encoder>
bool SimpleIntStorage<Encoder>::equalIntegers(const int32_t* values, uint64_t handle)
{
    if (layout_.integerCount == 0 || handle == 0) {
        return layout_.integerCount == 0 && handle == 0;
    }
    const DiscreteEntry& e = entryAt(handle);
    return Encoder::equalValues(e.bytes(), e.byteLength(), values, layout_.integerCount);
}

template <class Encoder>
void SimpleIntStorage<Encoder>::decodeIntegers(uint64_t handle, int32_t* values)
{
    if (handle == 0) {
        return;
    }
    const DiscreteEntry& e = entryAt(handle);
    Encoder::decodeValues(e.bytes(), e.byteLength(), values, layout_.integerCount);
}

template <class Encoder>
void SimpleIntStorage<Encoder>::decodeMetas(uint64_t handle, int32_t* values)
{
    if (handle == 0) {
        return;
    }
    const DiscreteEntry& e = entryAt(handle);
    Encoder::decodeValues(e.bytes(), e.byteLength(), values, layout_.metaCount);
}

template class SimpleIntStorage<CopyEncoder>;
template class SimpleIntStorage<AlignedEncoder>;

std::shared_ptr<DiscreteStorage> makeDiscreteStorage(const DiscreteLayout& layout, int kind)
{
    if (kind == 0) {
        return std::make_shared<SimpleIntStorage<CopyEncoder>>(layout);
    }
    return std::make_shared<SimpleIntStorage<AlignedEncoder>>(layout);
}

const char* discreteStorageName(int kind)
{
    return kind == 0 ? CopyEncoder::name : AlignedEncoder::name;
}

}  // namespace storage
