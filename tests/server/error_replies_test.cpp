/*
 * Pins down how failures reach the client, from the raised error to the exact bytes of the reply.
 * Document errors carry absolute text positions; toErrorRecord turns them into one-based lines and
 * columns and picks the context text, and json_writer prints the resulting record. Failures of the
 * protocol itself take a shorter form that holds a message alone. Which form applies depends on
 * the class of the exception, so the last test throws the classes and checks which handler takes
 * them and that their messages survive.
 */
#include "server/protocol/error_record.h"
#include "server/protocol/json_reader.h"
#include "server/protocol/json_writer.h"
#include "server/protocol/protocol_errors.h"

#include "base/exceptions.h"
#include "model/document/position_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

// Readable failures.
void PrintTo(const error_record& r, std::ostream* os)
{
    *os << "{" << r.path << " " << r.begln << ":" << r.begcol << "-" << r.endln << ":" << r.endcol << " " << r.msg
        << " [" << r.ctx << "]}";
}

namespace {

// Start and end are absolute positions, while lineStart and endLineStart are the absolute
// positions at which their lines begin. A column is the difference plus one: start 104 on a line
// beginning at 100 is column 5, and end 121 on a line beginning at 120 is column 2.
QUILL::error_t makeError(uint32_t lineStart, uint32_t line, std::shared_ptr<std::string> path, uint32_t start,
                         uint32_t end, uint32_t endLineStart, uint32_t endLine)
{
    QUILL::error_t error;
    error.start = {lineStart, 0, line, path};
    error.end = {endLineStart, 0, endLine, path};
    // The range is kept apart from the two line records, which is what lets a case pair a position
    // with a line that begins after it.
    error.position = {start, end};
    error.message = "$syntax_error";
    error.context = "own context";
    return error;
}

// Checks position and context together, because both depend on where the line begins. The context
// comes from the text only when the error has no path; an error with a path keeps its own context
// even if a text is given.
TEST(ErrorRecord, FromDocumentErrors)
{
    const auto templatePath = std::make_shared<std::string>("/nta/template[1]/declaration");
    const auto emptyPath = std::make_shared<std::string>("");
    const char* query = "E<> P.done and";
    struct Case
    {
        std::string name;
        QUILL::error_t error;
        // A null text leaves the error's own context in the record, also when the path is null or
        // empty.
        const char* text;
        error_record expected;
    };
    // A position before the start of its line cannot give a column, so the whole range falls back
    // to 0:1 and 4294967295:0, even if just one end is affected. For a query part, offsets count
    // from the line start: 14 - 10 = 4 and 20 - 10 = 10 select the six characters "P.done". An end
    // beyond the text is clipped, so offset 11 yields "and", while a start beyond it, offset 30 in
    // a text of 14 characters, brings back the whole query. The columns are not clipped in either
    // case.
    const Case cases[] = {
        {"first character of line 3, two characters long", makeError(100, 3, templatePath, 100, 102, 100, 3),
         nullptr, {*templatePath, 3, 1, 3, 3, "$syntax_error", "own context"}},
        {"over two lines", makeError(100, 3, templatePath, 104, 121, 120, 4), nullptr,
         {*templatePath, 3, 5, 4, 2, "$syntax_error", "own context"}},
        {"start before its line record", makeError(100, 3, templatePath, 99, 102, 100, 3), nullptr,
         {*templatePath, 0, 1, 4294967295u, 0, "$syntax_error", "own context"}},
        {"end before its line record", makeError(100, 3, templatePath, 100, 102, 110, 4), "text",
         {*templatePath, 0, 1, 4294967295u, 0, "$syntax_error", "own context"}},
        {"no path, no text", makeError(5, 1, nullptr, 5, 8, 5, 1), nullptr,
         {"", 1, 1, 1, 4, "$syntax_error", "own context"}},
        {"empty path, no text", makeError(5, 1, emptyPath, 5, 8, 5, 1), nullptr,
         {"", 1, 1, 1, 4, "$syntax_error", "own context"}},
        {"no path, query from line position 0", makeError(0, 1, nullptr, 4, 10, 0, 1), query,
         {"", 1, 5, 1, 11, "$syntax_error", query}},
        {"no path, the part of the query", makeError(10, 1, nullptr, 14, 20, 10, 1), query,
         {"", 1, 5, 1, 11, "$syntax_error", "P.done"}},
        {"no path, start position 0", makeError(0, 1, nullptr, 0, 3, 0, 1), query,
         {"", 1, 1, 1, 4, "$syntax_error", query}},
        {"no path, part running past the text", makeError(10, 1, nullptr, 21, 40, 10, 1), query,
         {"", 1, 12, 1, 31, "$syntax_error", "and"}},
        {"no path, part starting past the text", makeError(10, 1, nullptr, 40, 45, 10, 1), query,
         {"", 1, 31, 1, 36, "$syntax_error", query}},
    };
    // The name is streamed into the assertion because several cases expect nearly equal records.
    for (const Case& c : cases) {
        EXPECT_EQ(toErrorRecord(c.error, c.text), c.expected) << c.name;
    }
}

// All replies go to one stream without separators from the test, so the comparison also proves
// that each reply ends its own line. A newline inside a message or context must be written as an
// escape, or it would split the reply in two.
TEST(ErrorReplies, BothForms)
{
    std::ostringstream out;
    json_writer writer{out};
    writer.writeErrorReply({"/nta/template[1]", 3, 1, 3, 3, "$syntax_error", "int x = \"a\";\n"});
    // The fields left alone here must come out as zeros and empty strings, which relies on the
    // record's default values.
    error_record unpositioned;
    unpositioned.msg = "Interrupted by the user";
    writer.writeErrorReply(unpositioned);
    // The fallback range must be printed as the unsigned number 4294967295 and not as -1.
    writer.writeErrorReply({"", 0, 1, 4294967295u, 0, "$m", ""});
    // This form has no envelope with "res" and "info"; the message is the single value of the
    // object.
    writer.writeProtocolError("getVersio");
    writer.writeProtocolError("Time-lock error:\nno delay");
    EXPECT_EQ(out.str(),
              "{\"res\":\"error\",\"info\":{\"path\":\"/nta/template[1]\",\"begln\":3,\"begcol\":1,\"endln\":3,"
              "\"endcol\":3,\"msg\":\"$syntax_error\",\"ctx\":\"int x = \\\"a\\\";\\n\"}}\n"
              "{\"res\":\"error\",\"info\":{\"path\":\"\",\"begln\":0,\"begcol\":0,\"endln\":0,\"endcol\":0,"
              "\"msg\":\"Interrupted by the user\",\"ctx\":\"\"}}\n"
              "{\"res\":\"error\",\"info\":{\"path\":\"\",\"begln\":0,\"begcol\":1,\"endln\":4294967295,"
              "\"endcol\":0,\"msg\":\"$m\",\"ctx\":\"\"}}\n"
              "{\"#error\":\"getVersio\"}\n"
              "{\"#error\":\"Time-lock error:\\nno delay\"}\n");
}

// writeErrorRecord writes the bare object, without envelope or line end, so that it can stand in
// an array. The caller supplies the brackets and commas.
TEST(ErrorReplies, ErrorEntriesInsideAReply)
{
    std::ostringstream out;
    json_writer writer{out};
    writer.stream() << "{\"errors\":[";
    writer.writeErrorRecord({"p", 1, 2, 3, 4, "m", "c"});
    writer.stream() << ',';
    writer.writeErrorRecord({});
    writer.stream() << "]}";
    // The closing brackets are already written by this point, and endReply adds just the newline
    // that completes the reply.
    writer.endReply();
    EXPECT_EQ(out.str(),
              "{\"errors\":[{\"path\":\"p\",\"begln\":1,\"begcol\":2,\"endln\":3,\"endcol\":4,\"msg\":\"m\",\"ctx\":"
              "\"c\"},{\"path\":\"\",\"begln\":0,\"begcol\":0,\"endln\":0,\"endcol\":0,\"msg\":\"\",\"ctx\":\"\"}]}\n");
}

// The request loop tells the reply forms apart by class, in the order
// protocol_error, other logic errors, run-time errors; so each class must
// land in the right family and keep its message.
TEST(ErrorReplies, ClassesAndTheirFamilies)
{
    // Handlers are tried from top to bottom and the first match wins. The specific classes must
    // stay above std::logic_error and std::runtime_error, since a handler placed below its base
    // class would not be reached. An exception outside these families would leave the function and
    // fail the test.
    auto family = [](const std::function<void()>& raise) -> std::string {
        try {
            raise();
        } catch (const LogicError& e) {
            return std::string("error reply: ") + e.what();
        } catch (const NoTransitionAvailableException& e) {
            return std::string("error reply: ") + e.what();
        } catch (const protocol_error& e) {
            return std::string("protocol_error: ") + e.what();
        } catch (const std::logic_error& e) {
            return std::string("logic_error: ") + e.what();
        } catch (const std::runtime_error& e) {
            return std::string("runtime_error: ") + e.what();
        }
        return "nothing raised";
    };
    struct Case
    {
        std::string name;
        std::function<void()> raise;
        std::string expected;
    };
    // protocol_error and protocol::ProtocolError are distinct classes in spite of their names: the
    // second is a plain logic error here. The two command errors count as protocol errors and
    // carry just the command name as their message.
    const Case cases[] = {
        {"protocol_error", [] { throw protocol_error("No document received"); },
         "protocol_error: No document received"},
        {"unknown command", [] { throw unknown_command_error("getVersio"); }, "protocol_error: getVersio"},
        {"unexpected command", [] { throw unexpected_command_error("getVersion"); }, "protocol_error: getVersion"},
        {"state from the client", [] { throw protocol::ProtocolError("$State_inconsistent_with_current_system"); },
         "logic_error: $State_inconsistent_with_current_system"},
        {"no transition", [] { throw NoTransitionAvailableException("Deadlock"); }, "error reply: Deadlock"},
        {"parse error", [] { throw json_reader::ParseError("Expected number"); }, "runtime_error: Expected number"},
        {"edge without parts",
         [] {
             // An edge with an empty parts list is well-formed JSON, so it is reported as a logic
             // error and not as a parse error.
             std::istringstream in{"[{\"parts\":[]}]"};
             json_reader reader{in};
             std::vector<edge_parts> edges;
             reader.readTransitions(edges);
         },
         "logic_error: Invalid edge received"},
        {"end of input",
         [] {
             // Skipping blanks in search of the brace runs straight into the end of the input,
             // which belongs to the run-time family.
             std::istringstream in{""};
             json_reader{in}.expect('{');
         },
         "runtime_error: Unexpected EOF. Please terminate by issuing a 'quit' command."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(family(c.raise), c.expected) << c.name;
    }
}

}  // namespace
