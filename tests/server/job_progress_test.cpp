// The server job's progress timing and reports, with a clock of the test's
// own and a listener that records what it is told.
#include "server/session_job.h"

#include "pipeline/telemetry.h"
#include "server/progress_listener.h"
#include "server/protocol/protocol_errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Keeps a copy of each report in order, so a test can check afterwards how many came and what they
// held.
class RecordingListener : public progress_listener
{
public:
    bool report(const progress_report& r) override
    {
        reports.push_back(r);
        // The report is stored before the comparison, so the count starts at 1. With interruptAt =
        // 2, the second report answers true and the third answers false again.
        return reports.size() == interruptAt;
    }

    std::vector<progress_report> reports;
    std::size_t interruptAt{0};  ///< the report that answers "stop"; 0 never
};

// A job on a clock that moves only when the test says so, counting readings.
class TimedJob : public engine_session::Job
{
public:
    // Timing restarts in this constructor body because virtual calls made while Job is being
    // constructed do not reach this class. By now they do, and readings and elapsed are
    // initialised.
    explicit TimedJob(engine_session& session): Job{QUILL::PropertyRecord{}, session} { restartTiming(); }

    clock::time_point readClock() const override
    {
        ++readings;
        return clock::time_point{} + elapsed;
    }

    // Mutable because readClock is const and still has to count its calls.
    mutable int readings{0};
    clock::duration elapsed{0};
};

struct LoadProvider : TelemetryProvider
{
    // The value is derived from the id, so a result of 41 proves that entry 4 was asked; the added
    // 1 keeps id 0 apart from the 0 that stands for no load.
    uint32_t getValue(int32_t id) override { return static_cast<uint32_t>(id) * 10 + 1; }
};

}  // namespace

// With the clock standing still no rate can be worked out, so the gap to the next reading doubles.
// In 64 calls the clock is read just 7 times, though the call counter advances on each call.
TEST(JobProgress, ReadingsDoubleWhileNoTimePasses)
{
    engine_session session;
    TimedJob job{session};
    std::vector<uint64_t> readAt;
    for (uint64_t call = 1; call <= 64; ++call) {
        // A changed count after progress() is how the test learns that this call read the clock.
        const int before = job.readings;
        job.progress();
        if (job.readings != before) {
            readAt.push_back(call);
        }
    }
    EXPECT_EQ(readAt, (std::vector<uint64_t>{1, 2, 4, 8, 16, 32, 64}));
    EXPECT_EQ(job.progressCalls(), 64u);
}

// Simulates ten seconds of steady work and checks that the gap between clock readings settles at
// the number of calls per second.
TEST(JobProgress, SteadyRateReadsAboutOncePerSecond)
{
    engine_session session;
    RecordingListener listener;
    session.listener = &listener;
    TimedJob job{session};
    // 1000 calls per second: each call advances the clock by one millisecond.
    std::vector<uint64_t> readAt;
    for (uint64_t call = 1; call <= 10000; ++call) {
        job.elapsed = std::chrono::milliseconds{call};
        const int before = job.readings;
        job.progress();
        if (job.readings != before) {
            readAt.push_back(call);
        }
    }
    // After the first report the plan holds: one reading per second of calls.
    ASSERT_GE(listener.reports.size(), 8u);
    // Guards the unsigned subtraction below, which would wrap to a huge index with fewer than four
    // readings.
    ASSERT_GE(readAt.size(), 4u);
    // Just the last four readings, giving three gaps, are checked, because the earlier ones belong
    // to the phase in which the rate is still being learned.
    const std::size_t settled = readAt.size() - 4;
    for (std::size_t k = settled; k + 1 < readAt.size(); ++k) {
        EXPECT_NEAR(static_cast<double>(readAt[k + 1] - readAt[k]), 1000.0, 2.0) << k;
    }
    // Once settled, a reading should lead to a report. The slack of 12 covers early readings taken
    // before a second has passed.
    EXPECT_LE(readAt.size(), listener.reports.size() + 12);
    EXPECT_FALSE(job.isInterrupted());
}

