#ifndef ZORVEL_MODEL_PARSER_MODEL_LOADING_H
#define ZORVEL_MODEL_PARSER_MODEL_LOADING_H

// Loading a model into a document the caller owns and has just made. Model
// errors never leave these entries: they are in the document's error list
// with their positions (the entries print nothing). Anything else (a
// construct no builder supports, a library that cannot be opened or lacks a
// symbol, the XML reader's structural errors) passes through unchanged; the
// document then keeps whatever was read before.
//
// A model may import dynamic libraries, which are opened while it is read:
// loading such a model runs native code of those libraries.

#include "model/document/library.h"  // libraryErrorText, the text of library failures

#include <cstdio>
#include <filesystem>
#include <vector>

namespace QUILL {
class Document;
class expression_t;
}

// Textual models. `newSyntax` picks the new syntax (with the built-in
// prelude read first) or the old one. The document is type-checked when the
// reading recorded no error. True when the document then holds no error;
// warnings do not count. Libraries are searched under their names as
// written, then in the current working directory.

/// A model given as a NUL-terminated text.
bool loadModelFromText(const char* text, QUILL::Document* document, bool newSyntax);

/// A model read from an open stream, which is not closed; a null stream
/// throws std::invalid_argument.
bool loadModelFromTextFile(std::FILE* file, QUILL::Document* document, bool newSyntax);

/// One expression of the model language against the document's global
/// declarations (no template's). Errors go to the document; the expression
/// is type-checked only when the document holds no error by then. The empty
/// handle when the text held no expression.
QUILL::expression_t parseSingleExpression(const char* text, QUILL::Document* document, bool newSyntax);

// XML models (model_loading_xml.cpp). `newSyntax` applies to the texts inside
// the document. Libraries are searched under their names as written, in the
// current working directory, then in `libraryPaths` in order. The document is
// type-checked when the reading recorded no error. 0 when the whole document
// was read (errors or not: look at the document's error list); -1 when no
// XML reader could be set up, and then the document is unchanged.

/// A whole XML document as a NUL-terminated text.
int loadModelFromXmlText(const char* text, QUILL::Document* document, bool newSyntax,
                         const std::vector<std::filesystem::path>& libraryPaths);

/// An XML document read from an open descriptor, neither closed nor rewound.
int loadModelFromXmlDescriptor(int fd, QUILL::Document* document, bool newSyntax,
                               const std::vector<std::filesystem::path>& libraryPaths);

/// An XML file; -1 also when it cannot be opened.
int loadModelFromXmlFile(const char* path, QUILL::Document* document, bool newSyntax,
                         const std::vector<std::filesystem::path>& libraryPaths);

#endif
