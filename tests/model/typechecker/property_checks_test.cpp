// Query formulas typed and checked against a small model.

#include "fixtures.h"

namespace typecheck_test {
namespace {

using Strings = std::vector<std::string>;

/// Keeps the formulas the query parser finishes, untyped.
class QueryCapture : public ExpressionBuilder
{
public:
    using ExpressionBuilder::ExpressionBuilder;
    // Moves the finished formula from the builder's stack into formulas, so nothing is left behind
    // for the next one. A query that leaves the stack empty adds nothing, and parse() then sees a
    // count of 0 instead of 1.
    void property() override
    {
        if (!expressionStack.empty()) {
            formulas.push_back(expressionStack.back());
            expressionStack.pop_back();
        }
    }
    void done() override {}
    void strategy_declaration(const char*) override {}
    void subjection(const char*) override {}
    void imitation(const char*) override {}

    // In the order the parser finished them; parse() feeds in one query and expects exactly one
    // entry.
    std::vector<expression_t> formulas;
};

// One query with the complete list of errors that checking it must record, in order. An empty list
// means the query has to pass.
struct PropertyCase
{
    const char* query;
    Strings errors;  // "message@text of the node where it was recorded"
};

// The names differ in just what the cases need: touch() writes the global g and so has a side
// effect, N is const while i is not, d is a double where a boolean may be wanted, and z is a
// string.
const char* const propertyDeclarations =
    "clock x, y; bool b; double d; int i; const int N = 5; const string z = \"s\";\n"
    "int g; int touch() { g++; return g; }\n"
    "dynamic D(int k); process D(int k) { state s; init s; }\n";

class PropertyChecks : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
    // checker.
    void SetUp() override
    {
        document = load(with_system(propertyDeclarations));
        ASSERT_EQ(messages(document->errors), Strings{});
        checker = std::make_unique<TypeChecker>(*document);
    }

    // Compares the whole error list with an empty one, so errors must be clear before the call.
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value; a
    // failed parse therefore yields an empty expression, which callers must test for.
    expression_t parse(const char* query)
    {
        QueryCapture capture{*document};
        runPropertyParserOnText(query, capture, "");
        EXPECT_EQ(messages(document->errors), Strings{}) << "parse of " << query;
        EXPECT_EQ(capture.formulas.size(), 1u) << query;
        return capture.formulas.empty() ? expression_t{} : capture.formulas.front();
    }

    // Errors are cleared before parsing, or those of the previous case would be blamed on this
    // one. The ASSERT leaves only this function, so the caller's loop still goes on to the next
    // case.
    void expect(const PropertyCase& c)
    {
        SCOPED_TRACE(c.query);
        document->errors.clear();
        const expression_t formula = parse(c.query);
        ASSERT_FALSE(formula.empty());
        checker->check_property(formula);
        EXPECT_EQ(located(document->errors, formula), c.errors);
    }

