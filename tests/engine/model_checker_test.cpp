// The model checker end to end on small text models whose verdicts are
// known by hand: reachable and unreachable locations, invariants and guards
// on clocks, mutual exclusion by a shared lock, deadlocks.

#include "checker_fixture.h"

#include "base/exceptions.h"
#include "engine/trace/path.h"
#include "engine/trace/trace.h"
#include "engine/filters/extrapolation_filters.h"
#include "engine/filters/priority_filter.h"
#include "engine/filters/sorting_filters.h"
#include "engine/trace/trace_store.h"
#include "storage/passed_waiting_list.h"
#include "system/symbolic_state.h"
#include "system/symmetry_filter.h"
#include "system/system.h"

#include <gtest/gtest.h>

namespace {

using checker_test::Checked;

// a: x <= 5, leaves for b once x >= 2 (resetting x); b goes back after
// x > 1; c has no incoming edge.
const char* const resetCycle = "clock x;\n"
                          "process P() {\n"
                          "  state a { x <= 5 }, b, c;\n"
                          "  init a;\n"
                          "  trans a -> b { guard x >= 2; assign x = 0; }, b -> a { guard x > 1; assign x = 0; };\n"
                          "}\n"
                          "system P;\n";

// Two processes enter their critical sections under a lock (mutex), or
// without one (race).
const char* const mutex = "int lock = 0;\n"
                          "process Q() {\n"
                          "  state idle, cs;\n"
                          "  init idle;\n"
                          "  trans idle -> cs { guard lock == 0; assign lock = 1; }, cs -> idle { assign lock = 0; };\n"
                          "}\n"
                          "Q1 = Q(); Q2 = Q();\n"
                          "system Q1, Q2;\n";
// Neither edge has a guard, so both processes can be in cs at once. The same pair of questions
// therefore gets the opposite answers from mutex: the A[] query fails and the matching E<> query
// succeeds.
const char* const race = "process Q() {\n"
                         "  state idle, cs;\n"
                         "  init idle;\n"
                         "  trans idle -> cs { }, cs -> idle { };\n"
                         "}\n"
                         "Q1 = Q(); Q2 = Q();\n"
                         "system Q1, Q2;\n";

// The process stops in `stuck` once it gets there (after x reaches 3).
const char* const stops = "clock x;\n"
                          "process P() {\n"
                          "  state a { x <= 4 }, stuck;\n"
                          "  init a;\n"
                          "  trans a -> a { guard x >= 1; assign x = 0; }, a -> stuck { guard x >= 3; };\n"
                          "}\n"
                          "system P;\n";

// One row of a verdict table: the full text of a model, a query on it and the status the checker
// must report. The expected values are worked out by hand from the model text, so a change to a
// model means working through its rows again.
struct QueryVerdictCase
{
    const char* model;
    const char* query;
    QueryStatus expected;
};

// Each verdict follows from the edges and invariants of its model. In resetCycle the invariant x
// <= 5 is inclusive, so x == 5 is reachable in a and x > 5 is not, while b has no invariant and
// lets x grow past 100.
TEST(ModelChecker, SymbolicVerdictsOfSmallModels)
{
    // The deadlock rows hang on delay as well as on edges. In resetCycle a can leave at any x from
    // 2 to 5, and b needs only to wait until x > 1, so neither blocks. In stops the location a has
    // x <= 4 and a loop open from x >= 1, so from any x in a some delay leads to a step; only the
    // location stuck, which has no outgoing edge, is a deadlock.
    const QueryVerdictCase cases[] = {
        {resetCycle, "E<> P.b", QueryStatus::Satisfied},
        {resetCycle, "E<> P.c", QueryStatus::Unsatisfied},
        {resetCycle, "A[] not P.c", QueryStatus::Satisfied},
        {resetCycle, "A[] P.a", QueryStatus::Unsatisfied},
        {resetCycle, "E<> P.a and x > 5", QueryStatus::Unsatisfied},
        {resetCycle, "E<> P.a and x == 5", QueryStatus::Satisfied},
        {resetCycle, "E<> P.b and x > 100", QueryStatus::Satisfied},
        {resetCycle, "A[] P.a imply x <= 5", QueryStatus::Satisfied},
        {resetCycle, "A[] not deadlock", QueryStatus::Satisfied},
        {mutex, "A[] not (Q1.cs and Q2.cs)", QueryStatus::Satisfied},
        {mutex, "E<> Q1.cs", QueryStatus::Satisfied},
        {mutex, "E<> Q1.cs and lock == 0", QueryStatus::Unsatisfied},
        {race, "A[] not (Q1.cs and Q2.cs)", QueryStatus::Unsatisfied},
        {race, "E<> Q1.cs and Q2.cs", QueryStatus::Satisfied},
        {stops, "A[] not deadlock", QueryStatus::Unsatisfied},
        {stops, "E<> deadlock", QueryStatus::Satisfied},
        {stops, "E<> deadlock and P.a", QueryStatus::Unsatisfied},
        {resetCycle, "E<> deadlock", QueryStatus::Unsatisfied},
    };
    // A new Checked is built for each row, so no verdict can depend on what an earlier query left
    // in the checker. The message adds the query and the model text, since the failing line number
    // is the same for all rows.
    for (const QueryVerdictCase& c : cases) {
        Checked checked{c.model};
        EXPECT_EQ(checked.check(c.query), c.expected) << c.query << "\n" << c.model;
    }
}

// In mutex neither location has an invariant, so nothing ever forces a step: Q1 may stay in idle
// for ever, which refutes A<> Q1.cs, and may stay in cs for ever, which refutes the leads-to
// query. In resetCycle the bound x <= 5 does force the step from a to b.
TEST(ModelChecker, LivenessVerdictsOfSmallModels)
{
    const QueryVerdictCase cases[] = {
        // The invariant forces a leaving a, so b is always reached.
        {resetCycle, "A<> P.b", QueryStatus::Satisfied},
        {resetCycle, "E[] P.a or P.b", QueryStatus::Satisfied},
        {resetCycle, "E[] P.a", QueryStatus::Unsatisfied},
        {mutex, "A<> Q1.cs", QueryStatus::Unsatisfied},
        {mutex, "E[] not Q2.cs", QueryStatus::Satisfied},
        {resetCycle, "P.a --> P.b", QueryStatus::Satisfied},
        {mutex, "Q1.cs --> Q2.cs", QueryStatus::Unsatisfied},
    };
    for (const QueryVerdictCase& c : cases) {
        Checked checked{c.model};
        EXPECT_EQ(checked.check(c.query), c.expected) << c.query << "\n" << c.model;
    }
}

// Runs two jobs on one checker, with the first job repeated after the second. A query that left
// state behind, or a job that could be checked only once, would show up as a wrong entry in the
// recorded statuses.
TEST(ModelChecker, StatusGoesRunningThenVerdictAndQueriesShareTheChecker)
{
    Checked checked{resetCycle};
    auto reach = checked.job("E<> P.b");
    auto never = checked.job("E<> P.c");
    checked.checker->checkJob(reach);
    checked.checker->checkJob(never);
    checked.checker->checkJob(reach);
    // The list of statuses belongs to the job and grows across runs, so two runs leave four
    // entries: Running and the verdict, twice over. Comparing the whole list also catches a status
    // reported twice or out of order.
    EXPECT_EQ(reach->statuses, (std::vector<QueryStatus>{QueryStatus::Running, QueryStatus::Satisfied,
                                                         QueryStatus::Running, QueryStatus::Satisfied}));
    EXPECT_EQ(never->statuses, (std::vector<QueryStatus>{QueryStatus::Running, QueryStatus::Unsatisfied}));
    // Plain reachability queries leave the result text empty; the sup, inf and bounds queries
    // further down are the ones that can fill it.
    EXPECT_TRUE(checked.checker->getResultText().empty());
}

// A trace depends on two things: the diagnostic option and a state worth showing. Without the
// option there is neither a trace nor a trace store, and with it an unreachable goal still yields
// no trace.
TEST(ModelChecker, TracesOnlyWhenAskedFor)
{
    {
        Checked checked{resetCycle};
        auto j = checked.job("E<> P.b");
        checked.checker->checkJob(j);
        EXPECT_FALSE(j->trace);
        EXPECT_FALSE(checked.checker->getTraceStore());
    }
    {
        Checked checked{resetCycle, "--diagnostic 0"};
        auto found = checked.job("E<> P.b");
        checked.checker->checkJob(found);
        // An ASSERT rather than an EXPECT, because the next check dereferences the trace; a null
        // one has to end the test here.
        ASSERT_TRUE(found->trace);
        // The one transition a -> b.
        EXPECT_EQ(found->trace->size(), 1u);
        // A refuted A[] carries the path to a state that breaks it. Here that state is P.b, so the
        // counterexample is the same single transition as the witness for E<> P.b.
        auto refuted = checked.job("A[] not P.b");
        checked.checker->checkJob(refuted);
        EXPECT_EQ(refuted->status, QueryStatus::Unsatisfied);
        ASSERT_TRUE(refuted->trace);
        EXPECT_EQ(refuted->trace->size(), 1u);
        auto none = checked.job("E<> P.c");
        checked.checker->checkJob(none);
        EXPECT_FALSE(none->trace);
    }
}

TEST(ModelChecker, CompileErrorsGoToTheDocument)
{
    // A disjunction over a clock type-checks but has no zone.
    checker_test::OptionsGuard keepOptions;
    // Declared before the checker, so it is destroyed after it. The checker receives only a raw
    // pointer to the document, and compileSystem reports its errors through it.
    auto document = std::make_unique<QUILL::Document>();
    loadModelFromText("clock x; int i;\n"
                      "process P() { state a, b; init a; trans a -> b { guard x < 3 || i == 1; }; }\n"
                      "system P;\n",
                      document.get(), true);
    auto checker = std::make_shared<ModelChecker>(document.get(), OptionSettings{});
    // Nothing has been compiled yet, so asking for the system throws. The compileSystem call that
    // follows returns normally in spite of the bad guard: the error is found in the document and
    // not in an exception, which would fail this test.
    EXPECT_THROW(checker->getSystem(), RuntimeException);
    checker->compileSystem();
    ASSERT_EQ(checker_test::errorTexts(*document), (std::vector<std::string>{"$Non_convex_clock_guard"}));
}

// Options fall into two groups: those that can change under a compiled system, such as the search
// order, and those that cannot, such as the state representation. setOptions accepts the first
// kind and throws Bug for the second.
TEST(ModelChecker, SettingsThatInvalidateTheSystemAreRefused)
{
    Checked checked{resetCycle};
    OptionSettings same = checked.checker->getOptions();
    same.searchOrder = 1;
    EXPECT_FALSE(ModelChecker::invalidates(checked.checker->getOptions(), same));
    checked.checker->setOptions(same);
    EXPECT_EQ(checked.checker->getOptions().searchOrder, 1);

    // This copy differs from the current options in two fields, one of each group. The search
    // order goes from 1 back to 0 so that the last check can tell a full refusal from a partial
    // one: if setOptions had copied anything before throwing, the order would read 0.
    OptionSettings other = same;
    other.stateRepresentation = 2;
    other.searchOrder = 0;
    EXPECT_TRUE(ModelChecker::invalidates(same, other));
    EXPECT_THROW(checked.checker->setOptions(other), Bug);
    EXPECT_EQ(checked.checker->getOptions().searchOrder, 1);
}

}  // namespace

