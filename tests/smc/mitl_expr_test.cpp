// MITL formula nodes: text forms, the atoms they list, next detection and
// the decided quantifiers.

#include "mitl_fixture.h"

#include "system/variable.h"

namespace smc_test {
namespace {

// Atoms print bare, while constants and compound formulas bring their own parentheses. Bounds
// print without trailing zeros, so 0 and 5 give [0;5] and 1.5 and 2.25 give [1.5;2.25].
TEST(MitlExpr, TextForms)
{
    MitlModel m;
    const MitlPtr p = m.atom("p == 1");
    const MitlPtr q = m.atom("q > 2");
    const struct
    {
        MitlPtr formula;
        const char* expected;
    } cases[] = {
        {p, "p == 1"},
        {conj(p, q), "(p == 1/\\q > 2)"},
        {disj(p, q), "(p == 1\\/q > 2)"},
        {until(p, next(q), 0, 5), "(p == 1U[0;5](Xq > 2))"},
        {release(p, q, 1.5, 2.25), "(p == 1R[1.5;2.25]q > 2)"},
        {next(yes()), "(X(true))"},
        {conj(no(), disj(yes(), p)), "((false)/\\((true)\\/p == 1))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(*c.formula), c.expected);
    }
}

// A negated formula compiles to its dual, the negation pushed to the atoms.
TEST(MitlExpr, NegationsArePushedToTheAtoms)
{
    MitlModel m;
    const QUILL::expression_t next = QUILL::expression_t::create_unary(
        QUILL::MITL_NEXT, QUILL::expression_t::create_unary(QUILL::MITL_ATOM, m.parse("p == 1")));
    // Until and release swap under negation and keep their bounds, and a conjunction becomes a
    // disjunction. The diamond <>[1,2] p == 1 is an until with left operand 1, so its negation is
    // a release with left operand !1. Two negations cancel and leave the plain until.
    const struct
    {
        QUILL::expression_t formula;
        const char* expected;
    } cases[] = {
        {m.parse("!((p == 1) U[0,5] (q > 2))"), "(!(p == 1)R[0;5]!(q > 2))"},
        {m.parse("!((p == 1) R[0,5] (q > 2))"), "(!(p == 1)U[0;5]!(q > 2))"},
        {m.parse("!((<>[1,2] p == 1) && q > 2)"), "((!1R[1;2]!(p == 1))\\/!(q > 2))"},
        {m.parse("!(!((p == 1) U[0,5] (q > 2)))"), "(p == 1U[0;5]q > 2)"},
        {QUILL::expression_t::create_unary(QUILL::NOT, next), "(!X!!(p == 1))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(*std::dynamic_pointer_cast<MitlExpr>(m.model.compiler->compileMitl(c.formula))), c.expected);
    }
}

// The atoms must come in reading order through nested nodes: p and q from the disjunction, then r
// from below the next. The comparison is between pointers, so the list must hold the atoms' own
// condition objects and not copies.
TEST(MitlExpr, AtomsAreListedLeftFirstAndNotInsideQuantifiers)
{
    MitlModel m;
    const MitlPtr p = m.atom("p == 1");
    const MitlPtr q = m.atom("q == 1");
    const MitlPtr r = m.atom("r == 1");
    std::vector<std::shared_ptr<Expression>> atoms;
    until(disj(p, q), next(r), 0, 3)->collectAtoms(atoms);
    ASSERT_EQ(atoms.size(), 3u);
    EXPECT_EQ(atoms[0], std::static_pointer_cast<MitlAtom>(p)->condition);
    EXPECT_EQ(atoms[1], std::static_pointer_cast<MitlAtom>(q)->condition);
    EXPECT_EQ(atoms[2], std::static_pointer_cast<MitlAtom>(r)->condition);

    auto variable = m.model.system->makeStateVariable("EXISTS", -1, 100, -1, true);
    atoms.clear();
    // Neither operand contributes: a constant has no atom, and the quantifier keeps the two atoms
    // of its body to itself.
    conj(yes(), std::make_shared<MitlExists>(variable, disj(p, q), 0))->collectAtoms(atoms);
    EXPECT_TRUE(atoms.empty());
}

// The search goes down through both operands of until, release and the connectives but stops at a
// quantifier, so the next in the body of the last formula is not reported.
TEST(MitlExpr, NextIsFoundOutsideQuantifiersOnly)
{
    MitlModel m;
    auto variable = m.model.system->makeStateVariable("FORALL", -1, 100, -1, true);
    const MitlPtr p = m.atom("p == 1");
    EXPECT_TRUE(next(yes())->containsNext());
    EXPECT_TRUE(until(p, disj(p, next(p)), 0, 1)->containsNext());
    EXPECT_FALSE(release(p, conj(p, yes()), 0, 1)->containsNext());
    EXPECT_FALSE(std::make_shared<MitlForall>(variable, next(p), 0)->containsNext());
}

TEST(MitlExpr, OnlyConstantsAndEmptyInstantiatedQuantifiersAreDecided)
{
    MitlModel m;
    auto variable = m.model.system->makeStateVariable("EXISTS", -1, 100, -1, true);
    const MitlPtr p = m.atom("p == 1");
    auto exists = std::make_shared<MitlExists>(variable, p, 0);
    auto forall = std::make_shared<MitlForall>(variable, p, 0);
    EXPECT_FALSE(exists->isTrue() || exists->isFalse());
    EXPECT_FALSE(forall->isTrue() || forall->isFalse());
    // Before this flag is set, an empty instance list means that nothing is known yet. Afterwards
    // it means that there are no instances, so exists is an empty disjunction and false, and
    // forall an empty conjunction and true.
    exists->instantiated = true;
    forall->instantiated = true;
    EXPECT_TRUE(exists->isFalse());
    EXPECT_FALSE(exists->isTrue());
    EXPECT_TRUE(forall->isTrue());
    EXPECT_FALSE(forall->isFalse());
    EXPECT_EQ(text(*forall), "(true)");

    forall->addInstance(3, p);
    forall->addInstance(4, yes());
    forall->addInstance(5, no());
    EXPECT_FALSE(forall->isTrue());
    EXPECT_EQ(text(*forall), "(p == 1&&(true)&&(false))");
    // The first argument holds positions, not instance ids. Removing positions 0 and 2 drops the
    // instances with ids 3 and 5 and leaves id 4 with its true formula; the two vectors must
    // shrink together to stay matched.
    eraseInstances({0, 2}, forall->instances, forall->instanceIds);
    ASSERT_EQ(forall->instanceIds, std::vector<int32_t>{4});
    EXPECT_TRUE(forall->instances[0]->isTrue());

    EXPECT_TRUE(yes()->isTrue() && !yes()->isFalse());
    EXPECT_TRUE(no()->isFalse() && !no()->isTrue());
    // A connective does not report itself decided even when both operands are constants.
    // Simplifying it is the work of progression, which returns a constant in its place.
    EXPECT_FALSE(conj(yes(), yes())->isTrue()) << "operands are not consulted";
}

}  // namespace
}  // namespace smc_test
