// Statistical answers on goals, box formulas and MITL atoms whose truth
// changes during a delay, through the real verifier, on models solved by
// hand. In smc_leave.xta P leaves a at a time D uniform on [0, 10] and x is
// the global time, so a condition on x holds over intervals of a delay.
// Every case is asked with its operands in both orders, with negations,
// disjunctions and box forms; for the fixed seed the printed interval
// contains the exact value, for every seed it holds the success ratio.
#include "data_queries.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

e2e::ProgramResult verify(const std::string& model, const std::string& queries, const std::string& seed)
{
    return e2e::verifyTestData("delay", model, queries, {"-r", seed});
}

struct Estimate
{
    uint64_t successes;
    uint64_t runs;
    double lower;
    double upper;
};

std::vector<Estimate> estimates(const std::string& report, const std::string& level = "95")
{
    std::vector<Estimate> found;
    const std::regex pattern{R"(\((\d+)/(\d+) runs\) Pr\(.*\) in \[([0-9.e-]+),([0-9.e-]+)\] \()" + level +
                             R"(% CI\))"};
    for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.push_back({std::stoull((*it)[1]), std::stoull((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    }
    return found;
}

const char* const seeds[] = {"7", "31"};

TEST(DelayTruth, EstimatesContainTheExactValue)
{
    struct Case
    {
        const char* model;
        const char* query;
        double exact;
    };
    const Case cases[] = {
        // A clock bound and a location: a holds up to D, x >= 5 from 5 on.
        {"smc_leave.xta", "Pr[<=10](<> x >= 5 && P.a)", 0.5},
        {"smc_leave.xta", "Pr[<=10](<> P.a && x >= 5)", 0.5},
        {"smc_leave.xta", "Pr[<=10](<> !(x < 7) && P.a)", 0.3},
        {"smc_leave.xta", "Pr[<=10](<> P.a && !(x < 7))", 0.3},
        {"smc_leave.xta", "Pr[<=10](<> P.done && x >= 3 && x <= 3.5)", 0.35},
        // x passes through [3, 3.5] in every run.
        {"smc_leave.xta", "Pr[<=10](<> (x >= 3 && x <= 3.5) || x >= 100)", 1.0},
        {"smc_leave.xta", "Pr[<=10](<> x >= 100 || (x <= 3.5 && x >= 3))", 1.0},
        // Done by time 3.
        {"smc_leave.xta", "Pr[<=4]([] (x <= 3 || P.done))", 0.3},
        {"smc_leave.xta", "Pr[<=4]([] (P.done || x <= 3))", 0.3},
        {"smc_leave.xta", "Pr[<=10]([] !(P.a && x >= 7))", 0.7},
        // In smc_uniform a is left by time 4.
        {"smc_uniform.xta", "Pr[<=10](<> x > 5 && P.a)", 0.0},
        {"smc_uniform.xta", "Pr[<=10](<> P.a && x > 5)", 0.0},
        // MITL: done throughout [2, 4] iff D <= 2; done at some instant of [3, 5] iff D <= 5.
        {"smc_leave.xta", "Pr([][2,4] P.done)", 0.2},
        {"smc_leave.xta", "Pr(<>[3,5] P.done)", 0.5},
        {"smc_leave.xta", "Pr(<>[0,10] x >= 3)", 1.0},
        {"smc_leave.xta", "Pr(<>[0,10] (x >= 3 && x <= 3.5))", 1.0},
        {"smc_leave.xta", "Pr(<>[0,10] (!(x < 7) && P.a))", 0.3},
        {"smc_leave.xta", "Pr(<>[0,10] (P.a && !(x < 7)))", 0.3},
        {"smc_leave.xta", "Pr([][0,4] (x <= 3 || P.done))", 0.3},
        {"smc_leave.xta", "Pr([][0,4] (P.done || x <= 3))", 0.3},
        // Until and release: a until done inside [2, 4] iff D is in [2, 4]; P still
        // in a at 4 iff D >= 4; x reaches 4 with done not yet reached iff D >= 4.
        {"smc_leave.xta", "Pr(P.a U[2,4] P.done)", 0.2},
        {"smc_leave.xta", "Pr(P.done R[2,4] P.a)", 0.8},
        {"smc_leave.xta", "Pr([][2,4] P.a)", 0.6},
        {"smc_leave.xta", "Pr(!P.done U[3,5] x >= 4)", 0.6},
        {"smc_leave.xta", "Pr(P.a U[0,10] x >= 7)", 0.3},
        {"smc_leave.xta", "Pr(<>[2,4] (P.a && x >= 3.5))", 0.65},
        // A process that moves every time unit changes none of the answers.
        {"smc_leave_ticker.xta", "Pr([][2,4] P.done)", 0.2},
        {"smc_leave_ticker.xta", "Pr(<>[3,5] P.done)", 0.5},
        {"smc_leave_ticker.xta", "Pr[<=10](<> P.a && x >= 5)", 0.5},
        // y runs at rate 2 in a: it reaches 10 at time 5, passes through [6, 7] in a iff D >= 3.
        {"smc_leave_rate.xta", "Pr[<=10](<> y >= 10 && P.a)", 0.5},
        {"smc_leave_rate.xta", "Pr[<=10](<> P.a && y >= 10)", 0.5},
        {"smc_leave_rate.xta", "Pr[<=10](<> (y >= 6 && y <= 7) || x >= 100)", 0.7},
        {"smc_leave_rate.xta", "Pr[<=10]([] (y <= 6 || P.done))", 0.3},
        {"smc_leave_rate.xta", "Pr(<>[0,10] (y >= 6 && y <= 7))", 0.7},
        {"smc_leave_rate.xta", "Pr([][0,10] (y <= 6 || P.done))", 0.3},
        // y = x * x / 2 in a, followed by integration steps: it reaches 8 at time 4.
        {"smc_leave_ode.xta", "Pr[<=10](<> y >= 8 && P.a)", 0.6},
        {"smc_leave_ode.xta", "Pr[<=10](<> P.a && y >= 8)", 0.6},
        {"smc_leave_ode.xta", "Pr[<=10](<> (y >= 8 && y <= 8.5) || x >= 100)", 0.6},
        {"smc_leave_ode.xta", "Pr[<=10]([] (y <= 8 || P.done))", 0.4},
        {"smc_leave_ode.xta", "Pr(<>[0,10] (y >= 8 && y <= 8.5))", 0.6},
        {"smc_leave_ode.xta", "Pr([][0,10] (y <= 8 || P.done))", 0.4},
        // c reaches 10 at x = 5, before P can leave.
        {"smc_rated_bound.xta", "Pr[c<=10](<> P.done)", 0.0},
        {"smc_rated_bound.xta", "Pr[c<=10](<> x >= 4)", 1.0},
        {"smc_rated_bound.xta", "Pr[c<=10](<> x >= 6)", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string{c.model} + ": " + c.query);
        for (const char* seed : seeds) {
            const auto run = verify(c.model, std::string{c.query} + "\n", seed);
            EXPECT_EQ(run.status, 0) << run.err;
            const std::vector<Estimate> found = estimates(run.out);
            ASSERT_EQ(found.size(), 1u) << run.out;
            const Estimate& e = found[0];
            const double ratio = static_cast<double>(e.successes) / static_cast<double>(e.runs);
            EXPECT_LE(e.lower, ratio);
            EXPECT_GE(e.upper, ratio);
            EXPECT_LE(e.upper - e.lower, 0.1 + 1e-6);
            if (std::string{seed} == seeds[0]) {
                EXPECT_LE(e.lower, c.exact) << run.out;
                EXPECT_GE(e.upper, c.exact) << run.out;
            }
        }
    }
}

// The first cases found wrong, each over five fixed seeds: every interval
// contains the exact value. The intervals are taken at 99.9% so that 35 of
// them all cover it whatever the seeds.
TEST(DelayTruth, FirstCasesOverFiveSeeds)
{
    const struct
    {
        const char* model;
        const char* query;
        double exact;
    } cases[] = {
        {"smc_uniform.xta", "Pr[<=10](<> x > 5 && P.a)", 0.0},
        {"smc_leave.xta", "Pr[<=10](<> x >= 5 && P.a)", 0.5},
        {"smc_leave.xta", "Pr[<=4]([] (x <= 3 || P.done))", 0.3},
        {"smc_leave.xta", "Pr[<=10](<> (x >= 3 && x <= 3.5) || x >= 100)", 1.0},
        {"smc_leave.xta", "Pr([][2,4] P.done)", 0.2},
        {"smc_leave.xta", "Pr(<>[3,5] P.done)", 0.5},
        {"smc_leave.xta", "Pr(<>[0,10] x >= 3)", 1.0},
    };
    for (const auto& c : cases) {
        for (const char* seed : {"1", "2", "3", "4", "5"}) {
            SCOPED_TRACE(std::string{c.model} + ": " + c.query + " seed " + seed);
            const auto run =
                e2e::verifyTestData("delay", c.model, std::string{c.query} + "\n", {"-a", "0.001", "-r", seed});
            EXPECT_EQ(run.status, 0) << run.err;
            const std::vector<Estimate> found = estimates(run.out, "99.9");
            ASSERT_EQ(found.size(), 1u) << run.out;
            EXPECT_LE(found[0].lower, c.exact) << run.out;
            EXPECT_GE(found[0].upper, c.exact) << run.out;
        }
    }
}

TEST(DelayTruth, HypothesisTestsComparisonsAndFilteredSimulations)
{
    struct Case
    {
        const char* query;
        const char* verdict;
    };
    const Case cases[] = {
        {"Pr[<=10](<> x >= 5 && P.a) >= 0.9", " -- Formula is NOT satisfied."},
        {"Pr[<=10](<> P.a && x >= 5) >= 0.9", " -- Formula is NOT satisfied."},
        {"Pr[<=10](<> x >= 5 && P.a) >= 0.1", " -- Formula is satisfied."},
        {"Pr[<=10](<> P.a && x >= 5) >= 0.1", " -- Formula is satisfied."},
        // 0.5 against 0.2, and against 0.8.
        {"Pr[<=10](<> x >= 5 && P.a) >= Pr[<=10](<> P.a && x >= 8)", " -- Formula is satisfied."},
        {"Pr[<=10](<> P.a && x >= 5) >= Pr[<=10](<> x >= 2 && P.a)", " -- Formula is NOT satisfied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        for (const char* seed : seeds) {
            const auto run = verify("smc_leave.xta", std::string{c.query} + "\n", seed);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find(c.verdict), std::string::npos) << run.out;
        }
    }

    // About half of 400 runs meet the filter; the disjunction every run.
    const struct
    {
        const char* query;
        uint64_t least;
        uint64_t most;
    } simulations[] = {
        {"simulate [<=10; 400] {x} : 0 : x >= 5 && P.a", 150, 250},
        {"simulate [<=10; 400] {x} : 0 : P.a && x >= 5", 150, 250},
        {"simulate [<=10; 100] {x} : 0 : (x >= 3 && x <= 3.5) || x >= 100", 100, 100},
    };
    const std::regex tried{R"(Tried (\d+) runs in total and found (\d+) accepting runs\.)"};
    for (const auto& s : simulations) {
        SCOPED_TRACE(s.query);
        for (const char* seed : seeds) {
            const auto run = verify("smc_leave.xta", std::string{s.query} + "\n", seed);
            EXPECT_EQ(run.status, 0) << run.err;
            std::smatch found;
            ASSERT_TRUE(std::regex_search(run.out, found, tried)) << run.out;
            const uint64_t accepted = std::stoull(found[2]);
            EXPECT_GE(accepted, s.least) << run.out;
            EXPECT_LE(accepted, s.most) << run.out;
        }
    }
}

TEST(DelayTruth, ExpectationsSeeInstantsWithinADelay)
{
    const struct
    {
        const char* model;
        const char* query;
        const char* result;
    } cases[] = {
        {"smc_leave.xta", "E[<=10; 100](max: x >= 3 && x <= 3.5)", "(100 runs) E(max) = \xe2\x89\x88 1\n"},
        {"smc_leave.xta", "E[<=10; 100](max: (x >= 3 && x <= 3.5) || x >= 100)", "(100 runs) E(max) = \xe2\x89\x88 1\n"},
        {"smc_leave.xta", "E[<=10; 100](min: x <= 3 || x >= 3.5)", "(100 runs) E(min) = \xe2\x89\x88 0\n"},
        {"smc_leave.xta", "E[<=2; 100](max: x >= 3)", "(100 runs) E(max) = \xe2\x89\x88 0\n"},
        // The bound clock runs at rate 2: the runs end at x = 5.
        {"smc_rated_bound.xta", "E[c<=10; 50](max: x)", "(50 runs) E(max) = \xe2\x89\x88 5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto run = verify(c.model, std::string{c.query} + "\n", "7");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.result), std::string::npos) << run.out;
    }
}

}  // namespace
