#ifndef ZORVEL_STORAGE_CSS_H
#define ZORVEL_STORAGE_CSS_H

// The coloured hashed store of the symbolic states of one exploration. A
// state is kept as one node per (discrete part, zone). The nodes of one
// discrete part hang off one part record, which holds the part's location
// and integer handles of the shared discrete storage (one reference each,
// for all its nodes) and the array of its nodes; a node holds one entry of
// the zone storage the store makes, the state's rank, a colour word and,
// where the layout has meta variables, its meta handle. Parts are found
// through an open-addressing table of 8-byte slots, each the part's node hash
// and the part's index, so that a lookup of a part that is not stored reads
// one slot line; a hash that matches is confirmed by comparing the discrete
// storage's vectors. Meta variables never take part in matching.
//
// Lookups hand out the nodes of a part newest first, except that every
// doubling of the node count past 8192 (up to 2^32 nodes) reverses the order
// of every part, as a chained table that grows by splitting its chains would:
// stored counts and the zones an inclusion check removes depend on that
// order. Once a part holds SIGNED_FROM nodes, it keeps for each node a
// signature of its zone (bits of entries at or below a threshold, eight sums
// of rows and columns; both monotone in every entry), so that an inclusion check
// passes over the nodes whose zones the signatures show to be incomparable
// with every zone of the state without reading them. checkInclusion prepares
// a probe of each zone of the state once (ZoneStorage::prepareProbe), so that
// the zone storage rejects most other stored zones from their summaries.
//
// While every part's nodes are pairwise incomparable and of rank 0 (each
// was stored right after an inclusion check of its zone alone that compared
// and could remove every stored colour), a zone equal to a stored one, or
// inside it, is covered and covers no other node: a check then finds that
// node through the part's index of zone hashes and answers without the pass
// over the part, and so does a check that compares every colour and removes
// nothing. Any other insertion ends that until the store is empty.
//
// Colours: each list that uses the store takes colours of its own
// (newColor, 1, 2, ...) and sees only nodes of its colours; colour 0 means no
// colour. A node is in the table exactly when its colour is not 0, and the
// count of colour k is the number of tabled nodes of colour k. Bit 28 of the
// colour word (REFERENCED) says that a waiting order still holds the node: a
// removed referenced node stays allocated, out of the table with colour 0,
// and its holder gives it back (freeNode). Bit 29 records the node's size so
// that it returns to the pool's list of the size it was taken with. Bit 30
// flags a node that stands in for a state of a paired store (see below); bit
// 31 is the holder's own.
// Enumeration visits the parts in the order of their records and the nodes of
// each part in lookup order.
//
// Two stores over the same storages may be paired (pair): a node of the
// first holding the same discrete part, zone and rank as a state of the
// second's stand-in colour then stands in for it, flagged STANDS_IN, and the
// second keeps no node of its own for it. The second's checks of that colour
// also compare the flagged nodes; its insertions of that colour flag a node
// of the first that holds the zone, and the first's insertions take over the
// equal nodes of the second. A flagged node that the first removes is
// forgotten by the second: a search that reaches its state again explores it
// again.
//
// States are given as a StateView: location numbers (one per static process
// slot, as the discrete storage encodes them), integer and meta vectors of the
// storage's layout, and a federation. Nodes come from a pdalloc pool owned by
// the store (std::bad_alloc propagates; the table is then unchanged). The
// store is held by std::shared_ptr; the lists reach it through
// shared_from_this. Destruction gives back what the nodes hold only to
// storages that others still share (a list that holds the store last does
// not empty it first): the rest goes whole with the store. Single-threaded.

#include "base/data_allocator.h"
#include "dbm/fed.h"
#include "storage/color_set.h"
#include "storage/discrete_storage.h"
#include "storage/pdalloc.h"
#include "storage/zone_storage.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

