// The probability checker as the model checker drives it: settings, the
// verdict sink, what reaches the job (counts, interval, witness trace, the
// trace of a failed run), the stop request and the telemetry figure.

#include "base/exceptions.h"
#include "engine/job.h"
#include "pipeline/property_keys.h"
#include "engine/stop_sinks.h"
#include "pipeline/telemetry.h"
#include "smc/concrete_trace.h"
#include "smc/proba_checker.h"
#include "smc_fixture.h"
#include "test_job.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace smc_test {
namespace {

namespace keys = pipeline::keys;

// The delay in a is uniform on [0, 4], so P.b is reached within time 2 with probability 2/4 = 0.5.
const char* uniform = "clock x; process P() { state a { x <= 4 }, b; init a; trans a -> b { }; } system P;";

// Owns everything that the checker receives as a bare pointer, so a Query has to outlive its
// check.
struct Query
{
    SimulatedModel model{uniform};
    std::shared_ptr<TestJob> job;
    std::shared_ptr<Expression> goal;
    std::unique_ptr<ProbaChecker> checker{new ProbaChecker};
    SimpleStop sink;
    std::string feedback;
    bool silent = false;
    double bound = -1;
    uint8_t traceKind = 0;

    /// Pr[<=limit](<> P.b), or its test against theta.
    Query(int32_t limit, double theta = -1, const char* model = uniform): model{model}, bound{theta}
    {
        // A positive theta turns the estimation into a test against that threshold; the default -1
        // keeps it an estimation.
        job = std::make_shared<TestJob>(theta > 0 ? QUILL::PROP_PROBA_MIN_DIAMOND : QUILL::PROP_PROBA_DIAMOND);
        job->boundKind = 1;
        job->boundValue = limit;
        job->runCount = -1;
        // The parameter named model hides the member, hence this->.
        goal = this->model.at(0, "b");
    }

