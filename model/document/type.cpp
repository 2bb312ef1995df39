/*
 * Builds, queries and rewrites type trees. Each factory allocates a fresh node, fills its child
 * slots and returns the handle; from then on the node may be shared by several trees, so the
 * queries only read and rename and subst build new trees. The queries differ mainly in how far
 * they walk down child 0: is and strip pass prefixes, RANGE, LABEL and REF, unwrap_to_record stops
 * at a RANGE, and get_range goes through any kind until it meets one.
 */
#include "model/document/type.h"
#include "model/document/type_node.h"

#include <cassert>
#include <functional>

namespace QUILL {

namespace {

constexpr uint32_t location_index = 0x7fffffff;

// Static because get_record_label returns a reference, which has to outlive the call; the same
// holds for empty_label.
const std::string& location_label()
{
    static const std::string label{"location"};
    return label;
}

const std::string& empty_label()
{
    static const std::string label;
    return label;
}

constexpr bool is_wrapper_kind(kind_t kind) { return is_prefix_kind(kind) || kind == RANGE || kind == LABEL || kind == REF; }
// Without RANGE, a walk ends on the range node itself. For a range over INT, get_record_size thus
// gives 3 (base, lower, upper), while strip goes on to INT.
constexpr bool is_record_wrapper_kind(kind_t kind) { return is_prefix_kind(kind) || kind == LABEL || kind == REF; }

}  // namespace

type_t::type_t(kind_t kind, const position_t& position, size_t count):
    data{std::make_shared<type_data>(kind, position, count)}
{}

// std::less orders pointers to unrelated nodes, which the built-in < does not guarantee. The order
// follows addresses, so it can differ from run to run.
bool type_t::operator<(const type_t& other) const { return std::less<const type_data*>{}(data.get(), other.data.get()); }

size_t type_t::size() const { return data ? data->children.size() : 0; }

type_t type_t::get_sub(size_t i) const
{
    assert(data && i < data->children.size());
    return data->children[i].type;
}

const std::string& type_t::get_label(size_t i) const
{
    assert(data && i < data->children.size());
    return data->children[i].label;
}

kind_t type_t::get_kind() const { return data ? data->kind : UNKNOWN; }

const position_t& type_t::get_position() const
{
    static const position_t unknown_position{};
    return data ? data->position : unknown_position;
}

expression_t type_t::get_expression() const { return data ? data->expression : expression_t{}; }

// Looks at the outer node only: a REF around a prefixed type is not a prefix.
bool type_t::is_prefix() const { return data && is_prefix_kind(data->kind); }

bool type_t::unknown() const { return !data || data->kind == UNKNOWN; }

bool type_t::is(kind_t kind) const
{
    const type_data* node = data.get();
    while (node != nullptr) {
        const kind_t k = node->kind;
        // Dynamic-process types answer only for themselves and never look further.
        if (k == PROCESS_VAR || k == DYNAMIC_SUM_TYPE)
            return kind == k;
        // Tested before the step down, so each wrapper answers for itself too: a REF around a
        // RANGE of INT is REF, RANGE and INT. An ARRAY of INT is not INT, since ARRAY is no
        // wrapper.
        if (k == kind)
            return true;
        if (!is_wrapper_kind(k) || node->children.empty())
            return false;
        node = node->children[0].type.data.get();
    }
    // Reached only when the chain ends in a null handle, which counts as UNKNOWN.
    return kind == UNKNOWN;
}

bool type_t::is_integral() const
{
    return is(INT) || is(BOOL) || is(PROCESS_VAR) || is(LOCATION) || is(LOCATION_EXPR);
}

bool type_t::is_guard() const { return is(GUARD) || is(INVARIANT) || is_integral(); }

// Not the opposite of is_non_constant: a record with one constant and one plain INT field is
// neither, and a record without fields is both.
bool type_t::is_constant() const
{
    if (!data)
        return false;
    switch (data->kind) {
    case RECORD:
        for (const auto& c : data->children)
            if (!c.type.is_constant())
                return false;
        return true;
    case CONSTANT: return true;
    // Listed so that the default does not judge these kinds by child 0, which for a function is
    // its result type. is_non_constant denies them as well.
    case PROCESS:
    case INSTANCE:
    case FUNCTION:
    case FUNCTION_EXTERNAL:
    case LSC_INSTANCE: return false;
    // Child 0 decides, so an array is constant when its element type is. A childless node such as
    // a plain INT has no CONSTANT above it on this path and gives false.
    default: return !data->children.empty() && data->children[0].type.is_constant();
    }
}

bool type_t::is_non_constant() const
{
    if (!data)
        return true;
    switch (data->kind) {
    case CONSTANT:
    case PROCESS:
    case INSTANCE:
    case FUNCTION:
    case FUNCTION_EXTERNAL:
    case LSC_INSTANCE: return false;
    case RECORD:
        for (const auto& c : data->children)
            if (!c.type.is_non_constant())
                return false;
        return true;
    default: return data->children.empty() || data->children[0].type.is_non_constant();
    }
}

// Walks by pointer to the handles inside the nodes, which this type keeps alive, so only the final
// handle is copied.
type_t type_t::strip() const
{
    const type_t* t = this;
    while (t->data && is_wrapper_kind(t->data->kind) && !t->data->children.empty())
        t = &t->data->children[0].type;
    return *t;
}

// Wrappers can sit between array levels, hence the strip at each one: an ARRAY of LABEL of ARRAY
// of RANGE over INT comes down to INT.
type_t type_t::strip_array() const
{
    type_t t = strip();
    while (t.data && t.data->kind == ARRAY && !t.data->children.empty())
        t = t.data->children[0].type.strip();
    return t;
}

// The pointer is not owning; it is valid only while some handle keeps the tree alive.
const type_t::type_data* type_t::unwrap_to_record() const
{
    const type_data* node = data.get();
    while (node && is_record_wrapper_kind(node->kind) && !node->children.empty())
        node = node->child0();
    return node;
}

type_t type_t::get_array_size() const
{
    const type_data* node = unwrap_to_record();
    assert(node && node->kind == ARRAY);
    // Repeats the assert for builds with NDEBUG, where the caller gets the null type instead.
    if (node == nullptr || node->kind != ARRAY || node->children.size() < 2)
        return {};
    return node->children[1].type;
}

size_t type_t::get_record_size() const
{
    const type_data* node = unwrap_to_record();
    return node ? node->children.size() : 0;
}

const std::string& type_t::get_record_label(size_t i) const
{
    // Has to come before the assert, which this index would fail on ordinary types.
    if (i == location_index)
        return location_label();
    const type_data* node = unwrap_to_record();
    assert(node && i < node->children.size());
    if (node == nullptr || i >= node->children.size())
        return empty_label();
    return node->children[i].label;
}

// Uses strip, so unlike get_record_label it also looks beneath a RANGE.
std::optional<uint32_t> type_t::find_index_of(std::string_view name) const
{
    const type_t base = strip();
    if (!base.data)
        return std::nullopt;
    const auto& children = base.data->children;
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].label == name)
            return static_cast<uint32_t>(i);
    return std::nullopt;
}

