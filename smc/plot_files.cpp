/*
 * Exports simulated trajectories, either as one text dump to a stream or as a gnuplot script with
 * its data files. writeGnuplot writes the script's head, then calls writeSeriesCsv series by
 * series; each call writes data files and appends the matching entries to the script's single plot
 * command. The two share a PlotContext, whose series index sets file names and colours and whose
 * list of written files serves both the clean-up after a failure and the result.
 */
#include "smc/plot_files.h"

#include "smc/series_colour.h"

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <system_error>

namespace {

// Restores a stream's precision however the writer leaves.
class PrecisionGuard
{
public:
    // Setting the precision returns the former one, which the destructor puts back.
    PrecisionGuard(std::ostream& out, std::streamsize precision): out{out}, saved{out.precision(precision)} {}
    ~PrecisionGuard() { out.precision(saved); }
    PrecisionGuard(const PrecisionGuard&) = delete;
    PrecisionGuard& operator=(const PrecisionGuard&) = delete;

private:
    std::ostream& out;
    std::streamsize saved;
};

[[noreturn]] void failedToWrite(const std::string& file, int error)
{
    // A stream can fail without setting errno; EIO then stands in, so that the error never reads
    // as success.
    throw std::system_error{error != 0 ? error : EIO, std::system_category(), "Failed to write to " + file};
}

// The text inside a single-quoted gnuplot string: a quote is doubled, and
// control characters (which would end the command) are left out.
std::string quoted(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Doubling turns it's into it''s, which gnuplot reads as one quote inside the string.
        if (ch == '\'') {
            out += "''";
        } else if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) {
            out += ch;
        }
    }
    return out;
}

std::string withoutBlanks(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        if (ch != ' ') {
            out += ch;
        }
    }
    return out;
}

bool hasControlCharacter(const std::string& text)
{
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) {
            return true;
        }
    }
    return false;
}

}  // namespace

void writeData(const SimulationJob& job, std::ostream& out)
{
    const PrecisionGuard precision{out, 16};
    for (const ObservedSeries& series : job.series) {
        out << series.name << ":\n";
        for (std::size_t i = 0; i < series.trajectories.size(); ++i) {
            out << "[" << i << "]:";
            for (const TrajectoryPoint& point : series.trajectories[i]) {
                out << " (" << point.time << "," << point.value << ")";
            }
            out << "\n";
        }
    }
}

std::size_t writeSeriesCsv(PlotContext& context, const ObservedSeries& series)
{
    const std::size_t k = context.seriesIndex;
    const std::size_t r = context.extent.runsOf(series);
    for (std::size_t i = 0; i < r; ++i) {
        // Every entry but the very first of the script is preceded by a comma and a continued
        // line, so the plot command stays one command across series.
        if (k + i != 0) {
            context.script << ",\\\n\t";
        }
        std::string file = context.base;
        // With base out, run 1 of 3 and series 2 the name is out-s1-e2.csv; a single run gives
        // out-e2.csv.
        if (r != 1) {
            file += "-s" + std::to_string(i);
        }
        file += "-e" + std::to_string(k) + ".csv";

        // Cleared so that an error left by an earlier call is not reported for this file.
        errno = 0;
        context.data.open(file, std::ios::out | std::ios::trunc);
        if (!context.data) {
            const int error = errno;
            // The stream is reused for the next file, so its failed state is reset; errno is saved
            // first, as later calls may change it.
            context.data.clear();
            failedToWrite(file, error);
        }
        // Noted as soon as the file exists, so that one cut short by a later failure is removed as
        // well.
        context.written.push_back(file);
        context.data << "# time," << series.name << "\n";
        context.data.precision(16);
        const Trajectory& trajectory = series.trajectories[i];
        const std::size_t count = context.extent.pointsOf(trajectory);
        for (std::size_t p = 0; p < count; ++p) {
            context.data << trajectory[p].time << "," << trajectory[p].value << "\n";
        }
        // Closing flushes the buffer, so a write that failed late, as on a full disk, shows only
        // in the check after it.
        context.data.close();
        if (!context.data) {
            const int error = errno;
            context.data.clear();
            failedToWrite(file, error);
        }

        // Runs of one series share a hue and differ in saturation, while the series index picks
        // the hue.
        const int32_t colour = seriesColour(r, context.extent.series, i, k);
        context.script << "'" << quoted(file) << "' with lines lc rgb '#" << colourHex(colour) << "'";
        // Only the first run carries the title, so the key lists a series once however many runs
        // it has.
        if (i == 0) {
            context.script << " title '" << quoted(withoutBlanks(series.name)) << "'";
        } else {
            context.script << " notitle";
        }
    }
    ++context.seriesIndex;
    return r;
}

PlotFiles writeGnuplot(const SimulationJob& job, const std::string& base, SimulationLimits limits)
{
    const SimulationExtent extent = simulationExtent(job, limits);
    // Returns before a file is opened, which also makes the call to front() below valid.
    if (job.series.empty()) {
        return {extent, {}};
    }
    if (hasControlCharacter(base)) {
        throw std::invalid_argument{"Plot file name holds a control character: " + quoted(base)};
    }
    const std::string scriptFile = base + ".plot";
    errno = 0;
    std::ofstream script{scriptFile, std::ios::out | std::ios::trunc};
    if (!script) {
        failedToWrite(scriptFile, errno);
    }
    if (!extent.complete()) {
        script << "# Left out of these files: " << leftOutText(extent) << " (plot files hold at most " << limitsText(limits)
               << ").\n";
    }
    script << "set terminal epscairo\nset output '" << quoted(base) << ".eps'\nset title 'Simulations ("
           << job.series.front().trajectories.size()
           << ")'\nset key outside center right enhanced Left reverse samplen 1\n"
              "set grid xtics ytics lc rgb '#808080'\nset xlabel 'time'\nset ylabel 'value'\n"
              "set style data points\nset datafile separator ','\nplot ";
    PlotContext context{base, script, {}, job.series.size(), 0, {}, extent};
    try {
        for (std::size_t s = 0; s < extent.series; ++s) {
            writeSeriesCsv(context, job.series[s]);
        }
        // Ends the plot command, whose entries were added without a closing line break.
        script << "\n";
        script.close();
        if (!script) {
            failedToWrite(scriptFile, errno);
        }
    } catch (...) {
        // No script may name files that are missing or cut short.
        script.close();
        std::remove(scriptFile.c_str());
        for (const std::string& file : context.written) {
            std::remove(file.c_str());
        }
        throw;
    }
    std::vector<std::string> files{scriptFile};
    files.insert(files.end(), context.written.begin(), context.written.end());
    return {extent, std::move(files)};
}
