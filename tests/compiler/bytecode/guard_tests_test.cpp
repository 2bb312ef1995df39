// Guards and updates decoded from their byte code must answer and change
// the state exactly as their code does, on every state of a small grid, and
// forms the decoders do not know must be refused.

#include "../compiler_fixture.h"
#include "compiler/bytecode/constant_stores.h"
#include "compiler/bytecode/guard_tests.h"
#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace guard_tests_test {

using compiler_test::compileModel;
using compiler_test::CompiledModel;

/// One edge per guard or update, all from s to s; a in [-2,3], b in [0,3].
std::string modelWith(const std::vector<std::string>& guards, const std::vector<std::string>& updates)
{
    // Guard edges come first and update edges after them, in the order given. A caller that passes
    // just one of the two lists can therefore use its own index k as the edge number.
    std::string edges;
    for (const std::string& guard : guards) {
        edges += std::string{edges.empty() ? "" : ", "} + "s -> s { guard " + guard + "; }";
    }
    for (const std::string& update : updates) {
        edges += std::string{edges.empty() ? "" : ", "} + "s -> s { assign " + update + "; }";
    }
    // The declared ranges are those the tests rely on: a refused update such as b++ at b = 3
    // follows from int[0,3]. twice exists so that a call can occur in a guard or an update.
    return "int[-2,3] a; int[0,3] b; bool c; int n[2]; clock x, y;\n"
           "int twice(int v) { return 2 * v; }\n"
           "process P() { state s; init s; trans " +
           edges + "; }\nsystem P;\n";
}

// A compiled model with one concrete state that forEachState overwrites in place. Tests must copy
// the state before they evaluate anything on it, since guards may snap clocks and updates store
// values, and the next comparison needs the point unchanged.
struct Grid
{
    // Declared before the state, which is created from the model's system; members are destroyed
    // in reverse order, so the state goes first.
    CompiledModel model;
    std::unique_ptr<ConcreteState> state;

    explicit Grid(const std::string& text): model{compileModel(text)}
    {
        model.system->runConstructHooks();  // the edge lists
        state.reset(model.system->initialConcreteState());
    }

    // k counts the edges in the order modelWith wrote them; at() throws for a k beyond the last
    // edge.
    Edge& edge(std::size_t k) const { return *model.system->getProcess(0)->edges.at(k); }
    // Gives a reference into the live state, so an assignment through it skips the range check of
    // a normal store. The name must be that of an integer or boolean state variable, with array
    // elements written like n[1].
    int32_t& integer(const std::string& name) const
    {
        const auto* variable = dynamic_cast<const StateVariable*>(model.system->findVariable(name).get());
        return state->integers()[variable->getNr()];
    }
    // The counterpart for clocks: the name must be x or y, and the reference points at the stored
    // clock value.
    double& clock(const std::string& name) const
    {
        const auto* variable = dynamic_cast<const ClockVariable*>(model.system->findVariable(name).get());
        return state->clockValues()[variable->getIndex()];
    }

    /// Calls f on the state set to every point of the grid.
    template <class F>
    void forEachState(F&& f)
    {
        // 2 + 1e-12 snaps onto 2 under non-strict bounds, 2.5 does not.
        const double clocks[] = {0.0, 1.0, 2.0, 2.0 + 1e-12, 2.5};
        // The loops visit 6 * 4 * 2 * 5 * 5 = 1200 states. n[1] follows a instead of having a loop
        // of its own, which keeps the grid small and still gives it values on both sides of the 2
        // it is compared with.
        for (int32_t a = -2; a <= 3; ++a) {
            for (int32_t b = 0; b <= 3; ++b) {
                for (int32_t c = 0; c <= 1; ++c) {
                    for (const double vx : clocks) {
                        for (const double vy : clocks) {
                            integer("a") = a;
                            integer("b") = b;
                            integer("c") = c;
                            integer("n[1]") = a;
                            clock("x") = vx;
                            clock("y") = vy;
                            f();
                        }
                    }
                }
            }
        }
    }
};

// Copies the clocks into a vector, so that a test compares values, not pointers, and a failure
// prints them.
std::vector<double> clockValues(const ConcreteState& state)
{
    return {state.clockValues(), state.clockValues() + state.getClockCount()};
}

std::vector<int32_t> integerValues(ConcreteState& state)
{
    return {state.integers(), state.integers() + state.integerCount()};
}

