// Leads-to searches through the real verifier, with the inner searches
// started from every premise state as the reachability search meets it
// (ZORVEL_NESTED_LEADS_TO), all of them started from the stored states at
// the end with successors widened to the stored zones that cover them
// (ZORVEL_DEFERRED_LEADS_TO), and as the verifier mixes the two by default.
// On random networks with invariants, guards, resets, integer guards and
// updates, binary and urgent synchronisation and urgent and committed
// locations, all three give the same verdicts, under several search orders,
// space optimisations and trace kinds, and every counterexample's trace is
// printed without error.
#include "random_networks.h"
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::ScratchFolder;

/// Two to four processes of two to four locations over one to three clocks
/// and v in [0, 3], with the channels c and d and the urgent channel u; six
/// leads-to queries between locations, some with clock or integer
/// constraints on either side.
e2e::RandomNetwork randomLeadsToNetwork(std::mt19937& random)
{
    e2e::Draw pick{random};
    auto chance = [&](int percent) { return pick.chance(percent); };
    const int clocks = pick(1, 3);
    const int processes = pick(2, 4);
    auto clock = [&] { return "x" + std::to_string(pick(0, clocks - 1)); };
    const char* comparisons[] = {"<", "<=", ">=", ">", "=="};
    auto constraint = [&] { return clock() + " " + comparisons[pick(0, 4)] + " " + std::to_string(pick(0, 4)); };
    auto value = [&] { return "v == " + std::to_string(pick(0, 3)); };
    std::vector<int> locationCounts;

    std::ostringstream model;
    model << "clock x0";
    for (int c = 1; c < clocks; ++c)
        model << ", x" << c;
    model << ";\nint[0,3] v;\nchan c, d;\nurgent chan u;\n";
    for (int p = 0; p < processes; ++p) {
        const int locations = pick(2, 4);
        locationCounts.push_back(locations);
        model << "process P" << p << "() { state ";
        std::vector<std::string> urgent;
        std::vector<std::string> committed;
        for (int l = 0; l < locations; ++l) {
            const std::string name = "l" + std::to_string(l);
            model << (l > 0 ? ", " : "") << name;
            if (chance(10))
                urgent.push_back(name);
            else if (chance(11))
                committed.push_back(name);
            else if (chance(45))
                model << " { " << clock() << " <= " << pick(1, 4) << " }";
        }
        model << "; " << e2e::urgentDeclaration(urgent);
        for (std::size_t k = 0; k < committed.size(); ++k)
            model << (k == 0 ? "commit " : ", ") << committed[k] << (k + 1 == committed.size() ? "; " : "");
        model << "init l0; trans ";
        const int edges = pick(2, 6);
        for (int e = 0; e < edges; ++e) {
            model << (e > 0 ? ", " : "") << "l" << pick(0, locations - 1) << " -> l" << pick(0, locations - 1)
                  << " { ";
            const char* syncs[] = {"c!", "c?", "d!", "d?", "u!", "u?"};
            const std::string sync = chance(25) ? syncs[pick(0, 5)] : "";
            const bool urgentSync = sync == "u!" || sync == "u?";
            if (chance(55))
                model << "guard " << (chance(80) && !urgentSync ? constraint() : value()) << "; ";
            if (!sync.empty())
                model << "sync " << sync << "; ";
            std::vector<std::string> updates;
            if (chance(50))
                updates.push_back(clock() + " = 0");
            if (chance(20))
                updates.push_back("v = " + std::to_string(pick(0, 3)));
            model << e2e::assignLabel(updates);
            model << "}";
        }
        model << "; }\n";
    }
    model << e2e::systemLine(processes);

    auto location = [&] {
        const int p = pick(0, processes - 1);
        return "P" + std::to_string(p) + ".l" + std::to_string(pick(0, locationCounts[p] - 1));
    };
    std::ostringstream queries;
    e2e::RandomNetwork network;
    for (int q = 0; q < 6; ++q) {
        std::string premise = location();
        if (chance(30))
            premise += " && " + constraint();
        else if (chance(15))
            premise += " && " + value();
        std::string goal = location();
        const int form = pick(1, 10);
        if (form <= 2)
            goal += " || " + constraint();
        else if (form == 3)
            goal += " || " + location();
        else if (form == 4)
            goal = value();
        queries << premise << " --> " << goal << "\n";
        ++network.queryCount;
    }
    network.model = model.str();
    network.queries = queries.str();
    return network;
}

/// The verdict letters with the inner searches started as the switch asks
/// (none: the verifier's default).
std::string verdictsStarting(const char* variable, const std::string& model, const std::string& queries,
                             const std::vector<std::string>& options)
{
    if (variable != nullptr)
        setenv(variable, "1", 1);
    const std::string letters = e2e::verdictsOf(model, queries, options);
    if (variable != nullptr)
        unsetenv(variable);
    return letters;
}

