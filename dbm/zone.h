#ifndef ZORVEL_DBM_ZONE_H
#define ZORVEL_DBM_ZONE_H

// The zone handle: one word, either a pointer to a reference-counted storage
// block (dbm/zone_storage.h) or, for the empty zone of dimension d, the tagged
// value d*2+1, which owns nothing.
//
// Copy-on-write: a changing operation on an unshared block (reference count
// at most 1) makes it private (graph cache dropped, out of the intern table)
// and changes it in place; on a shared block it first decides by reading only
// whether anything changes, leaves the handle alone when nothing does, and
// copies otherwise. An operation that empties a zone releases its storage and
// leaves the tagged empty value of its dimension. Clock indices are below the
// dimension and are not checked; matrices handed in are canonical and of the
// zone's dimension. Changing operations on an empty zone do nothing (and
// report false where they report emptiness).

#include "dbm/clock_accessor.h"
#include "dbm/dbm.h"
#include "dbm/dimension.h"
#include "dbm/zone_storage.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace dbm {

class fed_t;

class zone_t
{
public:
    /// The empty zone of dimension 1.
    zone_t() noexcept: word_(emptyWord(1)) {}

    /// Adopts one reference of a stored block.
    explicit zone_t(zone_rep_t* rep) noexcept: word_(reinterpret_cast<uintptr_t>(rep)) { assert(rep != nullptr); }

    /// A private copy of a canonical non-empty matrix.
    zone_t(const raw_bound_t* raw, uint32_t dim);

    /// The empty zone of a dimension (at most MAX_DIMENSION, else
    /// std::length_error).
    static zone_t empty(uint32_t dim) { return zone_t(Tagged{}, emptyWord(checkDimension(dim))); }

    zone_t(const zone_t& other) noexcept: word_(other.word_) { retain(); }
    zone_t(zone_t&& other) noexcept: word_(other.word_) { other.word_ = emptyWord(getDimension()); }
    ~zone_t() { release(); }

    zone_t& operator=(const zone_t& other) noexcept
    {
        zone_t copy(other);
        swap(copy);
        return *this;
    }

    zone_t& operator=(zone_t&& other) noexcept
    {
        zone_t moved(std::move(other));
        swap(moved);
        return *this;
    }

    void swap(zone_t& other) noexcept { std::swap(word_, other.word_); }

    // ---- Representation ----

    bool isEmpty() const { return (word_ & 1) != 0; }
    uint32_t getDimension() const
    {
        return isEmpty() ? static_cast<uint32_t>(word_ >> 1) : rep()->dimension();
    }
    /// The matrix of a stored zone, null for the empty zone.
    const raw_bound_t* getMatrix() const { return isEmpty() ? nullptr : rep()->matrix(); }
    /// Entry (i,j) of a stored zone.
    raw_bound_t bound(uint32_t i, uint32_t j) const
    {
        return rep()->matrix()[entryIndex(rep()->dimension(), i, j)];
    }
    zone_rep_t* rep() const
    {
        assert(!isEmpty());
        return reinterpret_cast<zone_rep_t*>(word_);
    }
    uintptr_t word() const { return word_; }
    /// Whether another handle holds the same storage.
    bool isShared() const { return !isEmpty() && rep()->refCount > 1; }
    bool isInterned() const { return !isEmpty() && rep()->isInterned(); }

    /// A matrix that may be changed in place: the block itself when unshared
    /// (made private), else a fresh copy that the handle now holds. The caller
    /// keeps it canonical and non-empty. Needs a stored zone.
    raw_bound_t* getWritable()
    {
        zone_rep_t* block = rep();
        if (block->refCount <= 1) {
            block->prepareInPlace();
            return block->matrix();
        }
        return copyForWriting();
    }

    /// The cached minimal graph of a stored zone and its edge count.
    const uint32_t* minGraph(uint64_t& count) const { return rep()->minGraphBits(count); }

    /// Releases the storage: the empty zone of the same (or the given) dimension.
    void setEmpty() { setEmpty(getDimension()); }
    void setEmpty(uint32_t dim)
    {
        release();
        word_ = emptyWord(dim);
    }

    /// The zone becomes a copy of the matrix (canonical, non-empty); an equal
    /// matrix of the same dimension changes nothing.
    void assignRaw(const raw_bound_t* raw, uint32_t dim);

    /// Copies the d*d entries out; the empty zone writes -1 into entry 0.
    void copyTo(raw_matrix raw) const;

    /// Shares the interned block equal to this zone, interning this one when
    /// there is none. Nothing for an empty or already interned zone.
    void intern();

    /// "false" for the empty zone, "true" for a zone without constraints, else
    /// the constraints as in "(1<=x && x<=3)": those of the minimal graph, or
    /// with `full` every finite entry.
    std::string text(const ClockAccessor& accessor, bool full = false) const;

