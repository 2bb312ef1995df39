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
/// are "chan", the meta and hybrid prefixes have their keywords, and kinds
/// with no declaration syntax are written as "type(N)".
std::string_view declaration_word(kind_t kind)
{
    switch (kind) {
    case CHANNEL: return "chan";
    case META: return "meta";
    case HYBRID: return "hybrid";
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

/// e when `range` is the range 0 to e - 1 that a size written as e makes;
/// empty otherwise.
expression_t counted_size(const type_t& range)
{
    if (range.get_kind() != RANGE)
        return {};
    const auto [lower, upper] = range.get_range();
    if (lower.empty() || upper.empty() || lower.get_kind() != CONSTANT || lower.get_value() != 0)
        return {};
    if (upper.get_kind() != MINUS || upper.get_size() != 2 || upper[0].empty() || upper[1].empty())
        return {};
    if (upper[1].get_kind() != CONSTANT || upper[1].get_value() != 1)
        return {};
    return upper[0];
}

/// A size written as a number or expression shows it; a size given by a type
/// (a type name, a bounded integer, a scalar set) shows that type.
void print_array_size(std::ostream& os, const type_t& size)
{
    if (const expression_t count = counted_size(size); !count.empty())
        os << count;
    else
        size.print_declaration(os);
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
    case ARRAY: return print_declaration(os, {});
    case RANGE: {
        if (children.empty())
            return os;
        const type_t& base = children[0].type;
        // A scalar set reads as declared: scalar[3], not its bounds 0 and 3 - 1.
        if (base.get_kind() == SCALAR) {
            if (const expression_t count = counted_size(*this); !count.empty())
                return os << "scalar[" << count << ']';
        }
        base.print_declaration(os);
        const auto [lower, upper] = get_range();
        if (lower.empty() || upper.empty() || lower.get_value() != default_int_lower ||
            upper.get_value() != default_int_upper)
            os << '[' << lower << ',' << upper << ']';
        return os;
    }
    case LABEL: {
        if (children.empty())
            return os;
        // The builder's own labels of scalar sets are no type names.
        const std::string& name = children[0].label;
        if (name.starts_with('#') || name.ends_with("::"))
            return children[0].type.print_declaration(os);
        return os << name;
    }
    case TYPEDEF:
        os << "typedef";
        if (!children.empty())
            children[0].type.print_declaration(os << ' ', children[0].label);
        return os;
    case BROADCAST:
        // Both channel prefixes are written in the order the grammar reads them.
        if (!children.empty() && children[0].type.get_kind() == URGENT && children[0].type.size() > 0) {
            os << "urgent broadcast ";
            return children[0].type.get_sub(0).print_declaration(os);
        }
        break;
    case RECORD:
        os << "struct {";
        for (const auto& child : children)
            child.type.print_declaration(os << ' ', child.label) << ';';
        return os << " }";
    default: break;
    }
    print_word(os, declaration_word(data->kind), data->kind);
    for (const auto& child : children) {
        os << ' ';
        if (!child.label.empty())
            os << child.label << ':';
        child.type.print_declaration(os);
    }
    return os;
}

std::ostream& type_t::print_declaration(std::ostream& os, std::string_view name) const
{
    if (!data || !data->expression.empty() || (data->kind != ARRAY && data->kind != REF)) {
        print_declaration(os);
        return name.empty() ? os : os << ' ' << name;
    }
    if (data->kind == REF) {
        if (data->children.empty())
            return os << "ref " << name;
        return data->children[0].type.print_declaration(os, "&" + std::string{name});
    }
    // The element first, then the name, then the dimensions from the outermost
    // in: an array of 2 arrays of 3 reads int a[2][3].
    const type_t* element = this;
    while (element->data && element->data->kind == ARRAY && !element->data->children.empty())
        element = &element->data->children[0].type;
    if (element->data == nullptr || element->data->kind != ARRAY)
        element->print_declaration(os);
    if (!name.empty())
        os << ' ' << name;
    for (const type_t* node = this; node->data && node->data->kind == ARRAY;) {
        const auto& children = node->data->children;
        os << '[';
        if (children.size() > 1)
            print_array_size(os, children[1].type);
        os << ']';
        if (children.empty())
            break;
        node = &children[0].type;
    }
    return os;
}

std::string type_t::declaration() const
{
    std::ostringstream os;
    print_declaration(os);
    return os.str();
}

std::ostream& operator<<(std::ostream& os, const type_t& type) { return type.print(os); }

}  // namespace QUILL
