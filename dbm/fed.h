#ifndef ZORVEL_DBM_FED_H
#define ZORVEL_DBM_FED_H

// Federations: unions of zones of one dimension.
//
// A federation handle is one pointer to a reference-counted representation
// (count, list of zone cells, dimension), never null: the empty federation
// still carries its dimension. Copies share the representation; every changing
// operation first makes it unique (makeUnique), which copies the cell list in
// REVERSE order and shares every zone, so the order of zones is not stable
// across copy-on-write. Every zone in a list is stored (never the tagged empty
// value) and has the federation's dimension; an operation that empties a zone
// drops its cell in the same pass. Only a list assembled by attachCells may
// hold empty zone values, and only someZoneEmpty and dropEmptyZones accept
// it. Representations (24 bytes) and cells (16 bytes) come from two
// process-wide pools, grown by blocks of 200 and 600 cells, started after the
// zone storage and freed at exit.
//
// Arguments of two-federation operations have the same dimension, raw
// matrices are canonical, non-empty and of the federation's dimension; these
// are checked by assertions only. Single-threaded.

#include "dbm/clock_accessor.h"
#include "dbm/dbm.h"
#include "dbm/zone.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace dbm {

/// One cell of a zone list.
struct zone_link_t
{
    zone_link_t* next;
    zone_t zone;
};
static_assert(sizeof(zone_link_t) == 16, "zone cells are 16-byte pool cells");

/// A counted list of zone cells: the list part of a representation, and the
/// temporary lists of the set operations. The operations keep count equal to
/// the list length.
struct zone_list_t
{
    uint64_t count = 0;
    zone_link_t* head = nullptr;

    /// Drops every zone included in another one of the list (of equal zones
    /// the first stays). O(n^2 d^2).
    void reduce(uint32_t dim);

    /// Drops from either list every zone included in a zone of the other;
    /// of two equal zones the one of this list goes.
    void removeMutuallyIncluded(zone_list_t& other);

    /// Intersects every zone with raw in place; empty results are dropped. A
    /// shared zone that includes raw becomes a copy of raw the first time and
    /// is dropped every later time.
    void intersectRaw(const raw_bound_t* raw, uint32_t dim);

    /// As intersectRaw with a stored zone, whose storage is shared instead of
    /// copied.
    void intersectZone(const zone_t& zone);

    /// Subtracts a zone: zones that do not meet it stay as they are, the
    /// others are split by its cached minimal graph, and the pieces are pruned
    /// by inclusion against the zones kept so far.
    void subtractZone(const zone_t& zone);

    /// Merges zones into convex hulls where that adds no point (mode 0) or
    /// where the rest of the list covers what it adds (modes 1 and 2); the
    /// first `skip` zones are never compared among themselves. O(n^2 d^2) per
    /// pass, restarting after every merge.
    void mergeByHulls(uint32_t dim, uint64_t skip, int mode);

    /// mergeByHulls with no prefix in mode 0.
    void reduceByHulls(uint32_t dim) { mergeByHulls(dim, 0, 0); }

    /// subtractZone for a matrix, whose minimal graph (without the edges that
    /// clocks being non-negative imply) is computed at the first zone that
    /// meets it.
    void subtractRaw(const raw_bound_t* raw, uint32_t dim);

    /// The pointer that ends the list (the last cell's next, or head).
    zone_link_t** end();

    /// Releases every zone and cell; the list becomes empty.
    void releaseAll();
};

/// The shared representation of a federation: a 24-byte pool cell.
struct fed_rep_t : zone_list_t
{
    uint32_t refCount;
    uint32_t dim;
};
static_assert(sizeof(fed_rep_t) == 24, "representations are 24-byte pool cells");

namespace detail {

/// The representation of moved-from handles: empty, of dimension 1, and
/// never freed (the library holds a reference of its own), so that a move
/// needs no allocation.
extern constinit fed_rep_t movedFromRep;

}  // namespace detail

/// A representation with reference count 1 over a list of `count` cells.
fed_rep_t* newFedRep(uint32_t dim, uint64_t count, zone_link_t* head);

/// Releases every zone and cell of the list, then the representation cell.
void freeFedRep(fed_rep_t* rep) noexcept;

/// Drops one reference; frees the representation at 0.
inline void releaseFedRep(fed_rep_t* rep) noexcept
{
    if (--rep->refCount == 0) {
        freeFedRep(rep);
    }
}

