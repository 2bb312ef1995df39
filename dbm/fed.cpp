// The federation representation: pools, copy-on-write, assignment, list
// concatenation, pruning, intersection in place, the subtraction of a DBM
// from one zone, hull, hash and text.

#include "dbm/fed.h"

#include "base/cell_pool.h"
#include "dbm/fed_lists.h"
#include "dbm/print.h"
#include "dbm/scratch.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <ostream>

namespace dbm {

namespace {

constexpr std::size_t REPRESENTATIONS_PER_BLOCK = 200;
constexpr std::size_t LINKS_PER_BLOCK = 600;

// The counts change together with each take and giveBack on the pools, and stopFedPools reads them
// to tell whether a cell is still in use.
struct FedPools
{
    base::CellPool representations{REPRESENTATIONS_PER_BLOCK, sizeof(fed_rep_t)};
    base::CellPool links{LINKS_PER_BLOCK, sizeof(zone_link_t)};
    uint64_t liveRepresentations = 0;
    uint64_t liveLinks = 0;
};

FedPools* fedPools = nullptr;
// Stays true after stopFedPools has deleted the pools, so a later restart does not register the
// handler a second time.
bool exitHandlerSet = false;

void stopFedPools()
{
    // A federation that outlives this handler (a static destroyed later)
    // still needs its cells, so the blocks stay until the last one is back.
    if (fedPools != nullptr && fedPools->liveRepresentations == 0 && fedPools->liveLinks == 0) {
        delete fedPools;
        fedPools = nullptr;
    }
}

FedPools& startFedPools()
{
    zone_storage::start();
    fedPools = new FedPools;
    if (!exitHandlerSet) {
        exitHandlerSet = true;
        // Registered after the zone storage's handler, so it runs before it.
        std::atexit(stopFedPools);
    }
    return *fedPools;
}

// Starts the pools at the first request, and again if one comes after stopFedPools has deleted
// them.
inline FedPools& pools()
{
    return fedPools != nullptr ? *fedPools : startFedPools();
}

// Xors the two halves so that all 64 bits affect the result: 0x0000000100000003 folds to 1 ^ 3 =
// 2.
inline uint32_t fold(uint64_t hash)
{
    return static_cast<uint32_t>(hash >> 32) ^ static_cast<uint32_t>(hash);
}

/// A representation of one zone (stored).
fed_rep_t* repWithZone(const zone_t& zone)
{
    // Created with an empty list, so that freeFedRep in the handler below finds a null head and
    // returns just the representation cell.
    fed_rep_t* rep = newFedRep(zone.getDimension(), 0, nullptr);
    try {
        rep->head = newZoneLink(zone, nullptr);
    } catch (...) {
        freeFedRep(rep);
        throw;
    }
    rep->count = 1;
    return rep;
}

}  // namespace

namespace detail {

// Constant initialisation makes it usable by moves that run during static initialisation. The
// initial count of 1 means that handles can bring it back down to 1 but not to 0, so this object,
// which is no pool cell, does not reach freeFedRep. A moved-from handle sees a count of at least
// 2, so makeUnique gives it a representation of its own before any change.
constinit fed_rep_t movedFromRep{{0, nullptr}, 1, 1};

}  // namespace detail

// ---- Pools and cells ----

fed_rep_t* newFedRep(uint32_t dim, uint64_t count, zone_link_t* head)
{
    FedPools& p = pools();
    auto* rep = static_cast<fed_rep_t*>(p.representations.take());
    ++p.liveRepresentations;
    // No constructor runs on the pool cell, so all four fields must be assigned here.
    rep->count = count;
    rep->head = head;
    rep->refCount = 1;
    rep->dim = dim;
    return rep;
}

// Ignores refCount: the caller must have given up the last reference. The pools are used without a
// null test, because stopFedPools keeps them while a representation is live.
void freeFedRep(fed_rep_t* rep) noexcept
{
    releaseZoneLinks(rep->head);
    FedPools& p = *fedPools;
    p.representations.giveBack(rep);
    --p.liveRepresentations;
}

zone_link_t* newZoneLink(zone_link_t* next)
{
    FedPools& p = pools();
    void* memory = p.links.take();
    ++p.liveLinks;
    return new (memory) zone_link_t{next, zone_t()};
}

zone_link_t* newZoneLink(const zone_t& zone, zone_link_t* next)
{
    zone_link_t* cell = newZoneLink(next);
    cell->zone = zone;
    return cell;
}

// The cell was built by placement new, so its destructor is called by hand to release the zone.
// The next pointer is not followed; the caller must have read or relinked it before.
void freeZoneLink(zone_link_t* cell) noexcept
{
    cell->~zone_link_t();
    FedPools& p = *fedPools;
    p.links.giveBack(cell);
    --p.liveLinks;
}

// For the list a, b, c and the tail t the result is c, b, a, t. Pushing in front needs no walk to
// the end, which is why copies come out reversed.
zone_link_t* copyZoneLinks(const zone_link_t* list, zone_link_t* tail)
{
    zone_link_t* result = tail;
    try {
        for (const zone_link_t* cell = list; cell != nullptr; cell = cell->next) {
            result = newZoneLink(cell->zone, result);
        }
    } catch (...) {
        // Frees just the cells made here; tail and what follows it still belong to the caller.
        while (result != tail) {
            zone_link_t* next = result->next;
            freeZoneLink(result);
            result = next;
        }
        throw;
    }
    return result;
}

void releaseZoneLinks(zone_link_t* list) noexcept
{
    while (list != nullptr) {
        // Read before the cell goes back to the pool, since its memory may not be used afterwards.
        zone_link_t* next = list->next;
        freeZoneLink(list);
        list = next;
    }
}

fed_pool_usage_t fedPoolUsage()
{
    const FedPools& p = pools();
    return {p.liveRepresentations, p.liveLinks};
}

// ---- Lists ----

zone_link_t** zone_list_t::end()
{
    // Walks the addresses of the pointers rather than the cells, so a caller can append by writing
    // through the result, even when the list is empty and the result is &head.
    zone_link_t** link = &head;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    return link;
}

void zone_list_t::releaseAll()
{
    releaseZoneLinks(head);
    head = nullptr;
    count = 0;
}

namespace {

/// Compares each zone q of `mine` with the zones of `theirs` from *start(q)
/// on: a zone that q strictly includes leaves `theirs`; when q lies inside
/// one (relation 2 or 3), q leaves `mine` and its successor takes its place.
template <typename Start, typename Relation>
void dropIncludedZones(zone_list_t& mine, zone_list_t& theirs, Start&& start, Relation&& relation)
{
    // Both cursors point at the pointer that leads to a cell. Dropping a cell puts its successor
    // under the same cursor, so a cursor advances only when its cell stays.
    zone_link_t** qLink = &mine.head;
    while (*qLink != nullptr && theirs.head != nullptr) {
        bool qDropped = false;
        zone_link_t** sLink = start(*qLink);
        while (*sLink != nullptr) {
            const relation_t r = relation((*qLink)->zone, (*sLink)->zone);
            if (r == RELATION_DIFFERENT) {
                sLink = &(*sLink)->next;
            } else if (r == RELATION_SUPERSET) {
                detail::dropCell(theirs, sLink);
            } else {
                detail::dropCell(mine, qLink);
                qDropped = true;
                // Must leave at once: in reduce, sLink can point into the very cell that was just
                // dropped.
                break;
            }
        }
        if (!qDropped) {
            qLink = &(*qLink)->next;
        }
    }
}

}  // namespace

// Each zone is compared with the later ones only, because the earlier ones met it in their own
// turn.
void zone_list_t::reduce(uint32_t dim)
{
    // Within one list the later of two equal zones goes.
    dropIncludedZones(
        *this, *this, [](zone_link_t* q) { return &q->next; },
        [dim](const zone_t& q, const zone_t& s) {
            const relation_t r = dbm_compare(q.getMatrix(), s.getMatrix(), dim);
            // dropIncludedZones takes equality as a reason to drop q, the earlier zone; reporting
            // a superset makes it drop s instead.
            return r == RELATION_EQUAL ? RELATION_SUPERSET : r;
        });
}

void zone_list_t::removeMutuallyIncluded(zone_list_t& other)
{
    dropIncludedZones(
        *this, other, [&other](zone_link_t*) { return &other.head; },
        [](const zone_t& q, const zone_t& r) { return q.relation(r); });
}

namespace {

/// Intersection in place with a matrix; `replacement` is what a shared zone
/// that includes the matrix becomes the first time.
template <typename Replace>
void intersectList(zone_list_t& list, const raw_bound_t* raw, uint32_t dim, Replace&& replace)
{
    bool replaced = false;
    zone_link_t** link = &list.head;
    while (*link != nullptr) {
        zone_t& zone = (*link)->zone;
        // True means that the zone was left as it is because the result would be the matrix
        // itself; the caller's replace then decides whether that is copied or shared.
        if (zone.intersectRaw(raw, dim)) {
            if (replaced) {
                // The union already holds the argument itself.
                detail::dropCell(list, link);
                continue;
            }
            replace(zone);
            replaced = true;
        } else if (zone.isEmpty()) {
            detail::dropCell(list, link);
            continue;
        }
        link = &(*link)->next;
    }
}

}  // namespace

void zone_list_t::intersectRaw(const raw_bound_t* raw, uint32_t dim)
{
    intersectList(*this, raw, dim, [&](zone_t& zone) { zone.assignRaw(raw, dim); });
}

void zone_list_t::intersectZone(const zone_t& zone)
{
    assert(!zone.isEmpty());
    // Held here, since the zone may be one of the cells dropped below.
    const zone_t argument = zone;
    intersectList(*this, argument.getMatrix(), argument.getDimension(), [&](zone_t& target) { target = argument; });
}

// ---- Subtraction of a DBM from one zone ----

namespace {

// An edge (i, j) of D whose bound was tighter than that of the zone when it was collected, so the
// zone had points beyond it.
struct Candidate
{
    uint32_t i;
    uint32_t j;
    raw_bound_t bound;
};

/// Score of an edge of D that still cuts the remainder R: the lowest wins. An
/// unbounded entry of R wins at once; an edge implied through a third clock
/// comes last.
constexpr int64_t WINNING_SCORE = static_cast<int32_t>(0x80000002);

// Without an implied path the score is the bound minus R's entry, so the edge that tightens R most
// goes first. In raw values, a bound of 20 against an entry of 30 scores 21 - 30 = -9 and beats an
// entry of 24 with -3.
int64_t edgeScore(const Candidate& c, const raw_bound_t* R, const raw_bound_t* D, uint32_t dim)
{
    const raw_bound_t current = R[entryIndex(dim, c.i, c.j)];
    if (current == RAW_INF) {
        return WINNING_SCORE;
    }
    // The lowest bit is set in every term, so the comparison with the sums below does not depend
    // on it. The sums are taken in 64 bits and cannot overflow.
    const int64_t b = c.bound | 1;
    for (uint32_t k = 0; k < dim; ++k) {
        if (k == c.i || k == c.j) {
            continue;
        }
        const raw_bound_t rik = R[entryIndex(dim, c.i, k)];
        const raw_bound_t dkj = D[entryIndex(dim, k, c.j)];
        const raw_bound_t dik = D[entryIndex(dim, c.i, k)];
        const raw_bound_t rkj = R[entryIndex(dim, k, c.j)];
        // Each path joins one entry of R with one of D. Once D's part has been cut into R, closure
        // may tighten (i, j) by itself, and the edge then needs no piece. In raw values, b = 21
        // against 8 and 10 gives 21 >= 9 + 11, so the edge is put off.
        if ((rik != RAW_INF && dkj != RAW_INF && b >= int64_t{rik | 1} + (dkj | 1)) ||
            (dik != RAW_INF && rkj != RAW_INF && b >= int64_t{rkj | 1} + (dik | 1))) {
            return RAW_INF;
        }
    }
    return b - current;
}

/// The cell goes back to the pool on every exit unless it was handed over.
struct CellGuard
{
    zone_link_t* cell;
    ~CellGuard()
    {
        if (cell != nullptr) {
            freeZoneLink(cell);
        }
    }
    zone_link_t* handOver()
    {
        zone_link_t* c = cell;
        cell = nullptr;
        return c;
    }
};

}  // namespace

// Each round picks one edge c of D, puts R and not c into the result, and continues with R and c.
// Later pieces satisfy c, so they are disjoint from this one. With 0 <= x <= 10 minus 3 <= x <= 5,
// the edge x <= 5 has the larger gap and yields 5 < x <= 10; the rest, 0 <= x <= 5, is then cut by
// x >= 3 and yields 0 <= x < 3.
void subtractDBMFromZone(zone_list_t& result, zone_link_t* cell, const raw_bound_t* D, uint32_t dim,
                         const uint32_t* edges, uint64_t edgeCount)
{
    assert(result.count == 0 && result.head == nullptr);
    assert(edgeCount >= 1 && !cell->zone.isEmpty() && cell->zone.getDimension() == dim);
    CellGuard guard{cell};
    zone_t& R = cell->zone;

    detail::ScratchArray<Candidate, 64> candidates(edgeCount);
    std::size_t n = 0;
    {
        const raw_bound_t* Z = R.getMatrix();
        forEachEdge(edges, dim, [&](uint32_t i, uint32_t j) {
            const raw_bound_t b = D[entryIndex(dim, i, j)];
            // An edge that does not tighten the zone already holds everywhere in it and would give
            // an empty piece. If no edge remains, the zone lies inside D and the result stays
            // empty.
            if (b < Z[entryIndex(dim, i, j)]) {
                candidates[n++] = {i, j, b};
            }
        });
    }

    while (n != 0) {
        // Drop the edges that no longer cut; stop when R misses one edge.
        const raw_bound_t* M = R.getMatrix();
        std::size_t kept = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const Candidate c = candidates[k];
            // R satisfies the negation everywhere, so it does not meet D and is the last piece as
            // a whole. For the edge x <= 5 this happens when R has x >= 7.
            if (boundNegation(c.bound) >= M[entryIndex(dim, c.j, c.i)]) {
                detail::pushCell(result, guard.handOver());
                return;
            }
            // Earlier cuts may have tightened this entry through closure. An edge that passes both
            // tests splits R into two non-empty parts, so neither the piece nor the new R below
            // can be empty.
            if (c.bound < M[entryIndex(dim, c.i, c.j)]) {
                candidates[kept++] = c;
            }
        }
        n = kept;
        if (n == 0) {
            break;
        }

        std::size_t best = 0;
        int64_t bestScore = std::numeric_limits<int64_t>::max();
        for (std::size_t k = 0; k < n; ++k) {
            const int64_t score = edgeScore(candidates[k], M, D, dim);
            // Strict comparison, so the earlier candidate wins a tie. Edges scored RAW_INF are
            // still chosen when nothing better is left.
            if (score < bestScore) {
                best = k;
                bestScore = score;
                if (score == WINNING_SCORE) {
                    break;
                }
            }
        }
        const Candidate c = candidates[best];
        // Closes the gap left by the chosen edge and keeps the order of the others.
        std::copy(candidates.data() + best + 1, candidates.data() + n, candidates.data() + best);
        --n;

        if (n == 0) {
            // The last cut: R's own cell and storage make the last piece.
            raw_bound_t* W = R.getWritable();
            // The other half, R and c, would satisfy all edges of D and is dropped, so R needs no
            // copy here.
            W[entryIndex(dim, c.j, c.i)] = boundNegation(c.bound);
            dbm_close_entry_guarded(W, dim, c.j, c.i);
            detail::pushCell(result, guard.handOver());
            return;
        }
        // Copied from M before R is tightened below; taken afterwards, the copy would have lost
        // the points beyond c.
        zone_t piece(M, dim);
        raw_bound_t* P = piece.getWritable();
        P[entryIndex(dim, c.j, c.i)] = boundNegation(c.bound);
        dbm_close_entry_guarded(P, dim, c.j, c.i);
        zone_link_t* pieceCell = newZoneLink(result.head);
        pieceCell->zone = std::move(piece);
        result.head = pieceCell;
        ++result.count;

        // R shrinks to the part that satisfies c, which keeps the remaining rounds disjoint from
        // the piece just stored.
        raw_bound_t* W = R.getWritable();
        W[entryIndex(dim, c.i, c.j)] = c.bound;
        dbm_close_entry_guarded(W, dim, c.i, c.j);
    }
    // R lies inside D: the guard gives the cell back.
}

