// ATL queries on small coloured networks whose answers are known by hand,
// run through the real verifier and server: a goal that only red and blue
// together can force, a race where red escapes before blue may spoil, a goal
// that an invariant forces blue into, and nested negations. Verdicts must not
// depend on the engine's switches or the seed of its random order, and
// <<red>> over the controllable (red) edges must agree with the game solver.
#include "run_program.h"
#include "server_process.h"
#include "server_requests.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::runProgram;
using e2e::jsonText;
using e2e::request;
using e2e::verdicts;

const std::string atl = std::string{ZORVEL_TEST_DATA} + "/atl/";

struct Case
{
    const char* model;
    const char* expected;
};

// both.q: <<red>> <> goal, <<blue>> <> goal, <<red,blue>> <> goal, <<>> <> goal,
//         [[red]] <> goal, [[red,blue]] <> goal
// race.q: safety for red ([] and its dual), blue's reach, the goal blue
//         avoids, until, next, and negations of levels 1 and 2
// forced.q: the forced move under <<red>> and [[blue]], waiting at w,
//           freeze, until, [] and next
const std::vector<Case> atlCases{
    {"both", "NNSNNN"},
    {"race", "SSNNNSNSNNSS"},
    {"forced", "SSNSSNSSNS"},
};

/// Sets or clears the environment switches for the life of the object.
struct Switches
{
    std::vector<std::string> names;
    explicit Switches(const std::vector<std::string>& set): names(set)
    {
        for (const std::string& n : names) {
            setenv(n.c_str(), n.find("STRAT") != std::string::npos ? "BFS" : "1", 1);
        }
    }
    ~Switches()
    {
        for (const std::string& n : names) {
            unsetenv(n.c_str());
        }
    }
};

