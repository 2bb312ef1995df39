// The rest of the federation interface: further per-zone changes and
// queries, list-level operations, dimension changes, set operations with raw
// matrices, pasts of differences, successors avoiding bad states, and the
// alternative reductions.

#include "dbm/fed.h"

#include "base/numeric.h"
#include "dbm/extrapolation.h"
#include "dbm/fed_lists.h"
#include "dbm/scratch.h"
#include "dbm/transform.h"

#include <algorithm>

namespace dbm {

using detail::filterZones;
using detail::forEachZone;

// ---- Per-zone changes ----

void fed_t::relaxRow(uint32_t c)
{
    forEachZone(makeUnique(), [&](zone_t& zone) { zone.relaxRow(c); });
}

void fed_t::relaxAll()
{
    forEachZone(makeUnique(), [](zone_t& zone) { zone.relaxAll(); });
}

// Making bounds strict can empty a zone: 3 <= x <= 3 becomes 3 < x <= 3, which holds nothing. The
// call therefore runs as a filter, and a zone for which it returns false leaves the list.
void fed_t::strictLowerBounds()
{
    filterZones(makeUnique(), [](zone_t& zone) { return zone.strictLowerBounds(); });
}

void fed_t::strictUpperBounds()
{
    filterZones(makeUnique(), [](zone_t& zone) { return zone.strictUpperBounds(); });
}

// Turns each finite upper bound, strict or not, into a strict one at the next integer. Strictness
// sits in the lowest bit of a raw bound, so x < 3 (raw 6) and x <= 3 (raw 7) both become raw 8, x
// < 4.
void fed_t::widenUpperBounds()
{
    const uint32_t dim = getDimension();
    forEachZone(makeUnique(), [&](zone_t& zone) {
        raw_bound_t* W = zone.getWritable();
        for (uint32_t i = 1; i < dim; ++i) {
            raw_bound_t& upper = W[entryIndex(dim, i, 0)];
            // Infinity has to stay exactly RAW_INF; adding to it would produce a value that no
            // longer compares equal to it.
            if (upper != RAW_INF) {
                upper = makeNonStrict(upper) + 1;
            }
        }
        // Only upper bounds were loosened, so the zone stays non-empty.
        dbm_close_all(W, dim);
    });
}

void fed_t::extrapolateByMaxSimple(const int32_t* max)
{
    const uint32_t dim = getDimension();
    forEachZone(makeUnique(), [&](zone_t& zone) { dbm_extrapolate_max(zone.getWritable(), dim, max); });
}

void fed_t::extrapolateByLowerUpperSimple(const int32_t* lower, const int32_t* upper)
{
    const uint32_t dim = getDimension();
    forEachZone(makeUnique(), [&](zone_t& zone) { dbm_extrapolate_lu(zone.getWritable(), dim, lower, upper); });
}

// ---- Queries ----

bool fed_t::containsIntPoint(const int32_t* values, uint32_t dim) const
{
    // The zones take no dimension of their own in this query, so this assertion is the only check
    // that the point fits the federation.
    assert(dim == getDimension());
    return std::any_of(begin(), end(), [&](const zone_t& zone) { return zone.containsIntPoint(values); });
}

// Takes the largest delay that a single zone reports, and returns whether it is positive. Results
// of 0, 2.5 and 1 give a delay of 2.5 and true; an empty federation gives 0 and false.
bool fed_t::maxPastDelay(const double* values, uint32_t dim, double& delay, double limit) const
{
    delay = 0;
    for (const zone_t& zone : *this) {
        double zoneDelay = 0;
        zone.maxPastDelay(values, dim, zoneDelay, limit);
        delay = std::max(delay, zoneDelay);
    }
    return delay > 0;
}

bool fed_t::hasZone(const zone_t& zone) const
{
    if (zone.getDimension() != getDimension()) {
        return false;
    }
    // An empty zone of the right dimension counts as present, even when the federation has no
    // zones. Other zones must equal one stored zone; being covered by several together is not
    // enough.
    return zone.isEmpty() || std::any_of(begin(), end(), [&](const zone_t& z) { return z == zone; });
}

bool fed_t::hasRaw(const raw_bound_t* raw, uint32_t dim) const
{
    return dim == getDimension() && std::any_of(begin(), end(), [&](const zone_t& z) { return z.equalsRaw(raw); });
}

// Compares the zones' words, not their bounds, so a zone with the same matrix but a different word
// is not found. An empty zone is never reported as held.
bool fed_t::holdsStorage(const zone_t& zone) const
{
    return !zone.isEmpty() && std::any_of(begin(), end(), [&](const zone_t& z) { return z.word() == zone.word(); });
}

// Holds trivially for an empty federation. The dimension is not compared here, so the caller must
// pass a matrix of the federation's dimension.
bool fed_t::noZoneInsideRaw(const raw_bound_t* raw, uint32_t dim) const
{
    return std::none_of(begin(), end(), [&](const zone_t& z) { return dbm_included_in(z.getMatrix(), raw, dim); });
}

bool fed_t::someZoneEmpty() const
{
    return std::any_of(begin(), end(), [](const zone_t& z) { return z.isEmpty(); });
}

// Looks for one zone whose upper bounds all lie strictly above those of raw. With raw x <= 5, y <=
// 3, the zone x <= 7, y <= 4 qualifies, but x <= 7, y <= 3 does not, because a tie on one clock is
// enough to fail. Two infinite bounds also tie.
bool fed_t::someZoneAboveRaw(const raw_bound_t* raw, uint32_t dim) const
{
    if (isEmpty()) {
        return false;
    }
    // Without a real clock there is no bound to compare, so any stored zone qualifies.
    if (dim < 2) {
        return true;
    }
    return std::any_of(begin(), end(), [&](const zone_t& z) {
        for (uint32_t i = 1; i < dim; ++i) {
            if (!(raw[entryIndex(dim, i, 0)] < z.bound(i, 0))) {
                return false;
            }
        }
        return true;
    });
}

// Decides coverage from the cheapest test to the dearest. One zone containing D settles it; if
// there is only that one zone and it fails, the answer is no. Otherwise D minus the federation
// must be empty: 0..4 against {0..2, 2..4} lies in neither zone, yet nothing is left after the
// subtraction. The dimensions must already agree.
bool rawCoveredBy(const raw_bound_t* D, uint32_t dim, const fed_t& fed)
{
    if (fed.isEmpty()) {
        return false;
    }
    if (dim < 2 || fed.someZoneContains(D)) {
        return true;
    }
    if (fed.size() == 1) {
        return false;
    }
    fed_t rest(D, dim);
    rest -= fed;
    return rest.isEmpty();
}

// Sets the two directions independently, so both bits are present when the federation and the
// matrix hold the same points. The dimensions are compared first because the tests below rely on
// them being equal.
relation_t fed_t::relationWithRaw(const raw_bound_t* raw, uint32_t dim) const
{
    if (dim != getDimension()) {
        return RELATION_DIFFERENT;
    }
    return (insideRaw(raw) ? RELATION_SUBSET : 0) | (rawCoveredBy(raw, dim, *this) ? RELATION_SUPERSET : 0);
}

// ---- List-level operations ----

void fed_t::dropEmptyZones()
{
    filterZones(makeUnique(), [](const zone_t& zone) { return !zone.isEmpty(); });
}

// Hands the list cells over to the caller, who owns them from here on. The array needs room for
// size() pointers. Head and count are reset so that the federation no longer refers to the cells
// and cannot release them.
uint64_t fed_t::detachCells(zone_link_t** cells)
{
    if (isEmpty()) {
        return 0;
    }
    fed_rep_t& rep = makeUnique();
    uint64_t n = 0;
    for (zone_link_t* cell = rep.head; cell != nullptr; cell = cell->next) {
        cells[n++] = cell;
    }
    rep.head = nullptr;
    rep.count = 0;
    return n;
}

// Counterpart of detachCells: discards the zones now held, then links the given cells in array
// order and takes ownership. Reordering the array in between thus reorders the list. At least one
// cell is required, since the last one is terminated and returned.
zone_link_t* fed_t::attachCells(zone_link_t* const* cells, uint64_t n)
{
    assert(n >= 1);
    clearToDimension(getDimension());
    fed_rep_t& rep = makeUnique();
    for (uint64_t k = 0; k + 1 < n; ++k) {
        cells[k]->next = cells[k + 1];
    }
    cells[n - 1]->next = nullptr;
    rep.head = cells[0];
    rep.count = n;
    return cells[n - 1];
}

bool fed_t::removeStorage(const zone_t& zone)
{
    fed_rep_t& rep = makeUnique();
    // Walks over the links rather than the cells, so that the head and an inner cell are unlinked
    // in the same way. Only the first match is removed.
    for (zone_link_t** link = &rep.head; *link != nullptr; link = &(*link)->next) {
        if ((*link)->zone.word() == zone.word()) {
            detail::dropCell(rep, link);
            return true;
        }
    }
    return false;
}

// Writes size() pointers in list order. They point into the zones' own storage, so they must not
// be used after those zones are changed or released.
void fed_t::matrixPointers(const raw_bound_t** matrices) const
{
    for (const zone_t& zone : *this) {
        *matrices++ = zone.getMatrix();
    }
}

// Drops a zone only if one single zone of the other federation includes it. The zone 0..4 stays
// when the other holds 0..2 and 2..4, although their union covers it.
void fed_t::dropZonesInsideZonesOf(const fed_t& other)
{
    // With a shared list each zone is included in itself, so nothing would remain.
    if (sameRep(other)) {
        clear();
        return;
    }
    if (other.isEmpty()) {
        return;
    }
    const fed_t keep = other;
    const uint32_t dim = getDimension();
    filterZones(makeUnique(), [&](const zone_t& zone) {
        return std::none_of(keep.begin(), keep.end(), [&](const zone_t& g) {
            return (dbm_compare(g.getMatrix(), zone.getMatrix(), dim) & RELATION_SUPERSET) != 0;
        });
    });
}

// ---- Dimension changes ----

namespace {

/// Replaces every zone by the zone of dimension newDim whose clock j is the
/// old clock table[j].
void remapZones(fed_t& fed, const uint32_t* table, uint32_t newDim)
{
    // Read before the loop, as the old matrices are still laid out by this dimension; rep.dim
    // changes only after the last zone has been replaced.
    const uint32_t oldDim = fed.getDimension();
    fed_rep_t& rep = fed.makeUnique();
    forEachZone(rep, [&](zone_t& zone) {
        zone_t remapped(newZoneRep(newDim));
        dbm_copy_remapped(remapped.rep()->matrix(), zone.getMatrix(), newDim, oldDim, table);
        zone = std::move(remapped);
    });
    rep.dim = newDim;
}

}  // namespace

// Moves the federation from one bit set of clocks to another and fills position with the index of
// each clock in the new set. Going from {0, 1, 3} to {0, 3} gives dimension 2: clock 3 gets
// position 1, and its table entry is 2, its old index.
void fed_t::changeClockSet(const uint32_t* oldSet, const uint32_t* newSet, uint32_t words, int32_t* position)
{
    if (std::equal(oldSet, oldSet + words, newSet)) {
        base::indexSetBits(newSet, words, position);
        return;
    }
    const uint32_t newDim = checkDimension(base::countBits(newSet, words));
    // There is no zone to remap, but the caller still needs the positions and the federation still
    // has to take the new dimension.
    if (isEmpty()) {
        base::indexSetBits(newSet, words, position);
        clearToDimension(newDim);
        return;
    }
    // Only the reference clock remains, so any non-empty federation collapses to the unit zone and
    // no matrix is remapped.
    if (newDim < 2) {
        assignZone(zone_storage::unitZone());
        position[0] = 0;
        return;
    }
    detail::ScratchArray<uint32_t, 32> table(newDim);
    dbm_remap_table(oldSet, newSet, words, position, table.data());
    remapZones(*this, table.data(), newDim);
}

// Same three cases as changeClockSet, for a caller that already has the table; the table must hold
// newDim entries.
void fed_t::resizeByTable(const uint32_t* table, uint32_t newDim)
{
    checkDimension(newDim);
    if (isEmpty()) {
        clearToDimension(newDim);
    } else if (newDim < 2) {
        assignZone(zone_storage::unitZone());
    } else {
        remapZones(*this, table, newDim);
    }
}

// ---- Set operations with matrices ----

fed_t& fed_t::operator|=(const raw_bound_t* raw)
{
    if (isEmpty()) {
        return *this = raw;
    }
    // pruneForAdd decides whether the matrix still has to be added, so it is copied into a zone of
    // its own only in that case.
    if (pruneForAdd(raw, getDimension())) {
        pushLink(newZoneLink(zone_t(raw, getDimension()), nullptr));
    }
    return *this;
}

fed_t& fed_t::operator-=(const raw_bound_t* raw)
{
    if (isEmpty()) {
        return *this;
    }
    // In dimension 1 there is a single point, so subtracting it leaves nothing.
    if (getDimension() == 1) {
        clear();
        return *this;
    }
    makeUnique().subtractRaw(raw, getDimension());
    return *this;
}

namespace {

/// a minus B for a stored zone a that meets B, through B's minimal graph
/// without the implied lower edges.
fed_t storedMinusRaw(const zone_t& a, const raw_bound_t* B, uint32_t dim)
{
    fed_t result(dim);
    detail::ScratchArray<uint32_t, 32> bits(graphWords(dim));
    uint64_t edges = dbm_minimal_graph(B, dim, bits.data());
    // Each zone already satisfies these implied edges, so splitting along them would yield only
    // empty pieces. For B given by 0 <= x <= 5 just the edge x <= 5 remains, and the one possible
    // piece is x > 5.
    edges = dbm_drop_zero_lower_edges(B, dim, bits.data(), edges);
    // With no edge left B does not constrain anything, so it swallows the whole of a.
    if (edges == 0) {
        return result;
    }
    // The scoped list owns the pieces while they are being built; take() then passes them on, and
    // result becomes their owner.
    detail::ScopedList pieces;
    subtractDBMFromZone(pieces, newZoneLink(a, nullptr), B, dim, bits.data(), edges);
    const zone_list_t list = pieces.take();
    fed_rep_t& rep = result.makeUnique();
    rep.count = list.count;
    rep.head = list.head;
    return result;
}

}  // namespace

fed_t rawMinusRaw(const raw_bound_t* A, const raw_bound_t* B, uint32_t dim)
{
    if (dim < 2) {
        return fed_t(dim);
    }
    if (!dbm_may_intersect(A, B, dim)) {
        return fed_t(A, dim);
    }
    return storedMinusRaw(zone_t(A, dim), B, dim);
}

fed_t zoneMinusRaw(const zone_t& zone, const raw_bound_t* B)
{
    const uint32_t dim = zone.getDimension();
    // Emptiness is tested before the matrix is read. In dimension 1 the subtraction removes the
    // only point.
    if (zone.isEmpty() || dim <= 1) {
        return fed_t(dim);
    }
    if (!dbm_may_intersect(zone.getMatrix(), B, dim)) {
        return fed_t(zone);
    }
    return storedMinusRaw(zone, B, dim);
}

namespace {

template <typename Keep>
fed_t zonesOf(const fed_t& fed, Keep&& keep)
{
    fed_t result(fed.getDimension());
    for (const zone_t& zone : fed) {
        if (keep(zone)) {
            result |= zone;
        }
    }
    return result;
}

}  // namespace

fed_t fed_t::unboundedZonesOf(const fed_t& fed)
{
    const uint32_t dim = fed.getDimension();
    return zonesOf(fed, [dim](const zone_t& zone) { return dbm_no_upper_bounds(zone.getMatrix(), dim); });
}

// Exact complement of unboundedZonesOf: a single finite upper bound is enough, so x <= 5 with y
// unbounded belongs here.
fed_t fed_t::boundedZonesOf(const fed_t& fed)
{
    const uint32_t dim = fed.getDimension();
    return zonesOf(fed, [dim](const zone_t& zone) { return !dbm_no_upper_bounds(zone.getMatrix(), dim); });
}

// ---- Pasts of differences ----

void fed_t::pastMinusRaw(const raw_bound_t* raw)
{
    if (isEmpty()) {
        return;
    }
    const uint32_t dim = getDimension();
    if (dim > 1 && !someZoneAboveRaw(raw, dim)) {
        makeUnique().subtractRaw(raw, dim);
    }
    past();
}

void fed_t::pastMinusZone(const zone_t& zone)
{
    if (isEmpty()) {
        return;
    }
    const uint32_t dim = getDimension();
    if (!zone.isEmpty() && dim > 1 && !someZoneAboveRaw(zone.getMatrix(), dim)) {
        makeUnique().subtractZone(zone);
    }
    past();
}

void fed_t::pastMinusFed(const fed_t& other)
{
    if (isEmpty()) {
        return;
    }
    // Holding a copy keeps the zones being iterated alive and unchanged, even if other is this
    // same federation or shares its list.
    const fed_t subtracted = other;
    for (const zone_t& zone : subtracted) {
        if (someZoneAboveRaw(zone.getMatrix(), getDimension())) {
            continue;
        }
        makeUnique().subtractZone(zone);
        if (isEmpty()) {
            return;
        }
    }
    past();
}

fed_t fed_t::pastOfLowerFaces() const
{
    const uint32_t dim = getDimension();
    if (isEmpty()) {
        return *this;
    }
    fed_t result(dim);
    if (dim <= 1) {
        return result;
    }
    for (const zone_t& z : *this) {
        fed_t faces(dim);
        for (uint32_t i = 1; i < dim; ++i) {
            const raw_bound_t b = z.bound(0, i);
            if (isStrict(b)) {
                return fed_t(dim);
            }
            zone_t face = z;
            // b bounds 0 - x_i, and 2 - b is the matching non-strict upper bound on x_i. For x_i
            // >= 3, b is -5 and 2 - b is 7, that is x_i <= 3, which pins the clock to 3. A face
            // that turns out empty is not added.
            if (face.constrain(i, 0, 2 - b)) {
                face.past();
                faces.pushLink(newZoneLink(face, nullptr));
            }
        }
        result.appendAndMerge(faces);
    }
    return result;
}

// ---- Predecessors and successors ----

namespace {

/// Inclusion that tries the zone-wise test first.
bool includedIn(const fed_t& a, const fed_t& b)
{
    // The zone-wise test is sufficient but not necessary, so when it fails the exact coverage test
    // has to decide.
    return (a.compareByZones(b) & RELATION_SUBSET) != 0 || a.coveredBy(b);
}

/// (Q↓ minus b↓) together with ((Q and b↓) minus b)↓.
fed_t predecessorsAvoidingBad(const fed_t& q, const fed_t& qPast, const zone_t& bad)
{
    // Points that can delay into q without touching bad. Those outside badPast never meet it. For
    // the rest, a point of q that lies before bad but not in it is a valid goal: as bad is convex,
    // no delay leading to that point can already have crossed it. With q = 0..10 and bad = 4..6
    // the parts are x > 6 and x < 4.
    zone_t badPast = bad;
    badPast.past();
    fed_t result = qPast;
    result -= badPast;
    fed_t entering = q;
    entering &= badPast;
    entering -= bad;
    entering.past();
    result.takeUnion(entering);
    return result;
}

}  // namespace

// Checks that every point of P can delay into Q without touching B. Bad zones are handled one at a
// time and the results intersected, which is sound because, of the delays that work for the
// separate zones, the smallest works for all. Inclusion in the past of Q and in each partial
// result is necessary, so a failure ends the work early.
bool fed_t::includedInPredecessors(const fed_t& P, const fed_t& Q, const fed_t& B)
{
    if (P.isEmpty()) {
        return true;
    }
    if (Q.isEmpty() || Q.sameRep(B)) {
        return false;
    }
    fed_t qPast = Q;
    qPast.past();
    if (!includedIn(P, qPast)) {
        return false;
    }
    if (B.isEmpty()) {
        return true;
    }
    auto bad = B.begin();
    fed_t X = predecessorsAvoidingBad(Q, qPast, *bad);
    for (++bad; bad != B.end(); ++bad) {
        if (!includedIn(P, X)) {
            return false;
        }
        const fed_t Y = predecessorsAvoidingBad(Q, qPast, *bad);
        if (!includedIn(P, Y)) {
            return false;
        }
        X &= Y;
    }
    // The loop tests X only before intersecting it, and does not run at all when B has one zone,
    // so the final X still needs this test.
    return P.coveredBy(X);
}

// Computes into S what A reaches by delay without touching b; aUp must be the future of A. The
// parts are the future of A outside b's future, and the future of those points of A that lie after
// b. A = 0..10 and b = 4..6 give x < 4 and x > 6. If A lies inside b, S is left as passed in, so
// callers hand over an empty one.
bool fed_t::successorsAvoidingZone(fed_t& S, const zone_t& A, const zone_t& aUp, const zone_t& b)
{
    if (A <= b) {
        return true;
    }
    zone_t badUp = b;
    badUp.future();
    fed_t successors(aUp);
    successors -= badUp;
    zone_t entering = A;
    entering &= badUp;
    fed_t escaped = zoneMinusZone(entering, b);
    escaped.future();
    successors.takeUnion(escaped);
    S = successors;

    fed_t closed = S;
    closed.relaxColumn(0);
    if (closed.size() > 1) {
        closed.makeUnique().reduce(closed.getDimension());
    }
    // The answer is false if a point of S on this boundary lies outside A. S has been written by
    // then, so a caller must not use it after a false result.
    fed_t faces = closed.upperBoundary();
    faces -= A;
    faces &= S;
    return faces.isEmpty();
}

// Replaces the federation by its delay successors that avoid every bad zone. Each zone is treated
// alone, intersecting its results over the bad zones. The outcome is collected in result and
// swapped in last, so a false return leaves the federation unchanged.
bool fed_t::successorsAvoiding(const fed_t& bad)
{
    if (sameRep(bad) || (compareByZones(bad) & RELATION_SUBSET) != 0) {
        clear();
        return true;
    }
    if (bad.isEmpty() || isEmpty()) {
        future();
        return true;
    }
    const fed_t badZones = bad;
    const uint32_t dim = getDimension();
    fed_t result(dim);
    for (const zone_t& z : *this) {
        zone_t zUp = z;
        zUp.future();
        fed_t successors(dim);
        bool first = true;
        for (const zone_t& b : badZones) {
            // An empty intersection stays empty, so the other bad zones can be skipped. The first
            // flag is needed because successors also starts out empty, before it holds any result.
            if (!first && successors.isEmpty()) {
                break;
            }
            fed_t avoiding(dim);
            if (!successorsAvoidingZone(avoiding, z, zUp, b)) {
                return false;
            }
            detail::intersectSeries(successors, avoiding, first);
            first = false;
        }
        result.appendAndMerge(successors);
    }
    swap(result);
    return true;
}

// ---- Alternative reductions ----

void fed_t::reduceExact()
{
    if (size() < 2) {
        return;
    }
    const uint32_t dim = getDimension();
    fed_rep_t& rep = makeUnique();
    zone_link_t** link = &rep.head;
    while (*link != nullptr && rep.count >= 2) {
        // The zone is taken out of the list while it is tested; otherwise it would cover itself.
        // It is either freed or put back in the same place, which preserves the order.
        zone_link_t* s = *link;
        *link = s->next;
        --rep.count;
        const raw_bound_t* S = s->zone.getMatrix();
        bool includesAll = true;
        for (const zone_link_t* other = rep.head; other != nullptr && includesAll; other = other->next) {
            includesAll = dbm_included_in(other->zone.getMatrix(), S, dim);
        }
        if (includesAll) {
            // s is already unlinked, so releasing the whole list leaves it intact to become the
            // only zone.
            rep.releaseAll();
            s->next = nullptr;
            rep.head = s;
            rep.count = 1;
            return;
        }
        fed_t others(dim);
        fed_rep_t& copy = others.makeUnique();
        // The test needs a federation that owns its cells, since others is destroyed at the end of
        // each round and must not take the cells of rep with it.
        copy.head = copyZoneLinks(rep.head, nullptr);
        copy.count = rep.count;
        if (s->zone.coveredBy(others)) {
            freeZoneLink(s);
            continue;
        }
        s->next = *link;
        *link = s;
        ++rep.count;
        link = &s->next;
    }
}

// Subtracts the federation from its hull, then subtracts that complement from the hull again,
// which gives the same set in possibly fewer zones. 0..2 and 2..4 have the hull 0..4 and an empty
// complement, so one zone remains. The size limits abandon costly cases: with n = 3, more than 15
// complement zones, or more than 3 once reduced, end the attempt. The federation changes only if
// the count really drops.
void fed_t::reduceByComplement()
{
    const uint64_t n = size();
    if (n < 2) {
        return;
    }
    const uint32_t dim = getDimension();
    zone_t hull = zone_t::empty(dim);
    hull.hullWith(*this);
    fed_t complement(hull);
    complement -= *this;
    if (5 * n < complement.size()) {
        return;
    }
    complement.makeUnique().reduceByHulls(dim);
    if (n < complement.size()) {
        return;
    }
    fed_t rebuilt(hull);
    rebuilt -= complement;
    if (rebuilt.size() >= 3 * n + 3 * complement.size()) {
        return;
    }
    rebuilt.makeUnique().reduceByHulls(dim);
    if (rebuilt.size() < n) {
        swap(rebuilt);
    }
}

// Splits the list into groups of zones connected by touching and reduces each group separately.
// With 0..1, 5..6 and 1..2, the first and third form one group and the second stands alone.
void fed_t::reduceByComponents()
{
    const uint64_t n = size();
    if (n < 2) {
        return;
    }
    if (n == 2) {
        mergeByGroups();
        return;
    }
    const uint32_t dim = getDimension();
    fed_rep_t& rep = makeUnique();
    // The scoped list owns the zones not yet assigned to a group, while rep is left empty until
    // the result is swapped in.
    detail::ScopedList remaining;
    remaining.head = rep.head;
    remaining.count = rep.count;
    rep.head = nullptr;
    rep.count = 0;
    detail::ScratchArray<raw_bound_t, 64> scratch(std::size_t{dim} * dim);
    fed_t result(dim);
    while (remaining.head != nullptr) {
        // A group grows from the first remaining zone by every remaining zone
        // that touches one of its members.
        fed_t group(dim);
        fed_rep_t& members = group.makeUnique();
        zone_link_t* first = remaining.head;
        remaining.head = first->next;
        --remaining.count;
        first->next = nullptr;
        members.head = first;
        members.count = 1;
        zone_link_t** tail = &first->next;
        // New members are appended at the tail, so this same walk reaches them later and also
        // collects zones that touch the group only through them.
        for (const zone_link_t* member = members.head; member != nullptr; member = member->next) {
            zone_link_t** link = &remaining.head;
            while (*link != nullptr) {
                zone_link_t* candidate = *link;
                if (!dbm_intersect_relaxed(scratch.data(), member->zone.getMatrix(), candidate->zone.getMatrix(),
                                           dim)) {
                    link = &candidate->next;
                    continue;
                }
                *link = candidate->next;
                --remaining.count;
                candidate->next = nullptr;
                *tail = candidate;
                tail = &candidate->next;
                ++members.count;
            }
        }
        group.mergeByGroups();
        group.reduceByComplement();
        result.takeZones(group);
    }
    swap(result);
}

// Takes each zone in turn as an anchor, gathers neighbouring zones into a group and tries to
// replace anchor and group by their hull or by fewer zones. Each replacement keeps the set of
// points. Zones taken out but still needed go to the end of the list, where they get their own
// turn as anchor.
void fed_t::mergeByGroups()
{
    if (size() < 2) {
        return;
    }
    const uint32_t dim = getDimension();
    fed_rep_t& rep = makeUnique();
    const auto toEnd = [&rep](fed_t& zones) {
        if (!zones.isEmpty()) {
            detail::appendList(rep, zones.makeUnique());
        }
    };
    zone_link_t** anchorLink = &rep.head;
    while (*anchorLink != nullptr) {
        zone_link_t* anchor = *anchorLink;
        fed_t group(dim);
        zone_t hull = anchor->zone;
        bool again = false;
        bool anchorDropped = false;
        const auto moveToGroup = [&](zone_link_t** at, zone_link_t* n) {
            *at = n->next;
            --rep.count;
            n->next = nullptr;
            zone_list_t single{1, n};
            detail::appendList(group.makeUnique(), single);
        };
        zone_link_t** link = &anchor->next;
        while (*link != nullptr) {
            zone_link_t* n = *link;
            const detail::PairScan scan = detail::scanPair(n->zone.getMatrix(), hull.getMatrix(), dim);
            if (scan.apart) {
                link = &n->next;
                continue;
            }
            if (scan.sInsideR) {
                // N includes the group's hull: the anchor is not needed.
                detail::dropCell(rep, anchorLink);
                toEnd(group);
                anchorDropped = true;
                break;
            }
            if (scan.rInsideS && dbm_included_in(n->zone.getMatrix(), anchor->zone.getMatrix(), dim)) {
                detail::dropCell(rep, link);
                continue;
            }
            if (scan.rInsideS) {
                // Inside the group's hull but not inside the anchor: N may hold
                // points that neither the anchor nor the group has, so it
                // joins the group instead of going.
                moveToGroup(link, n);
                continue;
            }
            if (scan.similarClocks == 0) {
                // Not a single pair of equal bounds: N is no neighbour.
                link = &n->next;
                continue;
            }
            zone_t pair = anchor->zone;
            pair.hullWith(n->zone);
            fed_t added(pair);
            // If the hull of the two adds no points, their union is a zone and replaces the
            // anchor: 0..2 and 2..5 become 0..5. The group goes back to the list because the
            // larger anchor must be compared afresh.
            added -= anchor->zone;
            added -= n->zone;
            if (added.isEmpty()) {
                anchor->zone = std::move(pair);
                detail::dropCell(rep, link);
                toEnd(group);
                again = true;
                break;
            }
            // N joins the group, and the hull grows by it.
            moveToGroup(link, n);
            hull.hullWith(n->zone);
        }
        if (!again && !anchorDropped && !group.isEmpty()) {
            group.makeUnique().reduceByHulls(dim);
            // What is left are the points the hull would add. If there are none, the hull alone
            // stands for anchor and group, and the group is dropped with its scope.
            fed_t uncovered(hull);
            uncovered -= anchor->zone;
            uncovered -= group;
            if (uncovered.isEmpty()) {
                anchor->zone = hull;
                again = true;
            } else {
                // Hull minus the uncovered points is exactly anchor and group again, perhaps in
                // fewer zones. It is used only if it has at most as many zones as the group alone:
                // with a group of 2, two zones replace the three, but three do not.
                fed_t covered(hull);
                covered -= uncovered;
                covered.makeUnique().reduceByHulls(dim);
                if (group.size() < covered.size()) {
                    fed_t joined(anchor->zone);
                    joined.takeZones(group);
                    joined.reduceExact();
                    // joined began with the anchor's zone, so an equal word in front means the
                    // exact reduction kept it. Then only joined's own cell for it is dropped, as
                    // rep still holds the anchor. Otherwise the anchor is redundant and leaves the
                    // list.
                    if (joined.front().word() == anchor->zone.word()) {
                        // The anchor keeps its place; the rest of the group goes last.
                        fed_rep_t& rest = joined.makeUnique();
                        detail::dropCell(rest, &rest.head);
                        toEnd(joined);
                    } else {
                        detail::dropCell(rep, anchorLink);
                        toEnd(joined);
                        anchorDropped = true;
                    }
                } else {
                    detail::dropCell(rep, anchorLink);
                    toEnd(covered);
                    anchorDropped = true;
                }
            }
        }
        // Moves on only past an anchor that stayed as it was. A grown anchor is tried again, and
        // after a dropped one the link already leads to the next zone.
        if (!again && !anchorDropped) {
            anchorLink = &(*anchorLink)->next;
        }
    }
}

}  // namespace dbm
