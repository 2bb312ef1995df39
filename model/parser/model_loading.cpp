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

// The type checker defines Document::typecheck. Programs that leave it out
// (the tests of the readers) get this stand-in, which checks nothing, so a
// model loaded there is only as checked as its reading.
[[gnu::weak]] void QUILL::Document::typecheck() {}
