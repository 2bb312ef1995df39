// The order in which a depth-first search takes the successors of a state,
// through the real verifier on small models whose search is worked out by
// hand: the number of states explored before the target is met. The search
// continues with the successor made last. A state's successors are made
// internal edges first, in process order and, within a process, in edge
// order, then the synchronisations channel by channel in declaration order;
// a new state that covers a waiting one replaces it and is explored next.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using e2e::ScratchFolder;

/// The number of states explored in a report, or -1.
long exploredCount(const std::string& report)
{
    const std::string label = " -- States explored : ";
    const auto at = report.find(label);
    if (at == std::string::npos) {
        return -1;
    }
    return std::stol(report.substr(at + label.size()));
}

struct OrderCase
{
    std::string name;
    std::string model;
    std::string query;
    std::vector<std::string> options;
    long explored;
};

void expectExploredCounts(const std::vector<OrderCase>& cases)
{
    ScratchFolder folder{"dfs-order"};
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string model = folder.write("model.xta", c.model);
        const std::string queries = folder.write("query.q", c.query + "\n");
        std::vector<std::string> args = {"-s", "-u"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(model);
        args.push_back(queries);
        const auto run = e2e::runProgramWithin(60, ZORVEL_VERIFIER, args);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(e2e::verdicts(run.out), "S") << run.out;
        EXPECT_EQ(exploredCount(run.out), c.explored) << run.out;
    }
}

// From s0 one branch leads to the goal in four steps, the other ends after
// three. Depth first takes the branch of the later edge first: with the dead
// end last it explores s0, r1, r2, r3, then l1, l2, l3, whose successor is
// the goal (7); with the goal's branch last, s0, l1, l2, l3 (4). Breadth
// first explores level by level: 6 and 7.
std::string branchModel(bool goalBranchLast)
{
    const std::string toGoal = "s0 -> l1 {}";
    const std::string toDeadEnd = "s0 -> r1 {}";
    return "process P() {\n"
           "    state s0, l1, l2, l3, goal, r1, r2, r3;\n"
           "    init s0;\n"
           "    trans\n"
           "        " +
           (goalBranchLast ? toDeadEnd : toGoal) + ", l1 -> l2 {}, l2 -> l3 {}, l3 -> goal {},\n        " +
           (goalBranchLast ? toGoal : toDeadEnd) +
           ", r1 -> r2 {}, r2 -> r3 {};\n"
           "}\n"
           "system P;\n";
}

TEST(DepthFirstOrder, TheBranchOfTheLaterEdgeComesFirst)
{
    expectExploredCounts({
        {"goal first, depth first", branchModel(false), "E<> P.goal", {"-o", "1"}, 7},
        {"goal last, depth first", branchModel(true), "E<> P.goal", {"-o", "1"}, 4},
        {"goal first, breadth first", branchModel(false), "E<> P.goal", {"-o", "0"}, 6},
        {"goal last, breadth first", branchModel(true), "E<> P.goal", {"-o", "0"}, 7},
    });
}

// P leaves s0 by an internal edge into i0 -> i1 -> i2, by a synchronisation
// on a into a0 -> a1 -> a2, or on b into b0 -> b1; Q takes either channel.
// The goal follows the last state of one branch. Depth first takes the
// channel declared last first, then the other, and the internal edge last,
// whatever the order of P's edges and of the system line: with the goal
// after a2 and a declared first it explores s0, b0, b1, a0, a1, a2 (6), with
// a declared last s0, a0, a1, a2 (4); after b1 3 or 6; after i2 always 9.
std::string channelModel(const std::string& declared, bool sendOnAFirst, const std::string& system, char goalAfter)
{
    const std::string onA = "s0 -> a0 { sync a!; }";
    const std::string onB = "s0 -> b0 { sync b!; }";
    std::string chains[3] = {"i0 -> i1 {}, i1 -> i2 {}", "a0 -> a1 {}, a1 -> a2 {}", "b0 -> b1 {}"};
    switch (goalAfter) {
    case 'i':
        chains[0] += ", i2 -> goal {}";
        break;
    case 'a':
        chains[1] += ", a2 -> goal {}";
        break;
    default:
        chains[2] += ", b1 -> goal {}";
        break;
    }
    return "chan " + declared +
           ";\n"
           "process P() {\n"
           "    state s0, i0, i1, i2, a0, a1, a2, b0, b1, goal;\n"
           "    init s0;\n"
           "    trans\n"
           "        s0 -> i0 {}, " +
           (sendOnAFirst ? onA + ", " + onB : onB + ", " + onA) + ",\n        " + chains[0] + ", " + chains[1] +
           ", " + chains[2] +
           ";\n"
           "}\n"
           "process Q() {\n"
           "    state w;\n"
           "    init w;\n"
           "    trans w -> w { sync a?; }, w -> w { sync b?; };\n"
           "}\n"
           "system " +
           system + ";\n";
}

