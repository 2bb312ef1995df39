/*
 * Stores symbolic states in parts, one for each pair of location and integer vectors: a hash table
 * leads from a key to its part, whose array holds a node for each stored zone. An inclusion check
 * drops given zones that a node covers and removes nodes that a given zone covers. Large parts add
 * signatures, span summaries and a zone index, so that fewer zones are compared in full. An
 * insertion with the same key reuses the lookup, hash and signature left by the check. In a pair
 * of stores, nodes of one can stand in for nodes of the other.
 */
#include "storage/css.h"

#include "base/exceptions.h"
#include "base/page_memory.h"
#include "dbm/kernel_level.h"
#include "dbm/zone_storage.h"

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

#if ZORVEL_AVX2_KERNELS
// GCC's own AVX-512 intrinsics leave lanes undefined on purpose, and its
// warnings about them would point into its headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#endif

namespace storage {

namespace {

/// The first n elements of a scratch vector that grows when needed and never
/// shrinks, so that a pass over a small part does not make the next pass over
/// a large one clear its elements again.
template <typename T>
T* grownScratch(std::vector<T>& scratch, std::size_t n)
{
    // Elements keep what earlier passes left in them, so callers write before they read. A later
    // call with a larger n may move the storage and leave older pointers dangling.
    if (scratch.size() < n) {
        scratch.resize(n);
    }
    return scratch.data();
}

inline uint32_t fold(uint64_t h)
{
    // Exclusive or of the two halves: 0x0000000500000003 becomes 5 ^ 3 = 6.
    return static_cast<uint32_t>(h >> 32) ^ static_cast<uint32_t>(h);
}

inline uint32_t hashBytes(const void* data, std::size_t bytes)
{
    return fold(XXH3_64bits(data, bytes));
}

inline uint32_t zoneHash(const dbm::zone_t& zone)
{
    // The matrix is asked for only when the zone is not empty. An empty zone is hashed by its own
    // word.
    if (zone.isEmpty()) {
        return static_cast<uint32_t>(zone.word());
    }
    return dbm::hashMatrix(zone.getMatrix(), zone.getDimension());
}

// Has to be a power of two, because count - 1 is used as the probe mask. growSlots keeps or
// doubles it.
constexpr std::size_t INITIAL_SLOTS = 4096;

constexpr uint32_t SPAN = CSS::SUMMARY_SPAN;

/// Whether bits of a span with this union and intersection may be subsets
/// or supersets of `mine`.
inline bool spanMayHold(uint64_t any, uint64_t all, uint64_t mine)
{
    // If mine lies in some member it lies in the union, and if some member lies in mine so does
    // the intersection, so a false answer is certain. For members 0b0011 and 0b0110 the union is
    // 0b0111 and the intersection 0b0010: 0b1000 is ruled out, while 0b0101 passes although
    // neither member is comparable with it. The members of an open span are therefore tested one
    // by one.
    return (mine & ~any) == 0 || (all & ~mine) == 0;
}

/// flags[k] := whether bits[k] and `mine` are subsets one of the other.
[[gnu::always_inline]] inline void markComparable(const uint64_t* bits, uint32_t n, uint64_t mine, uint8_t* flags)
{
    for (uint32_t k = 0; k < n; ++k) {
        const uint64_t theirs = bits[k];
        // Joining the tests with | keeps the loop free of branches. Each flag is exactly 0 or 1,
        // which the word-wise collection in checkSignedPart needs.
        flags[k] = static_cast<uint8_t>(((mine & ~theirs) == 0) | ((theirs & ~mine) == 0));
    }
}
ZORVEL_LEVEL_VERSIONS(void, markComparable, (const uint64_t* bits, uint32_t n, uint64_t mine, uint8_t* flags),
                      (bits, n, mine, flags))

#if ZORVEL_AVX2_KERNELS
/// The lanes of `live` whose bits are subsets or supersets of the probe's:
/// (mine & ~theirs) == 0 or (theirs & ~mine) == 0.
ZORVEL_AVX512_TARGET inline __mmask8 comparableLanes(__mmask8 live, __m512i theirs, __m512i probe)
{
    const __mmask8 inside = _mm512_mask_testn_epi64_mask(live, _mm512_andnot_si512(theirs, probe), probe);
    const __mmask8 around = _mm512_mask_testn_epi64_mask(live, _mm512_andnot_si512(probe, theirs), theirs);
    return static_cast<__mmask8>(inside | around);
}

/// Stores the indices k + lane of the mask's lanes at out + found.
ZORVEL_AVX512_TARGET inline uint32_t storeLanes(uint32_t* out, uint32_t found, uint32_t k, __mmask8 mask)
{
    const __m256i index = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                           _mm256_set1_epi32(static_cast<int32_t>(k)));
    // The compressing store writes just the selected indices, packed together. With k = 8 and mask
    // 0b00100101 it writes 8, 10 and 13 and found grows by 3.
    _mm256_mask_compressstoreu_epi32(out + found, mask, index);
    return found + static_cast<uint32_t>(__builtin_popcount(mask));
}

/// The indices k < n, ascending, of the bits[k] that are subsets or
/// supersets of `mine`; returns their count. With `useSpans`, the
/// summaries of eight spans at a time first: `open` takes the indices of
/// the spans they leave open (summaryCount(n) of them at most), and
/// `useSpans` ends false when they leave most open.
ZORVEL_AVX512_TARGET uint32_t collectComparable(const uint64_t* bits, const uint64_t* unions,
                                                const uint64_t* intersections, uint32_t n, uint64_t mine,
                                                uint32_t* open, uint32_t* out, bool& useSpans)
{
    const __m512i probe = _mm512_set1_epi64(static_cast<long long>(mine));
    const uint32_t spans = useSpans ? CSS::summaryCount(n) : 0;
    uint32_t opened = 0;
    for (uint32_t s = 0; s < spans; s += 8) {
        // The last group may be partial: three spans left give the mask 0b111. The masked loads
        // below then do not touch memory past the summaries.
        const __mmask8 live =
            spans - s >= 8 ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>((1u << (spans - s)) - 1);
        const __m512i any = _mm512_maskz_loadu_epi64(live, unions + s);
        const __m512i all = _mm512_maskz_loadu_epi64(live, intersections + s);
        const __mmask8 inside = _mm512_mask_testn_epi64_mask(live, _mm512_andnot_si512(any, probe), probe);
        const __mmask8 around = _mm512_mask_testn_epi64_mask(live, _mm512_andnot_si512(probe, all), all);
        opened = storeLanes(open, opened, s, static_cast<__mmask8>(inside | around));
    }
    uint32_t found = 0;
    // Of 40 spans, 20 open ones keep the summaries in use and 21 switch to the full pass. The
    // caller receives the outcome through the reference.
    useSpans = useSpans && 2 * opened <= spans;
    if (!useSpans) {
        // Bits that share few positions leave most spans open: then one
        // stream over all of them is faster, and a branch mostly not taken
        // is faster than a compressing store.
        uint32_t k = 0;
        for (; k + 16 <= n; k += 16) {
            const __mmask8 low = comparableLanes(0xff, _mm512_loadu_si512(bits + k), probe);
            const __mmask8 high = comparableLanes(0xff, _mm512_loadu_si512(bits + k + 8), probe);
            if ((low | high) != 0) {
                found = storeLanes(out, found, k, low);
                found = storeLanes(out, found, k + 8, high);
            }
        }
        // Up to fifteen bits are left, so this can run twice: with 11 left the masks are 0xff and
        // then 0b111.
        for (; k < n; k += 8) {
            const __mmask8 live =
                n - k >= 8 ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>((1u << (n - k)) - 1);
            const __mmask8 mask = comparableLanes(live, _mm512_maskz_loadu_epi64(live, bits + k), probe);
            if (mask != 0) {
                found = storeLanes(out, found, k, mask);
            }
        }
        return found;
    }
    // Most spans are ruled out: the bits of the few open ones are loaded
    // together, then read eight at a time.
    for (uint32_t m = 0; m < opened; ++m) {
        const uint64_t* span = bits + SPAN * open[m];
        // The whole span is requested, including its last element, since a span that does not
        // start on a cache line reaches into one more line.
        __builtin_prefetch(span);
        __builtin_prefetch(span + 8);
        __builtin_prefetch(span + SPAN - 1);
    }
    for (uint32_t m = 0; m < opened; ++m) {
        const uint32_t k = SPAN * open[m];
        const uint32_t left = n - k;
        // An open span is read as two groups of eight, which covers it as long as SUMMARY_SPAN is
        // at most 16. The last span of a part may be short: with 5 bits left the low mask is
        // 0b11111 and the high group is skipped.
        const __mmask8 lowLive = left >= 8 ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>((1u << left) - 1);
        const __mmask8 low = comparableLanes(lowLive, _mm512_maskz_loadu_epi64(lowLive, bits + k), probe);
        found = storeLanes(out, found, k, low);
        if (left > 8) {
            const __mmask8 highLive =
                left >= 16 ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>((1u << (left - 8)) - 1);
            const __mmask8 high = comparableLanes(highLive, _mm512_maskz_loadu_epi64(highLive, bits + k + 8), probe);
            found = storeLanes(out, found, k + 8, high);
        }
    }
    return found;
}

/// spanMayHold on four lanes: bit l of the result for lane l. With `any`
/// and `all` the same bits, whether they are subsets or supersets of the
/// probe's.
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline uint32_t mayHoldLanes4(__m256i any, __m256i all, __m256i probe)
{
    // AVX2 has no mask registers, so a passing lane becomes all ones by comparison with zero, and
    // movemask gathers the four sign bits into bits 0 to 3.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i inside = _mm256_cmpeq_epi64(_mm256_andnot_si256(any, probe), zero);
    const __m256i around = _mm256_cmpeq_epi64(_mm256_andnot_si256(probe, all), zero);
    return static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(inside, around))));
}

ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline uint32_t storeBits(uint32_t* out, uint32_t found, uint32_t k,
                                                                    uint32_t mask)
{
    // Each round takes the lowest set bit and clears it: k = 8 with mask 0b1010 writes 9 and 11,
    // in ascending order.
    for (; mask != 0; mask &= mask - 1) {
        out[found++] = k + static_cast<uint32_t>(__builtin_ctz(mask));
    }
    return found;
}

