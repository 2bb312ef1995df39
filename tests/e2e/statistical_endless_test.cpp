// Step-bounded runs whose last delay has no end while clocks are integrated,
// through the real verifier: the delay is followed until the clocks the rates
// read stand still, so goals met late in it are found, goals never met end
// the run at once, the supremum of a value counts, and clocks that never
// settle end the query with an error at it. Time-bounded runs of the same
// models keep their answers. Every answer is solved by hand; every run must
// end well within its time limit.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace e2e_endless {
namespace {

/// The verifier on a model of the test data, with a fixed seed, killed when
/// it has not ended after a minute.
e2e::ProgramResult verifyWithin(const std::string& model, const std::string& queries)
{
    const std::string file =
        testing::TempDir() + "endless_" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".q";
    std::ofstream{file} << queries;
    return e2e::runProgramWithin(60, ZORVEL_VERIFIER,
                                 {"-q", "-s", "-r", "7", std::string{ZORVEL_TEST_DATA} + "/" + model, file});
}

/// The lower and upper ends of the probability estimates of a report, in order.
std::vector<std::pair<double, double>> estimates(const std::string& report)
{
    std::vector<std::pair<double, double>> found;
    const std::regex pattern{R"(runs\) Pr\([^)]*\) in \[([0-9.e-]+),([0-9.e-]+)\] \(95% CI\))"};
    for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    }
    return found;
}

/// The mean of every expectation of a report, in order ("≈ v" or "v ± w").
std::vector<double> means(const std::string& report)
{
    std::vector<double> found;
    const std::regex pattern{"runs\\) E\\((?:max|min)\\) = (?:\u2248 )?([0-9.e-]+)"};
    for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.push_back(std::stod((*it)[1]));
    }
    return found;
}

struct Expected
{
    const char* query;
    double exact;
};

void expectEstimates(const char* model, const std::vector<Expected>& cases)
{
    std::string queries;
    for (const Expected& c : cases) {
        queries += std::string{c.query} + "\n";
    }
    const e2e::ProgramResult run = verifyWithin(model, queries);
    ASSERT_FALSE(run.timedOut) << run.out;
    EXPECT_EQ(run.status, 0) << run.err;
    const auto found = estimates(run.out);
    ASSERT_EQ(found.size(), cases.size()) << run.out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].query);
        EXPECT_LE(found[i].first, cases[i].exact);
        EXPECT_GE(found[i].second, cases[i].exact);
    }
}

TEST(EndlessDelay, GoalsAlongTheDelayAreFoundAndGoalsNeverMetEndTheRun)
{
    // y = 1 - e^-t: 0.5 at ln 2, 0.999 at ln 1000, never 2.
    expectEstimates("smc_endless.xta", {{"Pr[#<=3](<> y >= 0.5)", 1.0},
                                        {"Pr[#<=3](<> y >= 0.999)", 1.0},
                                        {"Pr[#<=3](<> y >= 2)", 0.0},
                                        {"Pr[#<=3]([] y < 0.999)", 0.0},
                                        {"Pr[#<=3]([] y < 2)", 1.0},
                                        {"Pr[<=1](<> y >= 0.5)", 1.0},
                                        {"Pr[<=10](<> y >= 0.999)", 1.0},
                                        {"Pr[<=6](<> y >= 0.999)", 0.0},
                                        {"Pr[<=10](<> y >= 2)", 0.0}});
    // z = (1 - e^-t) / 2 has no integer limit; Q's transition at t = ln 2
    // is the only one, so a run of one step ends there with y = 0.5.
    expectEstimates("smc_endless_race.xta", {{"Pr[#<=3](<> Q.d)", 1.0},
                                             {"Pr[#<=1](<> y >= 0.999)", 0.0},
                                             {"Pr[#<=2](<> y >= 0.999)", 1.0},
                                             {"Pr[#<=3](<> z >= 0.49)", 1.0},
                                             {"Pr[#<=3](<> z >= 0.6)", 0.0},
                                             {"Pr[#<=3](<> y >= 2)", 0.0}});
    // An invariant that bounds y far above its limit never ends the delay.
    expectEstimates("smc_endless_bounded.xta", {{"Pr[#<=3](<> y >= 0.499)", 1.0}, {"Pr[#<=3](<> y >= 0.6)", 0.0}});
}

