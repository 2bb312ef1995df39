/*
 * Exercises the JSON writer of the server protocol, comparing its exact output text and feeding
 * part of that output back through the JSON reader. Text composed on a writer waits in it until
 * endReply() sends it out with a closing newline, so the tests look at the output stream after
 * that call, or before it to see that nothing has leaked. Callers write the braces themselves and
 * share the flag `first` with the writer: true right after an opening brace, it suppresses the
 * comma that would otherwise precede the next field. The later tests cover dropped replies,
 * interjected messages and strings that are not valid UTF-8.
 */
#include "server/protocol/json_reader.h"
#include "server/protocol/json_writer.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The reply that write() composes inside an object, as it reaches the output.
std::string reply(const std::function<void(json_writer&)>& write)
{
    std::ostringstream out;
    json_writer writer{out};
    writer.stream() << '{';
    // The flag must be raised after the opening brace; left false, the first field would be
    // preceded by a comma, as in `{,"res":"ok"}`.
    writer.first = true;
    write(writer);
    writer.first = false;
    writer.stream() << '}';
    // The text becomes visible in `out` with this call, which also adds the newline that ends each
    // expected string.
    writer.endReply();
    return out.str();
}

const double inf = std::numeric_limits<double>::infinity();
// The sign of a NaN does not show in the output: both `nan` and `-nan` are expected as NaN.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double largest = std::numeric_limits<double>::max();

