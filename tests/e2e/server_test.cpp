// The server program as its client sees it: bytes in, bytes out, exit status.
#include "run_program.h"
#include "server_process.h"
#include "server_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

using e2e::request;
using e2e::runProgram;
using e2e::ServerProcess;

namespace {

// The server writes this line before it answers anything, so expected streams begin with it.
const std::string greeting = "json\n";
// The answer when input ends without quit or close. In the expected streams below an empty line
// follows it.
const std::string endOfInput = "{\"#error\":\"Unexpected EOF. Please terminate by issuing a 'quit' command.\"}\n";

/// The lines of a reply stream, without their line ends.
std::vector<std::string> replyLines(const std::string& out)
{
    std::vector<std::string> lines;
    // Text behind the last line end counts as a line too: "a\nb" gives "a" and "b", while "a\n"
    // gives only "a", because the position then equals the size and the loop stops.
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t newline = out.find('\n', at);
        // Without a further line end, newline is npos and the length is huge; substr cuts it to
        // what is left.
        lines.push_back(out.substr(at, newline - at));
        at = newline == std::string::npos ? out.size() : newline + 1;
    }
    return lines;
}

/// A request is one line: line breaks in the text go escaped.
std::string quoted(const std::string& text)
{
    return e2e::jsonText(text);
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

// The initializer of x is missing, so the upload has to fail with an error in the declarations.
const char* const brokenModel = R"(<nta><declaration>int x = ;</declaration><template><name>P</name>
<location id="a"/><init ref="a"/></template><system>system P;</system></nta>)";

// Asks the server program itself for its version, so that the expected replies need no change when
// the version does. Only the first line is taken, as the protocol's version reply carries just
// that.
std::string versionLine()
{
    const auto r = runProgram(ZORVEL_SERVER, {"--version"});
    return r.out.substr(0, r.out.find('\n'));
}

}  // namespace