    // ---- Comparisons (relation codes of dbm/dbm.h; no handle changes) ----

    bool operator==(const zone_t& other) const;
    bool operator!=(const zone_t& other) const { return !(*this == other); }
    /// False for an empty zone; else whether the entries equal raw's.
    bool equalsRaw(const raw_bound_t* raw) const;
    /// Inclusion of this zone in the other.
    bool operator<=(const zone_t& other) const;
    relation_t relation(const zone_t& other) const;
    relation_t relation(const raw_bound_t* raw, uint32_t dim) const;
    /// Empty: true; else the relation with raw is exactly subset.
    bool strictlyInsideRaw(const raw_bound_t* raw) const;
    /// Empty: false; else the relation with raw is exactly superset.
    bool strictlyContainsRaw(const raw_bound_t* raw) const;

    // ---- Setting and hull ----

    /// Every clock 0. A result of dimension 1 shares the unit zone.
    void setOrigin();
    /// All non-negative valuations. A result of dimension 1 shares the unit zone.
    void setUnconstrained();
    /// The convex hull with another zone of the same dimension.
    void hullWith(const zone_t& other);
    /// The convex hull with every zone of a federation in list order (defined
    /// with the federation).
    void hullWith(const fed_t& fed);
    /// The convex hull with a matrix of the zone's dimension.
    void hullWith(const raw_bound_t* raw);
    /// The zone of dimension dim where every clock i lies strictly above
    /// values[i] (clocks with -CONST_INF or a negative value are only
    /// non-negative).
    void setStrictlyAbove(const int32_t* values, uint32_t dim);

    // ---- Intersection and constraints (false: the zone became empty) ----

    zone_t& operator&=(const raw_bound_t* raw);
    /// operator&= on a stored zone, except that a shared zone that includes
    /// raw is left alone and true is returned, so that the caller can replace
    /// it by raw (or a shared zone equal to it). False in every other case.
    bool intersectRaw(const raw_bound_t* raw, uint32_t dim);
    zone_t& operator&=(const zone_t& other);
    /// x_i - x_j bounded by b.
    bool constrain(uint32_t i, uint32_t j, raw_bound_t b);
    /// x_c = v.
    bool fixClock(uint32_t c, int32_t v);
    /// Every constraint of the array; a shared zone is read first, so that
    /// constraints that change nothing, or empty the zone, never copy it.
    bool constrainAll(const diff_constraint_t* constraints, std::size_t n);
    /// constrainAll with i and j of each constraint replaced by table[i] and table[j].
    bool constrainAllMapped(const uint32_t* table, const diff_constraint_t* constraints, std::size_t n);
    /// Every clock other than c (and other than each other) becomes equal to
    /// clock 0 where the zone allows it: the part of the zone on the axis of c.
    bool restrictToClockAxis(uint32_t c);
    bool strictLowerBounds();
    bool strictUpperBounds();

    // ---- Delay, past and freeing ----

    void future();
    /// Future within the upper bounds x_c <= bounds[t] of the clocks
    /// clocks[t], t < m (dbm_delay_within); false: the zone became empty.
    bool futureWithin(const uint32_t* clocks, const raw_bound_t* bounds, uint32_t m);
    /// Future with the clocks of the bit array standing still.
    void futureStopped(const uint32_t* stopped);
    void pastStopped(const uint32_t* stopped);
    void past();
    /// Clock c keeps only x_c >= 0.
    void unconstrainClock(uint32_t c);
    void freeLowerBound(uint32_t c);
    void freeUpperBound(uint32_t c);
    void keepLowerBounds();
    void keepUpperBounds();

    // ---- Clock updates ----

    /// x_c := v.
    void assignClock(uint32_t c, int32_t v);
    /// x_dst := x_src.
    void assignClockFromClock(uint32_t dst, uint32_t src);
    /// x_dst := x_src + k.
    void assignClockFromClockPlus(uint32_t dst, uint32_t src, int32_t k);
    /// x_dst := x_src + k, choosing the cheapest of the three.
    void update(uint32_t dst, uint32_t src, int32_t k);
    void swapClocks(uint32_t a, uint32_t b);

    // ---- Strictness ----

    void relaxColumn(uint32_t c);
    void relaxRow(uint32_t c);
    /// Every finite strict bound becomes non-strict.
    void relaxAll();
    /// Lower bounds become strict, then every non-strict bound x_i - x_j <= c
    /// (i >= 1) becomes < c + 1. The result is not re-closed.
    void widenBounds();

    // ---- Changing the clock set ----

