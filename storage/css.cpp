#include "storage/css.h"

#include "base/exceptions.h"
#include "base/page_memory.h"
#include "dbm/kernel_level.h"
#include "dbm/zone_storage.h"
#include "storage/signature_kernels.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

// The hashes of short keys inline, without a call into the library.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace storage {

namespace {

/// The first n elements of a scratch vector that grows when needed and never
/// shrinks, so that a pass over a small part does not make the next pass over
/// a large one clear its elements again.
template <typename T>
T* grownScratch(std::vector<T>& scratch, std::size_t n)
{
    if (scratch.size() < n) {
        scratch.resize(n);
    }
    return scratch.data();
}

inline uint32_t fold(uint64_t h)
{
    return static_cast<uint32_t>(h >> 32) ^ static_cast<uint32_t>(h);
}

inline uint32_t hashBytes(const void* data, std::size_t bytes)
{
    return fold(XXH3_64bits(data, bytes));
}

inline uint32_t zoneHash(const dbm::zone_t& zone)
{
    if (zone.isEmpty()) {
        return static_cast<uint32_t>(zone.word());
    }
    return dbm::hashMatrix(zone.getMatrix(), zone.getDimension());
}

constexpr std::size_t INITIAL_SLOTS = 4096;

inline uint64_t slotWord(uint32_t hash, uint32_t part)
{
    return (uint64_t{hash} << 32) | (uint64_t{part} + 1);
}

}  // namespace

CSS::CSS(std::shared_ptr<base::DataAllocator> allocator, std::shared_ptr<DiscreteStorage> discrete, bool compact)
    : CSS(std::move(discrete), makeZoneStorage(std::move(allocator), 0, compact ? 3 : 1))
{}

CSS::CSS(std::shared_ptr<DiscreteStorage> discrete, std::shared_ptr<ZoneStorage> zones, const CSS* poolsOf)
    : counts_(1, 0), discrete_(std::move(discrete)), zones_(std::move(zones)),
      pool_(poolsOf != nullptr ? poolsOf->pool_ : pdalloc::allocator{}),
      pairSizedNodes_(poolsOf != nullptr), metas_(discrete_->layout().metaCount != 0)
{
    slots_ = base::mapArray<uint64_t>(INITIAL_SLOTS);
    slotMask_ = INITIAL_SLOTS - 1;
    const DiscreteLayout& layout = discrete_->layout();
    const std::vector<uint32_t> zeros(std::max<std::size_t>(layout.locationCounts.size(), layout.integerCount), 0);
    zeroLocationsHash_ = hashBytes(zeros.data(), 4 * layout.locationCounts.size());
    zeroIntegersHash_ = hashBytes(zeros.data(), 4 * std::size_t{layout.integerCount});
}

CSS::~CSS()
{
    if (second_ != nullptr) {
        second_->first_ = nullptr;
    }
    if (first_ != nullptr) {
        first_->second_ = nullptr;
    }
    // The parts' vectors go back to a discrete storage that others share,
    // meta vectors when the layout has them, zones when others share the
    // zone storage, nodes to a pool that others share; the rest goes with
    // the pools.
    const bool sharedDiscrete = discrete_.use_count() > 1;
    const bool sharedZones = zones_.use_count() > 1;
    const bool sharedPool = pool_.holders() > 1;
    for (uint32_t index = 0; index < parts_.size(); ++index) {
        Part& part = parts_[index];
        if (part.live == 0) {
            continue;
        }
        if ((metas_ && sharedDiscrete) || sharedZones || sharedPool) {
            Node** nodes = part.array();
            for (uint32_t k = 0; k < part.size; ++k) {
                Node* node = nodes[k];
                if (node == nullptr) {
                    continue;
                }
                if (metas_ && sharedDiscrete) {
                    discrete_->releaseMetas(metaHandle(node));
                }
                if (sharedZones) {
                    zones_->release(node->zone);
                }
                if (sharedPool) {
                    pool_.deallocate(node, nodeSize(node->hasPair()));
                }
            }
        }
        if (sharedDiscrete) {
            discrete_->releaseIntegers(part.integers);
            discrete_->releaseLocations(part.locations);
        }
        if (part.capacity() > 1) {
            freeBlock(part);
        }
    }
    base::unmapArray(slots_, slotMask_ + 1);
}

CSS::Key CSS::makeKey(const StateView& state, int32_t rank) const
{
    const DiscreteLayout& layout = discrete_->layout();
    Key key;
    key.locationHash = hashBytes(state.locations, 4 * layout.locationCounts.size());
    key.integerHash = hashBytes(state.integers, 4 * std::size_t{layout.integerCount});
    key.nodeHash = nodeHash(key.locationHash, key.integerHash);
    key.rank = rank;
    key.state = state;
    key.serial = ++keySerial_;
    return key;
}

void CSS::prefetchLookup(const StateView& state) const
{
    const DiscreteLayout& layout = discrete_->layout();
    const uint32_t locations = hashBytes(state.locations, 4 * layout.locationCounts.size());
    const uint32_t integers = hashBytes(state.integers, 4 * std::size_t{layout.integerCount});
    __builtin_prefetch(slots_ + (nodeHash(locations, integers) & slotMask_));
}

uint32_t CSS::newColor()
{
    counts_.push_back(0);
    return static_cast<uint32_t>(counts_.size() - 1);
}

void CSS::pair(CSS& second, uint32_t color)
{
    assert(&second != this && second.zones_ == zones_ && second.discrete_ == discrete_);
    if (second_ != nullptr) {
        second_->first_ = nullptr;
    }
    if (second.first_ != nullptr) {
        second.first_->second_ = nullptr;
    }
    dropStandIns();
    second_ = &second;
    second.first_ = this;
    second.standInColor_ = color;
}

void CSS::dropStandIns()
{
    for (uint32_t index = 0; standIns_ != 0 && index < parts_.size(); ++index) {
        Part& part = parts_[index];
        if (part.live == 0) {
            continue;
        }
        for (uint32_t k = 0; k < part.size; ++k) {
            Node* node = part.array()[k];
            if (node != nullptr && node->standsIn()) {
                setColorWord(node, node->colorWord & ~STANDS_IN);
                --standIns_;
            }
        }
    }
}

