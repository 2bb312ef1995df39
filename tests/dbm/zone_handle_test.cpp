/*
 * Checks the zone handle, a single word that stands either for a reference-counted block or for an
 * empty zone, and what copying, assigning, comparing and printing make of it. zoneWith turns a
 * list of bounds into a matrix and the matrix into a handle. The ownership tests then follow block
 * pointers and reference counts to see whether storage was shared, rewritten or replaced.
 * Comparisons and printed forms run through tables of cases, with NamedClocks supplying the names
 * that printing asks for.
 */
#include "dbm/zone.h"

#include "tests/dbm/support/oracle.h"
#include "tests/dbm/support/zone_samples.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace dbm {
namespace {

using namespace testing;

/// Names clocks from a list and counts the questions.
class NamedClocks : public ClockAccessor
{
public:
    explicit NamedClocks(std::vector<std::string> names): names_(std::move(names)) {}

    // Names start at clock 1. For i == 0 the unsigned i - 1 wraps to a huge index and at() throws,
    // after the question has already been counted.
    const std::string& getClockName(uint32_t i) const override
    {
        ++asked_[i];
        return names_.at(i - 1);
    }

    const std::map<uint32_t, int>& asked() const { return asked_; }

private:
    std::vector<std::string> names_;
    // Mutable because getClockName is const and still has to count.
    mutable std::map<uint32_t, int> asked_;
};

zone_t zoneWith(uint32_t dim, const std::vector<diff_constraint_t>& bounds)
{
    // D dies when this function returns, so the handle has to hold its own copy of the entries.
    const Matrix D = zoneOf(dim, bounds);
    return zone_t(D.data(), dim);
}

TEST(ZoneHandleTest, EmptyZonesAreTaggedWords)
{
    // The word is twice the dimension plus one: 3 for dimension 1, 15 for dimension 7. The
    // dimension is thus known without a block, and getMatrix has nothing to return.
    EXPECT_EQ(zone_t().word(), 3u);
    EXPECT_TRUE(zone_t().isEmpty());
    EXPECT_EQ(zone_t::empty(7).word(), 15u);
    EXPECT_EQ(zone_t::empty(7).getDimension(), 7u);
    EXPECT_EQ(zone_t::empty(7).getMatrix(), nullptr);
    raw_bound_t raw[4] = {1, 1, 1, 1};
    zone_t::empty(2).copyTo(raw);
    // A first diagonal entry below LE_ZERO marks the written matrix as empty.
    EXPECT_EQ(raw[0], -1);
}

TEST(ZoneHandleTest, CopiesShareAndMovesLeaveTheEmptyZone)
{
    zone_t zone = zoneWith(3, {{1, 0, le(2)}});
    zone_rep_t* block = zone.rep();
    {
        zone_t copy = zone;
        EXPECT_EQ(copy.rep(), block);
        EXPECT_EQ(block->refCount, 2u);
        EXPECT_TRUE(zone.isShared());
    }
    EXPECT_EQ(block->refCount, 1u);
    zone_t moved = std::move(zone);
    EXPECT_EQ(moved.rep(), block);
    // A moved-from handle stays usable: it is the empty zone of its old dimension and no longer
    // counts as an owner.
    EXPECT_EQ(zone.word(), zone_t::empty(3).word());
    // Self-assignment at count 1 must not release the block before taking it again.
    moved = moved;
    EXPECT_EQ(block->refCount, 1u);
}

TEST(ZoneHandleTest, AssignRaw)
{
    const Matrix D = zoneOf(3, {{1, 0, le(2)}});
    const Matrix E = zoneOf(3, {{1, 0, le(1)}});
    const Matrix F = zoneOf(4, {});

    zone_t interned(D.data(), 3);
    interned.intern();
    zone_rep_t* block = interned.rep();
    interned.assignRaw(D.data(), 3);
    EXPECT_EQ(interned.rep(), block);
    EXPECT_TRUE(interned.isInterned()) << "an equal matrix changes nothing";

    interned.assignRaw(E.data(), 3);
    EXPECT_EQ(interned.rep(), block) << "unshared storage is written in place";
    EXPECT_FALSE(interned.isInterned());
    EXPECT_TRUE(interned.equalsRaw(E.data()));

    // The block now has two owners, so assigning to one must give it new storage and leave E in
    // the other.
    zone_t other = interned;
    other.assignRaw(D.data(), 3);
    EXPECT_NE(other.rep(), block);
    EXPECT_TRUE(interned.equalsRaw(E.data()));

    // A block for dimension 3 cannot hold a 4 by 4 matrix, so the dimension changes together with
    // the storage.
    other.assignRaw(F.data(), 4);
    EXPECT_EQ(other.getDimension(), 4u);
    zone_t empty = zone_t::empty(3);
    empty.assignRaw(D.data(), 3);
    EXPECT_TRUE(empty.equalsRaw(D.data()));
}

TEST(ZoneHandleTest, Comparisons)
{
    const zone_t small = zoneWith(2, {{1, 0, le(2)}});
    const zone_t large = zoneWith(2, {{1, 0, le(5)}});
    const zone_t crossing = zoneWith(2, {{0, 1, le(-3)}});
    const zone_t smallAgain = zoneWith(2, {{1, 0, le(2)}});
    const zone_t other = zoneWith(3, {});
    const zone_t empty = zone_t::empty(2);
    const zone_t emptyOther = zone_t::empty(3);

    struct Case
    {
        const char* what;
        const zone_t& a;
        const zone_t& b;
        relation_t relation;
        bool equal;
        bool included;
    };
    // The temporary empty zone in the "two empties" row outlives its line because brace
    // initialization of an aggregate extends it to the life of the array. A constructor in Case
    // would end that and leave b dangling.
    const Case cases[] = {
        {"same handle", small, small, RELATION_EQUAL, true, true},
        {"equal storage", small, smallAgain, RELATION_EQUAL, true, true},
        {"subset", small, large, RELATION_SUBSET, false, true},
        {"superset", large, small, RELATION_SUPERSET, false, false},
        {"different", small, crossing, RELATION_DIFFERENT, false, false},
        {"other dimension", small, other, RELATION_DIFFERENT, false, false},
        {"empty in a zone", empty, small, RELATION_SUBSET, false, true},
        {"zone over empty", small, empty, RELATION_SUPERSET, false, false},
        {"empty in a zone of another dimension", empty, other, RELATION_DIFFERENT, false, false},
        {"zone over empty of another dimension", small, emptyOther, RELATION_DIFFERENT, false, false},
        {"two empties", empty, zone_t::empty(2), RELATION_EQUAL, true, true},
        {"two empties of different dimensions", empty, emptyOther, RELATION_DIFFERENT, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a.relation(c.b), c.relation);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a <= c.b, c.included);
        // The raw forms need a matrix, which an empty b lacks, and assume a's dimension. The
        // literal 2 below fits since the rows that get here all have dimension 2.
        if (!c.b.isEmpty() && c.a.getDimension() == c.b.getDimension()) {
            EXPECT_EQ(c.a.relation(c.b.getMatrix(), 2), c.relation);
            EXPECT_EQ(c.a.strictlyInsideRaw(c.b.getMatrix()), c.relation == RELATION_SUBSET);
            EXPECT_EQ(c.a.strictlyContainsRaw(c.b.getMatrix()), c.relation == RELATION_SUPERSET);
        }
    }
    EXPECT_FALSE(empty.equalsRaw(small.getMatrix()));
    EXPECT_TRUE(small.equalsRaw(smallAgain.getMatrix()));
    // The matrix has only 4 entries, so the answer must come from the dimensions alone, without
    // reading it as 3 by 3.
    EXPECT_EQ(small.relation(small.getMatrix(), 3), RELATION_DIFFERENT);
}

