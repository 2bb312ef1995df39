#ifndef ZORVEL_SMC_PLOT_FILES_H
#define ZORVEL_SMC_PLOT_FILES_H

// The command-line verifier's outputs of a simulation: a plain text dump of
// every trajectory, and a gnuplot script (<base>.plot) that draws one
// comma-separated data file per trajectory (<base>[-s<i>]-e<k>.csv, i the
// run, k the series; -s<i> only when the series holds several runs). Texts
// that go into the script's quoted strings are quoted so that no file or
// expression name can end the string. Failures are std::system_error
// "Failed to write to <file>"; a failed export leaves no script behind. The
// files hold no more runs and points than every simulation output may; the
// script's first line then says what they leave out.

#include "engine/job_records.h"
#include "smc/simulation_extent.h"

#include <cstddef>
#include <fstream>
#include <iosfwd>
#include <string>
#include <vector>

/// Per series "<name>:\n", then per trajectory "[<i>]:" with " (<time>,<value>)"
/// per point and "\n", at precision 16 (the stream's precision is restored).
void writeData(const SimulationJob& job, std::ostream& out);

/// Writes <base>.plot and the data files; nothing without series. A base name
/// holding a control character (a line break) is refused with
/// std::invalid_argument, since the script could not name its files. Answers
/// the part of the runs written and the files written: the script, then the
/// data files in the script's order.
struct PlotFiles
{
    SimulationExtent extent;
    std::vector<std::string> files;
};
PlotFiles writeGnuplot(const SimulationJob& job, const std::string& base,
                       SimulationLimits limits = simulationOutputLimits);

/// What writeGnuplot shares with writeSeriesCsv.
struct PlotContext
{
    std::string base;
    std::ostream& script;
    std::ofstream data;  ///< reused for every data file
    std::size_t seriesCount;
    std::size_t seriesIndex{0};
    std::vector<std::string> written;  ///< data files made so far
    SimulationExtent extent;           ///< the part of the runs written
};

/// The data files and script entries of one series, of its trajectories
/// within the context's extent; their number. Advances the context's series
/// index.
std::size_t writeSeriesCsv(PlotContext& context, const ObservedSeries& series);

#endif
