/*
 * Checks the keyword table through three functions: keywordCount for its size, lookupKeyword for
 * an entry's token and syntax mask, and isKeyword for whether a word is reserved under the given
 * syntaxes. The tests share no state and need no parser.
 */
#include "model/parser/grammar.hpp"
#include "model/parser/keywords.h"

#include <gtest/gtest.h>

namespace {

using namespace QUILL;

TEST(Keywords, TableHoldsEveryReservedWordOnce)
{
    EXPECT_EQ(keywordCount(), 141u);
}

TEST(Keywords, EntriesGiveTokenAndSyntaxes)
{
    struct Case { const char* word; int32_t token; int32_t mask; };
    const Case cases[] = {
        {"system", T_SYSTEM, 7},       {"imply", T_KW_IMPLY, 7},      {"scalar", T_SCALAR, 7},
        {"const", T_CONST, 3},         {"void", T_VOID, 3},           {"probability", T_PROBABILITY, 3},
        {"select", T_SELECT, 2},       {"location", T_LOCATION, 2},   {"IO", T_IO, 2},
        {"before_update", T_BEFORE, 2}, {"query", T_QUERY, 2},        {"forall", T_FORALL, 6},
        {"log1p", T_LOG1P, 6},         {"random_weibull", T_RANDOM_WEIBULL, 6},
        {"deadlock", T_DEADLOCK, 4},   {"sat", T_SCENARIO, 4},        {"under", T_SUBJECT, 4},
        {"control_t", T_CONTROL_T, 4}, {"minPr", T_MINPR, 4},
    };
    for (const auto& c : cases) {
        auto entry = lookupKeyword(c.word);
        // A missing word ends the test here, because the next two lines read through the optional
        // and an empty one must not be dereferenced.
        ASSERT_TRUE(entry.has_value()) << c.word;
        EXPECT_EQ(entry->token, c.token) << c.word;
        EXPECT_EQ(entry->mask, c.mask) << c.word;
    }
    // Pmax keeps its property bit beside KEYWORD_DISABLED, and the isKeyword test below still
    // finds it reserved.
    EXPECT_EQ(lookupKeyword("Pmax")->mask, KEYWORD_DISABLED | SYNTAX_PROPERTY);
    EXPECT_EQ(lookupKeyword("X")->mask, SYNTAX_PROPERTY);
}

TEST(Keywords, LookupIsExactAndCaseSensitive)
{
    for (const char* word : {"pr", "PR", "True", "breaks", "break", "switch", "case", "continue", "nexttoward", "", "in"})
        EXPECT_FALSE(lookupKeyword(word).has_value()) << word;
    EXPECT_TRUE(lookupKeyword("Pr").has_value());
}

TEST(Keywords, IsKeywordWithTheXmlReadersMask)
{
    struct Case { const char* word; bool reserved; };
    const Case cases[] = {
        {"Pmax", true}, {"guard", true}, {"deadlock", true}, {"init", true}, {"X", true},
        {"select", false}, {"location", false}, {"forall", true}, {"x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isKeyword(c.word, SYNTAX_OLD | SYNTAX_PROPERTY), c.reserved) << c.word;
    // location has mask 2 in the table above, which meets SYNTAX_NEW but not SYNTAX_OLD |
    // SYNTAX_PROPERTY, hence the opposite answers.
    EXPECT_TRUE(isKeyword("location", SYNTAX_NEW));
    EXPECT_FALSE(isKeyword("Pmax", SYNTAX_NEW));
}

}  // namespace
