/*
 * Checks the message text and the inheritance of the model's exception types. Messages are read
 * through what() and the message member, while a helper lambda runs a throwing callable and
 * reports whether a std::logic_error handler caught the result.
 */
#include "model/document/exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using namespace QUILL;

TEST(ModelExceptions, NotSupportedKeepsItsMessage)
{
    EXPECT_STREQ(NotSupportedException("break_statement").what(), "break_statement is not supported");
    // An empty name still leaves the separating space at the front of the text.
    EXPECT_STREQ(NotSupportedException("").what(), " is not supported");
    NotSupportedException copy = NotSupportedException("x");
    EXPECT_EQ(copy.message, "x is not supported");
}

TEST(ModelExceptions, FamiliesAreCaughtByTheirStandardBases)
{
    auto caught_as_logic = [](auto&& thrower) {
        try {
            thrower();
        } catch (const std::logic_error&) {
            return true;
        } catch (...) {
            // The catch-all turns an exception from another family into false, so the three
            // negative checks below fail to match without aborting the test.
            return false;
        }
        return false;
    };
    EXPECT_TRUE(caught_as_logic([] { throw TypeException("$Duplicate_definition_of x"); }));
    EXPECT_TRUE(caught_as_logic([] { throw XMLDocError("Missing reference"); }));
    EXPECT_TRUE(caught_as_logic([] { throw invalid_id_error("Invalid identifier"); }));
    EXPECT_TRUE(caught_as_logic([] { throw id_expected_error("Identifier expected"); }));
    EXPECT_TRUE(caught_as_logic([] { throw xpath_corrupt_error("XPath is corrupted"); }));
    EXPECT_FALSE(caught_as_logic([] { throw XMLReaderError(EINVAL, std::generic_category(), "$unexpected $end"); }));
    EXPECT_FALSE(caught_as_logic([] { throw NoParentException(); }));
    EXPECT_FALSE(caught_as_logic([] { throw NotSupportedException("f"); }));

    const XMLReaderError reader(EINVAL, std::system_category(), "$unexpected $end");
    // Searching backwards from position 0 can match only at index 0, which makes this a prefix
    // test. The rest of the text comes from the system category and differs between platforms.
    EXPECT_EQ(std::string(reader.what()).rfind("$unexpected $end: ", 0), 0u);
    EXPECT_STREQ(TypeException("$x").what(), "$x");
}
