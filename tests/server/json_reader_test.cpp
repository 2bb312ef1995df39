/*
 * Exercises the JSON reader from single tokens up to a whole request loop, comparing values and
 * exact error messages. Most tests are tables: each row gives an input, and outcome() runs a
 * reading function on a fresh reader and flattens the value or the exception into one string. The
 * reader keeps state between calls, namely the stream, whether a comma is due before the next
 * field, and whether newlines are still allowed. The last tests therefore run several reads on one
 * reader, to show that a failed request does not spoil those after it.
 */
#include "server/protocol/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What reading `input` with read() gives: the value it returns, or the class
// and message of what it throws.
std::string outcome(const std::string& input, const std::function<std::string(json_reader&)>& read)
{
    // The reader works on this stream and leaves what it did not consume there, so the stream has
    // to live as long as the reader.
    std::istringstream in{input};
    json_reader reader{in};
    try {
        // ParseError is itself a run-time error, so its handler comes first; otherwise the prefix
        // could not tell a malformed input from the end of the input.
        return read(reader);
    } catch (const json_reader::ParseError& e) {
        return std::string("ParseError: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    } catch (const std::logic_error& e) {
        return std::string("logic_error: ") + e.what();
    }
}

std::string number(double v)
{
    // NaN is named explicitly because the text a stream prints for it, including a possible sign,
    // depends on the platform.
    if (std::isnan(v)) {
        return "nan";
    }
    std::ostringstream os;
    // Seventeen significant digits are enough to tell any two doubles apart, so comparing the
    // texts is as strict as comparing the values.
    os.precision(17);
    os << v;
    return os.str();
}

// Elements pass through double, which is exact for the 32-bit integers and doubles used here but
// not for large 64-bit values; those are printed separately in the array test.
template <class T>
std::string joined(const std::vector<T>& values)
{
    std::string out = "[";
    for (std::size_t k = 0; k < values.size(); ++k) {
        out += (k ? "," : "") + number(static_cast<double>(values[k]));
    }
    return out + "]";
}

struct Case
{
    const char* input;
    std::string expected;
};

// The end of input has the prefix of a plain run-time error, not of a ParseError.
const std::string eofText = "runtime_error: Unexpected EOF. Please terminate by issuing a 'quit' command.";

TEST(JsonReader, ExpectAndFieldNames)
{
    auto expectBrace = [](json_reader& r) { r.expect('{'); return std::string("ok"); };
    // Expecting a blank character works differently from expecting a visible one: nothing is
    // skipped, and the very next character is compared. Both sides are reported by their codes,
    // with -1 for the end of the input.
    auto expectNewline = [](json_reader& r) { r.expect('\n'); return std::string("ok"); };
    auto cmdField = [](json_reader& r) {
        std::string value;
        r.readField("cmd", value);
        return value;
    };
    // Reads a complete request the way the server does, with the fields in a fixed order; a
    // request that names args before cmd is refused.
    auto twoFields = [](json_reader& r) {
        std::string cmd, args;
        r.expect('{');
        // Marks the next field as the first of its object, so no comma is demanded before it.
        // Later fields need one.
        r.first = true;
        r.readField("cmd", cmd);
        r.readField("args", args);
        r.expect('}');
        return cmd + "|" + args;
    };
    struct Row
    {
        const char* input;
        std::function<std::string(json_reader&)> read;
        std::string expected;
    };
    const Row rows[] = {
        {" \t\n{", expectBrace, "ok"},
        {"", expectBrace, eofText},
        {"  \n ", expectBrace, eofText},
        {"x", expectBrace, "ParseError: Expected '{', found 'x'."},
        {"\n", expectNewline, "ok"},
        {" ", expectNewline, "ParseError: Expected space char 10, got space char 32"},
        {"", expectNewline, "ParseError: Expected space char 10, got space char -1"},
        {"\"cmd\":\"getVersion\"", cmdField, "getVersion"},
        {" \" cmd \" : \"a\"", cmdField, "a"},
        {"\"Cmd\":\"a\"", cmdField, "ParseError: Field name \"cmd\" expected, \"Cmd\" found."},
        {"\"1cmd\":\"a\"", cmdField, "ParseError: Invalid identifier character '1' found."},
        {"\"c\\u006dd\":\"a\"", cmdField, "ParseError: UnicodeEscapeSequence not yet supported"},
        {"\"$_x9\":\"a\"", cmdField, "ParseError: Field name \"cmd\" expected, \"$_x9\" found."},
        {"\"cmd\"", cmdField, eofText},
        {"\"", cmdField, eofText},
        {"\"cmd\"=\"a\"", cmdField, "ParseError: Expected ':', found '='."},
        {"{\"cmd\":\"getVersion\",\"args\":\"\"}", twoFields, "getVersion|"},
        // Blank lines may come before a request; its own tokens stand on one line.
        {" \n\n {\t\"cmd\" :\r \"getVersion\" ,\v \"args\" : \"\" \f}", twoFields, "getVersion|"},
        {"{\"cmd\":\n\"getVersion\",\"args\":\"\"}", twoFields,
         "ParseError: Expected string literal, found the end of the line."},
        {"{\"cmd\":\"getVersion\",\"args\":\"\"\r\n}", twoFields, "ParseError: Expected '}', found the end of the line."},
        {"{\"cmd\":\"getVersion\"\n,\"args\":\"\"}", twoFields, "ParseError: Expected ',', found the end of the line."},
        {"{\n\"cmd\":\"getVersion\",\"args\":\"\"}", twoFields, "ParseError: Expected '\"', found the end of the line."},
        {"{\"args\":\"\",\"cmd\":\"getVersion\"}", twoFields,
         "ParseError: Field name \"cmd\" expected, \"args\" found."},
        {"{\"cmd\":\"getVersion\" \"args\":\"\"}", twoFields, "ParseError: Expected ',', found '\"'."},
        {"{\"cmd\":\"getVersion\",\"args\":\"\"", twoFields, eofText},
        {"{\"cmd\":getVersion}", twoFields, eofText},
        // The word takes the brace; the line ends where the brace is expected.
        {"{\"cmd\":\"getVersion\",\"args\":5}\n", twoFields,
         "ParseError: Expected '}', found the end of the line (a value without quotes runs to the next blank)."},
        {"{\"cmd\":\"getVersion\",\"args\":5 }\n", twoFields, "getVersion|5"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(outcome(row.input, row.read), row.expected) << row.input;
    }
}

// Covers quoted strings with their escapes and bare words. A newline before the value is skipped
// here because no request has been opened, but a raw newline between the quotes is refused, with
// or without a backslash in front.
TEST(JsonReader, StringValues)
{
    const Case cases[] = {
        {"\"abc\"", "abc"},
        {"  \"\"", ""},
        {"\"a\\\"b\"", "a\"b"},
        {"\"a\\\\b\"", "a\\b"},
        {"\"raw\nline\"", "ParseError: Expected string literal, found the end of the line."},
        {"\"escaped\\\nline\"", "ParseError: Expected string literal, found the end of the line."},
        {"\"a\\nb\\tc\\rd\\be\\ff\"", "a\nb\tc\rd\be\ff"},
        {"\"\\/\\q\"", "/q"},
        {"\"\\u0001\\u00e9\\u20ac\"", "\x01\xc3\xa9\xe2\x82\xac"},
        {"\"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80"},
        {"\"\\u12x\\u\"", "u12xu"},
        {"getVersion} rest", "getVersion}"},
        {"[1,2]}\n", "[1,2]}"},
        {"word", "word"},
        {"\nword", "word"},
        {"\"open", "ParseError: Expected string literal"},
        {"\"open\\", "ParseError: Expected string literal"},
        {"   ", "ParseError: Expected string literal"},
        {"", "ParseError: Expected string literal"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.input, [](json_reader& r) {
                      // The old content makes the empty-string row meaningful: it passes only if
                      // the target is really overwritten.
                      std::string value = "old";
                      r.readString(value);
                      return value;
                  }),
                  c.expected)
            << c.input;
    }
}

// Reads each text as a double, a signed and an unsigned integer, each time on a fresh reader,
// because the same characters may be valid for one type and out of range for another.
TEST(JsonReader, NumberForms)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Row
    {
        const char* input;
        std::string asDouble;
        std::string asSigned;
        std::string asUnsigned;
    };
    // Integer reads stop at the first character that cannot belong to an integer, so -2.5e3 gives
    // -2, and as unsigned 2^32 - 2 = 4294967294. Infinity and NaN become 0 for integers. These
    // words are recognised only as the very next character, so a leading blank spoils " Infinity"
    // while " \n7" is fine. The range ends are checked too: 2147483648 is one more than a signed
    // 32-bit integer holds but fits the unsigned one, and 4294967296 fits neither.
    const Row rows[] = {
        {"1", "1", "1", "1"},
        {" \n7", "7", "7", "7"},
        {"-2.5e3", "-2500", "-2", "4294967294"},  // the stream's unsigned extraction wraps
        {"2.500000000000000000e-01", "0.25", "2", "2"},
        {"1.797693134862315708e+308", number(std::numeric_limits<double>::max()), "1", "1"},
        {"Infinity", number(inf), "0", "0"},
        {"-Infinity", number(-inf), "0", "0"},
        {"NaN", "nan", "0", "0"},
        {" Infinity", "ParseError: Expected number", "ParseError: Expected number", "ParseError: Expected number"},
        {"Infinite", "ParseError: Expected number, got unknown identifier",
         "ParseError: Expected number, got unknown identifier", "ParseError: Expected number, got unknown identifier"},
        {"-NaN", "ParseError: Expected number", "ParseError: Expected number", "ParseError: Expected number"},
        {"inf", "ParseError: Expected number", "ParseError: Expected number", "ParseError: Expected number"},
        {"-inf", "ParseError: Expected number", "ParseError: Expected number", "ParseError: Expected number"},
        {"-", "ParseError: Expected number", "ParseError: Expected number", "ParseError: Expected number"},
        {"", "ParseError: Expected number", "ParseError: Expected number", "ParseError: Expected number"},
        {"2147483648", "2147483648", "ParseError: Expected number", "2147483648"},
        {"4294967296", "4294967296", "ParseError: Expected number", "ParseError: Expected number"},
        {"-2147483648", "-2147483648", "-2147483648", "2147483648"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(outcome(row.input, [](json_reader& r) {
                      // No row expects -1, so a read that succeeded without storing anything would
                      // show up as a mismatch.
                      double v = -1;
                      r.readNumber(v);
                      return number(v);
                  }),
                  row.asDouble)
            << row.input;
        EXPECT_EQ(outcome(row.input, [](json_reader& r) {
                      int32_t v = -1;
                      r.readNumber(v);
                      return number(v);
                  }),
                  row.asSigned)
            << row.input;
        EXPECT_EQ(outcome(row.input, [](json_reader& r) {
                      uint32_t v = 1;
                      r.readNumber(v);
                      return number(v);
                  }),
                  row.asUnsigned)
            << row.input;
    }
}

// A delay limit is an object with exactly max and strict, in that order. Reversed or additional
// fields are refused.
TEST(JsonReader, DelayLimitAndBooleans)
{
    auto limit = [](json_reader& r) {
        // Starts from values the first row must change, so both outputs are shown to be written.
        double max = -1;
        bool strict = false;
        r.readDelayLimit("lim", max, strict);
        return number(max) + (strict ? " strict" : " weak");
    };
    // The one-line rule holds inside this object too, although the test opens no request around
    // it. Infinity must follow the colon directly, whereas an ordinary number or a boolean may
    // have a blank before it. Booleans have to be spelled out; 1 and yes are refused.
    const Case cases[] = {
        {"\"lim\":{\"max\":Infinity,\"strict\":true}", "inf strict"},
        {"\"lim\":{\"max\":2.0,\"strict\": false }", "2 weak"},
        {"\"lim\" : { \"max\" : 3 , \"strict\" :\ttrue}", "3 strict"},
        {"\"lim\" : { \"max\" : 3 , \"strict\" :\ntrue}", "ParseError: Expected 'true' or 'false', found the end of the line."},
        {"\"lim\" : { \"max\" :\n3 , \"strict\" : true}", "ParseError: Expected number, found the end of the line."},
        {"\"lim\":{\"max\": Infinity,\"strict\":true}", "ParseError: Expected number"},
        {"\"lim\":{\"max\":1,\"strict\":yes}", "ParseError: Expected 'true' or 'false'"},
        {"\"lim\":{\"max\":1,\"strict\":1}", "ParseError: Expected 'true' or 'false'"},
        {"\"lim\":{\"strict\":true,\"max\":1}", "ParseError: Field name \"max\" expected, \"strict\" found."},
        {"\"lim\":{\"max\":1,\"strict\":true,\"x\":1}", "ParseError: Expected '}', found ','."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.input, limit), c.expected) << c.input;
    }
}

