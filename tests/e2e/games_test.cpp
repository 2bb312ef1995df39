// Timed games whose outcome is known by hand, solved by the real verifier:
// a reachability game won only by waiting for a clock window and the same
// game spoiled by an earlier opponent move, an opponent that may move at any
// time in an interval, a safety game where a strict against a non-strict
// bound decides the race at the invariant's limit, and a game of three timed
// rounds against a deadline. Verdicts must not depend on the search, storage
// and strategy options.
#include "run_program.h"
#include "server_process.h"
#include "server_requests.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <cctype>
#include <cstring>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::fileText;
using e2e::runProgram;
using e2e::jsonText;
using e2e::request;

const std::string games = std::string{ZORVEL_TEST_DATA} + "/games/";

/// S satisfied, N not satisfied, one letter per verdict line.
std::string exactVerdicts(const std::string& report)
{
    std::string letters;
    std::istringstream lines{report};
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find(" -- ");
        if (start == std::string::npos) {
            continue;
        }
        const std::string rest = line.substr(start);
        if (rest == " -- Formula is satisfied.") {
            letters += 'S';
        } else if (rest == " -- Formula is NOT satisfied.") {
            letters += 'N';
        }
    }
    return letters;
}

struct GameCase
{
    const char* model;
    const char* queries;
    const char* expected;
};

// reach.q: control: A<> P.goal; control: A[ not P.bad U P.goal ]
// safe.q: control: A[] not P.bad; control: A[ not P.bad W P.safe ]
// rounds.q: control: A[ not E.crash U C.done ]; control: A[] not E.crash; E<> C.done
// coop.q: control: A<> P.goal; E<> control: A<> P.goal; control: A[] not P.bad;
//         E<> control: A[] not P.bad; E<> control: A[ not P.bad U P.goal ]
// buchi.q: control: A[] A<> P.b; control: A<> P.b; control: A[] (not P.trap && A<> P.b)
// topt.q: control_t*: A<> P.goal; control_t*(3, 0): ...; control_t*(2, 0): ...;
//         control_t*(0): A[ not P.bad U P.goal ]; control_t*(10, 1): A<> P.goal
const std::vector<GameCase> gameCases{
    {"window.xta", "reach.q", "SS"},       // wait until 2 <= x <= 3, the opponent only after 5
    {"spoiled.xta", "reach.q", "NN"},      // the opponent may move at x = 1, before the window
    {"interval.xta", "reach.q", "NN"},     // the opponent may move anywhere in [1, 2]
    {"early.xta", "reach.q", "SS"},        // the controller leaves before x reaches 1
    {"strict.xta", "safe.q", "SS"},        // x > 5 never holds under x <= 5
    {"nonstrict.xta", "safe.q", "NN"},     // at x == 5 the opponent may move too
    {"rounds.xta", "rounds.q", "SNS"},     // done at y == 3, the crash needs y > 3
    {"rounds_tie.xta", "rounds.q", "NNS"}, // y >= 3: the crash may come with done
    {"rounds_late.xta", "rounds.q", "NNS"},
    {"urgent_wins.xta", "reach.q", "SS"},  // no delay in an urgent location: x > 0 never holds
    {"urgent_loses.xta", "reach.q", "NN"},
    {"committed_wins.xta", "reach.q", "SS"},
    {"committed_loses.xta", "reach.q", "NN"},
    {"coop.xta", "coop.q", "NSNSS"},        // only the opponent's moves lead to the goal or to bad
    {"coop_forced.xta", "coop.q", "NNNNN"}, // at x == 2 the only way on is to bad
    {"buchi_loop.xta", "buchi.q", "SSS"},   // round and round, leaving a before x > 2
    {"buchi_once.xta", "buchi.q", "NSN"},   // b must be left, towards trap
    {"buchi_race.xta", "buchi.q", "SSS"},   // back to a before the opponent's x >= 1
    {"buchi_race_lost.xta", "buchi.q", "NSN"},
    {"buchi_rounds.xta", "buchi.q", "NSN"}, // three visits, then trap: goals drop round by round
    {"topt.xta", "topt.q", "SSNSS"},        // fastest win at 3, through m
    {"robot.xta", "robot.q", "SSNS"},       // the opponent may wait at the door until x == 3
};

