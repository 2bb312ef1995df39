// Expectation and simulate queries through the real verifier on models whose
// answers are known by hand: extremes of deterministic runs exactly, the mean
// of a uniform delay inside its Student interval (fixed seed) and consistent
// with the run count (any seed), trajectories checked against the model's
// dynamics point by point, the counts of the filtered form, the log files and
// the errors at their query.
#include "data_queries.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace e2e_simulation {
namespace {

using e2e::fileText;
using e2e::runProgram;

const std::string simulationData = ZORVEL_TEST_DATA;

using Outcome = e2e::ProgramResult;

/// Runs the verifier in a fresh folder of its own (simulations write their
/// logs into the working folder), which stays for the test to read.
class InFolder
{
public:
    InFolder()
    {
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = std::filesystem::path{testing::TempDir()} / ("sim_" + name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(previous); }

    std::filesystem::path folder;

private:
    std::filesystem::path previous;
};

Outcome verify(const std::string& model, const std::string& queries, std::vector<std::string> options = {})
{
    return e2e::verifyTestData("sim", model, queries, options);
}

std::vector<std::string> results(const std::string& report)
{
    std::vector<std::string> found;
    std::istringstream in{report};
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(" -- Result: ", 0) == 0) {
            found.push_back(line.substr(12));
        }
    }
    return found;
}

TEST(Expectation, ExtremesOfDeterministicRunsAreExact)
{
    // x is bounded by the invariants (3 in a, 1 in b); n is 0 until time 3, then 2.
    const Outcome run = verify("smc_expect.xta",
                               "E[<=10; 20](max: x)\nE[<=2; 20](max: x)\nE[<=10; 20](max: n)\n"
                               "E[<=2; 20](max: n)\nE[<=10; 20](min: n)\nE[#<=1; 7](max: n)\n"
                               "E[#<=3; 7](max: x)\nE[<=10; 5](max: 1.5*n)\nE[<=10; 1](max: x)\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> expected{
        "(20 runs) E(max) = \u2248 3", "(20 runs) E(max) = \u2248 2",
        "(20 runs) E(max) = \u2248 2", "(20 runs) E(max) = \u2248 0",
        "(20 runs) E(min) = \u2248 0", "(7 runs) E(max) = \u2248 2",
        "(7 runs) E(max) = \u2248 3",  "(5 runs) E(max) = \u2248 3",
        "(1 runs) E(max) = \u2248 3",
    };
    EXPECT_EQ(results(run.out), expected) << run.out;
}

TEST(Expectation, TheStudentIntervalContainsTheExactMean)
{
    const std::regex pattern{R"(^\((\d+) runs\) E\(max\) = ([0-9.e-]+) ± ([0-9.e-]+) \(95% CI\)$)"};
    for (const char* seed : {"7", "9", "10"}) {
        SCOPED_TRACE(seed);
        const Outcome run = verify("smc_expect_uniform.xta", "E[<=10; 400](max: d)\n", {"-r", seed});
        EXPECT_EQ(run.status, 0) << run.err;
        const auto found = results(run.out);
        ASSERT_EQ(found.size(), 1u) << run.out;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(found[0], match, pattern)) << found[0];
        EXPECT_EQ(match[1], "400");
        const double mean = std::stod(match[2]);
        const double half = std::stod(match[3]);
        // The interval's width is that of 400 values of standard deviation
        // 1.155 (t·s/√n ≈ 0.114) for any seed; its centre lies within two
        // half-widths of the mean 2 (about four standard errors) whatever
        // the seed, so the test does not hang on one seed's draws.
        EXPECT_LE(std::fabs(mean - 2.0), 2 * half);
        EXPECT_GT(half, 0.09);
        EXPECT_LT(half, 0.14);
    }
}

