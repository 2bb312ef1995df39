// Concrete witness traces replayed as runs of their model in exact rational
// arithmetic on the printed values: the run starts in the initial state, each
// delay moves every clock on by it within the invariants (and never in an
// urgent or committed location), each transition leaves the locations its
// edges start from, its guards hold on the values before it and its updates
// (resets, clock copies, integer assignments) give the values after it, and
// the last state satisfies the goal.
#include "random_networks.h"
#include "run_program.h"
#include "verdict_letters.h"

#include <algorithm>
#include <boost/multiprecision/cpp_int.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using e2e::runProgramWithin;
using Rational = boost::multiprecision::cpp_rational;

/// A printed number (17 significant digits, maybe with an exponent) as the
/// exact rational it denotes.
Rational exactly(const std::string& text)
{
    // The text is read as one whole number plus a power of ten, so no binary rounding enters. For
    // "1.25" the digits become 125 and the scale -2, which gives 125/100 = 5/4; "1.5e-3" gives 15
    // with a scale of -1 - 3 = -4. The replay compares states with ==, and values rounded to
    // double would make correct steps look wrong.
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    boost::multiprecision::cpp_int digits = 0;
    int scale = 0;
    bool point = false;
    bool any = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && !point) {
            point = true;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            digits = digits * 10 + (c - '0');
            any = true;
            if (point)
                --scale;
        } else {
            break;
        }
    }
    // The loop stops at the first character that is neither a digit nor the first point. An
    // exponent is added to the scale, its sign read by std::stoi. Without one, the loop must have
    // used up the whole text and seen a digit, so an empty text and "1.2.3" both throw.
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E'))
        scale += std::stoi(text.substr(at + 1));
    else if (at != text.size() || !any)
        throw std::invalid_argument{"not a number: " + text};
    Rational value{digits};
    const Rational ten{10};
    for (; scale > 0; --scale)
        value *= ten;
    for (; scale < 0; ++scale)
        value /= ten;
    return negative ? -value : value;
}

// A text of blanks only gives an empty string: the test on first comes before substr, which would
// throw for a start of npos.
std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\n");
    const std::size_t last = text.find_last_not_of(" \t\n");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

/// Splits at the separator where no bracket is open.
std::vector<std::string> splitOutside(const std::string& text, char separator)
{
    // One depth counter serves all three kinds of bracket. Splitting "f(a, b), c" at the comma
    // gives "f(a, b)" and "c", because the first comma is met at depth 1.
    std::vector<std::string> parts;
    int depth = 0;
    std::string part;
    for (const char c : text) {
        if (c == '(' || c == '[' || c == '{')
            ++depth;
        else if (c == ')' || c == ']' || c == '}')
            --depth;
        if (c == separator && depth == 0) {
            parts.push_back(trimmed(part));
            part.clear();
        } else {
            part += c;
        }
    }
    // The last part is added even when it is empty, so the result has at least one element, and a
    // text that ends in the separator ends in an empty part. Callers have to skip that part
    // themselves.
    parts.push_back(trimmed(part));
    return parts;
}

/// What the replay needs of a model in the plain text form of these tests
/// (global `const int`, `int` and `clock` declarations; processes without
/// parameters, each an instance of its own, with `state`, `urgent`,
/// `commit` and `init`).
struct ModelFacts
{
    // The replay sets these to 0 at the start and moves them on in each delay, except where a
    // location stops them.
    std::set<std::string> clocks;
    // Constants are kept apart from the integers because they are no part of the state that a
    // trace prints; in the initial state they would count as a difference.
    std::map<std::string, Rational> constants;
    std::map<std::string, Rational> integers;  ///< with their initial values
    // A location without a bound has no entry here, so a failed lookup means that there is nothing
    // to check.
    std::map<std::string, std::string> invariants;  ///< by "Process.location"
    std::map<std::string, std::set<std::string>> stopped;  ///< clocks of rate 0 ("x' == 0") by location
    // This decides where a delay is a fault. It includes the members of committed, which in
    // addition restrict the transitions that may be taken next.
    std::set<std::string> timeStops;  ///< urgent and committed "Process.location"
    std::set<std::string> committed;
    std::set<std::string> broadcastChannels;
    /// The receiving edges by "Process.location": their channels and guards.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> receivers;
    std::map<std::string, std::string> initial;  ///< location by process
};

