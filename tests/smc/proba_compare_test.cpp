// The comparison checker: agreeing sides, a clear winner, the per-point plot
// data, the parameter errors and a stop.

#include "base/exceptions.h"
#include "engine/job.h"
#include "pipeline/property_keys.h"
#include "engine/stop_sinks.h"
#include "smc/proba_compare_checker.h"
#include "smc_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace smc_test {
namespace {

namespace keys = pipeline::keys;

// A job whose progress calls run a test's hook, which lets a test act in the middle of a query.
class CompareJob : public AbstractJob
{
public:
    CompareJob(): AbstractJob{record()} {}
    void reset() override {}
    void progress() override
    {
        // Calling an empty std::function throws, and a test may set no hook.
        if (onProgress) {
            onProgress();
        }
    }
    void fail(const std::string&) override {}
    std::function<void()> onProgress;

private:
    // Static, because it is called to initialize the base class, before the object has members to
    // use.
    static QUILL::PropertyRecord record()
    {
        QUILL::PropertyRecord r;
        r.kind = QUILL::PROP_PROBA_CMP;
        return r;
    }
};

// The delay in a is uniform on [0, 4]; c is never reached.
const char* uniformOfThree = "clock x; process P() { state a { x <= 4 }, b, c; init a; trans a -> b { }; } system P;";

struct Comparison
{
    SimulatedModel model{uniformOfThree};
    std::shared_ptr<CompareJob> job = std::make_shared<CompareJob>();
    std::unique_ptr<ProbaCompareChecker> checker{new ProbaCompareChecker};
    SimpleStop sink;
    std::string feedback;
    bool silent = false;

    /// Pr[<=first](<> P.firstGoal) >= Pr[<=second](<> P.secondGoal).
    Comparison(int32_t first, const char* firstGoal, int32_t second, const char* secondGoal)
    {
        // The checker gets the settings no earlier than check, so a test can still change them
        // after construction, as the per-point tests do.
        model.settings.parametricComparison = false;
        job->boundKind = 1;
        job->boundValue = first;
        job->secondBoundKind = 1;
        job->secondBoundValue = second;
        // The order of the two goals matches the two bounds above: first side, then second.
        job->addExpression(QUILL::expression_t{}, model.at(0, firstGoal));
        job->addExpression(QUILL::expression_t{}, model.at(0, secondGoal));
    }