// Runs the overloads of readField for arrays of numbers, constraints and edge parts over one
// table, each printed by its own lambda.
TEST(JsonReader, Arrays)
{
    auto doubles = [](json_reader& r) {
        // The initial -1 shows that elements are appended and not put in place of the old ones.
        // Exceptions are caught here, and not in outcome(), so that the elements read before the
        // failure can be shown as well.
        std::vector<double> values{-1};  // appended to
        try {
            r.readField("v", values);
        } catch (const std::exception& e) {
            return joined(values) + " " + e.what();
        }
        return joined(values);
    };
    auto signedInts = [](json_reader& r) {
        std::vector<int32_t> values;
        r.readField("v", values);
        return joined(values);
    };
    // Printed with std::to_string because 18446744073709551615, the largest 64-bit value, has no
    // exact double.
    auto unsigned64 = [](json_reader& r) {
        std::vector<uint64_t> values;
        r.readField("v", values);
        std::string out;
        for (uint64_t v : values) {
            out += std::to_string(v) + ";";
        }
        return out;
    };
    // The fields must arrive in the order i, j, b, and b ends up in the member called bound.
    auto constraints = [](json_reader& r) {
        std::vector<dbm::diff_constraint_t> values;
        r.readField("dbm", values);
        std::string out;
        for (const auto& c : values) {
            out += std::to_string(c.i) + "," + std::to_string(c.j) + "," + std::to_string(c.bound) + ";";
        }
        return out;
    };
    auto parts = [](json_reader& r) {
        std::vector<edge_reference> values;
        r.readField("parts", values);
        std::string out;
        // The selected values form an array nested in an array element, so this also checks that
        // the inner list ends without ending the outer one.
        for (const auto& p : values) {
            out += std::to_string(p.procnum) + ":" + std::to_string(p.eid) + joined(p.sel_vals) + ";";
        }
        return out;
    };
    struct Row
    {
        const char* input;
        std::function<std::string(json_reader&)> read;
        std::string expected;
    };
    // Blanks after the opening bracket are skipped even before Infinity, but those after a comma
    // are not: [ Infinity ] works and [1, Infinity] fails, while ordinary numbers skip blanks by
    // themselves. A comma promises another element, so [1,] fails on the bracket. A newline inside
    // the brackets is refused.
    const Row rows[] = {
        {"\"v\":[]", doubles, "[-1]"},
        {"\"v\":[ \t ]", doubles, "[-1]"},
        {"\"v\":[ \n ]", doubles, "[-1] Expected number, found the end of the line."},
        {"\"v\":[1,\n2]", doubles, "[-1,1] Expected number, found the end of the line."},
        {"\"v\":[1,2.5]", doubles, "[-1,1,2.5]"},
        {"\"v\":[ Infinity ,-Infinity,NaN ]", doubles, "[-1,inf,-inf,nan]"},
        {"\"v\":[1,Infinity]", doubles, "[-1,1,inf]"},
        {"\"v\":[1, Infinity]", doubles, "[-1,1] Expected number"},
        {"\"v\":[1, -Infinity]", doubles, "[-1,1] Expected number"},
        {"\"v\":[1,]", doubles, "[-1,1] Expected number"},
        {"\"v\":[1,2,x]", doubles, "[-1,1,2] Expected number"},
        {"\"v\":[1 2]", doubles, "[-1,1] Expected ']', found '2'."},
        {"\"v\":[1", doubles, "[-1,1] Unexpected EOF. Please terminate by issuing a 'quit' command."},
        {"\"v\":[-3,Infinity,4]", signedInts, "[-3,0,4]"},
        {"\"v\":[18446744073709551615,Infinity]", unsigned64, "18446744073709551615;0;"},
        {"\"dbm\":[{\"i\":0,\"j\":1,\"b\":-4},{ \"i\" : 1 , \"j\" : 0 , \"b\" : 6 }]", constraints, "0,1,-4;1,0,6;"},
        {"\"dbm\":[{\"i\":0,\"j\":1,\"b\":0},]", constraints, "ParseError: Expected '{', found ']'."},
        {"\"dbm\":[{\"i\":0,\"b\":0,\"j\":1}]", constraints, "ParseError: Field name \"j\" expected, \"b\" found."},
        {"\"parts\":[{\"procnum\":-1,\"eid\":2,\"sel_vals\":[3,4]},{\"procnum\":0,\"eid\":0,\"sel_vals\":[]}]", parts,
         "-1:2[3,4];0:0[];"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(outcome(row.input, row.read), row.expected) << row.input;
    }
}

// Reads a list of edges, each made up of one or more parts.
TEST(JsonReader, Transitions)
{
    auto transitions = [](json_reader& r) {
        std::vector<edge_parts> edges;
        try {
            // An edge without parts raises a logic error, which is caught here to show how many
            // edges were stored by then: one for the row with a valid edge in front, so the
            // invalid edge is not in the list. Parse errors pass on to outcome().
            r.readTransitions(edges);
        } catch (const std::logic_error& e) {
            return std::to_string(edges.size()) + " edges, then " + e.what();
        }
        std::string out;
        for (const auto& edge : edges) {
            out += std::to_string(edge.size()) + " parts;";
        }
        return out;
    };
    const Case cases[] = {
        {"[]", ""},
        {"[{\"parts\":[{\"procnum\":0,\"eid\":1,\"sel_vals\":[]},{\"procnum\":0,\"eid\":2,\"sel_vals\":[1]}]},"
         "{\"parts\":[{\"procnum\":1,\"eid\":0,\"sel_vals\":[]}]}]",
         "2 parts;1 parts;"},
        {"[{\"parts\":[{\"procnum\":0,\"eid\":1,\"sel_vals\":[]}]},{\"parts\":[]}]",
         "1 edges, then Invalid edge received"},
        {"[{\"part\":[]}]", "ParseError: Field name \"parts\" expected, \"part\" found."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.input, transitions), c.expected) << c.input;
    }
}