/// A cell from the pool with the given next and an empty zone.
zone_link_t* newZoneLink(zone_link_t* next);

/// Releases the cell's zone and returns the cell to the pool.
void freeZoneLink(zone_link_t* cell) noexcept;

/// A cell holding a zone (shared) in front of next.
zone_link_t* newZoneLink(const zone_t& zone, zone_link_t* next);

/// For each cell of list in order a new cell sharing its zone is put in
/// front of those made before it, the first one in front of tail: the list
/// reversed, followed by tail.
zone_link_t* copyZoneLinks(const zone_link_t* list, zone_link_t* tail);

/// Releases each zone and returns each cell.
void releaseZoneLinks(zone_link_t* list) noexcept;

/// Replaces `result` (which must be empty) by the zones of (the cell's zone
/// minus the matrix D), pairwise disjoint. D is given with its edges: a
/// minimal graph (bits, edgeCount >= 1) that may lack the edges that clocks
/// being non-negative imply. The cell is consumed: it becomes a result cell
/// or goes back to the pool.
void subtractDBMFromZone(zone_list_t& result, zone_link_t* cell, const raw_bound_t* D, uint32_t dim,
                         const uint32_t* edges, uint64_t edgeCount);

/// The side of the constraint that the cell's zone touches: the constraint
/// itself when the zone satisfies it everywhere or has points satisfying it,
/// else its negation.
diff_constraint_t chooseTouchedSide(const zone_link_t* cell, const diff_constraint_t& constraint);

/// Number of representation and zone cells in use (for tests and leak checks).
struct fed_pool_usage_t
{
    uint64_t representations;
    uint64_t links;
};
fed_pool_usage_t fedPoolUsage();

class fed_t
{
public:
    /// The empty federation of dimension 1.
    fed_t(): fed_t(1u) {}
    /// The empty federation of a dimension (at most MAX_DIMENSION, else
    /// std::length_error).
    explicit fed_t(uint32_t dim);
    /// One zone (shared), or the empty federation of an empty zone's dimension.
    explicit fed_t(const zone_t& zone);
    /// One zone holding a copy of a canonical non-empty matrix.
    fed_t(const raw_bound_t* raw, uint32_t dim);

    fed_t(const fed_t& other) noexcept: rep_(other.rep_) { ++rep_->refCount; }
    /// Takes the representation over; the moved-from handle becomes the
    /// empty federation of dimension 1.
    fed_t(fed_t&& other) noexcept: rep_(other.rep_)
    {
        other.rep_ = &detail::movedFromRep;
        ++other.rep_->refCount;
    }
    ~fed_t() { releaseFedRep(rep_); }

    fed_t& operator=(const fed_t& other) noexcept
    {
        fed_t copy(other);
        swap(copy);
        return *this;
    }
    fed_t& operator=(fed_t&& other) noexcept
    {
        swap(other);
        return *this;
    }

    void swap(fed_t& other) noexcept { std::swap(rep_, other.rep_); }

    // ---- Representation ----

    uint64_t size() const { return rep_->count; }
    bool isEmpty() const { return rep_->count == 0; }
    uint32_t getDimension() const { return rep_->dim; }
    const fed_rep_t* rep() const { return rep_; }
    /// Whether the two handles share one representation.
    bool sameRep(const fed_t& other) const { return rep_ == other.rep_; }

    class const_iterator
    {
    public:
        using value_type = zone_t;
        using difference_type = std::ptrdiff_t;
        using reference = const zone_t&;
        using pointer = const zone_t*;
        using iterator_category = std::forward_iterator_tag;

        const_iterator() = default;
        explicit const_iterator(const zone_link_t* cell): cell_(cell) {}
        const zone_t& operator*() const { return cell_->zone; }
        const zone_t* operator->() const { return &cell_->zone; }
        const_iterator& operator++()
        {
            cell_ = cell_->next;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            cell_ = cell_->next;
            return old;
        }
        bool operator==(const const_iterator& other) const = default;
        const zone_link_t* cell() const { return cell_; }

    private:
        const zone_link_t* cell_ = nullptr;
    };

    /// The zones in list order.
    const_iterator begin() const { return const_iterator(rep_->head); }
    const_iterator end() const { return const_iterator(); }
    /// The first zone; needs a non-empty federation.
    const zone_t& front() const
    {
        assert(!isEmpty());
        return rep_->head->zone;
    }

