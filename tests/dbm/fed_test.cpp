/*
 * Checks a federation as a list of zones behind a reference-counted representation: how it is
 * shared, copied, moved, joined, reduced, subtracted from, hashed, printed and freed. Small
 * helpers turn integer intervals into federations over one clock and turn these back into text, so
 * that tests can compare both content and list order. Copy-on-write runs through many of the
 * cases: a handle that shares its representation gets its own list before a change, and that copy
 * comes out in reverse order. Methods of the representation itself, such as reduce and
 * intersectRaw, are therefore called through makeUnique. Random federations are compared with a
 * point oracle where expected values by hand would not be enough.
 */
#include "dbm/fed.h"

#include "dbm/print.h"
#include "tests/dbm/support/fed_oracle.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace dbm {
namespace {

using namespace testing;

// Names for clocks 1 to 3. Clock 0 is the reference clock and has no name: index 0 wraps around in
// i - 1, and at() throws for it as it does for an index above 3.
class Clocks : public ClockAccessor
{
public:
    const std::string& getClockName(uint32_t i) const override { return names_.at(i - 1); }

private:
    std::vector<std::string> names_{"x", "y", "z"};
};

/// x in [low, high] for one clock.
zone_t interval(int32_t low, int32_t high)
{
    // A lower bound is written as a bound on 0 - x, hence the negated constant: interval(1, 2)
    // gives 0 - x <= -1 and x - 0 <= 2.
    return zoneWith(2, {{0, 1, le(-low)}, {1, 0, le(high)}});
}

// One zone per pair, in the order of the list. Overlapping, included or equal intervals stay
// separate zones, which the tests of order and reduction depend on.
fed_t intervals(const std::vector<std::pair<int32_t, int32_t>>& list)
{
    std::vector<std::vector<diff_constraint_t>> zones;
    for (auto [low, high] : list) {
        zones.push_back({{0, 1, le(-low)}, {1, 0, le(high)}});
    }
    return fedWith(2, zones);
}

std::vector<std::string> texts(const fed_t& fed)
{
    std::vector<std::string> result;
    for (const zone_t& zone : fed) {
        result.push_back(zone.text(Clocks{}));
    }
    return result;
}

TEST(FedRepresentationTest, ConstructionAndText)
{
    const fed_t empty(zone_t::empty(3));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.getDimension(), 3u);
    EXPECT_EQ(empty.text(Clocks{}), "false");
    // A default federation has the reference clock alone, hence dimension 1.
    EXPECT_EQ(fed_t().getDimension(), 1u);
    EXPECT_THROW(fed_t(MAX_DIMENSION + 1), std::length_error);

    // The first interval lies inside the second, yet both stay: building a federation does not
    // reduce it.
    const fed_t two = intervals({{3, 3}, {1, 3}});
    EXPECT_EQ(two.size(), 2u);
    EXPECT_EQ(two.text(Clocks{}), "(x==3) || (1<=x && x<=3)");
    EXPECT_TRUE(wellFormed(two));

    const zone_t zone = interval(1, 2);
    const fed_t shared(zone);
    // Equal rep pointers show that the zone's matrix is shared and not copied into the federation.
    EXPECT_EQ(shared.front().rep(), zone.rep());
}

TEST(FedRepresentationTest, CopyOnWriteReversesTheCopy)
{
    fed_t original = intervals({{0, 1}, {2, 3}, {4, 5}});
    const std::vector<std::string> before = texts(original);
    fed_t copy = original;
    EXPECT_EQ(copy.rep(), original.rep());
    copy.makeUnique();
    EXPECT_NE(copy.rep(), original.rep());
    EXPECT_EQ(texts(original), before);
    // With the zones [0,1], [2,3], [4,5] the private copy lists [4,5], [2,3], [0,1]. Code that
    // keeps a position in the list across makeUnique would end up at another zone.
    EXPECT_EQ(texts(copy), std::vector<std::string>(before.rbegin(), before.rend()));
    // The copy shares every zone.
    EXPECT_EQ(copy.front().rep(), (++++original.begin())->rep());

    // x <= 2 drops [4,5], cuts [2,3] down to x == 2 and leaves [0,1], so two zones remain. The
    // matrices are still shared with the original, so the cut has to go to a private matrix;
    // otherwise the original would change too.
    copy.addConstraint(1, 0, le(2));
    EXPECT_EQ(texts(original), before);
    EXPECT_EQ(copy.size(), 2u);
}