CSS::Node* CSS::holder(uint32_t index, const dbm::zone_t* zone, uint64_t handle, uint32_t hash, int32_t rank,
                       uint32_t color)
{
    Part& part = parts_[index];
    const bool unit = handle == 0 && (zone == nullptr || zone->isEmpty() || zone->getDimension() <= 1);
    const uint32_t hashBits = hash & ~ZoneEntry::COUNT_MASK;
    const KeptSignature* signatures = part.signatures();
    Node** nodes = part.array();
    for (uint32_t k = 0; k < part.size; ++k) {
        if (signatures != nullptr && !unit && signatures[k].hash != hash) {
            continue;
        }
        Node* node = nodes[k];
        if (node == nullptr || node->rank != rank || node->color() == 0 || (color != 0 && node->color() != color)) {
            continue;
        }
        if (unit) {
            if (node->zone == 0) {
                return node;
            }
        } else if (handle != 0) {
            if (node->zone == handle) {
                return node;
            }
        } else if (node->zone != 0 && (ZoneEntry::of(node->zone)->hashWord & ~ZoneEntry::COUNT_MASK) == hashBits &&
                   zones_->relation(*zone, node->zone) == dbm::RELATION_EQUAL) {
            return node;
        }
    }
    return nullptr;
}

bool CSS::standInFor(const Key& key, const dbm::zone_t& zone, uint32_t hash)
{
    uint64_t* free;
    const uint32_t index = findPart(key, free);
    if (index == NO_PART) {
        return false;
    }
    Node* node = holder(index, &zone, 0, hash, key.rank, 0);
    if (node == nullptr) {
        return false;
    }
    if (!node->standsIn()) {
        setColorWord(node, node->colorWord | STANDS_IN);
        ++standIns_;
    }
    return true;
}

bool CSS::takeOver(const Key& key, uint64_t zone, uint32_t hash)
{
    if (counts_[standInColor_] == 0) {
        return false;
    }
    uint64_t* free;
    const uint32_t index = findPart(key, free);
    if (index == NO_PART) {
        return false;
    }
    Node* node = holder(index, nullptr, zone, hash, key.rank, standInColor_);
    if (node == nullptr) {
        return false;
    }
    remove(node);
    return true;
}

bool CSS::checkStandIns(const Key& key, dbm::fed_t& fed)
{
    standInsOnly_ = true;
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{standInsOnly_};
    return checkZones(key, fed, ColorSet{}, ColorSet{});
}

// ---- Parts ----

bool CSS::sameDiscrete(const Key& key, const Part& part) const
{
    discrete_->prefetchEntries(part.locations, part.integers);
    return discrete_->equalLocations(key.state.locations, part.locations) &&
           discrete_->equalIntegers(key.state.integers, part.integers);
}

uint32_t CSS::findPart(const Key& key, uint64_t*& free, const uint32_t* zoneIndexHash)
{
    free = nullptr;
    const uint64_t tag = uint64_t{key.nodeHash} << 32;
    for (std::size_t i = key.nodeHash & slotMask_;; i = (i + 1) & slotMask_) {
        uint64_t* slot = slots_ + i;
        const uint64_t word = *slot;
        if (word == EMPTY_SLOT) {
            if (free == nullptr) {
                free = slot;
            }
            // A new part looks its vectors up next.
            discrete_->prefetchSlots(key.locationHash, key.integerHash);
            return NO_PART;
        }
        const uint32_t low = static_cast<uint32_t>(word);
        if (low == REMOVED_SLOT) {
            if (free == nullptr) {
                free = slot;
            }
            continue;
        }
        if ((word & 0xffffffff00000000ull) == tag) {
            const uint32_t index = low - 1;
            // On its way while the discrete vectors are compared: what a
            // check of the zone reads first.
            const Part& part = parts_[index];
            if (!part.isSigned) {
                __builtin_prefetch(part.nodes);
            } else if (zoneIndexHash != nullptr) {
                __builtin_prefetch(part.zoneIndex() + 1 + (Part::hashHome(*zoneIndexHash) & part.indexMask()));
            }
            if (sameDiscrete(key, parts_[index])) {
                return index;
            }
        }
    }
}

void CSS::growSlots()
{
    // Mostly removed parts: the same size, rebuilt without them.
    const std::size_t count = (slotMask_ + 1) * (4 * partCount() > slotMask_ + 1 ? 2 : 1);
    uint64_t* grown = base::mapArray<uint64_t>(count);
    const std::size_t mask = count - 1;
    for (std::size_t i = 0; i <= slotMask_; ++i) {
        const uint64_t word = slots_[i];
        if (word == EMPTY_SLOT || static_cast<uint32_t>(word) == REMOVED_SLOT) {
            continue;
        }
        std::size_t k = (word >> 32) & mask;
        while (grown[k] != EMPTY_SLOT) {
            k = (k + 1) & mask;
        }
        grown[k] = word;
    }
    base::unmapArray(slots_, slotMask_ + 1);
    slots_ = grown;
    slotMask_ = mask;
    usedSlots_ = partCount();
}

uint32_t CSS::newPart(const Key& key, uint64_t* free)
{
    uint32_t index;
    if (!freeParts_.empty()) {
        index = freeParts_.back();
    } else {
        if (parts_.size() >= REMOVED_SLOT - 1) {
            throw std::length_error("too many discrete parts in one store");
        }
        index = static_cast<uint32_t>(parts_.size());
    }
    // Handles first: a failing encode leaves the table as it was.
    const uint64_t integers = discrete_->encodeIntegers(key.state.integers, key.integerHash, false).handle;
    uint64_t locations;
    try {
        locations = discrete_->encodeLocations(key.state.locations, key.locationHash, false).handle;
    } catch (...) {
        discrete_->releaseIntegers(integers);
        throw;
    }
    if (integers > UINT32_MAX || locations > UINT32_MAX) {
        discrete_->releaseLocations(locations);
        discrete_->releaseIntegers(integers);
        throw std::length_error("too many discrete vectors in one store");
    }
    if (index == parts_.size()) {
        parts_.grow();
    } else {
        freeParts_.pop_back();
    }
    Part& part = parts_[index];
    part = Part{};
    part.locations = static_cast<uint32_t>(locations);
    part.integers = static_cast<uint32_t>(integers);
    part.parity = reversals_ & 1;
    if (*free == EMPTY_SLOT) {
        ++usedSlots_;
    }
    *free = slotWord(key.nodeHash, index);
    // Open addressing stays below three quarters of its slots, removed ones included.
    if (4 * usedSlots_ > 3 * (slotMask_ + 1)) {
        growSlots();
    }
    return index;
}