    // The properties are in place before initialize, and one put carries out the whole query. When
    // put throws, neither cleanup nor the comparison of verdicts is reached.
    bool check()
    {
        checker->connect(&sink);
        checker->setProperty(keys::SYSTEM, model.system.get());
        checker->setProperty(keys::SILENT, &silent);
        checker->setProperty(keys::JOB, job.get());
        checker->setProperty(keys::EXPRESSION, goal.get());
        checker->setProperty(keys::PROBABILITY_BOUND, &bound);
        checker->setProperty(keys::FEEDBACK, &feedback);
        checker->setProperty(keys::SMCOPTIONS, &model.settings);
        checker->setProperty(keys::OPTIONTRACE, &traceKind);
        checker->initialize();
        const bool result = checker->put(model.initial.get());
        checker->cleanup();
        EXPECT_EQ(sink.result(), result) << "the verdict goes downstream";
        return result;
    }
};

TEST(ProbaChecker, EstimationFillsTheJob)
{
    Query query{2};
    EXPECT_TRUE(query.check());
    const AbstractJob& job = *query.job;
    EXPECT_GE(job.runs, 72u);
    EXPECT_EQ(query.feedback,
              "(" + std::to_string(job.acceptedRuns) + "/" + std::to_string(job.runs) + " runs) ");
    EXPECT_LE(job.estimate.lower, 0.5);
    EXPECT_GE(job.estimate.upper, 0.5);
    EXPECT_EQ(job.values.name, "run duration in time");
    EXPECT_EQ(job.values.samples.size(), job.acceptedRuns) << "one moment per met run";
    for (double t : job.values.samples) {
        EXPECT_LE(t, 2.0);
    }
    EXPECT_EQ(job.concreteTrace, nullptr) << "no trace asked for";
}

TEST(ProbaChecker, TheWitnessIsHandedToTheJob)
{
    for (uint8_t mode : {1, 2}) {
        SCOPED_TRACE(int{mode});
        Query query{2};
        query.traceKind = mode;
        EXPECT_TRUE(query.check());
        ASSERT_NE(query.job->concreteTrace, nullptr);
        const ConcreteTrace& witness = *query.job->concreteTrace;
        EXPECT_EQ(witness.lastState().getLocation(0)->name, "b");
        if (mode == 2) {
            // The earliest of about 200 uniform goals on [0, 2].
            EXPECT_LT(witness.lastState().clockValues()[1], 0.1);
        }
    }
}

TEST(ProbaChecker, HypothesisTestsStopAtTheirThreshold)
{
    // Every run meets the goal by time 4: accepted after ceil(A / w1) = 74 runs at θ = 0.5.
    Query sure{4, 0.5};
    EXPECT_TRUE(sure.check());
    // With margins of 0.01 and error rates of 0.05, A = ln(0.95 / 0.05) = 2.944 and a met run adds
    // ln(0.51 / 0.49) = 0.040; 2.944 / 0.040 = 73.6, hence 74.
    EXPECT_EQ(sure.job->runs, 74u);
    EXPECT_EQ(sure.feedback, "(74/74 runs) ");
    // At θ = 0.9 runs that never meet it are rejected after 15.
    Query never{4, 0.9, "clock x; process P() { state a, b; init a; } system P;"};
    EXPECT_FALSE(never.check());
    // With the same margins a missed run weighs ln(0.11 / 0.09) = 0.201, and 2.944 / 0.201 is
    // about 14.7, hence 15.
    EXPECT_EQ(never.job->runs, 15u);
}

TEST(ProbaChecker, AStoppedRunIsNotCounted)
{
    // Stopped inside a run: the job keeps its counts. Stopped between two
    // runs: the runs done are the job's.
    for (const bool betweenRuns : {false, true}) {
        SCOPED_TRACE(betweenRuns);
        Query query{2};
        bool sent = false;
        query.job->onProgress = [&](uint64_t calls) {
            // polling tells a call made between two runs from one made inside a run; sent lets the
            // stop go out once.
            if (!sent && calls >= 50 && query.job->polling == betweenRuns) {
                sent = true;
                query.checker->setProperty(keys::STOP, "Interrupted by the user");
            }
        };
        EXPECT_FALSE(query.check());
        ASSERT_TRUE(sent);
        EXPECT_LT(query.checker->runsDone(), 50u);
        // The feedback gives the finished runs in both cases, but the job receives them only from
        // a stop between runs.
        EXPECT_EQ(query.job->runs, betweenRuns ? query.checker->runsDone() : 0u);
        EXPECT_NE(query.feedback.find("/" + std::to_string(query.checker->runsDone()) + " runs) "), std::string::npos)
            << query.feedback;
    }
}

TEST(ProbaChecker, AFailedRunLeavesItsTraceWithTheJob)
{
    // The invariant x <= 1 and the guard x > 2 never hold together, so a run gets stuck at time 1,
    // well before the bound of 10.
    Query query{10, -1, "clock x; process P() { state a { x <= 1 }, b; init a; trans a -> b { guard x > 2; }; }"
                        " system P;"};
    query.traceKind = 1;
    EXPECT_THROW(query.check(), TimeLockError);
    ASSERT_NE(query.job->concreteTrace, nullptr);
}

TEST(ProbaChecker, TheLoadFigureNeverWraps)
{
    Query query{2};
    EXPECT_EQ(query.checker->getValue(3), 0u) << "before any settings";
    query.checker->setProperty(keys::SMCOPTIONS, &query.model.settings);
    EXPECT_EQ(query.checker->getValue(3), 389u);
    EXPECT_EQ(query.checker->getValue(4), 0u);
    EXPECT_TRUE(query.check());
    EXPECT_GT(query.checker->runsDone(), 389u);
    // More runs were made than the 389 first shown; an unsigned 389 minus runsDone() would wrap to
    // a huge value, and the figure stays at 0 instead.
    EXPECT_EQ(query.checker->getValue(3), 0u);
}

}  // namespace
}  // namespace smc_test
