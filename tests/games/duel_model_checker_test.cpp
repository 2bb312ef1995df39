#include "games/duel_model_checker.h"

#include "base/exceptions.h"
#include "dbm/bound.h"
#include "games/duel_state_set.h"
#include "games/strategy.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_errors.h"
#include "system/process.h"
#include "system/system.h"
#include "games/strategy_interface.h"
#include "system/evaluation_context.h"
#include "system/expression.h"
#include "tests/engine/checker_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using checker_test::RecordingJob;

const char* const windowGame = R"(
clock x;
process P() {
    state start, goal, bad;
    init start;
    trans
        start -> goal { guard x >= 2 && x <= 3; },
        start -u-> bad { guard x > 5; };
}
system P;
)";

/// A loaded model with its game checker, as the front ends make them.
struct CheckerGame : checker_test::CheckerOver<DuelModelChecker>
{
    explicit CheckerGame(const std::string& options = ""): CheckerGame(checker_test::optionsFrom(options)) {}
    explicit CheckerGame(const OptionSettings& options, const char* model = windowGame): CheckerOver{model, options} {}
};

/// The value of a constant entry (evaluated without a state).
int32_t constantOf(const AbstractJob& job, std::size_t i)
{
    EvaluationContext context;
    return job.getExpression(i)->evaluate(context);
}

TEST(DuelModelChecker, GamePropertiesCompileToTheirLayout)
{
    struct Case
    {
        const char* query;
        int32_t kind;
        std::size_t entries;
        std::vector<std::pair<std::size_t, int32_t>> constants;
    };
    // Without a bound: the largest the zones of x, the time clock and the
    // reference clock can hold.
    const int32_t noBound = dbm::maxModelConstant(3);
    const std::vector<Case> cases{
        {"control: A<> P.goal", QUILL::PROP_CONTROL_AF, 2, {{0, 0}}},
        {"control: A[ not P.bad U P.goal ]", QUILL::PROP_CONTROL_AU, 2, {}},
        {"control: A[] not P.bad", QUILL::PROP_CONTROL_AG, 2, {{1, 0}}},
        {"control: A[ not P.bad W P.goal ]", QUILL::PROP_CONTROL_AW, 2, {}},
        {"control_t*(5, 2): A<> P.goal", QUILL::PROP_CONTROL_TOPT_AF, 4, {{0, 0}, {2, 5}, {3, 2}}},
        {"control_t*(3): A<> P.goal", QUILL::PROP_CONTROL_TOPT_DEF1_AF, 4, {{0, 0}, {2, noBound}, {3, 3}}},
        {"control_t*: A<> P.goal", QUILL::PROP_CONTROL_TOPT_DEF2_AF, 4, {{0, 0}, {2, noBound}, {3, 0}}},
        {"E<> control: A<> P.goal", QUILL::PROP_EF_CONTROL_AF, 2, {{0, 0}}},
    };
    CheckerGame g;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto j = g.job(c.query);
        EXPECT_EQ(j->kind(), c.kind);
        for (int round = 0; round < 2; ++round) {  // the engine compiles twice
            g.checker->compileProperty(j);
            ASSERT_EQ(j->expressionCount(), c.entries);
            for (const auto& [index, value] : c.constants) {
                EXPECT_EQ(constantOf(*j, index), value) << index;
            }
        }
    }
    // The losing entry of an until game is the negated left operand.
    const auto until = g.job("control: A[ P.start U P.goal ]");
    g.checker->compileProperty(until);
    EXPECT_EQ(until->getExpressionKey(0).get_kind(), QUILL::NOT);
    EXPECT_EQ(until->getExpressionKey(1).str(), "P.goal");
}

TEST(DuelModelChecker, WonAndLostGamesAndTheStrategyOfTheWon)
{
    CheckerGame g;
    const auto won = g.job("control: A<> P.goal");
    EXPECT_EQ(g.check(won), QueryStatus::Satisfied);
    EXPECT_EQ(g.checker->getResultText(), "$v_gameInfoPlay\n");
    const std::shared_ptr<StrategyInterface> strategy = g.checker->getStrategy();
    ASSERT_TRUE(strategy);
    EXPECT_TRUE(strategy->isZoneStable());

    const auto lost = g.job("control: A<> P.bad");
    EXPECT_EQ(g.check(lost), QueryStatus::Unsatisfied);
    EXPECT_EQ(g.checker->getResultText(), "$v_gameInfoCounterPlay\n");
    // A lost game leaves the previous strategy in place.
    EXPECT_EQ(g.checker->getStrategy(), strategy);
}

