// The generated FMU files: the model description byte for byte, the value
// references and bindings, the byte-array headers, the names accepted for an
// FMU, and the file writer's refusals.

#include "verifier/fmu_files.h"
#include "file_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Maps the word a user types to the row written for it: name, type, extra attributes and start
// value. Only the clock-like entry t carries an extra attribute, so both forms of the
// description's variable line are covered.
const FmuVariableTable table = {
    {"P.c[1]", {"P.c[1]", "Integer", "", "3"}},
    {"done", {"done", "Boolean", "", "fmi2False"}},
    {"speed", {"speed", "Real", "", "0.000000"}},
    {"t", {"t", "Real", "variability=\"continuous\"", "0.000000"}},
};

// The part that comes before the variables and does not depend on which are chosen. It spells out
// the model name Tank and the same GUID as the constant below, so change them together.
const std::string header =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    " <fmiModelDescription fmiVersion=\"2.0\" modelName=\"Tank\" guid=\"{0f8fad5b-d9cb-469f-a165-70867728950e}\""
    " numberOfEventIndicators=\"0\"> <CoSimulation modelIdentifier=\"Tank\""
    " canHandleVariableCommunicationStepSize=\"true\" canGetAndSetFMUstate=\"true\" canGetMaxStepSize=\"true\""
    " canNotUseMemoryManagementFunctions=\"true\" />\n"
    " <LogCategories>\n <Category name=\"logAll\"/>\n <Category name=\"logError\"/>\n"
    " <Category name=\"logFmiCall\"/>\n <Category name=\"logEvent\"/>\n </LogCategories>\n <ModelVariables>\n ";

