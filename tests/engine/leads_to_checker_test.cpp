#include "engine/liveness/leads_to_checker.h"

#include "engine/job.h"
#include "engine/liveness/dfs_stack.h"
#include "engine/liveness/liveness_checker.h"
#include "engine/reachability/reachability_filter.h"
#include "liveness_fixture.h"
#include "search_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace enginetest;

namespace {

class LeadsToJob : public AbstractJob
{
public:
    LeadsToJob(const std::shared_ptr<Expression>& p, const std::shared_ptr<Expression>& notQ): AbstractJob{record()}
    {
        addExpression({}, p);
        addExpression({}, notQ);
    }
    static QUILL::PropertyRecord record()
    {
        QUILL::PropertyRecord property;
        property.kind = 4;
        return property;
    }
    void reset() override {}
    void progress() override {}
    void fail(const std::string&) override {}
};

/// When the inner searches start, what the first may take, and the space
/// optimisation of the reachability search.
struct Way
{
    LeadsToChecker::Starts starts = LeadsToChecker::Starts::Mixed;
    std::size_t eagerSuccessors = LeadsToChecker::EAGER_SUCCESSORS;
    uint8_t spaceOptimisation = 0;
};

/// p --> q from the initial state, with the real reachability search in
/// front of the inner liveness checker; the registry also has the
/// liveness harness's passed list and numbering trace store.
struct LeadsTo
{
    explicit LeadsTo(Net& net, Way way = {}): net{net}, harness{net}, way{way}
    {
        useBreadthFirstSearch(harness.filters);
    }
    LeadsTo(Net& net, LeadsToChecker::Starts starts): LeadsTo{net, Way{starts}} {}

    LivenessOutcome check(const std::shared_ptr<Expression>& p, const std::shared_ptr<Expression>& q)
    {
        auto job = std::make_shared<LeadsToJob>(p, q->negate());
        ReachabilityFilter reachability{harness.filters};
        std::unique_ptr<pipeline::Filter<Successor, trace_t>> checker{
            LeadsToChecker::create(&reachability, harness.filters)};
        auto& leadsTo = static_cast<LeadsToChecker&>(*checker);
        leadsTo.starts = way.starts;
        leadsTo.eagerSuccessors = way.eagerSuccessors;
        auto store = freshStore(*net.system);
        TraceStopSink sink{checker.get()};
        uint8_t level = way.spaceOptimisation;
        const bool silent = true;
        checker->setProperty(pipeline::keys::SYSTEM, net.system.get());
        checker->setProperty(pipeline::keys::COLOR_STATE_SET, store.get());
        checker->setProperty(pipeline::keys::EXPRESSION_INFO, &harness.bounds);
        checker->setProperty(pipeline::keys::SPACEOPT, &level);
        checker->setProperty(pipeline::keys::SILENT, &silent);
        checker->setProperty(pipeline::keys::TRACESTORE, this);
        checker->connect(&sink);
        checker->setProperty(pipeline::keys::JOB, job.get());
        checker->initialize();
        Successor initial{harness.start(), EdgeVector::empty(), nullptr};
        checker->put(&initial);
        outerIndexedAnswers = store->indexedAnswers();
        widened = leadsTo.inner->stack->widened;
        checker->cleanup();
        return LivenessOutcome{sink.found(), sink.trace()};
    }

    Net& net;
    LivenessHarness harness;
    Way way;
    /// Inclusion checks of the reachability search's store answered through its zone index.
    std::size_t outerIndexedAnswers = 0;
    /// Successors the inner search widened to the stored zones that cover them.
    std::size_t widened = 0;
};

constexpr LeadsToChecker::Starts everyStart[] = {LeadsToChecker::Starts::Mixed, LeadsToChecker::Starts::AtOnce,
                                                 LeadsToChecker::Starts::AtTheEnd};

/// Every way to start the inner searches, and a first one given up after
/// two pending successors.
const std::vector<Way> everyWay = {
    {LeadsToChecker::Starts::Mixed},
    {LeadsToChecker::Starts::AtOnce},
    {LeadsToChecker::Starts::AtTheEnd},
    {LeadsToChecker::Starts::Mixed, 1},
};

struct Row
{
    const char* what;
    std::shared_ptr<Expression> p;
    std::shared_ptr<Expression> q;
    bool holds;
};

/// Whenever the inner searches start.
void expectVerdicts(Net& net, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        for (std::size_t w = 0; w < everyWay.size(); ++w) {
            SCOPED_TRACE(std::string{row.what} + ", way " + std::to_string(w));
            LeadsTo leadsTo{net, everyWay[w]};
            const LivenessOutcome outcome = leadsTo.check(row.p, row.q);
            EXPECT_EQ(!outcome.found, row.holds);
            if (outcome.found) {
                // Both ends are states the trace store numbered.
                EXPECT_GE(outcome.witness.first, 0);
                EXPECT_GE(outcome.witness.second, 0);
            }
        }
    }
}

}  // namespace

