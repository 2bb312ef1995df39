// Inputs found by fuzzing the loading entries: each loads with positioned
// errors (or cleanly) instead of crashing, hanging or throwing.

#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "model/parser/property_builder.h"
#include "model/parser/xml_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QUILL;

std::vector<std::string> errorTexts(const std::vector<QUILL::error_t>& list)
{
    std::vector<std::string> result;
    for (const QUILL::error_t& e : list)
        result.push_back(e.str());
    return result;
}

/// The errors a query text adds to the document.
std::vector<std::string> queryErrors(Document& document, const std::string& text)
{
    const size_t before = document.errors.size();
    auto builder = std::make_shared<PropertyBuilder>(document);
    builder->parseText(text, "", {});
    return errorTexts({document.errors.begin() + static_cast<std::ptrdiff_t>(before), document.errors.end()});
}

constexpr const char* processSet = "process P(const int[0,1] k) { state s; init s; }\nsystem P;\n";

// An operator over a process set keeps its type but names no process: calling
// it is refused where it stands.
TEST(HostileInput, CallingAnOperatorOverAProcessSetIsRefused)
{
    const struct
    {
        const char* query;
        const char* error;
    } queries[] = {
        {"P'(0)", "$Function_expected at line 1 column 0 to line 1 column 5"},
        {"(-P)(0)", "$Function_expected at line 1 column 0 to line 1 column 7"},
        {"(!P)(0)", "$Function_expected at line 1 column 0 to line 1 column 7"},
        {"E<> (-P)(0).s", "$Function_expected at line 1 column 4 to line 1 column 11"},
    };
    for (const auto& c : queries) {
        SCOPED_TRACE(c.query);
        Document document;
        ASSERT_TRUE(loadModelFromText(processSet, &document, true));
        EXPECT_EQ(queryErrors(document, c.query), std::vector<std::string>{c.error});
    }

    // The arguments of a call that a syntax error cut short.
    Document cut;
    ASSERT_TRUE(loadModelFromText(processSet, &cut, true));
    EXPECT_EQ(queryErrors(cut, "P(-P>)"), (std::vector<std::string>{
                                              "$syntax_error: $unexpected ')' at line 1 column 5 to line 1 column 6",
                                              "$Function_expected at line 1 column 0 to line 1 column 6",
                                          }));

    // The same calls in the sections of a model text.
    const struct
    {
        std::string model;
        const char* error;
    } sections[] = {
        {std::string{processSet} + "progress { (-P)(0).s; }", "$Function_expected at line 3 column 11 to line 3 column 18"},
        {std::string{processSet} + "gantt { g: (-P)(0).s -> 1; }",
         "$Function_expected at line 3 column 11 to line 3 column 18"},
    };
    for (const auto& c : sections) {
        SCOPED_TRACE(c.model);
        Document document;
        EXPECT_FALSE(loadModelFromText(c.model.c_str(), &document, true));
        EXPECT_EQ(errorTexts(document.errors), std::vector<std::string>{c.error});
    }

    // A query section is read as far as its formula before it is refused as
    // unsupported in a model text.
    Document query;
    const std::string withQuery = std::string{processSet} + "query { (-P)(0) }";
    EXPECT_THROW(loadModelFromText(withQuery.c_str(), &query, true), NotSupportedException);
    EXPECT_EQ(errorTexts(query.errors),
              std::vector<std::string>{"$Function_expected at line 3 column 8 to line 3 column 15"});

    // A query stored in an XML model, parsed at its element's path.
    const char* xml = "<nta><declaration/><template><name>P</name><parameter>const int[0,1] k</parameter>"
                      "<location id=\"a\"/><init ref=\"a\"/></template><system>system P;</system>"
                      "<queries><query><formula>(-P)(0)</formula></query></queries></nta>";
    Document stored;
    ASSERT_EQ(loadModelFromXmlText(xml, &stored, true, {}), 0);
    ASSERT_TRUE(stored.errors.empty()) << errorTexts(stored.errors).front();
    ASSERT_EQ(stored.queries.size(), 1u);
    const size_t before = stored.errors.size();
    auto builder = std::make_shared<PropertyBuilder>(stored);
    builder->parseText(stored.queries[0].formula, stored.queries[0].location, {});
    const std::vector<std::string> errors = errorTexts(stored.errors);
    EXPECT_EQ(std::vector<std::string>(errors.begin() + static_cast<std::ptrdiff_t>(before), errors.end()),
              std::vector<std::string>{
                  "$Function_expected in /nta/queries/query[1]/formula at line 1 column 0 to line 1 column 7"});
}

