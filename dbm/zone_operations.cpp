// The operations of zone_t that change or query one zone. Each changing
// operation reads first whether it changes anything, so that shared and
// interned zones stay shared (and unshared ones keep their graph cache and
// their place in the intern table) under operations that change nothing.

#include "dbm/zone.h"

#include "base/numeric.h"
#include "dbm/row_loops.h"
#include "dbm/transform.h"

#include <algorithm>

namespace dbm {

namespace {

/// b moved by 2v raw units, infinity staying infinite.
raw_bound_t shiftedBound(raw_bound_t b, int32_t v)
{
    // Two raw units are one step of the constant, so strictness survives: <=3 is raw 7, and with v
    // = 2 it becomes 11, which is <=5.
    return b == RAW_INF ? RAW_INF : static_cast<raw_bound_t>(b + 2 * v);
}

}  // namespace

// ---- Setting and hull ----

void zone_t::setOrigin()
{
    const uint32_t dim = getDimension();
    if (dim == 1) {
        becomeUnit();
        return;
    }
    // The origin has <=0 in each entry, differences included, so one uniform scan recognises it
    // and a shared or interned block stays in place.
    if (!isEmpty() && base::anyIntDiffers(getMatrix(), entryCount(dim), LE_ZERO) == 0) {
        return;
    }
    // An empty zone has no block to reuse. Otherwise the old contents do not matter, since the
    // fill covers the whole matrix, and the result is canonical as it stands.
    raw_bound_t* D = isEmpty() ? replaceStorage(dim) : writableForOverwrite();
    std::fill_n(D, entryCount(dim), LE_ZERO);
}

void zone_t::setUnconstrained()
{
    const uint32_t dim = getDimension();
    if (dim == 1) {
        becomeUnit();
        return;
    }
    if (!isEmpty() && dbm_is_unconstrained(getMatrix(), dim)) {
        return;
    }
    dbm_set_unconstrained(isEmpty() ? replaceStorage(dim) : writableForOverwrite(), dim);
}

void zone_t::hullWithMatrix(const raw_bound_t* raw)
{
    const uint32_t dim = getDimension();
    if (dim < 2) {
        return;
    }
    // Entry 0 and the last entry are diagonal and stay <=0, so the scan runs strictly between
    // them.
    const std::size_t last = entryCount(dim) - 1;
    const raw_bound_t* mine = getMatrix();
    std::size_t first = 1;
    // Finds the first entry that raw loosens. If there is none, raw lies inside this zone and the
    // handle keeps its block; otherwise the entries before it need no second look.
    while (first < last && mine[first] >= raw[first]) {
        ++first;
    }
    if (first >= last) {
        return;
    }
    raw_bound_t* D = getWritable();
    for (std::size_t k = first; k < last; ++k) {
        // The entrywise maximum of two canonical matrices is canonical again, so no closure
        // follows. With <=3 here and <=5 in raw, the hull has <=5.
        D[k] = std::max(D[k], raw[k]);
    }
}

void zone_t::hullWith(const zone_t& other)
{
    // Tested before this zone's own emptiness, so the hull of two empty zones leaves the handle as
    // it is.
    if (other.isEmpty() || word_ == other.word_) {
        return;
    }
    if (isEmpty()) {
        *this = other;
        return;
    }
    assert(getDimension() == other.getDimension());
    hullWithMatrix(other.getMatrix());
}

void zone_t::hullWith(const raw_bound_t* raw)
{
    if (isEmpty()) {
        // The tagged word still knows the dimension, and raw is read with that size.
        assignRaw(raw, getDimension());
        return;
    }
    hullWithMatrix(raw);
}

void zone_t::setStrictlyAbove(const int32_t* values, uint32_t dim)
{
    // Throws on too large a dimension before the handle is touched.
    checkDimension(dim);
    if (dim == 1) {
        becomeUnit();
        return;
    }
    raw_bound_t* D = !isEmpty() && getDimension() == dim ? writableForOverwrite() : replaceStorage(dim);
    // Without upper bounds no path through clock 0 gives a finite difference, so infinite entries
    // off the diagonal and off row 0 are already canonical.
    std::fill_n(D, entryCount(dim), RAW_INF);
    for (uint32_t i = 0; i < dim; ++i) {
        D[entryIndex(dim, i, i)] = LE_ZERO;
    }
    for (uint32_t i = 1; i < dim; ++i) {
        // A value below 0 bounds nothing beyond x_i >= 0.
        const int32_t v = values[i];
        assert(v == -CONST_INF || constantInRange(v));
        // Row 0 bounds 0-x_i, hence the negated value: 4 gives <-4, that is x_i>4, while 0 gives
        // x_i>0.
        D[i] = v == -CONST_INF || v < 0 ? LE_ZERO : boundLess(-v);
    }
}

// ---- Intersection and constraints ----

zone_t& zone_t::operator&=(const raw_bound_t* raw)
{
    // True means that a shared zone includes raw, so the intersection is raw itself and the old
    // matrix need not be copied first.
    if (!isEmpty() && intersectRaw(raw, getDimension())) {
        assignRaw(raw, getDimension());
    }
    return *this;
}

bool zone_t::intersectRaw(const raw_bound_t* raw, uint32_t dim)
{
    if (isEmpty()) {
        return false;
    }
    assert(dim == getDimension());
    // The comparison pays off only when a copy is at stake; an unshared block goes straight to the
    // intersection in place.
    if (isShared()) {
        switch (dbm_compare(getMatrix(), raw, dim)) {
        case RELATION_SUPERSET:
            return true;
        case RELATION_SUBSET:
        case RELATION_EQUAL:
            return false;
        default:
            // Catches an empty result before a copy is made. Passing this test does not settle the
            // matter, so the result of dbm_intersect is checked as well.
            if (!dbm_may_intersect(getMatrix(), raw, dim)) {
                setEmpty();
                return false;
            }
        }
    }
    if (!dbm_intersect(getWritable(), raw, dim)) {
        setEmpty();
    }
    // False only says that the caller has nothing left to do; it does not tell whether the zone
    // became empty.
    return false;
}

zone_t& zone_t::operator&=(const zone_t& other)
{
    if (isEmpty() || word_ == other.word_) {
        return *this;
    }
    if (other.isEmpty()) {
        setEmpty();
        return *this;
    }
    // Here the handle can share the other zone's block instead of copying its matrix.
    if (intersectRaw(other.getMatrix(), getDimension())) {
        *this = other;
    }
    return *this;
}

bool zone_t::constrain(uint32_t i, uint32_t j, raw_bound_t b)
{
    if (isEmpty()) {
        return false;
    }
    const uint32_t dim = getDimension();
    const raw_bound_t* D = getMatrix();
    // In a canonical matrix the entry is already the tightest bound implied, so an equal or looser
    // b changes nothing.
    if (b >= D[entryIndex(dim, i, j)]) {
        return true;
    }
    // With a single new bound, the reverse entry decides emptiness, because canonical form makes
    // it the shortest way back from j to i. With x>=3, the bound x<=2 gives 2-3 = -1 around the
    // cycle. Once this passes the zone stays non-empty, so the closure below has no failure to
    // report.
    if (boundsContradict(b, D[entryIndex(dim, j, i)])) {
        setEmpty();
        return false;
    }
    raw_bound_t* W = getWritable();
    W[entryIndex(dim, i, j)] = b;
    dbm_close_entry_guarded(W, dim, i, j);
    return true;
}

bool zone_t::fixClock(uint32_t c, int32_t v)
{
    if (isEmpty()) {
        return false;
    }
    assert(c >= 1 && constantInRange(v));
    const uint32_t dim = getDimension();
    const raw_bound_t* D = getMatrix();
    const std::size_t upperIndex = entryIndex(dim, c, 0);
    const raw_bound_t upper = std::min(D[upperIndex], boundLessEq(v));
    const raw_bound_t lower = std::min(D[c], boundLessEq(-v));
    // Both bounds already hold in a non-empty zone, so the clock is pinned to v.
    if (upper == D[upperIndex] && lower == D[c]) {
        return true;
    }
    // For x<=3 and v = 5, upper stays <=3 and lower becomes <=-5, a sum of -2, so the zone is
    // emptied without a copy.
    if (boundsContradict(upper, lower)) {
        setEmpty();
        return false;
    }
    raw_bound_t* W = getWritable();
    W[upperIndex] = upper;
    W[c] = lower;
    // The two changed entries join clocks 0 and c, so each newly shortened path passes through one
    // of them and closing through these two restores canonical form.
    if (!dbm_close_through(W, dim, 0) || !dbm_close_through(W, dim, c)) {
        setEmpty();
        return false;
    }
    return true;
}

bool zone_t::constrainAllImpl(const uint32_t* table, const diff_constraint_t* constraints, std::size_t n)
{
    if (isEmpty()) {
        return false;
    }
    const uint32_t dim = getDimension();
    const raw_bound_t* D = getMatrix();
    // This pass tests each constraint against the unchanged matrix. It finds a clash with the zone
    // but not one between constraints: with x between 0 and 10, x<=2 and x>=5 both pass here, and
    // the apply step below reports the empty result.
    bool tighter = false;
    for (std::size_t k = 0; k < n; ++k) {
        const uint32_t i = table != nullptr ? table[constraints[k].i] : constraints[k].i;
        const uint32_t j = table != nullptr ? table[constraints[k].j] : constraints[k].j;
        const raw_bound_t b = constraints[k].bound;
        if (b < D[entryIndex(dim, i, j)]) {
            if (boundsContradict(b, D[entryIndex(dim, j, i)])) {
                setEmpty();
                return false;
            }
            // The loop goes on, since a later constraint may still empty the zone and spare the
            // copy.
            tighter = true;
        }
    }
    if (!tighter) {
        return true;
    }
    raw_bound_t* W = getWritable();
    const bool nonEmpty = table != nullptr ? dbm_apply_constraints_mapped(W, dim, table, constraints, n)
                                           : dbm_apply_constraints(W, dim, constraints, n);
    if (!nonEmpty) {
        setEmpty();
    }
    return nonEmpty;
}

bool zone_t::constrainAll(const diff_constraint_t* constraints, std::size_t n)
{
    return constrainAllImpl(nullptr, constraints, n);
}

bool zone_t::constrainAllMapped(const uint32_t* table, const diff_constraint_t* constraints, std::size_t n)
{
    return constrainAllImpl(table, constraints, n);
}

bool zone_t::restrictToClockAxis(uint32_t c)
{
    if (isEmpty()) {
        return false;
    }
    const uint32_t dim = getDimension();
    raw_bound_t* W = getWritable();
    detail::ClockMarks marks(dim);
    uint32_t changes = 0;
    uint32_t lastI = 0;
    uint32_t lastJ = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            // Pairs that involve c keep their bounds. A pair (i,j) already below <=0 is skipped
            // here, but its reverse is then above <=0 and runs into the test below on its own
            // turn.
            if (i == c || j == c || i == j || W[entryIndex(dim, i, j)] <= LE_ZERO) {
                continue;
            }
            W[entryIndex(dim, i, j)] = LE_ZERO;
            // With x_i>=1, entry (0,i) is <=-1, so lowering (i,0) to <=0 leaves no point. The
            // half-changed matrix does not matter, as setEmpty gives it up.
            if (W[entryIndex(dim, j, i)] < LE_ZERO) {
                setEmpty();
                return false;
            }
            markClock(marks.words, i);
            markClock(marks.words, j);
            ++changes;
            lastI = i;
            lastJ = j;
        }
    }
    // Several lowered entries can combine along a path, so the closure runs through their marked
    // end clocks and may still find the zone empty.
    if (changes > 1 && !dbm_close_marked(W, dim, marks.words)) {
        setEmpty();
        return false;
    }
    // A lone change had its reverse entry checked above, so it cannot empty the zone and the
    // cheaper closure of one entry is enough.
    if (changes == 1) {
        dbm_close_entry_guarded(W, dim, lastI, lastJ);
    }
    return true;
}

