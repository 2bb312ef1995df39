// sup, inf and bounds over clocks through the real verifier, against values
// worked out by hand: clocks that grow without bound, clocks bounded only
// through other clocks or a counter, strict bounds, and the sets of values
// of bounds with their gaps.
#include "run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using e2e::runProgramWithin;

/// The result lines of each query of a verifier's output, in order.
std::vector<std::string> resultsOf(const std::string& out)
{
    std::vector<std::string> results;
    const std::string head = "Verifying formula ";
    for (std::size_t at = out.find(head); at != std::string::npos;) {
        const std::size_t next = out.find(head, at + head.size());
        const std::string part = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
        const std::size_t result = part.find(" -- Result: ");
        std::string text = result == std::string::npos ? "" : part.substr(result + 12);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // The line that clears the console before the next query.
        if (const std::size_t clear = text.find("\n\x1b"); clear != std::string::npos)
            text.erase(clear);
        results.push_back(text);
        at = next;
    }
    return results;
}

struct BoundsCase
{
    const char* name;
    std::string model;
    std::vector<std::pair<std::string, std::string>> queries;  ///< query, result text
};

/// Runs every case's queries with each set of options and compares each
/// query's result text with the case's.
void expectBoundResults(const std::vector<BoundsCase>& cases, const std::vector<std::vector<std::string>>& optionSets)
{
    const std::string folder = testing::TempDir();
    for (const BoundsCase& c : cases) {
        const std::string model = folder + "bounds.xta";
        std::ofstream{model} << c.model << "\n";
        const std::string query = folder + "bounds.q";
        {
            std::ofstream out{query};
            for (const auto& [text, result] : c.queries)
                out << text << "\n";
        }
        for (const std::vector<std::string>& options : optionSets) {
            std::vector<std::string> args{"-q"};
            args.insert(args.end(), options.begin(), options.end());
            args.push_back(model);
            args.push_back(query);
            std::string shown;
            for (const std::string& option : options)
                shown += " " + option;
            const auto run = runProgramWithin(60, ZORVEL_VERIFIER, args);
            ASSERT_FALSE(run.timedOut) << c.name << " with" << shown;
            ASSERT_EQ(run.status, 0) << c.name << "\n" << run.err;
            const std::vector<std::string> results = resultsOf(run.out);
            ASSERT_EQ(results.size(), c.queries.size()) << c.name << "\n" << run.out;
            for (std::size_t k = 0; k < results.size(); ++k)
                EXPECT_EQ(results[k], c.queries[k].second) << c.name << ": " << c.queries[k].first << " with" << shown;
        }
    }
}