uint32_t CSS::partHash(const Part& part) const
{
    // Handle 0 stands for the one vector of its layout, all zeros.
    return nodeHash(part.locations != 0 ? discrete_->hashOf(part.locations) : zeroLocationsHash_,
                    part.integers != 0 ? discrete_->hashOf(part.integers) : zeroIntegersHash_);
}

void CSS::freePart(uint32_t index)
{
    Part& part = parts_[index];
    assert(part.live == 0);
    const uint32_t hash = partHash(part);
    const uint64_t word = slotWord(hash, index);
    std::size_t i = hash & slotMask_;
    while (slots_[i] != word) {
        if (slots_[i] == EMPTY_SLOT) {
            // Not where the hash puts it: every slot is looked at.
            assert(!"the slot of a part keeps another hash");
            i = 0;
            while (static_cast<uint32_t>(slots_[i]) != index + 1) {
                ++i;
            }
            break;
        }
        i = (i + 1) & slotMask_;
    }
    slots_[i] = (slots_[i] & 0xffffffff00000000ull) | REMOVED_SLOT;
    discrete_->releaseIntegers(part.integers);
    discrete_->releaseLocations(part.locations);
    if (part.capacity() > 1) {
        freeBlock(part);
    }
    part = Part{};
    freeParts_.push_back(index);
    if (lastLookup_.part == index) {
        lastLookup_.serial = 0;
    }
}

namespace {
/// Blocks up to this size share the pool's pages.
constexpr std::size_t POOLED_BLOCK_BYTES = std::size_t{1} << 20;
/// A pool that has carved fewer words is not compacted.
constexpr std::size_t COMPACTED_FROM_WORDS = std::size_t{1} << 20;
/// The count of 32-bit integers the block pool takes a block of `bytes` as.
constexpr std::size_t pooledCount(std::size_t bytes)
{
    return (bytes + 3) / 4;
}
}  // namespace

std::size_t CSS::blockPoolWords() const
{
    return blockPool_.poolCount() * base::DataAllocator::poolWords - blockPool_.available();
}

void* CSS::allocateBlock(uint32_t capacity, bool withSignatures, bool adapted)
{
    const std::size_t bytes = Part::blockBytes(capacity, withSignatures, adapted);
    if (bytes <= POOLED_BLOCK_BYTES) {
        const std::size_t n = pooledCount(bytes);
        void* block = blockPool_.allocate(n);
        blockWords_ += base::DataAllocator::wordsFor(n);
        return block;
    }
    return base::mapPages(bytes);
}

void CSS::freeBlock(const Part& part)
{
    const std::size_t bytes = Part::blockBytes(part.capacity(), part.isSigned, part.adapted);
    if (bytes <= POOLED_BLOCK_BYTES) {
        const std::size_t n = pooledCount(bytes);
        blockPool_.giveBack(part.nodes, n);
        blockWords_ -= base::DataAllocator::wordsFor(n);
        const std::size_t carved = blockPoolWords();
        if (4 * blockWords_ < 3 * carved && carved >= COMPACTED_FROM_WORDS) {
            compactionDue_ = true;
        }
    } else {
        base::unmapPages(part.nodes, bytes);
    }
}

void CSS::compactBlocks()
{
    compactionDue_ = false;
    std::vector<base::DataAllocator::HeldBlock> live;
    for (uint32_t index = 0; index < parts_.size(); ++index) {
        Part& part = parts_[index];
        if (part.live == 0 || part.capacity() <= 1) {
            continue;
        }
        const std::size_t bytes = Part::blockBytes(part.capacity(), part.isSigned, part.adapted);
        if (bytes <= POOLED_BLOCK_BYTES) {
            live.push_back({&part.nodes, pooledCount(bytes)});
        }
    }
    blockPool_.compact(live);
}

void CSS::moveToBlock(Part& part, uint32_t capacity, bool withSignatures, bool adapted)
{
    adapted = adapted && withSignatures;
    char* block = static_cast<char*>(allocateBlock(capacity, withSignatures, adapted));
    auto* nodes = reinterpret_cast<Node**>(block);
    std::memcpy(nodes, part.array(), sizeof(Node*) * part.size);
    uint64_t* bits = nullptr;
    KeptSignature* signatures = nullptr;
    if (withSignatures) {
        bits = reinterpret_cast<uint64_t*>(block + sizeof(Node*) * capacity);
        signatures = reinterpret_cast<KeptSignature*>(block + (sizeof(Node*) + sizeof(uint64_t)) * capacity);
        if (part.isSigned) {
            std::memcpy(bits, part.bits(), sizeof(uint64_t) * part.size);
            std::memcpy(static_cast<void*>(signatures), part.signatures(), sizeof(KeptSignature) * part.size);
        }
    }
    const bool copied = withSignatures && part.isSigned;
    const uint64_t* oldIndex = part.isSigned ? part.zoneIndex() + 1 : nullptr;
    const std::size_t oldSlots = 2 * std::size_t{part.capacity()};
    const Part old = part;
    part.nodes = nodes;
    part.setCapacity(capacity);
    part.isSigned = withSignatures;
    part.adapted = adapted;
    if (copied) {
        part.zoneIndex()[0] = uint64_t{old.waste()} << 32;
        part.summarize();
        part.reindex(oldIndex, oldSlots);
        if (old.adapted && adapted) {
            *part.layout() = *old.layout();
        }
    }
    if (old.capacity() > 1) {
        freeBlock(old);
    }
}

void CSS::indexZones(Part& part)
{
    uint64_t* index = part.zoneIndex();
    std::memset(index, 0, sizeof(uint64_t) * (1 + 2 * std::size_t{part.capacity()}));
    const KeptSignature* signatures = part.signatures();
    Node* const* nodes = part.array();
    for (uint32_t k = 0; k < part.size; ++k) {
        if (nodes[k] != nullptr && Part::indexable(nodes[k]->zone)) {
            part.indexZone(Part::indexWord(nodes[k]->zone, signatures[k].hash));
        }
    }
}

bool CSS::indexCovers(uint32_t index, const ZoneProbe& probe, uint32_t hash)
{
    const Part& part = parts_[index];
    const uint64_t* slots = part.zoneIndex() + 1;
    const uint64_t mask = part.indexMask();
    const uint64_t home = Part::hashHome(hash);
    constexpr uint64_t HANDLE_MASK = (uint64_t{1} << Part::INDEX_HANDLE_BITS) - 1;
    for (uint64_t i = home & mask; slots[i] != Part::INDEX_EMPTY; i = (i + 1) & mask) {
        const uint64_t word = slots[i];
        if (word == Part::INDEX_REMOVED || Part::indexHome(word) != home) {
            continue;
        }
        const dbm::relation_t r = zones_->relation(probe, (word & HANDLE_MASK) << 2, true);
        if (r == dbm::RELATION_SUBSET || r == dbm::RELATION_EQUAL) {
            return true;
        }
    }
    return false;
}

