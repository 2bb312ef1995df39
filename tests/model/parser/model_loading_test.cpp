// The textual loading entries: whole models into documents, with their
// errors and warnings at their positions.

#include "document_builder_fixture.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

using namespace document_builder_test;

std::string readFile(const std::string& name)
{
    std::ifstream in{std::string{ZORVEL_SOURCE_DIR} + "/tests/model/parser/data/" + name};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The reading's messages with their places (a type check's are left out).
std::vector<std::string> loadingErrors(const std::vector<QUILL::error_t>& list)
{
    std::vector<std::string> result;
    for (const QUILL::error_t& e : list)
        if (e.context != "(typechecking)")
            result.push_back(e.str());
    return result;
}

TEST(ModelLoading, AModelOfEveryConstructLoadsIntoItsGoldenText)
{
    Document document;
    ASSERT_TRUE(load(document, readFile("models/full.xta"))) << loadingErrors(document.errors).front();
    EXPECT_EQ(dump(document), readFile("models/full.golden"));
    EXPECT_TRUE(document.warnings.empty());
}

TEST(ModelLoading, TheOldSyntaxLoadsWithoutThePrelude)
{
    Document document;
    ASSERT_TRUE(load(document, readFile("models/old.ta"), false));
    EXPECT_EQ(dump(document, false),
              "var const int N = 3\n"
              "var int x\n"
              "var int y\n"
              "var clock t\n"
              "var chan c\n"
              "template P(int &a, int &b, const int K)\n"
              "  location s {t < 5 && x < 3}\n"
              "  location w committed\n"
              "  init s\n"
              "  edge 0 s -> w guard t > 1 && y < 2 sync c! assign t = 0, x = K prob 1\n"
              "  edge 1 s -> s guard 1 sync (empty) assign 1 prob 1\n"
              "instance P1 of P: a = x, b = y, K = 2\n"
              "process P1 level 0\n");
}

/// What reading a scope's printed declarations back must keep: every
/// variable's name, type tree and initialiser, every type definition, and
/// every function's text apart from its layout.
std::string withoutLayout(std::string text)
{
    std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
    return text;
}

std::string declarationTrees(const declarations_t& declarations)
{
    std::ostringstream os;
    // Constants are written ahead of the variables.
    for (const bool constants : {true, false})
        for (const variable_t& variable : declarations.variables)
            if ((variable.symbol.get_type().get_kind() == CONSTANT) == constants)
                os << variable.symbol.get_name() << ' ' << variable.symbol.get_type() << " = "
                   << text_form::text(variable.initialiser) << '\n';
    for (const symbol_t& symbol : declarations.frame)
        if (symbol.get_type().get_kind() == TYPEDEF)
            os << symbol.get_type() << '\n';
    for (const function_t& function : declarations.functions)
        os << withoutLayout(function.str()) << '\n';
    return os.str();
}

/// The document's declarations as model text: the globals, each template's
/// parameters and declarations (with a location of its own), the channel priorities.
std::string declarationText(const Document& document)
{
    std::string text = document.globals.str();
    for (const template_t& templ : document.templates)
        text += "process " + templ.symbol.get_name() + "(" + templ.parameters_str() + ") {\n" +
                static_cast<const declarations_t&>(templ).str() + "state l0; init l0; }\n";
    for (const chan_priority_t& priority : document.chan_priorities)
        text += priority.str() + ";\n";
    return text;
}

