// Timed games under partial observation whose outcome is known by hand,
// solved by the real verifier and server: games that full observation wins
// and that are lost when the controller cannot see the clock or a variable,
// a game won under both, and the full-observation games of tests/e2e/games,
// whose verdicts must not change when the controller observes every
// location and clock threshold that matters.
#include "run_program.h"
#include "server_process.h"
#include "server_requests.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

namespace {

using e2e::fileText;
using e2e::runProgram;
using e2e::jsonText;
using e2e::request;
using e2e::verdicts;

const std::string po = std::string{ZORVEL_TEST_DATA} + "/po_games/";
const std::string games = std::string{ZORVEL_TEST_DATA} + "/games/";

e2e::ProgramResult verify(const std::string& model, const std::string& queries)
{
    return runProgram(ZORVEL_VERIFIER, {"-q", "-s", model, queries});
}

struct Case
{
    std::string model;
    std::string queries;
    const char* expected;
};

TEST(POGames, VerdictsSolvedByHand)
{
    const std::vector<Case> cases{
        // hidden_clock.q: full, {mid, x >= 2}, {mid} for A<>, then A[], then
        // {mid, x >= 2}, {mid} for U and for W.
        {po + "hidden_clock.xml", po + "hidden_clock.q", "SSNSSNSNSN"},
        // hidden_int.q: full, {mid, v == 1}, {mid} for A[] and for W.
        {po + "hidden_int.xml", po + "hidden_int.q", "SSNSSN"},
        // wait_for_it.q: full, {x >= 2}, {start}, {x >= 1} for A<>, then
        // full and {start} for A[]: a is enabled too early to play it blind.
        {po + "wait_for_it.xml", po + "wait_for_it.q", "SSNNSS"},
        // A goal or a bad initial state decides the game before any move.
        {po + "decided_at_start.xta", po + "decided_at_start.q", "SSNN"},
        // Waiting for the window needs no sight of the clock.
        {games + "window.xta", po + "both.q", "SSS"},
        // cycle.q: full, {start}, {start, v == 1} for A<>, then full and
        // {start} for A[]. Blind, a can go round loop for ever: no win, as
        // with full sight; going round is safe.
        {po + "cycle.xml", po + "cycle.q", "NNNSS"},
        // cycle_exit.q: full, {start}, {start, v == 1} for A<>: c leaves
        // the loop; unless the opponent may go round it for ever.
        {po + "cycle_exit.xml", po + "cycle_exit.q", "SSS"},
        {po + "cycle_opponent.xml", po + "cycle_exit.q", "NNN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const auto result = verify(c.model, c.queries);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(verdicts(result.out), c.expected) << result.out;
    }
}

TEST(POGames, VerdictsDoNotDependOnTheSearchOrder)
{
    const std::vector<std::vector<std::string>> optionSets{
        {"-o", "1"},
        {"--backwards-order", "0"},
        {"-o", "1", "--backwards-order", "1"},
        {"--priority-order", "3"},
        {"-S", "0"},
    };
    for (const std::vector<std::string>& options : optionSets) {
        SCOPED_TRACE(options.front() + " " + options[1]);
        std::vector<std::string> args{"-q", "-s"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(po + "hidden_clock.xml");
        args.push_back(po + "hidden_clock.q");
        const auto result = runProgram(ZORVEL_VERIFIER, args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(verdicts(result.out), "SSNSSNSNSN");
        args[args.size() - 2] = po + "wait_for_it.xml";
        args.back() = po + "wait_for_it.q";
        EXPECT_EQ(verdicts(runProgram(ZORVEL_VERIFIER, args).out), "SSNNSS");
    }
}

TEST(POGames, ResultTextsNameWhoWins)
{
    const auto result = verify(po + "hidden_clock.xml", po + "hidden_clock.q");
    std::istringstream lines{result.out};
    std::vector<std::string> texts;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(" -- Result: ", 0) == 0) {
            texts.push_back(line);
        }
    }
    ASSERT_EQ(texts.size(), 10u) << result.out;
    EXPECT_EQ(texts[1], " -- Result: The controller has a winning strategy.");
    EXPECT_EQ(texts[2], " -- Result: The controller has no winning strategy.");
}

TEST(POGames, ObservingEverythingRelevantGivesTheFullObservationVerdicts)
{
    struct Pair
    {
        const char* model;
        const char* full;
        const char* observed;
        const char* expected;
    };
    const std::vector<Pair> pairs{
        {"window.xta", "reach.q", "reach_seen.q", "SS"},
        {"spoiled.xta", "reach.q", "reach_seen.q", "NN"},
        {"interval.xta", "reach.q", "reach_seen.q", "NN"},
        {"early.xta", "reach.q", "reach_seen.q", "SS"},
        {"strict.xta", "safe.q", "safe_seen.q", "SS"},
        {"nonstrict.xta", "safe.q", "safe_seen.q", "NN"},
        {"urgent_wins.xta", "reach.q", "reach_seen.q", "SS"},
        {"urgent_loses.xta", "reach.q", "reach_seen.q", "NN"},
        {"committed_wins.xta", "reach.q", "reach_seen.q", "SS"},
        {"committed_loses.xta", "reach.q", "reach_seen.q", "NN"},
        {"rounds.xta", "rounds.q", "rounds_seen.q", "SN"},
        {"rounds_tie.xta", "rounds.q", "rounds_seen.q", "NN"},
        {"rounds_late.xta", "rounds.q", "rounds_seen.q", "NN"},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.model);
        const auto full = verify(games + p.model, games + p.full);
        const auto observed = verify(games + p.model, po + p.observed);
        EXPECT_EQ(observed.status, 0) << observed.err;
        EXPECT_EQ(observed.err, "");
        EXPECT_EQ(verdicts(full.out).substr(0, 2), p.expected);
        EXPECT_EQ(verdicts(observed.out), p.expected) << observed.out;
    }
}

TEST(POGames, MoreObservationsThanTheBitSetHoldsEndOnlyThatQuery)
{
    // 31 observed predicates do not fit beside the two of the objective; 30 do.
    const auto result = verify(games + "window.xta", po + "many.q");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(verdicts(result.out), "AS") << result.out;
    EXPECT_NE(result.err.find(":1: [error] A partial-observation game observes at most 30 predicates."),
              std::string::npos)
        << result.err;
}


// Nothing can run under the strategy of a game of partial observation, so a
// name for it is refused at its declaration: no other game's strategy comes
// to stand under that name.
TEST(POGames, AStrategyNameForAGameOfPartialObservationIsRefused)
{
    const std::string doors = std::string{ZORVEL_SOURCE_DIR} + "/examples/doors.xml";
    const std::string queries = testing::TempDir() + "po_strategy_" + std::to_string(::getpid()) + ".q";
    std::ofstream{queries} << "strategy F = control: A<> Room.win\n"
                              "strategy P = { Room.choose, v == 1 } control: A<> Room.win\n"
                              "E<> Room.lost under P\n";
    const auto run = verify(doors, queries);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, queries + "::2:1: [error] The strategy of a game of partial observation cannot be stored under a "
                                 "name.\n" +
                           queries + "::3:21: [error] strategy not declared: P.\n" +
                           "No query was checked: the query file " + queries + " must be free of errors.\n");
    std::remove(queries.c_str());

