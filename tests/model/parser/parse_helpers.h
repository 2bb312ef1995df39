/*
 * Runs a piece of text through a parser entry with a fresh RecordingBuilder and turns what
 * happened into a result and one string of callbacks. The golden functions do this for each row of
 * a table and compare both parts, so a test is mostly data. Since each row gets its own builder,
 * recorded calls do not carry over from one row to the next.
 */
#ifndef ZORVEL_TESTS_MODEL_PARSER_PARSE_HELPERS_H
#define ZORVEL_TESTS_MODEL_PARSER_PARSE_HELPERS_H

#include "model/parser/parser.h"
#include "recording_builder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zorvel_test {

/// What a parse told its builder: the result and the callbacks, joined by "; ".
struct Outcome
{
    int32_t result;
    std::string calls;
};

inline std::string join(const std::vector<std::string>& calls)
{
    // An empty list gives an empty string, with no separator.
    std::string text;
    for (const auto& call : calls)
        text += (text.empty() ? "" : "; ") + call;
    return text;
}

inline Outcome parseModel(QUILL::SyntaxMode mode, const std::string& text, bool newSyntax = true,
                          std::set<std::string, std::less<>> typeNames = {"T"})
{
    RecordingBuilder builder{std::move(typeNames)};
    const int32_t result = QUILL::runModelParser(text.c_str(), builder, newSyntax, mode, "");
    return {result, join(builder.calls())};
}

inline Outcome parseQueries(const std::string& text)
{
    RecordingBuilder builder{{"T"}};
    const int32_t result = QUILL::runPropertyParserOnText(text.c_str(), builder, "");
    return {result, join(builder.calls())};
}

/// One row of a golden table: a text, the result and the expected callbacks.
struct Golden
{
    const char* text;
    int32_t result;
    const char* calls;
};

inline void expectGolden(QUILL::SyntaxMode mode, bool newSyntax, const std::vector<Golden>& table)
{
    for (const auto& row : table) {
        const auto outcome = parseModel(mode, row.text, newSyntax);
        // The calls are compared first and neither check stops the loop, so one run shows every
        // differing row along with its text.
        EXPECT_EQ(outcome.calls, row.calls) << "text: " << row.text;
        EXPECT_EQ(outcome.result, row.result) << "text: " << row.text;
    }
}

inline void expectGoldenQueries(const std::vector<Golden>& table)
{
    for (const auto& row : table) {
        const auto outcome = parseQueries(row.text);
        EXPECT_EQ(outcome.calls, row.calls) << "query: " << row.text;
        EXPECT_EQ(outcome.result, row.result) << "query: " << row.text;
    }
}

}  // namespace zorvel_test

#endif
