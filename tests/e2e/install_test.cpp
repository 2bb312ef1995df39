// The install rules of the build folder that made the programs under test:
// `cmake --install` into a temporary prefix puts both programs in bin/ and
// the examples and the guide in share/, and the installed verifier checks an
// installed example; `cpack -G DEB` makes a package that declares the shared
// libraries the programs need.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using e2e::runProgram;

const std::string env = "/usr/bin/env";

/// The build folder: the verifier is made at its top.
std::string buildFolder()
{
    return fs::path{ZORVEL_VERIFIER}.parent_path().string();
}

/// A fresh folder in the temporary directory, removed afterwards.
struct TemporaryFolder
{
    fs::path path;
    explicit TemporaryFolder(const std::string& tag)
        : path{fs::temp_directory_path() / ("zorvel-" + tag + "-" + std::to_string(getpid()))}
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TemporaryFolder() { fs::remove_all(path); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
};

}  // namespace

TEST(Install, TheInstalledVerifierChecksAnInstalledExample)
{
    const TemporaryFolder prefix{"install"};
    const auto install = runProgram(env, {"cmake", "--install", buildFolder(), "--prefix", prefix.path.string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    for (const char* program : {"bin/verifier", "bin/server"}) {
        SCOPED_TRACE(program);
        const fs::path file = prefix.path / program;
        ASSERT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(access(file.c_str(), X_OK), 0);
    }
    const fs::path examples = prefix.path / "share/zorvel/examples";
    for (const char* file : {"fischer.xta", "fischer.q", "gate.xta", "job.q", "doors.xml", "courier.q"})
        EXPECT_TRUE(fs::is_regular_file(examples / file)) << file;
    EXPECT_TRUE(fs::is_regular_file(prefix.path / "share/doc/zorvel/guide.md"));

    const auto run = runProgram((prefix.path / "bin/verifier").string(),
                                {"-q", "-s", (examples / "fischer.xta").string(), (examples / "fischer.q").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(e2e::verdicts(run.out), "SSSN") << run.out;

    // The installed server greets its client and ends with its input.
    const auto served = runProgram((prefix.path / "bin/server").string(), {}, "");
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(served.out.rfind("json\n", 0), 0u) << served.out;
}

TEST(Install, TheDebianPackageDeclaresTheRuntimeLibraries)
{
    if (runProgram(env, {"cpack", "--version"}).status != 0 || runProgram(env, {"dpkg-deb", "--version"}).status != 0)
        GTEST_SKIP() << "cpack or dpkg-deb is not installed";
    const TemporaryFolder output{"package"};
    const auto pack = runProgram(env, {"cpack", "-G", "DEB", "--config", buildFolder() + "/CPackConfig.cmake", "-B",
                                       output.path.string()});
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    fs::path package;
    for (const auto& entry : fs::directory_iterator{output.path}) {
        if (entry.path().extension() == ".deb")
            package = entry.path();
    }
    ASSERT_FALSE(package.empty()) << pack.out;
    const auto depends = runProgram(env, {"dpkg-deb", "-f", package.string(), "Depends"});
    EXPECT_EQ(depends.status, 0) << depends.err;
    for (const char* library : {"libxml2", "libxxhash", "libffi", "liblinear", "libboost-program-options"})
        EXPECT_NE(depends.out.find(library), std::string::npos) << library << " in " << depends.out;
    const auto files = runProgram(env, {"dpkg-deb", "-c", package.string()});
    EXPECT_NE(files.out.find("./usr/bin/verifier"), std::string::npos) << files.out;
    EXPECT_NE(files.out.find("./usr/bin/server"), std::string::npos) << files.out;
    EXPECT_NE(files.out.find("./usr/share/zorvel/examples/fischer.xta"), std::string::npos) << files.out;
}
