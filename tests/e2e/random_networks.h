#ifndef ZORVEL_TESTS_E2E_RANDOM_NETWORKS_H
#define ZORVEL_TESTS_E2E_RANDOM_NETWORKS_H

// What the oracles over random networks share: the generated model and
// queries, the draws that make them, and the verdict letters of one run of
// the verifier on them.

#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace e2e {

struct RandomNetwork
{
    std::string model;
    std::string queries;
    std::size_t queryCount{0};
};

/// Whole numbers in [low, high] and chances in percent from a seeded engine.
class Draw
{
public:
    explicit Draw(std::mt19937& random): random{random} {}
    int operator()(int low, int high) { return std::uniform_int_distribution<int>{low, high}(random); }
    bool chance(int percent) { return (*this)(1, 100) <= percent; }

private:
    std::mt19937& random;
};

/// "urgent a, b; " for the locations named, nothing for none.
inline std::string urgentDeclaration(const std::vector<std::string>& locations)
{
    std::string text;
    for (std::size_t u = 0; u < locations.size(); ++u)
        text += (u == 0 ? "urgent " : ", ") + locations[u] + (u + 1 == locations.size() ? "; " : "");
    return text;
}

/// "assign a, b; " for the updates given, nothing for none.
inline std::string assignLabel(const std::vector<std::string>& updates)
{
    std::string text;
    for (std::size_t k = 0; k < updates.size(); ++k)
        text += (k == 0 ? "assign " : ", ") + updates[k] + (k + 1 == updates.size() ? "; " : "");
    return text;
}

/// "system P0, P1, ...;" over that many processes, with its line break.
inline std::string systemLine(int processes)
{
    std::string text = "system P0";
    for (int p = 1; p < processes; ++p)
        text += ", P" + std::to_string(p);
    return text + ";\n";
}

/// The verdict letters of the verifier on the model and query files with the
/// options; a run that hangs or fails fails the test.
inline std::string verdictsOf(const std::string& model, const std::string& queries,
                              const std::vector<std::string>& options)
{
    std::vector<std::string> args{"-q", "-s"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(model);
    args.push_back(queries);
    const auto run = runProgramWithin(120, ZORVEL_VERIFIER, args);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    return verdicts(run.out);
}

}  // namespace e2e

#endif
