// The deadlock test through the real verifier, with the shortcut that spares
// the successor computation and without it (ZORVEL_FULL_DEADLOCK_CHECK): on
// small models whose deadlocks are worked out by hand, both give the same
// verdicts, the same traces (printed from the deadlocked zones) and the same
// errors, under several search orders and trace kinds, and without a trace.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using e2e::runProgramWithin;
using e2e::ScratchFolder;
using e2e::verdicts;

constexpr double patience = 120;  // seconds before a run counts as hanging

struct DeadlockModel
{
    const char* name;
    const char* text;
    const char* letters;     ///< E<> deadlock, then A[] not deadlock
    const char* lastState;   ///< a piece of the shortest trace's end, or ""
    const char* error;       ///< a piece of the error report, or ""
};

const std::vector<DeadlockModel> models{
    // Fischer's protocol: every state has a way on, which the shortcut sees
    // for each one (a reset into req, the wait for x > K, leaving cs).
    {"fischer",
     "const int K = 2;\n"
     "int id;\n"
     "process P(const int[1,3] pid) {\n"
     "  clock x;\n"
     "  state A, req { x <= K }, wait, cs;\n"
     "  init A;\n"
     "  trans A -> req { guard id == 0; assign x = 0; },\n"
     "        req -> wait { guard x <= K; assign x = 0, id = pid; },\n"
     "        wait -> req { guard id == 0; assign x = 0; },\n"
     "        wait -> cs { guard x > K && id == pid; },\n"
     "        cs -> A { assign id = 0; };\n"
     "}\n"
     "system P;\n",
     "NS", "", ""},
    // y is never reset on the way to b, whose invariant y <= 4 the zone of
    // a (x = y <= 10) meets only up to 4: deadlocked where x = y > 4.
    {"target invariant on a clock kept",
     "clock x, y;\n"
     "process P() {\n"
     "  state a { y <= 10 }, b { y <= 4 };\n"
     "  init a;\n"
     "  trans a -> b { guard x >= 1; assign x = 0; },\n"
     "        b -> a { assign x = 0, y = 0; };\n"
     "}\n"
     "system P;\n",
     "SN", "x>4 and y>4 and x<=10 and x-y<=0 and y<=10 and y-x<=0", ""},
    // The reset lands outside b's invariant: a is deadlocked from the start.
    {"reset outside the target invariant",
     "clock x;\n"
     "process P() {\n"
     "  state a, b { x <= 5 };\n"
     "  init a;\n"
     "  trans a -> b { assign x = 7; };\n"
     "}\n"
     "system P;\n",
     "SN", "( P.a )", ""},
    // c is committed: entered with 1 <= x <= 5, it cannot wait for x >= 3.
    {"committed source",
     "clock x;\n"
     "process P() {\n"
     "  state a { x <= 5 }, c, d;\n"
     "  commit c;\n"
     "  init a;\n"
     "  trans a -> c { guard x >= 1; },\n"
     "        c -> d { guard x >= 3; },\n"
     "        d -> a { assign x = 0; };\n"
     "}\n"
     "system P;\n",
     "SN", "x>=1 and x<3", ""},
    // a waits for x >= 3 without a bound; b (x <= 5) never sees x >= 7.
    {"waiting for a guard",
     "clock x;\n"
     "process P() {\n"
     "  state a, b { x <= 5 }, c;\n"
     "  init a;\n"
     "  trans a -> b { guard x >= 3; assign x = 0; },\n"
     "        b -> c { guard x >= 7; },\n"
     "        c -> a { assign x = 0; };\n"
     "}\n"
     "system P;\n",
     "SN", "( P.b )\n\nx<=5", ""},
    {"waiting for a guard within the invariant",
     "clock x;\n"
     "process P() {\n"
     "  state a, b { x <= 5 }, c;\n"
     "  init a;\n"
     "  trans a -> b { guard x >= 3; assign x = 0; },\n"
     "        b -> c { guard x >= 4; },\n"
     "        c -> a { assign x = 0; };\n"
     "}\n"
     "system P;\n",
     "NS", "", ""},
    // x is stopped at a: x >= 1 never holds there (an over-approximating
    // search, hence the maybe letters), unless y >= 2 leads on.
    {"stopped clock",
     "clock x, y;\n"
     "process P() {\n"
     "  state a { x' == 0 && y <= 3 }, b;\n"
     "  init a;\n"
     "  trans a -> b { guard x >= 1; },\n"
     "        b -> a { assign x = 0, y = 0; };\n"
     "}\n"
     "system P;\n",
     "sn", "( P.a )", ""},
    {"stopped clock with a way on",
     "clock x, y;\n"
     "process P() {\n"
     "  state a { x' == 0 && y <= 3 }, b;\n"
     "  init a;\n"
     "  trans a -> b { guard x >= 1; },\n"
     "        a -> b { guard y >= 2; assign x = 0; },\n"
     "        b -> a { assign x = 0, y = 0; };\n"
     "}\n"
     "system P;\n",
     "NS", "", ""},
    // The receiver resets y on the broadcast; S.b and R.s have no way on.
    {"broadcast",
     "broadcast chan go;\n"
     "int[0,2] k = 0;\n"
     "clock x, y;\n"
     "process S() { state a, b; init a; trans a -> b { guard x >= 2; sync go!; assign k = 1; }; }\n"
     "process R() { state r, s { y <= 3 }; init r; trans r -> s { guard k == 0; sync go?; assign y = 0; }; }\n"
     "system S, R;\n",
     "SN", "( S.b R.s )\nk=1\nx>=2 and y<=3 and y-x<=-2", ""},
    // The urgent synchronisation keeps x at 0, so the guarded edge never
    // comes in; the deadlock is after the synchronisation.
    {"urgent channel",
     "urgent chan u;\n"
     "clock x;\n"
     "process P() { state a, b; init a; trans a -> b { sync u!; }, a -> b { guard x >= 2; }; }\n"
     "process Q() { state q, r; init q; trans q -> r { sync u?; }; }\n"
     "system P, Q;\n",
     "SN", "( P.b Q.r )", ""},
    // One edge leads on; the other's store is out of range, which the
    // deadlock test meets as the search does.
    {"a failing store beside a way on",
     "int[0,3] id = 0;\n"
     "process P() { state a, b, c; init a; trans a -> b { }, a -> c { assign id = 5; }; }\n"
     "system P;\n",
     "AA", "", "Assignment of value '5' to variable 'id' is out of range."},
    // On the second visit of y (i = 3), y -> z leads on before the guard of
    // y -> w reads out of its array: the test must not end at the first
    // transition that leads on, and x's deadlock comes after the error.
    {"an index out of range after a way on",
     "int[0,3] i = 0;\n"
     "int arr[2];\n"
     "clock t;\n"
     "process P() {\n"
     "  state s, y, x, z, w;\n"
     "  init s;\n"
     "  trans s -> y { guard i == 0 || i == 3; }, s -> x { guard i == 3; },\n"
     "        y -> z { guard t >= 0; }, y -> w { guard arr[i] == 0; },\n"
     "        z -> s { assign i = 3; }, w -> w { };\n"
     "}\n"
     "system P;\n",
     "AA", "", "Index value 3 is out of range. Array range = 0..1."},
    {"a channel index out of range after a way on",
     "int[0,3] i = 0;\n"
     "chan go[2];\n"
     "clock t;\n"
     "process P() {\n"
     "  state s, y, x, z, w;\n"
     "  init s;\n"
     "  trans s -> y { guard i == 0 || i == 3; }, s -> x { guard i == 3; },\n"
     "        y -> z { guard t >= 0; }, y -> w { sync go[i]!; },\n"
     "        z -> s { assign i = 3; }, w -> w { };\n"
     "}\n"
     "process Q() { state q; init q; trans q -> q { sync go[0]?; }; }\n"
     "system P, Q;\n",
     "AA", "", "Index value 3 is out of range. Array range = 0..1."},
};

