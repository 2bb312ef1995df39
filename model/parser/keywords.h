#ifndef ZORVEL_MODEL_PARSER_KEYWORDS_H
#define ZORVEL_MODEL_PARSER_KEYWORDS_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace QUILL {

/// Syntax bits: what a text is parsed as (the scanner's `syntax`) and where a
/// word is reserved (a keyword's `mask`).
enum : int32_t {
    SYNTAX_OLD = 1,
    SYNTAX_NEW = 2,
    SYNTAX_PROPERTY = 4,
    KEYWORD_DISABLED = 32,
};

/// A reserved word: the parser token it stands for and the syntaxes that reserve it.
struct KeywordEntry
{
    int32_t token;
    int32_t mask;
};

/// The entry of a word, compared byte for byte, or nothing. The scanner treats
/// the word as a keyword only when the entry is not disabled and its mask
/// shares a bit with the syntax being parsed.
std::optional<KeywordEntry> lookupKeyword(std::string_view word);

/// Whether the word has an entry whose mask shares a bit with `mask`
/// (disabled entries count).
bool isKeyword(std::string_view word, int32_t mask);

/// Number of entries of the table (141).
std::size_t keywordCount();

}  // namespace QUILL

#endif
