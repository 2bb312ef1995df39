// The MITL probability checker over a compiled model: counts, interval and
// feedback, a stop before the first run, and the witness run it keeps.

#include "smc_fixture.h"

#include "base/random.h"
#include "engine/job.h"
#include "pipeline/property_keys.h"
#include "model/parser/model_loading.h"
#include "smc/concrete_trace.h"
#include "smc/mitl_expr.h"
#include "smc/mitl_monitor.h"
#include "smc/proba_mitl.h"
#include "smc/run_loop.h"
#include "smc/statistics.h"

namespace smc_test {
namespace {

// Its callbacks do nothing; the tests read the counts, estimate and trace that the checker leaves
// in the base class fields.
class QuietJob : public AbstractJob
{
public:
    QuietJob(): AbstractJob{QUILL::PropertyRecord{}} {}
    void reset() override {}
    void progress() override {}
    void fail(const std::string&) override {}
};

// Keeps each verdict delivered, so a comparison with a one-element vector also proves that it came
// exactly once.
struct Verdicts : pipeline::Sink<bool>
{
    bool put(bool* item) override
    {
        received.push_back(*item);
        return true;
    }
    std::vector<bool> received;
};

// The delay in a is uniform on [0, 4].
const char* const uniformModel = "clock x;\nprocess P() { state a { x <= 4 }, b; init a; trans a -> b { }; }\nsystem P;";

struct Checker
{
    SimulatedModel model{uniformModel};
    std::shared_ptr<QuietJob> job = std::make_shared<QuietJob>();
    ProbaMitl checker;
    Verdicts verdicts;
    std::string feedback;
    bool silent = true;
    uint8_t traceMode = 0;
    // Held here because the checker gets only the raw pointer.
    std::shared_ptr<Expression> formula;

