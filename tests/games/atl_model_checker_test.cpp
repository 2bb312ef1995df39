#include "games/atl_model_checker.h"

#include "base/exceptions.h"
#include "dbm/bound.h"
#include "pipeline/telemetry.h"
#include "games/atl_formula.h"
#include "model/document/kind.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "tests/engine/checker_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace {

using checker_test::RecordingJob;

// Every edge is black: <<black>> is the whole network, <<red>> nobody.
const char* const model = R"(
clock x;
process P() {
    state start { x <= 4 }, mid, goal, bad;
    init start;
    trans
        start -> mid { guard x >= 1; },
        mid -> goal { },
        start -> bad { guard x > 3; };
}
system P;
)";

struct Atl : checker_test::CheckerOver<AtlModelChecker>
{
    explicit Atl(const OptionSettings& options = OptionSettings{}): CheckerOver{model, options} {}

    std::shared_ptr<RecordingJob> job(const std::string& query)
    {
        auto j = CheckerOver::job(query);
        j->telemetry = std::make_shared<DefaultTelemetryCollector>();
        return j;
    }
};

uint32_t statistic(const RecordingJob& j, const std::string& name)
{
    const TelemetryStatistic* s = j.telemetry->find(name);
    EXPECT_NE(s, nullptr) << name;
    return s != nullptr ? s->provider->getValue(s->id) : 0;
}

/// Sets an environment switch for the life of the object.
struct Switch
{
    const char* name;
    Switch(const char* name, const char* value): name(name) { setenv(name, value, 1); }
    ~Switch() { unsetenv(name); }
};

