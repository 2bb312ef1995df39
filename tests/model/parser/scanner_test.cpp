/*
 * Checks the scanner alone, without the grammar, by comparing its output for short texts with
 * written-out token lists. Most tests go through expectTokens, which calls scan for each case;
 * scan drives the scanner to the end of the text and merges what the recording builder received
 * into the returned list. The tests on positions instead read the builder's recorded calls or the
 * scanner state directly. That state is global and outlives each scan: the last token value and
 * the running position carry over from one text to the next, so those tests compute their expected
 * positions from it.
 */
#include "model/parser/parser.h"
#include "model/parser/grammar.hpp"
#include "model/parser/scanner.h"
#include "recording_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using QUILL::SYNTAX_NEW;
using QUILL::SYNTAX_OLD;
using QUILL::SYNTAX_PROPERTY;
using zorvel_test::RecordingBuilder;

// Scans a whole text like an entry point would, without the parser: one entry
// per token ("T_ID:x", "';'"), with the scanner's own reports in between
// ("error:$Overflow", "expect:TRUE").
std::vector<std::string> scan(RecordingBuilder& builder, const std::string& text, int32_t syntax)
{
    // A reference to the global state, so token values and positions set during this scan can
    // still be read by the caller after the return.
    auto& state = QUILL::scannerState();
    QUILL::parseTexts().clear();
    QUILL::scanText(text.c_str());
    state.syntax = syntax;
    state.builder = &builder;
    QUILL::openText(builder, "");
    std::vector<std::string> tokens;
    // The bound makes a scanner that stops advancing fail a comparison instead of hanging the test
    // run; the texts here yield far fewer than 1000 tokens.
    for (int i = 0; i < 1000; ++i) {
        // Everything the builder receives from here on belongs to the coming scanner call. Those
        // reports are added before the call's own token, which is why an overflow reads
        // "error:$Overflow" and then "T_ERROR".
        const std::size_t before = builder.lines.size();
        const int token = QUILL::scanModelToken();
        for (std::size_t j = before; j < builder.lines.size(); ++j) {
            const auto& line = builder.lines[j];
            // The prefix and its opening quote take 7 characters, the closing quote and
            // parenthesis 2 more. For $Overflow the recorded line has 18 characters, so 18 - 9 = 9
            // are kept. The expectation prefix is 20 characters long, hence 21 and 23 below.
            if (line.rfind("error(", 0) == 0)
                tokens.push_back("error:" + line.substr(7, line.size() - 9));
            else if (line.rfind("expectation_comment(", 0) == 0)
                tokens.push_back("expect:" + line.substr(21, line.size() - 23));
        }
        if (token == 0)
            break;
        std::string entry = QUILL::tokenName(token);
        const auto& value = state.tokenValue;
        // Only tokens that carry a value get a suffix. std::to_string prints a double with six
        // decimals, so 1.5e-3 appears as "0.001500"; exact values have to be compared through the
        // state.
        switch (token) {
        case T_ID:
        case T_TYPENAME:
        case T_CHARARR: entry += std::string{":"} + value.text; break;
        case T_NAT: entry += ":" + std::to_string(value.number); break;
        case T_FLOATING: entry += ":" + std::to_string(value.floating); break;
        default: break;
        }
        tokens.push_back(entry);
    }
    // The builder belongs to the caller and may be destroyed soon after the return, so the global
    // state must not keep pointing at it.
    state.builder = nullptr;
    QUILL::freeScannerInput();
    return tokens;
}

// For tests that need only the tokens. The builder is made with the name T, which is what turns "T
// x" into T_TYPENAME:T and T_ID:x; it is gone on return, so its recorded calls can't be examined
// this way.
std::vector<std::string> scan(const std::string& text, int32_t syntax = SYNTAX_NEW)
{
    RecordingBuilder builder{{"T"}};
    return scan(builder, text, syntax);
}

using Tokens = std::vector<std::string>;

// One row of a table: the text, the syntax it is scanned under, and the complete list expected
// from scan, reports included.
struct TokenCase
{
    const char* text;
    int32_t syntax;
    Tokens tokens;
};

void expectTokens(const std::vector<TokenCase>& cases)
{
    // EXPECT rather than ASSERT, so one wrong row doesn't hide the rows after it; the text is
    // printed because all rows fail at the same place.
    for (const auto& c : cases)
        EXPECT_EQ(scan(c.text, c.syntax), c.tokens) << "text: " << c.text;
}

