// Query texts to property records: kind codes, strategy classes, the
// formula kept, refusals with their messages, and the query list itself.

#include "property_fixture.h"

#include <stdexcept>

namespace {

using namespace property_test;

struct KindCase
{
    const char* query;
    int32_t kind;
    int32_t strategyClass;
    kind_t recorded;  ///< kind of the formula the record keeps
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.query; }

class PropertyKinds : public testing::TestWithParam<KindCase>
{};

TEST_P(PropertyKinds, EveryQueryFormGetsItsCodeAndStrategyClass)
{
    const KindCase& c = GetParam();
    Queries q;
    q.parse("strategy S = control: A<> i == 1");
    const auto added = q.parse(c.query);
    ASSERT_EQ(added.size(), 1u) << testing::PrintToString(q.errors());
    EXPECT_TRUE(q.errors().empty()) << testing::PrintToString(q.errors());
    EXPECT_FALSE(added[0]->refused);
    EXPECT_EQ(added[0]->kind, c.kind);
    EXPECT_EQ(added[0]->strategyClass, c.strategyClass);
    EXPECT_EQ(added[0]->expression.get_kind(), c.recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PropertyKinds,
    testing::Values(
        KindCase{"A[] i >= 0", PROP_AG, 0, AG}, KindCase{"E<> i == 1", PROP_EF, 0, EF},
        KindCase{"E[] i >= 0", PROP_EG, 0, EG}, KindCase{"A<> i == 1", PROP_AF, 0, AF},
        KindCase{"i == 1 --> i == 0", PROP_LEADS_TO, 0, LEADS_TO},
        KindCase{"A[] not deadlock", PROP_AG, 0, AG}, KindCase{"E<> deadlock", PROP_EF, 0, EF},
        KindCase{"Pr[<=10]([] i >= 0) >= 0.5", PROP_PROBA_MIN_BOX, 0, PROBA_HYPOTHESIS_BOX},
        KindCase{"Pr[<=10](<> i == 1) >= 0.5", PROP_PROBA_MIN_DIAMOND, 0, PROBA_HYPOTHESIS_DIAMOND},
        KindCase{"Pr[<=10]([] i >= 0) <= 0.3", PROP_PROBA_MIN_DIAMOND, 0, PROBA_HYPOTHESIS_DIAMOND},
        KindCase{"Pr[<=10]([] i >= 0)", PROP_PROBA_BOX, 0, PROBA_ESTIMATE_BOX},
        KindCase{"Pr[#<=10; 100](<> i == 1)", PROP_PROBA_DIAMOND, 0, PROBA_ESTIMATE_DIAMOND},
        KindCase{"Pr[<=10](i == 0 U i == 1)", PROP_PROBA_DIAMOND, 0, PROBA_ESTIMATE_DIAMOND},
        KindCase{"Pr[<=10](<> d > 0.5)", PROP_PROBA_DIAMOND, 0, PROBA_ESTIMATE_DIAMOND},
        KindCase{"Pr[<=10](<> i == 1) >= Pr[<=10](<> i == 0)", PROP_PROBA_CMP, 0, PROBA_COMPARE},
        KindCase{"E[<=10; 100](max: i)", PROP_PROBA_EXP, 0, PROBA_EXPECTED},
        KindCase{"simulate[<=10]{i, x}", PROP_SIMULATE, 0, SIMULATE},
        KindCase{"simulate[<=10]{i} : 5 : i == 1", PROP_SIMULATE_REACH, 0, SIMULATE_REACH},
        KindCase{"Pr (i == 0 U[0,10] i == 1)", PROP_MITL, 0, MITL_FORMULA},
        KindCase{"<<red>> <> i == 1", PROP_ATL, 0, ATL_EVENTUALLY},
        KindCase{"[[red, blue]] [] i >= 0", PROP_ATL, 0, ATL_DUAL_ALWAYS},
        KindCase{"<<red>> [i == 0 U i == 1]", PROP_ATL, 0, ATL_UNTIL},
        KindCase{"x @ <<red>> <> i == 1", PROP_ATL, 0, FREEZE},
        // Control objectives keep their path formula; the time-optimal forms
        // with bounds and the partially observable form keep the whole query.
        KindCase{"control: A<> i == 1", PROP_CONTROL_AF, 1, AF},
        KindCase{"control: A[ i == 0 U i == 1 ]", PROP_CONTROL_AU, 1, A_UNTIL},
        KindCase{"control: A[] i >= 0", PROP_CONTROL_AG, 1, AG},
        KindCase{"control: A[ i == 0 W i == 1 ]", PROP_CONTROL_AW, 1, A_WEAK_UNTIL},
        KindCase{"control: A[] (i >= 0 && i == 1)", PROP_CONTROL_AG, 1, AG},
        KindCase{"E<> control: A<> i == 1", PROP_EF_CONTROL_AF, 1, AF},
        KindCase{"E<> control: A[ i == 0 U i == 1 ]", PROP_EF_CONTROL_AU, 1, A_UNTIL},
        KindCase{"E<> control: A[] i >= 0", PROP_EF_CONTROL_AG, 1, AG},
        KindCase{"E<> control: A[ i == 0 W i == 1 ]", PROP_EF_CONTROL_AW, 1, A_WEAK_UNTIL},
        KindCase{"control_t*(i, i): A<> i == 1", PROP_CONTROL_TOPT_AF, 1, CONTROL_T2},
        KindCase{"control_t*(i, i): A[ i == 0 U i == 1 ]", PROP_CONTROL_TOPT_AU, 1, CONTROL_T2},
        KindCase{"control_t*(i): A<> i == 1", PROP_CONTROL_TOPT_DEF1_AF, 1, CONTROL_T1},
        KindCase{"control_t*(i): A[i == 0 U i == 1]", PROP_CONTROL_TOPT_DEF1_AU, 1, CONTROL_T1},
        KindCase{"control_t*: A<> i == 1", PROP_CONTROL_TOPT_DEF2_AF, 1, AF},
        KindCase{"control_t*: A[i == 0 U i == 1]", PROP_CONTROL_TOPT_DEF2_AU, 1, A_UNTIL},
        KindCase{"{i} control: A<> i == 1", PROP_PO_CONTROL_AF, 0, PO_CONTROL},
        KindCase{"{i} control: A[i == 0 U i == 1]", PROP_PO_CONTROL_AU, 0, PO_CONTROL},
        KindCase{"{i} control: A[] i >= 0", PROP_PO_CONTROL_AG, 0, PO_CONTROL},
        KindCase{"{i} control: A[i == 0 W i == 1]", PROP_PO_CONTROL_AW, 0, PO_CONTROL},
        KindCase{"minE(i) [<=10] : <> i == 1", PROP_MIN_EXP, 2, MIN_EXP},
        KindCase{"maxE(i) [<=10] {i} -> {x} : <> i == 1", PROP_MAX_EXP, 2, MAX_EXP},
        KindCase{"minPr [<=10] : <> i == 1", PROP_MIN_EXP, 2, MIN_EXP},
        KindCase{"maxPr [<=10] : <> i == 1", PROP_MAX_EXP, 2, MAX_EXP},
        KindCase{"loadStrategy (\"s.json\")", PROP_LOAD_STRAT, 2, LOAD_STRATEGY},
        KindCase{"saveStrategy(\"s.json\", S)", PROP_SAVE_STRAT, 0, SAVE_STRATEGY},
        KindCase{"sup: i", PROP_SUP, 0, SUP}, KindCase{"inf: i, x", PROP_INF, 0, INF},
        KindCase{"bounds{i > 0}: x", PROP_BOUNDS, 0, BOUNDS}));

TEST(PropertyBuilder, ASafeBuchiObjectiveBecomesTheBuchiPairOfItsOperands)
{
    Queries q;
    const auto added = q.parse("control: A[] (i >= 0 && A<> i == 1)");
    ASSERT_EQ(added.size(), 1u);
    const expression_t& buchi = added[0]->expression;
    EXPECT_EQ(added[0]->kind, PROP_CONTROL_SAFE_BUCHI);
    ASSERT_EQ(buchi.get_kind(), A_BUCHI);
    EXPECT_EQ(buchi[0].str(), "i >= 0");
    EXPECT_EQ(buchi[1].str(), "i == 1");
}

// The formula a record keeps prints as query text that reads back to the same
// record (the control forms behind the "control: " they were read with).
TEST(PropertyBuilder, RecordedFormulasPrintAsQueriesThatReadBack)
{
    const struct
    {
        const char* query;
        const char* printed;
        const char* prefix;
    } cases[] = {
        {"E<> i == 1", "E<> i == 1", ""},
        {"A[i == 0 U i == 1]", "A[i == 0 U i == 1] ", ""},
        {"Pr[<=10](<> i == 1)", "Pr[<=10](<> i == 1)", ""},
        {"Pr[<=10; 100]([] i == 1)", "Pr[<=10; 100]([] i == 1)", ""},
        {"Pr[x<=10](i == 0 U i == 1)", "Pr[x<=10](i == 0 U i == 1)", ""},
        {"Pr[#<=10](<> i == 1) >= 0.5", "Pr[#<=10](<> i == 1) >= 0.5", ""},
        {"Pr[<=10]([] i == 1) <= 0.3", "Pr[<=10](<> !(i == 1)) >= 0.7", ""},
        {"Pr[<=10](<> i == 1) >= Pr[<=20]([] i == 2)", "Pr[<=10] (<> i == 1) >= Pr[<=20] ([] i == 2)", ""},
        {"E[<=10](max: i)", "E[<=10] (max: i)", ""},
        {"E[<=10; 50](min: i)", "E[<=10; 50] (min: i)", ""},
        {"simulate[<=10]{i, x}", "simulate[<=10; 1] {i, x}", ""},
        {"simulate[<=10]{i} : 3 : i == 1", "simulate[<=10; 1] {i} : 3 : i == 1", ""},
        {"control: A<> i == 1", "A<> i == 1", "control: "},
        {"control: A[] (i >= 0 && A<> i == 1)", "A[] (i >= 0 && A<> i == 1)", "control: "},
        {"control: A[] ((i >= 0 || b) and A<> i == 1)", "A[] ((i >= 0 || b) && A<> i == 1)", "control: "},
        {"{i} control: A<> i == 1", "{ i} control: A<> i == 1", ""},
        {"maxE(i) [<=10] {i} -> {x} : <> i == 1", "maxE(i)[<=10] {i} -> {x} : <> i == 1", ""},
        {"sup{i > 0}: i, x", "sup{i > 0}: i, x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        Queries q;
        const auto first = q.parse(c.query);
        ASSERT_EQ(first.size(), 1u) << testing::PrintToString(q.errors());
        EXPECT_EQ(first[0]->expression.str(), c.printed);
        const auto again = q.parse(std::string{c.prefix} + first[0]->expression.str());
        ASSERT_EQ(again.size(), 1u) << testing::PrintToString(q.errors());
        EXPECT_EQ(again[0]->kind, first[0]->kind);
        EXPECT_EQ(again[0]->expression.str(), c.printed);
    }
}

// Codes 19 (a Büchi objective) and 35/36 (a bounded control objective) have
// no query text; their formulas are built directly.
TEST(PropertyBuilder, FormsWithoutQueryTextAreClassifiedFromTheirTrees)
{
    Queries q;
    auto& builder = *q.builder;
    const auto goal = [&] {
        builder.expr_identifier("i");
        builder.expr_nat(1);
        builder.expr_binary(EQ);
    };
    goal();
    builder.expr_unary(AF);
    builder.expr_unary(AG);
    builder.expr_unary(CONTROL);
    builder.property();
    builder.expr_nat(1);
    builder.expr_nat(10);
    goal();
    builder.expr_unary(AF);
    builder.expr_ternary(CONTROL_BOUNDED, false);
    builder.property();
    ASSERT_EQ(builder.properties().size(), 2u) << testing::PrintToString(q.errors());
    EXPECT_EQ(builder.properties()[0].kind, PROP_CONTROL_BUCHI);
    EXPECT_EQ(builder.properties()[0].expression.get_kind(), AF);
    EXPECT_EQ(builder.properties()[1].kind, PROP_SMC_CONTROL_AF);
    EXPECT_EQ(builder.properties()[1].strategyClass, 2);
}

struct RefusalCase
{
    const char* name;
    std::string declarations;
    std::string templates;
    std::string system;
    const char* query;
    bool recorded;  ///< the record stays, marked refused
    int32_t kind;   ///< its code when recorded
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name << ": " << c.query; }

class PropertyRefusals : public testing::TestWithParam<RefusalCase>
{};

TEST_P(PropertyRefusals, AreReportedOnceAtTheFormulaAndNeverRun)
{
    const RefusalCase& c = GetParam();
    Queries q{loadModel(c.declarations, c.templates, c.system)};
    const size_t warnings = q.document->warnings.size();
    const auto added = q.parse(c.query);
    EXPECT_EQ(q.errors(), std::vector<std::string>{c.message});
    EXPECT_EQ(q.document->warnings.size(), warnings);
    if (!c.recorded) {
        EXPECT_TRUE(added.empty());
        return;
    }
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0]->refused);
    EXPECT_EQ(added[0]->refusal, c.message);
    EXPECT_EQ(added[0]->kind, c.kind);
    // The error covers the whole query, from its first character.
    EXPECT_EQ(q.document->errors[0].position.start, q.document->errors[0].start.position);
}

const std::string prioritised = "P1 = P(); P2 = P();\nsystem P1 < P2;\n";
const std::string guardedReceiver =
    "process P() { state s0, s1; init s0;\n"
    "  trans s0 -> s1 { sync go!; }, s1 -> s0 { guard x > 2; sync go?; }; }\n";
const std::string strictInvariant = "process P() { state s0 { x < 5 }; init s0; trans s0 -> s0 { sync go!; }; }\n";
const std::string strictLowerBound = "process P() { state s0; init s0; trans s0 -> s0 { guard x > 1; }; }\n";
const std::string csp = "process P() { state s0; init s0; trans s0 -> s0 { sync c; }; }\n";

INSTANTIATE_TEST_SUITE_P(
    Table, PropertyRefusals,
    testing::Values(
        RefusalCase{"deadlock under A<>", "", automaton, "system P;\n", "A<> deadlock", false, 0,
                    "$Cannot_handle_this_deadlock_predicate"},
        RefusalCase{"deadlock in a leads-to", "", automaton, "system P;\n", "deadlock --> i == 1", false, 0,
                    "$Cannot_handle_this_deadlock_predicate"},
        RefusalCase{"deadlock with priorities", "", automaton, prioritised, "A[] not deadlock", false, 0,
                    "$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_broadcast_receivers"},
        RefusalCase{"deadlock with guarded receivers", "", guardedReceiver, "system P;\n", "E<> deadlock", false,
                    0,
                    "$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_broadcast_receivers"},
        RefusalCase{"dynamic templates", "dynamic D();", std::string{automaton} + "process D() { state a; init a; }\n",
                    "system P;\n", "E<> i == 1", false, 0, "Dynamic templates are only supported for SMC queries"},
        RefusalCase{"no code", "", automaton, "system P;\n", "i == 1", true, PROP_NONE, "$Invalid_property_type"},
        RefusalCase{"statistics with priorities", "", automaton, prioritised, "Pr[<=10](<> i == 1)", true,
                    PROP_PROBA_DIAMOND, "Priorities are not supported"},
        RefusalCase{"statistics with a plain channel", "chan c;", automaton, "system P;\n",
                    "simulate[<=10]{i}", true, PROP_SIMULATE, "All channels must be broadcast"},
        RefusalCase{"CSP with priorities", "chan c;", csp, prioritised, "E<> i == 1", true, PROP_EF,
                    "CSP synchronization is not implemented with priorities."},
        RefusalCase{"double in a symbolic query", "", automaton, "system P;\n", "E<> d > 0.5", true, PROP_EF,
                    "Symbolic verification and synthesis exclude usage of doubles and hybrid clocks in properties."},
        RefusalCase{"hybrid clock in sup", "", automaton, "system P;\n", "sup: h", true, PROP_SUP,
                    "Symbolic verification and synthesis exclude usage of doubles and hybrid clocks in properties."},
        RefusalCase{"control over E<>", "", automaton, "system P;\n", "control: E<> i == 1", true, PROP_NONE,
                    "$Invalid_control_synthesis_property_type"},
        RefusalCase{"E<> control over E<>", "", automaton, "system P;\n", "E<> control: E<> i == 1", true,
                    PROP_NONE, "$Invalid_control_synthesis_property_type"},
        RefusalCase{"time-optimal over A[]", "", automaton, "system P;\n", "control_t*(i, i): A[] i >= 0", true,
                    PROP_NONE, "$Invalid_type_of_time_optimal_control_synthesis_property"},
        RefusalCase{"game with strict invariants", "", strictInvariant, "system P;\n", "control: A<> i == 1",
                    true, PROP_CONTROL_AF, "$DUEL_properties_cannot_be_checked_for_systems_with_strict_invariants"},
        RefusalCase{"partial observation with strict lower bounds", "", strictLowerBound, "system P;\n",
                    "{i} control: A<> i == 1", true, PROP_PO_CONTROL_AF,
                    "$(PO)DUEL_properties_cannot_be_checked_for_systems_with_strict_lower_bounds_in_guards"},
        RefusalCase{"learning with a plain channel", "chan c;", automaton, "system P;\n",
                    "minE(i) [<=10] : <> i == 1", true, PROP_MIN_EXP, "All channels must be broadcast"},
        RefusalCase{"MITL with priorities", "", automaton, prioritised, "Pr (i == 0 U[0,10] i == 1)", true,
                    PROP_MITL, "Priorities are not supported"},
        RefusalCase{"MITL with a plain channel", "chan c;", automaton, "system P;\n", "Pr (<>[0,10] i == 1)",
                    true, PROP_MITL, "All channels must be broadcast"},
        RefusalCase{"learning with channel priorities", "broadcast chan c, e; chan priority c < e;", automaton,
                    "system P;\n", "maxE(i) [<=10] : <> i == 1", true, PROP_MAX_EXP,
                    "Priorities are not supported"}));

TEST(PropertyBuilder, DynamicTemplatesLeaveStatisticalQueriesAlone)
{
    Queries q{loadModel("dynamic D();", std::string{automaton} + "process D() { state a; init a; }\n")};
    const auto added = q.parse("Pr (i == 0 U[0,10] i == 1)\nPr[<=10](<> i == 1)");
    ASSERT_EQ(added.size(), 2u) << testing::PrintToString(q.errors());
    EXPECT_EQ(added[0]->kind, PROP_MITL);
    EXPECT_EQ(added[1]->kind, PROP_PROBA_DIAMOND);
}

TEST(PropertyBuilder, APlainChannelRefusesStatisticsButNotSymbolicQueries)
{
    Queries q{loadModel("chan c;")};
    const auto added = q.parse("Pr[<=10](<> i == 1)\nE<> i == 1");
    ASSERT_EQ(added.size(), 2u);
    EXPECT_TRUE(added[0]->refused);
    EXPECT_FALSE(added[1]->refused);
    EXPECT_EQ(q.errors(), std::vector<std::string>{"All channels must be broadcast"});
}

TEST(PropertyBuilder, ErrorsOfOneQueryStayWithThatQuery)
{
    Queries q;
    const auto added = q.parse("E<> nosuch == 1\nE<> i = 1\nA<> deadlock\ni == 1\nE<> i == 1");
    EXPECT_EQ(q.errors().size(), 4u) << testing::PrintToString(q.errors());
    ASSERT_EQ(added.size(), 2u);
    EXPECT_TRUE(added[0]->refused);
    EXPECT_FALSE(added[1]->refused);
    EXPECT_EQ(added[1]->kind, PROP_EF);
    EXPECT_EQ(added[1]->line, 5);
    // Nor do they stick to the builder: a later text is read afresh.
    EXPECT_EQ(q.parse("A[] i >= 0").size(), 1u);
    // A quantifier cut off by a syntax error leaves no scope behind.
    EXPECT_TRUE(q.parse("E<> forall (i : int[0,3]) i == ").empty());
    const auto later = q.parse("E<> i == 1");
    ASSERT_EQ(later.size(), 1u);
    symbol_t global;
    ASSERT_TRUE(q.document->globals.frame.resolve("i", global));
    EXPECT_TRUE(later[0]->expression[0][0].get_symbol() == global);
}

TEST(PropertyBuilder, AModelWithErrorsRefusesEveryQuery)
{
    auto document = std::make_unique<Document>();
    loadModelFromText("int i = nosuch; system;", document.get(), true);
    ASSERT_FALSE(document->errors.empty());
    const size_t errors = document->errors.size();
    Queries q{std::move(document)};
    EXPECT_TRUE(q.parse("E<> i == 1").empty());
    EXPECT_EQ(q.document->errors.size(), errors);
}

TEST(PropertyBuilder, RecordsAreNumberedInParseOrderWithTheirLines)
{
    Queries q;
    q.parse("E<> i == 1");
    q.builder->parseText("\nA[] i >= 0\nA<> i == 1", "/nta/queries/query[2]/formula", {{"--search", "bfs"}});
    const auto& list = q.builder->properties();
    ASSERT_EQ(list.size(), 3u);
    for (int32_t n = 0; n < 3; ++n)
        EXPECT_EQ(list[n].number, n);
    EXPECT_EQ(list[1].line, 2);
    EXPECT_EQ(list[2].line, 3);
    EXPECT_TRUE(list[1].options.empty());
    ASSERT_EQ(list[2].options.size(), 1u);
    EXPECT_EQ(list[2].options[0].key, "--search");
    EXPECT_EQ(list[2].options[0].value, "bfs");
}

TEST(PropertyBuilder, ParsingAFileStartsTheListAndItsNumberingAgain)
{
    Queries q;
    q.parse("E<> i == 1\nA[] i >= 0");
    EXPECT_EQ(q.parseFile("A<> i == 1\n"), 0);
    ASSERT_EQ(q.builder->properties().size(), 1u);
    EXPECT_EQ(q.builder->properties()[0].number, 0);
    EXPECT_EQ(q.builder->properties()[0].kind, PROP_AF);
    EXPECT_EQ(q.builder->parseFile(nullptr), -1);

    // A byte-order mark of UTF-8 before the first query is passed over;
    // anywhere else it is no part of a query.
    EXPECT_EQ(q.parseFile("\xEF\xBB\xBF" "E[] i >= 0\nA<> i == 1\n"), 0);
    ASSERT_EQ(q.builder->properties().size(), 2u);
    EXPECT_EQ(q.builder->properties()[0].kind, PROP_EG);
    EXPECT_EQ(q.builder->properties()[0].line, 1);
    EXPECT_TRUE(q.errors().empty()) << q.errors().front();
    EXPECT_NE(q.parseFile("E<> i == 1\n\xEF\xBB\xBF" "A<> i == 1\n"), 0);
}

TEST(PropertyBuilder, ScenariosMustNameAChartTemplate)
{
    Queries q;
    try {
        q.parse("sat: nosuch");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "$No_such_scenario: nosuch");
    }
    try {
        q.parse("sat: P");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "$Not_a_LSC_template: P");
    }
    EXPECT_TRUE(q.builder->properties().empty());
}

