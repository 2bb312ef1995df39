/*
 * Reads a strategy document, a JSON text of regression trees keyed by discrete state, and answers
 * queries for the value of an action at a state and point. Parsing runs in two stages: Reader
 * turns the whole text into Json values that remember their offsets, then SimpleTree::parse checks
 * these and builds TreeNode trees, reporting faults through Reader::fail with a line and column. A
 * query finds the regressor with the exact state key, then walks its splits down to a leaf; NaN
 * stands for no value throughout. The source text of each regressor is kept as well, so that
 * print_c can repeat it unchanged.
 */
#include "learning/policy/simple_tree.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <iterator>
#include <limits>
#include <ostream>
#include <sstream>
#include <utility>

namespace policy {

// One node of a regression tree, either a split or a leaf. When split is set, variable, bound, low
// and high count; otherwise value or values does, depending on whether the tree belongs to one
// action or covers all of them. The node does not record which leaf form it has, so readTree and
// lookup must be given the same actionLeaves.
struct TreeNode
{
    bool split = false;
    uint64_t variable = 0;
    double bound = 0;
    // Children are const and shared, so copying a tree pointer copies no nodes, and a change made
    // in place would show through every holder of the pointer.
    std::shared_ptr<const TreeNode> low, high;
    double value = std::numeric_limits<double>::quiet_NaN();  ///< a leaf of an action's tree
    std::map<uint64_t, double> values;                         ///< a leaf over actions
};

namespace {

// The answer for "no value". It compares unequal to everything, itself included, so callers have
// to test with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A parsed JSON value together with its place in the source. One struct serves every kind: kind
// tells which of number, text, items and members is filled, and the others keep their defaults.
// Members stay in document order, duplicates included.
struct Json
{
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    std::size_t at = 0;  ///< offset of the value in the text
    // One past the last character of the value, so that [at, end) cuts its exact source text;
    // parse uses this to keep the regressors' texts.
    std::size_t end = 0;
    // Also holds a Bool, as 1 for true and 0 for false, which lets "minimize" be tested the same
    // way for both kinds.
    double number = 0;
    std::string text;
    std::vector<Json> items;
    struct Member;
    std::vector<Member> members;

