#include "engine/filters/deadlock.h"

#include "base/exceptions.h"
#include "engine/filters/filter_configuration.h"
#include "network_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace enginetest;

namespace {

struct Verdict
{
    int32_t value;
    dbm::fed_t zone;
};

Verdict evaluate(Expression& expression, SymbolicState* state)
{
    SymbolicEvalContext context(state);
    const int32_t value = expression.evaluate(context);
    return {value, state->zone};
}

}  // namespace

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
    net.edge(p, 3, 0, EdgeSpec{}.clockGuard(from(x, 3)));
    net.finish();
    FilterConfiguration configuration;
    auto deadlock = std::make_shared<DeadlockExpr>(configuration, *net.system);
    auto notDeadlock = deadlock->negate();
    const dbm::fed_t zone = clockWithin(*net.system, x, 0, 5);
    auto minus = [](dbm::fed_t a, const dbm::fed_t& b) {
        a -= b;
        return a;
    };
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
    EXPECT_EQ(net.system->freeStates.size(), pooled);
}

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
    for (Expression* e : {static_cast<Expression*>(deadlock.get()), notDeadlock.get()}) {
        try {
            e->evaluate(concrete);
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
    auto countingGuard = std::make_shared<Function>([&](EvaluationContext& context) {
        ++guardedEvaluations;
        return from(x, 3)->evaluate(context);
    });
    net.edge(p, 0, 0, EdgeSpec{}.clockGuard(from(x, 1)));
    net.edge(p, 0, 1);
    net.edge(p, 0, 1, EdgeSpec{}.clockGuard(both(countingGuard, from(x, 0))));
    net.finish();
    FilterConfiguration configuration;
    auto deadlock = std::make_shared<DeadlockExpr>(configuration, *net.system);
    SymbolicState* s = net.initial();
    s->zone = clockWithin(*net.system, x, 0, 5);
    EXPECT_EQ(evaluate(*deadlock, s).value, 0);
    // The lazy copy holds one transition back, so the first clocked one is
    // still computed when the clock-free one has covered everything; the
    // counting one comes after both and is never reached.
    EXPECT_EQ(guardedEvaluations, 0);
    s->release();
}
