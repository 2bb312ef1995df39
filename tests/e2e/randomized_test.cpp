// Randomized exploration (--exploration 1) through the real verifier, on small
// models whose answers are known by hand: a reachable goal is found whatever
// the seed and heuristic, an unreachable one is reported as not found (never
// as a verdict), depth bounds double every eleven runs, optimal-trace
// searches only improve and stop when nothing better can exist, and a model
// sanity violation ends the search with its report.
#include "run_program.h"
#include "server_process.h"
#include "server_requests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace {

// Filled by position in verify, so the order of the fields must match the list returned there.
// When timedOut is set, the program was still running at the limit verify gives it.
struct Outcome
{
    int status;
    std::string out;
    std::string err;
    bool timedOut;
};

// Returns the path of the file written. The name is made from the running test and the suffix, so
// it must be called inside a test body, where current_test_info() is not null. A second call with
// the same suffix in one test overwrites the first file, so a run has to be over before the next
// one is prepared.
std::string writeFile(const std::string& suffix, const std::string& text)
{
    // One file per test, as ctest runs the tests side by side.
    const std::string name = testing::TempDir() + "randomized_" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
    FILE* f = std::fopen(name.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return name;
}

// Writes both texts to files and runs the verifier on them with randomized exploration switched
// on. The caller's options go between the fixed ones and the two file names, which stay last. The
// limit of 120 lies above the largest --rtimeout used here, 100, so a search that wrongly waits
// for its own time-out still prints its "Timeout" line and the tests can look for it.
Outcome verify(const std::string& model, const std::string& queries, std::vector<std::string> options)
{
    const std::string modelFile = writeFile(".xta", model);
    const std::string queryFile = writeFile(".q", queries);
    std::vector<std::string> args{"-q", "-s", "--exploration", "1"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(modelFile);
    args.push_back(queryFile);
    // A search that should end by itself fails the test instead of blocking it.
    const auto run = e2e::runProgramWithin(120, ZORVEL_VERIFIER, args);
    return {run.status, run.out, run.err, run.timedOut};
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Collects, in order of appearance, the number after each occurrence of the prefix; the result is
// empty when there is none. The prefix goes into the regular expression unescaped, so a character
// such as a parenthesis or a dot in it would act as an operator.
std::vector<double> numbersAfter(const std::string& text, const std::string& prefix)
{
    std::vector<double> found;
    const std::regex pattern{prefix + R"(([0-9.e+-]+))"};
    // The character class also takes a full stop or a sign that ends a sentence, but std::stod
    // reads only the leading number: "3." gives 3.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.push_back(std::stod((*it)[1]));
    }
    return found;
}

// P may leave a at any x from 3 to 10 and never resets x, so it arrives in b with x in [3, 10]. No
// transition leaves b.
const std::string delayed =
    "clock x; process P() { state a { x <= 10 }, b; init a; trans a -> b { guard x >= 3; }; } system P;";
// The single loop adds one to i, so i equals the number of steps taken, up to 100, where the guard
// closes and no move is left.
const std::string counter =
    "int i; process P() { state a; init a; trans a -> a { guard i < 100; assign i++; }; } system P;";
// Shortest way to g: two steps (a, m, g); the other way takes four.
const std::string twoWays =
    "process P() { state a, m, x1, x2, x3, g; init a; trans a -> m { }, m -> g { }, a -> x1 { }, "
    "x1 -> x2 { }, x2 -> x3 { }, x3 -> g { }, g -> a { }; } system P;";
// Both processes move in the same step, at a y between 2 and 4, so P.b and Q.b become true
// together and P.b never holds while Q is still in a.
const std::string handshake =
    "chan c; process P() { state a, b; init a; trans a -> b { sync c!; }; } "
    "process Q() { clock y; state a { y <= 4 }, b; init a; trans a -> b { guard y >= 2; sync c?; }; } system P, Q;";
// Every enabled receiver takes part in a broadcast.
const std::string broadcast =
    "broadcast chan c; process P() { state a, b; init a; trans a -> b { sync c!; }; } "
    "process Q() { state a, b; init a; trans a -> b { sync c?; }; } "
    "process R() { state a, b; init a; trans a -> b { sync c?; }; } system P, Q, R;";
// P must leave its committed location before Q moves.
const std::string committed =
    "process P() { state a, b; commit a; init a; trans a -> b { }; } "
    "process Q() { state a, b; init a; trans a -> b { }; } system P, Q;";

// No --rtimeout is passed, so the missing "Timeout" text shows that the search stopped because it
// found the goal. The seven cases with five heuristics and two seeds make 70 runs of the verifier.
TEST(Randomized, AReachableGoalIsFoundForEverySeedAndHeuristic)
{
    struct Case
    {
        // Refers to one of the model constants above, which live as long as the program, so the
        // table copies no model text.
        const std::string& model;
        const char* query;
    };
    const Case cases[] = {
        {delayed, "E<> P.b"},
        {delayed, "E<> P.b && x >= 3"},
        {counter, "E<> i == 20"},
        {twoWays, "E<> P.g"},
        {handshake, "E<> P.b && Q.b"},
        {broadcast, "E<> P.b && Q.b && R.b"},
        {committed, "E<> P.b && Q.b"},
    };
    for (const Case& c : cases) {
        for (const char* heuristic : {"0", "1", "2", "3", "4"}) {
            for (const char* seed : {"1", "29"}) {
                SCOPED_TRACE(std::string{c.query} + " heuristic " + heuristic + " seed " + seed);
                const Outcome run =
                    verify(c.model, std::string{c.query} + "\n", {"--rand-heur", heuristic, "-r", seed});
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_TRUE(has(run.out, " -- Formula is satisfied.")) << run.out;
                // Only the number of such lines is checked: how many runs a search needs may
                // change with the seed, but it must be reported exactly once.
                EXPECT_EQ(numbersAfter(run.out, " -- Randomized runs to verify the formula: ").size(), 1u)
                    << run.out;
                EXPECT_TRUE(has(run.out, " -- Result: Found with probability distribution: LB/UB: ")) << run.out;
                EXPECT_FALSE(has(run.out, "Timeout")) << run.out;
            }
        }
    }
}

// A search that finds nothing cannot end by itself, so each case gets a time-out of 1. Running out
// of time is a normal ending with exit status 0, told apart by the "MAY NOT" wording and by the
// absence of the line that counts the runs to a result.
TEST(Randomized, AnUnreachableGoalIsReportedAsNotFoundAtTheTimeOut)
{
    struct Case
    {
        const std::string& model;
        const char* query;
    };
    // In the first case x passes 10 only while P waits in b, and no transition follows that wait.
    // The expected time-out means that the goal is judged on arrival, where x is at most 10.
    const Case cases[] = {
        {delayed, "E<> P.b && x > 10"},
        {delayed, "E<> P.b && x < 3"},
        // The target is first evaluated after a transition.
        {delayed, "E<> P.a"},
        {broadcast, "E<> P.b && Q.a"},
        {committed, "E<> P.a && Q.b"},
        {handshake, "E<> P.b && Q.a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Outcome run = verify(c.model, std::string{c.query} + "\n", {"--rtimeout", "1", "-r", "5"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(has(run.out, " -- Timeout reached, stopping...\n")) << run.out;
        EXPECT_TRUE(has(run.out, " -- Formula MAY NOT be satisfied.")) << run.out;
        EXPECT_TRUE(has(run.out, " -- Result: Timeout reached before any results were produced")) << run.out;
        EXPECT_FALSE(has(run.out, "Randomized runs to verify")) << run.out;
    }
}

// Both limits at zero still leave something to do: one run is made, and it takes one step. The
// found flag says whether that is enough to reach the goal.
TEST(Randomized, ATimeOutOfZeroEndsAfterTheFirstRunAndADepthOfZeroKeepsOneStep)
{
    struct Case
    {
        const std::string& model;
        const char* query;
        std::vector<std::string> options;
        bool found;
    };
    const Case cases[] = {
        // One run of one step reaches b, but not g, which is two steps away.
        {delayed, "E<> P.b", {"--rtimeout", "0", "--rdepth", "0"}, true},
        {twoWays, "E<> P.g", {"--rtimeout", "0", "--rdepth", "0"}, false},
        // The first run goes 16 steps deep, short of the 20 the goal needs.
        {counter, "E<> i == 20", {"--rtimeout", "0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-r", "3"});
        const Outcome run = verify(c.model, std::string{c.query} + "\n", options);
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.found) {
            // The braces build a list holding the single value 1, so this checks both that the
            // line appears once and that the very first run succeeded.
            EXPECT_EQ(numbersAfter(run.out, " -- Randomized runs to verify the formula: "), std::vector<double>{1})
                << run.out;
            EXPECT_TRUE(has(run.out, " -- Formula is satisfied.")) << run.out;
        } else {
            EXPECT_TRUE(has(run.out, " -- Timeout reached, stopping...\n")) << run.out;
            EXPECT_TRUE(has(run.out, " -- Formula MAY NOT be satisfied.")) << run.out;
        }
    }
}

// The first invariant fails as soon as P reaches b. The other two hold, since P arrives in b with
// x in [3, 10], so no run can refute them and both searches end at the time-out.
TEST(Randomized, InvariantsAreRefutedOrLeftUndecided)
{
    const Outcome run = verify(delayed, "A[] not P.b\nA[] x <= 10\nA[] P.a || x >= 3\n", {"--rtimeout", "1", "-r", "2"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Cuts the output where the second query's report starts; the second part also holds the third
    // report. If "formula 2" were not printed, find would give npos and substr would throw, which
    // fails the test.
    const std::string second = run.out.substr(run.out.find("formula 2"));
    const std::string first = run.out.substr(0, run.out.find("formula 2"));
    EXPECT_TRUE(has(first, " -- Formula is NOT satisfied.")) << run.out;
    EXPECT_TRUE(has(first, " -- Randomized runs to verify the formula: ")) << run.out;
    // A time-out proves nothing: the invariant may hold, it is never reported as holding.
    EXPECT_EQ(second.find(" -- Formula is satisfied."), std::string::npos) << run.out;
    // Two undecided answers are needed, one for each remaining invariant. The assertion has to
    // stop the test when the first is missing, because npos + 1 wraps to 0 and the next search
    // would start from the beginning again.
    const std::string::size_type maybe = second.find(" -- Formula MAY be satisfied.");
    ASSERT_NE(maybe, std::string::npos) << run.out;
    EXPECT_NE(second.find(" -- Formula MAY be satisfied.", maybe + 1), std::string::npos) << run.out;
    EXPECT_TRUE(has(second, " -- Result: Timeout reached before any results were produced")) << run.out;
}

// One query of each refused kind, all naming things that exist in the model, so the error comes
// from the kind of query and not from an unknown name. No verdict may be printed beside the error.
TEST(Randomized, OtherPropertyKindsAreRefused)
{
    const char* queries[] = {"E[] P.a", "A<> P.b", "P.a --> P.b", "Pr[<=10](<> P.b)", "sup: x"};
    for (const char* query : queries) {
        SCOPED_TRACE(query);
        const Outcome run = verify(delayed, std::string{query} + "\n", {});
        EXPECT_NE(run.status, 0);
        EXPECT_TRUE(has(run.err, "Randomized exploration is supported only for A[] and E<> queries.")) << run.err;
        EXPECT_FALSE(has(run.out, " -- Formula is")) << run.out;
    }
}

TEST(Randomized, TheDepthBoundDoublesEveryElevenRuns)
{
    // The counter model has one move per step: a run reaches i == n exactly
    // when its depth bound is at least n, whatever the seed.
    struct Case
    {
        const char* query;
        const char* depth;
        const char* runs;
        // The depth at which the goal was met, then the bound in force for that run. For i == 3
        // the bounds are 1 for runs 1 to 11, 2 for runs 12 to 22 and 4 from run 23, which gives
        // "3/4".
        const char* depths;
    };
    const Case cases[] = {
        // Below 16 the first bound is 1, then 2 after run 11 and 4 after run 22.
        {"E<> i == 3", "8", "23", "3/4"},
        {"E<> i == 1", "8", "1", "1/1"},
        // From 16 to 32 after run 11.
        {"E<> i == 20", "262144", "12", "20/32"},
        // Capped at the maximum depth.
        {"E<> i == 20", "20", "12", "20/20"},
    };
    for (const Case& c : cases) {
        // Two seeds must give identical figures, because the model offers no choice that a seed
        // could change.
        for (const char* seed : {"3", "11"}) {
            SCOPED_TRACE(std::string{c.query} + " depth " + c.depth + " seed " + seed);
            const Outcome run = verify(counter, std::string{c.query} + "\n", {"--rdepth", c.depth, "-r", seed});
            EXPECT_TRUE(has(run.out, std::string{" -- Randomized runs to verify the formula: "} + c.runs + "\n"))
                << run.out;
            EXPECT_TRUE(has(run.out, std::string{"curr. depth/max depth: "} + c.depths + "\n")) << run.out;
        }
    }
    // With at most two steps i never gets beyond 2, however often the bound is raised, so only the
    // time-out ends this search.
    const Outcome tooShallow = verify(counter, "E<> i == 3\n", {"--rdepth", "2", "--rtimeout", "1"});
    EXPECT_TRUE(has(tooShallow.out, " -- Formula MAY NOT be satisfied.")) << tooShallow.out;
}

// With -t1 the search goes on after the first hit and prints a line for each better trace, so the
// printed lengths must fall strictly. The model allows only 2 or 4 steps to the first visit of g.
TEST(Randomized, TheShortestTraceSearchOnlyImprovesAndEndsAtTheBestPossible)
{
    for (const char* seed : {"1", "2", "4", "9"}) {
        SCOPED_TRACE(seed);
        const Outcome run = verify(twoWays, "E<> P.g\n", {"-t1", "--rtimeout", "1", "-r", seed});
        EXPECT_TRUE(has(run.out, " -- Formula is satisfied.")) << run.out;
        const std::vector<double> lengths = numbersAfter(run.out, " -- Found concrete trace of length: ");
        ASSERT_FALSE(lengths.empty()) << run.out;
        for (std::size_t k = 1; k < lengths.size(); ++k) {
            EXPECT_LT(lengths[k], lengths[k - 1]) << run.out;
        }
        EXPECT_GE(lengths.back(), 2.0) << run.out;
        // The two-step way is found long before the time-out.
        EXPECT_EQ(lengths.back(), 2.0) << run.out;
        EXPECT_TRUE(has(run.out, " -- Total time spent (in sec): ")) << run.out;
    }
    // One step cannot be beaten: the search ends without waiting for the time-out.
    const std::string direct = "process P() { state a, m, g; init a; trans a -> m { }, m -> g { }, a -> g { }; } system P;";
    // The time-out of 100 is there to be missed: if the search did not see that a length of 1 is
    // the minimum, the output would contain "Timeout".
    const Outcome run = verify(direct, "E<> P.g\n", {"-t1", "--rtimeout", "100", "-r", "3"});
    EXPECT_FALSE(run.timedOut);
    EXPECT_FALSE(has(run.out, "Timeout")) << run.out;
    const std::vector<double> lengths = numbersAfter(run.out, " -- Found concrete trace of length: ");
    ASSERT_FALSE(lengths.empty()) << run.out;
    EXPECT_EQ(lengths.back(), 1.0) << run.out;
}

TEST(Randomized, TheFastestTraceSearchOnlyImprovesAndComesWithinOneUnitOfTheBest)
{
    // P.b can be reached at any time in [3, 10]: the fastest run takes 3.
    for (const char* seed : {"1", "2", "4", "5"}) {
        SCOPED_TRACE(seed);
        const Outcome run = verify(delayed, "E<> P.b\n", {"-t2", "--rtimeout", "1", "-r", seed});
        EXPECT_TRUE(has(run.out, " -- Formula is satisfied.")) << run.out;
        const std::vector<double> durations = numbersAfter(run.out, " -- Found concrete trace with duration of: ");
        ASSERT_FALSE(durations.empty()) << run.out;
        // An improvement counts only when it is at least one whole unit faster than the trace
        // before it.
        for (std::size_t k = 1; k < durations.size(); ++k) {
            EXPECT_LE(durations[k], durations[k - 1] - 1.0) << run.out;
        }
        for (double d : durations) {
            EXPECT_GE(d, 3.0) << run.out;
            EXPECT_LE(d, 10.0) << run.out;
        }
        // This follows from the step of one unit. A best of 4.5 can still be beaten by a run of
        // 3.2, but a best of 3.8 would need 2.8, and the guard allows nothing below 3.
        EXPECT_LT(durations.back(), 4.0) << run.out;
    }
    // Nothing a whole unit faster than an immediate run exists: the search ends at once.
    const std::string immediate =
        "clock x; process P() { state a { x <= 0 }, b; init a; trans a -> b { }; } system P;";
    // The invariant x <= 0 forces P to leave a without delay, so the first trace already has
    // duration 0 and the expected list holds that one value.
    const Outcome run = verify(immediate, "E<> P.b\n", {"-t2", "--rtimeout", "100", "-r", "3"});
    EXPECT_FALSE(run.timedOut);
    EXPECT_FALSE(has(run.out, "Timeout")) << run.out;
    EXPECT_EQ(numbersAfter(run.out, " -- Found concrete trace with duration of: "), std::vector<double>{0.0})
        << run.out;
}

// Location c lies behind b, so the goal is never reached. The violation must end the search early,
// with exit status 0 and the undecided wording, well before the time-out of 100.
TEST(Randomized, ASanityViolationEndsTheSearchWithItsReport)
{
    // Every run that reaches b does so with x >= 5, against b's invariant.
    const std::string model = "clock x; process P() { state a { x <= 10 }, b { x <= 2 }, c; init a; "
                              "trans a -> b { guard x >= 5; }, b -> c { }; } system P;";
    for (const char* seed : {"1", "8"}) {
        SCOPED_TRACE(seed);
        const Outcome run = verify(model, "E<> P.c\n", {"--rtimeout", "100", "-r", seed});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(run.timedOut);
        EXPECT_FALSE(has(run.out, "Timeout")) << run.out;
        EXPECT_TRUE(has(run.out, " -- Formula MAY NOT be satisfied.")) << run.out;
        // The clock value depends on the seed and is matched as any number, while the location,
        // the transition and its label must appear exactly as written.
        const std::regex report{R"( -- Result: Location P\.b\n\[ x=[0-9.]+ \]\n\nviolates model sanity, )"
                                R"(arrived by transition\nP\.a->P\.b \{ x >= 5, tau, 1 \}\n)"};
        EXPECT_TRUE(std::regex_search(run.out, report)) << run.out;
    }
}

// Neither model can reach i == 5. In the first, the fourth step would raise i from 3 to 4, outside
// its range; in the second, i stays 0 and the first step divides by it. Unlike a time-out, such an
// error gives exit status 1, a message on the error stream and no verdict.
TEST(Randomized, ModelErrorsInAWalkEndTheQueryWithTheirMessage)
{
    struct Case
    {
        const char* model;
        const char* message;
    };
    const Case cases[] = {
        {"int[0,3] i; process P() { state a; init a; trans a -> a { assign i++; }; } system P;",
         "Assignment of value '4' to variable 'i' is out of range."},
        {"int i; int k; process P() { state a; init a; trans a -> a { assign k := 1 / i; }; } system P;",
         "Division by zero."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const Outcome run = verify(c.model, "E<> i == 5\n", {"--rtimeout", "100"});
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(has(run.err, c.message)) << run.err;
        EXPECT_FALSE(has(run.out, " -- Formula is")) << run.out;
    }
}

TEST(Randomized, AFixedSeedGivesTheSameOutput)
{
    // The first loop resets x and the second does not, so a state with x strictly between 0 and 1
    // is entered only through the second loop, after a fractional total delay.
    const std::string branching =
        "int i; clock x; process P() { state a { x <= 5 }; init a; trans a -> a { guard i < 50 && x >= 1; "
        "assign i++, x := 0; }, a -> a { guard i < 50; assign i := i + 2; }; } system P;";
    for (const char* heuristic : {"0", "1", "3", "4"}) {
        SCOPED_TRACE(heuristic);
        const std::vector<std::string> options{"--rand-heur", heuristic, "-r", "17"};
        // A fractional x needs a delay drawn inside its window, not at an end.
        const std::string query = "E<> i >= 7 && i <= 9 && x > 0 && x < 1\n";
        const Outcome first = verify(branching, query, options);
        const Outcome second = verify(branching, query, options);
        EXPECT_TRUE(has(first.out, " -- Formula is satisfied.")) << first.out;
        // Compares the whole text and not just the verdict, so anything printed that differs
        // between two equal runs, such as a measured time, would break this.
        EXPECT_EQ(first.out, second.out);
    }
}

// The server runs the same search without writing to its protocol stream:
// every reply comes on the line after the request.
TEST(Randomized, TheServerAnswersWithTheVerdictAndTheWalksText)
{
    const std::string model = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>int n;</declaration>
<template><name>T</name><declaration>clock x;</declaration>
<location id="a"><name>start</name><label kind="invariant">x &lt;= 10</label></location>
<location id="b"><name>done</name></location><init ref="a"/>
<transition><source ref="a"/><target ref="b"/><label kind="guard">x &gt;= 3</label>
<label kind="assignment">n = 1</label></transition>
</template><system>P = T();
system P;</system></nta>)";
    e2e::ServerProcess server{ZORVEL_SERVER};
    // The server writes this line before any request. It has to be read first, or every later
    // reply would be taken for the answer to the request before it.
    ASSERT_EQ(server.readLine(), "json");
    server.send(e2e::request("setOptions", "\"--exploration 1 --rtimeout 1 -t 2\""));
    EXPECT_EQ(server.readLine(), "{\"res\":\"ok\",\"info\":\"\"}");
    server.send(e2e::request("newXMLSystem3", e2e::jsonText(model)));
    const std::string uploaded = server.readLine();
    ASSERT_EQ(uploaded.rfind("{\"res\":\"ok\",", 0), 0u) << uploaded;
    struct Case
    {
        const char* query;
        const char* status;
        const char* message;
    };
    // n is 0 until P reaches done and 1 from then on. So n == 0 is refuted (F), n <= 1 holds but
    // cannot be proved by random runs (M), and n == 2 is never found (N). The two time-out
    // messages include the closing quote and so must match to their end; the others are followed
    // by figures that vary.
    const Case cases[] = {
        {"E<> P.done", "T", "Found with probability distribution: LB/UB: "},
        {"A[] n == 0", "F", "Found with probability distribution: LB/UB: "},
        {"A[] n <= 1", "M", "Timeout reached before any results were produced\""},
        {"E<> P.done && n == 2", "N", "Timeout reached before any results were produced\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        server.send(e2e::request("modelCheck", e2e::jsonText(c.query)));
        std::string reply = server.readLine(30);
        // Progress reports may come before the answer, in any number or not at all. Each one is
        // answered with "continue" before the next line is read.
        while (reply.rfind("{\"res\":\"prog\"", 0) == 0) {
            server.send(e2e::request("continue", "\"\""));
            reply = server.readLine(30);
        }
        // Finding the text from position 0 backwards can only match at the start, so this compares
        // the beginning of the reply and leaves the rest open.
        EXPECT_EQ(reply.rfind(std::string{"{\"res\":\"ok\",\"info\":{\"status\":\""} + c.status + "\",\"message\":\"" +
                                  c.message,
                              0),
                  0u)
            << reply;
    }
    server.send(e2e::request("quit", "\"\""));
    EXPECT_EQ(server.wait(), 0);
}

}  // namespace
