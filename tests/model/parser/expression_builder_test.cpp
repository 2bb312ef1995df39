// The expression builder's core: constants, identifiers, strings, positions,
// scopes, error reporting and the refusing defaults.

#include "expression_builder_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace expression_builder_test {
namespace {

using ExpressionBuilderCore = ModelFixture;

// Holds one callback and three views of the constant it must leave: printed text, type kind and
// integer value.
struct ConstantCase
{
    const char* name;
    Step step;
    std::string text;
    kind_t type;
    int32_t value;
};

// Booleans print as words yet still answer get_value, so the row for false expects the text
// "false" together with the value 0.
TEST_F(ExpressionBuilderCore, ConstantsCarryTheirTypeAndValue)
{
    const ConstantCase cases[] = {
        {"nat", nat(7), "7", INT, 7},
        {"no run count", nat(-1), "-1", INT, -1},
        {"nat one is an integer", nat(1), "1", INT, 1},
        {"true is boolean", yes(), "true", BOOL, 1},
        {"false is boolean", no(), "false", BOOL, 0},
    };
    for (const ConstantCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new builder for each row keeps earlier constants off the stack, so a size of 1 proves
        // that this callback pushed exactly one expression.
        Builder builder{doc};
        run(builder, {c.step});
        // Fatal on failure, because back() below needs a non-empty stack.
        ASSERT_EQ(builder.expressionStack.size(), 1u);
        const expression_t& e = builder.expressionStack.back();
        EXPECT_EQ(e.get_kind(), CONSTANT);
        EXPECT_EQ(e.str(), c.text);
        EXPECT_EQ(e.get_type().get_kind(), c.type);
        EXPECT_EQ(e.get_value(), c.value);
    }
}

// A double is read through get_double_value, not get_value. The sample 2.5 has an exact binary
// form, so plain equality is enough.
TEST_F(ExpressionBuilderCore, DoubleConstant)
{
    Builder builder{doc};
    builder.expr_double(2.5);
    const expression_t& e = builder.expressionStack.back();
    EXPECT_EQ(e.get_kind(), CONSTANT);
    EXPECT_EQ(e.get_type().get_kind(), DOUBLE);
    EXPECT_EQ(e.get_double_value(), 2.5);
}

struct StringCase
{
    const char* token;
    std::string decoded;
};

// The first character picks the mode: after an opening quote the text runs to the next unescaped
// quote, otherwise to the first blank or tab. Inside quotes a backslash is removed and the next
// character kept as it is, so the six characters of "a\nb" decode to anb.
TEST_F(ExpressionBuilderCore, StringTokensDecode)
{
    const StringCase cases[] = {
        {"\"abc\"", "abc"},
        {"\"a\\\"b\"", "a\"b"},      // backslash quote: a literal quote
        {"\"a\\nb\"", "anb"},        // no escape letters
        {"\"a\\\\b\"", "a\\b"},
        {"\"ab\\", "ab"},            // a trailing backslash is dropped
        {"\"open", "open"},          // no closing quote: to the end
        {"\"x\" tail", "x"},         // after the closing quote: ignored
        {"\"\"", ""},
        {"red", "red"},              // bare words run to the first blank
        {"blue team", "blue"},
        {"tab\there", "tab"},
        {"", ""},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.token);
        Builder builder{doc};
        builder.expr_string(c.token);
        const expression_t& e = builder.expressionStack.back();
        EXPECT_EQ(e.get_kind(), CONSTANT);
        EXPECT_EQ(e.get_type().get_kind(), STRING);
        EXPECT_EQ(e.get_string_value(), c.decoded);
    }
}

// The table is searched by decoded text, so the bare word two and the quoted "two" both give index
// 1. Four tokens therefore add two entries, and the last token returns to index 0.
TEST_F(ExpressionBuilderCore, EqualStringsShareOneTableEntry)
{
    Builder builder{doc};
    // The indices expected below are absolute, so the document must start without strings.
    ASSERT_TRUE(doc.strings.empty());
    builder.expr_string("\"one\"");
    builder.expr_string("two");
    builder.expr_string("\"two\"");
    builder.expr_string("\"one\"");
    std::vector<size_t> indices;
    for (const expression_t& e : builder.expressionStack)
        indices.push_back(e.get_string_index());
    EXPECT_EQ(indices, (std::vector<size_t>{0, 1, 1, 0}));
    EXPECT_EQ(doc.strings, (std::vector<std::string>{"one", "two"}));
}