TEST(FedRepresentationTest, MovesTakeTheRepresentationOver)
{
    fed_t source = intervals({{0, 1}, {2, 3}});
    const fed_rep_t* rep = source.rep();
    fed_t target = std::move(source);
    EXPECT_EQ(target.rep(), rep);
    // A move hands over the one reference. A count of 2 would mean that the source still held the
    // representation.
    EXPECT_EQ(rep->refCount, 1u);
    EXPECT_TRUE(source.isEmpty());
    EXPECT_EQ(source.getDimension(), 1u);
    // The moved-from handle is usable like any empty federation.
    source = target;
    // Source shares the representation again here, so the constraint has to detach it first: [2,3]
    // goes from source while target keeps both zones.
    source.addConstraint(1, 0, le(1));
    EXPECT_EQ(source.size(), 1u);
    EXPECT_EQ(target.size(), 2u);
    std::vector<fed_t> many;
    for (int k = 0; k < 20; ++k) {
        many.push_back(target);
    }
    // Target holds one reference and the 20 vector entries the others. Source gave its own up when
    // the constraint detached it, and the moves or copies made while the vector grows must balance
    // out.
    EXPECT_EQ(rep->refCount, 21u);
}

TEST(FedRepresentationTest, Assignment)
{
    const zone_t a = interval(1, 2);
    fed_t fed = intervals({{0, 1}, {2, 3}});
    // A second holder, so that the assignments below cannot overwrite the list in place.
    const fed_t keep = fed;

    fed = a;
    EXPECT_EQ(fed.size(), 1u);
    EXPECT_EQ(fed.front().rep(), a.rep());
    EXPECT_EQ(keep.size(), 2u);

    // A zone of the federation itself survives its own assignment.
    fed_t self = intervals({{0, 1}, {2, 3}});
    self.makeUnique();
    // The argument refers to a zone inside the list that the assignment replaces. The zone must be
    // held before the old links are released, or the reference would dangle halfway through.
    self.assignZone(*++self.begin());
    EXPECT_EQ(texts(self), std::vector<std::string>{"(2<=x && x<=3)"});

    const Matrix raw = zoneOf(2, {{1, 0, le(4)}});
    // A raw pointer carries no dimension, so the matrix is read with the federation's current one,
    // which is 2 here. The case is run on a federation of one zone and then on one of two.
    fed = raw.data();
    EXPECT_EQ(texts(fed), std::vector<std::string>{"(x<=4)"});
    fed_t many = intervals({{0, 1}, {2, 3}});
    many = raw.data();
    EXPECT_EQ(texts(many), std::vector<std::string>{"(x<=4)"});

    // An empty zone is not stored as a list entry: the list becomes empty and just the dimension,
    // 4, is taken over.
    fed = zone_t::empty(4);
    EXPECT_TRUE(fed.isEmpty());
    EXPECT_EQ(fed.getDimension(), 4u);

    fed_t shared = keep;
    // Clearing a shared federation must let go of the representation rather than empty it, since
    // keep still reads it.
    shared.clear();
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(shared.getDimension(), 2u);
    EXPECT_EQ(keep.size(), 2u);
    shared = keep;
    shared.clearToDimension(5);
    EXPECT_EQ(shared.getDimension(), 5u);
    EXPECT_EQ(keep.getDimension(), 2u);
}

TEST(FedRepresentationTest, Concatenation)
{
    struct Case
    {
        const char* name;
        void (fed_t::*take)(fed_t&);
        std::vector<std::string> expected;
    };
    // The first list has three zones and the second two, so takeZonesShorterFirst puts D and E in
    // front, just as takeZonesFront does. The tie further down tells the two apart.
    const std::vector<Case> cases = {
        {"takeZones", &fed_t::takeZones, {"A", "B", "C", "D", "E"}},
        {"takeZonesFront", &fed_t::takeZonesFront, {"D", "E", "A", "B", "C"}},
        {"takeZonesShorterFirst", &fed_t::takeZonesShorterFirst, {"D", "E", "A", "B", "C"}},
    };
    // Zones named by their upper bound: A = x<=1 ... E = x<=5.
    const auto name = [](const fed_t& fed) {
        std::vector<std::string> result;
        for (const zone_t& zone : fed) {
            // The constant of the upper bound picks the letter: x <= 4 gives 'A' + 4 - 1, which is
            // 'D'.
            result.push_back(std::string(1, static_cast<char>('A' + boundConstant(zone.bound(1, 0)) - 1)));
        }
        return result;
    };
    for (const Case& c : cases) {
        fed_t mine = intervals({{0, 1}, {0, 2}, {0, 3}});
        fed_t theirs = intervals({{0, 4}, {0, 5}});
        (mine.*c.take)(theirs);
        EXPECT_EQ(name(mine), c.expected) << c.name;
        EXPECT_TRUE(theirs.isEmpty()) << c.name;
        EXPECT_TRUE(wellFormed(mine));
    }
    // A shared argument is copied first (reversed) and its other holder keeps it.
    fed_t mine = intervals({{0, 1}});
    fed_t theirs = intervals({{0, 4}, {0, 5}});
    const fed_t theirsShared = theirs;
    mine.takeZones(theirs);
    EXPECT_EQ(name(mine), (std::vector<std::string>{"A", "E", "D"}));
    EXPECT_EQ(name(theirsShared), (std::vector<std::string>{"D", "E"}));
    fed_t tie = intervals({{0, 1}, {0, 2}});
    fed_t other = intervals({{0, 4}, {0, 5}});
    // With two zones on both sides neither list is shorter, and the receiver's own zones stay in
    // front.
    tie.takeZonesShorterFirst(other);
    EXPECT_EQ(name(tie), (std::vector<std::string>{"A", "B", "D", "E"}));
}

