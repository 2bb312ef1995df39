// Hostile inputs through the real programs: every one ends in a clean exit
// status and a clear (positioned, where the input has a position) message,
// never in a signal, a sanitizer report or a hang.
#include "run_program.h"
#include "server_process.h"
#include "server_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using e2e::ProgramResult;
using e2e::runProgramWithin;
using e2e::ServerProcess;

// Far above what any case needs, even in a sanitizer build.
constexpr double timeLimit = 20;

// Builds the deeply nested and overlong inputs of the tests below. The whole length is reserved
// first, so even twenty thousand copies are appended without regrowing the string; a count of 0
// gives an empty text.
std::string repeated(const std::string& text, std::size_t count)
{
    std::string out;
    out.reserve(text.size() * count);
    for (std::size_t k = 0; k < count; ++k)
        out += text;
    return out;
}

// Splits at line breaks and drops them. A break at the very end adds no empty last line, while a
// blank line in the middle is kept: "a\n\nb\n" gives "a", "" and "b". An empty text gives no
// lines, which lets callers loop over an empty error stream without a special case.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

/// Whether the text is well-formed UTF-8 (no overlong forms, surrogates or
/// code points past U+10FFFF).
bool isUtf8(const std::string& text)
{
    for (std::size_t k = 0; k < text.size();) {
        const auto lead = static_cast<unsigned char>(text[k]);
        std::size_t length = 1;
        uint32_t code = lead;
        if (lead >= 0x80) {
            // The lead byte fixes the length of the sequence. 0xC0 and 0xC1 could only begin
            // overlong forms and bytes from 0xF5 on would lie past U+10FFFF, so neither has a
            // branch; a continuation byte (0x80 to 0xBF) in lead position ends in the same
            // refusal.
            if (lead >= 0xC2 && lead <= 0xDF)
                length = 2;
            else if (lead >= 0xE0 && lead <= 0xEF)
                length = 3;
            else if (lead >= 0xF0 && lead <= 0xF4)
                length = 4;
            else
                return false;
            // Checked before the continuation bytes are read: a sequence cut off by the end of the
            // text is malformed, and the loop below would otherwise index past the end.
            if (k + length > text.size())
                return false;
            // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
            // three and 0x07 for four. Each continuation byte then adds six more bits.
            code = lead & (0x7F >> length);
            for (std::size_t j = 1; j < length; ++j) {
                const auto next = static_cast<unsigned char>(text[k + j]);
                if ((next & 0xC0) != 0x80)
                    return false;
                code = (code << 6) | (next & 0x3F);
            }
            // The table gives the smallest code point that needs a sequence of that length, so a
            // smaller one is an overlong form: E0 80 80 decodes to 0, below 0x800. The lead byte
            // alone does not rule out the other two errors: ED A0 80 decodes to 0xD800, a
            // surrogate, and F4 90 80 80 to 0x110000, past the last code point.
            const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return false;
        }
        k += length;
    }
    return true;
}