// The string table belongs to the document, so a builder cannot assume that it made all the
// entries. When first asks again the table reads a, b, c, b; it must find b at 1 and c at 2, then
// append d at 4.
TEST_F(ExpressionBuilderCore, StringIndexFollowsEntriesAppendedByOthers)
{
    Builder first{doc};
    first.expr_string("a");
    // Another builder of the same document, and a direct append with a duplicate.
    Builder second{doc};
    second.expr_string("b");
    // These appends bypass the builders, so a later lookup has to notice entries that no
    // expr_string call added.
    doc.strings.push_back("c");
    doc.strings.push_back("b");
    first.expr_string("b");
    first.expr_string("c");
    first.expr_string("d");
    // Element 0 is the constant for "a", so the three later lookups start at element 1.
    EXPECT_EQ(first.expressionStack[1].get_string_index(), 1u);  // the first equal entry
    EXPECT_EQ(first.expressionStack[2].get_string_index(), 2u);
    EXPECT_EQ(first.expressionStack[3].get_string_index(), 4u);
    EXPECT_EQ(doc.strings.size(), 5u);
}

TEST_F(ExpressionBuilderCore, IdentifierResolvesToItsSymbol)
{
    Builder builder{doc};
    // Set before the callback, because a node takes the range that is current when it is made.
    builder.set_token_range(3, 4);
    run(builder, {id("i")});
    ASSERT_EQ(builder.expressionStack.size(), 1u);
    const expression_t& e = builder.expressionStack.back();
    EXPECT_EQ(e.get_kind(), IDENTIFIER);
    EXPECT_EQ(e.get_symbol(), global("i"));
    EXPECT_EQ(e.get_type(), global("i").get_type());
    EXPECT_EQ(e.get_position(), (position_t{3, 4}));
    EXPECT_TRUE(doc.errors.empty());
}

// An unknown name still pushes one expression, the constant false, so an operator that follows
// finds its operand. The failure itself shows in the document's error list.
TEST_F(ExpressionBuilderCore, UnknownIdentifierLeavesFalseAndOneError)
{
    Builder builder{doc};
    builder.set_token_range(10, 12);
    run(builder, {id("zz")});
    ASSERT_EQ(builder.expressionStack.size(), 1u);
    EXPECT_EQ(builder.expressionStack.back().str(), "false");
    EXPECT_EQ(builder.expressionStack.back().get_type().get_kind(), BOOL);
    ASSERT_EQ(messages(doc.errors), (std::vector<std::string>{"$Unknown_identifier: zz"}));
    EXPECT_EQ(doc.errors[0].position, (position_t{10, 12}));
}

// A token range stays in force until it is replaced. The single call for 5 to 9 marks the
// constant, the second error and the warning alike, while the error reported earlier has an
// unknown position.
TEST_F(ExpressionBuilderCore, PositionsFollowTheLastTokenRange)
{
    Builder builder{doc};
    builder.report_error(TypeException{"before"});
    builder.set_token_range(5, 9);
    builder.expr_nat(1);
    builder.report_error(TypeException{"after"});
    builder.report_warning(TypeException{"warned"});
    EXPECT_EQ(builder.expressionStack.back().get_position(), (position_t{5, 9}));
    ASSERT_EQ(doc.errors.size(), 2u);
    EXPECT_TRUE(doc.errors[0].position.isUnknown());
    EXPECT_EQ(doc.errors[1].position, (position_t{5, 9}));
    EXPECT_EQ(doc.errors[1].message, "after");
    EXPECT_EQ(doc.errors[1].context, "");
    ASSERT_EQ(messages(doc.warnings), (std::vector<std::string>{"warned"}));
    EXPECT_EQ(doc.warnings[0].position, (position_t{5, 9}));
}

TEST_F(ExpressionBuilderCore, LineRecordsGoToTheDocument)
{
    Builder builder{doc};
    builder.add_line_record(100, 0, 1, std::make_shared<std::string>("/nta/declaration"));
    builder.add_line_record(120, 20, 2, std::make_shared<std::string>("/nta/declaration"));
    EXPECT_EQ(doc.find_position(125).line, 2u);
    EXPECT_EQ(*doc.find_position(110).path, "/nta/declaration");
}

// The innermost symbol with the name decides, typedef or not. A search that skipped variables
// would find the outer id_t again and treat a hidden name as a type.
TEST_F(ExpressionBuilderCore, TypeNamesAreTypedefsInVisibleScopes)
{
    Builder builder{doc};
    EXPECT_TRUE(builder.is_type_name("id_t"));
    EXPECT_FALSE(builder.is_type_name("i"));
    EXPECT_FALSE(builder.is_type_name("nothing"));

    frame_t inner = frame_t::create(doc.globals.frame);
    builder.pushFrame(inner);
    EXPECT_TRUE(builder.is_type_name("id_t"));  // from the enclosing scope
    // The symbol is added after the frame was pushed and the builder still sees it, so the scope
    // stack shares the frame instead of holding a snapshot.
    inner.add_symbol("id_t", prim(INT));
    EXPECT_FALSE(builder.is_type_name("id_t"));  // shadowed by a variable
    builder.popFrame();
    EXPECT_TRUE(builder.is_type_name("id_t"));
}