TEST(GuardTests, AnswerAndSnapClocksAsTheCodeDoes)
{
    const std::vector<std::string> guards = {
        "true", "false", "c", "!c", "a == 1", "a != 0", "a < 2", "a <= 2", "a > -1", "a >= 3", "1 < a", "a == b",
        "!(a == 2)", "n[1] == 2", "a == 1 && b < 3 && x >= 2", "x - y < 1 && a == b", "(a == 1 && b == 2) && (x < 2 && c)",
        "a == 1 && (b == 2 && (x <= 2 && y > 1))", "a == 1 || b == 2", "!(a == 1 && b == 2) && x <= 2", "x <= 2",
        // Constants on the left, and bounds beyond the variables' ranges.
        "3 > a", "0 != a", "-1 >= b", "2147483647 > a", "a > 2147483647", "a < -2147483647 - 1",
        // Clock tests joined without short-circuit: both run, and snap.
        "x == 2", "y >= 3 && x <= 2", "x == 2 && a == 1", "a == 1 && x == 2", "(x <= 2 && y <= 2) && b == 1"};
    // Strict conjunctions of clock tests are trees, not lists of tests.
    const std::vector<std::string> trees = {"x == 2", "y >= 3 && x <= 2", "x == 2 && a == 1", "a == 1 && x == 2",
                                            "(x <= 2 && y <= 2) && b == 1"};
    // One model holds all the guards, so it is compiled once and edge k belongs to guards[k].
    Grid grid{modelWith(guards, {})};
    for (std::size_t k = 0; k < guards.size(); ++k) {
        SCOPED_TRACE(guards[k]);
        const Edge& edge = grid.edge(k);
        GuardTests tests;
        ASSERT_TRUE(tests.decode(*edge.integerGuard));
        // The second search finds negated conjunctions at the very start of the text: !(a == 1 &&
        // b == 2) means a != 1 || b != 2. A guard with such a part is not a plain conjunction even
        // when && x <= 2 follows it.
        const bool disjunction = guards[k].find("||") != std::string::npos || guards[k].find("!(a == 1 &&") == 0;
        const bool tree = std::find(trees.begin(), trees.end(), guards[k]) != trees.end();
        // Guards in trees are left out of this check, but every later comparison still applies to
        // them.
        if (!tree) {
            EXPECT_EQ(tests.conjunctive(), !disjunction);
        }
        // Only conjunctions that test no clock may skip the clock tests.
        EXPECT_EQ(tests.clockFree(), tests.conjunctive() && guards[k].find_first_of("xy") == std::string::npos);
        GuardTests::Range range;
        // Asked once, before the states are visited, because the range depends on the guard and
        // not on a state.
        const bool ranged = tests.necessaryRange(range);
        grid.forEachState([&] {
            // The code and the decoded tests each get their own copy. Evaluation can snap a clock,
            // for example from 2 + 1e-12 to 2, and a shared copy would hide a snap that just one
            // of them makes.
            ConcreteState byCode{*grid.state};
            ConcreteEvalContext context{&byCode};
            const bool expected = edge.integerGuard->evaluate(context) != 0;
            ConcreteState decoded{*grid.state};
            // GuardTests reads the integers directly and leaves each clock constraint to this
            // callback. Because it asks the decoded copy, a snap changes that copy and shows in
            // the comparison of the clocks below.
            const bool found = tests.holds(decoded.integers(), [&](uint32_t i, uint32_t j, dbm::raw_bound_t bound) {
                return decoded.satisfies(i, j, bound);
            });
            ASSERT_EQ(found, expected) << "a=" << grid.integer("a") << " b=" << grid.integer("b")
                                       << " c=" << grid.integer("c") << " x=" << grid.clock("x")
                                       << " y=" << grid.clock("y");
            // Clock tests ran, and snapped, exactly where the code's did.
            ASSERT_EQ(clockValues(decoded), clockValues(byCode));
            // holdsIgnoringClocks can stand in for the full answer only when there is no clock
            // test. For x <= 2 at x = 2.5 it would say true where the guard is false.
            if (tests.clockFree()) {
                ASSERT_EQ(tests.holdsIgnoringClocks(grid.state->integers()), expected);
            }

            // A delay window takes every clock constraint as holding.
            ConcreteState window{*grid.state};
            const double rates[] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
            DelayEvalContext delays{&window, rates};
            const bool ignoringClocks = edge.integerGuard->evaluate(delays) != 0;
            // The callback accepts every clock constraint, which is how the delay context treats
            // them in the code. Both must then agree on the integer part alone.
            ASSERT_EQ(tests.holds(window.integers(), [](uint32_t, uint32_t, dbm::raw_bound_t) { return true; }),
                      ignoringClocks);
            // Unlike the check under clockFree, this one covers guards with clock tests too, as
            // the expected value also ignores clocks.
            ASSERT_EQ(tests.holdsIgnoringClocks(window.integers()), ignoringClocks);
            // The range is a condition of the guard: it holds wherever the guard can.
            if (ranged && ignoringClocks) {
                ASSERT_TRUE(range.holds(window.integers()));
            }
        });
    }
}

