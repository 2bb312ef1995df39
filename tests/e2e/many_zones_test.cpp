// Searches that keep many zones per discrete state (deadlock queries under
// location-based extrapolation, depth-first order, the critical region and
// the token ring) and one that keeps one zone per state (the train gate),
// run by the real verifier on the models of bench/models: the verdicts and
// the exact numbers of stored and explored states, which depend on which
// stored zones each new state removes and so on the order in which the
// store compares them.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string models = std::string{ZORVEL_SOURCE_DIR} + "/bench/models";

/// The number on the report line that starts with `label`, or -1.
long countAfter(const std::string& report, const std::string& label)
{
    const auto at = report.find(label);
    if (at == std::string::npos) {
        return -1;
    }
    return std::stol(report.substr(at + label.size()));
}

/// The verifier's arguments: the leading ones, the options, the model and the query file.
std::vector<std::string> verifierArgs(std::vector<std::string> args, const std::vector<std::string>& options,
                                      const std::string& model, const std::string& queries)
{
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(model);
    args.push_back(queries);
    return args;
}

/// The head followed by the options, for the trace of a case.
std::string shownWith(std::string head, const std::vector<std::string>& options)
{
    for (const std::string& option : options) {
        head += " " + option;
    }
    return head;
}

/// Verifier options and the verdict letters they give.
struct OptionCase
{
    std::vector<std::string> options;
    std::string verdicts;
};

/// Runs the query file on the model once per option set.
void expectVerdicts(const std::string& model, const std::string& queries, const std::vector<OptionCase>& cases)
{
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(shownWith("default", c.options));
        const auto run = e2e::runProgramWithin(60, ZORVEL_VERIFIER, verifierArgs({"-q", "-s"}, c.options, model, queries));
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(e2e::verdicts(run.out), c.verdicts) << run.out;
    }
}

TEST(ManyZonesPerState, VerdictsAndStateCounts)
{
    struct Case
    {
        std::string model;
        std::string queries;
        std::vector<std::string> options;
        std::string verdict;
        long stored;
        long explored;
    };
    const std::vector<Case> cases{
        // Fischer never deadlocks; its deadlock query with location-based
        // extrapolation searches many zones per discrete state. Six
        // processes store more than 8192 zones, past which the order of the
        // zones of every state turns round at each doubling.
        {"fischer_5.xml", "deadlock.q", {"-n", "3"}, "S", 3631, 5931},
        {"fischer_5.xml", "deadlock.q", {"-n", "3", "-o", "1"}, "S", 3631, 3739},
        {"fischer_6.xml", "deadlock.q", {"-n", "3"}, "S", 26799, 48549},
        {"fischer_6.xml", "deadlock.q", {"-n", "3", "-o", "1"}, "S", 26799, 27617},
        // By default the deadlock query explores with lower and upper
        // constants first, which find no deadlock here: the states of the
        // safety search, as the peer checker counts them.
        {"fischer_5.xml", "deadlock.q", {}, "S", 727, 977},
        {"fischer_6.xml", "deadlock.q", {}, "S", 2378, 3458},
        // Forced lower/upper extrapolation over-approximates, so the
        // deadlock the first state seems to hold is only a maybe.
        {"fischer_6.xml", "deadlock.q", {"-n", "4"}, "n", 7, 1},
        // A station of CSMA/CD in Start past the slot time cannot take the
        // collision signal while the bus is committed. The deadlock found
        // with lower and upper constants stands when its trace is replayed
        // exactly, so the report shows the counts of that search, with or
        // without a trace; the location-based search alone wanders through
        // a thousand zones before it meets one.
        {"csmacd_6.xml", "deadlock.q", {"-o", "1"}, "N", 40, 11},
        {"csmacd_6.xml", "deadlock.q", {"-o", "1", "-t", "0"}, "N", 40, 11},
        {"csmacd_6.xml", "deadlock.q", {"-n", "3", "-o", "1"}, "N", 1077, 2288},
        {"critical_region_3.xta", "critical_region_3.q", {}, "N", 3015, 3860},
        {"critical_region_3.xta", "critical_region_3.q", {"-o", "1"}, "N", 3015, 5953},
        {"fddi_6.xta", "fddi_6.q", {}, "S", 197, 691},
        {"train_gate_3.xta", "train_gate_3.q", {}, "N", 567, 837},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shownWith(c.model + " " + c.queries, c.options));
        const auto run = e2e::runProgramWithin(
            300, ZORVEL_VERIFIER, verifierArgs({"-s", "-u"}, c.options, models + "/" + c.model, models + "/" + c.queries));
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(e2e::verdicts(run.out), c.verdict) << run.out;
        EXPECT_EQ(countAfter(run.out, " -- Size : "), c.stored) << run.out;
        EXPECT_EQ(countAfter(run.out, " -- States explored : "), c.explored) << run.out;
    }
}

// Lower/upper extrapolation drops the bound x <= 5 of B's invariant, because
// no guard compares x with more than 2 there: the extrapolated zone holds
// valuations above 5, from which B's edge would take x back to A only within
// the invariant, so they look deadlocked. Forced on a deadlock query it
// over-approximates, and a deadlock found so is only a maybe; the
// location-based extrapolation, which the deadlock query takes by default,
// keeps the bound.
TEST(ManyZonesPerState, ForcedLowerUpperExtrapolationMakesAFoundDeadlockAMaybe)
{
    e2e::ScratchFolder folder{"lu-deadlock"};
    const std::string model = folder.write("wait.xta", "process P() {\n"
                                                       "  clock x;\n"
                                                       "  state A, B { x <= 5 };\n"
                                                       "  init A;\n"
                                                       "  trans A -> B { assign x = 0; }, B -> A { guard x >= 2; };\n"
                                                       "}\n"
                                                       "system P;\n");
    const std::string queries = folder.write("deadlock.q", "A[] not deadlock\n");
    expectVerdicts(model, queries, {{{}, "S"}, {{"-n", "3"}, "S"}, {{"-n", "2"}, "S"}, {{"-n", "4"}, "n"}});
}

// P reaches B only with x >= 9, so B's edge (x >= 8) is always open and
// nothing deadlocks. No upper bound on x in B lets lower/upper extrapolation
// drop x's lower bound there: the zone then holds x = 0 at y = 10, where the
// invariant stops time and the guard is closed. The deadlock found that way
// is searched for again with exact constants, which find none; forced, the
// extrapolation makes it a maybe.
TEST(ManyZonesPerState, ADeadlockOnlyTheExtrapolationAddsIsSearchedForAgain)
{
    e2e::ScratchFolder folder{"lu-recheck"};
    const std::string model = folder.write("late.xta", "clock x, y;\n"
                                                       "process P() {\n"
                                                       "  state A, B { y <= 10 }, C;\n"
                                                       "  init A;\n"
                                                       "  trans A -> B { guard x >= 9; assign y = 0; },\n"
                                                       "        B -> C { guard x >= 8; },\n"
                                                       "        C -> A { assign x = 0; };\n"
                                                       "}\n"
                                                       "system P;\n");
    const std::string queries = folder.write("deadlock.q", "A[] not deadlock\nE<> deadlock\n");
    expectVerdicts(model, queries,
                   {{{}, "SN"}, {{"-o", "1"}, "SN"}, {{"-t", "1"}, "SN"}, {{"-n", "3"}, "SN"}, {{"-n", "4"}, "ns"}});
}

}  // namespace
