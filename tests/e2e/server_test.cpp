// The server program as its client sees it: bytes in, bytes out, exit status.
#include "run_program.h"
#include "server_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

using e2e::runProgram;
using e2e::ServerProcess;

namespace {

const std::string greeting = "json\n";
const std::string endOfInput = "{\"#error\":\"Unexpected EOF. Please terminate by issuing a 'quit' command.\"}\n";

std::string request(const std::string& command, const std::string& args = "\"\"")
{
    return "{\"cmd\":\"" + command + "\",\"args\":" + args + "}\n";
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Two locations, the second reached after at least one time unit.
const char* const twoStepModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int n;</declaration>
  <template>
    <name>T</name>
    <declaration>clock x;</declaration>
    <location id="a"><name>start</name></location>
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

const char* const brokenModel = R"(<nta><declaration>int x = ;</declaration><template><name>P</name>
<location id="a"/><init ref="a"/></template><system>system P;</system></nta>)";

std::string versionLine()
{
    const auto r = runProgram(ZORVEL_SERVER, {"--version"});
    return r.out.substr(0, r.out.find('\n'));
}

}  // namespace

TEST(Server, WireExchanges)
{
    const std::string version = "{\"res\":\"ok\",\"info\":" + quoted(versionLine()) + "}\n";
    struct Case
    {
        const char* name;
        std::string input;
        std::string output;
        int status;
    };
    const Case cases[] = {
        {"empty input", "", greeting + endOfInput + "\n", 0},
        {"version", request("getVersion"), greeting + version + endOfInput + "\n", 0},
        // A failed request is answered once, with the rest of its line.
        {"unknown command", "{\"cmd\":\"nosuch\",\"args\":\"\"}", greeting + "{\"#error\":\"nosuch\"}\n\n", 0},
        {"unknown command and a request after it",
         "{\"cmd\":\"nosuch\",\"args\":\"\"} {\"cmd\":\"getVersion\"}\n" + request("getVersion"),
         greeting + "{\"#error\":\"nosuch\"}\n" + version + endOfInput + "\n", 0},
        {"close writes nothing", request("close") + request("getVersion"), greeting, 0},
        {"quit without arguments", "{\"cmd\":\"quit\"", greeting, 0},
        {"query before any model", request("modelCheck", "\"E<> true\"") + request("getVersion"),
         greeting + "{\"#error\":\"Model Checker requested when not initialized\"}\n", 1},
        {"successors before any model", request("getSuccessors", R"({"locs":[0],"dbm":[],"vars":[0]})"),
         greeting + "{\"#error\":\"Model Checker requested when not initialized\"}\n", 1},
        {"swapped fields", "{\"args\":\"\",\"cmd\":\"getVersion\"}\n" + request("quit"),
         greeting + "{\"#error\":\"Field name \\\"cmd\\\" expected, \\\"args\\\" found.\"}\n", 0},
    };
    for (const Case& c : cases) {
        const auto r = runProgram(ZORVEL_SERVER, {}, c.input);
        EXPECT_EQ(r.out, c.output) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

TEST(Server, MalformedRequestsAreAnsweredAndTheServerGoesOn)
{
    // Each malformed request is answered by error lines only, and the server
    // then serves the requests after it: a malformed request may swallow the
    // opening brace of the next one, so three follow.
    const std::string malformed[] = {
        "{\"cmd\":\"getVersion\",\"args\":12}",
        "{\"cmd\":\"getVersion\",\"args\":\"unterminated}",
        "{\"cmd\":\"getVersion\",\"args\":\"\"",
        "{\"cmd\":\"getVersion\" \"args\":\"\"}",
        "{\"cmd\":getVersion}",
        "{\"cmd\":\"\\u0000\",\"args\":\"\"}",
        "{\"cmd\":\"setOptions\",\"args\":\"--alpha\"}",
        "{\"cmd\":\"setOptions\",\"args\":\"--no-such-option 1\"}",
        "{\"cmd\":\"setOptions\",\"args\":\"-o 99\"}",
        "{\"cmd\":\"getSuccessors\",\"args\":{\"locs\":[1,2],\"dbm\":[],\"vars\":[]}}",
        "{\"cmd\":\"getSuccessors\",\"args\":{\"locs\":[0],\"dbm\":[{\"i\":0,\"j\":9,\"b\":0}],\"vars\":[0]}}",
        "{\"cmd\":\"concreteGetSuccessor\",\"args\":{\"state\":{\"locs\":[0],\"vars\":[0],\"fpvars\":[],"
        "\"clocks\":[0,0,0],\"lim\":{\"max\":0,\"strict\":false}},\"delay\":0,"
        "\"edges\":[{\"parts\":[{\"procnum\":5,\"eid\":0,\"sel_vals\":[]}]}],\"interval\":1}}",
        "{\"cmd\":\"modelCheckState\",\"args\":{\"state\":{\"locs\":[-1],\"dbm\":[],\"vars\":[0]},\"query\":\"\"}}",
        "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":{},\"semantics\":1,\"horizon\":Infinity}}",
        "{\"cmd\":\"newXMLSystem3\",\"args\":\"<nta><broken\"}",
        "{\"cmd\":\"newXMLSystem3\",\"args\":" + quoted(brokenModel) + "}",
        "}}]]:,,\"\"",
        "{{{{",
        "{\"cmd\":\"getVersion\",\"args\":[1,{\"a\":2}]}",
    };
    const std::string version = "{\"res\":\"ok\",\"info\":" + quoted(versionLine()) + "}";
    for (const std::string& text : malformed) {
        const auto r = runProgram(ZORVEL_SERVER, {},
                                  request("newXMLSystem3", quoted(twoStepModel)) + text + "\n" + request("getVersion") +
                                      request("getVersion") + request("getVersion") + request("quit"));
        EXPECT_EQ(r.status, 0) << text;
        ASSERT_EQ(r.out.substr(0, greeting.size()), greeting) << text;
        std::vector<std::string> lines;
        for (std::size_t at = greeting.size(); at < r.out.size();) {
            const std::size_t newline = r.out.find('\n', at);
            ASSERT_NE(newline, std::string::npos) << text << ": an unterminated reply\n" << r.out;
            lines.push_back(r.out.substr(at, newline - at));
            at = newline + 1;
        }
        ASSERT_FALSE(lines.empty()) << text;
        EXPECT_EQ(lines[0].rfind("{\"res\":\"ok\",\"info\":{\"warnings\":[]", 0), 0u) << lines[0];
        std::size_t k = 1;
        for (; k < lines.size() && lines[k] != version; ++k) {
            const bool isError = lines[k].rfind("{\"#error\":", 0) == 0 || lines[k].rfind("{\"res\":\"error\"", 0) == 0;
            EXPECT_TRUE(isError) << text << " -> " << lines[k];
        }
        EXPECT_GT(k, 1u) << text << ": nothing answered the malformed request";
        EXPECT_LT(k, lines.size()) << text << ": the server stopped serving\n" << r.out;
        for (; k < lines.size(); ++k) {
            EXPECT_EQ(lines[k], version) << text;
        }
    }
}

TEST(Server, SymbolicAndConcreteStatesOverTheWire)
{
    const auto r = runProgram(ZORVEL_SERVER, {},
                              request("newXMLSystem3", quoted(twoStepModel)) + request("getInitialStateSymbolic") +
                                  request("getSuccessors", R"({"locs":[0],"dbm":[],"vars":[0]})") +
                                  request("concreteGetInitial") + request("quit"));
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t newline = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, newline - at));
        at = newline == std::string::npos ? r.out.size() : newline + 1;
    }
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0], "json");
    EXPECT_EQ(lines[1].rfind("{\"res\":\"ok\",\"info\":{\"warnings\":[],\"supportedMethods\":{", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("\"vars\":[\"n\"],\"clocks\":[\"#t(0)\",\"#time\",\"P.x\"],"
                            "\"procs\":[{\"name\":\"P\",\"templ\":\"T\",\"args\":[]}],\"gantt\":[]}}"),
              std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[2], R"({"res":"ok","info":{"locs":[0],"dbm":[{"i":0,"j":1,"b":0},{"i":1,"j":2,"b":0},{"i":2,"j":0,"b":0}],"vars":[0]}})");
    // From every valuation of start (#time and P.x independent, clocks 1
    // and 2) the edge is taken where P.x >= 1; time then passes in done.
    EXPECT_EQ(lines[3], R"({"res":"ok","info":{"succ":[{"src":{"locs":[0],"dbm":[{"i":0,"j":1,"b":0},{"i":0,"j":2,"b":-2}],"vars":[0]},)"
                        R"("trans":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],)"
                        R"("dest":{"locs":[1],"dbm":[{"i":0,"j":1,"b":0},{"i":0,"j":2,"b":-2}],"vars":[1]}}]}})");
    EXPECT_EQ(lines[4], R"({"res":"ok","info":{"locs":[0],"vars":[0],"fpvars":[],)"
                        R"("clocks":[0.000000000000000000e+00,0.000000000000000000e+00,0.000000000000000000e+00],)"
                        R"("lim":{"max":1.797693134862315708e+308,"strict":true}}})");
}

