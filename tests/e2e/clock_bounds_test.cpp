// sup, inf and bounds over clocks through the real verifier, against values
// worked out by hand: clocks that grow without bound, clocks bounded only
// through other clocks or a counter, and strict bounds.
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

TEST(ClockBounds, SupInfAndBoundsOfClocksMatchTheirHandValues)
{
    struct Case
    {
        const char* name;
        std::string model;
        std::vector<std::pair<std::string, std::string>> queries;  ///< query, result text
    };
    const Case cases[] = {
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
    const std::string folder = testing::TempDir();
    for (const Case& c : cases) {
        const std::string model = folder + "bounds.xta";
        std::ofstream{model} << c.model << "\n";
        const std::string query = folder + "bounds.q";
        {
            std::ofstream out{query};
            for (const auto& [text, result] : c.queries)
                out << text << "\n";
        }
        // Lower and upper constants (the default here) and the largest
        // constant per location: zones past their invariants in the first
        // must not pass for states that wait for ever.
        for (const char* extrapolation : {"4", "3"}) {
            const auto run = runProgramWithin(60, ZORVEL_VERIFIER, {"-q", "-n", extrapolation, model, query});
            ASSERT_FALSE(run.timedOut) << c.name;
            ASSERT_EQ(run.status, 0) << c.name << "\n" << run.err;
            const std::vector<std::string> results = resultsOf(run.out);
            ASSERT_EQ(results.size(), c.queries.size()) << c.name << "\n" << run.out;
            for (std::size_t k = 0; k < results.size(); ++k)
                EXPECT_EQ(results[k], c.queries[k].second)
                    << c.name << ": " << c.queries[k].first << " with -n " << extrapolation;
        }
    }
}

}  // namespace