    e2e::ServerProcess server{ZORVEL_SERVER};
    ASSERT_EQ(server.readLine(), "json");
    server.send(request("newXMLSystem3", jsonText(fileText(doors))));
    ASSERT_EQ(server.readLine().rfind("{\"res\":\"ok\"", 0), 0u);
    const std::pair<const char*, std::string> exchanges[] = {
        {"strategy F = control: A<> Room.win", "{\"res\":\"ok\",\"info\":{\"status\":\"T\""},
        {"strategy P = { Room.choose, v == 1 } control: A<> Room.win",
         "{\"res\":\"ok\",\"info\":{\"status\":\"E\",\"error\":{\"path\":\"\",\"begln\":1,\"begcol\":1,\"endln\":1,"
         "\"endcol\":13,\"msg\":\"The strategy of a game of partial observation cannot be stored under a name\","
         "\"ctx\":\"strategy P =\"}"},
        {"E<> Room.lost under P", "{\"res\":\"ok\",\"info\":{\"status\":\"E\",\"error\":{\"path\":\"\",\"begln\":1,"
                                  "\"begcol\":21,\"endln\":1,\"endcol\":22,\"msg\":\"$strategy_not_declared: P\""},
        {"{ Room.choose, v == 1 } control: A<> Room.win", "{\"res\":\"ok\",\"info\":{\"status\":\"T\""},
        {"E<> Room.lost under F", "{\"res\":\"ok\",\"info\":{\"status\":\"F\""},
    };
    for (const auto& [query, reply] : exchanges) {
        server.send(request("modelCheck", jsonText(query)));
        const std::string line = server.readLine();
        EXPECT_EQ(line.substr(0, reply.size()), reply) << query << "\n" << line;
    }
    server.send(request("getStrategies", "\"\""));
    EXPECT_EQ(server.readLine(), "{\"res\":\"ok\",\"info\":[\"F\"]}");
    server.send(request("quit", "\"\""));
    EXPECT_EQ(server.wait(), 0);
}

TEST(POGames, TheServerAnswersAndInterruptsPartialObservationGames)
{
    e2e::ServerProcess server{ZORVEL_SERVER};
    ASSERT_EQ(server.readLine(), "json");
    server.send(request("newXMLSystem3", jsonText(fileText(po + "hidden_clock.xml"))));
    const std::string uploaded = server.readLine();
    ASSERT_EQ(uploaded.rfind("{\"res\":\"ok\"", 0), 0u) << uploaded;
    struct Query
    {
        const char* text;
        const char* answer;
        const char* status;
    };
    for (const Query& q : {Query{"{ P.mid, x >= 2 } control: A<> P.goal", "continue", "T"},
                           Query{"{ P.mid } control: A<> P.goal", "continue", "F"},
                           Query{"{ P.mid } control: A[] not P.bad", "continue", "F"},
                           Query{"{ P.mid, x >= 2 } control: A<> P.goal", "interrupt", "I"}}) {
        SCOPED_TRACE(q.text);
        const bool interrupt = std::string{q.answer} == "interrupt";
        if (interrupt) {
            // The progress listener turns progress reports on.
            server.send(request("getSystemInfo", "\"\""));
            server.readLine();
        }
        server.send(request("modelCheck", jsonText(q.text)));
        std::string reply = server.readLine();
        int reports = 0;
        while (reply.rfind("{\"res\":\"prog\"", 0) == 0) {
            ++reports;
            server.send(std::string{"{\"cmd\":\""} + q.answer + "\",\"args\":\"\"}\n");
            reply = server.readLine();
        }
        EXPECT_EQ(reply.rfind(std::string{"{\"res\":\"ok\",\"info\":{\"status\":\""} + q.status + "\"", 0), 0u)
            << reply;
        if (interrupt) {
            EXPECT_GE(reports, 1);
        }
    }
    server.send(request("quit", "\"\""));
    EXPECT_EQ(server.wait(), 0);
}

}  // namespace
