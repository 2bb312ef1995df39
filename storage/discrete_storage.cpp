#include "storage/discrete_storage.h"

#include "base/exceptions.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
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

DiscreteStorage::~DiscreteStorage() = default;

namespace {

bool isPrime(std::size_t n)
{
    if (n < 2) {
        return false;
    }
    for (std::size_t d = 2; d * d <= n; ++d) {
        if (n % d == 0) {
            return false;
        }
    }
    return true;
}

std::size_t nextPrime(std::size_t n)
{
    while (!isPrime(n)) {
        ++n;
    }
    return n;
}

}  // namespace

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
    locations_.buckets.assign(INITIAL_BUCKETS, nullptr);
    values_.buckets.assign(INITIAL_BUCKETS, nullptr);
}

template <class Encoder>
SimpleIntStorage<Encoder>::~SimpleIntStorage()
{
    clear();
}

template <class Encoder>
typename SimpleIntStorage<Encoder>::TableNode* SimpleIntStorage<Encoder>::findNode(const Table& table,
                                                                                   uint32_t hash) const
{
    for (TableNode* node = table.buckets[hash % table.buckets.size()]; node != nullptr; node = node->next) {
        if (node->hash == hash) {
            return node;
        }
    }
    return nullptr;
}

template <class Encoder>
typename SimpleIntStorage<Encoder>::TableNode* SimpleIntStorage<Encoder>::findOrAddNode(Table& table, uint32_t hash)
{
    if (TableNode* node = findNode(table, hash)) {
        return node;
    }
    if (table.count + 1 > table.buckets.size()) {
        growTable(table);
    }
    auto* node = static_cast<TableNode*>(pool_.allocate());
    TableNode*& head = table.buckets[hash % table.buckets.size()];
    node->next = head;
    node->hash = hash;
    node->first = 0;
    head = node;
    ++table.count;
    return node;
}

template <class Encoder>
void SimpleIntStorage<Encoder>::growTable(Table& table)
{
    std::vector<TableNode*> grown(nextPrime(2 * table.buckets.size() + 1), nullptr);
    for (TableNode* node : table.buckets) {
        while (node != nullptr) {
            TableNode* following = node->next;
            TableNode*& head = grown[node->hash % grown.size()];
            node->next = head;
            head = node;
            node = following;
        }
    }
    table.buckets.swap(grown);
}

template <class Encoder>
void SimpleIntStorage<Encoder>::removeNode(Table& table, uint32_t hash)
{
    for (TableNode** link = &table.buckets[hash % table.buckets.size()]; *link != nullptr; link = &(*link)->next) {
        if ((*link)->hash == hash) {
            TableNode* node = *link;
            *link = node->next;
            pool_.deallocate(node);
            --table.count;
            return;
        }
    }
}

template <class Encoder>
void SimpleIntStorage<Encoder>::resetTable(Table& table)
{
    for (TableNode*& head : table.buckets) {
        while (head != nullptr) {
            TableNode* node = head;
            head = node->next;
            pool_.deallocate(node);
        }
    }
    table.count = 0;
}

template <class Encoder>
bool SimpleIntStorage<Encoder>::sameBytes(const DiscreteEntry& e, const uint8_t* bytes, uint32_t length)
{
    return e.byteLength() == length && std::memcmp(e.bytes(), bytes, length) == 0;
}

template <class Encoder>
uint64_t SimpleIntStorage<Encoder>::newEntry(const uint8_t* bytes, uint32_t length, uint32_t hash)
{
    uint64_t handle;
    if (freeHead_ != 0) {
        handle = freeHead_;
        freeHead_ = entryAt(handle).next;
    } else {
        if (entryCount_ == pages_.size() * PAGE_ENTRIES) {
            pages_.reserve(pages_.size() + 1);
            auto* page = static_cast<DiscreteEntry*>(std::calloc(PAGE_ENTRIES, sizeof(DiscreteEntry)));
            if (page == nullptr) {
                throw std::bad_alloc();
            }
            pages_.push_back(page);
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
            e.next = freeHead_;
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
    if (lookupOnly) {
        if (TableNode* node = findNode(table, hash)) {
            for (uint64_t h = node->first; h != 0; h = entryAt(h).next) {
                if (sameBytes(entryAt(h), bytes, length)) {
                    return {h, true};
                }
            }
        }
        return {0, false};
    }
    TableNode* node = findOrAddNode(table, hash);
    for (uint64_t h = node->first; h != 0; h = entryAt(h).next) {
        DiscreteEntry& e = entryAt(h);
        if (sameBytes(e, bytes, length)) {
            ++e.references;
            return {h, true};
        }
    }
    uint64_t handle;
    try {
        handle = newEntry(bytes, length, hash);
    } catch (...) {
        if (node->first == 0) {
            removeNode(table, hash);
        }
        throw;
    }
    entryAt(handle).next = node->first;
    node->first = handle;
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
    TableNode* node = findNode(table, e.hash);
    assert(node != nullptr);
    if (node != nullptr) {
        for (uint64_t* link = &node->first; *link != 0; link = &entryAt(*link).next) {
            if (*link == handle) {
                *link = e.next;
                break;
            }
        }
        if (node->first == 0) {
            removeNode(table, e.hash);
        }
    }
    if ((e.length & DiscreteEntry::HEAP) != 0) {
        heapBytes_ -= e.byteLength();
        std::free(const_cast<uint8_t*>(e.bytes()));
    }
    e.length = 0;
    e.references = 0;
    e.next = freeHead_;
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
    for (DiscreteEntry* page : pages_) {
        std::free(page);
    }
    pages_.clear();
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
           (locations_.count + values_.count) * sizeof(TableNode) +
           (locations_.buckets.size() + values_.buckets.size()) * sizeof(TableNode*);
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
    uint8_t* scratch = integerScratch_.data();
    const uint32_t length = Encoder::encodeValues(values, layout_.integerCount, scratch);
    return sameBytes(entryAt(handle), scratch, length);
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
