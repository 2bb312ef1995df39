/*
 * Loads copies of two small shared libraries and checks how names are resolved, what failures say
 * and who owns a handle. Each fixture test copies the libraries it needs into a scratch directory
 * under file names of its own choice, then calls the exported function, whose result of 42 or 7
 * tells which copy was really loaded. Failures are caught as runtime_error and their text is
 * compared. The last test formats error texts directly and loads nothing.
 */
#include "model/document/document.h"
#include "model/document/library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace QUILL;
namespace fs = std::filesystem;

namespace {

// Copies of the two test libraries under names chosen by each test.
class Library : public ::testing::Test
{
protected:
    // The process id keeps test processes that run at the same time out of each other's directory.
    // Tests within one process share the path one after another, since TearDown removes it.
    fs::path dir = fs::temp_directory_path() / ("zorvel_library_test_" + std::to_string(getpid()));

    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    std::string place(const char* library, const std::string& name)
    {
        const fs::path target = dir / name;
        // Without overwrite_existing, copy_file reports an error when the target name is already
        // there.
        fs::copy_file(library, target, fs::copy_options::overwrite_existing);
        return target.string();
    }
    // Only builds a path and checks nothing. The file may be absent on purpose, or exist only with
    // a suffix added.
    std::string missing(const std::string& name) const { return (dir / name).string(); }

    static int answer(const library_t& library)
    {
        // The symbol comes back without a usable type, so the cast must match the exported
        // signature exactly. The pointer is called at once, while the caller's handle keeps the
        // library loaded.
        auto* function = reinterpret_cast<int (*)()>(library.get_symbol("zorvel_test_answer"));
        return function();
    }

    // Returns the exception text, or "(loaded)" when opening succeeds, so that an unexpected
    // success shows up as a text mismatch in the caller.
    static std::string open_failure(const std::string& path)
    {
        try {
            library_t library{path};
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(loaded)";
    }
};

}  // namespace

TEST_F(Library, LoadsTheNameAsGivenWithoutASecondAttempt)
{
    // "x" and "x.so" are different libraries: loading "x" must find the first.
    const std::string plain = place(ZORVEL_TEST_LIBRARY_42, "x");
    // The second file is there as a decoy: if the suffix were tried first, the answer would be 7.
    place(ZORVEL_TEST_LIBRARY_7, "x.so");
    const auto library = library_t::open(plain);
    EXPECT_EQ(answer(*library), 42);
}

TEST_F(Library, FindsTheNameWithTheSuffixOnTheSecondAttempt)
{
    place(ZORVEL_TEST_LIBRARY_7, "only_with_suffix.so");
    // No file has the bare name, so the first attempt must fail and only the one with ".so" added
    // can give 7.
    const library_t library{missing("only_with_suffix")};
    EXPECT_EQ(answer(library), 7);
}

TEST_F(Library, FailureTextsNameTheLastNameTried)
{
    struct Case { std::string name; std::string tried; };
    const Case cases[] = {
        {"absent.so", "absent.so"},        // tried once
        {"absent.SO", "absent.SO.so"},     // case counts: tried again
        {"absent", "absent.so"},
        {"absent.so.1", "absent.so.1.so"}, // the extension is ".1"
        {".so", ".so.so"},                 // a leading dot starts no extension
    };
    for (const auto& c : cases) {
        const std::string text = open_failure(missing(c.name));
        // The expected text stops before the error number, and only that much of the message is
        // compared.
        const std::string expected = "Failed to open dynamic library " + missing(c.tried) + ": error ";
        EXPECT_EQ(text.substr(0, expected.size()), expected) << c.name;
        // The loader's own message follows the code.
        EXPECT_NE(text.find(": ", expected.size()), std::string::npos) << text;
    }
}

TEST_F(Library, MissingSymbolKeepsTheLibraryLoaded)
{
    const library_t library{place(ZORVEL_TEST_LIBRARY_42, "lib.so")};
    try {
        library.get_symbol("no_such_function");
        FAIL() << "symbol found";
    } catch (const std::runtime_error& e) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(std::string{e.what()}.rfind("Failed to find symbol: error ", 0), 0u) << e.what();
    }
    EXPECT_EQ(answer(library), 42);
}

TEST_F(Library, MovedHandleOwnsTheLibrary)
{
    library_t first{place(ZORVEL_TEST_LIBRARY_42, "lib.so")};
    library_t second{std::move(first)};
    EXPECT_EQ(answer(second), 42);
    // The moved-from handle must not search the whole process instead.
    EXPECT_THROW(first.get_symbol("zorvel_test_answer"), std::runtime_error);
}

TEST_F(Library, DocumentKeepsItsLibrariesInLoadOrder)
{
    Document document;
    try {
        document.last_library();
        FAIL() << "a library without loading one";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "$No_library_loaded");
    }
    document.add_library(library_t::open(place(ZORVEL_TEST_LIBRARY_42, "a.so")));
    // A temporary handle is accepted as well as the result of open. As b.so is added last,
    // last_library must answer 7 below.
    document.add_library(library_t{place(ZORVEL_TEST_LIBRARY_7, "b.so")});
    ASSERT_EQ(document.libraries.size(), 2u);
    EXPECT_EQ(answer(document.last_library()), 7);
}

TEST(LibraryErrorText, CodeAndSystemMessage)
{
    struct Case { std::string text; uint32_t code; std::string expected; };
    // Code 0 adds no system message. The largest code prints unsigned, but its system message
    // shows the same bits as the signed value -1.
    const Case cases[] = {
        {"Failed", 0, "Failed: error 0"},
        {"Failed", 2, "Failed: error 2: No such file or directory"},
        {"", 4294967295u, ": error 4294967295: Unknown error -1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(libraryErrorText(c.text, c.code), c.expected);
    // A message passed in takes the place of the system's and appears even with code 0. An empty
    // one suppresses the message, so code 5 ends after its number.
    EXPECT_EQ(libraryErrorText("Failed", 0, "lib.so: cannot open"), "Failed: error 0: lib.so: cannot open");
    EXPECT_EQ(libraryErrorText("Failed", 5, ""), "Failed: error 5");
}
