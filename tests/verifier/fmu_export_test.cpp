// The FMU export dialogue over a compiled system: the variable listing and
// its table, the transcript, the tree written, the label answers, and the
// refusals that end an export before or while it writes.

#include "verifier/fmu_export.h"

#include "engine/checker/model_checker.h"
#include "engine/options/option_settings.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "file_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Holds one variable of each kind the listing tells apart. The range of k, 0 to 1, matters: such
// an integer is offered as a bool, while level with its range 0 to 2 stays an integer. The text is
// used twice, compiled by the fixture and written to the model file, and model.h is later compared
// with it.
const std::string heaterModel = "bool on = true;\n"
                                "int[0,2] level = 1;\n"
                                "double rate = 0.5;\n"
                                "clock x;\n"
                                "process P() { int[0,1] k = 0; state A; init A; }\n"
                                "system P;\n";

using verifier_test::fileText;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Loads and compiles a model, and owns all that the resulting system depends on. The checker gets
// a bare pointer to the document, so the members' order matters: the checker is declared last and
// is therefore released before the options and the document.
struct Compiled
{
    std::unique_ptr<QUILL::Document> document = std::make_unique<QUILL::Document>();
    OptionSettings options;
    std::shared_ptr<ModelChecker> checker;

    explicit Compiled(const std::string& model)
    {
        EXPECT_TRUE(loadModelFromText(model.c_str(), document.get(), true));
        checker = std::make_shared<ModelChecker>(document.get(), options);
        checker->compileSystem();
        // The message after the check is evaluated only when the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(document->errors.empty()) << document->errors.front().message;
    }
    // The reference is borrowed from the checker, so keep the Compiled object alive for as long as
    // the system is used.
    const System& system() const { return *checker->getSystem(); }
};

/// A scratch folder holding the model file and the export location.
class FmuExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string rather
        // than a temporary or a literal.
        std::string pattern = (fs::temp_directory_path() / "zorvel-fmu-XXXXXX").string();
        // A failure here skips the test body, but TearDown still runs. The root is then an empty
        // path, for which remove_all does nothing.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        modelFile = (root / "heater.xta").string();
        std::ofstream{modelFile} << heaterModel;
    }
    void TearDown() override
    {
        // The overload with an error code does not report a failed removal by throwing, so
        // cleaning up cannot fail a test that has passed.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    struct Outcome
    {
        int status;
        std::string out;
        std::string err;
    };
    // Plays one whole dialogue from a script with one line per question: the name, the inputs, the
    // outputs, the output label and the input label. An empty line chooses nothing, and a script
    // may stop early where a refusal is expected. Leaving out the model argument exports the
    // fixture's own file.
    Outcome run(const std::string& answers, const std::string& model = "")
    {
        std::istringstream in{answers};
        std::ostringstream out, err;
        const int status = exportFmu(root, compiled.system(), model.empty() ? modelFile : model, in, out, err);
        return {status, out.str(), err.str()};
    }

    fs::path root;
    std::string modelFile;
    // Built anew for each test from the same text that SetUp writes to disk. The system comes from
    // this object, while the file serves as the model path given to the export.
    Compiled compiled{heaterModel};
};

TEST_F(FmuExport, ListsEachKindOfVariableAndEntersItsRow)
{
    FmuVariableTable table;
    std::ostringstream listing;
    listFmuVariables(compiled.system(), table, listing);
    // The order is integers and bools first, globals before those of the process, then doubles,
    // then clocks. The clock #time is listed although the model declares no such clock.
    EXPECT_EQ(listing.str(), "\t bool on\n"
                             "\t int[0,2] level\n"
                             "\t bool P.k\n"
                             "\t double rate\n"
                             "\t clock #time\n"
                             "\t clock x\n");
    ASSERT_EQ(table.size(), 6u);
    // Rows are looked up by name, so their order here is free. Start values are already text in
    // the form the description needs: true becomes fmi2True, 0.5 becomes 0.500000, and k starts at
    // 0 and so becomes fmi2False.
    const std::vector<FmuVariable> rows = {
        {"P.k", "Boolean", "", "fmi2False"},
        {"level", "Integer", "", "1"},
        {"on", "Boolean", "", "fmi2True"},
        {"rate", "Real", "", "0.500000"},
        {"#time", "Real", "variability=\"continuous\"", "0.000000"},
        {"x", "Real", "variability=\"continuous\"", "0.000000"},
    };
    for (const FmuVariable& row : rows) {
        // Checked first because at() throws on a missing name, which would hide which row was
        // absent.
        ASSERT_TRUE(table.count(row.name)) << row.name;
        const FmuVariable& entered = table.at(row.name);
        EXPECT_EQ(entered.type, row.type) << row.name;
        EXPECT_EQ(entered.extraAttributes, row.extraAttributes) << row.name;
        EXPECT_EQ(entered.start, row.start) << row.name;
    }

    // No clock declared: the global time only; meta variables are not offered.
    Compiled clockless{"int n = 3;\nmeta int m;\nprocess P() { state A; init A; }\nsystem P;\n"};
    FmuVariableTable small;
    std::ostringstream lines;
    listFmuVariables(clockless.system(), small, lines);
    // An int declared without a range is listed with the bounds -32768 and 32767.
    EXPECT_EQ(lines.str(), "\t int[-32768,32767] n\n\t clock #time\n");
}

