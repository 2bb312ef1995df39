/*
 * Reads the client's JSON text token by token from a stream, straight into the caller's variables,
 * with the fields in the exact order the caller asks for. readFieldName checks the comma and the
 * name, then a reader for the value's type takes the rest. Tokens are reached through skipToToken,
 * where white space is dropped and a line break may end the search. The flags first and
 * wordTookPunctuation carry over from one call to the next. After a failed read, recover clears
 * the stream so that reading can go on.
 */
#include "server/protocol/json_reader.h"

#include <istream>
#include <limits>
#include <streambuf>

namespace {

const char* const endOfInputText = "Unexpected EOF. Please terminate by issuing a 'quit' command.";
const char* const brokenStreamText = "Unspecified error while parsing";

// Builds the error for the callers to throw; they do so with the line break still unread, so
// skipRestOfLine afterwards drops this line only.
json_reader::ParseError endOfLine(std::string_view expected)
{
    return json_reader::ParseError("Expected " + std::string(expected) + ", found the end of the line.");
}

std::string quotedCharacter(char c)
{
    return std::string("'") + c + "'";
}

// White space as isspace sees it in the C locale.
bool isSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isIdentifierStart(int c) { return isLetter(c) || c == '$' || c == '_'; }
bool isIdentifierPart(int c) { return isIdentifierStart(c) || isDigit(c); }

int hexValue(int c)
{
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// U+20AC falls in the three-byte range and becomes E2 82 AC. Surrogates that stand alone take the
// same branch and are not refused.
void appendUtf8(std::string& text, uint32_t code)
{
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Collects the characters of a quoted string, decoding escapes. \uXXXX code
// units are joined into one code point when a high surrogate is directly
// followed by a low one; a lone surrogate is kept as its own code point.
class QuotedText
{
public:
    void add(char c)
    {
        // A waiting high surrogate did not get its partner, so it has to go out before this
        // character.
        flushSurrogate();
        text += c;
    }

    void addUnit(uint32_t unit)
    {
        if (high != 0 && unit >= 0xDC00 && unit <= 0xDFFF) {
            // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            appendUtf8(text, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
            high = 0;
            return;
        }
        flushSurrogate();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high = unit;
        } else {
            appendUtf8(text, unit);
        }
    }

    std::string take()
    {
        flushSurrogate();
        return std::move(text);
    }

private:
    void flushSurrogate()
    {
        if (high != 0) {
            appendUtf8(text, high);
            high = 0;
        }
    }

    std::string text;
    // The high surrogate waiting for its partner; 0 stands for none, as no surrogate has that
    // value.
    uint32_t high{0};
};

template <class Number>
Number special(bool negative, bool nan)
{
    if constexpr (std::is_floating_point_v<Number>) {
        if (nan) {
            return std::numeric_limits<Number>::quiet_NaN();
        }
        return negative ? -std::numeric_limits<Number>::infinity() : std::numeric_limits<Number>::infinity();
    } else {
        // Integer fields have no such values; nothing writes them there.
        return 0;
    }
}

}  // namespace

json_reader::ParseError::~ParseError() = default;

bool json_reader::atEnd() const
{
    return in->eof() || in->bad();
}

// Clears the fail state but keeps end of input, and leaves a bad stream alone. Even a second peek
// at the end of input sets the fail bit, and reads take nothing while it is set, hence the many
// calls.
void json_reader::recover()
{
    if (in->fail() && !in->bad()) {
        in->clear(in->eof() ? std::ios::eofbit : std::ios::goodbit);
    }
}

bool json_reader::nextIs(char c)
{
    return in->peek() == static_cast<unsigned char>(c);
}

void json_reader::expect(char c)
{
    recover();
    // A white space character is matched exactly, since skipping blanks first would swallow it. A
    // carriage return in place of a line feed reports 10 expected and 13 got.
    if (isSpace(static_cast<unsigned char>(c))) {
        const int got = in->get();
        if (got == static_cast<unsigned char>(c)) {
            return;
        }
        recover();
        const int code = got == std::char_traits<char>::eof() ? -1 : static_cast<signed char>(got);
        throw ParseError("Expected space char " + std::to_string(static_cast<signed char>(c)) + ", got space char " +
                         std::to_string(code));
    }
    const int got = tokenStart(quotedCharacter(c));
    if (got != static_cast<unsigned char>(c)) {
        throw ParseError(std::string("Expected '") + c + "', found '" + static_cast<char>(got) + "'.");
    }
    // Only braces that pass through here are counted, and a surplus closing one leaves the count
    // at 0.
    if (c == '{') {
        ++openObjects;
    } else if (c == '}' && openObjects > 0) {
        --openObjects;
    }
}

void json_reader::skipRestOfLine()
{
    recover();
    in->ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    recover();
}

// Takes the first character that is not white space, as 0 to 255. A character that turns out wrong
// is already consumed when the caller throws.
int json_reader::tokenStart(std::string_view expected)
{
    skipToToken(expected);
    const int got = in->get();
    if (got == std::char_traits<char>::eof()) {
        const bool ended = in->eof();
        recover();
        throw std::runtime_error(ended ? endOfInputText : brokenStreamText);
    }
    return got;
}

void json_reader::skipToToken(std::string_view expected)
{
    skipWhitespace();
    if (!crossesLines() && in->peek() == '\n') {
        // An example is the unquoted value abc} at the end of a line: the word keeps the brace,
        // and the brace expected next is missing.
        if (wordTookPunctuation) {
            // The brace or comma the client wrote went into that word.
            throw ParseError("Expected " + std::string(expected) +
                             ", found the end of the line (a value without quotes runs to the next blank).");
        }
        throw endOfLine(expected);
    }
    wordTookPunctuation = false;
    ++tokensRead;
}

void json_reader::skipWhitespace()
{
    recover();
    const bool lines = crossesLines();
    for (int c = in->peek(); c != std::char_traits<char>::eof() && isSpace(c); c = in->peek()) {
        if (c == '\n' && !lines) {
            break;
        }
        in->get();
    }
}

// White space before the first character is skipped, none after it; the character that ends the
// name stays in the stream.
std::string json_reader::readIdentifier()
{
    const int got = tokenStart("identifier");
    const char c = static_cast<char>(got);
    if (!isIdentifierStart(static_cast<unsigned char>(c))) {
        throw ParseError(std::string("Invalid identifier character '") + c + "' found.");
    }
    std::string identifier(1, c);
    for (int next = in->peek(); next != std::char_traits<char>::eof(); next = in->peek()) {
        if (next == '\\') {
            expect('\\');
            throw ParseError("UnicodeEscapeSequence not yet supported");
        }
        if (!isIdentifierPart(next)) {
            break;
        }
        identifier += static_cast<char>(in->get());
    }
    return identifier;
}

template <class Number>
void json_reader::readNumberAt(Number& value)
{
    recover();
    int next = in->peek();
    bool negative = false;
    // The stream's own number extraction does not take the words Infinity and NaN, so they are
    // spotted by their first letter. For -5 the minus goes back and is read with the digits.
    if (next == '-') {
        in->get();
        if (in->peek() == 'I') {
            negative = true;
            next = 'I';
        } else {
            in->unget();
        }
    }
    if (next == 'I' || next == 'N') {
        const std::string word = readIdentifier();
        if (word == "Infinity") {
            value = special<Number>(negative, false);
        } else if (word == "NaN" && !negative) {
            value = special<Number>(false, true);
        } else {
            throw ParseError("Expected number, got unknown identifier");
        }
        return;
    }
    skipToToken("number");
    // Extraction stops at the first character that cannot belong to the number, so 12} leaves the
    // brace. A value too large for the type, such as 3000000000 for int32_t, fails like text does.
    if (!(*in >> value)) {
        recover();
        throw ParseError("Expected number");
    }
}

void json_reader::readNumber(double& value) { readNumberAt(value); }
void json_reader::readNumber(int32_t& value) { readNumberAt(value); }
void json_reader::readNumber(uint32_t& value) { readNumberAt(value); }
void json_reader::readNumber(uint64_t& value) { readNumberAt(value); }

void json_reader::readBoolean(bool& value)
{
    skipToToken("'true' or 'false'");
    // Only the words count, not 1 or 0. The boolalpha flag stays set on the stream, where number
    // reads ignore it.
    if (!(*in >> std::boolalpha >> value)) {
        recover();
        throw ParseError("Expected 'true' or 'false'");
    }
}

// Works on the buffer directly, so blanks inside quotes survive, but the end-of-input state has to
// be set by hand. value changes only once the whole string has been read.
void json_reader::readString(std::string& value)
{
    skipToToken("string literal");
    if (in->peek() == std::char_traits<char>::eof()) {
        recover();
        throw ParseError("Expected string literal");
    }
    std::streambuf& buffer = *in->rdbuf();
    const int eof = std::char_traits<char>::eof();
    auto endOfInput = [&] {
        in->setstate(std::ios::eofbit);
        throw ParseError("Expected string literal");
    };
    if (buffer.sgetc() != '"') {
        // Not quoted: one word up to the next white space, punctuation
        // included.
        std::string word;
        int c = buffer.sgetc();
        for (; c != eof && !isSpace(c); c = buffer.snextc()) {
            word += static_cast<char>(c);
        }
        wordTookPunctuation = word.find_first_of(",}]") != std::string::npos;
        if (c == eof) {
            in->setstate(std::ios::eofbit);
        }
        value = std::move(word);
        return;
    }
    buffer.sbumpc();
    QuotedText text;
    for (;;) {
        // Checked before the character is taken; where lines may be crossed, the break becomes
        // part of the string.
        if (buffer.sgetc() == '\n' && !crossesLines()) {
            // The line ends inside the string; the break is left unread.
            throw endOfLine("string literal");
        }
        const int c = buffer.sbumpc();
        if (c == eof) {
            endOfInput();
        }
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            text.add(static_cast<char>(c));
            continue;
        }
        // A backslash at the end of the line must not take the break with it.
        if (buffer.sgetc() == '\n' && !crossesLines()) {
            throw endOfLine("string literal");
        }
        const int escaped = buffer.sbumpc();
        switch (escaped) {
        case std::char_traits<char>::eof(): endOfInput(); break;
        case 'n': text.add('\n'); break;
        case 'r': text.add('\r'); break;
        case 't': text.add('\t'); break;
        case 'b': text.add('\b'); break;
        case 'f': text.add('\f'); break;
        case 'u': {
            // Four hexadecimal digits make a code unit; fewer stand for themselves.
            std::string digits;
            uint32_t unit = 0;
            while (digits.size() < 4) {
                const int h = hexValue(buffer.sgetc());
                if (h < 0) {
                    break;
                }
                digits += static_cast<char>(buffer.sbumpc());
                unit = unit * 16 + static_cast<uint32_t>(h);
            }
            if (digits.size() == 4) {
                text.addUnit(unit);
            } else {
                text.add('u');
                for (char d : digits) {
                    text.add(d);
                }
            }
            break;
        }
        // Covers the quote, the backslash and the slash; before other characters without a case
        // the backslash is dropped too.
        default: text.add(static_cast<char>(escaped)); break;
        }
    }
    value = text.take();
}

