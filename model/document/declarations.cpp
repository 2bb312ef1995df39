/*
 * Turns the declarations of a scope back into model text and appends new records together with
 * their symbols. Appending creates the record in a list, then a symbol in the frame whose user
 * data points at it; printing follows that pointer back from symbol to variable. Printing a scope
 * first works out which constants rely on its type definitions, so that these are written among
 * the definitions and the other constants ahead of them. Functions print their locals through the
 * same variable printer as the scope.
 */
#include "model/document/declarations.h"

#include "model/document/statement.h"
#include "model/document/statement_visitor.h"
#include "model/typechecker/type_errors.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <utility>

namespace QUILL {

// variable_t

namespace {

/// An initialiser as the declaration syntax writes it: lists in braces, with
/// their field names where they were given, and strings in quotes.
void print_initialiser(std::ostream& os, const expression_t& e)
{
    if (e.empty())
        return;
    if (e.get_kind() == LIST) {
        // Field names come from the list's own type. For a type other than a record `named` is 0,
        // so no label is asked for. Values 1 and 2 for fields a and b give "{ a: 1, b: 2 }", an
        // empty list "{}".
        const type_t record = e.get_type();
        const size_t named = record.get_kind() == RECORD ? record.size() : 0;
        os << '{';
        for (size_t i = 0; i < e.get_size(); ++i) {
            os << (i > 0 ? ", " : " ");
            if (i < named && !record.get_label(i).empty())
                os << record.get_label(i) << ": ";
            print_initialiser(os, e[i]);
        }
        os << (e.get_size() > 0 ? " }" : "}");
    } else if ((e.get_kind() == CONSTANT || e.get_kind() == VALUE) && e.get_type().is(STRING)) {
        os << std::quoted(e.get_string_value());
    } else {
        os << e;
    }
}

/// The loop variables of the ranged iterations in a function body.
class LoopVariables : public AbstractStatementVisitor
{
public:
    symbol_set_t symbols;

