/*
 * Turns the template, instantiation and system elements of the XML stream into builder calls and
 * parser runs. readTemplate drives the readers of the template's parts in a fixed order, which
 * matters because the walk goes forward and cannot return to an earlier element. Locations and
 * branchpoints register their ids under a name, and init and transitions, read later, resolve
 * their references to those names. The bool-returning readers tell whether an element was met, not
 * whether it was correct, so a reported error does not end the loops over siblings.
 */
#include "model/document/exceptions.h"
#include "model/parser/builder.h"
#include "model/parser/xml_model_reader.h"

#include <optional>
#include <string_view>

namespace QUILL {

namespace {

/// The syntax mode of a label kind outside locations; none when labels of
/// that kind are not parsed there.
std::optional<SyntaxMode> labelMode(std::string_view kind)
{
    struct KindMode
    {
        std::string_view kind;
        SyntaxMode mode;
    };
    // The comparison is exact, so "Guard" finds no mode. The kind exponentialrate has no row
    // because readLocationLabel handles it.
    static constexpr KindMode kinds[] = {
        {"invariant", MODE_INVARIANT},     {"select", MODE_SELECT},
        {"guard", MODE_GUARD},             {"synchronisation", MODE_SYNC},
        {"assignment", MODE_ASSIGN},       {"probability", MODE_PROBABILITY},
        {"message", MODE_MESSAGE},         {"update", MODE_UPDATE},
        {"condition", MODE_CONDITION},
    };
    for (const auto& entry : kinds)
        if (entry.kind == kind)
            return entry.mode;
    return std::nullopt;
}

const char* requiredLabelMessage(std::string_view owner)
{
    if (owner == "message")
        return "$Message_label_is_required";
    if (owner == "update")
        return "$Update_label_is_required";
    // Reached for every owner other than message and update.
    return "$Condition_label_is_required";
}

}  // namespace

void ModelXmlReader::skipLabelWithoutKind()
{
    markElement(elementPath());
    builder->report_error(TypeException("A label must have a \"kind\" attribute"));
    // Callers arrive with the reader still on the label's start tag; leaving the element lets
    // their loops go on with what follows it.
    leave(XML_LABEL);
}

bool ModelXmlReader::readTemplate()
{
    if (!findNonEmptyElement(XML_TEMPLATE))
        return false;
    // Kept because the reader will have moved on when the path is needed again for later marks.
    const std::string path = elementPath(XML_TEMPLATE);
    advance();
    try {
        const std::string name = readName(false);
        readParameters();
        markElement(path);
        builder->proc_begin(name.c_str(), true, std::string{}, std::string{});
        readDeclaration();
        // Locations and branchpoints come before init and transitions, so that the ids are
        // registered by the time references to them are resolved.
        while (readLocation()) {
        }
        while (readBranchpoint()) {
        }
        // readInit sets no mark of its own, so a missing initial location is reported at the
        // template.
        markElement(path);
        readInit();
        while (readTransition()) {
        }
        markElement(path);
        builder->proc_end();
    } catch (const TypeException& error) {
        // Most part readers report their own errors and return. An exception that gets here, for
        // example from proc_begin, skips the rest of the block, proc_end included.
        builder->report_error(error);
    }
    return true;
}

bool ModelXmlReader::readLocation()
{
    if (!findElement(XML_LOCATION))
        return false;
    const std::string path = elementPath(XML_LOCATION);
    const auto id = attributeText("id");
    // Without a usable id no reference could name the location, so it is reported and its name and
    // labels are not read as part of it.
    if (!id || isBlankText(id->c_str())) {
        advance();
        builder->report_error(TypeException("Every location must have a unique id attribute value"));
        return true;
    }
    try {
        advance();
        std::string name = readName(false);
        bool hasInvariant = false;
        bool hasRate = false;
        // Labels may come in any order and number: results 0, -1 and 1 set both flags, and a later
        // -1 does not clear them.
        while (findNonEmptyElement(XML_LABEL)) {
            const int label = readLocationLabel();
            hasInvariant = hasInvariant || label == 0;
            hasRate = hasRate || label == 1;
        }
        bool urgent = false;
        bool committed = false;
        if (findElement(XML_URGENT)) {
            advance();
            urgent = true;
        }
        if (findElement(XML_COMMITTED)) {
            advance();
            committed = true;
        }
        // An unnamed location with id "id3" becomes "_id3", the same scheme that branchpoints use.
        if (name.empty())
            name = "_" + *id;
        // Registered before proc_location, which may throw, so that the registration does not
        // depend on the builder accepting the location.
        registerId(*id, name);
        markElement(path);
        builder->proc_location(name.c_str(), hasInvariant, hasRate);
        // Held back until here because these calls refer to the location by name, after
        // proc_location has introduced it.
        if (committed)
            builder->proc_location_commit(name.c_str());
        if (urgent)
            builder->proc_location_urgent(name.c_str());
    } catch (const TypeException& error) {
        builder->report_error(error);
    }
    return true;
}

// Returns 0 for a parsed invariant, 1 for a parsed exponential rate, and -1 for anything else: no
// kind, no text, another kind or a parse that did not return 0.
int ModelXmlReader::readLocationLabel()
{
    const auto kind = attributeText("kind");
    if (!kind) {
        skipLabelWithoutKind();
        return -1;
    }
    advance();
    if (!isText())
        return -1;
    if (*kind == "invariant")
        return parseElementText(nodeText(), MODE_INVARIANT) == 0 ? 0 : -1;
    if (*kind == "exponentialrate")
        return parseElementText(nodeText(), MODE_EXPONENTIAL_RATE) == 0 ? 1 : -1;
    return -1;
}

bool ModelXmlReader::readBranchpoint()
{
    if (!findElement(XML_BRANCHPOINT))
        return false;
    const std::string path = elementPath(XML_BRANCHPOINT);
    try {
        const auto id = attributeText("id");
        if (!id || isBlankText(id->c_str()))
            throw TypeException("Branchpoint must have a unique \"id\" attribute");
        const std::string name = "_" + *id;
        registerId(*id, name);
        markElement(path);
        builder->proc_branchpoint(name.c_str());
    } catch (const TypeException& error) {
        builder->report_error(error);
    }
    // Outside the try block, so that a rejected branchpoint is passed too and the loop in
    // readTemplate does not meet it again.
    advance();
    return true;
}

void ModelXmlReader::readInit()
{
    if (!findElement(XML_INIT)) {
        builder->report_error(TypeException("$Missing_initial_location"));
        return;
    }
    // An init element without ref gets the same message as a missing element, but the reader still
    // steps past it below.
    const auto ref = attributeText("ref");
    if (!ref) {
        builder->report_error(TypeException("$Missing_initial_location"));
    } else {
        try {
            const std::string name = resolveId(ref);
            builder->proc_location_init(name.c_str());
        } catch (const TypeException& error) {
            builder->report_error(error);
        }
    }
    advance();
}

bool ModelXmlReader::readTransition()
{
    if (!findNonEmptyElement(XML_TRANSITION))
        return false;
    const auto controllableText = attributeText("controllable");
    // An absent attribute means controllable; a present one must be exactly "true", so "True" or
    // "1" gives an uncontrollable edge.
    const bool controllable = !controllableText || *controllableText == "true";
    std::string color = attributeText("color").value_or("#000000");
    const std::string action = attributeText("action").value_or("SKIP");
    if (!isEdgeColor(color.c_str())) {
        // The document builder could not convert it; the edge keeps the default.
        markElement(elementPath(XML_TRANSITION));
        builder->report_error(TypeException("$Invalid_color_attribute_value: " + color));
        color = "#000000";
    }
    // Taken on the start tag, so that the error path below can tell whether the reader is still
    // inside this transition.
    const std::size_t elementDepth = depth;
    advance();
    std::string source;
    std::string target;
    try {
        source = readSource();
        target = readTarget();
    } catch (const TypeException& error) {
        builder->report_error(error);
        leaveIfInside(XML_TRANSITION, elementDepth);
        return true;
    }
    // Set once proc_edge_begin has returned, so that proc_edge_end follows even when a label fails
    // in between, and is not called for an edge that the builder refused.
    bool opened = false;
    try {
        builder->proc_edge_begin(source.c_str(), target.c_str(), controllable, color.c_str(), action.c_str());
        opened = true;
        while (readLabel(false, "")) {
        }
        // Nails are stepped over; nothing about them reaches the builder.
        while (findNonEmptyElement(XML_NAIL))
            advance();
    } catch (const TypeException& error) {
        builder->report_error(error);
    }
    if (opened) {
        try {
            builder->proc_edge_end(source.c_str(), target.c_str());
        } catch (const TypeException& error) {
            builder->report_error(error);
        }
    }
    return true;
}

std::string ModelXmlReader::readSource()
{
    if (!findElement(XML_SOURCE))
        throw TypeException("Missing source element");
    return resolveIdAttribute("ref");
}

std::string ModelXmlReader::readTarget()
{
    if (!findElement(XML_TARGET))
        throw TypeException("Missing target element");
    return resolveIdAttribute("ref");
}

// Returns true when a label was consumed, even one without kind, without text or of an unknown
// kind; the last two pass without a report. The owner matters only for the message about a missing
// required label.
bool ModelXmlReader::readLabel(bool required, const char* owner)
{
    if (!findNonEmptyElement(XML_LABEL)) {
        if (required) {
            // Located at the owner's mark, the range still current.
            openLineRecord(elementPath());
            builder->report_error(TypeException(requiredLabelMessage(owner)));
        }
        return false;
    }
    const auto kind = attributeText("kind");
    if (!kind) {
        skipLabelWithoutKind();
        return true;
    }
    advance();
    if (isText())
        if (const auto mode = labelMode(*kind))
            parseElementText(nodeText(), *mode);
    return true;
}

void ModelXmlReader::readInstantiation()
{
    if (!findElement(XML_INSTANTIATION))
        return;
    advance();
    // An absent element is no error, but one without text still runs the parser, on an empty
    // string.
    parseElementText(isText() ? nodeText() : "", MODE_INSTANTIATION);
}

void ModelXmlReader::readSystem()
{
    if (!findElement(XML_SYSTEM)) {
        markElement(elementPath(rootTag));
        builder->report_error(TypeException("$Missing_system_tag"));
        return;
    }
    // Taken on the start tag: past a self-closing system the levels no longer name it.
    const std::string path = elementPath(XML_SYSTEM);
    // Asked before advancing, while the reader is on the start tag. After a self-closing tag the
    // next node lies outside the element, so its text must not be parsed as the system.
    const bool selfClosing = isEmptyElement();
    advance();
    if (!selfClosing && isText() && !isBlankText(nodeText())) {
        parseElementText(nodeText(), MODE_SYSTEM);
    } else {
        // Empty and blank content gets a syntax error at the system element without a parser run.
        markElement(path);
        builder->report_error(TypeException("$syntax_error: $unexpected $end"));
    }
    // A self-closing system has no end element to look for.
    if (!selfClosing)
        leave(XML_SYSTEM);
}

}  // namespace QUILL
