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

/// Word of the model-text form: the declaration word, except that the meta
/// and hybrid prefixes have their keywords.
std::string_view model_word(kind_t kind)
{
    switch (kind) {
    case META: return "meta";
    case HYBRID: return "hybrid";
    default: return declaration_word(kind);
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
        size.print_declaration(os, {});
}

void print_word(std::ostream& os, std::string_view word, kind_t kind)
{
    if (word.empty())
        os << "type(" << static_cast<int32_t>(kind) << ")";
    else
        os << word;
}

/// Bounds of a range unless they are the pair of an int declared without any.
void print_bounds(std::ostream& os, const type_t& range)
{
    const auto [lower, upper] = range.get_range();
    if (lower.empty() || upper.empty() || lower.get_value() != default_int_lower ||
        upper.get_value() != default_int_upper)
        os << '[' << lower << ',' << upper << ']';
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
    case RANGE:
        if (!children.empty())
            children[0].type.print_declaration(os);
        print_bounds(os, *this);
        return os;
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

std::ostream& type_t::print_declaration(std::ostream& os, std::string_view name) const
{
    const auto named = [&os, name]() -> std::ostream& { return name.empty() ? os : os << ' ' << name; };
    if (!data) {
        os << "unknown";
        return named();
    }
    if (!data->expression.empty())
        return named();
    const auto& children = data->children;
    switch (data->kind) {
    case ARRAY: {
        // The element first, then the name, then the dimensions from the
        // outermost in: an array of 2 arrays of 3 reads int a[2][3].
        const type_t* element = this;
        while (element->data && element->data->kind == ARRAY && !element->data->children.empty())
            element = &element->data->children[0].type;
        if (element->data == nullptr || element->data->kind != ARRAY)
            element->print_declaration(os, {});
        named();
        for (const type_t* node = this; node->data && node->data->kind == ARRAY;) {
            const auto& dimension = node->data->children;
            os << '[';
            if (dimension.size() > 1)
                print_array_size(os, dimension[1].type);
            os << ']';
            if (dimension.empty())
                break;
            node = &dimension[0].type;
        }
        return os;
    }
    case REF:
        if (children.empty()) {
            os << "ref";
            return named();
        }
        return children[0].type.print_declaration(os, "&" + std::string{name});
    case RANGE: {
        if (children.empty())
            return named();
        const type_t& base = children[0].type;
        // A scalar set reads as declared: scalar[3], not its bounds 0 and 3 - 1.
        const expression_t count = base.get_kind() == SCALAR ? counted_size(*this) : expression_t{};
        if (!count.empty()) {
            os << "scalar[" << count << ']';
        } else {
            base.print_declaration(os, {});
            print_bounds(os, *this);
        }
        return named();
    }
    case LABEL: {
        if (children.empty())
            return named();
        // The builder's own labels of scalar sets are no type names.
        const std::string& label = children[0].label;
        if (label.starts_with('#') || label.ends_with("::"))
            return children[0].type.print_declaration(os, name);
        os << label;
        return named();
    }
    case TYPEDEF:
        os << "typedef";
        if (!children.empty())
            children[0].type.print_declaration(os << ' ', children[0].label);
        return named();
    case RECORD:
        os << "struct {";
        for (const auto& child : children)
            child.type.print_declaration(os << ' ', child.label) << ';';
        os << " }";
        return named();
    default: break;
    }
    // Both channel prefixes are written in the order the grammar reads them.
    if (data->kind == BROADCAST && children.size() == 1 && children[0].type.get_kind() == URGENT &&
        children[0].type.size() == 1)
        return children[0].type.get_sub(0).print_declaration(os << "urgent broadcast ", name);
    print_word(os, model_word(data->kind), data->kind);
    // A prefix stands before the whole declaration, so the name goes to the
    // type it qualifies: const int a[3].
    if (is_prefix() && children.size() == 1 && children[0].label.empty())
        return children[0].type.print_declaration(os << ' ', name);
    for (const auto& child : children) {
        os << ' ';
        if (!child.label.empty())
            os << child.label << ':';
        child.type.print_declaration(os, {});
    }
    return named();
}

std::string type_t::declaration() const
{
    std::ostringstream os;
    print_declaration(os);
    return os.str();
}

std::ostream& operator<<(std::ostream& os, const type_t& type) { return type.print(os); }

}  // namespace QUILL
