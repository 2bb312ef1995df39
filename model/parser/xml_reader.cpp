/*
 * Reads a model XML document in one forward pass and feeds what it finds to a ParserBuilder. The
 * entry functions wrap memory, a descriptor or a file in an XmlInput; `readWith` opens a libxml2
 * reader on it, lets a ModelXmlReader walk the nodes, then reports what the filter or libxml2
 * said. `advance` alone moves the cursor, and it keeps child counts for the open elements, from
 * which the paths of error places are built. The walk never goes back, so the parts are read in
 * document order. A result of -1 means that no reader could be opened; errors in the document go
 * to the builder.
 */
#include "model/parser/xml_reader.h"

#include "model/document/exceptions.h"
#include "model/parser/builder.h"
#include "model/parser/keywords.h"
#include "model/parser/scanner.h"
#include "model/parser/xml_input.h"
#include "model/parser/xml_model_reader.h"

#include <libxml/xpath.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace QUILL {

namespace {

// XML_PARSE_RECOVER lets libxml2 go on after an error, so a damaged document can yield both nodes
// and diagnostics.
constexpr int memoryOptions = XML_PARSE_RECOVER | XML_PARSE_NOCDATA | XML_PARSE_HUGE;
constexpr int streamOptions = memoryOptions | XML_PARSE_NOBLANKS;
static_assert(memoryOptions == 0x84001 && streamOptions == 0x84101);

class XmlReaderCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "xml reader"; }
    std::string message(int code) const override
    {
        switch (static_cast<XmlReadFailure>(code)) {
        case XmlReadFailure::endOfInput: return "end of document";
        case XmlReadFailure::malformed: return "the XML cannot be parsed";
        }
        return "unknown failure";
    }
};

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

/// The identifier that `text` holds, with white space allowed around it.
std::string identifierOf(const char* text)
{
    const char* p = text;
    while (isAsciiSpace(*p))
        ++p;
    if (!isAsciiLetter(*p) && *p != '_')
        throw id_expected_error("Identifier expected");
    const char* start = p;
    // '#' and '$' may follow the first character but not be it: " a#1 " gives "a#1", "#1" is
    // refused above, and "a b" fails below at the 'b'.
    while (isAsciiLetter(*p) || isAsciiDigit(*p) || *p == '_' || *p == '#' || *p == '$')
        ++p;
    const char* end = p;
    while (isAsciiSpace(*p))
        ++p;
    if (*p != '\0')
        throw invalid_id_error("Invalid identifier");
    return std::string(start, end);
}

/// Reports a refused document, or else libxml2's diagnostics, at their places
/// in the document's own lines. True when that reported an error.
bool reportInput(const XmlInput& input, ParserBuilder& builder)
{
    const XmlFilter& filter = input.filter();
    if (filter.refused()) {
        markPlace(builder, "", filter.line(), filter.column());
        builder.report_error(TypeException(filter.refusalMessage()));
        return true;
    }
    bool errors = false;
    for (const XmlDiagnostic& diagnostic : input.diagnostics()) {
        markPlace(builder, "", static_cast<uint32_t>(std::max(diagnostic.line, 1)),
                  static_cast<uint32_t>(std::max(diagnostic.column - 1, 0)));
        if (diagnostic.error)
            builder.report_error(TypeException(diagnostic.message));
        else
            builder.report_warning(TypeException(diagnostic.message));
        // Warnings alone leave this false, and `readWith` then passes the walk's exception on.
        errors = errors || diagnostic.error;
    }
    return errors;
}

