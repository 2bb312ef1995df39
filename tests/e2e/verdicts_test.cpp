// Small models whose verdicts are known by hand, checked by the real
// verifier: reachable and unreachable locations, timing bounds that only the
// zones decide, invariants, mutual exclusion and deadlock.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::contains;
using e2e::examples;
using e2e::runProgram;
using e2e::verdicts;

const std::string verdictData = ZORVEL_TEST_DATA;

struct Case
{
    std::string model;
    std::string queries;
    std::vector<std::string> options;
    std::string expected;
};

/// Runs the verifier once per case and compares the verdict letters.
void expectVerdicts(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        std::vector<std::string> args{"-q", "-s"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.model);
        args.push_back(c.queries);
        // A search that never ends fails its case instead of the whole run.
        const auto run = e2e::runProgramWithin(300, ZORVEL_VERIFIER, args);
        std::string shown = c.model;
        for (const std::string& option : c.options)
            shown += " " + option;
        SCOPED_TRACE(shown);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(verdicts(run.out), c.expected) << run.out;
    }
}

TEST(VerifierVerdicts, SmallModelsWithKnownAnswers)
{
    expectVerdicts({
        // timing.q, in order: the receiver gets the message; never sent before
        // time 2; sent implies x >= 2; the idle invariant holds; one message at
        // most; the stuck location is left at 10 at the latest and nothing is
        // later than 10 there; the receiver can be late; deadlock is reachable.
        {verdictData + "/timing.xta", verdictData + "/timing.q", {}, "SNSNSSNSNS"},
        // The same answers in depth-first order and with the whole zone kept.
        {verdictData + "/timing.xta", verdictData + "/timing.q", {"-o", "1"}, "SNSNSSNSNS"},
        {verdictData + "/timing.xta", verdictData + "/timing.q", {"-C"}, "SNSNSSNSNS"},
        // timing_liveness.q: the idle invariant forces the send, so the message
        // always goes out and is always received; the sender may stay in sent
        // for ever, so neither the stuck location nor staying idle is forced.
        {verdictData + "/timing.xta", verdictData + "/timing_liveness.q", {}, "SSNNN"},
        // The bundled example: mutual exclusion holds, process 3 can enter,
        // no deadlock, and "process 3 never enters" is violated.
        {examples + "/fischer.xta", examples + "/fischer.q", {}, "SSSN"},
        {examples + "/fischer.xta", examples + "/fischer.q", {"-o", "1"}, "SSSN"},
        // priority.q: b outranks a, so a is taken only after time 2; P may
        // stay in its start for ever. Traces of such models are symbolic.
        {verdictData + "/priority.xta", verdictData + "/priority.q", {}, "SNSSNS"},
        {verdictData + "/priority.xta", verdictData + "/priority.q", {"-t", "0", "-y"}, "SNSSNS"},
        // chart.q: the chart "A sends c, then B sends d", an ordinary query
        // after it, and the chart again. S and R alternate c and d, so the
        // chart holds; in chart_early R may also send d before any c.
        {verdictData + "/chart_alternating.xml", verdictData + "/chart.q", {}, "SSSS"},
        {verdictData + "/chart_early.xml", verdictData + "/chart.q", {}, "NSSN"},
    });
}

TEST(VerifierVerdicts, SearchAndStorageOptionsKeepTheVerdicts)
{
    expectVerdicts({
        // The stored state representation, reuse across queries and an
        // extrapolation that is exact for every kind change nothing.
        {examples + "/fischer.xta", examples + "/fischer.q", {"-S", "3"}, "SSSN"},
        {examples + "/fischer.xta", examples + "/fischer.q", {"-T"}, "SSSN"},
        {examples + "/fischer.xta", examples + "/fischer.q", {"-n", "3"}, "SSSN"},
        // Bit-state hashing may miss states, hulls may add some: what the
        // search could not decide becomes a maybe, nothing is contradicted;
        // with a trace the hull's finds are replayed and become definite.
        {examples + "/fischer.xta", examples + "/fischer.q", {"-Z", "-H", "20"}, "sSsN"},
        {examples + "/fischer.xta", examples + "/fischer.q", {"-A", "-t", "0"}, "SSSN"},
        // Aggressive space reduction drops the states the trace check would
        // refine, so a spurious deadlock is found again after every
        // refinement: the check gives up once a refinement repeats one
        // before, and the deadlock stays a maybe.
        {examples + "/fischer.xta", examples + "/fischer.q", {"-A", "-S", "2", "-t", "0", "-n", "4"}, "SSnN"},
        {examples + "/fischer.xta", examples + "/fischer.q", {"-A", "-S", "3", "-t", "0", "-n", "4", "-o", "1"},
         "SSnN"},
    });
}

