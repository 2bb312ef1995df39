/*
 * Checks the filters that let time pass while a formula holds, and the detectors that report runs
 * in which time diverges or gets stuck. Each test builds a tiny net, hands one hand-made state to
 * a single filter and reads what reaches the sink behind it. The delay filters pass the state
 * itself on or drop it, whereas the detectors let the state through and send a pair of store
 * handles only for a witness. A state that was passed stays with the test, which releases it; a
 * dropped one has already gone back to the pool.
 */
#include "engine/filters/liveness_delay_filters.h"

#include "base/exceptions.h"
#include "engine/filters/filter_configuration.h"
#include "engine/filters/witness_detectors.h"
#include "pipeline/property_keys.h"
#include "network_fixture.h"
#include "strategy_stub.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <vector>

using namespace enginetest;

namespace {

// A strategy with two independent switches: `stable` goes to the base stub, and `waits` decides
// whether the empty transition is allowed.
class WaitingStrategy : public StrategyStub
{
public:
    explicit WaitingStrategy(bool stable = true, bool waits = true): StrategyStub{stable}, waits{waits} {}
    bool restrictAction(SymbolicState& state, Edge* const* transition) override
    {
        // A null first entry means a transition without edges, which stands for waiting. Refusing
        // it empties the zone as well as returning false; transitions with edges are left alone.
        if (transition[0] == nullptr && !waits) {
            state.zone.clear();
            return false;
        }
        return true;
    }

    bool waits;
};

/// A successor entering location `location` of P with every clock at 0.
SymbolicState* entering(Net& net, std::size_t location)
{
    // The caller owns the returned state and must release it, unless a filter drops it.
    SymbolicState* s = net.at({location});
    s->zone = zoneOf(*net.system, {});
    s->zone.setOrigin();
    return s;
}

}  // namespace