    /// Gives this handle a representation of its own (copying the cell list
    /// in reverse order when it is shared) and returns it for list-level work.
    fed_rep_t& makeUnique()
    {
        if (rep_->refCount != 1) {
            copyRep();
        }
        return *rep_;
    }

    // ---- Assignment ----

    /// The federation becomes the single stored zone.
    void assignZone(const zone_t& zone);
    /// The single zone, or the empty federation of an empty zone's dimension.
    fed_t& operator=(const zone_t& zone);
    /// One zone holding a copy of a matrix of the federation's dimension.
    fed_t& operator=(const raw_bound_t* raw);
    /// The empty federation of the same dimension.
    void clear();
    /// The empty federation of dimension dim.
    void clearToDimension(uint32_t dim);
    /// Puts a cell holding a zone of the federation's dimension in front.
    void pushLink(zone_link_t* cell);

    // ---- List concatenation (the argument ends empty) ----

    /// This federation's zones, then the argument's.
    void takeZones(fed_t& other);
    /// The argument's zones, then this federation's.
    void takeZonesFront(fed_t& other);
    /// The list with fewer zones first (ties: this one's); walks only that list.
    void takeZonesShorterFirst(fed_t& other);
    /// takeZonesShorterFirst after dropping the zones of either side that are
    /// included in a zone of the other.
    void takeUnion(fed_t& other);

    // ---- Hull, interning, hash and text ----

    /// The convex hull of all zones as the only zone.
    void hull();
    void hullIfSeveral()
    {
        if (size() > 1) {
            hull();
        }
    }

    /// Interns every zone (their values do not change, so no copy is made).
    void internZones();

    /// Hash of the set of zones, independent of their order.
    uint32_t hashValue(uint32_t seed = 0) const;

    /// "false" for the empty federation, else the zones' texts joined by " || ".
    std::string text(const ClockAccessor& accessor, bool full = false) const;

    // ---- Zone-wise operations ----

    /// All clocks 0 as the only zone.
    void setOrigin();
    /// All non-negative valuations as the only zone.
    void setUnconstrained();
    /// The convex hull of this federation and the argument as the only zone.
    void hullWith(const fed_t& other);
    void hullWith(const zone_t& zone);
    void hullWith(const raw_bound_t* raw);
    /// Adds, in front, every zone with its lower bounds made strict and its
    /// other non-strict bounds loosened by one unit (zone_t::widenBounds).
    void addWidened();
    /// out := the zone strictly above values (zone_t::setStrictlyAbove), each
    /// lower bound then lowered to the tightest one among the zones.
    void zoneAboveLowerBounds(zone_t& out, const int32_t* values) const;

    /// Constraints: false when no zone is left.
    bool fixClock(uint32_t c, int32_t v);
    bool addConstraint(uint32_t i, uint32_t j, raw_bound_t b);
    bool addConstraint(const diff_constraint_t& c) { return addConstraint(c.i, c.j, c.bound); }
    bool addConstraints(const diff_constraint_t* constraints, std::size_t n);
    bool addConstraintsMapped(const uint32_t* table, const diff_constraint_t* constraints, std::size_t n);
    bool addConstraintsMapped(const uint32_t* table, std::span<const diff_constraint_t> constraints)
    {
        return addConstraintsMapped(table, constraints.data(), constraints.size());
    }
    bool addConstraintsMapped(const uint32_t* table, const std::vector<diff_constraint_t>& constraints)
    {
        return addConstraintsMapped(table, constraints.data(), constraints.size());
    }
    /// Restricts every zone to the axis of clock c (zones without such a
    /// part are dropped); the largest upper bound of c left, at least 0.
    int32_t maxOnClockAxis(uint32_t c);

    void future();
    /// Future of every zone within the upper bounds x_c <= bounds[t] of the
    /// clocks clocks[t], t < m; false when nothing is left.
    bool futureWithin(const uint32_t* clocks, const raw_bound_t* bounds, uint32_t m);
    /// Future with stopped clocks; plain future for null.
    void futureStopped(const uint32_t* stopped);
    void past();
    void pastStopped(const uint32_t* stopped);
    void unconstrainClock(uint32_t c);
    void freeUpperBound(uint32_t c);
    void freeLowerBound(uint32_t c);
    void keepLowerBounds();
    void keepUpperBounds();
    void assignClock(uint32_t c, int32_t v);
    void assignClockFromClock(uint32_t dst, uint32_t src);
    /// x_c := x_c + k.
    void shiftClock(uint32_t c, int32_t k);
    /// x_dst := x_src + k.
    void update(uint32_t dst, uint32_t src, int32_t k);

