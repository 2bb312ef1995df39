/*
 * Gives the document builder tests a way to read small models and compare the outcome as plain
 * strings. A test fills a Document through load or by driving Builder itself, then compares its
 * message lists or the text from dump. The text_form functions build on one another, from symbols
 * and expressions through statements and declarations to whole templates and instances. The
 * prelude is measured once, on a document of its own, and left out by count, so its declarations
 * must come before the model's.
 */
#ifndef ZORVEL_TESTS_MODEL_PARSER_DOCUMENT_BUILDER_FIXTURE_H
#define ZORVEL_TESTS_MODEL_PARSER_DOCUMENT_BUILDER_FIXTURE_H

// Loading small textual models and looking at what the document builder
// made of them: a compact text form of a document (without the prelude's
// declarations), the message lists, and a builder with its state open.

#include "model/document/document.h"
#include "model/document/statement.h"
#include "model/parser/document_builder.h"
#include "model/parser/model_loading.h"
#include "model/parser/parser.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace document_builder_test {

using namespace QUILL;

/// The document builder with its protected state open to the tests.
class Builder : public DocumentBuilder
{
public:
    using DocumentBuilder::DocumentBuilder;
    using DocumentBuilder::blocks;
    using DocumentBuilder::currentEdge;
    using DocumentBuilder::currentFunction;
    using DocumentBuilder::currentTemplate;
    using DocumentBuilder::parameters;
    using DocumentBuilder::scopeStack;
    using DocumentBuilder::typeStack;

    // Value-initialises the second base argument, so that a test needs to name only the document.
    explicit Builder(Document& document): DocumentBuilder{document, {}} {}

    /// Runs one callback the way the grammar does: a TypeException is recorded.
    template <typename Callback>
    void call(Callback&& callback)
    {
        try {
            callback();
        } catch (const TypeException& error) {
            // Only TypeException is handled here; other exceptions reach the test. The error goes
            // through the builder's own report_error, so it lands where the tests look for the
            // messages of a parse.
            report_error(error);
        }
    }
};

// Keeps the message texts in order and drops positions and contexts, so a test does not depend on
// where in the model an error stands.
inline std::vector<std::string> messages(const std::vector<QUILL::error_t>& list)
{
    std::vector<std::string> result;
    for (const QUILL::error_t& e : list)
        result.push_back(e.message);
    return result;
}

/// The messages of the reading, without those of a type check.
inline std::vector<std::string> readingMessages(const std::vector<QUILL::error_t>& list)
{
    std::vector<std::string> result;
    // Messages of the type check are told apart by this exact context string; a changed spelling
    // there would let them through.
    for (const QUILL::error_t& e : list)
        if (e.context != "(typechecking)")
            result.push_back(e.message);
    return result;
}

/// How many global variables and symbols the prelude declares.
struct PreludeSize
{
    size_t variables;
    size_t symbols;
};

inline const PreludeSize& preludeSize()
{
    // Parsed once, on the first call, and then shared. The prelude is read alone into a new
    // document, so the sizes found afterwards are the number of leading entries to skip in a
    // loaded model. Variables and symbols are counted apart because they are skipped in two
    // different lists.
    static const PreludeSize size = [] {
        Document document;
        Builder builder{document};
        runModelParser(getModelPrelude(), builder, true, MODE_DECLARATION, "");
        return PreludeSize{document.globals.variables.size(), document.globals.frame.get_size()};
    }();
    return size;
}