// necessaryRange must name a range for one integer variable that the guard cannot do without, and
// must report false where it finds none.
TEST(GuardTests, NameAConditionOnOneVariableWhereThereIsOne)
{
    struct Case
    {
        const char* guard;
        bool ranged;
    };
    // The variable may stand on either side, as in 3 > a, and a clock test beside it does no harm.
    // There is no range for a == b, which ties two variables, for a disjunction, where neither
    // side is necessary, or for guards without an integer variable. In x == 2 && a == 1 both sides
    // run without short-circuit, and no range is reported there either.
    const Case cases[] = {{"a == 1", true},  {"x <= 2 && b >= 2", true}, {"3 > a", true}, {"c", true},
                          {"a == b", false}, {"x <= 2", false},          {"true", false}, {"a == 1 || b == 2", false},
                          {"false", false},  {"x == 2 && a == 1", false}};
    std::vector<std::string> guards;
    for (const Case& c : cases) {
        guards.push_back(c.guard);
    }
    Grid grid{modelWith(guards, {})};
    for (std::size_t k = 0; k < guards.size(); ++k) {
        GuardTests tests;
        // Every guard here must decode, so a false from necessaryRange speaks about the guard and
        // not about a failed decode.
        ASSERT_TRUE(tests.decode(*grid.edge(k).integerGuard)) << guards[k];
        GuardTests::Range range;
        EXPECT_EQ(tests.necessaryRange(range), cases[k].ranged) << guards[k];
    }
}

TEST(GuardTests, RefuseOtherCode)
{
    // Each guard computes something beyond comparing a variable with a constant or another
    // variable: a sum, a call, a product, a variable index, a difference. n[b] is refused whereas
    // n[1] decodes, because only the latter names a fixed variable.
    const std::vector<std::string> guards = {"a + b == 2", "twice(a) == 2", "a * b > 1", "n[b] == 1", "a - 1 < b"};
    Grid grid{modelWith(guards, {})};
    for (std::size_t k = 0; k < guards.size(); ++k) {
        GuardTests tests;
        EXPECT_FALSE(tests.decode(*grid.edge(k).integerGuard)) << guards[k];
        // A refused guard must leave no tests behind, not even those read before the unknown form.
        EXPECT_TRUE(tests.empty());
    }
}

TEST(ConstantStores, ChangeTheStateAsTheCodeDoes)
{
    struct Case
    {
        const char* update;
        bool decodes;
    };
    // Stores of constants and steps by constants decode, also several in a row: a = 1, a = a + 1
    // ends with 2. A value taken from another variable, a call or a variable index does not, and
    // neither does a clock set from an integer.
    const Case cases[] = {
        {"a = 2, x = 0", true},       {"b++", true},          {"b += 2", true},     {"a = a - 1", true},
        {"c = true, y = 3", true},    {"b--, b--", true},     {"a -= 1, b += a", false},     {"n[1] = 3", true},   {"a = 1, a = a + 1", true},
        {"a = b", false},             {"a = twice(1)", false}, {"n[b] = 1", false}, {"x = a", false},
    };
    std::vector<std::string> updates;
    for (const Case& c : cases) {
        updates.push_back(c.update);
    }
    Grid grid{modelWith({}, updates)};
    for (std::size_t k = 0; k < updates.size(); ++k) {
        SCOPED_TRACE(updates[k]);
        const Edge& edge = grid.edge(k);
        ConstantStores stores;
        ASSERT_EQ(stores.decode(*edge.update), cases[k].decodes);
        if (!cases[k].decodes) {
            // A failed decode must leave the list empty. The grid is skipped, since there is
            // nothing to apply.
            EXPECT_EQ(stores.size(), 0u);
            continue;
        }
        grid.forEachState([&] {
            ConcreteState byCode{*grid.state};
            ConcreteEvalContext context{&byCode};
            // The code reports a value out of range by throwing, apply by returning false; the
            // flag makes the two comparable. For b += 2 at b = 2 both must refuse the 4.
            bool codeFailed = false;
            try {
                edge.update->evaluate(context);
            } catch (const CannotEvaluateExpression&) {
                codeFailed = true;
            }
            ConcreteState decoded{*grid.state};
            const bool applied = stores.apply(decoded.integers(), decoded.clockValues());
            ASSERT_EQ(applied, !codeFailed) << "a=" << grid.integer("a") << " b=" << grid.integer("b");
            // After a refusal the two states may differ, so the code's copy is not consulted. For
            // b--, b-- at b = 1 the code has already stored 0 when -1 is refused, whereas apply
            // must leave the 1.
            if (applied) {
                ASSERT_EQ(integerValues(decoded), integerValues(byCode));
                ASSERT_EQ(clockValues(decoded), clockValues(byCode));
            } else {
                // A refused value leaves the state as it was.
                ASSERT_EQ(integerValues(decoded), integerValues(*grid.state));
                ASSERT_EQ(clockValues(decoded), clockValues(*grid.state));
            }
        });
    }
}

// An edge with a guard and no assign clause still has update code to decode. Decoding must succeed
// with an empty list, and applying that list must report success and change no integer.
TEST(ConstantStores, TheConstantOneStoresNothing)
{
    Grid grid{modelWith({"true"}, {})};
    ConstantStores stores;
    ASSERT_TRUE(stores.decode(*grid.edge(0).update));
    EXPECT_EQ(stores.size(), 0u);
    ConcreteState state{*grid.state};
    EXPECT_TRUE(stores.apply(state.integers(), state.clockValues()));
    EXPECT_EQ(integerValues(state), integerValues(*grid.state));
}

}  // namespace guard_tests_test