// The first test finds a zone that satisfies the constraint everywhere, the second one that has
// some points satisfying it. For 7 <= x <= 9 and x <= 5 both fail and the result is x > 5. An
// empty zone also gets the negation.
diff_constraint_t chooseTouchedSide(const zone_link_t* cell, const diff_constraint_t& constraint)
{
    const zone_t& zone = cell->zone;
    if (!zone.isEmpty()) {
        const uint32_t dim = zone.getDimension();
        const raw_bound_t* M = zone.getMatrix();
        if (M[entryIndex(dim, constraint.i, constraint.j)] <= constraint.bound ||
            boundNegation(constraint.bound) < M[entryIndex(dim, constraint.j, constraint.i)]) {
            return constraint;
        }
    }
    return {constraint.j, constraint.i, boundNegation(constraint.bound)};
}

// ---- The handle ----

fed_t::fed_t(uint32_t dim): rep_(newFedRep(checkDimension(dim), 0, nullptr)) {}

fed_t::fed_t(const zone_t& zone)
    : rep_(zone.isEmpty() ? newFedRep(zone.getDimension(), 0, nullptr) : repWithZone(zone))
{}

// The dimension is checked before the matrix is read.
fed_t::fed_t(const raw_bound_t* raw, uint32_t dim): fed_t(zone_t(raw, checkDimension(dim))) {}