/// The indices in [from, to) of the bits comparable with `mine`, eight at a
/// time, at out + found.
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline uint32_t scanComparable(const uint64_t* bits, uint32_t from,
                                                                         uint32_t to, uint64_t mine, __m256i probe,
                                                                         uint32_t* out, uint32_t found)
{
    uint32_t k = from;
    for (; k + 8 <= to; k += 8) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + k));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + k + 4));
        // Passing the same bits as union and intersection turns the span test into the exact test
        // of one element. The upper four lanes move to bits 4 to 7.
        const uint32_t mask = mayHoldLanes4(low, low, probe) | mayHoldLanes4(high, high, probe) << 4;
        if (mask != 0) {
            found = storeBits(out, found, k, mask);
        }
    }
    for (; k < to; ++k) {
        // The index is written in any case and kept only when found advances. This stays inside
        // the output, because found is never larger than k.
        out[found] = k;
        found += static_cast<uint32_t>(spanMayHold(bits[k], bits[k], mine));
    }
    return found;
}

/// collectComparable with 256-bit registers.
ZORVEL_AVX2_TARGET uint32_t collectComparableAvx2(const uint64_t* bits, const uint64_t* unions,
                                                  const uint64_t* intersections, uint32_t n, uint64_t mine,
                                                  uint32_t* open, uint32_t* out, bool& useSpans)
{
    const __m256i probe = _mm256_set1_epi64x(static_cast<long long>(mine));
    const uint32_t spans = useSpans ? CSS::summaryCount(n) : 0;
    uint32_t opened = 0;
    uint32_t s = 0;
    for (; s + 4 <= spans; s += 4) {
        const __m256i any = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(unions + s));
        const __m256i all = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(intersections + s));
        opened = storeBits(open, opened, s, mayHoldLanes4(any, all, probe));
    }
    for (; s < spans; ++s) {
        open[opened] = s;
        opened += static_cast<uint32_t>(spanMayHold(unions[s], intersections[s], mine));
    }
    useSpans = useSpans && 2 * opened <= spans;
    if (!useSpans) {
        return scanComparable(bits, 0, n, mine, probe, out, 0);
    }
    for (uint32_t m = 0; m < opened; ++m) {
        const uint64_t* span = bits + SPAN * open[m];
        __builtin_prefetch(span);
        __builtin_prefetch(span + 8);
        __builtin_prefetch(span + SPAN - 1);
    }
    uint32_t found = 0;
    for (uint32_t m = 0; m < opened; ++m) {
        const uint32_t k = SPAN * open[m];
        found = scanComparable(bits, k, std::min(n, k + SPAN), mine, probe, out, found);
    }
    return found;
}
#endif

inline uint64_t slotWord(uint32_t hash, uint32_t part)
{
    // The low half is the part index plus one, so it is never 0 for a live part. findPart
    // subtracts the one again. The high half keeps the full hash, which lets growSlots rehash
    // without reading any discrete vector.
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
    // The table is not filled here or in growSlots, so freshly mapped memory has to read as
    // EMPTY_SLOT.
    slots_ = base::mapArray<uint64_t>(INITIAL_SLOTS);
    slotMask_ = INITIAL_SLOTS - 1;
    const DiscreteLayout& layout = discrete_->layout();
    // One run of zeros, as long as the longer of the two vectors, serves for both hashes. The byte
    // counts must match those in makeKey, or partHash would miss the slot of a part whose handle
    // is 0.
    const std::vector<uint32_t> zeros(std::max<std::size_t>(layout.locationCounts.size(), layout.integerCount), 0);
    zeroLocationsHash_ = hashBytes(zeros.data(), 4 * layout.locationCounts.size());
    zeroIntegersHash_ = hashBytes(zeros.data(), 4 * std::size_t{layout.integerCount});
}

CSS::~CSS()
{
    // The partner holds a plain pointer to this store, which must not outlive it.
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
        // A part of capacity 1 has no block, since its one node is kept without one. The same test
        // guards the other calls of freeBlock.
        if (part.capacity() > 1) {
            freeBlock(part);
        }
    }
    base::unmapArray(slots_, slotMask_ + 1);
}

CSS::PartTable::~PartTable()
{
    for (Part* block : blocks_) {
        base::unmapArray(block, std::size_t{1} << BLOCK_SHIFT);
    }
}

void CSS::PartTable::addBlock()
{
    // The room is reserved first, so that push_back cannot throw once the block is mapped and
    // leave it without an owner.
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(base::mapArray<Part>(std::size_t{1} << BLOCK_SHIFT));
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
    // Each key gets a number of its own. lastLookup_ and checked_ carry it, so insert can tell
    // that they belong to the key at hand. The value 0 stands for no key.
    key.serial = ++keySerial_;
    return key;
}

void CSS::prefetchLookup(const StateView& state) const
{
    const DiscreteLayout& layout = discrete_->layout();
    const uint32_t locations = hashBytes(state.locations, 4 * layout.locationCounts.size());
    const uint32_t integers = hashBytes(state.integers, 4 * std::size_t{layout.integerCount});
    // The hashes have to be formed just as in makeKey. Only the home slot is fetched, where most
    // short probes end.
    __builtin_prefetch(slots_ + (nodeHash(locations, integers) & slotMask_));
}

uint32_t CSS::newColor()
{
    // counts_ starts with an entry for colour 0, which marks removed nodes, so the first colour
    // handed out is 1.
    counts_.push_back(0);
    return static_cast<uint32_t>(counts_.size() - 1);
}

// This store becomes the first and the argument the second of the pair. Former partners on both
// sides are detached, so that no link stays one-sided, and marks made for an earlier partner are
// dropped. The shared zone storage is what lets takeOver compare plain handles.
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
                // The change goes through setColorWord, because a signed part keeps a copy of the
                // word. The outer loop ends as soon as the count of marked nodes reaches 0.
                setColorWord(node, node->colorWord & ~STANDS_IN);
                --standIns_;
            }
        }
    }
}

