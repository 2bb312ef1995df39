// Deadlock and liveness queries explore with lower and upper constants first
// and search again with the location-based constants only where that search
// finds something (a deadlock is first replayed exactly along the trace of
// the find). On random networks with invariants, guards, resets and urgent
// locations, every such query must get the verdict of the location-based
// search alone (-n 3), in both search orders, with and without a trace.
#include "random_networks.h"
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::ScratchFolder;

/// Two or three processes of three locations over the clocks x0, x1 (and x2),
/// with invariants and guards whose constants go up to 4, resets, and
/// locations that are urgent at random; the queries ask for deadlock,
/// liveness of locations, and leads-to between locations of two processes,
/// some with clock constraints.
e2e::RandomNetwork randomLiveNetwork(std::mt19937& random)
{
    e2e::Draw pick{random};
    auto chance = [&](int percent) { return pick.chance(percent); };
    const int clocks = pick(2, 3);
    const int processes = pick(2, 3);
    auto clock = [&] { return "x" + std::to_string(pick(0, clocks - 1)); };
    auto location = [&] { return "P" + std::to_string(pick(0, processes - 1)) + ".l" + std::to_string(pick(0, 2)); };
    const char* comparisons[] = {"<", "<=", ">=", ">", "=="};
    auto constraint = [&] { return clock() + " " + comparisons[pick(0, 4)] + " " + std::to_string(pick(0, 4)); };

    e2e::RandomNetwork network;
    std::ostringstream model;
    model << "clock x0";
    for (int c = 1; c < clocks; ++c)
        model << ", x" << c;
    model << ";\n";
    for (int p = 0; p < processes; ++p) {
        model << "process P" << p << "() { state ";
        std::vector<std::string> urgent;
        for (int l = 0; l < 3; ++l) {
            model << (l > 0 ? ", " : "") << "l" << l;
            if (chance(15))
                urgent.push_back("l" + std::to_string(l));
            else if (chance(40))
                model << " { " << clock() << " <= " << pick(1, 4) << " }";
        }
        model << "; " << e2e::urgentDeclaration(urgent);
        model << "init l0; trans ";
        const int edges = pick(2, 5);
        for (int e = 0; e < edges; ++e) {
            model << (e > 0 ? ", " : "") << "l" << pick(0, 2) << " -> l" << pick(0, 2) << " { ";
            if (chance(60))
                model << "guard " << constraint() << "; ";
            if (chance(50))
                model << "assign " << clock() << " = 0; ";
            model << "}";
        }
        model << "; }\n";
    }
    model << e2e::systemLine(processes);
    std::ostringstream queries;
    const std::vector<std::string> asked{
        "A[] not deadlock",
        "E<> deadlock && " + location(),
        "A<> " + location(),
        "E[] not " + location(),
        "E[] " + location() + " || " + constraint(),
        location() + " --> " + location(),
        location() + " && " + constraint() + " --> " + location(),
        location() + " --> " + location() + " || " + constraint(),
    };
    for (const std::string& query : asked)
        queries << query << "\n";
    network.queryCount = asked.size();
    network.model = model.str();
    network.queries = queries.str();
    return network;
}

class RandomRecheckedNetworks : public ::testing::TestWithParam<int>
{};

TEST_P(RandomRecheckedNetworks, AgreeWithTheLocationBasedSearch)
{
    const int networksPerShard = e2e::randomCases(60, 8);
    std::mt19937 random{static_cast<unsigned>(8700 + GetParam())};
    ScratchFolder scratch{"recheck"};
    int satisfied = 0;
    int unsatisfied = 0;
    for (int n = 0; n < networksPerShard; ++n) {
        const e2e::RandomNetwork network = randomLiveNetwork(random);
        const std::string model = scratch.write("model.xta", network.model);
        const std::string query = scratch.write("model.q", network.queries);
        SCOPED_TRACE(network.model + network.queries);
        auto verify = [&](const std::vector<std::string>& options) { return e2e::verdictsOf(model, query, options); };
        const std::string order = std::to_string(n % 2);
        const std::string exact = verify({"-n", "3", "-o", order});
        ASSERT_EQ(exact.size(), network.queryCount) << exact;
        ASSERT_EQ(exact.find_first_not_of("SN"), std::string::npos) << exact;
        EXPECT_EQ(verify({"-o", order}), exact) << "-o " << order;
        EXPECT_EQ(verify({"-o", order, "-t", "0"}), exact) << "-o " << order << " -t 0";
        for (const char letter : exact)
            (letter == 'S' ? satisfied : unsatisfied) += 1;
    }
    // Both verdicts come up often enough to mean something.
    EXPECT_GT(satisfied, networksPerShard);
    EXPECT_GT(unsatisfied, networksPerShard);
}

// Five shards of 60 networks (8 under the sanitizers), so that the test
// runner spreads them.
INSTANTIATE_TEST_SUITE_P(Shards, RandomRecheckedNetworks, ::testing::Range(0, 5));

}  // namespace
