#ifndef ZORVEL_SERVER_PROTOCOL_JSON_WRITER_H
#define ZORVEL_SERVER_PROTOCOL_JSON_WRITER_H

// The reply writer of the wire syntax: compact JSON-like text with no white
// space between tokens, keys and string values in double quotes, numbers in
// scientific notation with 18 digits after the point (1.000000000000000000e+00),
// integers in decimal, and the bare words Infinity, -Infinity and NaN for the
// doubles that have no number form. Strings escape the double quote and the
// backslash with a backslash and control characters as in JSON (\n, \r, \t,
// \b, \f, \u00XX), so a reply never holds a raw line break, and write each
// byte that is not part of well-formed UTF-8 as U+FFFD, so every reply is
// UTF-8 whatever the input held.
//
// A reply is composed first and written only when it is complete: everything
// written through the writer (its operations and `stream()`) goes into the
// reply being composed; `endReply` adds the newline and writes the reply to
// the output in one piece, then flushes. A failure while composing leaves
// nothing on the output: the request loop calls `discardReply` (the two error
// replies do so themselves) and the partial text is gone. `interject` writes
// a whole reply (a progress report) while another one is being composed.
//
// The writer keeps the `first` flag: true while the next field is the first
// of its object, so that no comma precedes it. It does not track nesting:
// the code that opens an object writes "{" and sets `first`, writes the
// fields (each starts with `separator`), then clears `first` and writes "}".
// Array elements are separated by the caller with single commas. The writer
// raises no errors of its own; output stream failures are not tested.

#include "server/protocol/edge_reference.h"
#include "server/protocol/error_record.h"

#include <cstdint>
#include <iosfwd>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class Edge;

/// One series of a plot as written by `json_writer::writeSeries`: its texts
/// and a pointer (not owned) to its (x, y) points.
struct series_data
{
    std::string title;
    std::string type;
    std::string color;
    const std::vector<std::pair<double, double>>* points{nullptr};
};

/// Writes text between double quotes with the escapes above.
void writeQuoted(std::ostream& out, std::string_view text);

/// Writes the key as a quoted string, then a colon.
void writeJsonKey(std::ostream& out, std::string_view key);

class json_writer
{
public:
    /// Writes complete replies to `output`, which is not owned.
    explicit json_writer(std::ostream& output);

    bool first{true};

    /// Where the reply being composed goes; doubles written here directly take
    /// the wire format too (but not the Infinity rule: use writeValue).
    std::ostream& stream() { return composed; }

    /// Whether part of a reply is composed and not yet written.
    bool pending() const;

    /// Ends the reply: a newline, then the composed text goes to the output in
    /// one write, then a flush. Sets `first`.
    void endReply();

    /// The composed text, taken out without a newline and without writing it
    /// (for files that hold one object, such as concrete trace files). Sets
    /// `first`.
    std::string takeText();

    /// Drops the composed text, if any. Sets `first`.
    void discardReply();

    /// Composes a whole reply with writeReply() and ends it, while the reply
    /// composed so far waits; that reply and `first` are restored afterwards,
    /// also when writeReply throws (then nothing of the interjection is written).
    template <class WriteReply>
    void interject(WriteReply&& writeReply);

    /// A comma, unless `first`, which it clears.
    void separator();

    // Fields: separator, quoted key, colon, value.
    void writeField(std::string_view key, const char* value);
    void writeField(std::string_view key, const std::string& value);
    void writeField(std::string_view key, std::string_view value);
    void writeField(std::string_view key, double value);
    void writeField(std::string_view key, int32_t value);
    void writeField(std::string_view key, uint32_t value);
    void writeField(std::string_view key, int64_t value);
    void writeField(std::string_view key, uint64_t value);
    void writeField(std::string_view key, bool value) = delete;  // write true or false on the stream

    /// An array of series objects, each written by writeSeries.
    void writeField(std::string_view key, const std::vector<series_data>& series);

    /// An array of series objects whose fields writeFields(writer, series)
    /// writes; this writes the braces and sets `first` for each.
    template <class Series, class WriteFields>
    void writeField(std::string_view key, const std::vector<Series>& series, WriteFields&& writeFields);

    /// A transition as the client names it: an array of {"parts":[edge
    /// reference objects]} objects, in the reader's form.
    void writeField(std::string_view key, const std::vector<edge_parts>& transition);

    /// A transition of the system (a null-terminated Edge array) in the same
    /// form: one object per edge, one part per template edge it was made
    /// from, each part with the edge's process number.
    void writeField(std::string_view key, Edge* const* transition);

    // Values without a key, for array elements.
    void writeValue(std::string_view text);
    void writeValue(const char* text) { writeValue(std::string_view{text != nullptr ? text : ""}); }
    void writeValue(double value);
    void writeValue(int32_t value);
    void writeValue(uint32_t value);
    void writeValue(int64_t value);
    void writeValue(uint64_t value);
    void writeValue(bool value) = delete;

    /// {"title":…,"type":…,"color":…,"points":[…]}.
    void writeSeries(const series_data& series);

    /// {"x":…,"y":…}.
    void writePoint(const std::pair<double, double>& point);

    /// {"procnum":…,"eid":…,"sel_vals":[…]}.
    void writeEdgeReference(const edge_reference& part);

    /// {"path":…,"begln":…,"begcol":…,"endln":…,"endcol":…,"msg":…,"ctx":…}.
    void writeErrorRecord(const error_record& record);

    /// Drops any composed text and writes the reply
    /// {"res":"error","info":{the record}} and a newline.
    void writeErrorReply(const error_record& record);

    /// Drops any composed text and writes {"#error":"message"} and a newline.
    void writeProtocolError(const std::string& message);

private:
    std::ostream* out;
    std::ostringstream composed;
};

/// The handler-facing reply writer; one alternative only, so every use is a
/// std::visit or std::get.
using message_writer = std::variant<json_writer>;

template <class WriteReply>
void json_writer::interject(WriteReply&& writeReply)
{
    // The waiting reply is moved out and back, so the interjection starts on
    // an empty buffer and leaves the waiting text exactly as it was.
    struct Restore
    {
        json_writer& writer;
        std::string waiting;
        bool wasFirst;
        ~Restore()
        {
            writer.composed.str(std::move(waiting));
            writer.composed.seekp(0, std::ios::end);
            writer.first = wasFirst;
        }
    } restore{*this, std::move(composed).str(), first};
    composed.str(std::string{});
    first = true;
    writeReply();
    endReply();
}

template <class Series, class WriteFields>
void json_writer::writeField(std::string_view key, const std::vector<Series>& series, WriteFields&& writeFields)
{
    separator();
    writeJsonKey(composed, key);
    composed << '[';
    bool firstSeries = true;
    for (const Series& s : series) {
        if (!firstSeries) {
            composed << ',';
        }
        firstSeries = false;
        composed << '{';
        first = true;
        writeFields(*this, s);
        first = false;
        composed << '}';
    }
    composed << ']';
}

#endif