// Finds a stored node of this rank with an equal zone, and of this colour unless color is 0. The
// zone is given in one of two ways: by handle, which needs only a comparison of numbers, or by
// content. Empty zones and those of dimension at most 1 match a node whose zone handle is 0.
CSS::Node* CSS::holder(uint32_t index, const dbm::zone_t* zone, uint64_t handle, uint32_t hash, int32_t rank,
                       uint32_t color)
{
    Part& part = parts_[index];
    const bool unit = handle == 0 && (zone == nullptr || zone->isEmpty() || zone->getDimension() <= 1);
    // The bits under COUNT_MASK are not part of the hash in a stored entry, so both sides drop
    // them. Equal remaining bits are only a hint, which relation confirms.
    const uint32_t hashBits = hash & ~ZoneEntry::COUNT_MASK;
    const KeptSignature* signatures = part.signatures();
    Node** nodes = part.array();
    for (uint32_t k = 0; k < part.size; ++k) {
        // The signature rules out most nodes without loading them. Zones without a handle skip
        // this test, since appendNode stores hash 0 for dimension 1.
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

// Called by the second store before it inserts. If this store already holds the same state, zone
// and rank in any colour, that node is marked and the second store keeps no node of its own. A
// node marked before is not counted twice.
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

// ---- Signatures ----

namespace {

// An entry sets its bit (bitOf[k], 64 for none) when it is at most its
// threshold: a difference of two clocks at most 0, a finite upper bound, a
// lower bound above 0. Diagonal entries have no bit.
uint64_t bitsPortable(const dbm::raw_bound_t* D, const dbm::raw_bound_t* thresholds, const uint32_t* bitOf, uint32_t n)
{
    // A zone inside another has entries that are at most the other's, so it reaches every
    // threshold the larger one reaches. Its bits are therefore a superset of the larger zone's
    // bits, and two zones whose bits are not nested either way cannot include one another.
    uint64_t bits = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (bitOf[k] < 64) {
            bits |= uint64_t{D[k] <= thresholds[k]} << bitOf[k];
        }
    }
    return bits;
}

#if ZORVEL_AVX2_KERNELS
ZORVEL_AVX512_TARGET uint64_t bitsAvx512(const dbm::raw_bound_t* D, const dbm::raw_bound_t* thresholds,
                                         const uint32_t* bitOf, uint32_t n)
{
    // A shift by 64 or more gives 0: entries without a bit set none.
    const __m512i one = _mm512_set1_epi64(1);
    __m512i acc = _mm512_setzero_si512();
    for (uint32_t k = 0; k < n; k += 16) {
        const __mmask16 live = n - k >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1u << (n - k)) - 1);
        const __m512i v = _mm512_maskz_loadu_epi32(live, D + k);
        const __m512i t = _mm512_maskz_loadu_epi32(live, thresholds + k);
        const __mmask16 set = _mm512_mask_cmple_epi32_mask(live, v, t);
        const __m512i where = _mm512_maskz_loadu_epi32(live, bitOf + k);
        const __m512i low = _mm512_cvtepu32_epi64(_mm512_castsi512_si256(where));
        const __m512i high = _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(where, 1));
        // Sixteen entries need two registers of 64-bit lanes. The low eight bits of the mask
        // belong to the first register, the high eight to the second.
        acc = _mm512_mask_or_epi64(acc, static_cast<__mmask8>(set), acc, _mm512_sllv_epi64(one, low));
        acc = _mm512_mask_or_epi64(acc, static_cast<__mmask8>(set >> 8), acc, _mm512_sllv_epi64(one, high));
    }
    return static_cast<uint64_t>(_mm512_reduce_or_epi64(acc));
}

/// The lanes of the first `count` of eight entries, all bits set.
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline __m256i firstLanes(uint32_t count)
{
    // A count of 3 sets lanes 0, 1 and 2. A count of 0 sets none.
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(count)),
                              _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

ZORVEL_AVX2_TARGET uint64_t bitsAvx2(const dbm::raw_bound_t* D, const dbm::raw_bound_t* thresholds,
                                     const uint32_t* bitOf, uint32_t n)
{
    // A shift by 64 or more gives 0: entries without a bit set none.
    const __m256i one = _mm256_set1_epi64x(1);
    __m256i acc = _mm256_setzero_si256();
    for (uint32_t k = 0; k < n; k += 8) {
        const __m256i live = n - k >= 8 ? _mm256_set1_epi32(-1) : firstLanes(n - k);
        const __m256i v = _mm256_maskload_epi32(D + k, live);
        const __m256i t = _mm256_maskload_epi32(thresholds + k, live);
        // There is no direct test for at most, so this takes the live lanes where the entry is not
        // greater than its threshold.
        const __m256i set = _mm256_andnot_si256(_mm256_cmpgt_epi32(v, t), live);
        const __m256i where = _mm256_maskload_epi32(reinterpret_cast<const int32_t*>(bitOf + k), live);
        const __m256i low = _mm256_cvtepu32_epi64(_mm256_castsi256_si128(where));
        const __m256i high = _mm256_cvtepu32_epi64(_mm256_extracti128_si256(where, 1));
        const __m256i setLow = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(set));
        const __m256i setHigh = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(set, 1));
        acc = _mm256_or_si256(acc, _mm256_and_si256(setLow, _mm256_sllv_epi64(one, low)));
        acc = _mm256_or_si256(acc, _mm256_and_si256(setHigh, _mm256_sllv_epi64(one, high)));
    }
    // The four lanes are folded by or in two steps, first 256 to 128 bits, then 128 to 64.
    const __m128i half = _mm_or_si128(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_or_si128(half, _mm_unpackhi_epi64(half, half))));
}
#endif

/// An entry's share of a sum: clamped to [-1023, 1023], an infinite one
/// counting 1024, larger than any finite share, so that no entry can grow
/// and lower a sum.
[[gnu::always_inline]] inline int64_t share(dbm::raw_bound_t v)
{
    return v == dbm::RAW_INF ? 1024 : std::clamp<dbm::raw_bound_t>(v, -1023, 1023);
}

/// Off-diagonal entries of clock row i go to sum (i - 1) % 4, those of
/// clock column j to sum 4 + (j - 1) % 4.
[[gnu::always_inline]] inline void slotSums(const dbm::raw_bound_t* D, uint32_t dim, int64_t* sums)
{
    // An entry between two clocks counts in one row sum and one column sum. Row 0 feeds only
    // column sums and column 0 only row sums. With dimension 6, rows 1 and 5 share sum 0, and
    // columns 1 and 5 share sum 4. A zone inside another has no larger sum in any of the eight.
    for (uint32_t g = 0; g < CSS::SIGNATURE_SUMS; ++g) {
        sums[g] = 0;
    }
    for (uint32_t i = 0; i < dim; ++i) {
        const dbm::raw_bound_t* row = D + std::size_t{i} * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (j == i) {
                continue;
            }
            const int64_t v = share(row[j]);
            if (i > 0) {
                sums[(i - 1) & 3] += v;
            }
            if (j > 0) {
                sums[4 + ((j - 1) & 3)] += v;
            }
        }
    }
}
ZORVEL_LEVEL_VERSIONS(void, slotSums, (const dbm::raw_bound_t* D, uint32_t dim, int64_t* sums), (D, dim, sums))

#if ZORVEL_AVX2_KERNELS
/// Lane sums of 32 bits hold up to dim * ceil(dim / 8) shares of 1024.
constexpr uint32_t VECTOR_SUMS_MAX_DIMENSION = 2048;

ZORVEL_AVX512_TARGET inline int64_t laneTotal(__m512i v)
{
    alignas(64) int32_t lanes[16];
    _mm512_store_si512(lanes, v);
    // The lanes are added in 64 bits, since sixteen of them together may exceed what one 32-bit
    // lane can hold.
    int64_t total = 0;
    for (const int32_t lane : lanes) {
        total += lane;
    }
    return total;
}