TEST_F(FmuExport, TheDialogueWritesTheWholeTree)
{
    fs::create_directory(root / "Heater");
    // Input level, outputs on and x, the output label exposed and the input label refused.
    const Outcome done = run("Heater\nlevel\non x\ny\nno\n");
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.err, "");
    const std::string folder = "\"" + (root / "Heater").string() + "\"";
    // The transcript holds the prompts but not the typed answers, since the input stream is not
    // echoed; the chosen names appear only in the summary before the folder is named.
    EXPECT_EQ(done.out, "Enter name (no spaces or special characters allowed) \n"
                        "Variables available: \n"
                        "\t bool on\n\t int[0,2] level\n\t bool P.k\n\t double rate\n\t clock #time\n\t clock x\n"
                        "\n"
                        "Input in a space-separated list the input-variables\n"
                        "\n\n"
                        "Input in a space-separated list the output variables\n"
                        "\ninput : level\noutput : on x\n"
                        "\n Writing to folder " + folder + "\n"
                        "Expose label-output : Y/N\n"
                        "Expose label-input : Y/N\n"
                        "\n\n DONE\n");

    const fs::path src = root / "Heater" / "src";
    for (const char* name : {"build_fmu", "build_fmu.bat", "fmi.h", "fmi2FunctionTypes.h", "fmi2Functions.h",
                             "fmi2TypesPlatform.h", "fmu.mk", "proxy.h", "Heater.c", "defines.h", "makefile",
                             "bindings.h", "model.h"})
        EXPECT_TRUE(fs::is_regular_file(src / "sources" / name)) << name;
    EXPECT_TRUE(fs::is_regular_file(src / "model.png"));
    EXPECT_EQ(fileText(src / "documentation" / "_main.html"), "\n");
    EXPECT_EQ(fileText(root / "Heater" / "makefile"), "FMU_NAME = Heater\ninclude ../fmus.mk");
    EXPECT_EQ(fileText(src / "sources" / "makefile"), "FMU_NAME = Heater\ninclude fmu.mk");
    // The build script has to be executable by its owner, not merely present.
    EXPECT_NE(fs::status(src / "sources" / "build_fmu").permissions() & fs::perms::owner_exec, fs::perms::none);

    // Outputs first, then inputs, then the exposed output label.
    const std::string description = fileText(src / "modelDescription.xml");
    EXPECT_TRUE(contains(description, "name=\"on\" valueReference=\"0\" description=\"\" causality=\"output\" >"
                                      "<Boolean start=\"fmi2True\" />"));
    EXPECT_TRUE(contains(description, "name=\"x\" valueReference=\"1\" description=\"\" causality=\"output\" "
                                      "variability=\"continuous\"><Real start=\"0.000000\" />"));
    EXPECT_TRUE(contains(description, "name=\"level\" valueReference=\"2\" description=\"\" causality=\"input\" >"
                                      "<Integer start=\"1\" />"));
    EXPECT_TRUE(contains(description, "valueReference=\"3\""));
    EXPECT_FALSE(contains(description, "valueReference=\"4\"")) << "the input label was refused";

    // One GUID, in braces, in the description and in defines.h.
    std::smatch guid;
    // ASSERT is needed because the captured group is used further on. The match refers into
    // description, so that string must stay alive and unchanged until the last use of guid, after
    // the second export.
    ASSERT_TRUE(std::regex_search(description, guid,
                                  std::regex{"guid=\"\\{([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                             "[0-9a-f]{12})\\}\""}))
        << description;
    EXPECT_TRUE(contains(fileText(src / "sources" / "defines.h"), "{" + guid[1].str() + "}"));
    // Inputs are written first although outputs are numbered first: on is 0, x is 1, and so level
    // is 2. Each entry ends in a blank, the last one too.
    EXPECT_EQ(fileText(src / "sources" / "bindings.h"),
              byteArrayHeader("__bindings_h", "input 2:level \noutput 0:on 1:x "));
    EXPECT_EQ(fileText(src / "sources" / "model.h"), byteArrayHeader("__model_h", heaterModel));

    // A second export replaces the files, with a new GUID, and says so.
    const Outcome again = run("Heater\n\non\n\n\n");
    // Replacing an earlier export counts as success: the status is 0 although the error stream
    // holds a notice. This run chooses on alone, so x must vanish from the description, which
    // shows that the file is rewritten rather than extended.
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "Replacing the files of an earlier export in \"" + src.string() + "\"\n");
    const std::string replaced = fileText(src / "modelDescription.xml");
    EXPECT_FALSE(contains(replaced, guid[1].str()));
    EXPECT_FALSE(contains(replaced, "name=\"x\""));
    EXPECT_EQ(fileText(src / "sources" / "bindings.h"), byteArrayHeader("__bindings_h", "input \noutput 0:on "));
}