    const Json* member(const std::string& name) const;
};

/// A member of an object; std::pair would need Json complete where its vector is used inside Json.
struct Json::Member
{
    std::string key;
    Json value;
};

// Linear search; of several members with one name the first is found. The pointer leads into this
// value's own vector and is valid as long as that is neither changed nor destroyed.
const Json* Json::member(const std::string& name) const
{
    for (const auto& [key, value] : members) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// Recursive-descent JSON parser over a text it only refers to: the string must outlive the Reader.
// pos is the single cursor that all the private methods advance. After document() the Reader is
// still needed, since later checks call fail() with offsets stored in the Json values.
class Reader
{
public:
    explicit Reader(const std::string& text) : text(text) {}

    Json document()
    {
        Json value = read(0);
        blank();
        // Without this test a valid document followed by stray text would be accepted and the rest
        // silently ignored.
        if (pos != text.size()) {
            fail(pos, "text after the document");
        }
        return value;
    }

    [[noreturn]] void fail(std::size_t at, const std::string& what) const
    {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < at && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        std::ostringstream message;
        message << "Bad strategy document at line " << line << ", column " << column << ": " << what;
        throw SimpleTreeError(message.str());
    }

private:
    // May stop at the end of the text, so callers compare pos with the size before they look at
    // text[pos].
    void blank()
    {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) {
            ++pos;
        }
    }

    // Reads one value at the cursor and leaves pos just behind it. The first character selects the
    // kind; containers call back into this method with depth + 1.
    Json read(unsigned depth)
    {
        // Bounds the recursion, so that a long run of opening brackets ends in an error and not in
        // an exhausted stack. It also bounds readTree and leavesValue, whose recursion follows the
        // nesting of the document.
        if (depth > 512) {
            fail(pos, "nesting too deep");
        }
        blank();
        Json value;
        // Taken after the blanks, so error positions and the cut source text begin at the value
        // itself.
        value.at = pos;
        if (pos >= text.size()) {
            fail(pos, "a value is missing");
        }
        const char c = text[pos];
        if (c == '{') {
            value.kind = Json::Object;
            ++pos;
            blank();
            // The empty object is settled before the loop. Inside the loop a name must follow each
            // comma, so {"a":1,} fails at the closing brace.
            if (pos < text.size() && text[pos] == '}') {
                ++pos;
            } else {
                while (true) {
                    blank();
                    if (pos >= text.size() || text[pos] != '"') {
                        fail(pos, "a member name is expected");
                    }
                    std::string key = string();
                    blank();
                    expect(':');
                    Json member = read(depth + 1);
                    value.members.push_back(Json::Member{std::move(key), std::move(member)});
                    blank();
                    if (pos < text.size() && text[pos] == ',') {
                        ++pos;
                        continue;
                    }
                    expect('}');
                    break;
                }
            }
        } else if (c == '[') {
            value.kind = Json::Array;
            ++pos;
            blank();
            // As with objects, the empty list is handled apart; in [1,] the read after the comma
            // meets the bracket and fails.
            if (pos < text.size() && text[pos] == ']') {
                ++pos;
            } else {
                while (true) {
                    value.items.push_back(read(depth + 1));
                    blank();
                    if (pos < text.size() && text[pos] == ',') {
                        ++pos;
                        continue;
                    }
                    expect(']');
                    break;
                }
            }
        } else if (c == '"') {
            value.kind = Json::String;
            value.text = string();
        } else if (word("null")) {
            value.kind = Json::Null;
        } else if (word("true")) {
            value.kind = Json::Bool;
            value.number = 1;
        } else if (word("false")) {
            value.kind = Json::Bool;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            value.kind = Json::Number;
            const std::size_t start = pos;
            // Takes the longest run of characters that can occur in a number and leaves the
            // grammar to strtod. The set has no letters but e and E, which keeps out strtod's
            // hexadecimal, "inf" and "nan" forms.
            while (pos < text.size() && std::string_view{"+-0123456789.eE"}.find(text[pos]) != std::string_view::npos) {
                ++pos;
            }
            const std::string digits = text.substr(start, pos - start);
            char* stop = nullptr;
            value.number = std::strtod(digits.c_str(), &stop);
            // strtod must use up the whole run: for "1-2" it stops after the 1, and the number is
            // refused.
            if (stop != digits.c_str() + digits.size()) {
                fail(start, "a malformed number");
            }
            // A number such as 1e999 overflows to infinity. It is refused here because an infinite
            // value has to be written as the text "inf" or "-inf".
            if (std::isinf(value.number)) {
                fail(start, "the number " + digits + " is out of range");
            }
        } else {
            fail(pos, "a value is expected");
        }
        value.end = pos;
        return value;
    }

    // Consumes the word if it stands at the cursor and otherwise leaves pos alone, so that the
    // alternatives can be tried in turn. Near the end of the text compare sees a shorter piece,
    // which is unequal. What follows the word is not looked at; in "nullx" the x is refused by
    // whoever reads next.
    bool word(const char* w)
    {
        const std::string_view expected{w};
        if (text.compare(pos, expected.size(), expected) == 0) {
            pos += expected.size();
            return true;
        }
        return false;
    }

    void expect(char c)
    {
        blank();
        if (pos >= text.size() || text[pos] != c) {
            fail(pos, std::string{"'"} + c + "' is expected");
        }
        ++pos;
    }

    // Appends a code as one, two or three UTF-8 bytes. Three are enough because four hexadecimal
    // digits give at most 0xffff. For 0xe9 the upper bits give 0xc0 | 3 = 0xc3 and the lower six
    // 0x80 | 0x29 = 0xa9.
    static void utf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    // Reads a quoted text, escapes decoded. Precondition: pos is on the opening quote, which is
    // skipped unchecked. On return pos is behind the closing quote.
    std::string string()
    {
        const std::size_t start = pos;
        ++pos;
        std::string out;
        while (true) {
            if (pos >= text.size()) {
                // Reported at the opening quote, since the end of the document would not show
                // which text was left open.
                fail(start, "a text is not closed");
            }
            const char c = text[pos++];
            if (c == '"') {
                return out;
            }
            // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character
            // would be negative there and be taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                fail(pos - 1, "a control character inside a text");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos >= text.size()) {
                fail(start, "a text is not closed");
            }
            const char e = text[pos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    const char h = pos < text.size() ? text[pos] : '\0';
                    const int digit = (h >= '0' && h <= '9')   ? h - '0'
                                      : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                                      : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                               : -1;
                    if (digit < 0) {
                        fail(pos, "a malformed \\u escape");
                    }
                    // Most significant digit first: 0041 goes 0, 0, 4, 4 * 16 + 1 = 65, the letter
                    // A.
                    code = code * 16 + static_cast<unsigned>(digit);
                    ++pos;
                }
                utf8(out, code);
                break;
            }
            default: fail(pos - 1, "an unknown escape");
            }
        }
    }

    const std::string& text;
    std::size_t pos = 0;
};

