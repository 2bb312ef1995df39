// What the zones can hold, through the real verifier: clock constants up to
// the limit give exact verdicts under every option, larger ones are refused
// where they are written, clocks assigned values the zones cannot hold stop
// the query at the assignment, and models or option sets the checker cannot
// handle say why.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::examples;
using e2e::runProgramWithin;
using e2e::ScratchFolder;
using e2e::verdicts;

constexpr double patience = 120;  // seconds before a run counts as hanging

// Two clocks: with the reference and the time clock four zone clocks, so
// paths of three bounds stay in range with constants up to 89478485.
std::string limitModel(const std::string& constant)
{
    return "clock x, y;\n"
           "process P() { state a { x <= " + constant + " }, b; init a;\n"
           "  trans a -> b { guard x == " + constant + "; assign x = 0; }, b -> a { assign x = 0; }; }\n"
           "system P;\n";
}

TEST(VerifierZoneLimits, ConstantsUpToTheLimitGiveExactVerdictsUnderEveryOption)
{
    ScratchFolder folder{"limits"};
    const std::string model = folder.write("limit.xta", limitModel("89478485"));
    // b is first reached at time 89478485 with y there, and time goes on in b.
    // y - x only grows by the wait in a, at most the limit each round.
    const std::string plain = folder.write("plain.q",
                                           "E<> P.b && y == 89478485\n"
                                           "E<> P.b && y < 89478485\n"
                                           "E<> P.b && y > 89478485\n"
                                           "A[] P.a imply x <= 89478485\n");
    const std::string diagonal = folder.write("diagonal.q",
                                              "A[] P.b imply y - x >= 89478485\n"
                                              "E<> P.b && y - x == 89478485\n");
    struct Case
    {
        std::vector<std::string> options;
        std::string queries;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{}, plain, "SNSS"},
        {{"-n", "1"}, plain, "SNSS"},
        {{"-n", "2"}, plain, "SNSS"},
        {{"-n", "3"}, plain, "SNSS"},
        {{"-n", "4"}, plain, "SNSS"},
        {{"-C"}, plain, "SNSS"},
        {{"-o", "1"}, plain, "SNSS"},
        {{"-A", "-t", "0"}, plain, "SNSS"},
        {{}, diagonal, "SS"},
        {{"-n", "2"}, diagonal, "SS"},
        {{"-C", "-o", "1"}, diagonal, "SS"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-q", "-s"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(model);
        args.push_back(c.queries);
        std::string shown = c.queries;
        for (const std::string& option : c.options)
            shown += " " + option;
        SCOPED_TRACE(shown);
        const auto run = runProgramWithin(patience, ZORVEL_VERIFIER, args);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(verdicts(run.out), c.expected) << run.out;
    }
}

TEST(VerifierZoneLimits, LargerConstantsAreRefusedWhereTheyAreWritten)
{
    ScratchFolder folder{"limits"};
    const std::string limit = "the largest constant the zones can hold is 89478485.\n";
    const std::string fine = folder.write("fine.xta", limitModel("89478485"));
    struct Case
    {
        std::string name;
        std::string model;
        std::string query;
        std::string err;  // after the file name
        bool inQueries = false;  ///< the error lies in the query file, else in the model
    };
    const std::vector<Case> cases{
        {"model", folder.write("big.xta", limitModel("536870912")), "E<> P.b && y >= 536870912\n",
         "::2: [error] Out of range clock constraint: " + limit},
        {"one above the limit", folder.write("above.xta", limitModel("89478486")), "E<> P.b\n",
         "::2: [error] Out of range clock constraint: " + limit},
        {"query", fine, "E<> P.b\nE<> P.b && y >= 536870912\n",
         "::2:12: [error] Out of range clock constraint: " + limit, true},
        {"query difference", fine, "A[] y - x <= 1073741822\n",
         "::1:5: [error] Out of range clock constraint: " + limit, true},
        {"clock initialiser", folder.write("initial.xta", "clock x = 1073741822;\nprocess P() { state a; init a; }\n"
                                                          "system P;\n"),
         "E<> P.a\n", "::1: [error] Initial value out of range: the largest constant the zones can hold is "
                      "134217727.\n"},
        {"clocks", folder.write("clocks.xta", "clock c[10000000];\nprocess P() { state a; init a; }\nsystem P;\n"),
         "E<> P.a\n", "::1: [error] Cannot handle systems with more than 32765 clocks.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string queries = folder.write("queries.q", c.query);
        const auto run = runProgramWithin(patience, ZORVEL_VERIFIER, {"-q", "-s", c.model, queries});
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 1);
        // Query errors name the query file, with the line and the column.
        EXPECT_NE(run.err.find((c.inQueries ? queries : c.model) + c.err), std::string::npos) << run.err;
        EXPECT_EQ(verdicts(run.out).find_first_of("SNsn", c.name == "query" ? 1 : 0), std::string::npos)
            << "a verdict computed with the constant: " << run.out;
    }
}

