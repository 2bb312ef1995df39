// The strategy document of learned strategies.

#include "learning/learned_strategy.h"
#include "learning/learning_strategy.h"
#include "system/edge.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace {

/// The text as the body of a JSON string.
std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // The cast matters where plain char is signed: a UTF-8 byte such as 0xC3 would be negative
        // there, pass the test below 0x20 and be escaped as a control character. As unsigned it is
        // 195 and is copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04x", c);
                out += code;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

/// A double inside a JSON string (a state key).
void keyNumber(std::ostream& out, double v)
{
    // Writes no quotes of its own, because the caller is already inside a quoted key. Naming the
    // special values here keeps their spelling independent of the stream library.
    if (std::isnan(v)) {
        out << "nan";
    } else if (std::isinf(v)) {
        out << (v > 0 ? "inf" : "-inf");
    } else {
        out << v;
    }
}

/// A double as a JSON value: not-finite ones as strings.
void number(std::ostream& out, double v)
{
    // JSON has no literal for NaN or the infinities, so these need the quotes to keep the document
    // parseable.
    if (std::isfinite(v)) {
        out << v;
    } else {
        out << '"';
        keyNumber(out, v);
        out << '"';
    }
}

bool receives(const Edge& edge)
{
    // The emptiness test has to come first, so that lowest() is asked only of a list that has an
    // element.
    return edge.channelReferences.begin() != edge.channelReferences.end() && edge.channelReferences.lowest() < 0;
}

/// The number of an action; one the document does not list gets a number of
/// its own, never that of a listed action.
uint64_t numberOf(std::map<uint64_t, uint64_t>& numbers, uint64_t key)
{
    // Looks the key up before adding it, so a key keeps its number for the whole document. A new
    // key takes the current size: with four entries numbered 0 to 3 it gets 4. The map therefore
    // grows while regressors are printed.
    const auto found = numbers.find(key);
    if (found != numbers.end()) {
        return found->second;
    }
    const uint64_t n = numbers.size();
    numbers.emplace(key, n);
    return n;
}

void tabs(std::ostream& out, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        out << '\t';
    }
}

// Writes one object from action number to count, without a newline at its end, because the caller
// decides what follows. A cloud without counts still gives a valid empty object.
void printLeaf(std::ostream& out, const NaiveCloud& cloud, unsigned n, std::map<uint64_t, uint64_t>& numbers)
{
    tabs(out, n);
    out << '{';
    bool first = true;
    for (const auto& [edge, count] : cloud.actionCounts()) {
        if (!first) {
            out << ',';
        }
        first = false;
        out << '\n';
        tabs(out, n + 1);
        out << '"' << numberOf(numbers, actionKey(edge)) << "\":";
        number(out, count);
    }
    out << '\n';
    tabs(out, n);
    out << '}';
}

// Recurses depth first, low before high. Children are indented two deeper, since their keys
// already stand at n + 1. An inner node must have both children, as both are dereferenced.
void printNode(std::ostream& out, const SplitCloud& node, unsigned n, std::map<uint64_t, uint64_t>& numbers)
{
    if (node.isLeaf()) {
        printLeaf(out, node, n, numbers);
        return;
    }
    tabs(out, n);
    // The cast makes the stream write digits even if the index has a character-sized type, which
    // would otherwise come out as a character.
    out << "{\"var\":" << static_cast<uint64_t>(node.testedVariable()) << ",\"bound\":";
    number(out, node.splitBound());
    out << ",\n";
    tabs(out, n + 1);
    out << "\"low\":\n";
    printNode(out, *node.lowChild(), n + 2, numbers);
    out << '\n';
    tabs(out, n + 1);
    out << ",\"high\":\n";
    printNode(out, *node.highChild(), n + 2, numbers);
    out << '\n';
    tabs(out, n);
    out << '}';
}

}  // namespace

