// The FMU export through the real verifier: the dialogue on the console, then
// the generated sources built by their own makefile against a stand-in
// runtime library and loaded, with the FMI functions looked up and called.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::runProgram;

// Both tests depend on this text byte for byte: its declarations give the variable list of the
// dialogue and the bindings, and the runtime must receive it unchanged. A new or reordered
// variable changes those expected strings too.
const std::string heaterModel = "bool on = true;\n"
                                "int[0,2] level = 1;\n"
                                "clock x;\n"
                                "process P() { state A; init A; }\n"
                                "system P;\n";

using e2e::ScratchFolder;

std::string write(const fs::path& file, const std::string& text)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a program is started on it.
    std::ofstream{file} << text;
    return file.string();
}

bool endsWith(const std::string& text, const std::string& end)
{
    // The length is compared first because the subtraction is unsigned: with a text shorter than
    // the end it would wrap round to a huge position.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool runs(const std::string& program)
{
    // The shell only looks the program up and does not start it. The name is pasted into the
    // command as it is, so it must be a single shell word; a full path works as well as a bare
    // name.
    return runProgram("/bin/sh", {"-c", "command -v " + program + " >/dev/null"}).status == 0;
}

/// The verifier's export of the heater model into scratch/Heater.
e2e::ProgramResult exportHeater(const ScratchFolder& scratch, const std::string& answers)
{
    const std::string model = write(scratch.path / "heater.xta", heaterModel);
    const std::string queries = write(scratch.path / "heater.q", "A[] true\n");
    // The answers are the console input, one line per question: with "Heater\nlevel\non x\ny\nn\n"
    // the name is Heater, the input is level and the outputs are on and x.
    return runProgram(ZORVEL_VERIFIER, {"-q", "-G", scratch.path.string(), model, queries}, answers);
}

TEST(VerifierFmuExport, TheDialogueEndsWithDoneAndStatusZero)
{
    ScratchFolder scratch{"fmu"};
    fs::create_directory(scratch.path / "Heater");
    const auto done = exportHeater(scratch, "Heater\nlevel\non x\ny\nn\n");
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.err, "");
    // Searching backwards from position 0 can match at the very start only, so this is a prefix
    // test. The list also offers #time, which the model does not declare.
    EXPECT_EQ(done.out.rfind("Enter name (no spaces or special characters allowed) \nVariables available: \n"
                             "\t bool on\n\t int[0,2] level\n\t clock #time\n\t clock x\n\n",
                             0),
              0u)
        << done.out;
    // Only the start and the end of the dialogue are pinned down; the questions between them may
    // change their wording without failing here.
    EXPECT_TRUE(endsWith(done.out, "\n\n DONE\n")) << done.out;
    EXPECT_EQ(done.out.find("Verifying"), std::string::npos) << "no query is checked";
    EXPECT_TRUE(fs::is_regular_file(scratch.path / "Heater" / "src" / "sources" / "model.h"));

    // A refused name: status 1, nothing written.
    const auto refused = exportHeater(scratch, "a b\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Invalid FMU name \"a b\": use letters, digits and \"_\", not starting with a digit\n");
    // Unlike Heater, this folder was not created beforehand, so its absence shows that the refused
    // run made none.
    EXPECT_FALSE(fs::exists(scratch.path / "a b"));
}

using StubInstantiation = void (*)(const unsigned char**, unsigned int*, const unsigned char**, unsigned int*);
using Instantiate = void* (*)(const char*, int, const char*, const char*, const void*, int, int);
using Text = const char* (*)();
using Step = int (*)(void*, double, double, int);
using Status = int (*)(void*);
using GetStatus = int (*)(void*, int, int*);
using GetRealStatus = int (*)(void*, int, double*);
using GetReal = int (*)(void*, const unsigned int*, std::size_t, double*);