bool CSS::coversColors(const ColorSet& removable, const ColorSet& compared) const
{
    for (uint32_t c = 1; c < counts_.size(); ++c) {
        if (counts_[c] != 0 && (!compared.admits(c) || !removable.contains(c))) {
            return false;
        }
    }
    return true;
}

void CSS::reserveNodes(Part& part, uint32_t capacity)
{
    if (capacity <= part.capacity()) {
        return;
    }
    if (capacity == 1) {
        part.setCapacity(1);
        part.nodes = nullptr;
        return;
    }
    moveToBlock(part, capacity, part.signatures() != nullptr, part.adapted);
}

void CSS::reverseNodes(Part& part)
{
    Node** nodes = part.array();
    std::reverse(nodes, nodes + part.size);
    if (part.signatures() != nullptr) {
        std::reverse(part.signatures(), part.signatures() + part.size);
        std::reverse(part.bits(), part.bits() + part.size);
        part.summarize();
    }
    for (uint32_t k = 0; k < part.size; ++k) {
        if (nodes[k] != nullptr) {
            nodes[k]->position = k;
        }
    }
}

void CSS::compactNodes(Part& part)
{
    Node** nodes = part.array();
    uint32_t to = 0;
    for (uint32_t k = 0; k < part.size; ++k) {
        if (nodes[k] == nullptr) {
            continue;
        }
        nodes[to] = nodes[k];
        if (part.signatures() != nullptr) {
            part.signatures()[to] = part.signatures()[k];
            part.bits()[to] = part.bits()[k];
        }
        nodes[to]->position = to;
        ++to;
    }
    part.size = to;
    if (part.signatures() != nullptr) {
        part.summarize();
    }
}

void CSS::signNodes(Part& part)
{
    moveToBlock(part, part.capacity(), true, false);
    KeptSignature* signatures = part.signatures();
    uint64_t* bits = part.bits();
    Node** nodes = part.array();
    for (uint32_t k = 0; k < part.size; ++k) {
        // A gap keeps colour 0, which no lookup admits.
        signatures[k] = KeptSignature{};
        bits[k] = 0;
        if (nodes[k] == nullptr) {
            continue;
        }
        const uint32_t dim = zones_->decode(signScratch_, nodes[k]->zone);
        bits[k] = signer_.bits(signScratch_.getMatrix(), dim);
        ZoneSigner::sums(signScratch_.getMatrix(), dim, signatures[k].sums);
        signatures[k].colorWord = nodes[k]->colorWord;
        signatures[k].hash = zoneHash(signScratch_);
    }
    part.summarize();
    indexZones(part);
}

bool CSS::recordWaste(uint32_t index, uint32_t waste)
{
    Part& part = parts_[index];
    const uint64_t total = std::min<uint64_t>(uint64_t{part.waste()} + waste, UINT32_MAX);
    part.setWaste(static_cast<uint32_t>(total));
    return part.live >= adaptedFrom_ && total >= uint64_t{wastePerNode_} * part.live;
}

void CSS::adaptSignatures(uint32_t index)
{
    Part& part = parts_[index];
    Node** nodes = part.array();
    // Samples spread evenly over the live nodes, in array order.
    const uint32_t samples = std::min<uint32_t>(SignatureLayout::MAX_SAMPLES, part.live);
    uint32_t dim = 0;
    uint32_t taken = 0;
    uint32_t seen = 0;
    for (uint32_t k = 0; k < part.size && taken < samples; ++k) {
        if (nodes[k] == nullptr) {
            continue;
        }
        if (seen++ < uint64_t{taken} * part.live / samples) {
            continue;
        }
        const uint32_t d = zones_->decode(signScratch_, nodes[k]->zone);
        if (taken == 0) {
            dim = d;
            layoutSamples_.resize(std::size_t{samples} * d * d);
        } else if (d != dim) {
            continue;
        }
        std::memcpy(layoutSamples_.data() + std::size_t{taken} * d * d, signScratch_.getMatrix(),
                    sizeof(dbm::raw_bound_t) * d * d);
        ++taken;
    }
    part.setWaste(0);
    if (dim <= 1 || taken < 2) {
        return;
    }
    SignatureLayout layout;
    layout.choose(layoutSamples_.data(), taken, dim);
    if (!part.adapted) {
        moveToBlock(part, part.capacity(), true, true);
        nodes = part.array();
    }
    *part.layout() = layout;
    uint64_t* bits = part.bits();
    for (uint32_t k = 0; k < part.size; ++k) {
        bits[k] = 0;
        if (nodes[k] != nullptr) {
            const uint32_t d = zones_->decode(signScratch_, nodes[k]->zone);
            bits[k] = layout.bits(signScratch_.getMatrix(), d);
        }
    }
    part.summarize();
    ++adaptations_;
}

void CSS::appendNode(uint32_t index, Node* node, const dbm::zone_t& zone, uint32_t hash, const CheckedZone* checked)
{
    Part& part = parts_[index];
    // Gaps past a quarter of the live nodes go: inclusion checks scan them.
    const uint32_t gaps = part.size - part.live;
    if (gaps >= std::max<uint32_t>(part.live / 4, 2)) {
        compactNodes(part);
    }
    if (part.parity != (reversals_ & 1)) {
        reverseNodes(part);
        part.parity = reversals_ & 1;
    }
    if (const uint32_t capacity = part.capacity(); part.size == capacity) {
        reserveNodes(part, capacity == 0 ? 1 : 2 * capacity);
    }
    const uint32_t at = part.size;
    part.array()[at] = node;
    node->part = index;
    node->position = at;
    ++part.size;
    ++part.live;
    if (part.signatures() != nullptr) {
        const uint32_t dim = zone.isEmpty() ? 1 : zone.getDimension();
        KeptSignature& signature = part.signatures()[at];
        uint64_t bits = 0;
        if (dim <= 1) {
            signature = KeptSignature{};
        } else if (checked != nullptr && checked->hasBits) {
            // The check signed the same zone.
            bits = checked->signature.bits;
            if (checked->hasSums) {
                std::memcpy(signature.sums, checked->signature.sums, sizeof signature.sums);
            } else {
                ZoneSigner::sums(zone.getMatrix(), dim, signature.sums);
            }
        } else {
            bits = signatureBits(part, zone.getMatrix(), dim);
            ZoneSigner::sums(zone.getMatrix(), dim, signature.sums);
        }
        signature.colorWord = node->colorWord;
        // The hash of a zone of dimension 1 is never asked for.
        signature.hash = dim <= 1 ? 0 : hash;
        if (Part::indexable(node->zone)) {
            part.indexZone(Part::indexWord(node->zone, hash));
        }
        part.bits()[at] = bits;
        // A span's first position starts its summary: what lay past the size is gone.
        const uint32_t span = at / SUMMARY_SPAN;
        const bool first = at % SUMMARY_SPAN == 0;
        part.unions()[span] = (first ? 0 : part.unions()[span]) | bits;
        part.intersections()[span] = (first ? ~uint64_t{0} : part.intersections()[span]) & bits;
    } else if (part.live >= signedFrom_) {
        signNodes(part);
    }
}