std::string run(const GameCase& c, const std::vector<std::string>& options, std::string* out = nullptr)
{
    std::vector<std::string> args{"-q", "-s"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(games + c.model);
    args.push_back(games + c.queries);
    const auto result = runProgram(ZORVEL_VERIFIER, args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    if (out != nullptr) {
        *out = result.out;
    }
    return exactVerdicts(result.out);
}

TEST(Games, VerdictsSolvedByHand)
{
    for (const GameCase& c : gameCases) {
        SCOPED_TRACE(c.model);
        std::string out;
        EXPECT_EQ(run(c, {}, &out), c.expected) << out;
    }
}

TEST(Games, ResultTextsNameWhoWins)
{
    std::string out;
    run(gameCases[0], {}, &out);
    EXPECT_NE(out.find(" -- Result: The controller has a winning strategy."), std::string::npos) << out;
    run(gameCases[1], {}, &out);
    EXPECT_NE(out.find(" -- Result: The controller has no winning strategy."), std::string::npos) << out;
}

TEST(Games, TimeOptimalGamesReportTheLeastBound)
{
    // The bound is the time of the fastest win plus the offset; a bound below
    // it loses and reports nothing. Without extrapolation (-n 1) the same.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-n", "1"}}) {
    SCOPED_TRACE(options.empty() ? "" : "-n 1");
    std::string out;
    run({"topt.xta", "topt.q", ""}, options, &out);
    std::vector<std::string> results;
    std::istringstream lines{out};
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(" -- Result: ", 0) == 0) {
            results.push_back(line.substr(12));
        }
    }
    const std::vector<std::string> expected{"Optimal time: 3.", "Optimal time: 3.", "The controller has no winning strategy.",
                                            "Optimal time: 3.", "Optimal time: 4."};
    EXPECT_EQ(results, expected) << out;
    EXPECT_NE(out.find("Optimal time: 3.\nThe controller has a winning strategy."), std::string::npos) << out;
    }
}

TEST(Games, TheTimeBoundLeavesRoomForStepsBackOverResets)
{
    // Without a bound of its own the time-optimal game once bounded the time
    // clock so high that a step back over the reset outgrew the zones.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-n", "1"}, {"-o", "1"}}) {
        SCOPED_TRACE(options.empty() ? "" : options[0]);
        std::string out;
        EXPECT_EQ(run({"robot.xta", "robot.q", ""}, options, &out), "SSNS") << out;
        std::vector<std::string> results;
        std::istringstream lines{out};
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(" -- Result: ", 0) == 0) {
                results.push_back(line.substr(12));
            }
        }
        const std::vector<std::string> expected{"Optimal time: 3.", "Optimal time: 3.", "The controller has no winning strategy.",
                                                "The controller has a winning strategy."};
        EXPECT_EQ(results, expected) << out;
    }
}

TEST(Games, VerdictsDoNotDependOnTheOptions)
{
    const std::vector<std::vector<std::string>> optionSets{
        {"--priority-order", "0"},
        {"--priority-order", "1", "-o", "1", "--backwards-order", "1"},
        {"--priority-order", "2"},
        {"--priority-order", "3", "--backwards-order", "0"},
        {"--priority-order", "4", "-o", "1"},
        {"-S", "0"},
        {"-S", "2"},
        {"--generate-strategy", "-1"},
        {"--generate-strategy", "0"},
        {"--generate-strategy", "1"},
        {"-C"},
        {"-T"},
        {"--strategy-store", "1"},
        {"--strategy-store", "1", "--generate-strategy", "2"},
    };
    for (std::size_t i = 0; i < optionSets.size(); ++i) {
        const std::vector<std::string>& options = optionSets[i];
        std::string shown;
        for (const std::string& o : options) {
            shown += o + " ";
        }
        SCOPED_TRACE(shown);
        for (std::size_t j = 0; j < gameCases.size(); ++j) {
            if (!e2e::tableCaseRuns(i, j, 4)) {
                continue;
            }
            const GameCase& c = gameCases[j];
            SCOPED_TRACE(c.model);
            EXPECT_EQ(run(c, options), c.expected);
        }
    }
}

TEST(Games, FastestTraceIsRefusedForGames)
{
    const auto result = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-t", "2", games + "window.xta", games + "reach.q"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("[error] The fastest trace causes extrapolation issues while generating a strategy. "
                              "Please select a different trace option."),
              std::string::npos)
        << result.err;
    EXPECT_EQ(exactVerdicts(result.out), "");
}

}  // namespace

namespace {

// The window game as an XML model: the opponent's edge carries controllable="false".
const char* const windowModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>clock x;</declaration>
  <template>
    <name>T</name>
    <location id="a"><name>start</name></location>
    <location id="b"><name>goal</name></location>
    <location id="c"><name>bad</name></location>
    <init ref="a"/>
    <transition>
      <source ref="a"/>
      <target ref="b"/>
      <label kind="guard">x &gt;= 2 &amp;&amp; x &lt;= 3</label>
    </transition>
    <transition controllable="false">
      <source ref="a"/>
      <target ref="c"/>
      <label kind="guard">x &gt; BOUND</label>
    </transition>
  </template>
  <system>P = T();
system P;</system>
</nta>)";

}  // namespace