void AbstractLearningStrategy::printJson(std::ostream& out)
{
    if (system == nullptr) {
        out << "{\"error\":\"Strategy does not support printing\"}";
        return;
    }
    // Filled while the actions are listed and read again by the regressors, so the action list has
    // to be printed first for both parts to use the same numbers.
    std::map<uint64_t, uint64_t> numbers;
    out << "{\"version\":1.0,\"type\":\"state->regressor\",\"representation\":\"map\",\"actions\":{";
    for (const std::shared_ptr<Process>& process : system->processes) {
        for (const std::shared_ptr<Edge>& edge : process->edges) {
            // Uncontrollable and receiving edges are not listed as actions. Should a regressor
            // still mention one, numberOf gives it a number behind the listed ones.
            if (!edge->controllable || receives(*edge)) {
                continue;
            }
            const uint64_t n = numbers.size();
            numbers.emplace(actionKey(edge.get()), n);
            // The edge prints into a stream of its own, since its text must pass through escaped
            // before it may enter the document.
            std::ostringstream text;
            edge->print(text, 0);
            // The trailing comma is valid because the WAIT entry follows unconditionally, even
            // when no edge is listed.
            out << "\n\t\t\"" << n << "\":\"" << escaped(text.str()) << "\",";
        }
    }
    // Waiting is the action with key 0 and is numbered after the edges: behind two listed edges it
    // becomes "2".
    const uint64_t wait = numbers.size();
    numbers.emplace(0, wait);
    out << "\n\t\t\"" << wait << "\":\"WAIT\"";
    out << "\n\t},\"statevars\":[";
    for (std::size_t i = 0; i < stateNames.size(); ++i) {
        // The comma goes before every entry but the first, so an empty list gives an empty array.
        out << (i ? "," : "") << "\n\t\t\"" << escaped(stateNames[i]) << '"';
    }
    out << "\n\t],\"pointvars\":[";
    for (std::size_t i = 0; i < pointNames.size(); ++i) {
        out << (i ? "," : "") << "\n\t\t\"" << escaped(pointNames[i]) << '"';
    }
    out << "\n\t],\"locationnames\":{";
    bool firstProcess = true;
    for (const std::shared_ptr<Process>& process : system->processes) {
        out << (firstProcess ? "" : ",") << "\n\t\t\"" << escaped(process->getName()) << ".location\":{";
        firstProcess = false;
        for (std::size_t k = 0; k < process->locations.size(); ++k) {
            // A null location keeps its place with an empty name, so the numbers stay equal to the
            // positions in the process.
            const Location* location = process->locations[k];
            out << (k ? "," : "") << "\n\t\t\t\"" << k << "\":\"" << escaped(location ? location->name : "")
                << '"';
        }
        out << "\n\t\t}";
    }
    out << "\n\t},\"regressors\":{";
    printRegressors(out, numbers);
    out << "\n\t}\n}";
}