// Without a trace the updates are read as constant stores, which the
// shortcut needs on most of these models.
const std::vector<std::vector<std::string>> optionSets{
    {"-t1", "-y"}, {"-o1", "-t0", "-y"}, {"-S0", "-t2"}, {"-o0"}};

e2e::ProgramResult verify(const std::vector<std::string>& options, const std::string& model, const std::string& queries,
                          bool full)
{
    std::vector<std::string> args = {"-q", "-s"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(model);
    args.push_back(queries);
    if (full) {
        setenv("ZORVEL_FULL_DEADLOCK_CHECK", "1", 1);
    }
    auto run = runProgramWithin(patience, ZORVEL_VERIFIER, args);
    unsetenv("ZORVEL_FULL_DEADLOCK_CHECK");
    return run;
}

}  // namespace

TEST(DeadlockShortcut, GivesTheVerdictsTracesAndErrorsOfTheFullComputation)
{
    ScratchFolder folder{"deadlock-shortcut"};
    const std::string queries = folder.write("deadlock.q", "E<> deadlock\nA[] not deadlock\n");
    for (std::size_t m = 0; m < models.size(); ++m) {
        const DeadlockModel& model = models[m];
        const std::string file = folder.write("model" + std::to_string(m) + ".xta", model.text);
        for (std::size_t o = 0; o < optionSets.size(); ++o) {
            if (!e2e::tableCaseRuns(m, o, 2)) {
                continue;
            }
            const auto shortcut = verify(optionSets[o], file, queries, false);
            const auto full = verify(optionSets[o], file, queries, true);
            ASSERT_FALSE(shortcut.timedOut || full.timedOut) << model.name;
            const std::string label = std::string{model.name} + " with " + optionSets[o][0];
            EXPECT_EQ(verdicts(full.out), model.letters) << label << "\n" << full.out << full.err;
            EXPECT_EQ(shortcut.out, full.out) << label;
            EXPECT_EQ(shortcut.err, full.err) << label;
            EXPECT_EQ(shortcut.status, full.status) << label;
            if (o == 0) {
                EXPECT_NE(full.out.find(model.lastState), std::string::npos) << label << "\n" << full.out;
                EXPECT_NE(full.err.find(model.error), std::string::npos) << label << "\n" << full.err;
            }
        }
    }
}
