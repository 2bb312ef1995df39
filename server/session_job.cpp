/*
 * Counts the engine's progress calls and reads the clock only when the count reaches the planned
 * number. A reading that falls too early only revises the plan; one at or past the interval
 * samples memory, reports, plans again and restarts the count. The elapsed times are measured from
 * startTime, so lastReport and now are comparable.
 */
#include "server/session_job.h"

#include "base/resources.h"
#include "pipeline/telemetry.h"
#include "server/progress_listener.h"
#include "server/protocol/protocol_errors.h"

#include <cmath>

engine_session::Job::Job(QUILL::PropertyRecord&& property, engine_session& session):
    AbstractJob{std::move(property)}, startTime{clock::now()}, session{&session}
{}

engine_session::Job::~Job() = default;

engine_session::Job::clock::time_point engine_session::Job::readClock() const
{
    return clock::now();
}

void engine_session::Job::reset()
{
    loadEntry = nullptr;
}

void engine_session::Job::fail(const std::string& message)
{
    throw protocol_error(message);
}

void engine_session::Job::progress()
{
    ++totalCalls;
    if (++callsSinceReport < callsUntilReading) {
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(readClock() - startTime);
    // Nanoseconds to seconds, the unit of reportInterval and the stored times.
    now = static_cast<double>(elapsed.count()) / 1e9;
    sinceReport = now - lastReport;
    if (sinceReport >= reportInterval) {
        takeReading();
        reportProgress();
        // The plan uses callsSinceReport, so it must be made before the count is cleared on the
        // next line; from 0 calls it would always come out as 1.
        planNextReading();
        callsSinceReport = 0;
        lastReport = now;
        return;
    }
    // Too soon to know the rate: look again after twice as many calls.
    if (!(sinceReport >= 1e-6)) {
        // A zero or negative elapsed time, as when the system clock is set back, also lands here,
        // which keeps planNextReading from dividing by it.
        callsUntilReading *= 2;
        return;
    }
    planNextReading();
}

void engine_session::Job::planNextReading()
{
    // The plan is a total since the last report, not an addition: 1000 calls in 0.25 s give 4000,
    // so 3000 more calls follow before the next reading.
    callsUntilReading = static_cast<uint64_t>(static_cast<double>(callsSinceReport) * reportInterval / sinceReport);
    if (callsUntilReading == 0) {
        callsUntilReading = 1;
    }
}

void engine_session::Job::takeReading()
{
    base::readMemoryInfo(memory);
    peakUsage.update();
}

void engine_session::Job::reportProgress()
{
    int32_t load = 0;
    if (loadEntry == nullptr) {
        // The entry appears once the run's storage registers it; until then
        // every report looks again.
        loadEntry = telemetry ? telemetry->find("Load") : nullptr;
    } else if (loadEntry->provider != nullptr) {
        load = static_cast<int32_t>(loadEntry->provider->getValue(loadEntry->id));
    }
    const progress_report report{load,
                                 peakUsage.virtualMemory,
                                 peakUsage.residentMemory,
                                 memory.cache,
                                 memory.availablePhysical,
                                 peakUsage.swap,
                                 memory.availablePageFile,
                                 peakUsage.userTime,
                                 peakUsage.systemTime,
                                 peakUsage.wallClock};
    progress_listener* listener = session->listener;
    if (listener != nullptr && listener->report(report)) {
        interrupted = true;
        session->stopModelChecker("Interrupted by the user");
    }
}
