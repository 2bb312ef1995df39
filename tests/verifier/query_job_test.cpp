/*
 * Drives a job through its statuses and progress calls and checks what it writes, with string
 * streams as its output and a host that records what it is asked to do. A job is made from the
 * settings; the Running status prints the header, progress counts states and looks after time,
 * limits and interrupts, and a final status prints the verdict. The interrupt state and the signal
 * handler belong to the whole process, so the signal tests take account of what ran earlier. Runs
 * that end the process are checked in a child process.
 */
#include "verifier/query_job.h"

#include "pipeline/telemetry.h"
#include "model/document/query.h"
#include "verifier/interrupt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

namespace {

class FakeHost : public JobHost
{
public:
    std::string_view resultText() const override { return first; }
    std::string_view secondResultText() const override { return second; }
    void stopRun(const char* reason) override { stops.emplace_back(reason); }
    void printWitnessTrace(Job&) override { ++traces; }

    std::string first, second;
    std::vector<std::string> stops;
    int traces{0};
};

// A new fixture is built for each test, so settings, streams and the host's counts start fresh,
// unlike the interrupt state.
class ReportTest : public testing::Test
{
protected:
    ReportTest()
    {
        settings.out = &out;
        settings.err = &err;
        settings.queryFile = "m.q";
        settings.modelFile = "m.xml";
    }

    // Numbers count from 0 here and from 1 in the header: makeJob(2, 7) prints "formula 3 at
    // m.q:7". A stored query supplies the location and the formula of its header instead.
    std::shared_ptr<Job> makeJob(int32_t number = 0, int32_t line = 1, const QUILL::query_t* stored = nullptr)
    {
        QUILL::PropertyRecord record;
        record.number = number;
        record.line = line;
        return std::make_shared<Job>(std::move(record), settings, host, stored);
    }