void CSS::unlinkNode(Node* node)
{
    const uint32_t index = node->part;
    Part& part = parts_[index];
    Node** nodes = part.array();
    assert(node->position < part.size && nodes[node->position] == node);
    nodes[node->position] = nullptr;
    if (part.signatures() != nullptr) {
        KeptSignature& signature = part.signatures()[node->position];
        signature.colorWord = 0;
        if (Part::indexable(node->zone)) {
            part.unindexZone(Part::indexWord(node->zone, signature.hash));
        }
    }
    --part.live;
    // Trailing gaps go at once; gaps before a node stay, so that positions
    // held by iterators keep their meaning.
    while (part.size > 0 && nodes[part.size - 1] == nullptr) {
        --part.size;
    }
    node->part = NO_PART;
    if (part.live == 0) {
        freePart(index);
    }
}

// ---- Insertion and removal ----

CSS::Node* CSS::insert(const Key& key, const dbm::zone_t& zone, uint32_t color, bool withPair)
{
    if (color == 0) {
        return nullptr;
    }
    if (compactionDue_) {
        compactBlocks();
    }
    assert(color < counts_.size());
    uint32_t index;
    uint64_t* free;
    if (key.serial != 0 && lastLookup_.serial == key.serial) {
        index = lastLookup_.part;
        free = lastLookup_.free;
    } else {
        index = findPart(key, free);
    }
    if (index != NO_PART && parts_[index].live >= MAX_PART_NODES) {
        throw std::length_error("too many zones of one discrete state in one store");
    }
    // The check just before, of this zone alone, when there was one.
    const CheckedZone* checked =
        key.serial != 0 && checked_.serial == key.serial && checked_.zone == zone.word() ? &checked_ : nullptr;
    const uint32_t zh = checked != nullptr && checked->hasHash ? checked->hash : zoneHash(zone);
    if (first_ != nullptr && color == standInColor_) {
        if (first_->standInFor(foreign(key), zone, zh)) {
            checked_.serial = 0;
            return nullptr;
        }
    }
    if (checked == nullptr || !checked->comparedAll) {
        antichain_ = false;
    }
    if (checked != nullptr && checked->hasHash) {
        // The chain head asked for by the check has arrived by now: its first
        // entry comes while the node and the metas are made.
        zones_->prefetch(checked->hash, true);
    }
    const bool pairSized = withPair || pairSizedNodes_;
    const std::size_t bytes = nodeSize(pairSized);
    auto* node = static_cast<Node*>(pool_.allocate(bytes));
    // The size bit first: it places the meta handle.
    node->colorWord = (color & COLOR_MASK) | REFERENCED | (pairSized ? HAS_PAIR : 0);
    try {
        if (index == NO_PART) {
            index = newPart(key, free);
        }
        if (metas_) {
            const uint32_t metaCount = discrete_->layout().metaCount;
            const uint32_t metaHash = hashBytes(key.state.metas, 4 * std::size_t{metaCount});
            metaHandle(node) = discrete_->encodeMetas(key.state.metas, metaHash, false).handle;
        }
    } catch (...) {
        pool_.deallocate(node, bytes);
        throw;
    }
    node->zone = zones_->encode(zone, zh);
    node->rank = key.rank;
    if (second_ != nullptr) {
        if (second_->takeOver(foreign(key), node->zone, zh)) {
            node->colorWord |= STANDS_IN;
            ++standIns_;
        }
    }
    if (pairSized) {
        auto* pair = static_cast<PairNode*>(node);
        pair->traceHandle = -1;
        pair->keep = 0;
    }
    appendNode(index, node, zone, zh, checked);
    // A second zone of the same state was not in the check alone.
    checked_.serial = 0;
    lastLookup_ = LastLookup{key.serial, index, nullptr};
    ++counts_[color];
    nodeBytes_ += bytes;
    // A chained table of the same nodes would double its buckets here and so
    // reverse its chains.
    if (++tabled_ > reverseAbove_) {
        if (reversals_ < 19) {
            ++reversals_;
            reverseAbove_ *= 2;
        } else {
            reverseAbove_ = SIZE_MAX;
        }
    }
    return node;
}

void CSS::remove(Node* node)
{
    const uint32_t color = node->color();
    assert(color != 0 && counts_[color] > 0 && node->part != NO_PART);
    --counts_[color];
    if (--tabled_ == 0) {
        antichain_ = true;
    }
    nodeBytes_ -= nodeSize(node->hasPair());
    // The meta vector may be the part's integer vector: it goes first.
    releaseMetas(node);
    unlinkNode(node);
    zones_->release(node->zone);
    node->zone = 0;
    if (node->standsIn()) {
        --standIns_;
    }
    if (node->referenced()) {
        node->colorWord &= ~(COLOR_MASK | STANDS_IN);
    } else {
        freeNode(node);
    }
}

void CSS::freeNode(Node* node)
{
    assert(node->color() == 0 || !node->referenced());
    pool_.deallocate(node, nodeSize(node->hasPair()));
}

void CSS::setColor(Node* node, uint32_t color)
{
    const uint32_t old = node->color();
    if (old == color) {
        return;
    }
    if (color == 0) {
        remove(node);
        return;
    }
    --counts_[old];
    ++counts_[color];
    setColorWord(node, (node->colorWord & ~COLOR_MASK) | (color & COLOR_MASK));
}

