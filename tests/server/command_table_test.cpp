// The commands through the request loop, on a session of the test's own.
#include "server/command_table.h"

#include "server/engine_session.h"
#include "server/protocol_handler.h"
#include "server/version_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Written before the first reply; run checks it and cuts it off, so the tests compare replies
// alone.
const std::string greeting = "json\n";
// The answer when the input runs out without a quit, which is how the requests given to Server
// end. The empty line belongs to it.
const std::string endOfInput = "{\"#error\":\"Unexpected EOF. Please terminate by issuing a 'quit' command.\"}\n\n";

// The initialiser of x is missing, which puts the error in the first line of the global
// declaration.
const char* const brokenModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int x = ;</declaration>
  <template>
    <name>P</name>
    <location id="id0"><name>idle</name></location>
    <init ref="id0"/>
  </template>
  <system>system P;</system>
</nta>)";

// A string argument as the client quotes it.
std::string quoted(const std::string& text)
{
    // Puts a backslash before quotes and backslashes and turns a line break into a backslash and
    // an n, so a whole model fits on one request line. The tests also build expected replies with
    // it, so it has to match the server's own quoting.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c == '\n' ? std::string{"\\n"} : std::string(1, c);
    }
    return out + "\"";
}

// args is inserted as it stands and must already be JSON; by default it is an empty string
// literal.
std::string request(const std::string& command, const std::string& args = "\"\"")
{
    return "{\"cmd\":\"" + command + "\",\"args\":" + args + "}\n";
}

// Runs a request loop over a prepared input. Members are initialised in the order they are
// declared, so session, in and out exist before handler is given them; moving handler up would
// hand it unconstructed objects.
struct Server
{
    explicit Server(const std::string& input): in{input}, handler{in, out, session}
    {
        // Filled in after construction because the commands are bound to this handler's address as
        // well as to the session.
        handler.commands = get_command_map(session, &handler);
    }

    std::string run()
    {
        // Returns once the input is used up. close and quit end the process instead, so they are
        // left to the death test.
        handler.run();
        std::string text = out.str();
        // The ASSERT macros need a function returning void, so these checks are EXPECTs.
        EXPECT_EQ(text.substr(0, greeting.size()), greeting);
        EXPECT_EQ(text.substr(text.size() - endOfInput.size()), endOfInput);
        return text.substr(greeting.size(), text.size() - greeting.size() - endOfInput.size());
    }

    engine_session session;
    std::istringstream in;
    std::ostringstream out;
    protocol_handler handler;
};

}  // namespace

TEST(CommandTable, AllTwentyCommandsAreBound)
{
    engine_session session;
    // The table is only inspected and no command is run, so a null handler will do.
    const command_map table = get_command_map(session, nullptr);
    const char* const names[] = {"modelCheck",         "modelCheckState",         "getSystemInfo",
                                 "getVersion",         "getOptionsInfo",          "setOptions",
                                 "newXMLSystem3",      "getInitialStateSymbolic", "getSuccessors",
                                 "getStrategies",      "getZoneStableStrategies", "getStrategyJson",
                                 "setStrategy",        "setZoneStrategy",         "concreteGetInitial",
                                 "concreteGetSuccessor", "concreteGetRandom",     "concreteGetHorizon",
                                 "close",              "quit"};
    // The size together with one lookup for each of the twenty names rules out both a missing and
    // an extra command.
    EXPECT_EQ(table.size(), 20u);
    for (const char* name : names) {
        EXPECT_EQ(table.count(name), 1u) << name;
    }
}

