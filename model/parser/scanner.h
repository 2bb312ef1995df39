#ifndef ZORVEL_MODEL_PARSER_SCANNER_H
#define ZORVEL_MODEL_PARSER_SCANNER_H

#include "model/document/position.h"
#include "model/parser/grammar_support.h"
#include "model/parser/keywords.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace QUILL {

class ParserBuilder;

/// The one scanner of the process. Positions count bytes over every text read
/// into the current document; the counter is 64 bits wide and what builders
/// see of it is capped below the unknown marker, so it neither wraps nor
/// collides with "no position".
struct ScannerState
{
    int32_t syntax{SYNTAX_NEW};           ///< SYNTAX_OLD, SYNTAX_NEW or SYNTAX_PROPERTY
    ParserBuilder* builder{nullptr};      ///< receiver of all callbacks, not owned
    int32_t startToken{0};                ///< returned before the first scanned token
    uint64_t position{0};                 ///< document position of the next input byte
    uint64_t offset{0};                   ///< byte offset of the next input byte in its text
    uint32_t line{1};                     ///< current line within the current text
    std::shared_ptr<std::string> path;    ///< origin of the current text, shared by its line records
    position_t tokenRange;                ///< range of the last piece of input matched
    TokenValue tokenValue;                ///< value of the last token that has one
};

ScannerState& scannerState();

/// Largest position a builder is given; beyond it every position stays there.
inline constexpr uint32_t lastDocumentPosition = position_t::unknown - 1;

/// A scanner position as builders see it.
constexpr uint32_t documentPosition(uint64_t position)
{
    return position < lastDocumentPosition ? static_cast<uint32_t>(position) : lastDocumentPosition;
}

/// Starts a new position space: the next text read gets position 1 again.
/// Called when a new document is read, so that positions never run out over
/// the life of a process.
void resetPositionSpace();

/// Starts a text of origin `path`: line 1, offset 0, the counter moved to the
/// end of the builder's position space when it has one, one position
/// skipped, and the text's first line record handed to `builder`.
void openText(ParserBuilder& builder, const std::string& path);

/// Starts a text of origin `path` whose first line is numbered `line`, and
/// makes its byte at `column` the builder's current range: a place in text
/// that the scanner does not read (the lines of an XML document itself).
void markPlace(ParserBuilder& builder, const std::string& path, uint32_t line, uint32_t column);

/// Takes `length` bytes of the current text that are read without the
/// scanner: their range becomes the builder's current range.
position_t consumeText(ParserBuilder& builder, uint64_t length);

// Used by the parser's entry points and its token source.

/// Next token code; fills `tokenValue` where the token has a value and sets `tokenRange`.
int scanModelToken();

/// Scans a private copy of `text`; NUL bytes in it are input like any other.
void scanText(std::string_view text);

/// Scans an open stream (read in blocks; neither opened nor closed here).
void scanFile(std::FILE* file);

/// Frees the current input, if any, and leaves the scanner in normal mode.
void freeScannerInput();

}  // namespace QUILL

#endif