// Called by makeUnique when the representation is shared, so dropping one reference cannot reach
// 0. The handle switches over only after the whole list is copied; if copying throws, the
// federation is unchanged.
void fed_t::copyRep()
{
    fed_rep_t* old = rep_;
    fed_rep_t* fresh = newFedRep(old->dim, 0, nullptr);
    try {
        fresh->head = copyZoneLinks(old->head, nullptr);
    } catch (...) {
        freeFedRep(fresh);
        throw;
    }
    fresh->count = old->count;
    --old->refCount;
    rep_ = fresh;
}

void fed_t::assignZone(const zone_t& zone)
{
    assert(!zone.isEmpty());
    if (rep_->refCount == 1) {
        // The new cell holds its own reference before the old list goes, so a
        // zone of this very federation survives.
        zone_link_t* cell = newZoneLink(zone, nullptr);
        releaseZoneLinks(rep_->head);
        rep_->head = cell;
        rep_->count = 1;
        rep_->dim = zone.getDimension();
        return;
    }
    // Built before the shared representation is let go, so a failed allocation leaves the
    // federation as it was.
    fed_rep_t* fresh = repWithZone(zone);
    --rep_->refCount;
    rep_ = fresh;
}

fed_t& fed_t::operator=(const zone_t& zone)
{
    if (zone.isEmpty()) {
        clearToDimension(zone.getDimension());
    } else {
        assignZone(zone);
    }
    return *this;
}

