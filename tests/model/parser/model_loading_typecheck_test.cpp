// The loading entries type-check a document only when its reading recorded
// no error. Only the context of the checker's errors is looked at here.

#include "document_builder_fixture.h"

#include <algorithm>

namespace {

using namespace document_builder_test;

bool hasTypecheckErrors(const Document& document)
{
    return std::any_of(document.errors.begin(), document.errors.end(),
                       [](const QUILL::error_t& e) { return e.context == "(typechecking)"; });
}

TEST(ModelLoading, TheTypeCheckRunsOnlyWhenTheReadingRecordedNoError)
{
    // An initialiser that reads a variable is a type error, never a reading error.
    const std::string typeError = "int n = 2; int x = n;\nprocess P() { state s; init s; }\n";
    const struct
    {
        std::string model;
        bool checked;
    } cases[] = {
        {typeError + "system P;", true},
        {typeError + "system P, X;", false},
        {"int x int y;\n" + typeError + "system P;", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        Document document;
        EXPECT_FALSE(load(document, c.model));
        EXPECT_EQ(hasTypecheckErrors(document), c.checked);
    }
}

}  // namespace