namespace {

// Two processes may synchronise on either channel; `hi` has priority over
// `lo`, so S never reaches viaLo.
const char* const prioritised =
    "chan lo, hi; chan priority lo < hi;\n"
    "process S() { state a, viaLo, viaHi; init a; trans a -> viaLo { sync lo!; }, a -> viaHi { sync hi!; }; }\n"
    "process R() { state a, b; init a; trans a -> b { sync lo?; }, a -> b { sync hi?; }; }\n"
    "system S, R;\n";

// A scalar-set index: the model is symmetric in its processes.
const char* const symmetric = "typedef scalar[2] id_t; int n;\n"
                              "process P(id_t i) { state a, b; init a; trans a -> b { assign n = n + 1; }; }\n"
                              "system P;\n";

// Tells whether the factory registered under a name makes a T. The made component is owned by the
// unique_ptr and dies on return. A factory that makes nothing gives false, since a dynamic_cast of
// a null pointer is null.
template <class T>
bool makes(const FilterConfiguration& registry, const char* name)
{
    std::unique_ptr<pipeline::Connectable> made{registry.create(name)};
    return dynamic_cast<T*>(made.get()) != nullptr;
}

// Turns the class of the made filter into a word that the test tables can compare. Every probe
// creates a component of its own and drops it again. The answer "none" covers both a factory that
// makes nothing and one that makes some other class.
std::string extrapolationOf(const FilterConfiguration& registry, const char* name)
{
    if (makes<ExtrapolationFilter>(registry, name)) {
        return "difference";
    }
    if (makes<LocalExtrapolationFilter>(registry, name)) {
        return "location";
    }
    if (makes<LULocalExtrapolationFilter>(registry, name)) {
        return "lower/upper";
    }
    return "none";
}

TEST(ModelChecker, FilterChoicePerQuery)
{
    Checked checked{resetCycle};
    ModelChecker& checker = *checked.checker;
    // Bound by reference to the checker's own registry, so the checks below see what each later
    // configureFilters call has changed. A copy would go on showing the first configuration.
    const FilterConfiguration& registry = checker.filterConfiguration();

    // No extrapolation: both names make nothing.
    checker.configureFilters(1);
    EXPECT_EQ(registry.create("extrapolation-filter"), nullptr);
    EXPECT_EQ(registry.create("duel-extrapolation-filter"), nullptr);
    EXPECT_TRUE(makes<storage::PassedWaitingList>(registry, "passed-waiting-list"));
    EXPECT_EQ(registry.create("sorting-filter"), nullptr);

    // The kind passed to configureFilters selects the extrapolation class, and both filter names
    // must follow it together: kind 3, for example, has to give the location-based filter under
    // each of them.
    const struct
    {
        uint8_t kind;
        const char* made;
    } kinds[] = {{2, "difference"}, {3, "location"}, {4, "lower/upper"}};
    for (const auto& k : kinds) {
        checker.configureFilters(k.kind);
        // The left side is a std::string, so this compares the characters and not the addresses of
        // two literals.
        EXPECT_EQ(extrapolationOf(registry, "extrapolation-filter"), k.made) << int{k.kind};
        EXPECT_EQ(extrapolationOf(registry, "duel-extrapolation-filter"), k.made) << int{k.kind};
    }
    // Kind 0 is no valid choice: it is refused with Bug and not treated as a request for no
    // extrapolation, which is kind 1.
    EXPECT_THROW(checker.configureFilters(0), Bug);

    // The random orders sort successors; a query's choice does not outlive it.
    OptionSettings random = checker.getOptions();
    // The sorting filter follows from the search order in the options, not from the kind, which
    // stays at 3 throughout. Each change is therefore made with setOptions first and then a new
    // configureFilters call, after which the registry is looked at: order 2 gives the random
    // filter, 4 the cost filter and 0 none.
    random.searchOrder = 2;
    checker.setOptions(random);
    checker.configureFilters(3);
    EXPECT_TRUE(makes<RandomSortingFilter>(registry, "sorting-filter"));
    random.searchOrder = 4;
    checker.setOptions(random);
    checker.configureFilters(3);
    EXPECT_TRUE(makes<CostSortingFilter>(registry, "sorting-filter"));
    random.searchOrder = 0;
    checker.setOptions(random);
    checker.configureFilters(3);
    EXPECT_EQ(registry.create("sorting-filter"), nullptr);
}

// Here the kind is the same each time and the model decides: channel priorities put a
// PriorityFilter in the place of the copy filter, and a scalar set brings in a SymmetryFilter. The
// queries then check that verdicts are right with these components at work.
TEST(ModelChecker, ModelFeaturesPickTheirComponents)
{
    {
        Checked checked{prioritised};
        checked.checker->configureFilters(3);
        EXPECT_TRUE(makes<PriorityFilter>(checked.checker->filterConfiguration(), "copy-filter"));
        // S and R move together on a channel, so viaHi goes with R.b. In the initial state both
        // channels are ready, and no guard or invariant ever disables hi, so lo cannot be taken at
        // any time.
        EXPECT_EQ(checked.check("E<> S.viaHi and R.b"), QueryStatus::Satisfied);
        EXPECT_EQ(checked.check("E<> S.viaLo"), QueryStatus::Unsatisfied);
    }
    {
        Checked plain{symmetric};
        plain.checker->configureFilters(3);
        EXPECT_TRUE(makes<SymmetryFilter>(plain.checker->filterConfiguration(), "symmetry-filter"));
        // The two processes made from scalar[2] each add 1 to n once, so n == 2 needs both in b.
        // The reduction may merge the two states in which only one has moved, but it must not lose
        // this one.
        EXPECT_EQ(plain.check("E<> n == 2"), QueryStatus::Satisfied);
        // With a trace asked for, no symmetry reduction.
        Checked traced{symmetric, "--diagnostic 0"};
        traced.checker->configureFilters(3);
        EXPECT_EQ(traced.checker->filterConfiguration().create("symmetry-filter"), nullptr);
    }
}

TEST(ModelChecker, LowerUpperExtrapolationOnlyWhereSound)
{
    Checked checked{resetCycle};
    const System& system = *checked.checker->getSystem();
    // Without a job the answer is yes for this system, even with a pair of flags different from
    // the one that lets a query through below.
    EXPECT_TRUE(ModelChecker::luExtrapolationAllowed(system, nullptr, false, true));
    auto reach = checked.job("E<> P.b");
    auto dead = checked.job("E<> deadlock");
    auto sup = checked.job("sup: x");
    EXPECT_TRUE(ModelChecker::luExtrapolationAllowed(system, reach.get(), true, false));
    // Starting from the allowed pair (true, false), this line and the next change one flag at a
    // time, so each flag is shown to be enough for a refusal by itself. The deadlock query is then
    // refused with the allowed pair, which puts the cause in the query.
    EXPECT_FALSE(ModelChecker::luExtrapolationAllowed(system, reach.get(), false, false));
    EXPECT_FALSE(ModelChecker::luExtrapolationAllowed(system, reach.get(), true, true));
    EXPECT_FALSE(ModelChecker::luExtrapolationAllowed(system, dead.get(), true, false));
    // Unless what a deadlock search finds is searched for again exactly.
    EXPECT_TRUE(ModelChecker::luExtrapolationAllowed(system, dead.get(), true, false, true));
    // A bound query measures its clocks exactly: the extrapolation keeps
    // their two constants joined.
    EXPECT_TRUE(ModelChecker::luExtrapolationAllowed(system, sup.get(), true, false));
    // The flags are the pair that allowed a reachability query on resetCycle, and the query is
    // again a plain reachability one, so the refusal comes from the model's channel priorities.
    Checked withPriorities{prioritised};
    auto other = withPriorities.job("E<> S.viaHi");
    EXPECT_FALSE(ModelChecker::luExtrapolationAllowed(*withPriorities.checker->getSystem(), other.get(), true, false));
}

}  // namespace