// Blanks decide whether characters join. "A<>" is the single token T_AF, while "A <>" gives 'A'
// and T_DIAMOND; "[]" is T_BOX, while "[ ]" gives two brackets. A longer token that doesn't
// complete falls back to the shorter one: "a-u->b" holds T_UNCONTROL_ARROW, but "a-ux" is a minus
// followed by the name ux.
TEST(Scanner, CompoundTokensAndCapitalLetters)
{
    expectTokens({
        {"A<>x", SYNTAX_NEW, {"T_AF", "T_ID:x"}},
        {"A <> x", SYNTAX_NEW, {"'A'", "T_DIAMOND", "T_ID:x"}},
        {"A[]p E[]p E<>p", SYNTAX_PROPERTY, {"T_AG", "T_ID:p", "T_EG", "T_ID:p", "T_EF", "T_ID:p"}},
        {"A [] p", SYNTAX_PROPERTY, {"'A'", "T_BOX", "T_ID:p"}},
        {"A[]+ E<>*", SYNTAX_PROPERTY, {"T_AG_PLUS", "T_EF_MULT"}},
        {"AB A E R U W X", SYNTAX_NEW, {"T_ID:AB", "'A'", "'E'", "'R'", "'U'", "'W'", "'X'"}},
        {"X", SYNTAX_PROPERTY, {"'X'"}},
        {"M", SYNTAX_NEW, {"T_ID:M"}},
        {"location locations", SYNTAX_OLD, {"T_LOCATION", "T_ID:locations"}},
        {"x-->y", SYNTAX_NEW, {"T_ID:x", "T_LEADS_TO", "T_ID:y"}},
        {"a-u->b", SYNTAX_NEW, {"T_ID:a", "T_UNCONTROL_ARROW", "T_ID:b"}},
        {"a-ux", SYNTAX_NEW, {"T_ID:a", "T_MINUS", "T_ID:ux"}},
        {"a->b--c", SYNTAX_NEW, {"T_ID:a", "T_ARROW", "T_ID:b", "T_DECREMENT", "T_ID:c"}},
        {"= := += -= *= /= %= |= &= ^= <<= >>=", SYNTAX_NEW,
         {"T_ASSIGNMENT", "T_ASSIGNMENT", "T_ASSPLUS", "T_ASSMINUS", "T_ASSMULT", "T_ASSDIV", "T_ASSMOD", "T_ASSOR",
          "T_ASSAND", "T_ASSXOR", "T_ASSLSHIFT", "T_ASSRSHIFT"}},
        {"! ++ ** * << >> && || <? >? <= == != >= [[ [] <> # @ /\\ \\/", SYNTAX_NEW,
         {"T_EXCLAM", "T_INCREMENT", "T_POWOP", "T_MULT", "T_LSHIFT", "T_RSHIFT", "T_BOOL_AND", "T_BOOL_OR",
          "T_MIN", "T_MAX", "T_LEQ", "T_EQ", "T_NEQ", "T_GEQ", "T_LBRBR", "T_BOX", "T_DIAMOND", "T_HASH",
          "T_FREEZE", "T_MITL_AND", "T_MITL_OR"}},
        {".,;:{}[ ]()?'&", SYNTAX_NEW,
         {"'.'", "','", "';'", "':'", "'{'", "'}'", "'['", "']'", "'('", "')'", "'?'", "'\\''", "'&'"}},
    });
}

// "=<" and "=>" are comparisons in the old syntax. Elsewhere the pair is consumed as a whole with
// one report and one T_ERROR, not split into an assignment and a comparison, and scanning goes on
// with b.
TEST(Scanner, OldSyntaxComparisons)
{
    expectTokens({
        {"a=<b", SYNTAX_OLD, {"T_ID:a", "T_LEQ", "T_ID:b"}},
        {"a=>b", SYNTAX_OLD, {"T_ID:a", "T_GEQ", "T_ID:b"}},
        {"a=>b", SYNTAX_NEW, {"T_ID:a", "error:$Unknown_symbol", "T_ERROR", "T_ID:b"}},
        {"a=<b", SYNTAX_PROPERTY, {"T_ID:a", "error:$Unknown_symbol", "T_ERROR", "T_ID:b"}},
    });
}

