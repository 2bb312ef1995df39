// Test mode (--test-alpha) through the real verifier: the line each kind of
// query and expectation gets, and the exit status, which is 1 exactly when a
// test failed. In smc_move_at_bound.xta P moves at x == 3 and x grows on, so
// the largest x of a run bounded at T is T on every run.
#include "data_queries.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

e2e::ProgramResult verifyInTestMode(const std::string& queries)
{
    return e2e::verifyTestData("testmode", "smc_move_at_bound.xta", queries, {"-r", "5", "--test-alpha", "0.05"});
}

TEST(TestMode, EachExpectationGetsItsLineAndAFailedTestFailsTheRun)
{
    struct Case
    {
        const char* query;
        const char* line;
        int status;
    };
    const Case cases[] = {
        // Runs without spread: passed only by giving the expected value.
        {"E[<=3; 50](max: x) /* EXPECT:3 */", " -- Test passed.\n", 0},
        {"E[<=3; 50](max: x) /* EXPECT:2.9 */", " -- Test failed: expected 2.9, got ≈ 3.\n", 1},
        {"E[<=3; 50](min: x) /* EXPECT:0 */", " -- Test passed.\n", 0},
        {"Pr[<=2](<> x >= 1) /* EXPECT:1 */", " -- Test passed.\n", 0},
        {"Pr[<=2](<> x >= 1) /* EXPECT:0.5 */", " -- Test failed: expected 0.5, got [0.950056,1] (95% CI).\n", 1},
        {"Pr(<>[0,2] x >= 1) /* EXPECT:1 */", " -- Test passed.\n", 0},
        {"E<> P.a /* EXPECT:T */", " -- Test passed.\n", 0},
        {"E<> P.a /* EXPECT:F */", " -- Test failed: expected \"unsatisfied\", got \"satisfied\".\n", 1},
        {"E<> P.a /* EXPECT:0.5 */", " -- Test inconclusive: result is qualitative, but expectation is not.\n", 0},
        {"Pr[<=2](<> x >= 1) /* EXPECT:T */",
         " -- Test inconclusive: result is quantitative, but expectation is not.\n", 0},
        {"E[<=3; 50](max: x) /* EXPECT:T */",
         " -- Test inconclusive: result is quantitative, but expectation is not.\n", 0},
        {"Pr[<=2](<> x >= 1) >= 0.5 /* EXPECT:T */", " -- Test inconclusive: checks are not implemented.\n", 0},
    };
    std::string all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto run = verifyInTestMode(std::string{c.query} + "\n");
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
        all += std::string{c.query} + "\n";
    }
    // Together: every query runs and reports in turn, and the run fails.
    const auto run = verifyInTestMode(all);
    EXPECT_EQ(run.status, 1) << run.err;
    std::size_t at = 0;
    for (const Case& c : cases) {
        at = run.out.find(c.line, at);
        ASSERT_NE(at, std::string::npos) << c.query << "\n" << run.out;
        at += 1;
    }
    // Queries without an expectation do not run; only passes leave status 0.
    const auto passing = verifyInTestMode("E<> P.a /* EXPECT:T */\nE<> P.a\nE[<=3; 50](max: x) /* EXPECT:3 */\n");
    EXPECT_EQ(passing.status, 0) << passing.err;
    EXPECT_EQ(passing.out.find("Verifying formula 2"), std::string::npos) << passing.out;
}

// The last step of a time-bounded run may end up to 2e-6 past the bound:
// the values there lie outside the run, so the largest x of every run is
// exactly the bound, as the passed test above needs.
TEST(TestMode, ExpectationsStopAtTheBound)
{
    const auto run = e2e::verifyTestData("testmode", "smc_move_at_bound.xta",
                                         "E[<=3; 5](max: x)\nE[<=3; 5](max: x > 3)\nE[<=3; 5](max: x * x)\n",
                                         {"-r", "5"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::size_t at = 0;
    for (const char* values : {"Values in [3,3] ", "Values in [0,0] ", "Values in [9,9] "}) {
        at = run.out.find(values, at);
        ASSERT_NE(at, std::string::npos) << values << "\n" << run.out;
    }
}

TEST(TestMode, AnMitlProbabilityTakesNoHypothesisTest)
{
    const char* const queries[] = {"Pr(<>[0,2] x >= 1) >= 0.5", "Pr(x < 1 U[0,2] x >= 1) <= 0.5"};
    for (const char* query : queries) {
        SCOPED_TRACE(query);
        const auto run = e2e::verifyTestData("testmode", "smc_move_at_bound.xta", std::string{query} + "\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(".q::1:3: [error] An MITL probability is only estimated: a hypothesis test (>= or <= "
                               "a probability) takes Pr[bound](<> p) or Pr[bound]([] p).\n"),
                  std::string::npos)
            << run.err;
    }
}

TEST(TestMode, TheServerRefusesIt)
{
    const std::string model = "<nta><declaration>clock x;</declaration><template><name>T</name>"
                              "<location id='a'><name>a</name></location><init ref='a'/></template>"
                              "<system>P = T(); system P;</system></nta>";
    const auto run = e2e::runProgram(ZORVEL_SERVER, {},
                                     "{\"cmd\":\"newXMLSystem3\",\"args\":\"" + model +
                                         "\"}\n"
                                         "{\"cmd\":\"setOptions\",\"args\":\"--test-alpha 0.1\"}\n"
                                         "{\"cmd\":\"modelCheck\",\"args\":\"E<> P.a /* EXPECT:F */\"}\n"
                                         "{\"cmd\":\"quit\",\"args\":\"\"}\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\n{\"#error\":\"The server has no test mode: --test-alpha\"}\n{\"res\":\"ok\",\"info\":{"
                           "\"status\":\"T\","),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find(" -- Test"), std::string::npos) << run.out;
}

}  // namespace