int readWith(XmlInput& input, int options, ParserBuilder& builder, bool newSyntax)
{
    xmlTextReaderPtr reader = input.openReader(options);
    resetPositionSpace();
    if (reader == nullptr) {
        // Opening can already run the filter over the first bytes, so a refusal can show up here.
        // It counts as a reported document, not as a failure to open.
        if (!input.filter().refused())
            return -1;
        reportInput(input, builder);
        return 0;
    }
    // From here `state` owns the reader and frees it on every way out, the rethrow included.
    // `input` belongs to the caller and so outlives it, as libxml2's pointer to it requires.
    ModelXmlReader state{reader, builder, newSyntax};
    const XmlInput::ThreadMessages messages{input, reader};  // ends before `state` frees the reader
    try {
        state.advance();
        state.readDocument();
    } catch (const XMLReaderError&) {
        // A walk that ran out of nodes because the document was refused or
        // libxml2 gave up on it ends with what libxml2 said, at its place.
        if (!reportInput(input, builder))
            throw;
        return 0;
    }
    reportInput(input, builder);
    return 0;
}

}  // namespace

const std::error_category& xmlReaderCategory()
{
    // Error codes compare their categories by address, so there must be a single object;
    // `findRoot` depends on that comparison.
    static const XmlReaderCategory category;
    return category;
}

bool isEdgeColor(const char* text)
{
    if (text[0] != '#' || text[1] == '\0')
        return false;
    uint64_t value = 0;
    for (const char* p = text + 1; *p != '\0'; ++p) {
        if (!isHexDigit(*p))
            return false;
        const char c = *p;
        value = value * 16 + static_cast<uint64_t>(isAsciiDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is:
        // "#7fffffff" passes, "#80000000" fails at its last digit.
        if (value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            return false;
    }
    return true;
}

// Reading entries.

int readXmlModelFromMemory(const char* text, ParserBuilder& builder, bool newSyntax)
{
    if (text == nullptr)
        return -1;
    XmlInput input{text, std::strlen(text)};
    return readWith(input, memoryOptions, builder, newSyntax);
}

int readXmlModelFromDescriptor(int fd, ParserBuilder& builder, bool newSyntax)
{
    if (fd < 0)
        return -1;
    XmlInput input{fd};
    return readWith(input, streamOptions, builder, newSyntax);
}

int readXmlModelFromFile(const char* path, ParserBuilder& builder, bool newSyntax)
{
    if (path == nullptr)
        return -1;
    std::FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr)
        return -1;
    XmlInput input{stream};
    return readWith(input, streamOptions, builder, newSyntax);
}

std::string xpathText(xmlDocPtr document, const char* path)
{
    std::string text;
    if (document == nullptr || path == nullptr)
        return text;
    xmlXPathContextPtr context = xmlXPathNewContext(document);
    if (context == nullptr)
        return text;
    xmlXPathObjectPtr result = xmlXPathEval(reinterpret_cast<const xmlChar*>(path), context);
    // A path can also evaluate to a number, string or boolean, or match nothing; these give the
    // empty text.
    if (result != nullptr && result->type == XPATH_NODESET && result->nodesetval != nullptr &&
        result->nodesetval->nodeNr > 0) {
        xmlNodePtr node = result->nodesetval->nodeTab[0];
        xmlChar* joined = xmlNodeListGetString(document, node->children, 1);
        if (joined != nullptr) {
            text = reinterpret_cast<const char*>(joined);
            xmlFree(joined);
        }
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return text;
}

// State.

ModelXmlReader::ModelXmlReader(xmlTextReaderPtr reader, ParserBuilder& builder, bool newSyntax)
    : owned{reader}, reader{reader}, builder{&builder}, newSyntax{newSyntax}
{
    // Level 0 stands for the document and records the root element as its child. It is never
    // closed, so `levels[depth - 1]` exists throughout the walk.
    pushLevel();
}

ModelXmlReader::~ModelXmlReader() = default;

void ModelXmlReader::Level::reset()
{
    lastTag = noChild;
    counts.fill(0);
    // Clearing costs the table's size even when it is empty.
    if (!unknownNames.empty())
        unknownNames.clear();
    lastUnknown = nullptr;
}

void ModelXmlReader::Level::add(XmlTag tag, const char* localName)
{
    lastTag = tag;
    ++counts[tag];
    if (tag != XML_UNRECOGNISED)
        return;
    // Elements outside the format share one tag, whose count cannot serve as a path index. After
    // foo, bar, foo that count is 3, while the entry for foo holds 2, which is the index the path
    // needs.
    auto& entry = *unknownNames.try_emplace(localName != nullptr ? localName : "", 0).first;
    ++entry.second;
    lastUnknown = &entry;
}

// Nodes.

const char* ModelXmlReader::nodeText() const
{
    // The text belongs to libxml2 and lasts until the next read, so callers must use or copy it
    // before they advance.
    const xmlChar* value = xmlTextReaderConstValue(reader);
    return value != nullptr ? reinterpret_cast<const char*>(value) : "";
}

// Walking and searching.

void ModelXmlReader::pushLevel()
{
    // Closed levels stay in the vector to keep their storage. A reused one must be reset, or the
    // children of a second template would be counted on from those of the first.
    if (depth == levels.size())
        levels.emplace_back();
    else
        levels[depth].reset();
    ++depth;
}

void ModelXmlReader::advance()
{
    // An element is closed when the cursor moves off its end, not when it arrives there, so its
    // level is still open while its end is current. For an element a holding only an empty b,
    // `depth` is 2 at a, 3 at b, 2 at the end of a, and 1 once that end is left.
    if (isEndElement() || (isElementStart() && isEmptyElement())) {
        if (depth < 2)
            throw XMLDocError("Invalid nesting");
        --depth;
        if (levels[depth - 1].lastTag != tagOf())
            throw XMLDocError("Invalid nesting");
    }
    const int result = xmlTextReaderRead(reader);
    if (result != 1) {
        const auto failure = result == 0 ? XmlReadFailure::endOfInput : XmlReadFailure::malformed;
        throw XMLReaderError(std::error_code{static_cast<int>(failure), xmlReaderCategory()}, "$unexpected $end");
    }
    currentType = xmlTextReaderNodeType(reader);
    currentEmpty = false;
    currentTag = XML_UNRECOGNISED;
    if (currentType != XML_READER_TYPE_ELEMENT && currentType != XML_READER_TYPE_END_ELEMENT)
        return;
    const auto* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader));
    if (name != nullptr)
        currentTag = xmlTagOf(name);
    if (currentType == XML_READER_TYPE_ELEMENT) {
        if (depth == 1 && firstElement.empty() && name != nullptr)
            firstElement = name;
        // True only for a self-closing tag. libxml2 delivers no end node for it, which is why such
        // a start also closes its level on the next `advance`.
        currentEmpty = xmlTextReaderIsEmptyElement(reader) == 1;
        levels[depth - 1].add(currentTag, name);
        pushLevel();
    }
}

