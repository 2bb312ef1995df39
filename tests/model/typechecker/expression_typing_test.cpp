/*
 * Types single expressions against a small document of declarations and compares the resulting
 * type, errors and warnings with expected rows. The fixture loads the declarations anew for each
 * test; a shared routine then parses, types and compares one row at a time, emptying the
 * document's message lists in between. Recorded positions are mapped back to the text of the
 * expression node they belong to, so a row also fixes where a message lands. Two tests bypass that
 * routine: one queries strict clock bounds on typed expressions, the other builds very deep trees
 * by hand.
 */
#include "fixtures.h"

namespace typecheck_test {
namespace {

using Strings = std::vector<std::string>;

// One row of a table. Errors and warnings are compared as whole lists, so their order and number
// count, and a row that names no warnings demands that there are none.
struct TypingCase
{
    const char* text;
    const char* type;  // of the whole expression after typing; "untyped" when it failed
    Strings errors;    // "message@text of the node where it was recorded"
    Strings warnings = {};
};

// x, y clocks; b bool; d double; i, j integers; s a string; c a cost.
const char* const declarations =
    "clock x, y; bool b; double d; int i, j; const int N = 3; const string s = \"t\";\n"
    "int a[3]; double da[2]; typedef scalar[2] S; typedef scalar[2] T; int sa[S]; S sv; T uv;\n"
    "typedef struct { int f; bool g; } Rec; Rec r; chan ch; broadcast chan bch;\n"
    "int g; int touch() { g = 1; return g; } int pure(int v) { return v + N; }\n"
    "int two(int v, bool w) { return v; } void bump(int &v) { v++; }\n"
    "dynamic D(int k); process D(int k) { state s; init s; }\n";

// Owns the document that the rows of one test share. Typing needs it because identifiers resolve
// against its global frame.
class ExpressionTyping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        document = load(with_system(declarations));
        // Prints each loading error before the assertion below stops the test, since that
        // assertion alone would only say that the list is not empty.
        for (const auto& e : document->errors)
            ADD_FAILURE() << e.str();
        ASSERT_TRUE(document->errors.empty());
        // Warnings about the declarations themselves must not count against a test that reads the
        // warning list without clearing it first, as the deep chain test does.
        document->warnings.clear();
    }

    // Runs one row through parsing, typing and comparison. The mode picks the grammar entry point:
    // plain expressions by default, edge updates for comma lists.
    void expect(const TypingCase& c, SyntaxMode mode = MODE_EXPRESSION)
    {
        SCOPED_TRACE(c.text);
        // Parser and type checker append to the same lists of the shared document, so leftovers of
        // the previous row would show up as messages of this one.
        document->errors.clear();
        document->warnings.clear();
        expression_t e = parse_expression(*document, c.text, mode);
        ASSERT_FALSE(e.empty());
        // Parse errors end the row here, before typing. The assertion leaves only this function,
        // so the caller's loop goes on with the next row.
        ASSERT_EQ(messages(document->errors), Strings{}) << "parse";
        TypeChecker checker{*document};
        const bool ok = checker.check_expression(e);
        EXPECT_EQ(type_name(e.get_type()), c.type);
        EXPECT_EQ(located(document->errors, e), c.errors);
        EXPECT_EQ(located(document->warnings, e), c.warnings);
        // The return value tells whether a type was found, not whether the list of errors is
        // empty. For "a[d]" an error is recorded but the type is still int, so true is expected;
        // for "i[0]" the type is untyped and false is expected.
        EXPECT_EQ(ok, c.errors.empty() || std::string{c.type} != "untyped");
        EXPECT_TRUE(all_from_typechecking(document->errors));
    }

    std::unique_ptr<Document> document;
};

