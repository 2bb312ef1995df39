// Guards built of integer comparisons and clock tests, and updates that store
// constants, through the real verifier: answers worked out by hand, under both
// search orders and with and without the space reduction.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using e2e::runProgramWithin;
using e2e::ScratchFolder;
using e2e::verdicts;

constexpr double patience = 120;  // seconds before a run counts as hanging

// Runs the queries under each option set and expects the same verdicts.
void expectVerdictsUnder(const std::vector<std::vector<std::string>>& optionSets, const std::string& file,
                         const std::string& queries, const std::string& expected)
{
    for (const auto& options : optionSets) {
        std::vector<std::string> args = {"-q", "-s"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file);
        args.push_back(queries);
        const auto run = runProgramWithin(patience, ZORVEL_VERIFIER, args);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(verdicts(run.out), expected) << run.out;
    }
}

// P reaches d only with x > 3 and y <= 1 there, which it can: c is entered at
// some x >= 2 with y reset. Q enters b at u = 2 exactly with v reset, so
// u = 2 + v <= 3 while v <= 1 and Q never reaches c. At P.c, x - y is the
// value of x on entering c, at least 2.
const char* const model = "int[0,3] id = 0;\n"
                          "clock x, y;\n"
                          "process P() {\n"
                          "  state a, b, c, d;\n"
                          "  init a;\n"
                          "  trans a -> b { guard id == 0; assign x = 0, id = 1; },\n"
                          "        b -> c { guard x >= 2 && id == 1 && y < 10; assign id = 2, y = 0; },\n"
                          "        c -> d { guard id <= 2 && x > 3 && y <= 1; };\n"
                          "}\n"
                          "process Q() {\n"
                          "  clock u, v;\n"
                          "  state a, b, c;\n"
                          "  init a;\n"
                          "  trans a -> b { guard u >= 2 && u <= 2 && id < 3; assign v = 0; },\n"
                          "        b -> c { guard u > 3 && v <= 1; };\n"
                          "}\n"
                          "process R() {\n"
                          "  state a, b;\n"
                          "  init a;\n"
                          "  trans a -> b { guard id == 2; assign id = 5; };\n"
                          "}\n";

}  // namespace

TEST(GuardForms, ConjunctionsOfIntegerAndClockTestsDecideAsWritten)
{
    ScratchFolder folder{"guards"};
    const std::string file = folder.write("guards.xta", std::string{model} + "system P, Q;\n");
    const std::string queries = folder.write("guards.q", "E<> P.d\nE<> Q.c\nE<> P.c && Q.b && x - y >= 2\n"
                                                         "E<> P.c && x - y < 2\nA[] not (P.d && x <= 3)\n");
    expectVerdictsUnder({{}, {"-b"}, {"-o", "1"}, {"-S", "0"}, {"-S", "2"}}, file, queries, "SNSNS");
}

TEST(GuardForms, AConstantStoreOutOfRangeFailsAtItsLine)
{
    ScratchFolder folder{"guards"};
    const std::string file = folder.write("store.xta", std::string{model} + "system P, R;\n");
    const std::string queries = folder.write("store.q", "E<> R.b\n");
    const auto run = runProgramWithin(patience, ZORVEL_VERIFIER, {"-q", "-s", file, queries});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(verdicts(run.out), "A") << run.out;
    EXPECT_EQ(run.err, file + "::20: [error] Assignment of value '5' to variable 'id' is out of range.\n");
}

TEST(GuardForms, IncrementsSeeTheStoresBeforeThemAndFailPastTheirRange)
{
    ScratchFolder folder{"guards"};
    // k counts to 3 with m = 2 k; then b has k = 0 and m = 5, and m++ takes
    // m to 6 and then past its range.
    const std::string counting = "int[0,3] k = 0;\n"
                                 "int[0,6] m = 0;\n"
                                 "process P() {\n"
                                 "  state a, b;\n"
                                 "  init a;\n"
                                 "  trans a -> a { guard k < 3; assign k++, m = m + 2; },\n"
                                 "        a -> b { guard k == 3; assign k = k - 3, m--, m = m + 1, m--; }";
    const std::string file = folder.write("count.xta", counting + ";\n}\nsystem P;\n");
    const std::string queries = folder.write("count.q", "E<> P.b && k == 0 && m == 5\nE<> m == 1\nE<> P.a && m == 6\n");
    const auto run = runProgramWithin(patience, ZORVEL_VERIFIER, {"-q", "-s", file, queries});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(verdicts(run.out), "SNS") << run.out;

    const std::string failing = folder.write("fail.xta", counting + ",\n        b -> b { assign m++; };\n}\nsystem P;\n");
    const std::string query = folder.write("fail.q", "E<> m == 1\n");
    const auto failed = runProgramWithin(patience, ZORVEL_VERIFIER, {"-q", "-s", failing, query});
    ASSERT_FALSE(failed.timedOut);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(verdicts(failed.out), "A") << failed.out;
    EXPECT_EQ(failed.err, failing + "::8: [error] Assignment of value '7' to variable 'm' is out of range.\n");
}

TEST(GuardForms, ArrayElementsPickedByAVariableDecideAndFailAsWritten)
{
    ScratchFolder folder{"guards"};
    // k follows a from 0 to 3 in three steps, n counting them; the test of
    // k < 3 keeps a[k] from reading past the end, and without it the guard
    // reads a[3].
    const std::string chain = "int[0,3] a[3] = {1, 2, 3};\n"
                              "int[0,3] k = 0;\n"
                              "int[0,9] n = 0;\n"
                              "process P() {\n"
                              "  state s, e;\n"
                              "  init s;\n"
                              "  trans s -> s { guard k < 3 && a[k] != 0 && n < 9; assign k = a[k], n = n + 1; },\n"
                              "        s -> e { guard !(k < 3) && n >= 2; };\n"
                              "}\n"
                              "system P;\n";
    const std::string file = folder.write("chain.xta", chain);
    const std::string queries =
        folder.write("chain.q", "E<> P.e && n == 3\nE<> n == 4\nA[] k <= 3 && n == k\nE<> P.e && k != 3\n");
    expectVerdictsUnder({{}, {"-o", "1"}, {"-S", "0"}}, file, queries, "SNSN");

    std::string unguarded = chain;
    unguarded.replace(unguarded.find("k < 3 && a[k]"), 9, "");
    const std::string failing = folder.write("past.xta", unguarded);
    const std::string query = folder.write("past.q", "E<> P.e\n");
    const auto failed = runProgramWithin(patience, ZORVEL_VERIFIER, {"-q", "-s", failing, query});
    ASSERT_FALSE(failed.timedOut);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(verdicts(failed.out), "A") << failed.out;
    EXPECT_EQ(failed.err, failing + "::7: [error] Index value 3 is out of range. Array range = 0..2.\n");
}