TEST(VerifierFmuExport, TheGeneratedSourcesBuildIntoALoadableFmu)
{
    // A machine without the build tools skips the test instead of failing it. The check comes
    // before any folder is made or the verifier is run.
    if (!runs(ZORVEL_C_COMPILER) || !runs("make"))
        GTEST_SKIP() << "no C compiler or make";
    ScratchFolder scratch{"fmu"};
    fs::create_directory(scratch.path / "Heater");
    const auto done = exportHeater(scratch, "Heater\nlevel\non x\ny\nn\n");
    ASSERT_EQ(done.status, 0) << done.err;
    const fs::path sources = scratch.path / "Heater" / "src" / "sources";

    // The stand-in runtime library, compiled against the exported fmi.h. Its
    // soname lets the FMU's dependency resolve to it once it is loaded.
    const fs::path runtime = scratch.path / "runtime";
    fs::create_directory(runtime);
    // With -Werror a mere warning in the exported fmi.h, or a mismatch between it and the stub,
    // fails the build.
    const auto stub = runProgram(ZORVEL_C_COMPILER, {"-shared", "-fPIC", "-Wall", "-Werror", "-Wl,-soname,libzorvelfmi.so",
                                                     "-I", sources.string(),
                                                     "-o", (runtime / "libzorvelfmi.so").string(),
                                                     std::string{ZORVEL_TEST_DATA} + "/fmu_runtime_stub.c"});
    ASSERT_EQ(stub.status, 0) << stub.err;

    // The shared object, by the generated makefile's rule for it.
    const auto built = runProgram("/usr/bin/env", {"make", "-C", sources.string(), std::string{"CC="} + ZORVEL_C_COMPILER,
                                           "ARCH=linux64", "SHARED_LIBRARY_SUFFIX=so", "PIC=-fPIC",
                                           "CBITSFLAGS=-fvisibility=hidden -Wall -Werror",
                                           "ZORVEL_LIB_HOME=" + runtime.string(), "../binaries/linux64/Heater.so"});
    // Both streams are shown, since make echoes its commands on one and compilers report on the
    // other.
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    const fs::path library = scratch.path / "Heater" / "src" / "binaries" / "linux64" / "Heater.so";
    ASSERT_TRUE(fs::is_regular_file(library));

    // The runtime must be loaded first: the loader then matches the FMU's dependency by soname and
    // need not search for a file. RTLD_NOW makes an unresolved function fail at loading, not at
    // its first call.
    void* runtimeHandle = dlopen((runtime / "libzorvelfmi.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(runtimeHandle, nullptr) << dlerror();
    void* fmu = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fmu, nullptr) << dlerror();

    // Each missing name is reported by itself, because EXPECT lets the loop go on.
    for (const char* name :
         {"fmi2GetTypesPlatform", "fmi2GetVersion", "fmi2SetDebugLogging", "fmi2Instantiate", "fmi2FreeInstance",
          "fmi2SetupExperiment", "fmi2EnterInitializationMode", "fmi2ExitInitializationMode", "fmi2Terminate",
          "fmi2Reset", "fmi2GetReal", "fmi2GetInteger", "fmi2GetBoolean", "fmi2GetString", "fmi2SetReal",
          "fmi2SetInteger", "fmi2SetBoolean", "fmi2SetString", "fmi2GetFMUstate", "fmi2SetFMUstate",
          "fmi2FreeFMUstate", "fmi2SerializedFMUstateSize", "fmi2SerializeFMUstate", "fmi2DeSerializeFMUstate",
          "fmi2GetDirectionalDerivative", "fmi2SetRealInputDerivatives", "fmi2GetRealOutputDerivatives",
          "fmi2DoStep", "fmi2CancelStep", "fmi2GetStatus", "fmi2GetRealStatus", "fmi2GetIntegerStatus",
          "fmi2GetBooleanStatus", "fmi2GetStringStatus", "fmi2GetMaxStepSize"})
        EXPECT_NE(dlsym(fmu, name), nullptr) << name;
    // A lookup through a handle also covers the library's dependencies, so null means that neither
    // the FMU nor the runtime exports this name.
    EXPECT_EQ(dlsym(fmu, "zorvelStatusToFMI"), nullptr) << "only the FMI functions are exported";

    EXPECT_STREQ(reinterpret_cast<Text>(dlsym(fmu, "fmi2GetVersion"))(), "2.0");
    EXPECT_STREQ(reinterpret_cast<Text>(dlsym(fmu, "fmi2GetTypesPlatform"))(), "default");

    // The runtime gets the model's text and the bindings of the chosen variables.
    auto instantiate = reinterpret_cast<Instantiate>(dlsym(fmu, "fmi2Instantiate"));
    // In FMI 2.0 the 1 asks for co-simulation; the last three arguments give no callbacks, an
    // invisible instance and no debug logging.
    void* component = instantiate("heater", 1, "{guid}", "file:///tmp", nullptr, 0, 0);
    ASSERT_NE(component, nullptr);
    const unsigned char* model = nullptr;
    const unsigned char* bindings = nullptr;
    unsigned int modelLength = 0, bindingsLength = 0;
    reinterpret_cast<StubInstantiation>(dlsym(runtimeHandle, "stubLastInstantiation"))(&model, &modelLength,
                                                                                       &bindings, &bindingsLength);
    // The string is built from the reported length, so the bytes need no terminator and a wrong
    // length fails the comparison.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(model), modelLength), heaterModel);
    // The numbers are the value references: the outputs on and x hold 0 and 1, the input level
    // holds 2.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bindings), bindingsLength),
              "input 2:level \noutput 0:on 1:x ");

    // Statuses: the runtime's are passed on; one it does not define is an error.
    enum { fmi2OK, fmi2Warning, fmi2Discard, fmi2Error };
    double real = 0;
    // Reference 1 is the clock x, by the bindings checked above.
    const unsigned int vr = 1;
    EXPECT_EQ(reinterpret_cast<GetReal>(dlsym(fmu, "fmi2GetReal"))(component, &vr, 1, &real), fmi2OK);
    EXPECT_EQ(real, 0.5);
    EXPECT_EQ(reinterpret_cast<Status>(dlsym(fmu, "fmi2Terminate"))(component), fmi2Warning);
    EXPECT_EQ(reinterpret_cast<Step>(dlsym(fmu, "fmi2DoStep"))(component, 0.0, 0.1, 1), fmi2Error);
    // 77 lies outside the statuses 0 to 3, so a status written by the failed call would be
    // noticed.
    int status = 77;
    EXPECT_EQ(reinterpret_cast<GetStatus>(dlsym(fmu, "fmi2GetStatus"))(component, 0, &status), fmi2Error);
    EXPECT_EQ(status, 77) << "a failed status query leaves the value alone";
    EXPECT_EQ(reinterpret_cast<GetRealStatus>(dlsym(fmu, "fmi2GetRealStatus"))(component, 0, &real), fmi2Discard);

    // The FMU goes first because it depends on the runtime.
    dlclose(fmu);
    dlclose(runtimeHandle);
}

}  // namespace
