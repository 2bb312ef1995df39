/*
 * Runs hand-made states through the sup, inf and bounds filters and checks what they learn about
 * listed expressions. A record's interval list holds, for sup and inf, the answers still possible,
 * and for bounds the values seen so far. Stage ties one filter to a job, to the records it writes
 * and to a recording sink; its put() handles one state and tells whether the search may end.
 * Records persist between puts, so the order of states within a test matters. Clock values appear
 * as raw bounds, with the strictness in the lowest bit.
 */
#include "engine/reachability/bound_filters.h"

#include "base/exceptions.h"
#include "engine/job.h"
#include "pipeline/property_keys.h"
#include "network_fixture.h"
#include "quiet_job.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace enginetest;

namespace {

constexpr int32_t top = std::numeric_limits<int32_t>::max();
constexpr int32_t bottom = std::numeric_limits<int32_t>::min();

using Job = QuietJob;

// Without known, the intervals are only what may be possible. With it a value was found, which sup
// keeps as the lower end and inf as the upper end.
BoundRecord record(std::initializer_list<base::IntRange> ranges, bool known = false)
{
    return BoundRecord{IntervalList(ranges), known};
}

std::vector<base::IntRange> ranges(const BoundRecord& r)
{
    return r.intervals.ranges();
}

/// A bound filter over a job with the condition and the listed expressions.
template <class Filter>
struct Stage
{
    // The job takes the condition first and then the listed expressions in the order of records,
    // so records[i] receives the result of the i-th listed expression.
    Stage(std::shared_ptr<Expression> condition, std::vector<std::shared_ptr<Expression>> listed,
          std::vector<BoundRecord> records):
        records{std::move(records)}
    {
        job->addExpression({}, std::move(condition));
        for (auto& e : listed) {
            job->addExpression({}, std::move(e));
        }
        filter.setProperty(pipeline::keys::JOB, job.get());
        // this-> is needed: the parameter of the same name hides the member and was emptied by the
        // move above.
        filter.setProperty(pipeline::keys::SUP_FEEDBACK, &this->records);
        filter.initialize();
        filter.connect(&sink);
    }

    // True means that the answer is settled. The state is handed over with the call: when the
    // filter does not pass it on, it goes back to the pool.
    bool put(SymbolicState* state)
    {
        Successor item{state, EdgeVector::empty(), nullptr};
        return filter.put(&item);
    }

    // Job and records are declared before the filter, which is given raw pointers to them. Members
    // are destroyed in reverse order, so both outlive it.
    std::shared_ptr<Job> job = std::make_shared<Job>();
    std::vector<BoundRecord> records;
    Filter filter;
    Recorder sink{false};
};

}  // namespace