TEST(Games, TheServerSolvesGamesAndKeepsItsProtocolClean)
{
    struct Case
    {
        const char* bound;
        const char* status;
    };
    for (const Case& c : {Case{"5", "T"}, Case{"1", "F"}}) {
        SCOPED_TRACE(c.bound);
        e2e::ServerProcess server{ZORVEL_SERVER};
        ASSERT_EQ(server.readLine(), "json");
        std::string model = windowModel;
        model.replace(model.find("BOUND"), 5, c.bound);
        server.send(request("newXMLSystem3", jsonText(model)));
        const std::string uploaded = server.readLine();
        ASSERT_EQ(uploaded.rfind("{\"res\":\"ok\"", 0), 0u) << uploaded;
        server.send(request("modelCheck", jsonText("control: A<> P.goal")));
        std::string reply = server.readLine();
        while (reply.rfind("{\"res\":\"prog\"", 0) == 0) {
            server.send("{\"cmd\":\"continue\",\"args\":\"\"}\n");
            reply = server.readLine();
        }
        EXPECT_EQ(reply.rfind(std::string{"{\"res\":\"ok\",\"info\":{\"status\":\""} + c.status + "\"", 0), 0u)
            << reply;

        // With the progress listener (which turns progress on) the game
        // writes nothing but replies, and an interruption is no verdict.
        server.send(request("getSystemInfo", "\"\""));
        server.readLine();
        for (const char* answer : {"continue", "interrupt"}) {
            server.send(request("modelCheck", jsonText("control: A<> P.goal")));
            int reports = 0;
            reply = server.readLine();
            while (reply.rfind("{\"res\":\"prog\"", 0) == 0) {
                ++reports;
                server.send(std::string{"{\"cmd\":\""} + answer + "\",\"args\":\"\"}\n");
                reply = server.readLine();
            }
            EXPECT_GE(reports, 1);
            const std::string status = std::string{answer} == "interrupt" ? "I" : c.status;
            EXPECT_EQ(reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"" + status + "\"", 0), 0u)
                << answer << ": " << reply;
        }
        server.send(request("quit", "\"\""));
        EXPECT_EQ(server.wait(), 0);
    }
}

