// The compiled-model dump of small models against golden files, and the
// dump's exit at the end of the first compilation.

#include "compiler/compiled_model_dump.h"
#include "compiler_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace compiler_test {
namespace {

// Compares the text dump of compiled models with golden files and literals, and checks the
// environment switch that makes the first compilation print the dump and exit. Collection has to
// be on before a model is compiled for its expressions to be listed, and it is state outside the
// compiler object, so the tests that turn it on turn it off again. Because the switch ends the
// process, the two tests for it start this same executable again with the variable set and judge
// its output and exit status.
std::string readFile(const std::string& path)
{
    std::ifstream in{path};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The dump of the model in the data file, as ZORVEL_COMPILE_ONLY prints it.
std::string dumpOf(const std::string& name)
{
    const std::string text = readFile(std::string{ZORVEL_TEST_DATA} + "/dump/" + name + ".xta");
    auto document = load(text);
    // Must come before the compilation: expressions are recorded while compiling, and printing
    // afterwards cannot recover them.
    compiled_model_dump::setCollecting(true);
    std::ostringstream out;
    try {
        SystemCompiler compiler{*document};
        auto system = compiler.compile(0);
        compiled_model_dump::print(out, *system, *compiler.getProgram());
    } catch (...) {
        // The setting outlives this function, so it is reset on the error path as well; otherwise
        // later tests would compile with collection still on.
        compiled_model_dump::setCollecting(false);
        throw;
    }
    compiled_model_dump::setCollecting(false);
    return out.str();
}

TEST(CompiledModelDump, GoldenFiles)
{
    for (const char* name : {"one_process", "channels", "declarations"}) {
        // A file that cannot be opened reads as an empty string, so a missing golden file shows up
        // as a text difference.
        const std::string expected = readFile(std::string{ZORVEL_TEST_DATA} + "/dump/" + name + ".expected");
        EXPECT_EQ(dumpOf(name), expected) << name;
    }
}

TEST(CompiledModelDump, AModelWithoutProcessesPrintsEverySection)
{
    QUILL::Document empty;
    compiled_model_dump::setCollecting(true);
    SystemCompiler compiler{empty};
    auto system = compiler.compile(0);
    std::ostringstream out;
    compiled_model_dump::print(out, *system, *compiler.getProgram());
    compiled_model_dump::setCollecting(false);
    // Section headings appear even without rows. The only rows are the clocks #t(0) and #time,
    // which exist although the document declares nothing.
    EXPECT_EQ(out.str(), "layout\n#index:const:value\n#index:clock:nr:name\n#index:var:min:max:init:nr:name\n"
                         "#index:meta:min:max:init:nr:name\n#index:cost\n#index:location:flags:name\n"
                         "#index:meta:min:max:name\n0:clock:0:#t(0)\n1:clock:1:#time\n\n"
                         "instructions\n#address: opcode\n\n"
                         "processes\n#index:initial:name\n\n"
                         "locations\n#index:process:invariant\n\n"
                         "edges\n#process:source:target:guard:sync:update\n\n"
                         "expressions\n#address:reads:writes:text\n");
}

TEST(CompiledModelDump, TheSwitchPrintsAndEndsTheFirstCompilation)
{
    // This body runs in two roles, told apart by the variable. The outer test run must therefore
    // not have it set, or it would behave as the child.
    if (std::getenv("ZORVEL_COMPILE_ONLY") != nullptr) {
        // The child: the first compilation prints the dump and exits with 0.
        auto document = load(withSystem("clock h;"));
        SystemCompiler compiler{*document};
        compiler.compile(0);
        // Reached only if compile returned instead of ending the process; the status 3 then makes
        // the parent's check fail.
        std::_Exit(3);
    }
    // The path uses the parent's process id because popen goes through a shell, where
    // /proc/self/exe would not name the test program. The filter keeps the child to this one test.
    const std::string command = "ZORVEL_COMPILE_ONLY=1 /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=CompiledModelDump.TheSwitchPrintsAndEndsTheFirstCompilation 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    // Reads until end of file before pclose, so the child cannot block on a full pipe while the
    // parent waits for it.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, child)) > 0;)
        output.append(buffer, n);
    const int status = pclose(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("\nlayout\n#index:const:value\n"), std::string::npos) << output;
    EXPECT_NE(output.find(":clock:0:#t(0)\n"), std::string::npos);
    EXPECT_NE(output.find("\nexpressions\n#address:reads:writes:text\n"), std::string::npos);
}

TEST(CompiledModelDump, TheServerCanIgnoreTheSwitch)
{
    if (std::getenv("ZORVEL_COMPILE_ONLY") != nullptr) {
        // Has to precede the compilation, which would otherwise print and exit.
        compiled_model_dump::ignoreSwitch();
        auto document = load(withSystem(""));
        SystemCompiler compiler{*document};
        compiler.compile(0);
        std::_Exit(compiled_model_dump::active() ? 4 : 0);
    }
    const std::string command = "ZORVEL_COMPILE_ONLY=1 /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=CompiledModelDump.TheServerCanIgnoreTheSwitch 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, child)) > 0;)
        output.append(buffer, n);
    const int status = pclose(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // The exit status alone would not do: a compilation that obeyed the switch also ends with 0.
    // The absence of the dump tells the two apart.
    EXPECT_EQ(output.find("\nlayout\n"), std::string::npos) << output;
}

TEST(CompiledModelDump, NothingIsCollectedWithoutTheSwitch)
{
    ASSERT_FALSE(compiled_model_dump::active());
    auto model = compileModel(withSystem("int x;", "state a; init a; trans a -> a { assign x = 1; };"));
    std::ostringstream out;
    compiled_model_dump::print(out, *model.system, model.program());
    EXPECT_NE(out.str().find("expressions\n#address:reads:writes:text\n"), std::string::npos);
    // 27 is the length of the heading with its line break, so what is compared is everything after
    // it.
    EXPECT_EQ(out.str().substr(out.str().find("#address:reads:writes:text\n") + 27), "") << "no lines collected";
}

}  // namespace
}  // namespace compiler_test
