/*
 * Turns typed values into the text of one reply and hands that text to the output as a whole.
 * Field methods go through separator and writeJsonKey into the private string stream, and the
 * value then goes through one of the file-local helpers, which format numbers with std::to_chars
 * and check string bytes for UTF-8. The object writers nest by sharing the one `first` flag: it is
 * set after an opening brace and is false again at the closing one, so a field that follows in the
 * enclosing object gets its comma. endReply, takeText and discardReply each empty the buffer and
 * set the flag for the next reply.
 */
#include "server/protocol/json_writer.h"

#include "system/edge.h"
#include "system/process.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <ostream>

namespace {

// The escape of a character that cannot appear raw in a one-line reply, or
// null for a character written as it is.
const char* escapeOf(unsigned char c, char (&scratch)[7])
{
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\b': return "\\b";
    case '\f': return "\\f";
    default: break;
    }
    if (c >= 0x20) {
        return nullptr;
    }
    static const char hex[] = "0123456789abcdef";
    scratch[0] = '\\';
    scratch[1] = 'u';
    scratch[2] = '0';
    scratch[3] = '0';
    scratch[4] = hex[c >> 4];
    scratch[5] = hex[c & 0xF];
    scratch[6] = '\0';
    return scratch;
}

// The length of the well-formed UTF-8 sequence that starts at `at` with a
// byte of 0x80 or more, or 0 when none does (a stray continuation byte, an
// overlong form, a surrogate, a code point past U+10FFFF, a cut-off end).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at)
{
    // Plain char may be signed, so without the cast a byte such as 0xE2 could compare as negative
    // and fail every range test.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters;
    // 0x80 to 0xBF are continuation bytes and fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would encode a code point under U+0800, an overlong
        // form; after 0xED one above 0x9F would give a surrogate, U+D800 or higher.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 a second byte below 0x90 would be an overlong form of a code point under
        // U+10000; after 0xF4 one above 0x8F would exceed U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // This must precede the reads of the later bytes. The caller passes `at` inside the text, so
    // the subtraction cannot wrap: E2 82 at the very end leaves 2 bytes where 3 are needed, and
    // the result is 0.
    if (text.size() - at < length) {
        return 0;
    }
    if (byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(at + k) < 0x80 || byte(at + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// U+FFFD, which stands for each byte that is not part of well-formed UTF-8.
constexpr char replacementCharacter[] = "\xEF\xBF\xBD";

template <class Integer>
void writeInteger(std::ostream& out, Integer value)
{
    // A 64-bit integer takes at most 20 characters, sign included, so the conversion always fits.
    // std::to_chars adds no terminator, hence the length taken from result.ptr.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.write(digits, result.ptr - digits);
}

void writeDouble(std::ostream& out, double value)
{
    // NaN needs its own test first: it compares false with everything, so the infinity test below
    // would let it through to the number form.
    if (std::isnan(value)) {
        out << "NaN";
    } else if (std::fabs(value) > std::numeric_limits<double>::max()) {
        out << (value < 0 ? "-Infinity" : "Infinity");
    } else {
        // As the stream writes it in scientific notation with precision 18.
        char digits[32];
        // The longest result has 26 characters: sign, digit, point, 18 digits, "e", exponent sign
        // and three exponent digits. The conversion ignores locale and stream settings; 0.5
        // becomes 5.000000000000000000e-01.
        const auto result =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific, 18);
        out.write(digits, result.ptr - digits);
    }
}

}  // namespace

void writeQuoted(std::ostream& out, std::string_view text)
{
    out << '"';
    // Bytes from runStart up to k need no change and are not yet written; they go out in one write
    // when a byte must be replaced or escaped, or at the end.
    std::size_t runStart = 0;
    char scratch[7];
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c >= 0x80) {
            // Replies are UTF-8: bytes that do not form it are replaced.
            const std::size_t length = utf8SequenceLength(text, k);
            if (length > 0) {
                // The loop's own increment steps over the last byte of the sequence, which stays
                // in the pending run.
                k += length - 1;
                continue;
            }
            // Only this one byte is replaced and the scan resumes at the next, so a cut-off E2 82
            // yields two replacement characters. For the bytes 61 FF 62, "a" is written, then
            // U+FFFD, and runStart becomes 2.
            out.write(text.data() + runStart, static_cast<std::streamsize>(k - runStart));
            out << replacementCharacter;
            runStart = k + 1;
            continue;
        }
        const char* escape = escapeOf(c, scratch);
        if (escape == nullptr) {
            continue;
        }
        out.write(text.data() + runStart, static_cast<std::streamsize>(k - runStart));
        out << escape;
        runStart = k + 1;
    }
    out.write(text.data() + runStart, static_cast<std::streamsize>(text.size() - runStart));
    out << '"';
}

