// Types and declaration prefixes.

#include "expression_builder_fixture.h"

#include <gtest/gtest.h>

namespace expression_builder_test {
namespace {

using ExpressionBuilderTypes = ModelFixture;

// The steps run in order on an empty builder and must leave one type. An empty error list means
// that no error at all may be reported.
struct TypeCase
{
    const char* name;
    Steps steps;
    std::string type;  // structural text of the top type
    std::vector<std::string> errors;
};

// Binds a member function and its prefix code into a step. Both are captured by value because the
// step runs after this function has returned.
Step callback(void (ExpressionBuilder::*type)(int32_t), int32_t prefix)
{
    return [=](ExpressionBuilder& b) { (b.*type)(prefix); };
}

// Prefix codes wrap the base type: 1 is const, 2 urgent, 4 broadcast. Code 6 combines the last
// two, with urgent applied first and broadcast outside it, while the unlisted code 3 adds no
// wrapper. Rejected types still push void, so a declaration that follows finds a type on the
// stack.
TEST_F(ExpressionBuilderTypes, TypesAndPrefixes)
{
    // The range given to an int without bounds. Urgent and meta ints keep it inside their prefix;
    // a const int drops it.
    const std::string plainInt = "(range (int) \"-32768\" \"32767\")";
    const TypeCase cases[] = {
        {"int", {typeInt(0)}, plainInt, {}},
        {"meta int keeps the default range", {typeInt(8)}, "(type(197) " + plainInt + ")", {}},
        {"const int has no range", {typeInt(1)}, "(const (int))", {}},
        {"urgent int", {typeInt(2)}, "(urgent " + plainInt + ")", {}},
        {"bounded int", {nat(0), id("N"), boundedInt(0)}, "(range (int) \"0\" \"N\")", {}},
        {"const bounded int", {nat(1), nat(5), boundedInt(1)}, "(const (range (int) \"1\" \"5\"))", {}},
        {"bool", {callback(&ExpressionBuilder::type_bool, 0)}, "(bool)", {}},
        {"const bool", {callback(&ExpressionBuilder::type_bool, 1)}, "(const (bool))", {}},
        {"double", {callback(&ExpressionBuilder::type_double, 0)}, "(double)", {}},
        {"clock", {callback(&ExpressionBuilder::type_clock, 0)}, "(clock)", {}},
        {"hybrid clock", {callback(&ExpressionBuilder::type_clock, 16)}, "(type(192) (clock))", {}},
        {"void", {step(&ExpressionBuilder::type_void)}, "(void)", {}},
        {"channel", {callback(&ExpressionBuilder::type_channel, 0)}, "(channel)", {}},
        {"urgent channel", {callback(&ExpressionBuilder::type_channel, 2)}, "(urgent (channel))", {}},
        {"broadcast channel", {callback(&ExpressionBuilder::type_channel, 4)}, "(broadcast (channel))", {}},
        {"urgent broadcast channel", {callback(&ExpressionBuilder::type_channel, 6)},
         "(broadcast (urgent (channel)))", {}},
        {"unknown prefix code", {callback(&ExpressionBuilder::type_bool, 3)}, "(bool)", {}},
        {"const string", {callback(&ExpressionBuilder::type_string, 1)}, "(const (string))", {}},
        {"string without const", {callback(&ExpressionBuilder::type_string, 0)}, "(void)",
         {"$Strings_should_always_be_const"}},
        {"meta string", {callback(&ExpressionBuilder::type_string, 8)}, "(void)", {"$Strings_should_always_be_const"}},
        {"typedef name", {[](ExpressionBuilder& b) { b.type_name(0, "id_t"); }},
         "(label id_t:(range (int) \"0\" \"3\"))", {}},
        {"const typedef name", {[](ExpressionBuilder& b) { b.type_name(1, "id_t"); }},
         "(const (label id_t:(range (int) \"0\" \"3\")))", {}},
        {"variable as a type", {[](ExpressionBuilder& b) { b.type_name(0, "i"); }}, "(void)",
         {"$Identifier_is_undeclared_or_not_a_type_name"}},
        {"unknown type name", {[](ExpressionBuilder& b) { b.type_name(0, "nothing"); }}, "(void)",
         {"$Identifier_is_undeclared_or_not_a_type_name"}},
        {"scalar set", {nat(3), callback(&ExpressionBuilder::type_scalar, 0)},
         "(label #scalarset0:(range (scalar) \"0\" \"3 - 1\"))", {}},
        {"const scalar set", {nat(3), callback(&ExpressionBuilder::type_scalar, 1)},
         "(label #scalarset0:(const (range (scalar) \"0\" \"3 - 1\")))", {}},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The document is shared by the rows, so errors of an earlier row must go before the lists
        // are compared.
        doc.errors.clear();
        Builder builder{doc};
        run(builder, c.steps);
        ASSERT_EQ(builder.typeStack.size(), 1u);
        // Bounds and set sizes are operands: the type callback must take them off the expression
        // stack and into the type.
        EXPECT_TRUE(builder.expressionStack.empty());
        EXPECT_EQ(builder.typeStack.back().str(), c.type);
        EXPECT_EQ(messages(doc.errors), c.errors);
    }
}

// The void that replaces a refused string has no position even though a token range is set. An
// accepted type carries the range on both the prefix node and the base below it.
TEST_F(ExpressionBuilderTypes, PlaceholdersHaveNoPosition)
{
    Builder builder{doc};
    builder.set_token_range(7, 9);
    run(builder, {callback(&ExpressionBuilder::type_string, 0), callback(&ExpressionBuilder::type_bool, 1)});
    EXPECT_TRUE(builder.typeStack[0].get_position().isUnknown());
    EXPECT_EQ(builder.typeStack[1].get_position(), (position_t{7, 9}));
    EXPECT_EQ(builder.typeStack[1].get_sub(0).get_position(), (position_t{7, 9}));
}

TEST_F(ExpressionBuilderTypes, ChannelsTellTheDocumentWhetherTheyBroadcast)
{
    struct ChannelCase
    {
        int32_t prefix;
        bool nonBroadcast;
    };
    // Only the first element names its type, and the list's element type is deduced from it. The
    // flag is expected exactly when the broadcast code 4 is absent, so 6 leaves it false and 8
    // sets it.
    for (const ChannelCase c : {ChannelCase{0, true}, {2, true}, {4, false}, {6, false}, {8, true}}) {
        SCOPED_TRACE(c.prefix);
        // The flag lives in the document, so each prefix needs its own; otherwise the flag set for
        // 0 could still be seen when 4 is checked.
        Document fresh;
        Builder builder{fresh};
        builder.type_channel(c.prefix);
        EXPECT_EQ(fresh.has_non_broadcast_channels, c.nonBroadcast);
    }
}

// Duplicating pushes a second reference to the same type, and popping removes just the top one. A
// declaration with several names depends on this to keep its base type.
TEST_F(ExpressionBuilderTypes, DuplicateAndPop)
{
    Builder builder{doc};
    builder.type_bool(0);
    builder.type_duplicate();
    ASSERT_EQ(builder.typeStack.size(), 2u);
    EXPECT_EQ(builder.typeStack[0], builder.typeStack[1]);  // the same node
    builder.type_pop();
    ASSERT_EQ(builder.typeStack.size(), 1u);
    EXPECT_EQ(builder.typeStack[0].get_kind(), BOOL);
}

// Numbers count up from 0 within one builder and start again in the next, even on the same
// document. The label alone therefore tells sets apart only inside one builder.
TEST_F(ExpressionBuilderTypes, ScalarSetsAreNumberedPerBuilder)
{
    Builder builder{doc};
    for (int n = 0; n < 3; ++n)
        run(builder, {nat(2), callback(&ExpressionBuilder::type_scalar, 0)});
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(builder.typeStack[n].get_label(0), "#scalarset" + std::to_string(n));
    Builder other{doc};
    run(other, {nat(2), callback(&ExpressionBuilder::type_scalar, 0)});
    EXPECT_EQ(other.typeStack[0].get_label(0), "#scalarset0");
}

// A scalar set of size N ranges from 0 to N - 1. The subtraction must go through the virtual
// callbacks, so that a derived builder which overrides them takes part in it.
TEST_F(ExpressionBuilderTypes, ScalarSetSizeIsSubtractedThroughTheCallbacks)
{
    // Records the two callbacks and passes them on, so the subtraction is still built while it is
    // observed.
    struct Recording : Builder
    {
        using Builder::Builder;
        std::vector<std::string> calls;
        void expr_nat(int32_t value) override
        {
            calls.push_back("nat " + std::to_string(value));
            Builder::expr_nat(value);
        }
        void expr_binary(int32_t kind) override
        {
            calls.push_back("binary " + std::to_string(kind));
            Builder::expr_binary(kind);
        }
    };
    Recording builder{doc};
    builder.expr_identifier("N");
    builder.calls.clear();
    builder.type_scalar(0);
    EXPECT_EQ(builder.calls, (std::vector<std::string>{"nat 1", "binary " + std::to_string(MINUS)}));
    const auto [lower, upper] = builder.typeStack.back().get_range();
    // The lower bound has no entry among the recorded calls: the recorded "nat 1" is the number
    // subtracted from N.
    EXPECT_EQ(lower.str(), "0");
    EXPECT_EQ(upper.get_kind(), MINUS);
    EXPECT_EQ(upper.str(), "N - 1");
}

// Inside a template the set gets an outer label "T::" around its numbered one. Symbols that the
// size reads, directly or through initialisers, are added to the template's restricted symbols.
TEST_F(ExpressionBuilderTypes, ScalarSetsInTemplatesRestrictWhatTheirSizeReads)
{
    // N's initialiser reads M, so both are restricted.
    Builder builder{doc};
    builder.currentTemplate = T;
    run(builder, {id("N"), callback(&ExpressionBuilder::type_scalar, 0)});
    const type_t t = builder.typeStack.back();
    ASSERT_EQ(t.get_kind(), LABEL);
    EXPECT_EQ(t.get_label(0), "T::");
    EXPECT_EQ(t.get_sub(0).get_label(0), "#scalarset0");
    EXPECT_EQ(T->restricted_symbols, (symbol_set_t{global("N"), global("M")}));

    Builder outside{doc};
    // U is in the document but is not the builder's currentTemplate, so the set gets no outer
    // label and U stays unrestricted.
    template_t* other = doc.add_template("U", frame_t::create(), {});
    run(outside, {id("N"), callback(&ExpressionBuilder::type_scalar, 0)});
    EXPECT_EQ(outside.typeStack.back().get_label(0), "#scalarset0");
    EXPECT_TRUE(other->restricted_symbols.empty());
}

// The walk goes from p to q and back to p. It must remember the symbols already visited, or it
// would never end.
TEST_F(ExpressionBuilderTypes, RestrictionFollowsInitialisersThroughCycles)
{
    // Constants whose initialisers read each other end the walk.
    declarations_t& g = doc.globals;
    // Created without an initialiser, because q's needs p's symbol first. The cycle is closed
    // below through this pointer, which must stay valid while q is added.
    variable_t* p = doc.add_variable(g, prim(INT).create_prefix(CONSTANT), "p", {}, {});
    variable_t* q = doc.add_variable(g, prim(INT).create_prefix(CONSTANT), "q",
                                     expression_t::create_identifier(p->symbol), {});
    p->initialiser = expression_t::create_binary(PLUS, expression_t::create_identifier(q->symbol), num(1));
    Builder builder{doc};
    builder.currentTemplate = T;
    run(builder, {id("p"), callback(&ExpressionBuilder::type_scalar, 0)});
    EXPECT_EQ(T->restricted_symbols, (symbol_set_t{p->symbol, q->symbol}));
}

}  // namespace
}  // namespace expression_builder_test