// Fixed rather than generated, so that whole documents can be compared byte for byte.
const std::string guid = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(FmuModelDescription, WholeDocuments)
{
    struct Case
    {
        // Given in the order outputs, inputs, output label, input label; swapping the first two
        // lists would still compile but change the numbering.
        FmuInterface chosen;
        std::string body;  // after the header
    };
    // References count from 0 over outputs, inputs, then the exposed labels. An Unknown index is
    // the variable's position counted from 1, thus its reference plus one: with speed at 0, done
    // at 1 and the output label at 2, the outputs are listed as 1 and 3. In a written name the dot
    // and the brackets each become an underscore, so P.c[1] turns into P_c_1_.
    const std::vector<Case> cases = {
        // Nothing chosen: the Outputs element holds only its two newlines.
        {{{}, {}, false, false},
         "\n\n</ModelVariables>\n<ModelStructure><Outputs>\n\n</Outputs></ModelStructure>\n</fmiModelDescription>"},
        // Outputs then inputs; a clock carries its variability, others leave a blank before "><".
        {{{"done", "P.c[1]"}, {"t"}, false, false},
         "\t<ScalarVariable name=\"done\" valueReference=\"0\" description=\"\" causality=\"output\" ><Boolean "
         "start=\"fmi2False\" /></ScalarVariable>\n"
         "\t<ScalarVariable name=\"P_c_1_\" valueReference=\"1\" description=\"\" causality=\"output\" ><Integer "
         "start=\"3\" /></ScalarVariable>\n"
         "\n\n"
         "\t<ScalarVariable name=\"t\" valueReference=\"2\" description=\"\" causality=\"input\" "
         "variability=\"continuous\"><Real start=\"0.000000\" /></ScalarVariable>\n"
         "</ModelVariables>\n<ModelStructure><Outputs>\n<Unknown index=\"1\" />\n<Unknown index=\"2\" />\n"
         "\n</Outputs></ModelStructure>\n</fmiModelDescription>"},
        // Both labels: output a 0, input b 1, output label 2, input label 3.
        {{{"speed"}, {"done"}, true, true},
         "\t<ScalarVariable name=\"speed\" valueReference=\"0\" description=\"\" causality=\"output\" ><Real "
         "start=\"0.000000\" /></ScalarVariable>\n"
         "\n\n"
         "\t<ScalarVariable name=\"done\" valueReference=\"1\" description=\"\" causality=\"input\" ><Boolean "
         "start=\"fmi2False\" /></ScalarVariable>\n"
         "<ScalarVariable name=\"output_label\" valueReference=\"2\" description=\"output synchronization label\" "
         "variability=\"discrete\" causality=\"output\" initial=\"exact\"> <String start=\"absent\" /> "
         "</ScalarVariable>\n"
         "<ScalarVariable name=\"input_label\" valueReference=\"3\" description=\"input synchronization label\" "
         "variability=\"discrete\" causality=\"input\" initial=\"exact\"> <String start=\"absent\" /> "
         "</ScalarVariable>\n"
         "</ModelVariables>\n<ModelStructure><Outputs>\n<Unknown index=\"1\" />\n<Unknown index=\"3\" />\n"
         "\n</Outputs></ModelStructure>\n</fmiModelDescription>"},
        // Only the input label: it takes the first free reference and has no Unknown.
        {{{}, {"speed"}, false, true},
         "\n\n"
         "\t<ScalarVariable name=\"speed\" valueReference=\"0\" description=\"\" causality=\"input\" ><Real "
         "start=\"0.000000\" /></ScalarVariable>\n"
         "<ScalarVariable name=\"input_label\" valueReference=\"1\" description=\"input synchronization label\" "
         "variability=\"discrete\" causality=\"input\" initial=\"exact\"> <String start=\"absent\" /> "
         "</ScalarVariable>\n"
         "</ModelVariables>\n<ModelStructure><Outputs>\n\n</Outputs></ModelStructure>\n</fmiModelDescription>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fmuModelDescription("Tank", guid, table, c.chosen), header + c.body);
}

TEST(FmuModelDescription, UnknownWordIsAnErrorNamingIt)
{
    // Two of the inputs are unknown, which pins that the first in the order given is the one
    // reported.
    const FmuInterface chosen{{"done"}, {"speed", "nosuch", "other"}, false, false};
    const std::string* unknown = unknownFmuVariable(table, chosen.inputs);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(*unknown, "nosuch");
    // A null result means that each word has a row in the table.
    EXPECT_EQ(unknownFmuVariable(table, chosen.outputs), nullptr);
    try {
        // The description makes the same check itself and throws, so it does not depend on the
        // caller having asked unknownFmuVariable first.
        fmuModelDescription("Tank", guid, table, chosen);
        FAIL() << "an unknown word was written";
    } catch (const FmuError& error) {
        // Wrapped in a string because comparing what() with a literal directly would compare two
        // pointers.
        EXPECT_EQ(std::string(error.what()), "Unknown variable 'nosuch'");
    }
}

TEST(FmuModelDescription, NamesAreEscaped)
{
    // Key and row name differ on purpose: the word a<b finds the row, but the text written is the
    // row's own name, with "<", "&" and the quotes replaced by XML entities.
    const FmuVariableTable odd = {{"a<b", {"a<b&\"c\"", "Integer", "", "1"}}};
    const std::string text = fmuModelDescription("Tank", guid, odd, {{"a<b"}, {}, false, false});
    EXPECT_NE(text.find("name=\"a&lt;b&amp;&quot;c&quot;\""), std::string::npos) << text;
}

TEST(FmuGeneratedText, BindingsDefinesAndMakefiles)
{
    struct Case
    {
        std::string got, expected;
    };
    // The bindings are made without the table, so unknown words such as a and b pass. With outputs
    // a and b at 0 and 1, input c gets 2. Exposed labels leave no trace in the bindings. The
    // makefile's second argument brings its own leading newline.
    const std::vector<Case> cases = {
        {fmuBindings({{"a", "b"}, {"c"}, false, false}), "input 2:c \noutput 0:a 1:b "},
        {fmuBindings({{"a", "b"}, {}, false, false}), "input \noutput 0:a 1:b "},
        {fmuBindings({{}, {}, true, true}), "input \noutput "},
        // A binding keeps the name as typed, unlike the description.
        {fmuBindings({{"P.c[1]"}, {}, false, false}), "input \noutput 0:P.c[1] "},
        {fmuDefines("Tank", guid), "#define MODEL_IDENTIFIER Tank\n#define MODEL_GUID {" + guid + "}"},
        {fmuMakefile("Tank", "\ninclude fmu.mk"), "FMU_NAME = Tank\ninclude fmu.mk"},
        {fmuMakefile("Tank", "\ninclude ../fmus.mk"), "FMU_NAME = Tank\ninclude ../fmus.mk"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(FmuGeneratedText, ByteArrayHeaders)
{
    struct Case
    {
        std::string bytes, expected;
    };
    // The last case gives its length explicitly, since a plain literal would end at the zero byte.
    // It also pins that 0xff is written as two digits and not as a sign-extended number, and that
    // a newline is a byte like the others.
    const std::vector<Case> cases = {
        {"abc", "unsigned char X[] = {0x61, 0x62, 0x63};\n\nunsigned int X_len = 3;"},
        {"", "unsigned char X[] = {};\n\nunsigned int X_len = 0;"},
        {std::string("\x05\xff\x00\n", 4), "unsigned char X[] = {0x05, 0xff, 0x00, 0x0a};\n\nunsigned int X_len = 4;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(byteArrayHeader("X", c.bytes), c.expected);
}

TEST(FmuName, OnlyCIdentifiersAreAccepted)
{
    struct Case
    {
        std::string name;
        bool accepted;
    };
    // The name ends up as a folder name, in makefiles and in a C macro, so it must be a non-empty
    // run of ASCII letters, digits and underscores with no leading digit. The two bytes of an
    // accented letter in UTF-8 are refused as well.
    const std::vector<Case> cases = {
        {"Tank", true},       {"_tank2", true},    {"T", true},           {"", false},
        {"2tank", false},     {"..", false},       {"../up", false},      {"a/b", false},
        {"/abs", false},      {"a b", false},      {"$(shell id)", false}, {"a;rm", false},
        {"a\\b", false},      {"tank.c", false},   {"a-b", false},        {"t\xc3\xa9", false},
        {"a\nb", false},      {"`x`", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isFmuName(c.name), c.accepted) << c.name;
}

// The folder is named after the process id alone, so two objects alive in one process would share
// it, and the first to be destroyed would remove it for both.
struct TempDir
{
    fs::path path{fs::temp_directory_path() / ("zorvel_fmu_files_" + std::to_string(::getpid()))};
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

using verifier_test::fileText;

TEST(FmuFileWriter, WritesAndRefuses)
{
    TempDir dir;
    const fs::path file = dir.path / "f.h";
    writeByteArrayHeader(file, "X", "abc");
    EXPECT_EQ(fileText(file), "unsigned char X[] = {0x61, 0x62, 0x63};\n\nunsigned int X_len = 3;");
    // The new text is shorter than the old, so any bytes left over from the header would show in
    // the comparison.
    writeTemplateFile(file, "short");  // truncates
    EXPECT_EQ(fileText(file), "short");

    const fs::path target = dir.path / "target";
    writeTemplateFile(target, "kept");
    const fs::path link = dir.path / "link";
    fs::create_symlink(target, link);
    // The parent folder "no" does not exist, and the writer is expected to report that rather than
    // create it.
    const fs::path missing = dir.path / "no" / "f";
    struct Case
    {
        fs::path path;
        std::string message;
    };
    // For the link only the start of the message is fixed, up to the colon; the reason that
    // follows is left open.
    const std::vector<Case> cases = {
        {link, "Failed to create " + quotedPath(link) + ": "},
        {missing, "Failed to create " + quotedPath(missing) + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        try {
            writeTemplateFile(c.path, "x");
            // A non-fatal failure, so that the remaining path is still tried.
            ADD_FAILURE() << c.path;
        } catch (const FmuError& error) {
            // Cutting the message to the expected length compares the prefix; a message that is
            // too short simply differs, without an exception.
            EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message);
        }
    }
    // The file behind the link is unchanged, so the refusal came before any truncation.
    EXPECT_EQ(fileText(target), "kept");
    // Quotes and backslashes inside a path each get a backslash in front, and the whole is put in
    // quotes.
    EXPECT_EQ(quotedPath("a\"b\\c"), "\"a\\\"b\\\\c\"");
}

}  // namespace
