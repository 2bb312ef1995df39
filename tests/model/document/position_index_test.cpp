/*
 * Checks an index that maps document positions to line records, and the error records that print
 * such lines. Records are appended in non-decreasing position order, which lets a lookup return
 * the last record at or before the sought position. An error holds the records for its start and
 * end plus the position range, and its text derives the columns from them. A lookup result can
 * therefore go straight into an error, as the last test does.
 */
#include "model/document/position_index.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using namespace QUILL;

namespace {

position_index_t make_index(std::initializer_list<uint32_t> positions)
{
    // Lines are numbered from 1 in the order of adding, so the line of a found record tells which
    // record it was.
    position_index_t index;
    uint32_t line = 1;
    for (uint32_t p : positions)
        index.add(p, static_cast<int32_t>(p), line++, nullptr);
    return index;
}

// Returns the text of a logic_error, or an empty string when nothing is thrown. Other exceptions
// pass through and fail the test.
std::string message_of(auto&& f)
{
    try {
        f();
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(PositionIndex, AddRejectsDecreasingPositionAndKeepsRecords)
{
    // The repeated 5 is accepted, while 4 after 9 is refused and must leave the size and the last
    // record as they were.
    auto index = make_index({1, 5, 5, 9});
    EXPECT_EQ(index.size(), 4u);
    EXPECT_EQ(message_of([&] { index.add(4, 0, 9, nullptr); }), "Positions must be monotonically increasing");
    EXPECT_EQ(index.size(), 4u);
    EXPECT_EQ(index.find(100).position, 9u);
}

TEST(PositionIndex, FindGivesLastRecordAtOrBefore)
{
    struct Case { uint32_t sought; uint32_t line; };
    const auto index = make_index({1, 5, 9});
    for (auto c : {Case{0, 1}, Case{1, 1}, Case{4, 1}, Case{5, 2}, Case{7, 2}, Case{9, 3}, Case{100, 3},
                   Case{position_t::unknown, 3}, Case{0xffffffffu, 3}})
        EXPECT_EQ(index.find(c.sought).line, c.line) << c.sought;

    // Equal positions: the search ends on the later record.
    const auto dup = make_index({1, 5, 5, 9});
    EXPECT_EQ(dup.find(6).line, 3u);
    EXPECT_EQ(dup.find(5).line, 3u);

    // Brute-force oracle over a larger index with repeats.
    position_index_t big;
    // The integer division comes first, so positions repeat in threes: 3, 3, 3, 10, 10, 10 and so
    // on up to 465. Probing to 1499 also covers the range past the end.
    std::vector<uint32_t> ps;
    for (uint32_t i = 0; i < 200; ++i)
        ps.push_back(3 + i / 3 * 7);
    for (size_t i = 0; i < ps.size(); ++i)
        big.add(ps[i], 0, static_cast<uint32_t>(i), nullptr);
    for (uint32_t p = 0; p < 1500; ++p) {
        // Starting at 0 gives the first record for positions 0 to 2, and letting later matches
        // overwrite earlier ones picks the last of equal positions.
        size_t expected = 0;
        for (size_t i = 0; i < ps.size(); ++i)
            if (ps[i] <= p)
                expected = i;
        ASSERT_EQ(big.find(p).line, expected) << p;
    }
}

TEST(PositionIndex, EmptyIndexThrows)
{
    position_index_t index;
    EXPECT_EQ(message_of([&] { index.find(0); }), "No positions have been added");
}

TEST(PositionIndex, PrintAndSharedPath)
{
    auto path = std::make_shared<std::string>("/nta/template[1]");
    position_index_t index;
    index.add(0, 0, 1, path);
    index.add(10, 10, 2, path);
    index.add(20, 0, 1, nullptr);
    // The local pointer and two records share one string, which makes three owners. The record
    // without a path prints an empty path after the last space.
    EXPECT_EQ(path.use_count(), 3);
    std::ostringstream os;
    index.print(os);
    EXPECT_EQ(os.str(), "0 0 1 /nta/template[1]\n10 10 2 /nta/template[1]\n20 0 1 \n");
}

TEST(ErrorRecord, TextForms)
{
    auto path = std::make_shared<std::string>("P");
    auto empty = std::make_shared<std::string>();
    const position_index_t::line_t l3{10, 0, 3, path}, l4{14, 4, 4, path};
    struct Case { QUILL::error_t error; const char* text; };
    // A column is the position minus the position of its record: 12 - 10 = 2 and 15 - 14 = 1. The
    // path is taken from the start record, so a null path there drops the "in" part even though
    // the end record has one. A start of 9 before 10, or an end of 13 before 14, gives the
    // unknown-position text.
    const Case cases[] = {
        {{l3, l4, {12, 15}, "$msg", ""}, "$msg in P at line 3 column 2 to line 4 column 1"},
        {{{10, 0, 3, empty}, {14, 4, 4, empty}, {12, 15}, "$msg", ""}, "$msg at line 3 column 2 to line 4 column 1"},
        {{{10, 0, 3, nullptr}, l4, {12, 15}, "$msg", ""}, "$msg at line 3 column 2 to line 4 column 1"},
        {{l3, l4, {9, 15}, "$msg", ""}, "$msg (Unknown position in document)"},
        {{l3, l4, {12, 13}, "$msg", "(typechecking)"}, "$msg (Unknown position in document)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.str(), c.text);
        std::ostringstream os;
        os << c.error;
        EXPECT_EQ(os.str(), c.text);
    }
}

TEST(ErrorRecord, UnknownPositionReportsLastLine)
{
    auto index = make_index({1, 9});
    const auto& rec = index.find(position_t::unknown);
    // A default position has 2147483647 at both ends; less the last record's position 9, that
    // gives column 2147483638.
    const QUILL::error_t e{rec, rec, position_t{}, "$x", ""};
    EXPECT_EQ(e.str(), "$x at line 2 column 2147483638 to line 2 column 2147483638");
}