TEST(CommandTable, VersionAndOptions)
{
    Server server{request("getVersion") + request("setOptions", quoted("-o 1\n--alpha 0.5")) +
                  request("getOptionsInfo", "\"ignored\"") + request("setOptions", "\"--no-such\"") +
                  request("getVersion")};
    const std::string version = "{\"res\":\"ok\",\"info\":" + quoted(serverVersionText()) + "}\n";
    const std::string output = server.run();

    std::ostringstream description;
    // Written after the run, yet it must equal the reply given in the middle of it. That holds
    // only if the refused setOptions changed nothing.
    server.session.writeOptionsInfo(description);
    // The default stays 0 while the value is the 1 from the first line, so the description shows
    // the current setting beside the built-in one.
    EXPECT_NE(description.str().find("<option name='--search-order' type='choice' default='0' value='1'"),
              std::string::npos);
    // Only the first line counts.
    EXPECT_EQ(server.session.options().statistical.alpha, server.session.builtInDefaults().statistical.alpha);

    const std::string expectedStart = version + "{\"res\":\"ok\",\"info\":\"\"}\n" + "{\"res\":\"ok\",\"info\":" +
                                      quoted(description.str()) + "}\n";
    EXPECT_EQ(output.substr(0, expectedStart.size()), expectedStart);
    // The refused line is a protocol error; the server goes on.
    EXPECT_NE(output.find("{\"#error\":\"unrecognised option '--no-such'\"}\n" + version), std::string::npos)
        << output;
    EXPECT_EQ(serverVersionText().substr(0, 6), "Zorvel");
    EXPECT_EQ(serverVersionText().substr(serverVersionText().size() - 11), " -- server.");
}

TEST(CommandTable, UploadWithErrorsAnswersTheErrorLists)
{
    Server server{request("newXMLSystem3", quoted(brokenModel))};
    const std::string output = server.run();
    EXPECT_EQ(output.rfind("{\"res\":\"error\",\"info\":{\"errors\":[{\"path\":\"/nta/declaration\",\"begln\":1,", 0), 0u)
        << output;
    // The warnings list is present even when it is empty.
    EXPECT_NE(output.find("],\"warnings\":[]}}\n"), std::string::npos) << output;
    // Line breaks inside a reply are escaped, so a single newline means a single reply to the
    // single request.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_FALSE(server.session.hasModelChecker());
}

TEST(CommandTable, SystemInfoRegistersTheListener)
{
    Server server{request("getSystemInfo", "\"x\"")};
    // Must be checked before run, since the request is what switches progress back on.
    EXPECT_TRUE(server.session.options().silenceProgress);
    const std::string output = server.run();
    EXPECT_EQ(server.session.listener, &server.handler);
    EXPECT_FALSE(server.session.options().silenceProgress);
    EXPECT_EQ(output.rfind("{\"res\":\"ok\",\"info\":{\"virt\":", 0), 0u) << output;
    // The numbers depend on the machine, so the keys alone are checked.
    EXPECT_NE(output.find(",\"phys\":"), std::string::npos);
    EXPECT_NE(output.find(",\"swap\":"), std::string::npos);
}

// T: start (x <= 3) -> done when x >= 1, setting n; done has no way out.
const char* const stepModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int n;</declaration>
  <template>
    <name>T</name>
    <declaration>clock x;</declaration>
    <location id="a"><name>start</name><label kind="invariant">x &lt;= 3</label></location>
    <location id="b"><name>done</name></location>
    <init ref="a"/>
    <transition>
      <source ref="a"/>
      <target ref="b"/>
      <label kind="guard">x &gt;= 1</label>
      <label kind="assignment">n = 1</label>
    </transition>
  </template>
  <system>P = T();
system P;</system>
</nta>)";

// Picks count lines starting at the zero-based line from and gives each its newline back; beyond
// the end it returns less, or nothing. A reply takes one line, so line k answers request k.
std::string lines(const std::string& text, std::size_t from, std::size_t count)
{
    std::istringstream in{text};
    std::string line;
    std::string out;
    for (std::size_t k = 0; std::getline(in, line); ++k) {
        if (k >= from && k < from + count) {
            out += line + "\n";
        }
    }
    return out;
}

