#ifndef ZORVEL_MODEL_PARSER_GRAMMAR_SUPPORT_H
#define ZORVEL_MODEL_PARSER_GRAMMAR_SUPPORT_H

// Types shared by the scanner and the grammar; not for use outside them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace QUILL {

/// Longest text a token or name value carries.
inline constexpr std::size_t maxTokenText = 4000;

/// Deepest expression tree the grammar lets a builder make; deeper ones are
/// refused like an exhausted parser stack, since every later walk over the
/// tree (printing, checking, compiling, freeing) recurses once per level.
inline constexpr int32_t maxExpressionDepth = 5000;

/// Semantic value of a token or grammar symbol. The text is a copy kept by
/// `parseTexts` until the next parse starts, so copying a value on a shift or
/// a reduction copies a pointer, not the text.
struct TokenValue
{
    const char* text{""};
    double floating{0.0};
    int32_t number{0};
    bool flag{false};
};

/// Text range of a grammar symbol, plus the depth of the expression tree the
/// symbol has built (0 for tokens and for symbols that build no expression).
struct GrammarRange
{
    uint32_t start;
    uint32_t end;
    int32_t depth;
};

/// Storage for the texts of one parse: words and literals are copied here
/// once and referred to by pointer from then on.
class TextStore
{
public:
    /// A NUL-terminated copy of `length` bytes of `text`, valid until `clear`.
    const char* store(const char* text, std::size_t length);

    /// Forgets every text (keeps one block for the next parse).
    void clear();

private:
    static constexpr std::size_t blockSize = 64 * 1024;

    std::vector<std::unique_ptr<char[]>> full;  // filled blocks and texts too long for a block
    std::unique_ptr<char[]> current;            // block being filled, kept across parses
    std::size_t used{0};
};

/// The texts of the parse that is running (or ran last).
TextStore& parseTexts();

}  // namespace QUILL

#endif
