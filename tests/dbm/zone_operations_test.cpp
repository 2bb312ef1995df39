/*
 * Runs zone operations against the raw matrix routines that define their results, and checks that
 * a handle does not write into a block another handle still holds. operations() pairs the two
 * sides in a table. The main test draws a matrix, lets argumentsFor draw arguments fitted to it,
 * computes the expected matrix once and then applies the handle operation under four kinds of
 * ownership. The other tests use small hand-made zones for edge values, changes of dimension,
 * queries and the split of work between intersectRaw and &=.
 */
#include "dbm/zone.h"

#include "base/int_array.h"
#include "dbm/transform.h"
#include "tests/dbm/support/oracle.h"
#include "tests/dbm/support/zone_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace dbm {
namespace {

using namespace testing;

/// The arguments one round of the operation table draws.
struct Arguments
{
    uint32_t dim;
    uint32_t a;
    uint32_t b;
    // Used by fixClock and assignClock. Half of the draws sit on a bound of clock a, so that the
    // path without a change is reached too.
    int32_t value;
    // From 0 to 3. With 0 the update of a clock by itself must leave the zone and its block alone.
    int32_t shift;
    diff_constraint_t constraint;
    std::vector<diff_constraint_t> constraints;
    // Index translation for constrainAllMapped; entry 0 stays 0, so the reference clock maps to
    // itself.
    std::vector<uint32_t> table;
    Matrix other;
    // One bit for each clock in a single word, which is enough for the dimensions up to 6 used
    // here.
    uint32_t stopped[1];
};

/// What an operation promises about the storage of a zone it does not change.
enum class Sharing
{
    kept,              ///< the handle keeps its block, interned or not
    keptWhenShared,    ///< a shared block is kept; an unshared one is written in place
    // When nothing changes, the main test asserts nothing about the block of such an operation; it
    // still checks that the other owner is untouched.
    copied,            ///< a shared block is always copied
};

struct Operation
{
    const char* name;
    Sharing sharing;
    /// The handle operation; returns whether the zone is non-empty.
    std::function<bool(zone_t&, const Arguments&)> onZone;
    /// The raw routine (or the meaning) on a copy of the matrix; false when empty.
    std::function<bool(Matrix&, const Arguments&)> onMatrix;
};

// Gives &= the same yes-or-no result as the operations that return it themselves.
bool nonEmpty(const zone_t& zone)
{
    return !zone.isEmpty();
}

using A = const Arguments&;

/// An operation that cannot empty the zone.
Operation changing(const char* name, Sharing sharing, std::function<void(zone_t&, A)> onZone,
                   std::function<void(Matrix&, A)> onMatrix)
{
    // Both functions are captured by value because the table outlives this call. The constant true
    // makes the main test expect a non-empty zone, so an operation that can empty its zone must
    // not be added through here.
    return {name, sharing,
            [onZone](zone_t& z, A x) {
                onZone(z, x);
                return true;
            },
            [onMatrix](Matrix& D, A x) {
                onMatrix(D, x);
                return true;
            }};
}

const std::vector<Operation>& operations()
{
    // Built on the first call and shared afterwards. Each row must give both sides the same
    // arguments, since the raw side is the only statement of what the handle operation should
    // produce.
    static const std::vector<Operation> table = {
        {"constrain", Sharing::kept,
         [](zone_t& z, A x) { return z.constrain(x.constraint.i, x.constraint.j, x.constraint.bound); },
         [](Matrix& D, A x) {
             return dbm_constrain_entry(D.data(), x.dim, x.constraint.i, x.constraint.j, x.constraint.bound);
         }},
        {"fixClock", Sharing::kept, [](zone_t& z, A x) { return z.fixClock(x.a, x.value); },
         [](Matrix& D, A x) { return dbm_fix_clock(D.data(), x.dim, x.a, x.value); }},
        {"constrainAll", Sharing::kept,
         [](zone_t& z, A x) { return z.constrainAll(x.constraints.data(), x.constraints.size()); },
         [](Matrix& D, A x) {
             return dbm_apply_constraints(D.data(), x.dim, x.constraints.data(), x.constraints.size());
         }},
        {"constrainAllMapped", Sharing::kept,
         [](zone_t& z, A x) {
             return z.constrainAllMapped(x.table.data(), x.constraints.data(), x.constraints.size());
         },
         [](Matrix& D, A x) {
             return dbm_apply_constraints_mapped(D.data(), x.dim, x.table.data(), x.constraints.data(),
                                                 x.constraints.size());
         }},
        {"intersection with a matrix", Sharing::keptWhenShared,
         [](zone_t& z, A x) { return nonEmpty(z &= x.other.data()); },
         [](Matrix& D, A x) { return dbm_intersect(D.data(), x.other.data(), x.dim); }},
        {"intersection with a zone", Sharing::keptWhenShared,
         [](zone_t& z, A x) { return nonEmpty(z &= zone_t(x.other.data(), x.dim)); },
         [](Matrix& D, A x) { return dbm_intersect(D.data(), x.other.data(), x.dim); }},
        {"restrictToClockAxis", Sharing::copied, [](zone_t& z, A x) { return z.restrictToClockAxis(x.a); },
         [](Matrix& D, A x) {
             // Every other clock is 0.
             std::vector<diff_constraint_t> zero;
             // For dimension 4 and clock 2 this gives x1 <= 0 and x3 <= 0. For dimension 2 there
             // is no other clock, so the list is empty and the matrix stays as drawn.
             for (uint32_t k = 1; k < x.dim; ++k) {
                 if (k != x.a) {
                     zero.push_back({k, 0, LE_ZERO});
                 }
             }
             return dbm_apply_constraints(D.data(), x.dim, zero.data(), zero.size());
         }},
        {"strictLowerBounds", Sharing::copied, [](zone_t& z, A) { return z.strictLowerBounds(); },
         [](Matrix& D, A x) { return dbm_strict_lower_bounds(D.data(), x.dim); }},
        {"strictUpperBounds", Sharing::copied, [](zone_t& z, A) { return z.strictUpperBounds(); },
         [](Matrix& D, A x) { return dbm_strict_upper_bounds(D.data(), x.dim); }},
        changing(
            "hull with a zone", Sharing::kept, [](zone_t& z, A x) { z.hullWith(zone_t(x.other.data(), x.dim)); },
            [](Matrix& D, A x) { dbm_hull_merge(D.data(), x.other.data(), x.dim); }),
        changing(
            "hull with a matrix", Sharing::kept, [](zone_t& z, A x) { z.hullWith(x.other.data()); },
            [](Matrix& D, A x) { dbm_hull_merge(D.data(), x.other.data(), x.dim); }),
        changing(
            "setOrigin", Sharing::kept, [](zone_t& z, A) { z.setOrigin(); },
            [](Matrix& D, A) { std::fill(D.begin(), D.end(), LE_ZERO); }),
        changing(
            "setUnconstrained", Sharing::kept, [](zone_t& z, A) { z.setUnconstrained(); },
            [](Matrix& D, A x) { dbm_set_unconstrained(D.data(), x.dim); }),
        changing(
            "future", Sharing::kept, [](zone_t& z, A) { z.future(); },
            [](Matrix& D, A x) { dbm_delay(D.data(), x.dim); }),
        changing(
            "futureStopped", Sharing::copied, [](zone_t& z, A x) { z.futureStopped(x.stopped); },
            [](Matrix& D, A x) { dbm_delay_stopped(D.data(), x.dim, x.stopped); }),
        changing(
            "past", Sharing::kept, [](zone_t& z, A) { z.past(); },
            [](Matrix& D, A x) { dbm_past_from(D.data(), x.dim, 1); }),
        changing(
            "pastStopped", Sharing::copied, [](zone_t& z, A x) { z.pastStopped(x.stopped); },
            [](Matrix& D, A x) { dbm_past_stopped(D.data(), x.dim, x.stopped); }),
        changing(
            "unconstrainClock", Sharing::kept, [](zone_t& z, A x) { z.unconstrainClock(x.a); },
            [](Matrix& D, A x) { dbm_unconstrain_clock(D.data(), x.dim, x.a); }),
        changing(
            "freeLowerBound", Sharing::kept, [](zone_t& z, A x) { z.freeLowerBound(x.a); },
            [](Matrix& D, A x) { dbm_free_lower_bound(D.data(), x.dim, x.a); }),
        changing(
            "freeUpperBound", Sharing::kept, [](zone_t& z, A x) { z.freeUpperBound(x.a); },
            [](Matrix& D, A x) { dbm_free_upper_bound(D.data(), x.dim, x.a); }),
        changing(
            "keepLowerBounds", Sharing::kept, [](zone_t& z, A) { z.keepLowerBounds(); },
            [](Matrix& D, A x) { dbm_keep_lower_bounds(D.data(), x.dim); }),
        changing(
            "keepUpperBounds", Sharing::kept, [](zone_t& z, A) { z.keepUpperBounds(); },
            [](Matrix& D, A x) { dbm_keep_upper_bounds(D.data(), x.dim); }),
        changing(
            "assignClock", Sharing::kept, [](zone_t& z, A x) { z.assignClock(x.a, x.value); },
            [](Matrix& D, A x) { dbm_assign_value(D.data(), x.dim, x.a, x.value); }),
        changing(
            "assignClockFromClock", Sharing::kept, [](zone_t& z, A x) { z.assignClockFromClock(x.a, x.b); },
            [](Matrix& D, A x) { dbm_copy_clock(D.data(), x.dim, x.a, x.b); }),
        changing(
            "assignClockFromClockPlus", Sharing::kept,
            [](zone_t& z, A x) { z.assignClockFromClockPlus(x.a, x.b, x.shift); },
            [](Matrix& D, A x) { dbm_copy_clock_plus(D.data(), x.dim, x.a, x.b, x.shift); }),
        changing(
            "update of a clock by itself", Sharing::kept, [](zone_t& z, A x) { z.update(x.a, x.a, x.shift); },
            [](Matrix& D, A x) { dbm_shift_clock(D.data(), x.dim, x.a, x.shift); }),
        changing(
            "swapClocks", Sharing::kept, [](zone_t& z, A x) { z.swapClocks(x.a, x.b); },
            [](Matrix& D, A x) { dbm_exchange_clocks(D.data(), x.dim, x.a, x.b); }),
        changing(
            "relaxColumn", Sharing::kept, [](zone_t& z, A x) { z.relaxColumn(x.a); },
            [](Matrix& D, A x) { dbm_relax_column(D.data(), x.dim, x.a); }),
        changing(
            "relaxRow", Sharing::kept, [](zone_t& z, A x) { z.relaxRow(x.a); },
            [](Matrix& D, A x) { dbm_relax_row(D.data(), x.dim, x.a); }),
        changing(
            "relaxAll", Sharing::kept, [](zone_t& z, A) { z.relaxAll(); },
            [](Matrix& D, A x) { dbm_make_nonstrict(D.data(), x.dim); }),
    };
    return table;
}

class ZoneOperationTest : public ::testing::Test
{
protected:
    /// A constraint on D that changes nothing, empties it, tightens it a
    /// little, or is drawn at random.
    diff_constraint_t constraintOn(const Matrix& D, uint32_t dim)
    {
        const uint32_t i = static_cast<uint32_t>(samples.random.uniform(0, static_cast<int32_t>(dim) - 1));
        // The offset lies between 1 and dim - 1, so j never equals i and no diagonal entry is
        // constrained. In dimension 3, i = 2 and offset 2 give j = 1. The dimension must be at
        // least 2.
        const uint32_t j = (i + static_cast<uint32_t>(samples.random.uniform(1, static_cast<int32_t>(dim) - 1))) % dim;
        const raw_bound_t current = D[entryIndex(dim, i, j)];
        raw_bound_t b;
        switch (samples.random.uniform(0, 3)) {
        case 0:
            b = current;
            break;
        case 1:
            // The negation of the opposite entry contradicts it: against x1 <= 3 it demands x1 >
            // 3, which empties the zone. An infinite opposite entry has no negation to use, so the
            // draw falls through to tightening.
            if (D[entryIndex(dim, j, i)] != RAW_INF) {
                b = boundNegation(D[entryIndex(dim, j, i)]);
                break;
            }
            [[fallthrough]];
        case 2:
            // Infinity is not a number to subtract from, so an absent bound is replaced by a small
            // finite one. A finite bound loses 1 to 4 raw units, which may still empty a narrow
            // zone.
            b = current == RAW_INF ? le(samples.random.uniform(0, 6)) : current - samples.random.uniform(1, 4);
            break;
        default:
            b = samples.random.bound(-6, 6);
        }
        // Row 0 holds the lower bounds of the clocks. Capping it at LE_ZERO keeps a random draw
        // such as -x1 <= 4, which would allow negative values, out of the arguments.
        return {i, j, i == 0 ? std::min(b, LE_ZERO) : b};
    }