// Compares whole output streams byte for byte, so a stray line or a missing line end fails as
// well. A case that leaves out quit and close shows how the server reacts to the end of its input,
// while those that send either one show that nothing is written for it.
TEST(Server, WireExchanges)
{
    // The complete version reply, line end included, ready to be joined into the expected streams.
    const std::string version = "{\"res\":\"ok\",\"info\":" + quoted(versionLine()) + "}\n";
    struct Case
    {
        const char* name;
        std::string input;
        std::string output;
        int status;
    };
    // Two cases deserve a closer look. Where a getVersion follows the unknown command on the same
    // line, that one is dropped with the line, so of two version requests only the second is
    // answered. In the case with swapped fields, the quit after the error is still obeyed, which
    // is why no end-of-input message follows.
    const Case cases[] = {
        {"empty input", "", greeting + endOfInput + "\n", 0},
        {"version", request("getVersion"), greeting + version + endOfInput + "\n", 0},
        // A failed request is answered once, with the rest of its line.
        {"unknown command", "{\"cmd\":\"nosuch\",\"args\":\"\"}", greeting + "{\"#error\":\"nosuch\"}\n\n", 0},
        // The whole name comes back, also past a NUL.
        {"unknown command with a NUL", "{\"cmd\":\"x\\u0000y\",\"args\":\"\"}",
         greeting + "{\"#error\":\"x\\u0000y\"}\n\n", 0},
        {"unknown command and a request after it",
         "{\"cmd\":\"nosuch\",\"args\":\"\"} {\"cmd\":\"getVersion\"}\n" + request("getVersion"),
         greeting + "{\"#error\":\"nosuch\"}\n" + version + endOfInput + "\n", 0},
        {"close writes nothing", request("close") + request("getVersion"), greeting, 0},
        {"quit without arguments", "{\"cmd\":\"quit\"", greeting, 0},
        // A request that needs a model before one is loaded is answered; the
        // server goes on.
        {"query before any model", request("modelCheck", "\"E<> true\"") + request("getVersion"),
         greeting + "{\"#error\":\"Model Checker requested when not initialized\"}\n" + version + endOfInput + "\n",
         0},
        {"successors before any model", request("getSuccessors", R"({"locs":[0],"dbm":[],"vars":[0]})"),
         greeting + "{\"#error\":\"Model Checker requested when not initialized\"}\n" + endOfInput + "\n", 0},
        {"concrete initial state before any model", request("concreteGetInitial") + request("getVersion"),
         greeting + "{\"#error\":\"Model Checker requested when not initialized\"}\n" + version + endOfInput + "\n",
         0},
        {"swapped fields", "{\"args\":\"\",\"cmd\":\"getVersion\"}\n" + request("quit"),
         greeting + "{\"#error\":\"Field name \\\"cmd\\\" expected, \\\"args\\\" found.\"}\n", 0},
    };
    for (const Case& c : cases) {
        // Each case starts a server of its own, so no model or option carries over from the case
        // before.
        const auto r = runProgram(ZORVEL_SERVER, {}, c.input);
        EXPECT_EQ(r.out, c.output) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

// Sends each malformed text to a fresh server that has already loaded a model, then checks the
// reply lines in three stretches: the upload's answer, at least one error line, and version
// replies up to the end. How many error lines a text causes is left open, since that depends on
// where the reader picks up again.
TEST(Server, MalformedRequestsAreAnsweredAndTheServerGoesOn)
{
    // A well-formed state for the two-step model: one process, the variable n and the three clocks
    // #t(0), #time and P.x. Requests built on it are wrong only in the field they are meant to
    // test.
    const std::string concreteStart =
        R"({"locs":[0],"vars":[0],"fpvars":[],"clocks":[0,0,0],"lim":{"max":0,"strict":false}})";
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
        "{\"cmd\":\"concreteGetSuccessor\",\"args\":{\"state\":" + concreteStart + ",\"delay\":0,"
        "\"edges\":[{\"parts\":[{\"procnum\":0,\"eid\":99,\"sel_vals\":[]}]}],\"interval\":1}}",
        "{\"cmd\":\"concreteGetSuccessor\",\"args\":{\"state\":" + concreteStart + ",\"delay\":0,"
        "\"edges\":[{\"parts\":[{\"procnum\":-1,\"eid\":0,\"sel_vals\":[]}]}],\"interval\":1}}",
        "{\"cmd\":\"concreteGetSuccessor\",\"args\":{\"state\":" + concreteStart + ",\"delay\":NaN,\"edges\":[],\"interval\":1}}",
        "{\"cmd\":\"concreteGetSuccessor\",\"args\":{\"state\":" + concreteStart + ",\"delay\":-2,\"edges\":[],\"interval\":1}}",
        "{\"cmd\":\"concreteGetSuccessor\",\"args\":{\"state\":" + concreteStart + ",\"delay\":Infinity,\"edges\":[],\"interval\":1}}",
        "{\"cmd\":\"concreteGetSuccessor\",\"args\":{\"state\":" + concreteStart + ",\"delay\":0,\"edges\":[],\"interval\":NaN}}",
        "{\"cmd\":\"concreteGetSuccessor\",\"args\":{\"state\":" + concreteStart + ",\"delay\":0.5,"
        "\"edges\":[{\"parts\":[{\"procnum\":0,\"eid\":0,\"sel_vals\":[]}]}],\"interval\":1}}",
        "{\"cmd\":\"concreteGetSuccessor\",\"args\":{\"state\":{\"locs\":[1],\"vars\":[0],\"fpvars\":[],"
        "\"clocks\":[0,0,5],\"lim\":{\"max\":0,\"strict\":false}},\"delay\":0,"
        "\"edges\":[{\"parts\":[{\"procnum\":0,\"eid\":0,\"sel_vals\":[]}]}],\"interval\":1}}",
        "{\"cmd\":\"concreteGetSuccessor\",\"args\":{\"state\":{\"locs\":[7],\"vars\":[0],\"fpvars\":[],"
        "\"clocks\":[0,0,0],\"lim\":{\"max\":0,\"strict\":false}},\"delay\":0,\"edges\":[],\"interval\":1}}",
        "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":" + concreteStart + ",\"semantics\":7,\"horizon\":1}}",
        "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":" + concreteStart + ",\"semantics\":0,\"horizon\":-1}}",
        "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":" + concreteStart + ",\"semantics\":1,\"horizon\":NaN}}",
        "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":{\"locs\":[1],\"vars\":[0],\"fpvars\":[],"
        "\"clocks\":[0,0,0],\"lim\":{\"max\":0,\"strict\":false}},\"semantics\":0,\"horizon\":1}}",
        "{\"cmd\":\"concreteGetHorizon\",\"args\":{\"state\":" + concreteStart + ",\"horizon\":-Infinity}}",
        "{\"cmd\":\"concreteGetHorizon\",\"args\":{\"state\":" + concreteStart + ",\"horizon\":\"5\"}}",

        "{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":{},\"semantics\":1,\"horizon\":Infinity}}",
        "{\"cmd\":\"newXMLSystem3\",\"args\":\"<nta><broken\"}",
        "{\"cmd\":\"newXMLSystem3\",\"args\":" + quoted(brokenModel) + "}",
        "}}]]:,,\"\"",
        "{{{{",
        "{\"cmd\":\"getVersion\",\"args\":[1,{\"a\":2}]}",
    };
    // Has no line end, unlike the similar string in the test above, because it is compared with
    // lines already split.
    const std::string version = "{\"res\":\"ok\",\"info\":" + quoted(versionLine()) + "}";
    for (const std::string& text : malformed) {
        // The upload comes first, so that a request about states is judged on its content and not
        // refused for want of a model.
        const auto r = runProgram(ZORVEL_SERVER, {},
                                  request("newXMLSystem3", quoted(twoStepModel)) + text + "\n" + request("getVersion") +
                                      request("getVersion") + request("getVersion") + request("quit"));
        EXPECT_EQ(r.status, 0) << text;
        // Stops here on a wrong greeting, since the split below starts right behind it.
        ASSERT_EQ(r.out.substr(0, greeting.size()), greeting) << text;
        std::vector<std::string> lines;
        for (std::size_t at = greeting.size(); at < r.out.size();) {
            const std::size_t newline = r.out.find('\n', at);
            // The split is done by hand instead of with replyLines, which would accept a last line
            // without its line end; here that is a failure.
            ASSERT_NE(newline, std::string::npos) << text << ": an unterminated reply\n" << r.out;
            lines.push_back(r.out.substr(at, newline - at));
            at = newline + 1;
        }
        ASSERT_FALSE(lines.empty()) << text;
        // rfind with position 0 can match only at the very start, so comparing its result with 0
        // is a test for a prefix. The same idiom is used throughout these tests.
        EXPECT_EQ(lines[0].rfind("{\"res\":\"ok\",\"info\":{\"warnings\":[]", 0), 0u) << lines[0];
        std::size_t k = 1;
        // Starts behind the upload's answer and stops at the first version reply. For the lines
        // upload, error, version, version, version, k ends at 2.
        for (; k < lines.size() && lines[k] != version; ++k) {
            const bool isError = lines[k].rfind("{\"#error\":", 0) == 0 || lines[k].rfind("{\"res\":\"error\"", 0) == 0;
            EXPECT_TRUE(isError) << text << " -> " << lines[k];
        }
        // If k is still 1, a version reply came straight after the upload and the malformed
        // request went unanswered.
        EXPECT_GT(k, 1u) << text << ": nothing answered the malformed request";
        // If k ran to the end, no version reply came at all.
        EXPECT_LT(k, lines.size()) << text << ": the server stopped serving\n" << r.out;
        // After the first version reply nothing else may follow, such as a late error. The number
        // of replies is not fixed, because the malformed text may have swallowed one or more of
        // the requests.
        for (; k < lines.size(); ++k) {
            EXPECT_EQ(lines[k], version) << text;
        }
    }
}

// Asks for the initial state and its successors in symbolic form, then for the concrete initial
// state, and pins down the exact JSON of each. Clocks are given by index in the states, so the
// upload's clock list is checked first.
TEST(Server, SymbolicAndConcreteStatesOverTheWire)
{
    const auto r = runProgram(ZORVEL_SERVER, {},
                              request("newXMLSystem3", quoted(twoStepModel)) + request("getInitialStateSymbolic") +
                                  request("getSuccessors", R"({"locs":[0],"dbm":[],"vars":[0]})") +
                                  request("concreteGetInitial") + request("quit"));
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = replyLines(r.out);
    // The greeting and four answers; quit adds no line.
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0], "json");
    EXPECT_EQ(lines[1].rfind("{\"res\":\"ok\",\"info\":{\"warnings\":[],\"supportedMethods\":{", 0), 0u) << lines[1];
    // The order of these names is the numbering used in the states: #t(0) is 0, #time is 1 and P.x
    // is 2. One process P means one entry in each "locs".
    EXPECT_NE(lines[1].find("\"vars\":[\"n\"],\"clocks\":[\"#t(0)\",\"#time\",\"P.x\"],"
                            "\"procs\":[{\"name\":\"P\",\"templ\":\"T\",\"args\":[]}],\"gantt\":[]}}"),
              std::string::npos)
        << lines[1];
    // The symbolic initial state has constraints between all three clocks, whereas the request for
    // successors above passes an empty "dbm", which leaves #time and P.x independent.
    EXPECT_EQ(lines[2], R"({"res":"ok","info":{"locs":[0],"dbm":[{"i":0,"j":1,"b":0},{"i":1,"j":2,"b":0},{"i":2,"j":0,"b":0}],"vars":[0]}})");
    // From every valuation of start (#time and P.x independent, clocks 1
    // and 2) the edge is taken where P.x >= 1; time then passes in done.
    EXPECT_EQ(lines[3], R"({"res":"ok","info":{"succ":[{"src":{"locs":[0],"dbm":[{"i":0,"j":1,"b":0},{"i":0,"j":2,"b":-2}],"vars":[0]},)"
                        R"("trans":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],)"
                        R"("dest":{"locs":[1],"dbm":[{"i":0,"j":1,"b":0},{"i":0,"j":2,"b":-2}],"vars":[1]}}]}})");
    // Location start has no invariant, so nothing limits the delay: the limit is the largest
    // finite double, marked as strict.
    EXPECT_EQ(lines[4], R"({"res":"ok","info":{"locs":[0],"vars":[0],"fpvars":[],)"
                        R"("clocks":[0.000000000000000000e+00,0.000000000000000000e+00,0.000000000000000000e+00],)"
                        R"("lim":{"max":1.797693134862315708e+308,"strict":true}}})");
}

