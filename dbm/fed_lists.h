#ifndef ZORVEL_DBM_FED_LISTS_H
#define ZORVEL_DBM_FED_LISTS_H

// Helpers of the federation code for walking and editing zone lists; not part
// of the zone library's interface.

#include "dbm/fed.h"

namespace dbm::detail {

/// A temporary list that gives its cells back when it goes out of scope, so
/// that an exception in the middle of an operation loses nothing.
struct ScopedList : zone_list_t
{
    ScopedList() = default;
    ScopedList(const ScopedList&) = delete;
    ScopedList& operator=(const ScopedList&) = delete;
    ~ScopedList() { releaseAll(); }

    /// Hands the cells over to the caller; the list becomes empty.
    zone_list_t take()
    {
        zone_list_t list = *this;
        count = 0;
        head = nullptr;
        return list;
    }
};

/// Removes the cell *link points at, returning it to the pool; *link then
/// points at its successor.
inline void dropCell(zone_list_t& list, zone_link_t** link) noexcept
{
    zone_link_t* cell = *link;
    *link = cell->next;
    freeZoneLink(cell);
    --list.count;
}

/// Moves every cell of `from` behind the last cell of `into`.
inline void appendList(zone_list_t& into, zone_list_t& from) noexcept
{
    if (from.head == nullptr) {
        return;
    }
    *into.end() = from.head;
    into.count += from.count;
    from.head = nullptr;
    from.count = 0;
}

/// Moves every cell of `from` in front of those of `into`.
inline void prependList(zone_list_t& into, zone_list_t& from) noexcept
{
    if (from.head == nullptr) {
        return;
    }
    *from.end() = into.head;
    into.head = from.head;
    into.count += from.count;
    from.head = nullptr;
    from.count = 0;
}

/// Puts one cell in front of a list.
inline void pushCell(zone_list_t& list, zone_link_t* cell) noexcept
{
    cell->next = list.head;
    list.head = cell;
    ++list.count;
}

/// Joins two lists by walking only the shorter one: the longer one follows
/// it. `into` receives the result, `from` ends empty.
inline void joinShorterFirst(zone_list_t& into, zone_list_t& from) noexcept
{
    if (from.count < into.count) {
        prependList(into, from);
    } else {
        appendList(into, from);
    }
}

/// Applies an operation to every zone, dropping the cells of the zones for
/// which it returns false (a zone it emptied, or one not to keep).
template <typename Operation>
void filterZones(zone_list_t& list, Operation&& operation)
{
    zone_link_t** link = &list.head;
    while (*link != nullptr) {
        if (operation((*link)->zone)) {
            link = &(*link)->next;
        } else {
            dropCell(list, link);
        }
    }
}

/// Applies a zone operation that cannot empty a zone to every zone.
template <typename Operation>
void forEachZone(zone_list_t& list, Operation&& operation)
{
    for (zone_link_t* cell = list.head; cell != nullptr; cell = cell->next) {
        operation(cell->zone);
    }
}

/// The running intersection of a series of federations: the first is taken
/// whole (part may be left with any value).
inline void intersectSeries(fed_t& total, fed_t& part, bool first)
{
    if (first) {
        total.swap(part);
    } else {
        total &= part;
    }
}

/// What one scan of a candidate R against an earlier zone S found.
struct PairScan
{
    bool apart;
    bool rInsideS;
    bool sInsideR;
    /// Clocks i with some k < i where both bounds of the pair (i, k) agree.
    uint32_t similarClocks;
};

/// Opposite bounds a (on x_k - x_i) and b (on x_i - x_k) leave the zones
/// apart: both strict and summing to at most 0, both non-strict and below 0,
/// mixed and at most -1, so zones touching at a boundary that one side
/// includes still count as connected.
inline bool boundsApart(raw_bound_t a, raw_bound_t b)
{
    return a != RAW_INF && b != RAW_INF && int64_t{a} + b <= (a & b & 1);
}

/// The pair scan of merging: R against S over the pairs (i, k), k < i,
/// stopping at the first pair that shows them apart.
inline PairScan scanPair(const raw_bound_t* R, const raw_bound_t* S, uint32_t dim)
{
    PairScan scan{false, true, true, 0};
    for (uint32_t i = 1; i < dim; ++i) {
        bool similarClock = false;
        for (uint32_t k = 0; k < i; ++k) {
            const raw_bound_t rik = R[entryIndex(dim, i, k)];
            const raw_bound_t rki = R[entryIndex(dim, k, i)];
            const raw_bound_t sik = S[entryIndex(dim, i, k)];
            const raw_bound_t ski = S[entryIndex(dim, k, i)];
            if (boundsApart(ski, rik) || boundsApart(rki, sik)) {
                scan.apart = true;
                return scan;
            }
            scan.rInsideS = scan.rInsideS && rik <= sik && rki <= ski;
            scan.sInsideR = scan.sInsideR && sik <= rik && ski <= rki;
            similarClock = similarClock || (rik == sik && rki == ski);
        }
        scan.similarClocks += similarClock ? 1 : 0;
    }
    return scan;
}

}  // namespace dbm::detail

#endif
