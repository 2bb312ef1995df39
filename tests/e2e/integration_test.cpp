// Clocks whose rates read clocks, through the real verifier, against their
// closed forms: values that expectations see in deterministic runs.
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

struct ValueCase
{
    const char* model;
    const char* query;
    double exact;
};

// Every run of these models is the same: the printed value (six digits) is
// the closed form's.
TEST(Integration, ExpectationsOfDeterministicRunsMeetTheClosedForm)
{
    const ValueCase cases[] = {
        // A clock cell chosen by a variable: x[1] = 1 - e^-t.
        {"smc_clock_cell.xta", "E[<=2; 3](max: x[1])", 1 - std::exp(-2.0)},
        {"smc_clock_cell.xta", "E[<=1; 3](min: -x[1])", std::exp(-1.0) - 1},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string{c.model} + ": " + c.query);
        const auto run = verify(c.model, std::string{c.query} + "\n", {"-r", "3"});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<double> found = expectations(run.out);
        ASSERT_EQ(found.size(), 1u) << run.out;
        EXPECT_NEAR(found[0], c.exact, 1e-6 * std::fabs(c.exact)) << run.out;
    }
}

}  // namespace
}  // namespace e2e_integration
