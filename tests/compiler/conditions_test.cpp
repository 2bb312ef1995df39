// Run-time conditions: one fragment for integer connectives, clock
// constraints in their normal form, unrolled quantifiers, deadlock, the
// constant cache, sup/inf/bounds and progress measures.

#include "compiler_fixture.h"

#include "compiler/bytecode/program_expression.h"
#include "model/parser/model_loading.h"
#include "system/basic_expressions.h"
#include "system/clock_expressions.h"

namespace compiler_test {
namespace {

// Compiles single conditions against one small model and inspects the expression objects that come
// out. SetUp compiles the model, parse reads a text in the scope of its document, and condition
// passes the result to the same compiler, so names, clock indices and cached constants agree
// within a test. Dynamic casts show which kind of expression was chosen, and pointer comparisons
// show where a shared object was reused. The final test needs edges and progress measures and
// therefore compiles whole models of its own.
class Conditions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model = compileModel(withSystem("clock x, y; int i; bool b; int v[3]; const int K = 4; double d; "
                                        "int[0,1073741823] huge;"));
    }

    QUILL::expression_t parse(const std::string& text)
    {
        // Parse errors are added to the document, not thrown, so comparing the count before and
        // after reveals a text that did not parse.
        const size_t errors = model.document->errors.size();
        QUILL::expression_t e = parseSingleExpression(text.c_str(), model.document.get(), true);
        EXPECT_EQ(model.document->errors.size(), errors) << text;
        return e;
    }
    std::shared_ptr<Expression> condition(const std::string& text)
    {
        return model.compiler->compileCondition(parse(text));
    }
    int32_t clockIndex(const char* name)
    {
        // For a clock this value is its index, the same number that the terms of a clock
        // constraint evaluate to, and it needs no state to be read.
        return variableNamed(*model.system, name)->getValue(emptyEvaluationContext);
    }

    CompiledModel model;
};

TEST_F(Conditions, MitlFormulasAreRefusedAtTheirPosition)
{
    const QUILL::expression_t atom = parse("i < 5");
    const QUILL::position_t at{7, 12};
    // Built by hand with a position of its own, so that the check below can tell whether the error
    // points at this node.
    const QUILL::expression_t next = QUILL::expression_t::create_unary(QUILL::MITL_NEXT, atom, at, atom.get_type());
    try {
        model.compiler->compileMitl(next);
        ADD_FAILURE() << "compiled";
    } catch (const CompileError& failure) {
        EXPECT_STREQ(failure.what(), "MITL formulas are not supported");
        EXPECT_EQ(failure.position(), at);
    }
    // An expression that is no MITL formula at all is a mistake of the caller and raises Bug, not
    // the error meant for the model's user.
    EXPECT_THROW(model.compiler->compileMitl(atom), Bug);
}

TEST_F(Conditions, IntegerConnectivesStayOneFragment)
{
    EXPECT_NE(dynamic_cast<ProgramExpression*>(condition("i < 5 && b").get()), nullptr);
    // One clock comparison is enough to break up the single program fragment, even though "i == 2"
    // alone would fit in one.
    EXPECT_EQ(dynamic_cast<ProgramExpression*>(condition("x < 5 && i == 2").get()), nullptr);
    EXPECT_TRUE(condition("x < 5 && i == 2")->hasClocks());
}

