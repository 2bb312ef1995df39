/*
 * Runs query texts through the parser and compares the result code and the trace of callbacks with
 * stored ones. As with expressions, operands are reported before the call that uses them, and a
 * finished query is closed by property(). Optional parts that are left out are often filled with a
 * default operand, so that the closing call finds its operands in fixed places. The tests go from
 * symbolic queries through strategies and statistical queries to syntax errors.
 */
#include "parse_helpers.h"

namespace {

using namespace zorvel_test;

// A path quantifier is reported as a unary operator after its formula: E<> gives EF, A[] gives AG,
// E[] gives EG and A<> gives AF. Leads-to and the until forms are binary and take both sides.
TEST(GrammarQueries, SymbolicQueries)
{
    // A newline separates queries, and blank lines add nothing: empty input succeeds with an empty
    // trace. The nested rows show that a quantifier may appear inside another formula, where it
    // closes before the surrounding AND.
    expectGoldenQueries({
        {"E<> p\nA[] q", 0,
         "expr_identifier(\"p\"); expr_unary(EF); property(); expr_identifier(\"q\"); expr_unary(AG); property()"},
        {"E[] p\nA<> q\n", 0,
         "expr_identifier(\"p\"); expr_unary(EG); property(); expr_identifier(\"q\"); expr_unary(AF); property()"},
        {"A[] (p and A<> q)", 0,
         "expr_identifier(\"p\"); expr_identifier(\"q\"); expr_unary(AF); expr_binary(AND); expr_unary(AG); property()"},
        {"A[] (p && A<> q)", 0,
         "expr_identifier(\"p\"); expr_identifier(\"q\"); expr_unary(AF); expr_binary(AND); expr_unary(AG); property()"},
        {"A[] (p && q)", 0,
         "expr_identifier(\"p\"); expr_identifier(\"q\"); expr_binary(AND); expr_unary(AG); property()"},
        {"p --> q", 0, "expr_identifier(\"p\"); expr_identifier(\"q\"); expr_binary(LEADS_TO); property()"},
        {"A[p U q]", 0, "expr_identifier(\"p\"); expr_identifier(\"q\"); expr_binary(A_UNTIL); property()"},
        {"A[p W q]", 0, "expr_identifier(\"p\"); expr_identifier(\"q\"); expr_binary(A_WEAK_UNTIL); property()"},
        {"E<> deadlock", 0, "expr_deadlock(); expr_unary(EF); property()"},
        {"A[] not deadlock", 0, "expr_deadlock(); expr_unary(NOT); expr_unary(AG); property()"},
        {"x > 1", 0, "expr_identifier(\"x\"); expr_nat(1); expr_binary(GT); property()"},
        {"", 0, ""},
        {"\n\n  \n", 0, ""},
        {"E<> p\n\nA[] q", 0,
         "expr_identifier(\"p\"); expr_unary(EF); property(); expr_identifier(\"q\"); expr_unary(AG); property()"},
        // The query words "sup" and "inf" serve as names where no sup or inf query can start.
        {"E<> sup > inf", 0,
         "expr_identifier(\"sup\"); expr_identifier(\"inf\"); expr_binary(GT); expr_unary(EF); property()"},
    });
}

// These queries reduce to a binary call on a condition and a list. Without braces the condition is
// expr_true(), and a lone expression is still wrapped as a list of 1, so the shape stays the same.
TEST(GrammarQueries, SupInfAndBounds)
{
    expectGoldenQueries({
        {"sup: x, y", 0,
         "expr_true(); expr_identifier(\"x\"); expr_identifier(\"y\"); expr_nary(LIST, 2); expr_binary(SUP); "
         "property()"},
        {"inf{c}: x", 0,
         "expr_identifier(\"c\"); expr_identifier(\"x\"); expr_nary(LIST, 1); expr_binary(INF); property()"},
        {"bounds: x under S", 0,
         "expr_true(); expr_identifier(\"x\"); subjection(\"S\"); expr_nary(LIST, 1); expr_binary(BOUNDS); "
         "property()"},
    });
}

// The goal is reported first and the control operator wraps it. A named strategy is declared after
// property(), so the name attaches to the query just completed.
TEST(GrammarQueries, GamesAndStrategies)
{
    // The number of arguments to control_t* picks the kind: two give CONTROL_T2 with three
    // operands, one gives CONTROL_T1 with two, and none gives CONTROL_T0 with one. For
    // loadStrategy and maxPr, the two missing feature lists become two expr_true() calls. The
    // place of subjection() varies: inside a control query it precedes CONTROL, while in "A[] safe
    // under S" it follows AG.
    expectGoldenQueries({
        {"control: A<> g", 0, "expr_identifier(\"g\"); expr_unary(AF); expr_unary(CONTROL); property()"},
        {"strategy S = control: A<> goal under T", 0,
         "expr_identifier(\"goal\"); expr_unary(AF); subjection(\"T\"); expr_unary(CONTROL); property(); "
         "strategy_declaration(\"S\")"},
        {"E<> control: A[] s", 0, "expr_identifier(\"s\"); expr_unary(AG); expr_unary(EF_CONTROL); property()"},
        {"{o1, o2} control: A<> g", 0,
         "expr_identifier(\"o1\"); expr_identifier(\"o2\"); expr_nary(LIST, 2); expr_identifier(\"g\"); "
         "expr_unary(AF); expr_binary(PO_CONTROL); property()"},
        {"control_t*(a, b): A<> g", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_identifier(\"g\"); expr_unary(AF); "
         "expr_ternary(CONTROL_T2, false); property()"},
        {"control_t*(a): A[p U q]", 0,
         "expr_identifier(\"a\"); expr_identifier(\"p\"); expr_identifier(\"q\"); expr_binary(A_UNTIL); "
         "expr_binary(CONTROL_T1); property()"},
        {"control_t*: A<> g", 0, "expr_identifier(\"g\"); expr_unary(AF); expr_unary(CONTROL_T0); property()"},
        {"A[] safe under S", 0, "expr_identifier(\"safe\"); expr_unary(AG); subjection(\"S\"); property()"},
        {"saveStrategy(\"f.json\", S)", 0,
         "expr_string(\"\"f.json\"\"); subjection(\"S\"); expr_save_strategy(\"S\"); property()"},
        {"strategy T = loadStrategy {i} -> {d} (\"f.json\")", 0,
         "expr_identifier(\"i\"); expr_nary(LIST, 1); expr_identifier(\"d\"); expr_nary(LIST, 1); "
         "expr_string(\"\"f.json\"\"); expr_load_strategy(); property(); strategy_declaration(\"T\")"},
        {"loadStrategy (\"f\")", 0, "expr_true(); expr_true(); expr_string(\"\"f\"\"); expr_load_strategy(); property()"},
        {"minE(c) [<=100] {i} -> {d} : <> g", 0,
         "expr_identifier(\"c\"); expr_nat(1); expr_nat(100); expr_identifier(\"i\"); expr_nary(LIST, 1); "
         "expr_identifier(\"d\"); expr_nary(LIST, 1); expr_identifier(\"g\"); expr_optimize_exp(MIN_EXP, 1, DIAMOND); "
         "property()"},
        {"maxPr [<=100] : [] g under S imitate T", 0,
         "expr_nat(1); expr_nat(100); expr_true(); expr_true(); expr_identifier(\"g\"); subjection(\"S\"); "
         "imitation(\"T\"); expr_optimize_exp(MAX_EXP, 0, BOX); property()"},
        {"<<a>> <> p", 0, "expr_string(\"a\"); expr_identifier(\"p\"); expr_atl(1, ATL_EVENTUALLY); property()"},
        {"<<>> [] p", 0, "expr_identifier(\"p\"); expr_atl(0, ATL_ALWAYS); property()"},
        {"sat: Chart", 0, "scenario(\"Chart\"); expr_scenario(\"Chart\"); property()"},
    });
}

// A run bound is reported as its kind, its limit and the number of runs. The kind is 1 for "<=", 0
// for "#<=" or the expression in "x<=10", and the run count is -1 when omitted. "Pr[#<=10; 100]"
// therefore starts with 0, 10, 100.
TEST(GrammarQueries, StatisticalQueries)
{
    // A plain "<> p" is padded with expr_true() to match "p U q", which also reports DIAMOND.
    // Comparing with a number or another Pr drops that padding. The arguments of expr_simulate are
    // the number of listed expressions, whether a condition follows, and the count between the
    // colons: "{x} : 3 : c" gives 1, true, 3, and c is not counted as listed.
    expectGoldenQueries({
        {"Pr[<=10](<> p)", 0,
         "expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier(\"p\"); expr_true(); "
         "expr_proba_quantitative(DIAMOND); property()"},
        {"Pr[#<=10; 100](<> p)", 0,
         "expr_nat(0); expr_nat(10); expr_nat(100); expr_identifier(\"p\"); expr_true(); "
         "expr_proba_quantitative(DIAMOND); property()"},
        {"Pr[x<=10]([] p)", 0,
         "expr_identifier(\"x\"); expr_nat(10); expr_nat(-1); expr_identifier(\"p\"); expr_true(); "
         "expr_proba_quantitative(BOX); property()"},
        {"Pr[<=10](p U q)", 0,
         "expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier(\"p\"); expr_identifier(\"q\"); "
         "expr_proba_quantitative(DIAMOND); property()"},
        {"Pr[<=10](<> p) >= 0.5", 0,
         "expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier(\"p\"); "
         "expr_proba_qualitative(DIAMOND, GE, 0.5); property()"},
        {"Pr[<=10]([] p) <= 0.1", 0,
         "expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier(\"p\"); expr_proba_qualitative(BOX, LE, 0.1); "
         "property()"},
        {"Pr[<=10](<> p) >= Pr[<=20](<> q)", 0,
         "expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier(\"p\"); expr_nat(1); expr_nat(20); "
         "expr_nat(-1); expr_identifier(\"q\"); expr_proba_compare(DIAMOND, DIAMOND); property()"},
        {"Pr[<=10](<> p) under S >= Pr[<=20]([] q)", 0,
         "expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier(\"p\"); subjection(\"S\"); expr_nat(1); "
         "expr_nat(20); expr_nat(-1); expr_identifier(\"q\"); expr_proba_compare(DIAMOND, BOX); property()"},
        {"E[<=10; 50](max: x)", 0,
         "expr_nat(1); expr_nat(10); expr_nat(50); expr_identifier(\"x\"); expr_proba_expected(\"max\"); property()"},
        {"simulate[<=10]{x, y}", 0,
         "expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier(\"x\"); expr_identifier(\"y\"); "
         "expr_simulate(2, false, 0); property()"},
        {"simulate[<=10]{x} : c", 0,
         "expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier(\"x\"); expr_identifier(\"c\"); "
         "expr_simulate(1, true, 0); property()"},
        {"simulate[<=10; 5]{x} : 3 : c", 0,
         "expr_nat(1); expr_nat(10); expr_nat(5); expr_identifier(\"x\"); expr_identifier(\"c\"); "
         "expr_simulate(1, true, 3); property()"},
        {"Pr (p U[0,10] q)", 0,
         "expr_identifier(\"p\"); expr_identifier(\"q\"); expr_MITL_until(0, 10); expr_MITL_formula(); property()"},
        {"Pr (<>[0,5] p)", 0, "expr_identifier(\"p\"); expr_MITL_diamond(0, 5); expr_MITL_formula(); property()"},
    });
}

// A result of -1 does not mean that nothing was delivered: in "E<> x y" the first property()
// arrives before the error at y, and the query on the next line is not reached.
TEST(GrammarQueries, SyntaxErrors)
{
    // A probability threshold must be a floating literal, so 1 is refused where 0.5 is accepted.
    // In a query "E[" opens an expected-value bound, so the ']' after 3 is an error, although
    // expression mode reads the same text as a subscript. The bad MITL bound sits inside
    // parentheses, so it recovers with expr_false() and the query still completes with 0.
    expectGoldenQueries({
        {"Pr[<=10](<> p) >= 1", -1,
         "expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier(\"p\"); "
         "error(\"$syntax_error: $unexpected T_NAT, $expecting T_FLOATING\")"},
        {"(p U[0,x] q)", 0,
         "expr_identifier(\"p\"); error(\"$syntax_error: $unexpected T_ID, $expecting T_NAT\"); expr_false(); "
         "property()"},
        {"E[3] > 0", -1, "expr_nat(3); error(\"$syntax_error: $unexpected ']'\")"},
        {"E<> x y\nA[] z", -1,
         "expr_identifier(\"x\"); expr_unary(EF); property(); "
         "error(\"$syntax_error: $unexpected T_ID, $expecting end of file\")"},
        {"Pmax p", -1,
         "expr_identifier(\"Pmax\"); property(); error(\"$syntax_error: $unexpected T_ID, $expecting end of file\")"},
        {"A[]+ p", -1, "error(\"$syntax_error: $unexpected T_AG_PLUS, $expecting end of file\")"},
        {"p /\\ q", -1,
         "expr_identifier(\"p\"); property(); error(\"$syntax_error: $unexpected T_MITL_AND, $expecting end of file\")"},
    });
}

}  // namespace