TEST(Expectation, AFixedSeedGivesTheSameReport)
{
    const std::string queries = "E[<=10; 50](max: d)\nE[<=10; 50](min: d)\n";
    const Outcome first = verify("smc_expect_uniform.xta", queries, {"-r", "99"});
    const Outcome second = verify("smc_expect_uniform.xta", queries, {"-r", "99"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, second.out);
    // The minimum of d is its initial 0 in every run.
    EXPECT_NE(first.out.find("(50 runs) E(min) = \u2248 0\n"), std::string::npos) << first.out;
}

TEST(Expectation, ErrorsAreReportedAtTheirQuery)
{
    struct Case
    {
        const char* query;
        const char* message;
    };
    const Case cases[] = {
        {"E[<=10; 0](max: d)", "Please specify a positive number of runs"},
        {"E[<=10; 5](max: sqrt(d - 1))", "Sqrt of negative number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Outcome run = verify("smc_expect_uniform.xta", std::string{c.query} + "\nE[<=10; 5](min: d)\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(std::string{"[error] "} + c.message), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("(5 runs) E(min) = \u2248 0\n"), std::string::npos) << run.out;
    }
}

using Points = std::vector<std::pair<double, double>>;

/// The trajectories of every series of the report, by series name, in order.
std::vector<std::pair<std::string, std::vector<Points>>> trajectories(const std::string& report)
{
    std::vector<std::pair<std::string, std::vector<Points>>> found;
    std::istringstream in{report};
    const std::regex run{R"(^\[(\d+)\]:(.*)$)"};
    const std::regex point{R"( \(([^,]+),([^)]+)\))"};
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_match(line, match, run)) {
            if (found.empty()) {
                ADD_FAILURE() << "a trajectory before its series: " << line;
                continue;
            }
            Points points;
            const std::string rest = match[2];
            for (auto it = std::sregex_iterator(rest.begin(), rest.end(), point); it != std::sregex_iterator(); ++it) {
                points.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
            }
            EXPECT_EQ(std::stoul(match[1]), found.back().second.size()) << line;
            found.back().second.push_back(points);
        } else if (!line.empty() && line.back() == ':' && line.rfind(" -- ", 0) != 0) {
            found.push_back({line.substr(0, line.size() - 1), {}});
        }
    }
    return found;
}


TEST(Simulate, DeterministicTrajectoriesArePrintedExactly)
{
    // x rises to 3 and is reset then and at 4 and 5; n steps to 2, 3, 4 there.
    // The run ends with a last step of 2e-6 past the bound; the trajectories
    // end at the bound, with the values there (x is 0 from its reset at 5).
    const std::string x = "[0]: (0,0) (3,3) (3,0) (4,1) (4,0) (5,1) (5,0)\n";
    const std::string n = "[0]: (0,0) (3,0) (3,2) (4,2) (4,3) (5,3) (5,4)\n";
    for (const char* seed : {"1", "2"}) {
        const Outcome run = verify("smc_simulate.xta", "simulate[<=5; 2]{x, n}\nsimulate[#<=3]{x, n}\n", {"-r", seed});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("x:\n" + x + "[1]" + x.substr(3) + "n:\n" + n + "[1]" + n.substr(3)),
                  std::string::npos)
            << run.out;
        // Step bounds: the time of a point is the number of transitions taken.
        EXPECT_NE(run.out.find("x:\n[0]: (0,0) (0,3) (1,0) (1,1) (2,0) (2,1) (3,0)\n"
                               "n:\n[0]: (0,0) (1,0) (1,2) (2,2) (2,3) (3,3) (3,4)\n"),
                  std::string::npos)
            << run.out;
    }
}

