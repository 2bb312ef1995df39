// The files the verifier writes besides its report: each one is announced
// by a line (not under -s) and read back, and each one that cannot be
// written whole ends the run with an error naming it and the reason.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::fileText;
using e2e::contains;
using e2e::runProgram;
using e2e::ScratchFolder;

// x grows from 0 with time; nothing else happens.
const std::string clockModel = "clock x;\nprocess P() { state a; init a; }\nsystem P;\n";


/// The verifier run from `folder` (where it writes sampling.log) with `args`.
e2e::ProgramResult runIn(const fs::path& folder, const std::vector<std::string>& args)
{
    std::vector<std::string> shell{"-c", "cd \"$0\" && exec \"$@\"", folder.string(), ZORVEL_VERIFIER};
    shell.insert(shell.end(), args.begin(), args.end());
    return runProgram("/bin/sh", shell);
}

/// The names of the " -- File written: " lines, in order.
std::vector<std::string> announced(const std::string& report)
{
    std::vector<std::string> names;
    std::istringstream lines{report};
    const std::string head = " -- File written: ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(head, 0) == 0)
            names.push_back(line.substr(head.size()));
    return names;
}

TEST(VerifierOutputFiles, EachFileWrittenIsAnnouncedAndHoldsWhatItShould)
{
    ScratchFolder scratch{"outputs"};
    const std::string model = scratch.write("clock.xta", clockModel);
    const std::string queries = scratch.write("clock.q", "simulate [<=2; 1] {x}\nPr[<=1](<> P.a)\n");
    const std::string saved = (scratch.path / "saved.xml").string();
    const std::string plot = model + "-q1";

    const auto run = runIn(scratch.path, {"-q", "-O", "csv", "-F", "1", "-L", "runs.log", "-x", saved, model, queries});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(announced(run.out), (std::vector<std::string>{"sampling.log", plot + ".plot", plot + "-e0.csv",
                                                            "runs.log", saved}))
        << run.out;

    // The single run of x samples 0, 1 and 2 at the times 0, 1 and 2.
    EXPECT_EQ(fileText(scratch.path / "sampling.log"), "0 0\n1 1\n2 2\n");
    EXPECT_EQ(fileText(plot + "-e0.csv"), "# time,x\n0,0\n2,2\n");
    EXPECT_TRUE(contains(fileText(plot + ".plot"), "'" + plot + "-e0.csv' with lines")) << fileText(plot + ".plot");
    // One digit per run of the estimate, each a run that met its goal.
    std::smatch runs;
    ASSERT_TRUE(std::regex_search(run.out, runs, std::regex{"\\((\\d+)/(\\d+) runs\\)"})) << run.out;
    EXPECT_EQ(runs[1].str(), runs[2].str());
    EXPECT_EQ(fileText(scratch.path / "runs.log"), std::string(std::stoul(runs[2].str()), '1'));
    EXPECT_TRUE(contains(run.out, "Simulations log: [" + fileText(scratch.path / "runs.log") + "]\n")) << run.out;
    EXPECT_TRUE(contains(fileText(saved), "<system>system P; </system>")) << fileText(saved);

    // Under -s the same files are written without a word.
    for (const fs::path& file : {fs::path{plot + ".plot"}, scratch.path / "sampling.log", fs::path{saved}})
        fs::remove(file);
    const auto quiet = runIn(scratch.path, {"-q", "-s", "-O", "csv", "-F", "1", "-x", saved, model, queries});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_FALSE(contains(quiet.out, "File written")) << quiet.out;
    EXPECT_TRUE(fs::exists(plot + ".plot"));
    EXPECT_EQ(fileText(scratch.path / "sampling.log"), "0 0\n1 1\n2 2\n");
    EXPECT_TRUE(fs::exists(saved));
}

