// Set operations on federations: union with pruning by inclusion,
// subtraction, intersection, exact inclusion, merging into convex hulls, and
// the bound and point queries.

#include "dbm/fed.h"

#include "dbm/fed_lists.h"
#include "dbm/scratch.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace dbm {

using detail::dropCell;
using detail::ScopedList;

namespace {

/// Drops the zones included in raw; false when some zone includes raw.
bool pruneList(zone_list_t& list, const raw_bound_t* raw, uint32_t dim)
{
    bool needed = true;
    zone_link_t** link = &list.head;
    while (*link != nullptr) {
        const relation_t relation = dbm_compare((*link)->zone.getMatrix(), raw, dim);
        if (relation == RELATION_SUPERSET) {
            // Keep scanning: zones inside raw still go.
            needed = false;
        } else if ((relation & RELATION_SUBSET) != 0) {
            dropCell(list, link);
            continue;
        }
        link = &(*link)->next;
    }
    return needed;
}

/// Adds a stored zone in front unless a zone includes it, dropping the zones
/// it includes.
void addPruned(zone_list_t& list, const zone_t& zone, uint32_t dim)
{
    if (pruneList(list, zone.getMatrix(), dim)) {
        detail::pushCell(list, newZoneLink(zone, nullptr));
    }
}

}  // namespace

// ---- Union ----

bool fed_t::pruneForAdd(const raw_bound_t* raw, uint32_t dim)
{
    return pruneList(makeUnique(), raw, dim);
}

fed_t& fed_t::operator|=(const fed_t& other)
{
    if (sameRep(other) || other.isEmpty()) {
        return *this;
    }
    if (isEmpty()) {
        *this = other;
        return *this;
    }
    assert(other.getDimension() == getDimension());
    const fed_t argument = other;
    fed_rep_t& rep = makeUnique();
    for (const zone_t& zone : argument) {
        addPruned(rep, zone, rep.dim);
    }
    return *this;
}

fed_t& fed_t::operator|=(const zone_t& zone)
{
    if (isEmpty()) {
        return *this = zone;
    }
    if (zone.isEmpty()) {
        return *this;
    }
    assert(zone.getDimension() == getDimension());
    const zone_t argument = zone;
    addPruned(makeUnique(), argument, getDimension());
    return *this;
}

// ---- Subtraction ----

namespace {

/// Subtracts the matrix B from every zone that meets it; `edgesOf` gives
/// B's edges (bits, count) on first need. The pieces of each split zone are
/// pruned against the zones kept so far and joined walking the shorter list.
template <typename EdgesOf>
void subtractFromList(zone_list_t& list, const raw_bound_t* B, uint32_t dim, EdgesOf&& edgesOf)
{
    ScopedList rest;
    rest.head = list.head;
    rest.count = list.count;
    list.head = nullptr;
    list.count = 0;
    ScopedList kept;
    const uint32_t* graph = nullptr;
    uint64_t edges = 0;
    while (rest.head != nullptr) {
        zone_link_t* cell = rest.head;
        rest.head = cell->next;
        --rest.count;
        if (!dbm_may_intersect(cell->zone.getMatrix(), B, dim)) {
            detail::pushCell(kept, cell);
            continue;
        }
        if (graph == nullptr) {
            graph = edgesOf(edges);
        }
        if (edges == 0) {
            // No edge bounds anything: B covers every zone.
            freeZoneLink(cell);
            continue;
        }
        ScopedList pieces;
        subtractDBMFromZone(pieces, cell, B, dim, graph, edges);
        kept.removeMutuallyIncluded(pieces);
        detail::joinShorterFirst(kept, pieces);
    }
    const zone_list_t result = kept.take();
    list.count = result.count;
    list.head = result.head;
}

}  // namespace

void zone_list_t::subtractZone(const zone_t& zone)
{
    if (zone.isEmpty()) {
        return;
    }
    const uint32_t dim = zone.getDimension();
    if (dim < 2) {
        releaseAll();
        return;
    }
    // Held here, since the zone may be one of the cells given back below.
    const zone_t subtracted = zone;
    subtractFromList(*this, subtracted.getMatrix(), dim,
                     [&](uint64_t& edges) { return subtracted.minGraph(edges); });
}

void zone_list_t::subtractRaw(const raw_bound_t* raw, uint32_t dim)
{
    if (dim < 2) {
        releaseAll();
        return;
    }
    detail::ScratchArray<uint32_t, 32> bits(graphWords(dim));
    subtractFromList(*this, raw, dim, [&](uint64_t& edges) {
        edges = dbm_minimal_graph(raw, dim, bits.data());
        edges = dbm_drop_zero_lower_edges(raw, dim, bits.data(), edges);
        return bits.data();
    });
}

fed_t& fed_t::operator-=(const zone_t& zone)
{
    if (isEmpty() || zone.isEmpty()) {
        return *this;
    }
    assert(zone.getDimension() == getDimension());
    if (getDimension() == 1) {
        clear();
        return *this;
    }
    makeUnique().subtractZone(zone);
    return *this;
}