/// slotSums row by row, sixteen entries at a time: the row's lanes go to
/// the sum of its row, and each lane to its column's total, which goes to
/// the sums of the columns at the end.
ZORVEL_AVX512_TARGET void slotSumsRows(const dbm::raw_bound_t* D, uint32_t dim, int64_t* sums)
{
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i low = _mm512_set1_epi32(-1023);
    const __m512i high = _mm512_set1_epi32(1023);
    const __m512i inf = _mm512_set1_epi32(dbm::RAW_INF);
    const __m512i infinite = _mm512_set1_epi32(1024);
    const __m512i width = _mm512_set1_epi32(static_cast<int32_t>(dim));
    const uint32_t blocks = (dim + 15) / 16;
    int32_t columnsSmall[64] = {};
    std::vector<int32_t> columnsLarge;
    int32_t* columns = columnsSmall;
    // The column totals are padded to whole blocks of sixteen, so the loads and stores below need
    // no mask. Up to dimension 64 they fit the array on the stack.
    if (blocks > 4) {
        columnsLarge.assign(std::size_t{16} * blocks, 0);
        columns = columnsLarge.data();
    }
    __m512i rows[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(),
                       _mm512_setzero_si512()};
    for (uint32_t i = 0; i < dim; ++i) {
        const dbm::raw_bound_t* row = D + std::size_t{i} * dim;
        const __m512i diagonal = _mm512_set1_epi32(static_cast<int32_t>(i));
        __m512i rowTotal = _mm512_setzero_si512();
        for (uint32_t b = 0; b < blocks; ++b) {
            const uint32_t c = 16 * b;
            const __m512i index = _mm512_add_epi32(iota, _mm512_set1_epi32(static_cast<int32_t>(c)));
            // Leaves out the diagonal and the lanes past the dimension. The masked load gives 0
            // there, which adds nothing to the sums.
            const __mmask16 valid = _mm512_cmplt_epi32_mask(index, width) & _mm512_cmpneq_epi32_mask(index, diagonal);
            const __m512i v = _mm512_maskz_loadu_epi32(valid, row + c);
            const __m512i clamped = _mm512_maskz_min_epi32(valid, _mm512_maskz_max_epi32(valid, v, low), high);
            // Infinity is replaced after clamping, which would otherwise have made it 1023, the
            // same as a large finite entry.
            const __m512i value = _mm512_mask_mov_epi32(clamped, _mm512_cmpeq_epi32_mask(v, inf), infinite);
            int32_t* total = columns + c;
            _mm512_storeu_si512(total, _mm512_add_epi32(_mm512_loadu_si512(total), value));
            rowTotal = _mm512_add_epi32(rowTotal, value);
        }
        // Row 0 belongs to the reference clock and has no row sum. Its entries still reach the
        // column totals above.
        if (i > 0) {
            rows[(i - 1) & 3] = _mm512_add_epi32(rows[(i - 1) & 3], rowTotal);
        }
    }
    for (uint32_t g = 0; g < 4; ++g) {
        sums[g] = laneTotal(rows[g]);
        sums[4 + g] = 0;
    }
    for (uint32_t j = 1; j < dim; ++j) {
        sums[4 + ((j - 1) & 3)] += columns[j];
    }
}

ZORVEL_AVX2_TARGET inline int64_t laneTotal(__m256i v)
{
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    int64_t total = 0;
    for (const int32_t lane : lanes) {
        total += lane;
    }
    return total;
}

/// The valid lanes of eight entries as slot sums count them: clamped to
/// [-1023, 1023], infinity as 1024, other lanes 0.
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline __m256i slotEntries(const dbm::raw_bound_t* at, __m256i valid)
{
    const __m256i v = _mm256_maskload_epi32(at, valid);
    // Clamping alone would turn infinity into 1023, so the blend below puts 1024 in its place.
    const __m256i clamped = _mm256_min_epi32(_mm256_max_epi32(v, _mm256_set1_epi32(-1023)), _mm256_set1_epi32(1023));
    const __m256i infinite = _mm256_cmpeq_epi32(v, _mm256_set1_epi32(dbm::RAW_INF));
    return _mm256_and_si256(_mm256_blendv_epi8(clamped, _mm256_set1_epi32(1024), infinite), valid);
}

/// The sums from the row groups' lane totals and the column totals.
ZORVEL_AVX2_TARGET [[gnu::always_inline]] inline void finishSums(const __m256i* rows, const int32_t* columns,
                                                                 uint32_t dim, int64_t* sums)
{
    for (uint32_t g = 0; g < 4; ++g) {
        sums[g] = laneTotal(rows[g]);
        sums[4 + g] = 0;
    }
    for (uint32_t j = 1; j < dim; ++j) {
        sums[4 + ((j - 1) & 3)] += columns[j];
    }
}

/// slotSumsRowsAvx2 for up to 16 clocks, the column totals in two registers.
ZORVEL_AVX2_TARGET void slotSumsRowsAvx2Small(const dbm::raw_bound_t* D, uint32_t dim, int64_t* sums)
{
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i iotaHigh = _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15);
    const bool twoBlocks = dim > 8;
    const __m256i inLow = firstLanes(dim);
    // With at most eight entries in a row dim - 8 would wrap around, so the count is 0 and the
    // second block is not read.
    const __m256i inHigh = firstLanes(twoBlocks ? dim - 8 : 0);
    __m256i columnsLow = _mm256_setzero_si256();
    __m256i columnsHigh = _mm256_setzero_si256();
    __m256i rows[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                       _mm256_setzero_si256()};
    for (uint32_t i = 0; i < dim; ++i) {
        const dbm::raw_bound_t* row = D + std::size_t{i} * dim;
        const __m256i diagonal = _mm256_set1_epi32(static_cast<int32_t>(i));
        const __m256i first = slotEntries(row, _mm256_andnot_si256(_mm256_cmpeq_epi32(iota, diagonal), inLow));
        columnsLow = _mm256_add_epi32(columnsLow, first);
        __m256i rowTotal = first;
        if (twoBlocks) {
            const __m256i second =
                slotEntries(row + 8, _mm256_andnot_si256(_mm256_cmpeq_epi32(iotaHigh, diagonal), inHigh));
            columnsHigh = _mm256_add_epi32(columnsHigh, second);
            rowTotal = _mm256_add_epi32(rowTotal, second);
        }
        if (i > 0) {
            rows[(i - 1) & 3] = _mm256_add_epi32(rows[(i - 1) & 3], rowTotal);
        }
    }
    int32_t columns[16];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns), columnsLow);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns + 8), columnsHigh);
    finishSums(rows, columns, dim, sums);
}

/// slotSumsRows eight entries at a time.
ZORVEL_AVX2_TARGET void slotSumsRowsAvx2(const dbm::raw_bound_t* D, uint32_t dim, int64_t* sums)
{
    // Up to dimension 16 the column totals stay in two registers, which saves a load and a store
    // per block.
    if (dim <= 16) {
        slotSumsRowsAvx2Small(D, dim, sums);
        return;
    }
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i width = _mm256_set1_epi32(static_cast<int32_t>(dim));
    const uint32_t blocks = (dim + 7) / 8;
    int32_t columnsSmall[64] = {};
    std::vector<int32_t> columnsLarge;
    int32_t* columns = columnsSmall;
    if (blocks > 8) {
        columnsLarge.assign(std::size_t{8} * blocks, 0);
        columns = columnsLarge.data();
    }
    __m256i rows[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                       _mm256_setzero_si256()};
    for (uint32_t i = 0; i < dim; ++i) {
        const dbm::raw_bound_t* row = D + std::size_t{i} * dim;
        const __m256i diagonal = _mm256_set1_epi32(static_cast<int32_t>(i));
        __m256i rowTotal = _mm256_setzero_si256();
        for (uint32_t b = 0; b < blocks; ++b) {
            const uint32_t c = 8 * b;
            const __m256i index = _mm256_add_epi32(iota, _mm256_set1_epi32(static_cast<int32_t>(c)));
            const __m256i valid =
                _mm256_andnot_si256(_mm256_cmpeq_epi32(index, diagonal), _mm256_cmpgt_epi32(width, index));
            const __m256i value = slotEntries(row + c, valid);
            auto* total = reinterpret_cast<__m256i*>(columns + c);
            _mm256_storeu_si256(total, _mm256_add_epi32(_mm256_loadu_si256(total), value));
            rowTotal = _mm256_add_epi32(rowTotal, value);
        }
        if (i > 0) {
            rows[(i - 1) & 3] = _mm256_add_epi32(rows[(i - 1) & 3], rowTotal);
        }
    }
    finishSums(rows, columns, dim, sums);
}
#endif

}  // namespace

// Builds the threshold and bit tables for one dimension and keeps them until another dimension is
// asked for. With dimension 3 the two differences take bits 0 and 1, the upper bounds bits 2 and
// 3, and the lower bounds bits 4 and 5.
const dbm::raw_bound_t* CSS::thresholds(uint32_t dim)
{
    if (thresholdDimension_ != dim) {
        thresholds_.assign(std::size_t{dim} * dim, dbm::LE_ZERO);
        for (uint32_t j = 0; j < dim; ++j) {
            thresholds_[j] = dbm::LE_ZERO - 1;
        }
        for (uint32_t i = 1; i < dim; ++i) {
            thresholds_[std::size_t{i} * dim] = dbm::RAW_INF - 1;
        }
        for (uint32_t i = 0; i < dim; ++i) {
            thresholds_[std::size_t{i} * dim + i] = dbm::LE_ZERO - 1;
        }
        // Differences first, row by row; then upper and lower bounds, clock
        // by clock, into the bits the differences leave.
        bitOf_.assign(std::size_t{dim} * dim, 64);
        uint32_t next = 0;
        for (uint32_t i = 1; i < dim; ++i) {
            for (uint32_t j = 1; j < dim; ++j) {
                if (j != i) {
                    // Past 64 differences the bits are shared. Dimension 10 has 72 of them, so the
                    // last eight reuse bits 0 to 7 and no bit is left for the bounds. A shared bit
                    // says that at least one of its entries is at most its threshold, which still
                    // keeps bits nested for nested zones.
                    bitOf_[std::size_t{i} * dim + j] = next++ & 63;
                }
            }
        }
        for (uint32_t i = 1; i < dim && next < 64; ++i) {
            bitOf_[std::size_t{i} * dim] = next++;
        }
        for (uint32_t j = 1; j < dim && next < 64; ++j) {
            bitOf_[j] = next++;
        }
        thresholdDimension_ = dim;
    }
    return thresholds_.data();
}