TEST_F(ExpressionTyping, ClassesOfClockExpressions)
{
    // Near-identical rows pin down where one class ends and the next begins. "x >= 3" is an
    // invariant but "x >= 3.5" a guard; "x <= 5 || y >= 2" drops to a constraint because both
    // sides hold clocks, while "b || x <= 5" stays an invariant because one side is a plain
    // boolean.
    const TypingCase cases[] = {
        {"x + 1", "clock", {}},
        {"1 + x", "clock", {}},
        {"1 - x", "double", {}},
        {"x + y", "double", {}},
        {"x - y", "diff", {}},
        {"x - y + 1", "diff", {}},
        {"x - y < 3", "invariant", {}},
        {"x < 3.5", "invariant", {}},
        {"x <= d", "invariant", {}},
        {"x >= 3.5", "guard", {}},
        {"x >= 3", "invariant", {}},
        {"x > y", "invariant", {}},
        {"x < 1 - x", "invariant", {}},
        {"x - y <= x", "guard", {}},
        {"x == 2", "guard", {}},
        {"x == y", "guard", {}},
        {"x != 2", "constraint", {}},
        {"x != y", "bool", {}},
        {"x' == 2", "invariant with rate", {}},
        {"x <= 5 && x' == 2", "invariant with rate", {}},
        {"x <= 5 && y >= 2", "invariant", {}},
        {"x <= 5 || y >= 2", "constraint", {}},
        {"b || x <= 5", "invariant", {}},
        {"b && x == 1", "guard", {}},
        {"b || x' == 0", "invariant with rate", {}},
        {"!(x <= 5)", "constraint", {}},
        {"!b", "bool", {}},
        {"x' == 0 && x == 1", "untyped", {"$Type_error@x' == 0 && x == 1"}},
        {"x' == 0 && b", "invariant with rate", {}},
        {"(x <= 5 || y >= 2) && x == 1", "constraint", {}},
        {"(x <= 5) xor b", "untyped", {"$Type_error@(x <= 5) xor (b)"}},
        {"i < 3", "bool", {}},
        {"d < 3", "bool", {}},
        {"i == b", "bool", {}},
        {"r == r", "bool", {}},
        {"sqrt(x)", "double", {}},
    };
    for (const TypingCase& c : cases)
        expect(c);
}

TEST_F(ExpressionTyping, ArithmeticAndConnectives)
{
    // An untyped operand is reported once, at the innermost node: "(s + 1) * 2" expects a message
    // for "s + 1" and none for the product around it.
    const TypingCase cases[] = {
        {"i + b", "int", {}},
        {"i * d", "double", {}},
        {"i % 2", "int", {}},
        {"d % 2", "untyped", {"$Type_error@d % 2"}},
        {"-d", "double", {}},
        {"-b", "int", {}},
        {"i ** 2", "int", {}},
        {"(s + 1) * 2", "untyped", {"$Type_error@s + 1"}},
        {"i && b", "bool", {}},
        {"d && b", "untyped", {"$Type_error@d && b"}},
        {"s == s", "bool", {}},
        {"s < s", "untyped", {"$Type_error@s < s"}},
        {"b ? i : d", "double", {}},
        {"b ? d : i", "double", {}},
        {"b ? x : 1.5", "double", {}},
        {"d ? 1 : 2", "untyped", {"$First_argument_of_inline_if_must_be_an_integer@d ? 1 : 2"}},
        {"b ? r : 1", "untyped", {"$Incompatible_arguments_to_inline_if@b ? r : 1"}},
        {"b ? s : 1", "untyped", {"$Incompatible_arguments_to_inline_if@b ? s : 1"}},
    };
    for (const TypingCase& c : cases)
        expect(c);
}

TEST_F(ExpressionTyping, Quantifiers)
{
    // A body of the wrong type gives two messages, one at the body and one at the quantifier, and
    // leaves the whole untyped. A side effect in the body or a range bound that is not constant
    // gives one message and keeps the type, as with "touch() > k" and "int[0,i]".
    const TypingCase cases[] = {
        {"forall (k : int[0,2]) a[k] > 0", "bool", {}},
        {"forall (k : int[0,2]) x <= k", "invariant", {}},
        {"forall (k : int[0,2]) x == k", "guard", {}},
        {"forall (k : int[0,2]) x' == k", "invariant with rate", {}},
        {"exists (k : int[0,2]) x <= k", "constraint", {}},
        {"sum (k : int[0,2]) a[k]", "int", {}},
        {"sum (k : int[0,2]) da[k % 2]", "double", {}},
        {"forall (k : int[0,2]) d", "untyped", {"$Boolean_expected@d", "$Type_error@forall(k:(const (range (int) \"0\" \"2\"))) d"}},
        {"sum (k : int[0,2]) s", "untyped", {"$Number_expected@s", "$Type_error@sum(k:(const (range (int) \"0\" \"2\"))) s"}},
        {"forall (k : int[0,2]) touch() > k",
         "bool",
         {"$Expression_must_be_side-effect_free@touch() > k"}},
        // The bound variable is computable inside its own body and below.
        {"forall (k : int[0,2]) forall (l : int[0,k]) a[l] > 0", "bool", {}},
        {"forall (k : int[0,i]) true", "bool", {"$Must_be_computable_at_compile_time@i"}},
        {"sum (p : D) (p.k)", "int", {}},
        {"sum (p : D) d", "double", {}},
        {"sum (p : D) (x <= 2 && y >= 1)", "dynamic sum", {}},
        {"sum (p : D) (x <= 5 || y >= 2)", "untyped",
         {"A sum can only  be made over integer, double, invariant or guard expressions.@sum(p : D )( x <= 5 || y >= 2)"}},
    };
    for (const TypingCase& c : cases)
        expect(c);
}