namespace text_form {

// Tests for an empty symbol first, so that get_name is asked only of a real one. Printing "(none)"
// keeps the gap visible in a comparison.
inline std::string nameOf(const symbol_t& symbol) { return symbol.empty() ? "(none)" : symbol.get_name(); }

inline std::string text(const expression_t& e) { return e.empty() ? std::string{"(empty)"} : e.str(); }

/// "{i : const int[0,3], j : bool}".
inline std::string scopeText(const frame_t& frame)
{
    std::string result = "{";
    // A size above 1 means that something already follows the opening brace, so the separator goes
    // before each symbol except the first. An empty frame gives "{}".
    for (const symbol_t& symbol : frame)
        result += (result.size() > 1 ? ", " : "") + symbol.get_name() + " : " + symbol.get_type().declaration();
    return result + "}";
}

/// A statement on one line, in the model language's shape.
inline std::string statementText(const Statement* s)
{
    // A missing body prints as "(none)", which keeps it apart from the ";" of an empty statement.
    if (s == nullptr)
        return "(none)";
    // dynamic_cast also succeeds for a base class, so in this chain a derived statement class must
    // be tested before its base, or the base's form would be printed for it.
    if (const auto* b = dynamic_cast<const ExternalBlockStatement*>(s))
        return b->returns_value ? "external returning" : "external";
    if (const auto* b = dynamic_cast<const BlockStatement*>(s)) {
        std::string result = "{";
        // Nested statements are printed by recursion, each with a blank before it, so an empty
        // block reads "{ }".
        for (const statement_ptr& inner : *b)
            result += " " + statementText(inner.get());
        return result + " }";
    }
    if (const auto* e = dynamic_cast<const ExprStatement*>(s))
        return text(e->expr) + ";";
    if (const auto* a = dynamic_cast<const AssertStatement*>(s))
        return "assert " + text(a->expr) + ";";
    if (dynamic_cast<const EmptyStatement*>(s) != nullptr)
        return ";";
    if (const auto* f = dynamic_cast<const ForStatement*>(s))
        return "for (" + text(f->init) + "; " + text(f->cond) + "; " + text(f->step) + ") " +
               statementText(f->body.get());
    // This loop runs over the values of a type and has no condition or step, so it prints the
    // symbol and its type instead.
    if (const auto* i = dynamic_cast<const IterationStatement*>(s))
        return "for (" + nameOf(i->symbol) + " : " + i->symbol.get_type().declaration() + ") " +
               statementText(i->body.get());
    if (const auto* w = dynamic_cast<const WhileStatement*>(s))
        return "while (" + text(w->cond) + ") " + statementText(w->body.get());
    if (const auto* d = dynamic_cast<const DoWhileStatement*>(s))
        return "do " + statementText(d->body.get()) + " while (" + text(d->cond) + ");";
    // A missing else branch adds nothing here; passing the null pointer on would print "else
    // (none)".
    if (const auto* c = dynamic_cast<const IfStatement*>(s))
        return "if (" + text(c->cond) + ") " + statementText(c->then_branch.get()) +
               (c->else_branch ? " else " + statementText(c->else_branch.get()) : std::string{});
    if (const auto* r = dynamic_cast<const ReturnStatement*>(s))
        return r->value.empty() ? "return;" : "return " + text(r->value) + ";";
    // Reached by a statement class that has no case above. A new class shows up in the dumps as
    // this text until it gets one.
    return "(statement)";
}

/// "int f(int v, ref int out) locals { int l = v + 1 } body { ... }" on one line.
inline std::string functionText(const function_t& function)
{
    // Entry 0 of a function type is the return type and the parameters start at 1, which is why
    // the loop below does too. A type without entries prints "?" in place of the return type.
    const type_t type = function.symbol.get_type();
    std::string result = (type.size() > 0 ? type.get_sub(0).declaration() : "?") + " " + nameOf(function.symbol) + "(";
    for (size_t i = 1; i < type.size(); ++i)
        result += (i > 1 ? ", " : "") + type.get_sub(i).declaration() + " " + type.get_label(i);
    result += ")";
    // The locals part is left out when there are none, so a function without them reads "int f() {
    // ... }".
    if (!function.variables.empty()) {
        result += " locals {";
        for (const variable_t& variable : function.variables)
            result += " " + variable.str() + ";";
        result += " }";
    }
    return result + " " + statementText(function.body.get());
}

// The two counts belong to different lists: skipVariables to the variables and skipSymbols to the
// frame. Functions, progress measures and gantt charts are printed from their first entry.
inline void dumpDeclarations(std::ostream& os, const declarations_t& declarations, size_t skipVariables,
                             size_t skipSymbols, const std::string& indent)
{
    size_t index = 0;
    for (const variable_t& variable : declarations.variables)
        if (index++ >= skipVariables)
            os << indent << "var " << variable << '\n';
    for (uint32_t i = static_cast<uint32_t>(skipSymbols); i < declarations.frame.get_size(); ++i) {
        const symbol_t& symbol = declarations.frame[i];
        // Only type definitions are taken from the frame. Variables and functions are printed from
        // their own lists, so their symbols are passed over here.
        if (symbol.get_type().get_kind() == TYPEDEF)
            os << indent << symbol.get_type().declaration() << '\n';
    }
    for (const function_t& function : declarations.functions)
        os << indent << "function " << functionText(function) << '\n';
    for (const progress_t& progress : declarations.progress)
        os << indent << "progress " << text(progress.guard) << " : " << text(progress.measure) << '\n';
    for (const gantt_t& gantt : declarations.gantt_charts) {
        os << indent << "gantt " << gantt.name << scopeText(gantt.parameters);
        // One gantt chart stays on one line, with its entries set apart by bars.
        for (const gantt_map_t& entry : gantt.entries)
            os << " | " << scopeText(entry.select) << ' ' << text(entry.predicate) << " -> " << text(entry.mapping);
        os << '\n';
    }
}

// An edge ends in a location or a branchpoint. The location is used if its pointer is set, then
// the branchpoint, and "(none)" shows an end with neither.
inline std::string endName(const location_t* location, const branchpoint_t* branchpoint)
{
    return location ? nameOf(location->symbol) : branchpoint ? nameOf(branchpoint->symbol) : "(none)";
}

// Prints a heading line and then one indented line per element, grouped by kind in a fixed order.
// Within a kind the stored order is kept, so a test also notices elements that were added in
// another order.
inline void dumpTemplate(std::ostream& os, const template_t& templ)
{
    os << (templ.is_timed_automaton ? "template " : "chart ") << nameOf(templ.symbol) << '('
       << templ.parameters_str() << ')';
    // "undefined" marks a dynamic template that was declared but has no definition.
    if (templ.is_dynamic)
        os << (templ.is_defined ? " dynamic" : " dynamic undefined");
    if (!templ.is_timed_automaton)
        os << " type=" << templ.type_text << " mode=" << templ.mode_text << (templ.has_prechart ? " prechart" : "");
    os << '\n';
    // The template is itself passed as a set of declarations. Nothing is skipped, since the
    // prelude's entries are counted in the globals only.
    dumpDeclarations(os, templ, 0, 0, "  ");
    for (const location_t& location : templ.locations) {
        const type_t type = location.symbol.get_type();
        os << "  location " << nameOf(location.symbol);
        if (!location.invariant.empty())
            os << " {" << location.invariant << '}';
        if (!location.exponential_rate.empty())
            os << " rate " << location.exponential_rate;
        // The two marks are tested one by one, so a location with both shows both.
        if (type.is(COMMITTED))
            os << " committed";
        if (type.is(URGENT))
            os << " urgent";
        os << '\n';
    }
    for (const branchpoint_t& branchpoint : templ.branchpoints)
        os << "  branchpoint " << nameOf(branchpoint.symbol) << '\n';
    if (!templ.initial_location.empty())
        os << "  init " << nameOf(templ.initial_location) << '\n';
    for (const edge_t& edge : templ.edges) {
        os << "  edge " << edge.number << ' ' << endName(edge.source_location, edge.source_branchpoint)
           << (edge.controllable ? " -> " : " -u-> ") << endName(edge.target_location, edge.target_branchpoint);
        if (!edge.select.empty())
            os << " select " << scopeText(edge.select);
        // These four parts are printed for every edge, with "(empty)" for a missing one, while
        // select and color appear only when set. An expected text must therefore name all four.
        os << " guard " << text(edge.guard) << " sync " << text(edge.sync) << " assign " << text(edge.assign)
           << " prob " << text(edge.probability);
        if (edge.color != 0)
            os << " color " << edge.color;
        os << '\n';
    }
    for (const instance_line_t& line : templ.instance_lines)
        os << "  line " << line.number << ' ' << nameOf(line.symbol) << '\n';
    // Sender and receiver are followed without a null test, so a message in the chart must have
    // both lines.
    for (const message_t& message : templ.messages)
        os << "  message " << message.location << (message.in_prechart ? " pre " : " ")
           << nameOf(message.sender->symbol) << " -> " << nameOf(message.receiver->symbol) << ' ' << text(message.label)
           << '\n';
    for (const condition_t& condition : templ.conditions) {
        os << "  condition " << condition.location << (condition.in_prechart ? " pre" : "")
           << (condition.hot ? " hot" : " cold");
        // Anchors are printed in the stored order; a condition without them goes straight on to
        // its label.
        for (const instance_line_t* line : condition.anchors)
            os << ' ' << nameOf(line->symbol);
        os << ' ' << text(condition.label) << '\n';
    }
    for (const update_t& update : templ.updates)
        os << "  update " << update.location << (update.in_prechart ? " pre " : " ")
           << nameOf(update.instance_line->symbol) << ' ' << text(update.label) << '\n';
}

/// "Q(own parameters) of T: p = argument, ..." for every bound parameter in order.
inline void dumpInstance(std::ostream& os, const char* what, const instance_t& instance)
{
    os << what << ' ' << nameOf(instance.symbol);
    // The first unbound_count parameters are the instance's own and still open, so they are
    // printed like a parameter list. With none open the brackets are left out.
    if (instance.unbound_count > 0) {
        os << '(';
        for (uint32_t i = 0; i < instance.unbound_count; ++i) {
            const symbol_t& parameter = instance.parameters[i];
            os << (i > 0 ? ", " : "") << parameter.get_type().declaration() << ' ' << parameter.get_name();
        }
        os << ')';
    }
    os << " of " << (instance.template_ptr ? nameOf(instance.template_ptr->symbol) : "(none)") << ':';
    const char* separator = " ";
    // Walks the parameter list instead of the map, so the output does not depend on how the map
    // orders its keys. Parameters without an argument are passed over.
    for (const symbol_t& parameter : instance.parameters)
        if (const auto it = instance.argument_map.find(parameter); it != instance.argument_map.end()) {
            os << separator << parameter.get_name() << " = " << it->second;
            // The first pair follows a blank and later ones a comma, as in "Q of T: a = 1, b = 2".
            separator = ", ";
        }
    os << '\n';
}

}  // namespace text_form

