#ifndef ZORVEL_TESTS_MODEL_DOCUMENT_FIXTURES_H
#define ZORVEL_TESTS_MODEL_DOCUMENT_FIXTURES_H

// Small builders for the model-library tests: types and expression trees as
// the builders of the model readers make them.

#include "model/document/expression.h"

#include <string>
#include <vector>

namespace fixtures {

using namespace QUILL;

inline expression_t num(int32_t v) { return expression_t::create_constant(v); }
inline expression_t real(double v) { return expression_t::create_double(v); }
inline expression_t bin(kind_t k, const expression_t& a, const expression_t& b)
{
    return expression_t::create_binary(k, a, b);
}
inline expression_t un(kind_t k, const expression_t& a) { return expression_t::create_unary(k, a); }
inline expression_t id(const symbol_t& s) { return expression_t::create_identifier(s); }
inline expression_t nary(kind_t k, std::vector<expression_t> subs) { return expression_t::create_nary(k, std::move(subs)); }
inline expression_t boolean(bool v)
{
    auto e = expression_t::create_constant(v ? 1 : 0);
    e.set_type(type_t::create_primitive(BOOL));
    return e;
}

inline type_t prim(kind_t k) { return type_t::create_primitive(k); }
inline type_t ranged(int32_t lo, int32_t hi) { return type_t::create_range(prim(INT), num(lo), num(hi)); }
/// int declared without bounds.
inline type_t plain_int() { return ranged(-32768, 32767); }
/// Array of n elements, the size stored as RANGE(INT, 0, n - 1).
inline type_t array_of(const type_t& element, int32_t n)
{
    return type_t::create_array(element, type_t::create_range(prim(INT), num(0), bin(MINUS, num(n), num(1))));
}

/// A scalar set of n elements as the builder makes it: RANGE(SCALAR, 0, n - 1)
/// under the builder's "#scalarset" label.
inline type_t scalar_set(int32_t n)
{
    return type_t::create_range(prim(SCALAR), num(0), bin(MINUS, num(n), num(1))).create_label("#scalarset0");
}

/// A global scope with one variable of each common sort.
struct model_scope
{
    frame_t frame = frame_t::create();
    symbol_t x = frame.add_symbol("x", plain_int());
    symbol_t y = frame.add_symbol("y", plain_int());
    symbol_t z = frame.add_symbol("z", plain_int());
    symbol_t c = frame.add_symbol("c", prim(BOOL));
    symbol_t a = frame.add_symbol("a", array_of(plain_int(), 3));
    symbol_t f = frame.add_symbol("f", type_t::create_function(plain_int(), {plain_int()}, {"p"}));
    symbol_t t = frame.add_symbol("t", prim(CLOCK));
    symbol_t ch = frame.add_symbol("ch", prim(CHANNEL));
    symbol_t s = frame.add_symbol("s", type_t::create_record({plain_int(), prim(BOOL)}, {"lo", "hi"}).create_label("S"));
};

}  // namespace fixtures

#endif