TEST_F(ExpressionTyping, BuiltinFunctions)
{
    // A wrong argument is reported at that argument, not at the call. "pow(s, s)" has two strings
    // but expects a single message, so checking stops at the first bad one.
    const TypingCase cases[] = {
        {"abs(i)", "int", {}},
        {"abs(d)", "untyped", {"$Integer_expected@d"}},
        {"fpclassify(1.5)", "untyped", {"$Integer_expected@1.5"}},
        {"fint(d)", "int", {}},
        {"isnan(x)", "bool", {}},
        {"pow(2, s)", "untyped", {"$Number_expected@s"}},
        {"pow(s, s)", "untyped", {"$Number_expected@s"}},
        {"ldexp(d, d)", "untyped", {"$Integer_expected@d"}},
        {"ldexp(d, i)", "double", {}},
        {"fma(1, 2, x)", "double", {}},
        {"random(10)", "double", {}},
        {"exp(s)", "untyped", {"$Number_expected@s"}},
    };
    for (const TypingCase& c : cases)
        expect(c);
}

TEST_F(ExpressionTyping, AssignmentsAndIncrements)
{
    // An assignment takes the type of its left side: "d = x" is double while "x = d" is clock. Its
    // result can be assigned to again, which is why "(i = 1) = 2" passes.
    const TypingCase cases[] = {
        {"i = 2", "int", {}},
        {"d = x", "double", {}},
        {"x = d", "clock", {}},
        {"i = s", "untyped", {"$Incompatible_types@i = s"}},
        {"5 = i", "untyped", {"$Left_hand_side_value_expected@5"}},
        {"N = 4", "untyped", {"$Left_hand_side_value_expected@N"}},
        {"b += 1", "untyped", {"$Increment_operator_can_only_be_used_for_integers_and_cost_variables@b += 1"}},
        {"i += 1", "int", {}},
        {"d *= 2", "untyped", {"$Non-integer_types_must_use_regular_assignment_operator@d *= 2"}},
        {"i <<= 2", "int", {}},
        {"i++", "int", {}},
        {"--i", "int", {}},
        {"d++", "untyped", {"$Integer_expected@d++"}},
        {"3++", "untyped", {"$Left_hand_side_value_expected@3"}},
        {"r.f = 1", "int", {}},
        {"(b ? i : j) = 1", "int", {}},
        {"(i = 1) = 2", "int", {}},
    };
    for (const TypingCase& c : cases)
        expect(c);
}

// Comma lists are written as edge updates.
TEST_F(ExpressionTyping, Commas)
{
    // A comma list takes the type of its last operand and nests to the left. "1, 2, i = 3" is (1,
    // 2), i = 3, so the inner comma warns about "1" and the outer one about "1, 2"; the last
    // operand is not warned about, as "d = 1, 2" shows.
    const TypingCase cases[] = {
        {"d = 1, 2", "int", {}},
        {"1, d = 2", "double", {}, {"$Expression_does_not_have_any_effect@1"}},
        {"i = 1, j = 2, 3", "int", {}},
        {"1, 2, i = 3", "int", {}, {"$Expression_does_not_have_any_effect@1", "$Expression_does_not_have_any_effect@1, 2"}},
        {"ch, 1", "untyped", {"$Incompatible_type_for_comma_expression@ch"}},
    };
    for (const TypingCase& c : cases)
        expect(c, MODE_ASSIGN);
}

TEST_F(ExpressionTyping, SubscriptsAndCalls)
{
    // S and T are both scalar[2] but stay distinct types, so sa accepts sv as an index and rejects
    // uv. Arguments of a call to a declared function are checked independently, hence two messages
    // for "two(s, s)". The kind of "bump(i)" has no name in kind_name, so that row depends on the
    // enumerator's numeric value.
    const TypingCase cases[] = {
        {"a[1]", "int", {}},
        {"a[d]", "int", {"$Incompatible_type@d"}},
        {"a[d] + 1", "int", {"$Incompatible_type@d"}},
        {"sa[sv]", "int", {}},
        {"sa[uv]", "untyped", {"$Incompatible_type@uv"}},
        {"i[0]", "untyped", {"$Array_expected@i"}},
        {"two(1, true)", "int", {}},
        {"two(s, s)", "untyped", {"$Incompatible_argument@s", "$Incompatible_argument@s"}},
        {"bump(i)", "kind 162", {}},
        {"bump(1)", "untyped", {"$Incompatible_argument@1"}},
        {"bump(N)", "untyped", {"$Incompatible_argument@N"}},
    };
    for (const TypingCase& c : cases)
        expect(c);
}