namespace {

/// Applies a raw routine that may empty the zone to a writable copy.
bool applyOrEmpty(zone_t& zone, bool (*routine)(raw_matrix, uint32_t))
{
    if (zone.isEmpty()) {
        return false;
    }
    // getWritable may move the handle to another block but keeps the dimension, so the order in
    // which the two arguments are evaluated is irrelevant.
    if (!routine(zone.getWritable(), zone.getDimension())) {
        zone.setEmpty();
        return false;
    }
    return true;
}

}  // namespace

bool zone_t::strictLowerBounds()
{
    return applyOrEmpty(*this, dbm_strict_lower_bounds);
}

bool zone_t::strictUpperBounds()
{
    return applyOrEmpty(*this, dbm_strict_upper_bounds);
}

// ---- Delay, past and freeing ----

void zone_t::future()
{
    if (isEmpty() || dbm_no_upper_bounds(getMatrix(), getDimension())) {
        return;
    }
    dbm_delay(getWritable(), getDimension());
}

bool zone_t::futureWithin(const uint32_t* clocks, const raw_bound_t* bounds, uint32_t m)
{
    if (isEmpty()) {
        return false;
    }
    if (m == 0) {
        // future tests for missing upper bounds first, so a zone already closed under delay is not
        // copied.
        future();
        return true;
    }
    if (!dbm_delay_within(getWritable(), getDimension(), clocks, bounds, m)) {
        setEmpty();
        return false;
    }
    return true;
}