void ModelXmlReader::skipWhitespace()
{
    while (isWhitespace())
        advance();
}

// Moves the cursor: white space before the next node is consumed even when the answer is false.
bool ModelXmlReader::atEndOf(XmlTag tag)
{
    skipWhitespace();
    return isEndOf(tag);
}

// A search never passes the end of the root: what it has not found by then is
// absent, and the reading ends normally.
bool ModelXmlReader::search(XmlTag tag, bool acceptEmpty)
{
    for (;;) {
        if (atRootEnd())
            return false;
        if (isElementStart()) {
            const XmlTag found = tagOf();
            if (found == tag) {
                if (acceptEmpty || !isEmptyElement())
                    return true;
            } else if (found != XML_UNRECOGNISED) {
                // The cursor stays on the other element, so the caller can treat the sought one as
                // absent and try the next kind.
                return false;
            }
        }
        // This enters unknown elements instead of jumping over them, so a known element nested in
        // one is found too.
        advance();
    }
}

void ModelXmlReader::skipToEnd(XmlTag tag)
{
    if (isElementStart() && isEmptyElement())
        return;
    while (!isEndOf(tag) && !atRootEnd())
        advance();
}

void ModelXmlReader::leave(XmlTag tag)
{
    skipToEnd(tag);
    // The root's end must stay current: it is what makes later searches give up instead of reading
    // past the document.
    if (!atRootEnd())
        advance();
}

