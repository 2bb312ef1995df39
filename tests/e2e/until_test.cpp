// Until probabilities, Pr[bound](p U q), through the real verifier on models
// solved by hand. A run satisfies p U q when q holds in some state of the run
// within the bound and p holds in every state before it: at every instant of
// the delays before, and in each state a transition passes through, also one
// left at once. In smc_leave.xta P leaves a at a time D uniform on [0, 10]
// and x is the global time, so conditions on x change within delays. Each
// case is checked at several seeds at a confidence of 99.9%: the interval
// holds the exact value and the success ratio; the MITL twin of a time-bounded
// case, Pr(p U[0,T] q), must agree.
#include "data_queries.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

struct UntilEstimate
{
    uint64_t successes;
    uint64_t runs;
    double lower;
    double upper;
};

std::vector<UntilEstimate> untilEstimates(const std::string& report)
{
    std::vector<UntilEstimate> found;
    const std::regex pattern{R"(\((\d+)/(\d+) runs\) Pr\(.*\) in \[([0-9.e-]+),([0-9.e-]+)\] \(99\.9% CI\))"};
    for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.push_back({std::stoull((*it)[1]), std::stoull((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    }
    return found;
}

struct UntilCase
{
    const char* model;
    const char* query;
    double exact;
    const char* mitl = nullptr;  ///< the same formula in MITL, where it says the same
};

void expectExact(const UntilCase& c, const char* query, const char* seed)
{
    SCOPED_TRACE(std::string{c.model} + ": " + query + " with seed " + seed);
    const auto run = e2e::verifyTestData("until", c.model, std::string{query} + "\n", {"-r", seed, "-a", "0.001"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto found = untilEstimates(run.out);
    ASSERT_EQ(found.size(), 1u) << run.out;
    const UntilEstimate& e = found[0];
    const double ratio = static_cast<double>(e.successes) / static_cast<double>(e.runs);
    EXPECT_LE(e.lower, ratio);
    EXPECT_GE(e.upper, ratio);
    EXPECT_LE(e.lower, c.exact);
    EXPECT_GE(e.upper, c.exact);
    if (c.exact == 0.0 || c.exact == 1.0) {
        EXPECT_EQ(e.successes, c.exact == 1.0 ? e.runs : 0u) << run.out;
    }
}

TEST(Until, ProbabilitiesContainTheExactValue)
{
    const UntilCase cases[] = {
        {"smc_leave.xta", "Pr[<=10](P.a U P.done)", 1.0, "Pr(P.a U[0,10] P.done)"},
        {"smc_leave.xta", "Pr[<=4](P.a U P.done)", 0.4, "Pr(P.a U[0,4] P.done)"},
        {"smc_leave.xta", "Pr[x<=4](P.a U P.done)", 0.4},
        {"smc_leave.xta", "Pr[#<=1](x < 3 U P.done)", 0.3},
        {"smc_leave.xta", "Pr[#<=0](P.a U P.done)", 0.0},
        // In a, x stays below 3 only when D < 3; the state entered at D counts.
        {"smc_leave.xta", "Pr[<=10](x < 3 U P.done)", 0.3, "Pr(x < 3 U[0,10] P.done)"},
        {"smc_leave.xta", "Pr[<=10](x <= 3 U P.done)", 0.3, "Pr(x <= 3 U[0,10] P.done)"},
        {"smc_leave.xta", "Pr[<=10](x < 7 U P.done)", 0.7, "Pr(x < 7 U[0,10] P.done)"},
        // q comes true within a delay, also with an open start, and at the bound.
        {"smc_leave.xta", "Pr[<=10](P.a U x >= 4)", 0.6, "Pr(P.a U[0,10] x >= 4)"},
        {"smc_leave.xta", "Pr[<=10](P.a U x > 4)", 0.6, "Pr(P.a U[0,10] x > 4)"},
        {"smc_leave.xta", "Pr[<=10](P.a U !(x < 4))", 0.6, "Pr(P.a U[0,10] !(x < 4))"},
        {"smc_leave.xta", "Pr[<=4](P.a U x >= 4)", 0.6, "Pr(P.a U[0,4] x >= 4)"},
        {"smc_leave.xta", "Pr[<=4](P.a U x > 4)", 0.0, "Pr(P.a U[0,4] x > 4)"},
        // p stops at the instant q starts: q must hold at that instant itself.
        {"smc_leave.xta", "Pr[<=10](x < 5 U x >= 5)", 1.0, "Pr(x < 5 U[0,10] x >= 5)"},
        {"smc_leave.xta", "Pr[<=10](x <= 5 U x > 5)", 0.0, "Pr(x <= 5 U[0,10] x > 5)"},
        // At time 0: q there satisfies, whatever p; neither there fails.
        {"smc_leave.xta", "Pr[<=10](false U x >= 0)", 1.0, "Pr(false U[0,10] x >= 0)"},
        {"smc_leave.xta", "Pr[<=10](P.done U true)", 1.0, "Pr(P.done U[0,10] true)"},
        {"smc_leave.xta", "Pr[<=10](P.done U x >= 5)", 0.0, "Pr(P.done U[0,10] x >= 5)"},
        // Disjunctions and conjunctions in both orders, and negations: p holds
        // up to 8 only when D >= 6; q holds in time unless x reaches 3 (or 7) first.
        {"smc_leave.xta", "Pr[<=10](P.a || x >= 6 U x >= 8)", 0.4, "Pr(P.a || x >= 6 U[0,10] x >= 8)"},
        {"smc_leave.xta", "Pr[<=10](x >= 6 || P.a U x >= 8)", 0.4, "Pr(x >= 6 || P.a U[0,10] x >= 8)"},
        {"smc_leave.xta", "Pr[<=10](!(P.done && x < 6) U x >= 8)", 0.4, "Pr(!(P.done && x < 6) U[0,10] x >= 8)"},
        {"smc_leave.xta", "Pr[<=10](x < 3 U P.done || x >= 4)", 0.3, "Pr(x < 3 U[0,10] P.done || x >= 4)"},
        {"smc_leave.xta", "Pr[<=10](x < 3 U x >= 4 || P.done)", 0.3, "Pr(x < 3 U[0,10] x >= 4 || P.done)"},
        {"smc_leave.xta", "Pr[<=10](x < 7 U P.done && x >= 2)", 0.7, "Pr(x < 7 U[0,10] P.done && x >= 2)"},
        {"smc_leave.xta", "Pr[<=10](x < 7 U x >= 2 && P.done)", 0.7, "Pr(x < 7 U[0,10] x >= 2 && P.done)"},
        // Conditions followed by samples.
        {"smc_leave.xta", "Pr[<=10](x * x < 9 U P.done)", 0.3, "Pr(x * x < 9 U[0,10] P.done)"},
        {"smc_leave.xta", "Pr[<=10](P.a U x * x >= 16)", 0.6, "Pr(P.a U[0,10] x * x >= 16)"},
        {"smc_leave.xta", "Pr[<=10](x <= 5 U x * x > 25)", 0.0, "Pr(x <= 5 U[0,10] x * x > 25)"},
        {"smc_leave.xta", "Pr[<=10](x * x < 25 U x >= 5)", 1.0},
        {"smc_leave.xta", "Pr[<=10](x * x < 25 U x * x >= 25)", 1.0},
        // P moves to the committed c at x == 5 exactly and on to b at once.
        {"smc_committed_step.xta", "Pr[<=10](x <= 5 U P.c)", 1.0, "Pr(x <= 5 U[0,10] P.c)"},
        {"smc_committed_step.xta", "Pr[<=10](x < 5 U P.c)", 0.0, "Pr(x < 5 U[0,10] P.c)"},
        {"smc_committed_step.xta", "Pr[<=10](P.a U P.b)", 0.0, "Pr(P.a U[0,10] P.b)"},
        {"smc_committed_step.xta", "Pr[<=10](P.a || P.c U P.b)", 1.0, "Pr(P.a || P.c U[0,10] P.b)"},
        {"smc_committed_step.xta", "Pr[<=5](P.a U P.c)", 1.0, "Pr(P.a U[0,5] P.c)"},
        {"smc_committed_step.xta", "Pr[<=4](P.a U P.c)", 0.0, "Pr(P.a U[0,4] P.c)"},
    };
    const char* const seeds[] = {"7", "31", "2024"};
    for (const UntilCase& c : cases) {
        for (int i = 0; i < e2e::randomCases(3, 1); ++i) {
            const char* seed = seeds[i];
            expectExact(c, c.query, seed);
            if (c.mitl != nullptr) {
                expectExact(c, c.mitl, seed);
            }
        }
    }
}

TEST(Until, TheResultShowsTheFormula)
{
    const auto run = e2e::verifyTestData("until", "smc_leave.xta", "Pr[<=10; 20](x < 3 U P.done)\n", {"-r", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::regex result{R"( -- Result: \(\d+/20 runs\) Pr\(x < 3 U P\.done\) in \[)"};
    EXPECT_TRUE(std::regex_search(run.out, result)) << run.out;
}

}  // namespace