    Arguments argumentsFor(const Matrix& D, uint32_t dim)
    {
        Arguments x;
        x.dim = dim;
        x.a = samples.clock(dim);
        x.b = samples.clock(dim);
        if (samples.random.chance(0.5)) {
            // On the zone's own bounds, where fixing and assigning change nothing.
            x.value = samples.random.chance(0.5) ? -boundConstant(D[x.a]) : boundConstant(D[entryIndex(dim, x.a, 0)]);
            // An unbounded clock has no usable upper constant, so the value is capped before it
            // goes into fixClock or assignClock.
            x.value = std::clamp(x.value, 0, 40000);
        } else {
            x.value = samples.random.uniform(0, 6);
        }
        x.shift = samples.random.uniform(0, 3);
        x.constraint = constraintOn(D, dim);
        // The count may be 0, which covers the call with an empty list.
        for (int k = samples.random.uniform(0, 4); k > 0; --k) {
            x.constraints.push_back(constraintOn(D, dim));
        }
        x.table.resize(dim);
        for (uint32_t k = 0; k < dim; ++k) {
            // In dimension 4 the table is 0, 3, 2, 1. It is its own inverse, since dim - (dim - k)
            // is k.
            x.table[k] = k == 0 ? 0 : dim - k;
        }
        // Mapped constraints are given in the mirrored numbering.
        if (samples.random.chance(0.5)) {
            // Mirroring the indices here and again inside the mapped routine brings back the
            // constraints drawn for D, so their chosen effects are kept. Index 0 does not move, so
            // the cap on row 0 still holds. The unmapped operation simply sees other valid
            // constraints.
            for (diff_constraint_t& c : x.constraints) {
                c.i = x.table[c.i];
                c.j = x.table[c.j];
            }
        }
        x.other = samples.next(dim);
        if (samples.random.chance(0.5)) {
            // An independent matrix is rarely comparable with D, so half of the draws replace it
            // by a related one. The delayed D includes D, which makes an intersection change
            // nothing; D cut with the other matrix lies inside D, which makes a hull change
            // nothing.
            Matrix closer = D;
            const bool delay = samples.random.chance(0.5);
            if (delay) {
                dbm_delay(closer.data(), dim);
            }
            // An empty intersection leaves no zone in closer, so the independent matrix is kept in
            // that case.
            if (delay || dbm_intersect(closer.data(), x.other.data(), dim)) {
                x.other = closer;
            }
        }
        // Bit 0 is cleared because the reference is not a clock that can be stopped. Bits at or
        // above the dimension may be set, and both sides receive the same word.
        x.stopped[0] = static_cast<uint32_t>(samples.random.uniform(0, 0xffff)) & ~1u;
        return x;
    }

