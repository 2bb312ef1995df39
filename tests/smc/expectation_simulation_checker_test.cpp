// Expectation and simulate queries through the model checker, as the front
// ends run them, for what reaches the job beyond the printed report: the
// histogram and its title, the samples and their interval, the kept trace,
// the counts of the filtered form, and what a stop leaves.

#include "engine/checker_fixture.h"
#include "engine/job_records.h"
#include "smc/concrete_trace.h"
#include "smc/statistical_checkers.h"
#include "system/location.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace smc_checker_test {
namespace {

using checker_test::Checked;

const char* uniformWithValues = "clock x; double d; int n;\n"
                      "process P() { state a { x <= 4 }, b; init a; trans a -> b { assign d = x, n = 3; }; }\n"
                      "system P;";

/// As Checked, with the progress calls on (the channel of a stop).
struct Reporting : Checked
{
    explicit Reporting(const std::string& model): Checked{model}
    {
        OptionSettings options = checker->getOptions();
        options.silenceProgress = false;
        checker = std::make_shared<ModelChecker>(document.get(), options);
        checker->compileSystem();
        builder = checker->makePropertyBuilder();
    }
};

class ExpectationChecker : public testing::Test
{
protected:
    void SetUp() override { registerStatisticalCheckers(false); }
};

TEST_F(ExpectationChecker, TheJobGetsTheSamplesTheirIntervalAndAHistogram)
{
    struct Case
    {
        const char* query;
        const char* title;
        bool continuous;
    };
    const Case cases[] = {
        {"E[<=10; 30](max: d)", "max: d", true},
        {"E[<=10; 30](min: n)", "min: n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Checked checked{uniformWithValues, "-r 3"};
        auto job = checked.job(c.query);
        checked.checker->checkJob(job);
        EXPECT_EQ(job->status, QueryStatus::Satisfied);
        EXPECT_EQ(checked.checker->getResultText().rfind("(30 runs) ", 0), 0u) << checked.checker->getResultText();
        ASSERT_EQ(job->samples.size(), 30u);
        EXPECT_EQ(job->values.name, c.title);
        EXPECT_EQ(job->values.continuous, c.continuous);
        EXPECT_EQ(job->values.runs, 30u);
        EXPECT_EQ(job->values.samples, job->samples);
        double sum = 0;
        for (const double v : job->samples) {
            sum += v;
        }
        EXPECT_NEAR(job->estimate.estimate, sum / 30, 1e-9);
        EXPECT_LE(job->estimate.lower, job->estimate.estimate);
        EXPECT_GE(job->estimate.upper, job->estimate.estimate);
    }
    // The minimum of n is its initial 0, the maximum of d the move time.
    Checked checked{uniformWithValues, "-r 3"};
    auto job = checked.job("E[<=10; 30](max: d)");
    checked.checker->checkJob(job);
    for (const double v : job->samples) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 4);
    }
}

TEST_F(ExpectationChecker, TheJobKeepsTheTraceOfTheLastRun)
{
    Checked checked{uniformWithValues, "-t 0"};
    auto job = checked.job("E[<=10; 5](max: d)");
    checked.checker->checkJob(job);
    ASSERT_NE(job->concreteTrace, nullptr);
    const ConcreteTrace& trace = *job->concreteTrace;
    EXPECT_EQ(trace.lastState().getLocation(0)->name, "b");
    // Its move time is the last sample.
    EXPECT_EQ(trace.lastState().doubles()[0], job->samples.back());
}

TEST_F(ExpectationChecker, AStopKeepsTheFinishedRuns)
{
    struct Case
    {
        int stopAt;
        bool someRuns;
    };
    // A stop in the first delay or the first transition ends the first run,
    // which does not count; later some runs have finished. The query ends as
    // interrupted, as every stopped query does; the job keeps the finished
    // runs and their estimate (the server shows them), the result text holds
    // no partial figures.
    for (const Case c : {Case{1, false}, Case{2, false}, Case{200, true}}) {
        SCOPED_TRACE(c.stopAt);
        Reporting checked{uniformWithValues};
        auto job = checked.job("E[<=10; 100000](max: d)");
        job->stopping = checked.checker.get();
        job->stopAtProgress = c.stopAt;
        EXPECT_THROW(checked.checker->checkJob(job), InterruptedException);
        EXPECT_TRUE(job->failures.empty());
        EXPECT_LT(job->samples.size(), 100000u);
        EXPECT_EQ(checked.checker->getResultText(), "");
        EXPECT_EQ(job->values.runs, 0u) << "no histogram";
        if (c.someRuns) {
            EXPECT_GT(job->samples.size(), 0u);
            EXPECT_LE(job->estimate.lower, job->estimate.upper);
        } else {
            // Nothing to estimate, and no interval made of nothing.
            EXPECT_TRUE(job->samples.empty());
            EXPECT_EQ(checked.document->errors.size(), 0u);
        }
    }
}

TEST_F(ExpectationChecker, TheFilteredFormFillsTheCounts)
{
    Checked checked{uniformWithValues, "-r 4"};
    auto job = checked.job("simulate[<=10; 40]{d} : 4 : d >= 1");
    checked.checker->checkJob(job);
    EXPECT_EQ(job->status, QueryStatus::Satisfied);
    const SimulationJob& simulation = *job->simulation;
    EXPECT_EQ(simulation.accepted, 4u);
    EXPECT_EQ(job->acceptedRuns, 4u);
    EXPECT_EQ(job->runs, simulation.tried);
    EXPECT_LE(job->estimate.lower, 4.0 / static_cast<double>(simulation.tried));
    EXPECT_GE(job->estimate.upper, 4.0 / static_cast<double>(simulation.tried));
    ASSERT_EQ(simulation.series.size(), 1u);
    EXPECT_EQ(simulation.series[0].trajectories.size(), 4u);
    EXPECT_EQ(checked.checker->getResultText(), "Tried " + std::to_string(simulation.tried) +
                                                    " runs in total and found 4 accepting runs.");

    // The plain form leaves the counts of the job alone.
    auto plain = checked.job("simulate[<=10; 3]{d}");
    checked.checker->checkJob(plain);
    EXPECT_EQ(plain->runs, 0u);
    EXPECT_EQ(plain->simulation->tried, 3u);
    EXPECT_EQ(plain->simulation->accepted, 3u);
}

}  // namespace
}  // namespace smc_checker_test