    int32_t visit_iteration_statement(IterationStatement& statement) override
    {
        symbols.insert(statement.symbol);
        return AbstractStatementVisitor::visit_iteration_statement(statement);
    }
};

}  // namespace

std::ostream& variable_t::print(std::ostream& os) const
{
    const type_t type = symbol.empty() ? type_t{} : symbol.get_type();
    type.print_declaration(os, symbol.empty() ? std::string_view{} : std::string_view{symbol.get_name()});
    if (!initialiser.empty())
        print_initialiser(os << " = ", initialiser);
    return os;
}

std::ostream& operator<<(std::ostream& os, const variable_t& variable) { return variable.print(os); }

// function_t

function_t::function_t() = default;
// Defined here and not in the header, where BlockStatement is only declared: destroying the
// unique_ptr `body` needs the complete type.
function_t::function_t(function_t&&) noexcept = default;
function_t& function_t::operator=(function_t&&) noexcept = default;
function_t::~function_t() = default;

std::ostream& function_t::print(std::ostream& os) const
{
    // Part 0 of the type is the return type and the parameters start at 1, hence the start of the
    // loop below. A type without parts is written as void with no parameters.
    const type_t type = symbol.empty() ? type_t{} : symbol.get_type();
    if (type.size() > 0)
        type.get_sub(0).print_declaration(os, {});
    else
        os << "void";
    os << ' ' << (symbol.empty() ? std::string{} : symbol.get_name()) << '(';
    for (size_t i = 1; i < type.size(); ++i)
        type.get_sub(i).print_declaration(os << (i > 1 ? ", " : ""), type.get_label(i));
    os << ")\n{\n";
    // A loop variable is declared by its loop's head, not among the locals.
    LoopVariables loops;
    // The loop variables must be known before the locals are written. While the body is null the
    // set stays empty and all locals are written.
    if (body)
        body->accept(loops);
    for (const variable_t& variable : variables)
        if (!loops.symbols.contains(variable.symbol))
            os << "    " << variable << ";\n";
    if (body)
        os << body->str("\t");
    return os << '}';
}

std::ostream& operator<<(std::ostream& os, const function_t& function) { return function.print(os); }

// declarations_t

declarations_t::declarations_t() = default;
// Moving a list hands over its nodes, so the records keep their addresses and the symbols' user
// data still points at them.
declarations_t::declarations_t(declarations_t&&) noexcept = default;
declarations_t& declarations_t::operator=(declarations_t&&) noexcept = default;
declarations_t::~declarations_t() = default;

bool declarations_t::add_function(const type_t& type, const std::string& name, const position_t& position,
                                  function_t*& out)
{
    // Asked before add_symbol, which would make the new name itself look like a duplicate. A
    // duplicate is still appended, and `out` is set either way.
    const bool fresh = !frame.get_index_of(name).has_value();
    function_t& function = functions.emplace_back();
    out = &function;
    function.symbol = frame.add_symbol(name, type, position, &function);
    return fresh;
}

void declarations_t::add_progress(expression_t guard, expression_t measure)
{
    progress.push_back(progress_t{std::move(guard), std::move(measure)});
}

void declarations_t::add_gantt(gantt_t gantt) { gantt_charts.push_back(std::move(gantt)); }

namespace {

bool is_constant_declaration(const variable_t& variable)
{
    return !variable.symbol.empty() && variable.symbol.get_type().get_kind() == CONSTANT;
}

bool reads_any(const expression_t& e, const symbol_set_t& symbols)
{
    if (e.empty() || symbols.empty())
        return false;
    symbol_set_t reads;
    e.collect_possible_reads(reads);
    return std::any_of(reads.begin(), reads.end(), [&](const symbol_t& s) { return symbols.contains(s); });
}

/// Whether the type names a type defined in `frame` or has a bound that reads
/// one of `constants`.
bool depends_on_definitions(const type_t& type, const frame_t& frame, const symbol_set_t& constants)
{
    // Names are looked up in this frame, so a name that is not a type definition there does not
    // count by itself.
    if (type.get_kind() == LABEL && type.size() > 0) {
        const auto index = frame.get_index_of(type.get_label(0));
        if (index && frame[*index].get_type().get_kind() == TYPEDEF)
            return true;
    }
    if (reads_any(type.get_expression(), constants))
        return true;
    // Parts are searched at any depth, because the defined name may lie under a prefix such as the
    // constant one.
    for (size_t i = 0; i < type.size(); ++i)
        if (depends_on_definitions(type.get_sub(i), frame, constants))
            return true;
    return false;
}

/// The constants that need a type definition of the scope: those typed by a
/// defined name and those that read such a constant. They are written among
/// the type definitions, in declaration order, so that each follows what it uses.
symbol_set_t constants_after_definitions(const declarations_t& declarations)
{
    // `result` grows during the pass and is what later constants are tested against, so one pass
    // in declaration order follows chains. With T defined in the scope, `const T a = 1` enters by
    // its type, `const int b = a + 1` because it reads a, and `const int c = 2` stays out.
    symbol_set_t result;
    for (const variable_t& variable : declarations.variables)
        if (is_constant_declaration(variable) &&
            (depends_on_definitions(variable.symbol.get_type(), declarations.frame, result) ||
             reads_any(variable.initialiser, result)))
            result.insert(variable.symbol);
    return result;
}

}  // namespace

std::ostream& declarations_t::print(std::ostream& os) const
{
    const symbol_set_t later = constants_after_definitions(*this);
    bool first = true;
    for (const variable_t& variable : variables) {
        if (!is_constant_declaration(variable) || later.contains(variable.symbol))
            continue;
        // The exchange yields true once, so the heading comes with the first entry and is left out
        // when there is none.
        if (std::exchange(first, false))
            os << "// constants\n";
        os << variable << ";\n";
    }
    os << '\n';

    first = true;
    // Walks the frame and not `variables`, since the frame holds definitions and constants in one
    // common order.
    for (const symbol_t& symbol : frame) {
        if (symbol.empty())
            continue;
        const bool definition = symbol.get_type().get_kind() == TYPEDEF;
        if (!definition && !later.contains(symbol))
            continue;
        if (std::exchange(first, false))
            os << "// type definitions\n";
        // A symbol that is no definition got here through `later`, which holds only symbols of
        // variables; the cast of its user data to variable_t relies on that.
        if (definition)
            symbol.get_type().print_declaration(os, {}) << ";\n";
        else
            os << *static_cast<const variable_t*>(symbol.get_data()) << ";\n";
    }
    os << '\n';

    if (!variables.empty())
        os << "// variables\n";
    for (const variable_t& variable : variables)
        if (!is_constant_declaration(variable))
            os << variable << ";\n";
    os << '\n';

    if (!functions.empty())
        os << "// functions\n";
    for (const function_t& function : functions)
        os << function << "\n\n";
    return os;
}

std::string declarations_t::str(bool) const { return str(); }

std::ostream& operator<<(std::ostream& os, const declarations_t& declarations) { return declarations.print(os); }

variable_t* append_variable(std::list<variable_t>& variables, frame_t& frame, const type_t& type,
                            const std::string& name, const position_t& position)
{
    const bool duplicate = frame.get_index_of(name).has_value();
    variable_t& variable = variables.emplace_back();
    variable.symbol = frame.add_symbol(name, type, position, &variable);
    // Thrown last, when record and symbol are already linked: a caller that catches the error
    // finds the variable at the end of `variables`.
    if (duplicate)
        throw duplicate_definition_error(name);
    return &variable;
}

}  // namespace QUILL
