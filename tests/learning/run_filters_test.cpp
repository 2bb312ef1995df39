/*
 * Checks two ways of thinning out a stream of offered samples. HeapFilter keeps the best values up
 * to a capacity, and finish then cuts them to at most half of the number offered. SweepFilter
 * halves nothing: its finish replaces each value by the distance to the best value among the
 * entries dominating it, 0 for the front, and then cuts to the capacity. Both take the capacity
 * and the minimise flag on add and again on finish, and are read through samples(), whose order is
 * part of what is checked.
 */
#include "learning/run_filters.h"

#include "system/edge.h"
#include "test_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using learning_test::NaN;

// Keeps the order of samples(), so comparing the result with a list also checks that the best
// value comes first.
std::vector<double> values(const FilterBase& f)
{
    std::vector<double> out;
    for (const FilterEntry& e : f.samples()) {
        out.push_back(e.value);
    }
    return out;
}

// Traced with capacity 3: 5, 1 and 4 fill the filter, the second 1 pushes out 5, and 9 is turned
// away. The rejected 9 still counts as offered, so finish keeps 5 / 2 = 2 entries, rounded down.
TEST(HeapFilter, KeepsTheBestUpToTheCapacityAndHalfOfTheOffers)
{
    // The edges serve only as identities: comparing addresses tells the two entries of value 1
    // apart.
    Edge a, b, c, d, e;
    const Edge* edges[] = {&a, &b, &c, &d, &e};
    const double offers[] = {5, 1, 4, 1, 9};
    HeapFilter filter;
    for (int i = 0; i < 5; ++i) {
        filter.add(ValueVector{double(i)}, edges[i], offers[i], 3, true);
    }
    EXPECT_EQ(values(filter), (std::vector<double>{1, 1, 4}));
    EXPECT_EQ(filter.samples()[0].edge, &d);  // the newer 1 first
    EXPECT_EQ(filter.samples()[1].edge, &b);
    EXPECT_EQ(filter.offeredCount(), 5u);
    filter.finish(3, true);
    EXPECT_EQ(values(filter), (std::vector<double>{1, 1}));
}

// When the newcomer equals the worst entry, the kept values look the same whether it was taken or
// not. Hence the newcomer carries an edge of its own, and the test looks for that edge as well as
// for the values.
TEST(HeapFilter, AFullFilterTakesAnEqualNewcomerAndRejectsAWorseOne)
{
    struct Case
    {
        bool minimise;
        double newcomer;
        std::vector<double> kept;
    };
    const Case cases[] = {
        {true, 3, {1, 2, 3}},    // equal to the worst: replaces it
        {true, 4, {1, 2, 3}},    // worse: rejected
        {false, 1, {3, 2, 1}},
        {false, 0, {3, 2, 1}},
        {true, NaN, {1, 2, 3}},  // not a number is worse than every number
        {false, NaN, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        Edge first, newcomer;
        HeapFilter filter;
        for (double v : {1.0, 2.0, 3.0}) {
            filter.add(ValueVector{}, &first, v, 3, c.minimise);
        }
        filter.add(ValueVector{}, &newcomer, c.newcomer, 3, c.minimise);
        EXPECT_EQ(values(filter), c.kept) << c.minimise << " " << c.newcomer;
        const bool taken = std::any_of(filter.samples().begin(), filter.samples().end(),
                                       [&](const FilterEntry& e) { return e.edge == &newcomer; });
        // This shortcut works because 3 occurs only in a minimising case and 1 only in a
        // maximising one, each being the worst kept value there. NaN compares unequal to both, so
        // those rows expect a rejection.
        EXPECT_EQ(taken, c.newcomer == 3 || c.newcomer == 1) << c.newcomer;
    }
}

// The size after finish is the smaller of the capacity and half of the offers, rounded down: 7
// offers leave 3, a single offer leaves none, and 10 offers at capacity 3 leave 3 rather than 5.
// With capacity 0 the offers are still counted, and finish does not change that count.
TEST(HeapFilter, FinishKeepsHalfOfWhatWasOffered)
{
    const struct
    {
        int offers;
        uint64_t capacity;
        std::size_t kept;
    } cases[] = {{7, 100, 3}, {1, 100, 0}, {10, 3, 3}, {4, 0, 0}, {0, 5, 0}};
    for (const auto& c : cases) {
        HeapFilter filter;
        for (int i = 0; i < c.offers; ++i) {
            filter.add(ValueVector{}, nullptr, i, c.capacity, false);
        }
        filter.finish(c.capacity, false);
        EXPECT_EQ(filter.samples().size(), c.kept) << c.offers << " " << c.capacity;
        EXPECT_EQ(filter.offeredCount(), uint64_t(c.offers));
    }
}

TEST(HeapFilter, KeptSetIsTheBruteForceBestOfTheOffers)
{
    // The fixed seed makes a failing round repeatable. Capacities run from 0 to 11 and numbers
    // from 0 to 7, so empty filters, many ties and NaN all turn up.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const bool minimise = round % 2 == 0;
        const uint64_t capacity = rng() % 12;
        const int offers = int(rng() % 40);
        std::vector<double> offered;
        HeapFilter filter;
        for (int i = 0; i < offers; ++i) {
            const double v = (rng() % 10 == 0) ? NaN : double(rng() % 8);
            offered.push_back(v);
            filter.add(ValueVector{}, nullptr, v, capacity, minimise);
        }
        filter.finish(capacity, minimise);
        // The reference sorts all offers by the same betterValue and takes a prefix. Only values
        // are compared, so it does not matter which of several equal offers the filter kept.
        std::stable_sort(offered.begin(), offered.end(),
                         [&](double a, double b) { return betterValue(a, b, minimise); });
        // The current size is among the three limits, so resize can only shorten the list and adds
        // no zeros.
        offered.resize(std::min<std::size_t>({offered.size(), capacity, std::size_t(offers / 2)}));
        const std::vector<double> kept = values(filter);
        ASSERT_EQ(kept.size(), offered.size()) << round;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // NaN is unequal to itself, so two matching NaN entries need a test of their own.
            EXPECT_TRUE(kept[i] == offered[i] || (std::isnan(kept[i]) && std::isnan(offered[i]))) << round;
        }
    }
}

