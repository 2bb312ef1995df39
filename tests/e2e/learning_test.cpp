// Strategy learning through the real verifier. In priced.xta the controller
// chooses once between a fast path (goal at x == 1, cost 5) and a slow one
// (goal at x == 5, cost 1): minE(cost) must learn the slow path, minE(x) the
// fast one and maxE(cost) the fast one, whatever the learning method, filter
// and seed. A greedy learned strategy is deterministic here, so every run
// under it meets the path's test; without a strategy about half the runs do.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using e2e::fileText;
using e2e::runProgram;

const std::string learningData = std::string{ZORVEL_TEST_DATA} + "/learning/";

e2e::ProgramResult verifyLearning(const std::string& model, const std::string& queries,
                          const std::vector<std::string>& options)
{
    std::vector<std::string> args{"-q", "-s"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(learningData + model);
    args.push_back(learningData + queries);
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
            const auto result = verifyLearning("priced.xta", "priced.q", args);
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
    const auto result = verifyLearning("priced.xta", "priced.q", {"-r", "5"});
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
        const auto first = verifyLearning("priced.xta", "priced.q", options);
        const auto second = verifyLearning("priced.xta", "priced.q", options);
        EXPECT_EQ(first.out, second.out);
    }
}

TEST(Learning, UnreachableGoalsImitationAndRandomRuns)
{
    const auto result = verifyLearning("priced.xta", "refusals.q", {"-r", "3"});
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
    const auto external = verifyLearning("priced.xta", "lock.q", {"--learning-method", "-1"});
    EXPECT_NE(external.out.find(" -- Aborted."), std::string::npos) << external.out;
    EXPECT_NE(external.err.find("[error] Learning method -1 needs an external learning library, and this build "
                                "has none."),
              std::string::npos)
        << external.err;
}

// Imitating the fast strategy first, minE(cost) still ends on the cheap path.
TEST(Learning, ImitationOfAWorseStrategyStillEndsAtTheOptimum)
{
    for (const char* seed : {"1", "2", "3"}) {
        SCOPED_TRACE(seed);
        const auto result = verifyLearning("priced.xta", "imitate.q", {"-r", seed});
        ASSERT_EQ(result.status, 0) << result.err;
        const auto runs = probabilityRuns(result.out);
        ASSERT_EQ(runs.size(), 1u) << result.out;
        EXPECT_EQ(runs[0].first, runs[0].second) << result.out;
    }
}

std::string formulaVerdicts(const std::string& out)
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
        const auto result = verifyLearning("priced.xta", "symbolic.q", {"-r", "2", "--learning-method", method});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(formulaVerdicts(result.out), "SNSSS") << result.out;
    }
}

// Learned without feature lists, a strategy has the clock x among its
// features: statistical queries run under it, a symbolic one is refused in
// words that say which strategies it can use.
TEST(Learning, ASymbolicQueryRefusesAStrategyThatReadsClocks)
{
    e2e::ScratchFolder scratch{"clock-features"};
    const std::string queries = scratch.write(
        "features.q", "strategy all = minE(cost) [<=10] : <> P.goal\n"
                      "E<> P.goal && cost == 5 under all\n"
                      "E[<=10; 20](max: cost) under all\n"
                      "strategy timed = minE(cost) [<=10] {P.location} -> {x} : <> P.goal\n"
                      "A[] !(P.goal && cost == 5) under timed\n");
    const auto result = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-r", "2", learningData + "priced.xta", queries});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(e2e::verdicts(result.out), "SASSA") << result.out;
    const std::string refusal = ": [error] A symbolic query runs only under a strategy that reads no clock, and this "
                                "learned strategy has clocks among its features (learned without feature lists, it "
                                "has every clock): learn it with features that name no clock, as in "
                                "{P.location} -> {}.\n";
    EXPECT_EQ(result.err, queries + "::2:1" + refusal + queries + "::5:1" + refusal);
}

// Step bounds, and clock bounds whose clock entry comes before the cost and
// the features in the job: the goal needs two transitions.
TEST(Learning, StepAndClockBoundedLearning)
{
    for (const char* seed : {"1", "2"}) {
        SCOPED_TRACE(seed);
        const auto result = verifyLearning("priced.xta", "bounds.q", {"-r", seed});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(formulaVerdicts(result.out), "SSNSSSS") << result.out;
        const auto runs = probabilityRuns(result.out);
        ASSERT_EQ(runs.size(), 3u) << result.out;
        for (const auto& [successes, total] : runs) {
            EXPECT_EQ(successes, total) << result.out;
        }
    }
}

