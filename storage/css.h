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
// with every zone of the state without reading them. A signed part whose
// checks relate many zones in vain (fixed thresholds tell its zones apart
// poorly, and past eight clocks differences share bits) chooses bits of its
// own from samples of its zones and signs its nodes again: any bits that an
// entry's growth never clears tell the same truth. Where a check relates the
// state with more than a few stored zones, it prepares a probe of each zone
// of the state once (ZoneStorage::prepareProbe), so that the zone storage
// rejects most of them from their summaries.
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
#include "storage/part_table.h"
#include "storage/pdalloc.h"
#include "storage/zone_signature.h"
#include "storage/zone_storage.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace storage {

/// The discrete part of a state as the store reads and writes it.
struct StateView
{
    uint32_t* locations;
    int32_t* integers;
    int32_t* metas;
};

/// One stored (discrete part, zone) pair of the store: 24 bytes, 32 with
/// the pair. Where the layout has meta variables, the handle of the node's
/// meta vector follows (CSS::metasOf), 8 bytes more.
struct StoreNode
{
    static constexpr uint32_t COLOR_MASK = 0x0fffffff;
    static constexpr uint32_t REFERENCED = 0x10000000;
    static constexpr uint32_t HAS_PAIR = 0x20000000;
    static constexpr uint32_t STANDS_IN = 0x40000000;

    /// Index of the node's part, CSS::NO_PART once removed.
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
struct StorePairNode : StoreNode
{
    int32_t traceHandle;
    int32_t keep;
};
static_assert(sizeof(StoreNode) == 24);
static_assert(sizeof(StorePairNode) == 32);

class CSS : public std::enable_shared_from_this<CSS>
{
public:
    static constexpr uint32_t COLOR_MASK = StoreNode::COLOR_MASK;
    static constexpr uint32_t REFERENCED = StoreNode::REFERENCED;
    static constexpr uint32_t HAS_PAIR = StoreNode::HAS_PAIR;
    /// The node also stands for a state of the paired store's stand-in colour.
    static constexpr uint32_t STANDS_IN = StoreNode::STANDS_IN;
    /// Bit 31 belongs to the node's holder: the store leaves it as it is.
    static constexpr uint32_t HOLDER_FLAG = 0x80000000;
    /// The part index of a node out of the table.
    static constexpr uint32_t NO_PART = 0xffffffff;
    /// Parts of this many nodes keep zone signatures (signPartsFrom changes it).
    static constexpr uint32_t SIGNED_FROM = 6;
    static_assert(SIGNED_FROM >= 2, "signed parts keep their arrays in a block");

    using Node = StoreNode;
    using PairNode = StorePairNode;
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
    /// A signed part of at least `nodes` nodes chooses signature bits of
    /// its own once its checks have related `wastePerNode` times its node
    /// count of zones in vain (ADAPTED_FROM and WASTE_PER_NODE by default).
    void adaptSignatures(uint32_t nodes, uint32_t wastePerNode)
    {
        adaptedFrom_ = nodes;
        wastePerNode_ = wastePerNode;
    }
    static constexpr uint32_t ADAPTED_FROM = 16;
    static constexpr uint32_t WASTE_PER_NODE = 16;
    /// How often parts have chosen signature bits of their own.
    std::size_t signatureAdaptations() const { return adaptations_; }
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

private:
    using Part = PartRecord;
    using Signature = ZoneSignature;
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
        /// before any use, its sums by ZoneSigner::sums.
        explicit CellProbe(const dbm::zone_link_t* zoneCell): cell(zoneCell) { signature.bits = 0; }

        const dbm::zone_link_t* cell;
        ZoneProbe probe;
        Signature signature;
    };

    static constexpr uint64_t EMPTY_SLOT = 0;
    static constexpr uint32_t REMOVED_SLOT = 0xffffffff;

    bool sameDiscrete(const Key& key, const Part& part) const;
    /// The index of the key's part, or NO_PART with `free` at the slot where
    /// it would go. The first line of an unsigned part's node array (or its
    /// one node) is fetched on the way, and with a zone hash the slot of a
    /// signed part's zone index that a check of that zone reads.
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
    void moveToBlock(Part& part, uint32_t capacity, bool withSignatures, bool adapted);
    void* allocateBlock(uint32_t capacity, bool withSignatures, bool adapted);
    /// Gives back the block of a part (capacity above 1) as it is now.
    void freeBlock(const Part& part);
    /// Slides every pooled block to the front of the pool: once most of
    /// what the pool carved has been given back, the rest goes back to the
    /// system. Called where nothing holds a block.
    void compactBlocks();
    /// Gives every node of the part a signature.
    void signNodes(Part& part);
    /// The signature bits of a zone of the signed part, by its layout.
    uint64_t signatureBits(const Part& part, const dbm::raw_bound_t* D, uint32_t dim)
    {
        return part.adapted ? part.layout()->bits(D, dim) : signer_.bits(D, dim);
    }
    /// Chooses bits for the part from samples of its zones and signs every
    /// node with them again; its waste starts again from 0.
    void adaptSignatures(uint32_t index);
    /// Adds what a check of the part spent in vain; true when the part is
    /// due to choose bits of its own.
    bool recordWaste(uint32_t index, uint32_t waste);
    /// Fills the index of a signed part from its nodes and signatures.
    void indexZones(Part& part);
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
    /// Prepares the probes for a pass that relates them with about this
    /// many stored zones (not for a few).
    void prepareProbes(uint32_t relations);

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
    ZoneSigner signer_;
    bool adaptDue_ = false;
    uint32_t adaptedFrom_ = ADAPTED_FROM;
    uint32_t wastePerNode_ = WASTE_PER_NODE;
    std::size_t adaptations_ = 0;
    std::vector<dbm::raw_bound_t> layoutSamples_;
};

}  // namespace storage

#endif