TEST(BoundListsTest, SupAndInfStepsOnOneList)
{
    struct Case
    {
        const char* name;
        BoundRecord before;
        int32_t value;
        std::vector<base::IntRange> sup;
        std::vector<base::IntRange> inf;
    };
    // sup drops what lies below the value, inf what lies above it: with [0, 2] and [5, 9], the
    // value 1 leaves [1, 2] and [5, 9] for sup but only [0, 1] for inf.
    const std::vector<Case> cases{
        {"inside the range", record({{0, 10}}), 4, {{4, 10}}, {{0, 4}}},
        {"at the top", record({{0, 10}}), 10, {{10, 10}}, {{0, 10}}},
        {"at the bottom", record({{0, 10}}), 0, {{0, 10}}, {{0, 0}}},
        {"gaps are kept", record({{0, 2}, {5, 9}}), 1, {{1, 2}, {5, 9}}, {{0, 1}}},
        // Values the analysed range did not foresee keep the value and give
        // up the early end beyond it, instead of emptying the list.
        {"above the range", record({{0, 10}}), 12, {{12, top}}, {{bottom, 12}}},
        {"below the range", record({{0, 10}}), -3, {{-3, top}}, {{bottom, -3}}},
        {"in a gap", record({{0, 2}, {5, 9}}), 3, {{3, top}}, {{bottom, 3}}},
        {"an empty range", record({}), 7, {{7, top}}, {{bottom, 7}}},
        // Once something was found, a worse value changes nothing.
        {"known and not better", record({{4, 10}}, true), 2, {{4, 10}}, {{4, 10}}},
    };
    for (const Case& c : cases) {
        BoundRecord sup = c.before;
        raiseSupremum(sup, c.value);
        EXPECT_EQ(ranges(sup), c.sup) << c.name;
        EXPECT_TRUE(sup.known) << c.name;
        BoundRecord inf = c.before;
        lowerInfimum(inf, c.value);
        // The inf column of this row is not compared. The known infimum is the upper end 10, so 2
        // improves on it, and as 2 also lies below the list's start at 4, the lower end opens to
        // bottom.
        if (std::string{c.name} == "known and not better") {
            // For inf, 2 is better than the known upper end.
            EXPECT_EQ(ranges(inf), (std::vector<base::IntRange>{{bottom, 2}})) << c.name;
        } else {
            EXPECT_EQ(ranges(inf), c.inf) << c.name;
        }
    }
    // Clock lower bounds (c << 1 | non-strict): "x >= 2" is below "x > 2",
    // in whichever order the two come.
    for (const auto& [first, second] : {std::pair{4, 5}, std::pair{5, 4}}) {
        // Raw 4 is x > 2 and raw 5 is x >= 2. Plain integer order would prefer 4, but x >= 2
        // reaches lower, so with the flag set the end moves from 4 up to 5, and from 5 it stays.
        BoundRecord clock = record({{1, top}});
        lowerInfimum(clock, first, true);
        lowerInfimum(clock, second, true);
        EXPECT_EQ(clock.intervals.ranges().back().hi, 5) << first << " then " << second;
    }
    // Settled means that exactly one value is left: two single points still leave a choice, and an
    // empty list names no value.
    EXPECT_TRUE(isSettled(record({{3, 3}})));
    EXPECT_FALSE(isSettled(record({{3, 4}})));
    EXPECT_FALSE(isSettled(record({{1, 1}, {3, 3}})));
    EXPECT_FALSE(isSettled(record({})));
}

TEST(BoundListsTest, ClockIntervalsJoinExactlyWhereNoValueLiesBetween)
{
    // Raw bounds: a lower end >= c is 2c + 1 and > c is 2c, an upper end
    // <= c is 2c + 1 and < c is 2c.
    const auto atLeast = [](int32_t c) { return dbm::boundLessEq(c); };
    const auto above = [](int32_t c) { return dbm::boundLess(c); };
    const auto atMost = [](int32_t c) { return dbm::boundLessEq(c); };
    const auto below = [](int32_t c) { return dbm::boundLess(c); };
    constexpr int32_t none = 0x7ffffffe;
    using Raw = std::vector<base::IntRange>;
    struct Case
    {
        const char* name;
        Raw inserted;  ///< raw (lower, upper) pairs, in this order
        Raw joined;
    };
    // Comparing raw numbers is not enough. [0,3) ends at raw 6 and (3,6] starts at raw 6, yet 3 is
    // missing, while [0,3) and [3,6] meet at 6 and 7 and join. An odd bound reaches further down
    // at a lower end and further up at an upper end.
    const std::vector<Case> cases{
        {"[0,3) and (3,6] leave 3 out", {{atLeast(0), below(3)}, {above(3), atMost(6)}},
         {{atLeast(0), below(3)}, {above(3), atMost(6)}}},
        {"[0,3) and [3,6]", {{atLeast(3), atMost(6)}, {atLeast(0), below(3)}}, {{atLeast(0), atMost(6)}}},
        {"[0,3] and (3,6]", {{above(3), atMost(6)}, {atLeast(0), atMost(3)}}, {{atLeast(0), atMost(6)}}},
        {"[0,0] and (0,oo)", {{above(0), none}, {atLeast(0), atMost(0)}}, {{atLeast(0), none}}},
        {"(0,oo) and [0,0]", {{atLeast(0), atMost(0)}, {above(0), none}}, {{atLeast(0), none}}},
        {"(3,4) between 3 and [4,6]", {{atLeast(3), atMost(3)}, {atLeast(4), atMost(6)}, {above(3), below(4)}},
         {{atLeast(3), atMost(6)}}},
        {"(3,4) and 5", {{above(3), below(4)}, {atLeast(5), atMost(5)}},
         {{above(3), below(4)}, {atLeast(5), atMost(5)}}},
        {"[0,3) and (3,oo)", {{above(3), none}, {atLeast(0), below(3)}}, {{atLeast(0), below(3)}, {above(3), none}}},
        {"no value between the ends", {{above(2), atMost(2)}, {atLeast(2), below(2)}, {above(2), below(2)}}, {}},
    };
    for (const Case& c : cases) {
        IntervalList classes;
        for (const base::IntRange& pair : c.inserted) {
            insertClockInterval(classes, pair.lo, pair.hi);
        }
        EXPECT_EQ(clockIntervalsOf(classes), c.joined) << c.name;
    }
}