// Paths and positions.

std::string ModelXmlReader::elementPath(XmlTag stopTag) const
{
    std::string path;
    for (std::size_t i = 0; i < depth; ++i) {
        const Level& level = levels[i];
        if (level.lastTag == Level::noChild)
            break;
        const auto tag = static_cast<XmlTag>(level.lastTag);
        if (tag <= XML_TAG_LAST_WITH_SEGMENT) {
            const XmlPathSegment segment = xmlPathSegment(tag);
            path += segment.text;
            if (segment.indexed) {
                // Counts start at 1, as XPath positions do, so the third sibling of a tag adds
                // "3]"; the opening bracket has to come with the segment's text.
                path += std::to_string(level.counts[tag]);
                path += ']';
            }
        } else {
            // Elements without a segment of their own are written by name, so
            // that the path still selects them.
            const bool unrecognised = tag == XML_UNRECOGNISED;
            path += '/';
            path += unrecognised ? std::string_view{level.lastUnknown->first} : xmlTagName(tag);
            path += '[';
            path += std::to_string(unrecognised ? level.lastUnknown->second : level.counts[tag]);
            path += ']';
        }
        // XML_UNRECOGNISED is the default and asks for the whole path; without the second test an
        // unknown element would cut it short.
        if (tag == stopTag && tag != XML_UNRECOGNISED)
            break;
    }
    return path;
}

void ModelXmlReader::openLineRecord(const std::string& path) { openText(*builder, path); }

void ModelXmlReader::markElement(const std::string& path)
{
    openText(*builder, path);
    consumeText(*builder, 1);
}

// Texts, attributes and ids.

std::string ModelXmlReader::readText(bool whole)
{
    if (!isText())
        return {};
    const char* text = nodeText();
    openLineRecord(elementPath());
    consumeText(*builder, std::strlen(text));
    std::string result;
    if (whole) {
        result = text;
    } else {
        try {
            result = identifierOf(text);
        } catch (const std::logic_error& error) {
            builder->report_error(TypeException(error.what()));
            return {};
        }
    }
    if (isKeyword(result, SYNTAX_OLD | SYNTAX_PROPERTY)) {
        builder->report_error(TypeException("$Keywords_are_not_allowed_here"));
        return {};
    }
    return result;
}

int32_t ModelXmlReader::readInteger()
{
    advance();
    if (!isText())
        return -1;
    const char* text = nodeText();
    openLineRecord(elementPath());
    consumeText(*builder, std::strlen(text));
    const char* p = text;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    // The negative range is one larger: 2147483648 is accepted after '-' but not without it.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    const char* digits = p;
    for (; isAsciiDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > limit)
            throw TypeException("Invalid LSC location");
    }
    if (p == digits)
        throw TypeException("Invalid LSC location");
    return static_cast<int32_t>(negative ? -value : value);
}

std::optional<std::string> ModelXmlReader::attributeText(const char* name) const
{
    xmlChar* value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr)
        return std::nullopt;
    std::string text{reinterpret_cast<const char*>(value)};
    xmlFree(value);
    return text;
}

void ModelXmlReader::registerId(const std::string& id, const std::string& name)
{
    const auto [entry, added] = idNames.try_emplace(id, name);
    if (added)
        return;
    // The last registration wins: references resolved from now on get the new name.
    entry->second = name;
    builder->report_warning(TypeException(std::string{nonUniqueIdWarning} + id));
}

std::string ModelXmlReader::resolveId(const std::optional<std::string>& id)
{
    const auto entry = id ? idNames.find(*id) : idNames.end();
    if (entry != idNames.end())
        return entry->second;
    // A model error at the referring element: its reader drops the element and reads on.
    markElement(elementPath());
    throw TypeException(id ? "Missing reference: " + *id : std::string{"Missing reference"});
}

