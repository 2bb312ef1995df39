// Loading XML models.

#include "model/document/document.h"
#include "model/parser/document_builder.h"
#include "model/parser/model_loading.h"
#include "model/parser/xml_reader.h"

namespace {

/// Reads with `read` into a document builder; a complete reading without
/// errors is type-checked (the checker's messages would only repeat reading errors).
template <typename Read>
int loadXml(QUILL::Document& document, const std::vector<std::filesystem::path>& libraryPaths, Read read)
{
    // The builder writes straight into the caller's document, so whatever was read before an
    // exception remains there.
    QUILL::DocumentBuilder builder{document, libraryPaths};
    const int result = read(builder);
    // A result of -1 skips the check even when the error list is empty, because no complete model
    // was read.
    if (result == 0 && document.errors.empty())
        document.typecheck();
    // Type errors do not change the result: a model that fails the check still gives 0.
    return result;
}

}  // namespace

int loadModelFromXmlText(const char* text, QUILL::Document* document, bool newSyntax,
                         const std::vector<std::filesystem::path>& libraryPaths)
{
    // Capturing by reference is enough, since loadXml calls the reader before it returns and does
    // not keep it.
    return loadXml(*document, libraryPaths, [&](QUILL::ParserBuilder& builder) {
        return QUILL::readXmlModelFromMemory(text, builder, newSyntax);
    });
}

int loadModelFromXmlDescriptor(int fd, QUILL::Document* document, bool newSyntax,
                               const std::vector<std::filesystem::path>& libraryPaths)
{
    // The descriptor is handed on as it is, so reading starts wherever the caller left it.
    return loadXml(*document, libraryPaths, [&](QUILL::ParserBuilder& builder) {
        return QUILL::readXmlModelFromDescriptor(fd, builder, newSyntax);
    });
}

int loadModelFromXmlFile(const char* path, QUILL::Document* document, bool newSyntax,
                         const std::vector<std::filesystem::path>& libraryPaths)
{
    return loadXml(*document, libraryPaths, [&](QUILL::ParserBuilder& builder) {
        return QUILL::readXmlModelFromFile(path, builder, newSyntax);
    });
}