/// A number, or one of the texts "nan", "inf", "-inf"; null is no value.
double numberOf(const Reader& reader, const Json& v)
{
    if (v.kind == Json::Number) {
        return v.number;
    }
    // A null and the text "nan" give the same NaN, so the two cannot be told apart after parsing.
    if (v.kind == Json::Null) {
        return kNaN;
    }
    if (v.kind == Json::String) {
        if (v.text == "nan") {
            return kNaN;
        }
        if (v.text == "inf") {
            return std::numeric_limits<double>::infinity();
        }
        if (v.text == "-inf") {
            return -std::numeric_limits<double>::infinity();
        }
    }
    reader.fail(v.at, "a number is expected");
}

// Converts a text of decimal digits only; signs, blanks and fractions are refused. The limit of 19
// digits rules out overflow, because 9999999999999999999 is still below 2^64. The parameter what
// begins the error message.
uint64_t indexOf(const Reader& reader, const std::string& text, std::size_t at, const char* what)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
        reader.fail(at, std::string{what} + " must be a whole number, not \"" + text + "\"");
    }
    return std::strtoull(text.c_str(), nullptr, 10);
}

/// What the regressors may refer to: the listed actions and point variables.
struct Listed
{
    std::size_t actions;
    std::size_t points;
};

// The check against the listed actions keeps a tree from valuing an action that the document does
// not name: with 3 actions, 2 is accepted and 3 is not.
uint64_t actionOf(const Reader& reader, const std::string& key, std::size_t at, const Listed& listed)
{
    const uint64_t n = indexOf(reader, key, at, "An action number");
    if (n >= listed.actions) {
        reader.fail(at, "the action number " + key + " is beyond the list of actions");
    }
    return n;
}

// Fetches a member that must exist with the given kind. A missing one is reported at the start of
// the enclosing object, having no place of its own; a wrong kind is reported at the value.
const Json& required(const Reader& reader, const Json& object, const char* name, Json::Kind kind)
{
    const Json* found = object.member(name);
    if (found == nullptr) {
        reader.fail(object.at, std::string{"the member \""} + name + "\" is missing");
    }
    if (found->kind != kind) {
        reader.fail(found->at, std::string{"the member \""} + name + "\" has the wrong kind of value");
    }
    return *found;
}