// 2147483648 doesn't fit a signed 32-bit number but its negation does, so it has a token of its
// own; one more is an overflow. Leading zeros don't count towards the size. A fraction needs
// digits on both sides of the point and an exponent needs digits after it; otherwise the text
// splits, as "1.e5" does into 1, '.' and e5.
TEST(Scanner, Numbers)
{
    expectTokens({
        {"2147483647", SYNTAX_NEW, {"T_NAT:2147483647"}},
        {"2147483648", SYNTAX_NEW, {"T_POS_NEG_MAX"}},
        {"002147483648", SYNTAX_NEW, {"T_POS_NEG_MAX"}},
        {"2147483649", SYNTAX_NEW, {"error:$Overflow", "T_ERROR"}},
        {"99999999999999999999", SYNTAX_NEW, {"error:$Overflow", "T_ERROR"}},
        {"0000 007", SYNTAX_NEW, {"T_NAT:0", "T_NAT:7"}},
        {"0x10", SYNTAX_NEW, {"T_NAT:0", "T_ID:x10"}},
        {"1.5e-3", SYNTAX_NEW, {"T_FLOATING:0.001500"}},
        {"1e5 2.5 3E+2", SYNTAX_NEW, {"T_FLOATING:100000.000000", "T_FLOATING:2.500000", "T_FLOATING:300.000000"}},
        {"1.e5", SYNTAX_NEW, {"T_NAT:1", "'.'", "T_ID:e5"}},
        {"1.", SYNTAX_NEW, {"T_NAT:1", "'.'"}},
        {".5", SYNTAX_NEW, {"'.'", "T_NAT:5"}},
        {"1e", SYNTAX_NEW, {"T_NAT:1", "T_ID:e"}},
    });
}

TEST(Scanner, FloatingLiteralsConvertExactly)
{
    // scan leaves the last token's value in the state, which allows comparing the doubles bit for
    // bit in value instead of through six printed decimals. A literal too large for a double
    // becomes HUGE_VAL.
    auto& value = QUILL::scannerState().tokenValue;
    scan("1.79769313486231570814527423731704356798070567525845e+308");
    EXPECT_EQ(value.floating, 1.79769313486231570814527423731704356798070567525845e+308);
    scan("0.1");
    EXPECT_EQ(value.floating, 0.1);
    scan("1e999");
    EXPECT_EQ(value.floating, HUGE_VAL);
}

// Which words are keywords depends on the syntax: select is one in the new syntax but a plain name
// in the old and property ones, and Pr is one only among properties. Matching respects case, so pr
// and PR stay names. '$' and '#' may occur inside a word, but a leading '$' is reported and the
// rest is scanned as a new word.
TEST(Scanner, WordsKeywordsAndTypeNames)
{
    expectTokens({
        {"a$b#c _x1", SYNTAX_NEW, {"T_ID:a$b#c", "T_ID:_x1"}},
        {"$a", SYNTAX_NEW, {"error:$Unknown_symbol", "T_ERROR", "T_ID:a"}},
        {"T x", SYNTAX_NEW, {"T_TYPENAME:T", "T_ID:x"}},
        {"const", SYNTAX_NEW, {"T_CONST"}},
        {"const", SYNTAX_OLD, {"T_OLDCONST"}},
        {"select for typedef xor", SYNTAX_NEW, {"T_SELECT", "T_FOR", "T_TYPEDEF", "T_KW_XOR"}},
        {"select for typedef xor", SYNTAX_OLD, {"T_ID:select", "T_ID:for", "T_ID:typedef", "T_ID:xor"}},
        {"select for typedef xor", SYNTAX_PROPERTY, {"T_ID:select", "T_ID:for", "T_ID:typedef", "T_ID:xor"}},
        {"deadlock", SYNTAX_NEW, {"T_ID:deadlock"}},
        {"deadlock", SYNTAX_PROPERTY, {"T_DEADLOCK"}},
        {"Pr pr PR", SYNTAX_PROPERTY, {"T_PROBA", "T_ID:pr", "T_ID:PR"}},
        {"Pr", SYNTAX_NEW, {"T_ID:Pr"}},
        {"control strategy", SYNTAX_OLD, {"T_ID:control", "T_ID:strategy"}},
        {"control strategy", SYNTAX_NEW, {"T_ID:control", "T_ID:strategy"}},
        {"control strategy", SYNTAX_PROPERTY, {"T_CONTROL", "T_STRATEGY"}},
        {"int scalar", SYNTAX_PROPERTY, {"T_INT", "T_SCALAR"}},
        {"bool double", SYNTAX_PROPERTY, {"T_ID:bool", "T_ID:double"}},
        {"Pmax", SYNTAX_PROPERTY, {"T_ID:Pmax"}},
        {"break switch case continue nexttoward", SYNTAX_NEW,
         {"T_ID:break", "T_ID:switch", "T_ID:case", "T_ID:continue", "T_ID:nexttoward"}},
        {"pow random_tri forall", SYNTAX_NEW, {"T_POW", "T_RANDOM_TRI", "T_FORALL"}},
        {"pow forall", SYNTAX_OLD, {"T_ID:pow", "T_ID:forall"}},
    });
}