TEST(VerifierZoneLimits, AClockAssignedWhatNoZoneHoldsStopsTheQueryAtTheAssignment)
{
    ScratchFolder folder{"limits"};
    struct Case
    {
        std::string value;
        std::string shown;  // the value in the message
    };
    const std::vector<Case> cases{
        {"k", "2147483647"},
        {"-k", "-2147483647"},
        {"k - 2147483647 - 1", "-1"},
        {"134217728", "134217728"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // One clock: three zone clocks, paths of two bounds.
        const std::string model =
            folder.write("assign.xta", "clock x;\nint[-2147483648,2147483647] k = 2147483647;\n"
                                       "process P() { state a, b; init a; trans a -> b { assign x = " +
                                           c.value + "; }; }\nsystem P;\n");
        const std::string queries = folder.write("assign.q", "E<> P.b && x == 0\ninf{P.b}: x\n");
        const auto run = runProgramWithin(patience, ZORVEL_VERIFIER, {"-q", "-s", model, queries});
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(verdicts(run.out), "AA") << run.out;
        const std::string line = model + "::3: [error] Assignment of value '" + c.shown +
                                 "' to variable 'x' is out of range (clocks take values from 0 to 134217727).\n";
        EXPECT_EQ(run.err, line + line);
    }
    // The largest value the zones hold is assigned exactly.
    const std::string model = folder.write("largest.xta", "clock x;\nprocess P() { state a, b; init a;\n"
                                                          "  trans a -> b { assign x = 134217727; }; }\nsystem P;\n");
    const std::string queries = folder.write("largest.q", "E<> P.b && x == 134217727\nE<> P.b && x < 134217727\n");
    const auto run = runProgramWithin(patience, ZORVEL_VERIFIER, {"-q", "-s", model, queries});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(verdicts(run.out), "SN") << run.out;
}

TEST(VerifierZoneLimits, RefusedModelsAndOptionsSayWhyAndWhere)
{
    ScratchFolder folder{"limits"};
    const std::string urgent = folder.write("urgent.xta", "clock x;\nurgent chan u;\n"
                                                          "process P() { state a, b; init a;\n"
                                                          "  trans a -> b { guard x > 1; sync u!; }; }\n"
                                                          "process Q() { state a; init a;\n"
                                                          "  trans a -> a { sync u?; }; }\n"
                                                          "system P, Q;\n");
    const std::string reach = folder.write("reach.q", "E<> P.b\n");
    const std::string deadlock = folder.write("deadlock.q", "A[] not deadlock\n");
    struct Case
    {
        std::string name;
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases{
        {"clock guard on an urgent edge", {urgent, reach},
         urgent + "::4: [error] Clock guards are not allowed on urgent edges.\n"},
        // Fischer has no clock differences and resets clocks to zero only:
        // what over-approximates is the lower/upper extrapolation of a
        // deadlock query, which bit-state hashing cannot be combined with.
        {"hashing with lower/upper bounds",
         {"-Z", "-n", "4", examples + "/fischer.xta", deadlock},
         "Cannot use under-approximation with lower/upper extrapolation, which over-approximates this query.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"-q", "-s"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = runProgramWithin(patience, ZORVEL_VERIFIER, args);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(verdicts(run.out).find_first_of("SNsn"), std::string::npos) << run.out;
    }
}

}  // namespace