// An equal point is dominated by the best entry at that point, here 2. The others become 3 - 2 =
// 1, 4 - 2 = 2 and 7 - 2 = 5, and all four stay, since the sweep does not halve.
TEST(SweepFilter, EqualPointsLeaveTheBestAloneOnTheFront)
{
    SweepFilter filter;
    const ValueVector p{1, 2};
    for (double v : {4.0, 2.0, 7.0, 3.0}) {
        filter.add(p, nullptr, v, 10, true);
    }
    filter.finish(10, true);
    EXPECT_EQ(values(filter), (std::vector<double>{0, 1, 2, 5}));
}

TEST(SweepFilter, RelativeValuesOfDominatedEntries)
{
    // Minimising. (0,0) value 5 and (1,-1) value 9 are on the front; (1,1)
    // value 6 is dominated by (0,0) only: 6 - 5; (2,0) value 3 by both, but
    // its own value is the best: 0; (3,-1) value 10 by (1,-1) only: 10 - 9.
    SweepFilter filter;
    filter.add(ValueVector{1, 1}, nullptr, 6, 10, true);
    filter.add(ValueVector{2, 0}, nullptr, 3, 10, true);
    filter.add(ValueVector{0, 0}, nullptr, 5, 10, true);
    filter.add(ValueVector{1, -1}, nullptr, 9, 10, true);
    filter.add(ValueVector{3, -1}, nullptr, 10, 10, true);
    filter.finish(10, true);
    std::vector<std::pair<std::vector<double>, double>> got;
    for (const FilterEntry& e : filter.samples()) {
        got.push_back({{e.point[0], e.point[1]}, e.value});
    }
    // Several entries share a relative value, so the pairs are sorted first and the check does not
    // depend on how finish orders such ties.
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<std::vector<double>, double>> expected = {
        {{0, 0}, 0}, {{1, -1}, 0}, {{1, 1}, 1}, {{2, 0}, 0}, {{3, -1}, 1}};
    EXPECT_EQ(got, expected);

    // Maximising, the same point twice: the greater value is the front.
    SweepFilter max;
    max.add(ValueVector{0}, nullptr, 2, 10, false);
    max.add(ValueVector{0}, nullptr, 8, 10, false);
    max.finish(10, false);
    // When maximising, the distance is negative: 2 - 8 = -6, and the front's 0 is still the best.
    EXPECT_EQ(values(max), (std::vector<double>{0, -6}));
}