    // ---- Zone-wise queries (relation codes of dbm/dbm.h; bit 1: this
    // inside the argument, bit 0: the argument inside this) ----

    bool someZoneStartsAtZero() const;
    bool someZoneHasNoFixedClock() const;
    /// Every zone lies in the zone (exact: the zone is convex).
    bool insideZone(const zone_t& zone) const;
    bool insideRaw(const raw_bound_t* raw) const;
    /// Some single zone includes the argument.
    bool someZoneContains(const zone_t& zone) const;
    bool someZoneContains(const raw_bound_t* raw) const;
    /// Zone-wise: bit 0 only when a single zone includes the argument.
    relation_t relation(const zone_t& zone) const;
    relation_t relation(const raw_bound_t* raw, uint32_t dim) const;
    /// relation for a matrix of the federation's dimension.
    relation_t relation(const raw_bound_t* raw) const;
    /// As relation, with bit 0 when the union covers the zone.
    relation_t relationExact(const zone_t& zone) const;
    /// Zone-wise inclusion both ways: each zone in some zone of the other.
    relation_t compareByZones(const fed_t& other) const;
    /// Some zone of each may meet (quick test of dbm_may_intersect).
    bool overlaps(const fed_t& other) const;
    bool intersects(const zone_t& zone) const;
    bool intersects(const raw_bound_t* raw) const;
    /// The largest finite zone_t::maxDifferenceToUpper; CONST_INF when none
    /// is finite, -CONST_INF for the empty federation.
    int32_t maxDifferenceToUpper(uint32_t c) const;

    // ---- Set operations ----

    fed_t& operator|=(const fed_t& other);
    fed_t& operator|=(const zone_t& zone);
    /// Drops the zones included in raw; false when some zone includes it
    /// (raw need not be added). Needs a unique representation.
    bool pruneForAdd(const raw_bound_t* raw, uint32_t dim);
    fed_t& operator-=(const zone_t& zone);
    fed_t& operator-=(const fed_t& other);
    fed_t& operator&=(const zone_t& zone);
    fed_t& operator&=(const raw_bound_t* raw);
    fed_t& operator&=(const fed_t& other);
    /// Exact inclusion in the other federation.
    bool coveredBy(const fed_t& other) const;
    /// Exact relation code.
    relation_t compareExact(const fed_t& other) const;
    /// zone_list_t::mergeByHulls on a unique representation.
    void mergeByHulls(uint32_t dim, uint64_t skip, int mode)
    {
        makeUnique().mergeByHulls(dim, skip, mode);
    }
    void mergeByHulls(uint64_t skip = 0, int mode = 0) { mergeByHulls(getDimension(), skip, mode); }
    /// Moves the other's zones behind this one's and merges them against all.
    void appendAndMerge(fed_t& other);

    // ---- Bound and point queries ----

    /// Whether x_i - x_j bounded by c meets some zone.
    bool admits(uint32_t i, uint32_t j, raw_bound_t c) const;
    bool someBoundLooserThan(uint32_t i, uint32_t j, raw_bound_t c) const;
    /// Some zone has no upper bound on any clock.
    bool someZoneUnboundedAbove() const;
    bool containsPoint(const double* values, uint32_t dim) const;
    /// The loosest raw upper bound of clock c; INT32_MIN when empty.
    raw_bound_t maxUpperBoundRaw(uint32_t c) const;
    /// The loosest raw lower-bound entry (0, c); INT32_MIN when empty.
    raw_bound_t maxLowerBoundRaw(uint32_t c) const;
    /// A valuation of the first zone (zone_t::pickValuation); std::out_of_range
    /// "No clock valuation for empty federations" when empty.
    void pickValuation(double* values, uint32_t dim, const uint8_t* freeClocks = nullptr) const;

    void relaxColumn(uint32_t c);
    void exchangeClocks(uint32_t a, uint32_t b);

