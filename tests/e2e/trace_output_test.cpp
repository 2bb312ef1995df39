// Witness traces through the real verifier: a violated invariant property
// shows the run that breaks it, a satisfied one shows none.
#include "run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using e2e::runProgram;

const std::string data = ZORVEL_TEST_DATA;

/// A fresh folder for the files a run writes, removed afterwards.
struct ScratchFolder
{
    std::filesystem::path path;
    ScratchFolder()
        : path{std::filesystem::temp_directory_path() / ("zorvel-e2e-trace-" + std::to_string(getpid()))}
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
};

std::string write(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream{file} << text;
    return file.string();
}

TEST(VerifierTraces, ViolatedInvariantShowsTheRunThatBreaksIt)
{
    // simple.xta: P may go from a to b once c >= 1 and must by c == 2,
    // setting x = 1. The concrete trace takes the edge as early as it can;
    // the symbolic one keeps the zones (b is left unbounded by delay).
    const std::string concrete = " -- Showing witness trace:\n\nState:\n( P.a )\nx=0 c=0\n\nDelay: 1\n\n"
                                 "State:\n( P.a )\nx=0 c=1\n\nTransition:\n  P.a->P.b { c >= 1, tau, x := 1 }\n\n"
                                 "State:\n( P.b )\nx=1 c=1\n";
    const std::string symbolic = " -- Showing witness trace:\n\nState:\n( P.a )\nx=0\nc<=2\n\n"
                                 "Transition:\n  P.a->P.b { c >= 1, tau, x := 1 }\n\nState:\n( P.b )\nx=1\nc>=1\n";
    ScratchFolder scratch;
    struct Case { std::string query; std::vector<std::string> options; std::string verdict; std::string trace; };
    const Case cases[] = {
        {"A[] x == 0\n", {"-t", "0"}, " -- Formula is NOT satisfied.\n", concrete},
        {"A[] x == 0\n", {"-t", "0", "-y"}, " -- Formula is NOT satisfied.\n", symbolic},
        {"E<> P.b\n", {"-t", "1"}, " -- Formula is satisfied.\n", concrete},
        // Without -t no trace; a satisfied invariant has none to show.
        {"A[] x == 0\n", {}, " -- Formula is NOT satisfied.\n", ""},
        {"A[] P.b imply x == 1\n", {"-t", "0"}, " -- Formula is satisfied.\n", ""},
    };
    for (const Case& c : cases) {
        std::string shown = c.query;
        for (const std::string& option : c.options)
            shown += " " + option;
        SCOPED_TRACE(shown);
        std::vector<std::string> args{"-q", "-s"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(data + "/simple.xta");
        const std::string queryFile = write(scratch.path / "query.q", c.query);
        args.push_back(queryFile);
        const auto run = runProgram(ZORVEL_VERIFIER, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "\nVerifying formula 1 at " + queryFile + ":1\n" + c.verdict + c.trace) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