void zone_t::futureStopped(const uint32_t* stopped)
{
    if (!isEmpty()) {
        dbm_delay_stopped(getWritable(), getDimension(), stopped);
    }
}

void zone_t::pastStopped(const uint32_t* stopped)
{
    if (!isEmpty()) {
        dbm_past_stopped(getWritable(), getDimension(), stopped);
    }
}

void zone_t::past()
{
    if (isEmpty()) {
        return;
    }
    const uint32_t dim = getDimension();
    const raw_bound_t* D = getMatrix();
    // Looks for the first clock whose lower bound changes, using the rule of dbm_past_from. At the
    // single point x=3, y=5, the entry x-y<=-2 gives y the new bound y>=2, while x drops to x>=0.
    for (uint32_t i = 1; i < dim; ++i) {
        if (D[i] >= LE_ZERO) {
            continue;
        }
        raw_bound_t lower = LE_ZERO;
        // j = i reads the diagonal <=0, which cannot alter the minimum.
        for (uint32_t j = 1; j < dim; ++j) {
            lower = std::min(lower, D[entryIndex(dim, j, i)]);
        }
        if (lower != D[i]) {
            raw_bound_t* W = getWritable();
            W[i] = lower;
            // The clocks before i were found unchanged and i is done, so the raw routine continues
            // at i+1. It reads rows from 1 on, which the write to row 0 has not disturbed.
            dbm_past_from(W, dim, i + 1);
            return;
        }
    }
}