TEST(ClockBounds, SupInfAndBoundsOfClocksMatchTheirHandValues)
{
    const std::vector<BoundsCase> cases{
        // y is reset every one or two time units; x never is.
        {"a clock never reset while time diverges",
         "clock x, y; process P() { state A { y <= 2 }; init A; trans A -> A { guard y >= 1; assign y = 0; }; } "
         "system P;",
         {{"sup: x", "\u221e"},
          {"sup: x, y", "sup: \u221e, 2:\nx < \u221e\ny <= 2"},
          {"inf{x > 5}: x, y", "inf: 5, 0:\nx > 5\ny >= 0"},
          {"bounds: x", "bounds: [0,\u221e):\nx: [0,\u221e)"},
          {"sup: y", "2"}}},
        // The same loop, a hundred times only: x stops at 202, past every
        // constant of the model.
        {"a clock bounded by a counter",
         "clock x, y; int[0,100] n; process P() { state A { y <= 2 }; init A;\n"
         "  trans A -> A { guard y >= 1 && n < 100; assign y = 0, n = n + 1; }; } system P;",
         {{"sup: x", "202"},
          {"sup{n == 50}: x", "102"},
          {"inf{n == 100}: x", "100"},
          {"bounds{n == 100}: x", "bounds: [100,202]:\nx: [100,202]"}}},
        // Without a guard time may still diverge; without a reset it may not.
        {"a loop that lets time pass", "clock x, y; process P() { state A { y <= 2 }, C; init A;\n"
                                       "  trans A -> A { assign y = 0; }, A -> C { guard x > 10; }; } system P;",
         {{"sup{P.C}: x", "\u221e"},
          {"inf{P.C}: x, x", "inf: 10, 10:\nx > 10\nx > 10"},
          // y is 0 when the loop is taken just before C: some zone at C holds
          // y == 0, though others only reach it strictly.
          {"inf{P.C}: y, x", "inf: 0, 10:\ny >= 0\nx > 10"}}},
        {"a loop that does not", "clock x, y; process P() { state A { y <= 2 }; init A; trans A -> A { }; } system P;",
         {{"sup: x", "2"}, {"bounds: x", "bounds: [0,2]:\nx: [0,2]"}}},
        // A cycle that resets y but takes no time: y must be 0 to leave A.
        {"a cycle without time",
         "clock x, y; process P() { state A { y <= 2 }, B { y <= 0 }; init A;\n"
         "  trans A -> B { guard y == 0; }, B -> A { assign y = 0; }; } system P;",
         {{"sup: x", "2"}, {"sup{P.B}: x", "0"}}},
        // Two loops and a counter: many states, each pass of the first loop
        // a time unit at least.
        {"loops among many states",
         "clock x, y, z; int[0,99] k; process P() { state A { y <= 2 && z <= 5 }; init A;\n"
         "  trans A -> A { guard y >= 1; assign y = 0, k = (k + 1) % 100; }, A -> A { guard z >= 3; assign z = 0; }; }\n"
         "system P;",
         {{"sup: x", "\u221e"}, {"sup{k == 7}: x, y", "sup: \u221e, 2:\nx < \u221e\ny <= 2"}}},
        // x is compared with 4 only; y bounds it.
        {"a clock bounded through another",
         "clock x, y; process P() { state A { y <= 7 }, B { y <= 7 }; init A; trans A -> B { guard x >= 4; }; } "
         "system P;",
         {{"sup: x, y", "sup: 7, 7:\nx <= 7\ny <= 7"}, {"inf{P.B}: x", "4"}}},
        // y is never reset, but l1's invariant bounds it through x.
        {"a clock bounded by an invariant on another",
         "clock x, y; process P() { state l0 { x <= 5 }, l1 { x <= 3 }, l2; init l0;\n"
         "  trans l0 -> l1 { guard x >= 2; assign x = 0; }, l1 -> l2 { guard x >= 1; }; } system P;",
         {{"sup{P.l1}: y", "8"}, {"sup{P.l2}: y", "\u221e"}, {"inf{P.l2}: y", "3"}}},
        {"a strict invariant", "clock x, y; process P() { state A { x < 3 }; init A; } system P;",
         {{"sup: x, y", "sup: 3, 3:\nx < 3\ny < 3"}, {"bounds: x", "bounds: [0,3):\nx: [0,3)"}}},
        {"no invariant", "clock x; process P() { state A; init A; } system P;",
         {{"sup: x", "\u221e"}, {"inf{x > 1000}: x, x", "inf: 1000, 1000:\nx > 1000\nx > 1000"}}},
    };
    // Lower and upper constants (the default here) and the largest constant
    // per location: zones past their invariants in the first must not pass
    // for states that wait for ever.
    expectBoundResults(cases, {{"-n", "4"}, {"-n", "3"}});
}