// The text is scanned three times with regular expressions: for global variables, for broadcast
// channels and for processes. A process body is then cut in two at "trans", the edges giving the
// receivers and the statements before them the locations. Only the label parts that the replay
// needs from the model are kept, as a trace prints the guards and updates of its own edges.
ModelFacts readModel(const std::string& model)
{
    ModelFacts facts;
    std::smatch match;
    // The closing semicolon is only looked at, not consumed, because it also serves as the start
    // of the next declaration. In "clock x, y; int[0,3] n;" the int is found through the semicolon
    // after y. Round brackets are excluded from the names, so a function such as "int f(int v)" is
    // not taken for a variable.
    const std::regex declaration{R"((?:^|[;}\n])\s*(const\s+int|int(?:\[[^\]]*\])?|clock)\s+([^;{()]+)(?=;))"};
    for (auto it = std::sregex_iterator(model.begin(), model.end(), declaration); it != std::sregex_iterator(); ++it) {
        const std::string kind = (*it)[1];
        for (const std::string& item : splitOutside((*it)[2], ',')) {
            const std::size_t equals = item.find('=');
            const std::string name = trimmed(item.substr(0, equals));
            // A variable without an initialiser starts at 0. An initialiser has to be a plain
            // number, since exactly throws on a name or an expression.
            const Rational value = equals == std::string::npos ? Rational{0} : exactly(trimmed(item.substr(equals + 1)));
            if (kind == "clock")
                facts.clocks.insert(name);
            else if (kind.rfind("const", 0) == 0)
                facts.constants[name] = value;
            else
                facts.integers[name] = value;
        }
    }
    const std::regex broadcast{R"(broadcast\s+chan\s+([^;]+);)"};
    for (auto it = std::sregex_iterator(model.begin(), model.end(), broadcast); it != std::sregex_iterator(); ++it)
        for (const std::string& channel : splitOutside((*it)[1], ','))
            facts.broadcastChannels.insert(channel);
    const std::regex process{R"(process\s+(\w+)\s*\(\s*\)\s*\{)"};
    for (auto it = std::sregex_iterator(model.begin(), model.end(), process); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        // The declarations of the body, up to its transitions or its end.
        const std::size_t bodyStart = static_cast<std::size_t>(it->position(0) + it->length(0));
        // The opening brace belongs to the match, so the depth starts at 1. The loop ends one past
        // the matching closing brace, which is why the body is cut at bodyEnd - 1.
        std::size_t bodyEnd = bodyStart;
        for (int depth = 1; bodyEnd < model.size() && depth > 0; ++bodyEnd)
            depth += model[bodyEnd] == '{' ? 1 : model[bodyEnd] == '}' ? -1 : 0;
        std::string body = model.substr(bodyStart, bodyEnd - 1 - bodyStart);
        // The first "trans" in the body divides it, so a location name that contains these letters
        // would cut the body too early.
        const std::size_t trans = body.find("trans");
        if (trans != std::string::npos) {
            // "A -> B { guard g; sync b?; assign u; }, ..."
            for (const std::string& edge : splitOutside(body.substr(trans + 5), ',')) {
                const std::size_t arrow = edge.find("->");
                const std::size_t brace = edge.find('{');
                // An edge needs both an arrow and a label block, even an empty one as in "B -> C {
                // }".
                if (arrow == std::string::npos || brace == std::string::npos)
                    continue;
                // An edge without a guard can be taken on all values, and "true" is a text that
                // Evaluator accepts, while an empty text would make it throw.
                std::string guard = "true";
                std::string sync;
                for (const std::string& label : splitOutside(edge.substr(brace + 1, edge.rfind('}') - brace - 1), ';')) {
                    if (label.rfind("guard", 0) == 0)
                        guard = label.substr(5);
                    else if (label.rfind("sync", 0) == 0)
                        sync = trimmed(label.substr(4));
                }
                // Receiving edges of binary channels are stored as well; the replay looks at them
                // only once it knows that the sender's channel is a broadcast one. One location
                // can have several receiving edges, so they are kept in a list.
                if (!sync.empty() && sync.back() == '?')
                    facts.receivers[name + "." + trimmed(edge.substr(0, arrow))].emplace_back(
                        trimmed(sync.substr(0, sync.size() - 1)), guard);
            }
        }
        body = body.substr(0, trans);
        for (const std::string& statement : splitOutside(body, ';')) {
            const std::size_t blank = statement.find_first_of(" \t\n");
            const std::string keyword = statement.substr(0, blank);
            // This skips the empty part after the last semicolon, and any other statement that is
            // a single word.
            if (blank == std::string::npos)
                continue;
            const std::string rest = statement.substr(blank + 1);
            if (keyword == "init") {
                facts.initial[name] = trimmed(rest);
                continue;
            }
            for (const std::string& item : splitOutside(rest, ',')) {
                const std::size_t brace = item.find('{');
                const std::string location = name + "." + trimmed(item.substr(0, brace));
                if (keyword == "state" && brace != std::string::npos) {
                    std::string invariant;
                    // The invariant is taken apart at "&&", since a rate is not a condition that
                    // can be evaluated. From "y' == 0 && x <= 3" the clock y goes to stopped and
                    // "x <= 3" remains as the invariant.
                    for (std::string part = item.substr(brace + 1, item.rfind('}') - brace - 1); !part.empty();) {
                        const std::size_t and_ = part.find("&&");
                        const std::string conjunct = trimmed(part.substr(0, and_));
                        part = and_ == std::string::npos ? "" : part.substr(and_ + 2);
                        if (const std::size_t prime = conjunct.find('\''); prime != std::string::npos)
                            facts.stopped[location].insert(trimmed(conjunct.substr(0, prime)));
                        else
                            invariant += (invariant.empty() ? "" : " && ") + conjunct;
                    }
                    // When a location has only rates, nothing remains to be checked. Storing the
                    // empty text would make the evaluator throw "expression ends early".
                    if (!invariant.empty())
                        facts.invariants[location] = invariant;
                }
                else if (keyword == "urgent" || keyword == "commit")
                    facts.timeStops.insert(location);
                // A committed location goes into both sets: time may not pass in it, and while it
                // is occupied the next transition has to leave a committed location.
                if (keyword == "commit")
                    facts.committed.insert(location);
            }
        }
    }
    return facts;
}

/// A state as printed: the location of every process and the value of every
/// variable and clock.
struct Valuation
{
    std::map<std::string, std::string> locations;
    // Integers and clocks share one map, as the trace prints them on one line.
    std::map<std::string, Rational> values;

    // The maps are compared whole, so a missing or an extra variable is a difference just like a
    // wrong value, and the values have to be equal exactly.
    bool operator==(const Valuation&) const = default;
};

// Each entry is followed by a blank, and the fault messages rely on it: they append words such as
// "gives" directly after a state.
std::ostream& operator<<(std::ostream& out, const Valuation& state)
{
    for (const auto& [process, location] : state.locations)
        out << process << '.' << location << ' ';
    for (const auto& [name, value] : state.values)
        out << name << '=' << value << ' ';
    return out;
}

/// Evaluates the expressions of guards, invariants, updates and goals:
/// numbers, names of constants, variables and clocks, "Process.location",
/// arithmetic, comparisons, negation, conjunction and disjunction.
class Evaluator
{
public:
    // Both arguments are kept as references and must outlive the evaluator. In return it sees
    // later changes to the state.
    Evaluator(const ModelFacts& facts, const Valuation& state): facts{facts}, state{state} {}

