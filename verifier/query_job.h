#ifndef ZORVEL_VERIFIER_QUERY_JOB_H
#define ZORVEL_VERIFIER_QUERY_JOB_H

// The verifier's job: one per checked query, kept by the run until its end.
// The model checker drives it (setStatus when the query starts and when its
// verdict is known, progress once per explored state, fail for an error that
// ends the program, reset when the run's statistics providers go), and the
// job turns these calls into the console report: the "Verifying formula"
// header, the verdict, the result text, the statistics of --summary, the
// self-overwriting progress line and the witness trace.
//
// Every report setting comes from the command-line options, never from the
// options a model or query sets. progress() is on the search's hot path: it
// counts up to an adaptive threshold and reads the clock only about once per
// report interval; it also takes a pending interrupt to the checker, on the
// search's own thread.

#include "engine/job.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

struct OptionSettings;
struct TelemetryStatistic;
namespace QUILL {
struct query_t;
}
class Job;

/// What the job needs of the run around it: the current model checker's
/// result texts, its stop operation, and the witness-trace printer.
class JobHost
{
public:
    virtual ~JobHost() = default;
    /// The first result text of the last query (may be empty).
    virtual std::string_view resultText() const = 0;
    /// The second result text (short values), shown when the first is empty.
    virtual std::string_view secondResultText() const = 0;
    /// Asks the running query to stop.
    virtual void stopRun(const char* reason) = 0;
    /// Prints the job's witness trace when it has one.
    virtual void printWitnessTrace(Job& job) = 0;
};

/// The report settings, all from the command line, and where the report goes.
struct ReportSettings
{
    bool silenceProgress{false};
    bool announceFiles{true};  ///< a line per output file written (off under -s)
    bool summary{false};
    double testAlpha{0};
    bool queriesFromFile{false};
    std::string queryFile;
    std::string modelFile;
    int32_t simulationFormat{0};  ///< simulate results: 0 as text on out, 1 as plot files
    std::ostream* out{nullptr};  ///< the report (standard output)
    std::ostream* err{nullptr};  ///< limit and failure messages (standard error)

    /// From the command-line record, writing to the standard streams.
    static ReportSettings from(const OptionSettings& commandLine, bool queriesFromFile);
};

/// A plot file of the report that could not be written: the run ends with it.
class ReportFileFailed : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    ~ReportFileFailed() override;
};

/// A result text with its message keys ("$v_gameSaved") in words.
std::string renderResultText(std::string_view text);

/// The formula text for the report: each run of blanks, tabs, CRs and LFs
/// becomes one blank; leading whitespace is dropped.
std::string collapseWhitespace(std::string_view formula);

class Job : public AbstractJob
{
public:
    /// `storedQuery` is the model's query the property was parsed from, or
    /// null when it came from a query file. Settings and host must outlive
    /// the job.
    Job(QUILL::PropertyRecord&& property, const ReportSettings& settings, JobHost& host,
        const QUILL::query_t* storedQuery);

    void reset() override;
    void setStatus(QueryStatus status) override;
    void progress() override;
    void poll() override;
    /// Writes the rendered message on the error stream and ends the process with 1.
    [[noreturn]] void fail(const std::string& message) override;

    /// The header and " -- Aborted." of a query refused before it started
    /// (its error is in the document).
    void reportNotRun();

    /// Ends the process with 1 when the expectation's time or memory limit is exceeded.
    void checkLimits();

    /// States explored so far (progress calls).
    uint64_t exploredStates() const { return explored; }
    /// The number of progress calls at which the clock is read next.
    uint64_t progressThreshold() const { return threshold; }

private:
    using Clock = std::chrono::steady_clock;

    void printHeader();
    void printVerdict();
    void printStatistics();
    /// "Values in [first,last] (in steps of s):" and the values of a comparison along its bound.
    void printValueList();
    /// The trajectories of a simulate query: as text, or as plot files.
    void printSimulation();
    /// " -- File written: " and the name of each file the query wrote.
    void printFilesWritten();
    /// Seconds since the job was made.
    double readClock() const;
    /// The user CPU time of the process, with the memory figures updated.
    void readUsage();

    const ReportSettings& settings;
    JobHost& host;
    const QUILL::query_t* storedQuery;

    const TelemetryStatistic* loadEntry{nullptr};
    bool loadLookedUp{false};
    uint64_t explored{0};
    uint64_t cpuAtStart{0};
    uint64_t cpuAtEnd{0};
    Clock::time_point startTime{Clock::now()};
    double reportInterval{1.0};
    double sinceLastReport{0};
    double sinceStart{0};
    double lastReport{0};
    uint64_t calls{0};
    uint64_t threshold{1};
};

#endif
