#ifndef ZORVEL_MODEL_DOCUMENT_TYPE_H
#define ZORVEL_MODEL_DOCUMENT_TYPE_H

#include "model/document/kind.h"
#include "model/document/position.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QUILL {

class expression_t;
class symbol_t;
class frame_t;

/// Kinds that wrap the type they qualify as child 0: the declaration prefixes
/// and every kind that is not a type kind. PROCESS_VAR and DYNAMIC_SUM_TYPE
/// belong here too but have no children, so the walks stop at them.
constexpr bool is_prefix_kind(int32_t kind)
{
    if (kind == RATE || kind == FRACTION || kind == ARRAY)
        return false;
    if (kind >= UNKNOWN && kind <= BRANCHPOINT)
        return false;
    if (kind >= INSTANCE_LINE && kind <= REF)
        return false;
    if (kind >= TYPEDEF && kind <= INSTANCE)
        return false;
    if (kind >= FUNCTION && kind <= LSC_INSTANCE)
        return false;
    return true;
}

/// Handle to a shared, immutable type node: a kind, a position, an optional
/// expression (range bounds only) and labelled children. Wrappers (prefixes,
/// RANGE, LABEL, REF) keep the wrapped type as child 0. The null handle is the
/// unknown type. Equality and order are by node identity.
class type_t
{
public:
    type_t() = default;
    /// A new node with `count` unlabelled null children and no expression.
    type_t(kind_t kind, const position_t& position, size_t count);

    bool operator==(const type_t& other) const { return data == other.data; }
    bool operator!=(const type_t& other) const { return data != other.data; }
    bool operator<(const type_t& other) const;

    size_t size() const;
    /// Child i's type; requires i < size().
    type_t get_sub(size_t i) const;
    type_t operator[](size_t i) const { return get_sub(i); }
    /// Child i's label; requires i < size().
    const std::string& get_label(size_t i) const;
    /// The node's own kind; UNKNOWN for the null handle.
    kind_t get_kind() const;
    /// The node's position; the unknown position for the null handle.
    const position_t& get_position() const;
    expression_t get_expression() const;
    bool is_prefix() const;
    /// True for the null handle and for a node of kind UNKNOWN.
    bool unknown() const;

    /// Whether the type is of the kind, looking through prefixes, RANGE, REF
    /// and LABEL. Allocation-free walk of the wrapper chain.
    bool is(kind_t kind) const;
    bool is_integral() const;
    bool is_guard() const;
    bool is_constant() const;
    bool is_non_constant() const;

    /// The type without its prefix-class, RANGE, LABEL and REF wrappers.
    type_t strip() const;
    /// strip, then strip the element while the result is an array.
    type_t strip_array() const;
    /// Size type (child 1) of the array under the prefix, LABEL and REF
    /// wrappers; null when there is no array there.
    type_t get_array_size() const;
    /// Number of children under the prefix, LABEL and REF wrappers.
    size_t get_record_size() const;
    /// Label of child i under the prefix, LABEL and REF wrappers; i = 0x7fffffff
    /// gives "location" for any type. Other i must be below get_record_size().
    const std::string& get_record_label(size_t i) const;
    /// Index of the first child of strip() labelled exactly `name`.
    std::optional<uint32_t> find_index_of(std::string_view name) const;
    /// Bound expressions of the first RANGE on the child-0 path; empty
    /// expressions when there is none.
    std::pair<expression_t, expression_t> get_range() const;
    /// Child i of the underlying type with the prefixes above it re-applied.
    type_t get_field_type(size_t i) const;
    type_t get_element_type() const { return get_field_type(0); }

    /// This type wrapped in a node of the given prefix kind.
    type_t create_prefix(kind_t kind, const position_t& position = {}) const;
    /// This type wrapped in a LABEL node named `name`.
    type_t create_label(std::string name, const position_t& position = {}) const;

    static type_t create_primitive(kind_t kind, const position_t& position = {});
    static type_t create_range(const type_t& base, const expression_t& lower, const expression_t& upper,
                               const position_t& position = {});
    static type_t create_array(const type_t& element, const type_t& size, const position_t& position = {});
    static type_t create_record(const std::vector<type_t>& types, const std::vector<std::string>& labels,
                                const position_t& position = {});
    static type_t create_typedef(std::string name, const type_t& type, const position_t& position = {});
    static type_t create_function(const type_t& result, const std::vector<type_t>& parameters,
                                  const std::vector<std::string>& names, const position_t& position = {});
    static type_t create_external_function(const type_t& result, const std::vector<type_t>& parameters,
                                           const std::vector<std::string>& names, const position_t& position = {});
    static type_t create_process(const frame_t& frame, const position_t& position = {});
    static type_t create_instance(const frame_t& frame, const position_t& position = {});
    static type_t create_lsc_instance(const frame_t& frame, const position_t& position = {});
    /// A PROCESS_SET with copies of the (label, type) children of `type`.
    static type_t create_process_set(const type_t& type, const position_t& position = {});

    /// Deep copy in which LABEL nodes named `from` are named `to`.
    type_t rename(const std::string& from, const std::string& to) const;
    /// Deep copy in which every node expression has `symbol` substituted.
    type_t subst(const symbol_t& symbol, const expression_t& expression) const;

    /// Structural form, e.g. (const (range (int) "0" "5")).
    std::ostream& print(std::ostream& os) const;
    std::string str() const;
    /// Declaration form, e.g. int[0,5], struct x:int y:bool, broadcast urgent
    /// chan; what diagnostics show. Not meant to be read again.
    std::ostream& print_declaration(std::ostream& os) const;
    /// Model text of a declaration of `name` with this type, which the parser
    /// reads back to the same type: int a[2][3], int &r, const id_t p,
    /// struct { int x; bool y; } s, urgent broadcast chan c. An empty name
    /// writes the type alone in the same syntax.
    std::ostream& print_declaration(std::ostream& os, std::string_view name) const;
    /// The declaration form of print_declaration(os) as a string.
    std::string declaration() const;

private:
    struct type_data;
    explicit type_t(std::shared_ptr<type_data> data): data{std::move(data)} {}
    static type_t create_frame_type(kind_t kind, const frame_t& frame, const position_t& position);
    static type_t create_function_type(kind_t kind, const type_t& result, const std::vector<type_t>& parameters,
                                       const std::vector<std::string>& names, const position_t& position);
    /// The node under prefix, LABEL and REF wrappers (RANGE stops the walk).
    const type_data* unwrap_to_record() const;

    std::shared_ptr<type_data> data;
};

std::ostream& operator<<(std::ostream& os, const type_t& type);

}  // namespace QUILL

#include "model/document/expression.h"
#include "model/document/symbol.h"

#endif