TEST(EndlessDelay, TheExpectationOfAMaximumIsItsSupremumAlongTheDelay)
{
    // The supremum of y is 1 and that of z 0.5, never reached by the exact
    // solution; the numerical one stands still within rounding of them. A
    // one-step run ends at Q's move, just after y reaches 0.5 (the hybrid
    // guard is tested at the ends of integration steps); a time bound of 10
    // ends the run at 1 - e^-10.
    const e2e::ProgramResult run =
        verifyWithin("smc_endless_race.xta", "E[#<=3; 10](max: y)\nE[#<=3; 10](max: z)\nE[#<=1; 10](max: y)\n"
                                             "E[#<=3; 10](min: y)\nE[<=10; 10](max: y)\n");
    ASSERT_FALSE(run.timedOut) << run.out;
    EXPECT_EQ(run.status, 0) << run.err;
    const auto found = means(run.out);
    ASSERT_EQ(found.size(), 5u) << run.out;
    EXPECT_NEAR(found[0], 1.0, 1e-9);
    EXPECT_LE(found[0], 1.0);
    EXPECT_NEAR(found[1], 0.5, 1e-9);
    EXPECT_GE(found[2], 0.5);
    EXPECT_LE(found[2], 0.52);
    EXPECT_EQ(found[3], 0.0);
    EXPECT_NEAR(found[4], 1 - std::exp(-10.0), 1e-6);
}

TEST(EndlessDelay, ASimulationEndsAtTheLimitOfItsClocks)
{
    // Steps count transitions: the whole endless delay lies at step 0, so
    // the trajectory of y ends at its limit 1 there.
    const e2e::ProgramResult run = verifyWithin("smc_endless.xta", "simulate[#<=3; 1]{y}\n");
    ASSERT_FALSE(run.timedOut) << run.out;
    EXPECT_EQ(run.status, 0) << run.err;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.out, match, std::regex{R"(\ny:\n\[0\]:((?: \([^)]*\))+)\n)"})) << run.out;
    std::istringstream points{match[1].str()};
    double last = -1;
    for (std::string point; points >> point;) {
        const double step = std::stod(point.substr(1));
        const double value = std::stod(point.substr(point.find(',') + 1));
        EXPECT_EQ(step, 0.0) << point;
        EXPECT_GE(value, last) << point;
        EXPECT_LE(value, 1.0) << point;
        last = value;
    }
    EXPECT_NEAR(last, 1.0, 1e-9) << run.out;
}

TEST(EndlessDelay, ClocksThatNeverSettleEndTheQueryWithAnError)
{
    // w = 1 - cos t reaches 1.5 at t = 2π/3; u = sin t never reaches 2 and
    // the clocks never stand still, so that query cannot be decided.
    const e2e::ProgramResult run = verifyWithin("smc_endless_oscillator.xta",
                                                "Pr[#<=3](<> w >= 1.5)\nPr[#<=3](<> u >= 2)\nPr[<=10](<> u >= 2)\n");
    ASSERT_FALSE(run.timedOut) << run.out;
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(":2:1: [error] No process can move any more, and the clocks integrated along the endless "
                           "delay that follows do not settle within 100000 steps"),
              std::string::npos)
        << run.err;
    const auto found = estimates(run.out);
    ASSERT_EQ(found.size(), 2u) << run.out;
    EXPECT_GE(found[0].second, 1.0);
    EXPECT_LE(found[0].first, 1.0);
    EXPECT_EQ(found[1].first, 0.0);
}

}  // namespace
}  // namespace e2e_endless