namespace {

// n counts the visits of b; b goes back to a only while n < 3.
const char* const counting = "clock x; int[0,10] n;\n"
                             "process P() {\n"
                             "  state a { x <= 5 }, b;\n"
                             "  init a;\n"
                             "  trans a -> b { guard x >= 2; assign n = n + 1, x = 0; }, b -> a { guard n < 3; };\n"
                             "}\n"
                             "system P;\n";

// The values follow from the loop. Each step into b adds 1 to n and resets x; the way back needs n
// < 3. So a is seen with n at 0, 1 and 2, b with n at 1, 2 and 3, and in b x starts at 0 and has
// no upper bound.
TEST(ModelChecker, SupInfAndBoundsTexts)
{
    // The detail text holds the bare values, and the result text is a fuller report. A sup over
    // one expression leaves the result empty, a sup or inf over two fills it, and bounds fills it
    // even for one.
    const struct
    {
        const char* query;
        const char* detail;
        const char* result;
    } cases[] = {
        {"sup{P.a}: x", "5", ""},
        {"sup{P.b}: x", "\u221e", ""},
        {"sup: n", "3", ""},
        {"sup{P.a}: x, n", "5, 2", "sup: 5, 2:\nx <= 5\nn <= 2"},
        {"inf{P.b}: x, n", "0, 1", "inf: 0, 1:\nx >= 0\nn >= 1"},
        {"bounds{P.a}: x", "[0,5]", "bounds: [0,5]:\nx: [0,5]"},
        {"bounds: n", "[0,3]", "bounds: [0,3]:\nn: [0,3]"},
    };
    for (const auto& c : cases) {
        Checked checked{counting};
        auto j = checked.job(c.query);
        checked.checker->checkJob(j);
        // These queries measure and do not judge, so in every row the status is Satisfied whatever
        // value is found.
        EXPECT_EQ(j->status, QueryStatus::Satisfied) << c.query;
        EXPECT_EQ(checked.checker->getDetailText(), c.detail) << c.query;
        EXPECT_EQ(checked.checker->getResultText(), c.result) << c.query;
    }
}

// The two approximations err in opposite directions, which decides the verdicts that stay
// definite. A state met under bit-state hashing is really reachable, so a found goal or a found
// violation is certain. Convex hulls include all reachable states, so a goal that is not found in
// them is certainly unreachable.
TEST(ModelChecker, ApproximateExplorationsGiveMaybeVerdicts)
{
    const struct
    {
        const char* options;
        const char* query;
        QueryStatus expected;
    } cases[] = {
        // Bit-state hashing may miss states: what it did not find is only maybe.
        {"--state-representation 2", "A[] not P.c", QueryStatus::MaybeSatisfied},
        {"--state-representation 2", "A[] P.a", QueryStatus::Unsatisfied},
        {"--state-representation 2", "E<> P.b", QueryStatus::Satisfied},
        {"--state-representation 2", "E<> P.c", QueryStatus::MaybeUnsatisfied},
        // Convex hulls over-approximate: a goal found without a trace check is only maybe.
        {"--state-representation 3", "E<> P.b", QueryStatus::MaybeSatisfied},
        {"--state-representation 3", "E<> P.c", QueryStatus::Unsatisfied},
        {"--state-representation 3 --diagnostic 0", "E<> P.b", QueryStatus::Satisfied},
    };
    for (const auto& c : cases) {
        Checked checked{resetCycle, c.options};
        EXPECT_EQ(checked.check(c.query), c.expected) << c.options << " " << c.query;
    }
}

// The comparison is not symmetric. A definite result passes where only the matching maybe was
// expected, but a maybe result fails where a definite one was expected. An expected error passes
// when the result is an error.
TEST(ModelChecker, TestModeComparesWithTheExpectation)
{
    const struct
    {
        QueryStatus expected;
        QueryStatus got;
        const char* line;
    } cases[] = {
        {QueryStatus::Satisfied, QueryStatus::Satisfied, " -- Test passed.\n"},
        {QueryStatus::MaybeSatisfied, QueryStatus::Satisfied, " -- Test passed.\n"},
        {QueryStatus::MaybeUnsatisfied, QueryStatus::Unsatisfied, " -- Test passed.\n"},
        {QueryStatus::Error, QueryStatus::Error, " -- Test passed.\n"},
        {QueryStatus::Satisfied, QueryStatus::MaybeSatisfied,
         " -- Test failed: expected \"satisfied\", got \"maybe satisfied\".\n"},
        {QueryStatus::Unsatisfied, QueryStatus::Satisfied,
         " -- Test failed: expected \"unsatisfied\", got \"satisfied\".\n"},
    };
    for (const auto& c : cases) {
        Checked checked{resetCycle};
        auto j = checked.job("E<> P.b");
        // Expectation and status are both written into the job by hand and checkJob is not called,
        // so the query text has no influence on the outcome and serves only to make a job.
        j->property.expectation = QUILL::expectation_t::of_status(static_cast<int32_t>(c.expected));
        j->status = c.got;
        // The capture has to begin before the report is printed; GetCapturedStdout then ends it
        // and returns the text, so each row is compared with its own line only.
        testing::internal::CaptureStdout();
        checked.checker->reportTestVerdict(j);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

}  // namespace

namespace {

// m is entered with y - x == 1 or with x - y == 2; the hull of the two zones
// also holds x == y, which only the hull lets into `goal`.
const char* const hull = "clock x, y;\n"
                         "process P() {\n"
                         "  state a, m, goal;\n"
                         "  init a;\n"
                         "  trans a -> m { guard x == 1 && y == 1; assign x = 0; },\n"
                         "        a -> m { guard x == 2 && y == 2; assign y = 0; },\n"
                         "        m -> goal { guard x == y; };\n"
                         "}\n"
                         "system P;\n";

// Time passes at the same rate for both clocks, so in m the difference x - y stays at -1 or at 2
// and the guard x == y is never met. The hull allows every difference from -1 to 2, and 0 is among
// them.
TEST(ModelChecker, GoalsOfConvexHullsAreReplayedWhenATraceIsAskedFor)
{
    const struct
    {
        const char* options;
        QueryStatus goal;
        QueryStatus m;
    } cases[] = {
        {"", QueryStatus::Unsatisfied, QueryStatus::Satisfied},
        // Without a trace the spurious goal stands, but only as a maybe.
        {"--state-representation 3", QueryStatus::MaybeSatisfied, QueryStatus::MaybeSatisfied},
        // With one, the goal's trace does not replay and the search goes on;
        // a real goal replays and stands.
        {"--state-representation 3 --diagnostic 0", QueryStatus::Unsatisfied, QueryStatus::Satisfied},
    };
    for (const auto& c : cases) {
        // Both queries of a row run on the same checker, the spurious goal first. The second
        // verdict thus also shows that a goal rejected during replay does not spoil the next
        // query.
        Checked checked{hull, c.options};
        EXPECT_EQ(checked.check("E<> P.goal"), c.goal) << c.options;
        EXPECT_EQ(checked.check("E<> P.m"), c.m) << c.options;
    }
}

}  // namespace

namespace {

TEST(ModelChecker, RunErrorsBecomeDocumentErrorsWithStatusError)
{
    Checked checked{resetCycle};
    // An optimal search order without a criterion is refused when the query is prepared.
    OptionSettings optimal = checked.checker->getOptions();
    optimal.searchOrder = 3;
    checked.checker->setOptions(optimal);
    auto refused = checked.job("E<> P.b");
    // The call returns normally: an error raised while the query runs ends up as a status and a
    // document entry. An interruption is different and leaves checkJob as an exception.
    checked.checker->checkJob(refused);
    EXPECT_EQ(refused->status, QueryStatus::Error);
    // The ASSERT also guards the next check, which indexes the first error and needs the list not
    // to be empty.
    ASSERT_EQ(checker_test::errorTexts(*checked.document),
              (std::vector<std::string>{
                  "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion"}));
    EXPECT_EQ(checked.document->errors[0].position.start, 0x7fffffffu);

    // The failed preparation dropped the system; the next query compiles it again.
    optimal.searchOrder = 0;
    checked.checker->setOptions(optimal);
    auto next = checked.job("E<> P.b");
    checked.checker->checkJob(next);
    EXPECT_EQ(next->status, QueryStatus::Satisfied);
}

TEST(ModelChecker, BoundListsOfSupQueries)
{
    Checked checked{counting};
    auto sup = checked.job("sup: x, n");
    // Compiled twice on purpose: the second call must add neither expressions to the job nor
    // records to the checker, so the counts below are the same as after one call.
    checked.checker->compileProperty(sup);
    checked.checker->compileProperty(sup);
    // Entry 0 is the condition, then one entry per listed expression, once.
    EXPECT_EQ(sup->expressionCount(), 3u);
    const std::vector<BoundRecord>& lists = checked.checker->getBoundIntervals();
    // There is one record per listed expression, in the order of the query and without the
    // condition, so index 0 is x and index 1 is n. The range of n is the one it was declared with,
    // int[0,10].
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].intervals.ranges().size(), 1u);
    EXPECT_EQ(lists[0].intervals.ranges()[0].lo, 1);
    EXPECT_EQ(lists[0].intervals.ranges()[0].hi, 0x7ffffffe);
    EXPECT_EQ(lists[1].intervals.ranges()[0].lo, 0);
    EXPECT_EQ(lists[1].intervals.ranges()[0].hi, 10);
    auto bounds = checked.job("bounds: x, n");
    checked.checker->compileProperty(bounds);
    // Still two records: compiling another property replaces the earlier list and does not append
    // to it. Unlike sup, a bounds query starts with no ranges at all.
    ASSERT_EQ(checked.checker->getBoundIntervals().size(), 2u);
    EXPECT_TRUE(checked.checker->getBoundIntervals()[0].intervals.ranges().empty());
    EXPECT_TRUE(checked.checker->getBoundIntervals()[1].intervals.ranges().empty());
}

}  // namespace