// The freeze operator prints in parentheses where a message quotes it.
TEST(HostileInput, AFreezeInsideAMessageIsPrinted)
{
    Document model;
    EXPECT_FALSE(loadModelFromText("int i = (i=i@i).a;\nprocess P() { state s; init s; }\nsystem P;", &model, true));
    EXPECT_EQ(errorTexts(model.errors), (std::vector<std::string>{
                                          "$Unknown_identifier: i at line 1 column 9 to line 1 column 10",
                                          "$Unknown_identifier: i at line 1 column 11 to line 1 column 12",
                                          "$Unknown_identifier: i at line 1 column 13 to line 1 column 14",
                                      }));

    const char* declared = "int i; clock x;\nprocess P() { state s; init s; }\nsystem P;";
    Document query;
    ASSERT_TRUE(loadModelFromText(declared, &query, true));
    EXPECT_EQ(queryErrors(query, "E<> (i=x@i).a"),
              (std::vector<std::string>{"i = (x @ i) $is_not_a_structure at line 1 column 4 to line 1 column 13",
                                        "$Incompatible_types at line 1 column 5 to line 1 column 10"}));

    Document expression;
    ASSERT_TRUE(loadModelFromText(declared, &expression, true));
    parseSingleExpression("(i=i@i).a", &expression, true);
    EXPECT_EQ(errorTexts(expression.errors),
              std::vector<std::string>{"i = (i @ i) $is_not_a_structure at line 1 column 0 to line 1 column 9"});
}

// After an unknown name or a refused call, what is built on it reports nothing more.
TEST(HostileInput, AnErrorIsNotEchoedByWhatIsBuiltOnIt)
{
    const struct
    {
        const char* query;
        const char* error;
    } cases[] = {
        {"E<> y.a", "$Unknown_identifier: y at line 1 column 4 to line 1 column 5"},
        {"E<> y.a.b", "$Unknown_identifier: y at line 1 column 4 to line 1 column 5"},
        {"E<> (y + 1).a", "$Unknown_identifier: y at line 1 column 5 to line 1 column 6"},
        {"E<> y(1).s", "$Unknown_identifier: y at line 1 column 4 to line 1 column 5"},
        {"E<> y(1)(2)", "$Unknown_identifier: y at line 1 column 4 to line 1 column 5"},
        {"E<> (-P)(0).s", "$Function_expected at line 1 column 4 to line 1 column 11"},
        {"E<> 1(0).s", "$Function_expected at line 1 column 4 to line 1 column 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        Document document;
        ASSERT_TRUE(loadModelFromText(processSet, &document, true));
        EXPECT_EQ(queryErrors(document, c.query), std::vector<std::string>{c.error});
    }

    // Errors of their own are still reported.
    Document document;
    ASSERT_TRUE(loadModelFromText("int i;\nprocess P() { state s; init s; }\nsystem P;", &document, true));
    EXPECT_EQ(queryErrors(document, "E<> y + i.a"),
              (std::vector<std::string>{"$Unknown_identifier: y at line 1 column 4 to line 1 column 5",
                                        "i $is_not_a_structure at line 1 column 8 to line 1 column 11"}));
}

// Line breaks inside a string literal count as lines.
TEST(HostileInput, AStringLiteralSpanningLinesKeepsLaterLines)
{
    Document document;
    EXPECT_FALSE(loadModelFromText("const int[0,1] a = 1;\ntypedef int t;\nint s = \"one\ntwo\r\nthree\";\n"
                                   "int x;\nint y = z;\nsystem P;",
                                   &document, true));
    const std::vector<std::string> errors = errorTexts(document.errors);
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[errors.size() - 2], "$Unknown_identifier: z at line 7 column 8 to line 7 column 9");
    EXPECT_EQ(errors.back(), "$No_such_process: P at line 8 column 7 to line 8 column 8");
}

