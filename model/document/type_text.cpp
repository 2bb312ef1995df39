// Text forms of types: the structural form shows every node of the tree, the
// declaration form reads like the model's declaration syntax.

#include "model/document/type.h"
#include "model/document/type_node.h"

#include <ostream>
#include <sstream>

namespace QUILL {

namespace {

constexpr int32_t default_int_lower = -32768;
constexpr int32_t default_int_upper = 32767;

/// Word of the structural form; empty for kinds written as "type(N)".
std::string_view structural_word(kind_t kind)
{
    switch (kind) {
    case RATE: return "rate";
    case FRACTION: return "fraction";
    case CONSTANT: return "const";
    case ARRAY: return "array";
    case UNKNOWN: return "unknown";
    case VOID_TYPE: return "void";
    case CLOCK: return "clock";
    case INT: return "int";
    case DOUBLE: return "double";
    case STRING: return "string";
    case BOOL: return "bool";
    case SCALAR: return "scalar";
    case LOCATION: return "location";
    case LOCATION_EXPR: return "location";
    case CHANNEL: return "channel";
    case COST: return "cost";
    case INVARIANT: return "invariant";
    case GUARD: return "guard";
    case DIFF: return "diff";
    case CONSTRAINT: return "constraint";
    case FORMULA: return "formula";
    case BRANCHPOINT: return "branchpoint";
    case INSTANCE_LINE: return "instance line";
    case MESSAGE: return "message";
    case CONDITION: return "condition";
    case UPDATE: return "update";
    case RANGE: return "range";
    case LABEL: return "label";
    case RECORD: return "struct";
    case REF: return "ref";
    case URGENT: return "urgent";
    case COMMITTED: return "committed";
    case BROADCAST: return "broadcast";
    case TYPEDEF: return "def";
    case PROCESS: return "process";
    case INSTANCE: return "instance";
    case FUNCTION: return "function";
    case FUNCTION_EXTERNAL: return "external_function";
    case LSC_INSTANCE: return "LSC_instance";
    case PROCESS_VAR: return "process_var";
    default: return {};
    }
}

/// Word of the declaration form: the structural word, except that channels
/// are "chan" and kinds with no declaration syntax are written as "type(N)".
std::string_view declaration_word(kind_t kind)
{
    switch (kind) {
    case CHANNEL: return "chan";
    case FRACTION:
    case LOCATION:
    case LOCATION_EXPR:
    case BRANCHPOINT:
    case INSTANCE_LINE:
    case MESSAGE:
    case CONDITION:
    case UPDATE:
    case LSC_INSTANCE:
    case PROCESS_VAR: return {};
    default: return structural_word(kind);
    }
}

void print_word(std::ostream& os, std::string_view word, kind_t kind)
{
    if (word.empty())
        os << "type(" << static_cast<int32_t>(kind) << ")";
    else
        os << word;
}

}  // namespace

std::ostream& type_t::print(std::ostream& os) const
{
    if (!data)
        return os << "unknown";
    if (!data->expression.empty())
        return os << '"' << data->expression << '"';
    os << '(';
    print_word(os, structural_word(data->kind), data->kind);
    for (const auto& child : data->children) {
        os << ' ';
        if (!child.label.empty())
            os << child.label << ':';
        child.type.print(os);
    }
    return os << ')';
}

std::string type_t::str() const
{
    std::ostringstream os;
    print(os);
    return os.str();
}

std::ostream& type_t::print_declaration(std::ostream& os) const
{
    if (!data)
        return os << "unknown";
    if (!data->expression.empty())
        return os;
    const auto& children = data->children;
    switch (data->kind) {
    case ARRAY: {
        if (!children.empty())
            children[0].type.print_declaration(os);
        os << '[';
        if (children.size() > 1) {
            const type_t& size = children[1].type;
            const expression_t upper = size.get_range().second;
            // Sizes written as a number N are stored with the upper bound N - 1;
            // a size given by a type shows that type instead.
            if (!upper.empty() && upper.get_size() > 0 && !upper[0].empty())
                os << upper[0];
            else
                size.print_declaration(os);
        }
        return os << ']';
    }
    case RANGE: {
        if (!children.empty())
            children[0].type.print_declaration(os);
        const auto [lower, upper] = get_range();
        if (lower.empty() || upper.empty() || lower.get_value() != default_int_lower ||
            upper.get_value() != default_int_upper)
            os << '[' << lower << ',' << upper << ']';
        return os;
    }
    case LABEL: return os << (children.empty() ? std::string{} : children[0].label);
    case TYPEDEF:
        os << "typedef ";
        if (!children.empty()) {
            children[0].type.print_declaration(os);
            os << ' ' << children[0].label;
        }
        return os;
    default:
        print_word(os, declaration_word(data->kind), data->kind);
        for (const auto& child : children) {
            os << ' ';
            if (!child.label.empty())
                os << child.label << ':';
            child.type.print_declaration(os);
        }
        return os;
    }
}

std::string type_t::declaration() const
{
    std::ostringstream os;
    print_declaration(os);
    return os.str();
}

std::ostream& operator<<(std::ostream& os, const type_t& type) { return type.print(os); }

}  // namespace QUILL
