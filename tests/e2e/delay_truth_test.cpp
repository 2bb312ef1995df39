// Statistical answers on goals, box formulas and MITL atoms whose truth
// changes during a delay, through the real verifier, on models solved by
// hand. In smc_leave.xta P leaves a at a time D uniform on [0, 10] and x is
// the global time, so a condition on x holds over intervals of a delay.
// Every case is asked with its operands in both orders, with negations,
// disjunctions and box forms; for the fixed seed the printed interval
// contains the exact value, for every seed it holds the success ratio.
// Goals and values that are not linear in the clocks (products, roots,
// absolute values, conditionals, integrated clocks, clocks of dynamic
// instances) are checked against exact values over five seeds and against a
// brute force that follows each run densely between its events.
#include "data_queries.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

/// A query on a model and the exact value its interval must hold.
struct ExactCase
{
    const char* model;
    const char* query;
    double exact;
};

TEST(DelayTruth, EstimatesContainTheExactValue)
{
    const ExactCase cases[] = {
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
    for (const ExactCase& c : cases) {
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
    const ExactCase cases[] = {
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
        // Goals followed by samples: 0.6 against 0.4 and 0.8.
        {"Pr[<=10](<> P.a && fabs(x - 5) < 1) >= 0.4", " -- Formula is satisfied."},
        {"Pr[<=10]([] !P.a || fabs(x - 5) >= 1) >= 0.5", " -- Formula is NOT satisfied."},
        {"Pr[<=10](<> P.a && fabs(x - 5) < 1) >= Pr[<=10](<> P.a && x >= 8)", " -- Formula is satisfied."},
        {"Pr[<=10](<> P.a && x * x > 64) >= Pr[<=10](<> fabs(x - 5) < 1 && P.a)", " -- Formula is NOT satisfied."},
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
        // 0.6 of 400 runs.
        {"simulate [<=10; 400] {x} : 0 : P.a && fabs(x - 5) < 1", 190, 290},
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

/// The intervals of the results of a report in their order: probabilities
/// "in [lower,upper]" and means "m ± h", at the confidence level given.
std::vector<std::pair<double, double>> resultIntervals(const std::string& report, const std::string& level)
{
    std::vector<std::pair<double, double>> found;
    const std::regex pattern{R"(-- Result: .*(?:in \[([0-9.e-]+),([0-9.e-]+)\]|= ([-0-9.e+]+) \xc2\xb1 ([0-9.e+-]+)) \()" +
                             level + R"(% CI\))"};
    for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m[1].matched) {
            found.emplace_back(std::stod(m[1]), std::stod(m[2]));
        } else {
            const double mean = std::stod(m[3]);
            const double half = std::stod(m[4]);
            found.emplace_back(mean - half, mean + half);
        }
    }
    return found;
}

// The issue's cases and terms of every kind that are not linear in the
// clocks, each over five seeds at 99.9% so that every interval covers the
// exact value whatever the seeds (under the sanitizers a fifth of them).
TEST(DelayTruth, TermsThatCannotBeSolvedOverFiveSeeds)
{
    const ExactCase cases[] = {
        // P is in a at some x in (4, 6) iff D > 4.
        {"smc_leave.xta", "Pr[<=10](<> P.a && fabs(x - 5) < 1)", 0.6},
        {"smc_leave.xta", "Pr[<=10](<> fabs(x - 5) < 1 && P.a)", 0.6},
        {"smc_leave.xta", "Pr[<=10]([] !P.a || fabs(x - 5) >= 1)", 0.4},
        {"smc_leave.xta", "Pr(<>[0,10] (P.a && fabs(x - 5) < 1))", 0.6},
        {"smc_leave.xta", "Pr(!(<>[0,4] P.done))", 0.6},
        {"smc_leave.xta", "E[<=10; 1000](max: P.a && fabs(x - 5) < 1)", 0.6},
        // max of x (10 - x) while in a: D (10 - D) for D < 5, 25 after; its mean 125 / 6.
        {"smc_leave.xta", "E[<=10; 1000](max: P.a ? x * (10 - x) : 0.0)", 125.0 / 6},
        // y = t * t / 2 reaches 2.5 iff D > sqrt(5).
        {"smc_ode_uniform.xta", "Pr[<=4](<> fabs(y - 3) < 0.5)", 1 - std::sqrt(5.0) / 4},
        {"smc_ode_uniform.xta", "Pr(<>[0,4] (P.a && fabs(y - 3) < 0.5))", 1 - std::sqrt(5.0) / 4},
        // The instance's clock runs from its spawn; it lives L, uniform on [0, 4].
        {"smc_dynamic_life.xta", "Pr[<=10](<> exists (d : D) (d.x > 0))", 1.0},
        {"smc_dynamic_life.xta", "Pr(<>[0,10] (exists (d : D) (d.x > 0)))", 1.0},
        {"smc_dynamic_life.xta", "Pr[<=10](<> sum (d : D) (d.x) > 1)", 0.75},
        {"smc_dynamic_life.xta", "Pr[<=10]([] forall (d : D) (d.x <= 1))", 0.25},
        {"smc_dynamic_life.xta", "E[<=10; 1000](max: sum (d : D) (d.x))", 2.0},
        // At time 1 two instances start; one keeps v == 0 past c = 0.5 unless both move before.
        {"mitl_spawn.xta", "Pr (true U[1,1] exists (d : D) ((<>[0,1] (d.c >= 0.5 && d.v == 0))))", 15.0 / 16},
        // Instance clocks whose rates read clocks, y = n (1 - e^-t): D(1) reaches 0.5
        // iff it lives past ln 2, D(2) reaches 1.5 iff it lives past ln 4.
        {"smc_dynamic_ode.xta", "Pr[<=10](<> exists (d : D) (d.n == 1 && d.y >= 0.5))", (2 - std::log(2.0)) / 2},
        {"smc_dynamic_ode.xta", "Pr(<>[0,10] (exists (d : D) (d.y >= 1.5)))", (2 - std::log(4.0)) / 2},
        // The largest sum over a run, by a 800 x 800 midpoint grid over both lives.
        {"smc_dynamic_ode.xta", "E[<=10; 1000](max: sum (d : D) (d.y))", 1.486172},
        // Constant rates of instance clocks: z = n t; D(2) reaches 3 iff it lives past 1.5.
        {"smc_dynamic_ode.xta", "Pr[<=10](<> exists (d : D) (d.z >= 3))", 0.25},
        {"smc_dynamic_ode.xta", "E[<=10; 1000](max: sum (d : D) (d.z))", 23.0 / 9},
    };
    const char* const fiveSeeds[] = {"1", "2", "3", "4", "5"};
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        const auto& c = cases[row];
        for (std::size_t k = 0; k < std::size(fiveSeeds); ++k) {
            if (!e2e::tableCaseRuns(row, k, 5)) {
                continue;
            }
            SCOPED_TRACE(std::string{c.model} + ": " + c.query + " seed " + fiveSeeds[k]);
            const auto run = e2e::verifyTestData("delay", c.model, std::string{c.query} + "\n",
                                                 {"-a", "0.001", "-r", fiveSeeds[k]});
            EXPECT_EQ(run.status, 0) << run.err;
            const auto found = resultIntervals(run.out, "99.9");
            ASSERT_EQ(found.size(), 1u) << run.out;
            EXPECT_LE(found[0].first, c.exact) << run.out;
            EXPECT_GE(found[0].second, c.exact) << run.out;
        }
    }
}

// In smc_leave.xta a run is fixed by D: P is in a while the time t is below
// D, and x is t. The brute force decides a goal on a grid of D by looking
// at it densely along [0, 10], on both sides of the move at D; every form of
// each goal (both operand orders, a disjunction, a negation) must agree with
// it over the two seeds.
TEST(DelayTruth, NonLinearGoalsAgreeWithADenseBruteForce)
{
    using Goal = std::function<bool(bool inA, double x)>;
    const struct
    {
        std::vector<const char*> forms;  ///< goals of <>, each with the brute force's truth
        Goal goal;
        bool negated;  ///< the forms are negations of the goal, asked with []
    } cases[] = {
        {{"P.a && x * x > 30", "x * x > 30 && P.a"}, [](bool a, double x) { return a && x * x > 30; }, false},
        {{"!P.a || x * x <= 30"}, [](bool a, double x) { return a && x * x > 30; }, true},
        {{"P.a && sqrt(x) >= 2.5 && sqrt(x) <= 2.6"}, [](bool a, double x) { return a && x >= 6.25 && x <= 6.76; }, false},
        {{"P.a && (x > 5 ? 10 - x : x) >= 4.5", "(x > 5 ? 10 - x : x) >= 4.5 && P.a"},
         [](bool a, double x) { return a && (x > 5 ? 10 - x : x) >= 4.5; }, false},
        {{"(P.a && fabs(x - 3) < 0.5) || (P.done && fabs(x - 8) < 0.25)",
          "(P.done && fabs(x - 8) < 0.25) || (fabs(x - 3) < 0.5 && P.a)"},
         [](bool a, double x) { return (a && std::fabs(x - 3) < 0.5) || (!a && std::fabs(x - 8) < 0.25); }, false},
        {{"!(P.done && x * (10 - x) > 24 && x < 5)"},
         [](bool a, double x) { return !a && x * (10 - x) > 24 && x < 5; }, true},
    };
    for (const auto& c : cases) {
        // The chance over D uniform on [0, 10] that the goal holds at some instant of [0, 10].
        const int grid = 2000;
        int met = 0;
        for (int i = 0; i < grid; ++i) {
            const double d = 10.0 * (i + 0.5) / grid;
            bool found = c.goal(true, d) || c.goal(false, d);
            for (int k = 0; !found && k <= 10000; ++k) {
                const double t = 10.0 * k / 10000;
                found = c.goal(t < d, t);
            }
            met += found ? 1 : 0;
        }
        const double brute = static_cast<double>(met) / grid;
        const double exact = c.negated ? 1 - brute : brute;
        for (const char* form : c.forms) {
            const std::string query = std::string{c.negated ? "Pr[<=10]([] " : "Pr[<=10](<> "} + form + ")\n";
            // Under the sanitizers the first seed only.
            for (int k = 0; k < e2e::randomCases(2, 1); ++k) {
                const char* seed = seeds[k];
                SCOPED_TRACE(query + " seed " + seed);
                const auto run = verify("smc_leave.xta", query, seed);
                EXPECT_EQ(run.status, 0) << run.err;
                const std::vector<Estimate> found = estimates(run.out);
                ASSERT_EQ(found.size(), 1u) << run.out;
                // The grid is 1/2000 coarse; the interval must hold the value.
                EXPECT_LE(found[0].lower, exact + 1e-3) << run.out;
                EXPECT_GE(found[0].upper, exact - 1e-3) << run.out;
            }
        }
    }
}

// A step-bounded run where nothing can move any more goes on for ever: a
// goal and an expectation both see its endless last delay.
TEST(DelayTruth, AStepBoundedRunGoesOnThroughItsEndlessLastDelay)
{
    const auto run = verify("smc_leave.xta",
                            "Pr[#<=5](<> x >= 20)\nE[#<=5; 20](max: x >= 20)\nE[#<=5; 20](max: P.done && fabs(x - 30) < 1)\n"
                            "E[#<=5; 20](min: x)\nE[#<=5; 20](max: x)\nPr[#<=5](<> P.done && x * x > 900)\n",
                            "7");
    const std::vector<Estimate> found = estimates(run.out);
    ASSERT_EQ(found.size(), 2u) << run.out;
    EXPECT_EQ(found[0].successes, found[0].runs);
    EXPECT_EQ(found[1].successes, found[1].runs);
    // Formulas 2 and 3 both reach their maximum 1.
    const std::string maximumOne = "(20 runs) E(max) = \xe2\x89\x88 1\n";
    const std::size_t first = run.out.find(maximumOne);
    ASSERT_NE(first, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(maximumOne, first + 1), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(20 runs) E(min) = \xe2\x89\x88 0\n"), std::string::npos) << run.out;
    // The maximum of x grows without end: an error of that query alone.
    EXPECT_TRUE(std::regex_search(
        run.err, std::regex{R"(::5(:\d+)?: \[error\] The expression x has no finite value in a run\.)"}))
        << run.err;
    EXPECT_EQ(run.status, 1);
}

}  // namespace