    /// Moves the zone from the clocks of oldSet to those of newSet (bit sets of
    /// `words` words, clock 0 in both); position[p] receives the new index of
    /// clock p for every clock p of newSet, also when the sets are equal and
    /// the zone stays as it is.
    void changeClockSet(const uint32_t* oldSet, const uint32_t* newSet, uint32_t words, int32_t* position);
    /// The zone of dimension newDim whose clock j is old clock table[j] (or a
    /// new clock for NEW_CLOCK).
    void resizeByTable(const uint32_t* table, uint32_t newDim);

    // ---- Queries ----

    /// False when either is empty; else the quick test of dbm_may_intersect.
    bool intersects(const zone_t& other) const;
    bool intersects(const raw_bound_t* raw) const;
    /// Whether some zone of the federation passes intersects (defined with the
    /// federation).
    bool intersects(const fed_t& fed) const;
    /// Whether the union of the federation's zones includes this zone (exact;
    /// defined with the federation).
    bool coveredBy(const fed_t& fed) const;
    bool containsIntPoint(const int32_t* values) const;
    /// values holds dim doubles, values[0] the reference clock.
    bool containsPoint(const double* values, uint32_t dim) const;
    /// Entry (i,j) is looser than b.
    bool boundLooserThan(uint32_t i, uint32_t j, raw_bound_t b) const;
    /// Every lower bound is <=0.
    bool startsAtZero() const;
    /// No clock is restricted to a single value by non-strict bounds.
    bool hasNoFixedClock() const;
    /// The largest upper bound of a clock i minus the bound of x_i - x_c, over
    /// the clocks with a finite upper bound; CONST_INF when there is none,
    /// -CONST_INF for the empty zone.
    int32_t maxDifferenceToUpper(uint32_t c) const;

    // ---- Valuations and delays (values: dim doubles, values[0] the
    // reference clock) ----

    /// Writes values for the free clocks (freeClocks[i] non-zero; every clock
    /// when null) so that the valuation lies in the zone, keeping the others.
    /// std::out_of_range "No clock valuation for empty DBMs" for the empty zone
    /// and "Clock valuation" when no such values exist.
    void pickValuation(double* values, uint32_t dim, const uint8_t* freeClocks) const;
    /// The least delay after which the valuation lies in the zone (clocks of
    /// the bit array `stopped`, or none when null, keep their values); false
    /// when there is none. distance receives the exact distance to the bound
    /// reached, strict whether that bound is strict. The bound reached is a
    /// lower bound of a running clock or, with stopped clocks, a bound on a
    /// stopped clock minus a running one. O(dim^2) per candidate bound.
    bool entryDelay(const double* values, uint32_t dim, double& delay, double* distance, bool* strict,
                    const uint32_t* stopped) const;
    /// The longest delay for which the valuation stays inside, taken from the
    /// upper bounds of running clocks and, with stopped clocks, the bounds on
    /// a running clock minus a stopped one; false when it is already beyond
    /// one of them. The valuation is taken to be inside: no other bound is
    /// tested.
    bool maxStayDelay(const double* values, uint32_t dim, double& delay, double* distance, bool* strict,
                      const uint32_t* stopped) const;
    /// The longest backward delay, at most limit, that keeps the valuation
    /// inside; true when it is positive. A valuation outside the zone gives 0
    /// and false (infinity and false for the empty zone).
    bool maxPastDelay(const double* values, uint32_t dim, double& delay, double limit) const;

private:
    struct Tagged
    {
    };
    zone_t(Tagged, uintptr_t word) noexcept: word_(word) {}

    static constexpr uintptr_t emptyWord(uint32_t dim) { return uintptr_t{dim} * 2 + 1; }

    void retain() const
    {
        if (!isEmpty()) {
            ++rep()->refCount;
        }
    }

    void release() noexcept
    {
        if (!isEmpty()) {
            zone_rep_t* block = rep();
            if (--block->refCount == 0) {
                freeZoneRep(block);
            }
        }
    }

    /// Storage of the same dimension that this handle alone holds, with
    /// unspecified contents, for operations that overwrite every entry.
    raw_bound_t* writableForOverwrite();
    raw_bound_t* copyForWriting();
    /// The handle becomes a copy of the unit zone.
    void becomeUnit();
    /// Releases the storage for a new block of dimension dim.
    raw_bound_t* replaceStorage(uint32_t dim);
    bool constrainAllImpl(const uint32_t* table, const diff_constraint_t* constraints, std::size_t n);
    void hullWithMatrix(const raw_bound_t* raw);
    template <bool Row>
    void relaxLine(uint32_t c);

    uintptr_t word_;
};

inline void swap(zone_t& a, zone_t& b) noexcept
{
    a.swap(b);
}

}  // namespace dbm

#endif
