/*
 * Checks the exception classes from three sides: how messages are built and cut, who owns the
 * texts they carry, and which handler catches which class. One family derives from ZorvelException
 * and takes printf-style formats. The other derives from LogicError or stands apart like Bug, and
 * a handler for ZorvelException does not catch it.
 */
#include "base/exceptions.h"

#include <boost/format.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

namespace {

// Goes through "%s" because a text known only at run time is not accepted as the format itself.
std::string runtimeText(const std::string& text)
{
    return RuntimeException("%s", text.c_str()).what();
}

TEST(ZorvelException, MessageIsCutAt255Characters)
{
    struct Case
    {
        std::size_t length;
        std::size_t kept;
    };
    // The lengths surround the limit: 255 characters are kept whole, and 256 lose the last one.
    // The running alphabet makes a shifted or damaged text visible, not just a wrong length.
    for (Case c : {Case{300, 255}, Case{256, 255}, Case{255, 255}, Case{10, 10}, Case{0, 0}}) {
        std::string text;
        for (std::size_t i = 0; i < c.length; ++i) {
            text.push_back(static_cast<char>('a' + i % 26));
        }
        EXPECT_EQ(runtimeText(text), text.substr(0, c.kept)) << c.length;
    }
}

TEST(ZorvelException, FormatsNumbersAndKeepsOutsideTextLiteral)
{
    EXPECT_STREQ(RuntimeException("Invalid theta-delta = %g", 0.5).what(), "Invalid theta-delta = 0.5");
    EXPECT_STREQ(RuntimeException("[%s.%s] Conflicting %s'==1", "P", "x", "y").what(), "[P.x] Conflicting y'==1");
    EXPECT_STREQ(RuntimeException("System requested when not initialized").what(),
                 "System requested when not initialized");
    // A stop reason holding conversions is text, not a format.
    EXPECT_STREQ(InterruptedException("%s", "100%s %n done").what(), "100%s %n done");
    EXPECT_STREQ(InvalidOptionsException("%d options", 3).what(), "3 options");

    // Only formats known at compile time are accepted.
    static_assert(!std::is_constructible_v<RuntimeException, const char*>);
    static_assert(!std::is_constructible_v<InterruptedException, std::string>);
    static_assert(std::is_constructible_v<RuntimeException, const char (&)[4], int>);
}

TEST(SuccessorException, KeepsItsOwnCopies)
{
    char state[] = "P.l0, x=1";
    char name[] = "chan";
    SuccessorException error{state, name, "$Combinatorial_explosion_caused_overflow"};
    // Changes the caller's buffers after construction; an exception that had kept the pointers
    // would now show the new texts.
    std::strcpy(state, "changed");
    name[0] = '\0';
    EXPECT_STREQ(error.stateText(), "P.l0, x=1");
    EXPECT_STREQ(error.elementName(), "chan");
    EXPECT_STREQ(error.what(), "$Combinatorial_explosion_caused_overflow");

    SuccessorException copy{error};
    // Starts out with null texts, so the assignment has to replace empty contents.
    SuccessorException assigned{nullptr, nullptr, nullptr};
    assigned = error;
    {
        // Destroyed at the end of this block. The checks that follow would fail or read freed
        // memory if copies shared their texts without counting the owners.
        SuccessorException gone = error;
    }
    EXPECT_STREQ(copy.stateText(), "P.l0, x=1");
    EXPECT_STREQ(assigned.elementName(), "chan");
    EXPECT_STREQ(assigned.what(), "$Combinatorial_explosion_caused_overflow");
}

TEST(SuccessorException, NullTextsAreEmptyAndLongMessagesAreCut)
{
    const std::string message(300, 'm');
    // Null state and name become empty strings, so callers can print them without a check. The
    // message follows the same limit of 255 characters as the other classes.
    SuccessorException error{nullptr, nullptr, message.c_str()};
    EXPECT_STREQ(error.stateText(), "");
    EXPECT_STREQ(error.elementName(), "");
    EXPECT_EQ(std::string(error.what()), message.substr(0, 255));
    EXPECT_STREQ(SuccessorException("s", "n", nullptr).what(), "");
}

TEST(ExceptionFamilies, CatchByClass)
{
    static_assert(std::is_base_of_v<LogicError, QueryError>);
    static_assert(std::is_base_of_v<LogicError, UnstableZoneStrategyUnsupported>);
    static_assert(std::is_base_of_v<RuntimeException, SuccessorException>);
    static_assert(std::is_base_of_v<InvalidStateReachedError, TimeLockError>);
    static_assert(std::is_base_of_v<InvalidStateReachedError, ZenoError>);
    static_assert(!std::is_base_of_v<ZorvelException, Bug>);
    static_assert(!std::is_base_of_v<ZorvelException, LogicError>);
    static_assert(!std::is_base_of_v<std::logic_error, ZorvelException>);
    // Tells the two families apart at run time. The handler for ZorvelException has to come first,
    // because the one for std::exception would also take its classes.
    auto caughtAsZorvel = [](auto&& thrower) {
        try {
            thrower();
        } catch (const ZorvelException&) {
            return true;
        } catch (const std::exception&) {
            return false;
        }
        return false;
    };
    EXPECT_TRUE(caughtAsZorvel([] { throw SuccessorException("s", "n", "m"); }));
    EXPECT_FALSE(caughtAsZorvel([] { throw Bug("Internal error"); }));
    EXPECT_FALSE(caughtAsZorvel([] { throw OptionsException("o"); }));
    try {
        // Thrown as the derived class and caught by its base, the exception still returns its full
        // message.
        throw QueryError("Randomized exploration is supported only for A[] and E<> queries.");
    } catch (const LogicError& e) {
        EXPECT_STREQ(e.what(), "Randomized exploration is supported only for A[] and E<> queries.");
    }
}

TEST(ExceptionFamilies, LogicErrorsCarryTheirData)
{
    // Bug takes a finished boost::format or a string; it does not interpret printf conversions.
    EXPECT_STREQ(Bug(boost::format("Not Implemented: %1%") % "spawn").what(), "Not Implemented: spawn");
    EXPECT_STREQ(Bug(std::string("Internal error")).what(), "Internal error");

    const InitialStateUndefinedException initial{"Invalid invariant for this state", {4, 9}, "x <= -1"};
    EXPECT_STREQ(initial.what(), "Invalid invariant for this state");
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(initial.position(), (QUILL::position_t{4, 9}));
    EXPECT_EQ(initial.expressionText(), "x <= -1");

    // Without a position argument the error reports an unknown position, which callers can tell
    // from a real one through isUnknown.
    EXPECT_TRUE(CompileError("$Incomplete_initialiser").position().isUnknown());
    EXPECT_EQ(CompileError("$Incomplete_initialiser", {1, 2}).position(), (QUILL::position_t{1, 2}));
}

}  // namespace
