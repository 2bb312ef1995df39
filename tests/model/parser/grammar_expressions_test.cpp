/*
 * Feeds short expression texts to the parser and compares the callbacks it makes, written out as
 * one string, with a stored trace. A table row holds the input, the expected result code and the
 * expected trace. Traces read like postfix notation: operands come first and the operator that
 * consumes them follows, so grouping shows in the order of calls although parentheses leave no
 * call of their own. Tables go through expectGolden with a start mode and a syntax flag, or
 * through expectGoldenQueries for forms tested as queries. The rows depend on exact spelling, so a
 * renamed callback or reworded message changes the stored strings too.
 */
#include "parse_helpers.h"

namespace {

using namespace zorvel_test;
using QUILL::MODE_EXPRESSION;
using QUILL::MODE_EXPRESSION_LIST;

// Covers the smallest operands and the built-in calls. A built-in reports its arguments and then
// one call whose number matches the argument count, with no expr_call_begin or expr_call_end
// around them. A string literal keeps its own quotes, which is why two pairs appear in the trace.
TEST(GrammarExpressions, LiteralsNamesAndPrimaryForms)
{
    // The minus and 2147483648 form one literal, because the positive value does not fit a signed
    // 32-bit integer. In "x - -2147483648" the first minus is therefore the binary operator and
    // the second belongs to the number. The row of single capitals keeps letters that also act as
    // query or temporal operators usable as plain names.
    expectGolden(MODE_EXPRESSION, true, {
        {"true", 0, "expr_true()"},
        {"false", 0, "expr_false()"},
        {"42", 0, "expr_nat(42)"},
        {"2.5", 0, "expr_double(2.5)"},
        {"\"txt\"", 0, "expr_string(\"\"txt\"\")"},
        {"-2147483648", 0, "expr_nat(-2147483648)"},
        {"x - -2147483648", 0, "expr_identifier(\"x\"); expr_nat(-2147483648); expr_binary(MINUS)"},
        {"(x)", 0, "expr_identifier(\"x\")"},
        {"A + E + U + W + R + X", 0,
         "expr_identifier(\"A\"); expr_identifier(\"E\"); expr_binary(PLUS); expr_identifier(\"U\"); expr_binary(PLUS); "
         "expr_identifier(\"W\"); expr_binary(PLUS); expr_identifier(\"R\"); expr_binary(PLUS); expr_identifier(\"X\"); "
         "expr_binary(PLUS)"},
        {"abs(x)", 0, "expr_identifier(\"x\"); expr_builtin_function1(ABS)"},
        {"pow(2, 3)", 0, "expr_nat(2); expr_nat(3); expr_builtin_function2(POW)"},
        {"fma(1, 2, 3)", 0, "expr_nat(1); expr_nat(2); expr_nat(3); expr_builtin_function3(FMA)"},
        // Outside queries "A[" and "E[" are subscripts.
        {"E[3] + A[2]", 0,
         "expr_identifier(\"E\"); expr_nat(3); expr_array(); expr_identifier(\"A\"); expr_nat(2); expr_array(); "
         "expr_binary(PLUS)"},
        {"random_tri(1, 2, 3) + random_poisson(1)", 0,
         "expr_nat(1); expr_nat(2); expr_nat(3); expr_builtin_function3(RANDOM_TRI); expr_nat(1); "
         "expr_builtin_function1(RANDOM_POISSON); expr_binary(PLUS)"},
    });
}

// Pins binding strength and associativity through call order. For "a + b * c - d" the trace gives
// MULT, PLUS, MINUS, which means (a + (b * c)) - d. Assignment groups to the right, so "a = b = c"
// emits both ASSIGN calls after c, while "a ** b ** c" groups to the left: with 2, 3 and 2 it
// means 64, not 512.
TEST(GrammarExpressions, PrecedenceAndGrouping)
{
    // Some groupings are easy to break when precedence is edited. Unary minus binds tighter than
    // power, so "-a ** 2" squares the negated value. As in C, "a & b == c" compares first. The
    // operators <? and >? bind tighter than comparisons but looser than shifts. There is no
    // separate kind for imply: "a imply b" becomes NOT a OR b, and the NOT must come before the
    // right side is reported or it would apply to the wrong operand.
    expectGolden(MODE_EXPRESSION, true, {
        {"a ? b : c = d", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_identifier(\"c\"); expr_identifier(\"d\"); "
         "expr_assignment(ASSIGN); expr_inline_if()"},
        {"a = b ? c : d", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_identifier(\"c\"); expr_identifier(\"d\"); "
         "expr_inline_if(); expr_assignment(ASSIGN)"},
        {"a = b = c", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_identifier(\"c\"); expr_assignment(ASSIGN); "
         "expr_assignment(ASSIGN)"},
        {"a + b = c", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_binary(PLUS); expr_identifier(\"c\"); "
         "expr_assignment(ASSIGN)"},
        {"-a ** 2", 0, "expr_identifier(\"a\"); expr_unary(MINUS); expr_nat(2); expr_binary(POWER)"},
        {"a ** b ** c", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_binary(POWER); expr_identifier(\"c\"); "
         "expr_binary(POWER)"},
        {"a + b * c - d", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_identifier(\"c\"); expr_binary(MULT); "
         "expr_binary(PLUS); expr_identifier(\"d\"); expr_binary(MINUS)"},
        {"a & b == c", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_identifier(\"c\"); expr_binary(EQ); "
         "expr_binary(BIT_AND)"},
        {"a | b ^ c & d", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_identifier(\"c\"); expr_identifier(\"d\"); "
         "expr_binary(BIT_AND); expr_binary(BIT_XOR); expr_binary(BIT_OR)"},
        {"a << b <? c < d", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_binary(BIT_LSHIFT); expr_identifier(\"c\"); "
         "expr_binary(MIN); expr_identifier(\"d\"); expr_binary(LT)"},
        {"a >? b != c >= d", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_binary(MAX); expr_identifier(\"c\"); "
         "expr_identifier(\"d\"); expr_binary(GE); expr_binary(NEQ)"},
        {"a xor b or c and d", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_binary(XOR); expr_identifier(\"c\"); "
         "expr_identifier(\"d\"); expr_binary(AND); expr_binary(OR)"},
        {"a || b && c", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_identifier(\"c\"); expr_binary(AND); "
         "expr_binary(OR)"},
        {"a imply b && c", 0,
         "expr_identifier(\"a\"); expr_unary(NOT); expr_identifier(\"b\"); expr_identifier(\"c\"); "
         "expr_binary(AND); expr_binary(OR)"},
        {"a or b imply c", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_binary(OR); expr_unary(NOT); "
         "expr_identifier(\"c\"); expr_binary(OR)"},
        {"!a && not b", 0,
         "expr_identifier(\"a\"); expr_unary(NOT); expr_identifier(\"b\"); expr_unary(NOT); expr_binary(AND)"},
        {"+a / b % c", 0,
         "expr_identifier(\"a\"); expr_unary(PLUS); expr_identifier(\"b\"); expr_binary(DIV); "
         "expr_identifier(\"c\"); expr_binary(MOD)"},
        {"a >> b > c <= d", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_binary(BIT_RSHIFT); expr_identifier(\"c\"); "
         "expr_binary(GT); expr_identifier(\"d\"); expr_binary(LE)"},
    });
}

// Postfix forms apply before prefix ones: "++a--" reports the decrement first and "-a[1]" negates
// the element, not the array. A call is bracketed by expr_call_begin after the callee and
// expr_call_end with the argument count, which is 0 for "f()".
TEST(GrammarExpressions, PostfixAndPrefixForms)
{
    // The pair "p.location" and "p.location2" checks that the special member is matched as a whole
    // word; the longer name stays an ordinary expr_dot. The last row shows that := yields the same
    // ASSIGN kind as = and that mixed assignment operators still group to the right, so the inner
    // <<= is reported first.
    expectGolden(MODE_EXPRESSION, true, {
        {"f()", 0, "expr_identifier(\"f\"); expr_call_begin(); expr_call_end(0)"},
        {"f(1, 2)", 0, "expr_identifier(\"f\"); expr_call_begin(); expr_nat(1); expr_nat(2); expr_call_end(2)"},
        {"p.f(1)", 0, "expr_identifier(\"p\"); expr_dot(\"f\"); expr_call_begin(); expr_nat(1); expr_call_end(1)"},
        {"a[1][2]", 0, "expr_identifier(\"a\"); expr_nat(1); expr_array(); expr_nat(2); expr_array()"},
        {"p.location", 0, "expr_identifier(\"p\"); expr_location()"},
        {"p.location2", 0, "expr_identifier(\"p\"); expr_dot(\"location2\")"},
        {"x' == 2", 0, "expr_identifier(\"x\"); expr_unary(RATE); expr_nat(2); expr_binary(EQ)"},
        {"++a--", 0, "expr_identifier(\"a\"); expr_post_decrement(); expr_pre_increment()"},
        {"--a++", 0, "expr_identifier(\"a\"); expr_post_increment(); expr_pre_decrement()"},
        {"-a[1]", 0, "expr_identifier(\"a\"); expr_nat(1); expr_array(); expr_unary(MINUS)"},
        {"x += 1", 0, "expr_identifier(\"x\"); expr_nat(1); expr_assignment(ASS_PLUS)"},
        {"x := y <<= z", 0,
         "expr_identifier(\"x\"); expr_identifier(\"y\"); expr_identifier(\"z\"); expr_assignment(ASS_LSHIFT); "
         "expr_assignment(ASSIGN)"},
    });
}

// Checks the operator-to-kind mapping by building the input and the trace from a table instead of
// writing out full rows. The spelling := is absent here because the postfix and prefix test has a
// row for it.
TEST(GrammarExpressions, AssignmentOperatorKinds)
{
    const std::pair<const char*, const char*> operators[] = {
        {"=", "ASSIGN"},     {"+=", "ASS_PLUS"},   {"-=", "ASS_MINUS"},   {"*=", "ASS_MULT"},
        {"/=", "ASS_DIV"},   {"%=", "ASS_MOD"},    {"|=", "ASS_OR"},      {"&=", "ASS_AND"},
        {"^=", "ASS_XOR"},   {"<<=", "ASS_LSHIFT"}, {">>=", "ASS_RSHIFT"},
    };
    // A failed EXPECT_EQ does not stop the test, so the loop goes on to the remaining operators
    // and one run shows every wrong mapping.
    for (const auto& [op, kind] : operators) {
        // The std::string at the front is needed because two C string pointers cannot be added.
        // For "+=" the text becomes "x += 1".
        const auto outcome = parseModel(MODE_EXPRESSION, std::string{"x "} + op + " 1");
        // The comparison covers the trace alone. The expected kind is part of the string, so a
        // failure message shows which operator it concerns.
        EXPECT_EQ(outcome.calls, std::string{"expr_identifier(\"x\"); expr_nat(1); expr_assignment("} + kind + ")");
    }
}

// Quantifiers over a type report the type first, then the begin call with the variable, the body
// and the end call. The type has to come before the begin call because its bounds are expressions
// themselves: int[0,3] reports 0 and 3 before type_bounded_int.
TEST(GrammarExpressions, Quantifiers)
{
    // The body reaches as far right as it can. In "a + forall (i : T) b + c" the inner PLUS falls
    // before expr_forall_end and the outer one after it, which means a + (forall (b + c)).
    // Conditionals and assignments are swallowed by the body in the same way.
    expectGolden(MODE_EXPRESSION, true, {
        {"forall (i : T) a or b ? c : d", 0,
         "type_name(0, \"T\"); expr_forall_begin(\"i\"); expr_identifier(\"a\"); expr_identifier(\"b\"); "
         "expr_binary(OR); expr_identifier(\"c\"); expr_identifier(\"d\"); expr_inline_if(); expr_forall_end(\"i\")"},
        {"a + forall (i : T) b + c", 0,
         "expr_identifier(\"a\"); type_name(0, \"T\"); expr_forall_begin(\"i\"); expr_identifier(\"b\"); "
         "expr_identifier(\"c\"); expr_binary(PLUS); expr_forall_end(\"i\"); expr_binary(PLUS)"},
        {"sum (i : int[0,3]) a[i] + 1", 0,
         "expr_nat(0); expr_nat(3); type_bounded_int(0); expr_sum_begin(\"i\"); expr_identifier(\"a\"); "
         "expr_identifier(\"i\"); expr_array(); expr_nat(1); expr_binary(PLUS); expr_sum_end(\"i\")"},
        {"exists (i : T) x = i", 0,
         "type_name(0, \"T\"); expr_exists_begin(\"i\"); expr_identifier(\"x\"); expr_identifier(\"i\"); "
         "expr_assignment(ASSIGN); expr_exists_end(\"i\")"},
    });
}

// Here the range is a process name, reported as expr_identifier where the quantifier test has
// type_name, and the begin call receives that name as well. "(p : P)" and "(i : T)" have the same
// shape, so swapping the names in these rows would change which callbacks are expected.
TEST(GrammarExpressions, DynamicProcesses)
{
    // The short body also holds for exists: in "exists (p : P) (b) && c" the end call comes before
    // c, so the AND joins the finished quantifier with c. With a type as range, c would belong to
    // the body. A spawn reports the name, the arguments and then their count, without the begin
    // and end calls of a function call.
    expectGolden(MODE_EXPRESSION, true, {
        // The body of a sum over processes is one operand with its postfixes;
        // a binary operator after it applies to the sum.
        {"sum (p : P) p.x", 0,
         "expr_identifier(\"P\"); expr_sum_dynamic_begin(\"p\", \"P\"); expr_identifier(\"p\"); "
         "expr_dot(\"x\"); expr_sum_dynamic_end(\"p\")"},
        {"sum (p : P) p.a[1] + 1", 0,
         "expr_identifier(\"P\"); expr_sum_dynamic_begin(\"p\", \"P\"); expr_identifier(\"p\"); "
         "expr_dot(\"a\"); expr_nat(1); expr_array(); expr_sum_dynamic_end(\"p\"); expr_nat(1); expr_binary(PLUS)"},
        {"(sum (p : P) p.x) == 2", 0,
         "expr_identifier(\"P\"); expr_sum_dynamic_begin(\"p\", \"P\"); expr_identifier(\"p\"); "
         "expr_dot(\"x\"); expr_sum_dynamic_end(\"p\"); expr_nat(2); expr_binary(EQ)"},
        {"sum (p : P) p.x * 2", 0,
         "expr_identifier(\"P\"); expr_sum_dynamic_begin(\"p\", \"P\"); expr_identifier(\"p\"); "
         "expr_dot(\"x\"); expr_sum_dynamic_end(\"p\"); expr_nat(2); expr_binary(MULT)"},
        {"sum (p : P) (p.x + 1)", 0,
         "expr_identifier(\"P\"); expr_sum_dynamic_begin(\"p\", \"P\"); expr_identifier(\"p\"); expr_dot(\"x\"); "
         "expr_nat(1); expr_binary(PLUS); expr_sum_dynamic_end(\"p\")"},
        {"forall (p : P) (p.x)", 0,
         "expr_identifier(\"P\"); expr_forall_dynamic_begin(\"p\", \"P\"); expr_identifier(\"p\"); "
         "expr_dot(\"x\"); expr_forall_dynamic_end(\"p\")"},
        {"exists (p : P) (b) && c", 0,
         "expr_identifier(\"P\"); expr_exists_dynamic_begin(\"p\", \"P\"); expr_identifier(\"b\"); "
         "expr_exists_dynamic_end(\"p\"); expr_identifier(\"c\"); expr_binary(AND)"},
        {"spawn P(1, x)", 0,
         "expr_identifier(\"P\"); expr_nat(1); expr_identifier(\"x\"); expr_spawn(2)"},
        {"exit()", 0, "expr_exit()"},
    });
    // These forms are parsed as queries, hence the closing property() that expression mode does
    // not produce. Unlike forall and exists above, foreach takes its body without parentheses.
    expectGoldenQueries({
        {"numOf(P) > 1", 0, "expr_identifier(\"P\"); expr_numof(); expr_nat(1); expr_binary(GT); property()"},
        {"foreach (p : P) p.x", 0,
         "expr_identifier(\"P\"); expr_foreach_dynamic_begin(\"p\", \"P\"); expr_identifier(\"p\"); "
         "expr_dot(\"x\"); expr_foreach_dynamic_end(\"p\"); property()"},
    });
}

// Player lists are reported as one expr_string per name, followed by the formula and an expr_atl
// call that carries the number of names. That count tells how many strings belong to the list, so
// "<<>>" must give 0. The names have no inner quotes, unlike string literals.
TEST(GrammarExpressions, TemporalForms)
{
    // The operand of these operators extends over &&: in "<<>> [] p && q" and "x @ p && q" the AND
    // comes before the temporal or freeze call. Time bounds such as U[0,10] travel as arguments of
    // the MITL call and are not reported as expr_nat, so they must be literal numbers.
    expectGolden(MODE_EXPRESSION, true, {
        {"<<a, b>> <> p", 0,
         "expr_string(\"a\"); expr_string(\"b\"); expr_identifier(\"p\"); expr_atl(2, ATL_EVENTUALLY)"},
        {"<<>> [] p && q", 0,
         "expr_identifier(\"p\"); expr_identifier(\"q\"); expr_binary(AND); expr_atl(0, ATL_ALWAYS)"},
        {"<<a>> [p U q]", 0,
         "expr_string(\"a\"); expr_identifier(\"p\"); expr_identifier(\"q\"); expr_atl(1, ATL_UNTIL)"},
        {"<<a>> X p", 0, "expr_string(\"a\"); expr_identifier(\"p\"); expr_atl(1, ATL_NEXT)"},
        {"[[a]] <> p", 0, "expr_string(\"a\"); expr_identifier(\"p\"); expr_atl(1, ATL_DUAL_EVENTUALLY)"},
        {"[[a]] [] p", 0, "expr_string(\"a\"); expr_identifier(\"p\"); expr_atl(1, ATL_DUAL_ALWAYS)"},
        {"[[a]] X p", 0, "expr_string(\"a\"); expr_identifier(\"p\"); expr_atl(1, ATL_DUAL_NEXT)"},
        {"[[a]] [p U q]", 0,
         "expr_string(\"a\"); expr_identifier(\"p\"); expr_identifier(\"q\"); expr_atl(1, ATL_DUAL_UNTIL)"},
        {"x @ p && q", 0,
         "expr_identifier(\"x\"); expr_identifier(\"p\"); expr_identifier(\"q\"); expr_binary(AND); "
         "expr_binary(FREEZE)"},
        {"(p U[0,10] q)", 0, "expr_identifier(\"p\"); expr_identifier(\"q\"); expr_MITL_until(0, 10)"},
        {"(p R[2,5] q)", 0, "expr_identifier(\"p\"); expr_identifier(\"q\"); expr_MITL_release(2, 5)"},
        {"(<>[0,5] a)", 0, "expr_identifier(\"a\"); expr_MITL_diamond(0, 5)"},
        {"([][0,5] a)", 0, "expr_identifier(\"a\"); expr_MITL_box(0, 5)"},
    });
}

// Lists are folded from the left with one expr_comma after each item but the first: three items
// give two commas, and a single item gives none.
TEST(GrammarExpressions, ExpressionLists)
{
    // This table uses its own start mode, since the comma is not an operator of a single
    // expression.
    expectGolden(MODE_EXPRESSION_LIST, true, {
        {"a, b, c", 0,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); expr_comma(); expr_identifier(\"c\"); expr_comma()"},
        {"a", 0, "expr_identifier(\"a\")"},
    });
}

// Separates errors the parser recovers from, with result 0, from those that end the parse, with
// result -1. Callbacks made before an error are not taken back, so "pow(2)" still reports the 2.
// The arity of a built-in is part of the grammar, which makes a missing argument a syntax error at
// the closing parenthesis.
TEST(GrammarExpressions, SyntaxErrorsAndRecovery)
{
    // In "x - 2147483648" the minus is already the binary operator, so the number stands alone and
    // is rejected. One step further, -2147483649 gives an overflow error and then a syntax error
    // for the resulting token. After recovery expr_false() stands in for the broken part, so the
    // enclosing expression can go on; a broken argument list ends in expr_call_end(0) instead. The
    // row "(a b) c" returns -1 with one message, so the number of messages does not give the
    // result.
    expectGolden(MODE_EXPRESSION, true, {
        {"2147483648", -1, "error(\"$syntax_error: $unexpected T_POS_NEG_MAX\")"},
        {"x - 2147483648", -1, "expr_identifier(\"x\"); error(\"$syntax_error: $unexpected T_POS_NEG_MAX\")"},
        {"-2147483649", -1, "error(\"$Overflow\"); error(\"$syntax_error: $unexpected T_ERROR\")"},
        {"pow(2)", -1, "expr_nat(2); error(\"$syntax_error: $unexpected ')'\")"},
        {"fma(a, b)", -1,
         "expr_identifier(\"a\"); expr_identifier(\"b\"); error(\"$syntax_error: $unexpected ')'\")"},
        // The recovery points inside parentheses, calls and subscripts.
        {"(1 +) + 2", 0,
         "expr_nat(1); error(\"$syntax_error: $unexpected ')'\"); expr_false(); expr_nat(2); expr_binary(PLUS)"},
        {"f(1 +)", 0,
         "expr_identifier(\"f\"); expr_call_begin(); expr_nat(1); error(\"$syntax_error: $unexpected ')'\"); "
         "expr_call_end(0)"},
        {"a[;]", 0, "expr_identifier(\"a\"); error(\"$syntax_error: $unexpected ';'\"); expr_false()"},
        {"(p U[0,x] q)", 0,
         "expr_identifier(\"p\"); error(\"$syntax_error: $unexpected T_ID, $expecting T_NAT\"); expr_false()"},
        // Tokens are discarded silently until the recovery point can go on...
        {"f(1 2 3, 4 5) + 6", 0,
         "expr_identifier(\"f\"); expr_call_begin(); expr_nat(1); error(\"$syntax_error: $unexpected T_NAT, $expecting ')' $or ','\"); "
         "expr_call_end(0); expr_nat(6); expr_binary(PLUS)"},
        // ...and an error within three tokens of the last one is not reported again.
        {"(a b) c", -1, "expr_identifier(\"a\"); error(\"$syntax_error: $unexpected T_ID\"); expr_false()"},
        {"a b", -1, "expr_identifier(\"a\"); error(\"$syntax_error: $unexpected T_ID, $expecting end of file\")"},
        {"\"", -1, "error(\"$syntax_error: $unexpected invalid token\")"},
        {"a IO", -1, "expr_identifier(\"a\"); error(\"$syntax_error: $unexpected T_IO, $expecting end of file\")"},
    });
    // In the old syntax the built-in names are ordinary names.
    expectGolden(MODE_EXPRESSION, false, {
        {"pow(2)", 0, "expr_identifier(\"pow\"); expr_call_begin(); expr_nat(2); expr_call_end(1)"},
    });
}

}  // namespace
