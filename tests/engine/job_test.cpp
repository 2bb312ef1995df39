/*
 * Exercises the behaviour that front-end jobs inherit from AbstractJob, through a subclass that
 * only records calls. The record helper supplies a property, which the job takes over on
 * construction; the tests then look at its initial results, its answers about the property's kind,
 * its list of compiled expressions and the things it owns. Ownership is checked from outside, by
 * what is back in the state pool or still alive once the job is gone.
 */
#include "base/exceptions.h"
#include "engine/job.h"
#include "state_fixture.h"
#include "system/basic_expressions.h"
#include "system/evaluation_context.h"
#include "system/visitors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// The smallest front-end job: records what the engine calls.
class RecordingJob : public AbstractJob
{
public:
    using AbstractJob::AbstractJob;
    void reset() override {}
    void progress() override { ++progressCalls; }
    void fail(const std::string& message) override { failures.push_back(message); }

    int progressCalls = 0;
    std::vector<std::string> failures;
};

// Fills several fields with recognisable values, such as one option and the number 3, so that a
// test can tell whether they arrived in the job.
QUILL::PropertyRecord record(int32_t kind, const std::string& strategy = "")
{
    QUILL::PropertyRecord property;
    property.kind = kind;
    property.expression = QUILL::expression_t::create_constant(1);
    property.options = {{"--diagnostic", "0"}};
    property.strategyName = strategy;
    property.number = 3;
    return property;
}

TEST(AbstractJob, StartsWaitingWithEmptyResultsAndTakesThePropertyOver)
{
    QUILL::PropertyRecord property = record(1, "s");
    property.expectation = QUILL::expectation_t::of_status(2);
    // Taken before the move, to compare what the job holds with what it was given.
    const QUILL::expression_t formula = property.expression;
    auto job = std::make_shared<RecordingJob>(std::move(property));

    EXPECT_EQ(job->status, QueryStatus::Waiting);
    EXPECT_EQ(job->property.kind, 1);
    EXPECT_EQ(job->property.number, 3);
    EXPECT_EQ(job->property.expression, formula);
    ASSERT_TRUE(job->property.expectation.has_value());
    EXPECT_EQ(job->property.options.size(), 1u);
    // The source is left empty, not merely moved from.
    EXPECT_TRUE(property.options.empty());
    EXPECT_TRUE(property.strategyName.empty());
    // A plain move would not be enough here: a moved-from optional still has a value, and a moved
    // integer keeps its number, so kind would still be 1. The source has to be reset explicitly.
    EXPECT_FALSE(property.expectation.has_value());
    EXPECT_EQ(property.kind, QUILL::PROP_NONE);

    // Before any run the interval is the whole range from 0 to 1, with its midpoint as the
    // estimate.
    EXPECT_EQ(job->estimate.lower, 0.0);
    EXPECT_EQ(job->estimate.upper, 1.0);
    EXPECT_EQ(job->estimate.estimate, 0.5);
    EXPECT_EQ(job->estimate.alpha, 0.05);
    EXPECT_EQ(job->probabilityBound, -1.0);
    EXPECT_EQ(job->values.name, "values");
    EXPECT_EQ(job->comparison.label, "values");
    EXPECT_EQ(job->comparison.count, 0u);
    ASSERT_NE(job->simulation, nullptr);
    // shared_from_this throws unless a shared_ptr already owns the object, so the job must create
    // its simulation under shared ownership.
    EXPECT_EQ(job->simulation->shared_from_this(), job->simulation);
    ASSERT_NE(job->telemetry, nullptr);
    EXPECT_EQ(job->telemetry->count(), 0u);
    EXPECT_EQ(job->trace, nullptr);
    EXPECT_EQ(job->startState, nullptr);
    EXPECT_EQ(job->concreteTrace, nullptr);

    job->setStatus(QueryStatus::Running);
    EXPECT_EQ(job->status, QueryStatus::Running);
}

