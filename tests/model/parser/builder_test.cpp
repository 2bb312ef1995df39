/*
 * Checks what a builder inherits from AbstractBuilder when it overrides no more than it must. A
 * minimal subclass fills in the abstract operations, and a helper runs one operation on it and
 * turns the resulting exception into text. One test walks a table of operations whose defaults
 * throw, the other covers the defaults that return quietly and the position that token ranges set.
 */
#include "model/parser/builder.h"

#include <gtest/gtest.h>

namespace {

using QUILL::AbstractBuilder;
using QUILL::NotSupportedException;
using QUILL::TypeException;

// The smallest concrete builder: only the operations AbstractBuilder leaves abstract.
class MinimalBuilder : public AbstractBuilder
{
public:
    void add_line_record(uint32_t, uint32_t, uint32_t, std::shared_ptr<std::string>) override {}
    void report_error(const TypeException&) override { ++errors; }
    void report_warning(const TypeException&) override {}
    void expr_MITL_diamond(int32_t, int32_t) override {}
    void expr_MITL_box(int32_t, int32_t) override {}

    // Lets a test read the position that set_token_range leaves in the base class.
    QUILL::position_t current() const { return currentPosition; }
    int errors{0};
};

// Each call gets a fresh builder, so no case sees state left by another. Only
// NotSupportedException becomes text; a different exception passes on to the caller.
std::string messageOf(void (*call)(AbstractBuilder&))
{
    MinimalBuilder builder;
    try {
        call(builder);
    } catch (const NotSupportedException& e) {
        return e.what();
    }
    // No case expects this text, so a default that stops throwing shows up as a mismatch.
    return "(no exception)";
}

TEST(AbstractBuilder, DefaultsThrowWithTheOperationName)
{
    // Lambdas without captures convert to plain function pointers, which lets the table hold each
    // call beside its message.
    struct Case { void (*call)(AbstractBuilder&); const char* message; };
    const Case cases[] = {
        {[](AbstractBuilder& b) { b.type_pop(); }, "type_pop is not supported"},
        {[](AbstractBuilder& b) { b.break_statement(); }, "break_statement is not supported"},
        {[](AbstractBuilder& b) { b.proc_message(1); }, "proc_message is not supported"},
        {[](AbstractBuilder& b) { b.proc_condition(); }, "proc_condition is not supported"},
        {[](AbstractBuilder& b) { b.proc_instance_line(); }, "proc_instance_line is not supported"},
        {[](AbstractBuilder& b) { b.property(); }, "property is not supported"},
        {[](AbstractBuilder& b) { b.query_end(); }, "query_end is not supported"},
        {[](AbstractBuilder& b) { b.expr_dynamic_process_expr(); }, "expr_dynamic_process_expr is not supported"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf(c.call), c.message);
}

TEST(AbstractBuilder, NonThrowingDefaults)
{
    MinimalBuilder builder;
    EXPECT_TRUE(builder.current().isUnknown());
    EXPECT_FALSE(builder.is_type_name("int8_t"));
    EXPECT_NO_THROW(builder.done());
    EXPECT_NO_THROW(builder.expectation_comment("TRUE"));
    builder.set_token_range(3, 7);
    EXPECT_EQ(builder.current(), (QUILL::position_t{3, 7}));
    // A new range replaces the old one instead of widening it: after 3 to 7, setting 9 to 9 gives
    // 9 to 9, not 3 to 9.
    builder.set_token_range(9, 9);
    EXPECT_EQ(builder.current(), (QUILL::position_t{9, 9}));
    EXPECT_TRUE(builder.lsc_template_names.empty());
}

}  // namespace
