/*
 * Checks that federations of zones survive the way into decision diagrams and back, and that a
 * partition of diagrams works the same after being cleared. Diagrams live in storage global to the
 * package, so each test opens a Package first and declares whatever holds a diagram after it;
 * destruction in reverse order then frees the diagrams before cdd_stop. Results are turned back
 * into federations and compared exactly.
 */
#include "games/cdd_strategy.h"

#include "dbm/bound.h"
#include "dbm/fed.h"

#include <gtest/gtest.h>

#include <random>

namespace {

/// The package for one test, stopped (its storage freed) at the end.
struct Package
{
    explicit Package(int clocks) { duel::ensureDiagramPackage(0, clocks, 0); }
    ~Package() { cdd_stop(); }
};

/// A random closed zone over dim clocks with bounds up to 6, or empty.
dbm::fed_t randomZone(std::mt19937& random, uint32_t dim)
{
    std::uniform_int_distribution<int> bound(0, 6);
    std::bernoulli_distribution coin(0.5);
    dbm::fed_t f{dim};
    f.setUnconstrained();
    for (uint32_t i = 1; i < dim; ++i) {
        if (coin(random)) {
            f.addConstraint(i, 0, dbm::boundLessEq(bound(random)));
        }
        if (coin(random)) {
            // Unary minus binds before the truncating division, so a draw of 5 gives -5 / 2 = -2,
            // that is x_i > 2. Lower bounds thus reach 3 at most, upper ones 6.
            f.addConstraint(0, i, dbm::boundLess(-bound(random) / 2));
        }
        for (uint32_t j = 1; j < dim; ++j) {
            if (i != j && coin(random) && coin(random)) {
                f.addConstraint(i, j, dbm::boundLessEq(bound(random) - 3));
            }
        }
    }
    return f;
}

TEST(CDDStrategy, FederationsGoThroughDiagramsAndBackUnchanged)
{
    const Package package(5);
    std::mt19937 random{20261216};
    for (int round = 0; round < 200; ++round) {
        const uint32_t dim = 3 + static_cast<uint32_t>(round % 3);
        dbm::fed_t f{dim};
        for (int k = 0; k < 1 + round % 4; ++k) {
            f |= randomZone(random, dim);
        }
        const dbm::fed_t back = duel::diagramToFed(duel::fedToDiagram(f), dim);
        ASSERT_EQ(back.getDimension(), dim);
        EXPECT_EQ(back.compareExact(f), dbm::RELATION_EQUAL) << round;
    }
}

TEST(CDDStrategy, ClearingAPartitionKeepsItsOverlapFlag)
{
    const Package package(3);
    dbm::fed_t wide{3};
    wide.setUnconstrained();
    wide.addConstraint(2, 0, dbm::boundLessEq(4));
    dbm::fed_t narrow = wide;
    narrow.addConstraint(2, 0, dbm::boundLessEq(2));
    for (const bool overlap : {false, true}) {
        SCOPED_TRACE(overlap);
        // Goes before the package stops.
        duel::CDDPartition side(overlap);
        side.add(1, duel::fedToDiagram(narrow));
        side.clear();
        // Key 2 is measured against this second filling: without overlap it keeps 2 < x <= 4 of
        // clock 2, with overlap all of x <= 4.
        side.add(1, duel::fedToDiagram(narrow));
        side.add(2, duel::fedToDiagram(wide));
        ASSERT_NE(side.get(2), nullptr);
        dbm::fed_t expected = wide;
        if (!overlap) {
            expected -= narrow;  // what the union already holds is left out
        }
        EXPECT_EQ(duel::diagramToFed(*side.get(2), 3).compareExact(expected), dbm::RELATION_EQUAL);
        EXPECT_EQ(duel::diagramToFed(side.all(), 3).compareExact(wide), dbm::RELATION_EQUAL);
    }
}

}  // namespace
