#ifndef ZORVEL_VERIFIER_MODEL_XML_WRITER_H
#define ZORVEL_VERIFIER_MODEL_XML_WRITER_H

// Writes a document in the flat-system XML form that the model reader
// accepts: the global declarations (without those the reader declares before
// every model), every timed-automaton template (dynamic ones included) with
// its locations, branchpoints and transitions, and the system text. Live
// sequence chart templates are left out. The writer keeps no coordinates of
// the original drawing: locations stand on a diagonal, labels and nails
// follow from the location numbers and self-loops are spread around their
// location.
//
// Reading the file back gives a document with the same declarations,
// templates, edges (every select symbol, branchpoint ends, probabilities,
// controllability and colours), processes, model options and stored queries
// (formula, comment, options and expectation). Every call into the text writer is
// checked, and so are the file's last writes and its closing: a failure
// throws XMLWriterError naming the step, after which the file is incomplete.

#include <libxml/xmlwriter.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace QUILL {

class Document;
struct template_t;
struct location_t;
struct branchpoint_t;
struct edge_t;
class expression_t;
struct query_t;

/// A failed step of the document writer; the text names the step:
/// "StartDocument", "EndDocument", "StartElement", "EndElement", "Element",
/// "String", "Attribute" or "construction".
class XMLWriterError : public std::runtime_error
{
public:
    explicit XMLWriterError(const char* step, int code = 0): std::runtime_error{step}, errorCode{code} {}
    /// The system's error number behind the failure (a full disk, a missing
    /// folder); 0 when not known.
    int code() const { return errorCode; }

private:
    int errorCode;
};

class XMLWriter
{
public:
    /// Writes through the text writer (not owned); the document is only read.
    /// Both must outlive the writer.
    XMLWriter(xmlTextWriterPtr writer, const Document& document);
    XMLWriter(const XMLWriter&) = delete;
    XMLWriter& operator=(const XMLWriter&) = delete;
    virtual ~XMLWriter();

    void writeDocument();

    /// Self-loops already drawn per location number of the current template.
    std::map<int32_t, int32_t> loopCounts;

private:
    void startDocument();
    void endDocument();
    void startElement(const char* name);
    void endElement();
    void writeElement(const char* name, const std::string& text);
    void writeString(const std::string& text);
    void writeAttribute(const char* name, const std::string& value);

    void writeDeclaration();
    void writeTemplate(const template_t& templ);
    void writeLocation(const location_t& location);
    void writeBranchpoint(int32_t layoutNumber, int32_t number);
    void writeName(const std::string& name, int32_t x, int32_t y);
    void writeLabel(const char* kind, const std::string& text, int32_t x, int32_t y);
    void writeTransitionLabels(int32_t x, int32_t y, const edge_t& edge);
    void writeInit(const template_t& templ);
    void writeTransition(const template_t& templ, const edge_t& edge);
    void writeSource(const std::string& ref);
    void writeTarget(const std::string& ref);
    void writeSelfLoop(int32_t number, double baseAngle, const edge_t& edge);
    void writeNail(int32_t x, int32_t y);
    void writeSystem();
    void writeQueries();
    void writeOption(const std::string& key, const std::string& value);
    void writeExpectation(const query_t& query);
    void writeIdAndPosition(const std::string& id, int32_t x, int32_t y);
    /// Ids of the current template's elements by their numbers.
    std::string locationId(int32_t number) const;
    std::string branchpointId(int32_t number) const;
    std::string endId(const location_t* location, const branchpoint_t* branchpoint) const;
    std::string channelPrioritiesText() const;
    std::string globalDeclarationsText() const;
    std::string systemText() const;

    xmlTextWriterPtr writer;
    const Document& document;
    // The first ids of the current template.
    int32_t locationIdBase{0};
    int32_t branchpointIdBase{0};
};

/// Writes the document to the file. Throws XMLWriterError "construction"
/// when the file cannot be opened, the step's error when writing fails and
/// "EndDocument" when the file cannot be completed (a full disk), each with
/// the system's error number when known. Returns 0.
int writeModelXml(const char* fileName, const Document& document);

/// A UTF-8 copy of the text converted from the named encoding, to be freed
/// with xmlFree; null (after a message on standard output) when there is no
/// text, no handler for the encoding, no memory or the text does not convert.
unsigned char* ConvertInput(const char* text, const char* encoding);

/// `prefix` followed by the decimal number: "id3", or "-120" for an empty prefix.
std::string makeId(const std::string& prefix, int32_t number);

}  // namespace QUILL

#endif
