/*
 * Reads one chart element of the model XML and reports its parts to the builder. readChart fixes
 * the order: name, parameters, type and mode come before the chart is opened, then instances,
 * prechart, messages, conditions and updates follow until it is closed. readPrechart uses
 * chartType and sets prechartLocation, so it runs after the type is read and before the elements
 * that compare their own location with it. A TypeException raised inside an instance, message,
 * condition or update is reported there, and the chart goes on with its next element.
 */
#include "model/document/exceptions.h"
#include "model/parser/builder.h"
#include "model/parser/xml_model_reader.h"

#include <algorithm>

namespace QUILL {

namespace {

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view word)
{
    // Maps only A to Z, so the result does not depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes are compared first because std::equal reads as many characters of word as text
    // has.
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace

// Returns false only when no non-empty chart element is found. A chart that failed with a
// TypeException still gives true, because its element has been consumed.
bool ModelXmlReader::readChart()
{
    if (!findNonEmptyElement(XML_LSC))
        return false;
    // Taken before advance(), while the reader still stands on the element, so that later reports
    // can be placed on it.
    const std::string path = elementPath(XML_LSC);
    advance();
    try {
        const std::string name = readName(false);
        // The document builder tells charts from automata by this list.
        builder->lsc_template_names.push_back(name);
        readParameters();
        chartType = readElementText(XML_TYPE);
        chartMode = readElementText(XML_MODE);
        markElement(path);
        builder->proc_begin(name.c_str(), false, chartType, chartMode);
        readDeclaration();
        while (findElement(XML_YLOCCOORD))
            advance();
        while (readInstance()) {
        }
        // Called for a chart without a prechart too, since it then resets the prechartLocation an
        // earlier chart may have left.
        readPrechart();
        while (readMessage()) {
        }
        while (readCondition()) {
        }
        while (readUpdate()) {
        }
        markElement(path);
        builder->proc_end();
    } catch (const TypeException& error) {
        builder->report_error(error);
    }
    return true;
}

bool ModelXmlReader::readInstance()
{
    if (!findElement(XML_INSTANCE))
        return false;
    const std::string path = elementPath(XML_INSTANCE);
    const auto id = attributeText("id");
    advance();
    try {
        if (!id || isBlankText(id->c_str()))
            throw TypeException("Instance tag must have a unique \"id\" attribute");
        markElement(path);
        const std::string name = readName(true);
        // Anchors read later name their instance by id, so the id is registered here, ahead of
        // them.
        registerId(*id, name);
        markElement(path);
        builder->proc_instance_line();
        parseElementText(name.c_str(), MODE_INSTANCE_LINE);
    } catch (const TypeException& error) {
        builder->report_error(error);
    }
    return true;
}

void ModelXmlReader::readPrechart()
{
    if (!findElement(XML_PRECHART)) {
        // With -1, the test location < prechartLocation is false for every location from 0 up.
        prechartLocation = -1;
        builder->prechart_set(false);
        return;
    }
    const std::string path = elementPath(XML_PRECHART);
    advance();
    try {
        prechartLocation = readLscLocation();
    } catch (const TypeException& error) {
        // An lsclocation that is no number: the chart still has its prechart,
        // with nothing in it.
        builder->report_error(error);
        prechartLocation = -1;
    }
    // The error is only reported: the prechart is still announced to the builder below.
    if (equalsIgnoringAsciiCase(chartType, "existential")) {
        markElement(path);
        builder->report_error(TypeException("$Existential_charts_must_not_have_prechart"));
    }
    builder->prechart_set(true);
}

bool ModelXmlReader::readMessage()
{
    if (!findNonEmptyElement(XML_MESSAGE))
        return false;
    const std::string path = elementPath(XML_MESSAGE);
    // Noted before advance(), so that after an error leaveIfInside can tell whether the reader is
    // still within this message.
    const std::size_t elementDepth = depth;
    advance();
    try {
        const std::string source = readSource();
        const std::string target = readTarget();
        const int32_t location = readLscLocation();
        markElement(path);
        // The last argument says whether the message belongs to the prechart: with
        // prechartLocation 3, location 2 does and location 3 does not.
        builder->proc_message(source.c_str(), target.c_str(), location, location < prechartLocation);
        markElement(path);
        readLabel(true, "message");
    } catch (const TypeException& error) {
        builder->report_error(error);
        leaveIfInside(XML_MESSAGE, elementDepth);
    }
    return true;
}

bool ModelXmlReader::readCondition()
{
    if (!findNonEmptyElement(XML_CONDITION))
        return false;
    const std::string path = elementPath(XML_CONDITION);
    const std::size_t elementDepth = depth;
    advance();
    try {
        const std::vector<std::string> anchors = readAnchors();
        const int32_t location = readLscLocation();
        markElement(path);
        // The comparison is exact, so any other text counts as not hot. A missing temperature
        // throws, and the condition is then not passed to the builder.
        const bool hot = readTemperature() == "hot";
        builder->proc_condition(anchors, location, location < prechartLocation, hot);
        readLabel(true, "condition");
    } catch (const TypeException& error) {
        builder->report_error(error);
        leaveIfInside(XML_CONDITION, elementDepth);
    }
    return true;
}

// Collects the instances of consecutive anchors, passing over unrecognised elements, and stops at
// the first other known element, which is left for the caller to read.
std::vector<std::string> ModelXmlReader::readAnchors()
{
    std::vector<std::string> anchors;
    while (!atRootEnd()) {
        if (isElementStart()) {
            const XmlTag tag = tagOf();
            if (tag == XML_ANCHOR) {
                anchors.push_back(resolveIdAttribute("instanceid"));
                // The loop goes round without advance(), so it relies on resolveIdAttribute to
                // move past the anchor.
                continue;
            }
            if (tag != XML_UNRECOGNISED)
                break;
        }
        advance();
    }
    if (anchors.empty())
        throw TypeException("Missing anchor element");
    return anchors;
}

bool ModelXmlReader::readUpdate()
{
    if (!findNonEmptyElement(XML_UPDATE))
        return false;
    const std::string path = elementPath(XML_UPDATE);
    const std::size_t elementDepth = depth;
    advance();
    try {
        const std::string anchor = readUpdateAnchor();
        const int32_t location = readLscLocation();
        markElement(path);
        builder->proc_LSC_update(anchor.c_str(), location, location < prechartLocation);
        readLabel(true, "update");
    } catch (const TypeException& error) {
        builder->report_error(error);
        leaveIfInside(XML_UPDATE, elementDepth);
    }
    return true;
}

std::string ModelXmlReader::readUpdateAnchor()
{
    if (!findElement(XML_ANCHOR))
        throw TypeException("Missing anchor element");
    return resolveIdAttribute("instanceid");
}

int32_t ModelXmlReader::readLscLocation()
{
    if (!findNonEmptyElement(XML_LSCLOCATION))
        throw XMLDocError("Missing LSC location");
    const int32_t location = readInteger();
    // -1 is treated like an absent element; prechartLocation uses the same value for no prechart.
    if (location == -1)
        throw XMLDocError("Missing LSC location");
    return location;
}

std::string ModelXmlReader::readTemperature()
{
    if (!findElement(XML_TEMPERATURE))
        throw TypeException("Missing temperature");
    advance();
    return readText(false);
}

}  // namespace QUILL