namespace {

// An interruption is no verdict and no error. It passes through checkJob as an exception, leaves
// the job at Running, the last status it was given, and adds nothing to the document. The checker
// must remain usable afterwards.
TEST(ModelChecker, AnInterruptEndsTheRunWithTheStatusLeftRunning)
{
    Checked checked{mutex};
    auto j = checked.job("A[] not (Q1.cs and Q2.cs)");
    j->stopping = checked.checker.get();
    j->stopAtProgress = 1;
    try {
        checked.checker->checkJob(j);
        // Reached only if checkJob returns, which would mean that the run finished without being
        // stopped; without this line the test could pass having checked no exception.
        ADD_FAILURE() << "no interruption";
    } catch (const InterruptedException& e) {
        EXPECT_STREQ(e.what(), "Interrupted by the user");
    }
    EXPECT_EQ(j->status, QueryStatus::Running);
    EXPECT_TRUE(checked.document->errors.empty());
    // The next job runs normally.
    EXPECT_EQ(checked.check("E<> Q1.cs"), QueryStatus::Satisfied);
}

TEST(ModelChecker, StoredTracesReplayIntoSymbolicPaths)
{
    Checked checked{counting, "--diagnostic 0"};
    auto j = checked.job("E<> P.b and n == 2");
    checked.checker->checkJob(j);
    ASSERT_EQ(j->status, QueryStatus::Satisfied);
    ASSERT_TRUE(j->trace);
    // a -> b -> a -> b.
    EXPECT_EQ(j->trace->size(), 3u);
    System& system = *checked.checker->getSystem();
    SymbolicState* initial = system.initialSymbolicState();
    // Replays the stored transitions from the initial state to get the symbolic states along them.
    // Expression 0 of the job is the query's condition, here P.b and n == 2.
    std::shared_ptr<Path> last = checked.checker->getSuccessors(*initial, *j->trace, j->getExpression(0).get());
    ASSERT_TRUE(last);
    // The path counts states and the trace counts transitions, so three transitions give four
    // states, the initial one included.
    EXPECT_EQ(last->length(), 4u);
    // The state came as a raw pointer with no smart pointer to look after it, so it is given back
    // by hand, after its last use in the replay.
    initial->release();
}

}  // namespace

