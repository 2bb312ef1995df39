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

/// Applies a zone operation to every zone that reports emptiness through its
/// result, dropping the cells of zones that became empty.
template <typename Operation>
void dropEmptied(zone_list_t& list, Operation&& operation)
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

}  // namespace dbm::detail

#endif