std::string run(const std::string& model, const std::string& queries, const std::vector<std::string>& options = {},
                std::string* out = nullptr)
{
    std::vector<std::string> args{"-q", "-s"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(model);
    args.push_back(queries);
    const auto result = runProgram(ZORVEL_VERIFIER, args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    if (out != nullptr) {
        *out = result.out;
    }
    return verdicts(result.out);
}

std::string runCase(const Case& c, const std::vector<std::string>& options = {})
{
    return run(atl + c.model + ".xml", atl + c.model + ".q", options);
}

}  // namespace

TEST(Atl, VerdictsSolvedByHand)
{
    for (const Case& c : atlCases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(runCase(c), c.expected);
    }
}

TEST(Atl, VerdictsDoNotDependOnTheSwitches)
{
    const std::vector<std::vector<std::string>> combinations{
        {"ZORVEL_ATL_DELAY"},
        {"ZORVEL_ATL_NO_MERGE"},
        {"ZORVEL_ATL_DELAY", "ZORVEL_ATL_NO_MERGE"},
        {"ZORVEL_ATL_NO_UNSAT"},
        {"ZORVEL_ATL_NO_UNSAT", "ZORVEL_ATL_DELAY"},
        {"ZORVEL_ATL_NO_UNSAT", "ZORVEL_ATL_DELAY", "ZORVEL_ATL_NO_MERGE"},
        {"ZORVEL_ATL_EXPLORE_STRAT"},
        {"ZORVEL_ATL_UPDATE_STRAT", "ZORVEL_ATL_NO_UNSAT"},
    };
    for (const std::vector<std::string>& names : combinations) {
        std::string shown;
        for (const std::string& n : names) {
            shown += n + " ";
        }
        SCOPED_TRACE(shown);
        Switches on{names};
        for (const Case& c : atlCases) {
            SCOPED_TRACE(c.model);
            EXPECT_EQ(runCase(c), c.expected);
        }
    }
}

TEST(Atl, VerdictsDoNotDependOnTheSeedOfTheRandomOrder)
{
    for (int seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        for (const Case& c : atlCases) {
            SCOPED_TRACE(c.model);
            EXPECT_EQ(runCase(c, {"-r", std::to_string(seed)}), c.expected);
        }
        // The nested negations also when unsat sets cannot end the run early.
        Switches satOnly{{"ZORVEL_ATL_NO_UNSAT"}};
        EXPECT_EQ(runCase(atlCases[1], {"-r", std::to_string(seed)}), atlCases[1].expected);
    }
}

TEST(Atl, ARepeatedQueryTakesItsVerdictFromTheStoredRoot)
{
    const std::string queries = testing::TempDir() + "atl_twice.q";
    {
        std::ofstream file{queries};
        file << "<<red>> <> P.goal\n<<red>> <> P.goal\n<<red>> [ P.s0 U P.goal ]\n";
    }
    Switches debug{{"ZORVEL_ATL_DEBUG"}};
    std::string out;
    EXPECT_EQ(run(atl + "forced.xml", queries, {}, &out), "SSS");
    const std::size_t second = out.find("Verifying formula 2");
    const std::size_t third = out.find("Verifying formula 3");
    ASSERT_NE(second, std::string::npos) << out;
    ASSERT_NE(third, std::string::npos) << out;
    EXPECT_NE(out.substr(0, second).find(">depgen [s0,<<#ff0000>> <> P.goal]\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" \u2514 forw [s0,P.goal]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("<backw [s0,<<#ff0000>> <> P.goal]\n"), std::string::npos) << out;
    // The second run expands and updates nothing: the root's sets decide.
    const std::string again = out.substr(second, third - second);
    EXPECT_EQ(again.find(">depgen"), std::string::npos) << again;
    EXPECT_EQ(again.find("<backw"), std::string::npos) << again;
    EXPECT_NE(again.find("ATL result: SAT\n"), std::string::npos) << again;
    // Another formula is explored.
    EXPECT_NE(out.substr(third).find(">depgen"), std::string::npos) << out;
    std::remove(queries.c_str());
}

TEST(Atl, NestedNegationsAreDecidedLevelByLevel)
{
    // forced.xml: blue is forced into goal by y == 2 and may then move to w.
    // Level 2: <<red>> X goal holds in s0 only (blue must move there), so
    // !<<red>> X goal holds in goal and w, blue can reach it from
    // everywhere, and the outer negation holds nowhere: false.
    // Level 3: <<blue>> X goal holds in s0 only; red reaches its negation
    // (blue must move to goal), so the next negation holds nowhere, blue
    // cannot reach it, and red has its goal at once: true.
    const std::string queries = testing::TempDir() + "atl_levels.q";
    {
        std::ofstream file{queries};
        file << "<<red>> <> !<<blue>> <> !<<red>> X P.goal\n"
                "<<red>> <> !<<blue>> <> !<<red>> <> !<<blue>> X P.goal\n";
    }
    Switches debug{{"ZORVEL_ATL_DEBUG", "ZORVEL_ATL_NO_UNSAT"}};
    std::string out;
    EXPECT_EQ(run(atl + "forced.xml", queries, {}, &out), "NS");
    const std::size_t second = out.find("Verifying formula 2");
    ASSERT_NE(second, std::string::npos) << out;
    struct Section
    {
        std::string text;
        int levels;
        const char* result;
    };
    // A false root is known when every level up to the root's is finished
    // once; a true one as soon as the update of its own level makes it so.
    for (const Section& section : {Section{out.substr(0, second), 2, "ATL result: UNSAT\n"},
                                   Section{out.substr(second), 2, "ATL result: SAT\n"}}) {
        SCOPED_TRACE(section.result);
        for (int level = 0; level <= section.levels; ++level) {
            const std::string line = "~finished comp " + std::to_string(level) + "\n";
            EXPECT_NE(section.text.find(line), std::string::npos) << line << section.text;
        }
        const std::string beyond = "~finished comp " + std::to_string(section.levels + 1) + "\n";
        EXPECT_EQ(section.text.find(beyond), std::string::npos) << section.text;
        EXPECT_NE(section.text.find(section.result), std::string::npos) << section.text;
    }
    std::remove(queries.c_str());
}

namespace {

struct GameEdge
{
    const char* source;
    const char* target;
    const char* guard;
    bool controllable;
};

struct GameModel
{
    const char* name;
    const char* invariant;  // of start
    const char* kind;       // of mid: "", "urgent" or "committed"
    std::vector<GameEdge> edges;
    const char* reach;      // control: A<> P.goal
    const char* safe;       // control: A[] !P.bad
};

std::string xmlText(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '&') {
            out += "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}

/// The game as a network whose controllable edges are red and the others blue.
std::string gameXml(const GameModel& g)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x;</declaration>\n"
                       "<template><name>P</name>\n";
    for (const char* location : {"start", "mid", "goal", "bad"}) {
        text += std::string{"<location id=\""} + location + "\"><name>" + location + "</name>";
        if (std::string{location} == "start" && *g.invariant != '\0') {
            text += std::string{"<label kind=\"invariant\">"} + xmlText(g.invariant) + "</label>";
        }
        if (std::string{location} == "mid" && *g.kind != '\0') {
            text += std::string{"<"} + g.kind + "/>";
        }
        text += "</location>\n";
    }
    text += "<init ref=\"start\"/>\n";
    for (const GameEdge& e : g.edges) {
        text += std::string{"<transition controllable=\""} + (e.controllable ? "true" : "false") + "\" color=\"" +
                (e.controllable ? "#ff0000" : "#0000ff") + "\"><source ref=\"" + e.source + "\"/><target ref=\"" +
                e.target + "\"/>";
        if (*e.guard != '\0') {
            text += std::string{"<label kind=\"guard\">"} + xmlText(e.guard) + "</label>";
        }
        text += "</transition>\n";
    }
    return text + "</template><system>system P;</system></nta>\n";
}

}  // namespace

TEST(Atl, TheControllerCoalitionAgreesWithTheGameSolver)
{
    // The timed games of the game tests, with the controller's edges red.
    const std::vector<GameModel> games{
        {"window", "", "", {{"start", "goal", "x >= 2 && x <= 3", true}, {"start", "bad", "x > 5", false}}, "S", "S"},
        {"spoiled", "", "", {{"start", "goal", "x >= 2 && x <= 3", true}, {"start", "bad", "x >= 1", false}}, "N", "N"},
        {"interval", "", "", {{"start", "goal", "x >= 3", true}, {"start", "bad", "x >= 1 && x <= 2", false}}, "N", "N"},
        {"early", "", "", {{"start", "goal", "x < 1", true}, {"start", "bad", "x >= 1 && x <= 2", false}}, "S", "S"},
        {"strict", "x <= 5", "", {{"start", "mid", "x >= 5", true}, {"start", "bad", "x > 5", false}}, "N", "S"},
        {"nonstrict", "x <= 5", "", {{"start", "mid", "x >= 5", true}, {"start", "bad", "x >= 5", false}}, "N", "N"},
        {"forcedGoal", "x <= 2", "", {{"start", "goal", "x >= 1", false}}, "S", "S"},
        {"urgent", "", "urgent",
         {{"start", "mid", "x >= 1", true}, {"mid", "goal", "", true}, {"mid", "bad", "x > 2", false}}, "S", "S"},
        {"committed", "", "committed",
         {{"start", "mid", "x >= 1", true}, {"mid", "goal", "", true}, {"mid", "bad", "x >= 1", false}}, "N", "S"},
    };
    const std::string dir = testing::TempDir();
    const std::string queries = dir + "atl_against_games.q";
    {
        std::ofstream file{queries};
        file << "control: A<> P.goal\n<<red>> <> P.goal\ncontrol: A[] !P.bad\n<<red>> [] !P.bad\n";
    }
    for (const GameModel& g : games) {
        SCOPED_TRACE(g.name);
        const std::string model = dir + "atl_game_" + g.name + ".xml";
        {
            std::ofstream file{model};
            file << gameXml(g);
        }
        const std::string expected = std::string{g.reach} + g.reach + g.safe + g.safe;
        for (const std::vector<std::string>& names :
             std::vector<std::vector<std::string>>{{}, {"ZORVEL_ATL_DELAY"}, {"ZORVEL_ATL_NO_UNSAT"}}) {
            SCOPED_TRACE(names.empty() ? "default" : names[0]);
            Switches on{names};
            EXPECT_EQ(run(model, queries), expected);
        }
        std::remove(model.c_str());
    }
    std::remove(queries.c_str());
}

TEST(Atl, TheServerAnswersAtlQueriesAndCanInterruptThem)
{
    std::ifstream file{atl + "both.xml"};
    std::stringstream text;
    text << file.rdbuf();
    e2e::ServerProcess server{ZORVEL_SERVER};
    ASSERT_EQ(server.readLine(), "json");
    server.send(request("newXMLSystem3", jsonText(text.str())));
    const std::string uploaded = server.readLine();
    ASSERT_EQ(uploaded.rfind("{\"res\":\"ok\"", 0), 0u) << uploaded;
    struct Query
    {
        const char* formula;
        const char* status;
    };
    for (const Query& q : {Query{"<<red>> <> P.goal", "F"}, Query{"<<red,blue>> <> P.goal", "T"},
                           Query{"<<red,blue>> <> P.goal", "T"}}) {
        SCOPED_TRACE(q.formula);
        server.send(request("modelCheck", jsonText(q.formula)));
        std::string reply = server.readLine();
        while (reply.rfind("{\"res\":\"prog\"", 0) == 0) {
            server.send("{\"cmd\":\"continue\",\"args\":\"\"}\n");
            reply = server.readLine();
        }
        EXPECT_EQ(reply.rfind(std::string{"{\"res\":\"ok\",\"info\":{\"status\":\""} + q.status + "\"", 0), 0u)
            << reply;
    }
    // With progress on, an interruption ends the query without a verdict.
    server.send(request("getSystemInfo", "\"\""));
    server.readLine();
    server.send(request("modelCheck", jsonText("<<red>> [] !P.goal")));
    std::string reply = server.readLine();
    int reports = 0;
    while (reply.rfind("{\"res\":\"prog\"", 0) == 0) {
        ++reports;
        server.send("{\"cmd\":\"interrupt\",\"args\":\"\"}\n");
        reply = server.readLine();
    }
    if (reports > 0) {
        EXPECT_EQ(reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"I\"", 0), 0u) << reply;
    }
    server.send(request("modelCheck", jsonText("<<red>> [] !P.goal")));
    reply = server.readLine();
    while (reply.rfind("{\"res\":\"prog\"", 0) == 0) {
        server.send("{\"cmd\":\"continue\",\"args\":\"\"}\n");
        reply = server.readLine();
    }
    // Blue may stay in s1 for ever once red has moved; red need not move.
    EXPECT_EQ(reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"T\"", 0), 0u) << reply;
    server.send(request("quit", "\"\""));
    EXPECT_EQ(server.wait(), 0);
}

TEST(Atl, AnInterruptEndsTheRunningAtlQueryOnly)
{
    // The first query would explore four billion nodes.
    const std::string dir = testing::TempDir();
    const std::string model = dir + "atl_long.xta";
    const std::string queries = dir + "atl_long.q";
    {
        std::ofstream file{model};
        file << "int[-2147483648,2147483647] x;\n"
                "process P() { state a; init a; trans a -> a { assign x = x + 1; }; }\nsystem P;\n";
    }
    {
        std::ofstream file{queries};
        file << "<<black>> [] x >= 0\n<<black>> <> P.a\n";
    }
    const auto run = e2e::runProgramSignalled(60, ZORVEL_VERIFIER, {"-q", model, queries}, SIGINT,
                                              "Verifying formula 1");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(" -- Aborted.\n"), std::string::npos) << run.out.substr(0, 2000);
    EXPECT_NE(run.out.find("Verifying formula 2 at " + queries + ":2\n -- Formula is satisfied.\n"),
              std::string::npos)
        << run.out.substr(0, 2000);
    EXPECT_EQ(run.err, queries + "::1:1: [error] Interrupted by the user.\n");
    std::remove(model.c_str());
    std::remove(queries.c_str());
}
