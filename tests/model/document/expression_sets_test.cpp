/*
 * Checks which symbols an expression may read or write, including effects that reach it through
 * function calls. The fixture declares two functions in a child frame and fills in the change and
 * dependency sets of one by hand. Static helpers build call expressions and turn the collecting
 * methods, which insert into a set passed by reference, into functions that return a fresh set.
 * The tests compare those sets directly and then query the predicates over the same kinds of
 * expression.
 */
#include "fixtures.h"

#include "model/document/declarations.h"

#include <gtest/gtest.h>

using namespace QUILL;
using namespace fixtures;

namespace {

// A scope with a function f(int p, int& r) that changes y and reads z, and a
// function g(int p) that changes and reads nothing.
struct ReadWriteSets : ::testing::Test
{
    model_scope scope;
    declarations_t declarations;
    function_t* f{nullptr};
    function_t* g{nullptr};

    ReadWriteSets()
    {
        declarations.frame = frame_t::create(scope.frame);
        // The REF prefix is what lets an argument in this position count as written; the plain
        // first parameter leaves its argument out of the write set.
        const type_t ref_int = plain_int().create_prefix(REF);
        declarations.add_function(type_t::create_function(plain_int(), {plain_int(), ref_int}, {"p", "r"}), "f", {}, f);
        declarations.add_function(type_t::create_function(plain_int(), {plain_int()}, {"p"}), "g", {}, g);
        // No function body is analysed here, so the sets that calls rely on are assigned directly.
        // The sets of g stay empty.
        f->changes = {scope.y};
        f->depends = {scope.z};
    }

    static expression_t call(const function_t* function, std::vector<expression_t> arguments)
    {
        // A call stores its callee as operand 0, with the arguments following from operand 1.
        arguments.insert(arguments.begin(), id(function->symbol));
        return nary(FUNCALL, std::move(arguments));
    }
    static symbol_set_t reads(const expression_t& e, bool marker = false)
    {
        symbol_set_t s;
        e.collect_possible_reads(s, marker);
        return s;
    }
    static symbol_set_t writes(const expression_t& e)
    {
        symbol_set_t s;
        e.collect_possible_writes(s);
        return s;
    }
};

}  // namespace

TEST_F(ReadWriteSets, WritesOfCallsAndAssignments)
{
    const symbol_t a = scope.a, x = scope.x, y = scope.y, c = scope.c;
    struct Case { const char* name; expression_t e; symbol_set_t expected; };
    // For f(x, c) the expected set is {c, y}: c is bound to the reference parameter and y comes
    // from f->changes, while x is passed by value. In the assignment to a[x], only the array is
    // written, not the index.
    const Case cases[] = {
        {"reference argument and the function's changes", call(f, {id(x), id(c)}), {c, y}},
        {"value parameters only", call(g, {id(x)}), {}},
        {"assignment to an element", bin(ASSIGN, bin(ARRAY, id(a), id(x)), num(1)), {a}},
        {"compound assignment", bin(ASS_PLUS, id(x), id(c)), {x}},
        {"increments", bin(PLUS, un(POST_INCREMENT, id(x)), un(PRE_DECREMENT, id(c))), {x, c}},
        {"nested under an operator", bin(PLUS, num(1), call(f, {num(1), id(x)})), {x, y}},
        {"plain read", bin(PLUS, id(x), num(1)), {}},
        {"empty", expression_t{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(writes(c.e), c.expected) << c.name;
}

TEST_F(ReadWriteSets, ReadsAndTheRandomMarker)
{
    const expression_t draw = un(RANDOM, num(3));
    // With the marker on, a random draw at the top is recorded as an empty symbol, so callers of
    // the collecting method must expect one in the set.
    EXPECT_EQ(reads(draw, true), symbol_set_t{symbol_t{}});
    EXPECT_EQ(reads(draw, false), symbol_set_t{});
    // Below the top the marker is off.
    EXPECT_EQ(reads(bin(PLUS, id(scope.x), draw), true), symbol_set_t{scope.x});
    // A call reads its callee, its arguments and what the function reads.
    EXPECT_EQ(reads(call(f, {id(scope.x), id(scope.c)})), (symbol_set_t{f->symbol, scope.x, scope.c, scope.z}));
    // An external call adds nothing beyond its operands.
    EXPECT_EQ(reads(nary(FUNCALL_EXT, {id(f->symbol), id(scope.x)})), (symbol_set_t{f->symbol, scope.x}));
    EXPECT_EQ(reads(expression_t{}, true), symbol_set_t{});
}

TEST_F(ReadWriteSets, Predicates)
{
    const expression_t read_x = bin(PLUS, id(scope.x), num(1));
    const expression_t write_x = bin(ASSIGN, id(scope.x), num(1));
    EXPECT_FALSE(read_x.changes_any_variable());
    EXPECT_TRUE(write_x.changes_any_variable());
    EXPECT_FALSE(call(g, {id(scope.x)}).changes_any_variable());
    EXPECT_TRUE(call(f, {num(0), id(scope.c)}).changes_any_variable());

    EXPECT_TRUE(read_x.depends_on({scope.x}));
    EXPECT_FALSE(read_x.depends_on({scope.y}));
    // The symbol z does not occur among the arguments; the dependency is found only through
    // f->depends.
    EXPECT_TRUE(call(f, {num(0), id(scope.c)}).depends_on({scope.z}));
    // One common symbol is enough: x is written and y is not, yet the answer is true.
    EXPECT_TRUE(write_x.changes_variable({scope.x, scope.y}));
    EXPECT_FALSE(read_x.changes_variable({scope.x}));
    EXPECT_TRUE(bin(ARRAY, id(scope.a), id(scope.x)).is_reference_to({scope.a}));
    // Indexing refers to the array, so the symbol used as the index does not count.
    EXPECT_FALSE(bin(ARRAY, id(scope.a), id(scope.x)).is_reference_to({scope.x}));
}