    // The text is parsed and computed in one pass by recursive descent, from the loosest operator
    // to the tightest: disjunction, conjunction, negation, comparison, sum, product, unary. Tokens
    // and position are set anew on each call, so one evaluator can serve many expressions. Tokens
    // left over mean that the text was not understood, and that throws instead of giving half a
    // result.
    Rational value(const std::string& text)
    {
        tokens = tokenize(text);
        at = 0;
        const Rational result = disjunction();
        if (at != tokens.size())
            throw std::invalid_argument{"trailing text in " + text};
        return result;
    }
    // Truth is a number other than 0, which lets the "1" that a trace prints for a missing guard
    // hold without a special case.
    bool holds(const std::string& text) { return value(text) != 0; }

private:
    static std::vector<std::string> tokenize(const std::string& text)
    {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < text.size();) {
            const char c = text[i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
            } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
                // A dot belongs to the word, so "P.A" and "1.5" are one token each; unary tells
                // them apart by the first character.
                std::size_t j = i;
                while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_' ||
                                           text[j] == '.'))
                    ++j;
                out.push_back(text.substr(i, j - i));
                i = j;
            } else {
                // Pairs are tried before single characters, otherwise "<=" would fall apart into
                // "<" and "=" and the comparison would not recognise it.
                const std::string two = text.substr(i, 2);
                const bool pair = two == "<=" || two == ">=" || two == "==" || two == "!=" || two == "&&" || two == "||";
                out.push_back(pair ? two : std::string(1, c));
                i += pair ? 2 : 1;
            }
        }
        return out;
    }

    // The position moves only on a match, so a caller can try one operator after another without
    // having to step back.
    bool accept(const std::string& token)
    {
        if (at < tokens.size() && tokens[at] == token) {
            ++at;
            return true;
        }
        return false;
    }
    // A single operand passes through unchanged, and only an actual operator turns the result into
    // 1 or 0. That is why the same chain of methods can compute both "x > 1 && y < 4" and the
    // right side of an update such as "n + 1".
    Rational disjunction()
    {
        Rational left = conjunction();
        while (accept("||") || accept("or")) {
            // The right operand is parsed into a variable first. Inside the || it would be skipped
            // whenever the left side is already true, its tokens would stay unread, and value
            // would complain about trailing text.
            const Rational right = conjunction();
            left = (left != 0 || right != 0) ? 1 : 0;
        }
        return left;
    }
    Rational conjunction()
    {
        Rational left = negation();
        while (accept("&&") || accept("and")) {
            // As in disjunction, the right side must be read even when the left side has already
            // decided the result.
            const Rational right = negation();
            left = (left != 0 && right != 0) ? 1 : 0;
        }
        return left;
    }
    // Negation binds more loosely than comparison here, unlike in C++: "not x < 2" means not (x <
    // 2). Calling itself lets repeated negations work.
    Rational negation()
    {
        if (accept("!") || accept("not"))
            return negation() == 0 ? 1 : 0;
        return comparison();
    }
    // At most one comparison is taken per level. In "1 < 2 < 3" the second "<" is left over and
    // ends in an exception. The order of the operators in the list does not matter, because accept
    // compares whole tokens.
    Rational comparison()
    {
        const Rational left = sum();
        for (const char* op : {"<=", ">=", "==", "!=", "<", ">"}) {
            if (!accept(op))
                continue;
            const Rational right = sum();
            const std::string o = op;
            const bool result = o == "<=" ? left <= right : o == ">=" ? left >= right : o == "==" ? left == right
                                : o == "!=" ? left != right
                                : o == "<"  ? left < right
                                            : left > right;
            return result ? 1 : 0;
        }
        return left;
    }
    // The loop makes subtraction associate to the left: "7 - 2 - 1" is 4. Recursion on the right
    // side would give 6.
    Rational sum()
    {
        Rational left = product();
        for (;;) {
            if (accept("+"))
                left += product();
            else if (accept("-"))
                left -= product();
            else
                return left;
        }
    }
    Rational product()
    {
        Rational left = unary();
        for (;;) {
            if (accept("*")) {
                left *= unary();
            } else if (accept("%")) {
                // Whole numbers only, as in the models.
                const Rational right = unary();
                // A whole number has the denominator 1, so its numerator is its value. For "(n +
                // 1) % 3" with n = 2 this computes 3 % 3 = 0.
                const boost::multiprecision::cpp_int a = numerator(left), b = numerator(right);
                left = Rational{a % b};
            } else {
                return left;
            }
        }
    }
    Rational unary()
    {
        if (accept("-"))
            return -unary();
        if (accept("(")) {
            const Rational inner = disjunction();
            if (!accept(")"))
                throw std::invalid_argument{"missing )"};
            return inner;
        }
        if (at >= tokens.size())
            throw std::invalid_argument{"expression ends early"};
        const std::string token = tokens[at++];
        // Numbers have to be recognised before the test for a dot, or "1.5" would be looked up as
        // a location of a process named 1.
        if (std::isdigit(static_cast<unsigned char>(token[0])))
            return exactly(token);
        if (token == "true")
            return 1;
        if (token == "false")
            return 0;
        const std::size_t dot = token.find('.');
        // A location test gives 1 when the process is in that location and 0 otherwise. An unknown
        // process throws, while an unknown location of a known process is simply false.
        if (dot != std::string::npos) {
            const auto location = state.locations.find(token.substr(0, dot));
            if (location == state.locations.end())
                throw std::invalid_argument{"no process " + token};
            return location->second == token.substr(dot + 1) ? 1 : 0;
        }
        // Constants are looked up first, then the values of the state. A name found in neither
        // throws, so a misspelt variable in a goal cannot pass as 0.
        if (const auto constant = facts.constants.find(token); constant != facts.constants.end())
            return constant->second;
        if (const auto variable = state.values.find(token); variable != state.values.end())
            return variable->second;
        throw std::invalid_argument{"unknown name " + token};
    }

    const ModelFacts& facts;
    const Valuation& state;
    std::vector<std::string> tokens;
    std::size_t at{0};
};

/// What a replay found: the transitions taken, the time the run lasts and
/// every way in which the trace is not a run.
struct ReplayedRun
{
    // A synchronisation counts as one transition, however many edges take part in it.
    int transitions{0};
    // This is the exact sum of the printed delays, so it can be compared with an expected duration
    // by ==.
    Rational duration{0};
    // Faults are collected instead of ending the replay, so one run reports everything that is
    // wrong with a trace. An empty list means that the trace is a run.
    std::vector<std::string> faults;
};

/// Where the first trace of a verifier's output starts: a witness, or the
/// counterexample of a refuted query.
std::size_t traceStart(const std::string& out)
{
    // find answers npos, the largest value of its type, for a text that is absent. The minimum is
    // therefore the header that is present, the earlier one if both are, and npos if neither is.
    return std::min(out.find(" -- Showing witness trace:"), out.find(" -- Showing counterexample trace:"));
}

