// Query formulas, MITL, scenarios and dynamic processes.

#include "expression_builder_fixture.h"

#include <gtest/gtest.h>

namespace expression_builder_test {
namespace {

using ExpressionBuilderQueries = ModelFixture;

/// The three bound fragments: a time bound of 10, and the run count (-1 for none).
Steps bounds(int32_t runs = -1) { return {nat(1), nat(10), nat(runs)}; }

// Joins the fragments in the given order. Order matters because the steps run one after another on
// the same stack, so bounds must come before the formula they belong to.
Steps join(std::initializer_list<Steps> parts)
{
    Steps all;
    for (const Steps& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The factories capture by value, so a step stays valid after the factory has returned and its
// parameters are gone.
Step qualitative(kind_t path, kind_t comparison, double p)
{
    return [=](ExpressionBuilder& b) { b.expr_proba_qualitative(path, comparison, p); };
}
Step quantitative(kind_t path) { return [=](ExpressionBuilder& b) { b.expr_proba_quantitative(path); }; }
// Captures its own copy of the string; the pointer from c_str() is taken only while the step runs,
// when that copy is alive.
Step expected(std::string aggregation)
{
    return [=](ExpressionBuilder& b) { b.expr_proba_expected(aggregation.c_str()); };
}
// n counts the recorded expressions only. With reach set, one more operand is expected on top of
// them, the condition.
Step simulate(int32_t n, bool reach, int32_t count)
{
    return [=](ExpressionBuilder& b) { b.expr_simulate(n, reach, count); };
}
// price selects where the price comes from: in the rows further down 0 gives the constant 1, 1
// takes an expression pushed below the bounds, and 2 reuses the goal.
Step optimize(kind_t kind, int32_t price, kind_t path)
{
    return [=](ExpressionBuilder& b) { b.expr_optimize_exp(kind, price, path); };
}
// Takes a member pointer so that one factory serves every callback with two integer bounds, such
// as until, release, diamond and box.
Step mitl(void (ExpressionBuilder::*form)(int32_t, int32_t), int32_t lo, int32_t hi)
{
    return [=](ExpressionBuilder& b) { (b.*form)(lo, hi); };
}

// Operand kinds of a hypothesis over a plain identifier: three constants for runs and bound, the
// formula, then the probability.
const std::vector<kind_t> five{CONSTANT, CONSTANT, CONSTANT, IDENTIFIER, CONSTANT};

// Hypotheses are always stored as "at least". An upper limit is rewritten through the complement:
// Pr([] b) <= 0.25 holds exactly when Pr(<> !b) >= 1 - 0.25 = 0.75, so the path quantifier flips,
// the formula gets a NOT and the probability is subtracted from one.
TEST_F(ExpressionBuilderQueries, ProbabilityForms)
{
    const std::vector<kind_t> estimate{CONSTANT, CONSTANT, CONSTANT, IDENTIFIER, CONSTANT};
    const std::vector<kind_t> aggregate{CONSTANT, CONSTANT, CONSTANT, CONSTANT, IDENTIFIER};
    // The first bound operand selects how the bound prints: 1 gives "<=10", 0 gives "#<=5" and a
    // clock gives "x<=5". A run count of -1 is left out of the text. Estimates take two formula
    // operands; with true as the second the text is "<> b", with another expression it is an until
    // such as "b U i".
    const TreeCase cases[] = {
        {"at least, always", join({bounds(), {id("b"), qualitative(BOX, GE, 0.3)}}), "Pr[<=10]([] b) >= 0.3",
         PROBA_HYPOTHESIS_BOX, five, {}},
        {"at least, eventually", join({bounds(), {id("b"), qualitative(DIAMOND, GE, 0.25)}}),
         "Pr[<=10](<> b) >= 0.25", PROBA_HYPOTHESIS_DIAMOND, five, {}},
        {"at most, always: the negation eventually", join({bounds(), {id("b"), qualitative(BOX, LE, 0.25)}}),
         "Pr[<=10](<> !b) >= 0.75", PROBA_HYPOTHESIS_DIAMOND, {CONSTANT, CONSTANT, CONSTANT, NOT, CONSTANT}, {}},
        {"at most, eventually: the negation always", join({bounds(), {id("b"), qualitative(DIAMOND, LE, 0.25)}}),
         "Pr[<=10]([] !b) >= 0.75", PROBA_HYPOTHESIS_BOX, {CONSTANT, CONSTANT, CONSTANT, NOT, CONSTANT}, {}},
        {"estimate eventually", join({bounds(), {id("b"), yes(), quantitative(DIAMOND)}}), "Pr[<=10](<> b)",
         PROBA_ESTIMATE_DIAMOND, estimate, {}},
        {"estimate always with runs", join({bounds(100), {id("b"), yes(), quantitative(BOX)}}), "Pr[<=10; 100]([] b)",
         PROBA_ESTIMATE_BOX, estimate, {}},
        {"estimate of an until", join({bounds(), {id("b"), id("i"), quantitative(DIAMOND)}}), "Pr[<=10](b U i)",
         PROBA_ESTIMATE_DIAMOND, {CONSTANT, CONSTANT, CONSTANT, IDENTIFIER, IDENTIFIER}, {}},
        {"step bound", join({{nat(0), nat(5), nat(-1)}, {id("b"), yes(), quantitative(DIAMOND)}}),
         "Pr[#<=5](<> b)", PROBA_ESTIMATE_DIAMOND, estimate, {}},
        {"clock bound", join({{id("x"), nat(5), nat(-1)}, {id("b"), yes(), quantitative(DIAMOND)}}),
         "Pr[x<=5](<> b)", PROBA_ESTIMATE_DIAMOND, {CONSTANT, IDENTIFIER, CONSTANT, IDENTIFIER, CONSTANT}, {}},
        {"expectation of the maximum", join({bounds(50), {id("i"), expected("max")}}), "E[<=10; 50] (max: i)",
         PROBA_EXPECTED, aggregate, {}},
        {"expectation of the minimum", join({bounds(), {id("i"), expected("min")}}), "E[<=10] (min: i)",
         PROBA_EXPECTED, aggregate, {}},
    };
    for (const TreeCase& c : cases)
        expectTree(doc, c);
}

TEST_F(ExpressionBuilderQueries, ProbabilityLayouts)
{
    Builder builder{doc};
    // Three formulas run on one stack. Should one of them take an operand too many or too few, the
    // size check below or the operands of a neighbour would be wrong.
    run(builder, join({bounds(100), {id("b"), qualitative(BOX, LE, 0.3)}, bounds(100),
                       {id("b"), id("i"), quantitative(DIAMOND)}, bounds(), {id("i"), expected("max")}}));
    ASSERT_EQ(builder.expressionStack.size(), 3u);
    const expression_t& test = builder.expressionStack[0];
    // The steps push bound kind 1, bound 10 and runs 100, while the tree holds them as 100, 1, 10.
    EXPECT_EQ(test[0].get_value(), 100);  // runs first, then bound kind and bound
    EXPECT_EQ(test[1].get_value(), 1);
    EXPECT_EQ(test[2].get_value(), 10);
    // The limit 0.3 of an "at most" test is stored as 1 - 0.3, which need not be exactly 0.7 in
    // binary floating point, hence the tolerant comparison.
    EXPECT_DOUBLE_EQ(test[4].get_double_value(), 0.7);
    EXPECT_EQ(test[4].get_type().get_kind(), DOUBLE);
    const expression_t& until = builder.expressionStack[1];  // the two sides of an until
    EXPECT_EQ(until[3].get_symbol(), global("b"));
    EXPECT_EQ(until[4].get_symbol(), global("i"));
    const expression_t& expectation = builder.expressionStack[2];
    // The aggregation name is stored as a number, 1 for max, ahead of the expression. An absent
    // run count stays in the tree as -1.
    EXPECT_EQ(expectation[3].get_value(), 1);
    EXPECT_EQ(expectation[0].get_value(), -1);
}

// Each estimate contributes three bound operands and one formula, so a comparison takes eight
// parts and builds eight operands. Run counts are refused on either side.
TEST_F(ExpressionBuilderQueries, ProbabilityComparison)
{
    const Step compare = [](ExpressionBuilder& b) { b.expr_proba_compare(DIAMOND, BOX); };
    expectTree(doc, {"two estimates", join({bounds(), {id("b")}, bounds(), {id("i"), compare}}),
                      "Pr[<=10] (<> b) >= Pr[<=10] ([] i)", PROBA_COMPARE,
                      {CONSTANT, CONSTANT, CONSTANT, IDENTIFIER, CONSTANT, CONSTANT, CONSTANT, IDENTIFIER}, {}});

    // A run count of 10 is given to the first estimate, then to the second, with -1 on the other
    // side, so that each side's check is exercised alone.
    for (const int32_t side : {0, 1}) {
        SCOPED_TRACE(side);
        doc.errors.clear();
        Builder builder{doc};
        run(builder, join({bounds(side == 0 ? 10 : -1), {id("b")}, bounds(side == 1 ? 10 : -1), {id("i"), compare}}));
        // Refused before anything is taken: the eight parts stay.
        EXPECT_EQ(builder.expressionStack.size(), 8u);
        EXPECT_EQ(messages(doc.errors),
                  (std::vector<std::string>{"The number of runs is not supported in probability comparison"}));
    }

    Builder builder{doc};
    run(builder, join({bounds(), {id("b")}, bounds(), {id("i"), compare}}));
    const expression_t& e = builder.expressionStack.back();
    // The path quantifier of each estimate is kept as a constant holding its kind. It is the third
    // of four operands per estimate, so the second one is found at 2 + 4 = 6.
    EXPECT_EQ(e[2].get_value(), DIAMOND);
    EXPECT_EQ(e[6].get_value(), BOX);
}

// An unknown aggregation name is refused before any operand is taken, so the three bounds and the
// expression are all still there.
TEST_F(ExpressionBuilderQueries, ExpectationNeedsMinOrMax)
{
    Builder builder{doc};
    run(builder, join({bounds(), {id("i"), expected("avg")}}));
    EXPECT_EQ(builder.expressionStack.size(), 4u);
    EXPECT_EQ(messages(doc.errors), (std::vector<std::string>{"min or max expected"}));
}

// The condition is pushed after the recorded expressions and stays behind them in the tree,
// followed by the count as a constant. For simulate(2, true, 5) the operands are three bounds, i,
// x, b and 5. Without a run count the text shows 1, and a count of 0 is still printed.
TEST_F(ExpressionBuilderQueries, Simulations)
{
    const TreeCase cases[] = {
        {"three expressions, no run count", join({bounds(), {id("i"), id("b"), id("x"), simulate(3, false, 0)}}),
         "simulate[<=10; 1] {i, b, x}", SIMULATE,
         {CONSTANT, CONSTANT, CONSTANT, IDENTIFIER, IDENTIFIER, IDENTIFIER}, {}},
        {"with a run count", join({bounds(4), {id("i"), simulate(1, false, 0)}}), "simulate[<=10; 4] {i}", SIMULATE,
         {CONSTANT, CONSTANT, CONSTANT, IDENTIFIER}, {}},
        {"reach condition and count", join({bounds(), {id("i"), id("x"), id("b"), simulate(2, true, 5)}}),
         "simulate[<=10; 1] {i, x} : 5 : b", SIMULATE_REACH,
         {CONSTANT, CONSTANT, CONSTANT, IDENTIFIER, IDENTIFIER, IDENTIFIER, CONSTANT}, {}},
        {"reach condition without count", join({bounds(), {id("i"), id("b"), simulate(1, true, 0)}}),
         "simulate[<=10; 1] {i} : 0 : b", SIMULATE_REACH, {CONSTANT, CONSTANT, CONSTANT, IDENTIFIER, IDENTIFIER, CONSTANT},
         {}},
    };
    for (const TreeCase& c : cases)
        expectTree(doc, c);
}

// The steps push the bounds, two feature lists and then the goal; a price expression goes below
// all of them. In the tree the goal comes third, the price fourth and the feature lists last. True
// stands in for a list that was not given and is left out of the text.
TEST_F(ExpressionBuilderQueries, StrategyLearning)
{
    const std::vector<kind_t> layout{CONSTANT, CONSTANT, IDENTIFIER, CONSTANT, CONSTANT, CONSTANT, CONSTANT};
    // Both error rows still build the full seven operands. A box path is reported and printed as
    // "<>", and an unknown price type leaves an UNKNOWN node in the price slot, which prints as
    // nothing.
    const TreeCase cases[] = {
        {"probability form: price one", {nat(1), nat(100), yes(), yes(), id("b"), optimize(MAX_EXP, 0, DIAMOND)},
         "maxE(1)[<=100] : <> b", MAX_EXP, layout, {}},
        {"price expression below the bounds",
         {id("i"), nat(1), nat(100), yes(), yes(), id("b"), optimize(MIN_EXP, 1, DIAMOND)}, "minE(i)[<=100] : <> b",
         MIN_EXP, {CONSTANT, CONSTANT, IDENTIFIER, IDENTIFIER, CONSTANT, CONSTANT, CONSTANT}, {}},
        {"the goal as price", {nat(1), nat(100), yes(), yes(), id("b"), optimize(MIN_EXP, 2, DIAMOND)},
         "minE(b)[<=100] : <> b", MIN_EXP, {CONSTANT, CONSTANT, IDENTIFIER, IDENTIFIER, CONSTANT, CONSTANT, CONSTANT},
         {}},
        {"feature lists", {nat(1), nat(100), id("i"), nary(LIST, 1), id("d"), nary(LIST, 1), id("b"),
                           optimize(MIN_EXP, 0, DIAMOND)},
         "minE(1)[<=100] {i} -> {d} : <> b", MIN_EXP, {CONSTANT, CONSTANT, IDENTIFIER, CONSTANT, CONSTANT, LIST, LIST},
         {}},
        {"box path", {nat(1), nat(100), yes(), yes(), id("b"), optimize(MIN_EXP, 0, BOX)}, "minE(1)[<=100] : <> b",
         MIN_EXP, layout, {"$Wrong_path_quantifier"}},
        {"unknown price type", {nat(1), nat(100), yes(), yes(), id("b"), optimize(MIN_EXP, 7, DIAMOND)},
         "minE()[<=100] : <> b", MIN_EXP, {CONSTANT, CONSTANT, IDENTIFIER, UNKNOWN, CONSTANT, CONSTANT, CONSTANT},
         {"$Unknown_price_type"}},
    };
    for (const TreeCase& c : cases)
        expectTree(doc, c);
}

TEST_F(ExpressionBuilderQueries, FeatureListsAreTypedOnlyWhenGiven)
{
    Builder builder{doc};
    // Learning and loading run one after the other, the first with both lists given and the second
    // with placeholders, so the two treatments of the same slots can be compared.
    run(builder, {nat(1), nat(100), id("i"), nary(LIST, 1), id("d"), nary(LIST, 1), id("b"),
                  optimize(MIN_EXP, 0, DIAMOND), yes(), yes(), text("\"s.json\""),
                  step(&ExpressionBuilder::expr_load_strategy)});
    ASSERT_EQ(builder.expressionStack.size(), 2u);
    const expression_t& learned = builder.expressionStack[0];
    EXPECT_EQ(learned[5].get_type().get_kind(), LIST);
    EXPECT_EQ(learned[6].get_type().get_kind(), LIST);
    EXPECT_EQ(learned[4].get_value(), 0);
    const expression_t& loaded = builder.expressionStack[1];
    EXPECT_EQ(loaded.get_kind(), LOAD_STRATEGY);
    // The step passes the file name with its quotes, and the stored value has them removed.
    EXPECT_EQ(loaded[0].get_string_value(), "s.json");
    EXPECT_EQ(loaded[1].get_type().get_kind(), BOOL);  // the true placeholders keep their type
}

// The file name is pushed last when loading but becomes the first operand, ahead of the two lists.
// When saving, the strategy name arrives as an argument of the callback, becomes the second
// constant and is printed without quotes.
TEST_F(ExpressionBuilderQueries, LoadingAndSavingStrategies)
{
    const TreeCase cases[] = {
        {"load with feature lists", {id("i"), nary(LIST, 1), id("d"), nary(LIST, 1), text("\"s.json\""),
                                     step(&ExpressionBuilder::expr_load_strategy)},
         "loadStrategy{i} -> {d}(\"s.json\")", LOAD_STRATEGY, {CONSTANT, LIST, LIST}, {}},
        {"save", {text("\"out.json\""), [](ExpressionBuilder& b) { b.expr_save_strategy("Safe"); }},
         "saveStrategy(\"out.json\", Safe)", SAVE_STRATEGY, {CONSTANT, CONSTANT}, {}},
    };
    for (const TreeCase& c : cases)
        expectTree(doc, c);
}

// The callback is told the number of players but not of formulas, so it has to derive that from
// the kind: the two until kinds take two, the other kinds used here take one.
TEST_F(ExpressionBuilderQueries, AtlFormulas)
{
    struct AtlCase
    {
        kind_t kind;
        int32_t players;
        int32_t formulas;
    };
    // The first element names its type so that the loop can deduce the list's element type; nested
    // braces alone give nothing to deduce from.
    for (const AtlCase c : {AtlCase{ATL_UNTIL, 2, 2}, {ATL_DUAL_UNTIL, 1, 2}, {ATL_EVENTUALLY, 2, 1},
                            {ATL_DUAL_ALWAYS, 0, 1}, {ATL_NEXT, 1, 1}}) {
        SCOPED_TRACE(c.kind);
        Builder builder{doc};
        Steps steps;
        for (int32_t p = 0; p < c.players; ++p)
            steps.push_back(text(p == 0 ? "red" : "blue"));
        for (int32_t f = 0; f < c.formulas; ++f)
            steps.push_back(id(f == 0 ? "b" : "i"));
        // Comes last, as the player names and then the formulas must already be on the stack when
        // it runs.
        steps.push_back([=](ExpressionBuilder& b) { b.expr_atl(c.players, c.kind); });
        run(builder, steps);
        ASSERT_EQ(builder.expressionStack.size(), 1u);
        const expression_t& e = builder.expressionStack.back();
        EXPECT_EQ(e.get_kind(), c.kind);
        ASSERT_EQ(e.get_size(), static_cast<size_t>(c.players + c.formulas));
        // Without players the first operand is already a formula, which has no player name to
        // read.
        if (c.players > 0) {
            EXPECT_EQ(e[0].get_string_value(), "red");
        }
        // Formulas follow the players directly: with two players and two formulas the node has
        // four operands and b is at index 2.
        EXPECT_EQ(e[c.players].get_symbol(), global("b"));
    }
}

// Bounded eventually and always have no kinds of their own. The first becomes true until b,
// printed as 1U[2;5]b, and the second false release b, printed as 0R[2;5]b.
TEST_F(ExpressionBuilderQueries, MitlForms)
{
    // Until, release, next and formula put an MITL_ATOM around a plain operand, whereas the
    // conjunction and disjunction callbacks take their operands unchanged. Wrapping is not
    // repeated: asking for an atom of an atom gives the same single atom, and an until inside
    // another until stays bare.
    const TreeCase cases[] = {
        {"until wraps plain operands", {id("b"), id("i"), mitl(&ExpressionBuilder::expr_MITL_until, 2, 5)},
         "bU[2;5]i", MITL_UNTIL, {MITL_ATOM, CONSTANT, CONSTANT, MITL_ATOM}, {}},
        {"release", {id("b"), id("i"), mitl(&ExpressionBuilder::expr_MITL_release, 0, 3)}, "bR[0;3]i", MITL_RELEASE,
         {MITL_ATOM, CONSTANT, CONSTANT, MITL_ATOM}, {}},
        {"until over an until is not wrapped again",
         {id("b"), id("b"), id("i"), mitl(&ExpressionBuilder::expr_MITL_until, 0, 1),
          mitl(&ExpressionBuilder::expr_MITL_until, 2, 5)},
         "bU[2;5]bU[0;1]i", MITL_UNTIL, {MITL_ATOM, CONSTANT, CONSTANT, MITL_UNTIL}, {}},
        {"bounded eventually", {id("b"), mitl(&ExpressionBuilder::expr_MITL_diamond, 2, 5)}, "1U[2;5]b", MITL_UNTIL,
         {MITL_ATOM, CONSTANT, CONSTANT, MITL_ATOM}, {}},
        {"bounded always", {id("b"), mitl(&ExpressionBuilder::expr_MITL_box, 2, 5)}, "0R[2;5]b", MITL_RELEASE,
         {MITL_ATOM, CONSTANT, CONSTANT, MITL_ATOM}, {}},
        {"conjunction leaves operands as they are",
         {id("i"), nat(1), binary(LT), id("i"), nat(2), binary(GT), step(&ExpressionBuilder::expr_MITL_conj)},
         "i < 1/\\i > 2", MITL_CONJ, {LT, GT}, {}},
        {"disjunction", {id("b"), id("b"), step(&ExpressionBuilder::expr_MITL_disj)}, "b\\/b", MITL_DISJ,
         {IDENTIFIER, IDENTIFIER}, {}},
        {"next wraps", {id("b"), step(&ExpressionBuilder::expr_MITL_next)}, "X(b)", MITL_NEXT, {MITL_ATOM}, {}},
        {"formula wraps", {id("b"), step(&ExpressionBuilder::expr_MITL_formula)}, "MITL: b", MITL_FORMULA,
         {MITL_ATOM}, {}},
        {"formula over MITL", {id("b"), id("b"), mitl(&ExpressionBuilder::expr_MITL_until, 0, 1),
                               step(&ExpressionBuilder::expr_MITL_formula)},
         "MITL: bU[0;1]b", MITL_FORMULA, {MITL_UNTIL}, {}},
        {"atom", {id("b"), step(&ExpressionBuilder::expr_MITL_atom)}, "b", MITL_ATOM, {IDENTIFIER}, {}},
        {"atom of MITL stays", {id("b"), step(&ExpressionBuilder::expr_MITL_atom), step(&ExpressionBuilder::expr_MITL_atom)},
         "b", MITL_ATOM, {IDENTIFIER}, {}},
    };
    for (const TreeCase& c : cases)
        expectTree(doc, c);
}

// Nodes asked for by a callback carry the current token range, while those added on the way do
// not. The diamond shows both: the until has position 20 to 30, but the atom around the constant 1
// has none.
TEST_F(ExpressionBuilderQueries, MitlSideNodes)
{
    Builder builder{doc};
    builder.set_token_range(20, 30);
    run(builder, {id("b"), mitl(&ExpressionBuilder::expr_MITL_diamond, 2, 5), id("b"),
                  step(&ExpressionBuilder::expr_MITL_atom)});
    const expression_t& until = builder.expressionStack[0];
    EXPECT_EQ(until.get_position(), (position_t{20, 30}));
    EXPECT_TRUE(until[0].get_position().isUnknown());  // made on the side
    EXPECT_TRUE(until[0].get_type().unknown());
    EXPECT_EQ(until[0][0].get_value(), 1);
    // The time bounds sit between the two sides, at operands 1 and 2, as integer constants.
    EXPECT_EQ(until[1].get_value(), 2);
    EXPECT_EQ(until[2].get_value(), 5);
    EXPECT_EQ(builder.expressionStack[1].get_position(), (position_t{20, 30}));  // asked for
}

TEST_F(ExpressionBuilderQueries, Scenarios)
{
    // The chart has to be in the global frame before the lookup by name; it is added here for this
    // test.
    doc.globals.frame.add_symbol("Chart", prim(LSC_INSTANCE));
    Builder builder{doc};
    builder.set_token_range(1, 6);
    builder.expr_scenario("Chart");
    // An unknown name is not reported at this point. The node is built all the same, around an
    // identifier with an empty symbol, so code that reads the symbol has to check for that.
    builder.expr_scenario("Missing");
    const expression_t& known = builder.expressionStack[0];
    EXPECT_EQ(known.get_kind(), SCENARIO);
    EXPECT_EQ(known.get_position(), (position_t{1, 6}));
    EXPECT_EQ(known[0].get_symbol(), global("Chart"));
    EXPECT_TRUE(known[0].get_position().isUnknown());
    EXPECT_TRUE(builder.expressionStack[1][0].get_symbol().empty());
    EXPECT_TRUE(doc.errors.empty());
}

// The property is found through the observer's name in the document: the process of that name is
// looked up and its members lmin and lmax become the two operands, each a location test.
TEST_F(ExpressionBuilderQueries, ObserverProperty)
{
    doc.observer_name = "obs";
    Builder builder{doc};
    builder.set_token_range(40, 44);
    // Returned to the caller and not pushed, which is why the expression stack must still be empty
    // at the end.
    const expression_t e = builder.makeObserverProperty();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.get_kind(), SCENARIO_OBSERVER);
    EXPECT_EQ(e.str(), "");  // the observer form has no text of its own
    EXPECT_EQ(e[0].str(), "obs.lmin");
    EXPECT_EQ(e[1].str(), "obs.lmax");
    EXPECT_EQ(e[0].get_type().get_kind(), BOOL);
    // As with other process members, the index refers to the frame of the template, here O.
    EXPECT_EQ(e[1].get_index(), static_cast<int32_t>(*O->frame.get_index_of("lmax")));
    EXPECT_EQ(e.get_position(), (position_t{40, 44}));
    EXPECT_TRUE(builder.expressionStack.empty());
}

// Any missing part makes the result empty. A process without the locations gets a message for each
// of the two, since the second lookup still happens after the first fails, but an unknown observer
// is reported just once.
TEST_F(ExpressionBuilderQueries, ObserverWithoutItsLocationsIsAPositionedError)
{
    struct MissingCase
    {
        const char* observer;
        std::vector<std::string> errors;
    };
    const MissingCase cases[] = {
        {"P", {"$has_no_member_named lmin", "$has_no_member_named lmax"}},  // a process without them
        {"nobody", {"$Unknown_identifier: nobody"}},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.observer);
        doc.errors.clear();
        doc.observer_name = c.observer;
        Builder builder{doc};
        builder.set_token_range(40, 44);
        EXPECT_TRUE(builder.makeObserverProperty().empty());
        EXPECT_EQ(messages(doc.errors), c.errors);
        // The message texts carry no position, so it is checked apart from them: it is the token
        // range that was current when the property was made.
        EXPECT_EQ(doc.errors[0].position, (position_t{40, 44}));
    }
}

// Dynamic processes.

using ExpressionBuilderDynamic = ModelFixture;

// Both names are captured as strings, so the pointers handed to the callback stay valid for the
// whole call.
Step forallBegin(std::string x, std::string t)
{
    return [=](ExpressionBuilder& b) { b.expr_forall_dynamic_begin(x.c_str(), t.c_str()); };
}
Step forallEnd(std::string x) { return [=](ExpressionBuilder& b) { b.expr_forall_dynamic_end(x.c_str()); }; }

// The number given to expr_spawn counts the arguments and leaves out the template identifier below
// them. Spawn and exit print just their names, without operands.
TEST_F(ExpressionBuilderDynamic, SpawnExitAndCount)
{
    const std::vector<TreeCase> cases = {
        {"spawn with two arguments", {id("D"), nat(1), nat(2), [](ExpressionBuilder& b) { b.expr_spawn(2); }},
         "SPAWN", SPAWN, {IDENTIFIER, CONSTANT, CONSTANT}, {}},
        {"exit", {step(&ExpressionBuilder::expr_exit)}, "EXIT", EXIT, {}, {}},
        {"numOf", {id("D"), step(&ExpressionBuilder::expr_numof)}, "numof(D)", NUMOF, {IDENTIFIER}, {}},
    };
    for (const TreeCase& c : cases)
        expectTree(doc, c);

    Builder builder{doc};
    run(builder, {id("D"), [](ExpressionBuilder& b) { b.expr_spawn(0); }, step(&ExpressionBuilder::expr_exit), id("D"),
                  step(&ExpressionBuilder::expr_numof)});
    // A spawn has the type of the template it starts, an exit is void and a count of running
    // processes is an integer.
    EXPECT_EQ(builder.expressionStack[0].get_type(), global("D").get_type());
    EXPECT_EQ(builder.expressionStack[1].get_type().get_kind(), VOID_TYPE);
    EXPECT_EQ(builder.expressionStack[2].get_type().get_kind(), INT);
}

// The opening callback binds the variable to a template and the closing one builds a node of three
// operands: variable, template and body. For forall and exists the body also decides the kind, as
// an MITL body selects the MITL variant.
TEST_F(ExpressionBuilderDynamic, Quantifiers)
{
    struct DynamicCase
    {
        const char* name;
        Step begin;
        Steps body;
        Step end;
        kind_t kind;
        kind_t bodyKind;
        kind_t type;  // UNKNOWN: the body's type
    };
    const Step until = mitl(&ExpressionBuilder::expr_MITL_until, 0, 5);
    const Step atom = step(&ExpressionBuilder::expr_MITL_atom);
    // The body p.m > 1 can be resolved only between the opening and closing steps, while p is
    // bound.
    const Steps member = {id("p"), dot("m"), nat(1), binary(GT)};
    // Two rows show the limits of that choice: forall over a mere atom drops the atom and stays an
    // ordinary FORALL_DYNAMIC over GT, while a sum keeps the atom as its body and has no MITL
    // variant to switch to.
    const DynamicCase cases[] = {
        {"forall", forallBegin("p", "D"), member, forallEnd("p"), FORALL_DYNAMIC, GT, BOOL},
        {"forall over MITL", forallBegin("p", "D"), {id("b"), id("b"), until}, forallEnd("p"), MITL_FORALL_DYNAMIC,
         MITL_UNTIL, BOOL},
        {"forall over an atom unwraps it", forallBegin("p", "D"), join({member, {atom}}), forallEnd("p"),
         FORALL_DYNAMIC, GT, BOOL},
        {"exists", [](ExpressionBuilder& b) { b.expr_exists_dynamic_begin("p", "D"); }, member,
         [](ExpressionBuilder& b) { b.expr_exists_dynamic_end("p"); }, EXISTS_DYNAMIC, GT, BOOL},
        {"exists over MITL", [](ExpressionBuilder& b) { b.expr_exists_dynamic_begin("p", "D"); },
         {id("b"), id("b"), until}, [](ExpressionBuilder& b) { b.expr_exists_dynamic_end("p"); },
         MITL_EXISTS_DYNAMIC, MITL_UNTIL, BOOL},
        {"sum takes the body's type", [](ExpressionBuilder& b) { b.expr_sum_dynamic_begin("p", "D"); },
         {id("p"), dot("m")}, [](ExpressionBuilder& b) { b.expr_sum_dynamic_end("p"); }, SUM_DYNAMIC, DYNAMIC_DOT,
         UNKNOWN},
        {"sum ignores MITL", [](ExpressionBuilder& b) { b.expr_sum_dynamic_begin("p", "D"); }, {id("b"), atom},
         [](ExpressionBuilder& b) { b.expr_sum_dynamic_end("p"); }, SUM_DYNAMIC, MITL_ATOM, UNKNOWN},
        {"foreach is an integer", [](ExpressionBuilder& b) { b.expr_foreach_dynamic_begin("p", "D"); },
         {id("p"), dot("m")}, [](ExpressionBuilder& b) { b.expr_foreach_dynamic_end("p"); }, FOREACH_DYNAMIC,
         DYNAMIC_DOT, INT},
    };
    for (const DynamicCase& c : cases) {
        SCOPED_TRACE(c.name);
        doc.errors.clear();
        Builder builder{doc};
        // The template's identifier is pushed before the opening step, which also receives the
        // name. It waits below the body and becomes the second operand.
        run(builder, join({{id("D"), c.begin}, c.body, {c.end}}));
        ASSERT_EQ(builder.expressionStack.size(), 1u);
        const expression_t& e = builder.expressionStack.back();
        EXPECT_EQ(e.get_kind(), c.kind);
        EXPECT_EQ(operandKinds(e), (std::vector<kind_t>{IDENTIFIER, IDENTIFIER, c.bodyKind}));
        EXPECT_EQ(e[0].get_symbol().get_name(), "p");
        EXPECT_EQ(e[0].get_type().get_kind(), PROCESS_VAR);
        EXPECT_EQ(e[1].get_symbol(), global("D"));
        // Both sum rows use the marker UNKNOWN, so their result is compared with the body's own
        // type instead of a fixed kind.
        if (c.type == UNKNOWN) {
            EXPECT_EQ(e.get_type(), e[2].get_type());
        } else {
            EXPECT_EQ(e.get_type().get_kind(), c.type);
        }
        EXPECT_TRUE(doc.errors.empty());
        // The scope and the binding are gone again.
        EXPECT_EQ(builder.scopeStack.size(), 1u);
        EXPECT_TRUE(builder.dynamicScopes.empty());
    }
}

// Members of a bound variable are looked up in the frame of its template, and the result is a
// DYNAMIC_DOT that holds both the member and the variable.
TEST_F(ExpressionBuilderDynamic, MembersOfBoundProcesses)
{
    Builder builder{doc};
    run(builder, {id("D"), forallBegin("p", "D"), id("p"), dot("m"), id("p"), dot("run")});
    // The template identifier, p.m and p.run: the quantifier has not been closed, so the
    // identifier is still waiting at index 0.
    ASSERT_EQ(builder.expressionStack.size(), 3u);
    const expression_t& value = builder.expressionStack[1];
    EXPECT_EQ(value.str(), "p.m");
    EXPECT_EQ(value.get_kind(), DYNAMIC_DOT);
    // The member comes first and the process variable second, the reverse of the printed order
    // p.m.
    EXPECT_EQ(value[0].get_symbol().get_name(), "m");
    EXPECT_EQ(value[1].get_symbol().get_name(), "p");
    EXPECT_EQ(value.get_type().str(), ranged(0, 5).str());
    EXPECT_EQ(builder.expressionStack[2].get_type().get_kind(), BOOL);  // a location test
    // Looking into the template's scope left the scope stack as it was.
    EXPECT_EQ(builder.scopeStack.size(), 2u);

    // Here the quantifier is still open, so p itself resolves and only the member fails. The scope
    // stack must also be intact after a failed lookup, otherwise the closing callback would remove
    // the wrong scope.
    run(builder, {id("p"), dot("nothing")});
    EXPECT_EQ(messages(doc.errors), (std::vector<std::string>{"$Unknown_identifier: nothing"}));
    EXPECT_EQ(builder.expressionStack.back().get_kind(), IDENTIFIER);  // the operand stays
    EXPECT_EQ(builder.scopeStack.size(), 2u);
}

TEST_F(ExpressionBuilderDynamic, AnInnerQuantifierOfTheSameNameLeavesTheOuterBound)
{
    Builder builder{doc};
    // forall (p : D) ((forall (p : D) p.m > 1) && p.m > 1)
    const Steps member = {id("p"), dot("m"), nat(1), binary(GT)};
    // The inner quantifier is complete before the second p.m > 1 is built, so that p must refer to
    // the outer variable again. AND then joins the inner quantifier and the comparison as the body
    // of the outer one.
    run(builder, join({{id("D"), forallBegin("p", "D"), id("D"), forallBegin("p", "D")}, member, {forallEnd("p")},
                       member, {binary(AND), forallEnd("p")}}));
    // The streamed message is evaluated only on failure, when there is at least one error for
    // front() to return.
    EXPECT_TRUE(doc.errors.empty()) << messages(doc.errors).front();
    ASSERT_EQ(builder.expressionStack.size(), 1u);
    const expression_t& outer = builder.expressionStack.back();
    EXPECT_EQ(outer.get_kind(), FORALL_DYNAMIC);
    ASSERT_EQ(outer[2].get_kind(), AND);
    EXPECT_EQ(outer[2][1][0].get_kind(), DYNAMIC_DOT);
    // Read from the left: the body, its right side, the member access, the process variable.
    EXPECT_EQ(outer[2][1][0][1].get_symbol(), outer[0].get_symbol());  // the outer p
    // The left side of the body is the inner quantifier; its variable must be the one used in its
    // own comparison.
    EXPECT_EQ(outer[2][0][0].get_symbol(), outer[2][0][2][0][1].get_symbol());  // the inner p
    EXPECT_NE(outer[0].get_symbol(), outer[2][0][0].get_symbol());
    EXPECT_EQ(builder.scopeStack.size(), 1u);
    EXPECT_TRUE(builder.dynamicScopes.empty());
}

// A template that cannot be bound is reported, but the scope is opened and the variable declared
// regardless. That keeps opening and closing callbacks balanced; the price is a second message
// once a member of the variable is used. The ordinary template T is refused just like a name that
// does not exist.
TEST_F(ExpressionBuilderDynamic, UnknownAndUndefinedTemplates)
{
    struct FailCase
    {
        const char* templateName;
        std::string error;
    };
    const FailCase cases[] = {
        {"T", "Unknown dynamic template T"},
        {"Nothing", "Unknown dynamic template Nothing"},
        {"Later", "Template referenced before used"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.templateName);
        doc.errors.clear();
        Builder builder{doc};
        // The identifier D only fills the template's place on the stack; the lookup goes by the
        // name passed to the opening callback.
        run(builder, {id("D"), forallBegin("p", c.templateName)});
        EXPECT_EQ(builder.scopeStack.size(), 2u);  // opened anyway, for the end callback to close
        EXPECT_TRUE(builder.dynamicScopes.empty());
        // The variable is declared but unbound: its members are unknown.
        run(builder, {id("p"), dot("m"), forallEnd("p")});
        // The second message names p and not m, because it is the missing binding of the variable
        // that fails, before any member is looked for.
        EXPECT_EQ(messages(doc.errors), (std::vector<std::string>{c.error, "$Unknown_identifier: p"}));
        EXPECT_EQ(builder.scopeStack.size(), 1u);
        EXPECT_EQ(builder.expressionStack.back().get_kind(), FORALL_DYNAMIC);
    }
}

// An inner quantifier may bind the same name to a different template. Its closing callback has to
// restore the outer binding instead of just erasing the name, or p.m would no longer resolve.
TEST_F(ExpressionBuilderDynamic, NestedQuantifiersRebindTheSameName)
{
    template_t* E = doc.add_dynamic_template("E", frame_t::create(), {});
    // Set before the template is used in a quantifier, as templates that are not yet defined are
    // refused.
    E->is_defined = true;
    doc.add_variable(*E, prim(BOOL), "e", {}, {});
    Builder builder{doc};
    run(builder, {id("D"), forallBegin("p", "D"), id("E"), forallBegin("p", "E"), id("p"), dot("e")});
    EXPECT_TRUE(doc.errors.empty());
    // A binding maps the variable's name to the frame of its template, and the innermost
    // quantifier wins.
    EXPECT_EQ(builder.dynamicScopes.at("p"), E->frame);
    // Closing the inner one gives p back to the outer quantifier over D.
    run(builder, {forallEnd("p"), id("p"), dot("m")});
    EXPECT_TRUE(doc.errors.empty());
    EXPECT_EQ(builder.dynamicScopes.at("p"), D->frame);
    EXPECT_EQ(builder.expressionStack.back().get_kind(), DYNAMIC_DOT);
    // Three expressions are on the stack: D, the inner quantifier and p.m. AND joins the last two,
    // and the closing step takes that body together with D, leaving one.
    run(builder, {binary(AND), forallEnd("p")});
    EXPECT_EQ(builder.scopeStack.size(), 1u);
    EXPECT_EQ(builder.expressionStack.size(), 1u);
    EXPECT_TRUE(builder.dynamicScopes.empty());
}

}  // namespace
}  // namespace expression_builder_test