TEST(DuelModelChecker, TheStateSetIsKeptBetweenGamesOnlyUnderReuse)
{
    CheckerGame reusing("--reuse-statespace -s");
    reusing.check(reusing.job("control: A<> P.goal"));
    const std::shared_ptr<duel::DuelStateSet> first = reusing.checker->gameStateSet();
    ASSERT_TRUE(first);
    reusing.check(reusing.job("control: A[] not P.bad"));
    EXPECT_EQ(reusing.checker->gameStateSet(), first);
    // A plain query drops it; the next game makes a new one.
    reusing.check(reusing.job("E<> P.goal"));
    EXPECT_FALSE(reusing.checker->gameStateSet());
    EXPECT_EQ(reusing.check(reusing.job("control: A<> P.goal")), QueryStatus::Satisfied);
    EXPECT_TRUE(reusing.checker->gameStateSet());
}

TEST(DuelModelChecker, StrategiesAreLookedUpByName)
{
    CheckerGame g;
    EXPECT_FALSE(g.checker->strategyForJob(*g.job("E<> P.goal")));
    try {
        g.checker->findStrategy("Nope");
        FAIL();
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Strategy 'Nope' does not exist");
    }
    const auto declared = g.job("strategy S = control: A<> P.goal");
    g.check(declared);
    ASSERT_EQ(g.checker->strategies().count("S"), 1u);
    EXPECT_EQ(g.checker->findStrategy("S"), g.checker->getStrategy());
    EXPECT_EQ(g.checker->strategyForJob(*g.job("E<> P.bad under S")), g.checker->getStrategy());
}

TEST(DuelModelChecker, ANamedStrategyLeavesTheGenerateStrategyOptionAsItWas)
{
    // The named game is made with every winning action (hence the note); the
    // unnamed game after it with the option given, here 0 (no note).
    CheckerGame g("-s --generate-strategy 0");
    g.check(g.job("strategy S = control: A<> P.goal"));
    std::ostringstream named;
    g.checker->findStrategy("S")->print(named);
    EXPECT_NE(named.str().find("Note: "), std::string::npos) << named.str();
    EXPECT_EQ(g.checker->getOptions().strategyGeneration, 0);
    g.check(g.job("control: A<> P.goal"));
    std::ostringstream unnamed;
    g.checker->getStrategy()->print(unnamed);
    EXPECT_EQ(unnamed.str().find("Note: "), std::string::npos) << unnamed.str();
}

TEST(DuelModelChecker, UnloadingTheModelDropsItsStrategies)
{
    // A preparation that fails unloads the system, whose transitions the
    // strategies refer to: none of them stays.
    CheckerGame g("-s");
    g.check(g.job("strategy S = control: A<> P.goal"));
    ASSERT_EQ(g.checker->strategies().count("S"), 1u);
    OptionSettings refused = g.checker->getOptions();
    refused.searchOrder = 3;  // needs an optimality criterion
    g.checker->setOptions(refused);
    EXPECT_EQ(g.check(g.job("E<> P.goal")), QueryStatus::Error);
    EXPECT_TRUE(g.checker->strategies().empty());
    EXPECT_FALSE(g.checker->getStrategy());
}

TEST(DuelModelChecker, AnInterruptedGameIsNoVerdict)
{
    OptionSettings options;
    options.silenceProgress = false;  // progress calls are where the stop arrives
    struct Quiet
    {
        bool before = std::exchange(duel::quietConsole, true);
        ~Quiet() { duel::quietConsole = before; }
    } quiet;
    CheckerGame g(options);
    const auto j = g.job("control: A<> P.goal");
    j->stopping = g.checker.get();
    j->stopAtProgress = 1;
    EXPECT_THROW(g.checker->checkJob(j), InterruptedException);
    EXPECT_GE(j->progressCalls, 1);
    EXPECT_NE(j->status, QueryStatus::Unsatisfied);
    // The checker is usable again afterwards.
    EXPECT_EQ(g.check(g.job("control: A<> P.goal")), QueryStatus::Satisfied);
}

}  // namespace