// In delayed.xta both edges open only after a delay, where the invariant ends
// waiting; in delayed_open.xta nothing ends it. The learned strategy waits and
// is asked again when the edges open.
TEST(Learning, EdgesThatOpenAfterADelayAreLearned)
{
    const std::vector<std::pair<const char*, const char*>> settings{
        {"delayed.xta", "0"},      {"delayed.xta", "1"}, {"delayed.xta", "2"},      {"delayed.xta", "3"},
        {"delayed.xta", "4"},      {"delayed.xta", "5"}, {"delayed_open.xta", "0"}, {"delayed_open.xta", "1"},
    };
    for (const auto& [model, method] : settings) {
        for (const char* seed : {"1", "2", "3"}) {
            SCOPED_TRACE(std::string{model} + " method " + method + " seed " + seed);
            const auto result = verifyLearning(model, "delayed.q", {"--learning-method", method, "-r", seed});
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.err.find("Time-lock"), std::string::npos) << result.err;
            EXPECT_EQ(count(result.out, " -- Formula is satisfied."), 3) << result.out;
            const auto runs = probabilityRuns(result.out);
            ASSERT_EQ(runs.size(), 1u) << result.out;
            EXPECT_EQ(runs[0].first, runs[0].second) << "every run takes the edge of cost 1: " << result.out;
            EXPECT_NE(result.out.find("(100 runs) E(max) = \xe2\x89\x88 1\n"), std::string::npos) << result.out;
        }
    }
}

// In window_goal.xta the cheap goal is met inside a delay, while x passes
// through a window, whatever the order of the goal's operands.
TEST(Learning, GoalsMetWithinADelayAreLearned)
{
    for (const char* method : {"0", "1", "2", "3", "4", "5"}) {
        for (const char* seed : {"1", "2", "3"}) {
            SCOPED_TRACE(std::string{"method "} + method + " seed " + seed);
            const auto result = verifyLearning("window_goal.xta", "window_goal.q", {"--learning-method", method, "-r", seed});
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(count(result.out, " -- Formula is satisfied."), 4) << result.out;
            const auto runs = probabilityRuns(result.out);
            ASSERT_EQ(runs.size(), 2u) << result.out;
            for (const auto& [successes, total] : runs) {
                EXPECT_EQ(successes, total) << "every run goes to b: " << result.out;
            }
        }
    }
}

/// The value of every expectation result, in order: the estimate alone, or
/// the centre of its interval.
std::vector<double> expectations(const std::string& out)
{
    std::vector<double> found;
    const std::regex result{R"(E\((?:max|min)\) = (?:\xe2\x89\x88 )?([-0-9.e+]+))"};
    for (auto it = std::sregex_iterator(out.begin(), out.end(), result); it != std::sregex_iterator(); ++it) {
        found.push_back(std::stod((*it)[1]));
    }
    return found;
}

// In late_edge.xta the cheaper edge opens after the dearer one: minE waits
// for it (cost 6), maxE waits past it to take the dearer one at the end
// (cost 18), where every run took the first edge the moment it opened. The
// naive method keeps no point, so it values waiting alike at x = 2 and at
// x = 6; it can rank waiting between the two edges only by an exact tie and
// is held to the maximum alone.
TEST(Learning, AnEdgeThatOpensLaterIsLearned)
{
    const std::vector<const char*> methods{"0", "1", "2", "3", "4", "5"};
    const std::vector<const char*> seeds{"1", "2", "3", "4", "5"};
    for (std::size_t m = 0; m < methods.size(); ++m) {
        for (std::size_t s = 0; s < seeds.size(); ++s) {
            if (!e2e::tableCaseRuns(m, s, 5)) {
                continue;
            }
            const char* method = methods[m];
            const char* seed = seeds[s];
            SCOPED_TRACE(std::string{"method "} + method + " seed " + seed);
            const auto result = verifyLearning("late_edge.xta", "late_edge.q", {"--learning-method", method, "-r", seed});
            ASSERT_EQ(result.status, 0) << result.err;
            const auto values = expectations(result.out);
            ASSERT_EQ(values.size(), 3u) << result.out;
            if (std::string{method} != "3") {
                EXPECT_NEAR(values[0], 6, 0.5) << result.out;
            }
            EXPECT_NEAR(values[1], 18, 0.5) << result.out;
            EXPECT_NEAR(values[2], 12, 0.5) << "no strategy: " << result.out;
        }
    }
}