TEST(ReachabilitySupTest, AnIntegerAtTheTopOfItsRangeEndsTheSearch)
{
    Net net;
    auto n = net.integer("n", 0, 10, 0);
    net.process("P", 1);
    net.finish();
    Stage<ReachabilitySup> sup{constant(1), {std::make_shared<ValueOf>(n)}, {record({{0, 10}})}};
    SymbolicState* s = net.initial();
    s->integers()[0] = 6;
    // 6 raises the lower end, but 7 to 10 remain possible, so the search goes on.
    EXPECT_FALSE(sup.put(s));
    EXPECT_EQ(net.pooled().count(s), 1u);
    EXPECT_EQ(ranges(sup.records[0]), (std::vector<base::IntRange>{{6, 10}}));
    SymbolicState* t = net.initial();
    t->integers()[0] = 10;
    EXPECT_TRUE(sup.put(t));
    EXPECT_EQ(ranges(sup.records[0]), (std::vector<base::IntRange>{{10, 10}}));
    EXPECT_EQ(sup.sink.snapshots.size(), 1u);
}

TEST(ReachabilitySupTest, ClocksSettleOnlyWhenUnbounded)
{
    Net net;
    const uint32_t x = net.clock("x");
    const auto xi = static_cast<int32_t>(x);
    auto gate = net.integer("gate", 0, 1, 0);
    net.process("P", 1);
    net.finish();
    auto clockSup = std::make_shared<ClockSupExpr>(constant(xi), IntervalList{{xi, xi}});
    auto clockInf = std::make_shared<ClockInfExpr>(constant(xi), IntervalList{{xi, xi}});
    // A state counts for sup only while gate is 0. The record spans raw 1, which is <= 0, up to
    // RAW_INF.
    Stage<ReachabilitySup> sup{std::make_shared<Equals>(gate, 0), {clockSup}, {record({{1, dbm::RAW_INF}})}};
    Stage<ReachabilityInf> inf{constant(1), {clockInf}, {record({{1, dbm::RAW_INF}})}};

    // The condition fails: nothing is learnt.
    SymbolicState* closed = net.initial();
    closed->integers()[0] = 1;
    EXPECT_FALSE(sup.put(closed));
    EXPECT_FALSE(sup.records[0].known);

    SymbolicState* bounded = net.initial();
    bounded->zone = clockWithin(*net.system, x, 2, 7);
    EXPECT_FALSE(sup.put(bounded));
    EXPECT_TRUE(sup.records[0].known);
    // x <= 7 is the supremum so far. A finite bound cannot settle this list, whose upper end is
    // RAW_INF.
    EXPECT_EQ(ranges(sup.records[0]), (std::vector<base::IntRange>{{dbm::boundLessEq(7), dbm::RAW_INF}}));

    SymbolicState* unbounded = net.initial();
    // 0 - x < -3 says x > 3 and sets no upper bound, so the lower end rises to RAW_INF.
    unbounded->zone = zoneOf(*net.system, {{0, x, dbm::boundLess(-3)}});
    EXPECT_TRUE(sup.put(unbounded));
    EXPECT_TRUE(isSettled(sup.records[0]));

    // inf settles when x may be 0 (raw <= 0 is 1).
    SymbolicState* late = net.initial();
    late->zone = clockWithin(*net.system, x, 2, 7);
    EXPECT_FALSE(inf.put(late));
    // inf takes the zone's lower bound x >= 2, raw 5, as the new upper end; the list closes only
    // at raw 1.
    EXPECT_EQ(ranges(inf.records[0]), (std::vector<base::IntRange>{{1, dbm::boundLessEq(2)}}));
    SymbolicState* early = net.initial();
    early->zone = clockWithin(*net.system, x, 0, 7);
    EXPECT_TRUE(inf.put(early));
    EXPECT_EQ(ranges(inf.records[0]), (std::vector<base::IntRange>{{1, 1}}));
}