// Array elements are on the child-0 path too, so an array of int[0,5] yields the bounds 0 and 5.
// With nested ranges the outermost wins.
std::pair<expression_t, expression_t> type_t::get_range() const
{
    const type_data* node = data.get();
    while (node && node->kind != RANGE)
        node = node->child0();
    if (node == nullptr || node->children.size() < 3)
        return {};
    return {node->children[1].type.get_expression(), node->children[2].type.get_expression()};
}

type_t type_t::get_field_type(size_t i) const
{
    if (!data)
        return {};
    const kind_t k = data->kind;
    // LABEL and REF are dropped from the field's type, whereas prefixes are put back further down.
    if (k == LABEL || k == REF)
        return data->children.empty() ? type_t{} : data->children[0].type.get_field_type(i);
    if (!is_prefix_kind(k)) {
        assert(i < data->children.size());
        return i < data->children.size() ? data->children[i].type : type_t{};
    }
    // Childless prefix-class kinds (PROCESS_VAR, DYNAMIC_SUM_TYPE) have no fields.
    if (data->children.empty())
        return {};
    // The recursion handles the inner prefixes first, which keeps their order: for P around Q
    // around a record whose field 0 is INT, the inner call gives Q of INT and this one P of Q of
    // INT. The new prefix nodes carry a default position.
    type_t field = data->children[0].type.get_field_type(i);
    type_t wrapped{k, position_t{}, 1};
    wrapped.data->children[0].type = std::move(field);
    return wrapped;
}

type_t type_t::create_prefix(kind_t kind, const position_t& position) const
{
    type_t t{kind, position, 1};
    t.data->children[0].type = *this;
    return t;
}

type_t type_t::create_label(std::string name, const position_t& position) const
{
    type_t t{LABEL, position, 1};
    t.data->children[0] = {std::move(name), *this};
    return t;
}

type_t type_t::create_primitive(kind_t kind, const position_t& position) { return type_t{kind, position, 0}; }

// An expression belongs to a node, so each bound gets an UNKNOWN node of its own as child 1 or 2.
// get_range reads them from there, and subst reaches them by its ordinary recursion over children.
type_t type_t::create_range(const type_t& base, const expression_t& lower, const expression_t& upper,
                            const position_t& position)
{
    type_t t{RANGE, position, 3};
    type_t lo{UNKNOWN, position, 0};
    type_t hi{UNKNOWN, position, 0};
    lo.data->expression = lower;
    hi.data->expression = upper;
    t.data->children[0].type = base;
    t.data->children[1].type = std::move(lo);
    t.data->children[2].type = std::move(hi);
    return t;
}