// P: l0 (x <= 1) -> l1 (x <= 1) -> l2, and l1 -> l3 as well; l2 loops with
// x >= 1, x := 0 under x <= 1, l3 lets time run for ever. l4 is never
// reached.
TEST(LeadsToCheckerTest, VerdictsOfAChainWithABranch)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 5);
    net.invariant(p, 0, upTo(x, 1));
    net.invariant(p, 1, upTo(x, 1));
    net.invariant(p, 2, upTo(x, 1));
    net.edge(p, 0, 1);
    net.edge(p, 1, 2);
    net.edge(p, 1, 3);
    net.edge(p, 2, 2, EdgeSpec{}.clockGuard(from(x, 1)).update(resetting({net.clockVariable(x)})));
    net.finish();
    auto in = [&](std::size_t l) { return at(p, l); };
    const std::vector<Row> rows = {
        {"l4 is unreachable: nothing to check", in(4), constant(0), true},
        {"l0 --> l1: the invariant forces the move", in(0), in(1), true},
        {"l0 --> l2: l3 is a way round it where time diverges", in(0), in(2), false},
        {"l0 --> (l2 or l3)", in(0), std::make_shared<OrExpr>(in(2), in(3)), true},
        {"l2 --> l3: l2's loop keeps away from l3 for ever", in(2), in(3), false},
        {"true --> true: every restricted zone is empty", constant(1), constant(1), true},
        {"l3 --> l3: q at once", in(3), in(3), true},
    };
    expectVerdicts(net, rows);
}

// P: l0 (x <= 5) with an exit to l1 for x >= 3 and one to l2 for x <= 2; l1
// has no invariant, l2 (x <= 5) only an edge that needs x >= 7. The premise's
// clock constraint narrows the states the inner search starts from.
TEST(LeadsToCheckerTest, ThePremiseNarrowsTheZoneAndADeadlockCounts)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 3);
    net.invariant(p, 0, upTo(x, 5));
    net.invariant(p, 2, upTo(x, 5));
    net.edge(p, 0, 1, EdgeSpec{}.clockGuard(from(x, 3)));
    net.edge(p, 0, 2, EdgeSpec{}.clockGuard(upTo(x, 2)));
    net.edge(p, 2, 1, EdgeSpec{}.clockGuard(from(x, 7)));
    net.finish();
    const std::vector<Row> rows = {
        {"(l0 and x >= 3) --> l1: only the exit to l1 is left", both(at(p, 0), from(x, 3)), at(p, 1), true},
        {"(l0 and x <= 2) --> l1: l2 deadlocks at x = 5", both(at(p, 0), upTo(x, 2)), at(p, 1), false},
        {"l2 --> l1: the deadlock", at(p, 2), at(p, 1), false},
        {"l0 --> (l1 or l2): either exit", at(p, 0), std::make_shared<OrExpr>(at(p, 1), at(p, 2)), true},
    };
    expectVerdicts(net, rows);
}

// Two processes: A cycles a <-> b through x >= 1, x := 0 under x <= 2; B waits
// in c0 and may move to c1 at any time, or never.
TEST(LeadsToCheckerTest, ACycleOfAnotherProcessIsACounterexample)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto a = net.process("A", 2);
    auto b = net.process("B", 2);
    net.invariant(a, 0, upTo(x, 2));
    net.invariant(a, 1, upTo(x, 2));
    net.edge(a, 0, 1, EdgeSpec{}.clockGuard(from(x, 1)).update(resetting({net.clockVariable(x)})));
    net.edge(a, 1, 0, EdgeSpec{}.clockGuard(from(x, 1)).update(resetting({net.clockVariable(x)})));
    net.edge(b, 0, 1);
    net.finish();
    for (const LeadsToChecker::Starts starts : everyStart) {
        SCOPED_TRACE(static_cast<int>(starts));
        LeadsTo leadsTo{net, starts};
        const LivenessOutcome outcome = leadsTo.check(at(a, 1), at(b, 1));
        ASSERT_TRUE(outcome.found) << "B need never move while A cycles";
        EXPECT_TRUE(outcome.loop()) << "the witness is A's cycle";
    }
    // Searched from the stored states, a's successor is widened to the
    // stored zone that covers it, whose own successor the stack already
    // holds: the loop closes among the states of the next round.
    LeadsTo atTheEnd{net, LeadsToChecker::Starts::AtTheEnd};
    const LivenessOutcome staying = atTheEnd.check(at(b, 0), at(b, 1));
    EXPECT_TRUE(staying.loop());
    EXPECT_GT(atTheEnd.widened, 0u);
    const std::vector<Row> rows = {
        {"A in a --> A in b: A's invariant forces it on, whatever B does", at(a, 0), at(a, 1), true},
        {"B in c0 --> A in b", at(b, 0), at(a, 1), true},
        {"B in c0 --> B in c1: B may stay", at(b, 0), at(b, 1), false},
    };
    expectVerdicts(net, rows);
}