// A NUL inside a query text is an unknown symbol at its place, like one in a
// model file, whether the text comes as a string or as a stream.
TEST(HostileInput, ANulInAQueryTextIsAnError)
{
    const std::string text{"E<> i == 1\nE<> i == 2\0\nE<> i == 3\n", 32};
    const std::vector<std::string> expected{
        "$Unknown_symbol at line 2 column 10 to line 2 column 11",
        "$syntax_error: $unexpected T_ERROR, $expecting end of file at line 2 column 10 to line 2 column 11",
    };
    const char* model = "int i;\nprocess P() { state s; init s; }\nsystem P;";
    {
        Document document;
        ASSERT_TRUE(loadModelFromText(model, &document, true));
        auto builder = std::make_shared<PropertyBuilder>(document);
        builder->parseText(text, "", {});
        EXPECT_EQ(errorTexts(document.errors), expected);
        EXPECT_EQ(builder->properties().size(), 1u);
    }
    {
        Document document;
        ASSERT_TRUE(loadModelFromText(model, &document, true));
        auto builder = std::make_shared<PropertyBuilder>(document);
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::rewind(file);
        builder->parseFile(file);
        std::fclose(file);
        EXPECT_EQ(errorTexts(document.errors), expected);
        EXPECT_EQ(builder->properties().size(), 1u);
    }
}

// A stream is read through stdio: one without a descriptor reads like a file.
TEST(HostileInput, AStreamWithoutADescriptorIsRead)
{
    std::string text = "int i;\nprocess P() { state s; init s; }\nsystem P;";
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(file, nullptr);
    Document document;
    EXPECT_TRUE(loadModelFromTextFile(file, &document, true));
    std::fclose(file);
    EXPECT_EQ(document.templates.size(), 1u);

    // What the caller has read already is not read again.
    std::string queries = "skipped\nE<> i == 1\n";
    std::FILE* rest = fmemopen(queries.data(), queries.size(), "r");
    ASSERT_NE(rest, nullptr);
    char line[16];
    ASSERT_NE(std::fgets(line, sizeof line, rest), nullptr);
    auto builder = std::make_shared<PropertyBuilder>(document);
    EXPECT_EQ(builder->parseFile(rest), 0);
    std::fclose(rest);
    ASSERT_EQ(builder->properties().size(), 1u);
    EXPECT_EQ(builder->properties()[0].expression.str(), "E<> i == 1");
}

// Each document keeps its own position space: loading another one between two
// parses for the first does not move its positions back.
TEST(HostileInput, PositionsGrowWithinEachDocument)
{
    std::string big = "int i;\n";
    for (int n = 0; n < 200; ++n)
        big += "int v" + std::to_string(n) + " = " + std::to_string(n) + ";\n";
    big += "process P() { state s; init s; }\nsystem P;\n";
    Document first;
    ASSERT_TRUE(loadModelFromText(big.c_str(), &first, true));
    auto builder = std::make_shared<PropertyBuilder>(first);

    Document second;
    ASSERT_TRUE(loadModelFromText("int j;\nprocess Q() { state s; init s; }\nsystem Q;", &second, true));

    const uint32_t reach = first.positions.reach();
    builder->parseText("E<> i == 2\nE<> zz", "", {});
    EXPECT_EQ(errorTexts(first.errors),
              std::vector<std::string>{"$Unknown_identifier: zz at line 2 column 4 to line 2 column 6"});
    ASSERT_EQ(builder->properties().size(), 1u);
    EXPECT_GT(builder->properties()[0].expression.get_position().start, reach);

    // The second document goes on in its own space too.
    EXPECT_LT(second.positions.reach(), reach);
    EXPECT_FALSE(parseSingleExpression("j + 1", &second, true).empty());
    Document third;
    ASSERT_EQ(loadModelFromXmlText("<nta><declaration>int k;</declaration><template><name>R</name>"
                                     "<location id=\"a\"/><init ref=\"a\"/></template><system>system R;</system></nta>",
                                     &third, true, {}),
                0);
    parseSingleExpression("zz", &first, true);
    EXPECT_EQ(first.errors.size(), 2u);
    EXPECT_EQ(first.errors.back().str(), "$Unknown_identifier: zz at line 1 column 0 to line 1 column 2");
}

}  // namespace