TEST(Server, EveryCommandAnswersOneLine)
{
    const std::string concrete = R"({"locs":[0],"vars":[0],"fpvars":[],"clocks":[0,0,0],"lim":{"max":0,"strict":false}})";
    const std::string symbolic = R"({"locs":[0],"dbm":[],"vars":[0]})";
    const std::string notAvailable = "{\"#error\":\"Concrete simulation is not available in this build\"}";
    struct Exchange
    {
        std::string request;
        std::string reply;  ///< the whole line, or its start when `prefix`
        bool prefix;
    };
    const std::vector<Exchange> exchanges = {
        {request("newXMLSystem3", quoted(twoStepModel)), "{\"res\":\"ok\",\"info\":{\"warnings\":[],", true},
        {request("getVersion"), "{\"res\":\"ok\",\"info\":" + quoted(versionLine()) + "}", false},
        {request("getOptionsInfo"),
         "{\"res\":\"ok\",\"info\":\"<?xml version='1.0' encoding='UTF-8'?><server><option name='--search-order' "
         "type='choice' default='0' value='0'",
         true},
        {request("setOptions", "\"--search-order 1\\nignored line\""), "{\"res\":\"ok\",\"info\":\"\"}", false},
        {request("getOptionsInfo"),
         "{\"res\":\"ok\",\"info\":\"<?xml version='1.0' encoding='UTF-8'?><server><option name='--search-order' "
         "type='choice' default='0' value='1'",
         true},
        {request("getInitialStateSymbolic"), "{\"res\":\"ok\",\"info\":{\"locs\":[0],\"dbm\":[", true},
        {request("getSuccessors", symbolic), "{\"res\":\"ok\",\"info\":{\"succ\":[{\"src\":", true},
        {request("getStrategies"), "{\"res\":\"ok\",\"info\":[]}", false},
        {request("getZoneStableStrategies"), "{\"res\":\"ok\",\"info\":[\"\"]}", false},
        {request("getStrategyJson", "\"nosuch\""), "{\"res\":\"err\",\"info\":\"No such strategy\"}", false},
        {request("setStrategy", "\"\""), "{\"res\":\"ok\",\"info\":\"\"}", false},
        {request("setZoneStrategy", "\"nosuch\""), "{\"res\":\"ok\",\"info\":\"\"}", false},
        {request("concreteGetInitial"), "{\"res\":\"ok\",\"info\":{\"locs\":[0],\"vars\":[0],", true},
        {request("concreteGetSuccessor", "{\"state\":" + concrete + R"(,"delay":0,"edges":[],"interval":10})"),
         notAvailable, false},
        {request("concreteGetRandom", "{\"state\":" + concrete + R"(,"semantics":1,"horizon":10})"), notAvailable,
         false},
        {request("concreteGetHorizon", "{\"state\":" + concrete + R"(,"horizon":5})"), notAvailable, false},
        {request("getSystemInfo"), "{\"res\":\"ok\",\"info\":{\"virt\":", true},
    };
    std::string input;
    for (const Exchange& e : exchanges) {
        input += e.request;
    }
    const auto r = runProgram(ZORVEL_SERVER, {}, input + request("close"));
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t newline = r.out.find('\n', at);
        ASSERT_NE(newline, std::string::npos) << "an unterminated reply\n" << r.out;
        lines.push_back(r.out.substr(at, newline - at));
        at = newline + 1;
    }
    ASSERT_EQ(lines.size(), exchanges.size() + 1) << r.out;
    EXPECT_EQ(lines[0], "json");
    for (std::size_t k = 0; k < exchanges.size(); ++k) {
        const std::string& line = lines[k + 1];
        if (exchanges[k].prefix) {
            EXPECT_EQ(line.rfind(exchanges[k].reply, 0), 0u) << exchanges[k].request << " -> " << line;
        } else {
            EXPECT_EQ(line, exchanges[k].reply) << exchanges[k].request;
        }
    }
}