/// The first trace of a verifier's output, replayed.
ReplayedRun replayWitness(const std::string& out, const ModelFacts& facts, const std::string& goal)
{
    ReplayedRun run;
    const std::size_t start = traceStart(out);
    if (start == std::string::npos) {
        run.faults.push_back("no witness trace");
        return run;
    }
    std::istringstream lines{out.substr(start)};
    std::string line;
    // The header line is dropped here because it starts with " -- ", which ends the loop below;
    // left in, no state would be read.
    std::getline(lines, line);
    // Each new state is checked against one computed from the last printed state, not from the
    // last computed one. A single wrong value is thus reported at its own step and does not spread
    // to the steps after it.
    std::vector<Valuation> states;
    // What was printed between two states: a delay, or a transition's edges.
    std::string delay;
    std::vector<std::string> edges;
    auto fail = [&](const std::string& what) { run.faults.push_back(what); };
    // This runs on each printed state, so a delay is checked at its start and at its end. That is
    // enough for the invariants of these models, which are conjunctions of upper bounds: clocks do
    // not decrease in a delay, so a bound that holds at the end held before it.
    auto checkInvariants = [&](const Valuation& state, const std::string& when) {
        Evaluator evaluate{facts, state};
        for (const auto& [process, location] : state.locations) {
            const auto invariant = facts.invariants.find(process + "." + location);
            if (invariant != facts.invariants.end() && !evaluate.holds(invariant->second))
                fail("invariant " + invariant->second + " broken" + when + " in " + process + "." + location);
        }
    };
    while (std::getline(lines, line)) {
        // The next message or the next formula ends the trace, so only the first one is replayed.
        if (line.rfind(" -- ", 0) == 0 || line.rfind("Verifying formula", 0) == 0)
            break;
        if (line.rfind("Delay: ", 0) == 0) {
            delay = line.substr(7);
        } else if (line == "Transition:") {
            // The line that ends the list of edges stays in line and is still tested against
            // "State:" below, so a state that follows directly is not missed.
            while (std::getline(lines, line) && line.rfind("  ", 0) == 0)
                edges.push_back(trimmed(line));
        }
        if (line != "State:")
            continue;
        Valuation next;
        std::getline(lines, line);
        std::istringstream locations{line.substr(line.find('(') + 1, line.rfind(')') - line.find('(') - 1)};
        for (std::string location; locations >> location;)
            next.locations[location.substr(0, location.find('.'))] = location.substr(location.find('.') + 1);
        std::getline(lines, line);
        std::istringstream values{line};
        for (std::string word; values >> word;)
            next.values[word.substr(0, word.find('='))] = exactly(word.substr(word.find('=') + 1));
        if (states.empty()) {
            // The initial state.
            Valuation expected;
            // The expected start comes from the model alone: the init locations, the declared
            // values of the integers, and 0 for the clocks.
            expected.locations = facts.initial;
            expected.values = facts.integers;
            for (const std::string& clock : facts.clocks)
                expected.values[clock] = 0;
            if (next != expected)
                fail("the run starts at " + (std::ostringstream{} << next).str());
        } else if (!delay.empty()) {
            // Only a positive delay counts as a step. The printed text is kept for the messages,
            // and the number is used for the arithmetic.
            const Rational d = exactly(delay);
            if (d <= 0)
                fail("a delay of " + delay);
            Valuation expected = states.back();
            // A clock stands still when the location of at least one process stops it, so the sets
            // of all processes are united. After a delay of 2 in a location with "y' == 0", x has
            // grown by 2 and y is unchanged.
            std::set<std::string> standing;
            for (const auto& [process, location] : expected.locations)
                if (const auto stops = facts.stopped.find(process + "." + location); stops != facts.stopped.end())
                    standing.insert(stops->second.begin(), stops->second.end());
            for (const std::string& clock : facts.clocks)
                if (standing.count(clock) == 0)
                    expected.values.at(clock) += d;
            // One process in an urgent or committed location is enough to forbid the delay for the
            // whole network.
            for (const auto& [process, location] : expected.locations)
                if (facts.timeStops.count(process + "." + location) != 0)
                    fail("a delay in " + process + "." + location);
            if (next != expected)
                fail("a delay of " + delay + " from " + (std::ostringstream{} << states.back()).str() + "gives " +
                     (std::ostringstream{} << next).str());
            run.duration += d;
        } else if (!edges.empty()) {
            const Valuation& before = states.back();
            // Two states are kept apart during a transition: guards read before, while locations
            // and updates go into expected. Checking a guard on expected would let an update of an
            // earlier edge change whether a later edge was allowed.
            Valuation expected = before;
            bool fromCommitted = false;
            bool inCommitted = false;
            for (const auto& [process, location] : before.locations)
                inCommitted = inCommitted || facts.committed.count(process + "." + location) != 0;
            for (const std::string& edge : edges) {
                // "P.A->P.B { guard, sync, update, update ... }"
                const std::size_t arrow = edge.find("->");
                const std::size_t open = edge.find(" { ");
                const std::string source = edge.substr(0, arrow);
                const std::string target = edge.substr(arrow + 2, open - arrow - 2);
                const std::string process = source.substr(0, source.find('.'));
                // The label splits into the guard at index 0, the synchronisation at index 1 and
                // the updates from index 2 on. Commas inside brackets do not separate.
                const std::vector<std::string> parts =
                    splitOutside(edge.substr(open + 3, edge.rfind(" }") - open - 3), ',');
                if (before.locations.at(process) != source.substr(source.find('.') + 1))
                    fail("edge " + edge + " taken outside its source");
                fromCommitted = fromCommitted || facts.committed.count(source) != 0;
                if (!Evaluator{facts, before}.holds(parts.at(0)))
                    fail("guard of " + edge + " false on " + (std::ostringstream{} << before).str());
                expected.locations[process] = target.substr(target.find('.') + 1);
                for (std::size_t k = 2; k < parts.size(); ++k) {
                    const std::size_t assign = parts[k].find(" := ");
                    if (assign == std::string::npos)
                        continue;  // "1": no update
                    const std::string variable = parts[k].substr(0, assign);
                    // Updates run one after another on expected, in the printed order of edges and
                    // updates, so each sees the results of those before it. From x = 1.5, "y := x,
                    // x := 0" gives y = 1.5 and x = 0; in the other order both would be 0. For the
                    // same reason a receiver copies the clock as the sender has left it.
                    expected.values.at(variable) = Evaluator{facts, expected}.value(parts[k].substr(assign + 4));
                }
            }
            // A broadcast takes along every receiver that can take part.
            const std::size_t open = edges.front().find(" { ");
            // The first edge listed is taken as the sender. Its label "b!" without the last
            // character is the channel name that the model reader stored.
            const std::vector<std::string> labels =
                splitOutside(edges.front().substr(open + 3, edges.front().rfind(" }") - open - 3), ',');
            const std::string channel = labels.at(1).substr(0, labels.at(1).size() - 1);
            if (labels.at(1).back() == '!' && facts.broadcastChannels.count(channel) != 0) {
                // These are the processes that already have an edge in this transition. Each other
                // process is at fault if its location has a receiving edge on the channel whose
                // guard holds before the transition, because a broadcast receiver that can take
                // part has to.
                std::set<std::string> taking;
                for (const std::string& edge : edges)
                    taking.insert(edge.substr(0, edge.find('.')));
                for (const auto& [process, location] : before.locations) {
                    const auto receiving = facts.receivers.find(process + "." + location);
                    if (taking.count(process) != 0 || receiving == facts.receivers.end())
                        continue;
                    for (const auto& [on, guard] : receiving->second)
                        if (on == channel && Evaluator{facts, before}.holds(guard))
                            fail("receiver " + process + "." + location + " left out of " + edges.front());
                }
            }
            // It is enough that one of the edges leaves a committed location; its partners may
            // come from ordinary ones.
            if (inCommitted && !fromCommitted)
                fail("a transition from no committed location while one is occupied");
            if (next != expected)
                fail("the transition gives " + (std::ostringstream{} << next).str() + "instead of " +
                     (std::ostringstream{} << expected).str());
            ++run.transitions;
        } else {
            fail("two states with nothing between them");
        }
        // The list is still empty at the first state, which is how the message gets its "at the
        // start", so this call has to come before push_back.
        checkInvariants(next, states.empty() ? " at the start" : "");
        states.push_back(next);
        // Both must be cleared for the next state. The delay is tested first, so one left over
        // would make the following transition be judged as a delay.
        delay.clear();
        edges.clear();
    }
    // The goal is judged on the last printed state only; that it held earlier in the run does not
    // count.
    if (states.empty())
        fail("no state in the trace");
    else if (!Evaluator{facts, states.back()}.holds(goal))
        fail("the goal " + goal + " is false at the end, in " + (std::ostringstream{} << states.back()).str());
    return run;
}

/// replayWitness with every fault a test failure naming `name`.
ReplayedRun replay(const std::string& out, const ModelFacts& facts, const std::string& goal, const std::string& name)
{
    ReplayedRun run = replayWitness(out, facts, goal);
    // ADD_FAILURE does not end the test, so all faults are reported, and the caller still gets the
    // run to compare its duration or its number of transitions.
    for (const std::string& fault : run.faults)
        ADD_FAILURE() << name << ": " << fault << "\n" << out;
    return run;
}

/// A model and a query whose witness is replayed, with the goal its last
/// state must satisfy.
struct ReplayCase
{
    std::string name;
    std::string model;
    std::string query;
    // For a query "E<> p" this is p. For "A[] p" the trace is a counterexample, so the goal is the
    // opposite: "A[] x <= 3" goes with "x > 3". For deadlock queries it describes the states in
    // which nothing can move on.
    std::string goal;
    std::string fastest;  ///< the least duration of a run to the goal, where a run attains it
};

