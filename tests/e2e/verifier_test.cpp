// The verifier run as a program: command lines, inputs and what it answers.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using e2e::contains;
using e2e::runProgram;

const std::string verifierData = ZORVEL_TEST_DATA;

std::string dataFile(const std::string& name)
{
    return verifierData + "/" + name;
}

std::string fileText(const std::string& path)
{
    std::ifstream in{path};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(VerifierCommandLine, InformationOptionsAnswerBeforeAnyFile)
{
    const auto help = runProgram(ZORVEL_VERIFIER, {"-v", "-h", "no-such-model"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: verifier [OPTION]... MODEL QUERY\n"
                             "where MODEL is a model file and QUERY is a query file.\n"
                             "If QUERY is missing it will be guessed.\n",
                             0),
              0u)
        << help.out;
    EXPECT_TRUE(contains(help.out, "\nThe ordering of options is significant.\n\nEnvironment variables:\n"
                                   "  ZORVEL_DUMP_STATE          output a state satisfying the property.\n"
                                   "  ZORVEL_DISABLE_SWEEPLINE   disable sweepline method\n"
                                   "  ZORVEL_DISABLE_OPTIMISER   disable peephole optimiser\n"
                                   "  ZORVEL_DISABLE_SYMMETRY    disable symmetry reduction\n"
                                   "  ZORVEL_COMPILE_ONLY        write compiled model to stdout and stop\n"
                                   "  ZORVEL_OLD_SYNTAX          use ZORVEL 3.4 syntax\n"
                                   "\nThe value of these variables does not matter. Defining them is\n"
                                   "enough to activate the feature in question.\n"));
    EXPECT_TRUE(contains(help.out, "--search-order")) << "the option help is included";
    EXPECT_FALSE(contains(help.out, "-- verifier."));

    const auto version = runProgram(ZORVEL_VERIFIER, {"--version", "no-such-model"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("Zorvel ", 0), 0u);
    EXPECT_TRUE(contains(version.out, " -- verifier.\n"));
    EXPECT_TRUE(contains(version.out, "libxml2 ")) << "library versions";

    const auto stdc = runProgram(ZORVEL_VERIFIER, {"--stdc-version"});
    EXPECT_EQ(stdc.status, 0);
    EXPECT_EQ(stdc.out, "MSVCRT 7.0\n");
}

TEST(VerifierCommandLine, FileNamesThatCannotBeUsed)
{
    struct Case { std::vector<std::string> args; std::string err; };
    const std::string tryHelp = "Try `verifier -h' for more information.\n";
    const Case cases[] = {
        {{}, "verifier: invalid number of arguments\n" + tryHelp},
        {{"-q"}, "verifier: invalid number of arguments\n" + tryHelp},
        {{"a.xta", "a.q", "b.q"}, "verifier: invalid number of arguments\n" + tryHelp},
        {{"model"}, "verifier: unrecognized file extension, can't guess the query file\n" + tryHelp},
        {{"dir.v2/model"}, "verifier: unrecognized file extension, can't guess the query file\n" + tryHelp},
        {{dataFile("missing.xta")}, "Error opening '" + dataFile("missing.xta") + "': No such file or directory\n"},
        {{dataFile("missing.xml")}, "Error reading '" + dataFile("missing.xml") + "': No such file or directory\n"},
        {{dataFile("simple.xta"), dataFile("missing.q")},
         "Error opening '" + dataFile("missing.q") + "': No such file or directory\n"},
        // No query stored in the model: the guessed file is needed.
        {{dataFile("noqueries.xml")},
         "Error opening '" + dataFile("noqueries.q") + "': No such file or directory\n"},
    };
    for (const Case& c : cases) {
        // Standard input ends at once: nobody is there to press a key.
        const auto run = runProgram(ZORVEL_VERIFIER, c.args);
        EXPECT_EQ(run.status, 1) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(contains(run.out, "Press ENTER")) << c.err;
    }
    const auto closed = e2e::runProgramWithoutInput(ZORVEL_VERIFIER, {"a.xta", "a.q", "b.q"});
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "verifier: invalid number of arguments\n" + tryHelp);
    EXPECT_EQ(closed.out, "");
}

TEST(VerifierCommandLine, ExceptionsBecomeOneLine)
{
    struct Case { std::vector<std::string> args; std::string out; std::string err; };
    const Case cases[] = {
        {{"--search-order", "9", dataFile("simple.xta")}, "Options error: Invalid value 9 used for search order\n",
         ""},
        {{"--nonsense", dataFile("simple.xta")}, "", "EXCEPTION: unrecognised option '--nonsense'.\n"},
        {{"--search-order", "x", dataFile("simple.xta")}, "",
         "EXCEPTION: the argument ('x') for option '--search-order' is invalid.\n"},
    };
    for (const Case& c : cases) {
        const auto run = runProgram(ZORVEL_VERIFIER, c.args);
        EXPECT_EQ(run.status, 1) << c.out << c.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(VerifierDiagnostics, ErrorsAloneWithTheirLinesThenStatusOne)
{
    const std::string model = dataFile("errors.xta");
    const auto run = runProgram(ZORVEL_VERIFIER, {model, dataFile("simple.q")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "") << "no summary, no query";
    EXPECT_EQ(run.err, model + "::8: [error] Unknown identifier: y.\n" + model +
                           "::9: [error] Unknown identifier: true_value.\n");
}

TEST(VerifierDiagnostics, WarningsOnceUnlessSuppressed)
{
    const std::string model = dataFile("warnings.xta");
    const std::string warnings = model + "::5: [warning] Strict invariant.\n" + model +
                                 "::8: [warning] Expression does not have any effect.\n" + model +
                                 "::9: [warning] Expression does not have any effect.\n";
    struct Case { std::vector<std::string> options; std::string err; };
    const Case cases[] = {
        {{}, warnings},
        {{"-q"}, ""},
        {{"--nosummary"}, ""},
        {{"-W"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        for (const std::string& word : {std::string{"--query-index"}, std::string{"9"}, model, dataFile("simple.q")})
            args.push_back(word);
        const auto run = runProgram(ZORVEL_VERIFIER, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(contains(run.out, "No query with index 9 found.\n"));
    }
}

TEST(VerifierDiagnostics, QueryErrorsEndTheRun)
{
    const std::string model = dataFile("simple.xta");
    const auto run = runProgram(ZORVEL_VERIFIER, {"-q", model, dataFile("bad.q")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(model + "::3: [error] syntax error", 0), 0u) << run.err;
}

TEST(VerifierQuerySource, GuessedFileStoredQueriesOrStandardInput)
{
    struct Case { std::vector<std::string> args; std::string input; std::string out; };
    const std::string model = fileText(dataFile("noqueries.xml"));
    const Case cases[] = {
        {{dataFile("simple.xta")}, "", "Guessed query file: " + dataFile("simple.q") + "\n"},
        // Stored queries are used, and no file of the guessed name is opened.
        {{dataFile("stored.xml")}, "", ""},
        {{dataFile("stored.xml"), dataFile("simple.q")}, "", ""},
        // The queries follow the model on standard input.
        {{"-"}, model + "E<> P.b\n", "Guessed query file: -\n"},
        {{"-"}, fileText(dataFile("stored.xml")) + "not a query\n", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-q", "--query-index", "9"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = runProgram(ZORVEL_VERIFIER, args, c.input);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, c.out + "No query with index 9 found.\n");
    }
}

TEST(VerifierQuerySource, StandardInputModelWithItsErrors)
{
    const std::string model = fileText(dataFile("noqueries.xml"));
    const auto bad = runProgram(ZORVEL_VERIFIER, {"-q", "-"}, model + "E<> P.b\nA[] x ==\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "Guessed query file: -\n");
    EXPECT_EQ(bad.err.rfind("-::3: [error] syntax error", 0), 0u) << bad.err;

    const auto broken = runProgram(ZORVEL_VERIFIER, {"-q", "-"}, "<nta><declaration>int x = ;</declaration>");
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(broken.err.rfind("-:", 0), 0u) << broken.err;
    EXPECT_TRUE(contains(broken.err, ": [error] ")) << broken.err;
}

TEST(VerifierQuerySource, FmuExportOpensNoGuessedQueryFile)
{
    const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "--fmu", "/nonexistent", dataFile("noqueries.xml")});
    EXPECT_FALSE(contains(run.err, "Error opening")) << run.err;
    EXPECT_FALSE(contains(run.out, "Guessed query file"));
}

}  // namespace
