#ifndef ZORVEL_MODEL_DOCUMENT_EXPRESSION_H
#define ZORVEL_MODEL_DOCUMENT_EXPRESSION_H

#include "model/document/kind.h"
#include "model/document/position.h"
#include "model/document/symbol.h"
#include "model/document/type.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace QUILL {

class symbol_t;
class frame_t;
class type_t;
using symbol_set_t = std::set<symbol_t>;

/// The document's table of string literals; entries are only appended.
using string_table_t = std::vector<std::string>;

/// A string literal as an entry of a string table. Two references are the
/// same literal when table and index agree.
struct string_ref_t
{
    const string_table_t* table{nullptr};
    size_t index{0};

    bool operator==(const string_ref_t&) const = default;
};

/// Handle to a shared expression node: kind, position, value, symbol, type
/// and sub-expressions. Copies share the node; the null handle is the empty
/// expression. Equality and order are by node identity; `equal` compares
/// structure.
class expression_t
{
public:
    struct expression_data;

    expression_t() = default;
    /// A node of that kind; integer value 0, no symbol, no type, no subs.
    expression_t(kind_t kind, const position_t& position);

    static expression_t create_constant(int32_t value, const position_t& position = {});
    static expression_t create_value(int32_t value, const position_t& position = {});
    static expression_t create_double(double value, const position_t& position = {});
    static expression_t create_string(string_ref_t value, const position_t& position = {});
    static expression_t create_string(const string_table_t& table, size_t index, const position_t& position = {});
    static expression_t create_exit(const position_t& position = {});
    static expression_t create_deadlock(const position_t& position = {});
    static expression_t create_identifier(const symbol_t& symbol, const position_t& position = {});
    static expression_t create_unary(kind_t kind, const expression_t& sub, const position_t& position = {},
                                     const type_t& type = {});
    static expression_t create_binary(kind_t kind, const expression_t& left, const expression_t& right,
                                      const position_t& position = {}, const type_t& type = {});
    static expression_t create_ternary(kind_t kind, const expression_t& e1, const expression_t& e2,
                                       const expression_t& e3, const position_t& position = {},
                                       const type_t& type = {});
    static expression_t create_nary(kind_t kind, std::vector<expression_t> subs, const position_t& position = {},
                                    const type_t& type = {});
    static expression_t create_dot(const expression_t& sub, int32_t index, const position_t& position = {},
                                   const type_t& type = {});
    static expression_t create_sync(expression_t channel, int32_t sync_kind, const position_t& position = {});

    bool empty() const { return data == nullptr; }
    kind_t get_kind() const;
    const position_t& get_position() const;
    type_t get_type() const;
    void set_type(type_t type);

    /// Number of sub-expressions: the stored count for LIST, calls, ATL,
    /// simulations and SPAWN, the kind's fixed count otherwise, 0 for null.
    size_t get_size() const;
    /// Sub-expression i; requires i below the number of stored subs.
    expression_t& operator[](size_t i);
    const expression_t& operator[](size_t i) const;
    expression_t get(size_t i) const;

    /// The integer as stored when the type is INT, else 0 or 1.
    int32_t get_value() const;
    /// The integer as stored (field index of a DOT).
    int32_t get_index() const;
    double get_double_value() const;
    int32_t get_sync() const;
    std::string_view get_string_value() const;
    size_t get_string_index() const;

    /// The symbol the expression designates (an identifier, the target of an
    /// assignment, the array or record, the called function, ...).
    symbol_t get_symbol() const;
    /// Adds every symbol the expression may designate as an assignment target.
    void get_symbols(symbol_set_t& symbols) const;
    /// Number of agents of an ATL formula, 0 for other kinds.
    size_t get_coalition_size() const;
    int32_t get_precedence() const;
    int32_t try_get_precedence() const;

    /// Adds every symbol the expression may read, through calls the read set
    /// of the called function. With `random_marker`, a call of a random
    /// built-in at the top adds the null symbol.
    void collect_possible_reads(symbol_set_t& symbols, bool random_marker = false) const;
    /// Adds every symbol the expression may change, through calls the write
    /// set of the called function and the arguments of its reference parameters.
    void collect_possible_writes(symbol_set_t& symbols) const;
    /// Whether the reads (without the marker) meet `symbols`.
    bool depends_on(const symbol_set_t& symbols) const;
    /// Whether the writes meet `symbols`.
    bool changes_variable(const symbol_set_t& symbols) const;
    /// Whether get_symbols meets `symbols`.
    bool is_reference_to(const symbol_set_t& symbols) const;
    bool changes_any_variable() const;

    bool is_dynamic() const;
    bool has_dynamic_sub() const;
    bool uses_fp() const;
    bool uses_clock() const;
    bool uses_hybrid_clock() const;
    bool contains_deadlock() const;
    bool is_true() const;

    bool operator==(const expression_t& other) const { return data == other.data; }
    bool operator!=(const expression_t& other) const { return data != other.data; }
    bool operator<(const expression_t& other) const;
    /// Structural equality: kinds, values, symbols and subs; positions and types are ignored.
    bool equal(const expression_t& other) const;

    /// A new node sharing the sub-expressions.
    expression_t clone() const;
    /// A new tree.
    expression_t deep_clone() const;
    /// A new tree whose symbols are replaced by the symbols of the same name
    /// in `frame` (searching its parents), else in `fallback`, else null.
    expression_t deep_clone(const frame_t& frame, const frame_t& fallback) const;
    /// A new tree in which nodes whose symbol is `from` get `to`.
    expression_t replace_symbol(const symbol_t& from, const symbol_t& to) const;
    /// Replaces identifiers of `symbol` by `replacement` (shared), copying only
    /// the nodes above them.
    expression_t subst(const symbol_t& symbol, const expression_t& replacement) const;

    /// Text form; numbers follow the stream's settings. `old_syntax` writes
    /// the assignment as " := ".
    std::ostream& print(std::ostream& os, bool old_syntax = false) const;
    /// Text form with default stream settings.
    std::string str(bool old_syntax = false) const;

private:
    friend class expression_printer;
    explicit expression_t(std::shared_ptr<expression_data> data): data{std::move(data)} {}
    /// A new tree, every node copied; `map_symbol` gives each copy its symbol.
    template <typename MapSymbol>
    expression_t copy_tree(const MapSymbol& map_symbol) const;
    /// A leaf with the given value and a new primitive type of `type`.
    static expression_t create_leaf(kind_t kind, std::variant<int32_t, int32_t, double, string_ref_t> value,
                                    kind_t type, const position_t& position);
    /// Whether `pred` holds for some sub-expression below get_size, at any depth.
    bool any_sub(bool (*pred)(const expression_data&)) const;

    std::shared_ptr<expression_data> data;
};

std::ostream& operator<<(std::ostream& os, const expression_t& expression);

}  // namespace QUILL

#endif