// first must be true right after an opening brace; the first field clears it, so each later one
// needs its comma. Fields in another order fail on the name.
void json_reader::readFieldName(std::string_view name)
{
    if (first) {
        first = false;
    } else {
        expect(',');
    }
    expect('"');
    const std::string identifier = readIdentifier();
    expect('"');
    if (identifier != name) {
        throw ParseError("Field name \"" + std::string(name) + "\" expected, \"" + identifier + "\" found.");
    }
    expect(':');
}

void json_reader::readField(std::string_view name, std::string& value)
{
    readFieldName(name);
    readString(value);
}

void json_reader::readField(std::string_view name, double& value)
{
    readFieldName(name);
    readNumber(value);
}

void json_reader::readField(std::string_view name, int32_t& value)
{
    readFieldName(name);
    readNumber(value);
}

void json_reader::readField(std::string_view name, uint32_t& value)
{
    readFieldName(name);
    readNumber(value);
}

void json_reader::readField(std::string_view name, uint64_t& value)
{
    readFieldName(name);
    readNumber(value);
}

void json_reader::readField(std::string_view name, bool& value)
{
    readFieldName(name);
    readBoolean(value);
}

// Adds to what the vector already holds; after an error the numbers read so far remain.
template <class Number>
void json_reader::readNumberArray(std::string_view name, std::vector<Number>& values)
{
    readFieldName(name);
    readArray([&] {
        Number value{};
        readNumberAt(value);
        values.push_back(value);
    });
}

