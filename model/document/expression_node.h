#ifndef ZORVEL_MODEL_DOCUMENT_EXPRESSION_NODE_H
#define ZORVEL_MODEL_DOCUMENT_EXPRESSION_NODE_H

// The expression node, shared by the expression operations and the text form only.

#include "model/document/expression.h"

#include <memory>
#include <variant>
#include <vector>

namespace QUILL {

struct expression_t::expression_data : std::enable_shared_from_this<expression_data>
{
    /// Alternatives by index: 0 integer (literal, field index or stored
    /// count), 1 sync kind, 2 double literal, 3 string literal.
    using value_t = std::variant<int32_t, int32_t, double, string_ref_t>;

    static constexpr size_t int_value = 0;
    static constexpr size_t sync_value = 1;
    static constexpr size_t double_value = 2;
    static constexpr size_t string_value = 3;

    position_t position;
    kind_t kind;
    value_t value{std::in_place_index<int_value>, 0};
    symbol_t symbol;
    type_t type;
    std::vector<expression_t> subs;

    expression_data(kind_t kind, const position_t& position): position{position}, kind{kind} {}

    int32_t integer() const { return std::get<int_value>(value); }
};

}  // namespace QUILL

#endif