TEST(ReachabilitySupTest, EveryListMustSettle)
{
    Net net;
    auto a = net.integer("a", 0, 3, 0);
    auto b = net.integer("b", 0, 3, 0);
    net.process("P", 1);
    net.finish();
    Stage<ReachabilitySup> sup{constant(1),
                               {std::make_shared<ValueOf>(a), std::make_shared<ValueOf>(b)},
                               {record({{0, 3}}), record({{0, 3}})}};
    SymbolicState* s = net.initial();
    s->integers()[0] = 3;
    EXPECT_FALSE(sup.put(s)) << "b is not settled yet";
    SymbolicState* t = net.initial();
    // a is back at 0 here, but its list keeps the 3 found before, so b settles the last open list.
    // The two maxima need not occur in one state.
    t->integers()[1] = 3;
    EXPECT_TRUE(sup.put(t));
}

TEST(ReachabilityBoundsTest, ValuesJoinIntoIntervalsAndNothingPasses)
{
    Net net;
    const uint32_t x = net.clock("x");
    const auto xi = static_cast<int32_t>(x);
    auto n = net.integer("n", 0, 9, 0);
    net.process("P", 1);
    net.finish();
    auto clockBounds = std::make_shared<ClockBoundsExpr>(constant(xi), IntervalList{{xi, xi}});
    // The records start empty because this filter collects values instead of narrowing a given
    // range.
    Stage<ReachabilityBounds> bounds{constant(1), {std::make_shared<ValueOf>(n), clockBounds}, {record({}), record({})}};
    for (int32_t v : {1, 2, 4}) {
        SymbolicState* s = net.initial();
        s->integers()[0] = v;
        s->zone = clockWithin(*net.system, x, v, v + 1);
        EXPECT_FALSE(bounds.put(s));
        EXPECT_EQ(net.pooled().count(s), 1u);
    }
    // No integer lies between 1 and 2, so they join. Clock intervals ending at 3 and starting at 4
    // stay apart, as the values between them are missing.
    EXPECT_EQ(ranges(bounds.records[0]), (std::vector<base::IntRange>{{1, 2}, {4, 4}}));
    SymbolicState* s = net.initial();
    s->integers()[0] = 3;
    // An empty zone does not keep the integer from being recorded: n = 3 still closes the gap
    // between 2 and 4.
    s->zone.clear();
    bounds.put(s);
    EXPECT_EQ(ranges(bounds.records[0]), (std::vector<base::IntRange>{{1, 4}}));
    // Raw clock intervals [1, 2], [2, 3], [4, 5] join; the empty zone adds nothing.
    EXPECT_EQ(clockIntervalsOf(bounds.records[1].intervals),
              (std::vector<base::IntRange>{{dbm::boundLessEq(1), dbm::boundLessEq(3)},
                                           {dbm::boundLessEq(4), dbm::boundLessEq(5)}}));
    // known stays unset although values were collected, so for this filter the intervals alone
    // tell what was found.
    EXPECT_FALSE(bounds.records[0].known);
    EXPECT_TRUE(bounds.sink.snapshots.empty());
}