// The declarations text is model text: read again, it makes the same declarations.
TEST(ModelLoading, PrintedDeclarationsReadBackToTheSameDeclarations)
{
    for (const auto& [name, newSyntax] : {std::pair{"models/full.xta", true}, std::pair{"models/old.ta", false},
                                          std::pair{"models/declarations.xta", true}, std::pair{"corpus/gate.xta", true},
                                          std::pair{"corpus/warnings.xta", true}}) {
        SCOPED_TRACE(name);
        Document original;
        ASSERT_TRUE(load(original, readFile(name), newSyntax)) << loadingErrors(original.errors).front();
        const std::string text = declarationText(original);
        // The printed globals hold the prelude's declarations already.
        Document reread;
        Builder builder{reread};
        runModelParser(text.c_str(), builder, true, MODE_DECLARATION, "");
        EXPECT_EQ(loadingErrors(reread.errors), std::vector<std::string>{}) << text;
        EXPECT_EQ(declarationTrees(reread.globals), declarationTrees(original.globals));
        ASSERT_EQ(reread.templates.size(), original.templates.size());
        for (auto r = reread.templates.begin(), o = original.templates.begin(); o != original.templates.end(); ++r, ++o) {
            EXPECT_EQ(r->parameters.str(), o->parameters.str());
            EXPECT_EQ(declarationTrees(*r), declarationTrees(*o));
        }
        EXPECT_EQ(withoutLayout(declarationText(reread)), withoutLayout(text));
    }
}

TEST(ModelLoading, AFileLoadsLikeTheSameText)
{
    const std::string text = readFile("models/full.xta");
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::rewind(file);
    Document fromFile;
    EXPECT_TRUE(loadModelFromTextFile(file, &fromFile, true));
    std::fclose(file);
    Document fromText;
    load(fromText, text);
    EXPECT_EQ(dump(fromFile), dump(fromText));

    // A byte-order mark of UTF-8 before the text is not part of it: the
    // positions of what follows are those of the text alone.
    std::FILE* marked = std::tmpfile();
    ASSERT_NE(marked, nullptr);
    std::fputs(("\xEF\xBB\xBF" + text).c_str(), marked);
    std::rewind(marked);
    Document fromMarked;
    EXPECT_TRUE(loadModelFromTextFile(marked, &fromMarked, true));
    std::fclose(marked);
    EXPECT_EQ(dump(fromMarked), dump(fromText));

    // No stream is a caller's mistake, not a model to read.
    Document none;
    EXPECT_THROW(loadModelFromTextFile(nullptr, &none, true), std::invalid_argument);
    EXPECT_TRUE(none.errors.empty());
}

TEST(ModelLoading, ErrorsMakeTheLoadFailAndKeepTheirPositions)
{
    const struct
    {
        const char* model;
        bool result;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
    } cases[] = {
        {"int x int y;\nprocess P() { state s; init s; } system P;", false,
         {"$syntax_error: $unexpected T_INT, $expecting ';' $or ',' at line 1 column 6 to line 1 column 9"},
         {}},
        {"int x;\nprocess P() { state s; init t; }\nsystem P;", false,
         {"$Location_expected at line 2 column 23 to line 2 column 30"},
         {}},
        {"int i;\nprocess P() { state s; init s; trans s -> s { select i : int[0,1]; }; }\nsystem P;", true, {},
         {"i $shadows_a_variable at line 2 column 53 to line 2 column 65"}},
        {"process P() { state s; init s; }\nsystem P, X;", false,
         {"$No_such_process: X at line 2 column 10 to line 2 column 11"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        Document document;
        EXPECT_EQ(load(document, c.model), c.result);
        EXPECT_EQ(loadingErrors(document.errors), c.errors);
        EXPECT_EQ(loadingErrors(document.warnings), c.warnings);
    }
}

TEST(ModelLoading, QueriesInAModelTextAreNotSupported)
{
    Document document;
    EXPECT_THROW(load(document, "process P() { state s; init s; } system P; query { E<> true }"),
                 NotSupportedException);
}

// Whatever a cut-off model holds, reading it reports errors and never fails otherwise.
TEST(ModelLoading, EveryPrefixOfAModelLoadsWithoutFailing)
{
    for (const auto& [name, newSyntax] : {std::pair{"models/full.xta", true}, std::pair{"models/old.ta", false}}) {
        const std::string text = readFile(name);
        for (size_t length = 0; length < text.size(); ++length) {
            Document document;
            const std::string prefix = text.substr(0, length);
            EXPECT_NO_THROW(load(document, prefix, newSyntax)) << name << " cut at " << length;
        }
    }
}

}  // namespace