TEST(AbstractJob, StatusWords)
{
    const std::vector<std::string> words{"waiting",         "running",           "satisfied", "unsatisfied",
                                         "maybe satisfied", "maybe unsatisfied", "error"};
    // The position in the list is the status number, so a status inserted in the middle shifts all
    // the words after it.
    for (int32_t k = 0; k < 7; ++k) {
        EXPECT_EQ(queryStatusWord(static_cast<QueryStatus>(k)), words[static_cast<std::size_t>(k)]);
    }
    // One past the last status: a number out of range yields a word, not a null pointer or an
    // exception.
    EXPECT_STREQ(queryStatusWord(static_cast<QueryStatus>(7)), "unknown");
    // The numbers are the expectations' status numbers.
    EXPECT_EQ(static_cast<int32_t>(QueryStatus::MaybeUnsatisfied), QUILL::expectation_t::status_maybe_not_satisfied);
}

TEST(AbstractJob, KindTests)
{
    struct Case
    {
        int32_t kind;
        bool statistical;
        bool control;
        bool reachability;
    };
    // The three answers are independent: kinds 39 and 40 are both statistical and control, kind 2
    // is none of the three. Neighbours that differ, such as 13 and 14 or 34 and 35, pin the edges
    // of the groups.
    const std::vector<Case> cases{
        {0, false, false, true},   {1, false, false, true},  {2, false, false, false}, {4, false, false, false},
        {5, true, false, false},   {13, true, false, false}, {14, false, false, false}, {15, false, true, false},
        {34, false, true, false},  {35, false, false, false}, {36, false, false, false}, {37, true, false, false},
        {38, true, false, false},  {39, true, true, false},  {40, true, true, false},  {41, false, false, false},
        {45, false, false, false},
    };
    for (const Case& c : cases) {
        RecordingJob job{record(c.kind)};
        EXPECT_EQ(job.isStatistical(), c.statistical) << c.kind;
        EXPECT_EQ(job.isControlQuery(), c.control) << c.kind;
        EXPECT_EQ(job.isReachabilityQuery(), c.reachability) << c.kind;
    }
}

TEST(AbstractJob, StrategyNameIsAbsentUnlessDeclared)
{
    EXPECT_FALSE(RecordingJob{record(1)}.strategyName().has_value());
    EXPECT_EQ(RecordingJob{record(1, "safe")}.strategyName(), std::optional<std::string>{"safe"});
}

// Entries are kept in the order they were added and found either by index or by the source
// expression they were compiled from. A bad index falls back to a constant, while an unknown
// source throws.
TEST(AbstractJob, CompiledExpressionsByIndexAndBySource)
{
    RecordingJob job{record(1)};
    // No expression compiled: index 0 is a fresh constant 1 each time.
    const std::shared_ptr<Expression> one = job.getExpression(0);
    ASSERT_NE(one, nullptr);
    EXPECT_TRUE(one->isConstant());
    EXPECT_EQ(one->evaluate(emptyEvaluationContext), 1);
    EXPECT_NE(job.getExpression(0), one);

    const auto a = QUILL::expression_t::create_constant(5);
    const auto b = QUILL::expression_t::create_constant(5);  // equal text, another node
    auto compiledA = std::make_shared<Constant>(5);
    auto compiledB = std::make_shared<Constant>(6);
    job.addExpression(a, compiledA);
    job.addExpression(b, compiledB);
    // The same source once more, with another result: it becomes a third entry and does not
    // replace the first, so searching for a still gives compiledA while the last expression is
    // compiledB.
    job.addExpression(a, compiledB);
    EXPECT_EQ(job.expressionCount(), 3u);
    EXPECT_EQ(job.getExpression(0), compiledA);
    EXPECT_EQ(job.getExpression(1), compiledB);
    // Index 3 is one past the three entries and gets the same fallback as an empty list.
    EXPECT_TRUE(job.getExpression(3)->isConstant());
    EXPECT_EQ(job.getExpressionKey(1), b);
    EXPECT_EQ(job.lastExpression(), compiledB);
    EXPECT_EQ(job.findCompiledExpression(a), compiledA);  // the first entry made from a
    EXPECT_EQ(job.findCompiledExpression(b), compiledB);
    try {
        // Equal in text to a and b but a node of its own, so the search, which goes by node, must
        // not find it.
        job.findCompiledExpression(QUILL::expression_t::create_constant(5));
        ADD_FAILURE() << "an unknown source expression was found";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Unknown compiled sub expression in VAVA enine");
    }

    struct Counter : ExpressionVisitorDefault
    {
        std::vector<int32_t> constants;
        void visitConstant(Constant& c) override { constants.push_back(c.evaluate(emptyEvaluationContext)); }
        void visitClockExpr(ClockExpr&) override {}
        void visitSimpleConstraintExpr(SimpleConstraintExpr&) override {}
        void visitClockSupExpr(ClockSupExpr&) override {}
        void visitClockInfExpr(ClockInfExpr&) override {}
        void visitClockBoundsExpr(ClockBoundsExpr&) override {}
        void visitDoubleClockExpr(DoubleClockExpr&) override {}
        void visitProgramExpression(FragmentExpression&) override {}
    } counter;
    job.visitExpressions(counter);
    // One visit per entry in the order added; compiledB is stored under b and again under a, hence
    // 6 twice.
    EXPECT_EQ(counter.constants, (std::vector<int32_t>{5, 6, 6}));

    // A series holds a compiled expression as well. Clearing must drop the series too, or it would
    // go on using an expression the job no longer lists.
    job.simulation->series.push_back(ObservedSeries{"x", compiledA, {}, -1, false});
    job.clearExpressions();
    EXPECT_EQ(job.expressionCount(), 0u);
    EXPECT_TRUE(job.simulation->series.empty());
    EXPECT_TRUE(job.getExpression(0)->isConstant());
}