// `elementDepth` is `depth` while the element's start is current, its own level included. If it is
// 3, the element's texts and end lie at 3, a child's start at 4, the next sibling's start at 3
// again and the parent's end at 2; only the last two mean that the element has been left.
void ModelXmlReader::leaveIfInside(XmlTag tag, std::size_t elementDepth)
{
    // Children's starts lie deeper than the element's; its own texts and end at
    // its depth, where a following sibling's start lies too.
    if (depth < elementDepth || (depth == elementDepth && isElementStart()))
        return;
    // Not `leave`: the cursor may stand on an empty child, not on the element.
    while (!isEndOf(tag) && !atRootEnd())
        advance();
    if (!atRootEnd())
        advance();
}

std::string ModelXmlReader::resolveIdAttribute(const char* attribute)
{
    // Resolved before moving on, because the attribute and the place of a missing reference belong
    // to the current element.
    std::string name = resolveId(attributeText(attribute));
    advance();
    return name;
}

int32_t ModelXmlReader::parseElementText(const char* text, SyntaxMode mode)
{
    return runModelParser(text, *builder, newSyntax, mode, elementPath());
}

// Common elements.

std::string ModelXmlReader::readName(bool required)
{
    std::string name;
    if (findNonEmptyElement(XML_NAME)) {
        advance();
        name = readText(required);
    }
    if (required && name.empty())
        builder->report_error(TypeException("$Instance_name_is_required"));
    return name;
}

void ModelXmlReader::parseChildText(XmlTag tag, SyntaxMode mode)
{
    if (!findNonEmptyElement(tag))
        return;
    advance();
    if (isText())
        parseElementText(nodeText(), mode);
}

void ModelXmlReader::readParameters() { parseChildText(XML_PARAMETER, MODE_PARAMETERS); }

void ModelXmlReader::readDeclaration() { parseChildText(XML_DECLARATION, MODE_DECLARATION); }

std::string ModelXmlReader::readElementText(XmlTag tag)
{
    if (!findNonEmptyElement(tag))
        return {};
    advance();
    return readText(false);
}

// The document.

bool ModelXmlReader::findRoot()
{
    try {
        // `rootDepth` is still 0 here and `depth` is at least 1, so `atRootEnd` cannot stop these
        // searches: without a match or another known element they run to the end of the document,
        // which is caught below. A self-closing nta takes that way too. Other read failures are
        // passed on to `readWith`.
        if (findNonEmptyElement(XML_NTA)) {
            rootIsNta = true;
            return true;
        }
        if (findNonEmptyElement(XML_PROJECT))
            return true;
    } catch (const XMLReaderError& error) {
        if (error.code() != std::error_code{static_cast<int>(XmlReadFailure::endOfInput), xmlReaderCategory()})
            throw;
    }
    // A root of the format written as one empty tag holds no system.
    const XmlTag first = firstElement.empty() ? XML_UNRECOGNISED : xmlTagOf(firstElement.c_str());
    markElement(firstElement.empty() ? std::string{} : "/" + firstElement);
    builder->report_error(TypeException(first == XML_NTA || first == XML_PROJECT ? "$Missing_system_tag"
                                                                                  : "$Missing_nta_or_project_tag"));
    return false;
}

void ModelXmlReader::readDocument()
{
    if (!findRoot())
        return;
    rootTag = rootIsNta ? XML_NTA : XML_PROJECT;
    // Set while the root's start is current; from here on `atRootEnd` can hold, which later
    // searches rely on to stop.
    rootDepth = depth;
    if (newSyntax)
        parseElementText(getModelPrelude(), MODE_DECLARATION);
    advance();
    readDeclaration();
    while (readTemplate()) {
    }
    while (readChart()) {
    }
    readInstantiation();
    readSystem();
    skipWhitespace();
    if (!atRootEnd())
        readQueries();
    // Reached only when a root was found and the walk raised no exception.
    builder->done();
}

bool isBlankText(const char* text)
{
    for (; *text != '\0'; ++text)
        if (!isAsciiSpace(*text))
            return false;
    return true;
}

}  // namespace QUILL