TEST(VerifierVerdicts, TheUnboundedTimeSinceTheStartEndsNoSearch)
{
    // loop.q: the open location is reachable late; the bound of the first
    // location holds; staying open too long deadlocks. Nothing bounds the
    // time since the start: searches without extrapolation and the fastest
    // trace must still end, and a trace must reach the goal's late clock
    // values. A safety property that holds on the hulls is satisfied.
    expectVerdicts({
        {verdictData + "/loop.xta", verdictData + "/loop.q", {}, "SSNS"},
        {verdictData + "/loop.xta", verdictData + "/loop.q", {"-t", "0"}, "SSNS"},
        {verdictData + "/loop.xta", verdictData + "/loop.q", {"-t", "2"}, "SSNS"},
        {verdictData + "/loop.xta", verdictData + "/loop.q", {"-n", "1"}, "SSNS"},
        {verdictData + "/loop.xta", verdictData + "/loop.q", {"-n", "1", "-t", "2"}, "SSNS"},
        {verdictData + "/loop.xta", verdictData + "/loop.q", {"-A"}, "sSns"},
    });
}

TEST(VerifierVerdicts, TheFastestTraceEndsWhereAnUpdateCopiesAClockBesideAFunctionCall)
{
    // The value of f(n) is held in no variable, so the update copies y into x
    // and reads nothing else; were the call's value counted as reading the
    // first variables, the time since the start would seem copied into x,
    // keep x's lower bound and never be extrapolated. C is unreachable in the
    // first model; the second reaches it at time 7 (its witness is replayed
    // in the concrete trace tests).
    const std::string unreachable = "clock x, y; int n; int f(int v) { return v; }\n"
                                    "process P() { state A, C; init A; trans A -> A { guard y == 3 && x >= 1; "
                                    "assign y = 0; }, C -> C { assign x = y, n = f(n); }; }\nsystem P;\n";
    std::string reachable = unreachable;
    reachable.replace(reachable.find("C -> C"), 0, "A -> C { guard x >= 7 && y == 1; }, ");
    const std::string folder = testing::TempDir();
    const std::string query = folder + "fastest.q";
    std::ofstream{query} << "E<> P.C\n";
    const std::vector<std::vector<std::string>> options{
        {}, {"-t", "0"}, {"-t", "1"}, {"-t", "2"}, {"-t", "2", "-n", "2"}, {"-t", "2", "-n", "3"},
        {"-t", "2", "-n", "4"}, {"-t", "2", "-o", "1"}, {"-t", "2", "-o", "3"}};
    for (const auto& [text, verdict] : {std::pair{unreachable, std::string{"N"}}, std::pair{reachable, std::string{"S"}}}) {
        const std::string model = folder + "fastest.xta";
        std::ofstream{model} << text;
        for (const std::vector<std::string>& option : options) {
            std::vector<std::string> args{"-q", "-s"};
            args.insert(args.end(), option.begin(), option.end());
            args.push_back(model);
            args.push_back(query);
            const auto run = e2e::runProgramWithin(30, ZORVEL_VERIFIER, args);
            std::string shown = verdict;
            for (const std::string& word : option)
                shown += " " + word;
            ASSERT_FALSE(run.timedOut) << shown;
            EXPECT_EQ(run.status, 0) << shown << "\n" << run.err;
            EXPECT_EQ(verdicts(run.out), verdict) << shown << "\n" << run.out;
        }
    }
}

