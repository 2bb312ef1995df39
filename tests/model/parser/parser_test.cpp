/*
 * Drives the parser entries with short texts and checks the callbacks, errors and positions that a
 * RecordingBuilder takes down. The cases cover nesting limits, the text and stream entries,
 * exceptions thrown by callbacks, message and token names, and the source range given with a call.
 * runModelParser continues its positions from the previous parse through the shared scanner state,
 * so tests of that entry work out where their text started and compare offsets from there. A start
 * worked out from scannerState() has to be read before another parse moves the position.
 */
#include "model/parser/grammar.hpp"
#include "model/parser/scanner.h"
#include "parse_helpers.h"

#include <cstdio>
#include <stdexcept>

namespace {

using namespace zorvel_test;
using namespace QUILL;

std::string repeat(const std::string& text, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

// Searches builder.lines rather than calls(), because position entries such as add_line_record are
// absent from the joined calls. rfind with start 0 can match at the front only, which makes it a
// prefix test.
std::vector<std::string> linesStartingWith(const RecordingBuilder& builder, const std::string& prefix)
{
    std::vector<std::string> result;
    for (const auto& line : builder.lines)
        if (line.rfind(prefix, 0) == 0)
            result.push_back(line);
    return result;
}

// Parentheses give no callback of their own, so 195 levels leave just the identifier. One level
// more fails with -1, yet the identifier has been reported by then: a failed parse may already
// have called its builder.
TEST(ParserLimits, ParenthesesNestTo195Levels)
{
    const auto ok = parseModel(MODE_EXPRESSION, repeat("(", 195) + "x" + repeat(")", 195));
    EXPECT_EQ(ok.result, 0);
    EXPECT_EQ(ok.calls, "expr_identifier(\"x\")");
    const auto deep = parseModel(MODE_EXPRESSION, repeat("(", 196) + "x" + repeat(")", 196));
    EXPECT_EQ(deep.result, -1);
    EXPECT_EQ(deep.calls, "expr_identifier(\"x\"); error(\"$memory_exhausted\")");
}

// Each link waits with its operand and its operator until the rest of the chain is read, so it
// uses up the limit about twice as fast as a parenthesis: 98 links against 195 levels.
TEST(ParserLimits, AssignmentsChainTo98)
{
    EXPECT_EQ(parseModel(MODE_EXPRESSION, repeat("a = ", 98) + "a").result, 0);
    const auto deep = parseModel(MODE_EXPRESSION, repeat("a = ", 99) + "a");
    EXPECT_EQ(deep.result, -1);
    EXPECT_NE(deep.calls.find("error(\"$memory_exhausted\")"), std::string::npos);
}

TEST(ParserLimits, ExpressionTreesDeeperThanTheLimitAreRefused)
{
    // Left-leaning chains reduce as they go, so only the tree depth bounds them.
    const auto chain = [](const char* op, int operators) { return "a" + repeat(op, operators); };
    struct Case { std::string text; SyntaxMode mode; int32_t result; };
    // The last text has about as many operators as the limit, but its two halves lie side by side
    // under ==, so the tree is only about half as deep and is accepted. It shows that depth is
    // measured and not the number of operators.
    const Case cases[] = {
        {chain(" + a", maxExpressionDepth), MODE_EXPRESSION, 0},
        {chain(" + a", maxExpressionDepth + 1), MODE_EXPRESSION, -1},
        {chain("[0]", maxExpressionDepth + 1), MODE_EXPRESSION, -1},
        {chain(", a", maxExpressionDepth + 1), MODE_EXPRESSION_LIST, -1},
        {chain(" + a", maxExpressionDepth / 2) + " == " + chain(" + a", maxExpressionDepth / 2), MODE_EXPRESSION, 0},
    };
    for (const auto& c : cases) {
        RecordingBuilder builder;
        EXPECT_EQ(runModelParser(c.text.c_str(), builder, true, c.mode, ""), c.result) << c.text.substr(0, 20);
        const bool refused = !builder.errors.empty();
        EXPECT_EQ(refused, c.result != 0);
        if (refused) {
            EXPECT_EQ(builder.errors.back().substr(0, 17), "$memory_exhausted");
        }
    }
}

TEST(ParserLimits, LongListsAreNotDeep)
{
    std::string model;
    for (int i = 0; i < 20000; ++i)
        model += "int x" + std::to_string(i) + ";\n";
    model += "system " + repeat("P, ", 20000) + "P;";
    RecordingBuilder builder;
    EXPECT_EQ(runModelParser(model.c_str(), builder, true, MODE_MODEL, ""), 0);
    EXPECT_TRUE(builder.errors.empty());
}

TEST(ParserEntryPoints, PreludeComesFirstInTheNewSyntax)
{
    const std::string prelude = getModelPrelude();
    EXPECT_EQ(prelude.size(), 1883u);
    EXPECT_EQ(prelude.substr(0, 36), "const int INT8_MIN   =        -128;\n");

    RecordingBuilder builder;
    EXPECT_EQ(runModelParserOnText("int8_t x = INT16_MAX; double d = M_PI; system P;", builder, true), 0);
    EXPECT_TRUE(builder.errors.empty());
    const auto records = linesStartingWith(builder, "add_line_record");
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.front(), "add_line_record(1, 0, 1, \"\")");
    // The prelude starts at position 1 and holds 1883 characters, and one position is skipped
    // between texts, so the model itself starts at 1 + 1883 + 1 = 1885. A change to the prelude's
    // length moves this number along with the size checked above.
    EXPECT_EQ(records.back(), "add_line_record(1885, 0, 1, \"\")");
    const auto calls = join(builder.calls());
    EXPECT_NE(calls.find("expr_nat(-2147483648); decl_var(\"INT32_MIN\", true)"), std::string::npos);
    EXPECT_NE(calls.find("type_name(0, \"int8_t\"); type_duplicate(); expr_identifier(\"INT16_MAX\"); "
                         "decl_var(\"x\", true)"),
              std::string::npos);
    EXPECT_EQ(calls.substr(calls.size() - 6), "done()");
}

TEST(ParserEntryPoints, OldSyntaxHasNoPrelude)
{
    RecordingBuilder builder;
    EXPECT_EQ(runModelParserOnText("int8_t x; system P;", builder, false), 0);
    EXPECT_EQ(linesStartingWith(builder, "add_line_record"), (std::vector<std::string>{"add_line_record(1, 0, 1, \"\")"}));
    // Without the prelude int8_t is no type name, which costs one error, but the parse recovers
    // and returns 0. The result alone does not tell whether a text was correct.
    EXPECT_EQ(builder.errors.size(), 1u);
}

TEST(ParserEntryPoints, StreamsParseLikeTexts)
{
    std::FILE* model = std::tmpfile();
    ASSERT_NE(model, nullptr);
    std::fputs("int x;\nsystem P;\n", model);
    std::rewind(model);
    RecordingBuilder fromFile;
    EXPECT_EQ(runModelParserOnFile(model, fromFile, true), 0);
    std::fclose(model);
    RecordingBuilder fromText;
    EXPECT_EQ(runModelParserOnText("int x;\nsystem P;\n", fromText, true), 0);
    // Comparing whole lines includes the recorded positions, so both entries have to number the
    // same text alike, although one parse follows the other.
    EXPECT_EQ(fromFile.lines, fromText.lines);

    std::FILE* queries = std::tmpfile();
    ASSERT_NE(queries, nullptr);
    RecordingBuilder empty;
    EXPECT_EQ(runPropertyParserOnFile(queries, empty), 0);
    EXPECT_TRUE(empty.calls().empty());
    std::fputs("E<> p\n// comment\nA[] q\n", queries);
    std::rewind(queries);
    RecordingBuilder two;
    EXPECT_EQ(runPropertyParserOnFile(queries, two), 0);
    EXPECT_EQ(join(two.calls()),
              "expr_identifier(\"p\"); expr_unary(EF); property(); expr_identifier(\"q\"); expr_unary(AG); property()");
    std::fclose(queries);
}

TEST(ParserEntryPoints, LargeStreamsGrowTheBuffer)
{
    // A single token longer than the stream buffer forces it to grow.
    const std::string name(40000, 'n');
    std::FILE* queries = std::tmpfile();
    ASSERT_NE(queries, nullptr);
    std::fputs(("\"" + name + "\"\n" + repeat("p\n", 5000)).c_str(), queries);
    std::rewind(queries);
    RecordingBuilder builder;
    EXPECT_EQ(runPropertyParserOnFile(queries, builder), 0);
    std::fclose(queries);
    // The quoted name causes the one error but still ends in a property() call, which with the
    // 5000 lines of p makes 5001.
    EXPECT_EQ(builder.errors.size(), 1u);
    EXPECT_EQ(linesStartingWith(builder, "property").size(), 5001u);
}

TEST(ParserEntryPoints, ModePropertyThroughTheModelEntryUsesModelKeywords)
{
    // deadlock has mask 4 in the keyword table, which the new syntax does not include, so it comes
    // through as a plain identifier even though the mode is for properties.
    const auto outcome = parseModel(MODE_PROPERTY, "E<> deadlock");
    EXPECT_EQ(outcome.calls, "expr_identifier(\"deadlock\"); expr_unary(EF); property()");
}

TEST(ParserEntryPoints, PositionsSkipOneBetweenTexts)
{
    RecordingBuilder builder;
    runModelParser("0123456789", builder, true, MODE_EXPRESSION, "");
    const auto first = linesStartingWith(builder, "add_line_record");
    runModelParser("x", builder, true, MODE_EXPRESSION, "/nta/declaration");
    const auto records = linesStartingWith(builder, "add_line_record");
    ASSERT_EQ(records.size(), 2u);
    // The number starts after the 16 characters of "add_line_record(", and stoul stops at the
    // comma. The first text covers p to p + 9, p + 10 is skipped, and the second starts at p + 11.
    const uint32_t p = std::stoul(first[0].substr(16));
    EXPECT_EQ(records[1], "add_line_record(" + std::to_string(p + 11) + ", 0, 1, \"/nta/declaration\")");
}

TEST(ParserEntryPoints, SyntaxErrorsLieAtTheOffendingPiece)
{
    RecordingBuilder builder;
    runModelParser("int x int y;", builder, true, MODE_DECLARATION, "");
    // The scanner stands at the end of the 12-character text even after the error, so taking 12
    // away gives its start. The second int then lies at offsets 6 to 9, the end not included.
    const uint32_t p = QUILL::documentPosition(scannerState().position) - 12;
    ASSERT_EQ(builder.errors.size(), 1u);
    EXPECT_EQ(builder.errors[0], "$syntax_error: $unexpected T_INT, $expecting ';' $or ',' @" + std::to_string(p + 6) +
                                     "-" + std::to_string(p + 9));

    RecordingBuilder atEnd;
    runModelParser("x >\n", atEnd, true, MODE_GUARD, "");
    const uint32_t q = QUILL::documentPosition(scannerState().position) - 4;
    EXPECT_EQ(atEnd.errors, (std::vector<std::string>{"$syntax_error: $unexpected end of file @" +
                                                      std::to_string(q + 3) + "-" + std::to_string(q + 4)}));

    // An empty text has no piece of its own: the error lies at its start.
    RecordingBuilder empty;
    runModelParser("", empty, true, MODE_GUARD, "");
    const uint32_t r = QUILL::documentPosition(scannerState().position);
    EXPECT_EQ(empty.errors, (std::vector<std::string>{"$syntax_error: $unexpected end of file @" + std::to_string(r) +
                                                      "-" + std::to_string(r)}));
}

// A builder whose callbacks fail in the ways a real builder may.
class FailingBuilder : public RecordingBuilder
{
public:
    void expr_identifier(const char* name) override
    {
        RecordingBuilder::expr_identifier(name);
        if (std::string{name} == "bad")
            throw TypeException{"$Unknown_identifier: bad"};
    }
    void property() override { throw NotSupportedException{"property"}; }
    // The value 7 starts a second parse while the first is still running, which the entry refuses
    // with std::logic_error. The exception leaves before the value is recorded.
    void expr_nat(int32_t value) override
    {
        if (value == 7)
            runModelParser("1", *this, true, MODE_EXPRESSION, "");
        RecordingBuilder::expr_nat(value);
    }
};

TEST(ParserEntryPoints, ModelErrorsFromCallbacksAreReportedAndTheParseGoesOn)
{
    FailingBuilder builder;
    // A TypeException becomes an error at the piece that caused it and the result stays 0.
    // expr_binary(PLUS) is called as well, so a builder that throws for an operand still receives
    // the operator.
    EXPECT_EQ(runModelParser("bad + good", builder, true, MODE_EXPRESSION, ""), 0);
    const uint32_t p = QUILL::documentPosition(scannerState().position) - 10;
    EXPECT_EQ(join(builder.calls()),
              "expr_identifier(\"bad\"); error(\"$Unknown_identifier: bad\"); expr_identifier(\"good\"); "
              "expr_binary(PLUS)");
    EXPECT_EQ(builder.errors, (std::vector<std::string>{"$Unknown_identifier: bad @" + std::to_string(p) + "-" +
                                                        std::to_string(p + 3)}));
}

TEST(ParserEntryPoints, OtherExceptionsEndTheParseAndLeaveTheScannerReady)
{
    FailingBuilder builder;
    // These two exceptions are not turned into errors but reach the caller. The parse of a + b
    // afterwards shows that they leave the scanner neither marked as busy nor holding the rest of
    // its text.
    EXPECT_THROW(runModelParser("system P; query { E<> p }", builder, true, MODE_MODEL, ""), NotSupportedException);
    EXPECT_THROW(runModelParser("7", builder, true, MODE_EXPRESSION, ""), std::logic_error);
    RecordingBuilder next;
    EXPECT_EQ(runModelParser("a + b", next, true, MODE_EXPRESSION, ""), 0);
    EXPECT_EQ(join(next.calls()), "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_binary(PLUS)");
}

TEST(ParserEntryPoints, UnknownModesAreRefused)
{
    RecordingBuilder builder;
    EXPECT_THROW(runModelParser("x", builder, true, static_cast<SyntaxMode>(21), ""), std::out_of_range);
    EXPECT_THROW(runModelParser("x", builder, true, static_cast<SyntaxMode>(-1), ""), std::out_of_range);
}

TEST(ParserMessages, TranslationTable)
{
    // The whole form has to match, case included: up to four alternatives after "expecting" are
    // translated, while five, or a capital S, come back unchanged. The %s places stay in the key
    // in the same order, ready for the token names.
    const std::pair<const char*, const char*> cases[] = {
        {"syntax error", "$syntax_error"},
        {"memory exhausted", "$memory_exhausted"},
        {"syntax error, unexpected %s", "$syntax_error: $unexpected %s"},
        {"syntax error: cannot back up", "$syntax_error: $cannot_back_up"},
        {"syntax error, unexpected %s, expecting %s", "$syntax_error: $unexpected %s, $expecting %s"},
        {"syntax error, unexpected %s, expecting %s or %s", "$syntax_error: $unexpected %s, $expecting %s $or %s"},
        {"syntax error, unexpected %s, expecting %s or %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s"},
        {"syntax error, unexpected %s, expecting %s or %s or %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s $or %s"},
        {"syntax error, unexpected %s, expecting %s or %s or %s or %s or %s",
         "syntax error, unexpected %s, expecting %s or %s or %s or %s or %s"},
        {"Syntax error", "Syntax error"},
    };
    for (const auto& [form, key] : cases)
        EXPECT_STREQ(translateParserMessage(form), key);
}

TEST(ParserMessages, TokenNames)
{
    EXPECT_EQ(tokenName(0), "end of file");
    EXPECT_EQ(tokenName(';'), "';'");
    EXPECT_EQ(tokenName('"'), "invalid token");
    EXPECT_EQ(tokenName('\n'), "'\\n'");
    EXPECT_EQ(tokenName(T_ASSIGNMENT), "T_ASSIGNMENT");
    EXPECT_EQ(tokenName(100000), "invalid token");
}

}  // namespace