void CSS::setColorWord(Node* node, uint32_t word)
{
    node->colorWord = word;
    if (node->part != NO_PART) {
        Part& part = parts_[node->part];
        if (part.signatures() != nullptr) {
            part.signatures()[node->position].colorWord = word;
        }
    }
}

void CSS::recolor(const ColorSet& colors, uint32_t target)
{
    if (first_ != nullptr && colors.contains(standInColor_)) {
        first_->dropStandIns();
    }
    // Lists recolour their colours when they end or are cleared, often with
    // no node left: that costs no walk of the parts.
    bool any = false;
    for (uint32_t c : colors) {
        any = any || (c < counts_.size() && counts_[c] > 0);
    }
    if (!any) {
        return;
    }
    for (uint32_t index = 0; index < parts_.size(); ++index) {
        // A part that loses its last node goes, and its record is cleared.
        for (uint32_t k = 0; k < parts_[index].size && parts_[index].live > 0; ++k) {
            Node* node = parts_[index].array()[k];
            if (node != nullptr && colors.contains(node->color())) {
                setColor(node, target);
            }
        }
    }
}

void CSS::releaseMetas(Node* node)
{
    if (metas_) {
        discrete_->releaseMetas(metaHandle(node));
        metaHandle(node) = 0;
    }
}

uint64_t CSS::locationHandle(const Node* node) const
{
    return node->part == NO_PART ? 0 : parts_[node->part].locations;
}

uint64_t CSS::integerHandle(const Node* node) const
{
    return node->part == NO_PART ? 0 : parts_[node->part].integers;
}

void CSS::decode(const Node* node, const StateView& state, dbm::fed_t& fed)
{
    discrete_->decodeLocations(locationHandle(node), state.locations);
    discrete_->decodeIntegers(integerHandle(node), state.integers);
    discrete_->decodeMetas(metasOf(node), state.metas);
    dbm::zone_t zone;
    zones_->decode(zone, node->zone);
    fed = zone;
}

void CSS::hullWithNode(dbm::fed_t& fed, const Node* node)
{
    fed.hullIfSeveral();
    if (fed.isEmpty()) {
        return;
    }
    dbm::fed_rep_t& rep = fed.makeUnique();
    zones_->hullWith(rep.head->zone, node->zone);
}

// ---- Lookup and enumeration ----

CSS::Node* CSS::scan(Iterator& it, int64_t from)
{
    it.current = nullptr;
    if (it.part == NO_PART) {
        return nullptr;
    }
    Part& part = parts_[it.part];
    Node** nodes = part.array();
    // Removals may have cut trailing gaps below the start of a backward scan.
    if (it.step < 0) {
        from = std::min<int64_t>(from, static_cast<int64_t>(part.size) - 1);
    }
    for (int64_t k = from; k >= 0 && k < static_cast<int64_t>(part.size); k += it.step) {
        Node* node = nodes[k];
        if (node != nullptr && it.colors.admits(node->color())) {
            it.position = k;
            it.current = node;
            return node;
        }
    }
    return nullptr;
}

CSS::Node* CSS::findFirst(const Key& key, const ColorSet& colors, Iterator& it)
{
    it.colors = colors;
    uint64_t* free;
    it.part = findPart(key, free);
    lastLookup_ = LastLookup{key.serial, it.part, free};
    if (it.part == NO_PART) {
        it.current = nullptr;
        return nullptr;
    }
    const Part& part = parts_[it.part];
    it.step = part.parity == (reversals_ & 1) ? -1 : 1;
    return scan(it, it.step < 0 ? static_cast<int64_t>(part.size) - 1 : 0);
}

CSS::Node* CSS::findNext(Iterator& it)
{
    if (it.current == nullptr) {
        return nullptr;
    }
    // The current node may have left the part since; its position stays.
    if (parts_[it.part].live == 0) {
        it.current = nullptr;
        return nullptr;
    }
    return scan(it, it.position + it.step);
}

CSS::Node* CSS::enumFrom(uint32_t first, Iterator& it)
{
    for (uint32_t index = first; index < parts_.size(); ++index) {
        const Part& part = parts_[index];
        if (part.live == 0) {
            continue;
        }
        it.part = index;
        it.step = part.parity == (reversals_ & 1) ? -1 : 1;
        if (Node* node = scan(it, it.step < 0 ? static_cast<int64_t>(part.size) - 1 : 0)) {
            return node;
        }
    }
    it.part = NO_PART;
    it.current = nullptr;
    return nullptr;
}

CSS::Node* CSS::enumFirst(const ColorSet& colors, Iterator& it)
{
    it.colors = colors;
    it.current = nullptr;
    return enumFrom(0, it);
}

CSS::Node* CSS::enumNext(Iterator& it)
{
    if (it.current == nullptr || it.part == NO_PART) {
        return nullptr;
    }
    if (parts_[it.part].live > 0) {
        if (Node* node = scan(it, it.position + it.step)) {
            return node;
        }
    }
    return enumFrom(it.part + 1, it);
}

// ---- Inclusion ----

int CSS::relateAndEliminate(dbm::fed_t& fed, int32_t rank, const Node* node)
{
    return relateWithProbes(fed, rank, node, false);
}

const ZoneProbe& CSS::probeOf(const dbm::zone_link_t* cell, bool prepared)
{
    if (prepared) {
        for (const CellProbe& p : probes_) {
            if (p.cell == cell) {
                return p.probe;
            }
        }
    }
    plainProbe_.zone = &cell->zone;
    plainProbe_.summarized = false;
    return plainProbe_;
}

int CSS::relateWithProbes(dbm::fed_t& fed, int32_t rank, const Node* node, bool prepared)
{
    dbm::fed_rep_t& rep = fed.makeUnique();
    if (rep.count == 0) {
        return 2;
    }
    dbm::zone_link_t** link = &rep.head;
    while (*link != nullptr) {
        dbm::zone_link_t* cell = *link;
        bool takeOut = false;
        // With the stored rank at most the state's, an equal stored zone is
        // taken out like a larger one, so inclusion alone decides.
        switch (zones_->relation(probeOf(cell, prepared), node->zone, node->rank <= rank)) {
        case dbm::RELATION_DIFFERENT:
            break;
        case dbm::RELATION_SUPERSET:
            if (node->rank >= rank) {
                return 1;
            }
            break;
        case dbm::RELATION_SUBSET:
            takeOut = node->rank <= rank;
            break;
        case dbm::RELATION_EQUAL:
            if (node->rank > rank) {
                return 1;
            }
            takeOut = true;
            break;
        default:
            throw Bug("Invalid relation in CSS::relateAndEliminate");
        }
        if (takeOut) {
            *link = cell->next;
            dbm::freeZoneLink(cell);
            --rep.count;
        } else {
            link = &cell->next;
        }
    }
    return rep.count == 0 ? 2 : 0;
}