TEST(FedRepresentationTest, TakeUnionDropsZonesIncludedInTheOtherSide)
{
    fed_t mine = intervals({{0, 2}, {5, 6}});
    fed_t theirs = intervals({{1, 2}, {4, 6}, {0, 2}});
    mine.takeUnion(theirs);
    EXPECT_TRUE(theirs.isEmpty());
    // [0,2] equals a zone of the other side and goes; [5,6] lies in [4,6];
    // [1,2] lies in [0,2].
    std::vector<std::string> got = texts(mine);
    // The order of the united list is left open, so the texts are sorted; '4' sorts before 'x'.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"(4<=x && x<=6)", "(x<=2)"}));
}

TEST(FedRepresentationTest, ReduceDropsIncludedZones)
{
    // Equal zones include each other. One of the two has to survive, or the federation would lose
    // its points.
    fed_t twice = intervals({{1, 2}, {1, 2}});
    twice.makeUnique().reduce(2);
    EXPECT_EQ(twice.size(), 1u);

    // The zone that includes the others comes last, so a pass that compares zones with earlier
    // ones alone would miss it.
    fed_t laterIncludes = intervals({{1, 2}, {3, 4}, {0, 5}});
    laterIncludes.makeUnique().reduce(2);
    EXPECT_EQ(texts(laterIncludes), std::vector<std::string>{"(x<=5)"});

    RandomFeds random(11);
    for (int round = 0; round < 40; ++round) {
        fed_t fed = random.fed(3, 6);
        // The points are taken before reduce, since it changes the list in place.
        const auto points = pointsOf(fed);
        fed.makeUnique().reduce(3);
        EXPECT_TRUE(wellFormed(fed));
        EXPECT_TRUE(holdsExactly(fed, points));
        for (const zone_t& a : fed) {
            for (const zone_t& b : fed) {
                // Comparing addresses exempts a zone from the test against itself, while two equal
                // zones in different links would still fail it.
                EXPECT_TRUE(&a == &b || !(a <= b));
            }
        }
    }
}

TEST(FedRepresentationTest, IntersectInPlaceReplacesSharedIncludingZonesOnce)
{
    const Matrix inner = zoneOf(2, {{0, 1, le(-1)}, {1, 0, le(2)}});
    fed_t fed = intervals({{0, 5}, {0, 4}, {3, 6}});
    const fed_t holder = fed;  // the zones are shared now
    fed_rep_t& rep = fed.makeUnique();
    rep.intersectRaw(inner.data(), 2);
    // Two zones include [1,2]: the first becomes it, the second goes;
    // [3,6] does not meet it.
    ASSERT_EQ(fed.size(), 1u);
    EXPECT_TRUE(fed.front().equalsRaw(inner.data()));
    EXPECT_TRUE(wellFormed(fed));

    const zone_t zone = interval(1, 2);
    // Holder still has the three original zones, so the intersection above changed neither its
    // list nor its matrices.
    fed_t other = holder;
    other.makeUnique().intersectZone(zone);
    ASSERT_EQ(other.size(), 1u);
    // Given a zone instead of a raw matrix, the intersection can link that zone's own
    // representation in place of an including one.
    EXPECT_EQ(other.front().rep(), zone.rep());
}