void writeJsonKey(std::ostream& out, std::string_view key)
{
    writeQuoted(out, key);
    out << ':';
}

json_writer::json_writer(std::ostream& output): out{&output}
{
    // These settings serve doubles and integers that callers put on stream() directly; the classic
    // locale keeps out digit grouping and a decimal comma. The writer's own number fields do not
    // depend on them.
    composed.imbue(std::locale::classic());
    composed.setf(std::ios::scientific, std::ios::floatfield);
    composed.precision(18);
}

bool json_writer::pending() const
{
    return !composed.view().empty();
}

void json_writer::endReply()
{
    composed << '\n';
    // Calling str() on the moved stream takes the buffer out without a copy and leaves the stream
    // empty.
    std::string reply = std::move(composed).str();
    out->write(reply.data(), static_cast<std::streamsize>(reply.size()));
    out->flush();
    reply.clear();
    composed.str(std::move(reply));  // keeps the buffer for the next reply
    first = true;
}

std::string json_writer::takeText()
{
    std::string text = std::move(composed).str();
    composed.str(std::string{});
    // Replacing the text does not reset the stream's state flags; without this, a failed state
    // would make later output be dropped.
    composed.clear();
    first = true;
    return text;
}

void json_writer::discardReply()
{
    composed.str(std::string{});
    composed.clear();
    first = true;
}

void json_writer::separator()
{
    if (first) {
        first = false;
    } else {
        composed << ',';
    }
}

void json_writer::writeField(std::string_view key, const char* value)
{
    // A string_view must not be built from a null pointer, so null is written as an empty string.
    // This overload also keeps string literals away from the deleted bool one, which a pointer
    // would otherwise prefer to string_view.
    writeField(key, std::string_view{value != nullptr ? value : ""});
}

void json_writer::writeField(std::string_view key, const std::string& value)
{
    writeField(key, std::string_view{value});
}

void json_writer::writeField(std::string_view key, std::string_view value)
{
    separator();
    writeJsonKey(composed, key);
    writeQuoted(composed, value);
}

void json_writer::writeField(std::string_view key, double value)
{
    separator();
    writeJsonKey(composed, key);
    writeDouble(composed, value);
}

void json_writer::writeField(std::string_view key, int32_t value)
{
    separator();
    writeJsonKey(composed, key);
    writeInteger(composed, value);
}

void json_writer::writeField(std::string_view key, uint32_t value)
{
    separator();
    writeJsonKey(composed, key);
    writeInteger(composed, value);
}

void json_writer::writeField(std::string_view key, int64_t value)
{
    separator();
    writeJsonKey(composed, key);
    writeInteger(composed, value);
}

void json_writer::writeField(std::string_view key, uint64_t value)
{
    separator();
    writeJsonKey(composed, key);
    writeInteger(composed, value);
}

// The writeValue overloads neither read nor change `first`; commas between array elements are up
// to the caller.
void json_writer::writeValue(std::string_view text) { writeQuoted(composed, text); }
void json_writer::writeValue(double value) { writeDouble(composed, value); }
void json_writer::writeValue(int32_t value) { writeInteger(composed, value); }
void json_writer::writeValue(uint32_t value) { writeInteger(composed, value); }
void json_writer::writeValue(int64_t value) { writeInteger(composed, value); }
void json_writer::writeValue(uint64_t value) { writeInteger(composed, value); }

void json_writer::writeField(std::string_view key, const std::vector<series_data>& series)
{
    separator();
    writeJsonKey(composed, key);
    composed << '[';
    for (std::size_t k = 0; k < series.size(); ++k) {
        if (k > 0) {
            composed << ',';
        }
        writeSeries(series[k]);
    }
    composed << ']';
}

