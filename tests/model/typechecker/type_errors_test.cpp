/*
 * Checks the text of the exceptions that a set of factory functions builds from a name. A table
 * gives, for each factory, the whole message for "foo" and for an empty name, and one test calls
 * them all through a common function pointer. Separate tests cover names with special characters
 * and the text after copying and throwing.
 */
#include "model/typechecker/type_errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Factory = QUILL::TypeException (*)(const std::string&);

struct MessageCase
{
    const char* factory;
    Factory make;
    const char* forFoo;  // message for the name "foo"
    // The fixed text keeps its blank even without a name, so "foo $is_not_a_structure" becomes "
    // $is_not_a_structure" with a leading blank.
    const char* forEmpty;
};

const MessageCase messageCases[] = {
    {"unknown_identifier", QUILL::unknown_identifier_error, "$Unknown_identifier: foo", "$Unknown_identifier: "},
    {"has_no_member_named", QUILL::has_no_member_named_error, "$has_no_member_named foo", "$has_no_member_named "},
    {"is_not_a_structure", QUILL::is_not_a_structure_error, "foo $is_not_a_structure", " $is_not_a_structure"},
    {"duplicate_definition", QUILL::duplicate_definition_error, "$Duplicate_definition_of foo",
     "$Duplicate_definition_of "},
    {"invalid_type", QUILL::invalid_type_error, "$Invalid_type foo", "$Invalid_type "},
    {"no_such_process", QUILL::no_such_process_error, "$No_such_process: foo", "$No_such_process: "},
    {"not_a_template", QUILL::not_a_template_error, "$Not_a_template: foo", "$Not_a_template: "},
    {"is_not_a_process", QUILL::is_not_a_process_error, "foo $is_not_a_process", " $is_not_a_process"},
    {"strategy_not_declared", QUILL::strategy_not_declared_error, "$strategy_not_declared: foo",
     "$strategy_not_declared: "},
    {"unknown_dynamic_template", QUILL::unknown_dynamic_template_error, "Unknown dynamic template foo",
     "Unknown dynamic template "},
    {"shadows_a_variable", QUILL::shadows_a_variable_error, "foo $shadows_a_variable", " $shadows_a_variable"},
};

TEST(TypeErrors, MessagesJoinTheFixedTextAndTheName)
{
    for (const MessageCase& c : messageCases) {
        SCOPED_TRACE(c.factory);
        // The exception is a temporary that dies at the end of this statement, so what() is copied
        // into a string within it.
        EXPECT_EQ(std::string{c.make("foo").what()}, c.forFoo);
        EXPECT_EQ(std::string{c.make("").what()}, c.forEmpty);
    }
}

TEST(TypeErrors, NameIsInsertedUnchanged)
{
    // No quoting or escaping: blanks, quotes and "$" stay as given.
    EXPECT_EQ(std::string{QUILL::unknown_identifier_error("a \"b\" $c").what()}, "$Unknown_identifier: a \"b\" $c");
    EXPECT_EQ(std::string{QUILL::is_not_a_structure_error("P.x[1]").what()}, "P.x[1] $is_not_a_structure");
}

TEST(TypeErrors, CopiesKeepTheText)
{
    const QUILL::TypeException original = QUILL::duplicate_definition_error("x");
    const QUILL::TypeException copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_STREQ(copy.what(), "$Duplicate_definition_of x");
    // Catching by std::logic_error also pins the base class: if TypeException stopped deriving
    // from it, the exception would escape this handler and fail the test.
    try {
        throw QUILL::no_such_process_error("P");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "$No_such_process: P");
    }
}

}  // namespace