namespace {

/// Clock c has no upper bound: every (c, i), i != c, is infinite.
bool upperBoundsFree(const raw_bound_t* D, uint32_t dim, uint32_t c)
{
    const raw_bound_t* row = D + entryIndex(dim, c, 0);
    // The row is tested in two pieces around the diagonal, which is <=0 and would count as a
    // difference. For the last clock the second piece has length 0.
    return (base::anyIntDiffers(row, c, RAW_INF) | base::anyIntDiffers(row + c + 1, dim - c - 1, RAW_INF)) == 0;
}

/// Clock c has no lower bound: every (i, c), i != c, equals (i, 0).
bool lowerBoundsFree(const raw_bound_t* D, uint32_t dim, uint32_t c)
{
    for (uint32_t i = 0; i < dim; ++i) {
        // For i = 0 this compares with the diagonal (0,0) and so asks that x_c be bounded by no
        // more than x_c>=0.
        if (i != c && D[entryIndex(dim, i, c)] != D[entryIndex(dim, i, 0)]) {
            return false;
        }
    }
    return true;
}

}  // namespace

void zone_t::unconstrainClock(uint32_t c)
{
    // The raw routine rewrites both the row and the column of c, so it is skipped only when both
    // are already free.
    if (!isEmpty() && !(upperBoundsFree(getMatrix(), getDimension(), c) &&
                        lowerBoundsFree(getMatrix(), getDimension(), c))) {
        dbm_unconstrain_clock(getWritable(), getDimension(), c);
    }
}

