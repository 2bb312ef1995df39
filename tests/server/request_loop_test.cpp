// The request loop over string streams: the greeting, dispatch, the answer
// to every class of failure, resynchronisation after bad input, the end of
// input and the progress exchange.
#include "server/protocol_handler.h"

#include "base/exceptions.h"
#include "model/document/document.h"
#include "server/engine_session.h"
#include "server/protocol/protocol_errors.h"
#include "system/evaluation_errors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <streambuf>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Written by the loop before it reads any request, so it precedes the replies in each expected
// output.
const std::string greeting = "json\n";
const std::string endOfInput = "{\"#error\":\"Unexpected EOF. Please terminate by issuing a 'quit' command.\"}\n";

// The message is pasted in as it stands, so a caller has to pass it already escaped for JSON: a
// quote as \" and a line break as \n. The location is all zero, the form for an error without a
// place in the document.
std::string errorReply(const std::string& message)
{
    return "{\"res\":\"error\",\"info\":{\"path\":\"\",\"begln\":0,\"begcol\":0,\"endln\":0,\"endcol\":0,\"msg\":\"" +
           message + "\",\"ctx\":\"\"}}\n";
}

// The other form of failure reply, with a message and no location. Here too the message must
// already be escaped.
std::string protocolError(const std::string& message)
{
    return "{\"#error\":\"" + message + "\"}\n";
}

// Reads its string argument and answers it back.
void echo(message_reader& reader, message_writer& writer)
{
    // Reads the request to its closing brace before anything is written. Whether a handler got
    // this far decides what is left of the line if it fails.
    const std::string args = readStringArgs(reader);
    // std::get throws when the variant holds another writer, so this handler works for a JSON
    // session only.
    json_writer& w = std::get<json_writer>(writer);
    w.stream() << '{';
    // The opening brace bypassed the writer, so it has to be told that no field precedes the next
    // one.
    w.first = true;
    w.writeField("res", "ok");
    w.writeField("info", args);
    w.stream() << '}';
    w.endReply();
}

// Reads its argument, writes half a reply and throws what `raise` throws.
command_handler failing(std::function<void()> raise)
{
    // raise is captured by copy because the handler is stored in the command table and outlives
    // this call.
    return [raise](message_reader& reader, message_writer& writer) {
        readStringArgs(reader);
        // The unfinished reply is there to be discarded: if the loop let it through, it would show
        // up before the error answer and break the exact comparisons.
        std::get<json_writer>(writer).stream() << "{\"res\":\"ok\",\"info\":";
        raise();
    };
}

// A handler over string streams with the echo command registered, so a test can add commands and
// then run the whole input at once.
struct Loop
{
    explicit Loop(const std::string& text): in{text}, handler{in, out, session}
    {
        handler.commands["echo"] = echo;
    }

    std::string run()
    {
        handler.run();
        return out.str();
    }

    // The handler is constructed from the session and both streams, so it has to stay the last
    // member: members are constructed in this order and destroyed in reverse.
    engine_session session;
    std::istringstream in;
    std::ostringstream out;
    protocol_handler handler;
};

std::string runLoop(const std::string& input)
{
    Loop loop{input};
    return loop.run();
}

}  // namespace

