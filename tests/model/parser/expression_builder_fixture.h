#ifndef ZORVEL_TESTS_MODEL_PARSER_EXPRESSION_BUILDER_FIXTURE_H
#define ZORVEL_TESTS_MODEL_PARSER_EXPRESSION_BUILDER_FIXTURE_H

// Driving the expression builder by hand: callback sequences as tables of
// steps, run the way the grammar runs them (a thrown TypeException is
// recorded through report_error), and a small model to resolve names in.

#include "model/document/document.h"
#include "model/parser/expression_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace expression_builder_test {

using namespace QUILL;

/// The builder with its protected state open to the tests.
class Builder : public ExpressionBuilder
{
public:
    using ExpressionBuilder::ExpressionBuilder;
    using ExpressionBuilder::currentTemplate;
    using ExpressionBuilder::dynamicScopes;
    using ExpressionBuilder::scalarsetCount;
    using ExpressionBuilder::scopeStack;
    using ExpressionBuilder::typeStack;
};

using Step = std::function<void(ExpressionBuilder&)>;
using Steps = std::vector<Step>;

// One callback each.
inline Step nat(int32_t v) { return [=](ExpressionBuilder& b) { b.expr_nat(v); }; }
inline Step yes() { return [](ExpressionBuilder& b) { b.expr_true(); }; }
inline Step no() { return [](ExpressionBuilder& b) { b.expr_false(); }; }
inline Step real(double v) { return [=](ExpressionBuilder& b) { b.expr_double(v); }; }
inline Step text(std::string t) { return [=](ExpressionBuilder& b) { b.expr_string(t.c_str()); }; }
inline Step id(std::string n) { return [=](ExpressionBuilder& b) { b.expr_identifier(n.c_str()); }; }
inline Step unary(kind_t k) { return [=](ExpressionBuilder& b) { b.expr_unary(k); }; }
inline Step binary(kind_t k) { return [=](ExpressionBuilder& b) { b.expr_binary(k); }; }
inline Step nary(kind_t k, int32_t n) { return [=](ExpressionBuilder& b) { b.expr_nary(k, n); }; }
inline Step ternary(kind_t k, bool one) { return [=](ExpressionBuilder& b) { b.expr_ternary(k, one); }; }
inline Step assign(kind_t k) { return [=](ExpressionBuilder& b) { b.expr_assignment(k); }; }
inline Step call(int32_t n) { return [=](ExpressionBuilder& b) { b.expr_call_end(n); }; }
inline Step dot(std::string m) { return [=](ExpressionBuilder& b) { b.expr_dot(m.c_str()); }; }
inline Step step(void (ExpressionBuilder::*callback)()) { return [=](ExpressionBuilder& b) { (b.*callback)(); }; }
inline Step typeInt(int32_t prefix = 0) { return [=](ExpressionBuilder& b) { b.type_int(prefix); }; }
inline Step boundedInt(int32_t prefix = 0) { return [=](ExpressionBuilder& b) { b.type_bounded_int(prefix); }; }
inline Step range(int32_t lo, int32_t hi) { return [=](ExpressionBuilder& b) { b.expr_nat(lo); b.expr_nat(hi); b.type_bounded_int(0); }; }

/// Runs the steps as the grammar's actions would.
inline void run(ExpressionBuilder& builder, const Steps& steps)
{
    for (const Step& s : steps) {
        try {
            s(builder);
        } catch (const TypeException& e) {
            builder.report_error(e);
        }
    }
}

/// The messages of the document's errors, in order.
inline std::vector<std::string> messages(const std::vector<QUILL::error_t>& errors)
{
    std::vector<std::string> result;
    for (const QUILL::error_t& e : errors)
        result.push_back(e.message);
    return result;
}

/// Kinds of an expression's operands.
inline std::vector<kind_t> operandKinds(const expression_t& e)
{
    std::vector<kind_t> kinds;
    for (size_t i = 0; i < e.get_size(); ++i)
        kinds.push_back(e[i].empty() ? UNKNOWN : e[i].get_kind());
    return kinds;
}

/// One callback sequence and the fragment it must leave as the only one.
struct TreeCase
{
    const char* name;
    Steps steps;
    std::string text;              // the printer's text of the fragment
    kind_t kind;                   // its kind
    std::vector<kind_t> operands;  // the kinds of its operands
    std::vector<std::string> errors;
};

/// Runs the case on a new builder of the document, whose errors are cleared first.
inline void expectTree(Document& doc, const TreeCase& c)
{
    SCOPED_TRACE(c.name);
    doc.errors.clear();
    ExpressionBuilder builder{doc};
    run(builder, c.steps);
    ASSERT_EQ(builder.expressionStack.size(), 1u);
    const expression_t& e = builder.expressionStack.back();
    EXPECT_EQ(e.str(), c.text);
    EXPECT_EQ(e.get_kind(), c.kind);
    EXPECT_EQ(operandKinds(e), c.operands);
    EXPECT_EQ(messages(doc.errors), c.errors);
}