uint64_t CSS::signatureBits(const dbm::raw_bound_t* D, uint32_t dim)
{
    // This call also fills bitOf_ for the dimension, so it has to come before bitOf_ is read.
    const dbm::raw_bound_t* t = thresholds(dim);
#if ZORVEL_AVX2_KERNELS
    if (dbm::detail::useAvx512Kernels()) {
        return bitsAvx512(D, t, bitOf_.data(), dim * dim);
    }
    if (dbm::detail::useAvx2Kernels()) {
        return bitsAvx2(D, t, bitOf_.data(), dim * dim);
    }
#endif
    return bitsPortable(D, t, bitOf_.data(), dim * dim);
}

void CSS::signatureSums(const dbm::raw_bound_t* D, uint32_t dim, uint16_t* out)
{
    int64_t sums[SIGNATURE_SUMS];
#if ZORVEL_AVX2_KERNELS
    // At dimension 2048 a lane takes in at most 2048 * 256 shares of 1024, which is 536870912 and
    // fits 32 bits. Larger dimensions go to the version with 64-bit sums.
    if (dbm::detail::useAvx512Kernels() && dim <= VECTOR_SUMS_MAX_DIMENSION) {
        slotSumsRows(D, dim, sums);
    } else if (dbm::detail::useAvx2Kernels() && dim <= VECTOR_SUMS_MAX_DIMENSION) {
        slotSumsRowsAvx2(D, dim, sums);
    } else {
        ZORVEL_CALL_AT_LEVEL(slotSums, slotSums, D, dim, sums);
    }
#else
    ZORVEL_CALL_AT_LEVEL(slotSums, slotSums, D, dim, sums);
#endif
    // Scaled so that a sum of the dimension fits 16 bits (saturated past
    // that), and offset, so that unsigned order is the order of the sums.
    const uint64_t entries = uint64_t{(dim + 2) / 4} * (dim == 0 ? 0 : dim - 1);
    // The least shift that brings entries * 1024 to at most INT16_MAX.
    const auto shift = static_cast<uint32_t>(std::bit_width((entries * 1024) >> 15));
    // For dimension 17 the largest group has 4 rows of 16 entries, so a sum reaches 64 * 1024 =
    // 65536. Shifted right by 15 that is 2, whose bit width gives a shift of 2, and the sum
    // becomes 16384.
    for (uint32_t g = 0; g < SIGNATURE_SUMS; ++g) {
        const int64_t clamped = std::clamp<int64_t>(sums[g] >> shift, INT16_MIN, INT16_MAX);
        // Flipping the top bit moves -1 to 0x7fff and 0 to 0x8000, so unsigned comparison orders
        // them as signed comparison would. Shifting and clamping may merge neighbouring sums but
        // cannot swap them.
        out[g] = static_cast<uint16_t>(static_cast<uint16_t>(static_cast<int16_t>(clamped)) ^ 0x8000u);
    }
}

void CSS::sign(const dbm::raw_bound_t* D, uint32_t dim, Signature& out)
{
    out.bits = signatureBits(D, dim);
    signatureSums(D, dim, out);
}

// ---- Parts ----

bool CSS::sameDiscrete(const Key& key, const Part& part) const
{
    // Equal hashes do not prove equal vectors, so both are compared in full. The stored entries
    // are requested together before the first comparison.
    discrete_->prefetchEntries(part.locations, part.integers);
    return discrete_->equalLocations(key.state.locations, part.locations) &&
           discrete_->equalIntegers(key.state.integers, part.integers);
}