TEST(ClockBounds, SupInfAndBoundsEndWithDifferencesAndRates)
{
    // x - y is the time of y's last reset: the loop runs while it is at
    // most 3, so the last reset is at 5 at most and x at most 7 in A;
    // B needs the last reset after 4.
    const BoundsCase boundedByDifference{
        "a difference that bounds the clock",
        "clock x, y; process P() { state A { y <= 2 }, B; init A;\n"
        "  trans A -> A { guard y >= 1 && x - y <= 3; assign y = 0; }, A -> B { guard x - y > 4; }; } system P;",
        {{"sup: x", "\u221e"},
         {"sup{P.A}: x, y", "sup: 7, 2:\nx <= 7\ny <= 2"},
         {"bounds{P.A}: x", "bounds: [0,7]:\nx: [0,7]"},
         {"inf{P.B}: x, y", "inf: 4, 0:\nx > 4\ny >= 0"},
         {"bounds{P.B}: x", "bounds: (4,\u221e):\nx: (4,\u221e)"},
         {"sup{x - y > 4}: x", "\u221e"},
         {"sup{P.A && x - y > 4}: x", "7"},
         {"inf{x - y > 4}: x", "4"},
         {"bounds{P.A && x - y > 4}: x", "bounds: (4,7]:\nx: (4,7]"}}};
    // x grows only in A, at most 2 each visit, 11 visits; B loops with x
    // stopped, which must not pass for growth.
    const BoundsCase stoppedInLoop{
        "a clock stopped in a loop",
        "clock x, y; int[0,10] n; process P() { state A { y <= 2 }, B { x' == 0 && y <= 2 }; init A;\n"
        "  trans A -> B { guard y >= 1 && n < 10; assign y = 0, n = n + 1; },\n"
        "    B -> A { guard y >= 1; assign y = 0; }, B -> B { guard y >= 1; assign y = 0; }; } system P;",
        {{"sup: x", "22"},
         {"sup{P.B}: x", "20"},
         {"inf{n == 10}: x", "10"},
         {"bounds{n == 10}: x", "bounds: [10,22]:\nx: [10,22]"}}};
    const std::vector<BoundsCase> differences{
        // x is never reset; the difference need not stop it.
        {"a difference with the clock",
         "clock x, y; process P() { state A { y <= 2 }; init A;\n"
         "  trans A -> A { guard y >= 1 && x - y >= 0; assign y = 0; }; } system P;",
         {{"sup: x", "\u221e"},
          {"inf{x > 5}: x", "5"},
          {"bounds: x", "bounds: [0,\u221e):\nx: [0,\u221e)"},
          {"sup: y", "2"},
          {"sup{x > 5}: x", "\u221e"},
          {"bounds{x > 5}: x", "bounds: (5,\u221e):\nx: (5,\u221e)"}}},
        // sup ends at the first state, where x has no bound; bounds must see
        // every state, among them those of the loop, where x grows on.
        {"a start without bound before a loop",
         "clock x, y; process P() { state I, A { y <= 2 }; init I;\n"
         "  trans I -> A { guard x <= 1; assign y = 0; }, A -> A { guard y >= 1 && x - y >= 0; assign y = 0; }; }\n"
         "system P;",
         {{"sup: x", "\u221e"},
          {"bounds: x", "bounds: [0,\u221e):\nx: [0,\u221e)"},
          {"bounds{P.A}: x, y", "bounds: [0,\u221e); [0,2]:\nx: [0,\u221e)\ny: [0,2]"},
          {"inf{P.A}: x", "0"}}},
        {"a difference of two other clocks",
         "clock x, y, z; process P() { state A { y <= 2 }; init A;\n"
         "  trans A -> A { guard y >= 1 && z - y >= 0; assign y = 0; }; } system P;",
         {{"sup: x", "\u221e"},
          {"inf{x > 5}: x", "5"},
          {"bounds: x", "bounds: [0,\u221e):\nx: [0,\u221e)"},
          {"sup{x > 5}: x, z", "sup: \u221e, \u221e:\nx < \u221e\nz < \u221e"}}},
        boundedByDifference,
        {"a difference in the condition only",
         "clock x, y; process P() { state A { y <= 2 }; init A; trans A -> A { guard y >= 1; assign y = 0; }; } "
         "system P;",
         {{"sup{x - y > 3}: x", "\u221e"},
          {"inf{x - y > 3}: x", "3"},
          {"bounds{x - y >= 3}: x", "bounds: [3,\u221e):\nx: [3,\u221e)"}}},
    };
    expectBoundResults(differences, {{}, {"-o", "1"}});

    const std::vector<BoundsCase> rates{
        // x stops in B; it grows again in A.
        {"a clock stopped between two locations",
         "clock x, y; process P() { state A { y <= 2 }, B { x' == 0 && y <= 2 }; init A;\n"
         "  trans A -> B { guard y >= 1; assign y = 0; }, B -> A { guard y >= 1; assign y = 0; }; } system P;",
         {{"sup: x", "\u221e"},
          {"inf{P.B}: x", "1"},
          {"bounds{P.B}: x", "bounds: [1,\u221e):\nx: [1,\u221e)"},
          {"sup{P.B}: x, y", "sup: \u221e, 2:\nx < \u221e\ny <= 2"}}},
        stoppedInLoop,
        {"a rate that stops nothing",
         "clock x, y; process P() { state A { x' == 1 && y <= 2 }; init A;\n"
         "  trans A -> A { guard y >= 1; assign y = 0; }; } system P;",
         {{"sup: x", "\u221e"}, {"inf{x > 5}: x", "5"}, {"bounds: x", "bounds: [0,\u221e):\nx: [0,\u221e)"}}},
    };
    expectBoundResults(rates, {{"-n", "4"}, {"-n", "3"}});

    // Depth first, the mutual exclusion below stores ten times the states.
    const std::vector<BoundsCase> breadthFirst{
        // Mutual exclusion of four processes beside a clock that is never
        // reset: bounds sees every state, and the clock's growth is
        // certified on the graph.
        {"many states and a clock never reset",
         "const int K = 2; int[0,4] id; clock t, u;\n"
         "process P(const int[1,4] pid) { clock x; state A, req { x <= K }, wait, cs; init A;\n"
         "  trans A -> req { guard id == 0; assign x = 0; }, req -> wait { assign x = 0, id = pid; },\n"
         "    wait -> req { guard id == 0; assign x = 0; }, wait -> cs { guard x > K && id == pid; },\n"
         "    cs -> A { assign id = 0; }; }\n"
         "process Q() { state S; init S; trans S -> S { guard u >= 1 && t - u >= 0; assign u = 0; }; }\n"
         "system P, Q;",
         {{"sup: t", "\u221e"},
          {"bounds: t", "bounds: [0,\u221e):\nt: [0,\u221e)"},
          {"bounds{P(1).cs}: t, u", "bounds: (2,\u221e); [0,\u221e):\nt: (2,\u221e)\nu: [0,\u221e)"},
          {"inf{P(1).cs && P(2).wait}: t", "2"}}},
        {"a difference and a stopped clock",
         "clock x, y; process P() { state A { y <= 2 }, B { x' == 0 && y <= 2 }; init A;\n"
         "  trans A -> B { guard y >= 1 && x - y >= 0; assign y = 0; }, B -> A { guard y >= 1; assign y = 0; }; }\n"
         "system P;",
         {{"sup: x", "\u221e"}, {"inf{P.B}: x", "1"}, {"bounds{P.B}: x", "bounds: [1,\u221e):\nx: [1,\u221e)"}}},
    };
    expectBoundResults(breadthFirst, {{}});

    // Where the zone graph is finite without extrapolation, it agrees.
    expectBoundResults({boundedByDifference, stoppedInLoop}, {{"-n", "1"}});
}