/// The trace options with the search orders each allows.
std::vector<std::vector<std::string>> traceOptions()
{
    // This gives 13 pairs: three orders with -t0 and five each with -t1 and -t2. Their positions
    // serve as the column numbers in replayAll.
    std::vector<std::vector<std::string>> options;
    for (const char* trace : {"-t0", "-t1", "-t2"})
        for (const char* order : {"-o0", "-o1", "-o2", "-o3", "-o4"})
            if (std::string{trace} != "-t0" || (std::string{order} != "-o3" && std::string{order} != "-o4"))
                options.push_back({trace, order});
    return options;
}

/// Replays the witness of every case under every trace option and search
/// order; answers the replays of the first case's run by option.
void replayAll(const std::vector<ReplayCase>& cases)
{
    const std::string folder = testing::TempDir();
    const std::vector<std::vector<std::string>> options = traceOptions();
    for (std::size_t row = 0; row < cases.size(); ++row) {
        const ReplayCase& c = cases[row];
        // Each case overwrites the same two files, so a case has to be finished before the next
        // one is written.
        const std::string model = folder + "replay.xta";
        std::ofstream{model} << c.model;
        const std::string query = folder + "replay.q";
        std::ofstream{query} << c.query << "\n";
        const ModelFacts facts = readModel(c.model);
        for (std::size_t column = 0; column < options.size(); ++column) {
            if (!e2e::tableCaseRuns(row, column, 3))
                continue;
            const std::string name = c.name + " " + options[column][0] + " " + options[column][1];
            std::vector<std::string> args{"-q"};
            args.insert(args.end(), options[column].begin(), options[column].end());
            args.push_back(model);
            args.push_back(query);
            const auto result = runProgramWithin(60, ZORVEL_VERIFIER, args);
            // A failed ASSERT leaves only this function: the remaining cases are not run, but the
            // test that called it goes on.
            ASSERT_EQ(result.status, 0) << name << "\n" << result.out << result.err;
            const ReplayedRun replayed = replay(result.out, facts, c.goal, name);
            // The duration is compared only under -t2 and only where a least one exists. For "x >
            // 5" runs can come as close to 5 as they like without attaining it, so such cases
            // leave the field empty.
            if (options[column][0] == "-t2" && !c.fastest.empty()) {
                EXPECT_EQ(replayed.duration, exactly(c.fastest)) << name << "\n" << result.out;
            }
        }
    }
}

// The replay itself is tested here on handwritten traces, without starting the verifier. Otherwise
// a replay that overlooked a kind of fault would let the tests below pass.
TEST(ConcreteTraceReplay, TheReplayFindsEveryKindOfFault)
{
    // A correct trace of the model, then one fault at a time.
    const std::string model =
        "clock x, y; int[0,3] n; broadcast chan b;\n"
        "process P() { state A { x <= 4 }, B, C; init A;\n"
        "trans A -> B { guard x > 1; sync b!; assign y = x, x = 0, n = n + 1; }, B -> C { }; }\n"
        "process Q() { state D, E; init D; trans D -> E { guard y < 1; sync b?; }, D -> D { }; }\nsystem P, Q;\n";
    // The delay brings both clocks to 1.5, so the guard x > 1 holds; then y takes 1.5, x goes to 0
    // and n to 1. Q stays in D rightly, because its guard y < 1 is false at 1.5.
    const std::string trace = " -- Showing witness trace:\n\nState:\n( P.A Q.D )\nn=0 x=0 y=0\n\nDelay: 1.5\n\n"
                              "State:\n( P.A Q.D )\nn=0 x=1.5 y=1.5\n\nTransition:\n"
                              "  P.A->P.B { x > 1, b!, y := x, x := 0, n := n + 1 }\n\n"
                              "State:\n( P.B Q.D )\nn=1 x=0 y=1.5\n";
    // This repeats the last state of the trace, so that a change can be aimed at that state alone
    // although its values also occur elsewhere.
    const std::string ending = "State:\n( P.B Q.D )\nn=1 x=0 y=1.5\n";
    // All occurrences are replaced, and the search goes on behind the inserted text. That matters
    // for "init A;", which becomes "commit B; init A;": searching from the same place again would
    // find it in the replacement without end.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    struct Case
    {
        const char* name;
        std::string model;
        std::string trace;
        std::string goal;
        const char* fault;  ///< a part of the fault found; empty: none
    };
    // Most changes aim at one rule and leave the rest consistent. Replacing "1.5" by "1"
    // throughout keeps the delay, the clocks and the copy in agreement, and only the guard x > 1
    // fails. With Q's guard changed to y < 2, the value 1.5 satisfies it, so leaving Q out becomes
    // the fault.
    const std::vector<Case> cases{
        {"a run", model, trace, "P.B && y > 1", ""},
        {"another start", model, replaced(trace, "n=0 x=0 y=0", "n=0 x=0.5 y=0.5"), "P.B", "the run starts"},
        {"a wrong delay", model, replaced(trace, "Delay: 1.5", "Delay: 1.25"), "P.B", "a delay of 1.25"},
        {"a false guard", model, replaced(trace, "1.5", "1"), "P.B", "guard of"},
        {"a reset not made", model, replaced(trace, ending, replaced(ending, "x=0", "x=1.5")), "P.B",
         "the transition gives"},
        {"a copy not made", model, replaced(trace, ending, replaced(ending, "y=1.5", "y=0")), "P.B",
         "the transition gives"},
        {"a broken invariant", replaced(model, "x <= 4", "x <= 1"), trace, "P.B", "invariant x <= 1 broken"},
        {"a false goal", model, trace, "P.C", "the goal P.C is false"},
        {"a receiver left out", replaced(model, "y < 1", "y < 2"), trace, "P.B", "receiver Q.D left out"},
        {"a delay in a committed location", replaced(model, "init A;", "commit B; init A;"),
         trace + "\nDelay: 1\n\nState:\n( P.B Q.D )\nn=1 x=1 y=2.5\n", "P.B", "a delay in P.B"},
        {"a step beside a committed location", replaced(model, "init A;", "commit B; init A;"),
         trace + "\nTransition:\n  Q.D->Q.D { 1, tau, 1 }\n\n" + ending, "P.B", "no committed location"},
        {"an edge outside its source", model,
         trace + "\nTransition:\n  P.A->P.B { x > 1, b!, y := x, x := 0, n := n + 1 }\n\n" +
             replaced(ending, "n=1 x=0 y=1.5", "n=2 x=0 y=0"),
         "P.B", "outside its source"},
    };
    for (const Case& c : cases) {
        // replayWitness is called directly, since replay would turn the wanted faults into test
        // failures.
        const ReplayedRun run = replayWitness(c.trace, readModel(c.model), c.goal);
        std::string faults;
        for (const std::string& fault : run.faults)
            faults += fault + "\n";
        // The correct run must give no fault at all. For the others it is enough that the expected
        // text occurs, as one change may cause further faults.
        if (std::string{c.fault}.empty())
            EXPECT_EQ(faults, "") << c.name;
        else
            EXPECT_NE(faults.find(c.fault), std::string::npos) << c.name << ": " << faults;
    }
}

