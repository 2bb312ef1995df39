#ifndef ZORVEL_MODEL_PARSER_PARSER_H
#define ZORVEL_MODEL_PARSER_PARSER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace QUILL {

class ParserBuilder;

/// Which grammar rule a text must match.
enum SyntaxMode : int32_t {
    MODE_MODEL = 0,               ///< a whole model
    MODE_DECLARATION = 1,         ///< global declarations
    MODE_LOCAL_DECLARATION = 2,   ///< declarations local to a template
    MODE_INSTANTIATION = 3,       ///< instantiations
    MODE_SYSTEM = 4,              ///< declarations, the system line, progress, gantt, queries
    MODE_PARAMETERS = 5,          ///< a template's parameter list
    MODE_INVARIANT = 6,           ///< a location invariant
    MODE_EXPONENTIAL_RATE = 7,    ///< a location's exponential rate
    MODE_SELECT = 8,              ///< an edge's select list
    MODE_GUARD = 9,               ///< an edge guard
    MODE_SYNC = 10,               ///< an edge synchronisation
    MODE_ASSIGN = 11,             ///< an edge update
    MODE_EXPRESSION = 12,         ///< one expression
    MODE_EXPRESSION_LIST = 13,    ///< a comma-separated expression list
    MODE_PROPERTY = 14,           ///< a list of queries (scanned with a model syntax here)
    MODE_PROCESS = 15,            ///< one template declaration
    MODE_PROBABILITY = 16,        ///< a branch probability weight
    MODE_INSTANCE_LINE = 17,      ///< an instance line of a live sequence chart
    MODE_MESSAGE = 18,            ///< a chart message
    MODE_UPDATE = 19,             ///< a chart update
    MODE_CONDITION = 20,          ///< a chart condition
};

/// Parses `text` (NUL-terminated; the scanner copies it) in the given syntax
/// and mode into `builder`; `path` names where the text comes from. Returns 0
/// when the parser accepted the text (possibly after reporting and
/// recovering from errors), -1 when it gave up. Errors go to the builder;
/// exceptions other than `TypeException` from the builder pass through.
int32_t runModelParser(const char* text, ParserBuilder& builder, bool newSyntax, SyntaxMode mode,
                       const std::string& path);

/// A whole textual model; in the new syntax the prelude is parsed first. The
/// model starts a new position space.
int32_t runModelParserOnText(const char* text, ParserBuilder& builder, bool newSyntax);

/// The same for a model read from an open stream (not closed here).
int32_t runModelParserOnFile(std::FILE* file, ParserBuilder& builder, bool newSyntax);

/// A query file from an open stream, in the query language.
int32_t runPropertyParserOnFile(std::FILE* file, ParserBuilder& builder);

/// A query text in the query language, all of its bytes: a NUL in it is an
/// unknown symbol at its position, not the end of the text.
int32_t runPropertyParserOnText(std::string_view text, ParserBuilder& builder, const std::string& path);

/// The same for a NUL-terminated text (null reads as the empty text).
int32_t runPropertyParserOnText(const char* text, ParserBuilder& builder, const std::string& path);

/// The declarations every new-syntax model starts with (1883 bytes).
const char* getModelPrelude();

/// The message key of one of the parser's English message forms; any other
/// text is returned unchanged.
const char* translateParserMessage(const char* message);

/// Runs the grammar over the token stream of `nextParserToken`: 0 when the
/// input was read to its end, 1 when a syntax error ended the parse, 2 when
/// the stacks were exhausted.
int grammarParse();

/// The start token first (once), then the scanner's tokens.
int nextParserToken();

/// A token code's name as syntax-error messages print it ("T_ID", "';'",
/// "end of file", "invalid token" for a code outside the vocabulary).
std::string tokenName(int token);

}  // namespace QUILL

#endif