    // Declared before checker so that it is destroyed after it; the checker is built on this
    // document.
    std::unique_ptr<Document> document;
    std::unique_ptr<TypeChecker> checker;
};

// The text after "@" shows which node is blamed: "E<> touch() > 0" is reported on the whole
// formula, but "bounds: touch()" on the listed expression alone.
TEST_F(PropertyChecks, SymbolicQueries)
{
    const PropertyCase cases[] = {
        {"E<> (x > 3 && i == 2)", {}},
        {"A[] i >= 0", {}},
        {"b --> i > 2", {}},
        {"A[] not deadlock", {}},
        {"E<> d", {"$Type_error@E<> d"}},
        {"E<> touch() > 0", {"$Property_must_be_side-effect_free@E<> touch() > 0"}},
        {"x' == 2", {"$Property_must_be_a_valid_formula@x' == 2", "$Nesting_of_path_quantifiers_is_not_allowed@x'"}},
        {"sup: x, i", {}},
        {"sup{b}: d", {"$Type_error@d"}},
        {"inf{d}: i", {"$Boolean_expected@d"}},
        {"bounds: touch()", {"$Expression_must_be_side-effect_free@touch()"}},
    };
    for (const PropertyCase& c : cases)
        expect(c);
}

// A time bound must be known at compile time, so N passes and i is reported at the bound itself.
// An explicit run count is accepted for E and simulate, but refused once a probability is compared
// with 0.5.
TEST_F(PropertyChecks, StatisticalQueries)
{
    const PropertyCase cases[] = {
        {"Pr[<=10](<> b)", {}},
        {"Pr[<=10](<> d)", {"$Boolean_expected@d"}},
        {"Pr[<=i](<> b)", {"$Must_be_computable_at_compile_time@i"}},
        {"Pr[<=N](<> b)", {}},
        {"Pr[x<=10]([] b)", {}},
        {"Pr[<=10](b U i > 2)", {}},
        {"Pr[<=10](<> b) >= 0.5", {}},
        {"Pr[<=10; 100](<> b) >= 0.5", {"Explicit number of runs is not supported here@100"}},
        {"Pr[<=10](<> b) >= Pr[<=10](<> i > 1)", {}},
        {"E[<=10; 50](max: x)", {}},
        {"E[<=10; 50](max: z)", {"$Integer_or_clock_expected@z"}},
        {"simulate[<=10]{x, i}", {}},
        {"simulate[<=i]{x}", {"$Must_be_computable_at_compile_time@i"}},
        {"simulate[<=10]{z}", {"$Integer_or_clock_expected@z"}},
        {"simulate[<=10]{x} : d", {"$Boolean_expected@d"}},
        {"simulate[<=10; 5]{x} : 3 : b", {}},
    };
    for (const PropertyCase& c : cases)
        expect(c);
}

// Expected texts are the printed form of the tree, not the query as typed: red comes back as
// #ff0000 and numOf as numof. The same quantified MITL formula passes under Pr and is refused
// under E<>.
TEST_F(PropertyChecks, GameAndDynamicQueries)
{
    const PropertyCase cases[] = {
        {"control: A<> b", {}},
        {"control: A[] d", {"$Type_error@A[] d"}},
        {"<<red, blue>> <> b", {}},
        {"<<red, red>> <> b", {"$Atl_player_color_used_twice@<<#ff0000, #ff0000>> <> b"}},
        {"<<purple>> [] b", {"$Atl_unknown_player_color@purple"}},
        {"E<> numOf(D) > 1", {}},
        {"E<> numOf(P) > 1", {"Not a dynamic template@numof(P)"}},
        {"E<> exists (p : D) (p.k > 1)", {}},
        {"Pr exists (p : D) ((<>[0,5] p.k > 1))", {}},
        {"E<> exists (p : D) ((<>[0,5] p.k > 1))",
         {"MITL inside forall or exists in non-MITL property@E<> exists(p : D )( 1U[0;5](p.k) > 1)"}},
    };
    for (const PropertyCase& c : cases)
        expect(c);
}

// A formula checked a second time (a property builder may) gives the same answer.
TEST_F(PropertyChecks, CheckingAgainChangesNothing)
{
    const expression_t formula = parse("<<red, blue>> <> b");
    ASSERT_FALSE(formula.empty());
    checker->check_property(formula);
    // Taken after the first check, which may still rewrite the formula; only the second one must
    // leave the text alone. Errors are not cleared in between, so the final expectation covers
    // both checks.
    const std::string once = formula.str();
    checker->check_property(formula);
    EXPECT_EQ(formula.str(), once);
    EXPECT_TRUE(formula.get_type().is(FORMULA));
    EXPECT_EQ(messages(document->errors), Strings{});
}

// Nested path quantifiers cannot be written as query text; the trees are built.
TEST_F(PropertyChecks, NestingOfPathQuantifiers)
{
    symbol_t b_symbol;
    ASSERT_TRUE(document->globals.frame.resolve("b", b_symbol));
    // The positions are made up, as there is no query text. Each node gets a different pair, so
    // the position of an error tells which node was reported.
    const expression_t p = expression_t::create_identifier(b_symbol, position_t{1, 2});
    const expression_t inner = expression_t::create_unary(EF, p, position_t{3, 4});
    const expression_t box = expression_t::create_unary(AG, p, position_t{5, 6});

    struct TreeCase
    {
        const char* name;
        expression_t formula;
        std::vector<position_t> nesting;  // where the nesting errors are
    };
    // With two path formulas under one conjunction both are reported, left before right. A path
    // formula directly under CONTROL is no nesting and expects no error.
    const TreeCase cases[] = {
        {"E<> E<> p", expression_t::create_unary(EF, inner, position_t{7, 8}), {inner.get_position()}},
        {"E<> p && A[] q", expression_t::create_binary(AND, inner, box, position_t{9, 10}),
         {inner.get_position(), box.get_position()}},
        {"A[] (p --> q)", expression_t::create_unary(AG, expression_t::create_binary(LEADS_TO, p, p, {11, 12}), {13, 14}),
         {position_t{11, 12}}},
        {"control: A[] over a formula", expression_t::create_unary(CONTROL, box, {15, 16}), {}},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        document->errors.clear();
        checker->check_property(c.formula);
        std::vector<position_t> found;
        for (const QUILL::error_t& e : document->errors) {
            EXPECT_EQ(e.message, "$Nesting_of_path_quantifiers_is_not_allowed");
            found.push_back(e.position);
        }
        EXPECT_EQ(found, c.nesting);
    }
}

// Lower bounds must be weak and upper bounds strict, so x >= 2 and x < 5 pass. An equality such as
// x == 3 is refused, and in a disjunction each bad comparison gets its own error.
TEST_F(PropertyChecks, PartiallyObservableClockBounds)
{
    const std::vector<std::pair<std::string, Strings>> cases = {
        {"x < 5 && x >= 2", {}},
        {"x <= 5", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict@x <= 5"}},
        {"x > 2 || x == 3",
         {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict@x > 2",
          "$Clock_lower_bound_must_be_weak_and_upper_bound_strict@x == 3"}},
        {"x - y < 2", {"$Clock_differences_are_not_supported@x - y < 2"}},
        {"x < 2.5", {}},
    };
    for (const auto& [text, errors] : cases) {
        SCOPED_TRACE(text);
        document->errors.clear();
        const expression_t formula = parse(("{i} control: A[] " + text).c_str());
        ASSERT_FALSE(formula.empty());
        // The prefix added above must give a partially observable game; with another kind the
        // cases would not exercise these bound rules.
        ASSERT_EQ(formula.get_kind(), PO_CONTROL);
        checker->check_property(formula);
        EXPECT_EQ(located(document->errors, formula), errors);
    }
}

// Neither operand is a string, yet exactly one error is expected, and its text covers loading as
// well as saving.
TEST_F(PropertyChecks, StrategyFilesAreStrings)
{
    symbol_t i_symbol;
    ASSERT_TRUE(document->globals.frame.resolve("i", i_symbol));
    const expression_t save = expression_t::create_binary(
        SAVE_STRATEGY, expression_t::create_identifier(i_symbol), expression_t::create_constant(0), {20, 21});
    checker->check_property(save);
    EXPECT_EQ(messages(document->errors), Strings{"$loadStrategy_and_saveStrategy_expect_a_string"});
}

}  // namespace
}  // namespace typecheck_test