    // ---- Predecessors, boundaries, delay windows and extrapolation (the
    // valuations: dim doubles, values[0] the reference clock) ----

    /// this := the valuations from which some delay reaches this federation
    /// without passing through `bad` on the way, restricted to the matrix
    /// `restriction` (null: none).
    void predecessorsAvoiding(const fed_t& bad, const raw_bound_t* restriction = nullptr);
    /// predecessorsAvoiding for a single bad zone.
    void predecessorsAvoidingZone(const zone_t& bad, const raw_bound_t* restriction = nullptr);
    /// predecessorsAvoiding for a bad matrix of the federation's dimension.
    void predecessorsAvoidingRaw(const raw_bound_t* bad, uint32_t dim, const raw_bound_t* restriction = nullptr);
    /// The points on a closed lower face of some zone that lie in no zone
    /// with its lower bounds made strict (may share this representation).
    fed_t lowerBoundary() const;
    /// The same for closed upper faces.
    fed_t upperBoundary() const;
    /// The least delay after which the valuation lies in some zone, with the
    /// distance to the bound reached and its strictness; false (delay
    /// +infinity) when no delay gets there.
    bool entryDelay(const double* values, uint32_t dim, double& delay, double* distance = nullptr,
                    bool* strict = nullptr) const;
    /// entryDelay, and the end of the interval of delays during which the
    /// valuation stays inside, passing from zone to touching zone. Strict
    /// entry bounds are passed by about 2e-6, strict exit bounds stopped about
    /// 2e-6 (or a smaller power-of-ten step) short.
    bool delayWindow(const double* values, uint32_t dim, double& entryDelay, double& exitDelay,
                     double* entryDistance = nullptr, bool* entryStrict = nullptr, double* exitDistance = nullptr,
                     bool* exitStrict = nullptr) const;
    /// Every zone extrapolated by dbm_extrapolate_max_diagonal.
    void extrapolateByMax(const int32_t* max);
    /// Every zone extrapolated by dbm_extrapolate_lu_diagonal.
    void extrapolateByLowerUpper(const int32_t* lower, const int32_t* upper);
    /// Extrapolation by dbm_extrapolate_max that keeps the constraints of
    /// [begin, end) exact: zones are split along them first, and the side of
    /// each constraint a zone lies on is restored after extrapolating it.
    void splitByConstraints(const diff_constraint_t* begin, const diff_constraint_t* end, const int32_t* max);

    // ---- Further per-zone changes ----

    void relaxRow(uint32_t c);
    void relaxAll();
    /// Zones that become empty are dropped.
    void strictLowerBounds();
    void strictUpperBounds();
    /// Every finite upper bound x_i <= c or x_i < c becomes x_i < c + 1.
    void widenUpperBounds();
    void extrapolateByMaxSimple(const int32_t* max);
    void extrapolateByLowerUpperSimple(const int32_t* lower, const int32_t* upper);

    // ---- Further queries ----

    bool containsIntPoint(const int32_t* values, uint32_t dim) const;
    /// delay := the longest backward delay (at most limit) keeping the
    /// valuation inside one zone that holds it, 0 when none does; true when
    /// it is positive.
    bool maxPastDelay(const double* values, uint32_t dim, double& delay, double limit) const;
    /// Some zone equals the zone (an empty zone: the dimensions are equal).
    bool hasZone(const zone_t& zone) const;
    bool hasRaw(const raw_bound_t* raw, uint32_t dim) const;
    /// Some cell holds exactly that storage.
    bool holdsStorage(const zone_t& zone) const;
    /// No zone lies inside the matrix.
    bool noZoneInsideRaw(const raw_bound_t* raw, uint32_t dim) const;
    /// Some cell holds an empty zone value (lists assembled by attachCells).
    bool someZoneEmpty() const;
    /// Some zone reaches above the matrix in every clock (always for dim < 2).
    bool someZoneAboveRaw(const raw_bound_t* raw, uint32_t dim) const;
    /// Bit 1 when every zone lies in the matrix, bit 0 when the union covers it.
    relation_t relationWithRaw(const raw_bound_t* raw, uint32_t dim) const;

    // ---- List-level operations ----