TEST(Server, ConcreteStateWithTheWrongClockCountEndsTheServer)
{
    const auto r = runProgram(ZORVEL_SERVER, {},
                              request("newXMLSystem3", quoted(twoStepModel)) +
                                  request("concreteGetHorizon", R"({"state":{"locs":[0],"vars":[0],"fpvars":[],"clocks":[0,0],)"
                                                                R"("lim":{"max":0,"strict":false}},"horizon":5})") +
                                  request("getVersion"));
    EXPECT_EQ(r.status, 1);
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_EQ(last, "{\"res\":\"error\",\"info\":{\"path\":\"\",\"begln\":0,\"begcol\":0,\"endln\":0,\"endcol\":0,"
                    "\"msg\":\"Wrong number of clock values\",\"ctx\":\"\"}}\n");
}

TEST(Server, FatalSignalsAreReportedOnALineOfTheirOwn)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        ServerProcess server{ZORVEL_SERVER};
        ASSERT_EQ(server.readLine(), "json");
        server.send(request("getVersion"));
        ASSERT_NE(server.readLine().find(" -- server."), std::string::npos);
        server.signal(signal);
        const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
        EXPECT_EQ(server.readAll(), "{\"#error\": \"Server received " + name + " signal\"}\n");
        EXPECT_EQ(server.wait(), 1);
    }
}

