/*
 * Carries one query from its header line to its verdict and reports on it along the way. Setting
 * the status to Running prints the header and takes the clock and CPU baselines; a final status
 * then prints the verdict, the results, the files and the statistics, and hands over to the host
 * for the witness trace. Between the two, polling reacts to stop requests, checks the expected
 * limits and redraws a throughput line. The final figures are differences from the baselines, so
 * Running has to come before a final status.
 */
#include "verifier/query_job.h"

#include "base/printers.h"
#include "engine/options/option_settings.h"
#include "pipeline/telemetry.h"
#include "model/document/query.h"
#include "smc/frequency_data.h"
#include "smc/plot_files.h"
#include "verifier/diagnostics.h"
#include "verifier/interrupt.h"

#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace {

/// The progress line and the erasing codes are for a person at a terminal;
/// in a file or a pipe they would stand between the verdict lines.
bool drawsProgress(bool silenced)
{
    return !silenced && isatty(STDOUT_FILENO) != 0 && !base::isDumbTerminal();
}

/// The words of a result key of the game checkers.
const char* resultWords(std::string_view key)
{
    struct Words
    {
        std::string_view key;
        const char* words;
    };
    static const Words table[] = {
        {"v_gameInfoPlay", "The controller has a winning strategy."},
        {"v_gameInfoCounterPlay", "The controller has no winning strategy."},
        {"v_gameSaved", "Strategy saved."},
        {"v_gameLoaded", "Strategy loaded."},
        {"v_gameOptimalTime", "Optimal time:"},
        {"v_gameLimitOptimalTime", "Limit of the optimal time:"},
    };
    for (const Words& entry : table) {
        if (entry.key == key)
            return entry.words;
    }
    // Null marks a key that has no words in this table.
    return nullptr;
}

}  // namespace

ReportFileFailed::~ReportFileFailed() = default;

std::string renderResultText(std::string_view text)
{
    return renderKeys(text, resultWords);
}

ReportSettings ReportSettings::from(const OptionSettings& commandLine, bool queriesFromFile)
{
    ReportSettings settings;
    settings.silenceProgress = !drawsProgress(commandLine.silenceProgress);
    // Announcing files depends on the switch alone, not on the terminal: output sent to a pipe
    // loses the progress line but still names the files written.
    settings.announceFiles = !commandLine.silenceProgress;
    settings.summary = commandLine.summary;
    settings.testAlpha = commandLine.testAlpha;
    settings.queriesFromFile = queriesFromFile;
    settings.queryFile = commandLine.queryFile;
    settings.modelFile = commandLine.modelFile;
    settings.simulationFormat = commandLine.statistical.simulationFormat;
    settings.out = &std::cout;
    settings.err = &std::cerr;
    return settings;
}

// A run of blanks is only remembered, and becomes one space when the next other character arrives
// or the text ends. A leading run is dropped, while a trailing one stays as a single space: "  a
// \n b " becomes "a b ". A formula of blanks alone gives an empty text.
std::string collapseWhitespace(std::string_view formula)
{
    std::string text;
    text.reserve(formula.size());
    bool blank = false;
    for (const char c : formula) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = !text.empty();
            continue;
        }
        if (blank)
            text += ' ';
        blank = false;
        text += c;
    }
    if (blank)
        text += ' ';
    return text;
}

Job::Job(QUILL::PropertyRecord&& property, const ReportSettings& settings, JobHost& host,
         const QUILL::query_t* storedQuery):
    AbstractJob{std::move(property)}, settings{settings}, host{host}, storedQuery{storedQuery}
{}

void Job::reset()
{
    // The lookup is not repeated: later lines of this job count items. A
    // search run again counts its states again.
    loadEntry = nullptr;
    explored = 0;
}

