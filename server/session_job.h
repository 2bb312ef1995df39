#ifndef ZORVEL_SERVER_SESSION_JOB_H
#define ZORVEL_SERVER_SESSION_JOB_H

// The server's verification job: one parsed property carried through the
// model checker, with the server's progress timing. The engine calls
// `progress` once per explored state; the job reads the clock only when the
// call count reaches a planned count, adapted so that a reading falls about
// once per report interval (one second), and at a reading a second or more
// after the last report it samples the memory figures and reports to the
// session's listener. A listener that answers "stop" interrupts the run: the
// job marks itself interrupted for good and asks the model checker to stop.
// Without a listener nothing is reported and nothing can interrupt.
//
// The common path of `progress` is two additions and one comparison.

#include "engine/job.h"
#include "server/engine_session.h"

#include <chrono>
#include <cstdint>
#include <string>

struct TelemetryStatistic;

class engine_session::Job : public AbstractJob
{
public:
    using clock = std::chrono::system_clock;

    /// Takes the property over; the timing starts now.
    Job(QUILL::PropertyRecord&& property, engine_session& session);
    ~Job() override;

    /// Forgets the cached "Load" entry: the run's providers are gone.
    void reset() override;
    void progress() override;
    /// Raises protocol_error with the message; never returns.
    void fail(const std::string& message) override;

    /// Reads the machine's memory figures and raises the peak-usage record.
    void takeReading();
    /// Builds the usage record and hands it to the listener, if any; an
    /// answer "stop" interrupts the run.
    void reportProgress();

    bool isInterrupted() const { return interrupted; }
    uint64_t progressCalls() const { return totalCalls; }

protected:
    /// The clock of the timing; tests give their own and then restart.
    virtual clock::time_point readClock() const;
    /// The timing starts again at readClock().
    void restartTiming() { startTime = readClock(); }

private:
    /// calls since report × interval ÷ elapsed, truncated, at least 1.
    void planNextReading();

    const TelemetryStatistic* loadEntry{nullptr};  ///< cached "Load" entry, not owned
    uint64_t totalCalls{0};
    bool interrupted{false};
    clock::time_point startTime;
    double reportInterval{1.0};  ///< seconds
    double sinceReport{0};       ///< seconds since the last report, at the last reading
    double now{0};               ///< seconds since the start, at the last reading
    double lastReport{0};        ///< seconds since the start, at the last report
    uint64_t callsSinceReport{0};
    uint64_t callsUntilReading{1};
    engine_session* session;  ///< not owned
};

#endif