TEST(Simulate, AClockConditionChangesAtItsCrossing)
{
    // x > 0.5 turns true where x passes 0.5 (at 0.5, 3.5 and 4.5) and false
    // at the resets.
    const Outcome run = verify("smc_simulate.xta", "simulate[<=5]{x > 0.5}\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const auto found = trajectories(run.out);
    ASSERT_EQ(found.size(), 1u) << run.out;
    ASSERT_EQ(found[0].second.size(), 1u);
    const Points& points = found[0].second[0];
    std::vector<double> rises;
    std::vector<double> falls;
    for (std::size_t i = 1; i < points.size(); ++i) {
        EXPECT_TRUE(points[i].second == 0 || points[i].second == 1);
        EXPECT_GE(points[i].first, points[i - 1].first);
        if (points[i].second != points[i - 1].second) {
            // A vertical step, or one the thinning bent within its tolerance (bound / resolution).
            EXPECT_LE(points[i].first - points[i - 1].first, 5.0 / 4000);
            (points[i].second == 1 ? rises : falls).push_back(points[i].first);
        }
    }
    ASSERT_EQ(rises.size(), 3u) << run.out;
    ASSERT_EQ(falls.size(), 3u) << run.out;
    for (std::size_t i = 0; i < 3; ++i) {
        const double crossing = std::vector<double>{0.5, 3.5, 4.5}[i];
        EXPECT_EQ(rises[i], crossing);
    }
    EXPECT_EQ(falls[0], 3);
    EXPECT_EQ(falls[1], 4);
    EXPECT_EQ(falls[2], 5);
    EXPECT_EQ(points.back().second, 0);
}

TEST(Simulate, SampledValuesFollowTheDynamics)
{
    // d keeps the time T of the move out of a (uniform on [0, 4]), P.b turns
    // true then; x is never reset.
    for (const char* seed : {"3", "4"}) {
        SCOPED_TRACE(seed);
        const Outcome run = verify("smc_expect_uniform.xta", "simulate[<=6; 20]{x, d, P.b}\n", {"-r", seed});
        EXPECT_EQ(run.status, 0) << run.err;
        const auto found = trajectories(run.out);
        ASSERT_EQ(found.size(), 3u) << run.out;
        EXPECT_EQ(found[0].first, "x");
        EXPECT_EQ(found[1].first, "d");
        EXPECT_EQ(found[2].first, "P.b");
        ASSERT_EQ(found[0].second.size(), 20u);
        ASSERT_EQ(found[1].second.size(), 20u);
        ASSERT_EQ(found[2].second.size(), 20u);
        double sum = 0;
        for (std::size_t k = 0; k < 20; ++k) {
            EXPECT_EQ(found[0].second[k], (Points{{0, 0}, {6, 6}}));
            const Points& d = found[1].second[k];
            ASSERT_EQ(d.size(), 4u);
            const double t = d[1].first;
            EXPECT_GE(t, 0);
            EXPECT_LE(t, 4);
            EXPECT_EQ(d, (Points{{0, 0}, {t, 0}, {t, t}, {6, t}}));
            EXPECT_EQ(found[2].second[k], (Points{{0, 0}, {t, 0}, {t, 1}, {6, 1}}));
            sum += t;
        }
        // Twenty different draws, not one repeated.
        EXPECT_NE(found[1].second[0], found[1].second[1]);
        EXPECT_GT(sum / 20, 1.0);
        EXPECT_LT(sum / 20, 3.0);
    }
}

TEST(Simulate, StepBoundedTimesCountTransitions)
{
    // One transition, then nothing can move: the run ends at step 1 without
    // sampling the endless delay.
    const Outcome run = verify("smc_expect_uniform.xta", "simulate[#<=4; 5]{x, d}\n", {"-r", "5"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto found = trajectories(run.out);
    ASSERT_EQ(found.size(), 2u) << run.out;
    for (std::size_t k = 0; k < 5; ++k) {
        const Points& x = found[0].second[k];
        ASSERT_EQ(x.size(), 3u) << run.out;
        const double t = x[1].second;
        EXPECT_EQ(x, (Points{{0, 0}, {0, t}, {1, t}}));
        EXPECT_EQ(found[1].second[k], (Points{{0, 0}, {1, 0}, {1, t}}));
    }
}

TEST(Simulate, TheFilteredFormCountsItsTries)
{
    const Outcome run = verify("smc_expect_uniform.xta",
                               "simulate[<=6; 50]{d} : 5 : d >= 2\n"
                               "simulate[<=6; 10]{d} : 3 : d > 5\n"
                               "simulate[<=6; 10]{d} : 3 : P.a\n"
                               "simulate[<=6; 8]{d} : 0 : d >= 2\n",
                               {"-r", "6"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto texts = results(run.out);
    ASSERT_EQ(texts.size(), 4u) << run.out;
    const auto found = trajectories(run.out);
    ASSERT_EQ(found.size(), 4u) << run.out;

    // Five accepted runs, each ended by the predicate at the move (d = T >= 2).
    std::smatch match;
    const std::regex five{R"(Tried (\d+) runs in total and found 5 accepting runs\.)"};
    ASSERT_TRUE(std::regex_match(texts[0], match, five))
        << texts[0];
    EXPECT_GE(std::stoi(match[1]), 5);
    EXPECT_LE(std::stoi(match[1]), 50);
    ASSERT_EQ(found[0].second.size(), 5u);
    for (const Points& d : found[0].second) {
        ASSERT_EQ(d.size(), 3u);
        const double t = d[2].first;
        EXPECT_GE(t, 2);
        EXPECT_EQ(d, (Points{{0, 0}, {t, 0}, {t, t}}));
    }

    // No run meets the predicate: all ten are tried, the last one is kept.
    EXPECT_EQ(texts[1], "Tried 10 runs in total and found 0 accepting runs.");
    EXPECT_NE(run.out.find(" -- Formula is NOT satisfied.\n -- Result: Tried 10 runs"), std::string::npos) << run.out;
    ASSERT_EQ(found[1].second.size(), 1u);
    EXPECT_EQ(found[1].second[0].size(), 4u);
    EXPECT_EQ(found[1].second[0].back().first, 6);

    // The predicate holds at the start: nothing is simulated, and no made-up point is kept.
    EXPECT_EQ(texts[2], "Tried 3 runs in total and found 3 accepting runs.");
    EXPECT_EQ(found[2].second, (std::vector<Points>(3)));
    EXPECT_EQ(run.out.find("nan"), std::string::npos) << run.out;

    // Without an acceptance limit every run is tried.
    const std::regex eight{R"(Tried 8 runs in total and found (\d) accepting runs\.)"};
    ASSERT_TRUE(std::regex_match(texts[3], match, eight))
        << texts[3];
}

TEST(Simulate, LogsAreWrittenOnlyWhenAsked)
{
    const InFolder here;
    const std::string queries = "simulate[<=5; 2]{x, n}\n";
    Outcome run = verify("smc_simulate.xta", queries);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(here.folder));

    // Rows every time unit, by linear interpolation, with values just before
    // the transitions at 3, 4 and 5; the first row once per query.
    run = verify("smc_simulate.xta", queries, {"--sampling-time", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string rows = "1 1 0\n2 2 0\n3 3 0\n4 1 2\n5 1 3\n";
    EXPECT_EQ(fileText(here.folder / "sampling.log"), "0 0 0\n" + rows + rows);
    EXPECT_FALSE(std::filesystem::exists(here.folder / "simulation_tail.log"));

    setenv("ZORVEL_DUMP_STATE", "1", 1);
    run = verify("smc_simulate.xta", queries);
    unsetenv("ZORVEL_DUMP_STATE");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fileText(here.folder / "simulation_tail.log"), " 5 0 5 4\n 5 0 5 4\n");
}

TEST(Simulate, AnUnwritableLogIsAnErrorAtItsQuery)
{
    const InFolder here;
    // The working folder is gone: no file can be made in it.
    std::filesystem::remove_all(here.folder);
    const Outcome run =
        verify("smc_simulate.xta", "simulate[<=5; 2]{x}\nE[<=5; 3](max: x)\n", {"--sampling-time", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("::1:1: [error] Failed to write to sampling.log: No such file or directory"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find(" -- Aborted."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("x:"), std::string::npos) << "an aborted query prints no trajectories";
    EXPECT_NE(run.out.find("(3 runs) E(max) = \u2248 3\n"), std::string::npos) << run.out;
}

TEST(Simulate, TheCsvFormatWritesAPlotAndOneFilePerTrajectory)
{
    const InFolder here;
    std::filesystem::copy_file(simulationData + "/smc_simulate.xta", here.folder / "m.xta");
    std::ofstream{here.folder / "m.q"} << "E<> P.b\nsimulate[<=5; 2]{x, n}\n";
    const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-O", "csv", "m.xta", "m.q"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("x:"), std::string::npos) << "no text dump";
    const std::string plot = fileText(here.folder / "m.xta-q2.plot");
    EXPECT_NE(plot.find("set output 'm.xta-q2.eps'\nset title 'Simulations (2)'\n"), std::string::npos) << plot;
    EXPECT_NE(plot.find("plot 'm.xta-q2-s0-e0.csv' with lines lc rgb '#"), std::string::npos) << plot;
    EXPECT_EQ(fileText(here.folder / "m.xta-q2-s0-e0.csv"),
              "# time,x\n0,0\n3,3\n3,0\n4,1\n4,0\n5,1\n5,0\n");
    EXPECT_EQ(fileText(here.folder / "m.xta-q2-s1-e1.csv"), "# time,n\n0,0\n3,0\n3,2\n4,2\n4,3\n5,3\n5,4\n");
    EXPECT_FALSE(std::filesystem::exists(here.folder / "m.xta-q1.plot")) << "a query without series writes none";
}

// Runs beyond what every simulation output may hold are left out of the plot
// files, and the run says so.
TEST(Simulate, ThePlotFilesHoldNoMoreThanTheOutputLimits)
{
    const InFolder here;
    std::ofstream{here.folder / "m.xta"} << "clock x; process P() { state a; init a; } system P;\n";
    std::ofstream{here.folder / "m.q"} << "simulate[<=1; 10002]{x}\n";
    const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-O", "csv", "m.xta", "m.q"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(" -- Formula is satisfied.\n -- Left out of the plot files: runs 10000 to 10001 (they hold "
                           "at most 10000 trajectories and 1000000 points).\n"),
              std::string::npos)
        << run.out;
    std::size_t dataFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator{here.folder}) {
        dataFiles += entry.path().extension() == ".csv" ? 1 : 0;
    }
    EXPECT_EQ(dataFiles, 10000u);
    EXPECT_TRUE(std::filesystem::exists(here.folder / "m.xta-q1-s9999-e0.csv"));
    EXPECT_EQ(fileText(here.folder / "m.xta-q1-s9999-e0.csv"), "# time,x\n0,0\n1,1\n");
    const std::string plot = fileText(here.folder / "m.xta-q1.plot");
    EXPECT_EQ(plot.rfind("# Left out of these files: runs 10000 to 10001 (plot files hold at most 10000 trajectories "
                         "and 1000000 points).\nset terminal epscairo\n",
                         0),
              0u)
        << plot.substr(0, 300);
    EXPECT_NE(plot.find("set title 'Simulations (10002)'\n"), std::string::npos);
    EXPECT_EQ(plot.find("-s10000-"), std::string::npos);
}

TEST(Simulate, EachDynamicInstanceGetsASeriesOfItsOwn)
{
    // The instance's series starts when it is first seen (time 1) and ends
    // when it exits (time 3); the iterating series itself holds no points.
    const Outcome run = verify("smc_dynamic.xta", "simulate[<=5; 2]{numOf(D), foreach (d : D) (d.v)}\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const auto found = trajectories(run.out);
    ASSERT_EQ(found.size(), 4u) << run.out;
    const Points count{{0, 0}, {1, 0}, {1, 1}, {3, 1}, {3, 0}, {5, 0}};
    EXPECT_EQ(found[0].second, (std::vector<Points>{count, count}));
    EXPECT_EQ(found[1].second, (std::vector<Points>(2)));
    // Every run spawns an instance of its own, in run order.
    const Points v{{1, 0}, {2, 0}, {2, 2}, {3, 2}};
    EXPECT_EQ(found[2].first, "d.v");
    EXPECT_EQ(found[2].second, (std::vector<Points>{v, {}}));
    EXPECT_EQ(found[3].first, "d.v");
    EXPECT_EQ(found[3].second, (std::vector<Points>{{}, v}));
}

TEST(Simulate, RecordAssignmentsKeepTheirDoubleFields)
{
    const Outcome run = verify("smc_records.xta", "simulate[<=3; 1]{r2.b, rs[0].b, r3.b, r4.b, r2.a, rs[0].a, same}\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const auto found = trajectories(run.out);
    ASSERT_EQ(found.size(), 7u) << run.out;
    const auto steps = [](double before, double after) {
        return std::vector<Points>{{{0, before}, {1, before}, {1, after}, {3, after}}};
    };
    EXPECT_EQ(found[0].second, steps(0, 2.5));
    EXPECT_EQ(found[1].second, steps(4.25, 6.75));
    EXPECT_EQ(found[2].second, steps(0, 6.75));
    EXPECT_EQ(found[3].second, steps(0, 2.5));
    EXPECT_EQ(found[4].second, steps(0, 1));
    EXPECT_EQ(found[5].second, steps(3, 5));
    EXPECT_EQ(found[6].second, (std::vector<Points>{{{0, -1}, {2, -1}, {2, 3}, {3, 3}}}));
}

TEST(Simulate, SumsOverDynamicProcessesAreValuesOfEveryQueryKind)
{
    // In every run one instance of D holds v = 2 from time 2 to 3; the sum
    // over the live instances is 2 then and 0 otherwise. The body of a sum is
    // one operand with its postfixes, with or without parentheses.
    const Outcome run = verify("smc_dynamic.xta",
                               "E[<=5; 3](max: sum (d : D) (d.v))\nE[<=5; 3](max: sum (d : D) d.v)\n"
                               "E[<=5; 3](max: (sum (d : D) d.v) == 2)\nE[<=5; 3](min: sum (d : D) d.v)\n"
                               "Pr[<=5](<> (sum (d : D) d.v) == 2)\nPr[<=5](<> sum (d : D) d.v + 1 == 3)\n"
                               "simulate[<=5; 1]{foreach (d : D) d.v}\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> found = results(run.out);
    ASSERT_EQ(found.size(), 6u) << run.out;
    EXPECT_EQ(found[0], "(3 runs) E(max) = \u2248 2");
    EXPECT_EQ(found[1], "(3 runs) E(max) = \u2248 2");
    EXPECT_EQ(found[2], "(3 runs) E(max) = \u2248 1");
    EXPECT_EQ(found[3], "(3 runs) E(min) = \u2248 0");
    for (const std::size_t k : {4u, 5u}) {
        EXPECT_EQ(found[k].rfind("(72/72 runs) ", 0), 0u) << found[k];
    }
    const auto series = trajectories(run.out);
    ASSERT_EQ(series.size(), 2u) << run.out;
    EXPECT_EQ(series[1].first, "d.v");
    EXPECT_EQ(series[1].second, (std::vector<Points>{{{1, 0}, {2, 0}, {2, 2}, {3, 2}}}));
}

TEST(Simulate, SumsOfInstanceClocksAreValuesOfEveryQueryKind)
{
    // The instance's clock c runs from 0 at time 1 to 2 at time 3, when it exits.
    const Outcome run = verify("smc_dynamic.xta",
                               "E[<=5; 3](max: sum (d : D) (d.c))\nPr[<=5](<> sum (d : D) (d.c) > 1.5)\n"
                               "Pr[<=5](<> sum (d : D) (d.c) > 2.5)\nsimulate[<=5; 1]{sum (d : D) (d.c)}\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> found = results(run.out);
    ASSERT_EQ(found.size(), 3u) << run.out;
    EXPECT_EQ(found[0], "(3 runs) E(max) = \u2248 2");
    EXPECT_EQ(found[1].rfind("(72/72 runs) ", 0), 0u) << found[1];
    EXPECT_EQ(found[2].rfind("(0/72 runs) ", 0), 0u) << found[2];
    const auto series = trajectories(run.out);
    ASSERT_EQ(series.size(), 1u) << run.out;
    EXPECT_EQ(series[0].second, (std::vector<Points>{{{0, 0}, {1, 0}, {3, 2}, {3, 0}, {5, 0}}}));
}

// A dense oracle: every point simulate prints for a clock whose rate reads
// clocks is the closed form's at its time, within a tolerance set by the
// step -D (the fifth-order step's error over [0, 3]); the points come every
// -D (the printing leaves out only points in line with their neighbours), so
// that the line through them stays within D^2 / 8 of the curve (its second
// derivative is at most 1). In smc_oscillator.xta u = sin t,
// w = 1 - cos t and y = e^-t up to the move at T (uniform on [2, 3], where
// P.b turns 1); they keep their values from there on.
TEST(Simulate, IntegratedTrajectoriesFollowTheClosedFormAtEveryPoint)
{
    const struct
    {
        const char* step;
        double tolerance;
    } steps[] = {{"0.01", 1e-9}, {"0.1", 1e-7}, {"0.5", 2e-4}};
    for (const auto& c : steps) {
        for (const char* seed : {"1", "2", "3"}) {
            SCOPED_TRACE(std::string{"-D "} + c.step + " seed " + seed);
            const Outcome run = verify("smc_oscillator.xta", "simulate[<=4; 2]{u, w, y, P.b}\n", {"-D", c.step, "-r", seed});
            EXPECT_EQ(run.status, 0) << run.err;
            const auto found = trajectories(run.out);
            ASSERT_EQ(found.size(), 4u) << run.out;
            const double step = std::stod(c.step);
            for (std::size_t k = 0; k < 2; ++k) {
                ASSERT_EQ(found[3].second.size(), 2u) << run.out;
                const Points& moved = found[3].second[k];
                ASSERT_EQ(moved.size(), 4u) << run.out;
                const double t = moved[1].first;
                EXPECT_GE(t, 2);
                EXPECT_LE(t, 3);
                const std::function<double(double)> closed[] = {
                    [](double s) { return std::sin(s); }, [](double s) { return 1 - std::cos(s); },
                    [](double s) { return std::exp(-s); }};
                for (std::size_t i = 0; i < 3; ++i) {
                    SCOPED_TRACE(found[i].first);
                    ASSERT_EQ(found[i].second.size(), 2u);
                    const Points& points = found[i].second[k];
                    ASSERT_GE(points.size(), 3u);
                    EXPECT_EQ(points.back().first, 4);
                    std::size_t before = 0;
                    for (std::size_t p = 0; p < points.size(); ++p) {
                        const auto [time, value] = points[p];
                        EXPECT_NEAR(value, closed[i](std::min(time, t)), c.tolerance) << "at " << time;
                        before += time <= t ? 1 : 0;
                        if (p > 0 && time <= t) {
                            const double middle = (time + points[p - 1].first) / 2;
                            EXPECT_NEAR((value + points[p - 1].second) / 2, closed[i](middle),
                                        step * step / 8 + c.tolerance + 1e-7)
                                << "at " << middle;
                        }
                    }
                    EXPECT_GE(static_cast<double>(before), 0.9 * t / step);
                }
                for (const auto& [time, value] : found[0].second[k]) {
                    EXPECT_LE(value, 1.0) << "at " << time;
                }
            }
        }
    }
}

// The same for the clocks of dynamic instances: D(n) has y = n (1 - e^-t)
// from its spawn at 0 to its exit.
TEST(Simulate, IntegratedClocksOfInstancesFollowTheClosedFormAtEveryPoint)
{
    for (const char* seed : {"1", "2", "3"}) {
        SCOPED_TRACE(std::string{"seed "} + seed);
        const Outcome run = verify("smc_dynamic_ode.xta", "simulate[<=3; 1]{foreach (d : D) d.y}\n", {"-r", seed});
        EXPECT_EQ(run.status, 0) << run.err;
        const auto found = trajectories(run.out);
        // The foreach series, then one per instance.
        ASSERT_EQ(found.size(), 3u) << run.out;
        std::vector<double> seen;
        for (std::size_t i = 1; i < 3; ++i) {
            ASSERT_EQ(found[i].second.size(), 1u) << run.out;
            const Points& points = found[i].second[0];
            ASSERT_GE(points.size(), 2u) << run.out;
            const double n = std::round(points[1].second / (1 - std::exp(-points[1].first)));
            seen.push_back(n);
            for (std::size_t p = 0; p < points.size(); ++p) {
                const auto [time, value] = points[p];
                EXPECT_NEAR(value, n * (1 - std::exp(-time)), 1e-9) << "at " << time;
                if (p > 0) {
                    EXPECT_LE(time - points[p - 1].first, 0.01 * (1 + 1e-9)) << "at " << time;
                }
            }
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<double>{1, 2}));
    }
}

TEST(Simulate, AnInterruptAbortsTheQueryAndTheNextOneRuns)
{
    // Far more runs than can be made before the interrupt. An interrupted
    // query is aborted like any other: no trajectories, no estimate, the
    // interruption at its line, status 1; the next query runs. (The server
    // shows the runs made so far, under its interrupted status.)
    for (const char* query : {"simulate[<=10; 100000000]{n}", "simulate[<=10; 100000000]{n} : 0 : n > 200",
                              "E[<=10; 100000000](max: n)"}) {
        SCOPED_TRACE(query);
        const std::string file = testing::TempDir() + "sim_interrupt.q";
        std::ofstream{file} << query << "\nE<> P.b\n";
        const auto run = e2e::runProgramSignalled(60, ZORVEL_VERIFIER, {"-q", simulationData + "/smc_simulate.xta", file},
                                                  SIGINT, "Verifying formula 1");
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, file + "::1:1: [error] Interrupted by the user.\n");
        EXPECT_NE(run.out.find(" -- Aborted.\n"), std::string::npos) << run.out.substr(0, 2000);
        EXPECT_NE(run.out.find("Verifying formula 2 at " + file + ":2\n -- Formula is satisfied."),
                  std::string::npos)
            << run.out.substr(0, 2000);
        EXPECT_EQ(run.out.find("n:\n"), std::string::npos) << run.out.substr(0, 2000);
        EXPECT_EQ(run.out.find(" -- Result:"), std::string::npos) << run.out.substr(0, 2000);
    }
}

}  // namespace
}  // namespace e2e_simulation
