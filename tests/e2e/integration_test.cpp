// Clocks whose rates read clocks, through the real verifier, against their
// closed forms: the values that expectations, estimates and MITL formulas see
// at events and along delays, at several seeds, whether or not the query
// reads a clock (steps of -D where it does, grown under --truncation-error
// where it does not), and what the two options change.
#include "data_queries.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace e2e_integration {
namespace {

e2e::ProgramResult verify(const std::string& model, const std::string& queries, std::vector<std::string> options = {})
{
    return e2e::verifyTestData("integration", model, queries, options);
}

/// The values of the expectations of a report, in order: "≈ v", or the
/// mean of "m ± h".
std::vector<double> expectations(const std::string& report)
{
    std::vector<double> found;
    const std::regex pattern{R"(E\((?:max|min)\) = (?:\xe2\x89\x88 )?([-0-9.e+]+))"};
    for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.push_back(std::stod((*it)[1]));
    }
    return found;
}

/// The interval "m ± h" or the value "≈ v" (as [v, v]) of each expectation.
std::vector<std::pair<double, double>> expectationIntervals(const std::string& report)
{
    std::vector<std::pair<double, double>> found;
    const std::regex pattern{R"(E\((?:max|min)\) = (?:\xe2\x89\x88 ([-0-9.e+]+)|([-0-9.e+]+) \xc2\xb1 ([0-9.e+-]+)))"};
    for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m[1].matched) {
            found.emplace_back(std::stod(m[1]), std::stod(m[1]));
        } else {
            found.emplace_back(std::stod(m[2]) - std::stod(m[3]), std::stod(m[2]) + std::stod(m[3]));
        }
    }
    return found;
}

/// The success counts of the probability estimates of a report, in order.
std::vector<std::pair<uint64_t, uint64_t>> successes(const std::string& report)
{
    std::vector<std::pair<uint64_t, uint64_t>> found;
    const std::regex pattern{R"(\((\d+)/(\d+) runs\) Pr)"};
    for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.emplace_back(std::stoull((*it)[1]), std::stoull((*it)[2]));
    }
    return found;
}

struct ValueCase
{
    const char* model;
    const char* query;
    const char* step;  ///< -D
    double exact;
};

// Every run of these models is the same: the printed value (six digits) is
// the closed form's.
TEST(Integration, ExpectationsOfDeterministicRunsMeetTheClosedForm)
{
    const ValueCase cases[] = {
        // A clock cell chosen by a variable: x[1] = 1 - e^-t.
        {"smc_clock_cell.xta", "E[<=2; 3](max: x[1])", "0.01", 1 - std::exp(-2.0)},
        {"smc_clock_cell.xta", "E[<=1; 3](min: -x[1])", "0.01", std::exp(-1.0) - 1},
        // The bound cuts the step from 1.8 to 2.1: the part taken has its own slopes.
        {"smc_clock_cell.xta", "E[<=2; 3](max: x[1])", "0.3", 1 - std::exp(-2.0)},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string{c.model} + ": " + c.query + " -D " + c.step);
        const auto run = verify(c.model, std::string{c.query} + "\n", {"-D", c.step, "-r", "3"});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<double> found = expectations(run.out);
        ASSERT_EQ(found.size(), 1u) << run.out;
        EXPECT_NEAR(found[0], c.exact, 1e-6 * std::fabs(c.exact)) << run.out;
    }
}

// In smc_oscillator.xta every run keeps sin T, e^-T and T at its random
// event T: each query below reads no clock, so the integrator's steps grow
// from -D under the default --truncation-error; the values it keeps are the
// closed form's within 1e-7 in every run of every seed.
TEST(Integration, ValuesKeptAtEventsMeetTheClosedFormAtEverySeed)
{
    const std::string queries = "E[<=4; 50](max: fabs(uAt - sin(tAt)))\n"
                                "E[<=4; 50](max: fabs(yAt - exp(-tAt)))\n"
                                "Pr[<=4](<> P.b && fabs(uAt - sin(tAt)) > 1e-7)\n"
                                "Pr(<>[0,4] (P.b && fabs(yAt - exp(-tAt)) > 1e-7))\n"
                                "E[<=4; 400](max: uAt)\n";
    for (const char* seed : {"1", "2", "3", "4"}) {
        SCOPED_TRACE(std::string{"seed "} + seed);
        const auto run = verify("smc_oscillator.xta", queries, {"-a", "0.001", "-r", seed});
        EXPECT_EQ(run.status, 0) << run.err;
        const auto values = expectationIntervals(run.out);
        ASSERT_EQ(values.size(), 3u) << run.out;
        EXPECT_LT(values[0].second, 1e-7) << run.out;
        EXPECT_LT(values[1].second, 1e-7) << run.out;
        // E[sin T] for T uniform on [2, 3], at 99.9%.
        const double mean = std::cos(2.0) - std::cos(3.0);
        EXPECT_LE(values[2].first, mean) << run.out;
        EXPECT_GE(values[2].second, mean) << run.out;
        const auto counts = successes(run.out);
        ASSERT_EQ(counts.size(), 2u) << run.out;
        for (const auto& [met, runs] : counts) {
            EXPECT_EQ(met, 0u) << run.out;
            EXPECT_GT(runs, 0u) << run.out;
        }
    }
}

// h' == -h for one time unit: v = e^-1 at six digits whatever -D is up to
// 0.1 (-D is also the shortest step, so a long one bounds the accuracy); a
// looser --truncation-error lets the steps grow and the value drift.
TEST(Integration, TheTruncationErrorSetsTheAccuracyOfValuesAtEvents)
{
    for (const char* step : {"0.001", "0.01", "0.1"}) {
        for (const char* seed : {"1", "2"}) {
            SCOPED_TRACE(std::string{"-D "} + step + " seed " + seed);
            const auto run = verify("smc_decay.xta", "E[<=2; 10](max: v)\n", {"-D", step, "-r", seed});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find("(10 runs) E(max) = \xe2\x89\x88 0.367879\n"), std::string::npos) << run.out;
        }
    }
    const auto loose = verify("smc_oscillator.xta", "E[<=4; 20](max: fabs(uAt - sin(tAt)))\n",
                              {"--truncation-error", "0.01", "-r", "1"});
    EXPECT_EQ(loose.status, 0) << loose.err;
    const auto values = expectationIntervals(loose.out);
    ASSERT_EQ(values.size(), 1u) << loose.out;
    EXPECT_GT(values[0].first, 1e-5) << loose.out;
}

}  // namespace
}  // namespace e2e_integration
