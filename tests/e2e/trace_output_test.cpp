// Witness traces through the real verifier: a violated invariant property
// shows the run that breaks it, a satisfied one shows none.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using e2e::runProgram;
using e2e::ScratchFolder;

const std::string traceData = ZORVEL_TEST_DATA;

TEST(VerifierTraces, ViolatedInvariantShowsTheRunThatBreaksIt)
{
    // simple.xta: P may go from a to b once c >= 1 and must by c == 2,
    // setting x = 1. The concrete trace takes the edge as early as it can;
    // the symbolic one keeps the zones (b is left unbounded by delay).
    // A safety property's trace is its counterexample, a reachability
    // property's its witness.
    const std::string concrete = "\n\nState:\n( P.a )\nx=0 c=0\n\nDelay: 1\n\n"
                                 "State:\n( P.a )\nx=0 c=1\n\nTransition:\n  P.a->P.b { c >= 1, tau, x := 1 }\n\n"
                                 "State:\n( P.b )\nx=1 c=1\n";
    const std::string symbolic = "\n\nState:\n( P.a )\nx=0\nc<=2\n\n"
                                 "Transition:\n  P.a->P.b { c >= 1, tau, x := 1 }\n\nState:\n( P.b )\nx=1\nc>=1\n";
    const std::string counterexample = " -- Showing counterexample trace:";
    const std::string witness = " -- Showing witness trace:";
    ScratchFolder scratch{"trace"};
    struct Case { std::string query; std::vector<std::string> options; std::string verdict; std::string trace; };
    const Case cases[] = {
        {"A[] x == 0\n", {"-t", "0"}, " -- Formula is NOT satisfied.\n", counterexample + concrete},
        {"A[] x == 0\n", {"-t", "0", "-y"}, " -- Formula is NOT satisfied.\n", counterexample + symbolic},
        {"E<> P.b\n", {"-t", "1"}, " -- Formula is satisfied.\n", witness + concrete},
        // Without -t no trace; a satisfied invariant has none to show.
        {"A[] x == 0\n", {}, " -- Formula is NOT satisfied.\n", ""},
        {"A[] P.b imply x == 1\n", {"-t", "0"}, " -- Formula is satisfied.\n", ""},
    };
    for (const Case& c : cases) {
        std::string shown = c.query;
        for (const std::string& option : c.options)
            shown += " " + option;
        SCOPED_TRACE(shown);
        std::vector<std::string> args{"-q", "-s"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(traceData + "/simple.xta");
        const std::string queryFile = scratch.write("query.q", c.query);
        args.push_back(queryFile);
        const auto run = runProgram(ZORVEL_VERIFIER, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "\nVerifying formula 1 at " + queryFile + ":1\n" + c.verdict + c.trace) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST(VerifierTraces, ALivenessCounterexampleShowsWhereItsLoopStarts)
{
    // s is committed, so the only run that never reaches g goes round a -> b -> a.
    ScratchFolder scratch{"loop"};
    const std::string model = scratch.write(
        "loop.xta", "clock x;\nprocess P() { state s, a { x <= 2 }, b { x <= 1 }, g; commit s; init s;\n"
                    "  trans s -> a { assign x = 0; }, a -> b { guard x >= 1; assign x = 0; }, b -> a { },\n"
                    "        a -> g { guard x > 5; }; }\nsystem P;\n");
    const std::string queries = scratch.write("loop.q", "A<> P.g\n");
    const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-t0", model, queries});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\nVerifying formula 1 at " + queries + ":1\n -- Formula is NOT satisfied.\n"
                       " -- Showing counterexample trace:\n"
                       "\nState:\n( P.s )\nx<=0\n"
                       "\nTransition:\n  P.s->P.a { 1, tau, x := 0 }\n"
                       "\nLoop start (the last state returns here, for ever):\nState:\n( P.a )\nx<=2\n"
                       "\nTransition:\n  P.a->P.b { x >= 1, tau, x := 0 }\n"
                       "\nState:\n( P.b )\nx<=1\n"
                       "\nTransition:\n  P.b->P.a { 1, tau, 1 }\n"
                       "\nState:\n( P.a )\nx<=2\n");
}

TEST(VerifierTraces, ProbabilityQueriesShowTheirWitnessRun)
{
    // P leaves a for b after a delay uniform in [0, 4] (a: x <= 4); a
    // witness of <> P.b within 2 takes the edge after at most 2.
    ScratchFolder scratch{"trace"};
    const std::string model = scratch.write("uniform.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>clock x;</declaration>
  <template>
    <name>T</name>
    <location id="a"><name>a</name><label kind="invariant">x &lt;= 4</label></location>
    <location id="b"><name>b</name></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="b"/></transition>
  </template>
  <system>P = T(); system P;</system>
</nta>)");
    const std::string queryFile = scratch.write("query.q", "Pr[<=2] (<> P.b)\nPr[<=2] (<> P.b) >= 0.1\n");
    auto delayOf = [](const std::string& text, const std::string& before) {
        const std::size_t at = text.find(before);
        return at == std::string::npos ? -1.0 : std::stod(text.substr(at + before.size()));
    };

    const auto shown = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-t", "1", model, queryFile});
    EXPECT_EQ(shown.status, 0) << shown.err;
    const std::string head = " -- Showing concrete witness trace:\n\nState:\n( P.a )\nx=0\nDelay: ";
    const std::string tail = "\n\nTransition:\n  P.a->P.b { 1, tau, 1 }\n\nState:\n( P.b )\nx=";
    std::size_t at = 0;
    for (int formula = 0; formula < 2; ++formula) {
        at = shown.out.find(head, at);
        ASSERT_NE(at, std::string::npos) << shown.out;
        const double d = delayOf(shown.out.substr(at), head);
        EXPECT_GE(d, 0.0);
        EXPECT_LE(d, 2.0);
        EXPECT_NE(shown.out.find(tail, at), std::string::npos) << shown.out;
        at += head.size();
    }

    // Without -t no run is kept.
    const auto quiet = runProgram(ZORVEL_VERIFIER, {"-q", "-s", model, queryFile});
    EXPECT_EQ(quiet.out.find("witness trace"), std::string::npos) << quiet.out;

    // With --prefix the run goes to one JSON file per formula.
    const std::string prefix = (scratch.path / "run").string();
    const auto saved = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-t", "1", "-f", prefix, model, queryFile});
    EXPECT_EQ(saved.status, 0) << saved.err;
    for (const std::string& file : {prefix + "-1", prefix + "-2"}) {
        EXPECT_NE(saved.out.find(" -- Writing concrete witness trace to " + file + "\n"), std::string::npos)
            << saved.out;
        std::ifstream in{file};
        const std::string json{std::istreambuf_iterator<char>{in}, {}};
        EXPECT_EQ(json.rfind(R"({"zorveltraceversion":"c1","init":{"locs":[0],)", 0), 0u) << json;
        const double d = delayOf(json, R"("transitions":[{"delay":)");
        EXPECT_GE(d, 0.0) << json;
        EXPECT_LE(d, 2.0) << json;
        EXPECT_NE(json.find(R"("state":{"locs":[1],)"), std::string::npos) << json;
        EXPECT_EQ(json.back(), '}');
    }
}

}  // namespace