// Linear probing from the home slot. On NO_PART, free names the slot where the part may be
// entered: the first removed one passed, or else the empty one that ended the search. The loop
// ends because newPart keeps a quarter of the slots empty. The optional zone hash only serves to
// prefetch.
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
            // A removed slot may be reused, but the search goes on, since the wanted part can lie
            // further along the same run.
            if (free == nullptr) {
                free = slot;
            }
            continue;
        }
        if ((word & 0xffffffff00000000ull) == tag) {
            const uint32_t index = low - 1;
            if (zoneIndexHash != nullptr && parts_[index].isSigned) {
                // On its way while the discrete vectors are compared.
                const Part& part = parts_[index];
                // The first word of the index is its count, so the slots begin one word later.
                __builtin_prefetch(part.zoneIndex() + 1 + (hashHome(*zoneIndexHash) & indexMask(part)));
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
    // With 4096 slots, 1025 or more live parts double the table. With fewer, the slots were mostly
    // used up by removed entries and the same size is enough.
    uint64_t* grown = base::mapArray<uint64_t>(count);
    const std::size_t mask = count - 1;
    for (std::size_t i = 0; i <= slotMask_; ++i) {
        const uint64_t word = slots_[i];
        if (word == EMPTY_SLOT || static_cast<uint32_t>(word) == REMOVED_SLOT) {
            continue;
        }
        // The stored high half is the full hash, so the new home follows from the slot word alone.
        std::size_t k = (word >> 32) & mask;
        while (grown[k] != EMPTY_SLOT) {
            k = (k + 1) & mask;
        }
        grown[k] = word;
    }
    base::unmapArray(slots_, slotMask_ + 1);
    // Pointers into the old table are now stale. insert therefore records a null free slot after
    // it has made a part.
    slots_ = grown;
    slotMask_ = mask;
    usedSlots_ = partCount();
}

// The slot in free must come from findPart for this key, with no change to the table since. The
// index is chosen first but claimed only after both vectors are encoded, so the failures checked
// up to there leave the list of free parts untouched.
uint32_t CSS::newPart(const Key& key, uint64_t* free)
{
    uint32_t index;
    if (!freeParts_.empty()) {
        index = freeParts_.back();
    } else {
        // The slot stores index + 1, which must not reach the value that marks a removed slot.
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
    // A part keeps its handles in 32 bits, so larger ones are given back and refused rather than
    // cut short.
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
    // A reused removed slot was already counted when it was first taken.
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
    // The hash is read through the vectors' handles, so it has to be computed before they are
    // released below.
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
    // The slot is marked as removed instead of empty, because an empty slot would end the search
    // for parts placed behind it.
    slots_[i] = (slots_[i] & 0xffffffff00000000ull) | REMOVED_SLOT;
    discrete_->releaseIntegers(part.integers);
    discrete_->releaseLocations(part.locations);
    if (part.capacity() > 1) {
        freeBlock(part);
    }
    part = Part{};
    freeParts_.push_back(index);
    // A remembered lookup of this part would let insert append to a record that is no longer in
    // use.
    if (lastLookup_.part == index) {
        lastLookup_.serial = 0;
    }
}

std::size_t CSS::blockBytes(uint32_t capacity, bool withSignatures)
{
    // One block: the node array, then for signed parts the bits, the
    // signatures, the span summaries and the zone index.
    const std::size_t entryBytes = sizeof(Node*) + (withSignatures ? sizeof(uint64_t) + sizeof(KeptSignature) : 0);
    // The zone index takes one word for its count and two slots for each node: capacity 32 gives
    // 65 words. The order of the pieces has to agree with the offsets in moveToBlock.
    const std::size_t summaryBytes =
        withSignatures ? 2 * sizeof(uint64_t) * summaryCount(capacity) + sizeof(uint64_t) * (1 + 2 * std::size_t{capacity})
                       : 0;
    return entryBytes * capacity + summaryBytes;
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

void* CSS::allocateBlock(uint32_t capacity, bool withSignatures)
{
    const std::size_t bytes = blockBytes(capacity, withSignatures);
    // Whether a block is pooled depends on its size alone. freeBlock repeats this choice, so it
    // has to see the same capacity and signing as the allocation.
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
    const std::size_t bytes = blockBytes(part.capacity(), part.isSigned);
    if (bytes <= POOLED_BLOCK_BYTES) {
        const std::size_t n = pooledCount(bytes);
        blockPool_.giveBack(part.nodes, n);
        blockWords_ -= base::DataAllocator::wordsFor(n);
        const std::size_t carved = blockPoolWords();
        // Compaction moves blocks while callers may still hold pointers into them, so it is only
        // noted here and done at the start of the next insert. It becomes due when less than three
        // quarters of at least 2^20 carved words are in use.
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
        const std::size_t bytes = blockBytes(part.capacity(), part.isSigned);
        if (bytes <= POOLED_BLOCK_BYTES) {
            // The address of the part's pointer is handed over, so that it can follow the block.
            // Parts without a block and those with pages of their own are left out.
            live.push_back({&part.nodes, pooledCount(bytes)});
        }
    }
    blockPool_.compact(live);
}

// Gives the part a new block and copies what the old one held. Bits and signatures are copied only
// if the part was signed already. Otherwise they stay unset, and signNodes has to fill them before
// anything reads them.
void CSS::moveToBlock(Part& part, uint32_t capacity, bool withSignatures)
{
    char* block = static_cast<char*>(allocateBlock(capacity, withSignatures));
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
    // The position and length of the old index are taken before the part is changed, because the
    // accessors would then answer for the new block.
    const uint64_t* oldIndex = part.isSigned ? part.zoneIndex() + 1 : nullptr;
    const std::size_t oldSlots = 2 * std::size_t{part.capacity()};
    const Part old = part;
    part.nodes = nodes;
    part.setCapacity(capacity);
    part.isSigned = withSignatures;
    if (copied) {
        summarize(part);
        reindex(part, oldIndex, oldSlots);
    }
    // The old block goes last, since reindex still reads from it.
    if (old.capacity() > 1) {
        freeBlock(old);
    }
}

// Needs the signatures in place, because the hash in an index word comes from there. Gaps and
// zones that are not indexable get no entry.
void CSS::indexZones(Part& part)
{
    uint64_t* index = part.zoneIndex();
    std::memset(index, 0, sizeof(uint64_t) * (1 + 2 * std::size_t{part.capacity()}));
    const KeptSignature* signatures = part.signatures();
    Node* const* nodes = part.array();
    for (uint32_t k = 0; k < part.size; ++k) {
        if (nodes[k] != nullptr && indexable(nodes[k]->zone)) {
            indexZone(part, indexWord(nodes[k]->zone, signatures[k].hash));
        }
    }
}

// Works from the index words alone, without touching a node. The source must not overlap the
// part's own index, which is cleared first.
void CSS::reindex(Part& part, const uint64_t* from, std::size_t slots)
{
    uint64_t* index = part.zoneIndex();
    const uint64_t mask = indexMask(part);
    index[0] = 0;
    std::memset(index + 1, 0, sizeof(uint64_t) * (mask + 1));
    for (std::size_t k = 0; k < slots; ++k) {
        const uint64_t word = from[k];
        if (word == INDEX_EMPTY || word == INDEX_REMOVED) {
            continue;
        }
        uint64_t i = indexHome(word) & mask;
        while (index[1 + i] != INDEX_EMPTY) {
            i = (i + 1) & mask;
        }
        index[1 + i] = word;
        ++index[0];
    }
}

void CSS::indexZone(Part& part, uint64_t word)
{
    uint64_t* index = part.zoneIndex();
    const uint64_t mask = indexMask(part);
    // index[0] counts slots ever taken, removed ones included. There are twice as many slots as
    // the capacity, so half of them stay empty and each probe ends. With capacity 32 the rebuild
    // comes when 32 of the 64 slots are used.
    if (index[0] >= part.capacity()) {
        // Mostly removed slots: the live ones, rebuilt in place.
        std::vector<uint64_t> live(index + 1, index + 2 + mask);
        reindex(part, live.data(), live.size());
    }
    uint64_t i = indexHome(word) & mask;
    while (index[1 + i] != INDEX_EMPTY && index[1 + i] != INDEX_REMOVED) {
        i = (i + 1) & mask;
    }
    // A reused removed slot is already part of the count.
    index[0] += index[1 + i] == INDEX_EMPTY ? 1 : 0;
    index[1 + i] = word;
}

void CSS::unindexZone(Part& part, uint64_t word)
{
    uint64_t* index = part.zoneIndex();
    const uint64_t mask = indexMask(part);
    for (uint64_t i = indexHome(word) & mask; index[1 + i] != INDEX_EMPTY; i = (i + 1) & mask) {
        if (index[1 + i] == word) {
            // Emptying the slot would cut off words placed behind it. If two nodes hold the same
            // zone there are two equal words, and one of them stays.
            index[1 + i] = INDEX_REMOVED;
            return;
        }
    }
    assert(false && "a stored zone missing from its part's index");
}

// Looks only for an equal zone, not for a larger one. Words with other hash bits are skipped, and
// the rest are settled by a comparison of the zones themselves, since the word keeps just part of
// the hash.
bool CSS::indexCovers(uint32_t index, const ZoneProbe& probe, uint32_t hash)
{
    const Part& part = parts_[index];
    const uint64_t* slots = part.zoneIndex() + 1;
    const uint64_t mask = indexMask(part);
    const uint64_t home = hashHome(hash);
    constexpr uint64_t HANDLE_MASK = (uint64_t{1} << INDEX_HANDLE_BITS) - 1;
    for (uint64_t i = home & mask; slots[i] != INDEX_EMPTY; i = (i + 1) & mask) {
        const uint64_t word = slots[i];
        if (word == INDEX_REMOVED || indexHome(word) != home) {
            continue;
        }
        // Index words keep handles without their two low bits: a kept value of 5 stands for handle
        // 20.
        const dbm::relation_t r = zones_->relation(probe, (word & HANDLE_MASK) << 2, true);
        if (r == dbm::RELATION_SUBSET || r == dbm::RELATION_EQUAL) {
            return true;
        }
    }
    return false;
}

// True when each colour that still has nodes is both compared and removable. An empty removable
// set contains no colour, so it gives true only for a store without nodes.
bool CSS::coversColors(const ColorSet& removable, const ColorSet& compared) const
{
    for (uint32_t c = 1; c < counts_.size(); ++c) {
        if (counts_[c] != 0 && (!compared.admits(c) || !removable.contains(c))) {
            return false;
        }
    }
    return true;
}

void CSS::summarize(Part& part)
{
    const uint64_t* bits = part.bits();
    uint64_t* unions = part.unions();
    uint64_t* intersections = part.intersections();
    // The last span may be partial. Bits of gaps are included too, which can only make a summary
    // wider and so open a span without need.
    for (uint32_t span = 0; span < summaryCount(part.size); ++span) {
        uint64_t any = 0;
        uint64_t all = ~uint64_t{0};
        for (uint32_t k = SUMMARY_SPAN * span; k < std::min(part.size, SUMMARY_SPAN * (span + 1)); ++k) {
            any |= bits[k];
            all &= bits[k];
        }
        unions[span] = any;
        intersections[span] = all;
    }
}

void CSS::reserveNodes(Part& part, uint32_t capacity)
{
    if (capacity <= part.capacity()) {
        return;
    }
    // The first node needs no block, so many parts with a single zone cost no allocation.
    // Appending then doubles the capacity from 1 to 2 and 4.
    if (capacity == 1) {
        part.setCapacity(1);
        part.nodes = nullptr;
        return;
    }
    moveToBlock(part, capacity, part.signatures() != nullptr);
}

// The signatures and bits turn round together with the nodes, or an index would pair one node with
// the data of another. The zone index holds handles and no positions, so it needs no change.
void CSS::reverseNodes(Part& part)
{
    Node** nodes = part.array();
    std::reverse(nodes, nodes + part.size);
    if (part.signatures() != nullptr) {
        std::reverse(part.signatures(), part.signatures() + part.size);
        std::reverse(part.bits(), part.bits() + part.size);
        summarize(part);
    }
    for (uint32_t k = 0; k < part.size; ++k) {
        if (nodes[k] != nullptr) {
            nodes[k]->position = k;
        }
    }
}

// Closes the gaps in place and keeps the order. The write position never passes the read position,
// so nothing is overwritten before it is moved.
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
        summarize(part);
    }
}

// Moves the part to a block of the same capacity with room for signatures, then decodes each
// stored zone once to fill them. Summaries and index are built at the end, when all bits and
// hashes are there.
void CSS::signNodes(Part& part)
{
    moveToBlock(part, part.capacity(), true);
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
        bits[k] = signatureBits(signScratch_.getMatrix(), dim);
        signatureSums(signScratch_.getMatrix(), dim, signatures[k].sums);
        signatures[k].colorWord = nodes[k]->colorWord;
        signatures[k].hash = zoneHash(signScratch_);
    }
    summarize(part);
    indexZones(part);
}