void Job::setStatus(QueryStatus newStatus)
{
    status = newStatus;
    std::ostream& out = *settings.out;
    // The progress line ends in a carriage return without a newline, so it is still on the screen
    // and has to be erased before anything else is printed.
    if (!settings.silenceProgress)
        out << "\33[2K";
    switch (newStatus) {
    case QueryStatus::Waiting: return;
    case QueryStatus::Running:
        // A stop asked for before the header (while the query compiled)
        // belongs to this query; it is forgotten when the query ends.
        printHeader();
        // With a threshold of 1, the first poll after the header already reads the clock and
        // starts the adaptation afresh for this query.
        calls = 0;
        threshold = 1;
        sinceStart = readClock();
        sinceLastReport = sinceStart - lastReport;
        lastReport = sinceStart;
        readUsage();
        // User time counts for the whole process, so the reading at the start is kept and later
        // taken off, both for the statistics and for the time limit.
        cpuAtStart = peakUsage.userTime;
        return;
    default: break;
    }
    // A stop that came after the query's last test belongs to no query.
    clearStopRequest();
    // Read before anything is printed, so that writing out the results does not count as time of
    // the query.
    readUsage();
    cpuAtEnd = peakUsage.userTime;
    printVerdict();
    if (settings.testAlpha == 0) {
        // In test mode the checker writes the test lines instead.
        if (!host.resultText().empty())
            out << " -- Result: " << renderResultText(host.resultText()) << "\n";
        else if (!host.secondResultText().empty())
            out << " -- Result: " << renderResultText(host.secondResultText()) << "\n";
        printFrequencies(values, out);
        printValueList();
        printSimulation();
    }
    // Has to follow the simulation output, which adds its plot files to this list.
    printFilesWritten();
    if (settings.summary)
        printStatistics();
    out.flush();
    host.printWitnessTrace(*this);
}

void Job::printHeader()
{
    std::ostream& out = *settings.out;
    // Numbers are stored from 0 and shown from 1; the plot file names use the same shifted number.
    out << "\nVerifying formula " << property.number + 1;
    if (settings.queriesFromFile) {
        out << " at " << settings.queryFile << ":" << property.line << "\n";
    } else {
        out << " at " << (storedQuery ? storedQuery->location : std::string{}) << "\n";
        out << " -- Formula: " << (storedQuery ? collapseWhitespace(storedQuery->formula) : std::string{}) << "\n";
    }
    out.flush();
}

void Job::printVerdict()
{
    const char* line = "";
    switch (status) {
    case QueryStatus::Satisfied: line = " -- Formula is satisfied."; break;
    case QueryStatus::Unsatisfied: line = " -- Formula is NOT satisfied."; break;
    case QueryStatus::MaybeSatisfied: line = " -- Formula MAY be satisfied."; break;
    case QueryStatus::MaybeUnsatisfied: line = " -- Formula MAY NOT be satisfied."; break;
    case QueryStatus::Error: line = " -- Aborted."; break;
    default: break;
    }
    *settings.out << line << "\n";
}

void Job::printSimulation()
{
    if (!simulation || simulation->series.empty() || status == QueryStatus::Error)
        return;
    // Format 0 puts the series into the report itself; any other value writes plot files.
    if (settings.simulationFormat == 0) {
        writeData(*simulation, *settings.out);
        return;
    }
    // For a model file "m.xml" and the stored number 0, the base name is "m.xml-q1", which keeps
    // the plots of different queries apart.
    const std::string base = settings.modelFile + "-q" + std::to_string(property.number + 1);
    SimulationExtent written;
    try {
        PlotFiles files = writeGnuplot(*simulation, base);
        written = files.extent;
        for (std::string& file : files.files)
            filesWritten.push_back(std::move(file));
    } catch (const std::exception& error) {
        // A lost output ends the run, as a lost trace file does.
        throw ReportFileFailed{error.what()};
    }
    if (!written.complete())
        *settings.out << " -- Left out of the plot files: " << leftOutText(written) << " (they hold at most "
                      << limitsText() << ").\n";
}

void Job::printFilesWritten()
{
    if (settings.announceFiles)
        for (const std::string& file : filesWritten)
            *settings.out << " -- File written: " << file << "\n";
    // Cleared even when nothing was announced, so a job that runs again does not list files of its
    // earlier run.
    filesWritten.clear();
}

void Job::printValueList()
{
    if (comparison.values.empty())
        return;
    std::ostream& out = *settings.out;
    // The grid's numbers as they were given: 15 digits hide the rounding of
    // a step such as 0.1 and of its multiples.
    const std::streamsize precision = out.precision(15);
    out << "Values in [" << comparison.start << "," << comparison.end << "] (in steps of " << comparison.step << "):";
    // Only the grid's bounds and step use the 15 digits; the values print with the precision the
    // stream had before.
    out.precision(precision);
    for (const double value : comparison.values)
        out << " " << value;
    out << "\n";
}

// Passes through Running to get the header, then sets the status directly. Going through setStatus
// for the error as well would also print results and statistics and ask the host for a trace.
void Job::reportNotRun()
{
    setStatus(QueryStatus::Running);
    status = QueryStatus::Error;
    if (!settings.silenceProgress)
        *settings.out << "\33[2K";
    printVerdict();
    settings.out->flush();
}