TEST(ConcreteTraceReplay, StrictGuardsHoldWhereTheirTransitionsAreTaken)
{
    // Each loop takes its transition three times; the middle one is neither
    // the first nor the last step, and resets the clock its guard reads.
    struct Case
    {
        const char* name;
        std::string process;  ///< the body of process P, with location A
        // The edge that counts n up has to be taken three times to reach n == 3. The model with
        // two locations needs two transitions for each count, hence 6.
        int transitions;
    };
    // The case with y < 4 leaves little room: three rounds of more than 1 each take more than 3,
    // and the last guard must still hold before 4. Delays of 1.1 would do, with y at 3.3, whereas
    // delays of 1.5 would bring y to 4.5.
    const Case cases[] = {
        {"strict lower bound", "state A; init A; trans A -> A { guard x > 1; assign x = 0, n = n + 1; };", 3},
        {"strict interval", "state A; init A; trans A -> A { guard x > 1 && x < 2; assign x = 0, n = n + 1; };", 3},
        {"reset to a constant", "state A; init A; trans A -> A { guard x > 3; assign x = 2, n = n + 1; };", 3},
        {"strict invariant", "state A { x < 2 }; init A; trans A -> A { guard x > 1; assign x = 0, n = n + 1; };", 3},
        {"bound of a clock never reset",
         "state A; init A; trans A -> A { guard x > 1 && y < 4; assign x = 0, n = n + 1; };", 3},
        {"two clocks reset in turn",
         "state A, B; init A; trans A -> B { guard x > 1; assign x = 0; }, B -> A { guard y > 2; assign y = 0, "
         "n = n + 1; };",
         6},
    };
    const std::string folder = testing::TempDir();
    for (const Case& c : cases) {
        const std::string text = "clock x, y; int[0,5] n = 0;\nprocess P() { " + c.process + " }\nsystem P;\n";
        const std::string model = folder + "replay.xta";
        std::ofstream{model} << text;
        const std::string query = folder + "replay.q";
        std::ofstream{query} << "E<> n == 3\n";
        for (const char* trace : {"-t0", "-t1", "-t2"}) {
            const std::string name = std::string{c.name} + " " + trace;
            const auto run = runProgramWithin(60, ZORVEL_VERIFIER, {"-q", trace, model, query});
            ASSERT_EQ(run.status, 0) << name << "\n" << run.err;
            EXPECT_EQ(replay(run.out, readModel(text), "n == 3", name).transitions, c.transitions)
                << name << "\n"
                << run.out;
        }
    }
}

TEST(ConcreteTraceReplay, TracesOfSingleStatesDeadlocksAndClockCopiesAreRuns)
{
    const std::string oneLocation = "clock x;\nprocess P() { state A; init A; }\nsystem P;\n";
    // With y reset at time 0 and copied into x at time 4, both the copy and the later reset are
    // needed: x is 4 and y is 0 in C, and 3 time units later x = 7 and y = 3. This run attains the
    // least duration, 7.
    const std::string copyAfterReset =
        "clock x, y;\nprocess P() { state A, B, C; init A;\n"
        "trans A -> B { assign y = 0; }, B -> C { assign x = y, y = 0; }; }\nsystem P;\n";
    // The sender copies y into x before the receiver resets y, so x keeps the value that y had
    // before the transition. In the opposite order x would be 0 after each broadcast.
    const std::string broadcastCopy =
        "clock x, y; broadcast chan b;\n"
        "process P() { state A, B; init A; trans A -> B { assign y = 0; }, B -> A { sync b!; assign x = y; }; }\n"
        "process Q() { state C { x <= 4 }, D; init C; trans C -> D { sync b?; assign y = 0; }; }\nsystem P, Q;\n";
    // The durations follow from the guards. In "clock copy by a receiver", x reaches 2, the sender
    // resets it, and the receiver then copies 0 into y; 2 more units bring y to 2, in all 4. In
    // "stopwatch", y stands still for the 2 units in A and needs 1 more in B, which makes 3. In
    // "clock copies in turn", z == 2 allows no delay after the copy, so x must already be 4 when y
    // is 2, which takes 4.
    const std::vector<ReplayCase> cases{
        {"one location, a bound reached", oneLocation, "E<> x >= 5", "x >= 5", "5"},
        {"one location, a bound passed", oneLocation, "A[] x <= 3", "x > 3", ""},
        {"invariant and resets",
         "clock x, y;\nprocess P() { state A { x <= 4 }; init A; trans A -> A { guard x >= 3; assign x = 0; }; }\n"
         "system P;\n",
         "E<> y >= 10", "y >= 10", "10"},
        {"deadlock by an invariant",
         "clock x;\nprocess P() { state A, B { x < 3 }; init A; trans A -> B { }; }\nsystem P;\n",
         "A[] not deadlock", "(P.A && x >= 3) || P.B", ""},
        {"deadlock after a strict guard",
         "clock x;\nprocess P() { state A { x <= 5 }, B; init A;\n"
         "trans A -> B { guard x > 2; assign x = 0; }, B -> A { guard x < 1; }; }\nsystem P;\n",
         "A[] not deadlock", "P.B && x >= 1", ""},
        {"deadlock of two processes",
         "clock x, y; chan c;\n"
         "process P() { state A { x <= 2 }, B; init A; trans A -> B { guard x >= 1; sync c!; assign y = 0; }, "
         "B -> A { guard y <= 1; assign x = 0; }; }\n"
         "process Q() { state C; init C; trans C -> C { guard x < 2; sync c?; }; }\nsystem P, Q;\n",
         "A[] not deadlock", "(P.B && y > 1) || (P.A && x >= 2)", ""},
        {"clock copy after a reset", copyAfterReset, "E<> P.C && x >= 7 && y <= 3", "P.C && x >= 7 && y <= 3", "7"},
        {"clock reset before a copy",
         "clock x, y;\nprocess P() { state A, B, C; init A;\n"
         "trans A -> B { guard x >= 2; }, B -> C { assign y = 0, x = y; }; }\nsystem P;\n",
         "E<> P.C && y >= 1", "P.C && y >= 1 && x == y", "3"},
        {"clock copies in turn",
         "clock x, y, z;\nprocess P() { state A, B, C; init A;\n"
         "trans A -> B { guard x >= 1; assign y = 0; }, B -> C { guard y >= 2; assign z = y, y = x; }; }\n"
         "system P;\n",
         "E<> P.C && z == 2 && y >= 4 && x <= 5", "P.C && z == 2 && y >= 4 && x <= 5", "4"},
        {"clock copy within a broadcast", broadcastCopy, "A[] x <= 5", "x > 5", ""},
        {"clock copy by a receiver",
         "clock x, y; broadcast chan b;\n"
         "process P() { state A, B; init A; trans A -> B { guard x >= 2; sync b!; assign x = 0; }; }\n"
         "process Q() { state C, D; init C; trans C -> D { sync b?; assign y = x; }; }\nsystem P, Q;\n",
         "E<> Q.D && y == 2 && x >= 1", "Q.D && y == 2 && x >= 1", "4"},
        {"clock copy beside a function call",
         "clock x, y; int n; int f(int v) { return v; }\nprocess P() { state A, C; init A;\n"
         "trans A -> A { guard y == 3 && x >= 1; assign y = 0; }, A -> C { guard x >= 7 && y == 1; },\n"
         "C -> C { assign x = y, n = f(n); }; }\nsystem P;\n",
         "E<> P.C", "P.C", "7"},
        {"stopwatch",
         "clock x, y;\nprocess P() { state A { y' == 0 && x <= 3 }, B, C; init A;\n"
         "trans A -> B { guard x >= 2; assign x = 0; }, B -> C { guard x >= 1 && y >= 1; }; }\nsystem P;\n",
         "E<> P.C", "P.C", "3"},
        {"committed location",
         "clock x, y;\nprocess P() { state A, B, C; commit B; init A;\n"
         "trans A -> B { guard x > 1; assign y = 0; }, B -> C { assign x = 0; }; }\nsystem P;\n",
         "E<> P.C && y > 2", "P.C && y > 2", ""},
    };
    replayAll(cases);
}

