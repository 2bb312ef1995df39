// Probability queries through the real verifier on models whose answers are
// solved by hand: the printed interval must contain the exact probability (for
// the fixed seed), be at most 2ε wide and agree with its run counts (for any
// seed); hypothesis tests far from their threshold; errors at their query.
// Statistical queries of every kind on fixed seeds must repeat the recorded
// output, so that changes to the simulator keep every random draw, its order
// and every printed value.
#include "data_queries.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using e2e::fileText;
using e2e::runProgram;

using StatisticalOutcome = e2e::ProgramResult;

// Runs the queries on a test-data model, with "smc" as the tag handed to the shared helper. No
// seed is added here: a test whose outcome depends on the draws passes its own "-r" in the
// options, while tests of sure or impossible goals can leave it out.
StatisticalOutcome verifySmc(const std::string& model, const std::string& queries, std::vector<std::string> options = {})
{
    return e2e::verifyTestData("smc", model, queries, options);
}

// One printed estimate: the run counts and the two ends of the interval, kept together so that
// tests can check the interval against the share successes / runs.
struct Interval
{
    uint64_t successes;
    uint64_t runs;
    double lower;
    double upper;
};

/// The estimates of a report, in order.
std::vector<Interval> intervals(const std::string& report)
{
    std::vector<Interval> found;
    // The formula part stops at the first closing parenthesis, so an estimate whose formula
    // contains parentheses of its own gives no entry. The confidence is matched literally as 95%,
    // so reports made with another α are not collected either and have to be searched as text. The
    // number class admits "e" and "-" for values printed with an exponent.
    const std::regex pattern{R"(\((\d+)/(\d+) runs\) Pr\([^)]*\) in \[([0-9.e-]+),([0-9.e-]+)\] \(95% CI\))"};
    for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.push_back({std::stoull((*it)[1]), std::stoull((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    }
    return found;
}

TEST(Statistical, EstimatesContainTheExactProbability)
{
    struct Case
    {
        const char* model;
        const char* query;
        double exact;
    };
    // On smc_uniform the chance of having left P.a grows by 1/4 per time unit, reaching 0.25, 0.5
    // and 0.75 at bounds 1, 2 and 3. Staying in P.a for 3 units is the complement, 1 - 0.75 =
    // 0.25. A bound of zero steps allows no transition, hence exactly 0.
    const Case cases[] = {
        {"smc_uniform.xta", "Pr[<=2](<> P.b)", 0.5},
        {"smc_uniform.xta", "Pr[<=1](<> P.b)", 0.25},
        {"smc_uniform.xta", "Pr[<=3]([] P.a)", 0.25},
        {"smc_uniform.xta", "Pr[x<=3](<> P.b)", 0.75},
        {"smc_uniform.xta", "Pr[#<=0](<> P.b)", 0.0},
        {"smc_race.xta", "Pr[#<=1](<> P.b)", 0.25},
        {"smc_race.xta", "Pr[<=100](<> P.b && Q.a)", 0.25},
        {"smc_branch.xta", "Pr[<=10](<> P.c)", 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string{c.model} + ": " + c.query);
        const StatisticalOutcome run = verifySmc(c.model, std::string{c.query} + "\n", {"-r", "7"});
        EXPECT_EQ(run.status, 0) << run.err;
        const auto found = intervals(run.out);
        // A fatal check, since the lines below index the first entry. It also catches a report
        // whose estimate no longer fits the pattern.
        ASSERT_EQ(found.size(), 1u) << run.out;
        const Interval& e = found[0];
        EXPECT_LE(e.lower, c.exact);
        EXPECT_GE(e.upper, c.exact);
        // What holds for any seed: the precision reached, the estimate inside.
        EXPECT_LE(e.upper - e.lower, 0.1 + 1e-6);
        // The share is computed from the printed counts, so interval and counts are checked
        // against each other whatever the seed drew.
        const double share = double(e.successes) / double(e.runs);
        EXPECT_LE(e.lower, share);
        EXPECT_GE(e.upper, share);
        // No outcome reaches the default precision sooner: even when all runs agree, 1 -
        // 0.025^(1/n) is 0.0506 at n = 71 and first drops below 0.05 at n = 72, where it is
        // 0.04994.
        EXPECT_GE(e.runs, 72u);
    }
}

TEST(Statistical, SureAndImpossibleGoalsStopAt72Runs)
{
    const StatisticalOutcome run = verifySmc("smc_uniform.xta", "Pr[<=4](<> P.b)\nPr[<=10](<> P.a && x > 5)\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("(72/72 runs) Pr(<> P.b) in [0.950056,1] (95% CI)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(0/72 runs) Pr(<> P.a && x > 5) in [0,0.0499441] (95% CI)"), std::string::npos)
        << run.out;
}

TEST(Statistical, PrecisionAndConfidenceOptionsSetTheRunCount)
{
    // Every run succeeds: the first n with 1 - (α/2)^(1/n) <= ε.
    struct Case
    {
        std::vector<std::string> options;
        const char* result;
    };
    // With ε = 0.1 and α = 0.05, 1 - 0.025^(1/n) is just above 0.1 at n = 35 and 0.0974 at n = 36,
    // so the lower end is 0.902606. With α = 0.01 the base becomes 0.005: n = 103 gives 0.0501, n
    // = 104 gives 0.0497, and the label changes to 99%.
    const Case cases[] = {
        {{"-E", "0.1"}, "(36/36 runs) Pr(<> P.b) in [0.902606,1] (95% CI)"},
        {{"-a", "0.01"}, "(104/104 runs) Pr(<> P.b) in [0.950331,1] (99% CI)"},
    };
    for (const Case& c : cases) {
        const StatisticalOutcome run = verifySmc("smc_uniform.xta", "Pr[<=4](<> P.b)\n", c.options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.result), std::string::npos) << run.out;
    }
}

TEST(Statistical, AGoalMetAtTheLimitCounts)
{
    // The last step may end just past the limit; a goal that held by the limit counts.
    const StatisticalOutcome run = verifySmc("smc_clock.xta", "Pr[<=2](<> x >= 2)\nPr[<=2](<> x > 2)\nPr[<=2](<> x >= 1.5)\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const auto found = intervals(run.out);
    ASSERT_EQ(found.size(), 3u) << run.out;
    EXPECT_EQ(found[0].successes, found[0].runs);
    // The counterpart of the first query: x passes 2 only in the overshoot of the last step, and
    // values there must not count. Together the two pin the bound from both sides, so a tolerance
    // added to either comparison would break one of them.
    EXPECT_EQ(found[1].successes, 0u);
    EXPECT_EQ(found[2].successes, found[2].runs);
}

TEST(Statistical, AnExplicitRunCountIsHonouredWhateverTheWidth)
{
    const StatisticalOutcome run = verifySmc("smc_uniform.xta", "Pr[<=2; 30](<> P.b)\n", {"-r", "3"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto found = intervals(run.out);
    ASSERT_EQ(found.size(), 1u) << run.out;
    EXPECT_EQ(found[0].runs, 30u);
    // Holds for every outcome, not only for this seed: the narrowest interval 30 runs can give
    // comes from 30 equal results, and its width is 1 - 0.025^(1/30), about 0.116.
    EXPECT_GT(found[0].upper - found[0].lower, 0.1) << "30 runs cannot reach ε = 0.05";
    EXPECT_NE(run.out.find(" -- Formula is satisfied."), std::string::npos);
}

TEST(Statistical, HypothesesFarFromTheirThresholdAreDecided)
{
    // The exact probability is 0.5 in all four queries, 0.4 away from each threshold, so a wrong
    // verdict is very unlikely.
    const StatisticalOutcome run = verifySmc("smc_uniform.xta",
                               "Pr[<=2](<> P.b) >= 0.1\nPr[<=2](<> P.b) >= 0.9\nPr[<=2](<> P.b) <= 0.9\n"
                               "Pr[<=2]([] P.a) >= 0.9\n",
                               {"-r", "11"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The accepted hypothesis is printed with the threshold shifted by the indifference margin of
    // 0.01: 0.1 + 0.01 = 0.11 when H0 is accepted, 0.9 - 0.01 = 0.89 when H1 is.
    EXPECT_NE(run.out.find("H0: Pr(<> P.b) >= 0.11\nwith confidence 0.95."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("H1: Pr(<> P.b) <= 0.89\nwith confidence 0.95."), std::string::npos) << run.out;
    // An upper bound is tested through its complement: Pr(<> P.b) <= 0.9 becomes Pr([] !P.b) >=
    // 0.1, which is then reported as 0.11 with the margin added.
    EXPECT_NE(run.out.find("H0: Pr([] !P.b) >= 0.11\nwith confidence 0.95."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("H1: Pr([] P.a) <= 0.89\nwith confidence 0.95."), std::string::npos) << run.out;
}

TEST(Statistical, ComparisonsFindTheGreaterProbability)
{
    // 3/4 against 1/4, both ways round; two sure sides agree after 291 pairs.
    const StatisticalOutcome run = verifySmc("smc_uniform.xta",
                               "Pr[<=3](<> P.b) >= Pr[<=1](<> P.b)\nPr[<=1](<> P.b) >= Pr[<=3](<> P.b)\n"
                               "Pr[<=4](<> P.b) >= Pr[#<=1](<> P.b)\n",
                               {"-r", "13"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The printed ratio names only the goals, not the run bounds, so both sides read Pr(P.b). The
    // two orders are told apart by the verdict alone: >= 1.1 when the likelier side comes first,
    // <= 0.9 when it comes second.
    EXPECT_NE(run.out.find("Pr(P.b)/Pr(P.b) >= 1.1 with confidence 0.95."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Pr(P.b)/Pr(P.b) <= 0.9 with confidence 0.95."), std::string::npos) << run.out;
    // Each pair runs both sides once, so 291 pairs are reported as 582 runs. Both sides are
    // certain here, which makes the count independent of the draws.
    EXPECT_NE(run.out.find("(582 runs) Pr(P.b)/Pr(P.b) >= 1.1"), std::string::npos) << run.out;
    // Raising u0 to 2 while u1 keeps its default breaks the required order of the two, so the
    // query ends with an error at its position and not with a verdict.
    const StatisticalOutcome refused = verifySmc("smc_uniform.xta", "Pr[<=3](<> P.b) >= Pr[<=1](<> P.b)\n", {"--u0", "2"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("::1:1: [error] u0 and u1 must respect u0 < u1"), std::string::npos) << refused.err;
}

TEST(Statistical, AFixedSeedGivesTheSameReport)
{
    // The threshold 0.45 lies close to the exact 0.5, so the verdict and the number of runs may
    // depend on the draws. No verdict is expected, only that both reports agree character by
    // character.
    const std::string queries = "Pr[<=2](<> P.b)\nPr[<=2](<> P.b) >= 0.45\n";
    const StatisticalOutcome first = verifySmc("smc_uniform.xta", queries, {"-r", "99"});
    const StatisticalOutcome second = verifySmc("smc_uniform.xta", queries, {"-r", "99"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, second.out);
}

TEST(Statistical, ErrorsAreReportedAtTheirQuery)
{
    struct Case
    {
        const char* model;
        const char* query;
        const char* message;
        // Most errors belong to the start of the first query, hence the default. An entry with
        // only a line number refers to the model file, where no column is expected.
        const char* line = "1:1";  ///< line and column in the query file, or a line of the model
    };
    // The first two thresholds leave the open range (0, 1) once the margin of 0.01 is applied:
    // 0.995 + 0.01 = 1.005 and 0.01 - 0.01 = 0. For the bounds, the column is that of the number
    // itself: in "Pr[<=9.6]" the 9 is the sixth character, and in the comparison the faulty bound
    // of the second side starts at column 26.
    const Case cases[] = {
        {"smc_uniform.xta", "Pr[<=2](<> P.b) >= 0.995", "Invalid theta+delta = 1.005"},
        {"smc_uniform.xta", "Pr[<=2](<> P.b) >= 0.01", "Invalid theta-delta = 0"},
        {"smc_timelock.xta", "Pr[<=10](<> P.b)", "Time-lock error:\nin P.a\nState:\n( P.a )  #t(0)=0 #time=1 x=1\n"},
        // Run bounds that are not integers, at the bound.
        {"smc_uniform.xta", "Pr[<=9.6](<> P.b)", "Integer expected.", "1:6"},
        {"smc_uniform.xta", "Pr[<=9.6](<> P.b) >= 0.5", "Integer expected.", "1:6"},
        {"smc_uniform.xta", "Pr[<=10](<> P.b) >= Pr[<=9.5](<> P.a)", "Integer expected.", "1:26"},
        {"smc_uniform.xta", "E[<=9.5; 5](max: x)", "Integer expected.", "1:5"},
        {"smc_uniform.xta", "simulate [<=9.5; 2] {x}", "Integer expected.", "1:13"},
        // The constant rate's own line.
        {"smc_negative_rate.xta", "Pr[<=10](<> P.b)", "Exponential rate is negative.", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // A second query still runs after the failing one.
        const StatisticalOutcome run = verifySmc(c.model, std::string{c.query} + "\nPr[<=10; 5](<> P.a)\n");
        // One failed query is enough for status 1, even though the query after it is answered with
        // 5 of 5 runs.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(std::string{"::"} + c.line + ": [error] " + c.message), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("(5/5 runs)"), std::string::npos) << run.out;
    }
}

TEST(Statistical, TheProbabilityLogListsEveryOutcome)
{
    // The process id keeps test processes that run at the same time from sharing a log file.
    const std::string log = testing::TempDir() + "smc_probability_" + std::to_string(getpid()) + ".log";
    const StatisticalOutcome run = verifySmc("smc_uniform.xta", "Pr[<=2; 40](<> P.b)\n", {"-r", "5", "-L", log});
    EXPECT_EQ(run.status, 0) << run.err;
    // Exactly 40 digits, one per requested run; a missing or extra outcome makes the match fail.
    const std::regex pattern{R"(Simulations log: \[([01]{40})\]\n)"};
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.out, match, pattern)) << run.out;
    const auto found = intervals(run.out);
    ASSERT_EQ(found.size(), 1u);
    const std::string digits = match[1];
    // The order of the digits is not checked, only that the ones add up to the successes in the
    // estimate. The cast avoids comparing a signed count with an unsigned one.
    EXPECT_EQ(static_cast<uint64_t>(std::count(digits.begin(), digits.end(), '1')), found[0].successes);
}

TEST(Statistical, TheServerAnswersProbabilitiesAndRefusesTheLogFile)
{
    // The attributes use single quotes because the whole model is placed inside a JSON string,
    // where double quotes would need escaping.
    const std::string model = "<nta><declaration>clock x;</declaration><template><name>T</name>"
                              "<location id='a'><name>a</name><label kind='invariant'>x &lt;= 4</label></location>"
                              "<location id='b'><name>b</name></location><init ref='a'/>"
                              "<transition><source ref='a'/><target ref='b'/></transition></template>"
                              "<system>P = T(); system P;</system></nta>";
    const std::string log = testing::TempDir() + "smc_server_" + std::to_string(getpid()) + ".log";
    // One command per line, and the order matters: the same query is asked before and after the
    // log option is set, so the first answer shows that the query works and the second that the
    // option alone makes it fail.
    const std::string input = "{\"cmd\":\"newXMLSystem3\",\"args\":\"" + model +
                              "\"}\n"
                              "{\"cmd\":\"modelCheck\",\"args\":\"Pr[<=2; 50](<> P.b)\"}\n"
                              "{\"cmd\":\"setOptions\",\"args\":\"--probability-log " +
                              log +
                              "\"}\n"
                              "{\"cmd\":\"modelCheck\",\"args\":\"Pr[<=2; 50](<> P.b)\"}\n"
                              "{\"cmd\":\"quit\",\"args\":\"\"}\n";
    const auto run = runProgram(ZORVEL_SERVER, {}, input);
    EXPECT_EQ(run.status, 0) << run.err;
    // No seed is given, so the number of successes is left open and only the total of 50 is fixed.
    const std::regex answered{R"(\{"res":"ok","info":\{"status":"T","message":"\(\d+/50 runs\) Pr\(<> P\.b\) in )"};
    EXPECT_TRUE(std::regex_search(run.out, answered)) << run.out;
    EXPECT_NE(run.out.find("\"status\":\"E\",\"error\":{"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("The probability log (--probability-log) is not written by this program."),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Simulations log"), std::string::npos) << "nothing but replies on the protocol stream";
    EXPECT_NE(access(log.c_str(), F_OK), 0) << "no log file is made";
}

TEST(Statistical, TheStateDumpWritesOneOutcomeAndStatePerRun)
{
    setenv("ZORVEL_DUMP_STATE", "1", 1);
    const StatisticalOutcome run = verifySmc("smc_uniform.xta", "Pr[<=2; 6](<> P.b)\n", {"-r", "2"});
    // Cleared straight after the run, because the variable would otherwise stay set for later
    // tests in this process, some of which require an empty error stream.
    unsetenv("ZORVEL_DUMP_STATE");
    EXPECT_EQ(run.status, 0) << run.err;
    // Six entries on the error stream and nothing else: each is the outcome digit followed by the
    // location in which the run ended.
    const std::regex dump{R"(^([01] \( P\.[ab] \) ){6}$)"};
    EXPECT_TRUE(std::regex_search(run.err, dump)) << run.err;
    const auto found = intervals(run.out);
    ASSERT_EQ(found.size(), 1u);
    const std::string ones = "1 ( P.b )";
    std::size_t count = 0;
    for (std::size_t at = run.err.find(ones); at != std::string::npos; at = run.err.find(ones, at + 1)) {
        ++count;
    }
    // A run that meets the goal ends in P.b, so the entries with outcome 1 and location P.b must
    // be as many as the successes of the estimate.
    EXPECT_EQ(count, found[0].successes);
}

TEST(Statistical, AnInnerQuantifierLeavesTheOuterNameBound)
{
    // Both instances have set v by time 3, so every run meets the goal; the
    // outer d is read after the inner d has closed.
    const StatisticalOutcome run =
        verifySmc("mitl_spawn.xta", "Pr[<=3](<> exists (d : D) ((exists (d : D) (d.v == 1)) && d.v == 1))\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("(72/72 runs)"), std::string::npos) << run.out;
}

TEST(Statistical, AnInterruptEndsTheStatisticalQueryOnly)
{
    // A run of a bound of 10^8 steps through a million one-unit loops: far
    // too long to end before the interrupt.
    const std::string base = testing::TempDir() + "smc_interrupt_" + std::to_string(getpid());
    const std::string model = base + ".xta";
    const std::string queries = base + ".q";
    FILE* m = std::fopen(model.c_str(), "w");
    // Each loop takes exactly one time unit and resets x, so time passes only one unit per
    // transition. No transition leads to b, so a goal of P.b cannot end a run early.
    std::fputs("clock x;\n"
               "process P() { state a { x <= 1 }, b; init a; trans a -> a { guard x >= 1; assign x = 0; }; }\n"
               "system P;\n",
               m);
    std::fclose(m);
    for (const char* query : {"Pr[<=100000000](<> P.b)", "Pr[<=100000000](<> P.b) >= 0.5",
                              "Pr[<=100000000](<> P.b) >= Pr[<=100000000](<> P.a)", "Pr(<>[0,100000000] P.b)"}) {
        SCOPED_TRACE(query);
        FILE* q = std::fopen(queries.c_str(), "w");
        std::fputs((std::string{query} + "\nE<> P.a\n").c_str(), q);
        std::fclose(q);
        const auto run =
            e2e::runProgramSignalled(300, ZORVEL_VERIFIER, {"-q", model, queries}, SIGINT, "Verifying formula 1");
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 1);
        // The output is cut where the second query starts, so that the first part can be checked
        // for having no verdict or result while the verdict is looked for only after the cut.
        const std::size_t second = run.out.find("Verifying formula 2");
        ASSERT_NE(second, std::string::npos) << run.out;
        const std::string first = run.out.substr(0, second);
        EXPECT_NE(first.find(" -- Aborted.\n"), std::string::npos) << first;
        EXPECT_EQ(first.find("Formula is"), std::string::npos) << first;
        EXPECT_EQ(first.find(" -- Result:"), std::string::npos) << first;
        EXPECT_NE(run.out.find(" -- Formula is satisfied.\n", second), std::string::npos) << run.out;
        // Compared as a whole: the interrupt leaves exactly one error, at the first query, and the
        // second query adds none.
        EXPECT_EQ(run.err, queries + "::1:1: [error] Interrupted by the user.\n");
    }
    std::remove(model.c_str());
    std::remove(queries.c_str());
}


/// The output with the folder of the query file left out, as recorded.
std::string withoutDataFolder(std::string text, const std::string& folder)
{
    // The search resumes at the place of the removal, since the rest of the text has moved up to
    // it. The folder must not be empty: an empty string is found at every position and the loop
    // would not end.
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
        text.erase(at, folder.size());
    }
    return text;
}

// The recordings in data/fixed_seed/<model>_r<seed>.out were made with
// `verifier -q -s -r <seed> <model>.xta <model>.q` from that folder.
TEST(FixedSeed, RunsRepeatTheRecordedOutputs)
{
    // Fischer and CSMA/CD: exponential and uniform delays, broadcasts and
    // integer guards; mixed: branch weights, urgent and committed locations,
    // an urgent broadcast, a stopwatch, clock differences, doubles, select;
    // hybrid: integrated clocks, a rate read from a variable, spawn and exit.
    const char* models[] = {"fischer", "csmacd", "mixed", "hybrid"};
    const char* seeds[] = {"7", "2024"};
    // The trailing slash belongs to the part removed from the output, so a path shrinks to the
    // bare file name, as printed when the verifier was started inside that folder.
    const std::string folder = std::string{ZORVEL_TEST_DATA} + "/fixed_seed/";
    for (const char* model : models) {
        for (const char* seed : seeds) {
            SCOPED_TRACE(std::string{model} + " with seed " + seed);
            const std::string recorded = fileText(folder + model + "_r" + seed + ".out");
            // Stops on an empty recording before the verifier is run, so that an empty expected
            // text cannot pass for a match.
            ASSERT_FALSE(recorded.empty());
            const StatisticalOutcome run =
                runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-r", seed, folder + model + ".xta", folder + model + ".q"});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            // The full text is compared, so a single extra, missing or reordered random draw that
            // changes any printed value shows up here. A change of wording or number format fails
            // as well and needs new recordings.
            EXPECT_EQ(withoutDataFolder(run.out, folder), recorded);
        }
    }
}

}  // namespace
