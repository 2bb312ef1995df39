#ifndef ZORVEL_MODEL_PARSER_XML_READER_H
#define ZORVEL_MODEL_PARSER_XML_READER_H

#include <libxml/tree.h>

#include <string>
#include <system_error>

namespace QUILL {

class ParserBuilder;

/// Reads a model XML document (root nta or project) in one forward pass and
/// drives `builder` with the same callbacks as the textual parser; every
/// model-language text is parsed with `runModelParser` at its element's path.
/// Model errors are reported to the builder and the reading goes on. Each
/// reading starts a new position space.
///
/// The bytes pass a filter first (xml_input.h): documents that declare
/// entities, markup longer than a model file needs and encodings other than
/// ASCII-compatible ones are refused with an error at their place. libxml2's
/// own diagnostics become errors and warnings at their line and column of the
/// document; nothing is printed. A dangling reference, a label without kind,
/// a root that is not a non-empty nta or project are errors at their element.
///
/// Returns 0 after a walk (complete, or ended by errors that the builder got),
/// -1 when libxml2 cannot set up a reader (no builder operation is called
/// then). Structural failures that no error explains leave as exceptions:
/// `XMLReaderError` (the input ends or cannot be parsed before the walk is
/// done), `XMLDocError` ("Invalid nesting", "Missing LSC location"); anything
/// a builder throws other than `TypeException` passes through.

/// `text` is NUL-terminated. Blank text nodes are kept.
int readXmlModelFromMemory(const char* text, ParserBuilder& builder, bool newSyntax);

/// An open descriptor, neither closed nor rewound.
int readXmlModelFromDescriptor(int fd, ParserBuilder& builder, bool newSyntax);

/// A file path; -1 also when the file cannot be opened.
int readXmlModelFromFile(const char* path, ParserBuilder& builder, bool newSyntax);

/// The text of the first node that the XPath `path` selects in `document`
/// (its direct children's text joined, entities replaced); empty when the
/// path selects nothing or cannot be evaluated. The document is not changed.
std::string xpathText(xmlDocPtr document, const char* path);

/// Codes of `XMLReaderError`, in their own category.
enum class XmlReadFailure {
    endOfInput = 1,  ///< the input ended while the walk still expected a node
    malformed = 2,   ///< libxml2 could not parse on
};

const std::error_category& xmlReaderCategory();

}  // namespace QUILL

#endif
