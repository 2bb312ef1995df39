/*
 * Runs the simulation result writers on small hand-built jobs and compares the text and files they
 * leave character by character. writeData dumps a job to a stream; writeGnuplot takes a base path,
 * writes a script next to one CSV file per run and series, and returns how much of the result
 * fitted the limits. The fixture gives each test a directory of its own, emptied before and
 * removed after, so a sorted listing shows exactly what a call left behind, also after an error.
 */
#include "smc/plot_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

Trajectory trajectoryOf(const std::vector<std::pair<double, double>>& points)
{
    // Points keep the order given, even where time runs backwards, as in the second run of "x + y"
    // below.
    Trajectory out;
    for (const auto& [t, v] : points) {
        out.push_back({t, v});
    }
    return out;
}

ObservedSeries seriesOf(const std::string& name, std::vector<Trajectory> trajectories)
{
    return ObservedSeries{name, nullptr, std::move(trajectories)};
}

// Series x with one run, series "x + y" with two; 1e-20 shows at 16 digits.
SimulationJob smallResult()
{
    // The uneven run counts let one result show both kinds of file name: without a run number for
    // the single run of x, with one for the two runs of "x + y".
    SimulationJob job;
    job.series.push_back(seriesOf("x", {trajectoryOf({{0, 0}, {1.5, 2}, {3, 2}})}));
    job.series.push_back(
        seriesOf("x + y", {trajectoryOf({{0, 1.0 / 3}}), trajectoryOf({{0.1, -4}, {1e-20, 123456789.125}})}));
    return job;
}