TEST(CommandTable, SymbolicSimulationAndStrategies)
{
    // Clocks #t(0), #time, P.x; the initial zone is the origin.
    const std::string start = R"({"locs":[0],"dbm":[{"i":0,"j":1,"b":0},{"i":1,"j":2,"b":0},{"i":2,"j":0,"b":0}],"vars":[0]})";
    // #time and P.x are equal and have no upper bound. This is wider than what start leads to, but
    // still a state the model can hold.
    const std::string done = R"({"locs":[1],"dbm":[{"i":0,"j":1,"b":0},{"i":1,"j":2,"b":0},{"i":2,"j":1,"b":0}],"vars":[1]})";
    Server server{request("newXMLSystem3", quoted(stepModel)) + request("getInitialStateSymbolic") +
                  request("getSuccessors", start) + request("getSuccessors", done) + request("getStrategies") +
                  request("getZoneStableStrategies") + request("getStrategyJson", "\"s\"") +
                  request("setStrategy", "\"s\"") + request("setZoneStrategy", "\"\"") +
                  request("concreteGetInitial") + request("getVersion")};
    const std::string output = server.run();
    const std::string uploaded = lines(output, 0, 1);
    EXPECT_EQ(uploaded.rfind("{\"res\":\"ok\",\"info\":{\"warnings\":[],", 0), 0u) << uploaded;
    EXPECT_EQ(lines(output, 1, 1), "{\"res\":\"ok\",\"info\":" + start + "}\n");

    // From start: time passes up to x <= 3, the edge is taken from 1 <= x <= 3.
    const std::string successors = lines(output, 2, 1);
    // The source is cut down to where the edge can be taken: -2 stands for #time >= 1 and 6 for
    // #time <= 3. done has no invariant, so time runs on there and the target keeps just the lower
    // bound.
    EXPECT_EQ(successors, R"({"res":"ok","info":{"succ":[{"src":{"locs":[0],"dbm":[{"i":0,"j":1,"b":-2},{"i":1,"j":0,"b":6},)"
                          R"({"i":1,"j":2,"b":0},{"i":2,"j":1,"b":0}],"vars":[0]},)"
                          R"("trans":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],)"
                          R"("dest":{"locs":[1],"dbm":[{"i":0,"j":1,"b":-2},{"i":1,"j":2,"b":0},{"i":2,"j":1,"b":0}],"vars":[1]}}]}})"
                          "\n");
    EXPECT_EQ(successors.find("\"src\"", successors.find("\"dest\"")), std::string::npos) << "one entry";

    // done is a deadlock: one entry with the (delayed) state and nothing else.
    const std::string deadlock = lines(output, 3, 1);
    EXPECT_EQ(deadlock.rfind("{\"res\":\"ok\",\"info\":{\"succ\":[{\"src\":{\"locs\":[1],", 0), 0u) << deadlock;
    EXPECT_EQ(deadlock.find("\"trans\""), std::string::npos) << deadlock;
    EXPECT_EQ(deadlock.find("\"dest\""), std::string::npos) << deadlock;

    EXPECT_EQ(lines(output, 4, 6), "{\"res\":\"ok\",\"info\":[]}\n"
                                   "{\"res\":\"ok\",\"info\":[\"\"]}\n"
                                   "{\"res\":\"err\",\"info\":\"No such strategy\"}\n"
                                   "{\"res\":\"error\",\"info\":{\"path\":\"\",\"begln\":0,\"begcol\":0,\"endln\":0,"
                                   "\"endcol\":0,\"msg\":\"No such strategy: s\",\"ctx\":\"\"}}\n"
                                   "{\"res\":\"ok\",\"info\":\"\"}\n"
                                   "{\"res\":\"ok\",\"info\":{\"locs\":[0],\"vars\":[0],\"fpvars\":[],"
                                   "\"clocks\":[0.000000000000000000e+00,0.000000000000000000e+00,0.000000000000000000e+00],"
                                   "\"lim\":{\"max\":3.000000000000000000e+00,\"strict\":false}}}\n");
    EXPECT_EQ(lines(output, 10, 1), "{\"res\":\"ok\",\"info\":" + quoted(serverVersionText()) + "}\n");
}