// A: l0 (x <= 1) loops on x >= 1, x := 0 and leaves for l1 once y >= 10; B
// moves c0 -> c1 at any time. y - x takes eleven values in l0, so a discrete
// state holds many zones, and B's move meets each zone that A's loop has
// already brought to c1. The inner search stores the states with x < 1 in a
// store of its own: the reachability search's store keeps answering equal
// zones through its zone index.
TEST(LeadsToCheckerTest, TheInnerSearchLeavesTheOuterStoreItsIndex)
{
    Net net;
    const uint32_t x = net.clock("x");
    const uint32_t y = net.clock("y");
    auto a = net.process("A", 2);
    auto b = net.process("B", 2);
    net.invariant(a, 0, upTo(x, 1));
    net.edge(a, 0, 0, EdgeSpec{}.clockGuard(from(x, 1)).update(resetting({net.clockVariable(x)})));
    net.edge(a, 0, 1, EdgeSpec{}.clockGuard(from(y, 10)));
    net.edge(b, 0, 1);
    net.finish();
    LeadsTo leadsTo{net};
    const LivenessOutcome outcome = leadsTo.check(at(a, 0), from(x, 1));
    EXPECT_FALSE(outcome.found) << "time or A's loop takes x to 1";
    EXPECT_GT(leadsTo.outerIndexedAnswers, 0u);
}

// P waits in req at most until x = 2 and then must leave for wait, while Q
// goes round q0 -> q1 -> q0, each step after y >= 1 with y := 0 (y <= 3 in
// both). P enters req from idle at any time, so req meets Q at every phase.
// The stored zones of (req, q0) and (req, q1) cover what one step of Q
// reaches from the other: a search that widens successors to them goes
// round the two for ever, but every real round takes time that x <= 2 does
// not give.
TEST(LeadsToCheckerTest, StoredZonesThatCoverEachOtherMakeNoLoopOfTheirOwn)
{
    Net net;
    const uint32_t x = net.clock("x");
    const uint32_t y = net.clock("y");
    auto p = net.process("P", 3);
    auto q = net.process("Q", 2);
    net.invariant(p, 1, upTo(x, 2));
    net.edge(p, 0, 1, EdgeSpec{}.update(resetting({net.clockVariable(x)})));
    net.edge(p, 1, 2);
    net.invariant(q, 0, upTo(y, 3));
    net.invariant(q, 1, upTo(y, 3));
    net.edge(q, 0, 1, EdgeSpec{}.clockGuard(from(y, 1)).update(resetting({net.clockVariable(y)})));
    net.edge(q, 1, 0, EdgeSpec{}.clockGuard(from(y, 1)).update(resetting({net.clockVariable(y)})));
    net.finish();
    for (const LeadsToChecker::Starts starts : everyStart) {
        LeadsTo leadsTo{net, starts};
        EXPECT_FALSE(leadsTo.check(at(p, 1), at(p, 2)).found) << static_cast<int>(starts);
        if (starts == LeadsToChecker::Starts::AtTheEnd) {
            EXPECT_GT(leadsTo.widened, 0u);
        }
    }
}

// P: l0 -> l1 -> l2 with nothing else, l1 (x <= 1) left by x = 1, and time
// runs for ever in l2. No edge enters a location twice, so the aggressive
// space optimisation keeps none of the states past the initial one once
// explored: the searches that would start from the store at the end start
// from them when the reachability search meets them.
TEST(LeadsToCheckerTest, PremiseStatesThatTheStoreDropsAreSearchedAtOnce)
{
    Net net;
    const uint32_t x = net.clock("x");
    auto p = net.process("P", 4);
    net.invariant(p, 1, upTo(x, 1));
    net.edge(p, 0, 1, EdgeSpec{}.update(resetting({net.clockVariable(x)})));
    net.edge(p, 1, 2);
    net.finish();
    for (const LeadsToChecker::Starts starts : everyStart) {
        SCOPED_TRACE(static_cast<int>(starts));
        Way way{starts};
        way.spaceOptimisation = 2;
        LeadsTo diverging{net, way};
        EXPECT_TRUE(diverging.check(at(p, 1), at(p, 3)).found) << "time runs for ever in l2";
        LeadsTo forced{net, way};
        EXPECT_FALSE(forced.check(at(p, 1), at(p, 2)).found) << "l1's invariant forces the move";
    }
}
