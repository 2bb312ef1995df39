// Loading textual models.

#include "model/parser/model_loading.h"

#include "model/document/document.h"
#include "model/parser/document_builder.h"
#include "model/parser/parser.h"

namespace {

// Reading errors stop the type check: its messages would only repeat them.
bool checkDocument(QUILL::Document& document)
{
    if (document.errors.empty())
        document.typecheck();
    return document.errors.empty();
}

}  // namespace

bool loadModelFromText(const char* text, QUILL::Document* document, bool newSyntax)
{
    QUILL::DocumentBuilder builder{*document, {}};
    QUILL::runModelParserOnText(text, builder, newSyntax);
    return checkDocument(*document);
}

bool loadModelFromTextFile(std::FILE* file, QUILL::Document* document, bool newSyntax)
{
    QUILL::DocumentBuilder builder{*document, {}};
    QUILL::runModelParserOnFile(file, builder, newSyntax);
    return checkDocument(*document);
}