TEST_F(ExpressionBuilderCore, ScopesNestAndTheGlobalFrameStays)
{
    Builder builder{doc};
    ASSERT_EQ(builder.scopeStack.size(), 1u);
    EXPECT_EQ(builder.scopeStack[0], doc.globals.frame);
    frame_t inner = frame_t::create(doc.globals.frame);
    const symbol_t local = inner.add_symbol("i", prim(BOOL));
    builder.pushFrame(inner);
    symbol_t found;
    ASSERT_TRUE(builder.lookupSymbol("i", found));
    EXPECT_EQ(found, local);
    // The inner frame has no "b", so the lookup goes on to the enclosing global frame.
    ASSERT_TRUE(builder.lookupSymbol("b", found));
    EXPECT_EQ(found, global("b"));
    builder.popFrame();
    // Popping the last scope is refused and leaves it in place, so later lookups still have a
    // frame to start from.
    EXPECT_THROW(builder.popFrame(), std::logic_error);
    EXPECT_EQ(builder.scopeStack.size(), 1u);
}

TEST_F(ExpressionBuilderCore, FragmentHelpers)
{
    Builder builder{doc};
    builder.set_token_range(2, 3);
    // makeConstant returns its node without pushing it. That is why three pushes and a pop of two
    // leave one expression below.
    const expression_t c = builder.makeConstant(42);
    EXPECT_EQ(c.get_value(), 42);
    EXPECT_EQ(c.get_type().get_kind(), INT);
    EXPECT_EQ(c.get_position(), (position_t{2, 3}));
    run(builder, {nat(1), nat(2), nat(3)});
    builder.popExpressions(2);
    ASSERT_EQ(builder.expressionStack.size(), 1u);
    EXPECT_EQ(builder.expressionStack[0].str(), "1");
    // One expression is left, so a request for two must fail before it removes anything.
    EXPECT_THROW(builder.popExpressions(2), std::logic_error);
    // A callback short of operands is a reader fault: a clear exception, not a crash.
    EXPECT_THROW(builder.expr_binary(PLUS), std::logic_error);
    EXPECT_THROW(builder.type_pop(), std::logic_error);
    // A count of -1 must be rejected as such and not used to index the stack.
    EXPECT_THROW(builder.expr_call_end(-1), std::logic_error);
    EXPECT_THROW(builder.expr_simulate(-1, false, 0), std::logic_error);
    // Each refused call above must leave the expression stack as it was, with the constant 1 still
    // on it.
    EXPECT_EQ(builder.expressionStack.size(), 1u);
}

// The expected message is built from the table's name column, so each name must be spelled exactly
// like the method that its step calls.
TEST_F(ExpressionBuilderCore, OperationsOfOtherBuildersAreRefused)
{
    Builder builder{doc};
    const std::pair<const char*, Step> refused[] = {
        {"decl_var", [](ExpressionBuilder& b) { b.decl_var("x", false); }},
        {"type_array_of_size", [](ExpressionBuilder& b) { b.type_array_of_size(1); }},
        {"type_struct", [](ExpressionBuilder& b) { b.type_struct(0, 1); }},
        {"proc_begin", [](ExpressionBuilder& b) { b.proc_begin("T", true, "", ""); }},
        {"expr_optimize", [](ExpressionBuilder& b) { b.expr_optimize(); }},
        {"expr_dynamic_process_expr", [](ExpressionBuilder& b) { b.expr_dynamic_process_expr(); }},
        {"query_begin", [](ExpressionBuilder& b) { b.query_begin(); }},
    };
    for (const auto& [name, call] : refused) {
        SCOPED_TRACE(name);
        try {
            call(builder);
            // Reached only when the call returns normally. The failure is not fatal, so the
            // remaining rows still run.
            ADD_FAILURE() << "not refused";
        } catch (const NotSupportedException& e) {
            EXPECT_EQ(std::string{e.what()}, std::string{name} + " is not supported");
        }
    }
    // These two callbacks are accepted quietly, unlike the refused ones above.
    EXPECT_NO_THROW(builder.done());
    EXPECT_NO_THROW(builder.expectation_comment("true"));
}

}  // namespace
}  // namespace expression_builder_test