namespace storage {

/// The discrete part of a state as the store reads and writes it.
struct StateView
{
    uint32_t* locations;
    int32_t* integers;
    int32_t* metas;
};

class CSS : public std::enable_shared_from_this<CSS>
{
public:
    static constexpr uint32_t COLOR_MASK = 0x0fffffff;
    static constexpr uint32_t REFERENCED = 0x10000000;
    static constexpr uint32_t HAS_PAIR = 0x20000000;
    /// The node also stands for a state of the paired store's stand-in colour.
    static constexpr uint32_t STANDS_IN = 0x40000000;
    /// Bit 31 belongs to the node's holder: the store leaves it as it is.
    static constexpr uint32_t HOLDER_FLAG = 0x80000000;
    /// The part index of a node out of the table.
    static constexpr uint32_t NO_PART = 0xffffffff;
    /// Parts of this many nodes keep zone signatures (signPartsFrom changes it).
    static constexpr uint32_t SIGNED_FROM = 6;
    static_assert(SIGNED_FROM >= 2, "signed parts keep their arrays in a block");

    /// One stored (discrete part, zone) pair: 24 bytes, 32 with the pair.
    /// Where the layout has meta variables, the handle of the node's meta
    /// vector follows (metaHandle), 8 bytes more.
    struct Node
    {
        /// Index of the node's part, NO_PART once removed.
        uint32_t part;
        /// Index of the node in its part's node array.
        uint32_t position;
        uint64_t zone;
        int32_t rank;
        uint32_t colorWord;

        uint32_t color() const { return colorWord & COLOR_MASK; }
        bool referenced() const { return (colorWord & REFERENCED) != 0; }
        bool hasPair() const { return (colorWord & HAS_PAIR) != 0; }
        bool standsIn() const { return (colorWord & STANDS_IN) != 0; }
        void clearReferenced() { colorWord &= ~REFERENCED; }
    };
    /// A node with the pair that passed/waiting lists keep.
    struct PairNode : Node
    {
        int32_t traceHandle;
        int32_t keep;
    };
    static_assert(sizeof(Node) == 24);
    static_assert(sizeof(PairNode) == 32);
    /// Bytes of this store's nodes, with or without the pair.
    std::size_t nodeSize(bool withPair) const
    {
        return (withPair ? sizeof(PairNode) : sizeof(Node)) + (metas_ ? sizeof(uint64_t) : 0);
    }
    /// The node's meta handle (0 where the layout has no meta variables).
    uint64_t metasOf(const Node* node) const
    {
        return metas_ ? *reinterpret_cast<const uint64_t*>(reinterpret_cast<const char*>(node) + metaOffset(node)) : 0;
    }

    /// The hashes and vectors of one state, built once for its lookups and insertions.
    struct Key
    {
        uint32_t locationHash;
        uint32_t integerHash;
        uint32_t nodeHash;
        int32_t rank;
        StateView state;
        /// Distinct for every key makeKey builds (0: none); ties a key to the
        /// part its last lookup or insertion found.
        uint64_t serial = 0;
    };

    struct Iterator
    {
        ColorSet colors;
        Node* current = nullptr;
        uint32_t part = NO_PART;
        /// The current node's index in its part's array and the direction of
        /// the part's lookup order in it (+1 or -1).
        int64_t position = 0;
        int32_t step = 1;
    };

    /// Zone storage kind 3 (minimal graph, 16-bit) when compact, else kind 1.
    CSS(std::shared_ptr<base::DataAllocator> allocator, std::shared_ptr<DiscreteStorage> discrete, bool compact);
    /// A store over given storages: two stores over one zone storage keep a
    /// zone that both hold once. With `poolsOf`, the store takes its nodes
    /// from the node pool of that store, every node at the size of a pair
    /// node, so that what one of them gives back serves the other.
    CSS(std::shared_ptr<DiscreteStorage> discrete, std::shared_ptr<ZoneStorage> zones, const CSS* poolsOf = nullptr);
    ~CSS();
    /// Lets nodes of this store stand in for the states of `second`'s colour
    /// `color`; `second` shares this store's storages. Both stores must be
    /// empty; the pairing lasts while both live.
    void pair(CSS& second, uint32_t color);
    /// Nodes of this store standing in for states of the paired store.
    std::size_t standIns() const { return standIns_; }
    /// Whether a store on the node pool of another takes every node at the
    /// size of a pair node (the default there), so that its nodes serve the
    /// other's insertions of that size.
    void takeNodesAsPairs(bool on) { pairSizedNodes_ = on; }
    /// Parts sign their zones once they hold this many nodes (at least
    /// SIGNED_FROM); parts that are signed stay so.
    void signPartsFrom(uint32_t nodes) { signedFrom_ = std::max(nodes, SIGNED_FROM); }
    CSS(const CSS&) = delete;
    CSS& operator=(const CSS&) = delete;

