// Strategy learning through the real verifier. In priced.xta the controller
// chooses once between a fast path (goal at x == 1, cost 5) and a slow one
// (goal at x == 5, cost 1): minE(cost) must learn the slow path, minE(x) the
// fast one and maxE(cost) the fast one, whatever the learning method, filter
// and seed. A greedy learned strategy is deterministic here, so every run
// under it meets the path's test; without a strategy about half the runs do.
#include "run_program.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using e2e::runProgram;

const std::string data = std::string{ZORVEL_TEST_DATA} + "/learning/";

e2e::ProgramResult verify(const std::string& model, const std::string& queries,
                          const std::vector<std::string>& options)
{
    std::vector<std::string> args{"-q", "-s"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(data + model);
    args.push_back(data + queries);
    return runProgram(ZORVEL_VERIFIER, args);
}

/// The (successes, runs) of every probability result, in order.
std::vector<std::pair<int, int>> probabilityRuns(const std::string& out)
{
    std::vector<std::pair<int, int>> found;
    const std::regex result{R"( -- Result: \((\d+)/(\d+) runs\) Pr)"};
    for (auto it = std::sregex_iterator(out.begin(), out.end(), result); it != std::sregex_iterator(); ++it) {
        found.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    }
    return found;
}

int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(Learning, EveryMethodLearnsTheOptimalPath)
{
    const std::vector<std::vector<std::string>> settings{
        {"--learning-method", "0"},
        {"--learning-method", "0", "--filter", "1"},
        {"--learning-method", "0", "--filter", "2"},
        {"--learning-method", "1"},
        {"--learning-method", "1", "--filter", "1"},
        {"--learning-method", "1", "--filter", "2"},
        {"--learning-method", "2"},
        {"--learning-method", "3"},
        {"--learning-method", "4"},
        {"--learning-method", "5"},
    };
    for (const auto& options : settings) {
        for (const char* seed : {"1", "2", "3"}) {
            std::vector<std::string> args = options;
            args.insert(args.end(), {"-r", seed});
            SCOPED_TRACE(args[1] + (args.size() > 4 ? " filter " + args[3] : "") + " seed " + seed);
            const auto result = verify("priced.xta", "priced.q", args);
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(count(result.out, " -- Formula is satisfied."), 6) << result.out;
            const auto runs = probabilityRuns(result.out);
            ASSERT_EQ(runs.size(), 3u) << result.out;
            for (const auto& [successes, total] : runs) {
                EXPECT_GT(total, 0);
                EXPECT_EQ(successes, total) << result.out;
            }
        }
    }
}

TEST(Learning, StatisticsOfTheBestStrategyAreTheResultText)
{
    const auto result = verify("priced.xta", "priced.q", {"-r", "5"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::regex statistics{R"( -- Result: \(\d+ runs\)
Learning statistics for best strategy: 
	Number of resets: \d+
	Number of iterations in last reset: \d+
	Number of iterations in total: [1-9]\d*
)"};
    EXPECT_TRUE(std::regex_search(result.out, statistics)) << result.out;
}

TEST(Learning, AFixedSeedReproducesTheLearning)
{
    for (const char* method : {"1", "4"}) {
        const std::vector<std::string> options{"-r", "11", "--learning-method", method};
        const auto first = verify("priced.xta", "priced.q", options);
        const auto second = verify("priced.xta", "priced.q", options);
        EXPECT_EQ(first.out, second.out);
    }
}

TEST(Learning, UnreachableGoalsImitationAndRandomRuns)
{
    const auto result = verify("priced.xta", "refusals.q", {"-r", "3"});
    EXPECT_NE(result.err.find("Imitation strategy type not supported"), std::string::npos) << result.err;
    // A goal no run meets: no strategy, and nothing was found in any iteration.
    EXPECT_NE(result.out.find(" -- Formula is NOT satisfied.\n -- Result: ("), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\tNumber of resets: 0\n\tNumber of iterations in last reset: 0\n"
                              "\tNumber of iterations in total: 1\n"),
              std::string::npos)
        << result.out;
    // Without a strategy the controller's choice is random: both paths occur.
    const auto runs = probabilityRuns(result.out);
    ASSERT_EQ(runs.size(), 1u) << result.out;
    EXPECT_GT(runs[0].first, 0);
    EXPECT_LT(runs[0].first, runs[0].second);
    // External learning is refused before any run.
    const auto external = verify("priced.xta", "lock.q", {"--learning-method", "-1"});
    EXPECT_NE(external.out.find(" -- Aborted."), std::string::npos) << external.out;
    EXPECT_NE(external.err.find("External learning"), std::string::npos) << external.err;
}

// Imitating the fast strategy first, minE(cost) still ends on the cheap path.
TEST(Learning, ImitationOfAWorseStrategyStillEndsAtTheOptimum)
{
    for (const char* seed : {"1", "2", "3"}) {
        SCOPED_TRACE(seed);
        const auto result = verify("priced.xta", "imitate.q", {"-r", seed});
        ASSERT_EQ(result.status, 0) << result.err;
        const auto runs = probabilityRuns(result.out);
        ASSERT_EQ(runs.size(), 1u) << result.out;
        EXPECT_EQ(runs[0].first, runs[0].second) << result.out;
    }
}

std::string verdicts(const std::string& out)
{
    std::string letters;
    for (auto at = out.find(" -- Formula is "); at != std::string::npos; at = out.find(" -- Formula is ", at + 1)) {
        letters += out.compare(at, 28, " -- Formula is NOT satisfied") == 0 ? 'N' : 'S';
    }
    return letters;
}

// A clock-free learned strategy restricts a symbolic search: under the
// cheap strategy the fast path is never taken, though the model allows it.
TEST(Learning, ALearnedStrategyRestrictsSymbolicSearches)
{
    for (const char* method : {"1", "3", "4", "5"}) {
        SCOPED_TRACE(method);
        const auto result = verify("priced.xta", "symbolic.q", {"-r", "2", "--learning-method", method});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(verdicts(result.out), "SNSSS") << result.out;
    }
}

// Step bounds, and clock bounds whose clock entry comes before the cost and
// the features in the job: the goal needs two transitions.
TEST(Learning, StepAndClockBoundedLearning)
{
    for (const char* seed : {"1", "2"}) {
        SCOPED_TRACE(seed);
        const auto result = verify("priced.xta", "bounds.q", {"-r", seed});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(verdicts(result.out), "SSNSSSS") << result.out;
        const auto runs = probabilityRuns(result.out);
        ASSERT_EQ(runs.size(), 3u) << result.out;
        for (const auto& [successes, total] : runs) {
            EXPECT_EQ(successes, total) << result.out;
        }
    }
}

TEST(Learning, TimeLocksAndZenoRunsEndTheQueryWithAnError)
{
    const std::vector<std::pair<const char*, const char*>> cases{
        {"locks.xta", "Time-lock error"},
        {"zeno.xta", "Executed more than 100000 discrete transition while delaying only 0 time units."},
    };
    for (const auto& [model, message] : cases) {
        SCOPED_TRACE(model);
        const auto result = verify(model, "lock.q", {"-r", "1"});
        EXPECT_FALSE(result.timedOut);
        EXPECT_GE(result.status, 0);
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_NE(result.out.find(" -- Aborted."), std::string::npos) << result.out;
    }
}

}  // namespace