TEST_F(Conditions, ClockComparisonsInNormalForm)
{
    const struct
    {
        const char* text;
        // A term means positive - negative <= bound, or < when strict is 1. Lower bounds are
        // turned round with the reference clock #t(0) in front: "4 < x" becomes #t(0) - x < -4.
        // Offsets move to the other side, so "x + 2 <= y" becomes x - y <= -2.
        const char* positive;
        const char* negative;
        int32_t bound;
        int32_t strict;
    } cases[] = {
        {"x - y <= 3", "x", "y", 3, 0},
        {"x >= 2", "#t(0)", "x", -2, 0},
        {"4 < x", "#t(0)", "x", -4, 1},
        {"x < K", "x", "#t(0)", 4, 1},
        {"x + 2 <= y", "x", "y", -2, 0},
    };
    for (const auto& c : cases) {
        auto compiled = std::dynamic_pointer_cast<ClockExpr>(condition(c.text));
        ASSERT_NE(compiled, nullptr) << c.text;
        ASSERT_EQ(compiled->getTerms().size(), 1u) << c.text;
        const ClockTerm& term = compiled->getTerms()[0];
        EXPECT_EQ(term.i->evaluate(emptyEvaluationContext), clockIndex(c.positive)) << c.text;
        EXPECT_EQ(term.j->evaluate(emptyEvaluationContext), clockIndex(c.negative)) << c.text;
        EXPECT_EQ(term.bound->evaluate(emptyEvaluationContext), c.bound) << c.text;
        EXPECT_EQ(term.strict, c.strict) << c.text;
    }
}

TEST_F(Conditions, EqualitiesConjoinAndInequalitiesAreNotConvex)
{
    auto equal = condition("x == 5");
    EXPECT_TRUE(equal->isConvex());
    auto terms = std::dynamic_pointer_cast<ClockExpr>(equal);
    ASSERT_NE(terms, nullptr);
    // The two terms are x <= 5 and x >= 5, whose conjunction is convex. "x != 5" is x < 5 or x >
    // 5, two separate pieces, which one conjunction of bounds cannot express.
    EXPECT_EQ(terms->getTerms().size(), 2u);
    EXPECT_FALSE(condition("x != 5")->isConvex());
}

TEST_F(Conditions, BoundsOutsideTheZoneEncodingAreRefused)
{
    // Four zone clocks (the reference, the time clock, x and y): every path
    // of three bounds must stay within the library's range.
    const int32_t limit = ((1 << 28) - 1) / 3;
    const std::string refusal =
        "$Out_of_range_clock_constraint: the largest constant the zones can hold is " + std::to_string(limit);
    struct Case
    {
        std::string text;
        bool refused;
    };
    // The limit holds for the size of the bound in either direction: -89478485 passes and
    // -89478486 does not. A variable's value is unknown while compiling, so "x < huge" is refused
    // for what huge may hold, up to 1073741823.
    const std::vector<Case> cases{
        {"x < huge", true},
        {"x <= " + std::to_string(limit), false},
        {"x - y >= " + std::to_string(-limit), false},
        {"x <= " + std::to_string(limit + 1), true},
        {"y - x < " + std::to_string(-limit - 1), true},
        {"x >= 1073741822", true},
        {"x == i", false},
    };
    for (const Case& c : cases) {
        try {
            condition(c.text);
            // Skipped when the line above throws, so a case ends either here or in the handler,
            // and both compare with the expected outcome.
            EXPECT_FALSE(c.refused) << c.text;
        } catch (const CompileError& failure) {
            EXPECT_TRUE(c.refused) << c.text;
            EXPECT_EQ(failure.what(), refusal) << c.text;
            EXPECT_FALSE(failure.position().isUnknown()) << c.text;
        }
    }
    EXPECT_NE(std::dynamic_pointer_cast<DoubleClockExpr>(condition("x < d")), nullptr) << "doubles are not checked";
}

TEST_F(Conditions, QuantifiersUnrollOverTheirRange)
{
    // The range from 3 to 2 is empty, so the body is never used: forall gives the constant 1 and
    // exists gives 0, as the very objects from the constant cache.
    const auto one = condition("forall (k : int[3,2]) x - y < k");
    EXPECT_EQ(one, model.compiler->constantExpression(1));
    EXPECT_EQ(condition("exists (k : int[3,2]) x - y < k"), model.compiler->constantExpression(0));
    // One bound per value, x <= 0, x <= 1 and x <= 2, gathered in a single conjunction. The exists
    // below joins its alternatives in an OrExpr instead.
    auto three = std::dynamic_pointer_cast<ClockExpr>(condition("forall (k : int[0,2]) x <= k"));
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->getTerms().size(), 3u);
    EXPECT_NE(std::dynamic_pointer_cast<OrExpr>(condition("exists (k : int[0,1]) x <= k")), nullptr);
}