    /// XXH3-64 of the vectors' bytes folded to 32 bits, and the node hash.
    Key makeKey(const StateView& state, int32_t rank) const;
    static uint32_t nodeHash(uint32_t a, uint32_t b)
    {
        uint32_t c = 0;
        a -= b; a -= c; a ^= (c >> 13);
        b -= c; b -= a; b ^= (a << 8);
        c -= a; c -= b; c ^= (b >> 13);
        a -= b; a -= c; a ^= (c >> 12);
        b -= c; b -= a; b ^= (a << 16);
        c -= a; c -= b; c ^= (b >> 5);
        a -= b; a -= c; a ^= (c >> 3);
        b -= c; b -= a; b ^= (a << 10);
        c -= a; c -= b; c ^= (b >> 15);
        return c;
    }

    /// Brings the slot that a lookup of the state's key reads first into
    /// the cache (the metas are not read); nothing else changes.
    void prefetchLookup(const StateView& state) const;

    /// A new colour: 1 for the first call.
    uint32_t newColor();
    uint32_t count(uint32_t color) const { return counts_[color]; }
    std::size_t colorCount() const { return counts_.size(); }
    /// Tabled nodes.
    std::size_t size() const { return tabled_; }
    /// Stored discrete parts.
    std::size_t partCount() const { return parts_.size() - freeParts_.size(); }
    /// How often the lookup order of every part has been reversed.
    uint32_t orderReversals() const { return reversals_; }

    /// A node for one zone of the key's state with the colour (referenced
    /// flag set); null and nothing stored for colour 0, and null when a node
    /// of the first store of a pair now stands in for it.
    Node* insert(const Key& key, const dbm::zone_t& zone, uint32_t color, bool withPair);
    /// Takes the node out of the table, uncounts it and releases its parts; a
    /// referenced node stays allocated with colour 0, others go back to the pool.
    void remove(Node* node);
    void setColor(Node* node, uint32_t color);
    /// Every tabled node with a colour of the set gets the target colour (or
    /// is removed for 0); the empty set changes nothing.
    void recolor(const ColorSet& colors, uint32_t target);
    void releaseMetas(Node* node);
    /// Gives an untabled node (colour 0) back to the pool.
    void freeNode(Node* node);

    /// Writes the node's vectors into the state (a zero handle, or a node out
    /// of the table, leaves that part alone) and makes the federation the
    /// node's zone.
    void decode(const Node* node, const StateView& state, dbm::fed_t& fed);
    /// Hull of the federation's zones, widened by the node's zone.
    void hullWithNode(dbm::fed_t& fed, const Node* node);
    /// The location and integer handles of a tabled node's part (0 out of the table).
    uint64_t locationHandle(const Node* node) const;
    uint64_t integerHandle(const Node* node) const;

    Node* findFirst(const Key& key, const ColorSet& colors, Iterator& it);
    Node* findNext(Iterator& it);
    Node* enumFirst(const ColorSet& colors, Iterator& it);
    Node* enumNext(Iterator& it);

    /// 0 the state stays new (its federation may have lost zones), 1 the node
    /// is covered by it, 2 it is covered. Bug "Invalid relation in
    /// CSS::relateAndEliminate" for another relation code.
    int relateAndEliminate(dbm::fed_t& fed, int32_t rank, const Node* node);
    /// Whether the state is covered by a node of the compared colours; nodes
    /// of the removable colours that it covers are removed, zones of it that
    /// nodes cover are taken out of the federation.
    bool checkInclusion(const Key& key, dbm::fed_t& fed, const ColorSet& removable, const ColorSet& compared);