TEST(RequestLoop, GreetingRequestsAndTheEndOfInput)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::string output;  ///< after the greeting
    };
    // When the input ends between requests, the loop answers with the end-of-input message and one
    // more newline. The unquoted name is followed by a blank because such a value runs up to the
    // next blank; without it the comma would become part of the name.
    const Case cases[] = {
        {"empty input", "", endOfInput + "\n"},
        {"one request", "{\"cmd\":\"echo\",\"args\":\"hi\"}", "{\"res\":\"ok\",\"info\":\"hi\"}\n" + endOfInput + "\n"},
        {"white space between tokens", " \n{ \"cmd\" : \"echo\" ,\t\"args\" : \"a b\" }\n",
         "{\"res\":\"ok\",\"info\":\"a b\"}\n" + endOfInput + "\n"},
        {"two requests", "{\"cmd\":\"echo\",\"args\":\"1\"}{\"cmd\":\"echo\",\"args\":\"2\"}",
         "{\"res\":\"ok\",\"info\":\"1\"}\n{\"res\":\"ok\",\"info\":\"2\"}\n" + endOfInput + "\n"},
        {"unquoted command name", "{\"cmd\":echo ,\"args\":\"x\"}",
         "{\"res\":\"ok\",\"info\":\"x\"}\n" + endOfInput + "\n"},
        {"swapped fields", "{\"args\":\"\",\"cmd\":\"echo\"}",
         protocolError("Field name \\\"cmd\\\" expected, \\\"args\\\" found.")},
    };
    for (const Case& c : cases) {
        const std::string output = runLoop(c.input);
        // Has to be fatal, since taking the text after the greeting throws if the output is
        // shorter than the greeting.
        ASSERT_EQ(output.substr(0, greeting.size()), greeting) << c.name;
        // For this case only the start of the answer is compared; what the loop writes after the
        // failed request is left open.
        if (std::string{c.name} == "swapped fields") {
            EXPECT_EQ(output.substr(greeting.size(), c.output.size()), c.output) << c.name;
        } else {
            EXPECT_EQ(output.substr(greeting.size()), c.output) << c.name;
        }
    }
}

TEST(RequestLoop, AFailedRequestIsAnsweredOnceWithTheRestOfItsLine)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::string replies;  ///< after the greeting
    };
    const std::string after = "{\"cmd\":\"echo\",\"args\":\"after\"}";
    const std::string afterReply = "{\"res\":\"ok\",\"info\":\"after\"}\n";
    // What survives on a line depends on how far the request was read. An unknown command fails
    // before its arguments are read, so the rest of its line is dropped, including a valid request
    // there. If the input ends during that skipping, as in the last case, a bare newline closes
    // the output and the end-of-input message is missing.
    const Case cases[] = {
        {"unknown command", "{\"cmd\":\"nosuch\",\"args\":\"\"}\n" + after,
         protocolError("nosuch") + afterReply + endOfInput + "\n"},
        // The rest of the line goes with the failed request.
        {"request after it on its line", "{\"cmd\":\"nosuch\",\"args\":\"\"}" + after + "\n" + after,
         protocolError("nosuch") + afterReply + endOfInput + "\n"},
        {"junk", std::string(100000, 'x') + "\n" + after,
         protocolError("Expected '{', found 'x'.") + afterReply + endOfInput + "\n"},
        {"junk lines", "x\ny\n" + after,
         protocolError("Expected '{', found 'x'.") + protocolError("Expected '{', found 'y'.") + afterReply +
             endOfInput + "\n"},
        {"bad field name", "{\"cmd\":\"echo\",\"argz\":\"\"} {} {}\n" + after,
         "{\"#error\":\"Field name \\\"args\\\" expected, \\\"argz\\\" found.\"}\n" + afterReply + endOfInput + "\n"},
        // A request read to its end that then fails leaves the next one on
        // its line alone.
        {"complete request that fails", "{\"cmd\":\"fail\",\"args\":\"\"}" + after,
         protocolError("failed") + afterReply + endOfInput + "\n"},
        {"junk at the end", "{\"cmd\":\"nosuch\",\"args\":\"\"}", protocolError("nosuch") + "\n"},
    };
    for (const Case& c : cases) {
        Loop loop{c.input};
        // Throws only after its arguments are read, so the input already stands behind the closing
        // brace and nothing has to be skipped.
        loop.handler.commands["fail"] = [](message_reader& reader, message_writer&) {
            readStringArgs(reader);
            throw std::runtime_error("failed");
        };
        EXPECT_EQ(loop.run(), greeting + c.replies) << c.name;
    }
}

namespace {

// Input handed over one line at a time, as an interactive client sends it:
// every time the reader asks for more, the output written so far is noted,
// so a test sees what was answered before the next line was read.
class LineByLine : public std::streambuf
{
public:
    // The lines are moved in, but the output is kept by reference and has to outlive this buffer.
    // In the initialisers the inner names mean the parameters, not the members.
    LineByLine(std::vector<std::string> lines, const std::ostringstream& output):
        lines{std::move(lines)}, output{output}
    {}