fed_t& fed_t::operator-=(const fed_t& other)
{
    if (sameRep(other)) {
        clear();
        return *this;
    }
    if (other.size() == 1) {
        return *this -= other.front();
    }
    if (isEmpty() || other.isEmpty()) {
        return *this;
    }
    assert(other.getDimension() == getDimension());
    const fed_t argument = other;
    fed_rep_t& rep = makeUnique();
    for (const zone_t& zone : argument) {
        rep.subtractZone(zone);
        if (rep.count == 0) {
            break;
        }
    }
    return *this;
}

// ---- Intersection ----

namespace {

/// An intersection with an empty argument, or of an empty federation, needs
/// no zone: the federation ends empty. True when that settled it.
bool settledByEmptiness(fed_t& fed, bool argumentEmpty)
{
    if (argumentEmpty) {
        fed.clear();
    }
    return fed.isEmpty();
}

}  // namespace

fed_t& fed_t::operator&=(const zone_t& zone)
{
    if (settledByEmptiness(*this, zone.isEmpty())) {
        return *this;
    }
    assert(zone.getDimension() == getDimension());
    fed_rep_t& rep = makeUnique();
    rep.intersectZone(zone);
    rep.reduceByHulls(rep.dim);
    return *this;
}

fed_t& fed_t::operator&=(const raw_bound_t* raw)
{
    if (isEmpty()) {
        return *this;
    }
    fed_rep_t& rep = makeUnique();
    rep.intersectRaw(raw, rep.dim);
    rep.reduceByHulls(rep.dim);
    return *this;
}

fed_t& fed_t::operator&=(const fed_t& other)
{
    if (sameRep(other) || settledByEmptiness(*this, other.isEmpty())) {
        return *this;
    }
    assert(other.getDimension() == getDimension());
    intersectWith(other);
    return *this;
}

void fed_t::intersectWith(const fed_t& other)
{
    const fed_t argument = other;
    fed_rep_t& rep = makeUnique();
    const uint32_t dim = rep.dim;
    if (argument.size() == 1) {
        rep.intersectZone(argument.front());
        rep.mergeByHulls(dim, 0, 0);
        return;
    }
    // The parts of the further zones are collected first, each batch merged
    // against those before it; the first zone then works on the list itself.
    ScopedList parts;
    for (auto zone = ++argument.begin(); zone != argument.end(); ++zone) {
        ScopedList copy;
        copy.head = copyZoneLinks(rep.head, nullptr);
        copy.count = rep.count;
        copy.intersectZone(*zone);
        const uint64_t before = parts.count;
        detail::appendList(parts, copy);
        parts.mergeByHulls(dim, before, 0);
    }
    rep.intersectZone(argument.front());
    const uint64_t partCount = parts.count;
    detail::prependList(rep, parts);
    rep.mergeByHulls(dim, partCount, 0);
}

// ---- Inclusion ----

bool zone_t::coveredBy(const fed_t& fed) const
{
    if (isEmpty()) {
        return true;
    }
    if (fed.isEmpty()) {
        return false;
    }
    assert(fed.getDimension() == getDimension());
    if (fed.someZoneContains(getMatrix())) {
        return true;
    }
    if (fed.size() == 1) {
        return false;
    }
    fed_t rest(*this);
    rest -= fed;
    return rest.isEmpty();
}

bool fed_t::coveredBy(const fed_t& other) const
{
    if (isEmpty() || sameRep(other)) {
        return true;
    }
    if (other.isEmpty()) {
        return false;
    }
    if (size() == 1) {
        return front().coveredBy(other);
    }
    if (insideRaw(other.front().getMatrix())) {
        return true;
    }
    if (other.size() == 1) {
        return false;
    }
    fed_t rest = *this;
    rest -= other;
    return rest.isEmpty();
}

relation_t fed_t::compareExact(const fed_t& other) const
{
    if (sameRep(other)) {
        return RELATION_EQUAL;
    }
    if (getDimension() != other.getDimension()) {
        return RELATION_DIFFERENT;
    }
    return (coveredBy(other) ? RELATION_SUBSET : 0) | (other.coveredBy(*this) ? RELATION_SUPERSET : 0);
}

// ---- Merging by hulls ----

namespace {

/// The similarity count: the clocks with a pair of equal bounds, and one
/// more in dimension 2.
bool similarEnough(const detail::PairScan& scan, uint32_t dim, int mode)
{
    const uint32_t similarity = scan.similarClocks + (dim == 2 ? 1 : 0);
    return mode == 0 ? similarity + 2 >= dim : similarity != 0;
}

/// Whether the hull H of R and S adds no point that the mode does not
/// accept: H minus R inside S, or covered by the other zones of the list.
bool hullAcceptable(const zone_list_t& list, const zone_link_t* r, const zone_link_t* s, const zone_t& hull,
                    uint32_t dim, int mode)
{
    fed_t added(hull);
    added -= r->zone;
    if (added.isEmpty() || added.insideRaw(s->zone.getMatrix())) {
        return true;
    }
    if (mode == 0) {
        return false;
    }
    added -= s->zone;
    for (const zone_link_t* t = list.head; t != nullptr; t = t->next) {
        if (t == r || t == s) {
            continue;
        }
        if (mode == 1) {
            added.pruneForAdd(t->zone.getMatrix(), dim);
        } else {
            added -= t->zone;
        }
        if (added.isEmpty()) {
            return true;
        }
    }
    return false;
}

}  // namespace