TEST(Games, TheServerPlacesRefusedTimeOptimalArgumentsAndGoesOn)
{
    struct Case
    {
        const char* query;
        const char* error;  ///< the error record of the reply
    };
    const std::vector<Case> gameCases{
        {"control_t*(10, 0.5): A<> P.goal",
         R"({"path":"","begln":1,"begcol":16,"endln":1,"endcol":19,"msg":"$Type_error","ctx":"0.5"})"},
        {"control_t*(10, -0.5): A<> P.goal",
         R"({"path":"","begln":1,"begcol":16,"endln":1,"endcol":20,"msg":"$Type_error","ctx":"-0.5"})"},
        {"control_t*(10, x > 1): A<> P.goal",
         R"({"path":"","begln":1,"begcol":16,"endln":1,"endcol":21,)"
         R"("msg":"$No_clock_constraints_allowed_in_control_t*_expressions","ctx":"x > 1"})"},
        {"control_t*(268435456, 0): A<> P.goal",
         R"({"path":"","begln":1,"begcol":12,"endln":1,"endcol":21,)"
         R"("msg":"$Out_of_range_time_bound: the largest bound the zones can hold is 134217727","ctx":"268435456"})"},
    };
    e2e::ServerProcess server{ZORVEL_SERVER};
    ASSERT_EQ(server.readLine(), "json");
    std::string model = windowModel;
    model.replace(model.find("BOUND"), 5, "5");
    server.send(request("newXMLSystem3", jsonText(model)));
    ASSERT_EQ(server.readLine().rfind("{\"res\":\"ok\"", 0), 0u);
    auto answer = [&](const std::string& query) {
        server.send(request("modelCheck", jsonText(query)));
        std::string reply = server.readLine();
        while (reply.rfind("{\"res\":\"prog\"", 0) == 0) {
            server.send("{\"cmd\":\"continue\",\"args\":\"\"}\n");
            reply = server.readLine();
        }
        return reply;
    };
    for (const Case& c : gameCases) {
        SCOPED_TRACE(c.query);
        const std::string reply = answer(c.query);
        EXPECT_EQ(reply.rfind(std::string{R"({"res":"ok","info":{"status":"E","error":)"} + c.error, 0), 0u) << reply;
        // The next query is answered as usual.
        const std::string next = answer("control_t*: A<> P.goal");
        EXPECT_EQ(next.rfind(R"({"res":"ok","info":{"status":"T","message":"$v_gameOptimalTime 2.)", 0), 0u) << next;
    }
    server.send(request("quit", "\"\""));
    EXPECT_EQ(server.wait(), 0);
}

TEST(Games, QueriesRunUnderTheStrategyOfAWonGame)
{
    // Under the strategy the opponent never gets its chance, whatever the
    // order in which the solver meets the two edges; the strategy of a safety
    // game keeps the controller safe and still lets it leave.
    // coop_under.q: the cooperative strategy reaches mid and counts on the
    // opponent for the goal, which it need not give; topt_under.q: the
    // fastest strategy takes the goal by x == 5 from mid2 as well, the plain
    // one only by 6; buchi_under.q: b is visited for ever, trap never, and a
    // is left before x > 2.
    const std::vector<GameCase> underStrategies{
        {"window.xta", "under.q", "SNSS"},
        {"order_a.xta", "under.q", "SNSS"},
        {"order_b.xta", "under.q", "SNSS"},
        {"strict.xta", "safety_under.q", "SNSS"},
        {"coop_under.xta", "coop_under.q", "SSSNN"},
        {"topt_under.xta", "topt_under.q", "SSSSSSSN"},
        {"buchi_loop.xta", "buchi_under.q", "SNSSSN"},
        {"buchi_smc.xta", "buchi_under.q", "SNSSSN"},
    };
    for (const GameCase& c : underStrategies) {
        SCOPED_TRACE(c.model);
        for (const char* store : {"0", "1"}) {
            std::string out;
            EXPECT_EQ(run(c, {"--strategy-store", store}, &out), c.expected) << store << "\n" << out;
        }
    }
}

TEST(Games, ALostGameNamesNoStrategy)
{
    const auto result = runProgram(ZORVEL_VERIFIER, {"-q", "-s", games + "spoiled.xta", games + "under.q"});
    EXPECT_EQ(exactVerdicts(result.out), "N");
    EXPECT_NE(result.err.find("Strategy 'S' does not exist"), std::string::npos) << result.err;
}

TEST(Games, RefusedGamesEndWithAnErrorAndTheRunGoesOn)
{
    struct Case
    {
        const char* model;
        const char* queries;
        const char* message;
        const char* verdicts;
        std::vector<int> lines{};  ///< where the message is placed, when it is
    };
    const std::string timeBound = "[error] Out of range time bound: the largest bound the zones can hold is 134217727.";
    const std::string fraction = "[error] When using symbolic methods you cannot use doubles in clock-guards or "
                                 "clock-invariants.";
    const std::vector<Case> refused{
        {"stopwatch.xta", "stopwatch.q", "[error] DUEL does not support stop-watches", "N"},
        {"branching.xta", "branching.q", "[error] DuEl does not support controllable edges with branching.", "S"},
        // Time bounds, and bounds minus their offset, beyond what the zones
        // of x, the time clock and the reference clock hold.
        {"topt.xta", "topt_bounds.q", timeBound.c_str(), "S", {1, 2, 3, 4}},
        // Fractional arguments and clock constraints are refused where they
        // are written, before the query runs.
        {"topt.xta", "topt_arguments.q", "[error] Type error.", "S", {1, 2}},
        {"topt.xta", "topt_arguments.q", "[error] No clock constraints allowed in control t* expressions.", "S", {3}},
        // A fractional clock constant in the game and in a plain query: the
        // guard is named.
        {"fraction.xta", "fraction.q", fraction.c_str(), "", {8}},
        // Evaluation errors that unwind a Büchi, a partial-observation, a
        // time-optimal and a cooperative game in the middle of a successor
        // computation (the sanitizer build finds anything left behind).
        {"clock_overflow.xta", "clock_overflow.q",
         "[error] Assignment of value '2147483647' to variable 'x' is out of range", "", {9}},
        {"clock_read.xta", "clock_read.q", "[error] When using symbolic methods clock cannot be read as double value",
         "", {7}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string{c.model} + " " + c.queries);
        const auto result = runProgram(ZORVEL_VERIFIER, {"-q", "-s", games + c.model, games + c.queries});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // At the model's line, or at the query file's line and a column.
        const auto placedAt = [&](int line) {
            if (result.err.find(games + c.model + "::" + std::to_string(line) + ": " + c.message) != std::string::npos)
                return true;
            const std::string head = games + c.queries + "::" + std::to_string(line) + ":";
            for (auto at = result.err.find(head); at != std::string::npos; at = result.err.find(head, at + 1)) {
                auto end = at + head.size();
                while (end < result.err.size() && std::isdigit(static_cast<unsigned char>(result.err[end])))
                    ++end;
                if (end > at + head.size() && result.err.compare(end, 2 + std::strlen(c.message), std::string{": "} + c.message) == 0)
                    return true;
            }
            return false;
        };
        for (int line : c.lines)
            EXPECT_TRUE(placedAt(line)) << line << "\n" << result.err;
        EXPECT_EQ(result.err.find("EXCEPTION"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("should never be called"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
        // The plain query after the refused games still gets its verdict.
        EXPECT_EQ(exactVerdicts(result.out), c.verdicts) << result.out;
    }
}

namespace {

/// A fresh directory under /tmp, removed with its files at the end.
struct ScratchDirectory
{
    std::string path;
    ScratchDirectory()
    {
        char name[] = "/tmp/zorvel-strategy-XXXXXX";
        path = mkdtemp(name) != nullptr ? name : "";
    }
    ~ScratchDirectory() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};


void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out{path, std::ios::binary};
    out << text;
}

}  // namespace

TEST(Games, ASavedStrategyIsItsTextAndTheStrategyStaysInUse)
{
    const ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string saved = scratch.file("window.strategy");
    writeFile(saved, "an older file\n");
    writeFile(scratch.file("save.q"), "strategy S = control: A<> P.goal\nsaveStrategy(\"" + saved +
                                          "\", S)\nE<> P.bad under S\nsaveStrategy(\"" + saved + "\", S)\n");
    const auto result = runProgram(ZORVEL_VERIFIER, {"-q", "-s", games + "window.xta", scratch.file("save.q")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(exactVerdicts(result.out), "SSNS") << result.out;
    EXPECT_NE(result.out.find(" -- Result: Strategy saved."), std::string::npos) << result.out;
    // A named strategy is made with every winning action, hence the note.
    EXPECT_EQ(fileText(saved), "Initial state:\n( P.start ) (#time==x && x==0)\n"
                                 "Note: The 'strategy' is not guaranteed to be a strategy.\n"
                                 "\nStrategy to win:\n"
                                 "\nState: ( P.start ) When you are in (2<=x && x<=3), take transition "
                                 "P.start->P.goal { x >= 2 && x <= 3, tau, 1 }\n"
                                 "While you are in\t(x<2), wait.\n"
                                 "\nState: ( P.goal ) While you are in\ttrue, wait.\n");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator{scratch.path}, {}), 2);
}

TEST(Games, StrategyFileErrorsArePlacedAndDestroyNothing)
{
    struct Case
    {
        const char* queries;  ///< FILE stands for a file in the scratch directory
        const char* message;
    };
    const std::vector<Case> gameCases{
        {"strategy S = control: A<> P.goal\nsaveStrategy(\"FILE/none/out\", S)",
         "[error] Failed to write to file \"FILE/none/out\": Not a directory."},
        {"strategy S = control: A<> P.goal\nsaveStrategy(\"FOLDER\", S)",
         "[error] Failed to write to file \"FOLDER\": Is a directory."},
        {"loadStrategy(\"FILE.missing\")", "[error] Failed to open file \"FILE.missing\": No such file or directory."},
        {"loadStrategy{P.start}->{x}(\"FILE\")",
         "[error] Bad strategy document at line 1, column 1: a value is expected"},
        // Only regular files are read: a folder, and a device that never ends.
        {"loadStrategy{P.start}->{x}(\"FOLDER\")", "[error] Failed to open file \"FOLDER\": Is a directory."},
        {"loadStrategy{P.start}->{x}(\"/dev/zero\")", "[error] Failed to open file \"/dev/zero\": Not a regular file."},
    };
    for (const Case& c : gameCases) {
        SCOPED_TRACE(c.queries);
        const ScratchDirectory scratch;
        ASSERT_FALSE(scratch.path.empty());
        const std::string file = scratch.file("kept");
        writeFile(file, "kept\n");
        auto substitute = [&](std::string text) {
            for (const auto& [word, path] : {std::pair{std::string{"FILE"}, file}, std::pair{std::string{"FOLDER"}, scratch.path}}) {
                for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
                    text.replace(at, word.size(), path);
                    at += path.size();
                }
            }
            return text;
        };
        writeFile(scratch.file("q.q"), substitute(c.queries) + "\nE<> P.goal\n");
        const auto result = runProgram(ZORVEL_VERIFIER, {"-q", "-s", games + "window.xta", scratch.file("q.q")});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(substitute(c.message)), std::string::npos) << result.err;
        // The run goes on with the next query, and the file is as it was.
        EXPECT_EQ(exactVerdicts(result.out).back(), 'S') << result.out;
        EXPECT_EQ(fileText(file), "kept\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator{scratch.path}, {}), 2);
    }
}

TEST(Games, SavingKeepsLinksAndDevicesAndReportsAFailedWrite)
{
    const ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    // A link to a file of its own mode: the link stays, its target gets the
    // text and keeps its mode.
    const std::string target = scratch.file("target");
    writeFile(target, "an older file\n");
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_symlink(target, scratch.file("link"));
    // Links to devices are written through, in place.
    std::filesystem::create_symlink("/dev/null", scratch.file("null"));
    std::filesystem::create_symlink("/dev/full", scratch.file("full"));
    // A pipe nobody reads is an error, not a wait.
    ASSERT_EQ(mkfifo(scratch.file("pipe").c_str(), 0600), 0);
    std::string queries = "strategy S = control: A<> P.goal\n";
    for (const char* name : {"link", "null", "full", "pipe"}) {
        queries += "saveStrategy(\"" + scratch.file(name) + "\", S)\n";
    }
    writeFile(scratch.file("q.q"), queries + "E<> P.goal\n");
    const auto result = runProgram(ZORVEL_VERIFIER, {"-q", "-s", games + "window.xta", scratch.file("q.q")});
    // The writes to the full device and to the pipe are errors at their
    // queries, and the run ends with status 1.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(exactVerdicts(result.out), "SSSS") << result.out;
    EXPECT_EQ(result.err, scratch.file("q.q") + "::4:1: [error] Failed to write to file \"" + scratch.file("full") +
                              "\": No space left on device.\n" + scratch.file("q.q") +
                              "::5:1: [error] Failed to write to file \"" + scratch.file("pipe") +
                              "\": No such device or address.\n")
        << result.err;
    for (const char* name : {"link", "null", "full"}) {
        EXPECT_TRUE(std::filesystem::is_symlink(scratch.file(name))) << name;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(scratch.file("pipe")));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_EQ(fileText(target).rfind("Initial state:\n", 0), 0u) << fileText(target);
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // No temporary file is left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator{scratch.path}, {}), 6);
}

TEST(Games, LoadingReadsNoFileLargerThanTheLimit)
{
    // A document padded past one megabyte loads under a limit of two only.
    const ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string document = scratch.file("padded.json");
    writeFile(document, "{\"actions\":{\"0\":\"WAIT\"},\"regressors\":{}}" + std::string((1 << 20) + 1, ' '));
    writeFile(scratch.file("q.q"), "loadStrategy{} -> {}(\"" + document + "\")\nE<> P.goal\n");
    auto result = runProgram(ZORVEL_VERIFIER,
                             {"-q", "-s", "--max-strategy-size", "1", games + "window.xta", scratch.file("q.q")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(exactVerdicts(result.out), "S") << result.out;
    EXPECT_EQ(result.err, scratch.file("q.q") + "::1:1: [error] Failed to open file \"" + document +
                              "\": Larger than 1 MB (--max-strategy-size).\n");
    result = runProgram(ZORVEL_VERIFIER,
                        {"-q", "-s", "--max-strategy-size", "2", games + "window.xta", scratch.file("q.q")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(exactVerdicts(result.out), "SS") << result.out;
}

namespace {

/// The 95% intervals of a report's probability estimates, in order.
std::vector<std::pair<double, double>> intervalsOf(const std::string& report)
{
    std::vector<std::pair<double, double>> found;
    const std::regex pattern{R"(\(\d+/\d+ runs\) Pr\([^)]*\) in \[([0-9.e-]+),([0-9.e-]+)\] \(95% CI\))"};
    for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    }
    return found;
}

}  // namespace

TEST(Games, SimulationsUnderAStrategyHitTheProbabilitiesTheGameGives)
{
    // Runs under a winning strategy reach the goal every time; under the
    // cooperative one the opponent's choice at mid decides, one half each;
    // under the Büchi one trap is never reached and b always.
    struct Case
    {
        const char* model;
        const char* queries;
        std::vector<double> exact;
    };
    const std::vector<Case> gameCases{
        {"order_a.xta", "strategy S = control: A<> P.goal\nPr[<=10](<> P.goal) under S\n", {1.0}},
        {"strict.xta", "strategy S = control: A[] not P.bad\nPr[<=10](<> P.safe) under S\n", {1.0}},
        {"coop_half.xta",
         "strategy C = E<> control: A<> P.goal\nPr[<=10](<> P.goal) under C\nPr[<=10](<> P.lost) under C\n",
         {0.5, 0.5}},
        {"coop_under.xta", "strategy C = E<> control: A<> P.goal\nPr[<=10](<> P.mid) under C\n", {1.0}},
        {"topt_under.xta", "strategy T = control_t*: A<> P.goal\nPr[<=10](<> (P.goal && x <= 5)) under T\n", {1.0}},
        {"buchi_smc.xta", "strategy B = control: A[] A<> P.b\nPr[<=20](<> P.trap) under B\nPr[<=20](<> P.b) under B\n",
         {0.0, 1.0}},
    };
    const ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    for (const Case& c : gameCases) {
        SCOPED_TRACE(std::string{c.model} + "\n" + c.queries);
        const std::string queries = scratch.file("p.q");
        std::ofstream{queries} << c.queries;
        const auto result = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-r", "7", games + c.model, queries});
        EXPECT_EQ(result.status, 0) << result.err;
        const auto found = intervalsOf(result.out);
        ASSERT_EQ(found.size(), c.exact.size()) << result.out;
        for (std::size_t k = 0; k < found.size(); ++k) {
            EXPECT_LE(found[k].first, c.exact[k]) << k;
            EXPECT_GE(found[k].second, c.exact[k]) << k;
        }
    }
}

namespace {

/// The estimate of every expectation result, in order, and the range of its values.
struct Expectation
{
    double value, lowest, highest;
};
std::vector<Expectation> expectationsOf(const std::string& report)
{
    std::vector<Expectation> found;
    const std::regex pattern{R"(E\(max\) = ([-0-9.e+]+)[^\n]*\n+Values in \[([-0-9.e+]+),([-0-9.e+]+)\])"};
    for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])});
    }
    return found;
}

}  // namespace