namespace {

/// Nested entities that would expand a 1 KB document to gigabytes.
std::string billionLaughs()
{
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE nta [\n <!ENTITY l0 \"ha\">\n";
    for (int level = 1; level <= 10; ++level)
        xml += " <!ENTITY l" + std::to_string(level) + " \"" + [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k)
                refs += "&l" + std::to_string(level - 1) + ";";
            return refs;
        }() + "\">\n";
    xml += "]>\n<nta><template><name>P</name><location id=\"&l10;\"/><init ref=\"a\"/></template>"
           "<system>system P;</system></nta>";
    return xml;
}

/// The errors of loading the document as a text and, when it holds no NUL, as
/// a file (which must agree).
std::vector<std::string> xmlErrors(const std::string& xml)
{
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    std::fwrite(xml.data(), 1, xml.size(), file);
    std::fflush(file);
    std::rewind(file);
    Document fromDescriptor;
    EXPECT_EQ(loadModelFromXmlDescriptor(fileno(file), &fromDescriptor, true, {}), 0);
    std::fclose(file);
    const std::vector<std::string> errors = errorTexts(fromDescriptor.errors);
    if (xml.find('\0') == std::string::npos) {
        Document fromText;
        EXPECT_EQ(loadModelFromXmlText(xml.c_str(), &fromText, true, {}), 0);
        EXPECT_EQ(errorTexts(fromText.errors), errors);
    }
    return errors;
}

// Model files never declare entities: a document that does is refused at the
// declaration, before anything is expanded.
TEST(HostileInput, EntityDeclarationsAreRefused)
{
    const std::string laughs = billionLaughs();
    EXPECT_EQ(xmlErrors(laughs),
              std::vector<std::string>{"$Entity_declarations_are_not_allowed at line 3 column 1 to line 3 column 2"});

    static constexpr char wide[] = "\xff\xfe<\0!\0D\0O\0C\0T\0Y\0P\0E\0 \0n\0 \0[\0<\0!\0E\0N\0T\0I\0T\0Y\0";
    const struct
    {
        std::string xml;
        std::vector<std::string> errors;
    } cases[] = {
        // Parameter entities, and a declaration after others in the subset.
        {"<!DOCTYPE nta [<!ELEMENT nta ANY>\n<!ENTITY % p \"x\">]><nta/>",
         {"$Entity_declarations_are_not_allowed at line 2 column 0 to line 2 column 1"}},
        // A UTF-16 document with its byte-order mark is checked as the text
        // it holds; without the mark, and in EBCDIC, these checks could not
        // read the same text.
        {std::string{wide, sizeof wide - 1},
         {"$Entity_declarations_are_not_allowed at line 1 column 13 to line 1 column 14"}},
        {std::string{wide + 2, sizeof wide - 3},
         {"$Unsupported_encoding at line 1 column 1 to line 1 column 2"}},
        {"\x4c\x6f\xa7\x94\x40", {"$Unsupported_encoding at line 1 column 3 to line 1 column 4"}},
        // A comment in the prolog and texts in the body may say anything.
        {"<!-- <!ENTITY x 'y'> --><nta><declaration><![CDATA[// <!ENTITY]]></declaration>"
         "<template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template><system>system P;</system></nta>",
         {}},
        {"<!DOCTYPE nta><nta><template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template>"
         "<system>system P;</system></nta>",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(xmlErrors(c.xml), c.errors);
    }
}

}  // namespace

namespace {

constexpr const char* smallTemplate =
    "<template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template><system>system P;</system></nta>";

// Markup that libxml2 would rescan for every block while it grows is refused
// once it is longer than any model file needs; texts of any length are read.
TEST(HostileInput, OverlongMarkupIsRefusedAndLongTextsAreRead)
{
    const std::string filler(XmlFilter::maxMarkup, 'a');
    const struct
    {
        std::string xml;
        std::vector<std::string> errors;
    } cases[] = {
        {"<nta>\n  <template><name>P</name><location id=\"" + filler + "\"/>",
         {"$XML_markup_is_too_long._Limit_length_is_1000000. at line 2 column 26 to line 2 column 27"}},
        {"<nta><!-- " + filler + " -->" + smallTemplate,
         {"$XML_markup_is_too_long._Limit_length_is_1000000. at line 1 column 5 to line 1 column 6"}},
        {"<nta><?pi " + filler + "?>" + smallTemplate,
         {"$XML_markup_is_too_long._Limit_length_is_1000000. at line 1 column 5 to line 1 column 6"}},
        {"<!DOCTYPE nta [<!-- " + filler + " -->]><nta/>",
         {"$XML_markup_is_too_long._Limit_length_is_1000000. at line 1 column 0 to line 1 column 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml.substr(0, 40));
        EXPECT_EQ(xmlErrors(c.xml), c.errors);
    }

    // A declaration twice as long as the limit, as text and as CDATA.
    std::string declarations;
    for (int n = 0; declarations.size() < 2 * XmlFilter::maxMarkup; ++n)
        declarations += "const int c" + std::to_string(n) + " = " + std::to_string(n % 7) + ";\n";
    for (const bool cdata : {false, true}) {
        const std::string text = cdata ? "<![CDATA[" + declarations + "int b = 1 < 2 && 3 > 2 ? 1 : 0;]]>"
                                       : declarations + "int b = 1 &lt; 2 &amp;&amp; 3 &gt; 2 ? 1 : 0;";
        Document document;
        const std::string xml = "<nta><declaration>" + text + "</declaration>" + smallTemplate;
        ASSERT_EQ(loadModelFromXmlText(xml.c_str(), &document, true, {}), 0);
        EXPECT_EQ(errorTexts(document.errors), std::vector<std::string>{}) << cdata;
        ASSERT_FALSE(document.globals.variables.empty());
        EXPECT_EQ(document.globals.variables.back().symbol.get_name(), "b");
        EXPECT_EQ(document.globals.variables.back().initialiser.str(), "1 < 2 && 3 > 2 ? 1 : 0");
    }
}

// A CDATA section reads as the same text, "]" and markup characters included.
TEST(HostileInput, CdataReadsAsItsText)
{
    const struct
    {
        const char* declaration;
        const char* last;
    } cases[] = {
        {"<![CDATA[const int a[2] = {1, 2}; bool b = a[a[0]] > 1;]]>", "a[a[0]] > 1"},
        {"<![CDATA[const int a[2] = {3, 4}; int b = a[1]]]><![CDATA[ + 2;]]>", "a[1] + 2"},
        {"int b = <![CDATA[3 & 1]]>;", "3 & 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declaration);
        Document document;
        const std::string xml = std::string{"<nta><declaration>"} + c.declaration + "</declaration>" + smallTemplate;
        ASSERT_EQ(loadModelFromXmlText(xml.c_str(), &document, true, {}), 0);
        EXPECT_EQ(errorTexts(document.errors), std::vector<std::string>{});
        ASSERT_FALSE(document.globals.variables.empty());
        EXPECT_EQ(document.globals.variables.back().initialiser.str(), c.last);
    }
}

}  // namespace

namespace {

// The encoding converters report outside the reader's own channel; what they
// say is an error at the place the reading reached, not a line on the
// standard error followed by an unplaced end of input.
TEST(HostileInput, ABadByteInADeclaredEncodingIsAPositionedError)
{
    const struct
    {
        const char* xml;
        std::vector<std::string> errors;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<nta><declaration>int x; \x81\x20</declaration></nta>\n",
         {"input conversion failed due to input error, bytes 0x81 0x20 0x3C 0x2F at line 2 column 18 to line 2 column 19"}},
        {"<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?>\n<nta>\x1b$B~ta></nta>\n",
         {"input conversion failed due to input error, bytes 0x7E 0x74 0x61 0x3E at line 2 column 5 to line 2 column 6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        testing::internal::CaptureStderr();
        const std::vector<std::string> errors = xmlErrors(c.xml);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(errors, c.errors);
    }
}

}  // namespace

namespace {

// Named types let a short text describe a type too deep for the recursive
// walks over types (a typedef of a typedef, many times over) or with more
// nodes than they can visit (records doubling at each level): both are
// errors at the declaration that passes the bound.
TEST(HostileInput, NamedTypesThatOutgrowTheWalksAreRefused)
{
    std::string chain = "typedef int[0,1] t0;\n";
    for (int i = 0; i < 1000; ++i)
        chain += "typedef t" + std::to_string(i) + " t" + std::to_string(i + 1) + ";\n";
    Document deep;
    loadModelFromText(chain.c_str(), &deep, true);
    ASSERT_FALSE(deep.errors.empty());
    EXPECT_EQ(deep.errors.front().str(), "$Type_nested_too_deeply at line 255 column 13 to line 255 column 17");

    std::string doubling = "typedef int[0,1] r0;\n";
    for (int i = 0; i < 40; ++i)
        doubling += "typedef struct { r" + std::to_string(i) + " a; r" + std::to_string(i) + " b; } r" +
                    std::to_string(i + 1) + ";\n";
    doubling += "r40 x;\nr40 y;\nvoid f() { x = y; }\nprocess P() { state s; init s; }\nsystem P;\n";
    Document wide;
    loadModelFromText(doubling.c_str(), &wide, true);
    ASSERT_FALSE(wide.errors.empty());
    EXPECT_EQ(wide.errors.front().str(), "$Type_too_large at line 19 column 8 to line 19 column 32");

    // Below the bounds a chain of names and nested records read as before.
    Document fine;
    EXPECT_TRUE(loadModelFromText("typedef int[0,1] a; typedef a b; typedef b c;\n"
                                  "typedef struct { c p; c q; } s1; typedef struct { s1 p; s1 q; } s2;\n"
                                  "s2 v; c w; void f() { v.p.q = w; }\n"
                                  "process P() { state s; init s; }\nsystem P;\n",
                                  &fine, true));
    EXPECT_EQ(errorTexts(fine.errors), std::vector<std::string>{});
}

}  // namespace

namespace {

// The length check of initialiser lists reads constants through each
// other's initialisers; constants naming the one before twice would double
// that walk at every level, so it gives up after a bounded number of nodes.
TEST(HostileInput, ConstantsNamingEachOtherTwiceAreReadInBoundedTime)
{
    const auto model = [](int levels) {
        std::string text = "const int c0 = 1;\n";
        for (int i = 0; i < levels; ++i)
            text += "const int c" + std::to_string(i + 1) + " = c" + std::to_string(i) + " - c" + std::to_string(i) +
                    " + 1;\n";
        return text + "int a[c" + std::to_string(levels) + "] = {1, 2};\n" + "process P() { state s; init s; }\nsystem P;\n";
    };
    Document shallow;
    loadModelFromText(model(3).c_str(), &shallow, true);
    EXPECT_EQ(errorTexts(shallow.errors),
              std::vector<std::string>{"$Too_many_elements_in_initialiser at line 5 column 16 to line 5 column 17"});

    Document deep;
    loadModelFromText(model(60).c_str(), &deep, true);
    EXPECT_EQ(errorTexts(deep.errors), std::vector<std::string>{});
}

}  // namespace
