// The user's guide against the programs: its option section names every
// option of `verifier --help` and is what scripts/options_doc.sh makes of
// that help text, and it lists every file of examples/.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using e2e::fileText;
using e2e::runProgram;

// The tests reach the guide, the script and the examples through this path, so none of them
// depends on the folder the test is started in.
const fs::path source{ZORVEL_SOURCE_DIR};


/// The lines between the guide's option markers.
std::string optionSection()
{
    const std::string guide = fileText(source / "docs/guide.md");
    const std::string begin = "<!-- options begin -->\n";
    const auto from = guide.find(begin);
    const auto to = guide.find("<!-- options end -->\n");
    // An empty result stands for a missing marker or for markers in the wrong order. The order
    // test also keeps the subtraction below from wrapping, since both positions are unsigned.
    if (from == std::string::npos || to == std::string::npos || to < from)
        return {};
    return guide.substr(from + begin.size(), to - from - begin.size());
}

}  // namespace

TEST(Guide, TheOptionSectionNamesEveryOptionOfTheHelp)
{
    const auto help = runProgram(ZORVEL_VERIFIER, {"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    const std::string section = optionSection();
    ASSERT_FALSE(section.empty()) << "docs/guide.md has no option section";

    std::set<std::string> names;
    // Group 1 takes a short name and group 3 a long one: "  -x [ --name ]" yields both, while "
    // --name arg" yields group 3 alone, because a second dash is no letter.
    const std::regex optionLine{R"(^  (-[A-Za-z])?( \[ )?(--[A-Za-z0-9-]+)?)"};
    std::istringstream lines{help.out};
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        // With its groups optional, the pattern matches a line that merely starts with two blanks,
        // so the prefix test lets option lines alone through.
        if (line.rfind("  -", 0) != 0 || !std::regex_search(line, found, optionLine))
            continue;
        // A group that took no part converts to an empty string, which would add a nameless entry
        // to the set.
        if (found[1].matched)
            names.insert(found[1]);
        if (found[3].matched)
            names.insert(found[3]);
    }
    // The switches start with no dash, so the loop above skips them and the same text is read a
    // second time.
    const std::regex variable{R"(^  (ZORVEL_[A-Z_]+) )"};
    std::istringstream again{help.out};
    for (std::string line; std::getline(again, line);) {
        std::smatch found;
        if (std::regex_search(line, found, variable))
            names.insert(found[1]);
    }
    // The help text's groups hold about eighty options and six switches.
    EXPECT_GT(names.size(), 80u);
    // The backquotes are part of the search: a short name inside a longer one, or in running text,
    // does not count as documented.
    for (const std::string& name : names)
        EXPECT_NE(section.find("`" + name + "`"), std::string::npos) << name << " is not in the guide";
}

TEST(Guide, TheOptionSectionIsWhatTheGeneratorMakesOfTheHelp)
{
    // The script gets the program as its one argument here, and what it prints must equal the
    // section byte for byte.
    const auto generated =
        runProgram("/bin/sh", {(source / "scripts/options_doc.sh").string(), ZORVEL_VERIFIER});
    ASSERT_EQ(generated.status, 0) << generated.err;
    EXPECT_EQ(optionSection(), generated.out)
        << "run scripts/options_doc.sh <build>/verifier docs/guide.md to bring the guide in step";
}

namespace {

/// The first indented block after the heading, without its indentation.
std::string exampleAfter(const std::string& heading)
{
    const std::string guide = fileText(source / "docs/guide.md");
    // The heading has to fill its line, so a mention of it inside a sentence is not taken for it.
    const auto at = guide.find("\n" + heading + "\n");
    if (at == std::string::npos)
        return {};
    // The 2 counts the line breaks around the heading: found at 100 with 20 characters, the text
    // after it starts at 122.
    std::istringstream lines{guide.substr(at + heading.size() + 2)};
    std::string block;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("    ", 0) == 0) {
            inside = true;
            // Four blanks go and deeper indentation stays, so the nesting of the example survives.
            block += line.substr(4) + "\n";
        } else if (inside && !line.empty()) {
            // Blank lines belong to the block; the first unindented line with text ends it.
            break;
        } else if (inside) {
            block += "\n";
        }
    }
    return block;
}

}  // namespace

TEST(Guide, TheXmlSkeletonLoadsAndAnswersAsTheGuideSays)
{
    const std::string skeleton = exampleAfter("### 2.8 The XML form");
    ASSERT_EQ(skeleton.rfind("<nta>", 0), 0u) << skeleton;
    const fs::path model = fs::path{testing::TempDir()} / ("guide-skeleton-" + std::to_string(::getpid()) + ".xml");
    std::ofstream{model} << skeleton;
    // No query file is passed, so both verdicts below come from queries the skeleton itself holds.
    const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-r", "1", model.string()});
    fs::remove(model);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(e2e::verdicts(run.out), "SS") << run.out;
    // The stored option asks for a trace; run is reached by time 5 with
    // probability 1 - (1/4)^5.
    EXPECT_NE(run.out.find(" -- Showing witness trace:"), std::string::npos) << run.out;
    std::smatch interval;
    ASSERT_TRUE(std::regex_search(run.out, interval, std::regex{R"(Pr\(<> R1\.run\) in \[([0-9.e-]+),([0-9.e-]+)\])"}))
        << run.out;
    // This is 0.9990234375, and the printed interval has to contain it.
    const double exact = 1 - 1.0 / 1024;
    EXPECT_LE(std::stod(interval[1]), exact);
    EXPECT_GE(std::stod(interval[2]), exact);
}

TEST(Guide, QuantifiersOverADynamicTemplateTakeTheirBodyInParentheses)
{
    // One D is spawned at once, with v = 2, and leaves after time 1.
    const fs::path folder = fs::path{testing::TempDir()} / ("guide-dynamic-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path model = folder / "dynamic.xta";
    std::ofstream{model} << "dynamic D(const int n);\n"
                            "process D(const int n) { clock y; int v = n; state a { y <= 1 }, b; init a;\n"
                            "  trans a -> b { guard y >= 1; assign exit(); }; }\n"
                            "process Starter() { state s, t; commit s; init s; trans s -> t { assign spawn D(2); }; }\n"
                            "system Starter;\n";
    const struct
    {
        std::string query;
        std::string verdicts;
        int status;
    } cases[] = {
        {"Pr[<=3](<> exists (d : D) (d.v == 2))\nPr[<=3](<> forall (d : D) (d.v == 2))\n"
         "Pr[<=3](<> sum (d : D) d.v == 2)\n",
         "SSS", 0},
        {"Pr[<=3](<> exists (d : D) d.v == 2)\n", "", 1},
    };
    for (const auto& c : cases) {
        const fs::path queries = folder / "dynamic.q";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the verifier starts; the next case overwrites the file.
        std::ofstream{queries} << c.query;
        const auto run = runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-r", "1", model.string(), queries.string()});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(e2e::verdicts(run.out), c.verdicts) << run.out;
        if (c.status != 0) {
            EXPECT_NE(run.err.find("[error] syntax error: unexpected T_ID, expecting '('."), std::string::npos)
                << run.err;
        }
    }
    fs::remove_all(folder);
}

TEST(Guide, TheGuideListsEveryExample)
{
    const std::string guide = fileText(source / "docs/guide.md");
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator{source / "examples"}) {
        ++files;
        const std::string name = entry.path().filename().string();
        EXPECT_NE(guide.find("`" + name + "`"), std::string::npos) << name << " is not in the guide";
    }
    // Without a lower bound an emptied folder would pass, as the loop would check nothing.
    EXPECT_GE(files, 16u);
}
