/*
 * Builds, queries and copies expression trees. An expression is a handle on a shared node, or on
 * none when empty, so several expressions can share one node, and set_type or a write through
 * operator[] is then seen by them all. The create functions fill in kind, value, sub-expressions
 * and type; the queries walk down from there, and the copying functions make new nodes to
 * different depths. Plain accessors require a node, while queries such as get_size also answer for
 * the empty expression.
 */
#include "model/document/expression.h"
#include "model/document/expression_node.h"

#include <cassert>
#include <algorithm>
#include <functional>

namespace QUILL {

using node_t = expression_t::expression_data;

namespace {

/// Sub-expression i, or the empty expression when the node holds fewer.
const expression_t& sub_or_empty(const node_t& node, size_t i)
{
    static const expression_t none;
    return i < node.subs.size() ? node.subs[i] : none;
}

}  // namespace

expression_t::expression_t(kind_t kind, const position_t& position):
    data{std::make_shared<expression_data>(kind, position)}
{}

expression_t expression_t::create_leaf(kind_t kind, expression_data::value_t value, kind_t type,
                                       const position_t& position)
{
    expression_t e{kind, position};
    e.data->value = value;
    e.data->type = type_t::create_primitive(type);
    return e;
}

expression_t expression_t::create_constant(int32_t value, const position_t& position)
{
    return create_leaf(CONSTANT, expression_data::value_t{std::in_place_index<expression_data::int_value>, value}, INT,
                       position);
}

expression_t expression_t::create_value(int32_t value, const position_t& position)
{
    return create_leaf(VALUE, expression_data::value_t{std::in_place_index<expression_data::int_value>, value}, INT,
                       position);
}

expression_t expression_t::create_double(double value, const position_t& position)
{
    return create_leaf(CONSTANT, expression_data::value_t{value}, DOUBLE, position);
}

expression_t expression_t::create_string(string_ref_t value, const position_t& position)
{
    return create_leaf(CONSTANT, expression_data::value_t{value}, STRING, position);
}

expression_t expression_t::create_string(const string_table_t& table, size_t index, const position_t& position)
{
    // Only the table's address and the index are kept, so the table must outlive the expression
    // and stay where it is.
    return create_string(string_ref_t{&table, index}, position);
}

expression_t expression_t::create_exit(const position_t& position)
{
    return create_leaf(EXIT, {}, VOID_TYPE, position);
}

expression_t expression_t::create_deadlock(const position_t& position)
{
    return create_leaf(DEADLOCK, {}, CONSTRAINT, position);
}

expression_t expression_t::create_identifier(const symbol_t& symbol, const position_t& position)
{
    expression_t e{IDENTIFIER, position};
    e.data->symbol = symbol;
    if (!symbol.empty())
        e.data->type = symbol.get_type();
    return e;
}

expression_t expression_t::create_unary(kind_t kind, const expression_t& sub, const position_t& position,
                                        const type_t& type)
{
    expression_t e{kind, position};
    e.data->subs = {sub};
    e.data->type = type;
    return e;
}

expression_t expression_t::create_binary(kind_t kind, const expression_t& left, const expression_t& right,
                                         const position_t& position, const type_t& type)
{
    expression_t e{kind, position};
    e.data->subs = {left, right};
    e.data->type = type;
    return e;
}

expression_t expression_t::create_ternary(kind_t kind, const expression_t& e1, const expression_t& e2,
                                          const expression_t& e3, const position_t& position, const type_t& type)
{
    expression_t e{kind, position};
    e.data->subs = {e1, e2, e3};
    e.data->type = type;
    return e;
}

expression_t expression_t::create_nary(kind_t kind, std::vector<expression_t> subs, const position_t& position,
                                       const type_t& type)
{
    expression_t e{kind, position};
    // Taken before the move below, which empties subs. For kinds with a stored arity get_size
    // returns this number, so it must match the sub-expressions held.
    e.data->value.emplace<expression_data::int_value>(static_cast<int32_t>(subs.size()));
    e.data->subs = std::move(subs);
    e.data->type = type;
    return e;
}

expression_t expression_t::create_dot(const expression_t& sub, int32_t index, const position_t& position,
                                      const type_t& type)
{
    expression_t e{DOT, position};
    e.data->value.emplace<expression_data::int_value>(index);
    e.data->subs = {sub};
    e.data->type = type;
    return e;
}

expression_t expression_t::create_sync(expression_t channel, int32_t sync_kind, const position_t& position)
{
    expression_t e{SYNC, position};
    e.data->value.emplace<expression_data::sync_value>(sync_kind);
    e.data->subs.push_back(std::move(channel));
    return e;
}

kind_t expression_t::get_kind() const
{
    assert(data);
    return data->kind;
}

const position_t& expression_t::get_position() const
{
    assert(data);
    return data->position;
}

type_t expression_t::get_type() const
{
    assert(data);
    return data->type;
}

void expression_t::set_type(type_t type)
{
    assert(data);
    data->type = std::move(type);
}

size_t expression_t::get_size() const
{
    if (!data)
        return 0;
    // A negative count would turn into a huge size_t, so a stored -1 gives 0. For other kinds the
    // size follows from the kind alone, and a node may hold fewer sub-expressions than that, so a
    // loop up to this size must check subs as well.
    if (has_stored_arity(data->kind))
        return static_cast<size_t>(std::max(data->integer(), 0));
    return static_cast<size_t>(get_arity(data->kind));
}

expression_t& expression_t::operator[](size_t i)
{
    assert(data && i < data->subs.size());
    return data->subs[i];
}

const expression_t& expression_t::operator[](size_t i) const
{
    assert(data && i < data->subs.size());
    return data->subs[i];
}

expression_t expression_t::get(size_t i) const { return (*this)[i]; }

int32_t expression_t::get_value() const
{
    assert(data);
    const int32_t v = data->integer();
    // Only INT keeps its number; a constant of another type is reduced to 0 or 1, so a stored 5
    // gives 5 as INT and 1 as BOOL.
    return data->type.is(INT) ? v : (v != 0 ? 1 : 0);
}

int32_t expression_t::get_index() const
{
    assert(data);
    return data->integer();
}

double expression_t::get_double_value() const
{
    assert(data);
    return std::get<expression_data::double_value>(data->value);
}

int32_t expression_t::get_sync() const
{
    assert(data);
    return std::get<expression_data::sync_value>(data->value);
}

std::string_view expression_t::get_string_value() const
{
    assert(data);
    const string_ref_t& ref = std::get<expression_data::string_value>(data->value);
    assert(ref.table && ref.index < ref.table->size());
    // Repeats the assertion for builds with NDEBUG, where a bad reference gives an empty view
    // instead of a read past the table.
    if (ref.table == nullptr || ref.index >= ref.table->size())
        return {};
    return (*ref.table)[ref.index];
}

size_t expression_t::get_string_index() const
{
    assert(data);
    return std::get<expression_data::string_value>(data->value).index;
}

symbol_t expression_t::get_symbol() const
{
    // Follows one path down to the identifier the expression refers to: a[i].f goes from DOT
    // through ARRAY to a, and a comma leads to its right side. A conditional follows only its
    // first branch, so c ? x : y gives x. A kind not listed ends the walk with an empty symbol.
    const expression_data* node = data.get();
    while (node != nullptr) {
        const kind_t k = node->kind;
        if (k == IDENTIFIER)
            return node->symbol;
        if (is_assignment(k) || k == SCENARIO || k == ARRAY || k == PRE_INCREMENT || k == PRE_DECREMENT ||
            k == DOT || k == SYNC || k == FUNCALL || k == FUNCALL_EXT)
            node = sub_or_empty(*node, 0).data.get();
        else if (k == INLINE_IF || k == COMMA)
            node = sub_or_empty(*node, 1).data.get();
        else
            break;
    }
    return {};
}

void expression_t::get_symbols(symbol_set_t& symbols) const
{
    // Differs from get_symbol in taking both branches of a conditional, so c ? x : y adds x and y,
    // and in not looking through calls or SCENARIO. One branch is handled by recursion, the other
    // by the loop.
    const expression_data* node = data.get();
    while (node != nullptr) {
        const kind_t k = node->kind;
        if (k == IDENTIFIER) {
            symbols.insert(node->symbol);
            return;
        }
        if (is_assignment(k) || k == ARRAY || k == PRE_INCREMENT || k == PRE_DECREMENT || k == DOT || k == SYNC) {
            node = sub_or_empty(*node, 0).data.get();
        } else if (k == COMMA) {
            node = sub_or_empty(*node, 1).data.get();
        } else if (k == INLINE_IF) {
            sub_or_empty(*node, 1).get_symbols(symbols);
            node = sub_or_empty(*node, 2).data.get();
        } else {
            return;
        }
    }
}

size_t expression_t::get_coalition_size() const
{
    if (!data)
        return 0;
    const kind_t k = data->kind;
    // Until operators carry two operands besides the coalition, so 5 sub-expressions mean a
    // coalition of 3; the size tests keep the unsigned subtraction from wrapping.
    if (k == ATL_UNTIL || k == ATL_DUAL_UNTIL)
        return get_size() >= 2 ? get_size() - 2 : 0;
    // Relies on the order of the enumerators: a kind placed between these two would count as
    // having one operand and a coalition.
    if (k >= ATL_EVENTUALLY && k <= ATL_DUAL_NEXT)
        return get_size() >= 1 ? get_size() - 1 : 0;
    return 0;
}

int32_t expression_t::get_precedence() const
{
    assert(data);
    return QUILL::get_precedence(data->kind);
}

int32_t expression_t::try_get_precedence() const
{
    assert(data);
    return QUILL::try_get_precedence(data->kind);
}

// The node itself is not tested, so callers add that test where they want it: uses_clock does,
// has_dynamic_sub does not. They must also rule out the empty expression first, because data is
// dereferenced here.
bool expression_t::any_sub(bool (*pred)(const expression_data&)) const
{
    const size_t n = std::min(get_size(), data->subs.size());
    for (size_t i = 0; i < n; ++i) {
        const expression_t& s = data->subs[i];
        if (!s.empty() && (pred(*s.data) || s.any_sub(pred)))
            return true;
    }
    return false;
}

bool expression_t::is_dynamic() const { return data && is_dynamic_kind(data->kind); }

bool expression_t::has_dynamic_sub() const
{
    return data && any_sub([](const expression_data& s) { return is_dynamic_kind(s.kind); });
}

bool expression_t::uses_fp() const
{
    auto own = [](const expression_data& s) { return s.type.is(DOUBLE) || is_fp_builtin(s.kind); };
    return data && (own(*data) || any_sub(own));
}

bool expression_t::uses_clock() const
{
    auto own = [](const expression_data& s) { return s.type.is(CLOCK); };
    return data && (own(*data) || any_sub(own));
}

bool expression_t::uses_hybrid_clock() const
{
    auto own = [](const expression_data& s) { return s.type.is(HYBRID); };
    return data && (own(*data) || any_sub(own));
}

bool expression_t::contains_deadlock() const
{
    if (!data)
        return false;
    if (data->kind == DEADLOCK)
        return true;
    for (const expression_t& s : data->subs)
        if (s.contains_deadlock())
            return true;
    return false;
}

bool expression_t::is_true() const
{
    if (!data)
        return true;
    // Nothing is evaluated: an INT constant 1 passes, but a comparison such as 1 == 1 does not,
    // nor does an INT constant 2.
    return data->kind == CONSTANT && data->type.is_integral() && get_value() == 1;
}

bool expression_t::operator<(const expression_t& other) const
{
    if (!data || !other.data)
        return false;
    // Orders by node identity, not content, so the order can change from run to run and equal
    // trees in separate nodes stay distinct. std::less gives a total order where a bare < on
    // unrelated pointers need not.
    return std::less<const expression_data*>{}(data.get(), other.data.get());
}

// Compares structure, value and symbol but neither position nor type, so x + 1 written in two
// places is equal when both use the same symbol. The first test also makes two empty expressions
// equal, which the loop needs for sub-expressions missing on both sides.
bool expression_t::equal(const expression_t& other) const
{
    if (data == other.data)
        return true;
    if (!data || !other.data)
        return false;
    const size_t n = get_size();
    if (n != other.get_size() || data->kind != other.data->kind)
        return false;
    if (data->value.index() != other.data->value.index() || !(data->value == other.data->value))
        return false;
    if (data->symbol != other.data->symbol)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!sub_or_empty(*data, i).equal(sub_or_empty(*other.data, i)))
            return false;
    return true;
}