TEST(AtlModelChecker, NormalFormsAndNegationLevels)
{
    Atl a;
    struct Case
    {
        const char* query;
        const char* normalForm;
        uint64_t level;
    };
    const Case cases[] = {
        {"<<black>> [] P.goal", "!([[#000000]] <> !P.goal)", 1},
        {"[[black]] [] P.goal", "!(<<#000000>> <> !P.goal)", 1},
        {"<<black>> X !<<red>> X P.goal", "<<#000000>> X !(<<#ff0000>> X P.goal)", 1},
        // A negated predicate stays one predicate, also when negated twice.
        {"<<black>> <> !(P.goal && P.bad)", "<<#000000>> <> !(P.goal && P.bad)", 0},
        {"<<black>> <> !!P.goal", "<<#000000>> <> !(!P.goal)", 0},
        {"<<black>> <> !((<<red>> X P.goal) && (<<red>> X P.bad))",
         "<<#000000>> <> !(<<#ff0000>> X P.goal) || !(<<#ff0000>> X P.bad)", 1},
        {"<<black>> <> !((<<red>> X P.goal) || P.bad)", "<<#000000>> <> !(<<#ff0000>> X P.goal) && !P.bad", 1},
        {"<<black>> <> !!<<red>> <> P.goal", "<<#000000>> <> <<#ff0000>> <> P.goal", 0},
        {"<<black>> [ !<<red>> X P.goal U P.goal ]", "<<#000000>> [!(<<#ff0000>> X P.goal) U P.goal] ", 1},
        {"<<black>> <> !<<red>> <> !<<black>> <> P.goal", "<<#000000>> <> !(<<#ff0000>> <> !(<<#000000>> <> P.goal))", 2},
        {"<<black>> <> !<<red>> <> !<<black>> <> !<<red>> X P.goal",
         "<<#000000>> <> !(<<#ff0000>> <> !(<<#000000>> <> !(<<#ff0000>> X P.goal)))", 3},
        // [[A]] [] phi is !<<A>> <> !phi, and !phi of <<B>> [] p is [[B]] <> !p.
        {"[[red]] [] <<black>> [] P.mid", "!(<<#ff0000>> <> [[#000000]] <> !P.mid)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto j = a.job(c.query);
        ASSERT_EQ(j->kind(), QUILL::PROP_ATL);
        const QUILL::expression_t normal = AtlModelChecker::normalizeFormula(j->property.expression, false);
        EXPECT_EQ(normal.str(), c.normalForm);
        EXPECT_EQ(atl::negationLevel(normal), c.level);
        // The input is left as it was.
        EXPECT_EQ(AtlModelChecker::normalizeFormula(j->property.expression, false).str(), normal.str());
    }
}

TEST(AtlModelChecker, NegationsOfTheNormalForm)
{
    Atl a;
    const auto j = a.job("<<black>> <> P.goal");
    const QUILL::expression_t e = j->property.expression;
    const QUILL::expression_t negated = AtlModelChecker::normalizeFormula(e, true);
    EXPECT_EQ(negated.get_kind(), QUILL::NOT);
    EXPECT_EQ(atl::negationLevel(negated), 1u);
    EXPECT_FALSE(atl::isPositive(negated));
    // A negated predicate stays a predicate of level 0; twice negated it is the predicate.
    const QUILL::expression_t p = e[1];
    const QUILL::expression_t notP = AtlModelChecker::normalizeFormula(p, true);
    EXPECT_TRUE(atl::isStatePredicate(notP));
    EXPECT_TRUE(atl::isPositive(notP));
    EXPECT_EQ(atl::negationLevel(notP), 0u);
    EXPECT_EQ(AtlModelChecker::normalizeFormula(notP, true), p);
}

TEST(AtlModelChecker, PredicatesAreCollectedAndFreezeClocksReplaced)
{
    Atl a;
    const auto until = a.job("<<black>> [ !P.bad U P.goal ]");
    a.checker->compileProperty(until);
    ASSERT_EQ(a.checker->predicateList().size(), 2u);
    EXPECT_EQ(a.checker->predicateList()[0].first.str(), "!P.bad");
    EXPECT_EQ(a.checker->predicateList()[1].first.str(), "P.goal");
    // No check for duplicates: the same query appends its predicates again.
    a.checker->compileProperty(a.job("<<black>> [ !P.bad U P.goal ]"));
    EXPECT_EQ(a.checker->predicateList().size(), 4u);

    const auto frozen = a.job("x @ <<black>> <> (P.goal && x <= 3)");
    const QUILL::expression_t normal = AtlModelChecker::normalizeFormula(frozen->property.expression, false);
    EXPECT_EQ(normal[0].get_kind(), QUILL::IDENTIFIER);
    a.checker->compileProperty(frozen);
    const QUILL::expression_t& compiled = a.checker->normalForm();
    ASSERT_EQ(compiled.get_kind(), QUILL::FREEZE);
    EXPECT_EQ(compiled[0].get_kind(), QUILL::VALUE);
    EXPECT_EQ(compiled[0].get_value(), 2);  // x, after the reference and time clocks
    EXPECT_EQ(a.checker->predicateList().size(), 5u);
}

TEST(AtlModelChecker, VerdictsOfTheWholeNetworkAgainstNobody)
{
    struct Case
    {
        const char* query;
        QueryStatus expected;
    };
    // The network may reach mid from x == 1 and must leave start by x == 4.
    const Case cases[] = {
        {"<<black>> <> P.goal", QueryStatus::Satisfied},
        {"<<red>> <> P.goal", QueryStatus::Unsatisfied},      // bad is open to the opponents from x > 3
        {"<<red>> <> (P.mid || P.bad)", QueryStatus::Satisfied},  // the invariant forces a move
        {"[[red]] [] !P.bad", QueryStatus::Satisfied},
        {"<<red>> [] !P.bad", QueryStatus::Unsatisfied},
        {"<<black>> X P.mid", QueryStatus::Satisfied},
        {"[[black]] X P.mid", QueryStatus::Unsatisfied},
        {"<<black>> [ P.start U P.mid ]", QueryStatus::Satisfied},
        {"<<black>> <> !<<red>> X P.goal", QueryStatus::Satisfied},  // at goal no move is left
        {"x @ <<black>> <> (P.mid && x < 1)", QueryStatus::Unsatisfied},
        {"x @ <<black>> <> (P.mid && x <= 1)", QueryStatus::Satisfied},
    };
    Atl a;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(a.check(a.job(c.query)), c.expected);
    }
}

TEST(AtlModelChecker, ARepeatedQueryReusesTheStoredRoot)
{
    // Without unsat sets a false root is known only when everything is explored.
    Switch satOnly{"ZORVEL_ATL_NO_UNSAT", "1"};
    Atl a;
    const auto first = a.job("<<red>> <> P.goal");
    EXPECT_EQ(a.check(first), QueryStatus::Unsatisfied);
    // start, mid, goal and bad, each with the path formula and the predicate.
    EXPECT_EQ(statistic(*first, "Storage nodes created"), 8u);
    EXPECT_EQ(statistic(*first, "Storage final size"), 8u);
    EXPECT_EQ(statistic(*first, "Nodes explored"), 8u);
    atl::AtlFilter* engine = a.checker->engine();
    ASSERT_NE(engine, nullptr);

    const auto second = a.job("<<red>> <> P.goal");
    EXPECT_EQ(a.check(second), QueryStatus::Unsatisfied);
    EXPECT_EQ(a.checker->engine(), engine);
    EXPECT_EQ(statistic(*second, "Storage nodes created"), 0u);
    EXPECT_EQ(statistic(*second, "Storage nodes reused (eq)"), 1u);
    EXPECT_EQ(statistic(*second, "Nodes explored"), 0u);
    EXPECT_EQ(statistic(*second, "Storage final size"), 8u);

    // Another formula adds its own nodes beside the kept ones.
    const auto third = a.job("<<black>> <> P.goal");
    EXPECT_EQ(a.check(third), QueryStatus::Satisfied);
    EXPECT_GT(statistic(*third, "Storage final size"), 8u);
}