// The load lags one report behind the entry: the report that finds it still says 0, and the next
// one asks the provider.
TEST(JobProgress, ReportsCarryTheLoadOnceTheEntryIsFound)
{
    engine_session session;
    RecordingListener listener;
    session.listener = &listener;
    TimedJob job{session};

    job.reportProgress();  // no entry yet
    LoadProvider provider;
    TelemetryStatistic load;
    load.id = 4;
    load.provider = &provider;
    load.name = "Load";
    job.telemetry->add(load);
    job.reportProgress();  // finds the entry, still reports 0
    job.reportProgress();
    job.reset();           // the run's providers are gone
    job.reportProgress();
    job.reportProgress();

    ASSERT_EQ(listener.reports.size(), 5u);
    EXPECT_EQ(listener.reports[0].load, 0);
    EXPECT_EQ(listener.reports[1].load, 0);
    EXPECT_EQ(listener.reports[2].load, 41);
    // After the reset the same pattern returns, one report with 0 while the entry is looked up
    // again and then 41.
    EXPECT_EQ(listener.reports[3].load, 0);
    EXPECT_EQ(listener.reports[4].load, 41);
    for (const progress_report& r : listener.reports) {
        EXPECT_EQ(r.cache, 0u);
    }
}

TEST(JobProgress, ReportFiguresComeFromTheReadings)
{
    engine_session session;
    RecordingListener listener;
    session.listener = &listener;
    TimedJob job{session};
    // The report copies what the last reading stored, so a reading has to be taken first for the
    // figures to be filled.
    job.takeReading();
    job.reportProgress();
    ASSERT_EQ(listener.reports.size(), 1u);
    const progress_report& r = listener.reports[0];
    EXPECT_EQ(r.vm, job.peakUsage.virtualMemory);
    EXPECT_EQ(r.rss, job.peakUsage.residentMemory);
    EXPECT_EQ(r.swap, job.peakUsage.swap);
    EXPECT_EQ(r.user, job.peakUsage.userTime);
    EXPECT_EQ(r.sys, job.peakUsage.systemTime);
    EXPECT_EQ(r.timestamp, job.peakUsage.wallClock);
    EXPECT_EQ(r.avail, job.memory.availablePhysical);
    EXPECT_EQ(r.swapfree, job.memory.availablePageFile);
    EXPECT_GT(r.rss, 0u);
    // Milliseconds since 1601: later than 2020.
    EXPECT_GT(r.timestamp, 13222310400000u);
}

// The second report is answered with a stop. The third call still reports and is answered with
// false, yet the job must stay interrupted: a later answer does not clear the flag.
TEST(JobProgress, AStopAnswerInterruptsForGood)
{
    engine_session session;
    RecordingListener listener;
    listener.interruptAt = 2;
    session.listener = &listener;
    TimedJob job{session};
    // A second per call: every call reports.
    job.elapsed = 1s;
    job.progress();
    EXPECT_EQ(listener.reports.size(), 1u);
    EXPECT_FALSE(job.isInterrupted());
    job.elapsed = 2s;
    job.progress();
    EXPECT_EQ(listener.reports.size(), 2u);
    EXPECT_TRUE(job.isInterrupted());
    job.elapsed = 3s;
    job.progress();
    EXPECT_EQ(listener.reports.size(), 3u);
    EXPECT_TRUE(job.isInterrupted());
}

// Time moves a full second per call, enough for a report on each one, so both the timed path and
// the direct call have to cope with a session that has no listener set.
TEST(JobProgress, WithoutAListenerNothingIsReported)
{
    engine_session session;
    TimedJob job{session};
    for (int second = 1; second <= 5; ++second) {
        job.elapsed = std::chrono::seconds{second};
        job.progress();
        job.reportProgress();
    }
    EXPECT_FALSE(job.isInterrupted());
}

TEST(JobProgress, FailureIsAProtocolError)
{
    engine_session session;
    TimedJob job{session};
    try {
        // fail must leave by throwing; the next line is reached only if it returns.
        job.fail("$Cannot_use_this");
        FAIL() << "fail returned";
    } catch (const protocol_error& e) {
        EXPECT_STREQ(e.what(), "$Cannot_use_this");
    }
}