/// A folder of its own for the files of one test, removed at the end.
class Scratch
{
public:
    Scratch()
    {
        // mkdtemp writes the generated name over the six X characters, so it needs a buffer it may
        // change. The folder it creates is new, and tests running side by side cannot meet in it.
        std::string pattern = (std::filesystem::temp_directory_path() / "hostile-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        folder = pattern;
    }
    ~Scratch()
    {
        // The error code overload keeps the removal from throwing, which in a destructor would end
        // the whole test program. Files a test leaves behind, such as sparse files, pipes and
        // links, go with the folder.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Returns the full path, which the tests both pass to the program and look for in its
    // messages. An existing file of that name is replaced, so a loop can write its query under one
    // name again and again. Binary mode keeps the bytes as given, which the garbage cases depend
    // on.
    std::string file(const std::string& name, const std::string& text) const
    {
        const std::string path = (folder / name).string();
        std::ofstream{path, std::ios::binary} << text;
        return path;
    }
    // The target is taken as it stands and need not lie in the folder. This is how a device gets a
    // name with the ending a test needs. Creating a link over an existing name throws.
    std::string link(const std::string& name, const std::string& target) const
    {
        const std::string path = (folder / name).string();
        std::filesystem::create_symlink(target, path);
        return path;
    }
    // Opening a pipe for reading blocks until some process opens it for writing. A test that never
    // does so has a file whose opening does not return, which the interrupt test below uses.
    std::string fifo(const std::string& name) const
    {
        const std::string path = (folder / name).string();
        if (mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        return path;
    }
    // A folder under a file's name, for the cases where a program opens a folder by mistake or
    // finds one where it wants to write.
    std::string directory(const std::string& name) const
    {
        const std::filesystem::path path = folder / name;
        std::filesystem::create_directory(path);
        return path.string();
    }

private:
    std::filesystem::path folder;
};

const std::string oneProcess = "process P() { state a, b; init a; trans a -> b {}; }\nsystem P;\n";

/// Expectations about one run: its status and the start of one stream.
struct Expected
{
    int status;
    bool onError;        ///< the text is expected on standard error, else on standard output
    std::string start;   ///< what that stream begins with
};

/// The verifier on a model and a query file, quiet, with the options first.
ProgramResult runQuietly(const std::vector<std::string>& options, const std::string& model, const std::string& query)
{
    // The options go between "-q" and the two file names, so an option that takes a value finds it
    // in the list passed here and does not swallow the model's name.
    std::vector<std::string> args{"-q"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(model);
    args.push_back(query);
    return runProgramWithin(timeLimit, ZORVEL_VERIFIER, args);
}

// The common check after a run: it ended by itself, with the expected status and the expected
// opening of one stream, and without a sanitizer report. The expectations do not stop the test, so
// one failing case in a table does not hide the cases after it.
void expectRun(const ProgramResult& run, const Expected& expected, const std::string& name)
{
    EXPECT_FALSE(run.timedOut) << name;
    EXPECT_EQ(run.status, expected.status) << name << "\nout: " << run.out << "\nerr: " << run.err;
    // The comparison covers as many characters as the expected text has. An empty text therefore
    // matches whatever the stream holds and leaves the status and the sanitizer checks; callers
    // that need the full stream compare it again themselves.
    const std::string& stream = expected.onError ? run.err : run.out;
    EXPECT_EQ(stream.substr(0, expected.start.size()), expected.start) << name << "\nout: " << run.out.substr(0, 500)
                                                                         << "\nerr: " << run.err.substr(0, 500);
    // The address, leak and thread sanitizers name themselves in their reports, while the
    // undefined behaviour sanitizer writes "runtime error" and may let the program go on to a
    // normal exit. Both texts are looked for, since the status alone could miss the second.
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << name << "\n" << run.err.substr(0, 2000);
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << name << "\n" << run.err.substr(0, 2000);
}

// Each entry is a model that cannot be loaded, run with a harmless query. The expected line is put
// together from the model's path, a place inside the document, the line number and the message, so
// a right message at a wrong place fails as well.
TEST(HostileVerifierInput, ModelFilesEndWithAPositionedErrorAndStatusOne)
{
    const Scratch scratch;
    const std::string query = scratch.file("any.q", "A[] true\n");
    const std::size_t deep = 20000;  // well past the parser's nesting limit
    struct Case
    {
        const char* name;
        std::string fileName;
        std::string text;
        std::string message;  ///< after "<model>::<line>: [error] "
        int line;
    };
    const Case cases[] = {
        {"empty textual model", "empty.xta", "", "syntax error: unexpected end of file.", 1},
        {"empty XML model", "empty.xml", "", "", 1},
        {"binary garbage", "garbage.xta", std::string("\x01\x02\xff\xfe\x00\x7f", 6), "Unknown symbol.", 1},
        {"truncated XML", "truncated.xml",
         "<nta><declaration>int x;</declaration><template><name>P</name><location id=\"a\"/>", "", 1},
        {"unterminated comment", "comment.xta", "int x; /* never closed\n", "Comment not closed.", 1},
        {"unterminated string", "string.xta", "const int s = \"abc;\n" + oneProcess, "syntax error", 1},
        {"huge integer literal", "literal.xta", "int x = 99999999999999999999999999;\n" + oneProcess, "Overflow.", 1},
        {"empty range", "range.xta", "int[5,1] x;\n" + oneProcess, "Upper bound must be larger than lower bound.",
         1},
        {"negative array size", "size.xta", "int a[-1];\n" + oneProcess,
         "Upper bound must be larger than lower bound.", 1},
        {"array size of 2^31", "size2.xta", "int a[2147483648];\n" + oneProcess, "syntax error", 1},
        {"constant division by zero", "div.xta", "const int N = 1 / 0;\nint y = N;\n" + oneProcess,
         "Division by zero.", 1},
        {"negative shift", "shift.xta", "const int N = 1 << -1;\nint y = N;\n" + oneProcess,
         "Left shift count is negative.", 1},
        {"recursive function", "recursion.xta",
         "int x;\nint f(int n) { return f(n + 1); }\n"
         "process P() { state a, b; init a; trans a -> b { assign x = f(0); }; }\nsystem P;\n",
         "Recursion is not allowed.", 2},
        {"too long identifier", "identifier.xta", "int " + repeated("a", 5000) + ";\n" + oneProcess,
         "Identifier is too long. Limit length is 4000.", 1},
        {"deep parentheses in a declaration", "parens.xta",
         "int x = " + repeated("(", deep) + "1" + repeated(")", deep) + ";\n" + oneProcess, "memory exhausted.", 1},
        {"deep blocks in a function body", "blocks.xta",
         "void f() " + repeated("{", deep) + repeated("}", deep) + "\n" + oneProcess, "memory exhausted.", 1},
        {"deep if statements", "ifs.xta", "void f() { " + repeated("if (true) ", deep) + "; }\n" + oneProcess,
         "memory exhausted.", 1},
        {"deep parentheses in an assignment", "assign.xta",
         "int x;\nprocess P() { state a; init a; trans a -> a { assign x = " + repeated("(", deep) + "1" +
             repeated(")", deep) + "; }; }\nsystem P;\n",
         "memory exhausted.", 2},
        {"deep nesting in a declaration of an XML model", "parens.xml",
         "<nta><declaration>int x = " + repeated("(", deep) + "1" + repeated(")", deep) +
             ";</declaration><template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template>"
             "<system>system P;</system></nta>",
         "memory exhausted.", 1},
    };
    for (const Case& c : cases) {
        const std::string model = scratch.file(c.fileName, c.text);
        const auto run = runProgramWithin(timeLimit, ZORVEL_VERIFIER, {"-q", model, query});
        // An error inside an XML model names the element it lies in, while a textual model has
        // nothing between the two colons. The nested declaration is therefore expected as
        // "parens.xml:/nta/declaration:1:" and its textual twin as "parens.xta::1:". The other XML
        // cases fail while the document itself is read, before an element could be named.
        const std::string path = c.fileName.ends_with(".xml") && c.message == "memory exhausted." ? "/nta/declaration"
                                                                                                  : "";
        expectRun(run, {1, true, model + ":" + path + ":" + std::to_string(c.line) + ": [error] " + c.message},
                  c.name);
        // The model is refused before a query begins, so standard output stays empty too.
        EXPECT_EQ(run.out, "") << c.name;
    }
}

// Files that exist but cannot serve as input: folders, devices, files whose reads fail and files
// past the size limit. Model, query file and strategy file are each tried, since the messages
// differ by what is read and in which form.
TEST(HostileVerifierInput, FilesThatCannotBeRead)
{
    const Scratch scratch;
    const std::string model = scratch.file("m.xta", "int x;\n" + oneProcess);
    const std::string query = scratch.file("m.q", "A[] true\n");
    // The endings matter: the textual and the XML model of the same kind are refused with
    // different words, "opening" for the one and "reading" for the other.
    const std::string folderXta = scratch.directory("folder.xta");
    const std::string folderXml = scratch.directory("folder.xml");
    const std::string folderQ = scratch.directory("folder.q");
    // Strategies are read from regular files only.
    const std::string strategyFromFolder =
        scratch.file("folder-strategy.q", "loadStrategy{} -> {}(\"" + folderQ + "\")\n");
    const std::string strategyFromDevice =
        scratch.file("device-strategy.q", "loadStrategy{} -> {}(\"/dev/zero\")\n");
    // The device has no ending of its own and is read as a textual model below. Through this link
    // the XML reader meets the same endless stream of zero bytes.
    const std::string endlessXml = scratch.link("endless.xml", "/dev/zero");
    // Sparse files a byte past the limit.
    const auto sparse = [&](const std::string& name, const std::string& start) {
        const std::string path = scratch.file(name, start);
        // The limit is 256 MB, or 268435456 bytes, and the file gets one more. Growing it this way
        // writes no data, so three such files cost next to no disk space and no time.
        std::filesystem::resize_file(path, (std::uintmax_t{256} << 20) + 1);
        return path;
    };
    const std::string largeXta = sparse("large.xta", oneProcess);
    const std::string largeXml = sparse("large.xml", "<nta>");
    const std::string largeQ = sparse("large.q", "E<> true\n");
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    // Each expected text is the complete error output. A strategy file is opened by a query, so
    // its errors begin with the query file and a position; a model or query file that cannot be
    // read has no line to name and is given by its path.
    const Case cases[] = {
        {"textual model is a directory", {folderXta, query}, "Error opening '" + folderXta + "': Is a directory\n"},
        {"XML model is a directory", {folderXml, query}, "Error reading '" + folderXml + "': Is a directory\n"},
        {"query file is a directory", {model, folderQ}, "Error opening '" + folderQ + "': Is a directory\n"},
        {"model is /dev/null", {"/dev/null", query}, "/dev/null::1: [error] syntax error: unexpected end of file.\n"},
        // Opens, but every read fails.
        {"model that cannot be read", {"/proc/self/mem", query},
         "Error reading '/proc/self/mem': Input/output error\n"},
        {"query file that cannot be read", {model, "/proc/self/mem"},
         "Error reading '/proc/self/mem': Input/output error\n"},
        {"strategy file is a directory", {model, strategyFromFolder},
         strategyFromFolder + "::1:1: [error] Failed to open file \"" + folderQ + "\": Is a directory.\n"},
        {"strategy file is a device without end", {model, strategyFromDevice},
         strategyFromDevice + "::1:1: [error] Failed to open file \"/dev/zero\": Not a regular file.\n"},
        // Read up to their limit.
        {"textual model is a device without end", {"/dev/zero", query},
         "Error reading '/dev/zero': Larger than 256 MB\n"},
        {"XML model is a device without end", {endlessXml, query}, "Error reading '" + endlessXml + "': Larger than 256 MB\n"},
        {"query file is a device without end", {model, "/dev/zero"}, "Error reading '/dev/zero': Larger than 256 MB\n"},
        // Refused without a read.
        {"textual model past the limit", {largeXta, query}, "Error reading '" + largeXta + "': Larger than 256 MB\n"},
        {"XML model past the limit", {largeXml, query}, "Error reading '" + largeXml + "': Larger than 256 MB\n"},
        {"query file past the limit", {model, largeQ}, "Error reading '" + largeQ + "': Larger than 256 MB\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = runProgramWithin(timeLimit, ZORVEL_VERIFIER, args);
        // The shared check looks at the opening of the stream; the comparison after it also
        // refuses further messages behind the first one.
        expectRun(run, {1, true, c.err}, c.name);
        EXPECT_EQ(run.err, c.err) << c.name;
    }
    // An XML model on standard input without end.
    const auto endlessInput =
        runProgramWithin(timeLimit, "/bin/sh", {"-c", std::string{"exec "} + ZORVEL_VERIFIER + " -q - < /dev/zero"});
    expectRun(endlessInput, {1, true, "Error reading '-': Larger than 256 MB\n"}, "standard input without end");
    EXPECT_EQ(endlessInput.err, "Error reading '-': Larger than 256 MB\n");
}

// Faults that lie in the query, or that show up when the model is explored. The first kind is
// reported at a line and column of the query file, the second at the line of the model where the
// failing expression stands.
TEST(HostileVerifierInput, QueriesAndRunTimeFaults)
{
    const Scratch scratch;
    const std::string model = scratch.file("m.xta", "int x;\n" + oneProcess);
    const std::size_t deep = 20000;
    // d rises by one each time unit; v is a random double; the branch point
    // of the weighted models is left at once.
    const std::string stochastic =
        "clock x; int d; double v;\nprocess P() { state a { x <= 1 }, b; init a;\n"
        "  trans a -> a { guard x >= 1; assign x = 0, d = d + 1, v = random(2.0); }, a -> b { guard d > 5; }; }\n"
        "system P;\n";
    const auto weighted = [](const char* first, const char* second) {
        return std::string{"clock x;\nprocess P() { state a { x <= 1 }, b, c; branchpoint bp; init a;\n"
                           "  trans a -> bp { }, bp -> b { probability "} +
               first + "; }, bp -> c { probability " + second + "; }; }\nsystem P;\n";
    };
    struct Case
    {
        const char* name;
        std::string modelText;  ///< empty: the plain model above
        std::string query;
        std::string err;  ///< the start of standard error, after the folder: the query file's or the model's name
        std::vector<std::string> options = {};
    };
    // The two nesting cases stop at the same depth. The parentheses start at column 5, so column
    // 200 is the 196th of them; each "not " takes four columns, so column 785 is again the start
    // of the 196th. A change of the parser's nesting limit moves both numbers.
    const Case cases[] = {
        {"query of garbage", "", std::string("\x01\x02garbage\xff", 11), "q.q::1:1: [error] Unknown symbol."},
        {"deep parentheses in a query", "", "E<> " + repeated("(", deep) + "true" + repeated(")", deep) + "\n",
         "q.q::1:200: [error] memory exhausted."},
        {"deep negation in a query", "", "E<> " + repeated("not ", deep) + "true\n",
         "q.q::1:785: [error] memory exhausted."},
        {"too long identifier in a query", "", "E<> " + repeated("b", 5000) + "\n",
         "q.q::1:5: [error] Identifier is too long. Limit length is 4000."},
        // Refused when the checker compiles the query, before its run.
        {"simulation without runs", "", "E<> P.b\nsimulate [<=10; 0] { x }\n",
         "q.q::2:10: [error] Invalid query. Amount of simulations must be greater than zero."},
        {"expectation without runs", "", "E[<=10; 0] (max: x)\n", "q.q::1:2: [error] Please specify a positive number of runs."},
        {"probability without runs", "", "Pr[<=10; 0] (<> P.b)\n",
         "q.q::1:3: [error] Please specify a positive number of runs."},
        {"empty time window", "", "Pr(<>[5,3] P.b)\n", "q.q::1:3: [error] The time window [5,3] is empty."},
        {"empty time window of an until", "", "Pr((P.a U[7,2] P.b))\n", "q.q::1:4: [error] The time window [7,2] is empty."},
        {"negative time bound", "", "Pr[<=-1] (<> P.b)\n",
         "q.q::1:6: [error] Invalid bound value -1: a time bound must be at least 1.\n"},
        {"negative step bound", "", "E<> P.b\nsimulate [#<=-2] { x }\n",
         "q.q::2:14: [error] Invalid bound value -2: a step bound must not be negative.\n"},
        {"negative second bound", "", "Pr[<=5](<> P.b) >= Pr[<=-3](<> P.b)\n",
         "q.q::1:25: [error] Invalid bound value -3: a time bound must be at least 1.\n"},
        {"expression without a finite value", stochastic, "E[<=10; 5] (max: d * 1e308 * 10)\n",
         "q.q::1:18: [error] The expression d * 1e+308 * 10 has no finite value in a run.\n"},
        {"histogram bar width too small", stochastic, "E[<=10; 5] (max: v)\n",
         "q.q::1:1: [error] The histogram bar width 1e-300 makes more than 100000 bars.\n", {"-w", "1e-300"}},
        {"negative branch weight", weighted("1", "-1"), "Pr[<=10] (<> P.b)\n",
         "run.xta::3: [error] Branch weight is negative.\n"},
        {"negative first branch weight", weighted("-1", "1"), "Pr[<=10] (<> P.b)\n",
         "run.xta::3: [error] Branch weight is negative.\n"},
        {"branch weights summing to 0", weighted("0", "0"), "Pr[<=10] (<> P.b)\n",
         "run.xta::2: [error] Sum of branch weights must be greater than 0.\n"},
        // The first query stops before it expands b, the second fails when
        // it does; with the state space reused (-T) too the failure is an
        // error at its place that leaves nothing behind (a leak report in the
        // sanitizer build). The expansion filter's own test fails the reused
        // expansion itself.
        {"failed expansion of a reused state",
         "int z;\nprocess P() { state a, b, c; init a; trans a -> b { }, b -> c { guard 5 / z > 0; }; }\nsystem P;\n",
         "E<> P.b\nE<> P.c\n", "run.xta::2: [error] Division by zero.\n", {"-T"}},
        {"failed expansion of a reused state without space reduction",
         "int z;\nprocess P() { state a, b, c; init a; trans a -> b { }, b -> c { guard 5 / z > 0; }; }\nsystem P;\n",
         "E<> P.b\nE<> P.c\n", "run.xta::2: [error] Division by zero.\n", {"-T", "-S", "0"}},
        {"division by zero at run time", "int x;\nprocess P() { state a, b; init a; trans a -> b { assign x = 1 / x; }; }\nsystem P;\n",
         "E<> P.b\n", "run.xta::2: [error] Division by zero."},
        {"index out of range at run time",
         "int a[3]; int i = 5;\nprocess P() { state s, t; init s; trans s -> t { assign a[i] = 1; }; }\nsystem P;\n",
         "E<> P.t\n", "run.xta::2: [error] Index value 5 is out of range. Array range = 0..2."},
        {"negative shift at run time",
         "int x = 1; int s = -3;\nprocess P() { state a, b; init a; trans a -> b { assign x = x >> s; }; }\n"
         "system P;\n",
         "E<> P.b\n", "run.xta::2: [error] Right shift count is negative."},
    };
    for (const Case& c : cases) {
        // The file is written anew for each case that brings its own model. Its name is fixed,
        // because the expected errors name "run.xta".
        const std::string modelFile = c.modelText.empty() ? model : scratch.file("run.xta", c.modelText);
        const std::string query = scratch.file("q.q", c.query);
        const auto run = runQuietly(c.options, modelFile, query);
        // The 3 is the length of "q.q": what is left is the folder with its closing slash. The
        // expected text goes on from there and can so name either the query file or the model.
        expectRun(run, {1, true, query.substr(0, query.size() - 3) + c.err}, c.name);
    }
}

// The counterpart of the refusals above: here the queries are accepted and the first one fails
// while it is prepared or run. The failure must cost its own verdict and the exit status, but not
// the verdict of the query that follows.
TEST(HostileVerifierInput, RunTimeFailuresEndTheirQueryOnly)
{
    // Each first query fails in its run; the error names its line and the
    // query after it is still checked.
    const Scratch scratch;
    // R takes one process for each of the 33 values of its parameter, and each of these can
    // receive b on two edges. One send thus has 2 to the 33rd combinations of receivers, more than
    // a 32-bit count holds.
    const std::string broadcast =
        "broadcast chan b;\nprocess S() { state a, c; init a; trans a -> c { sync b!; }; }\n"
        "process R(const int[0,32] id) { state a, c; init a; trans a -> c { sync b?; }, a -> c { sync b?; }; }\n"
        "system S, R;\n";
    // Two processes set different rates for the same clock in their initial locations. The
    // conflict is there in the first state, so even a query as plain as "E<> true" cannot be
    // answered.
    const std::string rates = "clock x;\nprocess A() { state a { x' == 0 }; init a; }\n"
                              "process B() { state b { x' == 1 }; init b; }\nsystem A, B;\n";
    const std::string learning =
        "clock x; int n;\nprocess P() { state a { x <= 1 }, goal; init a;\n"
        "  trans a -> a { guard x >= 1; assign x = 0, n = n + 1; }, a -> goal { }; }\nsystem P;\n";
    const std::string oneStep = "clock x; int d;\nprocess P() { state a { x <= 1 }; init a;\n"
                                "  trans a -> a { guard x >= 1; assign x = 0, d = d + 1; }; }\nsystem P;\n";
    struct Case
    {
        const char* name;
        std::string model;
        std::string queries;  ///< the failing query, then "E<> true"
        std::string err;      ///< standard error after the query file's name, per line
        std::vector<std::string> options = {};
    };
    // The limit of 1048576 copies applies to the product of the nested ranges. With three ranges
    // of 1001 values the first two make 1002001 copies, which still fits, so the error stands at
    // column 51, where the third quantifier begins. With 1024 times 1025 copies, 1049600, it
    // stands at the second, column 28.
    const Case cases[] = {
        {"receiver combinations that overflow", broadcast, "E<> S.c\nE<> true\n",
         "::1:1: [error] Combinatorial explosion caused overflow.\n"},
        // Every symbolic query fails on it: the second one is checked too.
        {"rates of one clock in conflict", rates, "E<> true\nE<> true\n",
         "::1:1: [error] [B.b] Conflicting x'==1.\n::2:1: [error] [B.b] Conflicting x'==1.\n"},
        {"learning under a learned strategy", learning,
         "strategy S = minE(n) [<=10] : <> P.goal\nstrategy T = minE(n) [<=10] : <> P.goal under S\nE<> true\n",
         "::2:14: [error] This type of strategy cannot be used in the `under` syntax of learning (minE, maxE, minP, "
         "maxP) currently.\n"},
        // The limit is on the copies of the innermost body.
        {"nested quantifiers past the expansion limit", oneProcess,
         "A[] forall (i:int[0,1000]) forall (j:int[0,1000]) forall (k:int[0,1000]) i+j+k >= 0\nE<> true\n",
         "::1:51: [error] Cannot handle quantifiers over more than 1048576 values.\n"},
        // Bodies over clocks are unrolled into constraints under the same limit.
        {"quantifier over clock constraints past the expansion limit", "clock x;\n" + oneProcess,
         "E<> forall (i:int[0,2000000]) x <= 8\nE<> true\n",
         "::1:5: [error] Cannot handle quantifiers over more than 1048576 values.\n"},
        {"nested quantifiers over clock constraints past the limit", "clock x;\n" + oneProcess,
         "A[] exists (i:int[0,1023]) forall (j:int[0,1024]) x <= i + j\nE<> true\n",
         "::1:28: [error] Cannot handle quantifiers over more than 1048576 values.\n"},
        {"integer quantifier inside one over clock constraints past the limit", "clock x;\n" + oneProcess,
         "E<> forall (i:int[0,1023]) (x <= i || exists (j:int[0,1024]) i == j)\nE<> true\n",
         "::1:39: [error] Cannot handle quantifiers over more than 1048576 values.\n"},
        // A sampling of a run that would fill the disk; no log is begun.
        {"sampling time too small for the bound", oneStep, "simulate [<=10; 2] {d}\nE<> true\n",
         "::1:1: [error] The sampling time 1e-10 makes more than 100000 samples of a run.\n", {"-F", "1e-10"}},
    };
    for (const Case& c : cases) {
        const std::string model = scratch.file("run.xta", c.model);
        const std::string query = scratch.file("q.q", c.queries);
        const auto run = runQuietly(c.options, model, query);
        std::string expected;
        // The table holds what follows the query file's path. Prefixing each line on its own
        // matters for the case with two failing queries, whose output has two such lines.
        for (const std::string& line : lines(c.err))
            expected += query + line + "\n";
        expectRun(run, {1, true, expected}, c.name);
        EXPECT_EQ(run.err, expected) << c.name;
        // In this model the second query fails like the first, so there is no satisfied verdict to
        // look for. The exact comparison above has already checked both errors.
        if (c.model == rates)
            continue;
        const std::size_t last = c.queries.find("E<> true");
        // Each query takes one line, so the number of line breaks before the last one, plus 1, is
        // both its line and its formula number. The learning case has two queries before it and
        // gives 3.
        const std::string lastLine = std::to_string(std::count(c.queries.begin(), c.queries.begin() + last, '\n') + 1);
        EXPECT_NE(run.out.find("formula " + lastLine + " at " + query + ":" + lastLine +
                               "\n -- Formula is satisfied."),
                  std::string::npos)
            << c.name << "\n" << run.out;
    }
}

// The sizes stay within the limits tested above, so the expected outcome is a verdict. Bodies over
// clocks and bodies that mix clocks with locations are both tried, and with both path quantifiers.
TEST(HostileVerifierInput, LargeFormulasAreAnswered)
{
    // Formulas whose code ends the compiled program's storage, or that unroll
    // into many copies: each is answered, with no sanitizer report.
    const Scratch scratch;
    const std::string clocked = "clock x;\n" + oneProcess;
    const std::string learning =
        "clock x; double d;\nprocess P() { state a { x <= 1 }, b; branchpoint bp; init a;\n"
        "  trans a -> bp { guard x >= 1; assign d = x; }, bp -> b { probability 1; },\n"
        "    bp -> a { assign x = 0; probability 1; }; }\nsystem P;\n";
    const std::string satisfied = " -- Formula is satisfied.";
    const std::string notSatisfied = " -- Formula is NOT satisfied.";
    // Counts the first "true" as a term: for 500 terms the loop adds 499 more.
    const auto conjunction = [](std::size_t terms) {
        std::string text = "E<> true";
        for (std::size_t k = 1; k < terms; ++k)
            text += " && true";
        return text;
    };
    struct Case
    {
        const char* name;
        std::string model;
        std::string query;
        std::string verdict;
    };
    // The verdicts follow from the clock, which starts at 0 and grows without bound in either
    // location. "E<>" with x <= 8 holds at the start, and its "A[]" form fails once x passes 8.
    // The disjunction of open intervals is met at x = 5000.5 with i = 0, and x >= i holds
    // throughout for i = 0.
    const Case cases[] = {
        {"conjunction of 500 terms", clocked, conjunction(500), " -- Formula is satisfied."},
        // Thousands of copies of a body over clocks, and their negations.
        {"conjunction of clock constraints", clocked, "E<> forall (i:int[0,4999]) x <= 8", satisfied},
        {"negated conjunction of clock constraints", clocked, "A[] forall (i:int[0,4999]) x <= 8", notSatisfied},
        {"disjunction of clock constraints", clocked, "E<> exists (i:int[0,4999]) (x > i + 5000 && x < i + 5001)",
         satisfied},
        {"negated disjunction of clock constraints", clocked, "A[] exists (i:int[0,4999]) x >= i", satisfied},
        {"conjunction of mixed conditions", clocked, "A[] forall (i:int[0,4999]) (x <= 8 + i || P.b)", notSatisfied},
        {"disjunction of mixed conditions", clocked, "A[] exists (i:int[0,4999]) (x >= i && P.a || P.b)", satisfied},
        {"learning query over a quantifier", learning,
         "strategy S = maxE(d) [<=10] {} -> {} : <> forall (i:int[0,1000]) d > 0", " -- Formula is satisfied."},
    };
    for (const Case& c : cases) {
        const std::string model = scratch.file("m.xta", c.model);
        const std::string query = scratch.file("q.q", c.query + "\n");
        const auto run = runQuietly({}, model, query);
        // With an empty text this asks for status 0 and no sanitizer report; the verdict is looked
        // for separately, right after the line that announces the formula.
        expectRun(run, {0, true, ""}, c.name);
        EXPECT_NE(run.out.find("formula 1 at " + query + ":1\n" + c.verdict + "\n"), std::string::npos)
            << c.name << "\n" << run.out.substr(0, 2000);
    }
}

// A name the parser cannot resolve spoils the whole query file. The valid first query is not
// checked either, unlike the failures at run time above, which leave their neighbours alone.
TEST(HostileVerifierInput, AQueryNamingNoChart)
{
    // The parse ends at the unknown name; the error names its line.
    const Scratch scratch;
    const std::string model = std::string{ZORVEL_TEST_DATA} + "/chart_early.xml";
    const std::string query = scratch.file("q.q", "E<> true\n\nsat: Nothing\n");
    const auto run = runProgramWithin(timeLimit, ZORVEL_VERIFIER, {"-q", model, query});
    expectRun(run, {1, true, query + "::3:1: [error] No such scenario: Nothing.\n"}, "no such chart");
    // The second sentence of the output tells the user why there are no verdicts. Comparing the
    // full text also makes sure that the error is reported once.
    EXPECT_EQ(run.err, query + "::3:1: [error] No such scenario: Nothing.\nNo query was checked: the query file " +
                           query + " must be free of errors.\n");
    EXPECT_EQ(run.out, "");
}

// A chart whose instance line names no process is that query's error, and
// the queries after it are checked.
TEST(HostileVerifierInput, AChartNamingNoProcessEndsItsQueryOnly)
{
    const Scratch scratch;
    std::ifstream in{std::string{ZORVEL_SOURCE_DIR} + "/examples/handshake.xml"};
    std::string text{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    const std::string line = "<instance id=\"i1\"><name>R</name></instance>";
    // Stops the test if the example was edited and the line is no longer there. Otherwise the
    // replacement below would be given a position that does not exist and throw.
    ASSERT_NE(text.find(line), std::string::npos);
    text.replace(text.find(line), line.size(), "<instance id=\"i1\"><name>Z</name></instance>");
    const std::string model = scratch.file("handshake.xml", text);
    // Charts and plain queries alternate, so each failure is followed by a query that must still
    // get its verdict.
    const std::string query = scratch.file("q.q", "sat: Handshake\nE<> S.waiting\nsat: Handshake\nE<> R.idle\n");
    for (const char* trace : {"", "-t0"}) {
        std::vector<std::string> options{"-q", "-s"};
        // The empty entry stands for a run without a trace option. Passing it on would hand the
        // program an empty word as an argument.
        if (*trace != '\0')
            options.push_back(trace);
        options.push_back(model);
        options.push_back(query);
        const auto run = runProgramWithin(timeLimit, ZORVEL_VERIFIER, options);
        expectRun(run, {1, true, query + "::1:1: [error] No such TA process: Z.\n"}, trace);
        EXPECT_EQ(run.err, query + "::1:1: [error] No such TA process: Z.\n" + query +
                               "::3:1: [error] No such TA process: Z.\n")
            << trace;
        // Searching backwards from position 0 tests whether the output starts with this text:
        // nothing may come before the first formula, and between its abort and the second formula
        // nothing else may be printed.
        EXPECT_EQ(run.out.rfind("\nVerifying formula 1 at " + query + ":1\n -- Aborted.\n\nVerifying formula 2", 0), 0u)
            << run.out;
        for (const std::string& verdict : {"formula 2 at " + query + ":2\n -- Formula is satisfied.\n",
                                           "formula 3 at " + query + ":3\n -- Aborted.\n\nVerifying formula 4",
                                           "formula 4 at " + query + ":4\n -- Formula is satisfied.\n"})
            EXPECT_NE(run.out.find(verdict), std::string::npos) << trace << "\n" << run.out;
        EXPECT_EQ(run.err.find("EXCEPTION"), std::string::npos);
    }
}

TEST(HostileVerifierInput, TokensOfMegabytesLoad)
{
    // Blank runs and comments of a few megabytes on one line, in the model
    // and in the query file; each is one token of the scanner.
    const Scratch scratch;
    // 4194304 characters, used for a run of blanks, a line comment and a block comment. The
    // scanner must hold the whole comment or gap, so its buffer has to grow far past the size
    // ordinary tokens need.
    const std::size_t size = 4 << 20;
    const std::string model = scratch.file(
        "long.xta", "int x;" + std::string(size, ' ') + "\n// " + std::string(size, 'c') + "\n" + oneProcess);
    const std::string query = scratch.file("long.q", "/* " + std::string(size, 'q') + " */ E<> P.b\n");
    const auto run = runProgramWithin(timeLimit, ZORVEL_VERIFIER, {"-q", model, query});
    expectRun(run, {0, true, ""}, "long tokens");
    EXPECT_NE(run.out.find(" -- Formula is satisfied."), std::string::npos) << run.out;
}

TEST(HostileVerifierInput, ErrorsOfAQueryNameItsLine)
{
    // Queries the checker may refuse without a place of its own (a kind this
    // build cannot run, a bound it does not accept): whatever is reported
    // names the query's line.
    const Scratch scratch;
    const std::string model = scratch.file("m.xta", "int x;\n" + oneProcess);
    // Simulations and expectations run, and stop at the location without a
    // delay distribution: that error names the location's line.
    // The bound of 0 is the query's own fault: it names the query file.
    const std::pair<std::string, std::string> queries[] = {{"simulate [<=10; 5] { x }", "m.xta::2: [error] "},
                                                           {"E[<=10; 5] (max: x)", "m.xta::2: [error] "},
                                                           {"simulate [<=0] { x }", "q.q::3:13: [error] "}};
    for (const auto& [formula, place] : queries) {
        const std::string query = scratch.file("q.q", "A[] true\n\n" + formula + "\n\nE<> P.b\n");
        const std::string folder = query.substr(0, query.size() - 3);
        const auto run = runProgramWithin(timeLimit, ZORVEL_VERIFIER, {"-q", model, query});
        EXPECT_FALSE(run.timedOut) << formula;
        // Written so that the test holds whether the formula is refused or answered: errors must
        // come with status 1 and a quiet run with status 0.
        EXPECT_EQ(run.status, run.err.empty() ? 0 : 1) << formula << "\n" << run.err;
        // A line that begins with the folder carries a place and must carry the expected one. What
        // is left over can be nothing but the single dot that ends a message with a line break in
        // it.
        for (const std::string& line : lines(run.err)) {
            if (line.rfind(folder, 0) == 0)
                EXPECT_EQ(line.rfind(folder + place, 0), 0u) << formula << "\n" << run.err;
            else
                EXPECT_EQ(line, ".") << formula << "\n" << run.err;  // the end of a message ending in a newline
        }
        // The queries around it are checked.
        EXPECT_NE(run.out.find("formula 1 at " + query + ":1\n -- Formula is satisfied."), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find(" at " + query + ":5\n -- Formula is satisfied."), std::string::npos) << run.out;
    }
}

/// The time a run may take to end after its first interrupt: a second, and
/// more where the sanitizers slow every step.
#ifdef ZORVEL_SANITIZED
constexpr double interruptLatency = 3;
#else
// Measured from the signal to the exit, so the limit covers ending the query, checking the small
// one after it and leaving the program.
constexpr double interruptLatency = 1;
#endif

TEST(HostileVerifierInput, AnInterruptEndsTheRunningQueryOnly)
{
    // Every first query would run for hours; the interrupt comes as soon as
    // it starts. Each kind ends at once, silent or not, aborted like any
    // other: status 1, the interruption at its line, no verdict and no
    // partial figures; the second query still runs.
    const Scratch scratch;
    // The variable has more than four billion values and the model one step, so the search has no
    // early end: x would first have to count up to the largest integer.
    const std::string counter = scratch.file(
        "counter.xta", "int[-2147483648,2147483647] x;\n"
                       "process P() { state a; init a; trans a -> a { assign x = x + 1; }; }\nsystem P;\n");
    // The same count, one step per time unit, so that no path stays put.
    const std::string timedCounter = scratch.file(
        "timed.xta", "clock c; int[-2147483648,2147483647] x;\n"
                     "process P() { state a { c <= 1 }; init a;\n"
                     "  trans a -> a { guard c >= 1; assign x = x + 1, c = 0; }; }\nsystem P;\n");
    // d never reaches 200: every run lasts to its bound of 2e9 time units.
    const std::string stochastic = scratch.file(
        "stochastic.xta", "clock x; int d;\nprocess P() { state a { x <= 1 }; init a;\n"
                          "  trans a -> a { guard x >= 1; assign x = 0, d = (d + 1) % 100; }; }\nsystem P;\n");
    // The goal comes after a billion rounds; no move is the controller's.
    const std::string game = scratch.file(
        "game.xta", "clock x; int[0,1000000000] n;\nprocess P() { state a { x <= 1 }, goal; init a;\n"
                    "  trans a -u-> a { guard x >= 1 && n < 1000000000; assign n = n + 1, x = 0; },\n"
                    "    a -u-> goal { guard n == 1000000000; }; }\nsystem P;\n");
    const std::string atl = scratch.file(
        "atl.xml", "<nta><declaration>clock x; int[0,1000000000] n;</declaration><template><name>P</name>"
                   "<location id=\"a\"><name>a</name><label kind=\"invariant\">x &lt;= 1</label></location>"
                   "<location id=\"g\"><name>goal</name></location><init ref=\"a\"/>"
                   "<transition color=\"#ff0000\"><source ref=\"a\"/><target ref=\"a\"/>"
                   "<label kind=\"guard\">x &gt;= 1 &amp;&amp; n &lt; 1000000000</label>"
                   "<label kind=\"assignment\">n = n + 1, x = 0</label></transition>"
                   "<transition color=\"#0000ff\"><source ref=\"a\"/><target ref=\"g\"/>"
                   "<label kind=\"guard\">n == 1000000000</label></transition></template>"
                   "<system>system P;</system></nta>");
    struct Case
    {
        // A reference to one of the path strings above, which therefore have to outlive the table.
        // The paths also serve as the models' identity in the messages.
        const std::string& model;
        const char* query;
        std::vector<std::string> options = {};
    };
    // One query for each kind of run: reachability, liveness, bounds, estimation, comparison,
    // simulation, learning, games and coalition games. Each has its own loop that must notice the
    // interrupt. The runs that end in their first state are listed separately, since they take no
    // step in which a check could sit.
    const Case cases[] = {
        {counter, "A[] x >= 0"},
        {counter, "sup: x"},
        {counter, "E<> x < 0", {"--exploration", "1"}},
        {timedCounter, "E[] x >= 0"},
        {timedCounter, "P.a --> x < 0"},
        {stochastic, "Pr[<=2000000000](<> d == 200)"},
        {stochastic, "Pr[<=2000000000](<> d == 200) >= 0.5"},
        {stochastic, "Pr[<=2000000000](<> d == 200) >= Pr[<=2000000000](<> d == 300)"},
        {stochastic, "Pr(<>[0,2000000000] d == 200)"},
        {stochastic, "E[<=10; 1000000000](max: d)"},
        {stochastic, "simulate [<=10; 1000000000] {d}"},
        // Every run ends at its first state, without a step.
        {stochastic, "Pr[<=10; 2147483647](<> P.a)"},
        {stochastic, "Pr[<=10; 2147483647]([] false)"},
        {stochastic, "E[#<=0; 2147483647](max: d)"},
        {stochastic, "simulate [<=10; 2147483647] {d} : 2147483647 : true"},
        {game, "strategy S = minE(n) [<=2000000000] : <> P.goal"},
        {game, "control: A<> P.goal"},
        {game, "{ P.a } control: A<> P.goal"},
        {atl, "<<red>> <> P.goal"},
    };
    for (const Case& c : cases) {
        for (const bool silent : {false, true}) {
            const std::string name = std::string{c.query} + (silent ? " -s" : "");
            const std::string query = scratch.file("m.q", std::string{c.query} + "\nE<> true\n");
            std::vector<std::string> args{"-q"};
            if (silent)
                args.push_back("-s");
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back(c.model);
            args.push_back(query);
            // The last argument is the text that announces the first formula. Waiting for it makes
            // sure that a query is running when the signal arrives; sent earlier, the signal would
            // end the whole run, as a later test shows.
            const auto run =
                e2e::runProgramSignalled(timeLimit, ZORVEL_VERIFIER, args, SIGINT, "Verifying formula 1");
            EXPECT_FALSE(run.timedOut) << name;
            EXPECT_EQ(run.status, 1) << name;
            EXPECT_LT(run.afterSignal, interruptLatency) << name;
            // At the query's line, and the column where its formula begins.
            const std::string head = query + "::1:";
            const std::string tail = ": [error] Interrupted by the user.\n";
            // Between the head and the tail there must be a column, made of digits. The column is
            // not fixed, because it depends on the form of the query. The size test comes before
            // the digit test: it asks for at least one digit and keeps the range of the second
            // from running backwards.
            EXPECT_TRUE(run.err.rfind(head, 0) == 0 && run.err.ends_with(tail) &&
                        run.err.size() > head.size() + tail.size() &&
                        std::all_of(run.err.begin() + static_cast<std::ptrdiff_t>(head.size()),
                                    run.err.end() - static_cast<std::ptrdiff_t>(tail.size()),
                                    [](char d) { return d >= '0' && d <= '9'; }))
                << name << "\n" << run.err;
            // Standard output is a pipe: no progress line and no code to erase one.
            EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << name;
            const std::string clear;
            const std::size_t second = run.out.find("Verifying formula 2 at " + query + ":2\n");
            // Fatal on purpose: the position is used below to cut the output in two and to start a
            // search, and without the second heading neither would have a meaning.
            ASSERT_NE(second, std::string::npos) << name << "\n" << run.out.substr(0, 2000);
            const std::string first = run.out.substr(0, second);
            EXPECT_NE(first.find(clear + " -- Aborted.\n"), std::string::npos) << name << "\n" << first.substr(0, 2000);
            // The announcement is spelled "formula" with a small letter, so the capital letter
            // finds verdict lines alone. None may appear for the interrupted query, nor a result
            // line with figures from part of the work.
            EXPECT_EQ(first.find("Formula"), std::string::npos) << name << "\n" << first.substr(0, 2000);
            EXPECT_EQ(first.find(" -- Result"), std::string::npos) << name << "\n" << first.substr(0, 2000);
            EXPECT_NE(run.out.find(clear + " -- Formula is satisfied.\n", second), std::string::npos)
                << name << "\n" << run.out.substr(second, 2000);
        }
    }
}

TEST(HostileVerifierInput, AnInterruptWhileAQueryCompilesEndsThatQuery)
{
    // Each second query unrolls a million copies of its body, which takes
    // many seconds; the interrupt comes three seconds after the start, when
    // the first query has long been answered, so while the second one
    // compiles. That query ends as interrupted, without a verdict, and the
    // third one runs.
    const Scratch scratch;
    const std::string model = scratch.file("m.xta", "clock x;\n" + oneProcess);
    // The ranges 0 to 1048575 and 0 to 1023 nested twice both give exactly 1048576 copies. That is
    // the largest number the limit accepts, so these formulas are compiled and not refused, and
    // the work lasts long enough to be interrupted.
    const char* const queries[] = {
        "E<> forall (i:int[0,1048575]) x <= 8",
        "A[] exists (i:int[0,1048575]) x >= i",
        "E<> forall (i:int[0,1023]) forall (j:int[0,1023]) x <= i + j",
        "E<> forall (i:int[0,1048575]) (i + 1) * (i + 2) * (i + 3) != 7 && (i - 1) * (i - 2) != 5",
        "E<> sum (i:int[0,1048575]) ((i % 7) * (i % 5) + (i % 3) * (i % 11) + (i % 13) * (i % 17)) > 0",
    };
    for (const char* formula : queries) {
        const std::string query = scratch.file("q.q", "E<> true\n" + std::string{formula} + "\nE<> true\n");
        // The signal goes by time and not by a text in the output, because this test is about the
        // work done before the second formula has a result. The first query needs far less than
        // the three seconds.
        const auto run = e2e::runProgramSignalledAfter(timeLimit, ZORVEL_VERIFIER, {"-q", model, query}, SIGINT, 3);
        EXPECT_FALSE(run.timedOut) << formula;
        EXPECT_EQ(run.status, 1) << formula;
        EXPECT_LT(run.afterSignal, interruptLatency) << formula;
        // The compile stops as a whole, so the place is the start of the query, column 1. The
        // exact comparison also refuses a second error from the query after it.
        EXPECT_EQ(run.err, query + "::2:1: [error] Interrupted by the user.\n") << formula;
        EXPECT_NE(run.out.find("formula 2 at " + query + ":2\n -- Aborted.\n"), std::string::npos)
            << formula << "\n" << run.out;
        EXPECT_NE(run.out.find("formula 3 at " + query + ":3\n -- Formula is satisfied.\n"), std::string::npos)
            << formula << "\n" << run.out;
    }
}

TEST(HostileVerifierInput, AFirstInterruptBeforeAnyQueryEndsTheRun)
{
    // The interrupt comes a second after the start, while the model is
    // compiled (tens of millions of cells) or while a file that never ends
    // is opened (a pipe without a writer): with no query to stop, the run
    // ends at once.
    const Scratch scratch;
    const std::string model = scratch.file("m.xta", oneProcess);
    const std::string query = scratch.file("m.q", "E<> P.b\n");
    struct Case
    {
        const char* name;
        std::string model;
        std::string query;
    };
    // Two kinds of waiting before a query exists: long work on a large array, and an opening that
    // blocks because nobody writes to the pipe. The second kind is tried with each file the
    // program opens, as an interrupt has to get through a blocked system call there.
    const Case cases[] = {
        {"compile of a large array of booleans", scratch.file("bits.xta", "bool a[10000000];\n" + oneProcess), query},
        {"compile of a large array of integers", scratch.file("ints.xta", "int a[10000000];\n" + oneProcess), query},
        {"textual model from a pipe without a writer", scratch.fifo("pipe.xta"), query},
        {"XML model from a pipe without a writer", scratch.fifo("pipe.xml"), query},
        {"query file from a pipe without a writer", model, scratch.fifo("pipe.q")},
    };
    for (const Case& c : cases) {
        const auto run = e2e::runProgramSignalledAfter(timeLimit, ZORVEL_VERIFIER, {"-q", c.model, c.query}, SIGINT, 1);
        EXPECT_FALSE(run.timedOut) << c.name;
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_LT(run.afterSignal, interruptLatency) << c.name;
        // There is no query to blame, so the message has no place, and its wording says that the
        // run as a whole is over.
        EXPECT_EQ(run.err, "Interrupted by the user: the run ends.\n") << c.name;
        EXPECT_EQ(run.out, "") << c.name;
    }
}

TEST(HostileVerifierInput, AQueryThatRunsOutOfMemoryEndsAlone)
{
#ifdef ZORVEL_SANITIZED
    // Skipping reports the test as skipped with this reason, where leaving it out of the build
    // would hide it.
    GTEST_SKIP() << "the sanitizers reserve more address space than a limit on it leaves";
#else
    // Each first query would fill the memory for hours; the run's address
    // space is limited to what a small query takes and 100 MB more. The
    // query that runs out is aborted with the error at its line, and the
    // small query after it runs.
    const Scratch scratch;
    const std::string counter = scratch.file(
        "counter.xta", "int[-2147483648,2147483647] x;\n"
                       "process P() { state a; init a; trans a -> a { assign x = x + 1; }; }\nsystem P;\n");
    const std::string timedCounter = scratch.file(
        "timed.xta", "clock c; int[-2147483648,2147483647] x;\n"
                     "process P() { state a { c <= 1 }; init a;\n"
                     "  trans a -> a { guard c >= 1; assign x = x + 1, c = 0; }; }\nsystem P;\n");
    const std::string stochastic = scratch.file(
        "stochastic.xta", "clock x; int[-2147483648,2147483647] d;\nprocess P() { state a { x <= 1 }; init a;\n"
                          "  trans a -> a { guard x >= 1; assign x = 0, d = d + 1; }; }\nsystem P;\n");
    const std::string game = scratch.file(
        "game.xta", "clock x; int[0,1000000000] n;\nprocess P() { state a { x <= 1 }, goal; init a;\n"
                    "  trans a -u-> a { guard x >= 1 && n < 1000000000; assign n = n + 1, x = 0; },\n"
                    "    a -u-> goal { guard n == 1000000000; }; }\nsystem P;\n");
    const std::string search = "Out of memory. Options that make the search use less memory: -S 2 or -S 3, and the "
                               "approximations -A and -Z.";
    // A memory limit ends each first query in seconds. What differs between the entries is the
    // advice in the message, which the symbolic searches alone receive, and whether the next query
    // can still be answered.
    struct Case
    {
        const std::string& model;
        const char* query;  ///< the one that runs out, then one that needs little
        std::string err;    ///< after the query file's name
        bool laterRuns;     ///< the memory it leaves lets the next query run
    };
    const Case cases[] = {
        {counter, "A[] x >= 0", "::1:1: [error] " + search, true},
        {timedCounter, "E[] x >= 0", "::1:1: [error] " + search, true},
        {stochastic, "simulate [<=10; 2147483647] {d}", "::1:1: [error] Out of memory.", true},
        // A game's solver leaves its memory to the heap, where a later
        // symbolic search may not find room.
        {game, "control: A<> P.goal", "::1:10: [error] Out of memory.", false},
    };
    const std::string small = scratch.file("small.q", "E<> x == 5\n");
    // A run of the small query without a limit gives the program's own figure for its address
    // space. The limit is set relative to it, so the test does not depend on how much the program
    // and its libraries map at the start.
    const auto measured = runProgramWithin(timeLimit, ZORVEL_VERIFIER, {"-q", "-u", counter, small});
    const std::string used = " -- Virtual memory used : ";
    const std::size_t at = measured.out.find(used);
    ASSERT_NE(at, std::string::npos) << measured.out;
    // The number is read up to the first character that is no digit. It is taken in units of 1024
    // bytes, like the argument of "ulimit -v", so 100 * 1024 adds 100 MB.
    const long long limit = std::stoll(measured.out.substr(at + used.size())) + 100 * 1024;
    for (const Case& c : cases) {
        // The follow-up asks for a value five steps from the start. The variable goes by a
        // different name in the models, hence the choice by model.
        const std::string query = scratch.file("q.q", std::string{c.query} + "\nE<> " +
                                                          (c.model == stochastic ? "d" : c.model == game ? "n" : "x") +
                                                          " == 5\n");
        // The shell sets the limit on itself and is then replaced by the verifier, which inherits
        // it. The time allowed is longer than elsewhere, since the run has to fill 100 MB before
        // it fails.
        const auto run = runProgramWithin(
            60, "/bin/sh", {"-c", "ulimit -v " + std::to_string(limit) + " && exec " + ZORVEL_VERIFIER + " -q " +
                                      c.model + " " + query});
        EXPECT_FALSE(run.timedOut) << c.query;
        EXPECT_EQ(run.status, 1) << c.query << "\n" << run.err;
        EXPECT_EQ(run.err.rfind(query + c.err + "\n", 0), 0u) << c.query << "\n" << run.err;
        EXPECT_NE(run.out.find("formula 1 at " + query + ":1\n -- Aborted.\n"), std::string::npos)
            << c.query << "\n" << run.out;
        // When the memory is expected back, the error output holds one message and the next query
        // is satisfied. In the other case any outcome of the second formula will do, but it must
        // have been taken up and reported.
        if (c.laterRuns) {
            EXPECT_EQ(run.err, query + c.err + "\n") << c.query;
            EXPECT_NE(run.out.find("formula 2 at " + query + ":2\n -- Formula is satisfied.\n"), std::string::npos)
                << c.query << "\n" << run.out;
        } else {
            EXPECT_NE(run.out.find("formula 2 at " + query + ":2\n -- "), std::string::npos)
                << c.query << "\n" << run.out;
        }
    }
#endif
}

// Command lines with values that cannot be used. The files are valid and the query trivial, so a
// status of 1 comes from the options.
TEST(HostileVerifierInput, BadOptionValues)
{
    const Scratch scratch;
    const std::string model = scratch.file("m.xta", "int x;\n" + oneProcess);
    const std::string query = scratch.file("m.q", "A[] true\n");
    struct Case
    {
        std::vector<std::string> options;
        Expected expected;
    };
    // Two stages refuse values, on two streams. A word that does not parse as the option's type,
    // or an unknown option, ends with "EXCEPTION" on standard error. A value that parses but lies
    // outside the accepted range gives "Options error" on standard output. Entries with status 0
    // mark values on the accepted side, such as a sampling time of 0.
    const Case cases[] = {
        {{"-o", "99"}, {1, false, "Options error: Invalid value 99 used for search order\n"}},
        {{"--query-index", "-5"}, {1, false, "Options error: Invalid value -5 used for query-index\n"}},
        {{"--seed", "abc"}, {1, true, "EXCEPTION: the argument ('abc') for option '--seed' is invalid.\n"}},
        {{"--query-index", "99999999999999"},
         {1, true, "EXCEPTION: the argument ('99999999999999') for option '--query-index' is invalid.\n"}},
        {{"--no-such-option"}, {1, true, "EXCEPTION: unrecognised option '--no-such-option'.\n"}},
        // An option without its value takes the next word, here the model.
        {{"-t"}, {1, true, "EXCEPTION: the argument ('" + model + "') for option '--diagnostic' is invalid.\n"}},
        {{"--query-index", "7"}, {1, false, "No query with index 7 found.\n"}},
        {{"-H", "-1"}, {1, false, "Options error: Invalid value -1 used for hash table size\n"}},
        {{"-H", "33"}, {1, false, "Options error: Invalid value 33 used for hash table size\n"}},
        {{"--max-strategy-size", "0"}, {1, false, "Options error: Invalid value 0 used for max-strategy-size\n"}},
        {{"--max-strategy-size", "-1"}, {1, false, "Options error: Invalid value -1 used for max-strategy-size\n"}},
        // Statistical, learning and randomized settings that would make a run
        // meaningless or endless, refused before any query.
        {{"-E", "0"}, {1, false, "Options error: Invalid value 0 used for --epsilon\n"}},
        {{"-E", "-1"}, {1, false, "Options error: Invalid value -1 used for --epsilon\n"}},
        {{"-E", "nan"}, {1, false, "Options error: Invalid value nan used for --epsilon\n"}},
        {{"-E", "1e-300"}, {1, false, "Options error: Invalid value 1e-300 used for --epsilon\n"}},
        {{"-E", "2"}, {1, false, "Options error: Invalid value 2 used for --epsilon\n"}},
        {{"-E", "inf"}, {1, false, "Options error: Invalid value inf used for --epsilon\n"}},
        {{"-a", "0"}, {1, false, "Options error: Invalid value 0 used for --alpha\n"}},
        {{"-a", "-1"}, {1, false, "Options error: Invalid value -1 used for --alpha\n"}},
        {{"-a", "nan"}, {1, false, "Options error: Invalid value nan used for --alpha\n"}},
        {{"-a", "1e-300"}, {1, false, "Options error: Invalid value 1e-300 used for --alpha\n"}},
        {{"-a", "1", "-B", "1"}, {1, false, "Options error: Invalid value 1 used for --alpha\n"}},
        {{"-B", "0"}, {1, false, "Options error: Invalid value 0 used for --beta\n"}},
        {{"-B", "-1"}, {1, false, "Options error: Invalid value -1 used for --beta\n"}},
        {{"-p", "0", "-P", "0"},
         {1, false,
          "Options error: Invalid value 0 used for --lower-delta and --upper-delta: one must be positive\n"}},
        {{"--eval-runs", "-1"}, {1, false, "Options error: Invalid value -1 used for --eval-runs\n"}},
        {{"--eval-runs", "0"}, {1, false, "Options error: Invalid value 0 used for --eval-runs\n"}},
        {{"--total-runs", "0"}, {1, false, "Options error: Invalid value 0 used for --total-runs\n"}},
        {{"--total-runs", "-5"}, {1, false, "Options error: Invalid value -5 used for --total-runs\n"}},
        {{"--rtimeout", "-1"}, {1, false, "Options error: Invalid value -1 used for --rtimeout\n"}},
        {{"--rdepth", "-1"}, {1, false, "Options error: Invalid value -1 used for --rdepth\n"}},
        {{"--histogram-bar-count", "1e9"},
         {1, false, "Options error: Invalid value 1e+09 used for --histogram-bar-count\n"}},
        {{"--filter", "-1"}, {1, false, "Options error: Invalid value -1 used for --filter\n"}},
        // A sampling time that cannot move on; 0 is none.
        {{"-F", "-1"}, {1, false, "Options error: Invalid value -1 used for --sampling-time\n"}},
        {{"-F", "1e-300"}, {1, false, "Options error: Invalid value 1e-300 used for --sampling-time\n"}},
        {{"-F", "nan"}, {1, false, "Options error: Invalid value nan used for --sampling-time\n"}},
        {{"-F", "inf"}, {1, false, "Options error: Invalid value inf used for --sampling-time\n"}},
        {{"-F", "0"}, {0, false, ""}},
        {{"-O", "xml"}, {1, false, "Options error: Could not recognize the output format: xml\n"}},
        // The one value it cannot run with.
        {{"--learning-method", "-1"}, {0, false, ""}},
    };
    for (const Case& c : cases) {
        // The options stand before the two file names, which the "-t" case needs: it takes the
        // word after it, the model's path, as its value.
        std::vector<std::string> args{"-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(model);
        args.push_back(query);
        std::string name;
        for (const std::string& word : c.options)
            name += word + " ";
        expectRun(runProgramWithin(timeLimit, ZORVEL_VERIFIER, args), c.expected, name);
    }
    // The last option lacks its value.
    const auto last = runProgramWithin(timeLimit, ZORVEL_VERIFIER, {model, query, "--seed"});
    expectRun(last, {1, true, "EXCEPTION: the required argument for option '--seed' is missing.\n"}, "--seed last");
}

// A run whose results are lost must not look like a success. The places tried are a missing
// folder, a device that refuses every write, and a name taken by a folder; the outputs are traces,
// verdicts, the help text, a strategy and a plot.
TEST(HostileVerifierInput, OutputThatCannotBeWrittenEndsTheRunWithStatusOne)
{
    const Scratch scratch;
    const std::string model = scratch.file("m.xta", oneProcess);
    const std::string query = scratch.file("m.q", "E<> P.b\n");
    const std::string strategyQuery =
        scratch.file("s.q", "strategy S = control: A<> P.b\nsaveStrategy(\"/dev/full\", S)\nE<> P.b\n");
    const std::string simulated = scratch.file(
        "sim.xta", "clock x;\nprocess P() { state a { x <= 1 }; init a; trans a -> a { guard x >= 1; assign x = 0; }; }\n"
                   "system P;\n");
    const std::string simulation = scratch.file("sim.q", "simulate [<=2] {x}\nE<> P.a\n");
    // This is the name the plot script of the first query gets, so opening it for writing fails
    // although the folder around it can be written to.
    scratch.directory("sim.xta-q1.plot");
    const std::string verifier = ZORVEL_VERIFIER;
    struct Case
    {
        const char* name;
        std::vector<std::string> args;  ///< run by the shell
        std::string err;                ///< the start of standard error
    };
    const std::string run = "exec " + verifier + " -q -t0 ";
    // The entries are arguments for the shell, which makes the redirection to the device possible.
    // "/dev/full/t" fails at the opening, since a device cannot contain a file; a redirection to
    // "/dev/full" itself opens well and fails at the writing.
    const Case cases[] = {
        {"XML trace into a missing folder", {"-c", run + "-X /nonexistent/t " + model + " " + query},
         "Somewhere something went terribly wrong in creating the XML Writer\nFilename: /nonexistent/t1.xml\n"},
        {"XML trace onto a full device", {"-c", run + "-X /dev/full/t " + model + " " + query},
         "Somewhere something went terribly wrong in creating the XML Writer\nFilename: /dev/full/t1.xml\n"},
        {"plain trace into a missing folder", {"-c", run + "-f /nonexistent/t " + model + " " + query},
         "EXCEPTION: Failed to write to \"/nonexistent/t-1\""},
        {"verdicts onto a full device", {"-c", run + model + " " + query + " > /dev/full"},
         "Failed to write to standard output"},
        {"help onto a full device", {"-c", "exec " + verifier + " -h > /dev/full"},
         "Failed to write to standard output"},
        // Written in place, and the device is kept.
        {"strategy onto a full device", {"-c", run + model + " " + strategyQuery},
         strategyQuery + "::2:1: [error] Failed to write to file \"/dev/full\": No space left on device.\n"},
        // The plot script's name is taken by a folder.
        {"plot file onto a folder", {"-c", run + "-O csv " + simulated + " " + simulation},
         "EXCEPTION: Failed to write to " + simulated + "-q1.plot: Is a directory.\n"},
    };
    for (const Case& c : cases) {
        const auto result = runProgramWithin(timeLimit, "/bin/sh", c.args);
        expectRun(result, {1, true, c.err}, c.name);
    }
    // A trace file that opens but takes no byte.
    if (std::filesystem::exists("/dev/full")) {
        const std::string prefix = scratch.directory("full") + "/t";
        // The trace's number and ending are added to the prefix, so the first trace is opened
        // through this link. The opening succeeds and the error comes when the text is written,
        // which is the path the cases above do not reach.
        std::filesystem::create_symlink("/dev/full", prefix + "1.xml");
        const auto result = runProgramWithin(timeLimit, verifier, {"-q", "-t0", "-X", prefix, model, query});
        expectRun(result, {1, true, "Failed to write the XML trace to \"" + prefix + "1.xml\": No space left on device\n"},
                  "full XML trace");
        // The notice of success must not be printed for a file that did not take the trace.
        EXPECT_EQ(result.out.find("XMLTrace outputted to"), std::string::npos) << result.out;
    }
}

// ---------------------------------------------------------------------------
// The server

const std::string greeting = "json\n";
// The reply when the input ends without a "quit" command. The tests that close the input expect it
// followed by an empty line.
const std::string endOfInput = "{\"#error\":\"Unexpected EOF. Please terminate by issuing a 'quit' command.\"}\n";

// Puts the arguments in as they are, so they must already be JSON: an object, a number for the
// faulty cases, or a text that went through quoted(). The line break at the end completes the
// request, as the server reads one request per line.
std::string requestLine(const std::string& command, const std::string& args)
{
    return "{\"cmd\":\"" + command + "\",\"args\":" + args + "}\n";
}

/// A request is one line: line breaks in the text go escaped.
std::string quoted(const std::string& text)
{
    return e2e::jsonText(text);
}

// The state requests below are written for this model: one process with two locations, an integer
// i from 0 to 2 and a clock c. A state with a single location, one value and a zone over one clock
// fits it; a change here breaks those cases.
const std::string loadModel = requestLine(
    "newXMLSystem3",
    quoted("<nta><declaration>int[0,2] i; clock c;</declaration><template><name>T</name><location id=\"a\"/>"
           "<location id=\"b\"/><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>"
           "</transition></template><system>P = T(); system P;</system></nta>"));
const std::string versionRequest = requestLine("getVersion", "\"\"");


TEST(HostileServerInput, EveryBadRequestIsAnsweredAndTheServerGoesOn)
{
    const std::size_t deep = 20000;
    // The client's zone for the one clock; "b" is the bound as the server
    // writes it.
    const auto successorsOf = [](const std::string& bound, const char* clocks = "\"i\":1,\"j\":0",
                                 const char* vars = "0") {
        // The one entry of the zone bounds the clock with index i against the one with index j.
        // Index 0 is the reference clock, so the default pair 1 and 0 is an upper bound on c, and
        // the swapped pair a lower bound.
        return requestLine("getSuccessors", "{\"locs\":[0],\"dbm\":[{" + std::string{clocks} + ",\"b\":" + bound +
                                            "}],\"vars\":[" + vars + "]}");
    };
    struct Case
    {
        const char* name;
        std::string input;        ///< sent after a model is loaded
        std::string firstReply;   ///< the start of the first reply after the model's
        std::size_t replies = 0;  ///< all replies of the case, the model's among them; 0: not counted
        std::string secondReply = "";  ///< the start of the reply after the first; empty: not checked
    };
    // Its initial invariant does not hold.
    const std::string undefinedInitialState = requestLine(
        "newXMLSystem3",
        quoted("<nta><declaration>int i;</declaration><template><name>T</name><location id=\"a\">"
               "<label kind=\"invariant\">i &gt; 0</label></location><init ref=\"a\"/></template>"
               "<system>P = T(); system P;</system></nta>"));
    // An upload whose initial state is undefined is answered with errors but still leaves a model:
    // later requests fail at the invariant's place. An upload that cannot be read leaves none, and
    // the requests after it get the reply about the missing checker. The cases below keep the two
    // apart.
    const std::string undefinedError = "{\"res\":\"error\",\"info\":{\"path\":\"/nta/template[1]/location[1]/label[1]\"";
    const auto concreteStep = [](const char* locs, const char* vars, const char* clocks, const char* fpvars = "") {
        // Clock values come in the order of the reference clock, the global time and c. The lists
        // are inserted as text, so that a case can leave one empty, make it too long or write
        // words such as NaN into it.
        return requestLine("concreteGetRandom", std::string{"{\"state\":{\"locs\":"} + locs + ",\"vars\":[" + vars +
                                                "],\"fpvars\":[" + fpvars + "],\"clocks\":[" + clocks +
                                                "],\"lim\":{\"max\":0,\"strict\":false}},\"semantics\":0,"
                                                "\"horizon\":5}");
    };
    const std::string concreteRefusal =
        "{\"res\":\"error\",\"info\":{\"path\":\"\",\"begln\":0,\"begcol\":0,\"endln\":0,\"endcol\":0,\"msg\":\"";
    const std::string noChecker = "{\"#error\":\"Model Checker requested when not initialized\"}";
    // A strategy document of a megabyte and a byte.
    const Scratch scratch;
    // The document is valid and small; the blanks behind it push the file over 1 MB, so a refusal
    // can be due to its size alone. The expected end column counts the path: the query has 24
    // characters besides it and the column lies one past the end, which makes 25 plus the path's
    // length.
    const std::string padded =
        scratch.file("padded.json", "{\"actions\":{},\"regressors\":{}}" + std::string((1 << 20) + 1, ' '));
    const auto upload = [](const std::string& declarations, const std::string& templates, const std::string& system) {
        return requestLine("newXMLSystem3", quoted("<nta><declaration>" + declarations + "</declaration>" + templates +
                                                   "<system>" + system + "</system></nta>"));
    };
    // The broadcast model of the verifier's test in XML form, with 33 receivers of two edges each.
    // The same fault must be the query's error here, while the server stays up.
    const std::string broadcastModel = upload(
        "broadcast chan b;",
        "<template><name>S</name><location id=\"s0\"><name>a</name></location><location id=\"s1\"><name>c</name>"
        "</location><init ref=\"s0\"/><transition><source ref=\"s0\"/><target ref=\"s1\"/>"
        "<label kind=\"synchronisation\">b!</label></transition></template>"
        "<template><name>R</name><parameter>const int[0,32] id</parameter><location id=\"r0\"><name>a</name>"
        "</location><location id=\"r1\"><name>c</name></location><init ref=\"r0\"/>"
        "<transition><source ref=\"r0\"/><target ref=\"r1\"/><label kind=\"synchronisation\">b?</label>"
        "</transition><transition><source ref=\"r0\"/><target ref=\"r1\"/>"
        "<label kind=\"synchronisation\">b?</label></transition></template>",
        "system S, R;");
    const std::string ratesModel = upload(
        "clock x;",
        "<template><name>A</name><location id=\"a0\"><name>a</name><label kind=\"invariant\">x' == 0</label>"
        "</location><init ref=\"a0\"/></template><template><name>B</name><location id=\"b0\"><name>b</name>"
        "<label kind=\"invariant\">x' == 1</label></location><init ref=\"b0\"/></template>",
        "system A, B;");
    const std::string learningModel = upload(
        "clock x; int n;",
        "<template><name>P</name><location id=\"a\"><name>a</name><label kind=\"invariant\">x &lt;= 1</label>"
        "</location><location id=\"g\"><name>goal</name></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">x &gt;= 1</label>"
        "<label kind=\"assignment\">x = 0, n = n + 1</label></transition>"
        "<transition><source ref=\"a\"/><target ref=\"g\"/></transition></template>",
        "system P;");
    // An edge into a branch point reads a clock as a double.
    const std::string clockAsDouble = upload(
        "clock x; double d;",
        "<template><name>P</name><location id=\"a\"><name>a</name></location><location id=\"b\"><name>b</name>"
        "</location><location id=\"c\"><name>c</name></location><branchpoint id=\"q\"/><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"q\"/><label kind=\"assignment\">d = x</label></transition>"
        "<transition><source ref=\"q\"/><target ref=\"b\"/><label kind=\"probability\">1</label></transition>"
        "<transition><source ref=\"q\"/><target ref=\"c\"/><label kind=\"probability\">1</label></transition>"
        "</template>",
        "system P;");
    // The edge into the branch point reads a clock into a double, which the symbolic successors
    // cannot do. The place is the assignment itself, with columns from 1 to one past its end.
    const std::string clockAsDoubleError =
        "{\"res\":\"error\",\"info\":{\"path\":\"/nta/template[1]/transition[1]/label[1]\",\"begln\":1,"
        "\"begcol\":1,\"endln\":1,\"endcol\":6,\"msg\":\"When using symbolic methods clock cannot be read as "
        "double value:\\nclock x cannot be read as double\"";
    // A Train whose crossing the controller cannot prevent, a Gate it lowers.
    const std::string gameModel = upload(
        "clock t, g;",
        "<template><name>Train</name><location id=\"f\"><name>far</name></location><location id=\"x\">"
        "<name>cross</name></location><init ref=\"f\"/><transition controllable=\"false\"><source ref=\"f\"/>"
        "<target ref=\"x\"/><label kind=\"guard\">t &gt;= 4</label></transition></template>"
        "<template><name>Gate</name><location id=\"u\"><name>up</name></location><location id=\"l\">"
        "<name>lowering</name><label kind=\"invariant\">g &lt;= 2</label></location><location id=\"d\">"
        "<name>down</name></location><init ref=\"u\"/><transition><source ref=\"u\"/><target ref=\"l\"/>"
        "<label kind=\"assignment\">g = 0</label></transition><transition><source ref=\"l\"/>"
        "<target ref=\"d\"/></transition></template>",
        "T = Train(); G = Gate(); system T, G;");
    const std::string withDouble = upload(
        "int[0,2] i; clock c; double w;",
        "<template><name>T</name><location id=\"a\"/><init ref=\"a\"/></template>", "P = T(); system P;");
    // Reply to a query that was understood as a request but failed: the outer result is "ok" and
    // the status inside is "E". The path is empty because the place is in the query's own text.
    const std::string queryError = "{\"res\":\"ok\",\"info\":{\"status\":\"E\",\"error\":{\"path\":\"\",";
    const std::string invariantModel = upload(
        "clock x;",
        "<template><name>T</name><location id=\"a\"><label kind=\"invariant\">x &lt;= 3</label></location>"
        "<location id=\"b\"/><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/></transition>"
        "</template>",
        "P = T(); system P;");
    // The first two clock values stay 0 and the third, the model's own clock, is set by the case.
    // The rest of the arguments differs by command, so it is passed in as text.
    const auto concreteAt = [](const char* command, const std::string& clock, const std::string& rest) {
        return requestLine(command, "{\"state\":{\"locs\":[0],\"vars\":[],\"fpvars\":[],\"clocks\":[0,0," + clock +
                                        "],\"lim\":{\"max\":0,\"strict\":false}}," + rest + "}");
    };
    // The place is the label "x <= 3", six characters long, so the end column is 7. A clock at 3
    // is still served, and at 3.000001 the state is refused.
    const std::string invariantError = "{\"res\":\"error\",\"info\":{\"path\":\"/nta/template[1]/location[1]/label[1]\","
                                       "\"begln\":1,\"begcol\":1,\"endln\":1,\"endcol\":7,"
                                       "\"msg\":\"Reached state with invalid invariant\"";
    // The number of replies is five plus those of the case itself: one for the model loaded first,
    // three versions and the option description are added by the loop. Three lines of junk thus
    // make 8, and the game with its own model, three checks and two option changes makes 11. A
    // case that changes the options sets them back at its end, since the server is shared.
    const Case cases[] = {
        // A request ends with its line: the name is cut short there.
        {"truncated request", "{\"cmd\":\"getVer", "{\"#error\":\"Expected string literal, found the end of the line.\"}",
         6},
        // A failed request is answered once; the rest of its line goes with it.
        {"no fields", "{}", "{\"#error\":\"Expected '\\\"', found '}'.\"}", 6},
        // The argument read as a word takes the closing brace; the line ends
        // where the brace is expected.
        {"arguments of the wrong type", requestLine("getVersion", "5"), "{\"#error\":\"Expected '}', found the end of the line",
         6},
        {"arguments of the wrong type twice", requestLine("getVersion", "5") + requestLine("getVersion", "[1]"),
         "{\"#error\":\"Expected '}', found the end of the line", 7},
        {"binary garbage", std::string("\x01\xff", 2), "{\"#error\":\"Expected '{', found '\\u0001'.\"}", 6},
        {"unknown command", requestLine("frobnicate", "\"\""), "{\"#error\":\"frobnicate\"}", 6},
        {"unknown command and a request on its line",
         "{\"cmd\":\"frobnicate\",\"args\":\"\"} " + versionRequest, "{\"#error\":\"frobnicate\"}", 6},
        {"very long command name", requestLine(repeated("a", 100000), "\"\""), "{\"#error\":\"aaaa", 6},
        {"deep braces", repeated("{", deep), "{\"#error\":\"Expected '\\\"', found '{'.\"}", 6},
        {"a megabyte of junk", std::string(1 << 20, 'x'), "{\"#error\":\"Expected '{', found 'x'.\"}", 6},
        {"a string of ten megabytes", "\"" + std::string(10 << 20, 's') + "\"",
         "{\"#error\":\"Expected '{', found '\\\"'.\"}", 6},
        {"lines of junk", "x\ny\nz", "{\"#error\":\"Expected '{', found 'x'.\"}", 8},
        // Replies are UTF-8 whatever the input held.
        {"byte that is not UTF-8", "\xff", "{\"#error\":\"Expected '{', found '\xef\xbf\xbd'.\"}", 6},
        {"query with a lone byte", requestLine("modelCheck", quoted("E<> \xed")),
         "{\"res\":\"ok\",\"info\":{\"status\":\"E\"", 6},
        {"number that does not fit", successorsOf("99999999999"), "{\"#error\":\"Expected number\"}", 6},
        {"bound of the lowest integer", successorsOf("-2147483648"),
         "{\"#error\":\"$State_inconsistent_with_current_system\"}"},
        {"lower bound of the lowest integer", successorsOf("-2147483648", "\"i\":0,\"j\":1"),
         "{\"#error\":\"$State_inconsistent_with_current_system\"}"},
        {"bound above infinity", successorsOf("2147483646"),
         "{\"#error\":\"$State_inconsistent_with_current_system\"}"},
        // The raw value of "no bound".
        {"infinite bound", successorsOf("2147483647"), "{\"res\":\"ok\",\"info\":{\"succ\":["},
        {"bound beyond the zone library's range", successorsOf("1073741823"),
         "{\"#error\":\"$State_inconsistent_with_current_system\"}"},
        {"bound within range", successorsOf("2001"), "{\"res\":\"ok\",\"info\":{\"succ\":["},
        {"value outside its variable's range", successorsOf("2001", "\"i\":1,\"j\":0", "3"),
         "{\"#error\":\"$State_inconsistent_with_current_system\"}"},
        {"value within its variable's range", successorsOf("2001", "\"i\":1,\"j\":0", "2"),
         "{\"res\":\"ok\",\"info\":{\"succ\":["},
        // The quantifier limit is the query's error, at the quantifier.
        {"quantifiers past the expansion limit",
         requestLine("modelCheck",
                     quoted("A[] forall (i:int[0,1000]) forall (j:int[0,1000]) forall (k:int[0,1000]) i+j+k >= 0")),
         queryError + "\"begln\":1,\"begcol\":51,\"endln\":1,\"endcol\":84,\"msg\":\"Cannot handle quantifiers over "
                      "more than 1048576 values\",\"ctx\":\"forall (k:int[0,1000]) i+j+k >= 0\"}",
         6},
        // A concrete state whose clock breaks its location's invariant is
        // refused by every concrete command; within it, it is served.
        {"horizon of a state past its invariant",
         invariantModel + concreteAt("concreteGetHorizon", "1e308", "\"horizon\":5"),
         "{\"res\":\"ok\",\"info\":{\"warnings\":[]", 7, invariantError},
        {"horizon of a state just past its invariant",
         invariantModel + concreteAt("concreteGetHorizon", "3.000001", "\"horizon\":0"),
         "{\"res\":\"ok\",\"info\":{\"warnings\":[]", 7, invariantError},
        {"horizon of a state at its invariant's end", invariantModel + concreteAt("concreteGetHorizon", "3", "\"horizon\":0"),
         "{\"res\":\"ok\",\"info\":{\"warnings\":[]", 7,
         "{\"res\":\"ok\",\"info\":[{\"title\":\"#t(0)\""},
        {"successor of a state past its invariant",
         invariantModel + concreteAt("concreteGetSuccessor", "1e308", "\"delay\":0,\"edges\":[],\"interval\":1"),
         "{\"res\":\"ok\",\"info\":{\"warnings\":[]", 7, invariantError},
        {"random step from a state past its invariant",
         invariantModel + concreteAt("concreteGetRandom", "1e308", "\"semantics\":0,\"horizon\":5"),
         "{\"res\":\"ok\",\"info\":{\"warnings\":[]", 7, invariantError},
        {"query of garbage", requestLine("modelCheck", quoted("garbage (((")),
         "{\"res\":\"ok\",\"info\":{\"status\":\"E\",\"error\":{\"path\":\"\",\"begln\":1,\"begcol\":1,"},
        {"deep query", requestLine("modelCheck", quoted("E<> " + repeated("(", deep) + "true" + repeated(")", deep))),
         "{\"res\":\"ok\",\"info\":{\"status\":\"E\",\"error\":{\"path\":\"\",\"begln\":1,"},
        {"model of garbage", requestLine("newXMLSystem3", quoted("\x01garbage<<<")),
         "{\"res\":\"error\",\"info\":{\"errors\":[{\"path\":\"\",\"begln\":1,\"begcol\":1,"},
        // The reader's own error has no path; its context is its own.
        {"truncated XML model", requestLine("newXMLSystem3", quoted("<nta><declaration>int x;</declaration><template>")),
         "{\"res\":\"error\",\"info\":{\"errors\":[{\"path\":\"\",\"begln\":1,\"begcol\":49,\"endln\":1,"
         "\"endcol\":50,\"msg\":\"Extra content at the end of the document\",\"ctx\":\"\"}]"},
        {"deeply nested model declaration",
         requestLine("newXMLSystem3", quoted("<nta><declaration>int x = " + repeated("(", deep) + "1" +
                                         repeated(")", deep) + ";</declaration></nta>")),
         "{\"res\":\"error\",\"info\":{\"errors\":[{\"path\":\"/nta/declaration\",\"begln\":1,"},
        // Refused by the checker, here or there without a place of its own:
        // the reply places it at the query.
        {"query kind refused", requestLine("modelCheck", quoted("  simulate [<=10; 5] { c }")), "{\"res\":"},
        {"query bound refused", requestLine("modelCheck", quoted("  simulate [<=0] { c }")), "{\"res\":"},
        {"bad options", requestLine("setOptions", quoted("--search-order")),
         "{\"#error\":\"the required argument for option '--search-order' is missing\"}"},
        {"unknown output format", requestLine("setOptions", quoted("-O xyz")),
         "{\"#error\":\"Could not recognize the output format: xyz\"}", 6},
        // Failures of a query's run are that query's error.
        {"receiver combinations that overflow", broadcastModel + requestLine("modelCheck", quoted("E<> S.c")),
         "{\"res\":\"ok\",\"info\":{\"warnings\":[]", 7,
         queryError + "\"begln\":1,\"begcol\":1,\"endln\":1,\"endcol\":8,"
                      "\"msg\":\"$Combinatorial_explosion_caused_overflow\""},
        {"rates of one clock in conflict", ratesModel + requestLine("modelCheck", quoted("E<> true")),
         "{\"res\":\"ok\",\"info\":{\"warnings\":[]", 7,
         queryError + "\"begln\":1,\"begcol\":1,\"endln\":1,\"endcol\":9,\"msg\":\"[B.b] Conflicting x'==1\""},
        {"learning under a learned strategy",
         learningModel + requestLine("modelCheck", quoted("strategy S = minE(n) [<=10] : <> P.goal")) +
             requestLine("modelCheck", quoted("strategy T = minE(n) [<=10] : <> P.goal under S")),
         "{\"res\":\"ok\",\"info\":{\"warnings\":[]", 8},
        // Successors that fail to be computed leave no state behind, here
        // and in an ATL search.
        {"successors that fail",
         clockAsDouble + successorsOf("2147483647", "\"i\":1,\"j\":0", "") +
             successorsOf("2147483647", "\"i\":1,\"j\":0", "") +
             requestLine("modelCheck", quoted("<<>> [] true")),
         "{\"res\":\"ok\",\"info\":{\"warnings\":[]", 9, clockAsDoubleError},
        // States made before a trace option added its variables are not reused.
        {"game after a trace option",
         gameModel + requestLine("modelCheck", quoted("control: A[] not (T.cross && G.up)")) +
             requestLine("setOptions", quoted("-t0")) +
             requestLine("modelCheck", quoted("control: A[] not (T.cross && G.up)")) +
             requestLine("modelCheck", quoted("E<> G.down")) + requestLine("setOptions", "\"\""),
         "{\"res\":\"ok\",\"info\":{\"warnings\":[]", 11, "{\"res\":\"ok\",\"info\":{\"status\":\"T\""},
        // Concrete states of the loaded model (#t(0), #time, c) that fit no
        // state of it are refused, naming what does not fit.
        {"concrete state with too few clocks", concreteStep("[0]", "0", "0,0"),
         concreteRefusal + "Wrong number of clock values", 6},
        {"concrete state with too many locations", concreteStep("[0,0]", "0", "0,0,0"),
         concreteRefusal + "Wrong number of process locations", 6},
        {"concrete state without variables", concreteStep("[0]", "", "0,0,0"),
         concreteRefusal + "Wrong number of state variable values", 6},
        {"concrete state with a double variable too many", concreteStep("[0]", "0", "0,0,0", "1.5"),
         concreteRefusal + "Wrong number of fp variable values", 6},
        {"concrete value outside its variable's range", concreteStep("[0]", "3", "0,0,0"),
         concreteRefusal + "The value 3 of i is out of range. Variable range = 0..2.", 6},
        {"concrete value of the largest short", concreteStep("[0]", "32768", "0,0,0"),
         concreteRefusal + "The value 32768 of i is out of range. Variable range = 0..2.", 6},
        {"negative clock value", concreteStep("[0]", "0", "0,0,-1"),
         concreteRefusal + "The clock c cannot have the negative value -1.", 6},
        {"reference clock that is not 0", concreteStep("[0]", "0", "1,0,0"),
         concreteRefusal + "The reference clock must be 0, not 1.", 6},
        {"infinite clock value", concreteStep("[0]", "0", "0,0,Infinity"),
         concreteRefusal + "The value Infinity of c is not finite.", 6},
        {"clock value not a number", concreteStep("[0]", "0", "0,0,NaN"), concreteRefusal + "The value of c is not a number.",
         6},
        {"infinite double value", withDouble + concreteStep("[0]", "0", "0,0,0", "-Infinity"),
         "{\"res\":\"ok\",\"info\":{\"warnings\":[]", 7, concreteRefusal + "The value -Infinity of w is not finite."},
        {"double value not a number", withDouble + concreteStep("[0]", "0", "0,0,0", "NaN"),
         "{\"res\":\"ok\",\"info\":{\"warnings\":[]", 7, concreteRefusal + "The value of w is not a number."},
        {"concrete state that fits", concreteStep("[0]", "2", "0,0,0.5"), "{\"res\":\"ok\",\"info\":{\"edges\":[", 6},
        // Strategy files: only regular files within the size limit are read,
        // and none is written.
        {"strategy from a device", requestLine("modelCheck", quoted("loadStrategy{} -> {}(\"/dev/zero\")")),
         "{\"res\":\"ok\",\"info\":{\"status\":\"E\",\"error\":{\"path\":\"\",\"begln\":1,\"begcol\":1,\"endln\":1,"
         "\"endcol\":34,\"msg\":\"Failed to open file \\\"/dev/zero\\\": Not a regular file\"", 6},
        {"strategy from a folder", requestLine("modelCheck", quoted("loadStrategy{} -> {}(\"/\")")),
         "{\"res\":\"ok\",\"info\":{\"status\":\"E\",\"error\":{\"path\":\"\",\"begln\":1,\"begcol\":1,\"endln\":1,"
         "\"endcol\":26,\"msg\":\"Failed to open file \\\"/\\\": Is a directory\"", 6},
        {"strategy larger than the limit",
         requestLine("setOptions", quoted("--max-strategy-size 1")) +
             requestLine("modelCheck", quoted("loadStrategy{} -> {}(\"" + padded + "\")")) + requestLine("setOptions", "\"\""),
         "{\"res\":\"ok\",\"info\":\"\"}", 8,
         "{\"res\":\"ok\",\"info\":{\"status\":\"E\",\"error\":{\"path\":\"\",\"begln\":1,\"begcol\":1,\"endln\":1,"
         "\"endcol\":" + std::to_string(25 + padded.size()) + ",\"msg\":\"Failed to open file \\\"" + padded +
             "\\\": Larger than 1 MB (--max-strategy-size)\""},
        {"strategy size limit of 0", requestLine("setOptions", quoted("--max-strategy-size 0")),
         "{\"#error\":\"Invalid value 0 used for max-strategy-size\"}", 6},
        {"strategy saved by the server", requestLine("modelCheck", quoted("strategy S = control: A<> true")) +
                                             requestLine("modelCheck", quoted("saveStrategy(\"saved.json\", S)")),
         "{\"res\":\"ok\",\"info\":{\"status\":\"T\",", 7,
         "{\"res\":\"ok\",\"info\":{\"status\":\"E\",\"error\":{\"path\":\"\",\"begln\":1,\"begcol\":1,\"endln\":1,"
         "\"endcol\":30,\"msg\":\"This program does not write strategy files (saveStrategy).\""},
        // Nor a sampling log in the server's folder.
        {"option that writes a sampling log", requestLine("setOptions", quoted("--sampling-time 1")),
         "{\"#error\":\"The server does not accept options that write files: --sampling-time\"}", 6},
        // Without a model: an upload that failed leaves none.
        {"query after a failed upload",
         requestLine("newXMLSystem3", quoted("\x01garbage<<<")) + requestLine("modelCheck", quoted("E<> true")),
         "{\"res\":\"error\",\"info\":{\"errors\":[", 7, noChecker},
        {"concrete initial state after a failed upload",
         requestLine("newXMLSystem3", quoted("<nta><broken")) + requestLine("concreteGetInitial", "\"\""),
         "{\"res\":\"error\",\"info\":{\"errors\":[", 7, noChecker},
        // The whole request is read before the initial state is computed.
        {"state query on an undefined initial state",
         undefinedInitialState + requestLine("modelCheckState", "{\"state\":{\"locs\":[0],\"dbm\":[],\"vars\":[0]},"
                                                           "\"query\":\"E<> true\"}"),
         "{\"res\":\"error\",\"info\":{\"errors\":[", 7, undefinedError},
        {"successors of an undefined initial state",
         undefinedInitialState + requestLine("getSuccessors", "{\"locs\":[0],\"dbm\":[],\"vars\":[0]}"),
         "{\"res\":\"error\",\"info\":{\"errors\":[", 7, undefinedError},
    };
    // One server takes all cases in turn. After each, requests whose replies
    // are known show that the reading is in step: three versions, then the
    // option description that closes the case. A server that dies (also on a
    // sanitizer report) answers no more.
    const std::string version = lines(runProgramWithin(timeLimit, ZORVEL_SERVER, {}, versionRequest).out).at(1);
    const std::string optionsRequest = requestLine("getOptionsInfo", "\"\"");
    const std::string optionsReply = "{\"res\":\"ok\",\"info\":\"<?xml ";
    ServerProcess server{ZORVEL_SERVER};
    ASSERT_EQ(server.readLine(), "json");
    for (const Case& c : cases) {
        // The requests go out together without waiting, so the server finds valid lines right
        // behind the bad one. If it took too much or too little of the input for the bad request,
        // the replies that follow would be out of step.
        server.send(loadModel + c.input + "\n" + versionRequest + versionRequest + versionRequest + optionsRequest);
        std::vector<std::string> replies;
        for (;;) {
            replies.push_back(server.readLine(timeLimit));
            const std::string& last = replies.back();
            // The loop ends at the option description or when the reader reports the end of the
            // output or a timeout with one of these two words. The checks below tell the cases
            // apart.
            if (last == "<eof>" || last == "<timeout>" || last.rfind(optionsReply, 0) == 0)
                break;
        }
        // Both checks are fatal, since all later cases use the same server and would fail for the
        // wrong reason. Four replies are also what the fixed positions below need.
        ASSERT_GE(replies.size(), 4u) << c.name << "\n" << replies.front();
        ASSERT_EQ(replies.back().rfind(optionsReply, 0), 0u) << c.name << ": " << replies.back();
        EXPECT_EQ(replies[0].rfind("{\"res\":\"ok\"", 0), 0u) << c.name << "\n" << replies[0];
        EXPECT_EQ(replies[1].substr(0, c.firstReply.size()), c.firstReply) << c.name;
        // The server read the requests after the bad one and answered them.
        EXPECT_EQ(replies[replies.size() - 2], version) << c.name;
        if (c.replies != 0) {
            EXPECT_EQ(replies.size(), c.replies) << c.name << "\n" << replies[1].substr(0, 200);
        }
        if (!c.secondReply.empty()) {
            EXPECT_EQ(replies[2].substr(0, c.secondReply.size()), c.secondReply) << c.name;
        }
        for (const std::string& reply : replies) {
            // Digits like these come from the largest 32-bit integer, which would show up as a
            // column if an unset position were sent as a real one.
            EXPECT_EQ(reply.find("col\":21474"), std::string::npos) << c.name << ": a place past the query\n" << reply;
            EXPECT_TRUE(isUtf8(reply)) << c.name << ": " << reply.substr(0, 200);
            EXPECT_EQ(reply.find("(bug:"), std::string::npos) << c.name << ": " << reply.substr(0, 200);
        }
    }
    // The input ends here without a "quit", so the server answers with its message about that and
    // still leaves with status 0. In a sanitizer build this is also where a leak from one of the
    // cases would change the status.
    server.closeInput();
    EXPECT_EQ(server.readAll(), endOfInput + "\n");
    EXPECT_EQ(server.wait(), 0);
    // The strategy it was asked to save is not in its working folder.
    EXPECT_FALSE(std::filesystem::exists("saved.json"));
}

// A client that sends one line and waits for its reply before the next: each
// malformed request line gets its one reply at once, and the version asked
// for next is the next reply.
TEST(HostileServerInput, EachLineIsAnsweredBeforeTheClientSendsAnother)
{
    // The start of the message is enough: the hint goes on in parentheses after these words. It is
    // given when the argument is a bare word, a number, a list or an object where a string
    // belongs, because the reader then takes the closing brace as part of the value.
    const std::string wordHint = "{\"#error\":\"Expected '}', found the end of the line (a value without quotes";
    const std::string endOfLine = "found the end of the line.\"}";
    const std::string state = "{\"locs\":[0],\"vars\":[0],\"fpvars\":[],\"clocks\":[0,0,0],"
                              "\"lim\":{\"max\":0,\"strict\":false}}";
    struct Case
    {
        std::string line;
        std::string reply;  ///< its start, or its end when it starts with "found"
    };
    // The lines are cut off at different points of a request, and the expected text names what the
    // reader was looking for there. The last entry has no reply, which the loop understands as
    // nothing to wait for.
    const Case cases[] = {
        {"{\"cmd\":\"getVersion\",\"args\":5}", wordHint},
        {"{\"cmd\":\"getVersion\",\"args\":true}", wordHint},
        {"{\"cmd\":\"getVersion\",\"args\":word}", wordHint},
        {"{\"cmd\":\"getVersion\",\"args\":[1,2]}", wordHint},
        {"{\"cmd\":\"getVersion\",\"args\":{\"a\":1}}", wordHint},
        {"{\"cmd\":\"getVersion\",\"args\":\"open", "{\"#error\":\"Expected string literal, " + endOfLine},
        {"{\"cmd\":\"getVersion\",\"args\":\"\"", "{\"#error\":\"Expected '}', " + endOfLine},
        {"{\"cmd\":\"getVersion\",\"args\":", "{\"#error\":\"Expected string literal, " + endOfLine},
        {"{\"cmd\":\"getVersion\",", "{\"#error\":\"Expected '\\\"', " + endOfLine},
        {"{\"cmd\":\"getVer", "{\"#error\":\"Expected string literal, " + endOfLine},
        {"{", "{\"#error\":\"Expected '\\\"', " + endOfLine},
        {"{\"cmd\":\"modelCheck\",\"args\":\"E<> true", "{\"#error\":\"Expected string literal, " + endOfLine},
        {"{\"cmd\":\"getSuccessors\",\"args\":{\"locs\":[0],\"dbm\":[],\"vars\":[0]}",
         "{\"#error\":\"Expected '}', " + endOfLine},
        {"{\"cmd\":\"getSuccessors\",\"args\":{\"locs\":[0,", "{\"#error\":\"Expected number, " + endOfLine},
        {"{\"cmd\":\"concreteGetSuccessor\",\"args\":{\"state\":" + state + ",\"delay\":0,\"edges\":[],\"interval\":1",
         "{\"#error\":\"Expected '}', " + endOfLine},
        {"{\"cmd\":\"concreteGetSuccessor\",\"args\":{\"state\":" + state + ",\"delay\":",
         "{\"#error\":\"Expected number, " + endOfLine},
        {"{\"cmd\":\"concreteGetRandom\",\"args\":{\"state\":{\"locs\":[0],\"vars\":[0],\"fpvars\":[],\"clocks\":[0,0,0],"
         "\"lim\":{\"max\":0,\"strict\":",
         "{\"#error\":\"Expected 'true' or 'false', " + endOfLine},
        // A line break inside a string ends the request; the next line is
        // read as a request of its own.
        {"{\"cmd\":\"newXMLSystem3\",\"args\":\"<nta>", "{\"#error\":\"Expected string literal, " + endOfLine},
        {"</nta>\"}", "{\"#error\":\"Expected '{', found '<'.\"}"},
        {"", ""},  // a blank line is no request
    };
    const std::string version = lines(runProgramWithin(timeLimit, ZORVEL_SERVER, {}, versionRequest).out).at(1);
    ServerProcess server{ZORVEL_SERVER};
    ASSERT_EQ(server.readLine(), "json");
    server.send(loadModel);
    ASSERT_EQ(server.readLine(timeLimit).rfind("{\"res\":\"ok\",\"info\":{\"warnings\":[]", 0), 0u);
    for (const Case& c : cases) {
        server.send(c.line + "\n");
        // Waiting for a reply to a blank line would run into the time limit. The version request
        // after it shows that none was sent: an unexpected reply would be read in its place.
        if (!c.reply.empty()) {
            const std::string reply = server.readLine(timeLimit);
            if (c.reply.rfind("found", 0) == 0)
                EXPECT_TRUE(reply.size() >= c.reply.size() && reply.compare(reply.size() - c.reply.size(), c.reply.size(), c.reply) == 0)
                    << c.line << "\n" << reply;
            else
                EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply) << c.line << "\n" << reply;
        }
        server.send(versionRequest);
        ASSERT_EQ(server.readLine(timeLimit), version) << c.line;
    }

    // The same for a line that answers a progress report: the reply comes at
    // once, and the query is abandoned. The query would explore four billion
    // states.
    server.send(requestLine("getSystemInfo", "\"\""));
    ASSERT_EQ(server.readLine(timeLimit).rfind("{\"res\":\"ok\",\"info\":{\"virt\":", 0), 0u);
    server.send(requestLine("newXMLSystem3",
                            quoted("<nta><declaration>int[-2147483648,2147483647] x;</declaration><template>"
                                   "<name>T</name><location id=\"a\"/><init ref=\"a\"/><transition><source ref=\"a\"/>"
                                   "<target ref=\"a\"/><label kind=\"assignment\">x = x + 1</label></transition>"
                                   "</template><system>P = T(); system P;</system></nta>")));
    ASSERT_EQ(server.readLine(timeLimit).rfind("{\"res\":\"ok\",\"info\":{\"warnings\":[]", 0), 0u);
    // These stand where the client should answer a progress report. They are broken in the same
    // ways as the requests above and must be refused in the same words, although another part of
    // the conversation reads them.
    const Case answers[] = {
        {"{\"cmd\":\"continue\",\"args\":5}", wordHint},
        {"{\"cmd\":\"continue\",\"args\":\"open", "{\"#error\":\"Expected string literal, " + endOfLine},
        {"{\"cmd\":\"continue\",\"args\":\"\"", "{\"#error\":\"Expected '}', " + endOfLine},
        {"{\"cmd\":\"continue\"", "{\"#error\":\"Expected ',', " + endOfLine},
        {"{\"cmd\":\"continue\",\"args\":", "{\"#error\":\"Expected string literal, " + endOfLine},
    };
    for (const Case& c : answers) {
        server.send(requestLine("modelCheck", quoted("A[] x >= 0")));
        // Reading the report first makes sure that the server is inside the query and waiting for
        // an answer when the malformed line arrives.
        ASSERT_EQ(server.readLine(timeLimit).rfind("{\"res\":\"prog\"", 0), 0u) << c.line;
        server.send(c.line + "\n");
        const std::string reply = server.readLine(timeLimit);
        if (c.reply.rfind("{", 0) == 0)
            EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply) << c.line << "\n" << reply;
        else
            EXPECT_NE(reply.find(c.reply), std::string::npos) << c.line << "\n" << reply;
        // If the query were still running, the next line would be another report or a verdict. The
        // version as the next reply shows that the query is gone and the server is back to reading
        // commands.
        server.send(versionRequest);
        ASSERT_EQ(server.readLine(timeLimit), version) << c.line;
    }
    server.send(requestLine("quit", "\"\""));
    EXPECT_EQ(server.wait(), 0);
}

TEST(HostileServerInput, AnInterruptAtTheFirstProgressReportEndsTheRun)
{
    // The query would explore four billion states; the first progress report
    // comes before the search starts.
    ServerProcess server{ZORVEL_SERVER};
    ASSERT_EQ(server.readLine(), "json");
    // Three requests in one go. The replies come in the order of the requests, so the two that are
    // known are read first and the rest belongs to the query.
    server.send(requestLine("getSystemInfo", "\"\"") +
                requestLine("newXMLSystem3",
                        quoted("<nta><declaration>int[-2147483648,2147483647] x;</declaration><template><name>T</name>"
                               "<location id=\"a\"/><init ref=\"a\"/><transition><source ref=\"a\"/>"
                               "<target ref=\"a\"/><label kind=\"assignment\">x = x + 1</label></transition>"
                               "</template><system>P = T(); system P;</system></nta>")) +
                requestLine("modelCheck", quoted("A[] x >= 0")));
    EXPECT_EQ(server.readLine().rfind("{\"res\":\"ok\",\"info\":{\"virt\":", 0), 0u);
    EXPECT_EQ(server.readLine().rfind("{\"res\":\"ok\",\"info\":{\"warnings\":[]", 0), 0u);
    bool interrupted = false;
    std::string reply;
    for (;;) {
        reply = server.readLine(timeLimit);
        if (reply.rfind("{\"res\":\"prog\"", 0) != 0)
            break;
        // The first report gets the interrupt and later ones a plain "continue". Each report needs
        // an answer before the server goes on, so even a report sent after the interrupt must not
        // be left unanswered.
        server.send(interrupted ? requestLine("continue", "\"\"") : requestLine("interrupt", "\"\""));
        interrupted = true;
    }
    EXPECT_TRUE(interrupted);
    // A server still searching is killed when the test ends.
    ASSERT_EQ(reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"I\"", 0), 0u) << reply;
    server.send(requestLine("quit", "\"\""));
    EXPECT_EQ(server.wait(), 0);
}

TEST(HostileServerInput, EveryLongRunReportsProgressAndEndsOnAnInterrupt)
{
    // Each query would run for hours. The first report comes before its run,
    // the second from inside it; that one is answered with an interrupt, and
    // the reply says so. Also with "-s" every kind of run reports.
    const auto xmlModel = [](const std::string& declarations, const std::string& body) {
        return requestLine("newXMLSystem3",
                       quoted("<nta><declaration>" + declarations + "</declaration><template><name>T</name>" + body +
                              "</template><system>P = T(); system P;</system></nta>"));
    };
    const std::string counter =
        xmlModel("int[-2147483648,2147483647] x;",
                 "<location id=\"a\"/><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/>"
                 "<label kind=\"assignment\">x = x + 1</label></transition>");
    // One step per time unit; d never reaches 200, the goal comes after two
    // million rounds.
    const std::string rounds = xmlModel(
        "clock x; int d; int[0,2000000] n;",
        "<location id=\"a\"><name>a</name><label kind=\"invariant\">x &lt;= 1</label></location>"
        "<location id=\"g\"><name>goal</name></location><init ref=\"a\"/>"
        "<transition controllable=\"false\"><source ref=\"a\"/><target ref=\"a\"/>"
        "<label kind=\"guard\">x &gt;= 1 &amp;&amp; n &lt; 2000000</label>"
        "<label kind=\"assignment\">x = 0, d = (d + 1) % 100, n = n + 1</label></transition>"
        "<transition controllable=\"false\"><source ref=\"a\"/><target ref=\"g\"/>"
        "<label kind=\"guard\">n == 2000000</label></transition>");
    struct Case
    {
        const std::string& model;
        const char* query;
        bool silent;
    };
    // The silent runs make up most of the table, because a run that prints no progress could
    // easily forget to report it. The last entry spends its time in the compile and not in a
    // search.
    const Case cases[] = {
        {rounds, "{ P.a } control: A<> P.goal", false},
        {rounds, "simulate [<=2000000; 2000000000] {d == 200}", false},
        {counter, "A[] x >= 0", true},
        {rounds, "{ P.a } control: A<> P.goal", true},
        {rounds, "control: A<> P.goal", true},
        {rounds, "simulate [<=2000000; 2000000000] {d == 200}", true},
        {rounds, "E[<=10; 1000000000](max: d)", true},
        {rounds, "Pr[<=2000000000](<> d == 200)", true},
        {rounds, "strategy S = minE(n) [<=2000000000] : <> P.goal", true},
        // The compile of a million copies of a clock constraint reports too.
        {rounds, "E<> forall (i:int[0,1048575]) x <= 8", false},
    };
    ServerProcess server{ZORVEL_SERVER};
    ASSERT_EQ(server.readLine(), "json");
    server.send(requestLine("getSystemInfo", "\"\""));
    ASSERT_EQ(server.readLine(timeLimit).rfind("{\"res\":\"ok\",\"info\":{\"virt\":", 0), 0u);
    for (const Case& c : cases) {
        const std::string name = std::string{c.query} + (c.silent ? " -s" : "");
        // The options are set for each case, also to an empty text, since "-s" from the case
        // before would otherwise stay in force. The model follows in the same send, so two replies
        // are read in this order.
        server.send(requestLine("setOptions", c.silent ? "\"-s\"" : "\"\"") + c.model);
        ASSERT_EQ(server.readLine(timeLimit), "{\"res\":\"ok\",\"info\":\"\"}") << name;
        ASSERT_EQ(server.readLine(timeLimit).rfind("{\"res\":\"ok\",\"info\":{\"warnings\":[]", 0), 0u) << name;
        server.send(requestLine("modelCheck", quoted(c.query)));
        int reports = 0;
        std::string reply;
        for (;;) {
            reply = server.readLine(timeLimit);
            if (reply.rfind("{\"res\":\"prog\"", 0) != 0)
                break;
            ++reports;
            // The first report is waved through, so the interrupt answers one that was sent from
            // inside the run. An interrupt at the first report is the subject of the test before
            // this one.
            server.send(requestLine(reports == 2 ? "interrupt" : "continue", "\"\""));
        }
        EXPECT_GE(reports, 2) << name;
        ASSERT_EQ(reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"I\"", 0), 0u) << name << "\n"
                                                                                   << reply.substr(0, 500);
        // The runs made so far are shown under that status, each from its
        // start, the one the stop cut short too, and none ends in a point
        // without a value.
        EXPECT_EQ(reply.find("nan"), std::string::npos) << name;
        // Goes through the series of a simulation reply, and finds nothing in the replies of other
        // kinds. The 10 is the length of the searched text, so the cut starts right after the
        // bracket, and 60 characters are enough for a complete first point.
        for (std::size_t at = reply.find("\"points\":["); at != std::string::npos;
             at = reply.find("\"points\":[", at + 1)) {
            const std::string first = reply.substr(at + 10, 60);
            if (first.rfind("]", 0) == 0)
                continue;  // a series without points
            // Time and value are both 0 in the first state: d starts at 0, so the condition d ==
            // 200 is false there. A series that starts elsewhere has lost its beginning, for
            // instance by keeping the end of a long run.
            EXPECT_EQ(first.rfind("{\"x\":0.000000000000000000e+00,\"y\":0.000000000000000000e+00}", 0), 0u)
                << name << ": " << first;
        }
    }
    server.send(requestLine("quit", "\"\""));
    EXPECT_EQ(server.wait(), 0);
}

// A simulation of more runs than a reply may hold, also an interrupted one of
// billions: the reply carries the first 10000 runs and says what it leaves
// out.
TEST(HostileServerInput, ASimulationReplyHoldsNoMoreThanTheOutputLimits)
{
    // Counts the series in the reply. The simulations here watch a single expression, so there is
    // one series for each run that is carried.
    const auto carried = [](const std::string& reply) {
        std::size_t lines = 0;
        for (std::size_t at = reply.find("\"points\":"); at != std::string::npos; at = reply.find("\"points\":", at + 1))
            ++lines;
        return lines;
    };
    // Reads the number that follows the opening parenthesis in the plot's title and stops at the
    // first other character. A reply without the title counts as 0 runs. The title gives the runs
    // made, which may be more than the reply carries.
    const auto runsMade = [](const std::string& reply) -> std::size_t {
        const std::string title = "\"title\":\"Simulations (";
        const std::size_t at = reply.find(title);
        return at == std::string::npos ? 0 : std::stoul(reply.substr(at + title.size(), 20));
    };
    ServerProcess server{ZORVEL_SERVER};
    ASSERT_EQ(server.readLine(), "json");
    server.send(requestLine("newXMLSystem3", quoted("<nta><declaration>clock x;</declaration><template><name>T</name>"
                                                    "<location id=\"a\"/><init ref=\"a\"/></template>"
                                                    "<system>P = T(); system P;</system></nta>")));
    ASSERT_EQ(server.readLine(timeLimit).rfind("{\"res\":\"ok\",\"info\":{\"warnings\":[]", 0), 0u);
    // Two runs more than fit. Runs are numbered from 0, so the reply carries 0 to 9999 and must
    // name 10000 to 10001 as left out.
    server.send(requestLine("modelCheck", quoted("simulate[<=1; 10002]{x}")));
    std::string reply = server.readLine(timeLimit);
    ASSERT_EQ(reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"T\"", 0), 0u) << reply.substr(0, 300);
    EXPECT_EQ(runsMade(reply), 10002u);
    EXPECT_EQ(carried(reply), 10000u);
    EXPECT_NE(reply.find("\"comments\":\"Left out of this reply: runs 10000 to 10001 (a reply holds at most 10000 "
                         "trajectories and 1000000 points).\"}"),
              std::string::npos)
        << reply.substr(reply.size() - 300);

    server.send(requestLine("getSystemInfo", "\"\""));
    ASSERT_EQ(server.readLine(timeLimit).rfind("{\"res\":\"ok\",\"info\":{\"virt\":", 0), 0u);
    server.send(requestLine("modelCheck", quoted("simulate[<=2147483647; 2147483647]{x}")));
    int reports = 0;
    for (;;) {
        reply = server.readLine(timeLimit);
        if (reply.rfind("{\"res\":\"prog\"", 0) != 0)
            break;
        ++reports;
        // The interrupt waits for the third report, which gives the simulation time to make runs
        // before it is stopped.
        server.send(requestLine(reports == 3 ? "interrupt" : "continue", "\"\""));
    }
    ASSERT_EQ(reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"I\"", 0), 0u) << reply.substr(0, 300);
    const std::size_t made = runsMade(reply);
    // How many runs were made depends on the speed of the machine, so the expected number is
    // worked out from the title. Below the limit the reply carries them all, and above it the note
    // about the missing runs has to name the last one made.
    EXPECT_EQ(carried(reply), std::min<std::size_t>(made, 10000)) << made;
    if (made > 10000) {
        EXPECT_NE(reply.find("Left out of this reply: runs 10000 to " + std::to_string(made - 1) + " ("),
                  std::string::npos);
    }
    // Two points a run, at most 120 bytes each with its series.
    EXPECT_LT(reply.size(), 10000u * 240 + 1000);
    server.send(requestLine("quit", "\"\""));
    EXPECT_EQ(server.wait(), 0);
}

TEST(HostileServerInput, FailedAndAbandonedQueriesLeaveNothingBehind)
{
    // Under the sanitizer build a state left behind is a leak report at the
    // exit, and the status is no longer 0.
    ServerProcess server{ZORVEL_SERVER};
    ASSERT_EQ(server.readLine(), "json");
    // One query and one line in return. This is enough for the first half, whose queries fail at
    // once; the queries of the second half report progress and are handled by hand.
    const auto check = [&](const std::string& query) {
        server.send(requestLine("modelCheck", quoted(query)));
        return server.readLine(timeLimit);
    };
    // Every guard fails to evaluate.
    server.send(requestLine(
        "newXMLSystem3",
        quoted("<nta><declaration>int z; int a[2]; int i = 3; clock x[2]; chan c[2];</declaration>"
               "<template><name>T</name><location id=\"a\"><name>s</name></location>"
               "<location id=\"b\"><name>t</name></location><init ref=\"a\"/>"
               "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">5 / z &gt; 0</label>"
               "</transition><transition><source ref=\"a\"/><target ref=\"b\"/>"
               "<label kind=\"guard\">a[i] == 0</label></transition>"
               "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x[i] &gt; 1</label>"
               "</transition><transition><source ref=\"a\"/><target ref=\"b\"/>"
               "<label kind=\"synchronisation\">c[i]!</label></transition></template>"
               "<system>P = T(); system P;</system></nta>")));
    ASSERT_EQ(server.readLine().rfind("{\"res\":\"ok\"", 0), 0u);
    // Fifty rounds of six queries. Repeating them in one server makes sure that a failure leaves
    // it able to fail in the same way again, and lets leftovers of different kinds of search add
    // up to a report at the exit.
    for (int round = 0; round < 50; ++round) {
        for (const char* query : {"E<> P.t", "A[] true", "E[] true", "A<> P.t", "P.s --> P.t", "sup: z"}) {
            const std::string reply = check(query);
            // The four edges fail in different ways: a division by z, which is 0, and the index 3
            // into arrays of two values, clocks and channels. The number of the edge is left open,
            // as it depends on which one the search evaluates first.
            ASSERT_EQ(reply.rfind("{\"res\":\"ok\",\"info\":{\"status\":\"E\",\"error\":{\"path\":\"/nta/template[1]/transition[", 0),
                      0u)
                << query << "\n"
                << reply;
        }
    }


    // Queries abandoned in their search: a progress report answered by
    // another command, by junk, and by the end of input. The queries would
    // explore four billion states; the first report comes before the search.
    server.send(requestLine("getSystemInfo", "\"\"") +
                requestLine("newXMLSystem3",
                        quoted("<nta><declaration>int[-2147483648,2147483647] x;</declaration><template><name>T</name>"
                               "<location id=\"a\"/><init ref=\"a\"/><transition><source ref=\"a\"/>"
                               "<target ref=\"a\"/><label kind=\"assignment\">x = x + 1</label></transition>"
                               "</template><system>P = T(); system P;</system></nta>")));
    EXPECT_EQ(server.readLine().rfind("{\"res\":\"ok\",\"info\":{\"virt\":", 0), 0u);
    EXPECT_EQ(server.readLine().rfind("{\"res\":\"ok\",\"info\":{\"warnings\":[]", 0), 0u);
    // The three ways to drop a query in the middle. The end of input has to be last, since after
    // it the server takes no more requests.
    const std::pair<std::string, std::string> answers[] = {
        // The checker answers the query as failed with the command's name.
        {requestLine("getVersion", "\"\""),
         "{\"res\":\"ok\",\"info\":{\"status\":\"E\",\"error\":{\"path\":\"\",\"begln\":1,\"begcol\":1,"
         "\"endln\":1,\"endcol\":11,\"msg\":\"getVersion\""},
        {"junk\n", "{\"#error\":\"Expected '{', found 'j'.\"}"},
        {"", ""},  // the end of input
    };
    for (const auto& [answer, reply] : answers) {
        server.send(requestLine("modelCheck", quoted("A[] x >= 0")));
        ASSERT_EQ(server.readLine(timeLimit).rfind("{\"res\":\"prog\"", 0), 0u);
        // The first report precedes the search, so it is let pass. At the second one there are
        // states in memory, and abandoning the query has to release them.
        server.send(requestLine("continue", "\"\""));
        ASSERT_EQ(server.readLine(timeLimit).rfind("{\"res\":\"prog\"", 0), 0u) << "a report during the search";
        if (answer.empty()) {
            // The server is waiting for an answer to its report when the input closes. It must
            // give its usual reply to an early end and leave, which the status after the loop
            // confirms.
            server.closeInput();
            EXPECT_EQ(server.readAll(timeLimit), endOfInput + "\n");
            break;
        }
        server.send(answer);
        // The report after the run is answered too.
        std::string last = server.readLine(timeLimit);
        // One more report can follow the answer, sent when the run is over. It is answered as
        // well, or the server would wait and the final reply would not come.
        while (last.rfind("{\"res\":\"prog\"", 0) == 0) {
            server.send(requestLine("continue", "\"\""));
            last = server.readLine(timeLimit);
        }
        EXPECT_EQ(last.substr(0, reply.size()), reply);
    }
    EXPECT_EQ(server.wait(), 0);
}

// Unlike the cut lines above, these inputs have no line break at all: the input itself stops in
// the middle of a request. The messages differ accordingly and do not speak of the end of the
// line.
TEST(HostileServerInput, InputEndingInsideARequest)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::string output;
    };
    // The whole output is given, greeting and closing empty line included. A cut inside a string
    // is a reading error, while a cut after a complete string, with just the brace missing, counts
    // as an input that ended early.
    const Case cases[] = {
        {"inside the command name", "{\"cmd\":\"getVer", greeting + "{\"#error\":\"Expected string literal\"}\n\n"},
        {"inside the arguments", "{\"cmd\":\"getVersion\",\"args\":\"",
         greeting + "{\"#error\":\"Expected string literal\"}\n\n"},
        {"before the closing brace", "{\"cmd\":\"getVersion\",\"args\":\"\"", greeting + endOfInput + "\n"},
        {"inside a model", loadModel.substr(0, loadModel.size() / 2),
         greeting + "{\"#error\":\"Expected string literal\"}\n\n"},
    };
    for (const Case& c : cases) {
        // The text goes in as one piece and the input is closed behind it. Status 0 is expected in
        // each case: a client that goes away is no failure of the server.
        const auto run = runProgramWithin(timeLimit, ZORVEL_SERVER, {}, c.input);
        EXPECT_FALSE(run.timedOut) << c.name;
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.out, c.output) << c.name;
    }
}

}  // namespace