template <class L>
void LearningStrategy<L>::printRegressors(std::ostream& out, std::map<uint64_t, uint64_t>& numbers)
{
    bool first = true;
    // Entries with an empty key or an index outside the table are passed over before any comma is
    // written, so skipping one leaves the separators right.
    for (const auto& [key, index] : table.learnerIndex) {
        if (key.length == 0 || index >= table.learners.size()) {
            continue;
        }
        const Learner& learner = table.learners[index];
        out << (first ? "" : ",") << "\n\t\t\"(";
        first = false;
        for (uint64_t i = 0; i < key.length; ++i) {
            if (i) {
                out << ',';
            }
            // The key is one JSON string such as "(1,2.5)". Using number() here would put quotes
            // inside it for a value that is not finite.
            keyNumber(out, key[i]);
        }
        out << ")\":\n\t\t\t";
        // A "point->act->val" regressor counts the actions of good runs, where
        // more is better whatever the query minimised: its head says 0, and
        // the reader takes no direction from it.
        const char* flag = minimize ? "1" : "0";
        // The choice is made at compile time because the learner types do not share one printing
        // interface: a branch for another type need not compile for this one.
        if constexpr (std::is_same_v<Learner, NaiveCloud> || std::is_same_v<Learner, SplitCloud>) {
            out << "{\"type\":\"point->act->val\",\"representation\":\"simpletree\",\"minimize\":0"
                << ",\"regressor\":\n";
            if constexpr (std::is_same_v<Learner, SplitCloud>) {
                printNode(out, learner, 4, numbers);
            } else {
                printLeaf(out, learner, 4, numbers);
            }
        } else if constexpr (std::is_same_v<Learner, CovarianceCloud> ||
                             std::is_same_v<Learner, LogisticRegressionCloud>) {
            // These clouds get an error object as their regressor, so the surrounding document
            // keeps its form.
            out << "{\"type\":\"point->act->val\",\"representation\":\""
                << (std::is_same_v<Learner, CovarianceCloud> ? "covariance" : "logistic")
                << "\",\"minimize\":0,\"regressor\":\n"
                << "\t\t\t\t{\"error\":\"Strategy does not support printing\"}";
        } else {
            out << "{\"type\":\"act->point->val\",\"representation\":\"simpletree\",\"minimize\":" << flag
                << ",\"regressor\":\n";
            // This learner is a flat list with one mean per action, so it is written directly,
            // without descending a tree.
            if constexpr (std::is_same_v<Learner, qtrees::SimpleRegressor>) {
                // Full precision for these values only.
                const std::streamsize precision = out.precision(16);
                out << "\t\t\t\t{";
                bool firstEntry = true;
                for (const qtrees::SimpleRegressor::Entry& entry : learner.entries) {
                    out << (firstEntry ? "" : ",") << "\n\t\t\t\t\"" << numberOf(numbers, entry.action) << "\" : ";
                    firstEntry = false;
                    number(out, entry.value.mean);
                }
                out << "\n\t\t\t\t}";
                // The stream belongs to the caller and goes on to print the next keys, so its
                // precision is put back.
                out.precision(precision);
            } else {
                // Enough digits to read the same values back.
                const std::streamsize precision = out.precision(17);
                if constexpr (std::is_same_v<Learner, qtrees::RefinementTree>) {
                    learner.print(out, 4, numbers);
                } else {
                    learner.print(out, 4, numbers, table.learners);
                }
                // Left at 17 digits, a coordinate 0.1 in the next state key would be written as
                // 0.10000000000000001.
                out.precision(precision);
            }
        }
        out << "\n\t\t\t}";
    }
}

// The template's body is in this source file, so every strategy type used elsewhere must be
// instantiated here. A new learner type without such a line fails at link time.
template void LearningStrategy<CovarianceCloud>::printRegressors(std::ostream&, std::map<uint64_t, uint64_t>&);
template void LearningStrategy<SplitCloud>::printRegressors(std::ostream&, std::map<uint64_t, uint64_t>&);
template void LearningStrategy<LogisticRegressionCloud>::printRegressors(std::ostream&,
                                                                         std::map<uint64_t, uint64_t>&);
template void LearningStrategy<NaiveCloud>::printRegressors(std::ostream&, std::map<uint64_t, uint64_t>&);
template void LearningStrategy<qtrees::QLearning<qtrees::RefinementTree>>::printRegressors(
    std::ostream&, std::map<uint64_t, uint64_t>&);
template void LearningStrategy<qtrees::QLearning<qtrees::SimpleRegressor>>::printRegressors(
    std::ostream&, std::map<uint64_t, uint64_t>&);
template void LearningStrategy<qtrees::MLearning>::printRegressors(std::ostream&, std::map<uint64_t, uint64_t>&);
template void LearningStrategy<qtrees::SimpleMLearning>::printRegressors(std::ostream&,
                                                                         std::map<uint64_t, uint64_t>&);