namespace {

// Sends a query and answers its progress reports with `answer`; the query's
// reply and the number of progress reports seen.
struct QueryOutcome
{
    std::string reply;
    int reports{0};
};

QueryOutcome query(ServerProcess& server, const std::string& formula, const std::string& answer)
{
    server.send(request("modelCheck", quoted(formula)));
    QueryOutcome outcome;
    for (;;) {
        const std::string line = server.readLine();
        if (line.rfind("{\"res\":\"prog\",\"info\":{\"load\":", 0) == 0) {
            ++outcome.reports;
            EXPECT_NE(line.find(",\"cache\":0,"), std::string::npos) << line;
            server.send("{\"cmd\":\"" + answer + "\",\"args\":\"\"}\n");
            continue;
        }
        outcome.reply = line;
        return outcome;
    }
}

}  // namespace

TEST(Server, SessionWithUploadQueriesProgressAndInterruption)
{
    ServerProcess server{ZORVEL_SERVER};
    ASSERT_EQ(server.readLine(), "json");

    // An upload with errors answers the error lists; the server goes on.
    server.send(request("newXMLSystem3", quoted(brokenModel)));
    const std::string failed = server.readLine();
    EXPECT_EQ(failed.rfind("{\"res\":\"error\",\"info\":{\"errors\":[{", 0), 0u) << failed;

    server.send(request("newXMLSystem3", quoted(twoStepModel)));
    const std::string uploaded = server.readLine();
    ASSERT_EQ(uploaded.rfind("{\"res\":\"ok\",\"info\":{\"warnings\":[],", 0), 0u) << uploaded;
    EXPECT_NE(uploaded.find("\"vars\":[\"n\"]"), std::string::npos) << uploaded;
    EXPECT_NE(uploaded.find("\"clocks\":[\"#t(0)\",\"#time\",\"P.x\"]"), std::string::npos) << uploaded;
    EXPECT_NE(uploaded.find("\"procs\":[{\"name\":\"P\",\"templ\":\"T\",\"args\":[]}]"), std::string::npos)
        << uploaded;

    // Without a listener there are no progress reports.
    QueryOutcome reach = query(server, "E<> P.done", "continue");
    if (reach.reply == "{\"#error\":\"Model checking is not available in this build\"}") {
        server.send(request("quit"));
        EXPECT_EQ(server.wait(), 0);
        GTEST_SKIP() << "the model checker is not part of this build";
    }
    EXPECT_EQ(reach.reports, 0);
    EXPECT_EQ(reach.reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"T\",", 0), 0u) << reach.reply;
    EXPECT_NE(reach.reply.find("\"stat\":false,\"cyclelen\":-1,\"trace\":null}}"), std::string::npos) << reach.reply;

    server.send(request("getSystemInfo"));
    const std::string info = server.readLine();
    EXPECT_EQ(info.rfind("{\"res\":\"ok\",\"info\":{\"virt\":", 0), 0u) << info;

    // With the listener: a report before the run and one after it.
    QueryOutcome safety = query(server, "A[] n == 0", "continue");
    EXPECT_GE(safety.reports, 2);
    EXPECT_EQ(safety.reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"F\",", 0), 0u) << safety.reply;

    QueryOutcome interrupted = query(server, "E<> P.done", "interrupt");
    EXPECT_GE(interrupted.reports, 1);
    EXPECT_EQ(interrupted.reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"I\",", 0), 0u) << interrupted.reply;

    // Another command as an answer abandons the query.
    QueryOutcome abandoned = query(server, "E<> P.done", "getVersion");
    EXPECT_EQ(abandoned.reply, "{\"#error\":\"getVersion\"}");

    // A query with a syntax error answers an error result; the next one is clean.
    QueryOutcome bad = query(server, "E<> P.nowhere", "continue");
    EXPECT_EQ(bad.reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"E\",\"error\":{", 0), 0u) << bad.reply;
    QueryOutcome after = query(server, "E<> P.done", "continue");
    EXPECT_EQ(after.reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"T\",", 0), 0u) << after.reply;

    // Two properties at once are refused.
    QueryOutcome two = query(server, "E<> P.done\nA[] true", "continue");
    EXPECT_EQ(two.reply, "{\"#error\":\"$Can_only_handle_one_property_at_a_time\"}");

    // An invalidating option change recompiles; queries still run.
    server.send(request("setOptions", "\"--state-representation 0\""));
    EXPECT_EQ(server.readLine(), "{\"res\":\"ok\",\"info\":\"\"}");
    QueryOutcome recompiled = query(server, "E<> P.done", "continue");
    EXPECT_EQ(recompiled.reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"T\",", 0), 0u) << recompiled.reply;

    server.send(request("quit"));
    EXPECT_EQ(server.readAll(), "");
    EXPECT_EQ(server.wait(), 0);
}

