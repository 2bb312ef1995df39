// External functions: libraries opened along the search paths, prototypes
// looked up in the library opened last. The system's mathematics library
// stands in for a model's library; links to it play the copies in other
// directories.

#include "document_builder_fixture.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using namespace document_builder_test;
namespace fs = std::filesystem;

// The versioned name is the one the loader resolves at run time on Linux with glibc, so no
// development files are needed.
const char* const mathLibrary = "libm.so.6";

/// Where the loader finds the mathematics library.
std::string mathLibraryPath()
{
    // Opening the library by its bare name lets the loader do its usual search; the link map then
    // tells which file it chose. An empty result means the library couldn't be opened or located,
    // which callers must check.
    void* handle = dlopen(mathLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return {};
    link_map* map = nullptr;
    std::string path;
    // The name is copied into a string before dlclose, since the link map belongs to the loader
    // and may vanish with the handle.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr)
        path = map->l_name;
    dlclose(handle);
    return path;
}

/// A directory of its own under the system's temporary one, removed at the end.
class ScratchDirectory
{
public:
    // The test's name and the process id keep directories apart, both between tests and between
    // test programs running at the same time.
    explicit ScratchDirectory(const std::string& name):
        path{fs::temp_directory_path() / ("zorvel-libraries-" + name + "-" + std::to_string(::getpid()))}
    {
        // Clears what an earlier process with the same id may have left when it ended without
        // running the destructor.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    // remove_all deletes symbolic links without following them, so a link to the real mathematics
    // library goes while the library stays.
    ~ScratchDirectory() { fs::remove_all(path); }

    const fs::path path;
};

// Appended to the models so that each has a process and a system line; the leading newline keeps
// it off the model's last line.
const char* const system = "\nprocess P() { state s; init s; } system P;";

/// Loads the model with a document builder that searches `paths` after its own two.
void loadWithPaths(Document& document, const std::string& model, std::vector<fs::path> paths)
{
    // The builder is local: what it reads stays in the document, which the caller examines
    // afterwards, even when reading ends with an exception.
    Builder builder{document, std::move(paths)};
    runModelParserOnText((model + system).c_str(), builder, true);
}

// Finds the first function of that name, or null. The pointer refers into the document and must
// not outlive it.
const function_t* findFunction(const Document& document, const std::string& name)
{
    for (const function_t& function : document.globals.functions)
        if (function.symbol.get_name() == name)
            return &function;
    return nullptr;
}

// The empty path stands for the name as written. With these paths, "x.so" would be tried as
// "x.so", then in the working directory, then as "/first/x.so" and "/second/x.so".
TEST(ExternalFunctions, TheSearchPathsAreTheNameAsWrittenTheWorkingDirectoryAndTheGivenOnes)
{
    Document document;
    const Builder builder{document, {"/first", "/second"}};
    EXPECT_EQ(builder.librarySearchPaths(),
              (std::vector<fs::path>{fs::path{}, fs::current_path(), "/first", "/second"}));
}

TEST(ExternalFunctions, APrototypeBindsToTheLibraryAndKeepsItsModelName)
{
    Document document;
    EXPECT_TRUE(load(document, std::string{"import \""} + mathLibrary +
                                   "\" { bessel = double j0(double v); double y0(double v); };\n"
                                   "int after;" + system));
    ASSERT_EQ(document.libraries.size(), 1u);
    const function_t* bessel = findFunction(document, "bessel");
    ASSERT_NE(bessel, nullptr);
    // The prototype names two things: j0 is looked up in the library, while bessel is what the
    // model declares. The library's name must not become visible in the model.
    EXPECT_EQ(findFunction(document, "j0"), nullptr);
    EXPECT_EQ(bessel->symbol.get_type().get_kind(), FUNCTION_EXTERNAL);
    EXPECT_EQ(text_form::functionText(*bessel), "double bessel(double v) external returning");
    const auto* body = dynamic_cast<const ExternalBlockStatement*>(bessel->body.get());
    ASSERT_NE(body, nullptr);
    // Comparing addresses proves that the body calls the very function found in the library, which
    // the printed form wouldn't show.
    EXPECT_EQ(body->function, document.last_library().get_symbol("j0"));
    ASSERT_NE(findFunction(document, "y0"), nullptr);
    // What follows the import is global again, and the parameters stayed with their functions.
    EXPECT_EQ(document.globals.variables.back().symbol.get_name(), "after");
    EXPECT_TRUE(bessel->variables.empty());
    // Receives the symbol if the lookup succeeds; here it must fail, as a parameter of a prototype
    // may not leak into the global frame.
    symbol_t v;
    EXPECT_FALSE(document.globals.frame.resolve("v", v));
}

TEST(ExternalFunctions, ALibraryNamedWithItsDirectoryOpensAtTheFirstAttempt)
{
    // The full path makes the name as written, the first path searched, already sufficient.
    const std::string path = mathLibraryPath();
    ASSERT_FALSE(path.empty());
    ScratchDirectory other{"first"};
    // The same name in a later search directory is never looked at.
    fs::create_symlink("/nonexistent", other.path / fs::path{path}.filename());
    Document document;
    loadWithPaths(document, "import \"" + path + "\" { double j0(double v); };", {other.path});
    // The broken link would have failed to open, so an empty error list shows the search stopped
    // at its first success.
    EXPECT_TRUE(document.errors.empty());
    EXPECT_EQ(document.libraries.size(), 1u);
}

TEST(ExternalFunctions, ALibraryFoundOnlyInTheLastDirectoryOpensWithoutMessages)
{
    const std::string path = mathLibraryPath();
    ASSERT_FALSE(path.empty());
    ScratchDirectory lib{"last"};
    // The link has a name the loader can't find by itself, so the attempts with the bare name and
    // in the working directory fail first. Their failures must be forgotten once the last one
    // succeeds.
    fs::create_symlink(path, lib.path / "libzorvel_maths.so");
    Document document;
    loadWithPaths(document, "import \"libzorvel_maths.so\" { double j0(double v); };", {lib.path});
    EXPECT_TRUE(document.errors.empty());
    EXPECT_EQ(document.libraries.size(), 1u);
    EXPECT_NE(findFunction(document, "j0"), nullptr);
}

TEST(ExternalFunctions, AMissingLibraryGivesOneErrorPerAttemptInOrder)
{
    ScratchDirectory lib{"missing"};
    Document document;
    // Without a library the prototypes cannot bind, which ends the reading.
    EXPECT_THROW(loadWithPaths(document, "import \"libzorvel_none\" { void f(); };", {lib.path}),
                 std::runtime_error);
    // The import names no file ending, and ".so" is added before the search. The list follows the
    // search order: as written, working directory, given directory.
    const std::vector<std::string> tried{"libzorvel_none.so", (fs::current_path() / "libzorvel_none.so").string(),
                                         (lib.path / "libzorvel_none.so").string()};
    ASSERT_EQ(document.errors.size(), tried.size());
    // Only the start of each message is compared, since what follows "error " is text from the
    // system's loader.
    for (size_t i = 0; i < tried.size(); ++i)
        EXPECT_EQ(document.errors[i].message.rfind("Failed to open dynamic library " + tried[i] + ": error ", 0), 0u)
            << document.errors[i].message;
    EXPECT_TRUE(document.libraries.empty());
}

TEST(ExternalFunctions, AnEmptyLibraryNameIsReportedAndLaterPrototypesBindToTheLibraryBefore)
{
    Document document;
    // The empty name adds an error but no library, so the mathematics library is still the one
    // opened last and y0 is found in it. The load returns false because of the error alone.
    EXPECT_FALSE(load(document, std::string{"import \""} + mathLibrary +
                                    "\" { double j0(double v); };\n"
                                    "import \"\" { double y0(double v); };" + system));
    EXPECT_EQ(messages(document.errors), std::vector<std::string>{"Cannot_load_empty_library_path"});
    EXPECT_NE(findFunction(document, "y0"), nullptr);
}

// Two failures that are thrown rather than collected: an empty name with no earlier library to
// fall back on, and a library that opens but lacks the requested function.
TEST(ExternalFunctions, FailuresOfTheLibraryServiceEndTheReading)
{
    const struct
    {
        const char* model;
        const char* message;
    } cases[] = {
        {"import \"\" { double j0(double v); };", "$No_library_loaded"},
        {"import \"libm.so.6\" { double zorvel_no_such_function(double v); };", "Failed to find symbol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        Document document;
        try {
            load(document, std::string{c.model} + system);
            // Reached only when no exception came. It records a failure without leaving the loop,
            // so the other model is still tried.
            ADD_FAILURE() << "the load went on";
        } catch (const std::runtime_error& failure) {
            // A prefix comparison, which leaves room for details after the fixed part of the
            // message.
            EXPECT_EQ(std::string{failure.what()}.rfind(c.message, 0), 0u) << failure.what();
        }
    }
}

TEST(ExternalFunctions, AModelNameDeclaredTwiceIsReportedAndStillAdded)
{
    Document document;
    EXPECT_FALSE(load(document, std::string{"double j0(double v) { return v; }\nimport \""} + mathLibrary +
                                    "\" { double j0(double v); };" + system));
    EXPECT_EQ(messages(document.errors), std::vector<std::string>{"$Duplicate_definition_of j0"});
    // Both the model's own j0 and the external one are kept. A lookup by name that stops at the
    // first match finds the model's own.
    EXPECT_EQ(document.globals.functions.size(), 2u);
}

}  // namespace
