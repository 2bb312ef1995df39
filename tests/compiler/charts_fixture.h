/*
 * Turns short descriptions of automata and one chart into a model in XML, loads and compiles it,
 * and flattens the resulting templates into strings that tests compare. A test fills Automaton and
 * Chart values, modelXml joins them into one text, and ChartModel parses that text, compiles it
 * and sets up a Composer on the same document. The composer's calls change that document, so the
 * text forms must be read after compose or buildObserver to show their effect. When loading fails,
 * the composer stays null, which is why tests check it before calling translator().
 */
#ifndef ZORVEL_TESTS_COMPILER_CHARTS_FIXTURE_H
#define ZORVEL_TESTS_COMPILER_CHARTS_FIXTURE_H

// Small XML models with one live sequence chart, written from short
// descriptions, and readable text forms of what the composition made.

#include "compiler/charts/composer.h"
#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "system/system.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace charts_test {

// The ends are bare location names, without the "!" or "|" marks of Automaton::locations. An empty
// label is left out of the XML altogether. The select comes last and has a default, so most
// initialisers give five strings.
struct Transition
{
    std::string from;
    std::string to;
    std::string guard;
    std::string sync;
    std::string update;
    std::string select{};
};

struct Automaton
{
    std::string name;
    std::string parameters;
    std::vector<std::string> locations;  ///< the first one is initial; "!x" committed, "x|inv" with an invariant
    std::vector<Transition> transitions{};
    std::string declaration{};
};

// The ends must match entries of Chart::lines. Messages on separate lines may share a location;
// the number then puts no order between them.
struct Message
{
    std::string from;
    std::string to;
    int location;
    std::string label;
};

// A hot condition that fails leads the observer to Err, a cold one back to its start.
struct Condition
{
    std::vector<std::string> anchors;
    int location;
    bool hot;
    std::string label;
};

struct Update
{
    std::string anchor;
    int location;
    std::string label;
};

struct Chart
{
    std::string name{"Chart"};
    std::vector<std::string> lines;  ///< line names; their ids are i0, i1, ...
    std::vector<Message> messages;   ///< from/to are line names
    std::vector<Condition> conditions;
    std::vector<Update> updates;
    int prechart{-1};  ///< elements above this location lie in the prechart; -1: no prechart
    std::string mode{"iterative"};
    std::string parameters{};
    std::string declaration{};
};

// Guards and declarations are full of "<" and "&&", which would otherwise be read as XML. Quotes
// pass unchanged, so the result suits element content and not attribute values.
inline std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

// Location ids are the template name, "_" and the location name, so that an "A" in two templates
// gets two ids, such as S_A and R_A. The names themselves are written unescaped.
inline std::string automatonXml(const Automaton& a)
{
    std::ostringstream os;
    os << "<template><name>" << a.name << "</name>";
    if (!a.parameters.empty())
        os << "<parameter>" << escaped(a.parameters) << "</parameter>";
    if (!a.declaration.empty())
        os << "<declaration>" << escaped(a.declaration) << "</declaration>";
    std::string initial;
    for (const std::string& entry : a.locations) {
        // Entries must not be empty, since front() needs a character. "!B|x <= 3" is taken apart
        // into committed, the name "B" and the invariant "x <= 3".
        const bool committed = entry.front() == '!';
        std::string name = committed ? entry.substr(1) : entry;
        std::string invariant;
        if (const auto bar = name.find('|'); bar != std::string::npos) {
            invariant = name.substr(bar + 1);
            name = name.substr(0, bar);
        }
        // Only the first entry finds this empty, so its name, already stripped of its marks,
        // becomes the init reference.
        if (initial.empty())
            initial = name;
        os << "<location id=\"" << a.name << "_" << name << "\"><name>" << name << "</name>";
        if (!invariant.empty())
            os << "<label kind=\"invariant\">" << escaped(invariant) << "</label>";
        os << (committed ? "<committed/>" : "") << "</location>";
    }
    os << "<init ref=\"" << a.name << "_" << initial << "\"/>";
    for (const Transition& t : a.transitions) {
        os << "<transition><source ref=\"" << a.name << "_" << t.from << "\"/><target ref=\"" << a.name << "_" << t.to
           << "\"/>";
        if (!t.select.empty())
            os << "<label kind=\"select\">" << escaped(t.select) << "</label>";
        if (!t.guard.empty())
            os << "<label kind=\"guard\">" << escaped(t.guard) << "</label>";
        if (!t.sync.empty())
            os << "<label kind=\"synchronisation\">" << escaped(t.sync) << "</label>";
        if (!t.update.empty())
            os << "<label kind=\"assignment\">" << escaped(t.update) << "</label>";
        os << "</transition>";
    }
    os << "</template>\n";
    return os.str();
}

