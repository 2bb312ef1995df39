#ifndef ZORVEL_VERIFIER_DIAGNOSTICS_H
#define ZORVEL_VERIFIER_DIAGNOSTICS_H

// The verifier's report of what the model library recorded in the document:
// one positioned line per error or warning on standard error ("model:path:
// line: [error] message", or "queries:path:line:column: [error] message" for
// the query file), and, when standard error is a terminal, an excerpt of the
// text under it: the error's context, else the start of the XML element's
// text, else the error's line of a textual model or query file with marks
// under the error. Errors end the process with status 1 once all
// of them are printed; warnings are printed once and then dropped from the
// document. Message keys ("$Some_key") are rendered as words first.
//
// The excerpt of an XML model is taken from the model file itself, read into
// a tree on the first excerpt that needs one and kept until `releaseSource`.
// A model read from standard input ("-") has no file to read back, so its
// diagnostics carry no excerpt of that kind.

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace QUILL {
class Document;
struct error_t;
}  // namespace QUILL
struct _xmlDoc;

/// The text with every "$" removed and the key after it (up to the next
/// blank, tab, CR, LF or ":") turned into words: those `words` gives for it
/// when it gives any, else the key with its underscores as blanks.
std::string renderKeys(std::string_view text, const char* (*words)(std::string_view) = nullptr);

/// renderKeys (with words of their own for a few keys, such as the refusal
/// of a strategy that reads clocks by a symbolic query), and a final "."
/// added unless the text ends in ".", "!" or "?". An empty text stays empty.
std::string renderMessage(std::string_view message);

/// Writes leading, name, separator and the system's error text and a newline
/// on standard error and ends the process with status 1. The name is written
/// as it is.
[[noreturn]] void fatalFileError(const char* leading, const std::string& name, const char* separator,
                                 const std::string& systemText);
/// The same with the name written as a quoted path (in double quotes, with a
/// backslash before a double quote or backslash inside).
[[noreturn]] void fatalFileError(const char* leading, const std::filesystem::path& name, const char* separator,
                                 const std::string& systemText);

/// Flushes standard output. When a write or the flush failed (a full
/// device, a closed pipe), says so on standard error ("Failed to write to
/// standard output", with the system's reason when this flush failed) and
/// answers false.
bool standardOutputWritten();

/// The characters of an element's text that an excerpt shows for an error
/// starting at `index` within that text: at most 30 characters from there and
/// "...", or the whole text when the error's range is empty or does not lie
/// in the text.
std::string excerptOf(const std::string& text, std::size_t index, bool rangeInText);

/// A line of a text file and, under it, "^" marks under the `length`
/// characters from `column` (at least one, within the line).
std::string sourceLineExcerpt(const std::string& line, std::size_t column, std::size_t length);

class Diagnostics
{
public:
    /// `modelFile` heads every line; `terminal` says whether excerpts are
    /// written; lines go to `out`.
    Diagnostics(std::string modelFile, bool terminal, std::ostream& out);
    Diagnostics(const Diagnostics&) = delete;
    Diagnostics& operator=(const Diagnostics&) = delete;
    ~Diagnostics();

    /// Prints every error of the document, or else (when `showWarnings`) every
    /// warning, which are then removed. True when errors were printed: the
    /// caller must end the run.
    bool report(QUILL::Document& document, bool showWarnings);

    /// `report`, ending the process with status 1 when there were errors.
    void printDiagnostics(QUILL::Document& document, bool showWarnings);

    /// The header line and, on a terminal, the excerpt of one diagnostic;
    /// `kind` is "error" or "warning".
    void printPositionedMessage(const QUILL::error_t& error, const char* kind);

    /// Diagnostics placed from `firstPosition` on lie in the query file
    /// `name`, parsed after the model: they are headed by its name, and by
    /// the column after the line.
    void setQueryFile(std::string name, uint32_t firstPosition);

    /// The header lines `report` would print now for the document's errors.
    std::string errorHeaders(const QUILL::Document& document) const;

    /// Frees the model text read for excerpts.
    void releaseSource();

private:
    /// The model file as an XML tree, read on first use; null when it cannot be read.
    _xmlDoc* source();
    /// The error's line of a textual model or of the query file, with marks
    /// under the error; nothing for standard input or a line not found.
    void printSourceLine(const QUILL::error_t& error);
    bool inQueryFile(const QUILL::error_t& error) const;
    void writeHeader(std::ostream& to, const QUILL::error_t& error, const char* kind) const;

    std::string modelFile;
    std::string queryFile;
    uint32_t queryFileStart{0};
    bool terminal;
    std::ostream& out;
    _xmlDoc* sourceTree{nullptr};  ///< owned
    bool isXml;  ///< the model is an XML file, whose texts are placed by paths
    /// The lines of the textual model and of the query file, read on first use.
    std::vector<std::string> modelLines;
    std::vector<std::string> queryLines;
};

#endif