TEST(VerifierOutputFiles, AFileThatCannotBeWrittenIsAnErrorNamingItAndTheReason)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this machine";
    ScratchFolder scratch{"lost-outputs"};
    const std::string model = scratch.write("clock.xta", clockModel);
    const std::string simulation = scratch.write("sim.q", "simulate [<=2; 1] {x}\nE<> P.a\n");
    const std::string estimate = scratch.write("pr.q", "Pr[<=1](<> P.a)\nE<> P.a\n");
    fs::create_directory(scratch.path / "full");
    fs::create_symlink("/dev/full", scratch.path / "full" / "sampling.log");
    struct Case
    {
        const char* what;
        fs::path folder;
        std::vector<std::string> args;
        std::string message;  ///< a line of standard error
        std::string verdicts;
    };
    const Case cases[] = {
        {"sampling log onto a full device", scratch.path / "full", {"-F", "1", model, simulation},
         simulation + "::1:1: [error] Failed to write to sampling.log: No space left on device.\n", "AS"},
        {"probability log onto a full device", scratch.path, {"-L", "/dev/full", model, estimate},
         estimate + "::1:1: [error] Failed to write to /dev/full: No space left on device.\n", "AS"},
        {"probability log into a missing folder", scratch.path, {"-L", "missing/runs.log", model, estimate},
         estimate + "::1:1: [error] Failed to write to missing/runs.log: No such file or directory.\n", "AS"},
        {"document onto a full device", scratch.path, {"-x", "/dev/full", model, estimate},
         "Failed to save the document to \"/dev/full\": No space left on device\n", "SS"},
        {"document into a missing folder", scratch.path, {"-x", "missing/saved.xml", model, estimate},
         "Failed to save the document to \"missing/saved.xml\": No such file or directory\n", "SS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"-q", "-s"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = runIn(c.folder, args);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        // The other query still runs.
        EXPECT_EQ(e2e::verdicts(run.out), c.verdicts) << run.out;
    }
}

TEST(VerifierOutputFiles, AFullDiskIsAnErrorForEveryFile)
{
    // A small file system of its own, filled up, in a mount namespace of the
    // test's own, so that nothing outside sees it.
    if (runProgram("/bin/sh", {"-c", "unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs /mnt' 2>/dev/null"})
            .status != 0)
        GTEST_SKIP() << "this machine lets no test mount a small file system (unshare -rm, mount -t tmpfs)";
    ScratchFolder scratch{"full-disk"};
    const std::string model = scratch.write("clock.xta", clockModel);
    const std::string queries = scratch.write("clock.q", "simulate [<=1000; 1] {x}\nPr[<=1](<> P.a)\nE<> P.a\n");
    const fs::path disk = scratch.path / "disk";
    fs::create_directory(disk);
    // The model and queries are copied onto the disk before it is filled, so
    // that the plot files, which go beside the model, land there too.
    const std::string command =
        "mount -t tmpfs -o size=64k tmpfs \"$1\" && cd \"$1\" && cp \"$2\" m.xta && cp \"$3\" m.q && "
        "{ head -c 1048576 /dev/zero > fill 2>/dev/null; \"$0\" -q -s $4 m.xta m.q; }";
    struct Case
    {
        const char* what;
        std::string options;
        std::string message;
    };
    const Case cases[] = {
        {"sampling log", "-F 1", "m.q::1:1: [error] Failed to write to sampling.log: No space left on device.\n"},
        {"probability log", "-L runs.log", "m.q::2:1: [error] Failed to write to runs.log: No space left on device.\n"},
        // The script's bytes wait in its buffer while the data file is written.
        {"plot files", "-O csv", "EXCEPTION: Failed to write to m.xta-q1-e0.csv: No space left on device.\n"},
        {"XML trace", "-t0 -X trace",
         "Failed to write the XML trace to \"trace1.xml\": No space left on device\n"},
        {"saved document", "-x saved.xml", "Failed to save the document to \"saved.xml\": No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = runProgram("/usr/bin/unshare", {"-rm", "sh", "-c", command, ZORVEL_VERIFIER, disk.string(),
                                                         model, queries, c.options});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    }
    EXPECT_TRUE(fs::is_empty(disk)) << "the file system stayed in its namespace";
}

}  // namespace
