// Named strategies: declarations, "under" and "imitate" clauses, and what
// becomes of them when queries are refused or a query file is parsed.

#include "property_fixture.h"


namespace {

using namespace property_test;

// The tests feed query text or single callbacks to a fresh builder and then inspect the records,
// warnings and errors it leaves. A declaration ties a name to a recorded query, and later queries
// hold pointers to that record, so the checks compare addresses from strategy() with the entries
// in subjections and imitation. Clauses wait in the builder until a query takes them or is
// refused, which is why several tests parse one more plain query to see whether anything carried
// over.
constexpr const char* declareS = "strategy S = control: A<> i == 1";

TEST(PropertyStrategies, ADeclarationNamesTheQueryJustRecorded)
{
    Queries q;
    const auto added = q.parse(declareS);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->strategyName, "S");
    EXPECT_EQ(q.builder->strategy("S"), added[0]);
    EXPECT_EQ(q.builder->strategy("T"), nullptr);
}

// A duplicate name is a warning and not an error: both queries are recorded, and the name moves
// from the first record to the second.
TEST(PropertyStrategies, ASecondDeclarationTakesTheNameWithOneWarning)
{
    Queries q;
    const auto added = q.parse(std::string{declareS} + "\nstrategy S = control: A[] i >= 0");
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(q.warnings(), std::vector<std::string>{"$Duplicate_definition_of S"});
    EXPECT_TRUE(q.errors().empty());
    EXPECT_EQ(q.builder->strategy("S"), added[1]);
}

TEST(PropertyStrategies, ClausesGoToTheNextClassifiedQueryOnly)
{
    Queries q;
    q.parse(std::string{declareS} + "\nstrategy T = control: A[] i >= 0\nstrategy U = control: A<> i == 0");
    // s and t are read before the next parse and compared with pointers stored during it, so
    // records must keep their address while the list grows.
    const PropertyRecord* s = q.builder->strategy("S");
    const PropertyRecord* t = q.builder->strategy("T");
    // Strategy names outlive the text that declared them, as a server's requests do.
    const auto added = q.parse("A[] i >= 0 under S\n"
                               "Pr[<=10](<> i == 1) under S >= Pr[<=10](<> i == 0) under T\n"
                               "minE(i) [<=10] : <> i == 1 under T imitate U\n"
                               "saveStrategy(\"s.json\", S)\n"
                               "E<> i == 1");
    // The comparison of two probabilities has a clause on each side and lists both strategies in
    // text order; saveStrategy counts the strategy it names as a subjection.
    ASSERT_EQ(added.size(), 5u) << testing::PrintToString(q.errors());
    EXPECT_EQ(added[0]->subjections, (std::vector<const PropertyRecord*>{s}));
    EXPECT_EQ(added[1]->subjections, (std::vector<const PropertyRecord*>{s, t}));
    EXPECT_EQ(added[2]->subjections, (std::vector<const PropertyRecord*>{t}));
    EXPECT_EQ(added[2]->imitation, q.builder->strategy("U"));
    EXPECT_EQ(added[3]->subjections, (std::vector<const PropertyRecord*>{s}));
    EXPECT_TRUE(added[4]->subjections.empty());
    EXPECT_EQ(added[4]->imitation, nullptr);
}

TEST(PropertyStrategies, ATwoStrategyQueryImitatingAThirdRecordsAllThree)
{
    Queries q;
    q.parse(std::string{declareS} + "\nstrategy T = control: A[] i >= 0\nstrategy U = control: A<> i == 0");
    auto& builder = *q.builder;
    // Clauses are sent ahead of the expression they belong to. The expression callbacks then build
    // E<> i == 1 from its operands upwards, and property() records it.
    builder.subjection("S");
    builder.subjection("T");
    builder.imitation("S");
    builder.imitation("U");  // the later clause replaces the earlier
    builder.expr_identifier("i");
    builder.expr_nat(1);
    builder.expr_binary(EQ);
    builder.expr_unary(EF);
    builder.property();
    const auto next = q.parse("A[] i >= 0");
    // The three declarations take records 0 to 2, so the query built by hand is record 3.
    const PropertyRecord& record = builder.properties()[3];
    EXPECT_EQ(record.subjections, (std::vector<const PropertyRecord*>{builder.strategy("S"), builder.strategy("T")}));
    EXPECT_EQ(record.imitation, builder.strategy("U"));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_TRUE(next[0]->subjections.empty());
    EXPECT_EQ(next[0]->imitation, nullptr);
}

TEST(PropertyStrategies, AnAtlQueryLeavesPendingClausesForTheNextQuery)
{
    Queries q;
    q.parse(declareS);
    auto& builder = *q.builder;
    builder.subjection("S");
    builder.expr_string("red");
    builder.expr_identifier("i");
    builder.expr_nat(1);
    builder.expr_binary(EQ);
    builder.expr_atl(1, ATL_EVENTUALLY);
    builder.property();
    const auto next = q.parse("A[] i >= 0");
    EXPECT_EQ(builder.properties()[1].kind, PROP_ATL);
    EXPECT_TRUE(builder.properties()[1].subjections.empty());
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0]->subjections, (std::vector<const PropertyRecord*>{builder.strategy("S")}));
}