namespace {

void checkPrintedTwice(CheckerGame& g, const char* text);
extern const char* const twinGame;

TEST(DuelModelChecker, StrategyTextsAreExactAndPrintingChangesNothing)
{
    struct Case
    {
        const char* options;
        const char* query;
        const char* text;
    };
    // Wait while x < 2, then move; in the goal only waiting is left.
    const std::vector<Case> cases{
        {"-s --generate-strategy 0", "control: A<> P.goal",
         "Initial state:\n( P.start ) (#time==x && x==0)\n"
         "\nStrategy to win:\n"
         "\nState: ( P.start ) When you are in (2<=x && x<=3), take transition P.start->P.goal "
         "{ x >= 2 && x <= 3, tau, 1 }\n"
         "While you are in\t(x<2), wait.\n"
         "\nState: ( P.goal ) While you are in\ttrue, wait.\n"},
        {"-s --generate-strategy 1", "control: A<> P.goal",
         "Initial state:\n( P.start ) (#time==x && x==0)\n"
         "Note: The 'strategy' is not guaranteed to be a strategy.\n"
         "\nStrategy to win:\n"
         "\nState: ( P.start ) When you are in (2<=x && x<=3), take transition P.start->P.goal "
         "{ x >= 2 && x <= 3, tau, 1 }\n"
         "While you are in\t(x<2), wait.\n"
         "\nState: ( P.goal ) While you are in\ttrue, wait.\n"},
        // Won without the opponent's help: no cooperative part.
        {"-s --generate-strategy 0", "E<> control: A<> P.goal",
         "Initial state:\n( P.start ) (#time==x && x==0)\n"
         "\nStrategy to win:\n"
         "\nState: ( P.start ) When you are in (2<=x && x<=3), take transition P.start->P.goal "
         "{ x >= 2 && x <= 3, tau, 1 }\n"
         "While you are in\t(x<2), wait.\n"
         "\nState: ( P.goal ) While you are in\ttrue, wait.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        CheckerGame g(c.options);
        g.check(g.job(c.query));
        checkPrintedTwice(g, c.text);
    }
}

TEST(DuelModelChecker, DiagramStrategiesPrintTheSameRulesWithABlank)
{
    // A game with more clocks first: the diagram package keeps its larger
    // clock count, and the window game's regions still come back in its own.
    {
        CheckerGame twins(checker_test::optionsFrom("-s --strategy-store 1"), twinGame);
        EXPECT_EQ(twins.check(twins.job("control: A<> P.g || Q.g")), QueryStatus::Satisfied);
    }
    CheckerGame g("-s --generate-strategy 0 --strategy-store 1");
    g.check(g.job("control: A<> P.goal"));
    checkPrintedTwice(g, "Initial state:\n( P.start ) (#time==x && x==0)\n"
                         "\nStrategy to win:\n"
                         "\nState: ( P.start ) When you are in (2<=x && x<=3), take transition P.start->P.goal "
                         "{ x >= 2 && x <= 3, tau, 1 }\n"
                         "While you are in (x<2), wait.\n"
                         "\nState: ( P.goal ) While you are in true, wait.\n");
    // Delay windows are answered; the per-transition windows are not.
    const std::shared_ptr<StrategyInterface> strategy = g.checker->getStrategy();
    const std::unique_ptr<ConcreteState> start{g.checker->getSystem()->initialConcreteState()};
    double entry = 0.0;
    double leave = 0.0;
    EXPECT_TRUE(strategy->actionWindow(*start, nullptr, entry, leave));
    EXPECT_NEAR(entry, 0.0, 1e-6);
    EXPECT_NEAR(leave, 3.0, 1e-6);
    try {
        strategy->transitionWindow(*start, EdgeVector::empty());
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "CDDStrategies does not yet support concrete simulator");
    }
}

void checkPrintedTwice(CheckerGame& g, const char* text)
{
    {
        const std::shared_ptr<StrategyInterface> strategy = g.checker->getStrategy();
        ASSERT_TRUE(strategy);
        std::ostringstream first;
        strategy->print(first);
        EXPECT_EQ(first.str(), text);
        std::ostringstream second;
        strategy->print(second);
        EXPECT_EQ(second.str(), first.str());
    }
}

}  // namespace

