// The verifier run as a program: command lines, inputs and what it answers.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using e2e::fileText;
using e2e::contains;
using e2e::runProgram;

// Folder of the test's fixed input files, given by a macro. It is written here without a trailing
// slash, because `dataFile` puts one in front of every name.
const std::string verifierData = ZORVEL_TEST_DATA;

// Only joins the names and does not look at the disk, so the tests also use it to name files that
// must not exist, such as `missing.xta`, and can then repeat the same path in the expected
// message.
std::string dataFile(const std::string& name)
{
    return verifierData + "/" + name;
}


/// A file of this test program's scratch folder holding `text`.
std::string scratchFile(const std::string& name, const std::string& text)
{
    // `TempDir()` already ends in a path separator, so the name is appended directly. A second
    // call with the same name overwrites the first file, so tests that need two files at once must
    // choose different names.
    const std::string path = testing::TempDir() + name;
    // Binary mode keeps marks, zero bytes and line ends exactly as given. The unnamed stream is
    // destroyed at the end of this statement, which flushes and closes the file before a started
    // program reads it.
    std::ofstream{path, std::ios::binary} << text;
    return path;
}

// P leaves a at time 1 exactly; x keeps growing in b.
const char* const moverModel = "clock x;\nprocess P() { state a { x <= 1 }, b; init a; trans a -> b { guard x >= 1; }; }\n"
                               "system P;\n";

