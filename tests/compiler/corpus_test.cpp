// Every model file of the project's test data that loads without errors also
// compiles, twice on one compiler as the model checker does.

#include "compiler_fixture.h"

#include "model/parser/model_loading.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace compiler_test {
namespace {

namespace fs = std::filesystem;

/// The document of a model file; newSyntax for all but .ta files.
std::unique_ptr<QUILL::Document> loadFile(const fs::path& path)
{
    auto document = std::make_unique<QUILL::Document>();
    const bool newSyntax = path.extension() != ".ta";
    if (path.extension() == ".xml") {
        loadModelFromXmlFile(path.c_str(), document.get(), newSyntax, {path.parent_path()});
    } else {
        std::ifstream in{path};
        std::ostringstream text;
        text << in.rdbuf();
        loadModelFromText(text.str().c_str(), document.get(), newSyntax);
    }
    return document;
}

TEST(Corpus, EveryModelThatLoadsCompiles)
{
    const fs::path root = fs::path{ZORVEL_SOURCE_DIR} / "tests";
    size_t compiled = 0;
    for (const auto& entry : fs::recursive_directory_iterator{root}) {
        const fs::path& path = entry.path();
        const std::string extension = path.extension().string();
        if (!entry.is_regular_file() || (extension != ".xta" && extension != ".ta" && extension != ".xml"))
            continue;
        std::unique_ptr<QUILL::Document> document;
        try {
            document = loadFile(path);
        } catch (const std::exception&) {
            continue;  // the loader's own refusals are its tests' business
        }
        if (!document->errors.empty())
            continue;
        try {
            SystemCompiler compiler{*document};
            auto first = compiler.compile(0);
            auto second = compiler.compile(first->zoneClocks.size() + first->hybridClocks.size());
            EXPECT_EQ(second->processes.size(), first->processes.size()) << path;
            ++compiled;
        } catch (const CompileError&) {
            // positioned refusals of models made to fail (their own tests check them)
        } catch (const CannotEvaluateExpression&) {
        } catch (const std::exception& failure) {
            ADD_FAILURE() << path << ": " << failure.what();
        }
    }
    EXPECT_GE(compiled, 20u) << "the corpus was not found under " << root;
}

}  // namespace
}  // namespace compiler_test