// A closed string may span lines and keeps its quotes. An unclosed quote, like a stray backslash,
// yields "invalid token" by itself, and the text after it is scanned normally. Unknown characters
// are counted per byte, so one two-byte UTF-8 letter gives two reports. A carriage return without
// a line feed is unknown too.
TEST(Scanner, StringsAndStrayCharacters)
{
    expectTokens({
        {"\"a b\nc\" x", SYNTAX_NEW, {"T_CHARARR:\"a b\nc\"", "T_ID:x"}},
        {"\"abc", SYNTAX_NEW, {"invalid token", "T_ID:abc"}},
        {"\\ x", SYNTAX_NEW, {"invalid token", "T_ID:x"}},
        {"`~", SYNTAX_NEW, {"error:$Unknown_symbol", "T_ERROR", "error:$Unknown_symbol", "T_ERROR"}},
        {"\xc3\xa9", SYNTAX_NEW, {"error:$Unknown_symbol", "T_ERROR", "error:$Unknown_symbol", "T_ERROR"}},
        {"a\rb", SYNTAX_NEW, {"T_ID:a", "error:$Unknown_symbol", "T_ERROR", "T_ID:b"}},
    });
}

TEST(Scanner, LongWordsAndStringsAreCutWithAMessage)
{
    // One character above the limit: the word is reported, cut to 4000 and the surplus dropped, so
    // no second word "w" follows.
    const std::string word(4001, 'w');
    EXPECT_EQ(scan(word), (Tokens{"error:$Identifier_is_too_long._Limit_length_is_4000.", "T_ID:" + word.substr(0, 4000)}));
    EXPECT_EQ(scan(word.substr(0, 4000)), (Tokens{"T_ID:" + word.substr(0, 4000)}));

    // Both quotes count towards the limit: 3998 + 2 = 4000 still passes.
    const std::string literal = '"' + std::string(3998, 's') + '"';
    EXPECT_EQ(scan(literal), (Tokens{"T_CHARARR:" + literal}));
    // With 4002 characters the first 4000 are kept, that is the opening quote and 3999 letters, so
    // the cut literal has no closing quote.
    const std::string longer = '"' + std::string(4000, 's') + '"';
    EXPECT_EQ(scan(longer),
              (Tokens{"error:$String_literal_is_too_long._Limit_length_is_4000.", "T_CHARARR:" + longer.substr(0, 4000)}));
}

// Line breaks are tokens in the property syntax, where they separate properties, and a run of them
// counts once, with or without carriage returns. A backslash at the end of a line, even with
// blanks behind it, joins it to the next. A break inside a block comment yields no token.
TEST(Scanner, CommentsAndLineBreaks)
{
    expectTokens({
        {"a // b\nc", SYNTAX_NEW, {"T_ID:a", "T_ID:c"}},
        {"a /* b\n */ c", SYNTAX_PROPERTY, {"T_ID:a", "T_ID:c"}},
        {"E<> p\nA[] q", SYNTAX_PROPERTY, {"T_EF", "T_ID:p", "'\\n'", "T_AG", "T_ID:q"}},
        {"p\n\n\nq", SYNTAX_PROPERTY, {"T_ID:p", "'\\n'", "T_ID:q"}},
        {"p\r\n\r\nq", SYNTAX_PROPERTY, {"T_ID:p", "'\\n'", "T_ID:q"}},
        {"p\n\nq", SYNTAX_NEW, {"T_ID:p", "T_ID:q"}},
        {"p \\ \t\nq", SYNTAX_PROPERTY, {"T_ID:p", "T_ID:q"}},
        {"/* unclosed", SYNTAX_NEW, {"error:$Comment_not_closed"}},
    });
}

