// The user's guide against the programs: its option section names every
// option of `verifier --help` and is what scripts/options_doc.sh makes of
// that help text, and it lists every file of examples/.
#include "run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using e2e::runProgram;

const fs::path source{ZORVEL_SOURCE_DIR};

std::string contents(const fs::path& file)
{
    std::ifstream in{file, std::ios::binary};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The lines between the guide's option markers.
std::string optionSection()
{
    const std::string guide = contents(source / "docs/guide.md");
    const std::string begin = "<!-- options begin -->\n";
    const auto from = guide.find(begin);
    const auto to = guide.find("<!-- options end -->\n");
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
    const std::regex optionLine{R"(^  (-[A-Za-z])?( \[ )?(--[A-Za-z0-9-]+)?)"};
    std::istringstream lines{help.out};
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (line.rfind("  -", 0) != 0 || !std::regex_search(line, found, optionLine))
            continue;
        if (found[1].matched)
            names.insert(found[1]);
        if (found[3].matched)
            names.insert(found[3]);
    }
    const std::regex variable{R"(^  (ZORVEL_[A-Z_]+) )"};
    std::istringstream again{help.out};
    for (std::string line; std::getline(again, line);) {
        std::smatch found;
        if (std::regex_search(line, found, variable))
            names.insert(found[1]);
    }
    // The help text's groups hold about eighty options and six switches.
    EXPECT_GT(names.size(), 80u);
    for (const std::string& name : names)
        EXPECT_NE(section.find("`" + name + "`"), std::string::npos) << name << " is not in the guide";
}

TEST(Guide, TheOptionSectionIsWhatTheGeneratorMakesOfTheHelp)
{
    const auto generated =
        runProgram("/bin/sh", {(source / "scripts/options_doc.sh").string(), ZORVEL_VERIFIER});
    ASSERT_EQ(generated.status, 0) << generated.err;
    EXPECT_EQ(optionSection(), generated.out)
        << "run scripts/options_doc.sh <build>/verifier docs/guide.md to bring the guide in step";
}

TEST(Guide, TheGuideListsEveryExample)
{
    const std::string guide = contents(source / "docs/guide.md");
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator{source / "examples"}) {
        ++files;
        const std::string name = entry.path().filename().string();
        EXPECT_NE(guide.find("`" + name + "`"), std::string::npos) << name << " is not in the guide";
    }
    EXPECT_GE(files, 16u);
}