    /// The output at each request for more input.
    std::vector<std::string> outputAtRead;

protected:
    // Called by the stream only when the current line is used up, so a call marks the moment the
    // reader would have to wait for the client.
    int_type underflow() override
    {
        // Noted before the test for the end, so the read that finds no more input has an entry
        // too: two lines give three entries.
        outputAtRead.push_back(output.str());
        if (next == lines.size()) {
            return traits_type::eof();
        }
        // The get area points into this copy, so it has to stay unchanged until the next call.
        // Lines must not be empty, as the first character is returned below and the reader expects
        // it in the get area.
        current = lines[next++];
        setg(current.data(), current.data(), current.data() + current.size());
        // to_int_type keeps a character with a negative value from being taken for the end of
        // input.
        return traits_type::to_int_type(current[0]);
    }

private:
    std::vector<std::string> lines;
    const std::ostringstream& output;
    std::size_t next{0};
    std::string current;
};

}  // namespace

// Each line is answered once, before the next line is read: no request reads
// past the end of its line, also where its value is no string or it ends
// early, and the request on the next line is read whole.
TEST(RequestLoop, EveryRequestIsAnsweredBeforeTheNextLineIsRead)
{
    struct Case
    {
        const char* line;
        std::string reply;
    };
    // A value without quotes runs to the next blank and so swallows the closing brace: 5} is read
    // as the value and the brace is then missing. With [1, 2]} the value is [1, and the 2 is found
    // where the brace belongs. In the same way {"cmd":echo} names the command echo} and is
    // answered as unknown.
    const Case cases[] = {
        {"{\"cmd\":\"echo\",\"args\":5}", protocolError("Expected '}', found the end of the line (a value without quotes runs to the next blank).")},
        {"{\"cmd\":\"echo\",\"args\":true}", protocolError("Expected '}', found the end of the line (a value without quotes runs to the next blank).")},
        {"{\"cmd\":\"echo\",\"args\":word}", protocolError("Expected '}', found the end of the line (a value without quotes runs to the next blank).")},
        {"{\"cmd\":\"echo\",\"args\":[1,2]}", protocolError("Expected '}', found the end of the line (a value without quotes runs to the next blank).")},
        {"{\"cmd\":\"echo\",\"args\":{\"a\":[]}}", protocolError("Expected '}', found the end of the line (a value without quotes runs to the next blank).")},
        {"{\"cmd\":\"echo\",\"args\":[1, 2]}", protocolError("Expected '}', found '2'.")},
        {"{\"cmd\":\"echo\",\"args\":word }", "{\"res\":\"ok\",\"info\":\"word\"}\n"},
        {"{\"cmd\":echo}", protocolError("echo}")},
        {"{\"cmd\":\"echo\",\"args\":\"open", protocolError("Expected string literal, found the end of the line.")},
        {"{\"cmd\":\"echo\",\"args\":\"open\\", protocolError("Expected string literal, found the end of the line.")},
        {"{\"cmd\":\"echo\",\"args\":\"\"", protocolError("Expected '}', found the end of the line.")},
        {"{\"cmd\":\"echo\",\"args\":\"\" ", protocolError("Expected '}', found the end of the line.")},
        {"{\"cmd\":\"echo\",\"args\":", protocolError("Expected string literal, found the end of the line.")},
        {"{\"cmd\":\"echo\",", protocolError("Expected '\\\"', found the end of the line.")},
        {"{\"cmd\":\"echo\"", protocolError("Expected ',', found the end of the line.")},
        {"{\"cmd\":\"ech", protocolError("Expected string literal, found the end of the line.")},
        {"{\"cmd\"", protocolError("Expected ':', found the end of the line.")},
        {"{", protocolError("Expected '\\\"', found the end of the line.")},
        {"{\"cmd\":\"nosuch\",\"args\":5}", protocolError("nosuch")},
        {"{\"cmd\":\"number\",\"args\":", protocolError("Expected number, found the end of the line.")},
        {"{\"cmd\":\"number\",\"args\":1", protocolError("Expected '}', found the end of the line.")},
        {"{\"cmd\":\"number\",\"args\":-", protocolError("Expected number")},
        {"}", protocolError("Expected '{', found '}'.")},
    };
    for (const Case& c : cases) {
        // Both line endings have to give the same reply, so a carriage return must not show up in
        // a message or count as part of a value.
        for (const char* end : {"\n", "\r\n"}) {
            std::ostringstream out;
            // The second line is always a good echo request; its answer proves that the first one
            // neither consumed it nor left anything behind.
            LineByLine lines{{std::string{c.line} + end, "{\"cmd\":\"echo\",\"args\":\"next\"}\n"}, out};
            std::istream in{&lines};
            engine_session session;
            protocol_handler handler{in, out, session};
            handler.commands["echo"] = echo;
            // Reads a number and the closing brace. The cases that use it all fail before the last
            // statement, so a reply of "read" would mean that broken input was accepted.
            handler.commands["number"] = [](message_reader& reader, message_writer& writer) {
                json_reader& r = std::get<json_reader>(reader);
                double value = 0;
                r.readField("args", value);
                r.expect('}');
                std::get<json_writer>(writer).writeProtocolError("read");
            };
            handler.run();
            // One read for each of the two lines and one that finds the end. This is fatal because
            // the entries are indexed below.
            ASSERT_EQ(lines.outputAtRead.size(), 3u) << c.line;
            EXPECT_EQ(lines.outputAtRead[0], greeting) << c.line;
            // The moment that matters: when the second line is asked for, the first must already
            // be answered in full. A loop that read ahead would show only the greeting here.
            EXPECT_EQ(lines.outputAtRead[1], greeting + c.reply) << c.line;
            EXPECT_EQ(lines.outputAtRead[2], greeting + c.reply + "{\"res\":\"ok\",\"info\":\"next\"}\n")
                << c.line;
        }
    }
}