TEST_F(ExpressionTyping, StrictClockBounds)
{
    // Expected answers of the two bound queries. Operand order does not matter ("5 < x" equals "x
    // > 5"), bounds are found below connectives, and a negation does not swap them: "!(x < 5)"
    // still counts as an upper bound. Comparisons without a clock, or between two clocks, count as
    // neither.
    struct BoundCase
    {
        const char* text;
        bool lower;
        bool upper;
    };
    const BoundCase cases[] = {
        {"5 < x", true, false},   {"x > 5", true, false},      {"x < 5", false, true},
        {"5 > x", false, true},   {"x <= 5", false, false},    {"x >= 5", false, false},
        {"5 <= x", false, false}, {"b && x > 5", true, false}, {"!(x < 5)", false, true},
        {"i < 5", false, false},  {"x < y", false, false},     {"x <= 2 || 3 < y", true, false},
    };
    TypeChecker checker{*document};
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.text);
        expression_t e = parse_expression(*document, c.text);
        // A failure here ends the whole test rather than one row, because the loop runs in the
        // test body itself.
        ASSERT_TRUE(checker.check_expression(e));
        EXPECT_EQ(has_strict_lower_bound(e), c.lower);
        EXPECT_EQ(has_strict_upper_bound(e), c.upper);
    }
}

// A comma chain and nested quantifiers far deeper than the grammar's
// stacks allow, built directly: typing walks each subtree once, so the
// side-effect tests of commas and quantifier bodies stay linear.
TEST_F(ExpressionTyping, DeepChainsAreTypedWithoutRepeatedWalks)
{
    symbol_t i;
    ASSERT_TRUE(document->globals.frame.resolve("i", i));
    auto assign = [&](int32_t k) {
        return expression_t::create_binary(ASSIGN, expression_t::create_identifier(i),
                                           expression_t::create_constant(k));
    };
    // Each further comma takes the whole chain so far as its left operand. Testing that operand
    // for side effects by a fresh walk at every level would visit about 5000 * 5000 / 2, or 12.5
    // million, assignments.
    expression_t chain = assign(0);
    for (int32_t k = 1; k < 5000; ++k)
        chain = expression_t::create_binary(COMMA, chain, assign(k));

    // A child frame keeps the bound variables out of the document's globals.
    frame_t scope = frame_t::create(document->globals.frame);
    // The constant range type that a parsed quantifier gives its variable, here from 0 to 1.
    const type_t range = type_t::create_range(type_t::create_primitive(INT), expression_t::create_constant(0),
                                              expression_t::create_constant(1))
                             .create_prefix(CONSTANT);
    expression_t nested = expression_t::create_binary(ASSIGN, expression_t::create_identifier(i),
                                                      expression_t::create_constant(1));
    // The assignment sits inside a comparison, so the body is a boolean that also has a side
    // effect.
    nested = expression_t::create_binary(EQ, nested, expression_t::create_constant(1));
    for (int k = 0; k < 2000; ++k) {
        // Each level binds a name of its own, k0 to k1999, and wraps the previous quantifier as
        // its body. The innermost assignment is therefore a side effect of the body at every
        // level.
        const symbol_t variable = scope.add_symbol("k" + std::to_string(k), range);
        nested = expression_t::create_binary(FORALL, expression_t::create_identifier(variable), nested);
    }

    TypeChecker checker{*document};
    EXPECT_TRUE(checker.check_expression(chain));
    EXPECT_EQ(type_name(chain.get_type()), "int");
    EXPECT_EQ(messages(document->warnings), Strings{});
    // A side effect alone does not make the quantifier untyped; every level reports its body.
    EXPECT_TRUE(checker.check_expression(nested));
    EXPECT_EQ(type_name(nested.get_type()), "bool");
    // One message for each of the 2000 levels. The count also relies on the chain typed before
    // having added none to the same list.
    ASSERT_EQ(document->errors.size(), 2000u);
    EXPECT_EQ(document->errors.front().message, "$Expression_must_be_side-effect_free");
}

}  // namespace
}  // namespace typecheck_test