void CSS::prepareProbes(uint32_t relations)
{
    // A summary costs about what a relation that reads the stored zone
    // costs: it pays where it spares reading many.
    if (relations > 2) {
        for (CellProbe& p : probes_) {
            zones_->prepareProbe(p.probe);
        }
    }
}

bool CSS::checkInclusion(const Key& key, dbm::fed_t& fed, const ColorSet& removable, const ColorSet& compared)
{
    bool covered = checkZones(key, fed, removable, compared);
    if (!covered && first_ != nullptr && first_->standIns_ != 0 && compared.admits(standInColor_)) {
        covered = first_->checkStandIns(foreign(key), fed);
    }
    if (covered) {
        // Nothing of the state is stored after this check.
        checked_.serial = 0;
    }
    return covered;
}

bool CSS::checkZones(const Key& key, dbm::fed_t& fed, const ColorSet& removable, const ColorSet& compared)
{
    dbm::fed_rep_t& rep = fed.makeUnique();
    checked_ = CheckedZone{};
    if (rep.count == 1) {
        checked_.serial = key.serial;
        checked_.zone = rep.head->zone.word();
        checked_.hash = zoneHash(rep.head->zone);
        checked_.hasHash = true;
    }
    uint64_t* free;
    const uint32_t index = findPart(key, free, checked_.serial != 0 ? &checked_.hash : nullptr);
    lastLookup_ = LastLookup{key.serial, index, free};
    // Every return below but a covered one ends a check that compared the
    // zone with all nodes of the part that the colours admit.
    checked_.comparedAll =
        checked_.serial != 0 && key.rank == 0 && (index == NO_PART || coversColors(removable, compared));
    if (index == NO_PART) {
        if (checked_.serial != 0) {
            zones_->prefetch(checked_.hash, false);
        }
        return false;
    }
    probes_.clear();
    if (rep.count == 0) {
        if (standInsOnly_) {
            return false;
        }
        // Covered by any node of the compared colours.
        Iterator it;
        it.colors = compared;
        it.part = index;
        it.step = 1;
        return scan(it, 0) != nullptr;
    }
    const bool signedPart = parts_[index].signatures() != nullptr;
    if (signedPart) {
        // The first lines of the span summaries on their way while the
        // probes are made; the scan's stream brings the rest.
        const Part& part = parts_[index];
        const uint32_t ahead = std::min<uint32_t>(summaryCount(part.size), 8 * 8);
        for (uint32_t k = 0; k < ahead; k += 8) {
            __builtin_prefetch(part.unions() + k);
            __builtin_prefetch(part.intersections() + k);
        }
    }
    // A check that removes nothing, with every colour compared, is answered
    // by any node holding the zone.
    const bool lookupOnly =
        checked_.serial != 0 && key.rank == 0 && removable.empty() && coversColors(compared, compared);
    const bool throughIndex = signedPart && antichain_ && indexedChecks_ && (checked_.comparedAll || lookupOnly) &&
                              rep.head->zone.getDimension() > 1;
    for (const dbm::zone_link_t* cell = rep.head; cell != nullptr; cell = cell->next) {
        probes_.emplace_back(cell);
        CellProbe& p = probes_.back();
        p.probe.zone = &cell->zone;
        p.probe.summarized = false;
    }
    if (throughIndex) {
        // A node holding the zone covers it and, the nodes being pairwise
        // incomparable, is the only node comparable with it: the pass over
        // the part would answer the same, removing nothing.
        if (indexCovers(index, probes_[0].probe, checked_.hash)) {
            dbm::zone_link_t* cell = rep.head;
            rep.head = cell->next;
            dbm::freeZoneLink(cell);
            --rep.count;
            ++indexedAnswers_;
            return true;
        }
    }
    if (checked_.serial != 0) {
        // For the encode of an insertion that may follow.
        zones_->prefetch(checked_.hash, false);
    }
    if (signedPart) {
        for (CellProbe& p : probes_) {
            p.signature.bits = signatureBits(parts_[index], p.cell->zone.getMatrix(), p.cell->zone.getDimension());
        }
        const bool covered = checkSignedPart(index, key, fed, removable, compared);
        if (adaptDue_) {
            adaptDue_ = false;
            adaptSignatures(index);
            if (checked_.hasBits && !covered) {
                // For the insertion of the zone that may follow.
                checked_.signature.bits =
                    signatureBits(parts_[index], rep.head->zone.getMatrix(), rep.head->zone.getDimension());
            }
        }
        return covered;
    }
    // The nodes' loads in flight together, before the walk needs them one by one.
    {
        Part& part = parts_[index];
        Node** nodes = part.array();
        for (uint32_t k = 0; k < part.size; ++k) {
            __builtin_prefetch(nodes[k]);
        }
        prepareProbes(part.live);
    }
    // In lookup order; positions stay put while nodes are removed.
    const int64_t step = parts_[index].parity == (reversals_ & 1) ? -1 : 1;
    for (int64_t k = step < 0 ? static_cast<int64_t>(parts_[index].size) - 1 : 0;
         k >= 0 && (step < 0 || k < static_cast<int64_t>(parts_[index].size)); k += step) {
        Part& part = parts_[index];
        if (k >= static_cast<int64_t>(part.size)) {
            continue;  // cut with the trailing gaps of a removal
        }
        Node* node = part.array()[k];
        if (node == nullptr || !(standInsOnly_ ? node->standsIn() : compared.admits(node->color()))) {
            continue;
        }
        const int r = relateWithProbes(fed, key.rank, node, true);
        if (r == 1 && removable.contains(node->color())) {
            const bool last = part.live == 1;
            remove(node);
            if (last) {
                return false;
            }
        } else if (r == 2) {
            return true;
        }
    }
    return false;
}