TEST(LivenessDelayFilterTest, TimePassesOnlyWhilePhiHolds)
{
    Net net;
    const uint32_t x = net.clock("x");
    // One character per location: the `u` in third place makes location 2 urgent.
    auto p = net.process("P", 3, "  u");
    net.invariant(p, 1, upTo(x, 3));
    net.finish();
    const System& system = *net.system;

    struct Row
    {
        const char* what;
        std::shared_ptr<Expression> phi;
        std::size_t location;
        bool passes;
        dbm::fed_t expected;
    };
    const std::shared_ptr<Expression> convex = upTo(x, 4);
    // The two halves leave a gap from 2 to 5. Starting at x = 0, time may run only to just below
    // 2, because reaching x > 5 would mean crossing values where the formula fails.
    const std::shared_ptr<Expression> split = std::make_shared<OrExpr>(below(x, 2), above(x, 5));
    const std::vector<Row> rows = {
        {"convex: up to 4", convex, 0, true, clockWithin(system, x, 0, 4)},
        {"convex: the invariant cuts at 3", convex, 1, true, clockWithin(system, x, 0, 3)},
        {"convex: no delay in an urgent location", convex, 2, true, clockWithin(system, x, 0, 0)},
        {"restricted: x > 5 lies beyond 2 <= x <= 5", split, 0, true, clockFromBelow(system, x, 0, 2)},
        {"restricted: no delay in an urgent location", split, 2, true, clockWithin(system, x, 0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConvexDelayFilter convexFilter;
        RestrictedDelayFilter restrictedFilter;
        // This compares pointers, not formulas, so a row gets the convex filter only by sharing
        // the `convex` object. The cast gives both branches one common type.
        pipeline::AbstractFilter<Successor, Successor>& filter =
            row.phi == convex ? static_cast<pipeline::AbstractFilter<Successor, Successor>&>(convexFilter)
                              : restrictedFilter;
        filter.setProperty(pipeline::keys::EXPRESSION, row.phi.get());
        Recorder sink;
        filter.connect(&sink);
        SymbolicState* s = entering(net, row.location);
        Successor item{s, EdgeVector::empty(), nullptr};
        EXPECT_EQ(filter.put(&item), row.passes);
        ASSERT_EQ(sink.states.size(), 1u);
        // The time clock only grows with x; compare the clock x alone.
        dbm::fed_t seen = s->zone;
        seen.unconstrainClock(net.system->timeClockIndex);
        dbm::fed_t wanted = row.expected;
        EXPECT_TRUE(sameSet(seen, wanted));
        s->release();
    }
}

TEST(LivenessDelayFilterTest, ASuccessorOutsidePhiIsDropped)
{
    Net net;
    const uint32_t x = net.clock("x");
    net.process("P", 1);
    net.finish();
    const std::shared_ptr<Expression> phi = above(x, 5);
    const std::shared_ptr<Expression> split = std::make_shared<OrExpr>(above(x, 7), above(x, 6));
    for (const std::shared_ptr<Expression>& expression : {phi, split}) {
        ConvexDelayFilter convexFilter;
        RestrictedDelayFilter restrictedFilter;
        for (pipeline::AbstractFilter<Successor, Successor>* filter :
             std::initializer_list<pipeline::AbstractFilter<Successor, Successor>*>{&convexFilter, &restrictedFilter}) {
            filter->setProperty(pipeline::keys::EXPRESSION, expression.get());
            Recorder sink;
            filter->connect(&sink);
            SymbolicState* s = net.initial();
            // Waiting would take x from 3 past every bound used here, but the formula has to hold
            // on entry. No point of 0 to 3 satisfies it, so no delay is tried.
            s->zone = clockWithin(*net.system, x, 0, 3);
            Successor item{s, EdgeVector::empty(), nullptr};
            EXPECT_FALSE(filter->put(&item));
            EXPECT_TRUE(sink.states.empty());
            // The filter itself returned the state to the pool, so releasing it here would be a
            // second release.
            EXPECT_TRUE(net.pooled().count(s));
        }
    }
}

// The refusal comes from setting the property, before any state is put.
TEST(LivenessDelayFilterTest, AStrategyThatCannotRestrictZonesIsRefused)
{
    WaitingStrategy unstable{false};
    ConvexDelayFilter convexFilter;
    RestrictedDelayFilter restrictedFilter;
    UnboundednessDetector unbounded;
    for (pipeline::Connectable* c :
         std::initializer_list<pipeline::Connectable*>{&convexFilter, &restrictedFilter, &unbounded}) {
        EXPECT_THROW(c->setProperty(pipeline::keys::STRATEGY, &unstable), UnstableZoneStrategyUnsupported);
    }
    FilterConfiguration registry;
    // Tested apart from the list above because its constructor takes a registry.
    DeadlockDetector deadlock{registry};
    EXPECT_THROW(deadlock.setProperty(pipeline::keys::STRATEGY, &unstable), UnstableZoneStrategyUnsupported);
}

TEST(UnboundednessDetectorTest, TimeDivergesInAnUnboundedZone)
{
    Net net;
    const uint32_t x = net.clock("x");
    net.process("P", 2, " u");
    net.finish();
    // Stable, so the detector accepts it, yet it refuses to wait.
    WaitingStrategy forbids{true, false};

    struct Row
    {
        const char* what;
        std::size_t location;
        bool bounded;
        StrategyInterface* strategy;
        bool witness;
    };
    const std::vector<Row> rows = {
        {"unbounded, plain location", 0, false, nullptr, true},
        {"bounded", 0, true, nullptr, false},
        {"unbounded, urgent location", 1, false, nullptr, false},
        {"a strategy that forbids waiting", 0, false, &forbids, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        UnboundednessDetector detector;
        detector.setProperty(pipeline::keys::STRATEGY, row.strategy);
        TraceRecorder out;
        detector.connect(&out);
        SymbolicState* s = entering(net, row.location);
        // An arbitrary handle that is easy to recognise. Both ends of the witness carry it, since
        // the run stays in this one state for ever.
        s->storeHandle = 17;
        s->delay();
        if (row.bounded) {
            // The bound must come after the delay, which would otherwise lift it again and leave
            // the zone unbounded.
            s->zone &= clockWithin(*net.system, x, 0, 4);
        }
        Successor item{s, EdgeVector::empty(), nullptr};
        EXPECT_TRUE(detector.put(&item));
        ASSERT_EQ(out.seen.size(), row.witness ? 1u : 0u);
        if (row.witness) {
            EXPECT_EQ(out.seen[0].first, 17);
            EXPECT_EQ(out.seen[0].second, 17);
        }
        s->release();
    }
}

// P: l0 (x <= 5) -> l1 with guard x >= g. Waiting in l0 ends at x = 5.
TEST(DeadlockDetectorTest, AnInvariantThatStopsTimeWithoutAnExitDeadlocks)
{
    struct Row
    {
        const char* what;
        int32_t guard;
        int32_t zoneHi;
        bool deadlocked;
    };
    // The invariant stops time at x = 5. With guard 7 and a zone up to 5, the state x = 5 can
    // neither wait nor leave: a deadlock. With guard 5 the edge is open there. A zone up to 3
    // still has time to pass at its upper end, so it gives no witness whichever guard is used.
    const std::vector<Row> rows = {
        {"no transition at the boundary", 7, 5, true},
        {"a transition at the boundary", 5, 5, false},
        {"the zone ends before the exit, but waiting reaches it", 5, 3, false},
        {"waiting leads out of the zone: not stuck within it", 7, 3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Net net;
        const uint32_t x = net.clock("x");
        auto p = net.process("P", 2);
        net.invariant(p, 0, upTo(x, 5));
        net.edge(p, 0, 1, EdgeSpec{}.clockGuard(from(x, row.guard)));
        net.finish();
        FilterConfiguration registry;
        DeadlockDetector detector{registry};
        detector.setProperty(pipeline::keys::SYSTEM, net.system.get());
        TraceRecorder out;
        detector.connect(&out);
        detector.initialize();
        SymbolicState* s = net.initial();
        s->storeHandle = 3;
        s->zone = clockWithin(*net.system, x, 0, row.zoneHi);
        Successor item{s, EdgeVector::empty(), nullptr};
        EXPECT_TRUE(detector.put(&item));
        EXPECT_EQ(out.seen.size(), row.deadlocked ? 1u : 0u);
        EXPECT_TRUE(clockSpans(s->zone, x, 0, row.zoneHi)) << "the state itself is untouched";
        detector.cleanup();
        s->release();
    }
}