fed_t& fed_t::operator=(const raw_bound_t* raw)
{
    // The matrix is copied first, so raw may belong to a zone of this very federation.
    zone_t zone(raw, getDimension());
    // With a single cell of its own the federation reuses it and needs no new one.
    if (rep_->refCount == 1 && rep_->count == 1) {
        rep_->head->zone = std::move(zone);
    } else {
        assignZone(zone);
    }
    return *this;
}

void fed_t::clear()
{
    // An already empty federation keeps its representation, even a shared one.
    if (rep_->count != 0) {
        clearToDimension(rep_->dim);
    }
}

void fed_t::clearToDimension(uint32_t dim)
{
    // Comes before any change, so a dimension that is too large throws with the federation intact.
    checkDimension(dim);
    if (rep_->refCount == 1) {
        rep_->releaseAll();
        rep_->dim = dim;
        return;
    }
    // A shared list is left to its other handles; makeUnique would copy cells just to release
    // them.
    fed_rep_t* fresh = newFedRep(dim, 0, nullptr);
    --rep_->refCount;
    rep_ = fresh;
}

// Takes ownership of the cell. If the representation was shared, the zones behind the new cell end
// up in reverse order.
void fed_t::pushLink(zone_link_t* cell)
{
    assert(!cell->zone.isEmpty() && cell->zone.getDimension() == getDimension());
    detail::pushCell(makeUnique(), cell);
}

