/*
 * Checks the expression that finds the valuations of a symbolic state from which no transition can
 * be taken, now or after a permitted delay, together with its negation. An evaluation answers 0 or
 * 1 and also narrows the state's zone to the part where the answer holds, so the tests compare
 * both and set the zone again before reusing a state. The first tests build small nets by hand to
 * cover edge cases, printing, errors and the order in which transitions are examined. The last one
 * compiles a textual model and evaluates each case with DeadlockHelper's shortcut off and then on,
 * expecting the same result from both.
 */
#include "engine/filters/deadlock.h"

#include "base/exceptions.h"
#include "compiled_fixture.h"
#include "engine/filters/filter_configuration.h"
#include "network_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

using namespace enginetest;

namespace {

// What one evaluation leaves behind. The zone is held by value, so it can still be compared after
// the state has been released.
struct Verdict
{
    int32_t value;
    dbm::fed_t zone;
};

Verdict evaluate(Expression& expression, SymbolicState* state)
{
    SymbolicEvalContext context(state);
    // Has to run before the zone is read in the return statement, because the evaluation narrows
    // the zone in place.
    const int32_t value = expression.evaluate(context);
    return {value, state->zone};
}

}  // namespace

// In each row the deadlocked and the live zone split the starting zone 0 <= x <= 5 between them,
// which ties the expression to its negation.
TEST(DeadlockExprTest, EdgeCases)
{
    Net net;
    const uint32_t x = net.clock("x");
    // P: l0 has no edge; l1 -> l0 unguarded; l2 (x <= 5) -> l0 on x >= 3;
    // l3 committed -> l0 on x >= 3.
    auto p = net.process("P", 4, "   c");
    net.edge(p, 1, 0);
    net.invariant(p, 2, upTo(x, 5));
    net.edge(p, 2, 0, EdgeSpec{}.clockGuard(from(x, 3)));
    // The guard is the same as on l2's edge, but a committed location allows no delay. From x = 1,
    // l2 can wait until x = 3 while l3 is stuck, so only 3 <= x <= 5 is live here.
    net.edge(p, 3, 0, EdgeSpec{}.clockGuard(from(x, 3)));
    net.finish();
    FilterConfiguration configuration;
    auto deadlock = std::make_shared<DeadlockExpr>(configuration, *net.system);
    auto notDeadlock = deadlock->negate();
    const dbm::fed_t zone = clockWithin(*net.system, x, 0, 5);
    // Takes its first operand by value, so the shared starting zone is not changed by the
    // subtraction.
    auto minus = [](dbm::fed_t a, const dbm::fed_t& b) {
        a -= b;
        return a;
    };
    // Built with the system's clock count as its dimension, to match the zones it is compared
    // with.
    const dbm::fed_t empty{static_cast<uint32_t>(net.system->zoneClockCount())};

    struct Case
    {
        const char* name;
        std::size_t location;
        int32_t deadlocked;
        dbm::fed_t deadlockZone;
        int32_t live;
        dbm::fed_t liveZone;
    };
    const std::vector<Case> cases{
        {"no enabled transition", 0, 1, zone, 0, empty},
        {"an unguarded internal edge", 1, 0, empty, 1, zone},
        {"waiting until x >= 3 is allowed", 2, 0, empty, 1, zone},
        {"committed: x < 3 cannot wait", 3, 1, minus(zone, clockWithin(*net.system, x, 3, 5)), 1,
         clockWithin(*net.system, x, 3, 5)},
    };
    for (const Case& c : cases) {
        SymbolicState* s = net.at({c.location});
        s->zone = zone;
        const Verdict d = evaluate(*deadlock, s);
        EXPECT_EQ(d.value, c.deadlocked) << c.name;
        EXPECT_TRUE(sameSet(d.zone, c.deadlockZone)) << c.name;
        // The first evaluation cut the zone down to its deadlocked part, so the negation needs the
        // full zone again.
        s->zone = zone;
        const Verdict n = evaluate(*notDeadlock, s);
        EXPECT_EQ(n.value, c.live) << c.name;
        EXPECT_TRUE(sameSet(n.zone, c.liveZone)) << c.name;
        s->release();
    }
    // Nothing is left in flight: every state the helpers made went back.
    const std::size_t pooled = net.system->freeStates.size();
    SymbolicState* again = net.at({2});
    again->zone = zone;
    evaluate(*deadlock, again);
    again->release();
    // The loop has already evaluated at l2, so the pool had its chance to grow. A repeat may
    // borrow states but has to put them back; one that was not released would show up as a
    // different count.
    EXPECT_EQ(net.system->freeStates.size(), pooled);
}