/// Four trains approaching a gate, whose controller counts them.
std::string trainGateModel()
{
    // The guards and invariants below use these constants by name, so the replay also depends on
    // the constants that readModel collects. The channels are binary: each approach or texit pairs
    // the controller with a single train.
    std::string model = "const int a = 2;\nconst int b = 5;\nconst int c = 1;\nconst int d = 2;\nconst int e = 1;\n"
                        "int[0,1000] cnt = 0;\n";
    for (int train = 1; train <= 4; ++train)
        model += "clock Train0" + std::to_string(train) + "_x;\n";
    model += "clock gate_y;\nclock controller_z;\nchan approach, lower, raise, texit;\n";
    for (int train = 1; train <= 4; ++train) {
        const std::string x = "Train0" + std::to_string(train) + "_x";
        model += "process Train0" + std::to_string(train) + "() {\n    state train0, train1 { " + x +
                 " <= b }, train2 { " + x + " <= b }, train3 { " + x +
                 " <= b };\n    init train0;\n    trans\n        train2 -> train3 {  },\n"
                 "        train3 -> train0 { guard " +
                 x + " <= b; sync texit?; },\n        train1 -> train2 { guard " + x +
                 " > a; },\n        train0 -> train1 { sync approach?; assign " + x + " = 0; };\n}\n";
    }
    model += "process gate() {\n    state gate0, gate1 { gate_y <= c }, gate2, gate3 { gate_y <= d };\n"
             "    init gate0;\n    trans\n        gate1 -> gate2 { guard gate_y <= c; },\n"
             "        gate2 -> gate3 { sync raise?; assign gate_y = 0; },\n"
             "        gate0 -> gate1 { sync lower?; assign gate_y = 0; },\n"
             "        gate3 -> gate0 { guard gate_y >= c && gate_y <= d; };\n}\n";
    // cnt goes up with each approach and down with each texit. Only the exit at cnt == 1 leads to
    // controller3, so the number of trains that approach before it decides how long a witness
    // becomes.
    model += "process controller() {\n"
             "    state controller0, controller1 { controller_z <= e }, controller2, controller3 { controller_z <= e };\n"
             "    init controller0;\n    trans\n"
             "        controller0 -> controller1 { sync approach!; assign controller_z = 0, cnt = 1; },\n"
             "        controller1 -> controller1 { sync approach!; assign cnt = cnt + 1; },\n"
             "        controller1 -> controller1 { sync texit!; assign cnt = cnt - 1; },\n"
             "        controller2 -> controller2 { sync approach!; assign cnt = cnt + 1; },\n"
             "        controller2 -> controller2 { guard cnt > 1; sync texit!; assign cnt = cnt - 1; },\n"
             "        controller2 -> controller3 { guard cnt == 1; sync texit!; assign controller_z = 0, cnt = 0; },\n"
             "        controller3 -> controller0 { guard controller_z <= e; sync raise!; },\n"
             "        controller3 -> controller2 { guard controller_z <= e; sync approach!; assign cnt = cnt + 1; },\n"
             "        controller1 -> controller2 { guard controller_z == e; sync lower!; };\n}\n";
    model += "system Train01, Train02, Train03, Train04, gate, controller;\n";
    return model;
}

TEST(ConcreteTraceReplay, LongDepthFirstWitnessesThroughStrictGuardsAreRuns)
{
    // Depth first, the witness takes hundreds of transitions, many of them
    // through the strict guards of the trains.
    const std::vector<ReplayCase> cases{
        {"train gate", trainGateModel(), "E<> controller.controller3", "controller.controller3", ""},
    };
    replayAll(cases);
    const std::string model = testing::TempDir() + "replay.xta";
    std::ofstream{model} << trainGateModel();
    const std::string query = testing::TempDir() + "replay.q";
    std::ofstream{query} << "E<> controller.controller3\n";
    // replayAll thins out its table and does not vary the extrapolation. These four runs are made
    // each time, with one fixed search order and trace option.
    for (const char* extrapolation : {"-n0", "-n2", "-n3", "-n4"}) {
        const auto result = runProgramWithin(60, ZORVEL_VERIFIER, {"-q", "-o1", "-t0", extrapolation, model, query});
        ASSERT_EQ(result.status, 0) << extrapolation << "\n" << result.out << result.err;
        const ReplayedRun replayed = replay(result.out, readModel(trainGateModel()), "controller.controller3",
                               std::string{"train gate -o1 -t0 "} + extrapolation);
        // A run to controller3 needs at least six transitions: approach, lower, the gate leaving
        // gate1, the train's two moves to train3, and texit. The gate cannot wait in gate1,
        // because its bound ends 2 units after the approach and the train may only move on after
        // more than 2. A smaller count would mean that steps of the trace were not read.
        EXPECT_GT(replayed.transitions, 5) << extrapolation;
    }
}

/// A random network for the replay: up to three processes over up to three
/// clocks and a bounded counter, with strict and non-strict guards and
/// invariants, resets to constants, clock copies, urgent and committed
/// locations, binary and broadcast channels. Each query comes with the goal
/// its witness must reach ("true" for deadlock, whose end the replay does not
/// judge).
struct RandomReplayNetwork
{
    std::string model;
    // Queries and goals are parallel lists: the goal at an index belongs to the query at the same
    // index, so the two must be extended together.
    std::vector<std::string> queries;
    std::vector<std::string> goals;
};