// ---- Concatenation ----

void fed_t::concatenate(fed_t& other, bool otherFirst)
{
    // Tested before makeUnique, so nothing is copied when there is nothing to move; an empty
    // argument may also have another dimension.
    if (&other == this || other.isEmpty()) {
        return;
    }
    assert(other.getDimension() == getDimension());
    fed_rep_t& mine = makeUnique();
    // The cells themselves are moved, so neither list may be visible to another handle. If both
    // handles share one representation, the first call has already given this one its own cells.
    fed_rep_t& theirs = other.makeUnique();
    if (otherFirst) {
        detail::prependList(mine, theirs);
    } else {
        detail::appendList(mine, theirs);
    }
}

void fed_t::takeZones(fed_t& other)
{
    concatenate(other, false);
}

void fed_t::takeZonesFront(fed_t& other)
{
    concatenate(other, true);
}

void fed_t::takeZonesShorterFirst(fed_t& other)
{
    // Joining walks the list that comes first. With 5 zones here and 2 in the argument, the
    // argument goes first and 2 cells are walked.
    concatenate(other, other.size() < size());
}

void fed_t::takeUnion(fed_t& other)
{
    if (&other == this || other.isEmpty()) {
        return;
    }
    fed_rep_t& mine = makeUnique();
    // Inclusion is tested zone against zone, so a zone covered only by several others together
    // stays. Either list may end up empty, which the concatenation accepts.
    mine.removeMutuallyIncluded(other.makeUnique());
    takeZonesShorterFirst(other);
}

