/*
 * Checks the exact text printed for a model's errors and warnings, from the wording of a message
 * to the source lines shown beneath it. The helpers renderMessage, excerptOf and sourceLineExcerpt
 * are tried alone on tables of input and output. Diagnostics runs over documents whose errors
 * makeError builds by hand, and over documents loaded from scratch files, so that there the
 * positions come from the loader itself.
 */
#include "verifier/diagnostics.h"

#include "model/document/document.h"
#include "model/parser/model_loading.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// A key starts at a dollar sign wherever it stands: in "a_b $c_d\te_f" only c_d is rewritten, and
// the tab ends it. A full stop is added unless the text already ends in one, in "!" or in "?". An
// empty result gets none, so "" and "$" both render as nothing.
TEST(RenderMessage, KeysBecomeWordsAndSentencesEnd)
{
    struct Case { const char* message; const char* rendered; };
    const Case cases[] = {
        {"$Property_must_be_a_valid_formula", "Property must be a valid formula."},
        {"Done!", "Done!"},
        {"Why?", "Why?"},
        {"Already.", "Already."},
        {"", ""},
        // A key ends at a colon or a blank; what follows keeps its underscores.
        {"$No_such_scenario: my_chart", "No such scenario: my_chart."},
        {"$Unknown_identifier x_1", "Unknown identifier x_1."},
        {"syntax error: unexpected $end", "syntax error: unexpected end."},
        {"a_b $c_d\te_f", "a_b c d\te_f."},
        {"$", ""},
        // A key with words of its own.
        {"$Modelchecking_zone_unstable_strategy_unsupported",
         "A symbolic query runs only under a strategy that reads no clock, and this learned strategy has clocks "
         "among its features (learned without feature lists, it has every clock): learn it with features that "
         "name no clock, as in {P.location} -> {}."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renderMessage(c.message), c.rendered) << c.message;
}

TEST(Excerpt, ThirtyCharactersFromTheStartOrTheWholeText)
{
    // The first line with its newline takes offsets 0 to 14, undefined_name starts at 28, the last
    // newline is at 56 and the length is 57. From 28 on only 29 characters remain.
    const std::string text = "int first = 1;\nint second = undefined_name + other_name;\n";
    // An index equal to the length, or inText being false, selects the whole text without dots.
    struct Case { std::size_t index; bool inText; std::string expected; };
    const Case cases[] = {
        {0, true, "int first = 1;\nint second = un..."},
        {28, true, "undefined_name + other_name;\n..."},
        // Fewer than 30 characters left: what is left, still with the dots.
        {56, true, "\n..."},
        {57, true, text},
        {3, false, text},
    };
    for (const Case& c : cases)
        EXPECT_EQ(excerptOf(text, c.index, c.inText), c.expected) << c.index;
}

// An empty path prints as two adjacent colons, as in "m.xml::1:".
QUILL::error_t makeError(const char* path, uint32_t line, const char* message, const char* context = "")
{
    QUILL::error_t error;
    error.start.path = std::make_shared<std::string>(path);
    error.start.line = line;
    error.message = message;
    error.context = context;
    return error;
}

TEST(Diagnostics, ErrorsFirstAndAloneWarningsOnceWhenShown)
{
    QUILL::Document document;
    document.errors = {makeError("/nta/declaration", 3, "$Unknown_identifier: y"), makeError("", 1, "bad")};
    document.warnings = {makeError("/nta/system", 1, "w1"), makeError("/nta/system", 2, "w2"),
                         makeError("", 7, "w3")};
    std::ostringstream out;
    Diagnostics diagnostics{"m.xml", false, out};
    // Errors take precedence: although warnings are asked for, only the two errors are printed,
    // and the three warnings stay in the document for a later report.
    EXPECT_TRUE(diagnostics.report(document, true));
    EXPECT_EQ(out.str(), "m.xml:/nta/declaration:3: [error] Unknown identifier: y.\n"
                         "m.xml::1: [error] bad.\n");
    EXPECT_EQ(document.warnings.size(), 3u);

    document.errors.clear();
    out.str("");
    EXPECT_FALSE(diagnostics.report(document, false));
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(document.warnings.size(), 3u) << "suppressed warnings stay";

    // Showing warnings also removes them from the document, which is why the same call a second
    // time prints nothing.
    EXPECT_FALSE(diagnostics.report(document, true));
    EXPECT_EQ(out.str(), "m.xml:/nta/system:1: [warning] w1.\n"
                         "m.xml:/nta/system:2: [warning] w2.\n"
                         "m.xml::7: [warning] w3.\n");
    EXPECT_TRUE(document.warnings.empty());
    out.str("");
    EXPECT_FALSE(diagnostics.report(document, true));
    EXPECT_EQ(out.str(), "");
}

TEST(Diagnostics, ContextLineOnATerminalOnly)
{
    const QUILL::error_t error = makeError("/nta/declaration", 2, "oops", "x = y + 1");
    std::ostringstream plain, terminal;
    Diagnostics{"m.xml", false, plain}.printPositionedMessage(error, "error");
    Diagnostics{"m.xml", true, terminal}.printPositionedMessage(error, "warning");
    EXPECT_EQ(plain.str(), "m.xml:/nta/declaration:2: [error] oops.\n");
    EXPECT_EQ(terminal.str(), "m.xml:/nta/declaration:2: [warning] oops.\nx = y + 1\n");
}

TEST(Diagnostics, ProcessEndsAfterAllErrors)
{
    QUILL::Document document;
    document.errors = {makeError("", 1, "one"), makeError("", 2, "two")};
    // The lambda keeps the commas of the braced initialiser away from the EXPECT_EXIT macro, which
    // would take them as argument separators.
    const auto print = [&document] {
        Diagnostics diagnostics{"m.xta", false, std::cerr};
        diagnostics.printDiagnostics(document, true);
    };
    // The call ends the process, so it runs in a child whose standard error is matched against a
    // regular expression, hence std::cerr above and the escaped brackets here.
    EXPECT_EXIT(print(), testing::ExitedWithCode(1), "m.xta::1: \\[error\\] one.\nm.xta::2: \\[error\\] two.\n");
}

/// A model file in a scratch folder, removed at the end.
class ModelFile
{
public:
    // The process id keeps test processes that run at the same time apart; within one process, two
    // live objects need different names.
    ModelFile(const std::string& name, const std::string& text):
        path{std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-" + name)}
    {
        std::ofstream{path} << text;
    }
    // Each object owns its file, so pass it by reference: destroying a copy would delete the file
    // while the original is still in use.
    ~ModelFile() { std::filesystem::remove(path); }
    std::string name() const { return path.string(); }

private:
    std::filesystem::path path;
};

// The declaration is inserted as it stands, so a caller must already have escaped characters such
// as "<" and "&".
std::string xmlModel(const std::string& declaration)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>" + declaration +
           "</declaration>\n<template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template>\n"
           "<system>system P;</system>\n</nta>\n";
}

/// The excerpt printed for the first error of the model.
std::string firstExcerpt(const ModelFile& model)
{
    QUILL::Document document;
    // Errors in the model do not make the load fail: it returns 0 and leaves them in the document.
    // EXPECT is used because the ASSERT macros need a function returning void; the early return
    // then keeps front() off an empty list.
    EXPECT_EQ(loadModelFromXmlFile(model.name().c_str(), &document, true, {}), 0);
    EXPECT_FALSE(document.errors.empty());
    if (document.errors.empty())
        return {};
    std::ostringstream out;
    Diagnostics diagnostics{model.name(), true, out};
    diagnostics.printPositionedMessage(document.errors.front(), "error");
    const std::string text = out.str();
    const std::string::size_type header = text.find('\n');
    return header == std::string::npos ? std::string{} : text.substr(header + 1);
}

TEST(Diagnostics, ExcerptStartsAtTheErrorWithinItsElement)
{
    // The declaration is not the document's first text, and the second error
    // case starts at the element's first character.
    const ModelFile later{"later.xml", xmlModel("int first = 1;\nint second = undefined_name + 1;")};
    // The excerpt stops where the declaration's text ends, before the closing tag: 19 characters
    // are left here, fewer than 30, and the dots still follow.
    EXPECT_EQ(firstExcerpt(later), "undefined_name + 1;...\n");
    const ModelFile first{"first.xml", xmlModel("1 + 2;\nint x;")};
    EXPECT_EQ(firstExcerpt(first), "1 + 2;\nint x;...\n");
    const ModelFile syntax{"syntax.xml", xmlModel("int x = 1;\nint y = ;")};
    EXPECT_EQ(firstExcerpt(syntax), ";...\n");
}

TEST(Excerpt, MarksUnderTheErrorsCharactersOfItsLine)
{
    // Columns count from zero: nosuch starts at 8 and is 6 long, giving eight blanks and six
    // marks. In "A[] x", 5 characters long, a range of 9 from column 2 is cut to 3 marks.
    struct Case { const char* line; std::size_t column, length; const char* expected; };
    const Case cases[] = {
        {"int v = nosuch + 1;", 8, 6, "int v = nosuch + 1;\n        ^^^^^^\n"},
        // A range past the line's end stops there; an empty range gets one mark.
        {"A[] x +", 7, 5, "A[] x +\n       ^\n"},
        {"A[] x", 2, 9, "A[] x\n  ^^^\n"},
        {"E<> P.a", 0, 0, "E<> P.a\n^\n"},
        // Tabs in front of the error keep their width.
        {"\tint v = w;", 9, 1, "\tint v = w;\n\t        ^\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sourceLineExcerpt(c.line, c.column, c.length), c.expected) << c.line;
}

TEST(Diagnostics, TextFilesShowTheErrorsLineWithMarks)
{
    // A type error carries the type checker's context, which is no excerpt.
    const ModelFile model{"marks.xta", "clock x;\n\nint v = nosuch + 1;\nprocess P() { state a; init a; }\nsystem P;\n"};
    std::FILE* file = std::fopen(model.name().c_str(), "r");
    ASSERT_NE(file, nullptr);
    QUILL::Document document;
    loadModelFromTextFile(file, &document, true);
    std::fclose(file);
    ASSERT_FALSE(document.errors.empty());
    std::ostringstream out;
    // The excerpt is read from the model file by name, so the scratch file must still exist at
    // this point.
    Diagnostics{model.name(), true, out}.printPositionedMessage(document.errors.front(), "error");
    EXPECT_EQ(out.str(), model.name() + "::3: [error] Unknown identifier: nosuch.\n"
                                        "int v = nosuch + 1;\n        ^^^^^^\n");
    std::ostringstream plain;
    Diagnostics{model.name(), false, plain}.printPositionedMessage(document.errors.front(), "error");
    EXPECT_EQ(plain.str(), model.name() + "::3: [error] Unknown identifier: nosuch.\n");
    // Standard input cannot be read back.
    std::ostringstream input;
    Diagnostics{"-", true, input}.printPositionedMessage(document.errors.front(), "error");
    EXPECT_EQ(input.str(), "-::3: [error] Unknown identifier: nosuch.\n");
}

TEST(Diagnostics, NoExcerptWithoutAReadableModelFile)
{
    std::ostringstream out;
    // With neither a readable file nor a context in the error, the header line stands alone,
    // without an empty second line.
    Diagnostics diagnostics{"/nonexistent/model.xml", true, out};
    diagnostics.printPositionedMessage(makeError("/nta/declaration", 1, "oops"), "error");
    EXPECT_EQ(out.str(), "/nonexistent/model.xml:/nta/declaration:1: [error] oops.\n");
}

}  // namespace