    explicit Checker(const std::string& query)
    {
        // compileMitl refuses formulas while no node factory is set, so the registration comes
        // first.
        registerMitlNodes();
        const QUILL::expression_t e = parseSingleExpression(query.c_str(), model.document.get(), true);
        formula = model.compiler->compileMitl(e);
        namespace keys = pipeline::keys;
        checker.setProperty(keys::SYSTEM, model.system.get());
        checker.setProperty(keys::SILENT, &silent);
        checker.setProperty(keys::JOB, job.get());
        checker.setProperty(keys::EXPRESSION, formula.get());
        checker.setProperty(keys::FEEDBACK, &feedback);
        checker.setProperty(keys::SMCOPTIONS, &model.settings);
        checker.connect(&verdicts);
    }
    bool run()
    {
        namespace keys = pipeline::keys;
        // Set here and not in the constructor, so a test can choose traceMode after building the
        // Checker.
        checker.setProperty(keys::OPTIONTRACE, &traceMode);
        checker.initialize();
        model.initial->resize();
        const bool result = checker.put(model.initial.get());
        checker.cleanup();
        return result;
    }
};

TEST(ProbaMitl, EstimatesWithinEpsilonAndReportsItsCounts)
{
    base::setNextSeed(7);  // the runs do not depend on the tests before
    // b is reached within time 1 with probability 1/4, the 0.25 that the interval must contain.
    Checker c{"(<>[0,1] P.b)"};
    ASSERT_TRUE(c.run());
    EXPECT_EQ(c.verdicts.received, std::vector<bool>{true});
    const ProbabilityEstimate& e = c.job->estimate;
    EXPECT_LE(e.upper - e.estimate, 0.05);
    EXPECT_LE(e.estimate - e.lower, 0.05);
    EXPECT_LE(e.lower, 0.25);
    EXPECT_GE(e.upper, 0.25);
    EXPECT_EQ(c.job->runs, c.checker.runs());
    EXPECT_EQ(c.feedback,
              "(" + std::to_string(c.job->acceptedRuns) + "/" + std::to_string(c.job->runs) + " runs) ");
    // ln(40) = 3.689 and 2 * 0.0025 = 0.005, so 3.689 / 0.005 = 737.8 runs are rounded up to 738.
    EXPECT_EQ(c.checker.planned(), 738u) << "ln(2/0.05) / (2 * 0.05^2), rounded up";
}

TEST(ProbaMitl, AStoppedQueryDeliversFalseAndItsOwnCounts)
{
    Checker c{"(<>[0,1] P.b)"};
    c.job->runs = 99;  // left over from an earlier query
    c.job->acceptedRuns = 50;
    // The stop comes before initialize, which must not clear it. No run starts, yet the verdict
    // false is delivered and the old counts 99 and 50 give way to 0.
    c.checker.setProperty(pipeline::keys::STOP, nullptr);
    EXPECT_FALSE(c.run());
    EXPECT_EQ(c.verdicts.received, std::vector<bool>{false});
    EXPECT_EQ(c.job->runs, 0u);
    EXPECT_EQ(c.job->acceptedRuns, 0u);
    EXPECT_EQ(c.feedback, "(0/0 runs) ");
}

TEST(ProbaMitl, TheKeptWitnessIsTheRecordedRun)
{
    for (uint8_t mode : {uint8_t{1}, uint8_t{2}}) {
        Checker c{"(<>[0,2] P.b)"};
        c.traceMode = mode;
        ASSERT_TRUE(c.run());
        ASSERT_NE(c.job->concreteTrace, nullptr);
        const ConcreteTrace& trace = static_cast<const ConcreteTrace&>(*c.job->concreteTrace);
        ASSERT_GE(trace.size(), 1u) << "more than the initial state";
        const ConcreteState& last = trace.lastState();
        // The recorded run ends at its goal, in b and no later than the formula's bound of 2.
        EXPECT_EQ(last.getLocation(0)->name, "b");
        EXPECT_LE(last.clockValues()[c.model.system->timeClockIndex], 2.0);
    }
}

// Each state of a run is observed once: a -> b -> c gives three observations.
TEST(MitlRun, ANextAfterATransitionLooksAtTheFollowingState)
{
    // Each location leads to at most one other, so the delays vary but the order a, b, c does not,
    // and the verdict must be the same for all runs.
    SimulatedModel model{"clock x;\nprocess P() { state a { x <= 1 }, b { x <= 2 }, c; init a;\n"
                         "  trans a -> b { }, b -> c { }; }\nsystem P;"};
    registerMitlNodes();
    auto atom = [&](const char* text) {
        const QUILL::expression_t e = parseSingleExpression(text, model.document.get(), true);
        return std::make_shared<MitlAtom>(model.compiler->compileCondition(e), e);
    };
    // The observations are a, b and c, and n nested nexts look at observation n + 1. Two of them
    // reach c, so P.c is true and P.b false. Three reach past the end, where the strong form is
    // false and the weak one, built with true, holds even for P.a. In the last row a following
    // state exists, so the weak next depends on its operand like a strong one: b is not c.
    const struct
    {
        MitlPtr formula;
        bool verdict;
    } cases[] = {
        {std::make_shared<MitlNext>(atom("P.b")), true},
        {std::make_shared<MitlNext>(std::make_shared<MitlNext>(atom("P.c"))), true},
        {std::make_shared<MitlNext>(std::make_shared<MitlNext>(atom("P.b"))), false},
        // No fourth observation follows c: only a weak next holds there.
        {std::make_shared<MitlNext>(std::make_shared<MitlNext>(std::make_shared<MitlNext>(atom("P.c")))), false},
        {std::make_shared<MitlNext>(std::make_shared<MitlNext>(std::make_shared<MitlNext>(atom("P.a"), true))), true},
        {std::make_shared<MitlNext>(atom("P.c"), true), false},
    };
    for (const auto& c : cases) {
        // One monitor serves all 20 runs, so what it learned in one run must not affect the next.
        MitlMonitor monitor{model.system, c.formula, false};
        for (int run = 0; run < 20; ++run) {
            ASSERT_TRUE(model.generator->run(*model.initial, monitor));
            EXPECT_EQ(monitor.verdict, c.verdict);
        }
    }
}

}  // namespace
}  // namespace smc_test