// Two processes, the controller's strategy waiting while the opponent's move
// is drawn: the opponent moves when its draw falls due, so the probabilities
// of its moves are those of the model (race_wait.xta: uniform in [4, 10],
// (6 - 4)/6 = 1/3 by 6, 2/3 by 8, 7 expected), and a controller that can act
// at x = 5 only is overtaken with probability 1/6 (race_forced.xta). In
// gate_timed.xta every run lowers the gate while t < 2: the train never meets
// an open gate, and it comes by 6 with probability 1/2.
TEST(Games, RunsUnderAStrategyRaceTheOpponentsDrawnMoves)
{
    struct Case
    {
        const char* model;
        const char* queries;
        std::vector<double> exact;
    };
    const std::vector<Case> gameCases{
        {"race_wait.xta",
         "strategy R = control: A<> C.s\nPr[<=6](<> O.b) under R\nPr[<=8](<> O.b) under R\n"
         "Pr[<=30](<> C.s) under R\nPr[#<=5](<> O.b) under R\n",
         {1 / 3.0, 2 / 3.0, 1.0, 1.0}},
        {"race_forced.xta",
         "strategy R = control: A<> C.s\nPr[<=20](<> O.b && C.w) under R\nPr[<=20](<> C.s && O.a) under R\n",
         {1 / 6.0, 5 / 6.0}},
        {"gate_timed.xta",
         "strategy Safe = control: A[] not (Train.cross && not Gate.down)\nPr[<=10](<> Gate.down) under Safe\n"
         "Pr[<=6](<> Train.cross) under Safe\nPr[<=10](<> Train.cross && not Gate.down) under Safe\n",
         {1.0, 0.5, 0.0}},
    };
    const ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    for (const Case& c : gameCases) {
        for (const char* seed : {"1", "2", "3", "4"}) {
            SCOPED_TRACE(std::string{c.model} + " seed " + seed + "\n" + c.queries);
            const std::string queries = scratch.file("p.q");
            std::ofstream{queries} << c.queries;
            const auto result = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-r", seed, games + c.model, queries});
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out.find("Aborted"), std::string::npos) << result.err;
            const auto found = intervalsOf(result.out);
            ASSERT_EQ(found.size(), c.exact.size()) << result.out;
            for (std::size_t k = 0; k < found.size(); ++k) {
                EXPECT_LE(found[k].first, c.exact[k]) << k;
                EXPECT_GE(found[k].second, c.exact[k]) << k;
            }
        }
    }
    // Expectations and simulations under the strategies.
    const std::string queries = scratch.file("e.q");
    std::ofstream{queries} << "strategy R = control: A<> C.s\nE[<=12; 2000](max: O.a ? x : 0) under R\n"
                              "simulate[<=12; 20]{O.b} under R\n";
    const std::string gateQueries = scratch.file("g.q");
    std::ofstream{gateQueries} << "strategy Safe = control: A[] not (Train.cross && not Gate.down)\n"
                                  "E[<=10; 500](max: Gate.up ? t : 0) under Safe\n";
    for (const char* seed : {"1", "2", "3"}) {
        SCOPED_TRACE(seed);
        const auto race = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-r", seed, games + "race_wait.xta", queries});
        EXPECT_EQ(race.status, 0) << race.err;
        const auto expected = expectationsOf(race.out);
        ASSERT_EQ(expected.size(), 1u) << race.out;
        // Half the 95% interval of the uniform's mean over 2000 runs is 0.076.
        EXPECT_NEAR(expected[0].value, 7, 0.12) << race.out;
        EXPECT_GE(expected[0].lowest, 4) << race.out;
        EXPECT_LE(expected[0].highest, 10) << race.out;
        // Each run's O.b rises once, from 0 to 1, at a time in [4, 10].
        const std::regex rise{R"(\(([0-9.e+-]+),0\) \(([0-9.e+-]+),1\))"};
        int rises = 0;
        for (auto it = std::sregex_iterator(race.out.begin(), race.out.end(), rise); it != std::sregex_iterator(); ++it) {
            EXPECT_EQ(std::stod((*it)[1]), std::stod((*it)[2]));
            EXPECT_GE(std::stod((*it)[1]), 4);
            EXPECT_LE(std::stod((*it)[1]), 10);
            ++rises;
        }
        EXPECT_EQ(rises, 20) << race.out;
        const auto gate = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-r", seed, games + "gate_timed.xta", gateQueries});
        EXPECT_EQ(gate.status, 0) << gate.err;
        const auto lowered = expectationsOf(gate.out);
        ASSERT_EQ(lowered.size(), 1u) << gate.out;
        EXPECT_LT(lowered[0].highest, 2) << "the gate is lowered while t < 2 in every run: " << gate.out;
    }
}