void zone_t::freeLowerBound(uint32_t c)
{
    if (!isEmpty() && !lowerBoundsFree(getMatrix(), getDimension(), c)) {
        dbm_free_lower_bound(getWritable(), getDimension(), c);
    }
}

void zone_t::freeUpperBound(uint32_t c)
{
    if (!isEmpty() && !upperBoundsFree(getMatrix(), getDimension(), c)) {
        dbm_free_upper_bound(getWritable(), getDimension(), c);
    }
}

void zone_t::keepLowerBounds()
{
    if (!isEmpty() && !dbm_has_only_lower_bounds(getMatrix(), getDimension())) {
        dbm_keep_lower_bounds(getWritable(), getDimension());
    }
}

void zone_t::keepUpperBounds()
{
    // The code is i | (k << 16) with k at least 1, so a mismatch in row 0 is non-zero too: (0,1)
    // gives 65536.
    if (!isEmpty() && dbm_keep_upper_bounds_mismatch(getMatrix(), getDimension()) != 0) {
        dbm_keep_upper_bounds(getWritable(), getDimension());
    }
}

// ---- Clock updates ----

void zone_t::assignClock(uint32_t c, int32_t v)
{
    if (isEmpty()) {
        return;
    }
    assert(c >= 1 && constantInRange(v));
    const uint32_t dim = getDimension();
    const raw_bound_t* D = getMatrix();
    // Checks whether x_c = v already holds by computing the row and column that the assignment
    // would write. Since x_c acts as clock 0 moved by v, (c,i) is (0,i) plus v and (i,c) is (i,0)
    // minus v: for x_i<=5 and v = 2, x_i-x_c becomes <=3.
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == c) {
            continue;
        }
        const raw_bound_t row = shiftedBound(D[i], v);
        const raw_bound_t column = shiftedBound(D[entryIndex(dim, i, 0)], -v);
        if (D[entryIndex(dim, c, i)] != row || D[entryIndex(dim, i, c)] != column) {
            dbm_assign_value(getWritable(), dim, c, v);
            return;
        }
    }
}

void zone_t::assignClockFromClock(uint32_t dst, uint32_t src)
{
    assignClockFromClockPlus(dst, src, 0);
}

void zone_t::assignClockFromClockPlus(uint32_t dst, uint32_t src, int32_t k)
{
    if (isEmpty() || (dst == src && k == 0)) {
        return;
    }
    const uint32_t dim = getDimension();
    if (dst == src) {
        // A non-zero shift moves the lower bound of the clock, so there is no unchanged case to
        // test for. With k below 0 the caller must ensure that the clock stays non-negative.
        dbm_shift_clock(getWritable(), dim, dst, k);
        return;
    }
    const raw_bound_t* D = getMatrix();
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == dst) {
            continue;
        }
        // Clock dst must match src moved by k in both its row and its column; at i = src this asks
        // for x_dst-x_src = k. The first difference triggers the full update.
        if (D[entryIndex(dim, dst, i)] != shiftedBound(D[entryIndex(dim, src, i)], k) ||
            D[entryIndex(dim, i, dst)] != shiftedBound(D[entryIndex(dim, i, src)], -k)) {
            dbm_copy_clock_plus(getWritable(), dim, dst, src, k);
            return;
        }
    }
}