TEST_F(FmuExport, OnlyExactYesAnswersExposeALabel)
{
    fs::create_directory(root / "Heater");
    const struct
    {
        // One answer is given to both label questions. Case counts for the whole word but not for
        // the single letter, and a leading blank is not trimmed.
        std::string answer;
        bool exposed;
    } cases[] = {{"y", true}, {"Y", true}, {"yes", true}, {"Yes", false}, {"YES", false},
                 {"n", false}, {"", false}, {" y", false}};
    for (const auto& c : cases) {
        // Output a, no inputs: the output label gets reference 1, the input label the next one.
        const Outcome done = run("Heater\n\non\n" + c.answer + "\n" + c.answer + "\n");
        // Each round exports over the one before, so a failed export would leave an older
        // description to be read; the fatal check prevents that. From the second round on the
        // error stream holds the replacement notice, so it is not compared.
        ASSERT_EQ(done.status, 0) << done.err;
        const std::string description = fileText(root / "Heater" / "src" / "modelDescription.xml");
        EXPECT_EQ(contains(description, "valueReference=\"1\""), c.exposed) << "'" << c.answer << "'";
        EXPECT_EQ(contains(description, "valueReference=\"2\""), c.exposed) << "'" << c.answer << "'";
    }
}

TEST_F(FmuExport, RefusalsEndTheExportWithStatusOne)
{
    fs::create_directory(root / "Heater");
    // An empty script ends at the first question and is read as an empty name. In "level speed"
    // the first word is known, so the message names the second. P.k exists but is no array, so
    // P.k[0] is unknown.
    const struct
    {
        std::string answers;
        std::string message;
    } cases[] = {
        {"../Heater\n", "Invalid FMU name \"../Heater\": use letters, digits and \"_\", not starting with a digit\n"},
        {"", "Invalid FMU name \"\": use letters, digits and \"_\", not starting with a digit\n"},
        {"Heater\nlevel speed\non\n", "Unknown variable 'speed'\n"},
        {"Heater\n\non P.k[0]\n", "Unknown variable 'P.k[0]'\n"},
    };
    for (const auto& c : cases) {
        const Outcome refused = run(c.answers);
        EXPECT_EQ(refused.status, 1) << c.answers;
        EXPECT_EQ(refused.err, c.message);
        EXPECT_FALSE(contains(refused.out, "DONE"));
    }
    EXPECT_FALSE(fs::exists(root / "Heater" / "src")) << "nothing is written before the answers are checked";

    // A file where the folder would be is refused, with the path quoted once.
    std::ofstream{root / "Cooler"} << "in the way";
    const Outcome blocked = run("Cooler\n\non\n");
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err, "Failed to create \"" + (root / "Cooler").string() +
                               "\": something other than a directory is in the way\n");
    EXPECT_EQ(fileText(root / "Cooler"), "in the way");

    // A link where src would be is refused, not followed.
    fs::create_directory(root / "elsewhere");
    // Possible only because the refusals above left no src folder; creating the link would throw
    // if one existed.
    fs::create_directory_symlink(root / "elsewhere", root / "Heater" / "src");
    const Outcome linked = run("Heater\n\non\n");
    EXPECT_EQ(linked.status, 1);
    EXPECT_TRUE(contains(linked.err, "a symbolic link is in the way")) << linked.err;
    // An empty target folder shows that nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

TEST_F(FmuExport, AnUnreadableModelFileStopsAfterTheBindings)
{
    fs::create_directory(root / "Heater");
    // The model name "-" gets no special treatment here: it is opened like a file name, and the
    // system's reason ends up in the message.
    const Outcome failed = run("Heater\n\non\n\n\n", "-");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "Failed to open file -: No such file or directory\n");
    EXPECT_FALSE(contains(failed.out, "DONE"));
    const fs::path sources = root / "Heater" / "src" / "sources";
    // The model is embedded after the other generated files, and a failure there does not undo
    // them: the bindings and the description remain, and only model.h is absent.
    EXPECT_TRUE(fs::is_regular_file(sources / "bindings.h"));
    EXPECT_TRUE(fs::is_regular_file(root / "Heater" / "src" / "modelDescription.xml"));
    EXPECT_FALSE(fs::exists(sources / "model.h"));
}

TEST(FmuGuid, IsARandomVersionFourUuid)
{
    const std::regex form{"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"};
    const std::string first = makeFmuGuid();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    // A version 4 UUID has 122 random bits, so two equal results in a row would point to a
    // generator that repeats itself, not to chance.
    EXPECT_NE(first, makeFmuGuid());
}

}  // namespace
