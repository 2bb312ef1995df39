/*
 * Walks the queries of a model document with the reader's forward-only cursor and turns them into
 * builder calls. Model options come first; a query is then read as formula, comment, options,
 * expectation and results, in that order. A search that meets another known element stops on it,
 * so an absent part is simply skipped and the next reader starts from the same node. A
 * TypeException raised inside a query is reported to the builder instead of ending the reading.
 */
#include "model/document/exceptions.h"
#include "model/parser/builder.h"
#include "model/parser/xml_model_reader.h"

namespace QUILL {

namespace {

/// An absent attribute is passed to the builder as a null text.
const char* textOrNull(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

void ModelXmlReader::readQueries()
{
    if (!findElement(XML_QUERIES))
        return;
    // Nothing is read after the queries, so a self-closing one ends the reading here.
    if (isEmptyElement())
        return;
    advance();
    skipWhitespace();
    if (!isEndOf(XML_QUERIES))
        readModelOptions();
    for (;;) {
        skipWhitespace();
        if (isEndOf(XML_QUERIES) || !readQuery())
            break;
    }
    leave(XML_QUERIES);
}

void ModelXmlReader::readModelOptions()
{
    // Options need not be followed by a query: the end of the queries ends them too.
    while (!isEndOf(XML_QUERIES) && !atRootEnd()) {
        if (isElementStart()) {
            const XmlTag tag = tagOf();
            if (tag == XML_OPTION) {
                try {
                    builder->model_option(textOrNull(attributeText("key")), textOrNull(attributeText("value")));
                } catch (const TypeException& error) {
                    builder->report_error(error);
                }
                // For a self-closing option this returns at once with the cursor still on its
                // start, so the shared `advance` below is what moves past either form.
                skipToEnd(XML_OPTION);
            } else if (tag != XML_UNRECOGNISED) {
                return;
            }
        }
        advance();
    }
}

bool ModelXmlReader::readQuery()
{
    if (!findElement(XML_QUERY))
        return false;
    if (isEmptyElement()) {
        advance();
        // True although nothing was read, since false would end the loop over the remaining
        // queries.
        return true;
    }
    advance();
    try {
        builder->query_begin();
        // The end is tested before each part because a search does not stop at it: from the end of
        // query 1 it would run on to the start of query 2, and the final `leave` would then drop
        // query 2.
        if (!atEndOf(XML_QUERY))
            readFormula();
        if (!atEndOf(XML_QUERY))
            readComment();
        while (!atEndOf(XML_QUERY) && readQueryOption()) {
        }
        if (!atEndOf(XML_QUERY))
            readExpect();
        while (!atEndOf(XML_QUERY) && skipResult()) {
        }
        builder->query_end();
    } catch (const TypeException& error) {
        builder->report_error(error);
    }
    leave(XML_QUERY);
    return true;
}

void ModelXmlReader::readFormula()
{
    if (!findElement(XML_FORMULA))
        return;
    if (isEmptyElement()) {
        advance();
        return;
    }
    advance();
    // The builder gets null when the first node inside is not text, as for a start tag directly
    // followed by its end tag. The path is cut at the formula, so elements nested in it do not
    // lengthen it.
    builder->query_formula(isText() ? nodeText() : nullptr, elementPath(XML_FORMULA).c_str());
    leave(XML_FORMULA);
}

void ModelXmlReader::readComment()
{
    if (!findElement(XML_COMMENT))
        return;
    if (!isEmptyElement()) {
        advance();
        builder->query_comment(isText() ? nodeText() : nullptr);
    }
    leave(XML_COMMENT);
}

bool ModelXmlReader::readQueryOption()
{
    if (!findElement(XML_OPTION))
        return false;
    builder->query_options(textOrNull(attributeText("key")), textOrNull(attributeText("value")));
    leave(XML_OPTION);
    return true;
}

void ModelXmlReader::readExpect()
{
    if (!findElement(XML_EXPECT))
        return;
    if (isEmptyElement()) {
        advance();
        return;
    }
    builder->expectation_begin();
    builder->expectation_value(textOrNull(attributeText("outcome")), textOrNull(attributeText("type")),
                               textOrNull(attributeText("value")));
    advance();
    while (!atEndOf(XML_EXPECT) && findElement(XML_RESOURCE)) {
        builder->expect_resource(textOrNull(attributeText("type")), textOrNull(attributeText("value")),
                                 textOrNull(attributeText("unit")));
        leave(XML_RESOURCE);
    }
    builder->expectation_end();
    leave(XML_EXPECT);
}

bool ModelXmlReader::skipResult()
{
    if (!findElement(XML_RESULT))
        return false;
    leave(XML_RESULT);
    return true;
}

}  // namespace QUILL