TEST(Games, StrategiesPrintTheSameBeforeAndAfterTheyAreUsed)
{
    // The text is saved, the strategy used under other queries, the text
    // saved again: both are the rules the game gives, and the queries see
    // those rules whatever was printed first.
    struct Case
    {
        const char* model;
        const char* game;
        const char* under;
        const char* verdicts;
        const char* rules;  ///< after the note line
    };
    const std::vector<Case> gameCases{
        {"strict.xta", "control: A[] not P.bad", "E<> P.bad under S\nE<> P.safe under S\n", "SSNSS",
         "\nStrategy to avoid losing:\n"
         "\nState: ( P.start ) When you are in (x==5), take transition P.start->P.safe { x >= 5, tau, 1 }\n"
         "While you are in\t(x<5), wait.\n"
         "\nState: ( P.safe ) While you are in\ttrue, wait.\n"},
        {"coop_under.xta", "E<> control: A<> P.goal", "E<> P.goal under S\nA<> P.goal under S\n", "SSSNS",
         "\nCooperative strategy:\n"
         "\nState: ( P.start ) When you are in (1<=x && x<=4), take transition P.start->P.mid { x >= 1, tau, 1 }\n"
         "While you are in\t(x<1), wait.\n"
         "\nState: ( P.mid ) When you are in (2<=x && x<=5), take transition P.mid->P.goal { x >= 2, tau, 1 }\n"
         "While you are in\t(1<=x && x<2), wait.\n"
         "\nStrategy to win:\n"
         "\nState: ( P.goal ) While you are in\t(2<=x && x<=20), wait.\n"},
        {"buchi_loop.xta", "control: A[] A<> P.b", "E<> P.trap under S\nA<> P.b under S\n", "SSNSS",
         "\nStrategy to win:\n"
         "\nState: ( P.a ) When you are in (1<=x && x<=2), take transition P.a->P.b { x >= 1, tau, x := 0 }\n"
         "While you are in\t(x<1), wait.\n"
         "\nState: ( P.b ) While you are in\ttrue, wait.\n"
         "When you are in true, take transition P.b->P.a { 1, tau, x := 0 }\n"},
        // The rules read the time clock: from mid2 the goal by time 5.
        {"topt_under.xta", "control_t*: A<> P.goal", "A<> P.goal under S\nA[] (P.mid2 imply x <= 5) under S\n",
         "SSSSS",
         "\nStrategy to win:\n"
         "\nState: ( P.goal ) While you are in\t(4<=x && #time<=5 && x<=#time), wait.\n"
         "\nState: ( P.start ) When you are in (#time==5 && #time==x && x==5), take transition "
         "P.start->P.goal { x >= 5, tau, 1 }\n"
         "While you are in\t(#time<5 && #time==x), wait.\n"
         "\nState: ( P.mid2 ) When you are in (4<=x && #time<=5 && x<=#time), take transition "
         "P.mid2->P.goal { x >= 4, tau, 1 }\n"
         "While you are in\t(#time-x<=1 && x<4 && x<=#time), wait.\n"},
    };
    for (const Case& c : gameCases) {
        SCOPED_TRACE(c.model);
        for (const char* store : {"0", "1"}) {
            SCOPED_TRACE(store);
            const ScratchDirectory scratch;
            ASSERT_FALSE(scratch.path.empty());
            const std::string first = scratch.file("first");
            const std::string second = scratch.file("second");
            writeFile(scratch.file("q.q"), std::string{"strategy S = "} + c.game + "\nsaveStrategy(\"" + first +
                                               "\", S)\n" + c.under + "saveStrategy(\"" + second + "\", S)\n");
            const auto result = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "--strategy-store", store,
                                                             games + c.model, scratch.file("q.q")});
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(exactVerdicts(result.out), c.verdicts) << result.out;
            EXPECT_EQ(fileText(second), fileText(first));
            if (std::string{store} == "0") {
                const std::string text = fileText(first);
                const std::string note = "Note: The 'strategy' is not guaranteed to be a strategy.\n";
                const auto at = text.find(note);
                ASSERT_NE(at, std::string::npos) << text;
                EXPECT_EQ(text.substr(at + note.size()), c.rules);
            }
        }
    }
}

