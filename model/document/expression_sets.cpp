/*
 * Collects the symbols an expression may read or write by walking its tree, and answers dependency
 * questions from those sets. Operands are visited first, then the node adds its own symbols:
 * identifiers to the reads, targets of assignments and increments to the writes. A call
 * contributes the depends or changes set stored in its function record; the function body is not
 * walked, so those sets must be filled beforehand. The predicates build a temporary set on each
 * call and test it.
 */
#include "model/document/declarations.h"
#include "model/document/expression.h"
#include "model/document/expression_node.h"

#include <algorithm>

namespace QUILL {

namespace {

// Stored operands below get_size; a malformed node with fewer is walked as far as it goes.
size_t operand_count(const expression_t& e, const std::vector<expression_t>& subs)
{
    // For kinds with a fixed count, get_size does not look at the stored vector, so the smaller
    // number keeps subs[i] in range.
    return std::min(e.get_size(), subs.size());
}

// The record of the function a call designates, when it has one.
const function_t* called_function(const expression_t& callee)
{
    const symbol_t symbol = callee.get_symbol();
    if (symbol.empty() || symbol.get_data() == nullptr)
        return nullptr;
    const type_t type = symbol.get_type();
    // The static_cast below is unchecked, so only symbols of the two function types may reach it.
    if (!type.is(FUNCTION) && !type.is(FUNCTION_EXTERNAL))
        return nullptr;
    return static_cast<const function_t*>(symbol.get_data());
}

bool meets(const symbol_set_t& found, const symbol_set_t& symbols)
{
    return std::any_of(found.begin(), found.end(), [&](const symbol_t& s) { return symbols.count(s) != 0; });
}

}  // namespace

void expression_t::collect_possible_reads(symbol_set_t& symbols, bool random_marker) const
{
    if (!data)
        return;
    const auto& subs = data->subs;
    // Operands get false, so only a random call at the root can set the marker; one nested inside
    // a sum adds no null symbol.
    for (size_t i = 0; i < operand_count(*this, subs); ++i)
        subs[i].collect_possible_reads(symbols, false);
    const kind_t kind = data->kind;
    if (is_random_builtin(kind)) {
        // The null symbol marks a random draw at the top of the expression.
        if (random_marker)
            symbols.insert(symbol_t{});
    } else if (kind == IDENTIFIER) {
        if (!data->symbol.empty())
            symbols.insert(data->symbol);
    } else if (kind == FUNCALL && !subs.empty()) {
        if (const function_t* function = called_function(subs[0]))
            symbols.insert(function->depends.begin(), function->depends.end());
    }
}

void expression_t::collect_possible_writes(symbol_set_t& symbols) const
{
    if (!data)
        return;
    const auto& subs = data->subs;
    const size_t count = operand_count(*this, subs);
    for (size_t i = 0; i < count; ++i)
        subs[i].collect_possible_writes(symbols);
    const kind_t kind = data->kind;
    if (is_assignment(kind) || kind == POST_INCREMENT || kind == PRE_INCREMENT || kind == POST_DECREMENT ||
        kind == PRE_DECREMENT) {
        // The loop above has already added writes nested in the operands: for a = (b = 1) it gave
        // b, and this adds a.
        if (!subs.empty())
            subs[0].get_symbols(symbols);
    } else if ((kind == FUNCALL || kind == FUNCALL_EXT) && !subs.empty()) {
        const function_t* function = called_function(subs[0]);
        if (function == nullptr)
            return;
        symbols.insert(function->changes.begin(), function->changes.end());
        // Arguments passed to non-constant reference parameters are written.
        const type_t type = function->symbol.empty() ? type_t{} : function->symbol.get_type();
        // Operand 0 is the callee, so argument i pairs with entry i of the function type, starting
        // at 1; the loop stops at the shorter of the two.
        for (size_t i = 1; i < count && i < type.size(); ++i) {
            const type_t parameter = type.get_sub(i);
            if (parameter.is(REF) && !parameter.is_constant())
                subs[i].get_symbols(symbols);
        }
    }
}

bool expression_t::depends_on(const symbol_set_t& symbols) const
{
    symbol_set_t reads;
    collect_possible_reads(reads, false);
    return meets(reads, symbols);
}

bool expression_t::changes_variable(const symbol_set_t& symbols) const
{
    symbol_set_t writes;
    collect_possible_writes(writes);
    return meets(writes, symbols);
}

bool expression_t::is_reference_to(const symbol_set_t& symbols) const
{
    symbol_set_t references;
    get_symbols(references);
    return meets(references, symbols);
}

bool expression_t::changes_any_variable() const
{
    symbol_set_t writes;
    collect_possible_writes(writes);
    return !writes.empty();
}

}  // namespace QUILL