TEST(FedRepresentationTest, SubtractDBMFromZone)
{
    const zone_t box = zoneWith(3, {{1, 0, le(4)}, {2, 0, le(4)}});
    // Subtracts D from the box along the edges of D's minimal graph; n is the number of edges
    // marked in bits. With dropZeroLower, edges for lower bounds at zero are left out first.
    const auto subtract = [&](const Matrix& D, bool dropZeroLower) {
        std::vector<uint32_t> bits(graphWords(3));
        uint64_t n = dbm_minimal_graph(D.data(), 3, bits.data());
        if (dropZeroLower) {
            n = dbm_drop_zero_lower_edges(D.data(), 3, bits.data(), n);
        }
        fed_t result(3);
        zone_list_t pieces;
        subtractDBMFromZone(pieces, newZoneLink(box, nullptr), D.data(), 3, bits.data(), n);
        // The pieces come back as a bare list, so count and head are put into the fresh
        // representation by hand. Both must be set together, as the federation frees these links
        // later.
        result.makeUnique().count = pieces.count;
        result.makeUnique().head = pieces.head;
        return result;
    };

    // D asks for x >= 5 while the box ends at x <= 4, so the box must come back whole, with its
    // matrix still shared.
    const Matrix disjoint = zoneOf(3, {{0, 1, le(-5)}});
    const fed_t same = subtract(disjoint, false);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same.front().rep(), box.rep());

    const Matrix around = zoneOf(3, {{1, 0, le(6)}, {2, 0, le(6)}});
    EXPECT_TRUE(subtract(around, true).isEmpty());

    // D is 1 <= x < 3, 1 < y <= 3 and x - y <= 1. It mixes strict and weak bounds, and the
    // diagonal cuts too: x = 2.8, y = 1.2 meets the four other bounds but has a difference of 1.6.
    const Matrix inside = zoneOf(3, {{0, 1, le(-1)}, {1, 0, ls(3)}, {0, 2, ls(-1)}, {2, 0, le(3)}, {1, 2, le(1)}});
    for (bool drop : {false, true}) {
        const fed_t pieces = subtract(inside, drop);
        EXPECT_TRUE(wellFormed(pieces));
        const Grid grid = fedGrid(3);
        EXPECT_TRUE(holdsExactly(pieces, [&](const Point& p) {
            return contains(box.getMatrix(), 3, p, grid.scale) && !contains(inside.data(), 3, p, grid.scale);
        }));
        // The pieces do not overlap.
        for (auto a = pieces.begin(); a != pieces.end(); ++a) {
            for (auto b = std::next(a); b != pieces.end(); ++b) {
                // The intersection writes into its first argument, so it works on a copy of the 3
                // x 3 entries and leaves the piece alone.
                Matrix both(a->getMatrix(), a->getMatrix() + 9);
                EXPECT_FALSE(dbm_intersect(both.data(), b->getMatrix(), 3));
            }
        }
    }
}

TEST(FedRepresentationTest, SubtractDBMFromRandomZonesGivesDisjointPieces)
{
    RandomFeds random(5);
    for (uint32_t dim : {2u, 3u, 4u}) {
        const Grid grid = fedGrid(dim);
        for (int round = 0; round < 60; ++round) {
            const Matrix Z = random.zone(dim);
            const Matrix D = random.random.chance(0.5) ? random.zone(dim) : random.box(dim);
            std::vector<uint32_t> bits(graphWords(dim));
            const uint64_t n = dbm_minimal_graph(D.data(), dim, bits.data());
            // A graph without edges gives the subtraction nothing to split along, so such a round
            // is skipped.
            if (n == 0) {
                continue;
            }
            zone_list_t pieces;
            subtractDBMFromZone(pieces, newZoneLink(zone_t(Z.data(), dim), nullptr), D.data(), dim, bits.data(), n);
            fed_t result(dim);
            result.makeUnique().count = pieces.count;
            result.makeUnique().head = pieces.head;
            ASSERT_TRUE(wellFormed(result));
            EXPECT_TRUE(holdsExactly(result, [&](const Point& p) {
                return contains(Z.data(), dim, p, grid.scale) && !contains(D.data(), dim, p, grid.scale);
            })) << show(Z, dim) << show(D, dim);
            // The oracle above compares the union and would accept overlapping pieces. Counting
            // the grid points that lie in more than one piece checks disjointness separately.
            uint64_t overlapping = 0;
            grid.forEach([&](const Point& p) {
                uint64_t holders = 0;
                for (const zone_t& piece : result) {
                    holders += contains(piece.getMatrix(), dim, p, grid.scale) ? 1 : 0;
                }
                overlapping += holders > 1 ? 1 : 0;
                return true;
            });
            EXPECT_EQ(overlapping, 0u);
        }
    }
}

