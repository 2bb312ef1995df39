// Loading textual models.

#include "model/parser/model_loading.h"

#include "model/document/document.h"
#include "model/parser/document_builder.h"
#include "model/parser/expression_builder.h"
#include "model/parser/parser.h"
#include "model/typechecker/type_checker.h"

#include <stdexcept>

namespace {

// Reading errors stop the type check: its messages would only repeat them.
bool checkDocument(QUILL::Document& document)
{
    // Errors the document held before the loading began block the check too.
    if (document.errors.empty())
        document.typecheck();
    // Looked at again because the type check can add errors of its own.
    return document.errors.empty();
}

}  // namespace

bool loadModelFromText(const char* text, QUILL::Document* document, bool newSyntax)
{
    QUILL::DocumentBuilder builder{*document, {}};
    // The parser's return code is dropped; the verdict comes from the document's error list.
    QUILL::runModelParserOnText(text, builder, newSyntax);
    return checkDocument(*document);
}

bool loadModelFromTextFile(std::FILE* file, QUILL::Document* document, bool newSyntax)
{
    // The scanner would read through the null stream.
    if (file == nullptr)
        throw std::invalid_argument{"loadModelFromTextFile: no stream to read"};
    QUILL::DocumentBuilder builder{*document, {}};
    QUILL::runModelParserOnFile(file, builder, newSyntax);
    return checkDocument(*document);
}

QUILL::expression_t parseSingleExpression(const char* text, QUILL::Document* document, bool newSyntax)
{
    QUILL::ExpressionBuilder builder{*document};
    // Neither reads the prelude nor restarts the position space, unlike the whole-model entries.
    QUILL::runModelParser(text, builder, newSyntax, QUILL::MODE_EXPRESSION, "");
    if (builder.expressionStack.empty())
        return {};
    // The handle is copied out of the stack, which goes away with the builder on return.
    QUILL::expression_t result = builder.expressionStack.back();
    // An error from an earlier reading is enough to skip the check; the expression is returned
    // unchecked.
    if (document->errors.empty()) {
        QUILL::TypeChecker checker{*document};
        checker.check_expression(result);
    }
    return result;
}
