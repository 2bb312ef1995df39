/*
 * Runs the model input helpers on small literal inputs: telling an XML model by its name, finding
 * where an XML document stops inside a longer text, and taking an expectation out of a query's
 * comment. Three tests are tables of input and expected result, so a new case is one more row. The
 * last test goes through the real XML reader and then parses the stored queries with a property
 * builder, which needs the document loaded first.
 */
#include "verifier/model_input.h"

#include "model/document/document.h"
#include "model/parser/property_builder.h"
#include "model/parser/model_loading.h"

#include <gtest/gtest.h>

namespace {

TEST(ModelInput, XmlByTheNameInAnyCase)
{
    struct Case { const char* name; bool xml; };
    const Case cases[] = {
        {"m.xml", true}, {"m.XML", true}, {"dir/m.Xml", true}, {".xml", true},
        {"m.xta", false}, {"xml", false}, {"m.xml.q", false}, {"-", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isXmlModelName(c.name), c.xml) << c.name;
}

TEST(ModelInput, AnXmlDocumentEndsWithItsRootElement)
{
    struct Case { const char* text; const char* rest; };
    const Case cases[] = {
        {"<nta></nta>\nE<> x == 1\n", "\nE<> x == 1\n"},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE nta PUBLIC 'a' 'b'>\n<nta><a/><b x=\"</nta>\">t</b></nta>A[] true",
         "A[] true"},
        {"<!-- </nta> --><nta><![CDATA[</nta>]]><?pi </nta>?></nta>rest", "rest"},
        {"<!DOCTYPE nta [ <!ELEMENT nta ANY> ]><nta/>E<> true", "E<> true"},
        {"<nta><declaration>int x;</declaration>", ""},
        {"", ""},
        {"no markup", ""},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        // substr throws for a start past the end, so an empty rest means that the function
        // returned exactly the text's length, for example 9 for "no markup", where no root element
        // ends.
        EXPECT_EQ(text.substr(xmlDocumentEnd(text)), c.rest) << c.text;
    }
}

TEST(ModelInput, ExpectationTextOfAComment)
{
    struct Case { const char* comment; const char* expected; };
    // The text runs up to the next blank, tab or line end, so a blank right after the colon gives
    // an empty one. Of two marks the first counts.
    const Case cases[] = {
        {"holds EXPECT:T,10s more", "T,10s"},
        {"EXPECT:F\nnext line", "F"},
        {"EXPECT:F\tx", "F"},
        {"EXPECT: T", ""},
        {"no expectation", ""},
        {"EXPECT:MT EXPECT:F", "MT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expectationText(c.comment), c.expected) << c.comment;
}

TEST(ModelInput, StoredQueriesKeepTheirOriginAndExpectation)
{
    // The first stored query holds no formula, so property 0 comes from
    // stored query 1 and the first query's expectation belongs to nothing.
    const char* model =
        "<nta><declaration>int x;</declaration>"
        "<template><name>P</name><location id=\"a\"><name>a</name></location><init ref=\"a\"/></template>"
        "<system>system P;</system><queries>"
        "<query><formula></formula><comment>EXPECT:T</comment></query>"
        "<query><formula>E&lt;&gt; x ==\n 1</formula><comment>EXPECT:F,2s</comment></query>"
        "<query><formula>A[] x &lt; 3</formula><comment>plain</comment></query>"
        "</queries></nta>";
    QUILL::Document document;
    ASSERT_EQ(loadModelFromXmlText(model, &document, true, {}), 0);
    ASSERT_TRUE(document.errors.empty());
    QUILL::PropertyBuilder builder{document};
    std::vector<std::size_t> origins;
    parseStoredQueries(builder, document, origins);
    ASSERT_TRUE(document.errors.empty()) << document.errors.front().message;
    ASSERT_EQ(builder.properties().size(), 2u);
    // Origins run parallel to the properties: property 0 came from stored query 1, property 1 from
    // stored query 2.
    EXPECT_EQ(origins, (std::vector<std::size_t>{1, 2}));
    ASSERT_TRUE(builder.properties()[0].expectation);
    EXPECT_EQ(builder.properties()[0].expectation->get_status(), 3);
    // The limit is kept in milliseconds, so 2s reads as 2000.
    EXPECT_EQ(builder.properties()[0].expectation->time_limit, 2000u);
    EXPECT_FALSE(builder.properties()[1].expectation);
}

}  // namespace