// Negating twice leads back to the first type, assigning to the expression is an error, and a
// context without a symbolic state is refused with a message meant for the user.
TEST(DeadlockExprTest, NegationPrintingAndConcreteContexts)
{
    Net net;
    net.process("P", 1);
    net.finish();
    FilterConfiguration configuration;
    auto deadlock = std::make_shared<DeadlockExpr>(configuration, *net.system);
    auto notDeadlock = deadlock->negate();
    EXPECT_NE(dynamic_cast<NotDeadlockExpr*>(notDeadlock.get()), nullptr);
    EXPECT_NE(dynamic_cast<DeadlockExpr*>(notDeadlock->negate().get()), nullptr);
    EXPECT_EQ(deadlock->toString(), "deadlock");
    EXPECT_EQ(notDeadlock->toString(), "not deadlock");
    EXPECT_THROW(deadlock->setVal(1), Bug);

    EvaluationContext concrete;
    // The cast gives both list elements the same pointer type, which the braced list needs.
    for (Expression* e : {static_cast<Expression*>(deadlock.get()), notDeadlock.get()}) {
        try {
            e->evaluate(concrete);
            // Reached only when evaluate returns normally, so a missing exception fails the test
            // instead of passing unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const QueryError& error) {
            EXPECT_STREQ(error.what(), "Deadlock check is supported only on symbolic states.");
        }
    }
}

// Clock-free transitions are examined first, and a covering federation stops
// the examination: the guarded edge's guard is never evaluated.
TEST(DeadlockHelperTest, ClockFreeTransitionsFirstAndCoverageStops)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 2);
    int guardedEvaluations = 0;
    // Behaves like the plain guard x >= 3 but counts how often it is asked, which makes the early
    // stop visible from outside.
    auto countingGuard = std::make_shared<Function>([&](EvaluationContext& context) {
        ++guardedEvaluations;
        return from(x, 3)->evaluate(context);
    });
    // The clock-free edge is deliberately declared between the two guarded ones, so declaration
    // order alone would not put it first.
    net.edge(p, 0, 0, EdgeSpec{}.clockGuard(from(x, 1)));
    net.edge(p, 0, 1);
    net.edge(p, 0, 1, EdgeSpec{}.clockGuard(both(countingGuard, from(x, 0))));
    net.finish();
    FilterConfiguration configuration;
    auto deadlock = std::make_shared<DeadlockExpr>(configuration, *net.system);
    SymbolicState* s = net.initial();
    s->zone = clockWithin(*net.system, x, 0, 5);
    // The unguarded edge can be taken from all of 0 <= x <= 5, so nothing remains deadlocked.
    EXPECT_EQ(evaluate(*deadlock, s).value, 0);
    // The lazy copy holds one transition back, so the first clocked one is
    // still computed when the clock-free one has covered everything; the
    // counting one comes after both and is never reached.
    EXPECT_EQ(guardedEvaluations, 0);
    s->release();
}

namespace {

// Each location of P shows one way a transition steps back over a zone; Q's
// locations bound y, which P.setY resets to 6.
const char* const shortcutModel = "clock x, y;\n"
                                  "int[0,3] n = 0;\n"
                                  "process P() {\n"
                                  "  state stuck, hop, resetIn { x <= 8 }, resetOut { x <= 8 }, keepY { x <= 8 },\n"
                                  "        waitFor, waitBounded { x <= 5 }, tooLate { x <= 5 }, waitY { y <= 1 }, hold, rush, count,\n"
                                  "        setY, sink, small { x <= 2 }, tightY { y <= 4 };\n"
                                  "  commit hold;\n"
                                  "  urgent rush;\n"
                                  "  init stuck;\n"
                                  "  trans hop -> sink { },\n"
                                  "        resetIn -> small { assign x = 0; },\n"
                                  "        resetOut -> small { assign x = 3; },\n"
                                  "        keepY -> tightY { assign x = 0; },\n"
                                  "        waitFor -> sink { guard x >= 3; },\n"
                                  "        waitBounded -> sink { guard x >= 3; },\n"
                                  "        tooLate -> sink { guard x >= 7; },\n"
                                  "        waitY -> sink { guard x >= 3; },\n"
                                  "        hold -> sink { guard x >= 3; },\n"
                                  "        rush -> sink { guard x >= 3; },\n"
                                  "        count -> sink { assign n = n + 1; },\n"
                                  "        setY -> sink { assign y = 6; };\n"
                                  "}\n"
                                  "process Q() {\n"
                                  "  state idle, limitY { y <= 4 };\n"
                                  "  init idle;\n"
                                  "}\n"
                                  "system P, Q;\n";

// The compiled shortcut model, with helpers that write zones by clock name so that the case table
// can be read next to the model text.
struct ShortcutModel : CompiledText
{
    ShortcutModel(): CompiledText{shortcutModel} {}

    uint32_t clock(const std::string& name) const
    {
        for (const ClockVariable* c : system->zoneClocks) {
            if (c->getName() == name) {
                return c->getIndex();
            }
        }
        throw std::runtime_error("no clock " + name);
    }