TEST(PropertyStrategies, AnUndeclaredNameRefusesItsQuery)
{
    Queries q;
    const auto added = q.parse("A[] i >= 0 under Nope\nminE(i) [<=10] : <> i == 1 imitate Nope\nE<> i == 1");
    // An unknown name costs its query the record and adds one error, yet parsing goes on to the
    // third query.
    EXPECT_EQ(q.errors(), (std::vector<std::string>{"$strategy_not_declared: Nope", "$strategy_not_declared: Nope"}));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->kind, PROP_EF);
}

TEST(PropertyStrategies, ClausesOfAQueryRefusedWithoutARecordAreDropped)
{
    Queries q;
    q.parse(declareS);
    const auto added = q.parse("control: A<> nosuch == 1 under S\ncontrol: A[] i >= 0");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->kind, PROP_CONTROL_AG);
    EXPECT_TRUE(added[0]->subjections.empty());
    // Also when a syntax error cuts the query off: the next text starts afresh.
    EXPECT_TRUE(q.parse("Pr[<=10](<> i == 1) under S >= Pr[<=10](<> i == )").empty());
    // The cut-off text had named S in its first half, before the missing operand, so an empty list
    // here shows that the clause did not survive into this text.
    const auto next = q.parse("E<> i == 1");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_TRUE(next[0]->subjections.empty());
}

TEST(PropertyStrategies, ARefusedQueryDeclaresNoStrategy)
{
    Queries q;
    q.parse(declareS);
    // Refused by classification (record kept) and by typing (no record).
    q.parse("strategy S = control: E<> i == 1\nstrategy T = control: A<> nosuch == 1");
    // Redeclaring S with a refused query still warns and also drops the earlier binding, so S
    // resolves to nothing. The query for T left no record, so the last record is the refused
    // redeclaration, with a blank name.
    EXPECT_EQ(q.warnings(), std::vector<std::string>{"$Duplicate_definition_of S"});
    EXPECT_EQ(q.builder->strategy("S"), nullptr);
    EXPECT_EQ(q.builder->strategy("T"), nullptr);
    EXPECT_EQ(q.builder->properties().back().strategyName, "");
    const size_t errors = q.document->errors.size();
    EXPECT_TRUE(q.parse("A[] i >= 0 under T").empty());
    EXPECT_EQ(q.document->errors.size(), errors + 1);
}

// The strategy of a game of partial observation cannot be stored: its
// declaration refuses the query at the declaration, declares nothing, and
// the next query is its own.
TEST(PropertyStrategies, AGameOfPartialObservationDeclaresNoStrategy)
{
    Queries q;
    const auto added = q.parse("strategy P = { i == 1 } control: A<> i == 1\nE<> i == 1\nA[] i >= 0 under P");
    EXPECT_EQ(q.errors(), (std::vector<std::string>{
                              "The strategy of a game of partial observation cannot be stored under a name",
                              "$strategy_not_declared: P"}));
    ASSERT_EQ(q.document->errors.size(), 2u);
    const position_t at = q.document->errors[0].position;
    // The range covers the declaration head and not the formula: the word strategy has 8
    // characters, and space, P, space and = add 4, giving 12.
    EXPECT_EQ(at.end - at.start, 12u) << "the range of \"strategy P =\"";
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0]->kind, PROP_PO_CONTROL_AF);
    EXPECT_TRUE(added[0]->refused);
    EXPECT_EQ(added[0]->strategyName, "");
    EXPECT_EQ(q.builder->strategy("P"), nullptr);
    EXPECT_EQ(added[1]->kind, PROP_EF);
    EXPECT_FALSE(added[1]->refused);
    // Without a name the game is a query as any.
    const auto unnamed = q.parse("{ i == 1 } control: A[] i >= 0");
    ASSERT_EQ(unnamed.size(), 1u);
    EXPECT_FALSE(unnamed[0]->refused);
    EXPECT_EQ(q.document->errors.size(), 2u);
}

TEST(PropertyStrategies, AQueryFileForgetsTheStrategiesOfTheListItClears)
{
    Queries q;
    q.parse(declareS);
    // The result is 0 although the first query is refused: S was bound to a record of the old
    // list, and that binding goes with the list.
    EXPECT_EQ(q.parseFile("A[] i >= 0 under S\nE<> i == 1\n"), 0);
    EXPECT_EQ(q.builder->strategy("S"), nullptr);
    EXPECT_EQ(q.errors(), std::vector<std::string>{"$strategy_not_declared: S"});
    ASSERT_EQ(q.builder->properties().size(), 1u);
    EXPECT_EQ(q.builder->properties()[0].kind, PROP_EF);
}

TEST(PropertyStrategies, RecordsCopiedOutKeepTheirClausesAndExpectation)
{
    Queries q;
    q.parse(std::string{declareS} + "\nA[] i >= 0 under S\n/* EXPECT:F,1GB */\n");
    // Record 0 is the declaration, so the query with the clause is record 1. The copy still points
    // at the builder's own record of S, so it depends on q staying alive. The limit of 1GB is held
    // as 1048576, which is 1 GB counted in KB.
    const PropertyRecord copy = q.builder->properties()[1];
    ASSERT_TRUE(copy.expectation.has_value());
    EXPECT_EQ(copy.expectation->memory_limit, 1024u * 1024u);
    EXPECT_EQ(copy.subjections, (std::vector<const PropertyRecord*>{q.builder->strategy("S")}));
}

}  // namespace