type_t type_t::create_array(const type_t& element, const type_t& size, const position_t& position)
{
    type_t t{ARRAY, position, 2};
    t.data->children[0].type = element;
    t.data->children[1].type = size;
    return t;
}

type_t type_t::create_record(const std::vector<type_t>& types, const std::vector<std::string>& labels,
                             const position_t& position)
{
    assert(types.size() == labels.size());
    type_t t{RECORD, position, types.size()};
    for (size_t i = 0; i < types.size(); ++i)
        t.data->children[i] = {i < labels.size() ? labels[i] : std::string{}, types[i]};
    return t;
}

// TYPEDEF is not a wrapper kind, so is and strip stop at this node, and rename leaves its name
// alone.
type_t type_t::create_typedef(std::string name, const type_t& type, const position_t& position)
{
    type_t t{TYPEDEF, position, 1};
    t.data->children[0] = {std::move(name), type};
    return t;
}

// The result takes child 0, so parameter i is child i + 1: two parameters make three children,
// with the second one at index 2.
type_t type_t::create_function_type(kind_t kind, const type_t& result, const std::vector<type_t>& parameters,
                                    const std::vector<std::string>& names, const position_t& position)
{
    assert(parameters.size() == names.size());
    type_t t{kind, position, parameters.size() + 1};
    t.data->children[0].type = result;
    for (size_t i = 0; i < parameters.size(); ++i)
        t.data->children[i + 1] = {i < names.size() ? names[i] : std::string{}, parameters[i]};
    return t;
}

type_t type_t::create_function(const type_t& result, const std::vector<type_t>& parameters,
                               const std::vector<std::string>& names, const position_t& position)
{
    return create_function_type(FUNCTION, result, parameters, names, position);
}

type_t type_t::create_external_function(const type_t& result, const std::vector<type_t>& parameters,
                                        const std::vector<std::string>& names, const position_t& position)
{
    return create_function_type(FUNCTION_EXTERNAL, result, parameters, names, position);
}

// Takes a snapshot in frame order, child i for symbol i. Symbols added, renamed or retyped later
// do not show in the type.
type_t type_t::create_frame_type(kind_t kind, const frame_t& frame, const position_t& position)
{
    type_t t{kind, position, frame.get_size()};
    uint32_t i = 0;
    for (const symbol_t& s : frame)
        t.data->children[i++] = {s.get_name(), s.get_type()};
    return t;
}

type_t type_t::create_process(const frame_t& frame, const position_t& position)
{
    return create_frame_type(PROCESS, frame, position);
}

type_t type_t::create_instance(const frame_t& frame, const position_t& position)
{
    return create_frame_type(INSTANCE, frame, position);
}

type_t type_t::create_lsc_instance(const frame_t& frame, const position_t& position)
{
    return create_frame_type(LSC_INSTANCE, frame, position);
}

// Copies the direct children without stripping, so a wrapped type would contribute its wrapper's
// children. A null type gives a set with none.
type_t type_t::create_process_set(const type_t& type, const position_t& position)
{
    type_t t{PROCESS_SET, position, type.size()};
    if (type.data)
        t.data->children = type.data->children;
    return t;
}

type_t type_t::rename(const std::string& from, const std::string& to) const
{
    if (!data)
        return {};
    type_t t{data->kind, data->position, data->children.size()};
    t.data->expression = data->expression;
    for (size_t i = 0; i < data->children.size(); ++i)
        t.data->children[i] = {data->children[i].label, data->children[i].type.rename(from, to)};
    // Only the name held by a LABEL node changes; record fields and parameters called `from` keep
    // their labels, and expressions are copied as they are.
    if (data->kind == LABEL && !data->children.empty() && data->children[0].label == from)
        t.data->children[0].label = to;
    return t;
}

// Rebuilds all nodes even when the symbol does not occur, so the result of a non-null type never
// compares equal to the original. With N replaced by 5, the range int[0,N] becomes int[0,5]
// through its child 2.
type_t type_t::subst(const symbol_t& symbol, const expression_t& expression) const
{
    if (!data)
        return {};
    type_t t{data->kind, data->position, data->children.size()};
    for (size_t i = 0; i < data->children.size(); ++i)
        t.data->children[i] = {data->children[i].label, data->children[i].type.subst(symbol, expression)};
    if (!data->expression.empty())
        t.data->expression = data->expression.subst(symbol, expression);
    return t;
}

}  // namespace QUILL