TEST(Server, AnInterruptedProbabilityIsAnsweredAsInterrupted)
{
    // Runs of 10^8 one-unit loops: only the interrupt ends the query.
    const std::string loopModel =
        "<nta><declaration>clock x;</declaration><template><name>T</name>"
        "<location id='a'><name>a</name><label kind='invariant'>x &lt;= 1</label></location>"
        "<location id='b'><name>b</name></location><init ref='a'/>"
        "<transition><source ref='a'/><target ref='a'/><label kind='guard'>x &gt;= 1</label>"
        "<label kind='assignment'>x = 0</label></transition></template>"
        "<system>P = T(); system P;</system></nta>";
    ServerProcess server{ZORVEL_SERVER};
    ASSERT_EQ(server.readLine(), "json");
    server.send(request("newXMLSystem3", quoted(loopModel)));
    ASSERT_EQ(server.readLine().rfind("{\"res\":\"ok\",", 0), 0u);
    server.send(request("getSystemInfo"));
    server.readLine();
    for (const char* formula : {"Pr[<=100000000](<> P.b)", "Pr[<=100000000](<> P.b) >= 0.5"}) {
        SCOPED_TRACE(formula);
        server.send(request("modelCheck", quoted(formula)));
        // The report before the run is answered to go on, the next one to stop.
        int reports = 0;
        std::string reply;
        for (;;) {
            reply = server.readLine();
            if (reply.rfind("{\"res\":\"prog\",", 0) != 0)
                break;
            server.send(request(reports++ == 0 ? "continue" : "interrupt"));
        }
        if (reply == "{\"#error\":\"Model checking is not available in this build\"}")
            GTEST_SKIP() << "the model checker is not part of this build";
        EXPECT_GE(reports, 2);
        EXPECT_EQ(reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"I\",", 0), 0u) << reply;
        EXPECT_EQ(reply.find("runs)"), std::string::npos) << reply;
    }
    server.send(request("quit"));
    EXPECT_EQ(server.readAll(), "");
    EXPECT_EQ(server.wait(), 0);
}

TEST(Server, CompileOnlySwitchNeverReachesTheProtocolStream)
{
    // The switch would print the compiled model and end the process at the
    // first upload; the server ignores it and answers every request.
    ::setenv("ZORVEL_COMPILE_ONLY", "1", 1);
    const auto r = runProgram(ZORVEL_SERVER, {},
                              request("newXMLSystem3", quoted(twoStepModel)) + request("getVersion") + request("quit"));
    ::unsetenv("ZORVEL_COMPILE_ONLY");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string versionAnswer = "{\"res\":\"ok\",\"info\":" + quoted(versionLine()) + "}\n";
    ASSERT_GT(r.out.size(), greeting.size() + versionAnswer.size()) << r.out;
    EXPECT_EQ(r.out.substr(0, greeting.size()), greeting) << r.out;
    EXPECT_EQ(r.out.rfind("{\"res\":\"ok\",\"info\":{\"warnings\":[]", greeting.size()), greeting.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - versionAnswer.size()), versionAnswer) << r.out;
    // Two answers after the greeting, nothing between them.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
}