namespace {

TEST(DuelModelChecker, SavingNoStrategyTouchesNoFile)
{
    CheckerGame g;
    g.check(g.job("control: A<> P.goal"));
    const std::string path = "/tmp/zorvel-no-strategy-" + std::to_string(getpid());
    try {
        g.checker->saveStrategy(path, nullptr);
        FAIL();
    } catch (const Bug& bug) {
        EXPECT_EQ(std::string{bug.what()}, "No strategy to write to \"" + path + "\"");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace

namespace {

// The window game with an invariant that bounds the wait: delays are drawn
// uniformly.
const char* const boundedWindowGame = R"(
clock x;
process P() {
    state start { x <= 4 }, goal, bad;
    init start;
    trans
        start -> goal { guard x >= 2 && x <= 3; },
        start -u-> bad { guard x > 3; };
}
system P;
)";

// Two processes that may each win at one instant, the same for both.
extern const char* const twinGame;
const char* const twinGame = R"(
clock x, y;
process P() { state s, g; init s; trans s -> g { guard x == 2; }; }
process Q() { state s, g; init s; trans s -> g { guard y == 2; }; }
system P, Q;
)";

std::shared_ptr<duel::Strategy> solvedStrategy(CheckerGame& g, const char* query)
{
    EXPECT_EQ(g.check(g.job(query)), QueryStatus::Satisfied);
    return std::dynamic_pointer_cast<duel::Strategy>(g.checker->getStrategy());
}

TEST(DuelModelChecker, ConcreteChoicesStayInsideTheStrategysWindows)
{
    CheckerGame g(checker_test::optionsFrom("-s --generate-strategy 0"), boundedWindowGame);
    const std::shared_ptr<duel::Strategy> strategy = solvedStrategy(g, "control: A<> P.goal");
    ASSERT_TRUE(strategy);
    const std::unique_ptr<ConcreteState> start{g.checker->getSystem()->initialConcreteState()};
    double smallest = 10.0;
    double largest = -1.0;
    for (int run = 0; run < 200; ++run) {
        // The regions (wait while x < 2, move in [2, 3]) may be stayed in
        // up to x == 3; the move is taken in [2, 3], whatever is drawn.
        const double delay = strategy->proposeDelay(*start);
        EXPECT_GE(delay, 0.0);
        EXPECT_LE(delay, 3.0 + 1e-6);
        smallest = std::min(smallest, delay);
        largest = std::max(largest, delay);
        const auto [edge, at] = strategy->chooseAction(*start, std::numeric_limits<double>::infinity());
        ASSERT_NE(edge, nullptr);
        EXPECT_TRUE(edge->controllable);
        EXPECT_GE(at, 2.0 - 1e-6);
        EXPECT_LE(at, 3.0 + 1e-6);
    }
    EXPECT_LT(smallest, largest);
    // A window that opens after the bound is never proposed.
    const auto none = strategy->chooseAction(*start, 1.5);
    EXPECT_EQ(none.first, nullptr);
    EXPECT_EQ(none.second, 0.0);
}

// Two moves at x == 1 and at x == 3: the union of their windows has a gap.
const char* const gapGame = R"(
clock x;
process P() {
    state s { x <= 4 }, g;
    init s;
    trans
        s -> g { guard x == 1; },
        s -> g { guard x == 3; };
}
system P;
)";

TEST(DuelModelChecker, ADrawBetweenTwoWindowsWaitsForTheNextOne)
{
    CheckerGame g(checker_test::optionsFrom("-s --generate-strategy 2"), gapGame);
    const std::shared_ptr<duel::Strategy> strategy = solvedStrategy(g, "control: A<> P.g");
    ASSERT_TRUE(strategy);
    const std::unique_ptr<ConcreteState> start{g.checker->getSystem()->initialConcreteState()};
    int late = 0;
    for (int run = 0; run < 200; ++run) {
        const auto [edge, at] = strategy->chooseAction(*start, std::numeric_limits<double>::infinity());
        ASSERT_NE(edge, nullptr);
        const bool early = std::abs(at - 1.0) < 1e-6;
        late += early ? 0 : 1;
        EXPECT_TRUE(early || std::abs(at - 3.0) < 1e-6) << at;
    }
    // Uniform draws in [1, 3] fall mostly in the gap and wait for x == 3.
    EXPECT_GT(late, 100);
}

TEST(DuelModelChecker, AnUnboundedWaitWithoutARateIsAnError)
{
    CheckerGame g("-s --generate-strategy 0");
    const std::shared_ptr<duel::Strategy> strategy = solvedStrategy(g, "control: A<> P.goal");
    ASSERT_TRUE(strategy);
    const std::unique_ptr<ConcreteState> start{g.checker->getSystem()->initialConcreteState()};
    EXPECT_THROW(strategy->proposeDelay(*start), MissingInvariantAndRate);
}

TEST(DuelModelChecker, ProcessesProposingTheSameEarliestTimeAreTakenEqually)
{
    CheckerGame g(checker_test::optionsFrom("-s --generate-strategy 2"), twinGame);
    const std::shared_ptr<duel::Strategy> strategy = solvedStrategy(g, "control: A<> P.g || Q.g");
    ASSERT_TRUE(strategy);
    const std::unique_ptr<ConcreteState> start{g.checker->getSystem()->initialConcreteState()};
    int first = 0;
    const int runs = 2000;
    for (int run = 0; run < runs; ++run) {
        const auto [edge, at] = strategy->chooseAction(*start, std::numeric_limits<double>::infinity());
        ASSERT_NE(edge, nullptr);
        EXPECT_NEAR(at, 2.0, 1e-6);  // one instant: nothing is drawn
        first += edge->process == g.checker->getSystem()->processes[0].get() ? 1 : 0;
    }
    // Half each: more than 6.7 standard deviations of room for any seed.
    EXPECT_GT(first, 850);
    EXPECT_LT(first, 1150);
}

}  // namespace