TEST_F(Conditions, DeadlockIsTheCallersExpression)
{
    // The value 7 has no meaning here; any recognisable expression would do, since the test asks
    // whether this same object comes back.
    auto deadlock = model.compiler->constantExpression(7);
    const QUILL::expression_t node = QUILL::expression_t::create_deadlock();
    EXPECT_EQ(model.compiler->compileCondition(node, deadlock), deadlock);
    const QUILL::expression_t conjunction = QUILL::expression_t::create_binary(
        QUILL::AND, parse("x < 2"), node, {}, QUILL::type_t::create_primitive(QUILL::FORMULA));
    EXPECT_EQ(model.compiler->compileCondition(conjunction, deadlock)->isConvex(), true);
    // Without an expression for the deadlock, that side of the conjunction is empty and only the
    // clock constraint x < 2 remains.
    auto both = model.compiler->compileCondition(conjunction, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ClockExpr>(both), nullptr) << "an empty side yields the other";
}

TEST_F(Conditions, TheConstantCacheAppendsCodeOnce)
{
    // The number must not have been requested earlier in this model, or the first call would add
    // no code and the last check would fail.
    const int32_t before = model.program().codeSize();
    auto first = model.compiler->constantExpression(12345);
    const int32_t after = model.program().codeSize();
    EXPECT_EQ(model.compiler->constantExpression(12345), first);
    EXPECT_EQ(model.program().codeSize(), after);
    EXPECT_GT(after, before);
}

TEST_F(Conditions, SharedConstantsKeepTheirPosition)
{
    auto constant = model.compiler->constantExpression(1);
    const QUILL::position_t before = constant->getPosition();
    const QUILL::expression_t one = parse("1");
    auto compiled = model.compiler->compileCondition(one);
    // The compiled "1" is the shared constant itself. Storing the new text's position in it would
    // change the position seen by everyone else who holds that object.
    EXPECT_EQ(compiled, constant);
    EXPECT_EQ(constant->getPosition(), before);
}

TEST_F(Conditions, SupInfAndBoundsNameTheirClocks)
{
    auto sup = std::dynamic_pointer_cast<AbstractClockBoundsExpr>(model.compiler->compileSup(parse("x")));
    ASSERT_NE(sup, nullptr);
    EXPECT_TRUE(sup->getClockIntervals().contains(clockIndex("x")));
    // An integer expression is accepted too; it simply names no clocks, so its set of intervals is
    // empty.
    auto none = std::dynamic_pointer_cast<AbstractClockBoundsExpr>(model.compiler->compileInf(parse("i")));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->getClockIntervals().empty());
    EXPECT_NE(std::dynamic_pointer_cast<ClockBoundsExpr>(model.compiler->compileBounds(parse("y"))), nullptr);
}

TEST(ConditionCompiler, ProgressMeasuresAndNonZeroClockResets)
{
    // The first measure has a guard before the colon and the second has none, which is kept as a
    // null guard. The edge resets x to 0, and that does not count as a non-zero reset; the second
    // model's x = 2 does.
    auto plain = compileModel(withSystem("int i; clock x;", "state a; init a; trans a -> a { assign x = 0, i = 1; };") +
                              "progress { i > 0 : i; i; }\n");
    ASSERT_EQ(plain.system->progressMeasures.size(), 2u);
    EXPECT_NE(plain.system->progressMeasures.front().guard, nullptr);
    EXPECT_EQ(plain.system->progressMeasures.back().guard, nullptr);
    EXPECT_FALSE(plain.compiler->hasNonZeroClockReset());
    auto reset = compileModel(withSystem("clock x;", "state a; init a; trans a -> a { assign x = 2; };"));
    EXPECT_TRUE(reset.compiler->hasNonZeroClockReset());
}

}  // namespace
}  // namespace compiler_test
