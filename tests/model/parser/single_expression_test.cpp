// One expression read against a loaded model's global declarations.

#include "model/document/document.h"
#include "model/document/expression.h"
#include "model/parser/model_loading.h"

#include <gtest/gtest.h>

namespace {

// Covers the error-free document, where the result gets a type as well as a structure, and empty
// text, which gives an empty expression.
TEST(SingleExpression, IsReadAgainstTheGlobalsAndTypedWhenTheDocumentIsClean)
{
    QUILL::Document document;
    ASSERT_TRUE(loadModelFromText("int n = 2;\nprocess P() { state s; init s; }\nsystem P;\n", &document, true));

    QUILL::expression_t sum = parseSingleExpression("n + 3", &document, true);
    ASSERT_FALSE(sum.empty());
    EXPECT_EQ(sum.get_kind(), QUILL::PLUS);
    EXPECT_EQ(sum.str(), "n + 3");
    EXPECT_TRUE(sum.get_type().is_integral());
    EXPECT_TRUE(document.errors.empty());

    EXPECT_TRUE(parseSingleExpression("", &document, true).empty());
}

TEST(SingleExpression, StaysUntypedWhenTheDocumentAlreadyHoldsAnError)
{
    QUILL::Document document;
    // The missing semicolon leaves errors in the document, yet n was declared before it, so the
    // expression below can still be built.
    EXPECT_FALSE(loadModelFromText("int n = 2;\nint x int y;\nsystem P;\n", &document, true));
    ASSERT_FALSE(document.errors.empty());
    // Counted beforehand to show that reading the expression adds no error of its own to those of
    // the model.
    const auto errors = document.errors.size();

    QUILL::expression_t sum = parseSingleExpression("n + 3", &document, true);
    ASSERT_FALSE(sum.empty());
    EXPECT_TRUE(sum.get_type().unknown());
    EXPECT_EQ(document.errors.size(), errors);
}

TEST(SingleExpression, UnknownNamesAreDocumentErrors)
{
    QUILL::Document document;
    ASSERT_TRUE(loadModelFromText("int n;\nprocess P() { state s; init s; }\nsystem P;\n", &document, true));
    // m is not declared. The result is ignored, because the failure is expected among the
    // document's errors.
    parseSingleExpression("m + 1", &document, true);
    EXPECT_FALSE(document.errors.empty());
}

}  // namespace