// The value starts right after the colon and ends at the first blank, so "EXPECT: TRUE" gives an
// empty value. A star or slash alone doesn't end it. Line comments are not searched for
// expectations.
TEST(Scanner, ExpectationComments)
{
    expectTokens({
        {"/* EXPECT:TRUE */", SYNTAX_PROPERTY, {"expect:TRUE"}},
        {"/* EXPECT: TRUE */", SYNTAX_PROPERTY, {"expect:"}},
        {"/* EXPECT:a*b/c */", SYNTAX_PROPERTY, {"expect:a*b/c"}},
        {"/* EXPECT:a** */", SYNTAX_PROPERTY, {"expect:a**"}},
        // The value ends before the "*/" that closes its comment.
        {"/* EXPECT:true*/ p", SYNTAX_PROPERTY, {"expect:true", "T_ID:p"}},
        {"/*EXPECT:*/ p", SYNTAX_PROPERTY, {"expect:", "T_ID:p"}},
        {"// EXPECT:x\np", SYNTAX_PROPERTY, {"'\\n'", "T_ID:p"}},
    });
}

TEST(Scanner, LineRecordsAndRanges)
{
    RecordingBuilder builder;
    // The position continues from whatever was scanned before, and a new text begins one past it.
    // Expected positions are therefore offsets from this start, and it must be read before the
    // scan.
    const uint64_t start = QUILL::scannerState().position + 1;
    scan(builder, "a\r\n\r\nb \\\nc\n", SYNTAX_NEW);
    const auto p = [&](uint64_t offset) { return std::to_string(start + offset); };
    std::vector<std::string> records;
    for (const auto& line : builder.lines)
        if (line.rfind("add_line_record", 0) == 0)
            records.push_back(line);
    EXPECT_EQ(records, (std::vector<std::string>{
                           "add_line_record(" + p(0) + ", 0, 1, \"\")",
                           "add_line_record(" + p(5) + ", 5, 3, \"\")",
                           "add_line_record(" + p(9) + ", 9, 4, \"\")",
                           "add_line_record(" + p(11) + ", 11, 5, \"\")",
                       }));
    // Every piece, skipped or not, becomes the current range.
    EXPECT_EQ(builder.lines[1], "set_token_range(" + p(0) + ", " + p(1) + ")");
    // One range covers both breaks, and its end is exclusive.
    EXPECT_EQ(builder.lines[2], "set_token_range(" + p(1) + ", " + p(5) + ")");
}

TEST(Scanner, UnclosedCommentIsReportedAtTheLastPiece)
{
    RecordingBuilder builder;
    const uint64_t start = QUILL::scannerState().position + 1;
    scan(builder, "x /* ab", SYNTAX_NEW);
    ASSERT_EQ(builder.errors.size(), 1u);
    EXPECT_EQ(builder.errors[0], "$Comment_not_closed @" + std::to_string(start + 6) + "-" + std::to_string(start + 7));
}

TEST(Scanner, PositionsContinueOverTextsAndNeverReachTheUnknownMarker)
{
    RecordingBuilder builder;
    auto& state = QUILL::scannerState();
    scan(builder, "0123456789", SYNTAX_NEW);
    // After the scan the position is at the end of the ten characters, so this is where the text
    // began. The next text starts at first + 11, one position being left between the two.
    const uint64_t first = state.position - 10;
    scan(builder, "x", SYNTAX_NEW);
    EXPECT_EQ(builder.lines.back(), "set_token_range(" + std::to_string(first + 11) + ", " + std::to_string(first + 12) + ")");

    // Far beyond 32 bits, positions stay just below "unknown" instead of wrapping.
    const uint64_t saved = state.position;
    // Cut to 32 bits this would become 5, an ordinary-looking position. The expected 2147483646 is
    // one below the largest signed 32-bit number, and both ends of the range are held there.
    state.position = (uint64_t{1} << 33) + 5;
    RecordingBuilder far;
    scan(far, "y z", SYNTAX_NEW);
    for (const auto& line : far.lines) {
        if (line.rfind("set_token_range", 0) == 0) {
            EXPECT_EQ(line, "set_token_range(2147483646, 2147483646)");
        }
    }
    // Puts the ordinary position back, so that the reset below doesn't start from the artificial
    // one.
    state.position = saved;

    QUILL::resetPositionSpace();
    RecordingBuilder fresh;
    scan(fresh, "w", SYNTAX_NEW);
    EXPECT_EQ(fresh.lines[0], "add_line_record(1, 0, 1, \"\")");
    EXPECT_EQ(fresh.lines[1], "set_token_range(1, 2)");
}

}  // namespace
