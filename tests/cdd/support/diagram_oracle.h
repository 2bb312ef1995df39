#ifndef ZORVEL_TESTS_CDD_SUPPORT_DIAGRAM_ORACLE_H
#define ZORVEL_TESTS_CDD_SUPPORT_DIAGRAM_ORACLE_H

// Test support for the diagram package: a fixture that runs the package with
// a given number of clocks, a direct evaluation of a diagram at a grid point
// (the brute-force model), the structural invariants of stored nodes, and the
// conversions to and from federations as the engine does them.

#include "cdd/cdd.h"
#include "cdd/package.h"
#include "dbm/fed.h"
#include "tests/dbm/support/fed_oracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace cdd::testing {

using dbm::raw_bound_t;
using dbm::testing::le;
using dbm::testing::ls;
using dbm::testing::Matrix;
using dbm::testing::Point;

/// Runs the package with `clocks` clocks (reference clock included) and the
/// engine's sizes, silent reports; stops it after the test.
class PackageTest : public ::testing::Test
{
protected:
    explicit PackageTest(int clocks = 4, int maxWidth = 64, int stack = 10000): clocks_(clocks)
    {
        EXPECT_EQ(cdd_start(maxWidth, 10000, stack), 0);
        cdd_set_gc_report(nullptr);
        cdd_set_rehash_report(nullptr);
        cdd_new_clocks(clocks_);
    }
    ~PackageTest() override { cdd_stop(); }

    int clocks_;
};

inline uint32_t countOf(cdd_ref r)
{
    return detail::countOf(detail::nodeOf(r));
}

/// Whether the diagram holds the grid point p (units of 1/scale): the
/// interval of each clock node containing x_i - x_j is followed.
inline bool evaluate(cdd_ref r, const Point& p, int64_t scale, const std::vector<bool>& booleans = {})
{
    for (;;) {
        cdd_node* n = detail::nodeOf(r);
        if (detail::isLeafNode(n)) {
            return detail::isPositiveLeaf(r);
        }
        const uintptr_t negation = detail::negationOf(r);
        const cdd_level level = cdd_level_info(static_cast<int>(detail::levelOf(n)));
        if (level.kind == CDD_BOOL_LEVEL) {
            const bool value = detail::levelOf(n) < booleans.size() && booleans[detail::levelOf(n)];
            r = detail::withNegation(detail::boolChildren(n)[value ? 1 : 0], negation);
            continue;
        }
        const int64_t difference = p[static_cast<std::size_t>(level.clock1)] - p[static_cast<std::size_t>(level.clock2)];
        const cdd_pair* pairs = detail::clockPairs(n);
        uint32_t k = 0;
        for (;; ++k) {
            const raw_bound_t b = pairs[k].bound;
            if (b == dbm::RAW_INF) {
                break;
            }
            const int64_t limit = int64_t{dbm::boundConstant(b)} * scale;
            if (dbm::isStrict(b) ? difference < limit : difference <= limit) {
                break;
            }
        }
        r = detail::withNegation(pairs[k].child, negation);
    }
}

/// The stored-node invariants below r: children on later levels, bounds
/// strictly increasing and ending at infinity, adjacent children different,
/// first child not negated, counts above 0 for every child.
inline ::testing::AssertionResult wellFormed(cdd_ref r)
{
    std::vector<cdd_node*> stack{detail::nodeOf(r)};
    while (!stack.empty()) {
        cdd_node* n = stack.back();
        stack.pop_back();
        if (detail::isLeafNode(n)) {
            continue;
        }
        const uint32_t level = detail::levelOf(n);
        auto checkChild = [&](cdd_ref c) {
            cdd_node* child = detail::nodeOf(c);
            if (!detail::isLeafNode(child) && detail::levelOf(child) <= level) {
                return false;
            }
            if (detail::countOf(child) == 0) {
                return false;
            }
            stack.push_back(child);
            return true;
        };
        if (detail::widthOf(n) == 0) {
            cdd_ref* children = detail::boolChildren(n);
            if (cdd_is_negated(children[0]) || children[0] == children[1] || !checkChild(children[0]) ||
                !checkChild(children[1])) {
                return ::testing::AssertionFailure() << "bad boolean node at level " << level;
            }
            continue;
        }
        const cdd_pair* pairs = detail::clockPairs(n);
        const uint32_t width = detail::widthOf(n);
        if (cdd_is_negated(pairs[0].child) || pairs[width - 1].bound != dbm::RAW_INF) {
            return ::testing::AssertionFailure() << "bad clock node at level " << level;
        }
        for (uint32_t k = 0; k < width; ++k) {
            if (!checkChild(pairs[k].child) ||
                (k > 0 && (pairs[k - 1].bound >= pairs[k].bound || pairs[k - 1].child == pairs[k].child))) {
                return ::testing::AssertionFailure() << "bad pair " << k << " at level " << level;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

/// The union of a federation's zones as the engine builds it: each zone's
/// diagram added by or, pruned after every union.
inline CDDHandle fedToDiagram(const dbm::fed_t& fed)
{
    CDDHandle d(cdd_false);
    for (const dbm::zone_t& zone : fed) {
        CDDHandle z(zone.getMatrix(), fed.getDimension());
        CDDHandle both(cdd_negate(cdd_combine(cdd_negate(d.reference()), cdd_negate(z.reference()), CDD_AND)));
        d = cdd_prune(both.reference());
    }
    return d;
}

/// The zones of a pruned diagram, by taking one zone and pruning the rest
/// until nothing is left.
inline dbm::fed_t diagramToFed(cdd_ref diagram, uint32_t dim)
{
    dbm::fed_t result(dim);
    CDDHandle rest(diagram);
    Matrix zone(std::size_t{dim} * dim);
    while (rest.reference() != cdd_false) {
        CDDHandle remainder(cdd_take_zone(rest.reference(), zone.data(), dim));
        if (remainder.reference() == nullptr) {
            ADD_FAILURE() << "no zone could be taken";
            break;
        }
        rest = cdd_prune(remainder.reference());
        result |= dbm::zone_t(zone.data(), dim);
    }
    return result;
}

/// Whether the diagram's grid points are exactly those `expected` accepts.
inline ::testing::AssertionResult holdsExactly(cdd_ref r, uint32_t dim, const std::function<bool(const Point&)>& expected)
{
    const dbm::testing::Grid grid = dbm::testing::fedGrid(dim);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    grid.forEach([&](const Point& p) {
        const bool actual = evaluate(r, p, grid.scale);
        if (actual != expected(p)) {
            std::ostringstream point;
            for (int64_t v : p) {
                point << ' ' << v << '/' << grid.scale;
            }
            result = ::testing::AssertionFailure() << (actual ? "extra" : "missing") << " point" << point.str();
            return false;
        }
        return true;
    });
    return result;
}

/// A closed zone from bounds {i, j, bound}.
inline Matrix zoneOf(uint32_t dim, const std::vector<dbm::diff_constraint_t>& bounds)
{
    return dbm::testing::zoneOf(dim, bounds);
}

}  // namespace cdd::testing

#endif