// Runs one exchange per command through a single server process and checks that each gets exactly
// one line. The order matters: the upload must come first, and the options are asked for before
// and after they are changed, with the value of the search order going from 0 to 1.
TEST(Server, EveryCommandAnswersOneLine)
{
    // Three clock values, as the two-step model has #t(0), #time and P.x; both states are in
    // location start with n at 0.
    const std::string concrete = R"({"locs":[0],"vars":[0],"fpvars":[],"clocks":[0,0,0],"lim":{"max":0,"strict":false}})";
    const std::string symbolic = R"({"locs":[0],"dbm":[],"vars":[0]})";
    struct Exchange
    {
        std::string request;
        std::string reply;  ///< the whole line, or its start when `prefix`
        // When set, only the start of the line is compared, which leaves room for parts that
        // differ from run to run, such as a randomly drawn delay.
        bool prefix;
    };
    // The option text sent with setOptions has two lines, and the second is no option; the reply
    // is still a plain success, so only the first line counts.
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
        // A name that is not there is refused, not taken for none.
        {request("setZoneStrategy", "\"nosuch\""),
         "{\"res\":\"error\",\"info\":{\"path\":\"\",\"begln\":0,\"begcol\":0,\"endln\":0,\"endcol\":0,"
         "\"msg\":\"No such strategy: nosuch\",\"ctx\":\"\"}}",
         false},
        {request("setStrategy", "\"nosuch\""),
         "{\"res\":\"error\",\"info\":{\"path\":\"\",\"begln\":0,\"begcol\":0,\"endln\":0,\"endcol\":0,"
         "\"msg\":\"No such strategy: nosuch\",\"ctx\":\"\"}}",
         false},
        {request("concreteGetInitial"), "{\"res\":\"ok\",\"info\":{\"locs\":[0],\"vars\":[0],", true},
        {request("concreteGetSuccessor", "{\"state\":" + concrete + R"(,"delay":0,"edges":[],"interval":10})"),
         R"({"res":"ok","info":{"state":{"locs":[0],)", true},
        // start has neither an invariant nor an exponential rate.
        {request("concreteGetRandom", "{\"state\":" + concrete + R"(,"semantics":1,"horizon":10})"),
         R"({"res":"error","info":{"path":"/nta/template[1]/location[1]",)", true},
        {request("concreteGetRandom", "{\"state\":" + concrete + R"(,"semantics":0,"horizon":10})"),
         R"({"res":"ok","info":{"edges":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],"delay":)", true},
        {request("concreteGetHorizon", "{\"state\":" + concrete + R"(,"horizon":5})"),
         R"x({"res":"ok","info":[{"title":"#t(0)","type":"pl","color":"red","points":)x", true},
        {request("getSystemInfo"), "{\"res\":\"ok\",\"info\":{\"virt\":", true},
    };
    std::string input;
    for (const Exchange& e : exchanges) {
        // The requests go out in one piece, without waiting for replies, so the replies can be
        // matched to them only by position.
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
    // One line more than there are exchanges, for the greeting; close writes none. A command that
    // answered twice or not at all would shift every later reply, so the test stops here.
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

// a: x <= 4, a -> b when x in [2, 5] (n = 1), b -> c when x >= 6; two gantt rows.
const char* const windowModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int n; clock x;</declaration>
  <template>
    <name>T</name>
    <location id="a"><name>a</name><label kind="invariant">x &lt;= 4</label></location>
    <location id="b"><name>b</name></location>
    <location id="c"><name>c</name></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="b"/><label kind="guard">x &gt;= 2 &amp;&amp; x &lt;= 5</label><label kind="assignment">n = 1</label></transition>
    <transition><source ref="b"/><target ref="c"/><label kind="guard">x &gt;= 6</label></transition>
  </template>
  <system>P = T(); system P;
gantt { busy : P.b -> 1, n == 1 -> 2; idle : P.a -> 3; }</system>
</nta>)";

TEST(Server, ConcreteSimulationStepsThroughAModel)
{
    // Location a with n at 0 and the clocks #t(0), #time and x at 0. As x is declared globally
    // here, its name in the replies has no process in front.
    const std::string start =
        R"({"locs":[0],"vars":[0],"fpvars":[],"clocks":[0,0,0],"lim":{"max":0,"strict":false}})";
    // The edge from a to b: the first edge of the first process, with no select values.
    const std::string edge = R"([{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}])";
    // Each step begins again at the same start state; the server is not asked to continue from its
    // last answer. The delay is passed as text so that it enters the JSON exactly as written.
    auto step = [&](const std::string& delay, const std::string& edges) {
        return request("concreteGetSuccessor", "{\"state\":" + start + ",\"delay\":" + delay + ",\"edges\":" + edges +
                                                   ",\"interval\":10}");
    };
    // The four steps cover staying put, delay 3 inside the guard's window, delay 1 before it, and
    // delay 4.5, which the guard x <= 5 would allow but the invariant x <= 4 does not.
    std::string input = request("newXMLSystem3", quoted(windowModel)) + step("0", "[]") + step("3", edge) +
                        step("1", edge) + step("4.5", edge) +
                        request("concreteGetHorizon", "{\"state\":" + start + ",\"horizon\":3}");
    const int draws = 20;
    for (int k = 0; k < draws; ++k) {
        // Alternates the two semantics, so each of them gets ten of the twenty draws.
        input += request("concreteGetRandom", "{\"state\":" + start + ",\"semantics\":" + std::to_string(k % 2) +
                                                  ",\"horizon\":10}");
    }
    const auto r = runProgram(ZORVEL_SERVER, {}, input + request("quit"));
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = replyLines(r.out);
    // Seven fixed lines plus twenty draws make 27.
    ASSERT_EQ(lines.size(), 7u + draws) << r.out;
    // The server writes these doubles with 18 decimals in scientific notation, so the expected
    // text has to use the same form.
    const std::string zero = "0.000000000000000000e+00";
    const std::string three = "3.000000000000000000e+00";
    const std::string four = "4.000000000000000000e+00";
    // Nothing moves; the guard's window [2, 5] is cut to [2, 4] by a's invariant; a holds (row 1, value 3).
    EXPECT_EQ(lines[2], R"({"res":"ok","info":{"state":{"locs":[0],"vars":[0],"fpvars":[],"clocks":[)" + zero + "," +
                            zero + "," + zero + R"(],"lim":{"max":)" + four +
                            R"(,"strict":false}},"transitions":[{"edges":)" + edge +
                            R"(,"ranges":[{"start":2.000000000000000000e+00,"finish":)" + four +
                            R"(}]}],"maxDelay":)" + four + R"(,"gantt":[{"id":1,"value":3}]}})");
    // After 3 the edge: in b with n = 1, b -> c enabled 3 later for ever; row 0 holds twice.
    EXPECT_EQ(lines[3], R"({"res":"ok","info":{"state":{"locs":[1],"vars":[1],"fpvars":[],"clocks":[)" + zero + "," +
                            three + "," + three +
                            R"(],"lim":{"max":1.797693134862315708e+308,"strict":true}},"transitions":[{"edges":)"
                            R"([{"parts":[{"procnum":0,"eid":1,"sel_vals":[]}]}],"ranges":[{"start":)" +
                            three + R"(,"finish":Infinity}]}],"maxDelay":Infinity,)"
                            R"("gantt":[{"id":0,"value":1},{"id":0,"value":2}]}})");
    // Before the window: the guard refuses, located at the guard's label.
    EXPECT_EQ(lines[4], R"({"res":"error","info":{"path":"/nta/template[1]/transition[1]/label[1]","begln":1,)"
                        R"("begcol":1,"endln":1,"endcol":17,"msg":"Clock guard not satisfied","ctx":""}})");
    // Within the guard but past a's invariant: the delay itself is refused.
    EXPECT_EQ(lines[5].rfind(R"({"res":"error","info":{"path":"/nta/template[1]/location[1])", 0), 0u) << lines[5];
    // The message is looked for separately, as the prefix above covers only the location the error
    // points to.
    EXPECT_NE(lines[5].find("Reached state with invalid invariant"), std::string::npos) << lines[5];
    // Each trajectory is a straight piece given by its two end points, at times 0 and 3. #time and
    // x climb from 0 to 3, while #t(0) and n stay at 0 because no edge is taken.
    EXPECT_EQ(lines[6], R"x({"res":"ok","info":[{"title":"#t(0)","type":"pl","color":"red","points":[{"x":)x" + zero +
                            R"(,"y":)" + zero + R"(},{"x":)" + three + R"(,"y":)" + zero +
                            R"(}]},{"title":"#time","type":"pl","color":"red","points":[{"x":)" + zero + R"(,"y":)" +
                            zero + R"(},{"x":)" + three + R"(,"y":)" + three +
                            R"(}]},{"title":"x","type":"pl","color":"red","points":[{"x":)" + zero + R"(,"y":)" + zero +
                            R"(},{"x":)" + three + R"(,"y":)" + three +
                            R"(}]},{"title":"n","type":"pl","color":"red","points":[{"x":)" + zero + R"(,"y":)" +
                            zero + R"(},{"x":)" + three + R"(,"y":)" + zero + "}]}]}");
    // Both semantics take the one edge, within its window, whatever the draw.
    const std::string prefix = R"({"res":"ok","info":{"edges":)" + edge + R"(,"delay":)";
    for (int k = 0; k < draws; ++k) {
        const std::string& line = lines[7 + k];
        // Must hold before the number is read, as std::stod throws when the text does not begin
        // with one.
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        // std::stod reads the number at the front and ignores the rest of the line behind it.
        const double delay = std::stod(line.substr(prefix.size()));
        // The bounds are the guard's x >= 2 and the invariant's x <= 4, with x starting at 0.
        EXPECT_GE(delay, 2.0) << line;
        EXPECT_LE(delay, 4.0) << line;
    }
}

// a: x <= 4, then b: the edge is taken after a delay uniform in [0, 4].
const char* const uniformModel = R"(<?xml version="1.0" encoding="utf-8"?>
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
</nta>)";

// Checks the replies to an estimate and to a hypothesis test on the same property. The delay in a
// is uniform over [0, 4] and the bound is 2, so the true probability is 2 / 4 = 0.5, far enough
// above 0.1 for the hypothesis to be accepted. Both queries run with the option -t 1 set before
// them, and both are expected to carry a trace.
TEST(Server, StatisticalResultsCarryTheirPlotsAndAWitnessRun)
{
    const auto r = runProgram(ZORVEL_SERVER, {},
                              request("newXMLSystem3", quoted(uniformModel)) + request("setOptions", "\"-t 1\"") +
                                  request("modelCheck", "\"Pr[<=2] (<> P.b)\"") +
                                  request("modelCheck", "\"Pr[<=2] (<> P.b) >= 0.1\"") + request("quit"));
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = replyLines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    const std::string& estimate = lines[3];
    EXPECT_EQ(estimate.rfind(R"({"res":"ok","info":{"status":"T","message":"()", 0), 0u) << estimate;
    EXPECT_NE(estimate.find(R"x( (95% CI)","stat":true,"plots":[{"title":"Probability Density Distribution",)x"),
              std::string::npos)
        << estimate;
    // The histogram plots of an estimate, in their order, each once.
    std::size_t at = 0;
    // Each search begins behind the previous title, so a plot that is present but out of order is
    // reported as missing.
    for (const char* title :
         {"Probability Density Distribution", "Probability Density Confidence Intervals", "Probability Distribution",
          "Probability Confidence Intervals", "Cumulative Probability Distribution",
          "Cumulative Probability Confidence Intervals", "Frequency Histogram"}) {
        const std::size_t found = estimate.find(std::string{"{\"title\":\""} + title + "\",\"xlabel\":", at);
        ASSERT_NE(found, std::string::npos) << title << "\n" << estimate;
        at = found + 1;
    }
    // A single estimate compares nothing, so the comparison plot must be absent.
    EXPECT_EQ(estimate.find("\"title\":\"Probability Comparison\""), std::string::npos);
    // Both results end with a witness: from a, the edge within the bound, into b.
    for (const std::string& line : {lines[3], lines[4]}) {
        const std::string head = R"("trace":{"zorveltraceversion":"c1","init":{"locs":[0],)";
        const std::size_t trace = line.find(head);
        ASSERT_NE(trace, std::string::npos) << line;
        const std::string step = R"("transitions":[{"delay":)";
        // Searched from the start of the trace, so the delay found belongs to the trace and not to
        // something earlier in the line.
        const std::size_t delay = line.find(step, trace);
        ASSERT_NE(delay, std::string::npos) << line;
        const double d = std::stod(line.substr(delay + step.size()));
        EXPECT_GE(d, 0.0);
        // The limit is the query's bound of 2, tighter than the 4 the invariant allows: a witness
        // has to reach b in time.
        EXPECT_LE(d, 2.0);
        // Edge 0 of process 0 leads from a to b, and location 1 is b; the search starts at the
        // delay, so both belong to that step.
        EXPECT_NE(line.find(R"(,"edges":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],"state":{"locs":[1],)", delay),
                  std::string::npos)
            << line;
        // The brackets close, in order, the state, the transition, the list of transitions, the
        // trace, the info and the reply, so the trace ends with a step and is the last field.
        EXPECT_EQ(line.substr(line.size() - 6), "}}]}}}") << line;
    }
    EXPECT_EQ(lines[4].rfind(R"({"res":"ok","info":{"status":"T",)", 0), 0u) << lines[4];
    // A hypothesis test yields a verdict but no histograms, so its list of plots is empty while
    // the trace is still there.
    EXPECT_NE(lines[4].find(R"("stat":true,"plots":[],"trace":{)"), std::string::npos) << lines[4];
}

// A simulation can be bounded by global time, by the number of steps or by a clock, and the label
// of the plot's x axis has to follow. The three queries differ only in the bound, so a wrong label
// points straight at how it was chosen.
TEST(Server, SimulationPlotsNameTheirBoundOnTheXAxis)
{
    const struct
    {
        const char* query;
        const char* label;
    } cases[] = {
        {"simulate [<=5; 2] {x}", "time"},
        {"simulate [#<=5; 2] {x}", "steps"},
        {"simulate [x<=5; 2] {x}", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto r = runProgram(ZORVEL_SERVER, {},
                                  request("newXMLSystem3", quoted(uniformModel)) + request("modelCheck", quoted(c.query)) +
                                      request("quit"));
        EXPECT_EQ(r.status, 0);
        const std::vector<std::string> lines = replyLines(r.out);
        ASSERT_EQ(lines.size(), 3u) << r.out;
        // The 2 in the title is the number of runs each query asks for.
        EXPECT_NE(lines[2].find(std::string{"{\"title\":\"Simulations (2)\",\"xlabel\":\""} + c.label + "\","),
                  std::string::npos)
            << lines[2];
    }
}

// Asks the chart query twice with an ordinary query in between, and requests the initial state at
// the end. Composing the model with an observer must leave no mark on the loaded model: the second
// chart query has to give the first verdict again, and the initial state must still have two
// locations.
TEST(Server, ChartQueriesAreCheckedOnTheModelComposedWithTheirObserver)
{
    // The chart holds in chart_alternating; in chart_early R may send d
    // before any c. The loaded model is the one served after each chart.
    struct Case
    {
        // Begins with a slash, since it is appended directly to the data folder's path.
        const char* model;
        const char* verdict;
    };
    for (const Case& c : {Case{"/chart_alternating.xml", "T"}, Case{"/chart_early.xml", "F"}}) {
        SCOPED_TRACE(c.model);
        std::ifstream in{std::string{ZORVEL_TEST_DATA} + c.model};
        const std::string xml{std::istreambuf_iterator<char>{in}, {}};
        const auto r = runProgram(ZORVEL_SERVER, {},
                                  request("newXMLSystem3", quoted(xml)) + request("modelCheck", "\"sat: Chart\"") +
                                      request("modelCheck", "\"E<> A.s1\"") + request("modelCheck", "\"sat: Chart\"") +
                                      request("concreteGetInitial") + request("quit"));
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> lines = replyLines(r.out);
        ASSERT_EQ(lines.size(), 6u) << r.out;
        const std::string verdict = std::string{R"({"res":"ok","info":{"status":")"} + c.verdict + "\",";
        EXPECT_EQ(lines[2].rfind(verdict, 0), 0u) << lines[2];
        // The reachability query between the charts holds in both models, whatever the chart's
        // verdict.
        EXPECT_EQ(lines[3].rfind(R"({"res":"ok","info":{"status":"T",)", 0), 0u) << lines[3];
        EXPECT_EQ(lines[4].rfind(verdict, 0), 0u) << lines[4];
        // Two entries in "locs" are the model's own processes; an observer left in place would add
        // to them.
        EXPECT_EQ(lines[5].rfind(R"({"res":"ok","info":{"locs":[0,0],"vars":[],"fpvars":[],"clocks":[)", 0), 0u)
            << lines[5];
    }
}

// A chart query the model cannot serve is that query's error, with status E,
// and the next query is served: a chart that is not there, a name that is no
// chart, and a chart whose instance line names no process.
TEST(Server, ChartQueriesThatCannotBeCheckedAreTheirQuerysErrors)
{
    std::ifstream in{std::string{ZORVEL_SOURCE_DIR} + "/examples/handshake.xml"};
    std::string xml{std::istreambuf_iterator<char>{in}, {}};
    const std::string line = "<instance id=\"i1\"><name>R</name></instance>";
    // Stops the test if the example no longer has this exact line, as the replace below would
    // throw for a position of npos.
    ASSERT_NE(xml.find(line), std::string::npos);
    // Works on a copy: xml stays intact for the first upload, and only unbound names an instance Z
    // that matches no process.
    const std::string unbound = std::string{xml}.replace(xml.find(line), line.size(),
                                                         "<instance id=\"i1\"><name>Z</name></instance>");
    // The start the three error replies share. They go on with the end column, which lies one past
    // the query's last character: "sat: Nosuch" has 11 characters and ends at 12, "sat: S" has 6
    // and ends at 7.
    const std::string error = R"({"res":"ok","info":{"status":"E","error":{"path":"","begln":1,"begcol":1,"endln":1,)";
    const auto r = runProgram(ZORVEL_SERVER, {},
                              request("newXMLSystem3", e2e::jsonText(xml)) + request("modelCheck", "\"sat: Nosuch\"") +
                                  request("modelCheck", "\"sat: S\"") + request("modelCheck", "\"sat: Handshake\"") +
                                  request("newXMLSystem3", e2e::jsonText(unbound)) +
                                  request("modelCheck", "\"sat: Handshake\"") +
                                  request("modelCheck", "\"E<> S.waiting\"") + request("quit"));
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = replyLines(r.out);
    ASSERT_EQ(lines.size(), 8u) << r.out;
    EXPECT_EQ(lines[2], error + R"("endcol":12,"msg":"$No_such_scenario: Nosuch","ctx":"sat: Nosuch"},"stat":false,"trace":null}})");
    EXPECT_EQ(lines[3], error + R"("endcol":7,"msg":"$Not_a_LSC_template: S","ctx":"sat: S"},"stat":false,"trace":null}})");
    // The same server still checks the intact chart after two failed queries.
    EXPECT_EQ(lines[4].rfind(R"({"res":"ok","info":{"status":"T",)", 0), 0u) << lines[4];
    EXPECT_EQ(lines[6].rfind(error + R"("endcol":15,"msg":"$No_such_TA_process: Z","ctx":"sat: Handshake"})", 0), 0u)
        << lines[6];
    // An ordinary query is unaffected by the chart that names no process.
    EXPECT_EQ(lines[7].rfind(R"({"res":"ok","info":{"status":"T",)", 0), 0u) << lines[7];
}

TEST(Server, OptionsThatWriteFilesAreRefused)
{
    // The server writes nothing but its replies: no trace, document, FMU,
    // trajectory or sampling file, whether the client names it or not, and
    // the options stay as they were. It runs in a folder of its own.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zorvel-e2e-server-files-" + std::to_string(getpid()));
    // Clears what an earlier process with the same id may have left, since the test relies on the
    // folder being empty.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path previous = std::filesystem::current_path();
    // The server inherits the working folder, so a file written under a relative name or a default
    // name would turn up here.
    std::filesystem::current_path(folder);
    const std::string file = (folder / "named").string();
    const struct
    {
        std::string option;
        // The long name the server puts in its refusal, also where the client used a short form:
        // -f is reported as --prefix.
        const char* name;
    } cases[] = {
        {"--simulation-format csv", "--simulation-format"}, {"-f " + file, "--prefix"},
        {"-X " + file, "--save-trace"},                     {"-x " + file, "--save-document"},
        {"--fmu " + file, "--fmu"},                         {"--sampling-time 1", "--sampling-time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const auto r = runProgram(ZORVEL_SERVER, {},
                                  request("newXMLSystem3", quoted(uniformModel)) +
                                      request("setOptions", quoted(c.option)) +
                                      request("modelCheck", "\"Pr[<=2] (<> P.b) >= 0.1\"") +
                                      request("modelCheck", "\"simulate [<=2; 2] {x}\"") + request("quit"));
        EXPECT_EQ(r.status, 0);
        // The text begins with a line end and runs on into the next reply. That shows the refusal
        // is a line of its own, is given once, and is followed directly by the result of the next
        // query.
        EXPECT_NE(r.out.find(std::string{"\n{\"#error\":\"The server does not accept options that write files: "} +
                             c.name + "\"}\n{\"res\":\"ok\",\"info\":{\"status\":\"T\","),
                  std::string::npos)
            << r.out;
        // Checked after each option, so a file that does appear is blamed on the option that
        // caused it.
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
    // A strategy is not saved: the query is answered as failed.
    const auto r = runProgram(
        ZORVEL_SERVER, {},
        request("newXMLSystem3", quoted(uniformModel)) +
            request("modelCheck", quoted("strategy S = minE(x) [<=5] {P.location} -> {} : <> P.b")) +
            request("modelCheck", quoted("saveStrategy(\"" + file + "\", S)")) +
            request("modelCheck", quoted("saveStrategy(\"relative.json\", S)")) + request("quit"));
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = replyLines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    // The strategy itself is computed, so the two failures after it come from the saving and not
    // from a missing strategy S.
    EXPECT_EQ(lines[2].rfind("{\"res\":\"ok\",\"info\":{\"status\":\"T\"", 0), 0u) << lines[2];
    // One save names an absolute path and the other a relative one; both have to be refused with
    // the same message.
    for (const std::string& line : {lines[3], lines[4]}) {
        EXPECT_EQ(line.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"E\",\"error\":{\"path\":\"\",\"begln\":1,"
                             "\"begcol\":1,",
                             0),
                  0u)
            << line;
        EXPECT_NE(line.find("\"msg\":\"This program does not write strategy files (saveStrategy).\""),
                  std::string::npos)
            << line;
    }
    // The context is the whole query, up to its closing parenthesis.
    EXPECT_NE(lines[4].find("\"ctx\":\"saveStrategy(\\\"relative.json\\\", S)\"}"), std::string::npos) << lines[4];
    // Has to come before the working folder is restored and the scratch folder removed.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // Leaves the scratch folder before deleting it, and gives the tests that follow in this
    // process their old working folder back.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

// The state carries two clock values where the two-step model has three clocks. The mismatch has
// to be caught before the values are used, and the version request behind it shows that the server
// still answers.
TEST(Server, ConcreteStateWithTheWrongClockCountIsRefusedAndTheServerGoesOn)
{
    const auto r = runProgram(ZORVEL_SERVER, {},
                              request("newXMLSystem3", quoted(twoStepModel)) +
                                  request("concreteGetHorizon", R"({"state":{"locs":[0],"vars":[0],"fpvars":[],"clocks":[0,0],)"
                                                                R"("lim":{"max":0,"strict":false}},"horizon":5})") +
                                  request("getVersion") + request("quit"));
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = replyLines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[2], "{\"res\":\"error\",\"info\":{\"path\":\"\",\"begln\":0,\"begcol\":0,\"endln\":0,\"endcol\":0,"
                        "\"msg\":\"Wrong number of clock values\",\"ctx\":\"\"}}");
    EXPECT_EQ(lines[3].rfind("{\"res\":\"ok\",\"info\":\"Zorvel ", 0), 0u) << lines[3];
}

// Signals a server that is idle and expects one last error line and a regular exit.
TEST(Server, FatalSignalsAreReportedOnALineOfTheirOwn)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        ServerProcess server{ZORVEL_SERVER};
        // Waiting for the greeting makes sure the server has started up before it is signalled.
        ASSERT_EQ(server.readLine(), "json");
        server.send(request("getVersion"));
        // Reading the version reply as well empties the stream, so that what readAll returns below
        // is the signal's report alone.
        ASSERT_NE(server.readLine().find(" -- server."), std::string::npos);
        server.signal(signal);
        const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
        // Compares everything up to the end of the output; a server that kept running would show
        // as a "<timeout>" at the end.
        EXPECT_EQ(server.readAll(), "{\"#error\":\"Server received " + name + " signal\"}\n");
        // A status of 1 means the server handled the signal and exited by itself; death by the
        // signal would give -1.
        EXPECT_EQ(server.wait(), 1);
    }
}

namespace {

// Sends a query and answers its progress reports with `answer`; the query's
// reply and the number of progress reports seen.
struct QueryOutcome
{
    std::string reply;
    // Counts the progress lines, each of which was answered once.
    int reports{0};
};

// Acts as the client during one query. The server waits for an answer after each progress report,
// so every report is answered at once, and the first line that is not a report is taken as the
// reply. The markers "<timeout>" and "<eof>" are such lines too, so a hanging or dead server ends
// the loop and fails the caller's comparison.
QueryOutcome query(ServerProcess& server, const std::string& formula, const std::string& answer)
{
    server.send(request("modelCheck", quoted(formula)));
    QueryOutcome outcome;
    for (;;) {
        const std::string line = server.readLine();
        if (line.rfind("{\"res\":\"prog\",\"info\":{\"load\":", 0) == 0) {
            ++outcome.reports;
            EXPECT_NE(line.find(",\"cache\":0,"), std::string::npos) << line;
            // Sent as a whole request line, with the given word as the command: "continue",
            // "interrupt" or, to abandon the query, any other one.
            server.send("{\"cmd\":\"" + answer + "\",\"args\":\"\"}\n");
            continue;
        }
        outcome.reply = line;
        return outcome;
    }
}

}  // namespace

// Plays one long session against a single server, in which each step depends on the state left by
// those before it: the failed upload must not block the good one, and interrupted, abandoned and
// faulty queries must not spoil the next.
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
    // A build without the model checker answers with this error; the session is then closed
    // properly and the rest skipped.
    if (reach.reply == "{\"#error\":\"Model checking is not available in this build\"}") {
        server.send(request("quit"));
        EXPECT_EQ(server.wait(), 0);
        GTEST_SKIP() << "the model checker is not part of this build";
    }
    EXPECT_EQ(reach.reports, 0);
    EXPECT_EQ(reach.reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"T\",", 0), 0u) << reach.reply;
    // A plain reachability query without a trace option: no statistics, no cycle and a null trace.
    EXPECT_NE(reach.reply.find("\"stat\":false,\"cyclelen\":-1,\"trace\":null}}"), std::string::npos) << reach.reply;

    // The order counts here. The query before this request saw no progress reports, while those
    // after it do, so the request is what switches the reports on.
    server.send(request("getSystemInfo"));
    const std::string info = server.readLine();
    EXPECT_EQ(info.rfind("{\"res\":\"ok\",\"info\":{\"virt\":", 0), 0u) << info;

    // With the listener: a report before the run and one after it.
    QueryOutcome safety = query(server, "A[] n == 0", "continue");
    EXPECT_GE(safety.reports, 2);
    // The edge to done sets n to 1, so the invariant n == 0 is violated and the verdict is F.
    EXPECT_EQ(safety.reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"F\",", 0), 0u) << safety.reply;

    QueryOutcome interrupted = query(server, "E<> P.done", "interrupt");
    EXPECT_GE(interrupted.reports, 1);
    EXPECT_EQ(interrupted.reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"I\",", 0), 0u) << interrupted.reply;

    // Another command as an answer abandons the query.
    QueryOutcome abandoned = query(server, "E<> P.done", "getVersion");
    // The command comes back as the error's text and is not carried out: no version reply is sent.
    EXPECT_EQ(abandoned.reply, "{\"#error\":\"getVersion\"}");

    // A query with a syntax error answers an error result; the next one is clean.
    QueryOutcome bad = query(server, "E<> P.nowhere", "continue");
    // P has only the locations start and done, so the name cannot be resolved.
    EXPECT_EQ(bad.reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"E\",\"error\":{", 0), 0u) << bad.reply;
    QueryOutcome after = query(server, "E<> P.done", "continue");
    EXPECT_EQ(after.reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"T\",", 0), 0u) << after.reply;

    // Two properties at once are refused.
    QueryOutcome two = query(server, "E<> P.done\nA[] true", "continue");
    // The line break between the two formulas travels escaped inside the JSON string, so this is
    // one request holding two properties.
    EXPECT_EQ(two.reply, "{\"#error\":\"$Can_only_handle_one_property_at_a_time\"}");

    // An invalidating option change recompiles; queries still run.
    server.send(request("setOptions", "\"--state-representation 0\""));
    EXPECT_EQ(server.readLine(), "{\"res\":\"ok\",\"info\":\"\"}");
    QueryOutcome recompiled = query(server, "E<> P.done", "continue");
    EXPECT_EQ(recompiled.reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"T\",", 0), 0u) << recompiled.reply;

    server.send(request("quit"));
    // Nothing may be left in the stream: a surplus reply from any earlier step would show up here.
    EXPECT_EQ(server.readAll(), "");
    EXPECT_EQ(server.wait(), 0);
}