// In branch.xta the safe edge (9) beats the branch (7.4 expected) for maxE
// and loses for minE. A branch strategy evaluates above 9 in about 3% of its
// evaluations: kept as the best, that lucky one would win.
TEST(Learning, ARiskyBranchIsJudgedByItsExpectation)
{
    const int seeds = e2e::randomCases(20, 4);
    const std::vector<const char*> methods{"0", "1", "2", "3", "4", "5"};
    for (int seed = 1; seed <= seeds; ++seed) {
        for (std::size_t m = 0; m < methods.size(); ++m) {
            const char* method = methods[m];
            // The default method over all seeds, the others over three.
            if (std::string{method} != "4" &&
                (seed > 3 || !e2e::tableCaseRuns(m, static_cast<std::size_t>(seed), 3))) {
                continue;
            }
            SCOPED_TRACE(std::string{"method "} + method + " seed " + std::to_string(seed));
            const auto result =
                verifyLearning("branch.xta", "branch.q", {"--learning-method", method, "-r", std::to_string(seed)});
            ASSERT_EQ(result.status, 0) << result.err;
            const auto runs = probabilityRuns(result.out);
            ASSERT_EQ(runs.size(), 2u) << result.out;
            EXPECT_EQ(runs[0].first, runs[0].second) << "maxE always takes the safe edge: " << result.out;
            EXPECT_EQ(runs[1].first, 0) << "minE never takes it: " << result.out;
        }
    }
}

// In chance.xta two decisions enter branch points. minE must reach 6 and
// maxE 12 at every seed, with every method: a strategy that took a lucky
// outcome for a choice is off by at least 0.5 (minE) and 1 (maxE).
TEST(Learning, ChanceOutcomesAreNotTakenForChoices)
{
    const std::vector<const char*> methods{"0", "1", "2", "3", "4", "5"};
    for (std::size_t m = 0; m < methods.size(); ++m) {
        const std::string method = methods[m];
        // The default method over 20 seeds, the others over 10.
        const int seeds = method == "4" ? e2e::randomCases(20, 3) : e2e::randomCases(10, 1);
        for (int seed = 1; seed <= seeds; ++seed) {
            SCOPED_TRACE("method " + method + " seed " + std::to_string(seed));
            const auto result = verifyLearning("chance.xta", "chance.q", {"--learning-method", method, "-r", std::to_string(seed)});
            ASSERT_EQ(result.status, 0) << result.err;
            const auto values = expectations(result.out);
            ASSERT_EQ(values.size(), 2u) << result.out;
            EXPECT_NEAR(values[0], 6, 0.25) << result.out;
            EXPECT_NEAR(values[1], 12, 0.5) << result.out;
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
        const auto result = verifyLearning(model, "lock.q", {"-r", "1"});
        EXPECT_FALSE(result.timedOut);
        EXPECT_GE(result.status, 0);
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_NE(result.out.find(" -- Aborted."), std::string::npos) << result.out;
    }
}


/// A fresh directory under /tmp, removed with its files at the end.
struct DocumentScratch
{
    std::string path;
    DocumentScratch()
    {
        char name[] = "/tmp/zorvel-document-XXXXXX";
        path = mkdtemp(name) != nullptr ? name : "";
    }
    ~DocumentScratch() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out{path, std::ios::binary};
    out << text;
}


/// What each query printed, without its "Verifying formula" line.
std::vector<std::string> answers(const std::string& out)
{
    std::vector<std::string> blocks;
    std::istringstream in{out};
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Verifying formula")) {
            blocks.emplace_back();
        } else if (!blocks.empty() && !line.empty()) {
            blocks.back() += line + "\n";
        }
    }
    return blocks;
}