namespace {

// The range handed with a callback, as byte offsets into the text: "start-end".
std::string rangeOf(const RecordingBuilder& builder, const std::string& call, int occurrence = 1)
{
    // The first line record gives the position where the text began, which is subtracted from both
    // ends so that the expected ranges do not depend on earlier parses. at(0) throws if nothing
    // was recorded.
    const auto first = linesStartingWith(builder, "add_line_record");
    const long base = std::stol(first.at(0).substr(16));
    std::string range = "(none)";
    for (const auto& line : builder.lines) {
        // Keeps the latest range seen, as a callback belongs to the set_token_range before it.
        // With base 1, "set_token_range(12, 24)" becomes "11-23": 16 skips the name and bracket,
        // and comma + 2 the comma and space.
        if (line.rfind("set_token_range(", 0) == 0) {
            const auto comma = line.find(',');
            range = std::to_string(std::stol(line.substr(16, comma - 16)) - base) + "-" +
                    std::to_string(std::stol(line.substr(comma + 2)) - base);
        } else if (line == call && --occurrence == 0) {
            return range;
        }
    }
    return "(not called)";
}

TEST(ParserRanges, CallsGetTheRangesOfTheirConstructs)
{
    struct Case { SyntaxMode mode; const char* text; const char* call; int occurrence; const char* range; };
    // Ranges are half open: "assert x > 0" covers 11 to 22 and is written 11-23. An empty one,
    // such as 7-7 for OR in "a imply b", lies right after the last piece read, here imply. The
    // second edge names no source, so its range begins at the arrow at 77.
    const Case cases[] = {
        // 0         1         2         3         4
        // 0123456789012345678901234567890123456789012345
        {MODE_DECLARATION, "void f() { assert x > 0; }", "assert_statement()", 1, "11-23"},
        {MODE_DECLARATION, "void f() { assert x > 0; }", "decl_func_begin(\"f\")", 1, "0-6"},
        {MODE_DECLARATION, "void f() { assert x > 0; }", "decl_func_end()", 1, "25-26"},
        {MODE_DECLARATION, "void f() { while (c) s; }", "while_end()", 1, "18-19"},
        {MODE_DECLARATION, "void f() { do s; while (c); }", "do_while_end()", 1, "13-26"},
        {MODE_DECLARATION, "void f() { for (i=0;i<1;i++) s; }", "for_end()", 1, "28-28"},
        {MODE_DECLARATION, "void f() { if (c) s; }", "if_condition()", 1, "15-15"},
        {MODE_DECLARATION, "void f() { { s; } }", "block_end()", 1, "12-15"},
        {MODE_DECLARATION, "int x, y[3];", "type_array_of_size(0)", 1, "8-11"},
        {MODE_DECLARATION, "int x, y[3];", "type_pop()", 1, "0-12"},
        {MODE_EXPRESSION, "a imply b", "expr_unary(NOT)", 1, "0-1"},
        {MODE_EXPRESSION, "a imply b", "expr_binary(OR)", 1, "7-7"},
        {MODE_EXPRESSION, "f(1, 2)", "expr_call_begin()", 1, "0-2"},
        {MODE_EXPRESSION, "x @ p", "expr_binary(FREEZE)", 1, "0-3"},
        {MODE_MODEL, "system A, B;", "process(\"B\")", 1, "10-11"},
        {MODE_MODEL, "system A, B;", "process_list_end()", 1, "0-6"},
        {MODE_PROCESS, "process P() { state s; init s; trans s -> s { guard g; sync c!; assign u; }, -> s { sync d?; assign v; }; }",
         "proc_edge_end(\"s\", \"s\")", 1, "37-73"},
        {MODE_PROCESS, "process P() { state s; init s; trans s -> s { guard g; sync c!; assign u; }, -> s { sync d?; assign v; }; }",
         "proc_edge_end(\"s\", \"s\")", 2, "77-92"},
        {MODE_PROCESS, "process P() { state s; init s; trans s -> s { guard g; sync c!; assign u; }, -> s { sync d?; assign v; }; }",
         "proc_guard()", 1, "52-53"},
        {MODE_PROCESS, "process P() { state s; init s; }", "proc_end()", 1, "13-32"},
        {MODE_GUARD, "x > 1", "proc_guard()", 1, "0-5"},
    };
    for (const auto& c : cases) {
        RecordingBuilder builder;
        runModelParser(c.text, builder, true, c.mode, "");
        EXPECT_EQ(rangeOf(builder, c.call, c.occurrence), c.range) << c.text << " / " << c.call;
    }
}

TEST(ParserRanges, QueryCallsGetTheRangesOfTheirConstructs)
{
    struct Case { const char* text; const char* call; const char* range; };
    // Some calls stand for values the query leaves out, and their range is a nearby piece: in the
    // first text expr_true() gets the closing bracket at 13, and expr_nat(-1) the opening one at
    // 2. property() covers "E<> p" without the under part.
    const Case cases[] = {
        // 0         1         2         3
        // 0123456789012345678901234567890
        {"Pr[<=10](<> p)", "expr_true()", "13-14"},
        {"Pr[<=10](<> p)", "expr_nat(-1)", "2-3"},
        {"maxPr [<=9] : <> g", "expr_true()", "11-11"},
        {"strategy S = control: A<> g", "strategy_declaration(\"S\")", "0-12"},
        {"strategy S = control: A<> g", "expr_unary(CONTROL)", "13-27"},
        {"E<> p under S", "property()", "0-5"},
    };
    for (const auto& c : cases) {
        RecordingBuilder builder;
        runPropertyParserOnText(c.text, builder, "");
        EXPECT_EQ(rangeOf(builder, c.call), c.range) << c.text << " / " << c.call;
    }
}

}  // namespace
