// MITL formulas compiled from query text, and the quantifiers over running
// dynamic instances: instantiation in slot order, decided instances, and a
// binding that never reaches the observed state.

#include "smc_fixture.h"

#include "base/exceptions.h"
#include "compiler/mitl_nodes.h"
#include "model/parser/model_loading.h"
#include "smc/mitl_expr.h"
#include "smc/mitl_monitor.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"

#include <sstream>

namespace smc_test {
namespace {

// D copies its argument into v, so an instance spawned with n is the one where d.v == n. p is the
// first integer declared, which the tests set through integers()[0].
const char* const dynamicModel =
    "int p, q;\n"
    "dynamic D(const int n);\n"
    "process D(const int n) { int v = n; state s; init s; }\n"
    "process Main() { state a; init a; }\n"
    "system Main;\n";

struct DynamicModel
{
    // Declared before state, which is built from model.initial; the reverse order would read a
    // model not yet constructed.
    SimulatedModel model{dynamicModel};
    ConcreteState state{*model.initial};

    DynamicModel() { registerMitlNodes(); }

    MitlPtr compile(const std::string& text)
    {
        // The document collects errors across parses, so only those past this count belong to the
        // text at hand.
        const std::size_t errors = model.document->errors.size();
        const QUILL::expression_t e = parseSingleExpression(text.c_str(), model.document.get(), true);
        for (std::size_t i = errors; i < model.document->errors.size(); ++i) {
            ADD_FAILURE() << text << ": " << model.document->errors[i].message;
        }
        auto node = std::dynamic_pointer_cast<MitlExpr>(model.compiler->compileMitl(e));
        EXPECT_NE(node, nullptr) << text;
        return node;
    }
    // Starts D(n). Successive calls take slots 1, 2 and so on, the ids that a quantifier lists in
    // instanceIds.
    void spawn(int32_t n)
    {
        state.resize();
        ConcreteEvalContext context(&state);
        model.compiler->spawn(0, {n}, context);
        state.resize();
    }
};

std::string text(const MitlExpr& formula)
{
    std::ostringstream out;
    formula.print(out);
    return out.str();
}

TEST(MitlCompilation, UntilCompilesItsBoundsAndOperands)
{
    DynamicModel m;
    const MitlPtr formula = m.compile("(p == 1 U[2,5] q == 1)");
    auto until = std::dynamic_pointer_cast<MitlUntil>(formula);
    ASSERT_NE(until, nullptr);
    EXPECT_EQ(until->lower, 2.0);
    EXPECT_EQ(until->upper, 5.0);
    EXPECT_EQ(text(*until->left), "p == 1");
    EXPECT_EQ(text(*until->right), "q == 1");
    EXPECT_NE(formula->getPosition().start, 0x7fffffff) << "the node carries its formula's position";

    // Diamond and box have no node of their own here: <> becomes an until whose left side is true
    // (1), and [] its dual, a release whose left side is false (0).
    auto diamond = std::dynamic_pointer_cast<MitlUntil>(m.compile("(<>[1,3] p == 1)"));
    ASSERT_NE(diamond, nullptr);
    EXPECT_EQ(text(*diamond), "(1U[1;3]p == 1)");
    auto box = std::dynamic_pointer_cast<MitlRelease>(m.compile("([][0,4] p == 1)"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(text(*box), "(0R[0;4]p == 1)");
}

TEST(MitlCompilation, WithoutTheStatisticalLibraryFormulasAreRefused)
{
    DynamicModel m;
    const QUILL::expression_t e = parseSingleExpression("(p == 1 U[2,5] q == 1)", m.model.document.get(), true);
    // The factory is shared by the whole process. EXPECT_THROW does not leave the test on failure,
    // so the registration below runs either way.
    setMitlNodeFactory(nullptr);
    EXPECT_THROW(m.model.compiler->compileMitl(e), CompileError);
    registerMitlNodes();
    EXPECT_NE(m.model.compiler->compileMitl(e), nullptr);
}

TEST(MitlQuantifiers, NoRunningInstanceDecidesAtOnce)
{
    DynamicModel m;
    Alterator alterator;
    // With no instance there is nothing to bind d to: exists over an empty set is false and forall
    // is true, whatever the body says about p.
    const MitlPtr exists = m.compile("exists (d : D) ((d.v == 1 U[0,5] p == 1))");
    const MitlPtr forall = m.compile("forall (d : D) ((d.v == 1 U[0,5] p == 1))");
    ASSERT_NE(std::dynamic_pointer_cast<MitlExists>(exists), nullptr);
    ASSERT_NE(std::dynamic_pointer_cast<MitlForall>(forall), nullptr);
    EXPECT_TRUE(alterator.progress(exists, &m.state, 1)->isFalse());
    EXPECT_TRUE(alterator.progress(forall, &m.state, 1)->isTrue());
}

TEST(MitlQuantifiers, InstancesAreDecidedOneByOne)
{
    DynamicModel m;
    const MitlPtr exists = m.compile("exists (d : D) ((p == 1 U[0,5] d.v == 1))");
    const MitlPtr forall = m.compile("forall (d : D) ((p == 1 U[0,5] d.v == 1))");
    // Slot 1 runs D(0), slot 2 runs D(1).
    m.spawn(0);
    m.spawn(1);
    Alterator alterator;
    // With p false an until cannot wait, so its right side decides now: D(0) fails and D(1)
    // succeeds. One success settles exists as true and one failure settles forall as false.
    m.state.integers()[0] = 0;  // p
    EXPECT_TRUE(alterator.progress(exists, &m.state, 1)->isTrue());
    EXPECT_TRUE(alterator.progress(forall, &m.state, 1)->isFalse());

    // With p true neither instance is decided: both stay, in slot order.
    m.state.integers()[0] = 1;
    const MitlPtr pending = alterator.progress(forall, &m.state, 1);
    auto instantiated = std::dynamic_pointer_cast<MitlForall>(pending);
    ASSERT_NE(instantiated, nullptr) << text(*pending);
    ASSERT_TRUE(instantiated->instantiated);
    // D(1) has d.v == 1 and is true whatever p is, so forall drops slot 2. D(0) may still wait
    // while p holds, which leaves slot 1 as the only id.
    EXPECT_EQ(instantiated->instanceIds, (std::vector<int32_t>{1}))
        << "D(1) met its goal and left the list; D(0) waits";
    EXPECT_FALSE(std::static_pointer_cast<MitlQuantifier>(forall)->instantiated) << "the query's node stays as it was";

    // The next observation updates the instantiated node in place.
    m.state.integers()[0] = 0;
    const MitlPtr decided = alterator.progress(pending, &m.state, 1);
    EXPECT_TRUE(decided->isFalse());
}

TEST(MitlQuantifiers, TheBindingNeverReachesTheObservedState)
{
    DynamicModel m;
    // No instance has v == 7, so once p holds both stay open, and the quantifier has to bind each
    // of them in turn.
    const MitlPtr exists = m.compile("exists (d : D) ((p == 1 U[0,5] d.v == 7))");
    m.spawn(4);
    m.spawn(5);
    auto quantifier = std::static_pointer_cast<MitlQuantifier>(exists);
    ConcreteEvalContext context(&m.state);
    // Read through the observed state before and after: evaluating the body for slots 1 and 2 must
    // leave the variable there as it was.
    const int32_t before = quantifier->variable->evaluate(context);
    m.state.integers()[0] = 1;
    Alterator alterator;
    const MitlPtr pending = alterator.progress(exists, &m.state, 1);
    EXPECT_EQ(std::static_pointer_cast<MitlQuantifier>(pending)->instanceIds, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(quantifier->variable->evaluate(context), before);
}

TEST(MitlQuantifiers, AnInnerQuantifierShadowsTheOuterNameOnlyInItsBody)
{
    DynamicModel m;
    // Only D(2) satisfies the outer atom; the inner d ranges over both instances.
    const MitlPtr formula =
        m.compile("exists (d : D) (((<>[0,0] d.v == 2) && (forall (d : D) ((<>[0,0] d.v > 0)))))");
    // With instances v = 1 and v = 2 the inner forall fails on 1 > 1. Were the inner d taken for
    // the outer one, it would test 2 > 1 and the formula would be true.
    const MitlPtr wrong =
        m.compile("exists (d : D) (((<>[0,0] d.v == 2) && (forall (d : D) ((<>[0,0] d.v > 1)))))");
    m.spawn(1);
    m.spawn(2);
    Alterator alterator;
    EXPECT_TRUE(alterator.progress(formula, &m.state, 1)->isTrue());
    EXPECT_TRUE(alterator.progress(wrong, &m.state, 1)->isFalse());
}

TEST(MitlQuantifiers, AnInstanceTheVariableCannotHoldIsAnError)
{
    DynamicModel m;
    const MitlPtr body = m.compile("(p == 1 U[0,5] q == 1)");
    // The spawned instance sits in slot 1, which this variable cannot hold, so binding it throws
    // instead of quantifying over a wrong id.
    auto narrow = m.model.system->makeStateVariable("EXISTS", -1, 0, -1, true);
    const MitlPtr exists = std::make_shared<MitlExists>(narrow, body, 0);
    m.spawn(1);
    Alterator alterator;
    EXPECT_THROW(alterator.progress(exists, &m.state, 1), CannotEvaluateExpression);
}

}  // namespace
}  // namespace smc_test