TEST(CommandTable, QueryResultsCarryTheirSymbolicTrace)
{
    Server server{request("newXMLSystem3", quoted(stepModel)) + request("setOptions", "\"-t 0\"") +
                  request("modelCheck", "\"E<> P.done\"") + request("modelCheck", "\"A[] n == 0\"") +
                  request("modelCheck", "\"E<> P.done && n == 0\"")};
    const std::string output = server.run();
    // Reached from start through the one edge: two nodes, the second in done.
    for (const std::size_t line : {2u, 3u}) {
        // The first query holds and its trace is the witness; the second fails and its trace is
        // the counterexample. Both are the same path, since the one edge enters done and sets n to
        // 1.
        const std::string reply = lines(output, line, 1);
        EXPECT_NE(reply.find(R"("stat":false,"cyclelen":0,"trace":[{"trans":[],"state":{"locs":[0],)"), std::string::npos)
            << reply;
        EXPECT_NE(reply.find(R"({"trans":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],"state":{"locs":[1],)"),
                  std::string::npos)
            << reply;
    }
    EXPECT_EQ(lines(output, 2, 1).rfind(R"({"res":"ok","info":{"status":"T",)", 0), 0u);
    EXPECT_EQ(lines(output, 3, 1).rfind(R"({"res":"ok","info":{"status":"F",)", 0), 0u);
    // Entering done sets n to 1, so no state satisfies this query. Without a trace the cycle
    // length is -1 instead of 0.
    EXPECT_NE(lines(output, 4, 1).find(R"("stat":false,"cyclelen":-1,"trace":null}})"), std::string::npos)
        << lines(output, 4, 1);
}