const std::vector<std::vector<std::string>> leadsToOptionSets{{},           {"-o", "1"},        {"-t", "0"},
                                                       {"-S", "0"},  {"-S", "2", "-o", "1"}, {"-o", "1", "-t", "1"},
                                                       {"-o", "0", "-t", "2"}, {"-n", "3"}};

class RandomLeadsToNetworks : public ::testing::TestWithParam<int>
{};

TEST_P(RandomLeadsToNetworks, GetTheSameVerdictsWhenTheInnerSearchesStartAtOnceOrAtTheEnd)
{
    const int networksPerShard = e2e::randomCases(40, 6);
    std::mt19937 random{static_cast<unsigned>(9100 + GetParam())};
    ScratchFolder scratch{"leadsto-starts"};
    int satisfied = 0;
    int unsatisfied = 0;
    for (int n = 0; n < networksPerShard; ++n) {
        const e2e::RandomNetwork network = randomLeadsToNetwork(random);
        const std::string model = scratch.write("model.xta", network.model);
        const std::string query = scratch.write("model.q", network.queries);
        const std::vector<std::string>& options = leadsToOptionSets[(n + GetParam()) % leadsToOptionSets.size()];
        SCOPED_TRACE(network.model + network.queries + "options " + std::to_string((n + GetParam()) % leadsToOptionSets.size()));
        const std::string nested = verdictsStarting("ZORVEL_NESTED_LEADS_TO", model, query, options);
        ASSERT_EQ(nested.size(), network.queryCount) << nested;
        EXPECT_EQ(verdictsStarting("ZORVEL_DEFERRED_LEADS_TO", model, query, options), nested) << "at the end";
        EXPECT_EQ(verdictsStarting(nullptr, model, query, options), nested) << "by default";
        for (const char letter : nested)
            (letter == 'S' ? satisfied : unsatisfied) += 1;
    }
    // Both verdicts come up often enough to mean something: once per network
    // on average.
    EXPECT_GE(satisfied, networksPerShard);
    EXPECT_GE(unsatisfied, networksPerShard);
}

// Five shards of 40 networks (6 under the sanitizers), so that the test
// runner spreads them.
INSTANTIATE_TEST_SUITE_P(Shards, RandomLeadsToNetworks, ::testing::Range(0, 5));

// The loop of the counterexample to the second query, searched at the end
// depth first, closes above a widened state: its trace runs from the
// reachability search's trace of that state.
TEST(LeadsToStarts, ALoopAboveAWidenedStatePrintsItsTrace)
{
    ScratchFolder scratch{"leadsto-widened"};
    const std::string model = scratch.write(
        "model.xta",
        "clock x0, x1;\n"
        "int[0,3] v;\n"
        "chan c, d;\n"
        "urgent chan u;\n"
        "process P0() { state l0 { x0 <= 3 }, l1; init l0; trans l1 -> l0 { guard x0 == 4; }, l1 -> l0 { },\n"
        "  l1 -> l1 { guard x1 <= 2; assign v = 1; }, l0 -> l1 { assign x1 = 0; }, l0 -> l1 { }; }\n"
        "process P1() { state l0, l1 { x1 <= 1 }, l2, l3; urgent l3; init l0; trans l1 -> l3 { guard x0 < 0; "
        "assign x0 = 0; },\n"
        "  l2 -> l2 { guard x0 >= 2; }, l2 -> l2 { guard x1 >= 1; sync c?; assign x1 = 0; },\n"
        "  l1 -> l0 { guard x0 == 0; assign x1 = 0, v = 0; }, l0 -> l1 { assign x0 = 0; }; }\n"
        "process P2() { state l0 { x0 <= 1 }, l1, l2, l3; urgent l3; init l0; trans l0 -> l2 { sync d!; assign v = "
        "0; },\n"
        "  l1 -> l2 { sync u!; assign v = 1; }; }\n"
        "system P0, P1, P2;\n");
    const std::string queries = scratch.write("model.q", "P0.l0 --> P0.l0\nP0.l1 --> P0.l0 || P2.l3\n");
    for (const char* variable : {"ZORVEL_NESTED_LEADS_TO", "ZORVEL_DEFERRED_LEADS_TO"}) {
        setenv(variable, "1", 1);
        const auto run = e2e::runProgramWithin(120, ZORVEL_VERIFIER, {"-q", "-s", "-o", "1", "-t", "1", model, queries});
        unsetenv(variable);
        EXPECT_EQ(run.status, 0) << variable << "\n" << run.err;
        EXPECT_EQ(e2e::verdicts(run.out), "SN") << variable;
        EXPECT_TRUE(e2e::contains(run.out, " -- Showing counterexample trace:")) << variable;
    }
}

}  // namespace