expression_t expression_t::clone() const
{
    if (!data)
        return {};
    expression_t e{data->kind, data->position};
    e.data->value = data->value;
    e.data->symbol = data->symbol;
    e.data->type = data->type;
    // The new node shares its children with the old one, so a later change inside a child shows in
    // both; deep_clone copies the children too.
    e.data->subs = data->subs;
    return e;
}

template <typename MapSymbol>
expression_t expression_t::copy_tree(const MapSymbol& map_symbol) const
{
    if (!data)
        return {};
    expression_t e{data->kind, data->position};
    e.data->value = data->value;
    e.data->type = data->type;
    // Called for every node, including those without a symbol, so the mapping must accept an empty
    // one. The type is carried over unchanged even if the new symbol has another.
    e.data->symbol = map_symbol(data->symbol);
    e.data->subs.reserve(data->subs.size());
    for (const expression_t& s : data->subs)
        e.data->subs.push_back(s.copy_tree(map_symbol));
    return e;
}

expression_t expression_t::deep_clone() const
{
    return copy_tree([](const symbol_t& s) { return s; });
}

expression_t expression_t::deep_clone(const frame_t& frame, const frame_t& fallback) const
{
    return copy_tree([&](const symbol_t& s) {
        symbol_t found;
        if (s.empty())
            return found;
        const std::string& name = s.get_name();
        // Looks by name in frame, then in fallback, skipping a null one. A name found in neither
        // leaves the node without a symbol, since the old one is not put back.
        if (!(!frame.is_null() && frame.resolve(name, found)) && !fallback.is_null())
            fallback.resolve(name, found);
        return found;
    });
}

expression_t expression_t::replace_symbol(const symbol_t& from, const symbol_t& to) const
{
    return copy_tree([&](const symbol_t& s) { return s == from ? to : s; });
}

expression_t expression_t::subst(const symbol_t& symbol, const expression_t& replacement) const
{
    if (!data)
        return {};
    // Each match gets the replacement's own node, not a copy. For x + y with 5 put for x, the
    // result is a new + node whose first sub-expression is the given 5 and whose second is the
    // original y.
    if (data->kind == IDENTIFIER && data->symbol == symbol)
        return replacement;
    const size_t n = get_size();
    if (n == 0)
        return *this;
    expression_t e = clone();
    for (size_t i = 0; i < n && i < e.data->subs.size(); ++i)
        e.data->subs[i] = e.data->subs[i].subst(symbol, replacement);
    return e;
}

}  // namespace QUILL