TEST(Games, AWitnessTraceUnderAStrategyFollowsTheStrategy)
{
    // gate.q: under Safe the gate is lowered while t < 2 and the train may
    // still pass the closed gate; the plain witness may lower it at any time.
    const std::string lowering = "Transition:\n  Gate.up->Gate.lowering { 1, tau, g := 0 }\n";
    for (const char* trace : {"0", "1"}) {
        for (const char* store : {"0", "1"}) {
            SCOPED_TRACE(std::string{"-t"} + trace + " --strategy-store " + store);
            std::string out;
            const auto result = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-t", trace, "--strategy-store", store,
                                                             games + "gate.xta", games + "gate.q"});
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(exactVerdicts(result.out), "SSNS") << result.out;
            // The witness of the second query, as a concrete run.
            const auto begin = result.out.find("Verifying formula 2");
            const auto end = result.out.find("Verifying formula 3");
            ASSERT_NE(begin, std::string::npos) << result.out;
            ASSERT_NE(end, std::string::npos) << result.out;
            const std::string witness = result.out.substr(begin, end - begin);
            const auto taken = witness.find(lowering);
            ASSERT_NE(taken, std::string::npos) << witness;
            const std::string before = witness.substr(0, taken);
            const std::regex clocks{"\nt=([0-9.e+-]+) g="};
            std::smatch last;
            for (auto it = std::sregex_iterator(before.begin(), before.end(), clocks); it != std::sregex_iterator();
                 ++it) {
                last = *it;
            }
            ASSERT_FALSE(last.empty()) << witness;
            EXPECT_LT(std::stod(last[1].str()), 2.0) << witness;
            EXPECT_NE(witness.find("( Train.cross Gate.down )"), std::string::npos) << witness;
        }
    }
    // The symbolic form: the zone after lowering is the one the strategy
    // leaves, in which t - g stays below 2.
    const auto result =
        runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-t", "0", "-y", games + "gate.xta", games + "gate.q"});
    const auto begin = result.out.find("Verifying formula 2");
    const auto end = result.out.find("Verifying formula 3");
    ASSERT_NE(begin, std::string::npos) << result.out;
    ASSERT_NE(end, std::string::npos) << result.out;
    const std::string witness = result.out.substr(begin, end - begin);
    const std::string state = lowering + "\nState:\n( Train.far Gate.lowering )\n";
    const auto at = witness.find(state);
    ASSERT_NE(at, std::string::npos) << witness;
    const auto from = at + state.size();
    const std::string zone = witness.substr(from, witness.find('\n', from) - from);
    EXPECT_NE(zone.find("t-g<2"), std::string::npos) << zone;
}
