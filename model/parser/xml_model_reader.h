#ifndef ZORVEL_MODEL_PARSER_XML_MODEL_READER_H
#define ZORVEL_MODEL_PARSER_XML_MODEL_READER_H

// The state of one reading of a model XML document; used only by the reader's
// own sources (walking, templates, charts, queries).

#include "model/parser/parser.h"
#include "model/parser/xml_tags.h"

#include <libxml/xmlreader.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QUILL {

class ParserBuilder;

class ModelXmlReader
{
public:
    /// Takes ownership of `reader` (freed by the destructor).
    ModelXmlReader(xmlTextReaderPtr reader, ParserBuilder& builder, bool newSyntax);
    ~ModelXmlReader();
    ModelXmlReader(const ModelXmlReader&) = delete;
    ModelXmlReader& operator=(const ModelXmlReader&) = delete;

    /// Close the current element when it ends here, read the next node, open a
    /// level when the new node starts an element. Raises `XMLReaderError` when
    /// no node follows and `XMLDocError` "Invalid nesting".
    void advance();

    /// The whole document, after the first `advance`. A document whose root
    /// is not a non-empty nta or project is reported at its root and not read.
    void readDocument();

private:
    /// The children met so far under one open element. Counts per tag (and per
    /// name for elements outside the format) give path indices in O(1).
    struct Level
    {
        static constexpr uint8_t noChild = 0xff;

        uint8_t lastTag{noChild};
        std::array<uint32_t, XML_TAG_COUNT> counts{};
        /// Elements outside the format, by local name.
        std::unordered_map<std::string, uint32_t> unknownNames;
        /// The entry of the last child when `lastTag` is unrecognised.
        const std::pair<const std::string, uint32_t>* lastUnknown{nullptr};

        void reset();
        void add(XmlTag tag, const char* localName);
    };

    struct ReaderRelease
    {
        void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
    };

    std::unique_ptr<xmlTextReader, ReaderRelease> owned;
    xmlTextReaderPtr reader;  ///< the owned reader, as libxml2's calls take it
    // The current node, taken once per read: the walk asks for these many times.
    int currentType{XML_READER_TYPE_NONE};
    bool currentEmpty{false};
    XmlTag currentTag{XML_UNRECOGNISED};
    std::unordered_map<std::string, std::string> idNames;
    ParserBuilder* builder;
    bool newSyntax;
    std::vector<Level> levels;  ///< storage; the first `depth` entries are open
    std::size_t depth{0};
    bool rootIsNta{false};
    XmlTag rootTag{XML_UNRECOGNISED};
    std::size_t rootDepth{0};  ///< `depth` while the root element is current; 0 before it is found
    std::string firstElement;  ///< local name of the document's first element
    int32_t prechartLocation{-1};
    std::string chartType;
    std::string chartMode;

    // Nodes.
    bool isElementStart() const { return currentType == XML_READER_TYPE_ELEMENT; }
    bool isEmptyElement() const { return currentEmpty; }
    bool isEndElement() const { return currentType == XML_READER_TYPE_END_ELEMENT; }
    bool isText() const { return currentType == XML_READER_TYPE_TEXT || currentType == XML_READER_TYPE_CDATA; }
    bool isWhitespace() const
    {
        return currentType == XML_READER_TYPE_WHITESPACE || currentType == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
    }
    bool isEndOf(XmlTag tag) const { return isEndElement() && currentTag == tag; }
    /// The root's level stays open while its end element is current, so only
    /// that node is an end element at the root's depth.
    bool atRootEnd() const { return depth == rootDepth && isEndElement(); }
    const char* nodeText() const;
    /// The tag of the current element start or end element.
    XmlTag tagOf() const { return currentTag; }

    // Walking and searching.
    void pushLevel();
    void skipWhitespace();
    bool atEndOf(XmlTag tag);
    bool findElement(XmlTag tag) { return search(tag, true); }
    bool findNonEmptyElement(XmlTag tag) { return search(tag, false); }
    bool search(XmlTag tag, bool acceptEmpty);
    void skipToEnd(XmlTag tag);
    /// `skipToEnd`, then past the element's end (unless the root ends first).
    void leave(XmlTag tag);

    // Paths and positions.
    std::string elementPath(XmlTag stopTag = XML_UNRECOGNISED) const;
    void openLineRecord(const std::string& path);
    void markElement(const std::string& path);

    // Texts, attributes and ids.
    std::string readText(bool whole);
    int32_t readInteger();
    std::optional<std::string> attributeText(const char* name) const;
    void registerId(const std::string& id, const std::string& name);
    /// The name registered for `id`; else a TypeException located at the current element.
    std::string resolveId(const std::optional<std::string>& id);
    /// After an element's reader caught a model error: when the cursor is still
    /// inside the element (whose start had `elementDepth`), the rest of it is
    /// passed over, so that the walk goes on after the element.
    void leaveIfInside(XmlTag tag, std::size_t elementDepth);
    std::string resolveIdAttribute(const char* attribute);
    int32_t parseElementText(const char* text, SyntaxMode mode);

    /// Finds the root; false when there is none to read, which is reported.
    bool findRoot();
    /// Reports a label without a kind at the label and passes over it.
    void skipLabelWithoutKind();

    // Common elements.
    /// The text of the next non-empty `tag` element, parsed in `mode`; nothing when there is none.
    void parseChildText(XmlTag tag, SyntaxMode mode);
    std::string readName(bool required);
    void readParameters();
    void readDeclaration();
    std::string readElementText(XmlTag tag);

    // Templates, locations and transitions.
    bool readTemplate();
    bool readLocation();
    int readLocationLabel();
    bool readBranchpoint();
    void readInit();
    bool readTransition();
    std::string readSource();
    std::string readTarget();
    bool readLabel(bool required, const char* owner);
    void readInstantiation();
    void readSystem();

    // Queries.
    void readQueries();
    void readModelOptions();
    bool readQuery();
    void readFormula();
    void readComment();
    bool readQueryOption();
    void readExpect();
    bool skipResult();

    // Live sequence charts.
    bool readChart();
    bool readInstance();
    void readPrechart();
    bool readMessage();
    bool readCondition();
    std::vector<std::string> readAnchors();
    bool readUpdate();
    std::string readUpdateAnchor();
    int32_t readLscLocation();
    std::string readTemperature();
};

/// Whether `text` holds ASCII white space only (also when it is empty).
bool isBlankText(const char* text);

/// Whether `text` is a colour the document builder can convert: "#" followed
/// by hexadecimal digits whose value fits an int32.
bool isEdgeColor(const char* text);

}  // namespace QUILL

#endif