// The order of the first steps matters: gaps go, then a part that is behind gets reversed, and
// only then is the capacity tested, since dropping gaps may have made room. With 20 live nodes
// five gaps lead to a compaction, with 4 live nodes two.
void CSS::appendNode(uint32_t index, Node* node, const dbm::zone_t& zone, uint32_t hash, const CheckedZone* checked)
{
    Part& part = parts_[index];
    // Gaps past a quarter of the live nodes go: inclusion checks scan them.
    const uint32_t gaps = part.size - part.live;
    if (gaps >= std::max<uint32_t>(part.live / 4, 2)) {
        compactNodes(part);
    }
    // Parts are not reversed when reversals_ changes but when they next receive a node. Until then
    // the differing parity makes the scans run forward instead of backward, which visits the nodes
    // in the same order.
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
                signatureSums(zone.getMatrix(), dim, signature.sums);
            }
        } else {
            bits = signatureBits(zone.getMatrix(), dim);
            signatureSums(zone.getMatrix(), dim, signature.sums);
        }
        // The copy lets checkSignedPart test colours without loading the node. setColorWord keeps
        // it current.
        signature.colorWord = node->colorWord;
        // The hash of a zone of dimension 1 is never asked for.
        signature.hash = dim <= 1 ? 0 : hash;
        if (indexable(node->zone)) {
            indexZone(part, indexWord(node->zone, hash));
        }
        part.bits()[at] = bits;
        // A span's first position starts its summary: what lay past the size is gone.
        const uint32_t span = at / SUMMARY_SPAN;
        const bool first = at % SUMMARY_SPAN == 0;
        part.unions()[span] = (first ? 0 : part.unions()[span]) | bits;
        part.intersections()[span] = (first ? ~uint64_t{0} : part.intersections()[span]) & bits;
    } else if (part.live >= signedFrom_) {
        // Signing waits until the part has enough nodes. Once signed, a part stays so until it is
        // freed, because reserveNodes passes the state on.
        signNodes(part);
    }
}

// Takes the node out of its part but leaves its zone and memory to the caller. The node's zone
// handle must still be valid, since the index word is formed from it.
void CSS::unlinkNode(Node* node)
{
    const uint32_t index = node->part;
    Part& part = parts_[index];
    Node** nodes = part.array();
    assert(node->position < part.size && nodes[node->position] == node);
    nodes[node->position] = nullptr;
    if (part.signatures() != nullptr) {
        KeptSignature& signature = part.signatures()[node->position];
        // Colour 0 is enough to hide the gap. Its bits stay in the array and in the summaries,
        // which may open a span needlessly but never hides a node.
        signature.colorWord = 0;
        if (indexable(node->zone)) {
            unindexZone(part, indexWord(node->zone, signature.hash));
        }
    }
    --part.live;
    // Trailing gaps go at once; gaps before a node stay, so that positions
    // held by iterators keep their meaning.
    while (part.size > 0 && nodes[part.size - 1] == nullptr) {
        --part.size;
    }
    node->part = NO_PART;
    // freePart clears the record, so the reference part must not be used for anything further.
    if (part.live == 0) {
        freePart(index);
    }
}

// ---- Insertion and removal ----

CSS::Node* CSS::insert(const Key& key, const dbm::zone_t& zone, uint32_t color, bool withPair)
{
    // A null result has two causes: colour 0, which stores nothing, and a partner store that
    // already holds the zone.
    if (color == 0) {
        return nullptr;
    }
    if (compactionDue_) {
        compactBlocks();
    }
    assert(color < counts_.size());
    uint32_t index;
    uint64_t* free;
    // The lookup of the check is still good here. Each insertion replaces it, so its free slot
    // cannot predate a rebuilt table, and freePart clears it when the part goes.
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
    // Without a check against all nodes, the new zone may include a stored one or lie in it. The
    // flag then stays false until the store is empty, and the index no longer answers for a full
    // pass.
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
            // Runs before the meta vector is encoded and before the zone is, so a failure so far
            // has only the node's memory to give back.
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
        // Both stores share the zone storage, so the handle just obtained identifies the same zone
        // in the partner.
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
    // A second zone of the same key finds its part without a search. The free slot is null, as the
    // part now exists.
    lastLookup_ = LastLookup{key.serial, index, nullptr};
    ++counts_[color];
    nodeBytes_ += bytes;
    // A chained table of the same nodes would double its buckets here and so
    // reverse its chains.
    if (++tabled_ > reverseAbove_) {
        // Each crossing doubles the threshold, so reversals grow rarer as the store grows. After
        // nineteen the threshold becomes unreachable.
        if (reversals_ < 19) {
            ++reversals_;
            reverseAbove_ *= 2;
        } else {
            reverseAbove_ = SIZE_MAX;
        }
    }
    return node;
}

// Detaches the node from the counts, its part and the zone storage. If the node is still
// referenced, its memory stays with colour 0 as the sign of removal. Otherwise it is freed here,
// and the caller must not touch it again.
void CSS::remove(Node* node)
{
    const uint32_t color = node->color();
    assert(color != 0 && counts_[color] > 0 && node->part != NO_PART);
    --counts_[color];
    // An empty store has no two comparable zones, so the fast answer through the index is allowed
    // again.
    if (--tabled_ == 0) {
        antichain_ = true;
    }
    nodeBytes_ -= nodeSize(node->hasPair());
    // The meta vector may be the part's integer vector: it goes first.
    releaseMetas(node);
    // Comes before the zone is released and its handle cleared, because unindexZone needs the
    // handle to find the index word.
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
    // Only the memory is returned. Vectors and zone have to be gone already, as remove sees to.
    assert(node->color() == 0 || !node->referenced());
    pool_.deallocate(node, nodeSize(node->hasPair()));
}

void CSS::setColor(Node* node, uint32_t color)
{
    const uint32_t old = node->color();
    if (old == color) {
        return;
    }
    // Colour 0 means removal, which may free the node as well, so a caller must not use an
    // unreferenced node afterwards.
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
    // A removed node has no part and so no copy of the word to keep current.
    if (node->part != NO_PART) {
        Part& part = parts_[node->part];
        if (part.signatures() != nullptr) {
            part.signatures()[node->position].colorWord = word;
        }
    }
}