void zone_list_t::mergeByHulls(uint32_t dim, uint64_t skip, int mode)
{
    if (count < 2) {
        return;
    }
    zone_link_t** rLink = &head;
    for (uint64_t k = 0; k < skip && *rLink != nullptr; ++k) {
        rLink = &(*rLink)->next;
    }
    if (*rLink == nullptr) {
        return;
    }
    if (dim == 1) {
        // All zones of dimension 1 are equal: one stays.
        if (rLink == &head) {
            rLink = &head->next;
        }
        while (*rLink != nullptr) {
            dropCell(*this, rLink);
        }
        return;
    }
    while (*rLink != nullptr) {
        bool rDropped = false;
        zone_link_t** sLink = &head;
        while (*sLink != *rLink) {
            zone_link_t* s = *sLink;
            zone_link_t* r = *rLink;
            const detail::PairScan scan = detail::scanPair(r->zone.getMatrix(), s->zone.getMatrix(), dim);
            if (scan.apart) {
                sLink = &s->next;
                continue;
            }
            if (scan.rInsideS) {
                dropCell(*this, rLink);
                rDropped = true;
                break;
            }
            bool dropS = scan.sInsideR;
            bool merged = false;
            if (!dropS && similarEnough(scan, dim, mode)) {
                zone_t hull = r->zone;
                hull.hullWith(s->zone);
                if (hullAcceptable(*this, r, s, hull, dim, mode)) {
                    r->zone = std::move(hull);
                    dropS = true;
                    merged = true;
                }
            }
            if (!dropS) {
                sLink = &s->next;
                continue;
            }
            // R's link lives in S when S is R's predecessor.
            const bool predecessor = s->next == r;
            dropCell(*this, sLink);
            if (predecessor) {
                rLink = sLink;
            }
            if (merged) {
                sLink = &head;
            }
        }
        if (!rDropped) {
            rLink = &(*rLink)->next;
        }
    }
}

void fed_t::appendAndMerge(fed_t& other)
{
    if (&other == this || other.isEmpty()) {
        return;
    }
    assert(other.getDimension() == getDimension());
    const uint64_t before = size();
    fed_rep_t& rep = makeUnique();
    detail::appendList(rep, other.makeUnique());
    rep.mergeByHulls(rep.dim, before, 0);
}

// ---- Bound and point queries ----

bool fed_t::admits(uint32_t i, uint32_t j, raw_bound_t c) const
{
    return std::any_of(begin(), end(), [&](const zone_t& zone) {
        return c >= zone.bound(i, j) || boundNegation(c) < zone.bound(j, i);
    });
}

bool fed_t::someBoundLooserThan(uint32_t i, uint32_t j, raw_bound_t c) const
{
    return std::any_of(begin(), end(), [&](const zone_t& zone) { return zone.boundLooserThan(i, j, c); });
}

bool fed_t::someZoneUnboundedAbove() const
{
    const uint32_t dim = getDimension();
    return std::any_of(begin(), end(),
                       [&](const zone_t& zone) { return dbm_no_upper_bounds(zone.getMatrix(), dim); });
}

bool fed_t::containsPoint(const double* values, uint32_t dim) const
{
    return std::any_of(begin(), end(), [&](const zone_t& zone) { return zone.containsPoint(values, dim); });
}

raw_bound_t fed_t::maxUpperBoundRaw(uint32_t c) const
{
    raw_bound_t best = std::numeric_limits<raw_bound_t>::min();
    for (const zone_t& zone : *this) {
        best = std::max(best, zone.bound(c, 0));
    }
    return best;
}

raw_bound_t fed_t::maxLowerBoundRaw(uint32_t c) const
{
    raw_bound_t best = std::numeric_limits<raw_bound_t>::min();
    for (const zone_t& zone : *this) {
        best = std::max(best, zone.bound(0, c));
    }
    return best;
}

void fed_t::pickValuation(double* values, uint32_t dim, const uint8_t* freeClocks) const
{
    if (isEmpty()) {
        throw std::out_of_range("No clock valuation for empty federations");
    }
    front().pickValuation(values, dim, freeClocks);
}

void fed_t::relaxColumn(uint32_t c)
{
    detail::forEachZone(makeUnique(), [&](zone_t& zone) { zone.relaxColumn(c); });
}

void fed_t::exchangeClocks(uint32_t a, uint32_t b)
{
    detail::forEachZone(makeUnique(), [&](zone_t& zone) { zone.swapClocks(a, b); });
}

}  // namespace dbm