// Reads the args field together with the brace that closes the request, once through the variant
// that holds a reader and once from a json_reader directly.
TEST(JsonReader, StringArgsAndTheReaderVariant)
{
    std::istringstream in{",\"args\":\"A[] not deadlock\" }"};
    message_reader reader{json_reader{in}};
    std::get<json_reader>(reader).first = false;  // "cmd" came first
    EXPECT_EQ(readStringArgs(reader), "A[] not deadlock");
    // The string itself is valid; the failure comes from the closing brace, which readStringArgs
    // expects right after it.
    EXPECT_EQ(outcome("\"args\":\"x\",", [](json_reader& r) { return readStringArgs(r); }),
              "ParseError: Expected '}', found ','.");
}

// A broken stream fails every read with its own text, and atEnd tells the
// request loop to stop instead of answering it forever.
TEST(JsonReader, BrokenStreamEndsTheInput)
{
    std::istringstream in{"{\"cmd\":\"getVersion\"}"};
    json_reader reader{in};
    EXPECT_FALSE(reader.atEnd());
    // The unread text is still in the buffer, so the failures below come from the stream's state
    // and not from its content.
    in.setstate(std::ios::badbit);
    EXPECT_TRUE(reader.atEnd());
    try {
        reader.expect('{');
        FAIL() << "read from a broken stream";
    } catch (const json_reader::ParseError&) {
        // This handler has to precede the one for std::runtime_error, which would otherwise accept
        // a ParseError as well.
        FAIL() << "a broken stream is not a parse error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unspecified error while parsing");
    }
}