TEST(ZoneHandleTest, TextForms)
{
    const NamedClocks names({"x", "y", "z"});
    struct Case
    {
        const char* what;
        zone_t zone;
        bool full;
        std::string text;
    };
    // Without the full flag, bounds that follow from others are left out. In "differences", y<z
    // and z<=x already give y<x, and 0<=y with y<z gives 0<z, so neither is printed.
    const Case cases[] = {
        {"empty", zone_t::empty(3), false, "false"},
        {"empty of dimension 1", zone_t::empty(1), false, "false"},
        {"no constraint", zoneWith(4, {}), false, "true"},
        {"the unit zone", zone_storage::unitZone(), true, "true"},
        {"a single value", zoneWith(2, {{1, 0, le(3)}, {0, 1, le(-3)}}), false, "(x==3)"},
        {"an interval", zoneWith(2, {{1, 0, le(3)}, {0, 1, le(-1)}}), false, "(1<=x && x<=3)"},
        {"no constraint, in full", zoneWith(2, {}), true, "(0<=x)"},
        {"strict bounds", zoneWith(2, {{1, 0, ls(5)}, {0, 1, ls(-2)}}), false, "(2<x && x<5)"},
        {"clock at zero", zoneWith(2, {{1, 0, le(0)}}), false, "(x==0)"},
        {"equal clocks", zoneWith(3, {{1, 2, le(0)}, {2, 1, le(0)}, {1, 0, le(4)}}), false, "(x<=4 && x==y)"},
        {"fixed difference", zoneWith(3, {{1, 2, le(2)}, {2, 1, le(-2)}}), false, "(2<=x && x-y==2)"},
        {"differences", zoneWith(4, {{1, 2, le(3)}, {2, 3, ls(0)}, {3, 1, le(0)}}), false,
         "(x-y<=3 && y<z && z<=x)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.zone.text(names, c.full), c.text) << c.what;
    }
}

TEST(ZoneHandleTest, TheFullTextListsEveryFiniteBound)
{
    const NamedClocks names({"x", "y"});
    const zone_t zone = zoneWith(3, {{1, 0, le(3)}, {0, 2, ls(-1)}, {1, 2, le(1)}});
    // The order is that of the matrix rows: lower bounds first, then the row of x. y has no upper
    // bound and y-x is unbounded, so the row of y adds nothing.
    EXPECT_EQ(zone.text(names, true), "(0<=x && 1<y && x<=3 && x-y<=1)");
}

TEST(ZoneHandleTest, TheTextAsksOnceForEachClock)
{
    const NamedClocks names({"x", "y", "z"});
    zoneWith(4, {{1, 2, le(3)}, {2, 3, ls(0)}, {3, 1, le(0)}, {1, 0, le(9)}}).text(names);
    // x occurs in several of these constraints, so a lookup per occurrence would count it more
    // than once. A clock that was not asked for is absent from the map and goes unchecked.
    for (const auto& [clock, times] : names.asked()) {
        EXPECT_EQ(times, 1) << "clock " << clock;
    }
}

}  // namespace
}  // namespace dbm
