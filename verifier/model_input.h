#ifndef ZORVEL_VERIFIER_MODEL_INPUT_H
#define ZORVEL_VERIFIER_MODEL_INPUT_H

// Reading the verifier's inputs: the model (an XML file, XML on standard
// input for the name "-", or a file in the textual language) and the source
// of its queries (the named query file, the guessed one when the model
// stores none, else the model's stored queries). A file that cannot be
// opened or read, or that holds more than inputSizeLimit bytes, ends the
// process with one line and status 1; problems of the model itself are left
// in the document's lists.

#include "compiler/charts/chart_composition.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct OptionSettings;
namespace QUILL {
class Document;
class PropertyBuilder;
}  // namespace QUILL

/// The most a model or a query file may hold: far above any model, it stops
/// the reading of a device or a pipe without end.
inline constexpr std::size_t inputSizeLimit = std::size_t{256} << 20;

/// Where an XML document at the start of `text` ends: just after the end tag
/// of its root element (or its empty-element tag); the whole length when the
/// root element does not end. Comments, processing instructions, the
/// document type, CDATA sections and quoted attribute values are skipped.
std::size_t xmlDocumentEnd(std::string_view text);

/// True when the name ends in ".xml" in any case.
bool isXmlModelName(const std::string& name);

/// Loads the model named in the record into the document. For an XML file
/// the model's directory and its "lib" subdirectory go to the front of the
/// library search paths. A model on standard input ends with its root
/// element: what follows it is left in `restOfInput`, for the queries, and
/// the model's own text in `standardInputModel` when it is given.
void loadModel(QUILL::Document& document, const OptionSettings& record,
               std::vector<std::filesystem::path>& libraryPaths, std::string& restOfInput,
               std::string* standardInputModel = nullptr);

/// Reads the model of the record once more into a new document, as loadModel
/// did (a model from standard input from its kept text). A file that cannot
/// be read any more gives a document holding that error.
ModelReader modelRereader(const OptionSettings& record, const std::vector<std::filesystem::path>& libraryPaths,
                          std::string standardInputModel);

/// Where the queries come from.
struct QuerySource
{

    /// The open query file, or null for the model's stored queries. For "-"
    /// it holds the rest of standard input after the model.
    std::FILE* file{nullptr};
    /// The file was guessed from the model's name.
    bool guessed{false};
};

/// Opens the query source: the named file; else, when the model stores no
/// query, the guessed one (printing "Guessed query file: "), unless an FMU
/// export will use no query; else none. Nothing is opened when
/// ZORVEL_COMPILE_ONLY is set.
QuerySource openQuerySource(const QUILL::Document& document, const OptionSettings& record,
                            const std::string& restOfInput);

/// Closes a query file.
void closeQueryFile(std::FILE* file);

/// Parses the queries stored in the document, one after another, with their
/// locations, options and "EXPECT:" comments. `origins` receives, for each
/// property made, the index of the stored query it came from.
void parseStoredQueries(QUILL::PropertyBuilder& builder, const QUILL::Document& document,
                        std::vector<std::size_t>& origins);

/// The expectation text of a stored query's comment: what follows the first
/// "EXPECT:" up to a blank, tab, CR or LF; empty without one.
std::string expectationText(const std::string& comment);

#endif