// ---- Hull, interning, hash and text ----

void fed_t::hull()
{
    if (size() < 2) {
        return;
    }
    // A shared list comes back reversed, which does not matter as the hull does not depend on the
    // order.
    fed_rep_t& rep = makeUnique();
    zone_link_t* first = rep.head;
    while (first->next != nullptr) {
        zone_link_t* absorbed = first->next;
        first->zone.hullWith(absorbed->zone);
        // The cell is unlinked before it is freed; the count is set once, after the loop.
        first->next = absorbed->next;
        freeZoneLink(absorbed);
    }
    rep.count = 1;
}

// Works on the representation without makeUnique, so other handles that share it get the interned
// zones too.
void fed_t::internZones()
{
    for (zone_link_t* cell = rep_->head; cell != nullptr; cell = cell->next) {
        cell->zone.intern();
    }
}

// Hashes each matrix, then the sorted hashes. It depends on the zones and not on the point set, so
// two different splits of one set usually differ. For the empty federation no bytes are hashed,
// and the dimension has no effect.
uint32_t fed_t::hashValue(uint32_t seed) const
{
    const std::size_t entries = std::size_t{getDimension()} * getDimension();
    detail::ScratchArray<uint32_t, 64> hashes(size());
    std::size_t n = 0;
    for (const zone_t& zone : *this) {
        hashes[n++] = fold(XXH3_64bits_withSeed(zone.getMatrix(), entries * sizeof(raw_bound_t), entries));
    }
    // Copy-on-write reverses lists, so without sorting a copy could hash differently from its
    // source.
    std::sort(hashes.data(), hashes.data() + n);
    return fold(XXH3_64bits_withSeed(hashes.data(), n * sizeof(uint32_t), seed));
}

std::string fed_t::text(const ClockAccessor& accessor, bool full) const
{
    if (isEmpty()) {
        return "false";
    }
    std::string result;
    for (const zone_t& zone : *this) {
        if (!result.empty()) {
            result += " || ";
        }
        result += zone.text(accessor, full);
    }
    return result;
}

std::ostream& printFederation(std::ostream& out, const fed_t& fed)
{
    fed_t::const_iterator next = fed.begin();
    // Each call returns the current matrix and then steps on. The iterator is null after the last
    // zone, so the callback may be called at most fed.size() times.
    return printFederation(out, fed.size(), fed.getDimension(), [&] { return (next++)->getMatrix(); });
}

// ---- Zone handle operations on federations ----

void zone_t::hullWith(const fed_t& fed)
{
    // An empty federation leaves the zone unchanged.
    for (const zone_t& zone : fed) {
        hullWith(zone);
    }
}

// Stops at the first zone that passes dbm_may_intersect, and the answer is as exact as that test.
// The empty zone is answered beforehand, so its matrix is not requested.
bool zone_t::intersects(const fed_t& fed) const
{
    if (isEmpty()) {
        return false;
    }
    for (const zone_t& zone : fed) {
        if (dbm_may_intersect(getMatrix(), zone.getMatrix(), getDimension())) {
            return true;
        }
    }
    return false;
}

}  // namespace dbm