    ReportSettings settings;
    FakeHost host;
    std::ostringstream out, err;
};

TEST(CollapseWhitespace, RunsBecomeOneBlank)
{
    struct Case { const char* formula; const char* collapsed; };
    // A run at the start disappears, one at the end leaves a single blank, and a text of nothing
    // but white space becomes empty.
    const Case cases[] = {
        {"E<> P.cs", "E<> P.cs"},
        {"  A[]\n\tnot  deadlock", "A[] not deadlock"},
        {"A[] x < 3 \r\n", "A[] x < 3 "},
        {"\n \t", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collapseWhitespace(c.formula), c.collapsed) << c.formula;
}

TEST_F(ReportTest, HeaderOfAQueryFileAndOfAStoredQuery)
{
    settings.silenceProgress = true;
    settings.queriesFromFile = true;
    makeJob(2, 7)->setStatus(QueryStatus::Running);
    EXPECT_EQ(out.str(), "\nVerifying formula 3 at m.q:7\n");

    out.str("");
    settings.queriesFromFile = false;
    QUILL::query_t stored;
    stored.formula = "A[] not\n   (P(1).cs and\tP(2).cs)";
    stored.location = "/nta/queries/query[2]/formula";
    makeJob(4, 1, &stored)->setStatus(QueryStatus::Running);
    EXPECT_EQ(out.str(), "\nVerifying formula 5 at /nta/queries/query[2]/formula\n"
                         " -- Formula: A[] not (P(1).cs and P(2).cs)\n");
}

TEST_F(ReportTest, VerdictLinesWithTheProgressEraser)
{
    struct Case { QueryStatus status; const char* line; };
    const Case cases[] = {
        {QueryStatus::Satisfied, " -- Formula is satisfied.\n"},
        {QueryStatus::Unsatisfied, " -- Formula is NOT satisfied.\n"},
        {QueryStatus::MaybeSatisfied, " -- Formula MAY be satisfied.\n"},
        {QueryStatus::MaybeUnsatisfied, " -- Formula MAY NOT be satisfied.\n"},
        {QueryStatus::Error, " -- Aborted.\n"},
    };
    for (const bool silent : {false, true}) {
        settings.silenceProgress = silent;
        for (const Case& c : cases) {
            out.str("");
            makeJob()->setStatus(c.status);
            EXPECT_EQ(out.str(), std::string{silent ? "" : "\33[2K"} + c.line);
        }
    }
    out.str("");
    settings.silenceProgress = false;
    // Waiting is no verdict: it writes just the eraser and adds nothing to the trace count, which
    // stays at 2 settings times 5 verdicts.
    makeJob()->setStatus(QueryStatus::Waiting);
    EXPECT_EQ(out.str(), "\33[2K");
    EXPECT_EQ(host.traces, 10) << "every verdict offers the witness trace";
}

TEST_F(ReportTest, ResultTextFirstElseTheSecondButNotInTestMode)
{
    settings.silenceProgress = true;
    struct Case { const char* first; const char* second; double alpha; const char* expected; };
    // The first text wins when both are present, and an alpha above zero drops the result line.
    const Case cases[] = {
        {"", "", 0, " -- Formula is satisfied.\n"},
        {"max x = 3", "3", 0, " -- Formula is satisfied.\n -- Result: max x = 3\n"},
        {"", "[0,4]", 0, " -- Formula is satisfied.\n -- Result: [0,4]\n"},
        {"max x = 3", "3", 0.05, " -- Formula is satisfied.\n"},
    };
    for (const Case& c : cases) {
        host.first = c.first;
        host.second = c.second;
        settings.testAlpha = c.alpha;
        out.str("");
        makeJob()->setStatus(QueryStatus::Satisfied);
        EXPECT_EQ(out.str(), c.expected);
    }
}

class CountingProvider : public TelemetryProvider
{
public:
    // Adding the id to 100 tells the entries apart in the output: id 1 reads 101, id 7 reads 107.
    uint32_t getValue(int32_t id) override { return static_cast<uint32_t>(100 + id); }
};

TEST_F(ReportTest, SummaryListsTelemetryStatesTimeAndMemory)
{
    settings.silenceProgress = true;
    settings.summary = true;
    CountingProvider provider;
    auto job = makeJob();
    job->telemetry->add({1, &provider, "Passed/Waiting set", "Size", "states", {0, 1, 1}});
    job->telemetry->add({2, &provider, "Passed/Waiting set", "Load", "states", {0, 1, 1}});
    job->setStatus(QueryStatus::Running);
    out.str("");
    job->setStatus(QueryStatus::Unsatisfied);
    const std::string text = out.str();
    // rfind with start 0 can match at the beginning alone, so a result of 0 means "starts with".
    // What follows that start holds measured values that change from run to run.
    EXPECT_EQ(text.rfind(" -- Formula is NOT satisfied.\n -- Size : 101 states\n -- Load : 102 states\n"
                         " -- CPU user time used : ",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("States explored"), std::string::npos) << "no state was explored";
    EXPECT_NE(text.find(" ms\n -- Virtual memory used : "), std::string::npos);
    EXPECT_NE(text.find(" KiB\n -- Resident memory used : "), std::string::npos);

    job->progress();
    job->progress();
    out.str("");
    job->setStatus(QueryStatus::Satisfied);
    EXPECT_NE(out.str().find(" -- States explored : 2 states\n -- CPU"), std::string::npos) << out.str();
}

TEST_F(ReportTest, NoProgressLineWithinTheFirstSecond)
{
    auto job = makeJob();
    job->setStatus(QueryStatus::Running);
    out.str("");
    // The loop has to finish within the first second, or a line would be due.
    for (int i = 0; i < 100000; ++i)
        job->progress();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(job->exploredStates(), 100000u);
    EXPECT_GT(job->progressThreshold(), 1u) << "the clock is not read at every state";
}

/// Explores until a progress line appears (after about one second).
std::string firstProgressLine(Job& job, std::ostringstream& out)
{
    out.str("");
    // The deadline ends the wait if no line comes; the result is then empty and the caller's check
    // fails.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (out.str().empty() && std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 1000; ++i)
            job.progress();
    }
    return out.str();
}

TEST_F(ReportTest, ProgressLineShowsTheLoadUntilTheProvidersGo)
{
    CountingProvider provider;
    auto job = makeJob();
    job->telemetry->add({7, &provider, "Passed/Waiting set", "Load", "states", {0, 1, 1}});
    job->setStatus(QueryStatus::Running);
    const std::string line = firstProgressLine(*job, out);
    ASSERT_EQ(line.rfind(" -- Throughput: ", 0), 0u) << line;
    EXPECT_NE(line.find(" states/sec, Load: 107 states\33[K\r"), std::string::npos) << line;

    // The search runs again: its states are counted from the start.
    job->reset();
    EXPECT_EQ(job->exploredStates(), 0u);
    // After the reset the line counts items and ends right after the rate, without the load that
    // the first run's telemetry supplied.
    const std::string later = firstProgressLine(*job, out);
    EXPECT_NE(later.find(" items/sec\33[K\r"), std::string::npos) << later;
}

TEST_F(ReportTest, SilencedProgressWritesNothing)
{
    settings.silenceProgress = true;
    auto job = makeJob();
    job->setStatus(QueryStatus::Running);
    out.str("");
    // Runs 100 ms past the second after which a line would be due.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
    while (std::chrono::steady_clock::now() < until)
        job->progress();
    EXPECT_EQ(out.str(), "");
}

TEST_F(ReportTest, InterruptStopsTheRunningQueryFromItsOwnThread)
{
    installInterruptHandler();
    // With a query marked as running, the first signal is merely noted. Without the mark it would
    // end the test process, as a later test shows.
    setQueryRunning(true);
    auto job = makeJob();
    job->setStatus(QueryStatus::Running);
    std::raise(SIGINT);
    EXPECT_TRUE(interrupted());
    EXPECT_TRUE(host.stops.empty()) << "the handler itself calls nothing";
    // The request is acted on in progress and taken once, so the second call adds no second stop.
    job->progress();
    job->progress();
    ASSERT_EQ(host.stops.size(), 1u);
    EXPECT_EQ(host.stops[0], "Interrupted by the user");
    // A second signal ends the process.
    EXPECT_EXIT(std::raise(SIGINT), testing::ExitedWithCode(1), "");
    setQueryRunning(false);
}

TEST_F(ReportTest, AStopRequestNoPollTookIsDroppedWhenItsQueryEnds)
{
    installInterruptHandler();
    setQueryRunning(true);
    // The first signal may have come in an earlier test; the request of a
    // first one here is what counts.
    if (!interrupted()) {
        // A second signal would end the whole test process, so one is raised here just when none
        // came before.
        std::raise(SIGINT);
    }
    // The verdict comes without a progress call, so a request raised above is still waiting here.
    // Left in place it would stop the next query, which nobody interrupted.
    makeJob()->setStatus(QueryStatus::Satisfied);
    auto job = makeJob(1);
    job->setStatus(QueryStatus::Running);
    job->progress();
    EXPECT_TRUE(host.stops.empty());
    setQueryRunning(false);
}

// The threadsafe style runs the test program anew for the child, so the interrupt state left by
// earlier tests is not carried over as it would be by a plain fork.
TEST_F(ReportTest, AFirstSignalWhileNoQueryRunsEndsTheProcess)
{
    // In a process of its own, where no signal came before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    installInterruptHandler();
    setFirstInterruptNote("q.q::1:1: [error] Earlier.\nInterrupted by the user: the run ends.\n");
    EXPECT_EXIT(std::raise(SIGINT), testing::ExitedWithCode(1),
                "^q\\.q::1:1: \\[error\\] Earlier\\.\nInterrupted by the user: the run ends\\.\n$");
}

TEST_F(ReportTest, FailWritesTheRenderedMessageAndEnds)
{
    auto job = makeJob();
    // A death test matches what the child writes to standard error, so the string stream is
    // replaced. The change comes after the job was made and must still reach it.
    settings.err = &std::cerr;
    EXPECT_EXIT(job->fail("$Under_approximation_conflict"), testing::ExitedWithCode(1),
                "^Under approximation conflict.\n$");
}

TEST_F(ReportTest, ExceededLimitsEndTheRunAtAProgressReport)
{
    settings.silenceProgress = true;
    settings.err = &std::cerr;
    struct Case { uint64_t time; uint64_t memory; const char* message; };
    // A limit of 0 sets no limit: the second case has to end on memory although its time is past 0
    // ms.
    const Case cases[] = {
        {1, 0, "^exceeded expected time \\([0-9]+ ms > 1 ms\\)\n$"},
        {0, 1, "^exceeded expected memory \\([0-9]+ KiB > 1 KiB\\)\n$"},
    };
    for (const Case& c : cases) {
        QUILL::PropertyRecord record;
        record.expectation = QUILL::expectation_t::of_status(2);
        record.expectation->time_limit = c.time;
        record.expectation->memory_limit = c.memory;
        auto job = std::make_shared<Job>(std::move(record), settings, host, nullptr);
        job->setStatus(QueryStatus::Running);
        // The first report, a second in, ends the run; the deadline only
        // bounds a run that never ends, with room for a loaded machine.
        const auto explore = [&job] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < until)
                job->progress();
            // Leaving with 0 makes the check for code 1 fail, so a limit that is ignored is
            // reported as a failure and does not hang the test.
            std::exit(0);
        };
        EXPECT_EXIT(explore(), testing::ExitedWithCode(1), c.message);
    }
}

}  // namespace