TEST(VerifierCommandLine, InformationOptionsAnswerBeforeAnyFile)
{
    // The order of the arguments matters here: `-h` answers although `-v` stands before it, and
    // the empty standard error shows that `no-such-model` was not complained about.
    const auto help = runProgram(ZORVEL_VERIFIER, {"-v", "-h", "no-such-model"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // `rfind(text, 0)` can only match at position 0, so comparing it with 0 is a test for a
    // beginning that does not search the rest of the output. The other tests use the same idiom.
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
    // This text belongs to the version answer checked below. Its absence shows that the earlier
    // `-v` printed nothing once help was asked for.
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
    // The three names `a.xta`, `a.q` and `b.q` draw the complaint about their number and none
    // about opening them, so the count is judged first. In `dir.v2/model` the dot belongs to the
    // folder, so the file still counts as having no extension. The wording also depends on the
    // kind of model: a missing `.xta` gives "Error opening", a missing `.xml` gives "Error
    // reading".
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
    // The same wrong call as in the table, started through the other helper. The check is stricter
    // here: standard output must be entirely empty, while the loop only rules out the prompt.
    const auto closed = e2e::runProgramWithoutInput(ZORVEL_VERIFIER, {"a.xta", "a.q", "b.q"});
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "verifier: invalid number of arguments\n" + tryHelp);
    EXPECT_EQ(closed.out, "");
}

TEST(VerifierCommandLine, ExceptionsBecomeOneLine)
{
    struct Case { std::vector<std::string> args; std::string out; std::string err; };
    // The two kinds of bad value end on different streams. The number 9 can be read but is out of
    // range, and is reported on standard output. The word `x` and the unknown option fail while
    // the options are being read, and are reported on standard error. Both streams are compared
    // whole, so a message that moves to the other stream fails the test.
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

/// ASCII text as UTF-16 little-endian with its byte-order mark.
std::string utf16(const std::string& text)
{
    std::string out = "\xFF\xFE";
    // Each character becomes its own byte followed by a zero byte, low byte first, so `A` gives 41
    // 00. This is right only for ASCII; the bytes of a longer UTF-8 character would each turn into
    // a wrong character of their own.
    for (const char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST(VerifierCommandLine, ByteOrderMarksAreNoPartOfTheText)
{
    // Files as editors of other systems save them: UTF-8 with a byte-order
    // mark, and XML in UTF-16.
    const std::string model = scratchFile("marked.xta", "\xEF\xBB\xBF" + std::string{moverModel});
    // The literal is split after the mark on purpose. `E` is a hexadecimal digit, so in one piece
    // the last escape would read on as `\xBFE`, which does not fit in a char.
    const std::string queries = scratchFile("marked.q", "\xEF\xBB\xBF" "E<> P.b\nA[] P.a\n");
    // The same process as `moverModel`, written as XML, so that all three cases must give the same
    // verdicts. The text stays ASCII, as `utf16` requires, and ends in a line break so that
    // queries can be appended for the standard input case.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<nta><declaration>clock x;</declaration><template><name>P</name>"
        "<location id=\"a\"><name>a</name><label kind=\"invariant\">x &lt;= 1</label></location>"
        "<location id=\"b\"><name>b</name></location><init ref=\"a\"/><transition><source ref=\"a\"/>"
        "<target ref=\"b\"/><label kind=\"guard\">x &gt;= 1</label></transition></template>"
        "<system>system P;</system></nta>\n";
    const std::string wideModel = scratchFile("wide.xml", utf16(xml));
    const struct
    {
        const char* what;
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {"marked model and queries", {model, queries}, ""},
        {"UTF-16 model file", {wideModel, queries}, ""},
        {"UTF-16 model and its queries on standard input", {"-"}, utf16(xml + "E<> P.b\nA[] P.a\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"-q", "-s"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = runProgram(ZORVEL_VERIFIER, args, c.input);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // P can reach b, so the first query is satisfied (S). It has to leave a at time 1, so `A[]
        // P.a` is not (N). A mark taken for part of the text would give an error in place of these
        // letters.
        EXPECT_EQ(e2e::verdicts(run.out), "SN") << run.out;
    }
    // UTF-16 without its mark cannot be told from another encoding.
    const auto unmarked = runProgram(ZORVEL_VERIFIER, {"-q", "-s", scratchFile("unmarked.xml", utf16(xml).substr(2)),
                                                       queries});
    // `substr(2)` removed exactly the two bytes of the mark, so this file differs from the
    // accepted `wide.xml` in nothing else.
    EXPECT_EQ(unmarked.status, 1);
    EXPECT_TRUE(contains(unmarked.err, "unmarked.xml::1: [error] Unsupported encoding.\n")) << unmarked.err;
}

TEST(VerifierDiagnostics, ErrorsAloneWithTheirLinesThenStatusOne)
{
    const std::string model = dataFile("errors.xta");
    const auto run = runProgram(ZORVEL_VERIFIER, {model, dataFile("simple.q")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "") << "no summary, no query";
    // The whole of standard error is compared, so both errors must appear, in the order of their
    // lines, and a warning or a closing remark beside them would fail the test.
    EXPECT_EQ(run.err, model + "::8: [error] Unknown identifier: y.\n" + model +
                           "::9: [error] Unknown identifier: true_value.\n");
}

TEST(VerifierDiagnostics, WarningsOnceUnlessSuppressed)
{
    const std::string model = dataFile("warnings.xta");
    const std::string warnings = model + "::5: [warning] Strict invariant.\n" + model +
                                 "::8: [warning] Expression does not have any effect.\n" + model +
                                 "::9: [warning] Expression does not have any effect.\n";
    // Each of the three options must silence the warnings by itself; the case without options
    // shows that the same model does produce them.
    struct Case { std::vector<std::string> options; std::string err; };
    const Case cases[] = {
        {{}, warnings},
        {{"-q"}, ""},
        {{"--nosummary"}, ""},
        {{"-W"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        // The words are spelled as `std::string` because a braced list in a range-for needs one
        // common type; plain literals beside `model` would not compile. The index 9 lets the model
        // be read and its warnings printed without a query being checked.
        for (const std::string& word : {std::string{"--query-index"}, std::string{"9"}, model, dataFile("simple.q")})
            args.push_back(word);
        // An index past the last query checks nothing: status 1.
        const auto run = runProgram(ZORVEL_VERIFIER, args);
        EXPECT_EQ(run.status, 1) << run.err;
        // An exact comparison, so a warning printed a second time fails just as a missing one
        // does.
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(contains(run.out, "No query with index 9 found.\n"));
    }
}

TEST(VerifierDiagnostics, QueryErrorsEndTheRun)
{
    // An error of the query file names that file, its line and column, and
    // says once that nothing was checked.
    const std::string queries = dataFile("bad.q");
    const auto run = runProgram(ZORVEL_VERIFIER, {"-q", dataFile("simple.xta"), queries});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, queries + "::3:9: [error] syntax error: unexpected '\\n'.\nNo query was checked: the query file " +
                           queries + " must be free of errors.\n");
}

TEST(VerifierDiagnostics, OnATerminalTheErrorsLineFollowsWithMarks)
{
    // `command -v` fails when the shell finds no such program. The test is then skipped, since
    // without a terminal the marked lines could not be expected.
    if (runProgram("/bin/sh", {"-c", "command -v script >/dev/null"}).status != 0)
        GTEST_SKIP() << "no script(1) to give the verifier a terminal";
    // The expected marks follow from this text: `int v = ` takes 8 characters, so the excerpt has
    // 8 spaces and then 6 carets, one for each letter of `nosuch`.
    const std::string model = scratchFile("marked-error.xta", "clock x;\nint v = nosuch + 1;\nprocess P() { state a; init a; }\nsystem P;\n");
    // The second line has 7 characters, so the unexpected line break stands in column 8: the
    // message says `2:8` and the single caret comes after 7 spaces.
    const std::string queries = scratchFile("marked-error.q", "E<> P.a\nA[] x +\n");
    // An error in the model ends the run before the queries matter, so the case about the query
    // error needs a model without errors.
    const std::string good = scratchFile("marked-good.xta", moverModel);
    const struct
    {
        std::string files;
        std::string excerpt;
    } cases[] = {
        {model + " " + queries, model + "::2: [error] Unknown identifier: nosuch.\nint v = nosuch + 1;\n        ^^^^^^\n"},
        {good + " " + queries, queries + "::2:8: [error] syntax error: unexpected '\\n'.\nA[] x +\n       ^\n"},
    };
    for (const auto& c : cases) {
        // `script` runs the command on a terminal of its own and throws its record away into
        // `/dev/null`. Both output streams of the verifier go to that terminal, so the error text
        // is looked for in `run.out` and not in `run.err`. The file names pass through a shell as
        // one line, so they must not contain spaces.
        const auto run = runProgram("/usr/bin/env", {"TERM=xterm", "script", "-qec",
                                                     std::string{ZORVEL_VERIFIER} + " -q " + c.files, "/dev/null"});
        std::string lines = run.out;  // the terminal ends its lines with CR LF
        std::erase(lines, '\r');
        EXPECT_TRUE(contains(lines, c.excerpt)) << lines;
    }
}

TEST(VerifierQuerySource, GuessedFileStoredQueriesOrStandardInput)
{
    struct Case { std::vector<std::string> args; std::string input; std::string out; };
    const std::string model = fileText(dataFile("noqueries.xml"));
    // The expected text is what comes before the message about the index, so an empty one means
    // that no file was guessed. In the last case the text after the model is no valid query, yet
    // standard error stays empty: once the model has stored queries, what follows it is not parsed
    // as queries.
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
        // Index 9 ends the run right after the queries have been read, so the output shows where
        // they came from and contains no verdicts.
        std::vector<std::string> args{"-q", "--query-index", "9"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = runProgram(ZORVEL_VERIFIER, args, c.input);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, c.out + "No query with index 9 found.\n");
    }
}

TEST(VerifierQuerySource, NoQueryToCheckIsSaidAndIsNoSuccess)
{
    const std::string model = scratchFile("noquery.xta", moverModel);
    // One query element with an empty formula. It must count as no query at all, and the message
    // then names the model, because no query file is involved.
    const std::string stored = scratchFile(
        "emptyformula.xml", "<nta><template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template>"
                            "<system>system P;</system><queries><query><formula></formula></query></queries></nta>\n");
    // An empty file and a file of nothing but comments must be treated alike. The status is 1 in
    // every case, so a script that calls the verifier cannot mistake a run without checks for a
    // success.
    const struct
    {
        std::vector<std::string> files;
        std::string out;
    } cases[] = {
        {{model, scratchFile("empty.q", "")}, "No query was found in the query file " + testing::TempDir() + "empty.q.\n"},
        {{model, scratchFile("comments.q", "// E<> P.b\n/* A[] P.a */\n\n")},
         "No query was found in the query file " + testing::TempDir() + "comments.q.\n"},
        {{stored}, "No query was found in the queries of " + stored + ".\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"-q", "-s"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const auto run = runProgram(ZORVEL_VERIFIER, args);
        EXPECT_EQ(run.status, 1) << c.out;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
}

TEST(VerifierQuerySource, StandardInputModelWithItsErrors)
{
    const std::string model = fileText(dataFile("noqueries.xml"));
    const auto bad = runProgram(ZORVEL_VERIFIER, {"-q", "-"}, model + "E<> P.b\nA[] x ==\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "Guessed query file: -\n");
    EXPECT_EQ(bad.err.rfind("-::3:9: [error] syntax error", 0), 0u) << bad.err;

    // The declaration has no value and the document is never closed. Standard output must stay
    // empty, so the line about a guessed query file may appear only after the model has been
    // accepted.
    const auto broken = runProgram(ZORVEL_VERIFIER, {"-q", "-"}, "<nta><declaration>int x = ;</declaration>");
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(broken.err.rfind("-:", 0), 0u) << broken.err;
    EXPECT_TRUE(contains(broken.err, ": [error] ")) << broken.err;
}

TEST(VerifierQuerySource, FmuExportOpensNoGuessedQueryFile)
{
    // This is the model for which an ordinary run fails to open the guessed `noqueries.q`, so the
    // missing complaint is due to the export option. The target folder does not exist and the
    // status is not checked: only the search for queries matters here.
    const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "--fmu", "/nonexistent", dataFile("noqueries.xml")});
    EXPECT_FALSE(contains(run.err, "Error opening")) << run.err;
    EXPECT_FALSE(contains(run.out, "Guessed query file"));
}

TEST(VerifierReport, WhatEachQueryPrints)
{
    struct Case
    {
        const char* name;
        std::string model;
        std::string queries;
        std::vector<std::string> options;
        int status;
        std::vector<std::string> out;  ///< in this order on standard output
        std::string err;               ///< all of standard error, with @M for the model and @Q for the queries
    };
    // In the comparison lists 0.5 stands for equal sides, 1 for a greater first side and 0 for a
    // smaller one, which is why swapping the sides turns the last 1 into a 0. `x > 20` cannot come
    // true within these bounds, because x starts at 0 and grows with time. The lists include both
    // ends: steps of 5 over [0,10] give 3 values, and 10 bars over [0,1] give 11.
    const Case cases[] = {
        // Every run ends with x at the bound: one bucket of 200.
        {"value summary of an expectation", moverModel, "E[<=10; 200](max: x)\n", {"-w", "5"}, 0,
         {" -- Result: (200 runs) E(max) = \u2248 10\n\nValues in [10,10] mean=10 steps=5: 200\n"}, ""},
        // The first side holds from time 1 on, the second never: both are 0
        // at the grid point 0, and the first is greater at 5 and 10.
        {"value list of a comparison along its bound", moverModel, "Pr[<=10](<> P.b) >= Pr[<=10](<> x > 20)\n",
         {"--parametric-comp", "1", "-w", "5"}, 0, {"\nValues in [0,10] (in steps of 5): 0.5 1 1\n"}, ""},
        // Either way round, with a step of 0.1 written as 0.1: only at the
        // bound 1 has P left a.
        {"value list of a comparison with a decimal step", moverModel,
         "Pr[<=1](<> P.b) >= Pr[<=1](<> x > 20)\nPr[<=1](<> x > 20) >= Pr[<=1](<> P.b)\n",
         {"--parametric-comp", "1", "--histogram-bar-count", "10"}, 0,
         {"\nValues in [0,1] (in steps of 0.1): 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 1\n",
          "\nValues in [0,1] (in steps of 0.1): 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0\n"},
         ""},
        // The initial state breaks an invariant that is a lower bound: the
        // error names the invariant's line, for the symbolic and the
        // statistical query alike.
        {"invariant that fails at the start",
         "clock x;\nprocess P() {\n    state a { x >= 2 }, b;\n    init a;\n    trans a -> b { };\n}\nsystem P;\n",
         "E<> P.b\nPr[<=3](<> P.b)\n", {}, 1,
         {"Verifying formula 1 at @Q:1\n -- Aborted.\n", "Verifying formula 2 at @Q:2\n -- Aborted.\n"},
         "@M::3: [error] Invalid invariant for this state.\n@M::3: [error] Invalid invariant for this state.\n"},
        // Refused bounds are reported in their place; the queries after them run.
        {"bounds refused before the run", moverModel, "E<> P.b\nPr[<=2.5](<> P.b)\nPr[<=0](<> P.b)\nE<> P.b\n", {}, 1,
         {"Verifying formula 2 at @Q:2\n -- Aborted.\n", "Verifying formula 3 at @Q:3\n -- Aborted.\n",
          "Verifying formula 4 at @Q:4\n -- Formula is satisfied.\n"},
         "@Q::2:6: [error] Integer expected.\n@Q::3:6: [error] Invalid bound value 0: a time bound must be at least 1.\n"},
        // In test mode such a query is judged too: an error was expected.
        {"refused bound expected to fail", moverModel, "Pr[<=0](<> P.b)\n/* EXPECT:E */\n", {"--test-alpha", "0.05"}, 1,
         {"Verifying formula 1 at @Q:1\n -- Aborted.\n -- Test passed.\n"},
         "@Q::1:6: [error] Invalid bound value 0: a time bound must be at least 1.\n"},
        // --prefix writes the traces; --save-trace says it is not used.
        {"trace options that exclude each other", moverModel, "E<> P.b\n",
         {"-t0", "-f", testing::TempDir() + "report-trace", "-X", testing::TempDir() + "report-trace"}, 0,
         {" -- Writing witness trace to " + testing::TempDir() + "report-trace-1\n"},
         "The traces go to the files of --prefix; --save-trace is ignored.\n"},
        {"index past the last query", moverModel, "E<> P.b\n", {"--query-index", "1"}, 1,
         {"No query with index 1 found.\n"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rewrites the same two files, so they hold the current case's texts only until
        // the next turn of the loop.
        const std::string model = scratchFile("report.xta", c.model);
        const std::string queries = scratchFile("report.q", c.queries);
        // Puts the real paths in place of the marks, which the table cannot contain because the
        // files are written only here. With a model at `/tmp/report.xta`, `@M::3:` becomes
        // `/tmp/report.xta::3:`. The search goes on behind the inserted name, so a path that
        // itself contains the mark cannot keep the loop running.
        const auto placed = [&](std::string text) {
            for (const auto& [mark, name] : {std::pair{std::string{"@M"}, model}, std::pair{std::string{"@Q"}, queries}})
                for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + name.size()))
                    text.replace(at, mark.size(), name);
            return text;
        };
        std::vector<std::string> args{"-q", "-r", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(model);
        args.push_back(queries);
        const auto run = runProgram(ZORVEL_VERIFIER, args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, placed(c.err));
        std::size_t at = 0;
        for (const std::string& part : c.out) {
            const std::size_t found = run.out.find(placed(part), at);
            // Has to be an ASSERT: `npos + 1` is 0, so going on after a missing part would restart
            // the search at the beginning and let the following parts match out of order.
            ASSERT_NE(found, std::string::npos) << placed(part) << "\nin\n" << run.out.substr(at);
            // Moves on by one character, not by the length of the part. The parts must start in
            // the given order but may overlap, as when a line break ends one part and begins the
            // next.
            at = found + 1;
        }
    }
}

TEST(VerifierReport, StandardOutputInAFileHoldsNoControlCharacter)
{
    // Without -s: the progress line and its erasing codes are for a terminal only.
    const std::string model = scratchFile("plain.xta", moverModel);
    const std::string queries = scratchFile("plain.q", "E<> P.b\nA[] x >= 0\nPr[<=3](<> P.b)\nE<> x < 0\n");
    const std::string report = testing::TempDir() + "plain.out";
    // The shell sends standard output to a regular file, so the report is read from there, while
    // errors still arrive in `run.err`.
    const auto run = runProgram("/bin/sh", {"-c", std::string{ZORVEL_VERIFIER} + " -r 1 " + model + " " + queries +
                                                      " > " + report});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string text = fileText(report);
    // The first three hold: b is reachable, a clock is never below 0, and P is in b by time 3. For
    // the same reason as the second, no state has `x < 0`, so the last one is not satisfied.
    EXPECT_EQ(e2e::verdicts(text), "SSSN") << text;
    // Every byte below 0x20 except the line break fails, so a carriage return or an escape is
    // caught. The cast matters where char is signed: the bytes of a character such as ≈ would
    // otherwise be negative and look like control characters.
    for (const char c : text)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "character " << int{c} << " in\n" << text;
}

TEST(VerifierReport, TerminalCodesOnlyOnATerminalThatShowsThem)
{
    // script(1) gives the verifier a terminal for its standard output.
    if (runProgram("/bin/sh", {"-c", "command -v script"}).status != 0)
        GTEST_SKIP() << "no script command to make a terminal";
    const std::string model = scratchFile("terminal.xta", moverModel);
    const std::string queries = scratchFile("terminal.q", "E<> P.b\nA[] x >= 0\n");
    // `%s` is a plain placeholder that the loop replaces by hand, not a format for printf. Each
    // turn works on a copy, so the mark is still there for the next case.
    const std::string command = std::string{ZORVEL_VERIFIER} + " -q %s " + model + " " + queries;
    const struct
    {
        const char* term;
        const char* options;
        bool codes;
    } cases[] = {{"xterm", "", true}, {"dumb", "", false}, {"xterm", "-s", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.term} + " " + c.options);
        std::string line = command;
        line.replace(line.find("%s"), 2, c.options);
        const auto run = runProgram("/usr/bin/env", {std::string{"TERM="} + c.term, "script", "-qec", line, "/dev/null"});
        EXPECT_EQ(run.status, 0) << run.err;
        std::string lines = run.out;  // the terminal ends its lines with CR LF
        std::erase(lines, '\r');
        EXPECT_EQ(e2e::verdicts(lines), "SS") << run.out;
        // `ESC [2K` erases the current line. It must appear exactly when the terminal can show it
        // and `-s` is not given.
        EXPECT_EQ(run.out.find("\x1b[2K") != std::string::npos, c.codes) << run.out;
        if (!c.codes) {
            // Stricter than the check above: without codes no escape character of any kind may be
            // left.
            EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
        }
    }
}

TEST(VerifierReport, TheSavedDocumentIsTheModelItWasAskedFor)
{
    // A model without charts is saved as it was read, as XML that gives the same verdicts.
    const std::string model = scratchFile("saved.xta", moverModel);
    const std::string queries = scratchFile("saving.q", "E<> P.b\nA[] P.a\nsup: x\n");
    const std::string saved = testing::TempDir() + "saved.xml";
    // Removes what an earlier run may have left behind, so that the file read below can only come
    // from this run. A file that is not there does no harm, as the result is ignored.
    std::remove(saved.c_str());
    const auto first = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-x", saved, model, queries});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(fileText(saved).rfind("<?xml", 0), 0u);
    EXPECT_FALSE(std::ifstream{testing::TempDir() + "saved.q"}) << "no chart, no observer query file";
    const auto again = runProgram(ZORVEL_VERIFIER, {"-q", "-s", saved, queries});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(e2e::verdicts(again.out), "SNS");
    // The second run reads the saved XML with the same query file, so the output must agree to the
    // letter and not only in its verdicts.
    EXPECT_EQ(again.out, first.out);
}

TEST(VerifierReport, TheSavedDocumentKeepsItsStoredQueriesAndOptions)
{
    // The stored queries run from the saved file alone, with their options:
    // the model's option asks for traces, the second query's for none.
    const std::string model = scratchFile(
        "stored.xml",
        "<nta><declaration>clock x;</declaration><template><name>P</name>"
        "<location id=\"a\"><name>a</name><label kind=\"invariant\">x &lt;= 1</label></location>"
        "<location id=\"b\"><name>b</name></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= 1</label></transition>"
        "</template><system>system P;</system><queries><option key=\"--diagnostic\" value=\"0\"/>"
        "<query><formula>E&lt;&gt; P.b</formula><comment>reach b</comment></query>"
        "<query><formula>A[] P.a</formula><option key=\"--diagnostic\" value=\"-1\"/></query>"
        "<query><formula>sup: x</formula></query></queries></nta>\n");
    const std::string saved = testing::TempDir() + "stored-saved.xml";
    std::remove(saved.c_str());
    const auto first = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-x", saved, model});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(e2e::verdicts(first.out), "SNS") << first.out;
    EXPECT_NE(first.out.find(" -- Showing witness trace:"), std::string::npos) << first.out;
    // Neither a query file nor a trace option is given, so both the queries and the traces in the
    // output can only come from what the saved document kept.
    const auto again = runProgram(ZORVEL_VERIFIER, {"-q", "-s", saved});
    EXPECT_EQ(again.status, 0) << again.err;
    // Since the first output contains a trace, equality also proves that the options were saved:
    // without the model's option the trace would be missing here.
    EXPECT_EQ(again.out, first.out);
    EXPECT_TRUE(contains(fileText(saved), "<comment>reach b</comment>")) << fileText(saved);
}

TEST(VerifierReport, TheOptionSummaryShowsTheModelsOptionsUnderTheCommandLine)
{
    const std::string model = scratchFile(
        "optioned.xml",
        "<nta><template><name>P</name><location id=\"a\"><name>a</name></location><init ref=\"a\"/></template>"
        "<system>system P;</system><queries><option key=\"--diagnostic\" value=\"0\"/>"
        "<option key=\"--search-order\" value=\"1\"/><option key=\"-S\" value=\"0\"/>"
        "<query><formula>E&lt;&gt; P.a</formula></query></queries></nta>\n");
    // `-q` is left out because it would suppress the summary. In the second case the search order
    // changes from 1 to 0 and `-S` from 0 to 2, while the trace option, absent from the command
    // line, keeps the model's value.
    const struct
    {
        std::vector<std::string> options;
        std::string summary;
    } cases[] = {
        {{}, "  Generating some trace\n  Search order is depth first\n  Using no space optimisation\n"},
        // A value given on the command line wins over the model's.
        {{"-o", "0", "-S", "2"}, "  Generating some trace\n  Search order is breadth first\n"
                                 "  Using aggressive space optimisation\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back("-s");
        args.push_back(model);
        const auto run = runProgram(ZORVEL_VERIFIER, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.rfind("Options for the verification:\n" + c.summary, 0), 0u) << run.out;
        // The trace the summary announces is printed.
        EXPECT_TRUE(contains(run.out, " -- Showing witness trace:")) << run.out;
    }
}

TEST(VerifierInterrupts, TheSecondInterruptSaysWhatWasStoppedBeforeTheRunEnds)
{
    // Each query would count for hours. The first interrupt stops the first
    // query and the run goes on; the second ends the run during the second
    // query, after the first one's error that the end of the run would
    // have printed.
    const std::string model = scratchFile(
        "count.xta", "int[-2147483648,2147483647] n;\n"
                     "process P() { state a; init a; trans a -> a { assign n = n + 1; }; }\nsystem P;\n");
    // Counting up to the top of the range passes no state with n below 0, so neither query finds
    // an early counterexample that would end it before its interrupt.
    const std::string queries = scratchFile("count.q", "A[] n >= 0\nA[] n >= 0\n");
    // One text for each interrupt, naming the query that it is meant for. The two must fall in
    // different queries, since the test is about a second interrupt that comes after the run has
    // moved on.
    const auto run = e2e::runProgramSignalled(600, ZORVEL_VERIFIER, {"-q", model, queries}, SIGINT,
                                              std::vector<std::string>{"Verifying formula 1", "Verifying formula 2"});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    // The exact text also fixes the order: the error of the first query comes before the message
    // that ends the run.
    EXPECT_EQ(run.err, queries + "::1:1: [error] Interrupted by the user.\n"
                                 "Interrupted by the user again during formula 2: the run ends.\n");
    EXPECT_NE(run.out.find("Verifying formula 1 at " + queries + ":1\n -- Aborted.\n"), std::string::npos) << run.out;
    // The search is case-sensitive: "Verifying formula" does not match, but a verdict such as
    // "Formula is satisfied" would. Neither query may get one.
    EXPECT_EQ(run.out.find("Formula"), std::string::npos) << run.out;
}

}  // namespace