    // Connects, sets the properties, then makes one pass of initialize, put and cleanup; an error
    // thrown on the way skips the rest, the verdict comparison included.
    bool check()
    {
        checker->connect(&sink);
        checker->setProperty(keys::SYSTEM, model.system.get());
        checker->setProperty(keys::SILENT, &silent);
        checker->setProperty(keys::JOB, job.get());
        checker->setProperty(keys::FEEDBACK, &feedback);
        checker->setProperty(keys::SMCOPTIONS, &model.settings);
        checker->initialize();
        const bool result = checker->put(model.initial.get());
        checker->cleanup();
        EXPECT_EQ(sink.result(), result);
        return result;
    }
};

TEST(ProbaCompare, SidesThatAlwaysAgreeAreDecidedAfter291Pairs)
{
    // A pair is one run of each side, so 291 pairs are 582 runs. Two runs that both miss the goal
    // agree just as two that meet it, hence the same count for c.
    Comparison sure{4, "b", 4, "b"};
    EXPECT_TRUE(sure.check());
    EXPECT_EQ(sure.feedback, "(582 runs) ");
    Comparison never{4, "c", 4, "c"};
    EXPECT_TRUE(never.check());
    EXPECT_EQ(never.checker->runsDone(), 582u);
}

TEST(ProbaCompare, AClearWinner)
{
    // 3/4 against 1/4, both ways round.
    Comparison greater{3, "b", 1, "b"};
    EXPECT_TRUE(greater.check());
    Comparison smaller{1, "b", 3, "b"};
    EXPECT_FALSE(smaller.check());
    EXPECT_EQ(smaller.job->comparison.count, 0u) << "no plot data in the single mode";
}

TEST(ProbaCompare, ThePerPointModeGivesAVerdictPerGridPoint)
{
    Comparison query{4, "b", 4, "c"};
    query.model.settings.parametricComparison = true;
    // A width of 1 up to the bound 4 gives 4 / 1 = 4 intervals and so 5 points.
    query.model.settings.histogramBarWidth = 1;
    EXPECT_TRUE(query.check());
    const ComparisonData& plot = query.job->comparison;
    EXPECT_EQ(plot.label, "time");
    EXPECT_EQ(plot.count, 5u) << "the points 0, 1, 2, 3 and 4";
    EXPECT_EQ(plot.step, 1.0);
    EXPECT_EQ(plot.start, 0.0);
    EXPECT_EQ(plot.end, 4.0);
    // b by t against never: both probabilities are 0 at time 0 only.
    EXPECT_EQ(plot.values, (std::vector<double>{0.5, 1, 1, 1, 1}));
}

TEST(ProbaCompare, TheGridRunsFromTimeZeroToTheBoundEitherWayRound)
{
    // width is the step of the grid and count its number of intervals; a row sets one of them and
    // leaves the other 0. values holds one result per point: 1 for the first side, 0 for the
    // second, 0.5 for neither. end is the last plotted point, which can lie before the bound.
    struct Case
    {
        const char* first;
        const char* second;
        double width;
        int32_t count;
        std::vector<double> values;
        double end;
        bool verdict;
    };
    // With width 3 only one whole interval fits into 4, so the grid ends at 3; with 2 intervals
    // the step is 4 / 2 = 2 and the points are 0, 2 and 4.
    const Case cases[] = {
        // Swapping the sides swaps 1 and 0, and keeps 0.5 where both are 0.
        {"b", "c", 1, 0, {0.5, 1, 1, 1, 1}, 4, true},
        {"c", "b", 1, 0, {0.5, 0, 0, 0, 0}, 4, false},
        // A width that does not divide the bound: the points 0 and 3 are
        // plotted, and the verdict is the test at the bound 4.
        {"b", "c", 3, 0, {0.5, 1}, 3, true},
        {"c", "b", 3, 0, {0.5, 0}, 3, false},
        // A count of intervals: count + 1 points, the last at the bound.
        {"b", "c", 0, 2, {0.5, 1, 1}, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string{c.first} + " against " + c.second + ", width " + std::to_string(c.width));
        Comparison query{4, c.first, 4, c.second};
        query.model.settings.parametricComparison = true;
        query.model.settings.histogramBarWidth = c.width;
        query.model.settings.histogramBarCount = c.count;
        EXPECT_EQ(query.check(), c.verdict);
        const ComparisonData& plot = query.job->comparison;
        EXPECT_EQ(plot.values, c.values);
        EXPECT_EQ(plot.count, c.values.size());
        EXPECT_EQ(plot.start, 0.0);
        EXPECT_EQ(plot.end, c.end);
    }
}

TEST(ProbaCompare, ParameterErrors)
{
    struct Case
    {
        double upperDelta, lowerDelta, u0, u1;
        const char* message;
    };
    // Each row spoils one rule and keeps the other settings within range. In the last row u0
    // equals u1, which the strict u0 < u1 refuses.
    const Case cases[] = {
        {1.0, 0.01, 0.9, 1.1, "Invalid theta+delta = 0"},
        {0.01, 0.99, 0.9, 1.1, "Invalid theta-delta = 0"},
        {0.01, 0.01, 0.0, 1.1, "u0 must be > 0"},
        {0.01, 0.01, 0.9, -1.0, "u1 must be > 0"},
        {0.01, 0.01, 1.1, 1.1, "u0 and u1 must respect u0 < u1"},
    };
    for (const Case& c : cases) {
        Comparison query{4, "b", 4, "b"};
        query.model.settings.upperDelta = c.upperDelta;
        query.model.settings.lowerDelta = c.lowerDelta;
        query.model.settings.u0 = c.u0;
        query.model.settings.u1 = c.u1;
        try {
            // An error other than QueryError is not caught below and fails the test as well.
            query.check();
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const QueryError& error) {
            EXPECT_STREQ(error.what(), c.message);
            EXPECT_EQ(query.checker->runsDone(), 0u) << "no run";
        }
    }
}

TEST(ProbaCompare, AnInterruptedComparisonIsFalse)
{
    // Equal sides would be found indistinguishable (true); a stop ends it first.
    Comparison query{2, "b", 2, "b"};
    int calls = 0;
    query.job->onProgress = [&] {
        // Equality sends the stop just once, at the 100th progress call, with fewer than 100 runs
        // finished.
        if (++calls == 100) {
            query.checker->setProperty(keys::STOP, "Interrupted by the user");
        }
    };
    EXPECT_FALSE(query.check());
    EXPECT_LT(query.checker->runsDone(), 100u);
}

}  // namespace
}  // namespace smc_test