    // The matrices and the arguments draw on this one object, so an added or reordered draw
    // changes what comes after it. googletest builds a new fixture for each test, which gives each
    // its own samples.
    ZoneSamples samples{19};
};

TEST_F(ZoneOperationTest, EveryOperationMatchesItsRawRoutineAndKeepsSharedZones)
{
    enum Holding
    {
        unshared,
        unsharedInterned,
        shared,
        sharedInterned
    };
    for (const Operation& op : operations()) {
        SCOPED_TRACE(op.name);
        for (uint32_t dim = 2; dim <= 6; ++dim) {
            for (int round = 0; round < 30; ++round) {
                const Matrix D = samples.next(dim);
                const Arguments x = argumentsFor(D, dim);
                // The raw routine works in place, so it gets a copy; D is needed unchanged to
                // build each zone and to check the keeper.
                Matrix expected = D;
                const bool expectedNonEmpty = op.onMatrix(expected, x);
                // Becoming empty counts as a change even if the raw routine left the entries as
                // they were when it found the contradiction.
                const bool unchanged = expectedNonEmpty && expected == D;
                for (Holding holding : {unshared, unsharedInterned, shared, sharedInterned}) {
                    zone_t zone(D.data(), dim);
                    const bool interned = holding == unsharedInterned || holding == sharedInterned;
                    if (interned) {
                        zone.intern();
                    }
                    // A default handle is the empty zone, so keeper.isEmpty() below means that the
                    // zone under test has no second owner.
                    zone_t keeper;
                    if (holding == shared || holding == sharedInterned) {
                        keeper = zone;
                    }
                    // Taken before the operation and only compared, not read through: by the time
                    // of the comparison the block may have been released.
                    const zone_rep_t* block = zone.rep();
                    const bool nonEmptyResult = op.onZone(zone, x);
                    ASSERT_EQ(nonEmptyResult, expectedNonEmpty) << "holding " << holding << show(D, dim);
                    if (expectedNonEmpty) {
                        ASSERT_TRUE(zone.equalsRaw(expected.data())) << "holding " << holding << show(D, dim);
                    } else {
                        ASSERT_TRUE(zone.isEmpty()) << "holding " << holding;
                        ASSERT_EQ(zone.getDimension(), dim);
                    }
                    if (!keeper.isEmpty()) {
                        ASSERT_TRUE(keeper.equalsRaw(D.data())) << "a shared zone was changed";
                        ASSERT_EQ(keeper.isInterned(), interned);
                    }
                    // An unshared zone under keptWhenShared is written in place even when the
                    // result is equal, so nothing is asserted about its interned mark.
                    const bool kept = op.sharing == Sharing::kept ||
                                      (op.sharing == Sharing::keptWhenShared && !keeper.isEmpty());
                    if (unchanged && kept) {
                        ASSERT_EQ(zone.rep(), block) << "holding " << holding << ": copied without a change";
                        ASSERT_EQ(zone.isInterned(), interned) << "holding " << holding;
                    }
                    // With a second owner, a real change has to land in another block. An emptied
                    // zone is left out because it has no block to compare.
                    if (!unchanged && expectedNonEmpty && !keeper.isEmpty()) {
                        ASSERT_NE(zone.rep(), keeper.rep());
                    }
                }
            }
        }
    }
}

TEST_F(ZoneOperationTest, IntersectRawLeavesASharedZoneThatIncludesTheMatrix)
{
    const Matrix wide = zoneOf(3, {{1, 0, le(5)}});
    const Matrix narrow = zoneOf(3, {{1, 0, le(2)}});
    zone_t zone(wide.data(), 3);
    zone_t keeper = zone;
    // True means that the zone is shared and includes the matrix, so the intersection is the
    // matrix itself. The zone is not changed and the caller has to take over the matrix, as &=
    // does two lines further on.
    EXPECT_TRUE(zone.intersectRaw(narrow.data(), 3));
    EXPECT_EQ(zone.rep(), keeper.rep());
    zone &= narrow.data();
    EXPECT_TRUE(zone.equalsRaw(narrow.data()));
    EXPECT_TRUE(keeper.equalsRaw(wide.data()));

    // A zone inside the matrix is left alone, shared or not.
    zone_t inner(narrow.data(), 3);
    zone_t innerKeeper = inner;
    // False tells the caller that nothing is left to do. Here x1 <= 2 already lies inside x1 <= 5,
    // so not even the shared block is copied.
    EXPECT_FALSE(inner.intersectRaw(wide.data(), 3));
    EXPECT_EQ(inner.rep(), innerKeeper.rep());

    // An unshared zone is intersected in place.
    zone_t alone(wide.data(), 3);
    const zone_rep_t* block = alone.rep();
    EXPECT_FALSE(alone.intersectRaw(narrow.data(), 3));
    EXPECT_EQ(alone.rep(), block);
    EXPECT_TRUE(alone.equalsRaw(narrow.data()));

    // Disjoint: empty without a copy.
    const Matrix above = zoneOf(3, {{0, 1, le(-7)}});
    zone_t disjoint(wide.data(), 3);
    zone_t disjointKeeper = disjoint;
    // x1 >= 7 contradicts x1 <= 5. The handle turns into the empty zone and gives up its share of
    // the block, which the count of 1 below confirms.
    EXPECT_FALSE(disjoint.intersectRaw(above.data(), 3));
    EXPECT_TRUE(disjoint.isEmpty());
    EXPECT_EQ(disjointKeeper.rep()->refCount, 1u);

    // Intersecting with a zone that the zone includes shares its block.
    zone_t outer(wide.data(), 3);
    zone_t outerKeeper = outer;
    const zone_t inside(narrow.data(), 3);
    // The result equals inside, so the handle can take that block instead of copying its entries.
    outer &= inside;
    EXPECT_EQ(outer.rep(), inside.rep());
}

TEST_F(ZoneOperationTest, EdgeCases)
{
    const Matrix box = zoneOf(3, {{1, 0, le(3)}, {0, 1, le(-1)}});
    zone_t zone(box.data(), 3);
    zone_t keeper = zone;
    EXPECT_TRUE(zone.constrain(1, 0, le(3))) << "a bound equal to the entry";
    EXPECT_EQ(zone.rep(), keeper.rep());
    // x1 > 3 already contradicts x1 <= 3, and one raw unit less is tighter still. Testing both
    // this and the exact negation pins down where the check for emptiness begins.
    EXPECT_FALSE(zone.constrain(0, 1, boundNegation(le(3)) - 1)) << "a negation beyond the opposite entry";
    EXPECT_TRUE(zone.isEmpty());
    EXPECT_EQ(zone.getDimension(), 3u);
    // The failed constraint made this handle empty, so it is set back to the box, sharing the
    // keeper's block again.
    zone = keeper;
    EXPECT_FALSE(zone.constrain(0, 1, boundNegation(le(3)))) << "a negation equal to the opposite entry";

    const Matrix fixed = zoneOf(3, {{1, 0, le(2)}, {0, 1, le(-2)}});
    zone_t single(fixed.data(), 3);
    zone_t singleKeeper = single;
    // x1 is already exactly 2, so fixing it to 2 keeps the shared block, while 3 leaves no point.
    EXPECT_TRUE(single.fixClock(1, 2));
    EXPECT_EQ(single.rep(), singleKeeper.rep());
    EXPECT_FALSE(single.fixClock(1, 3));
    EXPECT_TRUE(single.isEmpty());

    // Dimension 1: the shared unit zone.
    const zone_t unit = zone_storage::unitZone();
    // Only the reference exists in dimension 1, so the origin and the unconstrained zone are the
    // same. Both calls must end at the shared unit block, whether they start from an empty handle
    // or from one with its own storage.
    for (bool origin : {true, false}) {
        zone_t empty = zone_t::empty(1);
        const raw_bound_t one[1] = {LE_ZERO};
        zone_t stored(one, 1);
        for (zone_t* z : {&empty, &stored}) {
            origin ? z->setOrigin() : z->setUnconstrained();
            EXPECT_EQ(z->rep(), unit.rep());
        }
    }
    zone_t empty3 = zone_t::empty(3);
    empty3.setOrigin();
    EXPECT_EQ(empty3.getDimension(), 3u);
    // A result of 0 means that none of the 9 entries differs from LE_ZERO: every clock and every
    // difference is 0.
    EXPECT_EQ(base::anyIntDiffers(empty3.getMatrix(), 9, LE_ZERO), 0u);

    // update with dst == src.
    zone_t updated(box.data(), 3);
    zone_t updatedKeeper = updated;
    updated.update(1, 1, 0);
    EXPECT_EQ(updated.rep(), updatedKeeper.rep());
    // Shifting x1 by 2 moves its upper bound from 3 to 5. That is a change to a shared zone, so a
    // new block is needed.
    updated.update(1, 1, 2);
    EXPECT_NE(updated.rep(), updatedKeeper.rep());
    EXPECT_EQ(updated.bound(1, 0), le(5));

    // Operations on the empty zone do nothing.
    zone_t nothing = zone_t::empty(3);
    EXPECT_FALSE(nothing.constrain(1, 0, le(1)));
    nothing.future();
    nothing.hullWith(zone_t::empty(3));
    EXPECT_TRUE(nothing.isEmpty());
    // The hull of nothing and a zone is that zone, so the handle shares the keeper's block.
    nothing.hullWith(keeper);
    EXPECT_EQ(nothing.rep(), keeper.rep());
}

TEST_F(ZoneOperationTest, RestrictToClockAxisEmptiesToTheTaggedValue)
{
    // x1 >= 1 and x2 >= 1: no point with x2 = 0.
    const Matrix D = zoneOf(3, {{0, 1, le(-1)}, {0, 2, le(-1)}});
    zone_t zone(D.data(), 3);
    EXPECT_FALSE(zone.restrictToClockAxis(1));
    EXPECT_TRUE(zone.isEmpty());
    EXPECT_EQ(zone.getDimension(), 3u);
    zone_t other(D.data(), 3);
    EXPECT_FALSE(other.restrictToClockAxis(2));
    EXPECT_TRUE(other.isEmpty());
}

TEST_F(ZoneOperationTest, WidenBounds)
{
    const Matrix D = zoneOf(3, {{1, 0, le(3)}, {0, 1, le(-1)}, {1, 2, ls(2)}});
    zone_t zone(D.data(), 3);
    // Only bounds against the reference are expected to move: x1 >= 1 becomes x1 > 1, x2 >= 0
    // becomes x2 > 0, and x1 <= 3 becomes x1 < 4. The difference x1 - x2 < 2 and the infinite
    // entries stay.
    zone.widenBounds();
    Matrix expected = D;
    expected[1] = ls(-1);
    expected[2] = ls(0);
    expected[entryIndex(3, 1, 0)] = ls(4);
    EXPECT_TRUE(zone.equalsRaw(expected.data())) << show(zone.getMatrix(), 3);
}

TEST_F(ZoneOperationTest, ChangingTheClockSet)
{
    const Matrix D = zoneOf(3, {{1, 0, le(3)}, {2, 1, le(1)}});
    // Clocks {0, 1, 3} become {0, 2, 3}: clock 3 keeps its place at index 2.
    const uint32_t oldSet[1] = {0b1011};
    const uint32_t newSet[1] = {0b1101};
    zone_t zone(D.data(), 3);
    // One slot for each bit of a one-word clock set. The value -7 cannot be an index, so it shows
    // which slots were left unwritten.
    std::vector<int32_t> position(32, -7);
    zone.changeClockSet(oldSet, newSet, 1, position.data());
    ASSERT_EQ(zone.getDimension(), 3u);
    EXPECT_EQ(position[0], 0);
    EXPECT_EQ(position[2], 1);
    EXPECT_EQ(position[3], 2);
    Matrix expected(9);
    // Read by new index: index 1 is clock 2, which the old set lacks, and index 2 takes old index
    // 2, which is clock 3. Old index 1, clock 1, is dropped.
    const uint32_t table[3] = {0, NEW_CLOCK, 2};
    dbm_copy_remapped(expected.data(), D.data(), 3, 3, table);
    EXPECT_TRUE(zone.equalsRaw(expected.data()));

    // Equal sets keep the zone and still number the clocks.
    for (zone_t same : {zone_t(D.data(), 3), zone_t::empty(3)}) {
        // This copy also makes the block shared, so a needless rewrite of the zone would show up
        // as a different block.
        const zone_t before = same;
        std::fill(position.begin(), position.end(), -7);
        same.changeClockSet(oldSet, oldSet, 1, position.data());
        EXPECT_EQ(same.isEmpty(), before.isEmpty());
        EXPECT_EQ(same.getDimension(), 3u);
        if (!before.isEmpty()) {
            EXPECT_EQ(same.rep(), before.rep());
        }
        // Bits 0, 1 and 3 get the indices 0, 1 and 2. Clocks 2 and 4 are not in the set, so their
        // slots keep the marker.
        EXPECT_EQ(std::vector<int32_t>(position.begin(), position.begin() + 5), (std::vector<int32_t>{0, 1, -7, 2, -7}));
    }

    zone_t empty = zone_t::empty(3);
    const uint32_t wider[1] = {0b11111};
    std::fill(position.begin(), position.end(), -7);
    // An empty zone has no entries to carry over, but it must take the new dimension, here five
    // set bits, and still number the clocks.
    empty.changeClockSet(oldSet, wider, 1, position.data());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.getDimension(), 5u);
    EXPECT_EQ(position[4], 4);

