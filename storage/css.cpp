#include "storage/css.h"

#include "base/exceptions.h"
#include "dbm/zone_storage.h"

#include <cassert>
#include <stdexcept>
#include <xxhash.h>

namespace storage {

namespace {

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

}  // namespace

CSS::CSS(std::shared_ptr<base::DataAllocator> allocator, std::shared_ptr<DiscreteStorage> discrete, bool compact)
    : counts_(1, 0), discrete_(std::move(discrete)), zones_(makeZoneStorage(std::move(allocator), 0, compact ? 3 : 1))
{
    table_.onRebuiltChain(&CSS::refreshAlikeFlags, this);
}

CSS::~CSS()
{
    // Give every part back to the shared storages; the nodes go with the pool.
    for (std::size_t b = 0; b < table_.bucketCount(); ++b) {
        for (base::BucketNode* n = table_.head(b); n != nullptr; n = n->next) {
            releaseParts(static_cast<Node*>(n));
        }
    }
    table_.clear();
}

uint32_t CSS::nodeHash(uint32_t a, uint32_t b)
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

uint32_t CSS::newColor()
{
    counts_.push_back(0);
    return static_cast<uint32_t>(counts_.size() - 1);
}

CSS::Node* CSS::insert(const Key& key, const dbm::zone_t& zone, uint32_t color, bool withPair)
{
    if (color == 0) {
        return nullptr;
    }
    assert(color < counts_.size());
    const std::size_t bytes = withPair ? sizeof(PairNode) : sizeof(Node);
    auto* node = static_cast<Node*>(pool_.allocate(bytes));
    const DiscreteLayout& layout = discrete_->layout();
    const uint32_t metaHash = hashBytes(key.state.metas, 4 * std::size_t{layout.metaCount});
    const uint32_t zh = zoneHash(zone);
    // A part that a node holds already is referenced once more instead of
    // being encoded and looked up again; the handles are the same.
    const bool known = key.serial != 0 && known_.serial == key.serial;
    node->integers = known ? discrete_->retain(known_.integers)
                           : discrete_->encodeIntegers(key.state.integers, key.integerHash, false).handle;
    node->metas = discrete_->encodeMetas(key.state.metas, metaHash, false).handle;
    node->locations = known ? discrete_->retain(known_.locations)
                            : discrete_->encodeLocations(key.state.locations, key.locationHash, false).handle;
    known_ = KnownPart{key.serial, node->locations, node->integers};
    node->zone = zones_->encode(zone, zh);
    node->rank = key.rank;
    node->colorWord = (color & COLOR_MASK) | REFERENCED | (withPair ? HAS_PAIR : 0);
    if (withPair) {
        auto* pair = static_cast<PairNode*>(node);
        pair->traceHandle = -1;
        pair->keep = 0;
    }
    node->hash = key.nodeHash;
    const std::size_t buckets = table_.bucketCount();
    table_.insert(node);
    // Growing reversed every chain and refreshed the flags on the way. The
    // lookup of the key tells, when it saw the whole chain or a node of the
    // part that is still tabled, whether the part has a node down the chain.
    if (table_.bucketCount() == buckets) {
        if (key.serial != 0 && lastLookup_.serial == key.serial) {
            node->spare = lastLookup_.present ? 1 : 0;
        } else {
            node->spare = 0;
            for (base::BucketNode* n = node->next; n != nullptr; n = n->next) {
                if (static_cast<Node*>(n)->sameDiscretePart(*node)) {
                    node->spare = 1;
                    break;
                }
            }
        }
    }
    lastLookup_ = LastLookup{key.serial, node, true, true};
    ++counts_[color];
    nodeBytes_ += bytes;
    return node;
}

void CSS::forgetKnownPart(const Node* node, bool metasOnly)
{
    if (known_.serial == 0) {
        return;
    }
    // A known handle that the node holds survives when another reference
    // remains. Integers and metas share one table, so a meta handle may be
    // the known integer handle; then the part is dropped.
    const bool locationsGo = !metasOnly && node->locations == known_.locations &&
                             discrete_->isUnique(node->locations);
    const bool integersGo = !metasOnly && node->integers == known_.integers &&
                            discrete_->isUnique(node->integers);
    if (locationsGo || integersGo || (node->metas != 0 && node->metas == known_.integers)) {
        known_.serial = 0;
    }
}

void CSS::releaseParts(Node* node)
{
    forgetKnownPart(node, false);
    discrete_->releaseIntegers(node->integers);
    discrete_->releaseMetas(node->metas);
    discrete_->releaseLocations(node->locations);
    zones_->release(node->zone);
    node->integers = node->metas = node->locations = node->zone = 0;
}

void CSS::remove(Node* node, base::BucketNode** link)
{
    const uint32_t color = node->color();
    assert(color != 0 && counts_[color] > 0);
    --counts_[color];
    if (lastLookup_.node == node) {
        // The part keeps a node only after this one, unless the lookup saw
        // nodes of its hash before it.
        lastLookup_.node = nullptr;
        lastLookup_.present = !lastLookup_.first || node->alikeFollows();
    }
    unlinkNode(node, link);
    nodeBytes_ -= node->hasPair() ? sizeof(PairNode) : sizeof(Node);
    releaseParts(node);
    if (node->referenced()) {
        node->colorWord &= ~COLOR_MASK;
    } else {
        freeNode(node);
    }
}

void CSS::unlinkNode(Node* node, base::BucketNode** link)
{
    // The nearest earlier node of the same part keeps its flag only through
    // the nodes after this one.
    base::BucketNode** at = table_.slot(table_.bucketOf(node->hash));
    Node* previousAlike = nullptr;
    while (*at != nullptr && *at != node) {
        auto* n = static_cast<Node*>(*at);
        if (n->sameDiscretePart(*node)) {
            previousAlike = n;
        }
        at = &n->next;
    }
    if (*at == nullptr) {
        throw std::invalid_argument("node to unlink is not in the bucket table");
    }
    assert(link == nullptr || link == at);
    static_cast<void>(link);
    if (previousAlike != nullptr) {
        previousAlike->spare = node->spare;
    }
    *at = node->next;
    node->next = nullptr;
    table_.decreaseCount();
}

void CSS::refreshAlikeFlags(base::BucketNode* head, void* context)
{
    auto* first = static_cast<Node*>(head);
    auto* second = static_cast<Node*>(first->next);
    if (second == nullptr || second->next == nullptr) {
        first->spare = second != nullptr && second->sameDiscretePart(*first) ? 1 : 0;
        if (second != nullptr) {
            second->spare = 0;
        }
        return;
    }
    std::vector<Node*>& chain = static_cast<CSS*>(context)->chainScratch_;
    chain.clear();
    for (base::BucketNode* n = head; n != nullptr; n = n->next) {
        chain.push_back(static_cast<Node*>(n));
    }
    // From the end of the chain, keeping one node of every part seen.
    std::size_t parts = chain.size();
    for (std::size_t i = chain.size(); i-- > 0;) {
        Node* node = chain[i];
        node->spare = 0;
        for (std::size_t k = parts; k < chain.size(); ++k) {
            if (chain[k]->sameDiscretePart(*node)) {
                node->spare = 1;
                break;
            }
        }
        if (node->spare == 0) {
            // A new part: its node joins the seen ones at the back.
            std::swap(chain[i], chain[--parts]);
        }
    }
}

void CSS::freeNode(Node* node)
{
    assert(node->color() == 0 || !node->referenced());
    pool_.deallocate(node, node->hasPair() ? sizeof(PairNode) : sizeof(Node));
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
    node->colorWord = (node->colorWord & ~COLOR_MASK) | (color & COLOR_MASK);
}

void CSS::recolor(const ColorSet& colors, uint32_t target)
{
    // Lists recolour their colours when they end or are cleared, often with
    // no node left: that costs no walk of the buckets.
    bool any = false;
    for (uint32_t c : colors) {
        any = any || (c < counts_.size() && counts_[c] > 0);
    }
    if (!any) {
        return;
    }
    for (std::size_t b = 0; b < table_.bucketCount(); ++b) {
        base::BucketNode** link = table_.slot(b);
        while (*link != nullptr) {
            auto* node = static_cast<Node*>(*link);
            if (colors.contains(node->color())) {
                if (target == 0) {
                    remove(node, link);
                    continue;
                }
                setColor(node, target);
            }
            link = &node->next;
        }
    }
}

void CSS::releaseMetas(Node* node)
{
    forgetKnownPart(node, true);
    discrete_->releaseMetas(node->metas);
    node->metas = 0;
}

void CSS::decode(const Node* node, const StateView& state, dbm::fed_t& fed)
{
    discrete_->decodeLocations(node->locations, state.locations);
    discrete_->decodeIntegers(node->integers, state.integers);
    discrete_->decodeMetas(node->metas, state.metas);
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

bool CSS::sameDiscrete(const Key& key, const Node* node) const
{
    return discrete_->equalLocations(key.state.locations, node->locations) &&
           discrete_->equalIntegers(key.state.integers, node->integers);
}

CSS::Node* CSS::findFirst(const Key& key, const ColorSet& colors, Iterator& it)
{
    it.colors = colors;
    it.current = nullptr;
    if (known_.serial == key.serial) {
        known_.serial = 0;
    }
    bool hashSeen = false;
    bool hashSeenBefore = false;
    for (base::BucketNode* n = table_.head(table_.bucketOf(key.nodeHash)); n != nullptr; n = n->next) {
        auto* node = static_cast<Node*>(n);
        if (node->hash != key.nodeHash) {
            continue;
        }
        hashSeenBefore = hashSeen;
        hashSeen = true;
        if (!colors.admits(node->color())) {
            continue;
        }
        // The stored zone comes in while the discrete part is compared.
        if (node->zone != 0) {
            __builtin_prefetch(reinterpret_cast<const void*>(node->zone));
        }
        if (sameDiscrete(key, node)) {
            if (key.serial != 0) {
                known_ = KnownPart{key.serial, node->locations, node->integers};
            }
            it.current = node;
            break;
        }
    }
    // What the walk showed about the part's presence in the chain.
    if (it.current != nullptr) {
        lastLookup_ = LastLookup{key.serial, it.current, true, !hashSeenBefore};
    } else {
        lastLookup_ = LastLookup{hashSeen ? 0 : key.serial, nullptr, false, true};
    }
    return it.current;
}

CSS::Node* CSS::findNext(Iterator& it)
{
    const Node* from = it.current;
    if (from == nullptr) {
        return nullptr;
    }
    it.current = nullptr;
    if (!from->alikeFollows()) {
        return nullptr;
    }
    for (base::BucketNode* n = from->next; n != nullptr; n = n->next) {
        auto* node = static_cast<Node*>(n);
        if (n->next != nullptr) {
            __builtin_prefetch(n->next);
        }
        if (node->sameDiscretePart(*from)) {
            if (it.colors.admits(node->color())) {
                it.current = node;
                break;
            }
            if (!node->alikeFollows()) {
                break;
            }
        }
    }
    return it.current;
}

CSS::Node* CSS::enumFirst(const ColorSet& colors, Iterator& it)
{
    it.colors = colors;
    it.current = nullptr;
    for (std::size_t b = 0; b < table_.bucketCount(); ++b) {
        for (base::BucketNode* n = table_.head(b); n != nullptr; n = n->next) {
            auto* node = static_cast<Node*>(n);
            if (colors.admits(node->color())) {
                it.current = node;
                it.bucket = b;
                return node;
            }
        }
    }
    return nullptr;
}

CSS::Node* CSS::enumNext(Iterator& it)
{
    if (it.current == nullptr) {
        return nullptr;
    }
    base::BucketNode* n = it.current->next;
    std::size_t b = table_.bucketOf(it.current->hash);
    it.current = nullptr;
    for (;;) {
        for (; n != nullptr; n = n->next) {
            auto* node = static_cast<Node*>(n);
            if (it.colors.admits(node->color())) {
                it.current = node;
                it.bucket = b;
                return node;
            }
        }
        if (++b >= table_.bucketCount()) {
            return nullptr;
        }
        n = table_.head(b);
    }
}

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

bool CSS::checkInclusion(const Key& key, dbm::fed_t& fed, const ColorSet& removable, const ColorSet& compared)
{
    Iterator it;
    Node* node = findFirst(key, compared, it);
    if (node == nullptr) {
        return false;
    }
    probes_.clear();
    const dbm::fed_rep_t& rep = fed.makeUnique();
    for (const dbm::zone_link_t* cell = rep.head; cell != nullptr; cell = cell->next) {
        probes_.push_back(CellProbe{cell, ZoneProbe{}});
        probes_.back().probe.zone = &cell->zone;
        zones_->prepareProbe(probes_.back().probe);
    }
    while (node != nullptr) {
        Node* next = findNext(it);
        // The next stored zone is read while this one is compared.
        if (next != nullptr && next->zone != 0) {
            __builtin_prefetch(reinterpret_cast<const void*>(next->zone));
        }
        const int r = relateWithProbes(fed, key.rank, node, true);
        if (r == 1 && removable.contains(node->color())) {
            remove(node);
        } else if (r == 2) {
            return true;
        }
        node = next;
    }
    return false;
}

}  // namespace storage