/// The document as text, one line per element, the prelude left out.
inline std::string dump(const Document& document, bool withPrelude = true)
{
    std::ostringstream os;
    // Pass false for a document filled without the prelude; otherwise its own first declarations
    // would be skipped in the prelude's place.
    const PreludeSize skip = withPrelude ? preludeSize() : PreludeSize{0, 0};
    text_form::dumpDeclarations(os, document.globals, skip.variables, skip.symbols, "");
    for (const template_t& templ : document.templates)
        text_form::dumpTemplate(os, templ);
    for (const template_t& templ : document.dynamic_templates)
        text_form::dumpTemplate(os, templ);
    for (const instance_t& instance : document.instances)
        text_form::dumpInstance(os, "instance", instance);
    for (const instance_t& instance : document.lsc_instances)
        text_form::dumpInstance(os, "chart instance", instance);
    // The level is not read from the process but looked up in the document by the process name.
    for (const instance_t& process : document.processes)
        os << "process " << text_form::nameOf(process.symbol) << " level "
           << document.get_proc_priority(text_form::nameOf(process.symbol)) << '\n';
    for (const chan_priority_t& priority : document.chan_priorities)
        os << priority << '\n';
    if (!document.before_update.empty())
        os << "before_update " << document.before_update << '\n';
    if (!document.after_update.empty())
        os << "after_update " << document.after_update << '\n';
    return os.str();
}

/// Loads a model text into `document`; the text entry's result.
inline bool load(Document& document, const std::string& text, bool newSyntax = true)
{
    return loadModelFromText(text.c_str(), &document, newSyntax);
}

/// One tiny model and the messages it must give.
struct MessageCase
{
    std::string model;
    // The empty defaults let a case give the model alone, which then means that no errors and no
    // warnings are expected.
    std::vector<std::string> errors{};
    std::vector<std::string> warnings{};
};

inline void expectMessages(const std::vector<MessageCase>& cases, bool newSyntax = true)
{
    for (const MessageCase& c : cases) {
        // Puts the model text into the failure output, as the cases have no other name.
        SCOPED_TRACE(c.model);
        Document document;
        // The result is not checked because many cases are faulty on purpose; the message lists
        // decide.
        load(document, c.model, newSyntax);
        EXPECT_EQ(readingMessages(document.errors), c.errors);
        EXPECT_EQ(readingMessages(document.warnings), c.warnings);
    }
}

}  // namespace document_builder_test

#endif
