#ifndef ZORVEL_MODEL_PARSER_XML_INPUT_H
#define ZORVEL_MODEL_PARSER_XML_INPUT_H

// The bytes a model XML reading hands to libxml2, and what libxml2 says about
// them. Every input (memory, descriptor, file) is read in blocks through one
// callback and one filter, so that the filter sees each byte before libxml2
// does and memory stays independent of the document's size.

#include <libxml/encoding.h>
#include <libxml/xmlreader.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace QUILL {

/// A single pass over the document's bytes, O(1) per byte, that keeps
/// libxml2 away from what it cannot read in bounded time and memory:
/// - entity declarations are refused (model files never declare entities,
///   and nested ones expand without bound);
/// - a document type declaration, tag, comment or processing instruction
///   longer than `maxMarkup` is refused (libxml2's incremental reading
///   rescans an unfinished construct for every block once it is large);
/// - CDATA sections are handed on as the equivalent escaped text, which
///   libxml2 reads in one pass however long it is (the reader reads CDATA
///   as text anyway);
/// - a document that is not in an ASCII-compatible encoding is refused,
///   since the rules above could not be checked on it (a UTF-16 document
///   that begins with its byte-order mark reaches the filter as UTF-8:
///   XmlInput converts it first).
/// Refusals name the line (from 1) and column (from 0) of the construct.
class XmlFilter
{
public:
    static constexpr std::size_t maxMarkup = 1000000;

    /// Appends what libxml2 may see of the next `size` bytes to `out`.
    void pass(const char* data, std::size_t size, std::string& out);

    bool refused() const { return !refusal.empty(); }
    /// Refuses the document at the place the filter has reached.
    void refuseHere(const char* message) { refuse(message, line_, column_); }
    /// The message key of the refusal; empty while nothing was refused.
    const std::string& refusalMessage() const { return refusal; }
    uint32_t line() const { return refusedLine; }
    uint32_t column() const { return refusedColumn; }

private:
    enum class State {
        prolog,      ///< before the root element
        text,        ///< character data
        markupOpen,  ///< just after '<'
        bang,        ///< after "<!": a comment, a CDATA section or other markup
        tag,         ///< inside a tag, a declaration or other markup up to '>'
        quoted,      ///< inside a quoted value of a tag
        comment,     ///< inside "<!--" up to "-->"
        instruction, ///< inside "<?" up to "?>"
        cdata,       ///< inside "<![CDATA[" up to "]]>"
    };

    void refuse(const char* message, uint32_t line, uint32_t column);
    /// Counts a byte of the current construct; refuses it when too long.
    bool grow();

    State state{State::prolog};
    std::string refusal;
    uint32_t refusedLine{0};
    uint32_t refusedColumn{0};
    uint32_t line_{1};
    uint32_t column_{0};
    uint64_t offset{0};
    /// Start of the current construct (the '<', or the document's start in the prolog).
    uint32_t markupLine{1};
    uint32_t markupColumn{0};
    std::size_t markupLength{0};
    char quote{0};
    /// The bytes after "<!" seen so far, or the last bytes of a comment,
    /// instruction or CDATA section, for their end marks.
    std::string recent;
    /// In the prolog: after '<', and the last bytes for "<!ENTITY" and "<!--".
    bool prologComment{false};
    char window[8]{};
};

/// One diagnostic of libxml2 about the document.
struct XmlDiagnostic
{
    std::string message;  ///< libxml2's text, without its line end
    int line;             ///< from 1; 0 when libxml2 gave none
    int column;           ///< from 1; 0 when libxml2 gave none
    bool error;           ///< false for warnings
};

/// The input of one reading and the diagnostics collected while reading it.
/// Not copyable: libxml2 keeps a pointer to it while the reader lives.
class XmlInput
{
public:
    /// A memory buffer of `size` bytes, not copied: it must outlive the reading.
    XmlInput(const char* data, std::size_t size): kind{Kind::memory}, data{data}, size{size} {}
    /// An open descriptor, neither closed nor rewound.
    explicit XmlInput(int fd): kind{Kind::descriptor}, fd{fd} {}
    /// An open stream, closed by the destructor.
    explicit XmlInput(std::FILE* stream): kind{Kind::file}, stream{stream} {}

    XmlInput(const XmlInput&) = delete;
    XmlInput& operator=(const XmlInput&) = delete;
    ~XmlInput();

    /// A reader over the input with the given options, its diagnostics routed
    /// into `diagnostics()`; null when libxml2 cannot make one. The input must
    /// stay where it is while the reader lives.
    xmlTextReaderPtr openReader(int options);

    const XmlFilter& filter() const { return byteFilter; }
    /// libxml2's diagnostics so far (at most `maxDiagnostics`; none once the
    /// filter refused the document).
    const std::vector<XmlDiagnostic>& diagnostics() const { return collected; }

    /// A broken document can make libxml2 complain about every line.
    static constexpr std::size_t maxDiagnostics = 100;

    /// While it lives, what libxml2 says on this thread outside the reader's
    /// own handler (the encoding converters and the push parser report there,
    /// by default on the standard error) joins `input`'s diagnostics, placed
    /// where `reader` stands. Must end before the reader is freed.
    class ThreadMessages
    {
    public:
        ThreadMessages(XmlInput& input, xmlTextReaderPtr reader);
        ThreadMessages(const ThreadMessages&) = delete;
        ThreadMessages& operator=(const ThreadMessages&) = delete;
        ~ThreadMessages();

    private:
        XmlInput& input;
        xmlStructuredErrorFunc structured;
        void* structuredContext;
        xmlGenericErrorFunc generic;
        void* genericContext;
    };

private:
    enum class Kind { memory, descriptor, file };

    static int readBlock(void* context, char* buffer, int length);
    static void collect(void* context, xmlErrorPtr error);
    static void collectUnplaced(void* context, xmlErrorPtr error);
    static void collectText(void* context, const char* format, ...);
    void add(std::string message, int line, int column, bool error);
    /// A message without a place of its own, placed where the reader stands.
    void addUnplaced(std::string message);
    int readRaw(char* buffer, int length);
    /// The next bytes of the document, converted to UTF-8 when it is wide.
    int readDocument(char* buffer, int length);

    Kind kind;
    const char* data{nullptr};
    std::size_t size{0};
    std::size_t offset{0};
    int fd{-1};
    std::FILE* stream{nullptr};
    XmlFilter byteFilter;
    /// The first bytes, read to look for a UTF-16 byte-order mark and not yet passed on.
    std::string head;
    /// The converter of a UTF-16 document (from its byte-order mark on); null for others.
    xmlCharEncodingHandlerPtr wide{nullptr};
    /// Bytes of a wide document not yet converted (an unfinished character).
    std::string wideRest;
    /// Filtered bytes not yet handed to libxml2, from `pendingStart` on.
    std::string pending;
    std::size_t pendingStart{0};
    bool ended{false};
    std::vector<XmlDiagnostic> collected;
    /// The reader that `ThreadMessages` places messages at; null outside it.
    xmlTextReaderPtr placing{nullptr};
    /// A message of the generic channel not yet ended by a line end.
    std::string partial;
    /// Index in `collected` of the first message without a place; past the end while none.
    std::size_t unplaced{static_cast<std::size_t>(-1)};
};

}  // namespace QUILL

#endif
