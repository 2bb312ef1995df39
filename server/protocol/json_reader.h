#ifndef ZORVEL_SERVER_PROTOCOL_JSON_READER_H
#define ZORVEL_SERVER_PROTOCOL_JSON_READER_H

// The server's request reader: a sequential, schema-driven reader of the
// JSON-like wire syntax. There is no parse tree: the caller asks for what
// comes next by name and type and the reader checks the input against it,
// throwing on the first mismatch. Fields come in the caller's order, each
// exactly once. The reader keeps only the stream pointer and the `first`
// flag (true while the next field is the first of its object, so no comma
// precedes it); whoever consumes an opening brace sets `first`.
//
// Syntax read: field names are identifiers in double quotes; string values
// are quoted (a backslash escapes the next character; \n \r \t \b \f and
// \uXXXX are decoded as in JSON, any other escaped character stands for
// itself), or one word up to the next white space when not quoted (a brace
// or comma after it goes into the word); numbers are read by the stream's extraction for the target
// type; the bare words Infinity, -Infinity and NaN are doubles (0 in integer
// targets) and are recognised only directly where the number starts, with
// no white space before them; booleans are true and false.
//
// A request is one line. Its first token may follow blank lines; every
// later token must stand on the same line, a string value included, so that
// a request is answered as soon as its line is read: where the line ends
// before the request does, the reader throws without consuming the line
// break. startRequest marks where a request begins. Besides the stream
// pointer and `first`, the reader counts the objects it has opened and not
// yet closed, so that the request loop can tell a request read to its
// closing brace from one that failed inside.
//
// Failures are exceptions: `json_reader::ParseError` (a std::runtime_error)
// for input that does not fit, the end of a line among them,
// std::runtime_error for the end of input (or a broken stream) where a
// character is expected, std::logic_error "Invalid edge received" for an edge
// without parts. The reader skips input to resynchronise only when asked
// (`skipRestOfLine`) and never gives back what it consumed; values stored
// before a failure stay stored. After a failed extraction it clears the
// stream's failure state (keeping end of file), so the next read goes on at
// the first unread character; only a broken stream (badbit) keeps failing,
// and `atEnd` then answers true so that the request loop stops.

#include "dbm/dbm.h"
#include "server/protocol/edge_reference.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class json_reader
{
public:
    /// Input that does not fit the expected syntax.
    class ParseError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
        ~ParseError() override;
    };

    /// Reads from `input`, which is not owned. The stream should skip white
    /// space on formatted input (the default).
    explicit json_reader(std::istream& input): in{&input} {}

    bool first{true};

    std::istream& stream() const { return *in; }

    /// True once the input has ended or the stream is broken: no further
    /// request can be read.
    bool atEnd() const;

    /// Consumes the character c. A non-space c is found after skipping white
    /// space; a white-space c must be the very next character.
    void expect(char c);

    /// Consumes white space; leaves the next character unread. Inside a
    /// request it stops at the line break that ends the request's line.
    void skipWhitespace();

    /// A request begins: its first token may follow blank lines, and the
    /// count of open objects starts afresh.
    void startRequest()
    {
        openObjects = 0;
        tokensRead = 0;
        wordTookPunctuation = false;
    }
    /// Objects whose opening brace was read and whose closing brace was not.
    std::size_t unclosedObjects() const { return openObjects; }
    /// Consumes the rest of the current line, its line break included (or
    /// everything up to the end of input).
    void skipRestOfLine();

    /// An identifier after optional white space: a letter, "$" or "_", then
    /// letters, digits, "$" and "_". Ends at the first other character, which
    /// stays unread.
    std::string readIdentifier();

    /// One number at the current position (see the syntax above).
    void readNumber(double& value);
    void readNumber(int32_t& value);
    void readNumber(uint32_t& value);
    void readNumber(uint64_t& value);

    /// A boolean value, true or false, after optional white space.
    void readBoolean(bool& value);

    /// A quoted string value (or one word), after optional white space.
    void readString(std::string& value);

    /// The field prologue: a comma unless `first` (which it clears), the
    /// quoted name, which must equal `name`, and the colon.
    void readFieldName(std::string_view name);

    void readField(std::string_view name, std::string& value);
    void readField(std::string_view name, double& value);
    void readField(std::string_view name, int32_t& value);
    void readField(std::string_view name, uint32_t& value);
    void readField(std::string_view name, uint64_t& value);
    void readField(std::string_view name, bool& value);

    /// Number arrays; the elements are appended to `values`.
    void readField(std::string_view name, std::vector<double>& values);
    void readField(std::string_view name, std::vector<int32_t>& values);
    void readField(std::string_view name, std::vector<uint64_t>& values);

    /// An array of {"i":unsigned,"j":unsigned,"b":signed} objects.
    void readField(std::string_view name, std::vector<dbm::diff_constraint_t>& constraints);

    /// An array of {"procnum":signed,"eid":unsigned,"sel_vals":[signed...]}.
    void readField(std::string_view name, std::vector<edge_reference>& parts);

    /// The delay limit of a concrete state: {"max":number,"strict":boolean}.
    void readDelayLimit(std::string_view name, double& max, bool& strict);

    /// A transition: an array (no field prologue) of {"parts":[edge
    /// references]} objects; an empty parts array is std::logic_error
    /// "Invalid edge received".
    void readTransitions(std::vector<edge_parts>& edges);

    /// An array value: the brackets and commas, with readElement() called for
    /// each element. An empty array calls it never.
    template <class ReadElement>
    void readArray(ReadElement&& readElement)
    {
        expect('[');
        skipWhitespace();
        if (!nextIs(']')) {
            for (;;) {
                readElement();
                skipWhitespace();
                if (!nextIs(',')) {
                    break;
                }
                expect(',');
            }
        }
        expect(']');
    }

    /// An object value: the braces, with `first` set before readFields().
    template <class ReadFields>
    void readObject(ReadFields&& readFields)
    {
        expect('{');
        first = true;
        readFields();
        expect('}');
    }

    /// A field whose value is an object (a state, for instance).
    template <class ReadFields>
    void readObjectField(std::string_view name, ReadFields&& readFields)
    {
        readFieldName(name);
        readObject(readFields);
    }

private:
    template <class Number>
    void readNumberAt(Number& value);
    template <class Number>
    void readNumberArray(std::string_view name, std::vector<Number>& values);

    /// Whether the next character (peeked) is c.
    bool nextIs(char c);

    /// Clears a failure of the last extraction, keeping end of file.
    void recover();
    /// Consumes the white space before a token; a token that would begin
    /// after the end of the request's line throws the ParseError "Expected
    /// <expected>, found the end of the line.", the line break left unread.
    void skipToToken(std::string_view expected);
    /// skipToToken, then the token's first character, consumed; the end of
    /// the input or a broken stream throws.
    int tokenStart(std::string_view expected);
    /// Whether white space may hold line breaks here: only before the first
    /// token of a request.
    bool crossesLines() const { return tokensRead == 0; }

    std::istream* in;
    std::size_t openObjects{0};
    std::size_t tokensRead{0};
    /// The last token was an unquoted word holding a comma, brace or bracket.
    bool wordTookPunctuation{false};
};

/// The handler-facing request reader; one alternative only, so every use is a
/// std::visit or std::get.
using message_reader = std::variant<json_reader>;

/// The rest of a request whose argument is a string: the field "args" with a
/// string value, then the closing brace.
std::string readStringArgs(json_reader& reader);
std::string readStringArgs(message_reader& reader);

#endif