    /// The conjunction of lo <= clock <= hi (hi < 0: no upper bound) per clock.
    dbm::fed_t box(const std::vector<std::tuple<std::string, int32_t, int32_t>>& ranges) const
    {
        std::vector<dbm::diff_constraint_t> constraints;
        for (const auto& [name, lo, hi] : ranges) {
            // A lower bound is written as a difference from the reference clock 0: x >= 4 becomes
            // 0 - x <= -4. Clocks that are not named stay unconstrained, so an empty list gives
            // every valuation.
            constraints.push_back({0, clock(name), dbm::boundLessEq(-lo)});
            if (hi >= 0) {
                constraints.push_back({clock(name), 0, dbm::boundLessEq(hi)});
            }
        }
        return zoneOf(*system, constraints);
    }
};

dbm::fed_t without(dbm::fed_t a, const dbm::fed_t& b)
{
    a -= b;
    return a;
}

/// The same zones in the same order.
bool identical(const dbm::fed_t& a, const dbm::fed_t& b)
{
    // Besides rejecting lists of different length, this keeps the second iterator below from
    // running past its end. The same set cut into different zones counts as different here, unlike
    // in sameSet.
    if (a.size() != b.size() || a.getDimension() != b.getDimension()) {
        return false;
    }
    auto j = b.begin();
    for (auto i = a.begin(); i != a.end(); ++i, ++j) {
        const uint32_t n = i->getDimension();
        for (uint32_t r = 0; r < n; ++r) {
            for (uint32_t c = 0; c < n; ++c) {
                if (i->bound(r, c) != j->bound(r, c)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The defaults remain when an evaluation throws: -1 is neither of the two answers, and an empty
// error text means that nothing was thrown.
struct Outcome
{
    int32_t value = -1;
    dbm::fed_t zone{1};
    std::string error;
};

}  // namespace

// The shortcut answers only where the full computation leaves nothing, and
// declines (giving the full computation's deadlocked zone or error) where a
// reset misses a target invariant, a guard is not met by every valuation and
// the zone cannot wait for it (an upper bound, a committed or urgent source),
// the zone leaves the source invariant, or an update fails.
TEST(DeadlockShortcutTest, AnswersAsTheFullComputationDoes)
{
    ShortcutModel model;
    System& system = *model.system;
    FilterConfiguration configuration;
    auto deadlock = std::make_shared<DeadlockExpr>(configuration, system);
    const dbm::fed_t empty{static_cast<uint32_t>(system.zoneClockCount())};
    const dbm::fed_t anything = model.box({});
    // The union of x >= 4 and y >= 5. Neither part has an upper bound, so both can wait for x >=
    // 3, and the shortcut has to handle more than one zone.
    dbm::fed_t twoZones = model.box({{"x", 4, -1}});
    twoZones |= model.box({{"y", 5, -1}});
    // keepY resets x but not y, and its target demands y <= 4. Waiting only makes y larger, so
    // exactly the valuations with y > 4 are stuck.
    dbm::fed_t keepYDeadlocked = model.box({{"x", 0, 8}});
    keepYDeadlocked -= model.box({{"y", 0, 4}});

    struct Case
    {
        const char* name;
        const char* p;
        const char* q;
        dbm::fed_t zone;
        // The value n has before the edge is tried. Its range ends at 3, so from 2 the increment
        // succeeds and from 3 it fails.
        int32_t n;
        dbm::fed_t deadlocked;  ///< ignored when an error is expected
        // False means only that the full computation had to decide, not that the state is
        // deadlocked: "waitBounded" is declined although nothing in it is stuck.
        bool shortcut;          ///< the shortcut answers
        bool fails;
    };
    const dbm::fed_t upTo8 = model.box({{"x", 0, 8}});
    const dbm::fed_t upTo5 = model.box({{"x", 0, 5}});
    const dbm::fed_t from1 = model.box({{"x", 1, -1}});
    // Only where x - y >= 2 can x reach 3 before y passes 1.
    const dbm::fed_t lowY = model.box({{"x", 0, 5}, {"y", 0, 1}});
    // Reaching x = 3 takes 3 - x time units, after which y + 3 - x must still be at most 1, which
    // is y - x <= -2. From x = 2, y = 0 that works; from x = 2, y = 1 it would end at y = 2.
    const dbm::fed_t lowYDeadlocked =
        without(lowY, zoneOf(system, {{model.clock("y"), model.clock("x"), dbm::boundLessEq(-2)}}));
    const std::vector<Case> cases{
        {"no edge", "stuck", "idle", anything, 0, anything, false, false},
        {"a clock-free edge", "hop", "idle", anything, 0, empty, true, false},
        {"a reset that meets the target invariant", "resetIn", "idle", upTo8, 0, empty, true, false},
        {"the zone leaves the source invariant", "resetIn", "idle", model.box({{"x", 0, 9}}), 0,
         without(model.box({{"x", 8, 9}}), upTo8), false, false},
        {"a reset that misses the target invariant", "resetOut", "idle", upTo8, 0, upTo8, false, false},
        {"a target invariant on a clock not reset", "keepY", "idle", upTo8, 0, keepYDeadlocked, false, false},
        {"a lower bound the unbounded zone waits for", "waitFor", "idle", from1, 0, empty, true, false},
        {"the same over two zones", "waitFor", "idle", twoZones, 0, empty, true, false},
        {"a lower bound met within the invariant", "waitBounded", "idle", upTo5, 0, empty, false, false},
        {"a lower bound beyond the invariant", "tooLate", "idle", upTo5, 0, upTo5, false, false},
        {"a lower bound a bounded zone cannot wait for", "waitY", "idle", lowY, 0, lowYDeadlocked, false, false},
        {"committed: no waiting", "hold", "idle", from1, 0, without(from1, model.box({{"x", 3, -1}})), false, false},
        {"urgent: no waiting", "rush", "idle", from1, 0, without(from1, model.box({{"x", 3, -1}})), false, false},
        {"an increment in range", "count", "idle", anything, 2, empty, true, false},
        {"an increment out of range", "count", "idle", anything, 3, empty, false, true},
        {"a reset another process's invariant allows", "setY", "idle", anything, 0, empty, true, false},
        {"a reset another process's invariant refuses", "setY", "limitY", model.box({{"y", 0, 4}}), 0,
         model.box({{"y", 0, 4}}), false, false},
    };
    Variable* n = nullptr;
    for (Variable* variable : system.intVariables) {
        if (variable->getName() == "n") {
            n = variable;
        }
    }
    ASSERT_NE(n, nullptr);
    const bool saved = DeadlockHelper::shortcuts;
    for (const Case& c : cases) {
        // The full computation first: it evaluates the constraints once,
        // which the shortcut needs.
        Outcome outcomes[2];
        uint64_t answered = 0;
        for (int k = 0; k < 2; ++k) {
            // Run 0 uses the full computation alone and run 1 may take the shortcut. The switch is
            // static, so it affects every helper and not just this expression's.
            DeadlockHelper::shortcuts = k == 1;
            SymbolicState* s = system.initialSymbolicState();
            // Index 0 is P and 1 is Q, following the order of the model's system line. The casts
            // are needed because the lookup returns pointers to const.
            s->setLocation(0, const_cast<Location*>(model.location("P", c.p)));
            s->setLocation(1, const_cast<Location*>(model.location("Q", c.q)));
            SymbolicEvalContext context(s);
            n->setValue(context, c.n);
            s->zone = c.zone;
            // The counter keeps growing over all cases, since they share one expression, so only
            // the difference counts.
            const uint64_t before = deadlock->getHelper().shortcutAnswers;
            try {
                outcomes[k].value = deadlock->evaluate(context);
            } catch (const std::exception& error) {
                outcomes[k].error = error.what();
            }
            // Overwritten in each run, so after the loop it holds the count of the run with the
            // shortcut on. It sits after the catch so that a failing evaluation is counted too.
            answered = deadlock->getHelper().shortcutAnswers - before;
            outcomes[k].zone = s->zone;
            s->release();
        }
        const Outcome& complete = outcomes[0];
        const Outcome& shortcut = outcomes[1];
        // Guards the table itself: if the two-zone row collapsed into a single zone, it would no
        // longer test what its name says.
        ASSERT_EQ(c.zone.size(), std::string{c.name} == "the same over two zones" ? 2u : 1u) << c.name;
        EXPECT_EQ(answered, c.shortcut ? 1u : 0u) << c.name;
        // Both runs have to fail with the same text or both succeed, so the shortcut can neither
        // hide an error nor cause one.
        EXPECT_EQ(shortcut.error, complete.error) << c.name;
        EXPECT_EQ(!complete.error.empty(), c.fails) << c.name << ": " << complete.error;
        // After an error the value is still -1 and the zone means nothing, so there is no verdict
        // to compare.
        if (c.fails) {
            continue;
        }
        EXPECT_EQ(shortcut.value, complete.value) << c.name;
        EXPECT_EQ(complete.value, c.deadlocked.isEmpty() ? 0 : 1) << c.name;
        // The two runs must agree zone by zone, while the expected zone below is written by hand
        // and may be divided differently, so there only the set counts.
        EXPECT_TRUE(identical(shortcut.zone, complete.zone)) << c.name;
        EXPECT_TRUE(sameSet(complete.zone, c.deadlocked)) << c.name;
    }
    DeadlockHelper::shortcuts = saved;
}
