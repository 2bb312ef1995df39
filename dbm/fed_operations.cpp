// The zone operations applied to every zone of a federation, hulls, and the
// zone-wise queries. None of them merges or reduces the federation afterwards.

#include "dbm/fed.h"

#include "base/int_array.h"
#include "dbm/fed_lists.h"
#include "dbm/scratch.h"
#include "dbm/transform.h"

#include <algorithm>

namespace dbm {

using detail::filterZones;
using detail::forEachZone;

// ---- Setting and hulls ----

void fed_t::setOrigin()
{
    const uint32_t dim = getDimension();
    // The size test comes first because front() needs a zone to exist. A single zone whose dim *
    // dim entries all equal LE_ZERO already is the origin, so returning here leaves the
    // representation untouched.
    if (size() == 1 && base::anyIntDiffers(front().getMatrix(), std::size_t{dim} * dim, LE_ZERO) == 0) {
        return;
    }
    zone_t origin = zone_t::empty(dim);
    origin.setOrigin();
    assignZone(origin);
}

void fed_t::setUnconstrained()
{
    const uint32_t dim = getDimension();
    if (size() == 1 && dbm_is_unconstrained(front().getMatrix(), dim)) {
        return;
    }
    zone_t all = zone_t::empty(dim);
    all.setUnconstrained();
    assignZone(all);
}

namespace {

/// The single zone of a federation of at most one zone absorbs a stored zone.
void absorb(fed_t& fed, const zone_t& zone)
{
    // Only the head cell is widened below, so callers must first bring the federation down to at
    // most one zone, which they do with hullIfSeveral().
    if (fed.isEmpty()) {
        fed.assignZone(zone);
    } else {
        fed.makeUnique().head->zone.hullWith(zone);
    }
}

}  // namespace

// Replaces this federation by one convex hull over both. This side is collapsed even when the
// argument is empty, so at most one zone is left on either path.
void fed_t::hullWith(const fed_t& other)
{
    // Held here, since hull() may give back the cells of this very federation.
    const fed_t argument = other;
    hullIfSeveral();
    if (argument.isEmpty()) {
        return;
    }
    // The argument's hull is gathered in a zone of its own and absorbed in one step, so an empty
    // federation can simply take it over.
    zone_t hull = argument.front();
    for (auto zone = ++argument.begin(); zone != argument.end(); ++zone) {
        hull.hullWith(*zone);
    }
    absorb(*this, hull);
}

void fed_t::hullWith(const zone_t& zone)
{
    // The reference may name a zone stored in this very federation, whose cell hullIfSeveral() may
    // give back, so the zone is held first.
    const zone_t argument = zone;
    hullIfSeveral();
    if (!argument.isEmpty()) {
        absorb(*this, argument);
    }
}

void fed_t::hullWith(const raw_bound_t* raw)
{
    hullIfSeveral();
    if (isEmpty()) {
        *this = raw;
    } else {
        makeUnique().head->zone.hullWith(raw);
    }
}

// Keeps the present zones and puts a widened copy of each in front of them, except where closing
// shows the copy to be empty.
void fed_t::addWidened()
{
    if (isEmpty()) {
        return;
    }
    const uint32_t dim = getDimension();
    fed_rep_t& rep = makeUnique();
    detail::ScopedList widened;
    zone_link_t** tail = &widened.head;
    // The copies collect in a list of their own, so this walk meets only the original zones. If
    // newZoneLink() throws, rep still has its old cells and ScopedList returns those built so far.
    for (const zone_link_t* cell = rep.head; cell != nullptr; cell = cell->next) {
        zone_t zone = cell->zone;
        zone.widenBounds();
        // Widening moves bounds independently; closing again keeps the
        // federation's zones canonical.
        if (!dbm_close_all(zone.getWritable(), dim)) {
            continue;
        }
        *tail = newZoneLink(zone, nullptr);
        tail = &(*tail)->next;
        // prependList() adds this count to the federation's, so it has to keep pace with the cells
        // linked here.
        ++widened.count;
    }
    // Prepending walks only the widened list to find its end and leaves it empty, so its
    // destructor has nothing to release.
    detail::prependList(rep, widened);
}

void fed_t::zoneAboveLowerBounds(zone_t& out, const int32_t* values) const
{
    const uint32_t dim = getDimension();
    out.setStrictlyAbove(values, dim);
    if (dim < 2 || isEmpty()) {
        return;
    }
    raw_bound_t* W = out.getWritable();
    for (const zone_t& zone : *this) {
        const raw_bound_t* Z = zone.getMatrix();
        for (uint32_t j = 1; j < dim; ++j) {
            // Row 0 bounds x_0 - x_j, the negated lower bound of clock j, so the minimum selects
            // the largest lower bound. For x_j >= 3, stored as -5, and x_j > 5, stored as -10, the
            // minimum -10 keeps x_j > 5.
            W[j] = std::min(W[j], Z[j]);
        }
    }
}

// ---- Constraints ----

bool fed_t::fixClock(uint32_t c, int32_t v)
{
    filterZones(makeUnique(), [&](zone_t& zone) { return zone.fixClock(c, v); });
    return !isEmpty();
}

// Zones for which constrain() returns false lose their cells, so the final isEmpty() tells whether
// any zone survived the constraint.
bool fed_t::addConstraint(uint32_t i, uint32_t j, raw_bound_t b)
{
    filterZones(makeUnique(), [&](zone_t& zone) { return zone.constrain(i, j, b); });
    return !isEmpty();
}

bool fed_t::addConstraints(const diff_constraint_t* constraints, std::size_t n)
{
    if (n == 1) {
        return addConstraint(constraints[0]);
    }
    filterZones(makeUnique(), [&](zone_t& zone) { return zone.constrainAll(constraints, n); });
    return !isEmpty();
}

bool fed_t::addConstraintsMapped(const uint32_t* table, const diff_constraint_t* constraints, std::size_t n)
{
    filterZones(makeUnique(), [&](zone_t& zone) { return zone.constrainAllMapped(table, constraints, n); });
    return !isEmpty();
}

// This changes the federation: zones for which restrictToClockAxis() fails are dropped, and the
// others stay restricted after the call.
int32_t fed_t::maxOnClockAxis(uint32_t c)
{
    filterZones(makeUnique(), [&](zone_t& zone) { return zone.restrictToClockAxis(c); });
    // The answer is also 0 when no zone survives. Strictness is not reported: x_c <= 7 and x_c < 7
    // both give 7.
    int32_t best = 0;
    for (const zone_t& zone : *this) {
        best = std::max(best, boundConstant(zone.bound(c, 0)));
    }
    return best;
}

// ---- Delay, past, freeing and updates ----

void fed_t::future()
{
    // Letting time pass only relaxes upper bounds, so no zone can become empty and forEachZone()
    // is enough. futureWithin() may fail for a zone and therefore goes through filterZones().
    forEachZone(makeUnique(), [](zone_t& zone) { zone.future(); });
}

bool fed_t::futureWithin(const uint32_t* clocks, const raw_bound_t* bounds, uint32_t m)
{
    filterZones(makeUnique(), [&](zone_t& zone) { return zone.futureWithin(clocks, bounds, m); });
    return !isEmpty();
}

void fed_t::futureStopped(const uint32_t* stopped)
{
    // A null array means that no clock is stopped, which is the ordinary delay.
    if (stopped == nullptr) {
        future();
        return;
    }
    forEachZone(makeUnique(), [&](zone_t& zone) { zone.futureStopped(stopped); });
}

void fed_t::past()
{
    forEachZone(makeUnique(), [](zone_t& zone) { zone.past(); });
}

void fed_t::pastStopped(const uint32_t* stopped)
{
    if (stopped == nullptr) {
        past();
        return;
    }
    forEachZone(makeUnique(), [&](zone_t& zone) { zone.pastStopped(stopped); });
}

void fed_t::unconstrainClock(uint32_t c)
{
    forEachZone(makeUnique(), [&](zone_t& zone) { zone.unconstrainClock(c); });
}

void fed_t::freeUpperBound(uint32_t c)
{
    forEachZone(makeUnique(), [&](zone_t& zone) { zone.freeUpperBound(c); });
}

void fed_t::freeLowerBound(uint32_t c)
{
    forEachZone(makeUnique(), [&](zone_t& zone) { zone.freeLowerBound(c); });
}

void fed_t::keepLowerBounds()
{
    forEachZone(makeUnique(), [](zone_t& zone) { zone.keepLowerBounds(); });
}

void fed_t::keepUpperBounds()
{
    forEachZone(makeUnique(), [](zone_t& zone) { zone.keepUpperBounds(); });
}

void fed_t::assignClock(uint32_t c, int32_t v)
{
    forEachZone(makeUnique(), [&](zone_t& zone) { zone.assignClock(c, v); });
}

void fed_t::assignClockFromClock(uint32_t dst, uint32_t src)
{
    // Returning before makeUnique() leaves the representation alone when there is nothing to
    // change.
    if (dst == src) {
        return;
    }
    forEachZone(makeUnique(), [&](zone_t& zone) { zone.assignClockFromClock(dst, src); });
}

void fed_t::shiftClock(uint32_t c, int32_t k)
{
    if (k == 0) {
        return;
    }
    const uint32_t dim = getDimension();
    forEachZone(makeUnique(), [&](zone_t& zone) { dbm_shift_clock(zone.getWritable(), dim, c, k); });
}

void fed_t::update(uint32_t dst, uint32_t src, int32_t k)
{
    // Performs dst := src + k by the narrowest operation: without an offset it is a copy, which
    // itself ignores dst == src, and with equal clocks it is a shift. Only the remaining case
    // needs both clocks and the offset.
    if (k == 0) {
        assignClockFromClock(dst, src);
    } else if (dst == src) {
        shiftClock(dst, k);
    } else {
        forEachZone(makeUnique(), [&](zone_t& zone) { zone.assignClockFromClockPlus(dst, src, k); });
    }
}

// ---- Queries ----

bool fed_t::someZoneStartsAtZero() const
{
    return std::any_of(begin(), end(), [](const zone_t& zone) { return zone.startsAtZero(); });
}

bool fed_t::someZoneHasNoFixedClock() const
{
    return std::any_of(begin(), end(), [](const zone_t& zone) { return zone.hasNoFixedClock(); });
}

bool fed_t::insideZone(const zone_t& zone) const
{
    // The empty federation lies inside any zone, even an empty one, so this test has to precede
    // the one on the argument.
    if (isEmpty()) {
        return true;
    }
    return !zone.isEmpty() && insideRaw(zone.getMatrix());
}

bool fed_t::insideRaw(const raw_bound_t* raw) const
{
    const uint32_t dim = getDimension();
    // This is exact, not an approximation: a union lies inside a set just when each of its members
    // does.
    return std::all_of(begin(), end(), [&](const zone_t& z) { return dbm_included_in(z.getMatrix(), raw, dim); });
}

bool fed_t::someZoneContains(const zone_t& zone) const
{
    if (zone.isEmpty()) {
        return true;
    }
    return someZoneContains(zone.getMatrix());
}

// True proves that the federation covers raw, but false does not disprove it. On one clock, [0, 4]
// is covered by [0, 2] and [2, 4] together, yet neither contains it, so the answer is false.
bool fed_t::someZoneContains(const raw_bound_t* raw) const
{
    const uint32_t dim = getDimension();
    return std::any_of(begin(), end(), [&](const zone_t& z) { return dbm_included_in(raw, z.getMatrix(), dim); });
}

relation_t fed_t::relation(const zone_t& zone) const
{
    if (zone.getDimension() != getDimension()) {
        return RELATION_DIFFERENT;
    }
    if (zone.isEmpty()) {
        return isEmpty() ? RELATION_EQUAL : RELATION_SUPERSET;
    }
    return relation(zone.getMatrix());
}

relation_t fed_t::relation(const raw_bound_t* raw, uint32_t dim) const
{
    return dim == getDimension() ? relation(raw) : RELATION_DIFFERENT;
}

relation_t fed_t::relation(const raw_bound_t* raw) const
{
    const uint32_t dim = getDimension();
    // The answer for an empty federation takes raw to be non-empty; the overload for zones sorts
    // out empty arguments before it calls this one.
    if (isEmpty()) {
        return RELATION_SUBSET;
    }
    if (size() == 1) {
        return dbm_compare(front().getMatrix(), raw, dim);
    }
    bool allInside = true;
    bool someContains = false;
    for (const zone_t& zone : *this) {
        const relation_t r = dbm_compare(zone.getMatrix(), raw, dim);
        allInside = allInside && (r & RELATION_SUBSET) != 0;
        someContains = someContains || (r & RELATION_SUPERSET) != 0;
        // Neither flag can change any more: allInside cannot become true again, nor someContains
        // false.
        if (!allInside && someContains) {
            break;
        }
    }
    return (allInside ? RELATION_SUBSET : 0) | (someContains ? RELATION_SUPERSET : 0);
}

relation_t fed_t::relationExact(const zone_t& zone) const
{
    if (zone.getDimension() != getDimension()) {
        return RELATION_DIFFERENT;
    }
    if (zone.isEmpty()) {
        return isEmpty() ? RELATION_EQUAL : RELATION_SUPERSET;
    }
    // Unlike relation(), the superset side asks whether the zones cover the argument jointly. For
    // [0, 2] and [2, 4] against [0, 4], relation() yields only RELATION_SUBSET, while this yields
    // both flags.
    return (insideRaw(zone.getMatrix()) ? RELATION_SUBSET : 0) | (zone.coveredBy(*this) ? RELATION_SUPERSET : 0);
}

relation_t fed_t::compareByZones(const fed_t& other) const
{
    if (sameRep(other)) {
        return RELATION_EQUAL;
    }
    if (getDimension() != other.getDimension()) {
        return RELATION_DIFFERENT;
    }
    if (isEmpty()) {
        return other.isEmpty() ? RELATION_EQUAL : RELATION_SUBSET;
    }
    if (other.isEmpty()) {
        return RELATION_SUPERSET;
    }
    if (other.size() == 1) {
        return relation(other.front().getMatrix());
    }
    const uint32_t dim = getDimension();
    // Per zone: whether it is known to lie in some zone of the other side.
    detail::ScratchArray<bool, 64> mineInside(size());
    detail::ScratchArray<bool, 64> theirsInside(other.size());
    // The flags are only ever switched on in the loops below, so they have to start as false.
    std::fill_n(mineInside.data(), size(), false);
    std::fill_n(theirsInside.data(), other.size(), false);
    std::size_t p = 0;
    for (const zone_t& a : *this) {
        std::size_t q = 0;
        for (const zone_t& b : other) {
            // Once both zones of a pair have found a container, comparing them can teach nothing
            // new.
            if (!(mineInside[p] && theirsInside[q])) {
                const relation_t r = dbm_compare(a.getMatrix(), b.getMatrix(), dim);
                mineInside[p] = mineInside[p] || (r & RELATION_SUBSET) != 0;
                theirsInside[q] = theirsInside[q] || (r & RELATION_SUPERSET) != 0;
            }
            ++q;
        }
        ++p;
    }
    // Each zone needs one single container on the other side, so this is sufficient for inclusion
    // but not necessary. With [0, 4] here and [0, 2], [2, 4] there, superset holds and subset does
    // not, although both unions are equal.
    const bool subset = std::all_of(mineInside.data(), mineInside.data() + size(), [](bool b) { return b; });
    const bool superset =
        std::all_of(theirsInside.data(), theirsInside.data() + other.size(), [](bool b) { return b; });
    return (subset ? RELATION_SUBSET : 0) | (superset ? RELATION_SUPERSET : 0);
}

bool fed_t::overlaps(const fed_t& other) const
{
    // This has to precede the test for a shared representation, since an empty federation does not
    // overlap even itself.
    if (isEmpty() || other.isEmpty()) {
        return false;
    }
    if (sameRep(other)) {
        return true;
    }
    const uint32_t dim = getDimension();
    for (const zone_t& a : *this) {
        for (const zone_t& b : other) {
            if (dbm_may_intersect(a.getMatrix(), b.getMatrix(), dim)) {
                return true;
            }
        }
    }
    return false;
}

bool fed_t::intersects(const zone_t& zone) const
{
    return !zone.isEmpty() && intersects(zone.getMatrix());
}

bool fed_t::intersects(const raw_bound_t* raw) const
{
    const uint32_t dim = getDimension();
    return std::any_of(begin(), end(), [&](const zone_t& z) { return dbm_may_intersect(z.getMatrix(), raw, dim); });
}

// Gives -CONST_INF for an empty federation, CONST_INF when no zone has a finite difference, and
// otherwise the largest finite one.
int32_t fed_t::maxDifferenceToUpper(uint32_t c) const
{
    if (isEmpty()) {
        return -CONST_INF;
    }
    bool found = false;
    int32_t best = 0;
    for (const zone_t& zone : *this) {
        const int32_t difference = zone.maxDifferenceToUpper(c);
        if (difference != CONST_INF) {
            // The first finite value replaces the initial 0 outright, so negative results survive:
            // -7 and then -4 give -4, where a maximum with 0 would give 0.
            best = found ? std::max(best, difference) : difference;
            found = true;
        }
    }
    return found ? best : CONST_INF;
}

}  // namespace dbm