    /// Whether checks may answer through the zone index (on by default);
    /// tests compare the answers both ways.
    void setIndexedChecks(bool on) { indexedChecks_ = on; }
    /// Checks answered through the zone index.
    std::size_t indexedAnswers() const { return indexedAnswers_; }
    /// Whether checks may now answer through the index: every part's nodes
    /// are known to be pairwise incomparable and of rank 0.
    bool answersThroughIndex() const { return antichain_ && indexedChecks_; }

    DiscreteStorage& discreteStorage() const { return *discrete_; }
    ZoneStorage& zoneStorage() const { return *zones_; }
    const std::shared_ptr<DiscreteStorage>& sharedDiscreteStorage() const { return discrete_; }
    const std::shared_ptr<ZoneStorage>& sharedZoneStorage() const { return zones_; }
    pdalloc::state_t& nodePool() const { return pool_.state(); }
    /// Words the pool of the part blocks has carved (what it holds of the
    /// system's memory).
    std::size_t blockPoolWords() const;
    /// Bytes of nodes in the table (by their sizes).
    std::size_t nodeBytes() const { return nodeBytes_; }

    /// What the signatures tell of two zones: a may lie inside b. Bits of
    /// the entries at or below their thresholds and sums of the entries of
    /// groups of rows and of columns; an entry that grows clears no bit and
    /// lowers no sum. The differences of two clocks come first, each with a
    /// bit of its own while they fit (entries past 64 share, the bit is set
    /// when one of them is), then as many bounds as there are bits left.
    static constexpr uint32_t SIGNATURE_SUMS = 8;
    struct Signature
    {
        uint64_t bits;
        uint16_t sums[SIGNATURE_SUMS];
    };
    /// What a signed part keeps of a node besides its bits (those lie in
    /// the part's bit array): the sums, a copy of the node's colour word,
    /// and its zone's hash.
    struct KeptSignature
    {
        uint16_t sums[SIGNATURE_SUMS];
        uint32_t colorWord;
        uint32_t hash;
    };
    static_assert(sizeof(KeptSignature) == 24);
    /// Nodes whose signature bits one summary of a signed part covers.
    static constexpr uint32_t SUMMARY_SPAN = 16;
    static constexpr uint32_t summaryCount(uint32_t positions)
    {
        return (positions + SUMMARY_SPAN - 1) / SUMMARY_SPAN;
    }
    /// The signature of a closed matrix of dimension dim (at least 1).
    void sign(const dbm::raw_bound_t* D, uint32_t dim, Signature& out);
    uint64_t signatureBits(const dbm::raw_bound_t* D, uint32_t dim);
    /// Fills the sums of a signature only.
    static void signatureSums(const dbm::raw_bound_t* D, uint32_t dim, uint16_t* sums);
    static void signatureSums(const dbm::raw_bound_t* D, uint32_t dim, Signature& out)
    {
        signatureSums(D, dim, out.sums);
    }
    static bool mayBeInside(const Signature& a, const Signature& b)
    {
        bool below = (b.bits & ~a.bits) == 0;
        for (uint32_t g = 0; g < SIGNATURE_SUMS; ++g) {
            below &= a.sums[g] <= b.sums[g];
        }
        return below;
    }
    /// mayBeInside(a, b) || mayBeInside(b, a), with b's bits and sums given apart.
    static bool mayBeComparable(const Signature& a, uint64_t bBits, const uint16_t* bSums)
    {
#if defined(__SSE2__)
        // Unsigned saturating differences are all zero exactly where one side is at most the other.
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.sums));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bSums));
        const __m128i zero = _mm_setzero_si128();
        const bool sumsBelow = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(x, y), zero)) == 0xffff;
        const bool sumsAbove = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(y, x), zero)) == 0xffff;
        return (sumsBelow && (bBits & ~a.bits) == 0) || (sumsAbove && (a.bits & ~bBits) == 0);
#else
        Signature b{bBits, {}};
        std::copy(bSums, bSums + SIGNATURE_SUMS, b.sums);
        return mayBeInside(a, b) || mayBeInside(b, a);
