/*
 * Checks how transitions are stored and when they count as urgent. A transition is a
 * null-terminated array of Edge pointers, and EdgeVectorTable keeps one copy of each distinct
 * sequence, so that interned transitions can be compared by pointer. The table is static and
 * shared by the tests, so each table test clears it first and last and, after a clear, uses only
 * newly interned pointers. Urgency depends on channel sets and edge lists that analyseLocations
 * fills, so the analysis has to run after the edges are built and before a state is asked.
 */
#include "fixture.h"

#include "base/exceptions.h"
#include "system/discrete_state.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace systemtest;

namespace {

TEST(EdgeVectorTableTest, InterningIdentityOrderAndClear)
{
    EdgeVectorTable::clear();
    Edge* none[] = {nullptr};
    EXPECT_EQ(EdgeVectorTable::intern(none), EdgeVectorTable::intern(none));
    // The size counts the terminating null, so the empty transition has size 1 and a pair has size
    // 3.
    EXPECT_EQ(EdgeVector::size(EdgeVectorTable::intern(none)), 1u);

    // Default edges are enough, since sequences are told apart by the addresses and their order.
    Edge a;
    Edge b;
    Edge* ab[] = {&a, &b, nullptr};
    Edge* abAgain[] = {&a, &b, nullptr};
    Edge* ba[] = {&b, &a, nullptr};
    Edge* const* interned = EdgeVectorTable::intern(ab);
    // The table returns its own copy, so the caller's array may go out of scope.
    EXPECT_NE(interned, ab);
    EXPECT_EQ(EdgeVectorTable::intern(abAgain), interned);
    // Interning a pointer that already came from the table returns it unchanged and adds nothing.
    EXPECT_EQ(EdgeVectorTable::intern(interned), interned);
    EXPECT_NE(EdgeVectorTable::intern(ba), interned);
    EXPECT_TRUE(EdgeVector::equal(ab, abAgain));
    EXPECT_FALSE(EdgeVector::equal(ab, ba));
    EXPECT_EQ(EdgeVector::size(interned), 3u);
    // Only ab and ba are counted. The empty transition interned above does not add to the size.
    EXPECT_EQ(EdgeVectorTable::size(), 2u);

    EdgeVectorTable::clear();
    EXPECT_EQ(EdgeVectorTable::size(), 0u);
    Edge* const* again = EdgeVectorTable::intern(abAgain);
    EXPECT_TRUE(EdgeVector::equal(again, ab));
    EXPECT_EQ(EdgeVectorTable::size(), 1u);
    EdgeVectorTable::clear();
}

TEST(EdgeVectorTableTest, DoublesPastThresholdAndFindsEveryVector)
{
    EdgeVectorTable::clear();
    // Read at run time, so the test checks one doubling and does not depend on the starting
    // number.
    const std::size_t startBuckets = EdgeVectorTable::bucketCount();
    // Sized once and never grown, because the table keeps the addresses of the elements.
    std::vector<Edge> edges(100);
    std::vector<Edge* const*> interned;
    for (std::size_t i = 0; i < 100; ++i) {
        // 100 times 90 gives 9000 distinct ordered pairs, including those that hold the same edge
        // twice.
        for (std::size_t j = 0; j < 90; ++j) {
            Edge* t[] = {&edges[i], &edges[j], nullptr};
            interned.push_back(EdgeVectorTable::intern(t));
        }
    }
    EXPECT_EQ(EdgeVectorTable::size(), 9000u);
    EXPECT_EQ(EdgeVectorTable::bucketCount(), 2 * startBuckets);
    std::size_t k = 0;
    for (std::size_t i = 0; i < 100; ++i) {
        for (std::size_t j = 0; j < 90; ++j) {
            Edge* t[] = {&edges[i], &edges[j], nullptr};
            // The loops repeat the order of insertion, so k finds the pointer handed out for the
            // same pair. Growing the table must not move or duplicate a stored vector.
            EXPECT_EQ(EdgeVectorTable::intern(t), interned[k++]);
        }
    }
    EdgeVectorTable::clear();
}

TEST(EdgeVectorTableTest, SingleEdgesInternToOneCopyEachAndForgetItOnClear)
{
    // More edges than the table remembers by edge: colliding ones are found
    // through the table.
    EdgeVectorTable::clear();
    std::vector<Edge> edges(3000);
    std::vector<Edge* const*> interned;
    for (Edge& edge : edges) {
        Edge* t[] = {&edge, nullptr};
        interned.push_back(EdgeVectorTable::intern(t));
    }
    EXPECT_EQ(EdgeVectorTable::size(), edges.size());
    // Testing before decrementing lets an unsigned index run from 2999 down to 0. Going backwards
    // asks for colliding edges in the opposite order to the first pass.
    for (std::size_t i = edges.size(); i-- > 0;) {
        Edge* t[] = {&edges[i], nullptr};
        // An assertion, because the next lines read through the stored pointer.
        ASSERT_EQ(EdgeVectorTable::intern(t), interned[i]);
        EXPECT_EQ(interned[i][0], &edges[i]);
        EXPECT_EQ(interned[i][1], nullptr);
    }
    // Unchanged after the second pass, so no lookup has stored a second copy.
    EXPECT_EQ(EdgeVectorTable::size(), edges.size());

    EdgeVectorTable::clear();
    Edge* t[] = {&edges[0], nullptr};
    Edge* const* again = EdgeVectorTable::intern(t);
    // The edge was remembered before the clear. A size of 1 shows that it was stored anew and not
    // answered from the old memory.
    EXPECT_EQ(EdgeVectorTable::size(), 1u);
    EXPECT_TRUE(EdgeVector::equal(again, t));
    EdgeVectorTable::clear();
}

TEST(EdgeVectorTest, ControllablePrintAndAgents)
{
    Network net;
    auto p = net.process("P", {"a", "b"});
    auto e = net.edge(p, 0, 1);
    e->controllable = true;
    e->tag = 2;
    Edge* t[] = {e.get(), nullptr};
    EXPECT_TRUE(EdgeVector::isControllable(t));
    // Holds because the empty transition has no edge that is uncontrollable.
    EXPECT_TRUE(EdgeVector::isControllable(EdgeVector::empty()));
    e->controllable = false;
    EXPECT_FALSE(EdgeVector::isControllable(t));
    std::ostringstream out;
    EdgeVector::print(out, t);
    EXPECT_EQ(out.str(), "P.a->P.b { 1, tau, 1 }\n");
    QUILL::expression_t noAgents;
    // With no edge to check, the answer is true even for an empty set of agents.
    EXPECT_TRUE(EdgeVector::edgesAmong(EdgeVector::empty(), noAgents));
}

TEST(EdgeTest, PrintWithIndentAndSyncText)
{
    Network net;
    auto p = net.process("P", {"a", "b"});
    auto e = net.edge(p, 0, 1);
    std::ostringstream out;
    e->print(out, 2);
    // The indent is applied twice, before the edge and again inside the brace.
    EXPECT_EQ(out.str(), "\t\tP.a->P.b { \t\t1, tau, 1 }");
    EXPECT_EQ(e->getSyncText(), "tau");
    // A constant 0 as the source still reads as no synchronisation.
    e->syncSource = QUILL::expression_t::create_constant(0);
    EXPECT_EQ(e->getSyncText(), "tau");
    std::ostringstream plain;
    e->writePlain(plain);
    EXPECT_EQ(plain.str(), "0 0; ");
}

// A sender and a receiver that share an urgent channel, plus an urgent broadcast and a committed
// location. The channels come before the edges because the edges use their numbers.
class UrgencyTest : public ::testing::Test
{
protected:
    Network net;
    int32_t urgent = net.system->addChannel(true, false, "u");
    int32_t urgentBroadcast = net.system->addChannel(true, true, "ub");
    int32_t plain = net.system->addChannel(false, false, "c");
    // One character per location gives its kind; the last one makes "c" committed.
    std::shared_ptr<Process> sender = net.process("S", {"s", "t", "c"}, {' ', ' ', 'c'});
    std::shared_ptr<Process> receiver = net.process("R", {"r", "t"});
    std::shared_ptr<Edge> send =
        net.edge(sender, 0, 1, nullptr, constant(urgent), IntervalList{{urgent, urgent}});
    // A receiver uses the negated channel number. The interval list holds the values the
    // synchronisation can take, here exactly one.
    std::shared_ptr<Edge> receive =
        net.edge(receiver, 0, 1, nullptr, constant(-urgent), IntervalList{{-urgent, -urgent}});
    std::shared_ptr<Edge> broadcast =
        net.edge(sender, 1, 0, nullptr, constant(urgentBroadcast), IntervalList{{urgentBroadcast, urgentBroadcast}});
    std::shared_ptr<Edge> fromCommitted = net.edge(sender, 2, 0);

