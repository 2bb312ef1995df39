#ifndef ZORVEL_STORAGE_CSS_H
#define ZORVEL_STORAGE_CSS_H

// The coloured hashed store of the symbolic states of one exploration. A
// state is kept as one node per (discrete part, zone): three handles into the
// shared discrete storage (locations, integers, metas), one entry of the zone
// storage the store makes, the state's rank and a colour word. Every node of
// one discrete part has the same node hash and so lies in one bucket chain of
// an intrusive base::BucketTable; lookups compare the stored hash first, the
// discrete storage's vectors for the first node of a part, and handles after
// that. Meta variables never take part in matching. The spare word of a node
// says whether a node further down its chain has the same discrete part, so
// that findNext stops at the last node of a part without walking the rest of
// the bucket; insertion, removal and the reversal of the chains when the table
// grows keep it exact. checkInclusion prepares a
// probe of each zone of the state once (ZoneStorage::prepareProbe), so that
// the zone storage rejects most stored zones of the part without reading them.
//
// Colours: each list that uses the store takes colours of its own
// (newColor, 1, 2, ...) and sees only nodes of its colours; colour 0 means no
// colour. A node is in the table exactly when its colour is not 0, and the
// count of colour k is the number of tabled nodes of colour k. Bit 28 of the
// colour word (REFERENCED) says that a waiting order still holds the node: a
// removed referenced node stays allocated, out of the table with colour 0,
// and its holder gives it back (freeNode). Bit 29 records the node's size so
// that it returns to the pool's list of the size it was taken with.
//
// States are given as a StateView: location numbers (one per static process
// slot, as the discrete storage encodes them), integer and meta vectors of the
// storage's layout, and a federation. Nodes come from a pdalloc pool owned by
// the store (std::bad_alloc propagates; the table is then unchanged). The
// store is held by std::shared_ptr; the lists reach it through
// shared_from_this. Single-threaded.

#include "base/data_allocator.h"
#include "base/hash_tables.h"
#include "dbm/fed.h"
#include "storage/color_set.h"
#include "storage/discrete_storage.h"
#include "storage/pdalloc.h"
#include "storage/zone_storage.h"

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

class CSS : public std::enable_shared_from_this<CSS>
{
public:
    static constexpr uint32_t COLOR_MASK = 0x0fffffff;
    static constexpr uint32_t REFERENCED = 0x10000000;
    static constexpr uint32_t HAS_PAIR = 0x20000000;

    /// One stored (discrete part, zone) pair: 56 bytes, 64 with the pair.
    /// The spare word of the chain link is 1 when a later node of the chain
    /// has the same hash, location handle and integer handle, else 0.
    struct Node : base::BucketNode
    {
        uint64_t locations;
        uint64_t integers;
        uint64_t metas;
        uint64_t zone;
        int32_t rank;
        uint32_t colorWord;

        uint32_t color() const { return colorWord & COLOR_MASK; }
        bool referenced() const { return (colorWord & REFERENCED) != 0; }
        bool hasPair() const { return (colorWord & HAS_PAIR) != 0; }
        void clearReferenced() { colorWord &= ~REFERENCED; }
        bool alikeFollows() const { return spare != 0; }
        bool sameDiscretePart(const Node& other) const
        {
            return hash == other.hash && locations == other.locations && integers == other.integers;
        }
    };
    /// A node with the pair that passed/waiting lists keep.
    struct PairNode : Node
    {
        int32_t traceHandle;
        int32_t keep;
    };
    static_assert(sizeof(Node) == 56);
    static_assert(sizeof(PairNode) == 64);

    /// The hashes and vectors of one state, built once for its lookups and insertions.
    struct Key
    {
        uint32_t locationHash;
        uint32_t integerHash;
        uint32_t nodeHash;
        int32_t rank;
        StateView state;
        /// Distinct for every key makeKey builds (0: none); ties a key to the
        /// handles its last lookup or insertion found.
        uint64_t serial = 0;
    };

    struct Iterator
    {
        ColorSet colors;
        Node* current = nullptr;
        /// Enumeration: the bucket of the current node.
        std::size_t bucket = 0;
    };

    /// Zone storage kind 3 (minimal graph, 16-bit) when compact, else kind 1.
    CSS(std::shared_ptr<base::DataAllocator> allocator, std::shared_ptr<DiscreteStorage> discrete, bool compact);
    ~CSS();
    CSS(const CSS&) = delete;
    CSS& operator=(const CSS&) = delete;