void CSS::recolor(const ColorSet& colors, uint32_t target)
{
    // The partner's marked nodes stand for nodes of this colour. When the colour is given up, the
    // marks have lost their meaning.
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
            // The array is fetched anew on each pass, since recolouring to 0 removes nodes and may
            // shorten the part or free its block.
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
    // A removed node has no part any more and yields handle 0, the handle of the all-zero vector.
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
    // Several zones are merged first, so that the node's zone has to widen only the head. An empty
    // federation stays empty instead of taking over the node's zone.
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
    // Starts at from, included, and walks in the direction of it.step until a node of an admitted
    // colour turns up. The position changes only on a hit.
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
    // The result is kept under the key's serial, so an insert with the same key need not probe
    // again, even if there was no part.
    lastLookup_ = LastLookup{key.serial, it.part, free};
    if (it.part == NO_PART) {
        it.current = nullptr;
        return nullptr;
    }
    const Part& part = parts_[it.part];
    // In a part that is up to date the last node appended comes first. A part not yet reversed is
    // read forward, which gives the same order.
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
    // Parts come in the order of their indices. Freed ones have no live nodes and are passed over.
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
    // If the part was emptied since the last call, the walk goes on with the next part.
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

// The prepared probes are found by the address of the cell, as cells stay in place while others
// are unlinked. The fallback is one shared object, so its result holds only until the next call.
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

// Compares one node with each zone of the federation and unlinks the zones the node covers.
// Returns 2 when no zone is left, 1 when a zone covers the node, which the caller may then remove,
// and 0 otherwise. An empty federation counts as covered.
int CSS::relateWithProbes(dbm::fed_t& fed, int32_t rank, const Node* node, bool prepared)
{
    dbm::fed_rep_t& rep = fed.makeUnique();
    if (rep.count == 0) {
        return 2;
    }
    // Holding the address of the link makes unlinking the head no special case.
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
            // A larger zone covers the node only if its rank is no higher. With state rank 2 a
            // node of rank 3 is covered, one of rank 1 is not.
            if (node->rank >= rank) {
                return 1;
            }
            break;
        case dbm::RELATION_SUBSET:
            takeOut = node->rank <= rank;
            break;
        case dbm::RELATION_EQUAL:
            // Between equal zones the lower rank wins, and on a tie the stored node stays and the
            // new zone goes.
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

bool CSS::checkInclusion(const Key& key, dbm::fed_t& fed, const ColorSet& removable, const ColorSet& compared)
{
    bool covered = checkZones(key, fed, removable, compared);
    // The partner is asked only if the own nodes left something uncovered and it has nodes
    // standing in for a compared colour. Zones already taken out stay out for this second pass.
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
    // The federation is changed during the check: covered zones are unlinked one by one, and what
    // remains at the end is what no compared node covers. Nodes are removed only if their colour
    // is in removable.
    dbm::fed_rep_t& rep = fed.makeUnique();
    checked_ = CheckedZone{};
    // Only a single zone is remembered, since insert has to recognise it by its word. With more
    // zones the serial stays 0 and insert computes everything itself.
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
    // With no zone to compare, the mere presence of a node of a compared colour answers the check.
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
        // At most 64 spans are fetched ahead, eight 64-bit summaries to each step.
        const uint32_t ahead = std::min<uint32_t>(summaryCount(part.size), 8 * 8);
        for (uint32_t k = 0; k < ahead; k += 8) {
            __builtin_prefetch(part.unions() + k);
            __builtin_prefetch(part.intersections() + k);
        }
    }
    for (const dbm::zone_link_t* cell = rep.head; cell != nullptr; cell = cell->next) {
        // Each probe gets its reference again after growing the vector, because growth may move
        // the ones before it.
        probes_.emplace_back(cell);
        CellProbe& p = probes_.back();
        p.probe.zone = &cell->zone;
        zones_->prepareProbe(p.probe);
    }
    // A check that removes nothing, with every colour compared, is answered
    // by any node holding the zone.
    const bool lookupOnly =
        checked_.serial != 0 && key.rank == 0 && removable.empty() && coversColors(compared, compared);
    if (signedPart && antichain_ && indexedChecks_ && (checked_.comparedAll || lookupOnly)) {
        // A node holding the zone covers it and, the nodes being pairwise
        // incomparable, is the only node comparable with it: the pass over
        // the part would answer the same, removing nothing.
        if (rep.head->zone.getDimension() > 1 && indexCovers(index, probes_[0].probe, checked_.hash)) {
            // The only zone is unlinked here, so the caller finds the federation as empty as after
            // a full pass.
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
        // The bits are computed only now, since an answer from the index does not need them. The
        // sums wait even longer, until a candidate has passed the colour test.
        for (CellProbe& p : probes_) {
            p.signature.bits = signatureBits(p.cell->zone.getMatrix(), p.cell->zone.getDimension());
        }
        return checkSignedPart(index, key, fed, removable, compared);
    }
    // The nodes' loads in flight together, before the walk needs them one by one.
    {
        Part& part = parts_[index];
        Node** nodes = part.array();
        for (uint32_t k = 0; k < part.size; ++k) {
            // Gaps are null, and a prefetch of a null address does no harm.
            __builtin_prefetch(nodes[k]);
        }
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
        // A covered node of a colour that is compared but not removable stays, and the walk goes
        // on.
        if (r == 1 && removable.contains(node->color())) {
            // Read before the removal, because the record is cleared when the last node goes. With
            // the part gone there is nothing left to compare.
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

// Filters in order of cost: span summaries, bits, colours, sums and at last the zones. The first
// four may let a node through without need but never drop one that matters, so the result is that
// of the plain walk in checkZones.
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
                    ? collectComparable(bits, unions, intersections, size, probes_[0].signature.bits, open,
                                        candidates, useSpans)
                    : collectComparableAvx2(bits, unions, intersections, size, probes_[0].signature.bits, open,
                                            candidates, useSpans);
        // The outcome is recorded only if the summaries were tried. It informs spansWorthTrying in
        // later checks.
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
        // The scalar counterpart of the span passes above. Each index is written and then kept or
        // overwritten, depending on whether opened advances.
        for (uint32_t span = 0; span < spans; ++span) {
            open[opened] = span;
            opened += static_cast<uint32_t>(spanMayHold(unions[span], intersections[span], mine));
        }
        // Flags of a range in one vector pass, then the few set ones eight at a time.
        uint8_t* flags = grownScratch(flags_, std::size_t{size} + 8);
        const auto collect = [&](uint32_t from, uint32_t to) {
            ZORVEL_CALL_AT_LEVEL(markComparable, markComparable, bits + from, to - from, mine, flags);
            // The loop below reads whole words of eight flags. For a range of 10 the second word
            // covers flags 8 to 15, and this clears 10 to 17, so nothing left from an earlier pass
            // is taken for a hit. The scratch has eight bytes to spare for it.
            std::memset(flags + (to - from), 0, 8);
            for (uint32_t k = 0; k < to - from; k += 8) {
                uint64_t word;
                std::memcpy(&word, flags + k, sizeof word);
                while (word != 0) {
                    // A set flag is the value 1 in its byte, so each hit is one bit and its
                    // position divided by 8 is the offset. Bytes 2 and 5 set bits 16 and 40.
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
        // With several zones a node is kept if it may be comparable with at least one of them, so
        // a span is skipped only when all the probes rule it out.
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
    // An empty set has been handled as any colour, so this means one or two. With one, secondColor
    // repeats the first and the test below stays the same.
    const bool fewColors = compared.size() <= 2;
    const uint32_t firstColor = anyColor ? 0 : compared.begin()[0];
    const uint32_t secondColor = compared.size() == 2 ? compared.begin()[1] : firstColor;
    const bool standInsOnly = standInsOnly_;
    uint32_t kept = 0;
    bool summed = false;
    for (uint32_t n = 0; n < found; ++n) {
        const uint32_t k = candidates[n];
        const KeptSignature& s = signatures[k];
        const uint32_t color = s.colorWord & COLOR_MASK;
        const bool admitted = standInsOnly ? (s.colorWord & STANDS_IN) != 0
                                           : anyColor || (fewColors ? color == firstColor || color == secondColor
                                                                    : compared.contains(color));
        // Colour 0 marks a gap, which has to be skipped even when every colour is compared.
        if (color == 0 || !admitted) {
            continue;
        }
        // The sums need a pass over the whole matrix, so they are computed once and only if some
        // candidate passes the colour test.
        if (!summed) {
            for (CellProbe& p : probes_) {
                signatureSums(p.cell->zone.getMatrix(), p.cell->zone.getDimension(), p.signature);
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
        // The survivors are packed into the same array. kept never exceeds n, so no unread
        // candidate is overwritten.
        candidates[kept] = k;
        kept += static_cast<uint32_t>(comparable);
    }
    // One zone was checked, so its signature is handed to an insertion that may follow. If no
    // candidate asked for the sums, hasSums stays false and appendNode computes them.
    if (checked_.serial != 0) {
        checked_.signature = probes_[0].signature;
        checked_.hasBits = true;
        checked_.hasSums = summed;
    }
    Node* const* nodes = parts_[index].array();
    for (uint32_t n = 0; n < kept; ++n) {
        __builtin_prefetch(nodes[candidates[n]]);
    }
    // In lookup order; positions stay put while nodes are removed, and only
    // the node at hand goes.
    const bool backward = part.parity == (reversals_ & 1);
    for (uint32_t n = 0; n < kept; ++n) {
        // The candidates ascend by position. In a part that is up to date they are taken from the
        // end, so three of them come in the order 2, 1, 0.
        const uint32_t k = candidates[backward ? kept - 1 - n : n];
        Part& current = parts_[index];
        if (k >= current.size) {
            continue;  // cut with the trailing gaps of a removal
        }
        // No test for null is needed: the candidates held nodes when they were chosen, and a
        // removal below affects only the node at hand.
        Node* node = current.array()[k];
        const int r = relateWithProbes(fed, key.rank, node, true);
        if (r == 1 && removable.contains(node->color())) {
            // As in checkZones, this is read first because the removal of the last node frees the
            // part and its block.
            const bool last = current.live == 1;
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

}  // namespace storage