void json_reader::readField(std::string_view name, std::vector<double>& values) { readNumberArray(name, values); }
void json_reader::readField(std::string_view name, std::vector<int32_t>& values) { readNumberArray(name, values); }
void json_reader::readField(std::string_view name, std::vector<uint64_t>& values) { readNumberArray(name, values); }

void json_reader::readField(std::string_view name, std::vector<dbm::diff_constraint_t>& constraints)
{
    readFieldName(name);
    readArray([&] {
        dbm::diff_constraint_t constraint{};
        readObject([&] {
            readField("i", constraint.i);
            readField("j", constraint.j);
            readField("b", constraint.bound);
        });
        // Reached only when i, j and b were all read in that order, so no half-filled constraint
        // gets into the list.
        constraints.push_back(constraint);
    });
}

void json_reader::readField(std::string_view name, std::vector<edge_reference>& parts)
{
    readFieldName(name);
    readArray([&] {
        edge_reference part;
        readObject([&] {
            readField("procnum", part.procnum);
            readField("eid", part.eid);
            readField("sel_vals", part.sel_vals);
        });
        parts.push_back(std::move(part));
    });
}

void json_reader::readDelayLimit(std::string_view name, double& max, bool& strict)
{
    readObjectField(name, [&] {
        readField("max", max);
        readField("strict", strict);
    });
}

void json_reader::readTransitions(std::vector<edge_parts>& edges)
{
    readArray([&] {
        expect('{');
        // The brace was read by hand, so the flag has to be set here or parts would need a comma
        // in front.
        first = true;
        edge_parts parts;
        readField("parts", parts);
        // The list of parts was read without a syntax error, so an empty one is reported as a
        // logic_error and not as a ParseError.
        if (parts.empty()) {
            throw std::logic_error("Invalid edge received");
        }
        expect('}');
        edges.push_back(std::move(parts));
    });
}

// Also takes the closing brace of the object around args. An unquoted value needs a blank before
// that brace, or the word swallows it.
std::string readStringArgs(json_reader& reader)
{
    std::string args;
    reader.readField("args", args);
    reader.expect('}');
    return args;
}

std::string readStringArgs(message_reader& reader)
{
    // r is a json_reader, so this calls the function above and not itself.
    return std::visit([](json_reader& r) { return readStringArgs(r); }, reader);
}