e2e::ProgramResult verifyIn(const DocumentScratch& scratch, const std::string& queries, const std::vector<std::string>& options,
                            const std::string& model = "priced.xta")
{
    writeText(scratch.file("q.q"), queries);
    std::vector<std::string> args{"-q", "-s"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(learningData + model);
    args.push_back(scratch.file("q.q"));
    return runProgram(ZORVEL_VERIFIER, args);
}

// A learned strategy saved and loaded back answers every query as the
// learned one does: the same runs, intervals, expectations and verdicts.
TEST(StrategyDocuments, ASavedStrategyLoadsBackWithTheSameAnswers)
{
    const std::vector<std::string> underEach{
        "Pr[<=10](<> P.goal && cost == 1) under ", "Pr[<=10](<> P.goal && cost == 5) under ",
        "E[<=10; 200](max: cost) under ",          "E<> P.goal && cost == 5 under ",
        "E<> P.goal && cost == 1 under ",          "A[] !(P.goal && cost == 5) under ",
    };
    for (const char* method : {"1", "3", "4", "5"}) {
        for (const char* features : {"{P.location} -> {}", "{P.location} -> {x}", "{cost} -> {x, cost}"}) {
            const bool symbolic = std::string{features}.find('x') == std::string::npos;
            SCOPED_TRACE(std::string{"method "} + method + " " + features);
            const DocumentScratch scratch;
            const std::string file = scratch.file("s.json");
            std::string queries = std::string{"strategy S = minE(cost) [<=10] "} + features + " : <> P.goal\n" +
                                  "saveStrategy(\"" + file + "\", S)\n" + "strategy T = loadStrategy" + features +
                                  "(\"" + file + "\")\n";
            for (std::size_t k = 0; k < underEach.size(); ++k) {
                if (k >= 3 && !symbolic) {
                    break;  // a strategy reading a clock restricts no symbolic search
                }
                queries += underEach[k] + "S\n" + underEach[k] + "T\n";
            }
            const auto result = verifyIn(scratch, queries, {"-r", "3", "--learning-method", method});
            ASSERT_EQ(result.status, 0) << result.err;
            const auto blocks = answers(result.out);
            ASSERT_EQ(blocks.size(), 3 + 2 * (symbolic ? underEach.size() : 3)) << result.out;
            for (std::size_t k = 3; k < blocks.size(); k += 2) {
                EXPECT_EQ(blocks[k], blocks[k + 1]) << result.out;
            }
            // Every run under the loaded strategy takes the cheap path, and
            // the expensive one is out of the symbolic search.
            EXPECT_NE(blocks[4].find("(72/72 runs)"), std::string::npos) << result.out;
            EXPECT_NE(blocks[6].find("(0/72 runs)"), std::string::npos) << result.out;
            if (symbolic) {
                EXPECT_EQ(formulaVerdicts(blocks[10] + blocks[12] + blocks[14]), "NSS") << result.out;
            }
        }
    }
}

// Strategies that wait for the edge of late_edge.xta that opens later play
// the same when loaded back: a tree of costs where waiting is the cheapest,
// and the counts of a cloud learned by minE.
TEST(StrategyDocuments, AWaitingStrategyLoadsBackWithTheSameChoices)
{
    for (const char* method : {"1", "3", "4", "5"}) {
        SCOPED_TRACE(std::string{"method "} + method);
        const DocumentScratch scratch;
        std::string queries;
        for (const char* learning : {"minE", "maxE"}) {
            const std::string file = scratch.file(std::string{learning} + ".json");
            queries += std::string{"strategy S = "} + learning + "(cost) [<=20] {P.location} -> {x} : <> P.goal\n" +
                       "saveStrategy(\"" + file + "\", S)\nstrategy T = loadStrategy{P.location} -> {x}(\"" + file +
                       "\")\nE[<=20; 100](max: cost) under S\nE[<=20; 100](max: cost) under T\n";
        }
        const auto result = verifyIn(scratch, queries, {"-r", "2", "--learning-method", method}, "late_edge.xta");
        ASSERT_EQ(result.status, 0) << result.err;
        const auto values = expectations(result.out);
        ASSERT_EQ(values.size(), 4u) << result.out;
        EXPECT_EQ(values[0], values[1]) << result.out;
        EXPECT_EQ(values[2], values[3]) << result.out;
        if (std::string{method} != "3") {
            EXPECT_NEAR(values[0], 6, 0.5) << result.out;
        }
        EXPECT_NEAR(values[2], 18, 0.5) << result.out;
    }
}

// A strategy of chance.xta saved and loaded back answers as the learned one:
// the same query files but for the strategy named give the same outputs. The
// branches of its decisions stay whole in symbolic searches, where every
// outcome of a chosen branch is chance's. minE takes the branch out of s1 and
// then the sure edges: costs 4 and 8 only.
TEST(StrategyDocuments, ABranchStrategyLoadsBackWithTheSameAnswers)
{
    const std::vector<std::string> underEach{
        "E[<=10; 400](max: cost) under ",         "Pr[<=10](<> P.goal && cost == 8) under ",
        "E<> P.goal && cost == 4 under ",         "E<> P.goal && cost == 8 under ",
        "E<> P.goal && cost == 6 under ",         "A[] (P.goal imply (cost == 4 || cost == 8)) under ",
    };
    for (const char* method : {"1", "3", "4", "5"}) {
        SCOPED_TRACE(std::string{"method "} + method);
        const DocumentScratch scratch;
        const std::string file = scratch.file("s.json");
        std::vector<std::vector<std::string>> blocks;
        for (const char* name : {"S", "T"}) {
            std::string queries = "strategy S = minE(cost) [<=10] {P.location, cost} -> {} : <> P.goal\nsaveStrategy(\"" +
                                  file + "\", S)\nstrategy T = loadStrategy{P.location, cost} -> {}(\"" + file +
                                  "\")\n";
            for (const std::string& query : underEach) {
                queries += query + name + "\n";
            }
            const auto result = verifyIn(scratch, queries, {"-r", "2", "--learning-method", method}, "chance.xta");
            ASSERT_EQ(result.status, 0) << result.err;
            blocks.push_back(answers(result.out));
            ASSERT_EQ(blocks.back().size(), 3 + underEach.size()) << result.out;
        }
        for (std::size_t k = 3; k < blocks[0].size(); ++k) {
            EXPECT_EQ(blocks[0][k], blocks[1][k]);
        }
        EXPECT_NEAR(expectations(blocks[1][3])[0], 6, 0.5) << blocks[1][3];
        EXPECT_EQ(formulaVerdicts(blocks[1][5] + blocks[1][6] + blocks[1][7] + blocks[1][8]), "SSNS");
    }
}

// chance_outcomes.json values each outcome of a branch as an action of its
// own, as documents were saved before a branch became one action. It still
// chooses as saved: the branch out of s1, the branch out of s2 after cost 5
// (its +0 outcome is valued below the sure edge) and the sure edge after
// cost 1, then +1: cost 18 with probability 1/8, 6 with 3/8 and 4 with 1/2,
// 6.5 expected. Symbolic searches follow both outcomes of a chosen branch.
TEST(StrategyDocuments, ADocumentThatValuesEachOutcomeChoosesAsItWasSaved)
{
    const DocumentScratch scratch;
    const std::string queries = "strategy T = loadStrategy{P.location, cost} -> {}(\"" + learningData +
                                "chance_outcomes.json\")\n"
                                "E[<=10; 4000](max: cost) under T\n"
                                "Pr[<=10](<> P.goal && cost == 18) under T\n"
                                "E<> P.goal && cost == 18 under T\n"
                                "E<> P.goal && cost == 6 under T\n"
                                "E<> P.goal && cost == 8 under T\n"
                                "A[] (P.goal imply (cost == 4 || cost == 6 || cost == 18)) under T\n";
    for (const char* seed : {"1", "2", "3"}) {
        SCOPED_TRACE(seed);
        const auto result = verifyIn(scratch, queries, {"-r", seed}, "chance.xta");
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err.find("Could not match"), std::string::npos) << result.err;
        const auto values = expectations(result.out);
        ASSERT_EQ(values.size(), 1u) << result.out;
        EXPECT_NEAR(values[0], 6.5, 0.25) << result.out;
        const std::regex interval{R"(Pr\(<> P.goal && cost == 18\) in \[([0-9.e-]+),([0-9.e-]+)\])"};
        std::smatch found;
        ASSERT_TRUE(std::regex_search(result.out, found, interval)) << result.out;
        EXPECT_LE(std::stod(found[1]), 0.125) << result.out;
        EXPECT_GE(std::stod(found[2]), 0.125) << result.out;
        EXPECT_EQ(formulaVerdicts(result.out), "SSSSSNS") << result.out;
    }
}