TEST(AtlModelChecker, AnotherStartZoneStartsFromAnEmptyNodeSet)
{
    Atl a;
    EXPECT_EQ(a.check(a.job("<<red>> [] !P.bad")), QueryStatus::Unsatisfied);
    const auto from = a.job("<<red>> [] !P.bad");
    SymbolicState* start = a.checker->getSystem()->initialSymbolicState();
    start->zone.setUnconstrained();
    start->zone.addConstraint(2, 0, dbm::boundLessEq(2));
    from->startState = start;
    a.check(from);
    // A new storage: the root is made again instead of found.
    EXPECT_EQ(statistic(*from, "Storage nodes reused (eq)"), 0u);
    EXPECT_GT(statistic(*from, "Storage nodes created"), 0u);
    // The same start again finds the root.
    const auto again = a.job("<<red>> [] !P.bad");
    SymbolicState* same = a.checker->getSystem()->initialSymbolicState();
    same->zone = start->zone;
    again->startState = same;
    a.check(again);
    EXPECT_EQ(statistic(*again, "Storage nodes reused (eq)"), 1u);
    EXPECT_EQ(statistic(*again, "Storage nodes created"), 0u);
}

TEST(AtlModelChecker, EveryLocationIsReachedWithOneZoneUnderEverySwitch)
{
    // start (x <= 4), mid and goal (x >= 1), bad (x > 3): one node per
    // location and formula, whether nodes are told apart by zones or not.
    for (const char* name : {"ZORVEL_ATL_NO_UNSAT", "ZORVEL_ATL_DELAY", "ZORVEL_ATL_NO_MERGE"}) {
        SCOPED_TRACE(name);
        Switch satOnly{"ZORVEL_ATL_NO_UNSAT", "1"};
        Switch on{name, "1"};
        Atl a;
        const auto j = a.job("<<red>> <> P.goal");
        EXPECT_EQ(a.check(j), QueryStatus::Unsatisfied);
        EXPECT_EQ(statistic(*j, "Storage nodes created"), 8u);
        EXPECT_EQ(statistic(*j, "Storage nodes replaced"), 0u);
        // Four successor dependencies (start to mid and bad, mid to goal, and
        // the operand of each path node).
        EXPECT_EQ(statistic(*j, "Successors generated"), 3u);
        EXPECT_EQ(statistic(*j, "Dependencies"), 7u);
        EXPECT_GT(statistic(*j, "Backwards propagations"), 0u);
    }
}

TEST(AtlModelChecker, AnUnsupportedFormulaIsRefused)
{
    Atl a;
    const auto j = a.job("<<black>> <> P.goal");
    const QUILL::expression_t bad = QUILL::expression_t::create_unary(
        QUILL::EF, j->property.expression[1], {}, j->property.expression.get_type());
    try {
        AtlModelChecker::normalizeFormula(bad, false);
        FAIL();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Unsupported formula in RIDA engine");
    }
}

TEST(AtlModelChecker, AnInterruptedQueryIsNoVerdict)
{
    OptionSettings options;
    options.silenceProgress = false;  // progress calls are where the stop arrives
    Atl a(options);
    const auto j = a.job("<<black>> <> P.goal");
    j->stopping = a.checker.get();
    j->stopAtProgress = 1;
    EXPECT_THROW(a.checker->checkJob(j), InterruptedException);
    EXPECT_EQ(j->progressCalls, 1);
    EXPECT_NE(j->status, QueryStatus::Unsatisfied);
    EXPECT_NE(j->status, QueryStatus::Satisfied);
    EXPECT_EQ(a.checker->engine(), nullptr);
    // The checker answers the next query in full.
    EXPECT_EQ(a.check(a.job("<<black>> <> P.goal")), QueryStatus::Satisfied);
}

TEST(AtlModelChecker, OtherKindsGoToTheGameChecker)
{
    Atl a;
    EXPECT_EQ(a.check(a.job("E<> P.goal")), QueryStatus::Satisfied);
    EXPECT_EQ(a.check(a.job("control: A<> P.goal")), QueryStatus::Satisfied);
    EXPECT_EQ(a.checker->engine(), nullptr);
}

}  // namespace