TEST(PropertyBuilder, DeclarationsAreNotSupportedInQueries)
{
    Queries q;
    try {
        q.builder->addVariable({}, "v", {}, {});
        FAIL();
    } catch (const NotSupportedException& e) {
        EXPECT_STREQ(e.what(), "addVariable is not supported");
    }
    try {
        q.builder->addFunction({}, "f", {});
        FAIL();
    } catch (const NotSupportedException& e) {
        EXPECT_STREQ(e.what(), "addFunction is not supported");
    }
}

TEST(PropertyBuilder, ExpectationsGoToTheQueryRecordedLast)
{
    Queries q;
    q.builder->expectation_comment("TRUE");  // no query yet: ignored
    // The refused comparison leaves its parts on the stack; they belong to no query.
    q.parse("Pr[<=10; 5](<> i == 1) >= Pr[<=10](<> i == 0)\n"
            "E<> i == 1\n/* EXPECT:true,10s */\nA[] i >= 0\n/* EXPECT: */\n");
    const auto& list = q.builder->properties();
    ASSERT_EQ(list.size(), 2u);
    ASSERT_TRUE(list[0].expectation.has_value());
    EXPECT_EQ(list[0].expectation->get_status(), expectation_t::status_satisfied);
    EXPECT_EQ(list[0].expectation->time_limit, 10000u);
    EXPECT_FALSE(list[1].expectation.has_value());
}

TEST(PropertyBuilder, AnExpectationAtTheEndOfAQuerysLineIsThatQuerys)
{
    Queries q;
    q.parse("E<> i == 1 /* EXPECT:F */\nA[] i >= 0\nA<> deadlock /* EXPECT:T */\nA<> i == 1 /* EXPECT:MT,5s */");
    const auto& list = q.builder->properties();
    ASSERT_EQ(list.size(), 3u);
    ASSERT_TRUE(list[0].expectation.has_value());
    EXPECT_EQ(list[0].expectation->get_status(), expectation_t::status_not_satisfied);
    // The refused query's expectation goes nowhere.
    EXPECT_FALSE(list[1].expectation.has_value());
    ASSERT_TRUE(list[2].expectation.has_value());
    EXPECT_EQ(list[2].expectation->get_status(), expectation_t::status_maybe_satisfied);
    EXPECT_EQ(list[2].expectation->time_limit, 5000u);
}

}  // namespace
