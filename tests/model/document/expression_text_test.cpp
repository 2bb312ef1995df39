/*
 * Pins down the exact text printed for expressions, from plain operators to verification queries.
 * Tables pair a built tree with its expected text, and a shared helper checks them through both
 * str() and the stream operator. Other tests call print() directly, because it takes the caller's
 * stream formatting and can leave partial output. The trees are assembled by hand, so the order of
 * operands in the tables also records the layout the printer expects for a kind. A change in
 * spacing or parentheses shows up here as a failure.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <variant>

using namespace QUILL;
using namespace fixtures;

namespace {

struct Text : ::testing::Test, model_scope
{
    // The first entry contains quotes and a backslash, so that printing a file name has something
    // to escape.
    string_table_t strings{"file \"a\\b\".json", "name", "plain"};

    expression_t X() const { return id(x); }
    expression_t Y() const { return id(y); }
    expression_t Z() const { return id(z); }
    expression_t C() const { return id(c); }
    expression_t str(size_t k) const { return expression_t::create_string(strings, k); }
    expression_t tern(kind_t k, expression_t p, expression_t q, expression_t r) const
    {
        return expression_t::create_ternary(k, p, q, r);
    }
};

struct Golden
{
    expression_t e;
    const char* text;
};

// Runs every case through both printing routes, so they cannot drift apart without a failure.
void expect_texts(const std::vector<Golden>& cases)
{
    for (const auto& g : cases) {
        EXPECT_EQ(g.e.str(), g.text);
        std::ostringstream os;
        os << g.e;
        EXPECT_EQ(os.str(), g.text);
    }
}

}  // namespace

// An operand is parenthesised when it binds more loosely than its parent, and on the right also
// when it binds equally. So (x - y) - z prints as x - y - z, but x - (y - z) keeps its
// parentheses. Power follows the same left grouping: x ** y ** z stands for (x ** y) ** z.
TEST_F(Text, OperatorsAndPrecedence)
{
    // XOR wraps both operands whatever they are, even a lone identifier, and a unary operator
    // wraps a nested unary one, as in !(!c).
    expect_texts({
        {bin(MULT, bin(PLUS, X(), Y()), bin(PLUS, Y(), Z())), "(x + y) * (y + z)"},
        {bin(PLUS, bin(MULT, X(), Y()), bin(MULT, Y(), Z())), "x * y + y * z"},
        {bin(MINUS, X(), bin(MINUS, Y(), Z())), "x - (y - z)"},
        {bin(MINUS, bin(MINUS, X(), Y()), Z()), "x - y - z"},
        {bin(POWER, bin(POWER, X(), Y()), Z()), "x ** y ** z"},
        {bin(POWER, X(), bin(POWER, Y(), Z())), "x ** (y ** z)"},
        {bin(AND, bin(OR, C(), C()), un(NOT, C())), "(c || c) && !c"},
        {bin(OR, bin(AND, C(), C()), bin(EQ, X(), Y())), "c && c || x == y"},
        {un(NOT, un(NOT, C())), "!(!c)"},
        {un(NOT, bin(LT, X(), Y())), "!(x < y)"},
        {un(UNARY_MINUS, un(UNARY_MINUS, X())), "-(-x)"},
        {un(UNARY_MINUS, bin(PLUS, X(), Y())), "-(x + y)"},
        {bin(BIT_OR, bin(BIT_XOR, X(), Y()), bin(BIT_AND, Y(), Z())), "x ^ y | y & z"},
        {bin(BIT_AND, bin(BIT_OR, X(), Y()), Z()), "(x | y) & z"},
        {bin(BIT_LSHIFT, bin(PLUS, X(), num(1)), bin(BIT_RSHIFT, Y(), num(2))), "x + 1 << (y >> 2)"},
        {bin(MIN, X(), bin(MAX, Y(), Z())), "x <? (y >? z)"},
        {bin(FRACTION, X(), Y()), "x : y"},
        {bin(DIV, X(), bin(MOD, Y(), Z())), "x / (y % z)"},
        {bin(LE, X(), Y()), "x <= y"},
        {bin(GE, X(), Y()), "x >= y"},
        {bin(GT, X(), Y()), "x > y"},
        {bin(NEQ, bin(LT, X(), Y()), C()), "x < y != c"},
        {bin(XOR, C(), bin(AND, C(), C())), "(c) xor (c && c)"},
        {un(RATE, X()), "x'"},
        {bin(EQ, un(RATE, t.empty() ? X() : id(t)), num(2)), "t' == 2"},
        {tern(INLINE_IF, C(), X(), Y()), "c ? x : y"},
        {tern(INLINE_IF, C(), tern(INLINE_IF, C(), X(), Y()), Z()), "c ? (c ? x : y) : z"},
        {tern(INLINE_IF, bin(LT, X(), Y()), bin(PLUS, X(), num(1)), Y()), "x < y ? x + 1 : y"},
        {bin(COMMA, bin(ASSIGN, X(), num(1)), bin(ASSIGN, Y(), num(2))), "x = 1, y = 2"},
        {bin(ASSIGN, X(), bin(ASSIGN, Y(), num(0))), "x = (y = 0)"},
        {bin(ASS_PLUS, X(), bin(MULT, Y(), num(2))), "x += y * 2"},
        {bin(ASS_DIV, X(), Y()), "x /= y"},
        {bin(ASS_MOD, X(), Y()), "x %= y"},
        {bin(ASS_MULT, X(), Y()), "x *= y"},
        {bin(ASS_AND, X(), Y()), "x &= y"},
        {bin(ASS_OR, X(), Y()), "x |= y"},
        {bin(ASS_XOR, X(), Y()), "x ^= y"},
        {bin(ASS_LSHIFT, X(), Y()), "x <<= y"},
        {bin(ASS_RSHIFT, X(), Y()), "x >>= y"},
        {bin(ASS_MINUS, X(), Y()), "x -= y"},
    });
}

// Sync directions 0, 1 and 2 print as ?, ! and nothing. Member access looks the index up in the
// operand's type: index 1 of s gives s.hi, an index without a field prints as the number, and an
// operand that has no fields prints nothing at all. Built-in functions separate arguments with a
// bare comma, while user calls and lists add a space.
TEST_F(Text, TermsAndCalls)
{
    const auto element = expression_t::create_binary(ARRAY, id(a), bin(PLUS, X(), num(1)));
    expect_texts({
        {element, "a[x + 1]"},
        {un(POST_INCREMENT, element), "(a[x + 1])++"},
        {un(POST_DECREMENT, X()), "x--"},
        {un(PRE_INCREMENT, X()), "++x"},
        {un(PRE_DECREMENT, element), "--a[x + 1]"},
        {un(POST_INCREMENT, un(POST_INCREMENT, X())), "(x++)++"},
        {bin(POW, X(), real(2.5)), "pow(x,2.5)"},
        {un(SQRT, bin(PLUS, X(), Y())), "sqrt(x + y)"},
        {tern(FMA, X(), Y(), Z()), "fma(x,y,z)"},
        {tern(RANDOM_TRI, num(0), num(1), num(2)), "random_tri(0,1,2)"},
        {un(ISUNORDERED, real(1.0)), "isunordered(1)"},
        {un(ABS, un(UNARY_MINUS, X())), "abs(-x)"},
        {nary(FUNCALL, {id(f), X(), bin(PLUS, Y(), num(1))}), "f(x, y + 1)"},
        {nary(FUNCALL, {id(f)}), "f()"},
        {nary(FUNCALL_EXT, {id(f), X()}), "f(x)"},
        {nary(LIST, {num(1), num(2), num(3)}), "1, 2, 3"},
        {nary(LIST, {}), ""},
        {expression_t::create_sync(id(ch), 0), "ch?"},
        {expression_t::create_sync(id(ch), 1), "ch!"},
        {expression_t::create_sync(id(ch), 2), "ch"},
        {expression_t::create_dot(id(s), 1), "s.hi"},
        {expression_t::create_dot(id(s), 0x7fffffff), "s.location"},
        {expression_t::create_dot(X(), 0), ""},
        {expression_t::create_dot(id(s), 7), "s.7"},
        {expression_t::create_deadlock(), "deadlock"},
        {bin(AND, un(NOT, expression_t::create_deadlock()), C()), "!deadlock && c"},
        {num(-7), "-7"},
        {boolean(true), "true"},
        {boolean(false), "false"},
        {expression_t::create_value(12), "12"},
        {real(0.1), "0.1"},
        {real(1.0 / 3.0), "0.333333"},
        {str(2), "plain"},
        {expression_t(TYPEDEF, {}), "typedef"},
        {expression_t(INT, {}), ""},
        {expression_t(SMC_RESERVED, {}), ""},
        {bin(FREEZE, id(t), bin(LT, id(t), num(3))), "t @ t < 3"},
    });
}

TEST_F(Text, Quantifiers)
{
    // The bound variable lives in a child frame, so the fixture's own frame is not altered.
    auto scope = frame_t::create(frame);
    const symbol_t k = scope.add_symbol("k", ranged(0, 4));
    // The type of the bound variable is printed in its full internal form, with the bounds 0 and 4
    // as quoted text. Used as an operand, the whole quantifier goes into parentheses.
    expect_texts({
        {bin(FORALL, id(k), bin(LT, id(k), X())), "forall(k:(range (int) \"0\" \"4\")) k < x"},
        {bin(EXISTS, id(k), C()), "exists(k:(range (int) \"0\" \"4\")) c"},
        {bin(SUM, id(k), id(k)), "sum(k:(range (int) \"0\" \"4\")) k"},
        {bin(AND, C(), bin(FORALL, id(k), C())), "c && (forall(k:(range (int) \"0\" \"4\")) c)"},
    });
}

TEST_F(Text, OldSyntaxAssignment)
{
    const auto assign = bin(ASSIGN, X(), num(0));
    EXPECT_EQ(assign.str(), "x = 0");
    EXPECT_EQ(assign.str(true), "x := 0");
    const auto nested = tern(INLINE_IF, C(), bin(ASSIGN, X(), num(1)), bin(ASSIGN, Y(), num(2)));
    EXPECT_EQ(nested.str(), "c ? (x = 1) : (y = 2)");
    // The flag reaches nested assignments too. It affects only plain assignment, so the compound
    // form on the next line keeps its spelling.
    EXPECT_EQ(nested.str(true), "c ? (x := 1) : (y := 2)");
    EXPECT_EQ(bin(ASS_PLUS, X(), num(1)).str(true), "x += 1");
    std::ostringstream os;
    assign.print(os, true);
    EXPECT_EQ(os.str(), "x := 0");
}

// The text does not always identify the tree: A_BUCHI over c and phi prints the same as AG over a
// conjunction with AF. Operand order may also differ from print order. SIMULATE_REACH ends with
// the condition and then the count, but prints the count first, giving ": 2 : c".
TEST_F(Text, QueryForms)
{
    // The operand describing the bound selects its prefix: constant 0 prints #<= and constant 1
    // prints <=. Another expression is printed itself, as in t<=30.
    const auto steps = num(0);
    const auto time = num(1);
    const auto phi = bin(GT, X(), num(2));
    // Probability estimates hold the runs, the bound's kind, the bound, and then two formulas. For
    // {200, 1, 100, phi, true} this gives Pr[<=100; 200](<> x > 2); with -1 runs the part after
    // the semicolon vanishes. Only a final constant true selects the short <> form, so false still
    // prints as c U false. In PROBA_EXPECTED the fourth operand chooses max for 1 and min for 0.
    // SAVE_STRATEGY quotes and escapes its first string but writes the second as it is.
    expect_texts({
        {un(EF, phi), "E<> x > 2"},
        {un(EG, C()), "E[] c"},
        {un(AF, C()), "A<> c"},
        {un(AG, un(NOT, expression_t::create_deadlock())), "A[] !deadlock"},
        {bin(LEADS_TO, C(), phi), "c --> x > 2"},
        {bin(A_UNTIL, C(), phi), "A[c U x > 2] "},
        {bin(A_WEAK_UNTIL, C(), phi), "A[c W x > 2] "},
        {bin(A_BUCHI, C(), phi), "A[] (c && A<> x > 2)"},
        {bin(A_BUCHI, bin(OR, C(), C()), phi), "A[] ((c || c) && A<> x > 2)"},
        {un(AG, bin(AND, C(), un(AF, phi))), "A[] (c && A<> x > 2)"},
        // The number of runs shows when one was given (-1 stands for none).
        {nary(PROBA_ESTIMATE_DIAMOND, {num(-1), steps, num(100), phi, boolean(true)}), "Pr[#<=100](<> x > 2)"},
        {nary(PROBA_ESTIMATE_DIAMOND, {num(200), time, num(100), phi, boolean(true)}), "Pr[<=100; 200](<> x > 2)"},
        {nary(PROBA_ESTIMATE_DIAMOND, {num(-1), time, num(10), C(), phi}), "Pr[<=10](c U x > 2)"},
        {nary(PROBA_ESTIMATE_DIAMOND, {num(-1), time, num(10), C(), boolean(false)}), "Pr[<=10](c U false)"},
        {nary(PROBA_ESTIMATE_BOX, {num(-1), id(t), num(30), C(), boolean(true)}), "Pr[t<=30]([] c)"},
        {nary(PROBA_HYPOTHESIS_BOX, {num(-1), time, num(10), C(), real(0.25)}), "Pr[<=10]([] c) >= 0.25"},
        {nary(PROBA_HYPOTHESIS_DIAMOND, {num(30), time, num(10), C(), real(0.5)}), "Pr[<=10; 30](<> c) >= 0.5"},
        {nary(PROBA_COMPARE, {time, num(10), num(BOX), C(), steps, num(20), num(DIAMOND), phi}),
         "Pr[<=10] ([] c) >= Pr[#<=20] (<> x > 2)"},
        {nary(PROBA_EXPECTED, {num(50), time, num(10), num(1), X()}), "E[<=10; 50] (max: x)"},
        {nary(PROBA_EXPECTED, {num(-1), steps, num(10), num(0), X()}), "E[#<=10] (min: x)"},
        {nary(SIMULATE, {num(3), time, num(10), X(), Y()}), "simulate[<=10; 3] {x, y}"},
        {nary(SIMULATE_REACH, {num(3), time, num(10), X(), Y(), C(), num(2)}), "simulate[<=10; 3] {x, y} : 2 : c"},
        {expression_t(BOX, {}), "[]"},
        {expression_t(DIAMOND, {}), "<>"},
        {un(CONTROL, un(AF, C())), "control: A<> c"},
        {bin(PO_CONTROL, nary(LIST, {X(), Y()}), un(AG, C())), "{ x, y} control: A[] c"},
        {un(EF_CONTROL, C()), "E<> control: c"},
        {tern(CONTROL_T2, X(), Y(), C()), "control_t*(x,y): c"},
        {bin(CONTROL_T1, X(), C()), "control_t*(x): c"},
        {un(CONTROL_T0, C()), "control_t*: c"},
        {tern(CONTROL_BOUNDED, time, num(100), un(AF, C())), "control[<=100]: A<> c"},
        {nary(MIN_EXP, {time, num(100), C(), X(), num(0), nary(LIST, {X()}), nary(LIST, {Y(), Z()})}),
         "minE(x)[<=100] {x} -> {y, z} : <> c"},
        {nary(MAX_EXP, {steps, num(5), C(), X(), num(0), boolean(true), boolean(true)}), "maxE(x)[#<=5] : <> c"},
        {nary(MAX_EXP, {time, num(5), C(), X(), num(0), nary(LIST, {X()}), boolean(true)}),
         "maxE(x)[<=5] {x} -> {} : <> c"},
        {bin(SAVE_STRATEGY, str(0), str(1)), "saveStrategy(\"file \\\"a\\\\b\\\".json\", name)"},
        {bin(SUP, C(), nary(LIST, {X(), Y()})), "sup{c}: x, y"},
        {bin(INF, C(), X()), "inf{c}: x"},
        {bin(BOUNDS, C(), X()), "bounds{c}: x"},
        {un(SCENARIO, X()), ""},
    });
}

TEST_F(Text, LoadStrategyFeatures)
{
    auto obs = nary(LIST, {X()});
    auto learn = nary(LIST, {Y()});
    // The feature lists are given the LIST type explicitly. When both operands are the constant
    // true instead, the whole {..} -> {..} part is left out.
    obs.set_type(prim(LIST));
    learn.set_type(prim(LIST));
    expect_texts({
        {tern(LOAD_STRATEGY, str(2), obs, learn), "loadStrategy{x} -> {y}(\"plain\")"},
        {tern(LOAD_STRATEGY, str(2), boolean(true), boolean(true)), "loadStrategy(\"plain\")"},
    });
}

TEST_F(Text, MitlAndDynamicForms)
{
    const auto atom_c = un(MITL_ATOM, C());
    const auto atom_x = un(MITL_ATOM, bin(LT, X(), num(3)));
    const auto until = nary(MITL_UNTIL, {atom_c, num(0), num(10), atom_x});
    const auto release = nary(MITL_RELEASE, {atom_c, num(0), num(10), atom_x});
    auto scope = frame_t::create(frame);
    const symbol_t p = scope.add_symbol("p", prim(PROCESS_VAR));
    // Bounded until takes its left formula, the two interval ends and its right formula, hence
    // cU[0;10]x < 3. DYNAMIC_DOT prints its second operand first, so (x, p) becomes p.x. SPAWN and
    // EXIT print just the keyword, and the operands of SPAWN do not appear.
    expect_texts({
        {un(MITL_FORMULA, until), "MITL: cU[0;10]x < 3"},
        {release, "cR[0;10]x < 3"},
        {bin(MITL_CONJ, atom_c, atom_x), "c/\\x < 3"},
        {bin(MITL_DISJ, atom_c, atom_x), "c\\/x < 3"},
        {un(MITL_NEXT, atom_c), "X(c)"},
        {tern(MITL_EXISTS_DYNAMIC, id(p), id(f), atom_c), "exists(p : f )( c)"},
        {tern(MITL_FORALL_DYNAMIC, id(p), id(f), atom_c), "forall(p : f )( c)"},
        {tern(EXISTS_DYNAMIC, id(p), id(f), C()), "exists(p : f )( c)"},
        {tern(FORALL_DYNAMIC, id(p), id(f), C()), "forall(p : f )( c)"},
        {tern(SUM_DYNAMIC, id(p), id(f), X()), "sum(p : f )( x)"},
        {tern(FOREACH_DYNAMIC, id(p), id(f), bin(ASSIGN, X(), num(0))), "foreach (p : f )( x = 0)"},
        {nary(SPAWN, {id(f), num(1)}), "SPAWN"},
        {expression_t::create_exit(), "EXIT"},
        {un(NUMOF, id(f)), "numof(f)"},
        {bin(DYNAMIC_DOT, X(), id(p)), "p.x"},
        {expression_t(PROCESS_VAR, {}), ""},
        {bin(AND, C(), un(NUMOF, id(f))), "c && (numof(f))"},
    });
    // The two trees share all their operands, so the operator letter alone must tell them apart.
    EXPECT_NE(until.str(), release.str());
}

TEST_F(Text, AtlAgentsAndStreamState)
{
    const auto formula = nary(ATL_DUAL_EVENTUALLY, {num(1), num(2), C()});
    std::ostringstream os;
    // Agents are printed in zero-padded hexadecimal, which changes the fill and base of the
    // stream. The number 255 must still come out in decimal afterwards, and the 7 must be padded
    // with the caller's asterisks, so print() has to restore both.
    os << std::setfill('*');
    formula.print(os);
    os << ' ' << 255 << ' ' << std::setw(4) << 7;
    EXPECT_EQ(os.str(), "[[#000001, #000002]] <> c 255 ***7");

    // Leading operands are agents, shown as six hexadecimal digits: 10 becomes #00000a and 255
    // becomes #0000ff. UNTIL keeps the last two operands as formulas, the others just the last.
    // Without agents the brackets stay empty.
    expect_texts({
        {nary(ATL_UNTIL, {num(10), C(), bin(GT, X(), num(1))}), "<<#00000a>> [c U x > 1] "},
        {nary(ATL_DUAL_UNTIL, {num(255), num(1), C(), C()}), "[[#0000ff, #000001]] [c U c] "},
        {nary(ATL_EVENTUALLY, {C()}), "<<>> <> c"},
        {nary(ATL_ALWAYS, {num(3), C()}), "<<#000003>> [] c"},
        {nary(ATL_DUAL_ALWAYS, {num(3), C()}), "[[#000003]] [] c"},
        {nary(ATL_NEXT, {num(3), C()}), "<<#000003>> X c"},
        {nary(ATL_DUAL_NEXT, {num(3), C()}), "[[#000003]] X c"},
    });
}

TEST_F(Text, NumbersFollowTheStreamOnlyInPrint)
{
    const auto e = bin(PLUS, X(), real(0.1));
    EXPECT_EQ(e.str(), "x + 0.1");
    std::ostringstream sci;
    sci << std::scientific << std::setprecision(18);
    // print() formats numbers with the stream's own settings, so 18 digits expose the double
    // nearest to 0.1.
    e.print(sci);
    EXPECT_EQ(sci.str(), "x + 1.000000000000000056e-01");
    std::ostringstream through;
    through << std::scientific << std::setprecision(18) << e;
    // The stream operator gives the same text as str() and ignores the precision and notation set
    // on the stream.
    EXPECT_EQ(through.str(), "x + 0.1");
}

// Missing operands contribute no text, but the fixed parts of a form, such as operators, brackets
// and separators, are still written. An empty conditional therefore prints as " ?  : ", and
// printing needs no check for children beforehand.
TEST_F(Text, MissingChildrenPrintNothing)
{
    expect_texts({
        {expression_t{}, ""},
        {expression_t(PLUS, {}), " + "},
        {bin(PLUS, expression_t{}, X()), " + x"},
        {expression_t(INLINE_IF, {}), " ?  : "},
        {expression_t(IDENTIFIER, {}), ""},
        {expression_t(FORALL, {}), "forall() "},
        {expression_t(SIMULATE_REACH, {}), "simulate[<=] {} :  : "},
        {expression_t(ATL_UNTIL, {}), "<<>> [ U ] "},
        {expression_t(MITL_RELEASE, {}), "R[;]"},
    });
}

TEST_F(Text, LoosestOperandsAreParenthesised)
{
    // The freeze operator and the dynamic MITL quantifiers have no precedence
    // of their own; as operands they print in parentheses instead of failing.
    const auto freeze = bin(FREEZE, id(t), C());
    auto scope = frame_t::create(frame);
    const symbol_t p = scope.add_symbol("p", prim(PROCESS_VAR));
    const auto atom_c = un(MITL_ATOM, C());
    // Parentheses appear on either side of an operator, but not at the top level, where there is
    // no parent to compare with.
    expect_texts({
        {freeze, "t @ c"},
        {bin(AND, C(), freeze), "c && (t @ c)"},
        {un(NOT, freeze), "!(t @ c)"},
        {bin(ASSIGN, X(), bin(FREEZE, X(), X())), "x = (x @ x)"},
        {un(NOT, tern(MITL_EXISTS_DYNAMIC, id(p), id(f), atom_c)), "!(exists(p : f )( c))"},
        {bin(OR, tern(MITL_FORALL_DYNAMIC, id(p), id(f), atom_c), C()), "(forall(p : f )( c)) || c"},
    });
}

TEST_F(Text, Failures)
{
    // An operand whose kind has no precedence cannot be placed.
    EXPECT_THROW(bin(AND, C(), expression_t(INT, {})).str(), std::logic_error);
    // Printed alone, this kind gives an empty string; it fails only as an operand, where a
    // precedence is needed.
    EXPECT_THROW(bin(AND, C(), expression_t(SMC_RESERVED, {})).str(), std::logic_error);
    // A value of the wrong alternative.
    auto weird = real(1.0);
    // The printer picks the getter by type, so an INT type over a stored double makes the variant
    // access throw.
    weird.set_type(prim(INT));
    EXPECT_THROW(weird.str(), std::bad_variant_access);
    // The probability in the last place must be stored as a double; the integer constant 1 is not
    // converted.
    EXPECT_THROW(nary(PROBA_HYPOTHESIS_BOX, {num(1), num(1), num(1), C(), num(1)}).str(), std::bad_variant_access);
    EXPECT_THROW(bin(SAVE_STRATEGY, num(1), num(2)).str(), std::bad_variant_access);
    // Text written before the failure stays in the stream.
    std::ostringstream os;
    EXPECT_THROW(bin(AND, C(), expression_t(INT, {})).print(os), std::logic_error);
    // The left operand and the operator are written before the right operand's precedence is
    // looked up. Callers that need all or nothing should print into a temporary stream.
    EXPECT_EQ(os.str(), "c && ");
}