    void SetUp() override
    {
        // Runs once all member edges exist, as an edge added later would be absent from the sets.
        sender->analyseLocations(*net.system, false);
        receiver->analyseLocations(*net.system, false);
    }
};

TEST_F(UrgencyTest, AnalysisFillsUrgentSetsAndLists)
{
    const Location& s = *sender->locations[0];
    // Channel numbers start at 1, so channel n takes bit n - 1.
    EXPECT_EQ(s.urgentSendChannels, std::vector<uint32_t>{1u << (urgent - 1)});
    EXPECT_EQ(s.urgentSyncEdges.size(), 1u);
    const Location& t = *sender->locations[1];
    EXPECT_EQ(t.urgentBroadcastEdges.size(), 1u);
    EXPECT_FALSE(t.hasUrgentChannels());  // broadcast channels set no bit
    const Location& r = *receiver->locations[0];
    EXPECT_EQ(r.urgentReceiveChannels, std::vector<uint32_t>{1u << (urgent - 1)});
    EXPECT_TRUE(s.urgentChannelsMeet(r));
    EXPECT_TRUE(r.urgentChannelsMeet(s));
    // Two receivers do not meet: one side must send what the other receives.
    EXPECT_FALSE(r.urgentChannelsMeet(r));
}

TEST_F(UrgencyTest, EnabledUrgentSynchronisations)
{
    DiscreteState state(*net.system);
    state.setLocation(0, sender->locations[0]);
    state.setLocation(1, receiver->locations[0]);
    EXPECT_TRUE(state.hasEnabledUrgentSync());
    state.setLocation(1, receiver->locations[1]);
    // The sender could still send, but the receiver has left the only location where it can take
    // part.
    EXPECT_FALSE(state.hasEnabledUrgentSync());
    state.setLocation(0, sender->locations[1]);  // the urgent broadcast needs no partner
    EXPECT_TRUE(state.hasEnabledUrgentSync());
    // A guard that evaluates to 0 disables the edge, so the broadcast no longer counts.
    broadcast->integerGuard = constant(0);
    EXPECT_FALSE(state.hasEnabledUrgentSync());

    state.setLocation(0, sender->locations[2]);
    EXPECT_TRUE(state.hasCommitted());
    EXPECT_TRUE(state.hasUrgentOrCommitted());
    Edge* committed[] = {fromCommitted.get(), nullptr};
    EXPECT_TRUE(state.isUrgentTransition(committed));  // no synchronisation, committed source
    state.setLocation(0, sender->locations[0]);
    Edge* pair[] = {send.get(), receive.get(), nullptr};
    // The receiver's slot still holds "t", so the answer follows the edges of the pair and not
    // that slot.
    EXPECT_TRUE(state.isUrgentTransition(pair));
    // One disabled half is enough to make the whole pair not urgent.
    receive->integerGuard = constant(0);
    EXPECT_FALSE(state.isUrgentTransition(pair));
    EXPECT_TRUE(state.invariantsTriviallyTrue());
}

TEST(LocationTableTest, IdsLimitsAndFlags)
{
    auto system = std::make_shared<System>();
    LocationTable& table = system->locations;
    // The limit itself is allowed, and one more is refused, both here and by reserve.
    EXPECT_NO_THROW(LocationTable::checkReservation(16777216));
    try {
        LocationTable::checkReservation(16777217);
        ADD_FAILURE();
    } catch (const LogicError& e) {
        EXPECT_STREQ(e.what(), "Cannot handle systems with more than 16777216 locations");
    }
    EXPECT_THROW(table.reserve(16777217), LogicError);
    // Sets aside ids 0 to 2 for the static locations.
    table.reserve(3);
    Location* a = table.create(0, 0, "a", {}, true, false, false);
    table.create(0, 1, "b", {}, false, true, false);
    table.create(0, 2, "c", {}, false, false, false);
    EXPECT_THROW(table.create(0, 3, "d", {}, false, false, false), Bug);  // past the reservation
    // With the last flag set, a location is numbered past the reservation: d0 gets 3 and d1 gets
    // 4. The refused create above has used up no id.
    table.create(1, 0, "d0", {}, false, false, true);
    Location* e = table.create(1, 1, "d1", {}, false, false, true);
    EXPECT_EQ(a->id, 0u);
    EXPECT_EQ(e->id, 4u);
    // Counts only the reserved part, although get also finds id 4.
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.get(4), e);
    EXPECT_EQ(table.get(0), a);
    EXPECT_TRUE(a->committed);
    EXPECT_FALSE(a->loopHead);
    EXPECT_TRUE(a->localOnly);
    EXPECT_EQ(a->entryCount, 0u);

    // With 33 channels a set needs two 32-bit words, so the reset must give two zeros.
    for (int k = 0; k < 33; ++k) {
        system->addChannel(false, false, "c");
    }
    a->resetChannelSets(*system);
    EXPECT_EQ(a->urgentSendChannels, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(a->urgentReceiveChannels, (std::vector<uint32_t>{0, 0}));
}

}  // namespace