// Builds a tree recursively from its JSON form. An object with a "var" member is a split; anything
// else must be a leaf of the form that actionLeaves selects, a map from action numbers to values
// or a single number. The nodes become const on return.
std::shared_ptr<const TreeNode> readTree(const Reader& reader, const Json& v, bool actionLeaves, const Listed& listed)
{
    auto node = std::make_shared<TreeNode>();
    if (v.kind == Json::Object && v.member("var") != nullptr) {
        node->split = true;
        const Json& variable = required(reader, v, "var", Json::Number);
        if (!(variable.number >= 0) || variable.number != std::floor(variable.number)) {
            reader.fail(variable.at, "\"var\" must be a whole number");
        }
        // lookup uses this number as an index into the point, so it must lie within "pointvars".
        // If that list is absent or empty, every split is refused and the trees can be leaves
        // only.
        if (variable.number >= static_cast<double>(listed.points)) {
            reader.fail(variable.at, "the split variable " + std::to_string(static_cast<uint64_t>(variable.number)) +
                                         " is beyond the " + std::to_string(listed.points) +
                                         " variables of \"pointvars\"");
        }
        node->variable = static_cast<uint64_t>(variable.number);
        const Json* bound = v.member("bound");
        if (bound == nullptr) {
            reader.fail(v.at, "the member \"bound\" is missing");
        }
        // Read through numberOf, so a bound may be infinite. A null or "nan" bound makes the
        // comparison in lookup false for every point, which leads to the high side.
        node->bound = numberOf(reader, *bound);
        const Json* low = v.member("low");
        const Json* high = v.member("high");
        if (low == nullptr || high == nullptr) {
            reader.fail(v.at, "a split needs \"low\" and \"high\"");
        }
        node->low = readTree(reader, *low, actionLeaves, listed);
        node->high = readTree(reader, *high, actionLeaves, listed);
    } else if (actionLeaves) {
        if (v.kind != Json::Object) {
            reader.fail(v.at, "a leaf of action values is expected");
        }
        for (const auto& [key, value] : v.members) {
            // If a number is repeated within the leaf, the later value replaces the earlier one.
            node->values[actionOf(reader, key, value.at, listed)] = numberOf(reader, value);
        }
    } else {
        node->value = numberOf(reader, v);
    }
    return node;
}

// Splits a state key such as "(1,0,nan)" into its numbers. The position passed in is that of the
// regressor, as a member name has no offset of its own.
std::vector<double> keyOf(const Reader& reader, const std::string& key, std::size_t at)
{
    if (key.size() < 2 || key.front() != '(' || key.back() != ')') {
        reader.fail(at, "a state key must be a list in parentheses, not \"" + key + "\"");
    }
    std::vector<double> values;
    std::string body = key.substr(1, key.size() - 2);
    std::size_t start = 0;
    // The <= lets the loop see an empty last part: in "(1,)" the body is "1,", start becomes 2,
    // equal to the size, and the empty part is refused. "()" fails in the same way. After the last
    // part start is size + 1, which ends the loop.
    while (start <= body.size()) {
        std::size_t comma = body.find(',', start);
        if (comma == std::string::npos) {
            comma = body.size();
        }
        const std::string part = body.substr(start, comma - start);
        if (part == "nan") {
            values.push_back(kNaN);
        } else if (part == "inf" || part == "-inf") {
            values.push_back(part == "inf" ? std::numeric_limits<double>::infinity()
                                           : -std::numeric_limits<double>::infinity());
        } else {
            char* stop = nullptr;
            const double v = std::strtod(part.c_str(), &stop);
            if (part.empty() || stop != part.c_str() + part.size()) {
                reader.fail(at, "a malformed state key \"" + key + "\"");
            }
            // Infinity is accepted only in the spellings handled above, so a finite number too
            // large for a double cannot pass for it.
            if (std::isinf(v)) {
                reader.fail(at, "the number " + part + " of the state key \"" + key + "\" is out of range");
            }
            values.push_back(v);
        }
        start = comma + 1;
    }
    return values;
}