// bounds.q asks, after a reachability query, for sups, infs and bounds of
// clocks the model compares only from below or only from above, some under
// conditions that compare them too; the answers follow from the guards and
// invariants. Zones extrapolated by lower and upper constants still give each
// measured clock its exact values, as the largest constant per clock does,
// also where a query starts from the states of the one before (-T).
TEST(VerifierVerdicts, BoundsOfClocksAreExactUnderEveryExtrapolation)
{
    const std::vector<std::string> expected = {
        "5", "5", "3", "2", "8", "4", "5", "0", "bounds: (1,5]:", "\u221e",
    };
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"-n", "3"}, {"-n", "4"}, {"-o", "1"}, {"-T"}}) {
        std::vector<std::string> args{"-q", "-s"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(verdictData + "/bounds.xta");
        args.push_back(verdictData + "/bounds.q");
        const auto run = e2e::runProgramWithin(60, ZORVEL_VERIFIER, args);
        std::string shown = "options:";
        for (const std::string& option : options) {
            shown += " " + option;
        }
        SCOPED_TRACE(shown);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> results;
        std::istringstream lines(run.out);
        const std::string prefix = " -- Result: ";
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(prefix, 0) == 0) {
                results.push_back(line.substr(prefix.size()));
            }
        }
        EXPECT_EQ(results, expected) << run.out;
    }
}

TEST(VerifierVerdicts, ReportLinesOfAQueryFile)
{
    const std::string model = verdictData + "/timing.xta";
    const std::string queries = verdictData + "/timing.q";
    const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "--query-index", "1", model, queries});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\nVerifying formula 2 at " + queries + ":2\n -- Formula is NOT satisfied.\n");
}

TEST(VerifierVerdicts, SummaryCountsTheStates)
{
    const auto run =
        runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-u", "--query-index", "0", examples + "/fischer.xta",
                                     examples + "/fischer.q"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(verdicts(run.out), "S");
    for (const char* line : {" -- States explored : ", " -- CPU user time used : ", " -- Resident memory used : "})
        EXPECT_TRUE(contains(run.out, line)) << line << "\n" << run.out;
}

TEST(VerifierVerdicts, StoredQueriesWithTheirFormulas)
{
    // The model carries its queries; the header names the query's place and
    // shows its formula on one line.
    const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "-s", verdictData + "/stored.xml"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "\nVerifying formula 1 at ")) << run.out;
    EXPECT_TRUE(contains(run.out, " -- Formula: E<> P.b\n -- Formula is satisfied.\n")) << run.out;
    EXPECT_TRUE(contains(run.out, " -- Formula: A[] x == 0\n -- Formula is NOT satisfied.\n")) << run.out;
    EXPECT_EQ(verdicts(run.out), "SN") << run.out;
}

TEST(VerifierVerdicts, ModelFromStandardInputWithItsQueries)
{
    const std::string model = "<nta><declaration>clock x;</declaration>"
                              "<template><name>P</name>"
                              "<location id=\"a\"><name>a</name><label kind=\"invariant\">x &lt;= 3</label></location>"
                              "<location id=\"b\"><name>b</name></location><init ref=\"a\"/>"
                              "<transition><source ref=\"a\"/><target ref=\"b\"/>"
                              "<label kind=\"guard\">x &gt;= 1</label></transition></template>"
                              "<system>system P;</system></nta>\n";
    const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-"}, model + "E<> P.b\nE<> P.a && x > 3\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(verdicts(run.out), "SN") << run.out;
    EXPECT_TRUE(contains(run.out, "Guessed query file: -\n"));
}

TEST(VerifierVerdicts, AChartOnStandardInputAndItsSavedObserver)
{
    std::ifstream early{verdictData + "/chart_early.xml"};
    std::ostringstream model;
    model << early.rdbuf();
    const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-"}, model.str() + "sat: Chart\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(verdicts(run.out), "N") << run.out;

    // The composed model and its observer query give the chart's verdict.
    const std::string saved = testing::TempDir() + "zorvel-chart-" + std::to_string(getpid()) + ".xml";
    const std::string observerQueries = saved.substr(0, saved.size() - 4) + ".q";
    const auto save = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "--save-document", saved, verdictData + "/chart_early.xml",
                                                   verdictData + "/chart.q"});
    EXPECT_EQ(save.status, 0) << save.err;
    const auto again = runProgram(ZORVEL_VERIFIER, {"-q", "-s", saved, observerQueries});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(verdicts(again.out), "N") << again.out;
    std::remove(saved.c_str());
    std::remove(observerQueries.c_str());
}