// A request loop over the reader, as the server runs it: every failure is
// answered and the next turn starts at the first unread character. Failed
// extractions must not leave the stream failed, or the loop would answer
// "Unspecified error while parsing" forever without reading.
std::vector<std::string> servedReplies(const std::string& input)
{
    std::istringstream in{input};
    json_reader reader{in};
    std::vector<std::string> replies;
    // The limit of 200 replies turns a loop that makes no progress into a failed comparison
    // instead of a test that hangs.
    while (!reader.atEnd() && replies.size() < 200) {
        try {
            // Has to run on each turn: the previous request may have failed halfway, and newlines
            // must be accepted again before the next opening brace.
            reader.startRequest();
            reader.expect('{');
            // A failed request can leave this flag in either state, so it is set again before the
            // first field.
            reader.first = true;
            std::string cmd;
            reader.readField("cmd", cmd);
            if (cmd == "step") {
                double delay = 0;
                double max = 0;
                bool strict = false;
                std::string name;
                // The callback reads the fields between the inner braces; the reader handles the
                // braces themselves.
                reader.readObjectField("args", [&] {
                    reader.readField("delay", delay);
                    reader.readDelayLimit("lim", max, strict);
                    reader.readField("name", name);
                });
                // This brace closes the request; the one that closes args has already been
                // consumed. In the other branch readStringArgs takes it.
                reader.expect('}');
                replies.push_back("step " + number(delay) + " " + name);
            } else {
                replies.push_back(cmd + " " + readStringArgs(reader));
            }
        } catch (const std::exception& e) {
            // Nothing is skipped after a failure. The rest of the broken request stays in the
            // stream and is answered by the following turns.
            replies.push_back(std::string("#error ") + e.what());
        }
    }
    return replies;
}

