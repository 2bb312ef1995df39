/*
 * Feeds a document from memory, a descriptor or a stdio stream to a libxml2 text reader, through a
 * filter that can refuse it. Bytes go from readRaw to readDocument, which converts UTF-16 to
 * UTF-8, then through XmlFilter::pass into pending, from which readBlock serves libxml2. The
 * filter keeps its state between blocks, so a construct may be split anywhere. A refusal ends the
 * input as a failed read. Parser messages are gathered in collected, and ThreadMessages catches
 * those that libxml2 sends to its global handlers instead of the reader's.
 */
#include "model/parser/xml_input.h"

#include <libxml/xmlerror.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <unistd.h>

namespace QUILL {

namespace {

bool isNameStart(unsigned char c)
{
    // Any byte from 0x80 up is accepted as part of a non-ASCII character; whether the name is
    // valid is left to the parser. The parameter is unsigned because a signed char would never
    // reach 0x80.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

constexpr char entityDeclaration[] = "<!ENTITY";
// The length leaves out the terminating NUL, which gives 8.
constexpr std::size_t entityLength = sizeof entityDeclaration - 1;
constexpr char commentOpen[] = "--";
constexpr char cdataOpen[] = "[CDATA[";

bool endsWith(const std::string& text, const char* end)
{
    const std::size_t length = std::strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

/// Keeps the last few bytes of a construct, enough for its end mark.
void keepLast(std::string& recent, char c)
{
    // Three bytes are enough for "-->", the longest end mark looked for.
    if (recent.size() == 3)
        recent.erase(0, 1);
    recent.push_back(c);
}

}  // namespace

// Filter.

void XmlFilter::refuse(const char* message, uint32_t line, uint32_t column)
{
    refusal = message;
    refusedLine = line;
    refusedColumn = column;
}

// Counts one more byte of the current construct and refuses the document past maxMarkup, placing
// the error where the construct began. The prolog is counted as a whole; plain text and the
// content of CDATA sections are not counted.
bool XmlFilter::grow()
{
    if (++markupLength <= maxMarkup)
        return true;
    refuse("$XML_markup_is_too_long._Limit_length_is_1000000.", markupLine, markupColumn);
    return false;
}

// Runs each byte through the state machine and appends what may go on to out. The loop stops at
// the first refusal, so the bytes after it are never handed on.
void XmlFilter::pass(const char* bytes, std::size_t count, std::string& out)
{
    out.reserve(out.size() + count);
    for (std::size_t i = 0; i < count && !refused(); ++i) {
        const char c = bytes[i];
        // The position is saved before it moves on, so reports name the byte itself. A newline
        // belongs to the line it ends.
        const uint32_t line = line_;
        const uint32_t column = column_;
        if (c == '\n') {
            ++line_;
            column_ = 0;
        } else {
            ++column_;
        }
        const uint64_t at = offset++;
        switch (state) {
        case State::prolog: {
            // The checks below read ASCII: NULs mean a wide encoding, and the
            // EBCDIC form of "<?xm" another one.
            static constexpr char ebcdic[] = "\x4c\x6f\xa7\x94";
            // At offset 3 the first three bytes stand at the end of the window, and c is the
            // fourth.
            if (c == '\0' || (at == 3 && std::memcmp(window + 5, ebcdic, 3) == 0 && c == ebcdic[3])) {
                refuse("$Unsupported_encoding", line, column);
                break;
            }
            const char previous = window[sizeof window - 1];
            std::memmove(window, window + 1, sizeof window - 1);
            window[sizeof window - 1] = c;
            out.push_back(c);
            if (!grow())
                break;
            // Inside a comment, neither an entity declaration nor a tag start is looked for.
            if (prologComment) {
                if (std::memcmp(window + 5, "-->", 3) == 0)
                    prologComment = false;
            } else if (std::memcmp(window + 4, "<!--", 4) == 0) {
                prologComment = true;
            } else if (std::memcmp(window, entityDeclaration, entityLength) == 0) {
                // The whole declaration stands on this line.
                refuse("$Entity_declarations_are_not_allowed", line, column + 1 - entityLength);
                // The declaration's bytes were already appended, so they are taken back. out may
                // hold fewer than 8 of them when the declaration began in an earlier block, hence
                // the minimum. In the refusal, a final Y at column 12 gives 12 + 1 - 8 = 5, the
                // column of the "<".
                out.resize(out.size() - std::min(out.size(), entityLength));
            } else if (previous == '<' && isNameStart(static_cast<unsigned char>(c))) {
                // "<" followed by a name start opens the root element and ends the prolog for
                // good; "<!" and "<?" do not match here. The length starts at 2 because both bytes
                // are already read and written out.
                state = State::tag;
                markupLine = line;
                markupColumn = column - 1;
                markupLength = 2;
            }
            break;
        }
        case State::text:
            if (c == '<') {
                // The "<" is held back until the next byte shows what it opens, since a CDATA
                // opening is not written out.
                state = State::markupOpen;
                markupLine = line;
                markupColumn = column;
                markupLength = 1;
            } else {
                out.push_back(c);
            }
            break;
        case State::markupOpen:
            grow();
            if (c == '!') {
                state = State::bang;
                recent.clear();
            } else if (c == '?') {
                state = State::instruction;
                recent.clear();
                out += "<?";
            } else {
                state = c == '>' ? State::text : State::tag;
                out.push_back('<');
                out.push_back(c);
            }
            break;
        case State::bang:
            if (!grow())
                break;
            recent.push_back(c);
            // Compares only as many characters as have arrived, so "[CD" still counts as a
            // possible CDATA opening.
            if (std::strncmp(cdataOpen, recent.c_str(), recent.size()) == 0) {
                if (recent.size() == sizeof cdataOpen - 1) {
                    // Nothing is written for the opening mark: the section is passed on as
                    // ordinary text with its special characters escaped.
                    state = State::cdata;
                    recent.clear();
                }
            } else if (std::strncmp(commentOpen, recent.c_str(), recent.size()) == 0) {
                if (recent.size() == sizeof commentOpen - 1) {
                    state = State::comment;
                    // Cleared so that the opening dashes cannot count towards the end mark:
                    // "<!-->" leaves the comment open.
                    recent.clear();
                    out += "<!--";
                }
            } else {
                // Other markup, which libxml2 judges.
                out += "<!";
                out += recent;
                state = c == '>' ? State::text : State::tag;
            }
            break;
        case State::tag:
            out.push_back(c);
            if (!grow())
                break;
            // Quoted values get their own state so that a ">" inside one does not end the tag.
            // Only the same kind of quote closes it.
            if (c == '"' || c == '\'') {
                quote = c;
                state = State::quoted;
            } else if (c == '>') {
                state = State::text;
            }
            break;
        case State::quoted:
            out.push_back(c);
            if (grow() && c == quote)
                state = State::tag;
            break;
        case State::comment:
        case State::instruction:
            out.push_back(c);
            if (!grow())
                break;
            keepLast(recent, c);
            if (endsWith(recent, state == State::comment ? "-->" : "?>"))
                state = State::text;
            break;
        case State::cdata:
            // "]" is held back until it is known not to end the section.
            if (c == ']') {
                recent.push_back(c);
                // At most two brackets are held. In "]]]>" the third one pushes a "]" out, and the
                // ">" then finds two held and ends the section, leaving "]" as its text.
                if (recent.size() > 2) {
                    out.push_back(']');
                    recent.pop_back();
                }
                break;
            }
            if (c == '>' && recent.size() == 2) {
                recent.clear();
                state = State::text;
                break;
            }
            // The held brackets turned out to be content, so they go out before the current byte.
            out += recent;
            recent.clear();
            if (c == '<')
                out += "&lt;";
            else if (c == '&')
                out += "&amp;";
            else if (c == '>')
                out += "&gt;";
            else
                out.push_back(c);
            break;
        }
    }
}

// Input.

XmlInput::~XmlInput()
{
    // Only the stdio stream is closed here; a descriptor is left open.
    if (stream != nullptr)
        std::fclose(stream);
}

// Reads up to length bytes from whichever source is in use. Returns 0 at the end and a negative
// value on failure; fewer bytes than asked for is not an error.
int XmlInput::readRaw(char* buffer, int length)
{
    switch (kind) {
    case Kind::memory: {
        const std::size_t count = std::min(size - offset, static_cast<std::size_t>(length));
        std::memcpy(buffer, data + offset, count);
        offset += count;
        return static_cast<int>(count);
    }
    case Kind::descriptor:
        for (;;) {
            const ssize_t count = ::read(fd, buffer, static_cast<std::size_t>(length));
            if (count >= 0 || errno != EINTR)
                return static_cast<int>(count);
        }
    case Kind::file:
        for (;;) {
            // Cleared so that an EINTR left over from an earlier call cannot make a real failure
            // repeat forever.
            errno = 0;
            const std::size_t count = std::fread(buffer, 1, static_cast<std::size_t>(length), stream);
            if (count > 0 || !std::ferror(stream))
                return static_cast<int>(count);
            if (errno != EINTR)
                return -1;
            // The error flag of a stream stays set until cleared, so the retry needs this.
            std::clearerr(stream);
        }
    }
    return -1;
}

int XmlInput::readDocument(char* buffer, int length)
{
    // The bytes openReader took while looking for a byte-order mark are part of the document and
    // go first.
    if (!head.empty()) {
        const std::size_t count = std::min(head.size(), static_cast<std::size_t>(length));
        std::memcpy(buffer, head.data(), count);
        head.erase(0, count);
        return static_cast<int>(count);
    }
    if (wide == nullptr)
        return readRaw(buffer, length);
    // Each UTF-16 unit becomes at most 3 bytes of UTF-8 (a pair of them 4).
    for (;;) {
        char raw[2048];
        // A third of the buffer is enough room: for a length of 8192 the read is capped at 2048
        // bytes, 1024 units, which give at most 3072 bytes.
        const int count = readRaw(raw, std::min(static_cast<int>(sizeof raw), length / 3));
        if (count < 0)
            return -1;
        if (count == 0) {
            // Bytes left at the end are an incomplete unit or half of a surrogate pair.
            if (!wideRest.empty())
                byteFilter.refuseHere("$Unsupported_encoding");
            return 0;
        }
        wideRest.append(raw, static_cast<std::size_t>(count));
        int in = static_cast<int>(wideRest.size());
        int out = length;
        const int converted = wide->input(reinterpret_cast<unsigned char*>(buffer), &out,
                                          reinterpret_cast<const unsigned char*>(wideRest.data()), &in);
        if (converted < 0) {
            byteFilter.refuseHere("$Unsupported_encoding");
            return 0;
        }
        // The converter set in to the number of bytes it used. The rest, such as an odd byte,
        // waits for the next read.
        wideRest.erase(0, static_cast<std::size_t>(in));
        // When nothing was converted yet, more is read, because returning 0 would mean the end of
        // the document.
        if (out > 0)
            return out;
    }
}

// Read callback for libxml2: a positive count is data, 0 the end and -1 a failure.
int XmlInput::readBlock(void* context, char* buffer, int length)
{
    auto& input = *static_cast<XmlInput*>(context);
    if (length <= 0)
        return -1;
    // Loops because the filter may produce nothing from a block, for instance when it holds back
    // its only byte. Pending text can also be longer than the block, as "<" in CDATA becomes four
    // bytes, so it is served in pieces.
    while (input.pendingStart == input.pending.size()) {
        // A refused document ends as a failed read once its allowed bytes are in.
        if (input.byteFilter.refused())
            return -1;
        if (input.ended)
            return 0;
        input.pending.clear();
        input.pendingStart = 0;
        char raw[8192];
        const int count = input.readDocument(raw, static_cast<int>(sizeof raw));
        if (count < 0)
            return -1;
        // The end is not returned at once: the next turn checks for a refusal first, which
        // readDocument may just have made over an incomplete UTF-16 unit.
        if (count == 0)
            input.ended = true;
        else
            input.byteFilter.pass(raw, static_cast<std::size_t>(count), input.pending);
    }
    const std::size_t count = std::min(input.pending.size() - input.pendingStart, static_cast<std::size_t>(length));
    std::memcpy(buffer, input.pending.data() + input.pendingStart, count);
    input.pendingStart += count;
    return static_cast<int>(count);
}

void XmlInput::add(std::string message, int line, int column, bool error)
{
    // After a refusal the parser only sees input that was cut off, so its complaints are dropped.
    // The cap bounds how many messages one document can collect.
    if (byteFilter.refused() || collected.size() >= maxDiagnostics)
        return;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    if (message.empty())
        return;
    collected.push_back(XmlDiagnostic{std::move(message), line, column, error});
}

void XmlInput::collect(void* context, xmlErrorPtr error)
{
    if (error == nullptr)
        return;
    // For parser errors libxml2 puts the column in int2.
    static_cast<XmlInput*>(context)->add(error->message != nullptr ? error->message : "XML error", error->line,
                                         error->int2, error->level != XML_ERR_WARNING);
}

void XmlInput::addUnplaced(std::string message)
{
    const int line = xmlTextReaderGetParserLineNumber(placing);
    const int column = xmlTextReaderGetParserColumnNumber(placing);
    // The first message names the fault; the ones after it (a converter's
    // repeated complaint, the parser giving up) only say where the reading
    // stopped, which is nearer the fault, since conversion runs ahead.
    if (unplaced < collected.size()) {
        XmlDiagnostic& first = collected[unplaced];
        if (line > first.line || (line == first.line && column > first.column)) {
            first.line = line;
            first.column = column;
        }
        return;
    }
    const std::size_t before = collected.size();
    add(std::move(message), line, column, true);
    // add may drop the message, so the index is kept only when the list really grew.
    if (collected.size() > before)
        unplaced = before;
}

void XmlInput::collectUnplaced(void* context, xmlErrorPtr error)
{
    auto& input = *static_cast<XmlInput*>(context);
    if (error == nullptr)
        return;
    // Messages that carry a line, and all warnings, take the normal way; an error without a line
    // is placed by the reader's current position.
    if (error->line > 0 || error->level == XML_ERR_WARNING)
        collect(context, error);
    else
        input.addUnplaced(error->message != nullptr ? error->message : "XML error");
}

// Generic messages can arrive in pieces, so they are gathered in partial until a newline comes or
// 512 bytes are reached.
void XmlInput::collectText(void* context, const char* format, ...)
{
    auto& input = *static_cast<XmlInput*>(context);
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    // vsnprintf returns the length the full text would have had, so it is limited to the 511
    // characters that fit.
    input.partial.append(text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
    const std::size_t end = input.partial.find('\n');
    if (end == std::string::npos && input.partial.size() < sizeof text)
        return;
    std::string message = input.partial.substr(0, end);
    input.partial.clear();
    input.addUnplaced(std::move(message));
}

// Saves the current libxml2 handlers in the initialiser list, before the body replaces them. The
// reader is kept in placing because addUnplaced asks it for positions.
XmlInput::ThreadMessages::ThreadMessages(XmlInput& input, xmlTextReaderPtr reader)
    : input{input}, structured{xmlStructuredError}, structuredContext{xmlStructuredErrorContext}, generic{xmlGenericError},
      genericContext{xmlGenericErrorContext}
{
    input.placing = reader;
    xmlSetStructuredErrorFunc(&input, collectUnplaced);
    xmlSetGenericErrorFunc(&input, collectText);
}

XmlInput::ThreadMessages::~ThreadMessages()
{
    // A last message without a newline is flushed first, while placing still points to the reader.
    if (!input.partial.empty())
        collectText(&input, "\n");
    input.placing = nullptr;
    xmlSetStructuredErrorFunc(structuredContext, structured);
    xmlSetGenericErrorFunc(genericContext, generic);
}

// Looks at the first two bytes, sets up the conversion if they are a UTF-16 mark, and creates the
// reader. The result is null when libxml2 cannot create one.
xmlTextReaderPtr XmlInput::openReader(int options)
{
    // A byte-order mark of UTF-16: the document is handed on converted to
    // UTF-8, and its declaration's encoding is no longer the bytes'.
    char mark[2];
    int count = 0;
    // A single read may return just one byte, so it is repeated until two are in or the input
    // gives no more.
    while (count < 2) {
        const int got = readRaw(mark + count, 2 - count);
        if (got <= 0)
            break;
        count += got;
    }
    const bool little = count == 2 && mark[0] == '\xFF' && mark[1] == '\xFE';
    const bool big = count == 2 && mark[0] == '\xFE' && mark[1] == '\xFF';
    if (little || big) {
        wide = xmlGetCharEncodingHandler(little ? XML_CHAR_ENCODING_UTF16LE : XML_CHAR_ENCODING_UTF16BE);
        options |= XML_PARSE_IGNORE_ENC;
    }
    // Without a converter the two bytes are ordinary content and are put back through head; a
    // recognised mark is dropped. This is settled before the reader is created, since that may
    // already call readBlock.
    if (wide == nullptr)
        head.assign(mark, static_cast<std::size_t>(std::max(count, 0)));
    xmlTextReaderPtr reader = xmlReaderForIO(readBlock, nullptr, this, nullptr, nullptr, options);
    if (reader != nullptr)
        xmlTextReaderSetStructuredErrorHandler(reader, collect, this);
    return reader;
}

}  // namespace QUILL