inline type_t prim(kind_t k) { return type_t::create_primitive(k); }
inline expression_t num(int32_t v) { return expression_t::create_constant(v); }
inline type_t ranged(int32_t lo, int32_t hi) { return type_t::create_range(prim(INT), num(lo), num(hi)); }

/// A small model: global variables of the common sorts, a function, a
/// record, a typedef, a template T(const int k) with two locations and a
/// member, processes of it (bound, with one and with two free parameters),
/// dynamic templates and an observer.
class ModelFixture : public ::testing::Test
{
protected:
    Document doc;
    template_t* T{nullptr};
    template_t* D{nullptr};
    template_t* Pending{nullptr};
    template_t* O{nullptr};
    variable_t* M{nullptr};
    variable_t* N{nullptr};

    ModelFixture()
    {
        doc.add_position(0, 0, 1, std::make_shared<std::string>("model"));
        declarations_t& g = doc.globals;
        doc.add_variable(g, prim(CLOCK), "x", {}, {});
        doc.add_variable(g, prim(CLOCK), "y", {}, {});
        doc.add_variable(g, ranged(-32768, 32767), "i", {}, {});
        doc.add_variable(g, prim(BOOL), "b", {}, {});
        doc.add_variable(g, prim(DOUBLE), "d", {}, {});
        M = doc.add_variable(g, prim(INT).create_prefix(CONSTANT), "M", num(2), {});
        const symbol_t m = g.frame.get_symbol(*g.frame.get_index_of("M"));
        N = doc.add_variable(g, prim(INT).create_prefix(CONSTANT), "N",
                             expression_t::create_binary(PLUS, expression_t::create_identifier(m), num(1)), {});
        doc.add_variable(g, type_t::create_array(ranged(-32768, 32767), ranged(0, 2)), "a", {}, {});
        doc.add_variable(g, type_t::create_record({ranged(0, 9), prim(BOOL)}, {"f", "g"}).create_prefix(CONSTANT),
                         "r", {}, {});
        g.frame.add_symbol("id_t", type_t::create_typedef("id_t", ranged(0, 3)));
        function_t* f = nullptr;
        g.add_function(type_t::create_function(prim(INT), {prim(INT)}, {"v"}), "f", {}, f);
        g.add_function(type_t::create_external_function(prim(DOUBLE), {prim(DOUBLE)}, {"v"}), "ext", {}, f);

        frame_t parameters = frame_t::create();
        parameters.add_symbol("k", prim(INT).create_prefix(CONSTANT));
        T = doc.add_template("T", parameters, {});
        T->add_location("idle", {}, {}, {});
        T->add_location("busy", {}, {}, {});
        doc.add_variable(*T, ranged(0, 5), "v", {}, {});
        // P = T(1), Q(j) = T(j), R(j, l) = T(j + l).
        const instance_t* P = doc.add_instance("P", *T, frame_t::create(), {num(1)}, {});
        doc.add_process(*P, {});
        frame_t q = frame_t::create();
        const symbol_t j = q.add_symbol("j", ranged(0, 1));
        doc.add_process(*doc.add_instance("Q", *T, q, {expression_t::create_identifier(j)}, {}), {});
        frame_t r = frame_t::create();
        const symbol_t rj = r.add_symbol("j", ranged(0, 1));
        const symbol_t rl = r.add_symbol("l", ranged(0, 2));
        const expression_t sum = expression_t::create_binary(PLUS, expression_t::create_identifier(rj),
                                                             expression_t::create_identifier(rl));
        doc.add_process(*doc.add_instance("R", *T, r, {sum}, {}), {});

        D = doc.add_dynamic_template("D", frame_t::create(), {});
        D->is_defined = true;
        doc.add_variable(*D, ranged(0, 5), "m", {}, {});
        D->add_location("run", {}, {}, {});
        Pending = doc.add_dynamic_template("Later", frame_t::create(), {});

        O = doc.add_template("Observer", frame_t::create(), {});
        O->add_location("lmin", {}, {}, {});
        O->add_location("lmax", {}, {}, {});
        doc.add_process(*doc.add_instance("obs", *O, frame_t::create(), {}, {}), {});
    }

    symbol_t global(const std::string& name) const
    {
        symbol_t s;
        EXPECT_TRUE(doc.globals.frame.resolve(name, s)) << name;
        return s;
    }
};

}  // namespace expression_builder_test

#endif