inline std::string chartXml(const Chart& c)
{
    std::ostringstream os;
    // The first line with the name wins. A name that is not among the lines gives "missing", an id
    // that no instance element carries.
    const auto id = [&c](const std::string& line) {
        for (size_t i = 0; i < c.lines.size(); ++i)
            if (c.lines[i] == line)
                return "i" + std::to_string(i);
        return std::string{"missing"};
    };
    os << "<lsc><name>" << c.name << "</name>";
    if (!c.parameters.empty())
        os << "<parameter>" << escaped(c.parameters) << "</parameter>";
    os << "<type>Universal</type><mode>" << c.mode << "</mode>";
    if (!c.declaration.empty())
        os << "<declaration>" << escaped(c.declaration) << "</declaration>";
    for (size_t i = 0; i < c.lines.size(); ++i)
        os << "<instance id=\"i" << i << "\"><name>" << escaped(c.lines[i]) << "</name></instance>";
    // Zero is a real location, so only negative values mean that there is no prechart.
    if (c.prechart >= 0)
        os << "<prechart><lsclocation>" << c.prechart << "</lsclocation></prechart>";
    for (const Message& m : c.messages)
        os << "<message><source ref=\"" << id(m.from) << "\"/><target ref=\"" << id(m.to) << "\"/><lsclocation>"
           << m.location << "</lsclocation><label kind=\"message\">" << escaped(m.label) << "</label></message>";
    for (const Condition& k : c.conditions) {
        os << "<condition>";
        for (const std::string& anchor : k.anchors)
            os << "<anchor instanceid=\"" << id(anchor) << "\"/>";
        os << "<lsclocation>" << k.location << "</lsclocation><temperature>" << (k.hot ? "hot" : "cold")
           << "</temperature><label kind=\"condition\">" << escaped(k.label) << "</label></condition>";
    }
    for (const Update& u : c.updates)
        os << "<update><anchor instanceid=\"" << id(u.anchor) << "\"/><lsclocation>" << u.location
           << "</lsclocation><label kind=\"update\">" << escaped(u.label) << "</label></update>";
    os << "</lsc>\n";
    return os.str();
}

inline std::string modelXml(const std::string& declaration, const std::vector<Automaton>& automata,
                            const Chart& chart, const std::string& system)
{
    std::ostringstream os;
    os << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" << escaped(declaration)
       << "</declaration>\n";
    for (const Automaton& a : automata)
        os << automatonXml(a);
    os << chartXml(chart);
    os << "<system>" << escaped(system) << "</system></nta>\n";
    return os.str();
}

/// "message" of every document error.
inline std::vector<std::string> errorMessages(const QUILL::Document& document)
{
    std::vector<std::string> messages;
    for (const QUILL::error_t& e : document.errors)
        messages.push_back(e.message);
    return messages;
}

/// A model loaded from XML and compiled once, with a translator over its chart.
struct ChartModel
{
    std::string xml;
    // Members are destroyed in reverse order, so the composer and the compiler go before the
    // document they were built on.
    std::unique_ptr<QUILL::Document> document;
    std::unique_ptr<SystemCompiler> compiler;
    std::shared_ptr<System> system;
    // Points at data held by a symbol of the document and is not owned here.
    QUILL::instance_t* chart{nullptr};
    std::unique_ptr<Composer> composer;

    // A constructor cannot use the ASSERT macros, so problems are recorded with ADD_FAILURE and an
    // early return leaves the composer null.
    explicit ChartModel(std::string text, const std::string& chartName = "Chart"): xml{std::move(text)}
    {
        document = std::make_unique<QUILL::Document>();
        loadModelFromXmlText(xml.c_str(), document.get(), true, {});
        for (const std::string& message : errorMessages(*document))
            ADD_FAILURE() << "model error: " << message << "\n" << xml;
        if (!document->errors.empty())
            return;
        compiler = std::make_unique<SystemCompiler>(*document);
        // Compiled before the composer exists, because the composer is handed the finished system.
        system = compiler->compile(0);
        QUILL::symbol_t symbol;
        if (!document->globals.frame.resolve(chartName, symbol)) {
            ADD_FAILURE() << "no chart " << chartName;
            return;
        }
        // The cast is unchecked: chartName has to resolve to an instance, either the chart itself
        // or a named instantiation such as "C1".
        chart = static_cast<QUILL::instance_t*>(symbol.get_data());
        composer = std::make_unique<Composer>(*document, *compiler, *chart, system);
    }

    // Dereferences the pointer without a check; call it only after ASSERT_TRUE(model.composer).
    Composer& translator() { return *composer; }

    QUILL::template_t* findTemplate(const std::string& name) const { return document->find_template(name); }
};

/// "name" with " committed", " urgent", " init" as they apply.
inline std::vector<std::string> locationList(const QUILL::template_t& t)
{
    std::vector<std::string> out;
    for (const QUILL::location_t& l : t.locations) {
        std::string text = l.symbol.get_name();
        if (l.symbol.get_type().is(QUILL::COMMITTED))
            text += " committed";
        // Expected strings depend on this order of suffixes: committed, init, then the invariant,
        // as in "lmin committed init".
        if (t.initial_location == l.symbol)
            text += " init";
        if (!l.invariant.empty())
            text += " inv " + l.invariant.str();
        out.push_back(text);
    }
    return out;
}

// "-" marks an absent label, which keeps it apart from a label that is present and trivially "1".
inline std::string labelText(const QUILL::expression_t& e) { return e.empty() ? std::string{"-"} : e.str(); }

// An edge without a location at one end prints "?" instead of dereferencing null.
inline std::string endName(const QUILL::location_t* l) { return l != nullptr ? l->symbol.get_name() : "?"; }

/// "from -> to | guard | sync | update" per edge.
inline std::vector<std::string> edgeList(const QUILL::template_t& t)
{
    std::vector<std::string> out;
    for (const QUILL::edge_t& e : t.edges)
        out.push_back(endName(e.source_location) + " -> " + endName(e.target_location) + " | " + labelText(e.guard) +
                      " | " + labelText(e.sync) + " | " + labelText(e.assign));
    return out;
}

/// The edges between two locations only.
inline std::vector<std::string> edgesBetween(const QUILL::template_t& t, const std::string& from, const std::string& to)
{
    // Keeps the template's edge order and any duplicates, so a comparison also checks how many
    // edges there are and in what order they were made.
    std::vector<std::string> out;
    for (const QUILL::edge_t& e : t.edges)
        if (endName(e.source_location) == from && endName(e.target_location) == to)
            out.push_back(labelText(e.guard) + " | " + labelText(e.sync) + " | " + labelText(e.assign));
    return out;
}

}  // namespace charts_test

#endif