void zone_t::update(uint32_t dst, uint32_t src, int32_t k)
{
    assignClockFromClockPlus(dst, src, k);
}

void zone_t::swapClocks(uint32_t a, uint32_t b)
{
    if (isEmpty()) {
        return;
    }
    const uint32_t dim = getDimension();
    const raw_bound_t* D = getMatrix();
    // Two clocks that are equal throughout the zone have the same rows and columns in a canonical
    // matrix, so exchanging them changes nothing. The diagonal makes a = b fall under this case
    // too.
    if (D[entryIndex(dim, a, b)] == LE_ZERO && D[entryIndex(dim, b, a)] == LE_ZERO) {
        return;
    }
    dbm_exchange_clocks(getWritable(), dim, a, b);
}

// ---- Strictness ----

template <bool Row>
void zone_t::relaxLine(uint32_t c)
{
    if (isEmpty()) {
        return;
    }
    // The routine's own test decides entry by entry, so it runs on a trial
    // copy; the handle takes the copy only when something changed.
    const uint32_t dim = getDimension();
    zone_t trial(getMatrix(), dim);
    // The trial block was just created and has no other holder, so it is written directly.
    raw_bound_t* T = trial.rep()->matrix();
    if (Row) {
        dbm_relax_row(T, dim, c);
    } else {
        dbm_relax_column(T, dim, c);
    }
    if (!equalsRaw(T)) {
        // The old block moves into trial, which gives up its reference at the end of the function.
        swap(trial);
    }
}

void zone_t::relaxColumn(uint32_t c)
{
    relaxLine<false>(c);
}

void zone_t::relaxRow(uint32_t c)
{
    relaxLine<true>(c);
}

void zone_t::relaxAll()
{
    if (isEmpty()) {
        return;
    }
    const std::size_t n = entryCount(getDimension());
    const raw_bound_t* D = getMatrix();
    // Starts at 1 because dbm_make_nonstrict leaves entry (0,0) alone. Finding one finite strict
    // bound is enough to justify a writable block.
    for (std::size_t k = 1; k < n; ++k) {
        if (D[k] != RAW_INF && isStrict(D[k])) {
            dbm_make_nonstrict(getWritable(), getDimension());
            return;
        }
    }
}

void zone_t::widenBounds()
{
    if (isEmpty()) {
        return;
    }
    const uint32_t dim = getDimension();
    raw_bound_t* W = getWritable();
    for (uint32_t i = 1; i < dim; ++i) {
        // Row 0 holds the lower bounds, so x>=2 becomes x>2. The second loop starts at row 1 and
        // does not touch them again.
        W[i] = makeStrict(W[i]);
    }
    for (uint32_t i = 1; i < dim; ++i) {
        raw_bound_t* row = W + entryIndex(dim, i, 0);
        for (uint32_t j = 0; j < dim; ++j) {
            if (j != i && row[j] != RAW_INF && !isStrict(row[j])) {
                // One raw unit turns <=c into <c+1: <=3 is raw 7, and 8 is <4. Strict and infinite
                // entries stay as they are.
                row[j] += 1;
            }
        }
    }
}

// ---- Changing the clock set ----

void zone_t::changeClockSet(const uint32_t* oldSet, const uint32_t* newSet, uint32_t words, int32_t* position)
{
    if (std::equal(oldSet, oldSet + words, newSet)) {
        // The caller relies on position even when the zone itself needs no work.
        base::indexSetBits(newSet, words, position);
        return;
    }
    // Clock 0 is in the set, so the number of bits is the new dimension. An excessive one throws
    // before the zone or position changes.
    const uint32_t newDim = checkDimension(base::countBits(newSet, words));
    if (isEmpty()) {
        base::indexSetBits(newSet, words, position);
        setEmpty(newDim);
        return;
    }
    if (newDim < 2) {
        becomeUnit();
        // Clock 0 is the only clock left, so this is the one entry to fill in.
        position[0] = 0;
        return;
    }
    // The local handle owns the new block from the start, while this zone keeps the old matrix
    // alive as the source. After the swap the local handle gives up the old block.
    zone_t resized(newZoneRep(newDim));
    dbm_resize_by_clock_sets(getMatrix(), resized.rep()->matrix(), getDimension(), oldSet, newSet, words, position);
    swap(resized);
}