    /// Removes the cells that hold empty zone values.
    void dropEmptyZones();
    /// Writes every cell pointer in list order and leaves the federation
    /// empty; the cells belong to the caller. Returns their number.
    uint64_t detachCells(zone_link_t** cells);
    /// The federation becomes the n >= 1 cells in array order (they may hold
    /// empty zone values until dropEmptyZones); returns the last one.
    zone_link_t* attachCells(zone_link_t* const* cells, uint64_t n);
    /// Removes the first cell holding exactly that storage; false when none.
    bool removeStorage(const zone_t& zone);
    /// The matrix of every zone, in list order.
    void matrixPointers(const raw_bound_t** matrices) const;
    /// Drops every zone included in some zone of the other federation.
    void dropZonesInsideZonesOf(const fed_t& other);

    // ---- Dimension changes ----

    /// Moves every zone from the clocks of oldSet to those of newSet (bit sets
    /// of `words` words); position[p] receives the new index of clock p for
    /// every clock p of newSet, also when the sets are equal.
    void changeClockSet(const uint32_t* oldSet, const uint32_t* newSet, uint32_t words, int32_t* position);
    /// Every zone of dimension newDim with clock j the old clock table[j]
    /// (or a new clock for NEW_CLOCK).
    void resizeByTable(const uint32_t* table, uint32_t newDim);

    // ---- Set operations with matrices ----

    fed_t& operator|=(const raw_bound_t* raw);
    fed_t& operator-=(const raw_bound_t* raw);
    /// The zones of a federation with no upper bound on any clock, and the others.
    static fed_t unboundedZonesOf(const fed_t& fed);
    static fed_t boundedZonesOf(const fed_t& fed);

    /// Subtracts and then takes the past; a subtracted part that some zone
    /// reaches above in every clock is left out.
    void pastMinusRaw(const raw_bound_t* raw);
    void pastMinusZone(const zone_t& zone);
    void pastMinusFed(const fed_t& other);
    /// The pasts of the closed lower faces of the zones; empty when some zone
    /// has a strict lower bound.
    fed_t pastOfLowerFaces() const;

    /// Whether P lies in the timed predecessors of Q avoiding B.
    static bool includedInPredecessors(const fed_t& P, const fed_t& Q, const fed_t& B);
    /// S := the timed successors of A (aUp its future) avoiding the zone b;
    /// false when a closed upper face of those successors outside A lies in
    /// them. S is left alone when A lies in b.
    static bool successorsAvoidingZone(fed_t& S, const zone_t& A, const zone_t& aUp, const zone_t& b);
    /// this := its timed successors avoiding the bad federation; false (and
    /// this unchanged) when some good zone's successors fail the face test.
    bool successorsAvoiding(const fed_t& bad);

    // ---- Alternative reductions (each keeps the point set) ----

    /// Drops every zone covered by the others (exact).
    void reduceExact();
    /// Replaces the zones by the hull minus the hull's complement when that
    /// needs fewer zones.
    void reduceByComplement();
    /// Reduces the groups of touching zones one by one.
    void reduceByComponents();
    /// Merges groups of zones into hulls that add no point.
    void mergeByGroups();

private:
    void copyRep();
    /// operator&= for two non-empty federations with different representations.
    void intersectWith(const fed_t& other);
    /// Moves other's list after (or before) this one's; both made unique.
    void concatenate(fed_t& other, bool otherFirst);

    fed_rep_t* rep_;
};

inline void swap(fed_t& a, fed_t& b) noexcept
{
    a.swap(b);
}

/// The federation as a list of matrices (dbm/print.h).
std::ostream& printFederation(std::ostream& out, const fed_t& fed);

/// a minus b; either may be the empty federation, of any dimension.
inline fed_t fedMinusFed(fed_t a, const fed_t& b)
{
    if (!a.isEmpty() && !b.isEmpty()) {
        a -= b;
    }
    return a;
}
/// a minus b as a new federation.
fed_t zoneMinusZone(const zone_t& a, const zone_t& b);
/// A minus B for matrices of one dimension.
fed_t rawMinusRaw(const raw_bound_t* A, const raw_bound_t* B, uint32_t dim);
/// The zone minus a matrix of its dimension.
fed_t zoneMinusRaw(const zone_t& zone, const raw_bound_t* B);
/// Whether the federation covers the matrix (exact); false for the empty
/// federation, true for dim < 2.
bool rawCoveredBy(const raw_bound_t* D, uint32_t dim, const fed_t& fed);

}  // namespace dbm

#endif