// Walks from the root to a leaf without recursion and reads the value there. The result is NaN if
// a split cannot be evaluated, a node is absent or the leaf does not list the action. A tree that
// is just a leaf needs no point at all.
double lookup(const TreeNode* node, const double* point, std::size_t pointLength, uint64_t action, bool actionLeaves)
{
    while (node != nullptr && node->split) {
        if (point == nullptr || node->variable >= pointLength) {
            return kNaN;
        }
        // Strictly below the bound goes low, and the bound itself goes high: with bound 5, 4.9
        // goes low and 5 goes high. A NaN coordinate also goes high, since the comparison is
        // false.
        node = point[node->variable] < node->bound ? node->low.get() : node->high.get();
    }
    if (node == nullptr) {
        return kNaN;
    }
    if (!actionLeaves) {
        return node->value;
    }
    const auto found = node->values.find(action);
    return found == node->values.end() ? kNaN : found->second;
}

/// Whether some leaf below the node values the action.
bool leavesValue(const TreeNode* node, uint64_t action)
{
    if (node == nullptr) {
        return false;
    }
    if (node->split) {
        return leavesValue(node->low.get(), action) || leavesValue(node->high.get(), action);
    }
    // Counts the entry even if its value is NaN: the question is whether the action is listed.
    return node->values.count(action) != 0;
}

}  // namespace

SimpleTree::SimpleTree() = default;
SimpleTree::SimpleTree(const SimpleTree& other) = default;
SimpleTree& SimpleTree::operator=(const SimpleTree& other) = default;
SimpleTree::~SimpleTree() = default;

// Orders state keys lexicographically for the regressor map. Plain < on doubles would make NaN
// equivalent to every number, which breaks the strict weak ordering a map relies on.
bool SimpleTree::KeyLess::operator()(const std::vector<double>& a, const std::vector<double>& b) const
{
    // NaN orders after every number and equals NaN.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const bool na = std::isnan(a[i]), nb = std::isnan(b[i]);
        if (na || nb) {
            if (na != nb) {
                // Exactly one of the two is NaN here; a is smaller if the NaN is b's. Thus (1)
                // comes before (nan).
                return nb;
            }
            continue;
        }
        if (a[i] != b[i]) {
            return a[i] < b[i];
        }
    }
    // With a common beginning the shorter key comes first, so (1) precedes (1,0).
    return a.size() < b.size();
}

// The three trailing arguments have no influence on the result: the direction and the form of the
// regressors are read from the document. With no DocumentFit, the names, locations and key ranges
// are not compared with a query.
SimpleTree SimpleTree::parse(std::istream& in, bool, bool, double)
{
    return parse(in, nullptr);
}