std::string contents(const fs::path& file)
{
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed comparison.
    std::ifstream in{file};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PlotFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name keep test processes that run side by side out of each other's
        // directory.
        dir = fs::path{::testing::TempDir()} /
              ("plot_files_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Directory order is unspecified, so the names are sorted for comparison. Subdirectories are
    // listed as well.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator{dir}) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

TEST(WriteData, TextDumpAtPrecision16)
{
    std::ostringstream out;
    // At the caller's 3 digits 1/3 would print as 0.333; the dump below has 16 digits, and the
    // stream must have its 3 back afterwards.
    out.precision(3);
    writeData(smallResult(), out);
    EXPECT_EQ(out.str(), "x:\n"
                         "[0]: (0,0) (1.5,2) (3,2)\n"
                         "x + y:\n"
                         "[0]: (0,0.3333333333333333)\n"
                         "[1]: (0.1,-4) (9.999999999999999e-21,123456789.125)\n");
    EXPECT_EQ(out.precision(), 3) << "the caller's precision is restored";
    std::ostringstream empty;
    writeData(SimulationJob(), empty);
    EXPECT_EQ(empty.str(), "");
}

TEST_F(PlotFiles, ScriptAndDataFilesOfASmallResult)
{
    const std::string base = (dir / "out").string();
    writeGnuplot(smallResult(), base);
    // The s number is the run, present only where a series has several, and the e number is the
    // position of the series in the job.
    EXPECT_EQ(files(), (std::vector<std::string>{"out-e0.csv", "out-s0-e1.csv", "out-s1-e1.csv", "out.plot"}));
    // Each series has its own hue and only its first run a legend entry; later runs are lighter.
    // The second of two runs adds 90 / 2 = 45, or 2d, to the dark channels. The legend drops the
    // blanks of "x + y", while the CSV header keeps them.
    EXPECT_EQ(contents(base + ".plot"),
              "set terminal epscairo\n"
              "set output '" + base + ".eps'\n"
              "set title 'Simulations (1)'\n"
              "set key outside center right enhanced Left reverse samplen 1\n"
              "set grid xtics ytics lc rgb '#808080'\n"
              "set xlabel 'time'\n"
              "set ylabel 'value'\n"
              "set style data points\n"
              "set datafile separator ','\n"
              "plot '" + base + "-e0.csv' with lines lc rgb '#ff0000' title 'x',\\\n"
              "\t'" + base + "-s0-e1.csv' with lines lc rgb '#00ffff' title 'x+y',\\\n"
              "\t'" + base + "-s1-e1.csv' with lines lc rgb '#2dffff' notitle\n");
    EXPECT_EQ(contents(base + "-e0.csv"), "# time,x\n0,0\n1.5,2\n3,2\n");
    EXPECT_EQ(contents(base + "-s0-e1.csv"), "# time,x + y\n0,0.3333333333333333\n");
    EXPECT_EQ(contents(base + "-s1-e1.csv"), "# time,x + y\n0.1,-4\n9.999999999999999e-21,123456789.125\n");
}

TEST_F(PlotFiles, TwoSeriesOfThreeRuns)
{
    SimulationJob job;
    const Trajectory run = trajectoryOf({{0, 1}});
    job.series.push_back(seriesOf("a", {run, run, run}));
    job.series.push_back(seriesOf("b", {run, run, run}));
    const std::string base = (dir / "two").string();
    writeGnuplot(job, base);
    EXPECT_EQ(files(), (std::vector<std::string>{"two-s0-e0.csv", "two-s0-e1.csv", "two-s1-e0.csv", "two-s1-e1.csv",
                                                 "two-s2-e0.csv", "two-s2-e1.csv", "two.plot"}));
    const std::string script = contents(base + ".plot");
    const std::string plot = script.substr(script.find("plot '"));
    // With three runs the step is 90 / 3 = 30, so runs 1 and 2 add 1e and 3c to the dark channels.
    EXPECT_EQ(plot, "plot '" + base + "-s0-e0.csv' with lines lc rgb '#ff0000' title 'a',\\\n"
                    "\t'" + base + "-s1-e0.csv' with lines lc rgb '#ff1e1e' notitle,\\\n"
                    "\t'" + base + "-s2-e0.csv' with lines lc rgb '#ff3c3c' notitle,\\\n"
                    "\t'" + base + "-s0-e1.csv' with lines lc rgb '#00ffff' title 'b',\\\n"
                    "\t'" + base + "-s1-e1.csv' with lines lc rgb '#1effff' notitle,\\\n"
                    "\t'" + base + "-s2-e1.csv' with lines lc rgb '#3cffff' notitle\n");
    EXPECT_NE(script.find("set title 'Simulations (3)'\n"), std::string::npos);
}

TEST_F(PlotFiles, ASeriesWithoutRunsStillCounts)
{
    SimulationJob job;
    job.series.push_back(seriesOf("empty", {}));
    job.series.push_back(seriesOf("b", {trajectoryOf({{0, 1}})}));
    const std::string base = (dir / "p").string();
    writeGnuplot(job, base);
    // The empty series writes no file but keeps position 0, so b is still e1 and has the second
    // colour.
    EXPECT_EQ(files(), (std::vector<std::string>{"p-e1.csv", "p.plot"}));
    const std::string script = contents(base + ".plot");
    EXPECT_NE(script.find("set title 'Simulations (0)'\n"), std::string::npos);
    EXPECT_NE(script.find(",\\\n\t'" + base + "-e1.csv' with lines lc rgb '#00ffff' title 'b'\n"), std::string::npos);
}

// Files of whole runs from the first, as many as the limits allow; the
// script says what is left out.
TEST_F(PlotFiles, FilesHoldNoMoreThanTheLimits)
{
    const std::string base = (dir / "out").string();
    // A whole run takes one trajectory from each series, so run 0 uses up the 2 allowed and run 1
    // is left out. With one run remaining, "x + y" loses its run number too and becomes
    // out-e1.csv.
    const SimulationExtent runs = writeGnuplot(smallResult(), base, SimulationLimits{2, 100}).extent;
    EXPECT_EQ(runs.runs, 1u);
    EXPECT_EQ(files(), (std::vector<std::string>{"out-e0.csv", "out-e1.csv", "out.plot"}));
    std::string script = contents(base + ".plot");
    EXPECT_EQ(script.substr(0, script.find('\n') + 1),
              "# Left out of these files: run 1 (plot files hold at most 2 trajectories and 100 points).\n");
    EXPECT_NE(script.find("set terminal epscairo\n"), std::string::npos);
    EXPECT_EQ(contents(base + "-e1.csv"), "# time,x + y\n0,0.3333333333333333\n");

    fs::remove_all(dir);
    fs::create_directories(dir);
    // Run 0 alone has 3 + 1 points, above the limit of 2. The limit is then shared by the two
    // series, 2 / 2 = 1 point each, so x is cut to its first point.
    const SimulationExtent cut = writeGnuplot(smallResult(), base, SimulationLimits{100, 2}).extent;
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(files(), (std::vector<std::string>{"out-e0.csv", "out-e1.csv", "out.plot"}));
    EXPECT_EQ(contents(base + "-e0.csv"), "# time,x\n0,0\n");
    script = contents(base + ".plot");
    EXPECT_EQ(script.substr(0, script.find('\n') + 1),
              "# Left out of these files: the points of run 0 after the first 1 of each expression and run 1 (plot "
              "files hold at most 100 trajectories and 2 points).\n");

    fs::remove_all(dir);
    fs::create_directories(dir);
    // All 3 trajectories and 6 points fit the default limits.
    EXPECT_TRUE(writeGnuplot(smallResult(), base).extent.complete());
    EXPECT_EQ(contents(base + ".plot").rfind("set terminal epscairo\n", 0), 0u) << "nothing left out, no note";
}

TEST_F(PlotFiles, NoSeriesNoFiles)
{
    writeGnuplot(SimulationJob(), (dir / "none").string());
    EXPECT_TRUE(files().empty());
}

// No base name or expression text can end a quoted string of the script.
TEST_F(PlotFiles, QuotesInNamesAreDoubled)
{
    SimulationJob job;
    job.series.push_back(seriesOf("f('); system('touch x", {trajectoryOf({{0, 1}})}));
    const std::string base = (dir / "it's").string();
    writeGnuplot(job, base);
    EXPECT_EQ(files(), (std::vector<std::string>{"it's-e0.csv", "it's.plot"}));
    std::string quotedBase;
    // In a single-quoted gnuplot string two quotes stand for one. The whole path is doubled, since
    // the temporary directory may contain quotes too; the names on disk keep the single quote.
    for (char ch : base) {
        quotedBase += ch == '\'' ? std::string{"''"} : std::string{ch};
    }
    const std::string script = contents(base + ".plot");
    EXPECT_NE(script.find("set output '" + quotedBase + ".eps'\n"), std::string::npos);
    EXPECT_NE(script.find("plot '" + quotedBase + "-e0.csv' with lines lc rgb '#ff0000' title "
                          "'f('');system(''touchx'\n"),
              std::string::npos)
        << script;
    EXPECT_EQ(contents(base + "-e0.csv"), "# time,f('); system('touch x\n0,1\n");
}

TEST_F(PlotFiles, AnUnwritableScriptIsAnErrorAndWritesNothing)
{
    // The directory "missing" is never created, so opening fails. The path in the message shows
    // that the script is tried before the data files.
    const std::string base = (dir / "missing" / "out").string();
    try {
        writeGnuplot(smallResult(), base);
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::error_code(ENOENT, std::system_category()));
        EXPECT_EQ(std::string{e.what()}.rfind("Failed to write to " + base + ".plot", 0), 0u) << e.what();
    }
    EXPECT_TRUE(files().empty());
}

TEST_F(PlotFiles, AnUnwritableDataFileIsAnErrorAndLeavesNoScript)
{
    const std::string base = (dir / "out").string();
    // The two data files before this one can be written, and the listing below demands that the
    // failed call takes them and the script away again.
    fs::create_directory(base + "-s1-e1.csv");  // the third data file cannot be opened
    try {
        writeGnuplot(smallResult(), base);
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(std::string{e.what()}.rfind("Failed to write to " + base + "-s1-e1.csv", 0), 0u) << e.what();
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"out-s1-e1.csv"})) << "only the obstacle is left";
}

TEST_F(PlotFiles, ABaseNameWithALineBreakIsRefused)
{
    // The base stands inside one-line quoted strings of the script, which a line break would
    // split.
    EXPECT_THROW(writeGnuplot(smallResult(), (dir / "a\nb").string()), std::invalid_argument);
    EXPECT_TRUE(files().empty());
}

}  // namespace
