// MITL probabilities through the real verifier on models whose answers are
// solved by hand: for the fixed seed the printed interval contains the exact
// probability; for any seed it is at most ε wide on each side and holds the
// success ratio of its run counts.
#include "data_queries.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

struct MitlEstimate
{
    uint64_t successes;
    uint64_t runs;
    double lower;
    double upper;
};

std::string verify(const std::string& model, const std::string& queries, const std::string& seed, int& status)
{
    const auto run = e2e::verifyTestData("mitl", model, queries, {"-r", seed});
    status = run.status;
    EXPECT_EQ(run.err, "");
    return run.out;
}

std::vector<MitlEstimate> mitlEstimates(const std::string& report)
{
    std::vector<MitlEstimate> found;
    const std::regex pattern{R"(\((\d+)/(\d+) runs\) Pr\(MITL\) in \[([0-9.e-]+),([0-9.e-]+)\] \(95% CI\)\.)"};
    for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern); it != std::sregex_iterator(); ++it) {
        found.push_back({std::stoull((*it)[1]), std::stoull((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    }
    return found;
}

TEST(Mitl, ProbabilitiesContainTheExactValue)
{
    struct Case
    {
        const char* model;
        const char* query;
        double exact;
    };
    // The delay of smc_uniform is uniform on [0, 4]: its run is in a up to the delay and in b from then on.
    const Case cases[] = {
        {"smc_uniform.xta", "Pr (<>[0,2] P.b)", 0.5},
        {"smc_uniform.xta", "Pr (P.a U[0,1] P.b)", 0.25},
        {"smc_uniform.xta", "Pr (P.a U[1,3] P.b)", 0.5},
        {"smc_uniform.xta", "Pr ([][0,3] P.a)", 0.25},
        // Released by b before the window, or a held throughout it.
        {"smc_uniform.xta", "Pr (P.b R[1,3] P.a)", 0.5},
        {"smc_uniform.xta", "Pr ((<>[0,2] P.b) && ([][0,1] P.a))", 0.25},
        {"smc_uniform.xta", "Pr ((<>[0,1] P.b) || ([][0,3] P.a))", 0.5},
        {"smc_branch.xta", "Pr (<>[0,1] P.c)", 0.75},
        {"smc_race.xta", "Pr (<>[0,100] (P.b && Q.a))", 0.25},
        {"mitl_spawn.xta", "Pr (true U[1,1] exists (d : D) ((<>[0,1] d.v == 1)))", 0.75},
        // At time 1 the state before the spawn has no instance yet, so the universal quantifier holds there.
        {"mitl_spawn.xta", "Pr (true U[1,1] forall (d : D) ((<>[0,1] d.v == 1)))", 1.0},
        {"mitl_spawn.xta", "Pr (true U[1,1] (Main.b && forall (d : D) ((<>[0,1] d.v == 1))))", 0.25},
        // Negations: until against release, conjunction against disjunction, exists against forall.
        {"smc_uniform.xta", "Pr (!(P.a U[1,3] P.b))", 0.5},
        {"smc_uniform.xta", "Pr (!(P.b R[1,3] P.a))", 0.5},
        {"smc_uniform.xta", "Pr (!((<>[0,2] P.b) && ([][0,1] P.a)))", 0.75},
        {"smc_uniform.xta", "Pr (!(!(<>[0,2] P.b)))", 0.5},
        {"smc_uniform.xta", "Pr (P.a && !(<>[0,1] P.b))", 0.75},
        {"mitl_spawn.xta", "Pr (true U[1,1] !(forall (d : D) ((<>[0,1] d.v == 1))))", 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string{c.model} + ": " + c.query);
        for (const char* seed : {"7", "31"}) {
            int status = -1;
            const std::string out = verify(c.model, std::string{c.query} + "\n", seed, status);
            EXPECT_EQ(status, 0);
            EXPECT_NE(out.find(" -- Formula is satisfied."), std::string::npos) << out;
            const std::vector<MitlEstimate> found = mitlEstimates(out);
            ASSERT_EQ(found.size(), 1u) << out;
            const MitlEstimate& e = found[0];
            const double ratio = static_cast<double>(e.successes) / static_cast<double>(e.runs);
            EXPECT_LE(e.lower, ratio);
            EXPECT_GE(e.upper, ratio);
            EXPECT_LE(ratio - e.lower, 0.05 + 1e-6);
            EXPECT_LE(e.upper - ratio, 0.05 + 1e-6);
            if (std::string{seed} == "7") {
                EXPECT_LE(e.lower, c.exact);
                EXPECT_GE(e.upper, c.exact);
            }
        }
    }
}

// An atom must be a condition, as the goal of a probability is: a bare clock
// is refused with the same error at its query.
TEST(Mitl, AnAtomThatIsNoConditionIsRefusedAsAGoalIs)
{
    const auto atom = e2e::verifyTestData("mitl", "smc_uniform.xta", "Pr ([][0,5] x)\n");
    const auto goal = e2e::verifyTestData("mitl", "smc_uniform.xta", "Pr[<=5](<> x)\n");
    EXPECT_EQ(atom.status, 1);
    EXPECT_EQ(goal.status, 1);
    const std::regex refused{R"(::1(:\d+)?: \[error\] Boolean expected\.\n)"};
    EXPECT_TRUE(std::regex_search(atom.err, refused)) << atom.err;
    EXPECT_TRUE(std::regex_search(goal.err, refused)) << goal.err;
}

TEST(Mitl, AUniversalQuantifierOverNoInstanceHoldsOnEveryRun)
{
    int status = -1;
    const std::string out = verify("mitl_spawn.xta", "Pr (forall (d : D) ((<>[0,1] d.v == 1)))\n"
                                   "Pr (exists (d : D) ((<>[0,1] d.v == 1)))\n", "3", status);
    EXPECT_EQ(status, 0);
    const std::vector<MitlEstimate> found = mitlEstimates(out);
    ASSERT_EQ(found.size(), 2u) << out;
    EXPECT_EQ(found[0].successes, found[0].runs);
    EXPECT_EQ(found[0].upper, 1.0);
    EXPECT_EQ(found[1].successes, 0u);
    EXPECT_EQ(found[1].lower, 0.0);
}

}  // namespace