void Job::printStatistics()
{
    std::ostream& out = *settings.out;
    if (telemetry) {
        for (const TelemetryStatistic& entry : telemetry->entries()) {
            out << " -- " << entry.name << " : " << (entry.provider ? entry.provider->getValue(entry.id) : 0u) << " "
                << entry.unit << "\n";
        }
    }
    if (explored != 0)
        out << " -- States explored : " << explored << " states\n";
    out << " -- CPU user time used : " << cpuAtEnd - cpuAtStart << " ms\n";
    // Unlike the CPU time, the memory figures have no starting value taken off.
    out << " -- Virtual memory used : " << peakUsage.virtualMemory << " KiB\n";
    out << " -- Resident memory used : " << peakUsage.residentMemory << " KiB\n";
}

// Counts one explored state and polls; a caller that has no new state to count uses poll alone.
void Job::progress()
{
    ++explored;
    poll();
}

void Job::poll()
{
    // Tested on each call and ahead of the status check, so a stop also takes effect while the
    // query compiles.
    if (takeStopRequest()) [[unlikely]]
        host.stopRun(interruptReason);
    // While the query compiles, before its header, nothing is reported.
    if (status != QueryStatus::Running)
        return;
    ++calls;
    // Reading the clock on each call would be costly, so calls are counted up to a threshold that
    // is adjusted to reach about one report per interval.
    if (calls < threshold)
        return;
    sinceStart = readClock();
    sinceLastReport = sinceStart - lastReport;
    if (sinceLastReport >= reportInterval) {
        readUsage();
        if (property.expectation)
            checkLimits();
        // The flag is separate from the pointer so that a failed lookup is remembered too and not
        // tried at each report.
        if (!loadLookedUp) {
            loadEntry = telemetry ? telemetry->find("Load") : nullptr;
            loadLookedUp = true;
        }
        if (!settings.silenceProgress) {
            std::ostream& out = *settings.out;
            out << " -- Throughput: " << static_cast<uint64_t>(static_cast<double>(calls) / sinceLastReport);
            if (loadEntry != nullptr) {
                out << " " << loadEntry->unit << "/sec";
                if (loadEntry->flags[1] != 0 && loadEntry->provider != nullptr)
                    out << ", Load: " << loadEntry->provider->getValue(loadEntry->id) << " " << loadEntry->unit;
            } else {
                out << " items/sec";
            }
            // Clears what a longer earlier line left behind and returns to the line's start, where
            // the next report overwrites this one.
            out << "\33[K\r";
            out.flush();
        }
        const auto next = static_cast<uint64_t>(static_cast<double>(calls) * reportInterval / sinceLastReport);
        // One call that took three intervals gives 1/3, cut to 0. The floor of 1 matters because
        // doubling a threshold of 0 would never raise it.
        threshold = next > 0 ? next : 1;
        calls = 0;
        lastReport = sinceStart;
    } else if (sinceLastReport >= 0.000001) {
        // Aim the next reading at about one interval after the last report.
        const auto next = static_cast<uint64_t>(static_cast<double>(calls) * reportInterval / sinceLastReport);
        // The call count is not reset here, so the threshold still counts from the last report:
        // 1000 calls in half an interval put the next reading at call 2000.
        threshold = next > 0 ? next : 1;
    } else {
        // Too little time has passed to divide by, so the threshold grows 1, 2, 4 until the
        // elapsed time can be measured.
        threshold *= 2;
    }
}

// Needs a property with an expectation. A limit of 0 means no limit, and reaching a limit exactly
// still passes: with 100 ms allowed, 100 goes on and 101 ends the whole process with exit code 1.
void Job::checkLimits()
{
    const QUILL::expectation_t& expected = *property.expectation;
    const uint64_t used = peakUsage.userTime - cpuAtStart;
    if (expected.time_limit != 0 && used > expected.time_limit) {
        *settings.err << "exceeded expected time (" << used << " ms > " << expected.time_limit << " ms)" << std::endl;
        settings.out->flush();
        std::exit(1);
    }
    if (expected.memory_limit != 0 && peakUsage.virtualMemory > expected.memory_limit) {
        *settings.err << "exceeded expected memory (" << peakUsage.virtualMemory << " KiB > " << expected.memory_limit
                      << " KiB)" << std::endl;
        settings.out->flush();
        std::exit(1);
    }
}

void Job::fail(const std::string& message)
{
    // Report lines still in the buffer go out before the message, which is written to another
    // stream.
    settings.out->flush();
    *settings.err << renderMessage(message) << std::endl;
    std::exit(1);
}

// Seconds since the start time, with fractions.
double Job::readClock() const
{
    return std::chrono::duration<double>(Clock::now() - startTime).count();
}

// Call this before using the usage figures; until then they are those of the previous reading.
void Job::readUsage()
{
    base::readMemoryInfo(memory);
    peakUsage.update();
}