    const uint32_t onlyReference[1] = {1};
    zone_t shrunk(D.data(), 3);
    shrunk.changeClockSet(oldSet, onlyReference, 1, position.data());
    // Dropping the last real clock leaves dimension 1, which is represented by the shared unit
    // block and not by a block of its own.
    EXPECT_EQ(shrunk.rep(), zone_storage::unitZone().rep());

    zone_t resized(D.data(), 3);
    // This table is its own inverse, so the result must equal a plain exchange of clocks 1 and 2.
    const uint32_t exchange[3] = {0, 2, 1};
    resized.resizeByTable(exchange, 3);
    Matrix swapped = D;
    dbm_exchange_clocks(swapped.data(), 3, 1, 2);
    EXPECT_TRUE(resized.equalsRaw(swapped.data()));
    zone_t emptyResized = zone_t::empty(3);
    // For an empty zone only the new dimension matters; the third entry of the table lies beyond
    // it.
    emptyResized.resizeByTable(exchange, 2);
    EXPECT_EQ(emptyResized.getDimension(), 2u);
}

TEST_F(ZoneOperationTest, Queries)
{
    const Matrix box = zoneOf(3, {{1, 0, le(3)}, {0, 1, le(-1)}, {2, 0, le(5)}, {2, 1, le(1)}});
    const Matrix pinned = zoneOf(3, {{1, 0, le(2)}, {0, 1, le(-2)}});
    const zone_t zone(box.data(), 3);
    const zone_t empty = zone_t::empty(3);

    // x1 = 2 and x2 = 3 meet even the tightest limit, x2 - x1 <= 1. The other point fails at x1 <=
    // 3.
    const int32_t inside[3] = {0, 2, 3};
    const int32_t outside[3] = {0, 4, 1};
    EXPECT_TRUE(zone.containsIntPoint(inside));
    EXPECT_FALSE(zone.containsIntPoint(outside));
    EXPECT_FALSE(empty.containsIntPoint(inside));
    const double real[3] = {0, 2.5, 3.25};
    EXPECT_TRUE(zone.containsPoint(real, 3));
    EXPECT_FALSE(empty.containsPoint(real, 3));

    EXPECT_TRUE(zone.boundLooserThan(1, 0, le(2)));
    // The comparison is strict: a bound is not looser than itself.
    EXPECT_FALSE(zone.boundLooserThan(1, 0, le(3)));
    EXPECT_FALSE(empty.boundLooserThan(1, 0, le(2)));

    // The box demands x1 >= 1, so the origin lies outside it.
    EXPECT_FALSE(zone.startsAtZero());
    EXPECT_TRUE(zone_t(zoneOf(3, {{1, 0, le(2)}}).data(), 3).startsAtZero());
    EXPECT_FALSE(empty.startsAtZero());

    EXPECT_TRUE(zone.hasNoFixedClock());
    EXPECT_FALSE(zone_t(pinned.data(), 3).hasNoFixedClock());
    // 1 < x1 < 2: the raw bounds add up to 2 as for a fixed clock, but strict.
    EXPECT_TRUE(zone_t(zoneOf(3, {{0, 1, ls(-1)}, {1, 0, ls(2)}}).data(), 3).hasNoFixedClock());
    EXPECT_FALSE(empty.hasNoFixedClock());

    // Upper bounds x1 <= 3 and x2 <= 4, with x1 - x2 <= 3: 3 - 3 and 4 - 0.
    EXPECT_EQ(zone.maxDifferenceToUpper(2), 4);
    // A clock without an upper bound gives plus infinity. The empty zone gives minus infinity, the
    // value that any maximum taken over it would leave unchanged.
    EXPECT_EQ(zone_t(zoneOf(3, {}).data(), 3).maxDifferenceToUpper(1), CONST_INF);
    EXPECT_EQ(empty.maxDifferenceToUpper(1), -CONST_INF);

    EXPECT_TRUE(zone.intersects(zone_t(pinned.data(), 3)));
    // x1 >= 4 misses the box, which ends at x1 = 3.
    EXPECT_FALSE(zone.intersects(zone_t(zoneOf(3, {{0, 1, le(-4)}}).data(), 3)));
    EXPECT_FALSE(zone.intersects(empty));
    EXPECT_TRUE(zone.intersects(pinned.data()));
}

TEST_F(ZoneOperationTest, StrictlyAbove)
{
    // Indexed by clock: x1 must exceed 2 and x3 must exceed 0. Minus infinity at x2 asks for
    // nothing, so x2 keeps its plain lower bound of 0.
    const int32_t values[4] = {0, 2, -CONST_INF, 0};
    zone_t zone = zone_t::empty(2);
    // The handle starts out empty with dimension 2 and has to take both its content and its new
    // dimension, 4, from this call.
    zone.setStrictlyAbove(values, 4);
    ASSERT_EQ(zone.getDimension(), 4u);
    Matrix expected = zoneOf(4, {{0, 1, ls(-2)}, {0, 3, ls(0)}});
    EXPECT_TRUE(zone.equalsRaw(expected.data())) << show(zone.getMatrix(), 4);
}

}  // namespace
}  // namespace dbm