#endif
    }

private:
    /// The nodes of one discrete part. Lookups read the node array from the
    /// back when `parity` equals the low bit of the store's reversal count,
    /// from the front otherwise; insertion appends after making them equal.
    /// Removed nodes leave null entries until the next insertion compacts.
    /// A signed part keeps, for each SUMMARY_SPAN positions, the union and
    /// the intersection of their bits (of positions past the size too, and
    /// of gaps), so that a check passes over a span whose union lacks a bit
    /// of the probe's and whose intersection has one the probe lacks.
    /// The part's hash is not kept: the discrete storage holds the hashes
    /// of its vectors (partHash).
    struct Part
    {
        /// The part's discrete handles, in 32 bits (checked when stored).
        uint32_t locations;
        uint32_t integers;
        uint32_t live : 30;
        uint32_t parity : 1;
        uint32_t isSigned : 1;
        uint32_t size : 27;
        /// 0 for no capacity, else 1 + the log2 of the capacity (a power of two).
        uint32_t capacityCode : 5;
        /// The block of the node array (and, signed, the bits and the
        /// signatures after it), or for a capacity of 1 the one node itself.
        void* nodes;

        uint32_t capacity() const { return capacityCode == 0 ? 0 : uint32_t{1} << (capacityCode - 1); }
        void setCapacity(uint32_t count) { capacityCode = count == 0 ? 0 : std::countr_zero(count) + 1; }
        Node** array() { return capacity() <= 1 ? reinterpret_cast<Node**>(&nodes) : static_cast<Node**>(nodes); }
        uint64_t* bits() const
        {
            return isSigned ? reinterpret_cast<uint64_t*>(static_cast<char*>(nodes) + sizeof(Node*) * capacity())
                            : nullptr;
        }
        KeptSignature* signatures() const
        {
            return isSigned ? reinterpret_cast<KeptSignature*>(static_cast<char*>(nodes) +
                                                               (sizeof(Node*) + sizeof(uint64_t)) * capacity())
                            : nullptr;
        }
        /// The unions of the spans' bits; their intersections follow, one per span.
        uint64_t* unions() const
        {
            return isSigned ? reinterpret_cast<uint64_t*>(static_cast<char*>(nodes) +
                                                          (sizeof(Node*) + sizeof(uint64_t) + sizeof(KeptSignature)) *
                                                              capacity())
                            : nullptr;
        }
        uint64_t* intersections() const { return isSigned ? unions() + summaryCount(capacity()) : nullptr; }
        /// The index of the nodes' zones: the count of slots taken (live
        /// or removed), then 2 * capacity slots.
        uint64_t* zoneIndex() const { return isSigned ? intersections() + summaryCount(capacity()) : nullptr; }
    };
    static_assert(sizeof(Part) == 24);
    /// Live nodes a part may hold. With gaps compacted past a quarter of the
    /// live nodes, its positions then stay within 2^26, the largest
    /// capacity its 27-bit size field can count up to.
    static constexpr uint32_t MAX_PART_NODES = uint32_t{1} << 25;
    /// The hash the slots keep for the part.
    uint32_t partHash(const Part& part) const;

    /// The prepared probe of each zone of the federation checkInclusion works on.
    struct CellProbe
    {
        /// The signature is filled in as the check needs it: its bits
        /// before any use, its sums by signatureSums.
        explicit CellProbe(const dbm::zone_link_t* zoneCell): cell(zoneCell) { signature.bits = 0; }

        const dbm::zone_link_t* cell;
        ZoneProbe probe;
        Signature signature;
    };

    static constexpr uint64_t EMPTY_SLOT = 0;
    static constexpr uint32_t REMOVED_SLOT = 0xffffffff;

    bool sameDiscrete(const Key& key, const Part& part) const;
    /// The index of the key's part, or NO_PART with `free` at the slot where
    /// it would go. With a zone hash, the slot of the part's zone index that
    /// a check of that zone reads is fetched on the way.
    uint32_t findPart(const Key& key, uint64_t*& free, const uint32_t* zoneIndexHash = nullptr);
    uint32_t newPart(const Key& key, uint64_t* free);
    void freePart(uint32_t index);
    void growSlots();
    /// What a check learnt of the zone of a single-zone state, for the
    /// insertion of that zone that may follow it.
    struct CheckedZone
    {
        /// The key's serial; 0: no check to follow up.
        uint64_t serial = 0;
        /// The checked zone (zone_t::word).
        uintptr_t zone = 0;
        uint32_t hash = 0;
        bool hasHash = false;
        /// The check compared the zone with every node of the part and
        /// could remove them all, and the zone is not covered.
        bool comparedAll = false;
        bool hasBits = false;
        bool hasSums = false;
        Signature signature{};
    };
    /// Appends a node to the part (reversing or compacting its array first
    /// when due); `checked`, when not null, holds the zone's hash and
    /// what the check signed of it.
    void appendNode(uint32_t index, Node* node, const dbm::zone_t& zone, uint32_t hash, const CheckedZone* checked);
    void reverseNodes(Part& part);
    void compactNodes(Part& part);
    void reserveNodes(Part& part, uint32_t capacity);
    /// Moves the part's arrays into one new block of the capacity (above 1).
    void moveToBlock(Part& part, uint32_t capacity, bool withSignatures);
    /// Bytes of a part's block for the capacity.
    static std::size_t blockBytes(uint32_t capacity, bool withSignatures);
    void* allocateBlock(uint32_t capacity, bool withSignatures);
    /// Gives back the block of a part (capacity above 1) as it is now.
    void freeBlock(const Part& part);
    /// Slides every pooled block to the front of the pool: once most of
    /// what the pool carved has been given back, the rest goes back to the
    /// system. Called where nothing holds a block.
    void compactBlocks();
    /// Gives every node of the part a signature.
    void signNodes(Part& part);
    /// Makes the span summaries of a signed part again from its bits.
    static void summarize(Part& part);
    /// The zone index of a signed part: open addressing over 2 * capacity
    /// 64-bit slots, one for each node with a stored zone (dimension above
    /// 1), each the zone entry's handle (shifted right by 2) in the low
    /// INDEX_HANDLE_BITS and the top bits of the zone's hash above them.
    /// The hash (kept in the part's KeptSignature) places the slot; a
    /// removed node leaves a removed slot until the next rebuild.
    static constexpr uint32_t INDEX_HANDLE_BITS = 45;
    static constexpr uint64_t INDEX_EMPTY = 0;
    static constexpr uint64_t INDEX_REMOVED = 1;
    static constexpr uint32_t INDEX_HASH_BITS = 64 - INDEX_HANDLE_BITS;
    /// The top bits of a zone hash, which place its slot and stay in the word.
    static uint64_t hashHome(uint32_t hash) { return hash >> (32 - INDEX_HASH_BITS); }
    static uint64_t indexWord(uint64_t handle, uint32_t hash)
    {
        return (hashHome(hash) << INDEX_HANDLE_BITS) | (handle >> 2);
    }
    static uint64_t indexHome(uint64_t word) { return word >> INDEX_HANDLE_BITS; }
    /// The slots of a signed part's index less one (a power of two).
    static uint64_t indexMask(const Part& part) { return 2 * uint64_t{part.capacity()} - 1; }
    /// Whether the handle fits an index slot (4-aligned, below 2^47).
    static bool indexable(uint64_t handle) { return handle != 0 && (handle & 3) == 0 && handle >> 47 == 0; }
    /// Fills the index of a signed part from its nodes and signatures.
    void indexZones(Part& part);
    /// Adds a slot, first rebuilding the index when half its slots are taken.
    static void indexZone(Part& part, uint64_t word);
    /// Puts the words of taken slots of `from` (slots in all, removed ones
    /// skipped) into the part's index, which is emptied first.
    static void reindex(Part& part, const uint64_t* from, std::size_t slots);
    static void unindexZone(Part& part, uint64_t word);
    /// Whether a node of the part holds the probe's zone, by the index
    /// and the zone's hash. Only meaningful while every node of the part is
    /// admitted by the colours compared.
    bool indexCovers(uint32_t index, const ZoneProbe& probe, uint32_t hash);
    /// Takes the node out of its part (a part left empty goes).
    void unlinkNode(Node* node);
    /// First position at or after `from` (in the iterator's direction) holding a node of the colours.
    Node* scan(Iterator& it, int64_t from);
    /// The first node of the enumeration in part `first` or a later one.
    Node* enumFrom(uint32_t first, Iterator& it);
    /// Whether the nodes standing in for the second store cover the state
    /// (zones they cover are taken out of the federation); nothing is removed.
    bool checkStandIns(const Key& key, dbm::fed_t& fed);
    /// Flags a tabled node of the key's part holding the zone at the key's
    /// rank; false when there is none.
    bool standInFor(const Key& key, const dbm::zone_t& zone, uint32_t hash);
    /// Takes out a node of the stand-in colour holding the zone entry at the
    /// key's rank, if there is one.
    bool takeOver(const Key& key, uint64_t zone, uint32_t hash);
    /// The tabled node of the part holding the zone at the rank, of the
    /// colour (0: any): the zone entry `handle`, or without one (0) the
    /// zone `zone`, with the zone's hash.
    Node* holder(uint32_t index, const dbm::zone_t* zone, uint64_t handle, uint32_t hash, int32_t rank,
                 uint32_t color);
    /// Every node that stands in stops doing so.
    void dropStandIns();
    /// The key for a lookup in the paired store: serials tie keys to the
    /// lookups of the store that made them.
    static Key foreign(const Key& key)
    {
        Key other = key;
        other.serial = 0;
        return other;
    }
    /// Where the handle of the node's meta vector lies: after the node and
    /// its pair (only where the layout has meta variables).
    static std::size_t metaOffset(const Node* node) { return node->hasPair() ? sizeof(PairNode) : sizeof(Node); }
    static uint64_t& metaHandle(Node* node)
    {
        return *reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(node) + metaOffset(node));
    }
    /// Sets the node's colour word and its copy in the signature of a tabled node.
    void setColorWord(Node* node, uint32_t word);
    /// checkInclusion but for what follows a covered state.
    bool checkZones(const Key& key, dbm::fed_t& fed, const ColorSet& removable, const ColorSet& compared);
    /// checkInclusion over a part that keeps signatures, its probes prepared.
    bool checkSignedPart(uint32_t index, const Key& key, dbm::fed_t& fed, const ColorSet& removable,
                         const ColorSet& compared);
    /// relateAndEliminate with the probes of the federation's zones, when prepared.
    int relateWithProbes(dbm::fed_t& fed, int32_t rank, const Node* node, bool prepared);
    const ZoneProbe& probeOf(const dbm::zone_link_t* cell, bool prepared);

    /// Part records in blocks of mapped pages that never move, indexed from 0.
    class PartTable
    {
    public:
        static constexpr uint32_t BLOCK_SHIFT = 16;
        PartTable() = default;
        PartTable(const PartTable&) = delete;
        PartTable& operator=(const PartTable&) = delete;
        ~PartTable();
        Part& operator[](uint32_t index) { return blocks_[index >> BLOCK_SHIFT][index & BLOCK_MASK]; }
        const Part& operator[](uint32_t index) const { return blocks_[index >> BLOCK_SHIFT][index & BLOCK_MASK]; }
        uint32_t size() const { return size_; }
        /// One more record at the end, uninitialised.
        void grow()
        {
            if ((size_ & BLOCK_MASK) == 0) {
                addBlock();
            }
            ++size_;
        }

    private:
        static constexpr uint32_t BLOCK_MASK = (1u << BLOCK_SHIFT) - 1;
        void addBlock();
        std::vector<Part*> blocks_;
        uint32_t size_ = 0;
    };

    PartTable parts_;
    std::vector<uint32_t> freeParts_;
    /// Open addressing over the parts: the node hash in the high word, the
    /// part index + 1 in the low word (REMOVED_SLOT: a removed part).
    uint64_t* slots_ = nullptr;
    std::size_t slotMask_ = 0;
    std::size_t usedSlots_ = 0;
    std::vector<uint32_t> counts_;
    std::shared_ptr<DiscreteStorage> discrete_;
    std::shared_ptr<ZoneStorage> zones_;
    pdalloc::allocator pool_;
    /// The parts' blocks, packed on the pool's huge pages; the largest are
    /// mapped one by one.
    base::DataAllocator blockPool_;
    /// Words of the pooled blocks in use; the next insertion slides the
    /// blocks to the front of their pool once this falls below three
    /// quarters of what the pool has carved.
    std::size_t blockWords_ = 0;
    bool compactionDue_ = false;
    /// Every node is taken at the size of a pair node.
    bool pairSizedNodes_ = false;
    /// The layout has meta variables: nodes carry a meta handle.
    bool metas_ = false;
    /// The hashes of the vectors that discrete handle 0 stands for.
    uint32_t zeroLocationsHash_ = 0;
    uint32_t zeroIntegersHash_ = 0;
    std::size_t nodeBytes_ = 0;
    std::size_t tabled_ = 0;
    /// The node count past which the lookup order reverses next, and the
    /// number of reversals so far (its low bit is the parity of new parts).
    std::size_t reverseAbove_ = 8192;
    uint32_t reversals_ = 0;
    std::vector<CellProbe> probes_;
    CheckedZone checked_;
    /// The store whose nodes may stand in for this one's (first), or the
    /// store they stand in for (second), and the colour they stand for.
    CSS* first_ = nullptr;
    CSS* second_ = nullptr;
    uint32_t standInColor_ = 0;
    std::size_t standIns_ = 0;
    /// checkZones compares the nodes that stand in, and no others.
    bool standInsOnly_ = false;
    uint32_t signedFrom_ = SIGNED_FROM;
    /// Every part's nodes are pairwise incomparable and of rank 0.
    bool antichain_ = true;
    bool indexedChecks_ = true;
    std::size_t indexedAnswers_ = 0;
    /// Whether every colour that has nodes is compared and removable.
    bool coversColors(const ColorSet& removable, const ColorSet& compared) const;
    std::vector<uint32_t> candidates_;
    std::vector<uint32_t> openSpans_;
    std::vector<uint8_t> flags_;
    /// Whether a single-zone check reads the span summaries first. Where
    /// most recent tries left most spans open, the next SPAN_PAUSE checks go
    /// without them; one try then tells whether they pay again.
    bool spansWorthTrying()
    {
        if (spanPause_ == 0) {
            return true;
        }
        --spanPause_;
        return false;
    }
    void recordSpanOutcome(bool ruledOutMost)
    {
        spanFailures_ = static_cast<uint16_t>((spanFailures_ << 1) | (ruledOutMost ? 0u : 1u));
        if (std::popcount(spanFailures_) >= SPAN_FAILURES) {
            spanPause_ = SPAN_PAUSE;
        }
    }
    static constexpr uint32_t SPAN_PAUSE = 15;
    /// Of the last 16 tries.
    static constexpr int SPAN_FAILURES = 12;
    uint32_t spanPause_ = 0;
    uint16_t spanFailures_ = 0;
    /// For the key of a serial: the part its last lookup or insertion found
    /// (NO_PART: none is stored). Dropped when that part goes or another part
    /// comes.
    struct LastLookup
    {
        uint64_t serial = 0;
        uint32_t part = NO_PART;
        uint64_t* free = nullptr;
    };
    LastLookup lastLookup_;
    mutable uint64_t keySerial_ = 0;
    ZoneProbe plainProbe_;
    dbm::zone_t signScratch_;
    /// Per entry of a matrix of thresholdDimension_: the bound at or below
    /// which the entry sets its signature bit, and that bit (64: none).
    const dbm::raw_bound_t* thresholds(uint32_t dim);
    std::vector<dbm::raw_bound_t> thresholds_;
    std::vector<uint32_t> bitOf_;
    uint32_t thresholdDimension_ = 0;
};

}  // namespace storage

#endif