namespace {

// A guard over a clock difference.
const char* const difference = "clock x, y;\n"
                               "process P() {\n"
                               "  state a { x <= 4 }, b;\n"
                               "  init a;\n"
                               "  trans a -> a { guard y >= 1; assign y = 0; }, a -> b { guard x - y > 2; };\n"
                               "}\n"
                               "system P;\n";

TEST(ModelChecker, TraceCriteriaAgainstTheModel)
{
    // A fastest trace cannot be found with difference extrapolation: refused
    // already when the system is compiled, which then stays uncompiled.
    {
        checker_test::OptionsGuard keepOptions;
        auto document = std::make_unique<QUILL::Document>();
        ASSERT_TRUE(loadModelFromText(difference, document.get(), true));
        auto checker = std::make_shared<ModelChecker>(document.get(), checker_test::optionsFrom("--diagnostic 2"));
        try {
            // This refusal leaves compileSystem as a LogicError, whereas a guard without a zone is
            // reported through the document. Callers have to be ready for both.
            checker->compileSystem();
            ADD_FAILURE() << "no refusal";
        } catch (const LogicError& e) {
            EXPECT_STREQ(e.what(), "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
        }
        EXPECT_THROW(checker->getSystem(), RuntimeException);
    }
    const struct
    {
        const char* model;
        const char* options;
    } runs[] = {
        // The shortest trace can.
        {difference, "--diagnostic 1"},
        {difference, "--diagnostic 0"},
        {resetCycle, "--diagnostic 2"},
        {resetCycle, "--diagnostic 1"},
    };
    // In the difference model both clocks start equal, so x - y > 2 needs the loop on a first.
    // Resetting y at x = 3, for example, gives a difference of 3 while x <= 4 still holds, and the
    // edge to b is open.
    for (const auto& c : runs) {
        Checked checked{c.model, c.options};
        auto j = checked.job("E<> P.b");
        checked.checker->checkJob(j);
        EXPECT_EQ(j->status, QueryStatus::Satisfied) << c.options;
        EXPECT_TRUE(j->trace) << c.options;
    }
}

}  // namespace