// Location b has no incoming edge, so no run can end early by reaching it. The invariant x <= 1
// and the guard x >= 1 force one loop per time unit, which makes a run to the bound 100000000
// loops long. A reply within the time-out is therefore owed to the interrupt.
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
    // Switches the progress reports on; without them there would be nothing to answer with an
    // interrupt.
    server.send(request("getSystemInfo"));
    // Takes the reply out of the stream, so that the loop below does not mistake it for the
    // query's.
    server.readLine();
    // An estimate and a hypothesis test on the same property, one after the other on the same
    // server, so the second also shows that an interrupted query leaves it usable.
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
            // With reports at 0 the answer is "continue", so the run really starts; from the next
            // report on it is "interrupt".
            server.send(request(reports++ == 0 ? "continue" : "interrupt"));
        }
        if (reply == "{\"#error\":\"Model checking is not available in this build\"}")
            GTEST_SKIP() << "the model checker is not part of this build";
        EXPECT_GE(reports, 2);
        EXPECT_EQ(reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"I\",", 0), 0u) << reply;
        // An interrupted query has no result to give, so its message must not mention a number of
        // runs.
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
    // The child inherits the environment, so the variable has to be set before this call; it is
    // removed right after, before versionLine starts another server.
    const auto r = runProgram(ZORVEL_SERVER, {},
                              request("newXMLSystem3", quoted(twoStepModel)) + request("getVersion") + request("quit"));
    ::unsetenv("ZORVEL_COMPILE_ONLY");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string versionAnswer = "{\"res\":\"ok\",\"info\":" + quoted(versionLine()) + "}\n";
    // Strictly longer, so there is an upload reply between the greeting and the version; it also
    // keeps the subtraction below from wrapping around.
    ASSERT_GT(r.out.size(), greeting.size() + versionAnswer.size()) << r.out;
    EXPECT_EQ(r.out.substr(0, greeting.size()), greeting) << r.out;
    // The search position is the greeting's length, and the match has to lie exactly there: the
    // upload's reply starts directly behind the greeting.
    EXPECT_EQ(r.out.rfind("{\"res\":\"ok\",\"info\":{\"warnings\":[]", greeting.size()), greeting.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - versionAnswer.size()), versionAnswer) << r.out;
    // Two answers after the greeting, nothing between them.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
}
