// Every example of examples/ through the real verifier, with the answers its
// comments state: the verdict of every query, the values of sup and
// time-optimal queries, intervals that contain the exact probabilities and
// means, and the strategy and plot files the queries write. The examples run
// in a scratch copy of the folder, since their queries write files into the
// working folder and next to the model.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using e2e::fileText;
using e2e::runProgram;

const fs::path sources = fs::path{ZORVEL_SOURCE_DIR} / "examples";

/// A copy of examples/ that is the working folder while the object lives.
class ExamplesCopy
{
public:
    ExamplesCopy()
    {
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = fs::path{testing::TempDir()} / ("examples_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::copy(sources, folder, fs::copy_options::recursive);
        previous = fs::current_path();
        fs::current_path(folder);
    }
    ~ExamplesCopy()
    {
        fs::current_path(previous);
        fs::remove_all(folder);
    }
    ExamplesCopy(const ExamplesCopy&) = delete;
    ExamplesCopy& operator=(const ExamplesCopy&) = delete;

    fs::path folder;

private:
    fs::path previous;
};


/// The report of each query, in order: from its "Verifying formula" line to the next.
std::vector<std::string> queryReports(const std::string& out)
{
    std::vector<std::string> reports;
    const std::string head = "\nVerifying formula ";
    for (auto at = out.find(head); at != std::string::npos;) {
        const auto next = out.find(head, at + 1);
        reports.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return reports;
}

struct Example
{
    const char* model;
    const char* queries;
    std::vector<std::string> options;
    const char* verdicts;  ///< one letter per query, as e2e::verdicts gives them
};

// The seeds only make failures reproducible: each answer below holds for
// every seed up to the 95% confidence of the intervals.
const std::vector<Example> examples{
    {"fischer.xta", "fischer.q", {}, "SSSN"},
    {"fischer.xta", "fischer_liveness.q", {}, "SNNSSS"},
    {"philosophers.xta", "philosophers.q", {}, "SNSSNS"},
    {"gate.xta", "gate.q", {}, "SSNSSSSNSS"},
    {"robot.xta", "robot.q", {}, "SSSNS"},
    {"doors.xml", "doors.q", {}, "SSNNSN"},
    {"keys.xml", "keys.q", {}, "SNSNNSNNS"},
    {"job.xta", "job.q", {"-r", "1"}, "SSSSNSSSSSSSS"},
    {"courier.xta", "courier.q", {"-r", "1"}, "SSSSSSSNSSSSS"},
    {"hooks.xta", "hooks.q", {"-r", "1"}, "SSSNS"},
    {"handshake.xml", "handshake.q", {}, "SS"},
};

e2e::ProgramResult verify(const Example& example, const std::vector<std::string>& more = {})
{
    std::vector<std::string> args{"-q", "-s"};
    args.insert(args.end(), example.options.begin(), example.options.end());
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(example.model);
    args.push_back(example.queries);
    return runProgram(ZORVEL_VERIFIER, args);
}

const Example& exampleOf(const std::string& model)
{
    for (const Example& example : examples) {
        if (model == example.model)
            return example;
    }
    throw std::logic_error{"no example " + model};
}

/// What one query of an example must print besides its verdict.
struct Answer
{
    enum Kind
    {
        Text,         ///< the query's report holds the text
        Probability,  ///< the printed interval holds the exact value and is at most 0.1 wide
        Mean,         ///< the printed mean ± half-width holds the exact value
    };
    const char* queries;  ///< the example's query file
    int query;            ///< counted from 1
    Kind kind;
    double exact;
    const char* text;
};

const std::vector<Answer> answers{
    {"fischer_liveness.q", 5, Answer::Text, 0, " -- Result: 3\n"},
    {"fischer_liveness.q", 6, Answer::Text, 0, " -- Result: 2\n"},
    {"philosophers.q", 6, Answer::Text, 0, " -- Result: 3\n"},
    {"gate.q", 2, Answer::Text, 0, " -- Result: Strategy saved.\n"},
    {"robot.q", 2, Answer::Text, 0, " -- Result: Optimal time: 4.\n"},
    {"robot.q", 3, Answer::Text, 0, " -- Result: Optimal time: 4.\n"},
    {"robot.q", 5, Answer::Text, 0, " -- Result: Optimal time: 5.\n"},
    {"job.q", 1, Answer::Probability, 0.5, ""},
    {"job.q", 2, Answer::Probability, 0.75, ""},
    {"job.q", 3, Answer::Probability, 0.75, ""},
    {"job.q", 4, Answer::Probability, 0.25, ""},
    {"job.q", 5, Answer::Text, 0, "H1: Pr(<> Job.error) <= 0.49\nwith confidence 0.95."},
    {"job.q", 6, Answer::Text, 0, "H0: Pr([] !Job.error) >= 0.51\nwith confidence 0.95."},
    {"job.q", 7, Answer::Text, 0, "Pr(Job.done)/Pr(Job.error) >= 1.1 with confidence 0.95."},
    {"job.q", 8, Answer::Mean, 2.0, "(500 runs)"},
    {"job.q", 9, Answer::Mean, 1.125, "(500 runs)"},
    {"job.q", 10, Answer::Text, 0, "e:\n[0]: (0,0) "},
    {"job.q", 11, Answer::Probability, 0.5, "Pr(MITL)"},
    {"job.q", 12, Answer::Probability, 0.75, "Pr(MITL)"},
    {"job.q", 13, Answer::Probability, 0.375, "Pr(MITL)"},
    {"courier.q", 2, Answer::Mean, 1.0, "(100 runs)"},
    {"courier.q", 3, Answer::Probability, 1.0, ""},
    {"courier.q", 5, Answer::Mean, 5.0, "(100 runs)"},
    {"courier.q", 7, Answer::Mean, 5.0, "(100 runs)"},
    {"courier.q", 10, Answer::Text, 0, " -- Result: Strategy saved.\n"},
    {"courier.q", 11, Answer::Text, 0, " -- Result: Strategy loaded.\n"},
    {"courier.q", 12, Answer::Mean, 1.0, "(100 runs)"},
    {"courier.q", 13, Answer::Mean, 3.0, "(100 runs)"},
    {"hooks.q", 5, Answer::Probability, 1.0, ""},
};

void checkAnswer(const Answer& answer, const std::string& report)
{
    SCOPED_TRACE(report);
    EXPECT_NE(report.find(answer.text), std::string::npos);
    const std::regex number{R"([-0-9.e+]+)"};
    if (answer.kind == Answer::Probability) {
        std::smatch found;
        ASSERT_TRUE(std::regex_search(report, found, std::regex{R"( in \[([-0-9.e+]+),([-0-9.e+]+)\] \(95% CI\))"}));
        const double lower = std::stod(found[1]);
        const double upper = std::stod(found[2]);
        EXPECT_LE(lower, answer.exact);
        EXPECT_GE(upper, answer.exact);
        EXPECT_LE(upper - lower, 0.1 + 1e-6);
    } else if (answer.kind == Answer::Mean) {
        std::smatch found;
        // "E(max) = m ± h (95% CI)", or "E(max) = ≈ m" when every run gave m.
        if (std::regex_search(report, found, std::regex{"E\\(max\\) = ([-0-9.e+]+) \u00b1 ([-0-9.e+]+) \\(95% CI\\)"})) {
            const double mean = std::stod(found[1]);
            const double half = std::stod(found[2]);
            EXPECT_LE(mean - half, answer.exact);
            EXPECT_GE(mean + half, answer.exact);
        } else {
            ASSERT_TRUE(std::regex_search(report, found, std::regex{"E\\(max\\) = \u2248 ([-0-9.e+]+)"}));
            EXPECT_EQ(std::stod(found[1]), answer.exact);
        }
    }
}

}  // namespace

TEST(Examples, EveryExampleGivesTheAnswersItsCommentsState)
{
    const ExamplesCopy copy;
    for (const Example& example : examples) {
        SCOPED_TRACE(example.model);
        const auto run = verify(example);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(e2e::verdicts(run.out), example.verdicts) << run.out;
        const auto reports = queryReports(run.out);
        ASSERT_EQ(reports.size(), std::string{example.verdicts}.size()) << run.out;
        for (const Answer& answer : answers) {
            if (std::string{answer.queries} != example.queries)
                continue;
            SCOPED_TRACE("query " + std::to_string(answer.query));
            checkAnswer(answer, reports.at(answer.query - 1));
        }
    }
    // The strategy files the queries name, in the working folder.
    const std::string game = fileText(copy.folder / "gate.strategy");
    EXPECT_NE(game.find("State: ( Train.far Gate.up ) When you are in (t<2), take transition "
                        "Gate.up->Gate.lowering { 1, tau, g := 0 }\n"),
              std::string::npos)
        << game;
    const std::string learned = fileText(copy.folder / "cheap.json");
    EXPECT_EQ(learned.rfind("{\"version\":1.0,\"type\":\"state->regressor\"", 0), 0u) << learned;
    EXPECT_NE(learned.find("\"1\":\"Courier.depot->Courier.slow { 1, tau, cost := cost + 1 }\""), std::string::npos)
        << learned;
}

TEST(Examples, TheLivenessQueriesStateTheirVerdictsForTheTestMode)
{
    const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "--test-alpha", "0.05", (sources / "fischer.xta").string(),
                                                  (sources / "fischer_liveness.q").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    std::size_t passed = 0;
    for (auto at = run.out.find(" -- Test passed.\n"); at != std::string::npos;
         at = run.out.find(" -- Test passed.\n", at + 1))
        ++passed;
    EXPECT_EQ(passed, 4u) << run.out;
    EXPECT_EQ(run.out.find("Test failed"), std::string::npos) << run.out;
}

TEST(Examples, TheDeadlockExamplePrintsTheShortestTraceToTheDeadlock)
{
    const ExamplesCopy copy;
    const auto run = verify(exampleOf("philosophers.xta"), {"-t1", "--query-index", "0"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(e2e::verdicts(run.out), "S") << run.out;
    const std::string trace = run.out + run.err;
    std::size_t transitions = 0;
    for (auto at = trace.find("\nTransition:\n"); at != std::string::npos; at = trace.find("\nTransition:\n", at + 1))
        ++transitions;
    EXPECT_EQ(transitions, 2u) << trace;
    EXPECT_NE(trace.find("( Fork(0).used Fork(1).used Philosopher(0).hungry Philosopher(1).hungry )"),
              std::string::npos)
        << trace;
}

TEST(Examples, TheSimulationWritesAPlotScriptAndOneFilePerRunAndSeries)
{
    const ExamplesCopy copy;
    const auto run = verify(exampleOf("job.xta"), {"-O", "csv"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("e:\n[0]:"), std::string::npos) << "no points on standard output";
    const std::string plot = fileText(copy.folder / "job.xta-q10.plot");
    EXPECT_NE(plot.find("set output 'job.xta-q10.eps'\n"), std::string::npos) << plot;
    const char* series[] = {"e", "Job.run"};
    for (int runIndex = 0; runIndex < 2; ++runIndex) {
        for (int s = 0; s < 2; ++s) {
            const std::string name = "job.xta-q10-s" + std::to_string(runIndex) + "-e" + std::to_string(s) + ".csv";
            SCOPED_TRACE(name);
            EXPECT_NE(plot.find("'" + name + "'"), std::string::npos) << plot;
            const std::string data = fileText(copy.folder / name);
            EXPECT_EQ(data.rfind(std::string{"# time,"} + series[s] + "\n0,0\n", 0), 0u) << data;
            // The last point lies at the bound, time 6.
            const auto last = data.find_last_of('\n', data.size() - 2);
            ASSERT_NE(last, std::string::npos);
            EXPECT_NEAR(std::stod(data.substr(last + 1)), 6.0, 1e-3) << data;
        }
    }
}

TEST(Examples, TheScenarioIsSavedWithItsObserver)
{
    // -x writes the model composed with the chart's observer and the query
    // file that checks the observer; that query holds where the chart does.
    const ExamplesCopy copy;
    const auto run = verify(exampleOf("handshake.xml"), {"-x", "composed.xml"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fileText(copy.folder / "composed.q"), "/*\nThe observer TA is satisfied.\n"
                                                    "This is equivalent to \"The LSC scenario is satisfied\".\n*/\n"
                                                    "obsTA.lmin --> obsTA.lmax\n");
    const auto observed = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "composed.xml", "composed.q"});
    EXPECT_EQ(observed.status, 0) << observed.err;
    EXPECT_EQ(e2e::verdicts(observed.out), "S") << observed.out;
}