// The relative values are 0, 0, 3 and 1, so capacity 2 keeps the front and the dominated entry
// that equals it. Calling finish again with capacity 0 empties the filter.
TEST(SweepFilter, CapacityKeepsTheFrontThenTheClosest)
{
    SweepFilter filter;
    filter.add(ValueVector{5}, nullptr, 1, 2, true);   // dominated by 0: 1 - 1 = 0
    filter.add(ValueVector{0}, nullptr, 1, 2, true);   // front
    filter.add(ValueVector{3}, nullptr, 4, 2, true);   // dominated: 4 - 1 = 3
    filter.add(ValueVector{4}, nullptr, 2, 2, true);   // dominated: 2 - 1 = 1
    filter.finish(2, true);
    EXPECT_EQ(values(filter), (std::vector<double>{0, 0}));
    filter.finish(0, true);
    EXPECT_TRUE(filter.samples().empty());
}

// An empty point shares no coordinate with the other, so nothing speaks against its being
// dominated. The longer point therefore has to be sorted first to become the front, although it
// was added last.
TEST(SweepFilter, LongerPointsComeFirstAndNoCommonCoordinateDominates)
{
    SweepFilter filter;
    filter.add(ValueVector{}, nullptr, 9, 10, true);        // dominated by the longer point: 9 - 7
    filter.add(ValueVector{9, 9}, nullptr, 7, 10, true);   // front: it is sorted first
    filter.finish(10, true);
    ASSERT_EQ(filter.samples().size(), 2u);
    EXPECT_EQ(filter.samples()[0].point.length, 2u);
    EXPECT_EQ(values(filter), (std::vector<double>{0, 2}));
}

// Standard sorting has undefined behaviour unless its comparison is a strict weak order, and plain
// < on doubles breaks that once NaN is present. The loops check every triple of entries: nothing
// precedes itself, and both precedence and equivalence are transitive.
TEST(SweepFilter, TheOrderIsStrictWeakAlsoWithNaN)
{
    std::vector<FilterEntry> entries;
    const double pool[] = {NaN, 0, 1, -1};
    for (double x : pool) {
        for (double y : pool) {
            for (double v : {NaN, 0.0, 2.0}) {
                entries.push_back(FilterEntry{ValueVector{x, y}, nullptr, v});
            }
        }
    }
    // A shorter point, so that the comparison of lengths is mixed with NaN coordinates too.
    entries.push_back(FilterEntry{ValueVector{NaN}, nullptr, 1});
    for (bool minimise : {true, false}) {
        auto less = [&](const FilterEntry& a, const FilterEntry& b) { return sweepOrder(a, b, minimise); };
        auto equivalent = [&](const FilterEntry& a, const FilterEntry& b) { return !less(a, b) && !less(b, a); };
        for (const auto& a : entries) {
            EXPECT_FALSE(less(a, a));
            for (const auto& b : entries) {
                for (const auto& c : entries) {
                    if (less(a, b) && less(b, c)) {
                        EXPECT_TRUE(less(a, c));
                    }
                    if (equivalent(a, b) && equivalent(b, c)) {
                        EXPECT_TRUE(equivalent(a, c));
                    }
                }
            }
        }
    }
    // And a large sweep over such points finishes with every entry kept.
    SweepFilter filter;
    std::mt19937 rng(3);
    for (int i = 0; i < 500; ++i) {
        const double x = rng() % 3 == 0 ? NaN : double(rng() % 5);
        // The flag alternates between the calls to add, while finish gets one direction. 500
        // entries lie below the capacity of 1000, so none may be lost.
        filter.add(ValueVector{x, double(rng() % 5)}, nullptr, double(rng() % 9), 1000, i % 2);
    }
    filter.finish(1000, true);
    EXPECT_EQ(filter.samples().size(), 500u);
}

// Equal data() pointers show that an entry refers to the caller's coordinates and does not
// duplicate the array.
TEST(RunFilters, EntriesShareThePointArray)
{
    const ValueVector p{1, 2, 3};
    HeapFilter heap;
    SweepFilter sweep;
    heap.add(p, nullptr, 1, 5, true);
    sweep.add(p, nullptr, 1, 5, true);
    EXPECT_EQ(heap.samples()[0].point.data(), p.data());
    EXPECT_EQ(sweep.samples()[0].point.data(), p.data());
}

}  // namespace