TEST(CommandTable, RequestsAreReadWholeBeforeAnythingRuns)
{
    const std::string state = R"({"locs":[0],"vars":[0],"fpvars":[],"clocks":[0,0,0],"lim":{"max":0,"strict":false}})";
    // An empty list adds no bounds on the clocks, so the zone is not limited to the origin.
    const std::string symbolic = R"({"locs":[0],"dbm":[],"vars":[0]})";
    Server server{request("newXMLSystem3", quoted(stepModel)) +
                  request("concreteGetSuccessor", "{\"state\":" + state + ",\"delay\":1.5,\"edges\":[],\"interval\":2}") +
                  request("concreteGetRandom", "{\"state\":" + state + ",\"semantics\":0,\"horizon\":5}") +
                  request("concreteGetHorizon", "{\"state\":" + state + ",\"horizon\":5}") +
                  request("modelCheckState", "{\"state\":" + symbolic + ",\"query\":\"E<> P.done\"}") +
                  request("getVersion")};
    const std::string output = server.run();
    // After 1.5 time units in start the edge stays enabled until x reaches 3.
    EXPECT_EQ(lines(output, 1, 1).rfind(R"({"res":"ok","info":{"state":{"locs":[0],"vars":[0],"fpvars":[],)"
                                        R"("clocks":[0.000000000000000000e+00,1.500000000000000000e+00,)"
                                        R"(1.500000000000000000e+00],)", 0), 0u) << lines(output, 1, 1);
    // The guard x >= 1 already holds at 1.5, so the range starts at 0. It ends at 3 - 1.5 = 1.5,
    // which is also the longest delay the invariant allows.
    EXPECT_NE(lines(output, 1, 1).find(R"("ranges":[{"start":0.000000000000000000e+00,)"
                                       R"("finish":1.500000000000000000e+00}]}],"maxDelay":1.500000000000000000e+00,)"
                                       R"("gantt":[]}})"), std::string::npos) << lines(output, 1, 1);
    EXPECT_EQ(lines(output, 2, 1).rfind(R"({"res":"ok","info":{"edges":[{"parts":[{"procnum":0,"eid":0,)", 0), 0u)
        << lines(output, 2, 1);
    // The expected text contains a closing parenthesis followed by a quote, which would end a
    // plain raw string; hence the x in the delimiters.
    EXPECT_EQ(lines(output, 3, 1).rfind(R"x({"res":"ok","info":[{"title":"#t(0)","type":"pl","color":"red",)x", 0), 0u)
        << lines(output, 3, 1);
    EXPECT_EQ(lines(output, 4, 2), // P.done is reachable from every valuation of start.
                                   "{\"res\":\"ok\",\"info\":{\"status\":\"T\",\"message\":\"\",\"result\":\"\","
                                   "\"stat\":false,\"cyclelen\":-1,\"trace\":null}}\n"
                                   "{\"res\":\"ok\",\"info\":" +
                                       quoted(serverVersionText()) + "}\n");

    // A state the model cannot hold is refused before any query is parsed;
    // the rest of that request is then read as garbage, as after any failure.
    const std::string refused[] = {
        request("modelCheckState", R"({"state":{"locs":[2],"dbm":[],"vars":[0]},"query":"E<> P.done"})"),
        request("getSuccessors", R"({"locs":[0],"dbm":[{"i":3,"j":0,"b":1}],"vars":[0]})"),
        request("getSuccessors", R"({"locs":[0],"dbm":[],"vars":[0,0]})"),
    };
    // Values are checked once the request is read; the server goes on.
    Server checked{request("newXMLSystem3", quoted(stepModel)) +
                   request("concreteGetRandom", "{\"state\":" + state + ",\"semantics\":2,\"horizon\":5}") +
                   request("concreteGetHorizon", "{\"state\":" + state + ",\"horizon\":Infinity}") +
                   request("concreteGetHorizon", "{\"state\":" + state + ",\"horizon\":NaN}") +
                   request("concreteGetHorizon", "{\"state\":" + state + ",\"horizon\":-1}") +
                   request("getVersion")};
    EXPECT_EQ(lines(checked.run(), 1, 5), "{\"#error\":\"Unknown random semantics selected\"}\n"
                                          "{\"#error\":\"Invalid horizon: Cannot be infinite or NaN\"}\n"
                                          "{\"#error\":\"Invalid horizon: Cannot be infinite or NaN\"}\n"
                                          "{\"#error\":\"Invalid horizon: Cannot be negative\"}\n"
                                          "{\"res\":\"ok\",\"info\":" +
                                              quoted(serverVersionText()) + "}\n");

    for (const std::string& r : refused) {
        // Each request gets a fresh server, because what follows a failed read in the same input
        // cannot be relied on. They name location 2 where indexes end at 1, clock 3 where they end
        // at 2, and two values for one variable.
        Server again{request("newXMLSystem3", quoted(stepModel)) + r};
        EXPECT_EQ(lines(again.run(), 1, 1), "{\"#error\":\"$State_inconsistent_with_current_system\"}\n") << r;
    }
}

namespace {

// A death test runs its statement in another process, so the output comes back through a file. The
// name is fixed so that both processes arrive at the same path.
std::string outputFile()
{
    return ::testing::TempDir() + "command_table_output.txt";
}

// Runs in the child process of a death test. If the loop returned instead of ending the process,
// code 7 would tell that apart from the expected 0.
[[noreturn]] void serve(const std::string& input)
{
    std::istringstream in{input};
    // Truncates, so output left by the previous child cannot be taken for that of this one.
    std::ofstream out{outputFile(), std::ios::binary | std::ios::trunc};
    engine_session session;
    protocol_handler handler{in, out, session};
    handler.commands = get_command_map(session, &handler);
    handler.run();
    // exit does not destroy local objects, so the stream is not flushed here; the file holds what
    // was flushed earlier.
    std::exit(7);
}

std::string readOutput()
{
    // Binary on both sides keeps the newlines exactly as they were written.
    std::ifstream in{outputFile(), std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

}  // namespace

TEST(CommandTableDeathTest, ExitPaths)
{
    // In this style the child starts the test program anew and runs the test up to its own
    // statement, instead of going on from a fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // close and quit end at once; the rest of their request stays unread.
    EXPECT_EXIT(serve("{\"cmd\":\"close\"" + request("getVersion")), ::testing::ExitedWithCode(0), "");
    // The greeting alone: close gives no reply, the version request behind it is not answered, and
    // the end-of-input message does not appear.
    EXPECT_EQ(readOutput(), greeting);
    EXPECT_EXIT(serve(request("quit")), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readOutput(), greeting);
}

TEST(CommandTable, RequestsThatNeedAModelAreAnsweredWithoutOne)
{
    // Before any upload, after one that failed to read and after one that
    // failed to compile: each request is answered and the server goes on.
    const std::string version = "{\"res\":\"ok\",\"info\":" + quoted(serverVersionText()) + "}\n";
    // The refusals tell two stages apart: without a model that could be read there is no checker,
    // while a model that was read but did not compile leaves a checker without a system.
    const std::string noChecker = "{\"#error\":\"Model Checker requested when not initialized\"}\n";
    const std::string noSystem = "{\"#error\":\"System requested when not initialized\"}\n";
    const std::string notCompiled =
        "<nta><declaration>clock x; int y = 1000000000;</declaration><template><name>P</name>"
        "<location id=\"a\"/><init ref=\"a\"/></template><system>system P;</system></nta>";
    const std::string needingAModel[] = {
        request("modelCheck", "\"E<> true\""),
        request("concreteGetInitial"),
        request("getInitialStateSymbolic"),
        request("getSuccessors", R"({"locs":[0],"dbm":[],"vars":[]})"),
        request("concreteGetRandom",
                R"({"state":{"locs":[0],"vars":[],"fpvars":[],"clocks":[0,0],"lim":{"max":0,"strict":false}},)"
                R"("semantics":0,"horizon":1})"),
    };
    struct Case
    {
        const char* name;
        std::string upload;
        std::string refusal;  ///< the reply to every request but a query
    };
    // The second case sends setOptions after the failed upload, to show that changing options does
    // not bring a checker into being.
    const Case cases[] = {
        {"no model", "", noChecker},
        {"a model that does not read", request("newXMLSystem3", quoted(brokenModel)) + request("setOptions", "\"-o 1\""),
         noChecker},
        {"a model that does not compile", request("newXMLSystem3", quoted(notCompiled)), noSystem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& needing : needingAModel) {
            SCOPED_TRACE(needing);
            // A new server for each pair, so every request meets the session just as the upload
            // left it.
            Server server{c.upload + needing + request("getVersion")};
            const std::string output = server.run();
            // Stops here when the output is too short, since the unsigned subtractions below would
            // wrap around.
            ASSERT_GE(output.size(), version.size());
            EXPECT_EQ(output.substr(output.size() - version.size()), version) << output;
            const std::string refused = output.substr(0, output.size() - version.size());
            // The request is recognised by its text. With a system that did not compile, a query
            // still gets an ok reply, and the failure is carried in its status E.
            if (c.refusal == noSystem && needing.find("modelCheck") != std::string::npos) {
                // The query is answered as failed with the compile error.
                EXPECT_NE(refused.find("{\"res\":\"ok\",\"info\":{\"status\":\"E\""), std::string::npos) << refused;
            } else {
                // Takes the last line, leaving out the replies to the upload and options. The
                // search starts before the final newline: in "a\nb\n" it finds index 1 and the
                // line starts at 2. With a single line nothing is found, and adding 1 to npos
                // wraps to 0, which keeps the whole text.
                EXPECT_EQ(refused.substr(refused.rfind('\n', refused.size() - 2) + 1), c.refusal) << refused;
            }
        }
    }
}
