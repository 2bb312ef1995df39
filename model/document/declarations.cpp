#include "model/document/declarations.h"

#include "model/document/statement.h"
#include "model/typechecker/type_errors.h"

#include <ostream>
#include <utility>

namespace QUILL {

// variable_t

std::ostream& variable_t::print(std::ostream& os) const
{
    const type_t type = symbol.empty() ? type_t{} : symbol.get_type();
    const std::string& name = symbol.empty() ? std::string{} : symbol.get_name();
    const std::string declaration = type.declaration();
    // The name goes before the dimensions: int a[3], not int[3] a.
    const auto bracket = type.is(ARRAY) ? declaration.find('[') : std::string::npos;
    if (bracket != std::string::npos)
        os << declaration.substr(0, bracket) << ' ' << name << declaration.substr(bracket);
    else
        os << declaration << ' ' << name;
    if (!initialiser.empty())
        os << " = " << initialiser;
    return os;
}

std::ostream& operator<<(std::ostream& os, const variable_t& variable) { return variable.print(os); }

// function_t

function_t::function_t() = default;
function_t::function_t(function_t&&) noexcept = default;
function_t& function_t::operator=(function_t&&) noexcept = default;
function_t::~function_t() = default;

std::ostream& function_t::print(std::ostream& os) const
{
    const type_t type = symbol.empty() ? type_t{} : symbol.get_type();
    if (type.size() > 0)
        type.get_sub(0).print_declaration(os);
    else
        os << "void";
    os << ' ' << (symbol.empty() ? std::string{} : symbol.get_name()) << '(';
    for (size_t i = 1; i < type.size(); ++i) {
        if (i > 1)
            os << ", ";
        type.get_sub(i).print_declaration(os) << ' ' << type.get_label(i);
    }
    os << ")\n{\n";
    for (const variable_t& variable : variables)
        os << "    " << variable << ";\n";
    if (body)
        os << body->str("\t");
    return os << '}';
}

std::ostream& operator<<(std::ostream& os, const function_t& function) { return function.print(os); }

// declarations_t

declarations_t::declarations_t() = default;
declarations_t::declarations_t(declarations_t&&) noexcept = default;
declarations_t& declarations_t::operator=(declarations_t&&) noexcept = default;
declarations_t::~declarations_t() = default;

bool declarations_t::add_function(const type_t& type, const std::string& name, const position_t& position,
                                  function_t*& out)
{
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

}  // namespace

std::ostream& declarations_t::print(std::ostream& os) const
{
    bool first = true;
    for (const variable_t& variable : variables) {
        if (!is_constant_declaration(variable))
            continue;
        if (std::exchange(first, false))
            os << "// constants\n";
        os << variable << ";\n";
    }
    os << '\n';

    first = true;
    for (const symbol_t& symbol : frame) {
        if (symbol.empty() || symbol.get_type().get_kind() != TYPEDEF)
            continue;
        if (std::exchange(first, false))
            os << "// type definitions\n";
        symbol.get_type().print_declaration(os) << ";\n";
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
    if (duplicate)
        throw duplicate_definition_error(name);
    return &variable;
}

}  // namespace QUILL