    /// XXH3-64 of the vectors' bytes folded to 32 bits, and the node hash.
    Key makeKey(const StateView& state, int32_t rank) const;
    static uint32_t nodeHash(uint32_t locationHash, uint32_t integerHash);

    /// A new colour: 1 for the first call.
    uint32_t newColor();
    uint32_t count(uint32_t color) const { return counts_[color]; }
    std::size_t colorCount() const { return counts_.size(); }
    std::size_t size() const { return table_.size(); }

    /// A node for one zone of the key's state with the colour (referenced
    /// flag set); null and nothing stored for colour 0.
    Node* insert(const Key& key, const dbm::zone_t& zone, uint32_t color, bool withPair);
    /// Unlinks, uncounts and releases the node's parts; a referenced node
    /// stays allocated with colour 0, others go back to the pool. `link`, when
    /// given, is the pointer that points at the node.
    void remove(Node* node, base::BucketNode** link = nullptr);
    void setColor(Node* node, uint32_t color);
    /// Every tabled node with a colour of the set gets the target colour (or
    /// is removed for 0); the empty set changes nothing.
    void recolor(const ColorSet& colors, uint32_t target);
    void releaseMetas(Node* node);
    /// Gives an untabled node (colour 0) back to the pool.
    void freeNode(Node* node);

    /// Writes the node's vectors into the state (a zero handle leaves that
    /// part alone) and makes the federation the node's zone.
    void decode(const Node* node, const StateView& state, dbm::fed_t& fed);
    /// Hull of the federation's zones, widened by the node's zone.
    void hullWithNode(dbm::fed_t& fed, const Node* node);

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

    DiscreteStorage& discreteStorage() const { return *discrete_; }
    ZoneStorage& zoneStorage() const { return *zones_; }
    const std::shared_ptr<DiscreteStorage>& sharedDiscreteStorage() const { return discrete_; }
    pdalloc::state_t& nodePool() const { return pool_.state(); }
    const base::BucketTable& table() const { return table_; }
    /// Bytes of nodes in the table (by their sizes).
    std::size_t nodeBytes() const { return nodeBytes_; }

private:
    /// The prepared probe of each zone of the federation checkInclusion works on.
    struct CellProbe
    {
        const dbm::zone_link_t* cell;
        ZoneProbe probe;
    };

    bool sameDiscrete(const Key& key, const Node* node) const;
    /// Unlinks a tabled node from its chain (through `link` when given) and
    /// hands its alike flag to the previous node of the same discrete part.
    void unlinkNode(Node* node, base::BucketNode** link);
    /// Recomputes the alike flags of one chain that growth rebuilt.
    static void refreshAlikeFlags(base::BucketNode* head, void* context);
    /// relateAndEliminate with the probes of the federation's zones, when prepared.
    int relateWithProbes(dbm::fed_t& fed, int32_t rank, const Node* node, bool prepared);
    const ZoneProbe& probeOf(const dbm::zone_link_t* cell, bool prepared);
    void releaseParts(Node* node);
    /// Drops the known part when the node's handles about to be released
    /// (all, or its metas only) may take the last reference of one of it.
    void forgetKnownPart(const Node* node, bool metasOnly);

    base::BucketTable table_;
    std::vector<uint32_t> counts_;
    std::shared_ptr<DiscreteStorage> discrete_;
    std::shared_ptr<ZoneStorage> zones_;
    pdalloc::allocator pool_;
    std::size_t nodeBytes_ = 0;
    std::vector<CellProbe> probes_;
    std::vector<Node*> chainScratch_;
    /// The discrete handles of the key of a serial, while a node holds them:
    /// set by a lookup that found the key's part and by an insertion, dropped
    /// when a node may give back the last reference of one of them.
    struct KnownPart
    {
        uint64_t serial = 0;
        uint64_t locations = 0;
        uint64_t integers = 0;
    };
    KnownPart known_;
    /// For the key of a serial: a tabled node of its part (or null), whether
    /// the part may have a node in the chain (false only when it has none),
    /// and whether no node of its hash lies before that node. Set by a lookup
    /// that saw the whole chain or found the part and by an insertion; the
    /// removal of the node keeps it exact from the node's alike flag.
    struct LastLookup
    {
        uint64_t serial = 0;
        const Node* node = nullptr;
        bool present = false;
        bool first = true;
    };
    LastLookup lastLookup_;
    mutable uint64_t keySerial_ = 0;
    ZoneProbe plainProbe_;
};

}  // namespace storage

#endif