TEST(DepthFirstOrder, TheChannelDeclaredLastComesFirstAndInternalEdgesLast)
{
    std::vector<OrderCase> cases;
    const struct
    {
        char goalAfter;
        long aDeclaredFirst;
        long aDeclaredLast;
    } rows[] = {{'a', 6, 4}, {'b', 3, 6}, {'i', 9, 9}};
    for (const auto& row : rows) {
        for (const bool sendOnAFirst : {true, false}) {
            for (const std::string system : {"P, Q", "Q, P"}) {
                const std::string name = std::string{"goal after "} + row.goalAfter + ", send on " +
                                         (sendOnAFirst ? "a" : "b") + " first, system " + system;
                cases.push_back({name + ", chan a, b", channelModel("a, b", sendOnAFirst, system, row.goalAfter),
                                 "E<> P.goal", {"-o", "1"}, row.aDeclaredFirst});
                cases.push_back({name + ", chan b, a", channelModel("b, a", sendOnAFirst, system, row.goalAfter),
                                 "E<> P.goal", {"-o", "1"}, row.aDeclaredLast});
            }
        }
    }
    expectExploredCounts(cases);
}

// Internal edges of different processes: the last process of the system
// line moves first. With P2 last, the search explores the initial state,
// P2's move and then P1's first move, whose successor is the goal (3); with
// P1 last, the initial state and P1's first move (2).
TEST(DepthFirstOrder, TheLastProcessMovesFirst)
{
    const std::string processes = "process P1() { state a0, a1, goal; init a0; trans a0 -> a1 {}, a1 -> goal {}; }\n"
                                  "process P2() { state b0, b1; init b0; trans b0 -> b1 {}; }\n";
    expectExploredCounts({
        {"system P1, P2", processes + "system P1, P2;\n", "E<> P1.goal", {"-o", "1"}, 3},
        {"system P2, P1", processes + "system P2, P1;\n", "E<> P1.goal", {"-o", "1"}, 2},
    });
}

// From s0: c with x >= 5 (the guard x <= 10 out of c keeps that bound under
// lower/upper extrapolation), the dead end e0 -> e1 -> e2, and d. Depth first
// explores s0 and then d, whose successor c with x >= 0 covers the waiting c
// with x >= 5: it replaces it on top of the stack and is explored next, and
// its successor is the goal (3), before the dead end. Breadth first explores
// s0 and the first c (2).
TEST(DepthFirstOrder, AStateCoveringAWaitingOneIsExploredNext)
{
    const std::string model = "clock x;\n"
                              "process P() {\n"
                              "    state s0, c, d, e0, e1, e2, goal;\n"
                              "    init s0;\n"
                              "    trans\n"
                              "        s0 -> c { guard x >= 5; },\n"
                              "        s0 -> e0 {}, e0 -> e1 {}, e1 -> e2 {},\n"
                              "        s0 -> d {}, d -> c {},\n"
                              "        c -> goal { guard x <= 10; };\n"
                              "}\n"
                              "system P;\n";
    expectExploredCounts({
        {"depth first", model, "E<> P.goal", {"-o", "1"}, 3},
        {"breadth first", model, "E<> P.goal", {"-o", "0"}, 2},
    });
}

}  // namespace
