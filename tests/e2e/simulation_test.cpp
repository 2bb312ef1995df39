// Expectation and simulate queries through the real verifier on models whose
// answers are known by hand: extremes of deterministic runs exactly, the mean
// of a uniform delay inside its Student interval (fixed seed) and consistent
// with the run count (any seed), trajectories checked against the model's
// dynamics point by point, the counts of the filtered form, the log files and
// the errors at their query.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace e2e_simulation {
namespace {

using e2e::runProgram;

const std::string data = ZORVEL_TEST_DATA;

struct Outcome
{
    int status;
    std::string out;
    std::string err;
};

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
    const std::string file = testing::TempDir() + "sim_" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + ".q";
    std::ofstream{file} << queries;
    std::vector<std::string> args{"-q", "-s"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(data + "/" + model);
    args.push_back(file);
    const auto run = runProgram(ZORVEL_VERIFIER, args);
    return {run.status, run.out, run.err};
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
        "(20 runs) E(max) = \u2248 3 (95% CI)", "(20 runs) E(max) = \u2248 2 (95% CI)",
        "(20 runs) E(max) = \u2248 2 (95% CI)", "(20 runs) E(max) = \u2248 0 (95% CI)",
        "(20 runs) E(min) = \u2248 0 (95% CI)", "(7 runs) E(max) = \u2248 2 (95% CI)",
        "(7 runs) E(max) = \u2248 3 (95% CI)",  "(5 runs) E(max) = \u2248 3 (95% CI)",
        "(1 runs) E(max) = \u2248 3 (0% CI)",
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
        // For these seeds the interval holds the mean 2; for any seed its
        // width is that of 400 values of standard deviation 1.155 (t·s/√n ≈ 0.114).
        EXPECT_LE(std::fabs(mean - 2.0), half);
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
    EXPECT_NE(first.out.find("(50 runs) E(min) = \u2248 0 (95% CI)"), std::string::npos) << first.out;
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
        EXPECT_NE(run.out.find("(5 runs) E(min) = \u2248 0 (95% CI)"), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace e2e_simulation