namespace {

// Formats a number for an error message with up to six significant digits, so 2 appears as 2 and
// not as 2.000000; 32 characters hold every %g result.
std::string shortNumber(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

/// A member of the frame that, when present, is a text of one value.
void checkFrameText(const Reader& reader, const Json& document, const char* name, const char* expected)
{
    const Json* found = document.member(name);
    if (found == nullptr) {
        return;
    }
    if (found->kind != Json::String) {
        reader.fail(found->at, std::string{"\""} + name + "\" must be the text \"" + expected + "\"");
    }
    if (found->text != expected) {
        reader.fail(found->at, std::string{"unknown \""} + name + "\" \"" + found->text + "\"");
    }
}

/// The names of a "statevars" or "pointvars" list against the query's:
/// every listed name is the query's at its place; a state list is all of
/// the query's.
void checkNames(const Reader& reader, const Json& list, const std::vector<std::string>& listed,
                const std::vector<std::string>& query, const char* member, const char* kind, bool whole)
{
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        const Json& item = list.items[i];
        const std::string& name = listed[i];
        if (i < query.size() && name == query[i]) {
            continue;
        }
        // A name the query does have, but at another position, gets its own message. This is
        // tested before the surplus case, so a repeated name at the end of the list is reported as
        // misplaced and not as extra.
        bool elsewhere = false;
        for (const std::string& q : query) {
            elsewhere = elsewhere || q == name;
        }
        if (elsewhere) {
            reader.fail(item.at, std::string{"the "} + kind + " variable \"" + name + "\" of \"" + member +
                                     "\" has another place in the query");
        }
        if (i >= query.size()) {
            reader.fail(item.at, std::string{"the extra "} + kind + " variable \"" + name + "\" in \"" + member +
                                     "\": the query maps " + std::to_string(query.size()));
        }
        reader.fail(item.at, std::string{"unknown "} + kind + " variable \"" + name + "\" in \"" + member + "\"");
    }
    // Reached only if every listed name matched its place, so the first missing name is the one at
    // index list.items.size(). A point list may stop early and then covers a leading part of the
    // query's points.
    if (whole && list.items.size() < query.size()) {
        reader.fail(list.at, std::string{"\""} + member + "\" lacks the query's " + kind + " variable \"" +
                                 query[list.items.size()] + "\"");
    }
}

// Compares the document's location names with the model's, process by process. For "P.location"
// with {"0": "Idle"}, location 0 of process P must be called Idle. Processes and locations that
// the document leaves out are not reported.
void checkLocationNames(const Reader& reader, const Json& names,
                        const std::map<std::string, std::vector<std::string>>& model)
{
    if (names.kind != Json::Object) {
        reader.fail(names.at, "\"locationnames\" must be an object");
    }
    const std::string suffix = ".location";
    for (const auto& [key, locations] : names.members) {
        // The size test comes first: it keeps the subtraction from wrapping around for short keys,
        // and its <= also refuses a bare ".location" without a process name.
        if (key.size() <= suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0) {
            reader.fail(locations.at, "a member of \"locationnames\" must be named \"<process>.location\", not \"" +
                                          key + "\"");
        }
        const std::string process = key.substr(0, key.size() - suffix.size());
        const auto found = model.find(process);
        if (found == model.end()) {
            reader.fail(locations.at, "unknown process \"" + process + "\" in \"locationnames\"");
        }
        if (locations.kind != Json::Object) {
            reader.fail(locations.at, "the location names of \"" + key + "\" must be an object");
        }
        for (const auto& [number, name] : locations.members) {
            const uint64_t k = indexOf(reader, number, name.at, "A location number");
            if (k >= found->second.size()) {
                reader.fail(name.at, "unknown location " + number + " of \"" + process + "\" in \"locationnames\"");
            }
            if (name.kind != Json::String) {
                reader.fail(name.at, "a location name must be a text");
            }
            if (name.text != found->second[k]) {
                reader.fail(name.at, "unknown location name \"" + name.text + "\" in \"locationnames\": location " +
                                         number + " of \"" + process + "\" is \"" + found->second[k] + "\"");
            }
        }
    }
}

// Checks each component of a state key that has a range in the fit; components without one may
// hold anything.
void checkKey(const Reader& reader, const std::string& key, std::size_t at, const std::vector<double>& values,
              const DocumentFit& fit)
{
    for (std::size_t i = 0; i < values.size() && i < fit.stateRanges.size(); ++i) {
        if (!fit.stateRanges[i]) {
            continue;
        }
        const auto [low, high] = *fit.stateRanges[i];
        const double v = values[i];
        // Written as a negated conjunction so that NaN, for which both comparisons are false, is
        // refused too. With the range 0..3, the values 4, 2.5 and nan all fail.
        if (!(v >= low && v <= high) || v != std::floor(v)) {
            const std::string name = i < fit.stateNames.size() ? fit.stateNames[i] : std::to_string(i + 1);
            reader.fail(at, "the state key \"" + key + "\" has the value " + shortNumber(v) + " for \"" + name +
                                "\", outside its range " + shortNumber(low) + ".." + shortNumber(high));
        }
    }
}

}  // namespace

