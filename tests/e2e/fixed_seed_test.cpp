// Statistical queries of every kind through the real verifier on fixed
// seeds: the whole output must repeat the recorded one, so that changes to
// the simulator keep every random draw, its order and every printed value.
// The recordings in data/fixed_seed/<model>_r<seed>.out were made with
// `verifier -q -s -r <seed> <model>.xta <model>.q` from that folder.
#include "run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in{path};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The output with the folder of the query file left out, as recorded.
std::string withoutFolder(std::string text, const std::string& folder)
{
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
        text.erase(at, folder.size());
    }
    return text;
}

TEST(FixedSeed, RunsRepeatTheRecordedOutputs)
{
    // Fischer and CSMA/CD: exponential and uniform delays, broadcasts and
    // integer guards; mixed: branch weights, urgent and committed locations,
    // an urgent broadcast, a stopwatch, clock differences, doubles, select;
    // hybrid: integrated clocks, a rate read from a variable, spawn and exit.
    const char* models[] = {"fischer", "csmacd", "mixed", "hybrid"};
    const char* seeds[] = {"7", "2024"};
    const std::string folder = std::string{ZORVEL_TEST_DATA} + "/fixed_seed/";
    for (const char* model : models) {
        for (const char* seed : seeds) {
            SCOPED_TRACE(std::string{model} + " with seed " + seed);
            const std::string recorded = readFile(folder + model + "_r" + seed + ".out");
            ASSERT_FALSE(recorded.empty());
            const e2e::ProgramResult run = e2e::runProgram(
                ZORVEL_VERIFIER, {"-q", "-s", "-r", seed, folder + model + ".xta", folder + model + ".q"});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(withoutFolder(run.out, folder), recorded);
        }
    }
}

}  // namespace