TEST(VerifierVerdicts, TestModeComparesWithTheExpectations)
{
    // The expectation follows its query in a block comment; the third query
    // has none and is left out without a line. The failed test fails the run.
    const std::string queries = verdictData + "/expect.q";
    const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "--test-alpha", "0.05", verdictData + "/simple.xta", queries});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "\nVerifying formula 1 at " + queries + ":2\n -- Formula is satisfied.\n -- Test passed.\n"
                       "\nVerifying formula 2 at " + queries + ":6\n -- Formula is NOT satisfied.\n"
                       " -- Test failed: expected \"satisfied\", got \"unsatisfied\".\n");

    // The bundled example states its own verdicts.
    const auto example = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "--test-alpha", "0.05", examples + "/fischer.xta",
                                                      examples + "/fischer.q"});
    EXPECT_EQ(example.status, 0) << example.err;
    std::size_t passed = 0;
    for (auto at = example.out.find(" -- Test passed.\n"); at != std::string::npos;
         at = example.out.find(" -- Test passed.\n", at + 1))
        ++passed;
    EXPECT_EQ(passed, 4u) << example.out;
}

TEST(VerifierVerdicts, UpdatesReadWhatTheSenderWroteInBothUpdateModes)
{
    // The receiver's update reads the sender's writes of the same transition;
    // with -M they are held in a private copy until the transition ends, so
    // the reads must go through it and not to the state.
    const std::string base = testing::TempDir() + "zorvel-reads-" + std::to_string(getpid());
    const std::string model = base + ".xta";
    const std::string queries = base + ".q";
    std::ofstream{model} << "int x = 0, y = 0;\n"
                            "int a[3] = {0, 0, 0};\n"
                            "chan c;\n"
                            "process S() { state s0, s1; init s0; trans s0 -> s1 { sync c!; assign x = 2, a[1] = 5; }; }\n"
                            "process R() { state r0, r1, r2; init r0;\n"
                            "  trans r0 -> r1 { sync c?; assign y = x + a[1]; },\n"
                            "        r1 -> r2 { guard a[x - 1] == 5 && y == 7; }; }\n"
                            "system S, R;\n";
    std::ofstream{queries} << "E<> R.r2\nA[] y == 0 || y == 7\nE<> R.r1 && y != 7\n";
    expectVerdicts({{model, queries, {}, "SSN"}, {model, queries, {"-M"}, "SSN"}, {model, queries, {"-o", "1", "-M"}, "SSN"}});
    std::remove(model.c_str());
    std::remove(queries.c_str());
}

TEST(VerifierVerdicts, ModelThatCannotBeCompiledChecksNothing)
{
    const std::string model = verdictData + "/compile_error.xta";
    const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "-s", model, verdictData + "/simple.q"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, model + "::3: [error] Division by zero.\n");
}

TEST(VerifierVerdicts, LocationBasedExtrapolationRefusesClockDifferencesPerQuery)
{
    // The local extrapolations cannot keep a difference constraint: the query
    // that brings one, or every query of a model with one, fails at its own
    // line while the others are answered.
    struct Refusal
    {
        const char* name;
        const char* model;
        const char* queries;
        std::string expected;
        std::vector<int> failedLines;
    };
    const Refusal refusals[] = {
        {"difference in a query",
         "clock x, y;\n"
         "process P() { state a, b; init a; trans a -> b { guard x >= 1; assign y = 0; }; }\n"
         "system P;\n",
         "E<> P.b\nE<> P.b && x - y > 1\nA[] x >= 0\n", "SAS", {2}},
        {"difference in a guard",
         "clock x, y;\n"
         "process P() { state a, b; init a; trans a -> b { guard x - y >= 1; assign y = 0; }; }\n"
         "system P;\n",
         "E<> P.b\nA[] x >= 0\n", "AA", {1, 2}},
    };
    const std::string folder = testing::TempDir() + "zorvel-local-" + std::to_string(getpid());
    const std::string model = folder + ".xta";
    const std::string queries = folder + ".q";
    for (const Refusal& r : refusals) {
        std::ofstream{model} << r.model;
        std::ofstream{queries} << r.queries;
        std::string errors;
        for (const int line : r.failedLines)
            errors += queries + "::" + std::to_string(line) +
                      ":1: [error] Local extrapolation is used with diagonal constraints.\n";
        for (const char* extrapolation : {"3", "4"}) {
            SCOPED_TRACE(std::string{r.name} + " -n " + extrapolation);
            const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-n", extrapolation, model, queries});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(verdicts(run.out), r.expected) << run.out;
            EXPECT_EQ(run.err, errors);
        }
        // Difference extrapolation answers them all.
        const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-n", "2", model, queries});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(verdicts(run.out).find('A'), std::string::npos) << run.out;
    }
    std::remove(model.c_str());
    std::remove(queries.c_str());
}

}  // namespace