// Builds the tree in the order of its dependencies: action and point names first, because their
// counts limit what the regressors may refer to, then the regressors. fit may be null, which skips
// the comparison with a query. Any fault throws SimpleTreeError, so the caller gets a complete
// tree or none.
SimpleTree SimpleTree::parse(std::istream& in, const DocumentFit* fit)
{
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw SimpleTreeError("Bad strategy document: the file cannot be read");
    }
    Reader reader{text};
    const Json document = reader.document();
    if (document.kind != Json::Object) {
        reader.fail(document.at, "the document must be an object");
    }
    // The kind of the version is checked, but its value is not used.
    if (const Json* version = document.member("version"); version != nullptr && version->kind != Json::Number) {
        reader.fail(version->at, "\"version\" must be a number");
    }
    checkFrameText(reader, document, "type", "state->regressor");
    checkFrameText(reader, document, "representation", "map");
    SimpleTree tree;
    const Json& actions = required(reader, document, "actions", Json::Object);
    for (const auto& [key, name] : actions.members) {
        const uint64_t n = indexOf(reader, key, name.at, "An action number");
        if (name.kind != Json::String) {
            reader.fail(name.at, "an action name must be a text");
        }
        // Tested before the resize, so a huge number in a short list cannot force a huge
        // allocation. With distinct numbers it also leaves no gaps: three actions have to be 0, 1
        // and 2.
        if (n >= actions.members.size()) {
            reader.fail(name.at, "the action number " + key + " is beyond the list of actions");
        }
        // The numbers may come in any order, for example 10 before 2, so the list grows as needed
        // and is filled by index.
        if (tree.actionNames.size() <= n) {
            tree.actionNames.resize(n + 1);
        }
        tree.actionNames[n] = name.text;
    }
    for (const auto& [member, names] :
         {std::pair{"statevars", &tree.stateNames}, std::pair{"pointvars", &tree.pointNames}}) {
        if (const Json* list = document.member(member)) {
            if (list->kind != Json::Array) {
                reader.fail(list->at, std::string{"\""} + member + "\" must be a list");
            }
            for (const Json& item : list->items) {
                if (item.kind != Json::String) {
                    reader.fail(item.at, "a variable name must be a text");
                }
                names->push_back(item.text);
            }
            if (fit != nullptr) {
                const bool states = names == &tree.stateNames;
                checkNames(reader, *list, *names, states ? fit->stateNames : fit->pointNames, member,
                           states ? "state" : "point", states);
            }
        }
    }
    if (const Json* names = document.member("locationnames"); names != nullptr && fit != nullptr) {
        checkLocationNames(reader, *names, fit->locations);
    }
    // Has to follow the loop above, which fills pointNames; taken earlier, the point count would
    // be 0 and every split would be refused.
    const Listed listed{actions.members.size(), tree.pointNames.size()};
    const Json& regressors = required(reader, document, "regressors", Json::Object);
    bool first = true;
    for (const auto& [key, entry] : regressors.members) {
        std::vector<double> values = keyOf(reader, key, entry.at);
        // The first key fixes the length for the whole tree. value() reads that many numbers from
        // the caller's state.
        if (first) {
            tree.keyLength = values.size();
        } else if (values.size() != tree.keyLength) {
            reader.fail(entry.at, "the state key \"" + key + "\" has another length than the first");
        }
        if (fit != nullptr) {
            checkKey(reader, key, entry.at, values, *fit);
        }
        if (entry.kind != Json::Object) {
            reader.fail(entry.at, "a regressor must be an object");
        }
        const Json& type = required(reader, entry, "type", Json::String);
        Regressor regressor;
        if (type.text == "point->act->val") {
            regressor.actionFirst = false;
        } else if (type.text != "act->point->val") {
            reader.fail(type.at, "unknown regressor type \"" + type.text + "\"");
        }
        const Json* representation = entry.member("representation");
        if (representation != nullptr &&
            !(representation->kind == Json::String && representation->text == "simpletree")) {
            reader.fail(representation->at, "only \"simpletree\" regressors can be read");
        }
        const Json* flag = entry.member("minimize");
        if (flag == nullptr || (flag->kind != Json::Number && flag->kind != Json::Bool)) {
            reader.fail(entry.at, "the member \"minimize\" is missing or not a number");
        }
        const bool minimizing = flag->number != 0;
        // Direction and form are stored once for the whole tree, so the first regressor sets them
        // and every later one has to agree.
        if (first) {
            tree.minimize = minimizing;
            tree.counts = !regressor.actionFirst;
        } else if (!regressor.actionFirst != tree.counts) {
            reader.fail(type.at, "regressors disagree on \"type\"");
        } else if (minimizing != tree.minimize) {
            reader.fail(flag->at, "regressors disagree on \"minimize\"");
        }
        const Json* body = entry.member("regressor");
        if (body == nullptr) {
            reader.fail(entry.at, "the member \"regressor\" is missing");
        }
        if (regressor.actionFirst) {
            if (body->kind != Json::Object) {
                reader.fail(body->at, "a regressor of action values must be an object");
            }
            for (const auto& [action, valueTree] : body->members) {
                // The tree belongs to one action, so its leaves are plain numbers; a repeated
                // action number replaces the earlier tree.
                regressor.perAction[actionOf(reader, action, valueTree.at, listed)] =
                    readTree(reader, valueTree, false, listed);
            }
        } else {
            regressor.overPoint = readTree(reader, *body, true, listed);
        }
        // Keys are compared as numbers, so "(1)" and "(1.0)" count as the same state although
        // their texts differ. The message uses the text key, as values has been moved from.
        if (!tree.regressors.emplace(std::move(values), std::move(regressor)).second) {
            reader.fail(entry.at, "the state key \"" + key + "\" appears twice");
        }
        // Keeps the regressor exactly as written, in document order, which the map sorted by key
        // would lose.
        tree.regressorTexts.emplace_back(key, text.substr(entry.at, entry.end - entry.at));
        first = false;
    }
    return tree;
}

