// "EXPECT:" texts: status words, numbers, time and memory limits, and the
// tokens that are reported and change nothing.

#include "model/parser/expectation.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

namespace {

using QUILL::expectation_t;

// Only one of status and number is compared, depending on valueKind; the other is written as 0.
// Limits are in milliseconds and kilobytes, with 0 where none applies.
struct ExpectCase
{
    const char* text;
    uint8_t valueKind;
    int32_t status;  ///< for a status
    double number;   ///< for a number
    uint64_t timeLimit;
    uint64_t memoryLimit;
    const char* reported;  ///< the diagnostic lines
};

// GoogleTest finds this by argument-dependent lookup and names a case by its text instead of
// dumping the bytes of the struct.
void PrintTo(const ExpectCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// The table runs as the suite "Table/Expectations", so the plain tests below can use the name
// Expectations without this fixture.
class Expectations : public testing::TestWithParam<ExpectCase>
{};

TEST_P(Expectations, ParseIntoTheExpectation)
{
    const ExpectCase& c = GetParam();
    std::optional<expectation_t> slot;
    std::ostringstream diagnostics;
    QUILL::parse_expectation(c.text, slot, diagnostics);
    // Stops here if nothing was parsed, because the checks below read through the optional.
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->value_kind, c.valueKind);
    if (slot->is_status())
        EXPECT_EQ(slot->get_status(), c.status);
    else
        EXPECT_DOUBLE_EQ(slot->get_number(), c.number);
    EXPECT_EQ(slot->time_limit, c.timeLimit);
    EXPECT_EQ(slot->memory_limit, c.memoryLimit);
    // Compared in full, so a case with empty text also fails on an unexpected report.
    EXPECT_EQ(diagnostics.str(), c.reported);
}

constexpr uint8_t status = expectation_t::value_status;
constexpr uint8_t number = expectation_t::value_number;

// Units decide the meaning: "1.5M" is minutes, 1.5 * 60 * 1000 = 90000 ms, but "1.5MB" is 1.5 *
// 1024 = 1536 KB, and "512B" rounds down to 0 KB. A later limit of the same sort replaces the
// earlier one, so "1d,3ms" gives 3. Words are matched and reported in capitals, and a blank before
// a word makes it unreadable.
INSTANTIATE_TEST_SUITE_P(
    Table, Expectations,
    testing::Values(
        ExpectCase{"true,10s,2GB", status, 2, 0, 10000, 2097152, ""},
        ExpectCase{"10s,true", status, 2, 0, 0, 0, ""},  // a status replaces the whole expectation
        ExpectCase{"0.5", number, 0, 0.5, 0, 0, ""}, ExpectCase{"0.5,100KB", number, 0, 0.5, 0, 100, ""},
        ExpectCase{"100KB,0.5", number, 0, 0.5, 0, 0, ""},
        ExpectCase{"512B", status, 0, 0, 0, 0, ""}, ExpectCase{"1.5M", status, 0, 0, 90000, 0, ""},
        ExpectCase{"1.5MB", status, 0, 0, 0, 1536, ""}, ExpectCase{"2h", status, 0, 0, 7200000, 0, ""},
        ExpectCase{"1d,3ms", status, 0, 0, 3, 0, ""}, ExpectCase{"1TB", status, 0, 0, 0, 1073741824, ""},
        ExpectCase{"T, 5s", status, 2, 0, 5000, 0, ""},  // a blank before a number does no harm
        ExpectCase{"sat", status, 2, 0, 0, 0, ""}, ExpectCase{"Satisfied", status, 2, 0, 0, 0, ""},
        ExpectCase{"f", status, 3, 0, 0, 0, ""}, ExpectCase{"UNSATISFIED", status, 3, 0, 0, 0, ""},
        ExpectCase{"mt", status, 4, 0, 0, 0, ""}, ExpectCase{"maybe_satisfied", status, 4, 0, 0, 0, ""},
        ExpectCase{"maybe_false", status, 5, 0, 0, 0, ""}, ExpectCase{"MF", status, 5, 0, 0, 0, ""},
        ExpectCase{"munsat", status, 5, 0, 0, 0, ""}, ExpectCase{"err", status, 6, 0, 0, 0, ""},
        ExpectCase{"E", status, 6, 0, 0, 0, ""},
        // Reported tokens change nothing; the others still count.
        ExpectCase{"T, true", status, 2, 0, 0, 0, "Could not parse EXPECT token:  TRUE\n"},
        ExpectCase{"F,,1s", status, 3, 0, 1000, 0, "Could not parse EXPECT token: \n"},
        ExpectCase{"T,10parsecs", status, 2, 0, 0, 0, "Could not parse EXPECT token: 10PARSECS\n"},
        ExpectCase{"T,yes,1s", status, 2, 0, 1000, 0, "Could not parse EXPECT token: YES\n"},
        ExpectCase{"T,-5s,-1KB", status, 2, 0, 0, 0,
                   "Could not parse EXPECT token: -5S\nCould not parse EXPECT token: -1KB\n"},
        ExpectCase{"T,1e300d", status, 2, 0, 0, 0, "Could not parse EXPECT token: 1E300D\n"},
        ExpectCase{"T,TRUE*/", status, 2, 0, 0, 0, "Could not parse EXPECT token: TRUE*/\n"}));

// The comma makes two tokens, MAYBE and an empty one. Both are reported, and since neither can be
// read the slot stays empty instead of getting a default.
TEST(Expectations, UnreadableTextsMakeNoExpectation)
{
    std::optional<expectation_t> slot;
    std::ostringstream diagnostics;
    QUILL::parse_expectation("maybe,", slot, diagnostics);
    EXPECT_FALSE(slot.has_value());
    EXPECT_EQ(diagnostics.str(), "Could not parse EXPECT token: MAYBE\nCould not parse EXPECT token: \n");
}

TEST(Expectations, LaterTextsBuildOnTheExpectation)
{
    std::optional<expectation_t> slot;
    std::ostringstream diagnostics;
    QUILL::parse_expectation("F", slot, diagnostics);
    // A limit changes only its own field, so the status set by "F" survives this call and the
    // next.
    QUILL::parse_expectation("30s", slot, diagnostics);
    QUILL::parse_expectation("64MB", slot, diagnostics);
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->get_status(), expectation_t::status_not_satisfied);
    EXPECT_EQ(slot->time_limit, 30000u);
    // 64 MB are 64 * 1024 = 65536 KB.
    EXPECT_EQ(slot->memory_limit, 65536u);
    QUILL::parse_expectation("0.25", slot, diagnostics);
    EXPECT_TRUE(slot->is_number());
    // A number replaces the whole expectation, as a status does, so the 30 seconds from before are
    // gone.
    EXPECT_EQ(slot->time_limit, 0u);
    EXPECT_EQ(diagnostics.str(), "");
}

// Setting a limit on an empty slot creates an expectation with status 0, the same result that a
// text with only a limit gives.
TEST(Expectations, LimitsMakeAZeroedExpectationFirst)
{
    std::optional<expectation_t> slot;
    expectation_t::set_memory_limit(slot, 7);
    ASSERT_TRUE(slot.has_value());
    EXPECT_TRUE(slot->is_status());
    EXPECT_EQ(slot->get_status(), 0);
    EXPECT_EQ(slot->memory_limit, 7u);
    // The largest value is stored unchanged, and the memory limit set earlier is kept.
    expectation_t::set_time_limit(slot, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(slot->memory_limit, 7u);
    EXPECT_EQ(slot->time_limit, std::numeric_limits<uint64_t>::max());
}

}  // namespace