TEST(RequestLoop, BadNumbersDoNotStopTheLoop)
{
    // The value x12 does not start a number, so readField throws in the middle of the line and the
    // newline is where the loop picks up again.
    Loop loop{"{\"cmd\":\"number\",\"args\":x12}\n{\"cmd\":\"echo\",\"args\":\"next\"}"};
    loop.handler.commands["number"] = [](message_reader& reader, message_writer&) {
        double value = 0;
        std::get<json_reader>(reader).readField("args", value);
    };
    const std::string output = loop.run();
    // The reply has to name the expected number. The last check below makes sure that the general
    // parsing message does not appear in its place.
    EXPECT_NE(output.find(protocolError("Expected number")), std::string::npos) << output;
    EXPECT_NE(output.find("{\"res\":\"ok\",\"info\":\"next\"}\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("Unspecified error while parsing"), std::string::npos) << output;
}

TEST(RequestLoop, EveryFailureIsAnsweredByItsClass)
{
    // raise is run inside a handler that has already written half a reply, and reply is the
    // complete answer expected in its place.
    struct Case
    {
        const char* name;
        std::function<void()> raise;
        std::string reply;
    };
    // Two forms of answer are expected. Errors of the query, the model or its evaluation come back
    // as an error result with a location, while protocol, option, compile and general failures
    // come back as a #error message. An exception type moved from one group to the other changes
    // what the client receives, and its case fails.
    const Case cases[] = {
        {"LogicError", [] { throw LogicError("$Bad_query"); }, errorReply("$Bad_query")},
        {"QueryError", [] { throw QueryError("$Bad_formula"); }, errorReply("$Bad_formula")},
        {"UnstableZoneStrategyUnsupported",
         [] { throw UnstableZoneStrategyUnsupported("$Modelchecking_zone_unstable_strategy_unsupported"); },
         errorReply("$Modelchecking_zone_unstable_strategy_unsupported")},
        {"NoTransitionAvailableException", [] { throw NoTransitionAvailableException("Deadlock"); },
         errorReply("Deadlock")},
        {"InterruptedException", [] { throw InterruptedException("%s", "Interrupted by the user"); },
         errorReply("Interrupted by the user")},
        // Run-time failures of the engine are the request's error.
        {"RuntimeException", [] { throw RuntimeException("[%s] Conflicting %s'==1", "B._b", "x"); },
         errorReply("[B._b] Conflicting x'==1")},
        {"SuccessorException",
         [] { throw SuccessorException("( P.a )", "b", "$Combinatorial_explosion_caused_overflow"); },
         errorReply("$Combinatorial_explosion_caused_overflow")},
        {"unplaced document error",
         [] {
             // A range before its line records.
             QUILL::error_t e{};
             // Both line records start at position 10 while the error covers 5 to 6, so the range
             // lies before the first position they describe. The expected reply fixes the numbers
             // that come out for such a range.
             e.start.position = 10;
             e.end.position = 10;
             e.position = QUILL::position_t{5, 6};
             e.message = "$Syntax";
             e.context = "here";
             throw e;
         },
         "{\"res\":\"error\",\"info\":{\"path\":\"\",\"begln\":0,\"begcol\":1,\"endln\":4294967295,"
         "\"endcol\":0,\"msg\":\"$Syntax\",\"ctx\":\"here\"}}\n"},
        {"protocol_error", [] { throw protocol_error("No document received"); },
         protocolError("No document received")},
        {"unexpected_command_error", [] { throw unexpected_command_error("getVersion"); },
         protocolError("getVersion")},
        {"Bug", [] { throw Bug("Internal error"); }, protocolError("Internal error")},
        {"ProtocolError", [] { throw protocol::ProtocolError("Wrong state"); }, protocolError("Wrong state")},
        {"OptionsException", [] { throw OptionsException("bad option"); }, protocolError("bad option")},
        {"CompileError", [] { throw CompileError("$Not_compiled"); }, protocolError("$Not_compiled")},
        {"InvalidStateReachedError", [] { throw TimeLockError("Time-lock error:\nstuck"); },
         protocolError("Time-lock error:\\nstuck")},
        {"runtime_error", [] { throw std::runtime_error("broken"); }, protocolError("broken")},
        {"system_error", [] { throw std::system_error(std::make_error_code(std::errc::io_error), "read"); },
         protocolError(std::system_error(std::make_error_code(std::errc::io_error), "read").what())},
        {"bad_alloc", [] { throw std::bad_alloc(); }, protocolError("$memory_exhausted")},
        // Without a document nothing can be located: the failure to locate is answered.
        {"evaluation error without a document",
         [] { throw CannotEvaluateExpression("$Division_by_zero", QUILL::position_t{1, 2}); },
         protocolError("No document received")},
    };
    for (const Case& c : cases) {
        // Both requests stand on one line. The failing handler reads its arguments to the end
        // first, so the echo request behind it has to survive.
        Loop loop{"{\"cmd\":\"fail\",\"args\":\"\"}{\"cmd\":\"echo\",\"args\":\"next\"}"};
        loop.handler.commands["fail"] = failing(c.raise);
        const std::string output = loop.run();
        // No part of the failed reply comes before the answer, and the loop goes on.
        EXPECT_EQ(output, greeting + c.reply + "{\"res\":\"ok\",\"info\":\"next\"}\n" + endOfInput + "\n") << c.name;
    }
}

TEST(RequestLoop, EvaluationErrorsAreLocatedInTheLoadedModel)
{
    Loop loop{"{\"cmd\":\"fail\",\"args\":\"\"}{\"cmd\":\"undefined\",\"args\":\"\"}"};
    // The model is broken on purpose: the missing value after "int y =" gives the document an
    // error, and its start position serves as a real place in the text. The document is kept
    // despite the error, which the location of the later failures depends on.
    loop.session.loadModel(R"(<nta><declaration>int x;
int y = ;</declaration><template><name>P</name><location id="a"/><init ref="a"/></template>
<system>system P;</system></nta>)");
    // Fatal, because the document is dereferenced in the next statement.
    ASSERT_NE(loop.session.document(), nullptr);
    // "int y" on the second line of the declaration.
    const uint32_t start = loop.session.document()->errors.front().position.start;
    // The position is captured by value; the thrown range then covers the one character from start
    // to start + 1.
    loop.handler.commands["fail"] = failing([start] {
        throw CannotEvaluateExpression("$Division_by_zero", QUILL::position_t{start, start + 1}, "y");
    });
    loop.handler.commands["undefined"] = failing([start] {
        throw InitialStateUndefinedException("x > 1", QUILL::position_t{start, start + 1}, "x > 1");
    });
    const std::string output = loop.run();
    // The searches cover the output of both requests together, so this one passes as soon as
    // either reply carries the path and line.
    EXPECT_NE(output.find("\"path\":\"/nta/declaration\",\"begln\":2,"), std::string::npos) << output;
    EXPECT_NE(output.find("\"msg\":\"$Division_by_zero\",\"ctx\":\"y\"}}\n"), std::string::npos) << output;
    // The message for an undefined initial state is a fixed key; the expression given to the
    // exception is seen in ctx only.
    EXPECT_NE(output.find("\"msg\":\"$The_initial_state_is_not_defined\",\"ctx\":\"x > 1\"}}\n"),
              std::string::npos)
        << output;
}

namespace {

// Runs the loop on `input` in a child process whose output goes to a file,
// and answers that output; the child's exit is the death test's to check.
std::string outputFile()
{
    // Parent and child both build the name here, so they agree on the file without passing it
    // along.
    return ::testing::TempDir() + "request_loop_output.txt";
}

// Runs in the child only. The loop is expected to end the process with code 1 by itself; reaching
// the last line gives code 0 instead, which the death test reports as a failure.
[[noreturn]] void runAndExit(const std::string& input, std::function<void()> raise)
{
    std::istringstream in{input};
    // A file is used because the parent cannot see the child's memory. Truncating removes what an
    // earlier run left. Ending the process from inside the loop does not destroy this local
    // stream, so a reply reaches the file only if it was flushed before.
    std::ofstream out{outputFile(), std::ios::binary | std::ios::trunc};
    engine_session session;
    protocol_handler handler{in, out, session};
    handler.commands["fail"] = failing(std::move(raise));
    handler.commands["echo"] = echo;
    handler.run();
    std::exit(0);
}

// Called by the parent after EXPECT_EXIT has waited for the child, so the file is no longer being
// written.
std::string readOutput()
{
    std::ifstream in{outputFile(), std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

}  // namespace

TEST(RequestLoopDeathTest, FatalFailuresEndTheProcessAfterTheirAnswer)
{
    // In this style the test binary is started again for the child, which avoids forking a process
    // that may have several threads. It has to be set before the first death test below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The echo request would be answered if the loop went on; the exact comparisons below show
    // that it is not.
    const std::string input = "{\"cmd\":\"fail\",\"args\":\"\"}{\"cmd\":\"echo\",\"args\":\"never\"}";

    // The empty pattern matches whatever the child prints to its error stream, so only the exit
    // code is checked here.
    EXPECT_EXIT(runAndExit(input, [] { throw FatalError("Wrong number of clock values"); }),
                ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(readOutput(), greeting + errorReply("Wrong number of clock values"));

    // An int is no std::exception and carries no message, so a fixed text is answered. This also
    // overwrites the file of the first child, which is why each output is read before the next
    // death test.
    EXPECT_EXIT(runAndExit(input, [] { throw 42; }), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(readOutput(), greeting + protocolError("Unknown exception"));
}

TEST(ProgressExchange, AnswersOfTheClient)
{
    struct Case
    {
        const char* answer;
        bool interrupt;
        const char* failure;  ///< message of the exception, or null
    };
    // Names are compared with case, so "Continue" is refused as an unexpected command, while the
    // argument of interrupt is ignored. The messages hold plain quotes, unlike the expected
    // replies elsewhere, because the exception text is compared before it is escaped for JSON.
    const Case cases[] = {
        {"{\"cmd\":\"continue\",\"args\":\"\"}", false, nullptr},
        {" {\"cmd\":\"interrupt\",\"args\":\"anything\"}", true, nullptr},
        {"{\"cmd\":\"getVersion\",\"args\":\"\"}", false, "getVersion"},
        {"{\"cmd\":\"Continue\",\"args\":\"\"}", false, "Continue"},
        {"{\"args\":\"\",\"cmd\":\"continue\"}", false, "Field name \"cmd\" expected, \"args\" found."},
        {"{\"cmd\":\"continue\"}", false, "Expected ',', found '}'."},
        {"", false, "Unexpected EOF. Please terminate by issuing a 'quit' command."},
    };
    for (const Case& c : cases) {
        engine_session session;
        std::istringstream in{c.answer};
        std::ostringstream out;
        // run is not called, so there is no greeting in the output and report alone reads the
        // answer.
        protocol_handler handler{in, out, session};
        // The ten values all differ, so two swapped fields would show in the text. A negative load
        // and the largest 64-bit timestamp check that sign and full range are kept.
        const progress_report report{-3, 1, 2, 0, 4, 5, 6, 7, 8, 18446744073709551615u};
        if (c.failure == nullptr) {
            // report returns true when the client asks to interrupt and false when it may
            // continue; any other answer leaves it by exception.
            EXPECT_EQ(handler.report(report), c.interrupt) << c.answer;
        } else {
            try {
                handler.report(report);
                // Reached only if report returns normally, so a refused answer that slips through
                // is noted as a failure.
                ADD_FAILURE() << "no exception for " << c.answer;
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), c.failure) << c.answer;
            }
        }
        // The same for accepted and refused answers: the report is written before the answer is
        // read, and report itself writes nothing about a failure.
        EXPECT_EQ(out.str(),
                  "{\"res\":\"prog\",\"info\":{\"load\":-3,\"vm\":1,\"rss\":2,\"cache\":0,\"avail\":4,\"swap\":5,"
                  "\"swapfree\":6,\"user\":7,\"sys\":8,\"timestamp\":18446744073709551615}}\n")
            << c.answer;
    }
}

TEST(ProgressExchange, AnOtherCommandAsAnswerAbandonsTheRunningCommand)
{
    // The running command reports once, gets getVersion as answer and is
    // abandoned with that name; its half-written reply never appears.
    Loop loop{"{\"cmd\":\"run\",\"args\":\"\"}{\"cmd\":\"getVersion\",\"args\":\"\"}{\"cmd\":\"echo\",\"args\":\"x\"}"};
    // The command needs the handler it is registered in, so it holds a pointer to it. This is
    // valid because loop outlives the run.
    protocol_handler* handler = &loop.handler;
    loop.handler.commands["run"] = [handler](message_reader& reader, message_writer& writer) {
        // After this the input stands at the getVersion request, which report then takes as the
        // client's answer.
        readStringArgs(reader);
        std::get<json_writer>(writer).stream() << "{\"res\":\"ok\",\"info\":";
        // Throws here, so the two statements after it are not reached and the reply stays
        // half-written.
        handler->report(progress_report{});
        std::get<json_writer>(writer).stream() << "\"done\"}";
        std::get<json_writer>(writer).endReply();
    };
    const std::string output = loop.run();
    // getVersion is used up as the answer and not run as a command. It was read to its end, so the
    // echo request behind it on the same line is still answered.
    EXPECT_EQ(output, greeting +
                          "{\"res\":\"prog\",\"info\":{\"load\":0,\"vm\":0,\"rss\":0,\"cache\":0,\"avail\":0,\"swap\":0,"
                          "\"swapfree\":0,\"user\":0,\"sys\":0,\"timestamp\":0}}\n" +
                          protocolError("getVersion") + "{\"res\":\"ok\",\"info\":\"x\"}\n" + endOfInput + "\n");
}