// Looks up the value of an action at a state and point, or NaN if the document gives none. state
// must hold keyLength numbers, and a non-null point at least as many as there are point names. The
// state has to match a key exactly; no nearby key is tried.
double SimpleTree::value(const double* state, const double* point, uint32_t action) const
{
    if (regressors.empty() || (state == nullptr && keyLength > 0)) {
        return kNaN;
    }
    const std::vector<double> key(state, state + keyLength);
    const auto found = regressors.find(key);
    if (found == regressors.end()) {
        return kNaN;
    }
    const Regressor& regressor = found->second;
    // The regressor's form decides where the action is resolved: in the leaf, after the walk
    // through a tree shared by all actions, or before it, by choosing the action's own tree.
    if (!regressor.actionFirst) {
        return lookup(regressor.overPoint.get(), point, pointNames.size(), action, true);
    }
    const auto tree = regressor.perAction.find(action);
    if (tree == regressor.perAction.end()) {
        return kNaN;
    }
    return lookup(tree->second.get(), point, pointNames.size(), action, false);
}

// Tells whether the action is listed in any regressor, at any state or point. value() can still
// return NaN for such an action elsewhere, or where the listed value is itself NaN.
bool SimpleTree::valuesAction(uint64_t action) const
{
    for (const auto& [key, regressor] : regressors) {
        if (regressor.actionFirst ? regressor.perAction.count(action) != 0
                                  : leavesValue(regressor.overPoint.get(), action)) {
            return true;
        }
    }
    return false;
}

// Writes the regressors as members of a JSON object whose braces are left to the caller. Each
// entry starts with a newline, and the comma goes before every entry but the first, so nothing
// trails the last one. The prefix indents the lines written here; line breaks inside a regressor's
// own text stay as they were read.
void SimpleTree::print_c(std::ostream& out, std::string prefix) const
{
    bool first = true;
    for (const auto& [key, text] : regressorTexts) {
        out << (first ? "" : ",") << "\n" << prefix << "\t\t\"";
        first = false;
        for (const char c : key) {
            // The key was stored decoded, so quotes and backslashes need their escape again. The
            // regressor text is raw source and must not be escaped.
            if (c == '"' || c == '\\') {
                out << '\\';
            }
            out << c;
        }
        out << "\":\n" << prefix << "\t\t\t" << text;
    }
}

}  // namespace policy