void json_writer::writeSeries(const series_data& series)
{
    composed << '{';
    first = true;
    writeField("title", series.title);
    writeField("type", series.type);
    writeField("color", series.color);
    separator();
    writeJsonKey(composed, "points");
    composed << '[';
    // A series without points still gets its key, with an empty array.
    if (series.points != nullptr) {
        for (std::size_t k = 0; k < series.points->size(); ++k) {
            if (k > 0) {
                composed << ',';
            }
            writePoint((*series.points)[k]);
        }
    }
    composed << ']';
    first = false;
    composed << '}';
}

void json_writer::writePoint(const std::pair<double, double>& point)
{
    composed << '{';
    first = true;
    writeField("x", point.first);
    writeField("y", point.second);
    first = false;
    composed << '}';
}

void json_writer::writeEdgeReference(const edge_reference& part)
{
    composed << '{';
    first = true;
    writeField("procnum", part.procnum);
    writeField("eid", part.eid);
    separator();
    writeJsonKey(composed, "sel_vals");
    composed << '[';
    for (std::size_t k = 0; k < part.sel_vals.size(); ++k) {
        if (k > 0) {
            composed << ',';
        }
        writeInteger(composed, part.sel_vals[k]);
    }
    composed << ']';
    first = false;
    composed << '}';
}

void json_writer::writeField(std::string_view key, const std::vector<edge_parts>& transition)
{
    separator();
    writeJsonKey(composed, key);
    composed << '[';
    for (std::size_t e = 0; e < transition.size(); ++e) {
        if (e > 0) {
            composed << ',';
        }
        composed << '{';
        first = true;
        separator();
        writeJsonKey(composed, "parts");
        composed << '[';
        const edge_parts& parts = transition[e];
        for (std::size_t p = 0; p < parts.size(); ++p) {
            if (p > 0) {
                composed << ',';
            }
            writeEdgeReference(parts[p]);
        }
        composed << ']';
        first = false;
        composed << '}';
    }
    composed << ']';
}

void json_writer::writeField(std::string_view key, Edge* const* transition)
{
    separator();
    writeJsonKey(composed, key);
    composed << '[';
    // A null transition and one whose first entry is null both give an empty array.
    for (Edge* const* edge = transition; edge != nullptr && *edge != nullptr; ++edge) {
        if (edge != transition) {
            composed << ',';
        }
        // An edge without a process is written with procnum -1, which is why the number is signed.
        const int32_t procnum = (*edge)->process != nullptr ? (*edge)->process->getIndex() : -1;
        composed << '{';
        first = true;
        separator();
        writeJsonKey(composed, "parts");
        composed << '[';
        // The commas between parts need a flag of their own, because `first` is set and cleared
        // for the fields inside each part.
        bool firstPart = true;
        for (const EdgeBinding& binding : (*edge)->bindings) {
            if (!firstPart) {
                composed << ',';
            }
            firstPart = false;
            composed << '{';
            first = true;
            writeField("procnum", procnum);
            writeField("eid", static_cast<uint32_t>(binding.edgeNumber));
            separator();
            writeJsonKey(composed, "sel_vals");
            composed << '[';
            for (std::size_t k = 0; k < binding.selectValues.size(); ++k) {
                if (k > 0) {
                    composed << ',';
                }
                writeInteger(composed, binding.selectValues[k]);
            }
            composed << ']';
            first = false;
            composed << '}';
        }
        composed << ']';
        first = false;
        composed << '}';
    }
    composed << ']';
}

void json_writer::writeErrorRecord(const error_record& record)
{
    composed << '{';
    first = true;
    writeField("path", record.path);
    writeField("begln", record.begln);
    writeField("begcol", record.begcol);
    writeField("endln", record.endln);
    writeField("endcol", record.endcol);
    writeField("msg", record.msg);
    writeField("ctx", record.ctx);
    first = false;
    composed << '}';
}

void json_writer::writeErrorReply(const error_record& record)
{
    // This also sets `first`, which the opening brace below relies on: without it, a failure in
    // the middle of an object would leave a comma before "res".
    discardReply();
    composed << '{';
    writeField("res", "error");
    separator();
    writeJsonKey(composed, "info");
    writeErrorRecord(record);
    composed << '}';
    endReply();
}

void json_writer::writeProtocolError(const std::string& message)
{
    discardReply();
    composed << '{';
    writeField("#error", message);
    composed << '}';
    endReply();
}