void zone_t::resizeByTable(const uint32_t* table, uint32_t newDim)
{
    checkDimension(newDim);
    if (isEmpty()) {
        // An empty zone has no entries to remap; only the dimension in its tagged word changes.
        setEmpty(newDim);
        return;
    }
    if (newDim < 2) {
        becomeUnit();
        return;
    }
    // Source and destination must be distinct matrices, so the result is built in its own block
    // and swapped in afterwards.
    zone_t resized(newZoneRep(newDim));
    dbm_copy_remapped(resized.rep()->matrix(), getMatrix(), newDim, getDimension(), table);
    swap(resized);
}

// ---- Queries ----

bool zone_t::intersects(const zone_t& other) const
{
    return !isEmpty() && !other.isEmpty() && getDimension() == other.getDimension() &&
           dbm_may_intersect(getMatrix(), other.getMatrix(), getDimension());
}

bool zone_t::intersects(const raw_bound_t* raw) const
{
    return !isEmpty() && dbm_may_intersect(getMatrix(), raw, getDimension());
}

bool zone_t::containsIntPoint(const int32_t* values) const
{
    return !isEmpty() && dbm_contains_int_point(values, getMatrix(), getDimension());
}

bool zone_t::containsPoint(const double* values, uint32_t dim) const
{
    // A valuation of another dimension counts as outside rather than as an error.
    return !isEmpty() && dim == getDimension() && dbm_contains_real_point(values, getMatrix(), dim);
}

bool zone_t::boundLooserThan(uint32_t i, uint32_t j, raw_bound_t b) const
{
    // A larger raw value is a looser bound, so a plain comparison of raw values is enough; the
    // empty zone answers false.
    return !isEmpty() && bound(i, j) > b;
}

bool zone_t::startsAtZero() const
{
    return !isEmpty() && dbm_lower_bounds_zero(getMatrix(), getDimension());
}

bool zone_t::hasNoFixedClock() const
{
    if (isEmpty()) {
        return false;
    }
    const uint32_t dim = getDimension();
    const raw_bound_t* D = getMatrix();
    for (uint32_t i = 1; i < dim; ++i) {
        const raw_bound_t upper = D[entryIndex(dim, i, 0)];
        const raw_bound_t lower = D[i];
        // Non-strict bounds <=a and <=-a have raw values 2a+1 and -2a+1, which add up to 2. For
        // x==3 these are 7 and -5.
        if (!isStrict(upper) && !isStrict(lower) && upper + lower == 2) {
            return false;
        }
    }
    return true;
}

int32_t zone_t::maxDifferenceToUpper(uint32_t c) const
{
    if (isEmpty()) {
        return -CONST_INF;
    }
    const uint32_t dim = getDimension();
    const raw_bound_t* D = getMatrix();
    bool found = false;
    int32_t best = 0;
    for (uint32_t i = 1; i < dim; ++i) {
        const raw_bound_t upper = D[entryIndex(dim, i, 0)];
        if (upper == RAW_INF) {
            continue;
        }
        // With x_i<=7 and x_i-x_c<=4 the difference is 3. The entry (i,c) is finite whenever the
        // upper bound is, since canonical form keeps it no looser than that bound plus (0,c).
        // Strictness is ignored, and i = c contributes the clock's own upper bound.
        const int32_t difference = boundConstant(upper) - boundConstant(D[entryIndex(dim, i, c)]);
        best = found ? std::max(best, difference) : difference;
        found = true;
    }
    // found tells a largest difference of 0 apart from having no finite upper bound at all.
    return found ? best : CONST_INF;
}

}  // namespace dbm