bool CSS::checkSignedPart(uint32_t index, const Key& key, dbm::fed_t& fed, const ColorSet& removable,
                          const ColorSet& compared)
{
    // Nodes whose zones no zone of the state can include or lie in change
    // nothing: the span summaries rule out most spans of the part, and the
    // bits most nodes of the spans left.
    const Part& part = parts_[index];
    const uint32_t size = part.size;
    uint32_t* candidates = grownScratch(candidates_, size);
    const uint64_t* bits = part.bits();
    const uint64_t* unions = part.unions();
    const uint64_t* intersections = part.intersections();
    uint32_t found = 0;
#if ZORVEL_AVX2_KERNELS
    const bool trySpans = spansWorthTrying();
    bool useSpans = trySpans;
    if (probes_.size() == 1 && dbm::detail::useAvx2Kernels()) {
        uint32_t* open = grownScratch(openSpans_, summaryCount(size));
        found = dbm::detail::useAvx512Kernels()
                    ? kernels::collectComparable(bits, unions, intersections, size, probes_[0].signature.bits, open,
                                        candidates, useSpans)
                    : kernels::collectComparableAvx2(bits, unions, intersections, size, probes_[0].signature.bits, open,
                                            candidates, useSpans);
        if (trySpans) {
            recordSpanOutcome(useSpans);
        }
    } else
#else
    bool useSpans = spansWorthTrying();
#endif
    if (probes_.size() == 1) {
        const uint64_t mine = probes_[0].signature.bits;
        const uint32_t spans = useSpans ? summaryCount(size) : 0;
        uint32_t* open = grownScratch(openSpans_, spans);
        uint32_t opened = 0;
        for (uint32_t span = 0; span < spans; ++span) {
            open[opened] = span;
            opened += static_cast<uint32_t>(spanMayHold(unions[span], intersections[span], mine));
        }
        // Flags of a range in one vector pass, then the few set ones eight at a time.
        uint8_t* flags = grownScratch(flags_, std::size_t{size} + 8);
        const auto collect = [&](uint32_t from, uint32_t to) {
            ZORVEL_CALL_AT_LEVEL(kernels::markComparable, kernels::markComparable, bits + from, to - from, mine, flags);
            std::memset(flags + (to - from), 0, 8);
            for (uint32_t k = 0; k < to - from; k += 8) {
                uint64_t word;
                std::memcpy(&word, flags + k, sizeof word);
                while (word != 0) {
                    candidates[found++] = from + k + static_cast<uint32_t>(__builtin_ctzll(word) >> 3);
                    word &= word - 1;
                }
            }
        };
        if (useSpans) {
            recordSpanOutcome(2 * opened <= spans);
        }
        if (!useSpans || 2 * opened > spans) {
            // Bits that share few positions leave most spans open: one pass over all.
            collect(0, size);
        } else {
            for (uint32_t m = 0; m < opened; ++m) {
                collect(SUMMARY_SPAN * open[m], std::min(size, SUMMARY_SPAN * (open[m] + 1)));
            }
        }
    } else {
        for (uint32_t span = 0; span < summaryCount(size); ++span) {
            bool open = false;
            for (const CellProbe& p : probes_) {
                open = open || spanMayHold(unions[span], intersections[span], p.signature.bits);
            }
            if (!open) {
                continue;
            }
            for (uint32_t k = SUMMARY_SPAN * span; k < std::min(size, SUMMARY_SPAN * (span + 1)); ++k) {
                const uint64_t theirs = bits[k];
                bool comparable = false;
                for (const CellProbe& p : probes_) {
                    comparable =
                        comparable || (p.signature.bits & ~theirs) == 0 || (theirs & ~p.signature.bits) == 0;
                }
                candidates[found] = k;
                found += static_cast<uint32_t>(comparable);
            }
        }
    }
    // Colours and sums next, from the signatures alone: only the nodes that
    // pass them are read.
    const KeptSignature* signatures = part.signatures();
    for (uint32_t n = 0; n < found; ++n) {
        __builtin_prefetch(signatures + candidates[n]);
    }
    // The lists compare one or two colours.
    const bool anyColor = compared.empty();
    const bool fewColors = compared.size() <= 2;
    const uint32_t firstColor = anyColor ? 0 : compared.begin()[0];
    const uint32_t secondColor = compared.size() == 2 ? compared.begin()[1] : firstColor;
    const bool standInsOnly = standInsOnly_;
    uint32_t kept = 0;
    uint32_t summedInVain = 0;
    bool summed = false;
    for (uint32_t n = 0; n < found; ++n) {
        const uint32_t k = candidates[n];
        const KeptSignature& s = signatures[k];
        const uint32_t color = s.colorWord & COLOR_MASK;
        const bool admitted = standInsOnly ? (s.colorWord & STANDS_IN) != 0
                                           : anyColor || (fewColors ? color == firstColor || color == secondColor
                                                                    : compared.contains(color));
        if (color == 0 || !admitted) {
            continue;
        }
        if (!summed) {
            for (CellProbe& p : probes_) {
                ZoneSigner::sums(p.cell->zone.getMatrix(), p.cell->zone.getDimension(), p.signature);
            }
            summed = true;
        }
        bool comparable = false;
        for (const CellProbe& p : probes_) {
            if (mayBeComparable(p.signature, bits[k], s.sums)) {
                comparable = true;
                break;
            }
        }
        candidates[kept] = k;
        kept += static_cast<uint32_t>(comparable);
        summedInVain += static_cast<uint32_t>(!comparable);
    }
    if (checked_.serial != 0) {
        checked_.signature = probes_[0].signature;
        checked_.hasBits = true;
        checked_.hasSums = summed;
    }
    Node* const* nodes = parts_[index].array();
    for (uint32_t n = 0; n < kept; ++n) {
        __builtin_prefetch(nodes[candidates[n]]);
    }
    prepareProbes(kept);
    // In lookup order; positions stay put while nodes are removed, and only
    // the node at hand goes.
    const bool backward = part.parity == (reversals_ & 1);
    bool covered = false;
    uint32_t vain = 0;
    for (uint32_t n = 0; n < kept; ++n) {
        const uint32_t k = candidates[backward ? kept - 1 - n : n];
        Part& current = parts_[index];
        if (k >= current.size) {
            continue;  // cut with the trailing gaps of a removal
        }
        Node* node = current.array()[k];
        const int r = relateWithProbes(fed, key.rank, node, true);
        if (r == 1 && removable.contains(node->color())) {
            const bool last = current.live == 1;
            remove(node);
            if (last) {
                return false;
            }
        } else if (r == 2) {
            covered = true;
            break;
        } else if (r == 0) {
            ++vain;
        }
    }
    const uint32_t waste = vain + summedInVain / 8;
    adaptDue_ = waste != 0 && recordWaste(index, waste);
    return covered;
}

}  // namespace storage
