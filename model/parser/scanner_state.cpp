/*
 * Holds the process-wide scanner state and the store for copied texts. openText starts a text by
 * resetting line and offset and moving the position counter on, consumeText advances that counter
 * and gives the builder the range covered, and markPlace uses both to point at a single byte. They
 * all work on the one shared state, so a text has to be opened before its bytes are consumed.
 */
#include "model/parser/scanner.h"

#include "model/parser/builder.h"

#include <cstring>

namespace QUILL {

namespace {

// Namespace scope rather than a function-local static: asked for once per token.
ScannerState theScanner;

}  // namespace

ScannerState& scannerState() { return theScanner; }

const char* TextStore::store(const char* text, std::size_t length)
{
    char* copy;
    // The terminating NUL counts: a text of blockSize - 1 bytes still fits a block, one of
    // blockSize bytes gets an allocation of its own.
    if (length + 1 > blockSize) {
        full.push_back(std::make_unique<char[]>(length + 1));
        copy = full.back().get();
    } else {
        if (!current || used + length + 1 > blockSize) {
            if (current)
                full.push_back(std::move(current));
            current = std::make_unique_for_overwrite<char[]>(blockSize);
            used = 0;
        }
        copy = current.get() + used;
        used += length + 1;
    }
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Ends the use of every pointer store has given out: full blocks are freed, and the current one is
// refilled from its start.
void TextStore::clear()
{
    full.clear();
    used = 0;
}

TextStore& parseTexts()
{
    static TextStore texts;
    return texts;
}

void resetPositionSpace() { scannerState().position = 0; }

void openText(ParserBuilder& builder, const std::string& path)
{
    auto& state = scannerState();
    state.line = 1;
    state.offset = 0;
    state.path = std::make_shared<std::string>(path);
    // Each document has its own position space: a text continues after the
    // document's last one, not after whatever the process read last.
    if (const auto end = builder.position_space_end())
        state.position = *end;
    state.position += 1;
    builder.add_line_record(documentPosition(state.position), 0, 1, state.path);
}

void markPlace(ParserBuilder& builder, const std::string& path, uint32_t line, uint32_t column)
{
    openText(builder, path);
    auto& state = scannerState();
    if (line > 1) {
        state.line = line;
        builder.add_line_record(documentPosition(state.position), 0, line, state.path);
    }
    // If openText left the counter at 101, column 4 moves it to 105 and the builder's range
    // becomes 105 to 106.
    state.position += column;
    state.offset += column;
    consumeText(builder, 1);
}

position_t consumeText(ParserBuilder& builder, uint64_t length)
{
    auto& state = scannerState();
    const uint32_t start = documentPosition(state.position);
    state.position += length;
    state.offset += length;
    const position_t range{start, documentPosition(state.position)};
    builder.set_token_range(range.start, range.end);
    return range;
}

}  // namespace QUILL