// An edge no action name matches is named on standard error and has no
// value: the minimising strategy then takes the other path every time.
TEST(StrategyDocuments, AnEdgeNoActionMatchesIsReportedAndNeverBest)
{
    const DocumentScratch scratch;
    const std::string file = scratch.file("s.json");
    auto result = verifyIn(scratch,
                           "strategy S = minE(cost) [<=10] {P.location} -> {} : <> P.goal\nsaveStrategy(\"" + file +
                               "\", S)\n",
                           {"-r", "1", "--learning-method", "4"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string document = fileText(file);
    const std::string slow = "P.a->P.slow { 1, tau, cost := cost + 1 }";
    const auto at = document.find(slow);
    ASSERT_NE(at, std::string::npos) << document;
    document.replace(at, slow.size(), "P.a->P.elsewhere");
    writeText(file, document);
    result = verifyIn(scratch,
                      "strategy T = loadStrategy{P.location} -> {}(\"" + file +
                          "\")\nPr[<=10](<> P.goal && cost == 5) under T\nE<> P.goal && cost == 1 under T\n",
                      {"-r", "1"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("Could not match \"" + slow + "\"\n"), std::string::npos) << result.err;
    const auto runs = probabilityRuns(result.out);
    ASSERT_EQ(runs.size(), 1u) << result.out;
    EXPECT_EQ(runs[0].first, runs[0].second) << result.out;
    EXPECT_EQ(formulaVerdicts(result.out), "SSN") << result.out;
}

// A document that cannot be read is a placed error naming where it went
// wrong; the next query still runs and no strategy is left behind.
TEST(StrategyDocuments, BadDocumentsArePlacedErrors)
{
    const std::string frame = "{\"actions\":{\"0\":\"WAIT\"},\"pointvars\":[],\"regressors\":{";
    const std::string good = "{\"type\":\"act->point->val\",\"representation\":\"simpletree\",\"minimize\":1,"
                             "\"regressor\":{\"0\":1}}";
    struct Case
    {
        std::string document;
        std::string features;
        std::string message;
    };
    const std::vector<Case> cases{
        {"kept\n", "{P.location} -> {}", "at line 1, column 1: a value is expected"},
        {"{\"actions\":{\n\"0\":\"WAIT\",\n", "{P.location} -> {}", "at line 3, column 1: a member name is expected"},
        {"{\"actions\":{\"0\":\"WAIT\"}}", "{P.location} -> {}", "the member \"regressors\" is missing"},
        {"{\"actions\":{\"5\":\"WAIT\"},\"regressors\":{}}", "{P.location} -> {}",
         "the action number 5 is beyond the list of actions"},
        {frame + "\"(0)\":{\"type\":\"act->point->val\",\"regressor\":{}}}}", "{P.location} -> {}",
         "the member \"minimize\" is missing"},
        {frame + "\"0\":" + good + "}}", "{P.location} -> {}", "a state key must be a list in parentheses"},
        {frame + "\"(0,1)\":" + good + "}}", "{P.location} -> {}", "the states have 2 values but the query maps 1"},
        {frame + "\"(0)\":{\"type\":\"point->act->val\",\"representation\":\"covariance\",\"minimize\":1,"
                 "\"regressor\":{\"error\":\"Strategy does not support printing\"}}}}",
         "{P.location} -> {}", "only \"simpletree\" regressors can be read"},
        {frame + "\"(0)\":" + good + "}} x", "{P.location} -> {}", "text after the document"},
        {frame + "\"(0)\":" + good + ",\"(1)\":{\"type\":\"point->act->val\",\"minimize\":1,\"regressor\":{\"0\":1}}}}",
         "{P.location} -> {}", "regressors disagree on \"type\""},
        {"{\"actions\":{\"0\":\"W\\q\"},\"regressors\":{}}", "{P.location} -> {}", "an unknown escape"},
        // Documents that read but do not fit the query or the model.
        {"{\"version\":\"1.0\",\"actions\":{},\"regressors\":{}}", "{P.location} -> {}",
         "at line 1, column 12: \"version\" must be a number"},
        {"{\"type\":\"state->action\",\"actions\":{},\"regressors\":{}}", "{P.location} -> {}",
         "unknown \"type\" \"state->action\""},
        {"{\"representation\":\"list\",\"actions\":{},\"regressors\":{}}", "{P.location} -> {}",
         "unknown \"representation\" \"list\""},
        {"{\"actions\":{},\"statevars\":[\"y\"],\"regressors\":{}}", "{P.location} -> {}",
         "unknown state variable \"y\" in \"statevars\""},
        {"{\"actions\":{},\"statevars\":[\"P.location\",\"cost\"],\"regressors\":{}}", "{P.location} -> {}",
         "the extra state variable \"cost\" in \"statevars\": the query maps 1"},
        {"{\"actions\":{},\"statevars\":[\"cost\",\"P.location\"],\"regressors\":{}}", "{P.location, cost} -> {}",
         "the state variable \"cost\" of \"statevars\" has another place in the query"},
        {"{\"actions\":{},\"statevars\":[\"P.location\"],\"regressors\":{}}", "{P.location, cost} -> {}",
         "\"statevars\" lacks the query's state variable \"cost\""},
        {"{\"actions\":{},\"pointvars\":[\"y\"],\"regressors\":{}}", "{P.location} -> {x}",
         "unknown point variable \"y\" in \"pointvars\""},
        {"{\"actions\":{},\"pointvars\":[\"x\"],\"regressors\":{}}", "{P.location} -> {}",
         "the extra point variable \"x\" in \"pointvars\": the query maps 0"},
        {"{\"actions\":{},\"locationnames\":{\"P.location\":{\"0\":\"a\",\"1\":\"start\"}},\"regressors\":{}}",
         "{P.location} -> {}",
         "unknown location name \"start\" in \"locationnames\": location 1 of \"P\" is \"fast\""},
        {"{\"actions\":{},\"locationnames\":{\"P.location\":{\"9\":\"a\"}},\"regressors\":{}}",
         "{P.location} -> {}", "unknown location 9 of \"P\" in \"locationnames\""},
        {"{\"actions\":{},\"locationnames\":{\"Q.location\":{}},\"regressors\":{}}", "{P.location} -> {}",
         "unknown process \"Q\" in \"locationnames\""},
        {frame + "\"(0)\":{\"type\":\"act->point->val\",\"minimize\":1,\"regressor\":{\"77\":1}}}}",
         "{P.location} -> {}", "the action number 77 is beyond the list of actions"},
        {frame + "\"(0)\":{\"type\":\"act->point->val\",\"minimize\":1,\"regressor\":{\"4294967296\":1}}}}",
         "{P.location} -> {}", "the action number 4294967296 is beyond the list of actions"},
        {frame + "\"(0)\":{\"type\":\"point->act->val\",\"minimize\":1,\"regressor\":{\"77\":1}}}}",
         "{P.location} -> {}", "the action number 77 is beyond the list of actions"},
        {frame + "\"(0)\":{\"type\":\"act->point->val\",\"minimize\":1,"
                 "\"regressor\":{\"0\":{\"var\":0,\"bound\":1,\"low\":1,\"high\":2}}}}}",
         "{P.location} -> {}", "the split variable 0 is beyond the 0 variables of \"pointvars\""},
        {frame + "\"(4)\":" + good + "}}", "{P.location} -> {}",
         "the state key \"(4)\" has the value 4 for \"P.location\", outside its range 0..3"},
        {frame + "\"(0.5)\":" + good + "}}", "{P.location} -> {}",
         "the state key \"(0.5)\" has the value 0.5 for \"P.location\", outside its range 0..3"},
        {frame + "\"(0,40000)\":" + good + "}}", "{P.location, cost} -> {}",
         "the state key \"(0,40000)\" has the value 40000 for \"cost\", outside its range -32768..32767"},
        {frame + "\"(1e999)\":" + good + "}}", "{P.location} -> {}",
         "the number 1e999 of the state key \"(1e999)\" is out of range"},
        {frame + "\"(0)\":{\"type\":\"act->point->val\",\"minimize\":1,\"regressor\":{\"0\":1e999}}}}",
         "{P.location} -> {}", "the number 1e999 is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const DocumentScratch scratch;
        const std::string file = scratch.file("s.json");
        writeText(file, c.document);
        const auto result = verifyIn(scratch,
                                     "strategy T = loadStrategy" + c.features + "(\"" + file +
                                         "\")\nE<> P.goal under T\nE<> P.goal\n",
                                     {});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(":1:14: [error] Bad strategy document"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Strategy 'T' does not exist"), std::string::npos) << result.err;
        EXPECT_EQ(formulaVerdicts(result.out), "S") << result.out;
    }
}

}  // namespace