TEST(JsonWriter, FieldForms)
{
    // One run of reply(): `expected` is the whole output line, with the outer braces and the
    // closing newline.
    struct Case
    {
        std::string name;
        std::function<void(json_writer&)> write;
        std::string expected;
    };
    const Case cases[] = {
        {"C string", [](json_writer& w) { w.writeField("res", "ok"); }, "{\"res\":\"ok\"}\n"},
        {"two fields", [](json_writer& w) { w.writeField("a", 1u); w.writeField("b", std::string("x")); },
         "{\"a\":1,\"b\":\"x\"}\n"},
        {"quote and backslash", [](json_writer& w) { w.writeField("s", "a\"b\\c"); }, "{\"s\":\"a\\\"b\\\\c\"}\n"},
        {"line breaks and tabs", [](json_writer& w) { w.writeField("s", "Time-lock error:\n\tat x\r\n"); },
         "{\"s\":\"Time-lock error:\\n\\tat x\\r\\n\"}\n"},
        {"other control characters", [](json_writer& w) { w.writeField("s", std::string("\x01\b\f\x1f\x7f", 5)); },
         "{\"s\":\"\\u0001\\b\\f\\u001f\x7f\"}\n"},
        {"NUL inside", [](json_writer& w) { w.writeField("s", std::string("a\0b", 3)); }, "{\"s\":\"a\\u0000b\"}\n"},
        {"UTF-8 as it is", [](json_writer& w) { w.writeField("s", "\xc3\xa9"); }, "{\"s\":\"\xc3\xa9\"}\n"},
        {"quoted key", [](json_writer& w) { w.writeField("#er\"r", "m"); }, "{\"#er\\\"r\":\"m\"}\n"},
        {"one", [](json_writer& w) { w.writeField("d", 1.0); }, "{\"d\":1.000000000000000000e+00}\n"},
        {"quarter", [](json_writer& w) { w.writeField("d", 0.25); }, "{\"d\":2.500000000000000000e-01}\n"},
        {"negative zero", [](json_writer& w) { w.writeField("d", -0.0); }, "{\"d\":-0.000000000000000000e+00}\n"},
        {"largest", [](json_writer& w) { w.writeField("d", largest); }, "{\"d\":1.797693134862315708e+308}\n"},
        {"smallest denormal", [](json_writer& w) { w.writeField("d", std::numeric_limits<double>::denorm_min()); },
         "{\"d\":4.940656458412465442e-324}\n"},
        {"infinity", [](json_writer& w) { w.writeField("d", inf); }, "{\"d\":Infinity}\n"},
        {"minus infinity", [](json_writer& w) { w.writeField("d", -inf); }, "{\"d\":-Infinity}\n"},
        {"NaN", [](json_writer& w) { w.writeField("d", nan); }, "{\"d\":NaN}\n"},
        {"negative NaN", [](json_writer& w) { w.writeField("d", -nan); }, "{\"d\":NaN}\n"},
        {"integers",
         [](json_writer& w) {
             // The extremes of the four integer types show that no value is narrowed or changes
             // sign on its way through the overloads.
             w.writeField("u", std::numeric_limits<uint32_t>::max());
             w.writeField("s", std::numeric_limits<int32_t>::min());
             w.writeField("l", std::numeric_limits<uint64_t>::max());
             w.writeField("m", std::numeric_limits<int64_t>::min());
         },
         "{\"u\":4294967295,\"s\":-2147483648,\"l\":18446744073709551615,\"m\":-9223372036854775808}\n"},
        {"values in an array",
         [](json_writer& w) {
             // An array composed by hand: separator() deals with the comma before the key,
             // writeJsonKey() writes the key with its colon, and writeValue() adds no punctuation,
             // so the brackets and the commas between elements go to the stream directly.
             w.separator();
             writeJsonKey(w.stream(), "a");
             w.stream() << '[';
             w.writeValue(-inf);
             w.stream() << ',';
             w.writeValue("x\ny");
             w.stream() << ',';
             w.writeValue(int32_t{-3});
             w.stream() << ']';
         },
         "{\"a\":[-Infinity,\"x\\ny\",-3]}\n"},
        {"doubles on the stream", [](json_writer& w) { w.stream() << 1.0 << ' ' << 12345.5; },
         "{1.000000000000000000e+00 1.234550000000000000e+04}\n"},
        {"point", [](json_writer& w) { w.separator(); w.writePoint({0.5, -inf}); },
         "{{\"x\":5.000000000000000000e-01,\"y\":-Infinity}}\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reply(c.write), c.expected) << c.name;
    }
}

TEST(JsonWriter, SeriesAndTransitions)
{
    // The series below hold pointers to these two vectors, so both must outlive the write. The
    // empty one has to give `"points":[]` rather than a missing key.
    const std::vector<std::pair<double, double>> points{{0, 1}, {2, inf}};
    const std::vector<std::pair<double, double>> none;
    const std::vector<series_data> series{{"density", "b(0.500000)", "0x0000FF", &points},
                                          {"", "l", "0x00ff00", &none}};
    const std::string e0 = "0.000000000000000000e+00";
    const std::string e1 = "1.000000000000000000e+00";
    const std::string e2 = "2.000000000000000000e+00";
    EXPECT_EQ(reply([&](json_writer& w) { w.writeField("data", series); }),
              "{\"data\":[{\"title\":\"density\",\"type\":\"b(0.500000)\",\"color\":\"0x0000FF\",\"points\":[{\"x\":" +
                  e0 + ",\"y\":" + e1 + "},{\"x\":" + e2 +
                  ",\"y\":Infinity}]},{\"title\":\"\",\"type\":\"l\",\"color\":\"0x00ff00\",\"points\":[]}]}\n");
    // The callback writes just the fields of one element; writeField() supplies the brackets, the
    // braces and the commas between elements. For 3 the result is `{"n":3,"m":-3}`. The field
    // "after" checks that the comma flag is right again once the nested objects are closed.
    EXPECT_EQ(reply([&](json_writer& w) {
                  w.writeField("data", std::vector<int>{3, 4}, [](json_writer& writer, int n) {
                      writer.writeField("n", int32_t{n});
                      writer.writeField("m", int32_t{-n});
                  });
                  w.writeField("after", 1u);
              }),
              "{\"data\":[{\"n\":3,\"m\":-3},{\"n\":4,\"m\":-4}],\"after\":1}\n");

    // Two edges, the first with two parts of one process.
    const std::vector<edge_parts> transition{{{2, 5, {}}, {2, 7, {1, -2}}}, {{0, 1, {3}}}};
    const std::string written = reply([&](json_writer& w) {
        w.writeField("trans", transition);
        w.writeField("empty", std::vector<edge_parts>{});
    });
    EXPECT_EQ(written,
              "{\"trans\":[{\"parts\":[{\"procnum\":2,\"eid\":5,\"sel_vals\":[]},{\"procnum\":2,\"eid\":7,\"sel_vals\":"
              "[1,-2]}]},{\"parts\":[{\"procnum\":0,\"eid\":1,\"sel_vals\":[3]}]}],\"empty\":[]}\n");

    // The reader reads the transition back.
    std::istringstream in{written.substr(std::string("{\"trans\":").size())};
    // The nine characters `{"trans":` are cut off, so the reader starts at the opening bracket of
    // the array. The rest, from `,"empty"` on, stays unread.
    json_reader reader{in};
    std::vector<edge_parts> read;
    reader.readTransitions(read);
    EXPECT_EQ(read, transition);
}

// A system transition is written in the same form as the client's names for
// it, so the reader reads it back as edge references.
TEST(JsonWriter, SystemTransitions)
{
    auto first = std::make_shared<Process>(0);
    auto second = std::make_shared<Process>(0);
    // The index of a process is what appears as "procnum" in the output, so these two values must
    // match the first numbers in `named`.
    first->index = 2;
    second->index = 0;
    auto handshake = std::make_shared<Edge>();
    // The edge receives a raw pointer here, so the shared pointers to the processes have to stay
    // alive until the writing is done.
    handshake->process = first.get();
    // Each binding pairs an edge id with its select values and becomes one part: with process
    // index 2, `{7, {1, -2}}` is written as procnum 2, eid 7, sel_vals [1,-2].
    handshake->bindings = {{5, {}}, {7, {1, -2}}};
    auto partner = std::make_shared<Edge>();
    partner->process = second.get();
    partner->bindings = {{1, {3}}};
    // The null pointer ends the list and yields no entry of its own; the expected form has two
    // edges.
    Edge* const transition[] = {handshake.get(), partner.get(), nullptr};

    const std::vector<edge_parts> named{{{2, 5, {}}, {2, 7, {1, -2}}}, {{0, 1, {3}}}};
    // Comparing two replies instead of a literal ties both overloads together; the literal text of
    // the `named` form is checked in SeriesAndTransitions.
    EXPECT_EQ(reply([&](json_writer& w) { w.writeField("trans", transition); }),
              reply([&](json_writer& w) { w.writeField("trans", named); }));
    EXPECT_EQ(reply([&](json_writer& w) {
                  w.writeField("trans", EdgeVector::empty());
                  w.writeField("n", 1u);
              }),
              "{\"trans\":[],\"n\":1}\n");
}

// Every double and every string the writer can produce reads back as it was,
// and the reply stays on one line whatever the strings hold.
TEST(JsonWriter, WrittenValuesReadBack)
{
    // 0.1 has no exact binary form, so it survives only if enough digits are written. The two
    // zeros differ in nothing but their sign.
    const std::vector<double> doubles{0.0,  -0.0, 1.0, 0.1, -2.5e-300, std::numeric_limits<double>::denorm_min(),
                                      largest, -largest, inf, -inf, nan};
    std::string allBytes;
    // Every ASCII byte, and the largest code point of each UTF-8 length.
    for (int c = 1; c < 128; ++c) {
        // The loop starts at 1; the zero byte is covered by the string "nul\0in", whose length of
        // 6 is passed explicitly.
        allBytes += static_cast<char>(c);
    }
    // These bytes encode U+07FF, U+FFFF and U+10FFFF.
    allBytes += "\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf";
    // Some strings contain text that looks like an escape: a backslash followed by `n` or by
    // `u0041` must come back as those characters, not as a line break or an `A`.
    const std::vector<std::string> strings{"", "plain", "a\"b\\c\\n", std::string("nul\0in", 6), allBytes,
                                           "\xf0\x9f\x98\x80 \\u0041"};
    std::ostringstream out;
    json_writer writer{out};
    writer.stream() << '{';
    writer.first = true;
    writer.separator();
    writeJsonKey(writer.stream(), "v");
    writer.stream() << '[';
    for (std::size_t k = 0; k < doubles.size(); ++k) {
        writer.stream() << (k ? "," : "");
        writer.writeValue(doubles[k]);
    }
    writer.stream() << ']';
    for (std::size_t k = 0; k < strings.size(); ++k) {
        writer.writeField("s" + std::to_string(k), strings[k]);
    }
    writer.writeField("d", -inf);
    writer.first = false;
    writer.stream() << '}';
    writer.endReply();

    const std::string text = out.str();
    // The first newline found must be the last character, although `allBytes` holds a raw newline
    // and a carriage return: both have to leave the writer as escapes.
    ASSERT_EQ(text.find('\n'), text.size() - 1) << "one line";
    EXPECT_EQ(text.find('\r'), std::string::npos);

    std::istringstream in{text};
    json_reader reader{in};
    reader.expect('{');
    // The reader has a comma flag of its own that is set in the same place as the writer's, after
    // the opening brace. The reads then follow the order of writing: v, s0 to s5, d.
    reader.first = true;
    std::vector<double> read;
    reader.readField("v", read);
    // A wrong count has to end the test here, since the loop below indexes `read` by the positions
    // in `doubles`.
    ASSERT_EQ(read.size(), doubles.size());
    for (std::size_t k = 0; k < doubles.size(); ++k) {
        // NaN compares unequal even to itself, so it needs a test of its own.
        if (std::isnan(doubles[k])) {
            EXPECT_TRUE(std::isnan(read[k]));
        } else {
            EXPECT_EQ(read[k], doubles[k]) << k;
            // 0.0 == -0.0 holds, so equality alone would miss a lost sign.
            EXPECT_EQ(std::signbit(read[k]), std::signbit(doubles[k])) << k;
        }
    }
    for (std::size_t k = 0; k < strings.size(); ++k) {
        std::string value;
        reader.readField("s" + std::to_string(k), value);
        EXPECT_EQ(value, strings[k]) << k;
    }
    double d = 0;
    reader.readField("d", d);
    EXPECT_EQ(d, -inf);
    reader.expect('}');
    reader.expect('\n');
}

TEST(JsonWriter, RepliesAreWrittenWhole)
{
    std::ostringstream out;
    message_writer holder{json_writer{out}};
    // The reference is to the writer stored inside the variant, not to the temporary it was
    // constructed from, so the buffering is checked on a writer that has been transferred into its
    // holder.
    json_writer& writer = std::get<json_writer>(holder);

    // Nothing reaches the output before the reply ends.
    writer.stream() << '{';
    writer.first = true;
    writer.writeField("res", "ok");
    EXPECT_TRUE(writer.pending());
    EXPECT_EQ(out.str(), "");
    writer.separator();
    writeJsonKey(writer.stream(), "info");
    writer.stream() << "\"\"}";
    writer.endReply();
    EXPECT_FALSE(writer.pending());
    EXPECT_EQ(out.str(), "{\"res\":\"ok\",\"info\":\"\"}\n");

    // A failure half-way: only the protocol error reaches the output, and the
    // next reply starts on a fresh line with a fresh first flag.
    out.str("");
    try {
        writer.stream() << '{';
        writer.first = true;
        writer.writeField("res", "ok");
        writer.separator();
        writeJsonKey(writer.stream(), "info");
        writer.stream() << '[';
        // At this point an object and an array are open and the comma flag is false, so both the
        // text and the flag need resetting.
        throw std::logic_error("The invariant of the concrete state being serialized was not satisfied.");
    } catch (const std::logic_error& e) {
        // Discards the unfinished reply and sends the error as a complete line; no endReply() is
        // needed for it.
        writer.writeProtocolError(e.what());
    }
    // The flag is deliberately not raised before this reply: the expected `{"res":"ok"}` without a
    // leading comma shows that the error path has reset it.
    writer.stream() << '{';
    writer.writeField("res", "ok");
    writer.stream() << '}';
    writer.endReply();
    EXPECT_EQ(out.str(),
              "{\"#error\":\"The invariant of the concrete state being serialized was not satisfied.\"}\n"
              "{\"res\":\"ok\"}\n");

    // The loop may also drop a partial reply itself.
    out.str("");
    writer.stream() << "{\"res\":";
    // Lowered by hand so that the check after discardReply() proves the call raises it.
    writer.first = false;
    writer.discardReply();
    EXPECT_FALSE(writer.pending());
    EXPECT_TRUE(writer.first);
    writer.stream() << "{}";
    writer.endReply();
    EXPECT_EQ(out.str(), "{}\n");
}

TEST(JsonWriter, InterjectionsGoOutBeforeTheWaitingReply)
{
    std::ostringstream out;
    json_writer writer{out};
    writer.stream() << '{';
    writer.first = true;
    writer.writeField("res", "ok");
    // The callback uses the same writer while `{"res":"ok"` is still waiting. Its object starts
    // without a comma though it never touches `first`, so interject() must raise the flag for it,
    // send its text as a separate line and then put the old flag back.
    writer.interject([&] {
        writer.stream() << '{';
        writer.writeField("res", "prog");
        writer.stream() << '}';
    });
    EXPECT_EQ(out.str(), "{\"res\":\"prog\"}\n");
    EXPECT_FALSE(writer.first) << "the waiting reply's flag is restored";

    // A failing interjection writes nothing and keeps the waiting reply.
    EXPECT_THROW(writer.interject([&] {
        writer.stream() << "{\"res\":";
        throw std::runtime_error("Unexpected EOF. Please terminate by issuing a 'quit' command.");
    }),
                 std::runtime_error);
    // The comma before "info" depends on the flag being false again after the exception; the
    // fragment `{"res":` from the failed callback must not show up in the final text.
    writer.writeField("info", "");
    writer.stream() << '}';
    writer.endReply();
    EXPECT_EQ(out.str(), "{\"res\":\"prog\"}\n{\"res\":\"ok\",\"info\":\"\"}\n");
}

}  // namespace