TEST(FedRepresentationTest, ChooseTouchedSide)
{
    zone_link_t* cell = newZoneLink(interval(1, 3), nullptr);
    // When the zone lies wholly outside the constraint, its negation is expected instead: indices
    // swapped, constant negated, strictness flipped. For [1,3], x < 1 turns into x >= 1, that is
    // {0, 1, <= -1}.
    const struct
    {
        diff_constraint_t constraint;
        diff_constraint_t expected;
    } cases[] = {
        {{1, 0, le(5)}, {1, 0, le(5)}},    // satisfied everywhere
        {{1, 0, le(2)}, {1, 0, le(2)}},    // cuts the zone
        {{1, 0, ls(1)}, {0, 1, le(-1)}},   // the zone lies in x >= 1
        {{0, 1, ls(-3)}, {1, 0, le(3)}},   // x > 3 misses the zone
    };
    for (const auto& c : cases) {
        const diff_constraint_t side = chooseTouchedSide(cell, c.constraint);
        EXPECT_EQ(side.i, c.expected.i);
        EXPECT_EQ(side.j, c.expected.j);
        EXPECT_EQ(side.bound, c.expected.bound);
    }
    // No federation owns this link, so the test has to give it back itself.
    freeZoneLink(cell);
}

TEST(FedRepresentationTest, HullAndInterning)
{
    fed_t fed = intervals({{1, 2}, {4, 5}, {0, 1}});
    fed.hull();
    // The hull spans from the lowest bound 0 to the highest 5 and so takes in the gap between 2
    // and 4. A lower bound of 0 is not printed.
    EXPECT_EQ(texts(fed), std::vector<std::string>{"(x<=5)"});

    fed_t a = intervals({{1, 2}, {4, 5}});
    fed_t b = intervals({{4, 5}, {1, 2}});
    a.internZones();
    b.internZones();
    // The two federations were built separately, yet after interning the equal zones [1,2] share
    // one representation, whatever their place in the list.
    EXPECT_EQ(a.front().rep(), (++b.begin())->rep());
    EXPECT_TRUE(a.front().isInterned());
}

TEST(FedRepresentationTest, HashIgnoresZoneOrder)
{
    RandomFeds random(3);
    for (int round = 0; round < 20; ++round) {
        const fed_t fed = random.fed(4, 5);
        fed_t reversed = fed;
        // Used here for its side effect: the private copy holds the same zones in reverse order.
        reversed.makeUnique();
        EXPECT_EQ(fed.hashValue(7), reversed.hashValue(7));
        EXPECT_EQ(fed.hashValue(), reversed.hashValue());
        EXPECT_NE(fed.hashValue(1), fed.hashValue(2));
    }
    // Different zones may collide under a hash in general; the test depends on these particular
    // values not doing so.
    EXPECT_NE(intervals({{1, 2}}).hashValue(), intervals({{1, 3}}).hashValue());
    EXPECT_EQ(fed_t(3).hashValue(5), fed_t(3).hashValue(5));
}

TEST(FedRepresentationTest, PrintFederation)
{
    std::ostringstream empty;
    printFederation(empty, fed_t(3));
    EXPECT_EQ(empty.str(), "0 DBM 3x3{}");
    std::ostringstream two;
    printFederation(two, intervals({{1, 2}, {0, 1}}));
    // Row 0 holds the negated lower bounds and column 0 the upper ones, so [1,2] prints <=-1 in
    // its first row and <=2 in its second. A comma on its own line separates the zones.
    EXPECT_EQ(two.str(), "2 DBMs 2x2 {\n<=0\t<=-1\t\\\n<=2\t<=0\t\\\n,\n<=0\t<=0\t\\\n<=1\t<=0\t\\\n}");
}

TEST(FedRepresentationTest, CellsGoBackToThePools)
{
    // Usage is compared with a snapshot and not with zero, as cells may be in use outside this
    // test. The inner block ends before the second reading so that its federations are destroyed
    // by then.
    const fed_pool_usage_t before = fedPoolUsage();
    {
        RandomFeds random(9);
        fed_t a = random.fed(3, 8);
        fed_t b = random.fed(3, 8);
        fed_t c = a;
        c |= b;
        c -= random.fed(3, 3);
        c &= b;
        c.mergeByHulls(0, 1);
    }
    const fed_pool_usage_t after = fedPoolUsage();
    EXPECT_EQ(after.representations, before.representations);
    EXPECT_EQ(after.links, before.links);
}

}  // namespace
}  // namespace dbm
