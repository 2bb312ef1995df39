/*
 * Checks the expression tree itself: construction, stored values, symbols, comparison, copying,
 * substitution and classification. Expressions behave as handles to nodes, so the tests keep two
 * questions apart: operator== asks whether two handles name the same node, while equal() compares
 * structure. The copying tests use handle identity to show which nodes are shared and which are
 * new. Tests that need symbols derive from model_scope, and each of them gets a freshly built
 * scope.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

using namespace QUILL;
using namespace fixtures;

namespace {

struct Vars : ::testing::Test, model_scope
{};

}  // namespace

TEST(Expression, Factories)
{
    const auto k = num(5);
    EXPECT_EQ(k.get_kind(), CONSTANT);
    EXPECT_EQ(k.get_type().get_kind(), INT);
    EXPECT_EQ(k.get_type().get_position(), position_t{});
    EXPECT_EQ(expression_t::create_value(3).get_kind(), VALUE);
    EXPECT_EQ(real(1.5).get_type().get_kind(), DOUBLE);
    EXPECT_EQ(expression_t::create_exit().get_type().get_kind(), VOID_TYPE);
    EXPECT_EQ(expression_t::create_deadlock().get_type().get_kind(), CONSTRAINT);
    EXPECT_TRUE(expression_t::create_identifier(symbol_t{}).get_type().unknown());

    const expression_t plain{PLUS, {4, 8}};
    // The index reads as 0 when none was given.
    EXPECT_EQ(plain.get_index(), 0);
    EXPECT_TRUE(plain.get_type().unknown());
    EXPECT_EQ(plain.get_position(), (position_t{4, 8}));

    const auto sync = expression_t::create_sync(num(1), 1);
    EXPECT_EQ(sync.get_sync(), 1);
    // The sync direction and the index are alternatives of one variant, so reading the one that is
    // not held throws instead of returning a default.
    EXPECT_THROW(sync.get_index(), std::bad_variant_access);
    const auto dot = expression_t::create_dot(num(1), 0x7fffffff);
    EXPECT_EQ(dot.get_index(), 0x7fffffff);

    string_table_t table{"alpha", "beta"};
    const auto s1 = expression_t::create_string(table, 1);
    const auto s2 = expression_t::create_string(string_ref_t{&table, 1});
    EXPECT_EQ(s1.get_string_value(), "beta");
    EXPECT_EQ(s1.get_string_index(), 1u);
    EXPECT_EQ(s1.get_type().get_kind(), STRING);
    // Both ways of naming entry 1 of the table, by reference or by pointer and index, give
    // structurally equal expressions.
    EXPECT_TRUE(s1.equal(s2));
    EXPECT_FALSE(s1.equal(expression_t::create_string(table, 0)));
}

TEST_F(Vars, SizesAndValues)
{
    EXPECT_EQ(expression_t{}.get_size(), 0u);
    EXPECT_EQ(expression_t::create_ternary(INLINE_IF, id(c), id(x), id(y)).get_size(), 3u);
    EXPECT_EQ(nary(LIST, {num(1), num(2), num(3), num(4)}).get_size(), 4u);
    EXPECT_EQ(un(ISUNORDERED, real(1.0)).get_size(), 1u);
    // A kind without operands reports size 0, as does one made from a raw number on the next line.
    EXPECT_EQ(expression_t(INT, {}).get_size(), 0u);
    EXPECT_EQ(expression_t(static_cast<kind_t>(400), {}).get_size(), 0u);

    auto five = num(5);
    EXPECT_EQ(five.get_value(), 5);
    // The stored 5 is read through the current type: once that is BOOL, the value comes back as 1.
    five.set_type(prim(BOOL));
    EXPECT_EQ(five.get_value(), 1);
    EXPECT_EQ(num(-3).get_value(), -3);
    // Integer and floating values are not converted into each other; the getter must match the
    // stored alternative.
    EXPECT_THROW(real(2.0).get_value(), std::bad_variant_access);
    EXPECT_DOUBLE_EQ(real(2.5).get_double_value(), 2.5);
    EXPECT_THROW(num(2).get_double_value(), std::bad_variant_access);
}

TEST(Expression, SyncSizeIsFixed)
{
    // A SYNC keeps its kind in the value, but its size comes from the kind.
    EXPECT_EQ(expression_t::create_sync(num(0), 0).get_size(), 1u);
}

TEST_F(Vars, IsTrue)
{
    // Retyped as BOOL, this 2 reads as 1 and counts as true, while the plain integer 2 in the
    // table does not.
    auto bool_two = num(2);
    bool_two.set_type(prim(BOOL));
    struct Case { expression_t e; bool expected; };
    // An empty expression counts as true. A floating 1.0 and a VALUE node holding 1 do not, so a
    // numeric value of one is not sufficient by itself.
    const Case cases[] = {
        {expression_t{}, true}, {num(1), true},   {num(2), false},      {bool_two, true},
        {id(x), false},         {real(1.0), false}, {boolean(false), false}, {expression_t::create_value(1), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.e.is_true(), c.expected) << c.e.str();
}

TEST_F(Vars, DesignatedSymbols)
{
    const auto element = expression_t::create_binary(ARRAY, id(a), id(x));
    struct Case { expression_t e; symbol_t expected; };
    // A single symbol has to stand for the whole expression: a conditional yields its first
    // branch, a comma its right operand, and an assignment the symbol of its target. Pre-increment
    // passes its operand's symbol on, whereas post-increment and addition yield the empty symbol.
    const Case cases[] = {
        {id(x), x},
        {bin(ASSIGN, element, num(3)), a},
        {expression_t::create_ternary(INLINE_IF, id(c), id(x), id(y)), x},
        {nary(FUNCALL, {id(f), id(x)}), f},
        {un(POST_INCREMENT, id(x)), symbol_t{}},
        {un(PRE_INCREMENT, id(x)), x},
        {bin(COMMA, id(x), id(y)), y},
        {bin(PLUS, id(x), id(y)), symbol_t{}},
        {expression_t{}, symbol_t{}},
        {expression_t(ARRAY, {}), symbol_t{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.e.get_symbol(), c.expected) << c.e.str();
}

TEST_F(Vars, AssignmentTargets)
{
    struct Case { expression_t e; symbol_set_t expected; };
    // Unlike get_symbol(), which settles for the first branch, get_symbols() collects both
    // branches of a conditional, here {x, y}. For a[y] += 1 it gives only the array.
    const Case cases[] = {
        {expression_t::create_ternary(INLINE_IF, id(c), id(x), id(y)), {x, y}},
        {un(POST_INCREMENT, id(x)), {}},
        {bin(ASS_PLUS, expression_t::create_binary(ARRAY, id(a), id(y)), num(1)), {a}},
        {bin(COMMA, id(x), id(y)), {y}},
        {bin(PLUS, id(x), id(y)), {}},
        {expression_t::create_dot(id(x), 0), {x}},
    };
    for (const auto& c : cases) {
        symbol_set_t got;
        c.e.get_symbols(got);
        EXPECT_EQ(got, c.expected) << c.e.str();
    }
}

TEST_F(Vars, StructuralEquality)
{
    const auto left = expression_t::create_binary(PLUS, id(x), num(1), {1, 5}, plain_int());
    const auto right = expression_t::create_binary(PLUS, id(x), num(1), {7, 9});
    // Position and type are left out of the structural comparison: the two trees differ in both
    // and are still equal.
    EXPECT_TRUE(left.equal(right));
    EXPECT_FALSE(left == right);
    EXPECT_TRUE(left == left);

    // NaN compares unequal to itself, so two NaN constants are not structurally equal even though
    // they were built alike.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { expression_t a; expression_t b; bool expected; };
    const Case cases[] = {
        {num(1), real(1.0), false},
        {real(nan), real(nan), false},
        {real(0.5), real(0.5), true},
        {id(x), id(y), false},
        {bin(PLUS, id(x), num(1)), bin(MINUS, id(x), num(1)), false},
        {bin(PLUS, id(x), num(1)), bin(PLUS, id(x), num(2)), false},
        {expression_t::create_sync(id(x), 0), expression_t::create_sync(id(x), 1), false},
        {expression_t::create_sync(id(x), 0), expression_t::create_sync(id(x), 0), true},
        {nary(LIST, {num(1)}), nary(LIST, {num(1), num(2)}), false},
        {expression_t{}, expression_t{}, true},
        {expression_t{}, num(0), false},
        {expression_t::create_value(0), num(0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.equal(c.b), c.expected) << c.a.str() << " vs " << c.b.str();
        // Swapping the operands checks that the comparison is symmetric, which matters where one
        // side is empty or has fewer children.
        EXPECT_EQ(c.b.equal(c.a), c.expected) << c.b.str() << " vs " << c.a.str();
    }
}

TEST_F(Vars, HandleOrder)
{
    const auto e1 = num(1), e2 = num(2);
    // Which of two nodes comes first is left open; the test only demands that exactly one
    // direction holds.
    EXPECT_NE(e1 < e2, e2 < e1);
    EXPECT_FALSE(expression_t{} < e1);
    // Neither direction holds against an empty handle, so an ordered container using this operator
    // would treat the two as equivalent.
    EXPECT_FALSE(e1 < expression_t{});
}

TEST_F(Vars, Substitution)
{
    const auto leaf = num(4);
    // A leaf that does not match comes back as the same handle, without a copy.
    EXPECT_EQ(leaf.subst(x, num(9)), leaf);

    const auto unchanged = bin(MULT, id(y), num(2));
    const auto tree = bin(PLUS, unchanged, id(x));
    const auto replacement = bin(MINUS, num(3), id(y));
    const auto result = tree.subst(x, replacement);
    EXPECT_NE(result, tree);
    EXPECT_NE(result[0], unchanged);  // inner nodes are copied, leaves shared
    EXPECT_EQ(result[0][0], unchanged[0]);
    // The replacement is inserted by handle, not copied, so the new tree shares its nodes.
    EXPECT_EQ(result[1], replacement);
    // The parentheses are not part of the tree; printing adds them because the inserted difference
    // is the right operand of a sum. The source tree, printed next, is unchanged.
    EXPECT_EQ(result.str(), "y * 2 + (3 - y)");
    EXPECT_EQ(tree.str(), "y * 2 + x");
    EXPECT_EQ(id(x).subst(x, replacement), replacement);

    const auto no_x = bin(MULT, id(y), num(2));
    const auto same = no_x.subst(x, num(1));
    // Inner nodes are copied even if the symbol does not occur, so a changed handle does not prove
    // that something was replaced. Use equal() for that.
    EXPECT_NE(same, no_x);
    EXPECT_TRUE(same.equal(no_x));
    EXPECT_EQ(same[0], no_x[0]);
}

TEST_F(Vars, ClonesAndSymbolReplacement)
{
    const auto tree = bin(PLUS, bin(MULT, id(x), num(2)), id(y));
    const auto shallow = tree.clone();
    EXPECT_NE(shallow, tree);
    // clone() makes a new top node only, and its children remain shared with the source.
    EXPECT_EQ(shallow[0], tree[0]);

    const auto deep = tree.deep_clone();
    EXPECT_TRUE(deep.equal(tree));
    EXPECT_NE(deep[0], tree[0]);
    // deep_clone() copies leaves as well, in contrast to subst(), which shares them. The copied
    // identifier still refers to the same symbol.
    EXPECT_NE(deep[0][0], tree[0][0]);
    EXPECT_EQ(deep[0][0].get_symbol(), x);
    EXPECT_EQ(deep.get_position(), tree.get_position());

    const auto renamed = tree.replace_symbol(x, y);
    EXPECT_EQ(renamed.str(), "y * 2 + y");
    EXPECT_EQ(renamed[0][0].get_symbol(), y);
    // Renaming works on a copy, so the source keeps its symbol.
    EXPECT_EQ(tree[0][0].get_symbol(), x);
}

TEST_F(Vars, DeepCloneIntoOtherFrames)
{
    auto outer = frame_t::create();
    const symbol_t ox = outer.add_symbol("x", prim(BOOL));
    auto target = frame_t::create(outer);
    auto fallback = frame_t::create();
    const symbol_t fy = fallback.add_symbol("y", prim(BOOL));
    auto unknown = frame_t::create();
    const symbol_t z = unknown.add_symbol("z", prim(BOOL));

    const auto tree = bin(AND, bin(PLUS, id(x), id(y)), id(z));
    // Identifiers are looked up again by name. The name x is found in the parent of target, y only
    // in fallback, and z in neither, which leaves an identifier with an empty symbol.
    const auto moved = tree.deep_clone(target, fallback);
    EXPECT_EQ(moved[0][0].get_symbol(), ox);
    EXPECT_EQ(moved[0][1].get_symbol(), fy);
    EXPECT_EQ(moved[1].get_kind(), IDENTIFIER);
    EXPECT_TRUE(moved[1].get_symbol().empty());
    // An empty fallback frame is accepted; names missing from the target then simply stay
    // unresolved.
    EXPECT_TRUE(num(1).deep_clone(target, frame_t{}).equal(num(1)));
    EXPECT_TRUE(id(z).deep_clone(target, frame_t{}).get_symbol().empty());
}

TEST_F(Vars, Predicates)
{
    const auto spawn = nary(SPAWN, {id(f), num(1), num(2)});
    EXPECT_TRUE(spawn.is_dynamic());
    // Only the operands are searched here, so a dynamic node at the top does not count as its own
    // sub-expression.
    EXPECT_FALSE(spawn.has_dynamic_sub());
    EXPECT_TRUE(bin(PLUS, num(1), expression_t::create_exit()).has_dynamic_sub());
    EXPECT_FALSE(expression_t(FOREACH_DYNAMIC, {}).is_dynamic());
    EXPECT_FALSE(expression_t{}.is_dynamic());

    EXPECT_TRUE(bin(PLUS, id(x), real(0.5)).uses_fp());
    // The operator alone decides this case: FLOOR counts as floating point even over an integer
    // operand, while ABS does not.
    EXPECT_TRUE(un(FLOOR, id(x)).uses_fp());
    EXPECT_FALSE(un(ABS, id(x)).uses_fp());
    EXPECT_TRUE(bin(LT, id(t), num(3)).uses_clock());
    EXPECT_FALSE(bin(LT, id(x), num(3)).uses_clock());

    auto hybrid_frame = frame_t::create();
    const symbol_t h = hybrid_frame.add_symbol("h", prim(CLOCK).create_prefix(HYBRID));
    EXPECT_TRUE(bin(LT, num(0), id(h)).uses_hybrid_clock());
    EXPECT_FALSE(bin(LT, num(0), id(t)).uses_hybrid_clock());

    EXPECT_TRUE(bin(OR, id(c), expression_t::create_deadlock()).contains_deadlock());
    EXPECT_FALSE(bin(OR, id(c), id(c)).contains_deadlock());

    // Missing sub-expression slots contribute nothing.
    const expression_t sparse = bin(PLUS, expression_t{}, id(x));
    EXPECT_FALSE(sparse.uses_fp());
    EXPECT_FALSE(sparse.has_dynamic_sub());
    EXPECT_FALSE(expression_t(PLUS, {}).uses_clock());
}

TEST_F(Vars, CoalitionSizeAndPrecedence)
{
    // The agents come before the formulas, so the count is the operands minus the formulas: 4 - 2
    // = 2 for UNTIL, and 2 - 1 = 1 for NEXT. A node without operands gives 0 instead of wrapping
    // below zero.
    EXPECT_EQ(nary(ATL_UNTIL, {num(1), num(2), id(c), id(c)}).get_coalition_size(), 2u);
    EXPECT_EQ(nary(ATL_NEXT, {num(1), id(c)}).get_coalition_size(), 1u);
    EXPECT_EQ(nary(ATL_DUAL_UNTIL, {}).get_coalition_size(), 0u);
    EXPECT_EQ(id(x).get_coalition_size(), 0u);
    EXPECT_EQ(bin(PLUS, id(x), id(y)).get_precedence(), 70);
    // For a kind without precedence, the get form throws and the try form returns -1. Code that
    // must cope with such operands needs the latter.
    EXPECT_THROW(bin(FREEZE, id(t), id(c)).get_precedence(), std::logic_error);
    EXPECT_EQ(bin(FREEZE, id(t), id(c)).try_get_precedence(), -1);
}