RandomReplayNetwork randomReplayNetwork(std::mt19937& random)
{
    e2e::Draw pick{random};
    const int clocks = pick(1, 3);
    const int processes = pick(1, 3);
    auto clock = [&] { return "x" + std::to_string(pick(0, clocks - 1)); };
    const char* comparisons[] = {"<", "<=", "==", ">=", ">"};
    auto atom = [&] { return clock() + " " + comparisons[pick(0, 4)] + " " + std::to_string(pick(0, 4)); };
    RandomReplayNetwork network;
    // The deadlock query is refused when a broadcast receiver has a clock guard.
    bool guardedReceiver = false;
    std::ostringstream model;
    model << "clock x0";
    for (int c = 1; c < clocks; ++c)
        model << ", x" << c;
    model << "; int[0,3] n; chan c; broadcast chan b;\n";
    for (int p = 0; p < processes; ++p) {
        const int locations = pick(2, 4);
        const std::string name = "P" + std::to_string(p);
        model << "process " << name << "() { state ";
        std::vector<std::string> urgent;
        std::vector<std::string> committed;
        for (int l = 0; l < locations; ++l) {
            model << (l > 0 ? ", " : "") << "l" << l;
            // Only locations after l0 can become urgent or committed, so time can pass at the
            // start. For l0 the kinds 1 and 2 fall through to the invariant, which it therefore
            // gets for five kinds out of ten, the others for three.
            const int kind = pick(1, 10);
            if (kind == 1 && l > 0)
                urgent.push_back("l" + std::to_string(l));
            else if (kind == 2 && l > 0)
                committed.push_back("l" + std::to_string(l));
            else if (kind <= 5)
                model << " { " << clock() << (pick.chance(50) ? " <= " : " < ") << pick(1, 4) << " }";
            if (l > 0) {
                network.queries.push_back("E<> " + name + ".l" + std::to_string(l));
                network.goals.push_back(name + ".l" + std::to_string(l));
            }
        }
        model << "; " << e2e::urgentDeclaration(urgent);
        for (std::size_t k = 0; k < committed.size(); ++k)
            model << (k == 0 ? "commit " : ", ") << committed[k] << (k + 1 == committed.size() ? "; " : "");
        model << "init l0; trans ";
        const int edges = pick(2, 5);
        for (int e = 0; e < edges; ++e) {
            model << (e > 0 ? ", " : "") << "l" << pick(0, locations - 1) << " -> l" << pick(0, locations - 1)
                  << " { ";
            // 1 and 2 send and receive on c, 3 and 4 on b, and larger numbers mean no channel. A
            // network of one process gets 10, since it has no partner to synchronise with.
            const int sync = processes > 1 ? pick(1, 10) : 10;
            std::vector<std::string> guard;
            for (int k = pick(0, 2); k > 0; --k)
                guard.push_back(atom());
            // This has to be decided before "n < 2" is added below, because only guards on clocks
            // matter here. Up to this line the list holds nothing but clock comparisons.
            guardedReceiver = guardedReceiver || (sync == 4 && !guard.empty());
            if (pick.chance(15))
                guard.push_back("n < 2");
            for (std::size_t k = 0; k < guard.size(); ++k)
                model << (k == 0 ? "guard " : " && ") << guard[k] << (k + 1 == guard.size() ? "; " : "");
            if (sync <= 2)
                model << "sync c" << (sync == 1 ? "!" : "?") << "; ";
            else if (sync <= 4)
                model << "sync b" << (sync == 3 ? "!" : "?") << "; ";
            std::vector<std::string> updates;
            for (int k = pick(0, 2); k > 0; --k) {
                const int target = pick(0, clocks - 1);
                const int source = pick(0, clocks - 1);
                // A copy of a clock to itself would change nothing, so it becomes a reset to a
                // constant. With a single clock, source and target are equal each time, and only
                // resets arise.
                if (source == target || pick.chance(40))
                    updates.push_back("x" + std::to_string(target) + " = " + std::to_string(pick(0, 2)));
                else
                    updates.push_back("x" + std::to_string(target) + " = x" + std::to_string(source));
            }
            // The remainder keeps n at 0, 1 or 2: from 2 it goes to 3 % 3 = 0. The counter thus
            // stays within its declared range, however often the edge is taken.
            if (pick.chance(20))
                updates.push_back("n = (n + 1) % 3");
            model << e2e::assignLabel(updates);
            model << "}";
        }
        model << "; }\n";
    }
    model << e2e::systemLine(processes);
    // The same text goes into the query and into the goal, so it is drawn once and kept. Location
    // l1 exists in each process, as there are at least two locations.
    const std::string bound = atom();
    network.queries.push_back("E<> P0.l1 && " + bound);
    network.goals.push_back("P0.l1 && " + bound);
    // The trace of this query shows a state that violates the bound, so its goal is the negation.
    const std::string safe = atom();
    network.queries.push_back("A[] " + safe);
    network.goals.push_back("!(" + safe + ")");
    if (!guardedReceiver) {
        network.queries.push_back("A[] not deadlock");
        network.goals.push_back("true");
    }
    network.model = model.str();
    return network;
}

/// The output of each query that shows a witness trace, by query index.
std::map<int, std::string> witnessesByQuery(const std::string& out)
{
    // The output is cut at the headers, one section per query, and sections without a trace are
    // left out. The map is needed because the remaining sections no longer line up with the list
    // of queries.
    std::map<int, std::string> witnesses;
    const std::string header = "\nVerifying formula ";
    for (std::size_t at = out.find(header); at != std::string::npos;) {
        const std::size_t next = out.find(header, at + 1);
        const std::string section = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (traceStart(section) != std::string::npos)
            witnesses[std::stoi(section.substr(header.size())) - 1] = section;
        at = next;
    }
    return witnesses;
}

TEST(ConcreteTraceReplay, WitnessesOfRandomNetworksAreRuns)
{
    const int networks = e2e::randomCases(100, 12);
    // The seed is fixed, so that a failing network turns up again in the next run.
    std::mt19937 random{9501};
    e2e::ScratchFolder scratch{"replay"};
    // The count guards against an empty success. If no trace were recognised in the output,
    // nothing would be replayed and no fault could be found, yet the loop would finish without a
    // failure.
    int replayed = 0;
    for (int k = 0; k < networks; ++k) {
        const RandomReplayNetwork network = randomReplayNetwork(random);
        std::string queries;
        for (const std::string& query : network.queries)
            queries += query + "\n";
        const std::string model = scratch.write("model.xta", network.model);
        const std::string query = scratch.write("model.q", queries);
        const ModelFacts facts = readModel(network.model);
        for (const char* trace : {"-t0", "-t1", "-t2"}) {
            // The search order changes with the network, not with the trace option: network 4 runs
            // under -o 1 with all three options. This covers the three orders without tripling the
            // number of runs.
            const std::string order = std::to_string(k % 3);
            const auto result = runProgramWithin(60, ZORVEL_VERIFIER, {"-q", trace, "-o", order, model, query});
            ASSERT_EQ(result.status, 0) << network.model << queries << trace << "\n" << result.out << result.err;
            for (const auto& [index, witness] : witnessesByQuery(result.out)) {
                // The name carries the whole model, so a failure message is enough to repeat the
                // case by hand.
                const std::string name = "network " + std::to_string(k) + " query " + network.queries.at(index) +
                                         " " + trace + " -o" + order + "\n" + network.model;
                replay(witness, facts, network.goals.at(index), name);
                ++replayed;
            }
        }
    }
    // Most networks reach some location, and each reach has a witness.
    EXPECT_GT(replayed, networks);
}

}  // namespace