using Lines = std::vector<std::string>;

// The answers to stray characters before the next "{": one each.
std::vector<std::string> garbage(const std::string& characters)
{
    std::vector<std::string> replies;
    // A failed expect('{') consumes the character it complains about, so a stray text of n visible
    // characters costs n replies and the loop still moves forward.
    for (char c : characters) {
        replies.push_back(std::string("#error Expected '{', found '") + c + "'.");
    }
    return replies;
}

// Joins the parts of an expected reply list in order, so that a row can mix single replies with
// the output of garbage().
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(JsonReader, FailedReadsResynchroniseAtTheNextRequest)
{
    // A finished input is normally answered once with this message, because atEnd turns true only
    // after a read has run into the end.
    const std::string eof = "#error Unexpected EOF. Please terminate by issuing a 'quit' command.";
    struct Row
    {
        std::string input;
        std::vector<std::string> expected;
    };
    // In the first row the number read stops in front of x, so the eight characters x,"lim": get
    // one reply each. The next brace is then taken for a new request, which fails on max, and the
    // rest is stray again until the real request. In -y the minus is consumed and y is left. The
    // unterminated string has read up to the end already, so the loop stops without the extra
    // end-of-input reply.
    const Row rows[] = {
        {"{\"cmd\":\"step\",\"args\":{\"delay\":x,\"lim\":{\"max\":1,\"strict\":true},\"name\":\"n\"}}"
         "{\"cmd\":\"getVersion\",\"args\":\"\"}",
         concat({Lines{"#error Expected number"}, garbage("x,\"lim\":"), Lines{"#error Field name \"cmd\" expected, \"max\" found."},
                garbage(":1,\"strict\":true},\"name\":\"n\"}}"), Lines{"getVersion ", eof}})},
        {"{\"cmd\":\"step\",\"args\":{\"delay\":1,\"lim\":{\"max\":1,\"strict\":maybe}}}\n"
         "{\"cmd\":\"step\",\"args\":{\"delay\":2,\"lim\":{\"max\":1,\"strict\":false},\"name\":\"ok\"}}\n",
         concat({Lines{"#error Expected 'true' or 'false'"}, garbage("maybe}}}"), Lines{"step 2 ok", eof}})},
        {"{\"cmd\":\"step\",\"args\":{\"delay\":-y}}{\"cmd\":\"quit\",\"args\":\"\"}",
         concat({Lines{"#error Expected number"}, garbage("y}}"), Lines{"quit ", eof}})},
        {"{\"cmd\":\"echo\",\"args\":\"unterminated", {"#error Expected string literal"}},
        {"", {eof}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(servedReplies(row.input), row.expected) << row.input;
    }
}

}  // namespace