TEST(ClockBounds, BoundsJoinIntervalsByTheirEndsAndKeepEveryGap)
{
    // From I, with x <= 6, each edge enters a location whose values of x are
    // known: Lb [0,3), Lbc [0,3], Lp 3, Lg (3,4), L4 [4,6], Lo (3,6],
    // Lc [3,6], L5 5, Z (3,oo).
    const std::string locations =
        "clock x; process P() { state I { x <= 6 }, Lb { x < 3 }, Lbc { x <= 3 }, Lp { x <= 3 }, Lg { x < 4 },\n"
        "  L4 { x <= 6 }, Lo { x <= 6 }, Lc { x <= 6 }, L5 { x <= 5 }, Z; init I;\n"
        "  trans I -> Lb { guard x < 3; }, I -> Lbc { guard x <= 3; }, I -> Lp { guard x == 3; },\n"
        "    I -> Lg { guard x > 3 && x < 4; }, I -> L4 { guard x >= 4; }, I -> Lo { guard x > 3; },\n"
        "    I -> Lc { guard x >= 3; }, I -> L5 { guard x == 5; }, I -> Z { guard x > 3; }; } system P;";
    const std::vector<BoundsCase> cases{
        {"ends at one constant", locations,
         {{"bounds{P.Lb || P.Lo}: x", "bounds: [0,3),(3,6]:\nx: [0,3),(3,6]"},
          {"bounds{P.Lo || P.Lb}: x", "bounds: [0,3),(3,6]:\nx: [0,3),(3,6]"},
          {"bounds{P.Lb || P.Lc}: x", "bounds: [0,6]:\nx: [0,6]"},
          {"bounds{P.Lbc || P.Lo}: x", "bounds: [0,6]:\nx: [0,6]"},
          {"bounds{P.Lbc || P.Lc}: x", "bounds: [0,6]:\nx: [0,6]"},
          {"bounds{P.Lp}: x", "bounds: 3:\nx: 3"},
          {"bounds{P.Lp || P.Lo}: x", "bounds: [3,6]:\nx: [3,6]"},
          {"bounds{P.Lp || P.Lb}: x", "bounds: [0,3]:\nx: [0,3]"},
          {"bounds{P.Lp || P.Lg}: x", "bounds: [3,4):\nx: [3,4)"},
          {"bounds{P.Lg || P.L4}: x", "bounds: (3,6]:\nx: (3,6]"},
          {"bounds{P.Lg || P.Lp || P.L4}: x", "bounds: [3,6]:\nx: [3,6]"},
          {"bounds{P.Lb || P.Z}: x", "bounds: [0,3),(3,\u221e):\nx: [0,3),(3,\u221e)"},
          {"bounds{P.Lbc || P.Z}: x", "bounds: [0,\u221e):\nx: [0,\u221e)"}}},
        {"gaps", locations,
         {{"bounds{P.Lb || P.L4}: x", "bounds: [0,3),[4,6]:\nx: [0,3),[4,6]"},
          {"bounds{P.Lp || P.L5}: x", "bounds: 3,5:\nx: 3,5"},
          {"bounds{P.Lb || P.Lg || P.L5}: x", "bounds: [0,3),(3,4),5:\nx: [0,3),(3,4),5"},
          {"bounds{P.Lp || P.L5 || P.Lg}: x, x", "bounds: [3,4),5; [3,4),5:\nx: [3,4),5\nx: [3,4),5"},
          {"bounds{P.Lb || P.Lg || P.L5 || P.Lp || P.L4}: x", "bounds: [0,6]:\nx: [0,6]"},
          // A condition that splits a zone leaves the values between its parts out.
          {"bounds{P.Lc && x != 5}: x", "bounds: [3,5),(5,6]:\nx: [3,5),(5,6]"},
          {"bounds{P.I && (x < 2 || x > 4)}: x", "bounds: [0,2),(4,6]:\nx: [0,2),(4,6]"}}},
        // x == 0 holds at the start: the strict lower end of B does not
        // replace it, whichever state comes first.
        {"a strict guard after a start at zero",
         "clock x; process P() { state A, B; init A; trans A -> B { guard x > 0; }; } system P;",
         {{"bounds: x", "bounds: [0,\u221e):\nx: [0,\u221e)"},
          {"bounds{P.B}: x", "bounds: (0,\u221e):\nx: (0,\u221e)"}}},
        // x = 2 lies in none of the states of the condition.
        {"a point between two locations",
         "clock x, y; process P() { state A { x < 2 }, B, C { x <= 5 }; init A;\n"
         "  trans A -> B { guard x < 2; assign y = 0; }, B -> C { guard x > 2 && y < 5; }; } system P;",
         {{"bounds{P.A || P.C}: x", "bounds: [0,2),(2,5]:\nx: [0,2),(2,5]"},
          {"bounds{P.A || P.C}: x, y", "bounds: [0,2),(2,5]; [0,5]:\nx: [0,2),(2,5]\ny: [0,5]"}}},
        {"integer sets",
         "int n = 2; int[-3,3] m = -3; process Q() { state A, B, C, D; init A;\n"
         "  trans A -> B { assign n = 5, m = 3; }, B -> C { assign n = 7, m = -2; }, C -> D { assign n = 8; }; }\n"
         "system Q;",
         {{"bounds: n", "bounds: 2,5,[7,8]:\nn: 2,5,[7,8]"},
          {"bounds{Q.A || Q.B}: n", "bounds: 2,5:\nn: 2,5"},
          {"bounds{Q.C || Q.D}: n", "bounds: [7,8]:\nn: [7,8]"},
          {"bounds{Q.B}: n", "bounds: 5:\nn: 5"},
          {"bounds: m, n", "bounds: [-3,-2],3; 2,5,[7,8]:\nm: [-3,-2],3\nn: 2,5,[7,8]"},
          {"bounds{Q.A}: m", "bounds: -3:\nm: -3"}}},
    };
    // The order in which states are stored must not change a set.
    expectBoundResults(cases, {{"-o", "0"}, {"-o", "1"}, {"-o", "2"}});
}

}  // namespace