TEST(JsonWriter, BytesThatAreNotUtf8AreReplaced)
{
    // Each byte that does not belong to a well-formed sequence becomes U+FFFD;
    // well-formed sequences around it stay.
    const std::string replacement = "\xef\xbf\xbd";
    struct Case
    {
        const char* name;
        std::string text;
        std::string written;  ///< between the quotes
    };
    // Replacement goes byte by byte, not once per broken sequence: the cut-off "\xe2\x82" gives
    // two replacements and the surrogate "\xed\xa0\x80" three. In the second case the literal is
    // split before `b`, because a hex escape takes in all hex digits that follow and would read
    // \x80b as one value. The last case shows that a bad byte does not swallow its neighbours: the
    // quote and the newline after it are still escaped.
    const Case cases[] = {
        {"lone high byte", "\xff", replacement},
        {"stray continuation byte", "a\x80" "b", "a" + replacement + "b"},
        {"cut-off sequence at the end", "x\xe2\x82", "x" + replacement + replacement},
        {"overlong slash", "\xc0\xaf", replacement + replacement},
        {"overlong three bytes", "\xe0\x80\xaf", replacement + replacement + replacement},
        {"lone surrogate", "\xed\xa0\x80", replacement + replacement + replacement},
        {"past U+10FFFF", "\xf4\x90\x80\x80", replacement + replacement + replacement + replacement},
        {"well-formed around a bad byte", "\xc3\xa9\xfe\xe2\x82\xac", "\xc3\xa9" + replacement + "\xe2\x82\xac"},
        {"bad byte before an escape", "\xff\"\n", replacement + "\\\"\\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        // Called without a json_writer, so the text reaches the stream at once, with its
        // surrounding quotes but no closing newline.
        writeQuoted(out, c.text);
        EXPECT_EQ(out.str(), "\"" + c.written + "\"") << c.name;
    }
}