// Assigning startState hands the reference over to the job, so the test does not release the state
// itself. The pool is empty while the job lives and holds exactly this state afterwards.
TEST(AbstractJob, DestroyingAJobGivesItsStartStateBack)
{
    testing_states::Clocks clocks;
    SymbolicState* start = clocks.state(testing_states::Clocks::xWithin(0, 3));
    {
        auto job = std::make_shared<RecordingJob>(record(1));
        job->startState = start;
        EXPECT_TRUE(clocks.pooled().empty());
    }
    EXPECT_EQ(clocks.pooled(), std::set<SymbolicState*>{start});
}

/// Stands in for the simulator's trace type, which the engine never sees.
}  // namespace

// Stands between the two unnamed namespaces because the job's pointer type names a global class;
// inside one of them it would be a different type. Each object counts itself in the caller's
// integer, which must outlive it.
class ConcreteTrace
{
public:
    explicit ConcreteTrace(int& alive): alive{alive} { ++alive; }
    ~ConcreteTrace() { --alive; }
    int& alive;
};

namespace {

TEST(AbstractJob, ConcreteTracesAreSwappedAndFreedWithTheJob)
{
    int alive = 0;
    {
        RecordingJob job{record(11)};
        ConcreteTracePointer mine = ownConcreteTrace(new ConcreteTrace{alive});
        ConcreteTrace* given = mine.get();
        // The job starts without a trace, so the first swap gives the caller null and leaves the
        // job as owner.
        job.swapConcreteTrace(mine);
        EXPECT_EQ(mine, nullptr);
        EXPECT_EQ(job.concreteTrace.get(), given);

        ConcreteTracePointer other = ownConcreteTrace(new ConcreteTrace{alive});
        job.swapConcreteTrace(other);
        EXPECT_EQ(other.get(), given);  // the caller owns what it got back
        // Swapping frees nothing: one trace is with the caller and one with the job. The reset
        // below ends the first, the job's destruction the second.
        EXPECT_EQ(alive, 2);
        other.reset();
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

TEST(AbstractJob, TracesAndThePropertyExpressionAreReplaced)
{
    RecordingJob job{record(3)};
    const auto replaced = QUILL::expression_t::create_constant(0);
    job.setPropertyExpression(replaced);
    EXPECT_EQ(job.property.expression, replaced);
    // Null is accepted for both traces.
    job.setTraces(nullptr, nullptr);
    EXPECT_EQ(job.secondTrace, nullptr);
}

}  // namespace
