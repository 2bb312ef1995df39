// Operators, calls, subscripts, members and bounded quantifiers.

#include "expression_builder_fixture.h"

#include <gtest/gtest.h>

namespace expression_builder_test {
namespace {

using ExpressionBuilderOperators = ModelFixture;

// Steps are written in postfix order: operands are pushed first and the callback then takes them
// off the stack. Each row gives the text, the root kind, the kinds of the direct operands and the
// expected messages. For (i + 1) * 2 the steps i, 1, PLUS, 2, MULT leave MULT over PLUS and a
// constant; the parentheses come from printing that tree, not from a node of their own.
TEST_F(ExpressionBuilderOperators, OperatorTrees)
{
    // Takes the two topmost operands, so its place in a row decides which side the until ends up
    // on: b, b, b, until, AND joins the last two and keeps the first b on the left, while b, b,
    // until, b, OR puts the until on the left.
    const Step untilAtoms = [](ExpressionBuilder& b) { b.expr_MITL_until(0, 5); };
    // Operand counts depend on the callback. An n-ary list of zero takes nothing and prints as
    // empty text, unary plus leaves its operand as the root, and a ternary with the flag set takes
    // two operands instead of three, because the constant 1 is supplied as the first.
    const TreeCase cases[] = {
        {"unary plus builds nothing", {id("i"), unary(PLUS)}, "i", IDENTIFIER, {}, {}},
        {"unary minus", {id("i"), unary(MINUS)}, "-i", UNARY_MINUS, {IDENTIFIER}, {}},
        {"not", {id("b"), unary(NOT)}, "!b", NOT, {IDENTIFIER}, {}},
        {"path quantifier", {id("b"), unary(EF)}, "E<> b", EF, {IDENTIFIER}, {}},
        {"binary", {id("i"), nat(1), binary(PLUS)}, "i + 1", PLUS, {IDENTIFIER, CONSTANT}, {}},
        {"precedence kept by the tree", {id("i"), nat(1), binary(PLUS), nat(2), binary(MULT)}, "(i + 1) * 2",
         MULT, {PLUS, CONSTANT}, {}},
        {"leads to", {id("b"), id("b"), binary(LEADS_TO)}, "b --> b", LEADS_TO, {IDENTIFIER, IDENTIFIER}, {}},
        {"n-ary list", {nat(1), nat(2), nat(3), nary(LIST, 3)}, "1, 2, 3", LIST, {CONSTANT, CONSTANT, CONSTANT}, {}},
        {"empty n-ary", {nary(LIST, 0)}, "", LIST, {}, {}},
        {"ternary", {id("b"), id("i"), nat(2), ternary(CONTROL_T2, false)}, "control_t*(b,i): 2", CONTROL_T2,
         {IDENTIFIER, IDENTIFIER, CONSTANT}, {}},
        {"ternary with a leading one", {id("i"), nat(2), ternary(CONTROL_T2, true)}, "control_t*(1,i): 2",
         CONTROL_T2, {CONSTANT, IDENTIFIER, CONSTANT}, {}},
        {"inline if", {id("b"), nat(1), nat(2), step(&ExpressionBuilder::expr_inline_if)}, "b ? 1 : 2", INLINE_IF,
         {IDENTIFIER, CONSTANT, CONSTANT}, {}},
        {"comma", {id("i"), id("b"), step(&ExpressionBuilder::expr_comma)}, "i, b", COMMA,
         {IDENTIFIER, IDENTIFIER}, {}},
        {"assignment", {id("i"), nat(3), assign(ASSIGN)}, "i = 3", ASSIGN, {IDENTIFIER, CONSTANT}, {}},
        {"compound assignment", {id("i"), nat(3), assign(ASS_PLUS)}, "i += 3", ASS_PLUS, {IDENTIFIER, CONSTANT}, {}},
        {"pre-increment", {id("i"), step(&ExpressionBuilder::expr_pre_increment)}, "++i", PRE_INCREMENT,
         {IDENTIFIER}, {}},
        {"post-decrement", {id("i"), step(&ExpressionBuilder::expr_post_decrement)}, "i--", POST_DECREMENT,
         {IDENTIFIER}, {}},
        {"subscript", {id("a"), nat(1), step(&ExpressionBuilder::expr_array)}, "a[1]", ARRAY,
         {IDENTIFIER, CONSTANT}, {}},
        {"built-in of one argument", {id("d"), [](ExpressionBuilder& b) { b.expr_builtin_function1(SQRT); }},
         "sqrt(d)", SQRT, {IDENTIFIER}, {}},
        {"built-in of two", {id("d"), nat(2), [](ExpressionBuilder& b) { b.expr_builtin_function2(POW); }},
         "pow(d,2)", POW, {IDENTIFIER, CONSTANT}, {}},
        {"built-in of three",
         {id("d"), nat(2), nat(3), [](ExpressionBuilder& b) { b.expr_builtin_function3(FMA); }}, "fma(d,2,3)", FMA,
         {IDENTIFIER, CONSTANT, CONSTANT}, {}},
        {"deadlock", {step(&ExpressionBuilder::expr_deadlock)}, "deadlock", DEADLOCK, {}, {}},
        // MITL promotion: the logical connectives over an MITL operand become MITL.
        {"and over an until", {id("b"), id("b"), id("b"), untilAtoms, binary(AND)}, "b/\\bU[0;5]b", MITL_CONJ,
         {MITL_ATOM, MITL_UNTIL}, {}},
        {"or over an until", {id("b"), id("b"), untilAtoms, id("b"), binary(OR)}, "bU[0;5]b\\/b", MITL_DISJ,
         {MITL_UNTIL, MITL_ATOM}, {}},
        {"comparison over an until stays a comparison", {id("b"), id("b"), untilAtoms, nat(1), binary(EQ)},
         "(bU[0;5]b) == 1", EQ, {MITL_UNTIL, CONSTANT}, {}},
        {"sum over an until stays a sum", {id("b"), id("b"), untilAtoms, nat(1), binary(PLUS)}, "(bU[0;5]b) + 1",
         PLUS, {MITL_UNTIL, CONSTANT}, {}},
        {"and of plain operands", {id("b"), id("b"), binary(AND)}, "b && b", AND, {IDENTIFIER, IDENTIFIER}, {}},
    };
    for (const TreeCase& c : cases)
        expectTree(doc, c);
}

// The steps build b && (b U[1;2] b). A conjunction with one MITL operand turns into MITL_CONJ, and
// the plain identifier then gets an MITL_ATOM around it while the until stays as it is.
TEST_F(ExpressionBuilderOperators, MitlPromotionWrapsOnlyThePlainOperand)
{
    Builder builder{doc};
    run(builder, {id("b"), id("b"), id("b"), [](ExpressionBuilder& b) { b.expr_MITL_until(1, 2); }, binary(AND)});
    const expression_t& e = builder.expressionStack.back();
    // Stops on any other kind, since the checks below index into the operands of a two-sided node.
    ASSERT_EQ(e.get_kind(), MITL_CONJ);
    EXPECT_EQ(e[0].get_kind(), MITL_ATOM);
    // The wrapper is made by the promotion and not asked for by a callback, so it has no source
    // position.
    EXPECT_TRUE(e[0].get_position().isUnknown());
    EXPECT_EQ(e[0][0].get_kind(), IDENTIFIER);
    EXPECT_EQ(e[1].get_kind(), MITL_UNTIL);  // not wrapped again
}

// Typing differs between callbacks: some copy the type of one operand, others leave the result
// untyped. A change that starts typing a binary operator or an inline if shows up here and not in
// the tree tests, which look at shape and text.
TEST_F(ExpressionBuilderOperators, OperatorTypes)
{
    struct TypeCase
    {
        const char* name;
        Steps steps;
        type_t expected;  // null: no type
    };
    // Expected types are read from the globals, so the rows follow whatever the document declares
    // for i and b instead of repeating it.
    const type_t i = global("i").get_type();
    const type_t b = global("b").get_type();
    const TypeCase cases[] = {
        {"unary takes its operand's", {id("i"), unary(NOT)}, i},
        {"binary has none", {id("i"), nat(1), binary(PLUS)}, {}},
        {"comma takes the right", {id("i"), id("b"), step(&ExpressionBuilder::expr_comma)}, b},
        {"assignment takes the target's", {id("i"), nat(1), assign(ASSIGN)}, i},
        {"pre-increment takes the operand's", {id("i"), step(&ExpressionBuilder::expr_pre_increment)}, i},
        {"post-increment has none", {id("i"), step(&ExpressionBuilder::expr_post_increment)}, {}},
        {"inline if has none", {id("b"), id("i"), id("i"), step(&ExpressionBuilder::expr_inline_if)}, {}},
        {"subscript of a non-array has none", {id("i"), nat(0), step(&ExpressionBuilder::expr_array)}, {}},
        {"two-argument built-in takes the first's",
         {id("i"), id("b"), [](ExpressionBuilder& e) { e.expr_builtin_function2(FMIN); }}, i},
        {"one-argument built-in has none", {id("i"), [](ExpressionBuilder& e) { e.expr_builtin_function1(ABS); }},
         {}},
    };
    // A new builder for each row starts with its own stacks, so back() is the result of this row's
    // last callback.
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Builder builder{doc};
        run(builder, c.steps);
        // An empty brace in the table becomes a default type_t, which is how a row asks for a
        // result without a type.
        EXPECT_EQ(builder.expressionStack.back().get_type(), c.expected);
    }
}

TEST_F(ExpressionBuilderOperators, SubscriptOfAnArrayIsTypedWithItsElement)
{
    Builder builder{doc};
    run(builder, {id("a"), nat(1), step(&ExpressionBuilder::expr_array)});
    // The element's type has to carry its full range, -32768 to 32767. Both sides are compared as
    // text because the expected type is built separately here.
    EXPECT_EQ(builder.expressionStack.back().get_type().str(), ranged(-32768, 32767).str());
}

// The number given to call counts the arguments only; the callee lies below them on the stack. A
// wrong count still builds the FUNCALL with the arguments as given and just adds a message.
// Calling something that is no function replaces callee and arguments with the constant 0, so one
// expression remains for whatever encloses the call.
TEST_F(ExpressionBuilderOperators, Calls)
{
    const TreeCase cases[] = {
        {"function", {id("f"), nat(1), call(1)}, "f(1)", FUNCALL, {IDENTIFIER, CONSTANT}, {}},
        {"too many arguments", {id("f"), nat(1), nat(2), call(2)}, "f(1, 2)", FUNCALL,
         {IDENTIFIER, CONSTANT, CONSTANT}, {"$Wrong_number_of_arguments"}},
        {"too few arguments", {id("f"), call(0)}, "f()", FUNCALL, {IDENTIFIER}, {"$Wrong_number_of_arguments"}},
        {"external function", {id("ext"), real(1.5), call(1)}, "ext(1.5)", FUNCALL_EXT, {IDENTIFIER, CONSTANT}, {}},
        {"integer is not a function", {id("i"), nat(1), call(1)}, "0", CONSTANT, {}, {"$Function_expected"}},
    };
    for (const TreeCase& c : cases)
        expectTree(doc, c);

    // The table does not look at result types, so one valid call is built again for that.
    Builder builder{doc};
    run(builder, {id("f"), nat(1), call(1)});
    EXPECT_EQ(builder.expressionStack.back().get_type().get_kind(), INT);  // the return type
}

// A call on a process set is turned into one subscript per argument, nested to the left: R(1, 2)
// becomes ARRAY(ARRAY(R, 1), 2). Each subscript peels one array level off the type, and the
// process is reached once every free parameter has its argument.
TEST_F(ExpressionBuilderOperators, ProcessSetSubscripts)
{
    {
        SCOPED_TRACE("two free parameters");
        Builder builder{doc};
        run(builder, {id("R"), nat(1), nat(2), call(2)});
        // The set's identifier and both arguments were taken, leaving only the outer subscript.
        ASSERT_EQ(builder.expressionStack.size(), 1u);
        const expression_t& outer = builder.expressionStack.back();
        EXPECT_EQ(outer.str(), "R[1][2]");
        ASSERT_EQ(outer.get_kind(), ARRAY);
        ASSERT_EQ(outer[0].get_kind(), ARRAY);
        EXPECT_EQ(outer.get_type().get_kind(), PROCESS);
        // Members of the process type are numbered as in the template's frame, so an index found
        // in one is valid in the other.
        EXPECT_EQ(outer.get_type().find_index_of("v"), T->frame.get_index_of("v"));
        // The inner level is the array over the second parameter.
        const type_t inner = outer[0].get_type();
        ASSERT_EQ(inner.get_kind(), ARRAY);
        // The ranges run from the outside in: the first subscript uses 0 to 1, which leaves an
        // array indexed by 0 to 2 for the second.
        EXPECT_EQ(inner.get_array_size().str(), ranged(0, 2).str());
        // The identifier's type became the whole array, indexed first by the first parameter.
        const type_t whole = outer[0][0].get_type();
        ASSERT_EQ(whole.get_kind(), ARRAY);
        EXPECT_EQ(whole.get_array_size().str(), ranged(0, 1).str());
        EXPECT_TRUE(doc.errors.empty());
    }
    {
        SCOPED_TRACE("one argument for two parameters");
        Builder builder{doc};
        run(builder, {id("R"), nat(1), call(1)});
        const expression_t& e = builder.expressionStack.back();
        EXPECT_EQ(e.str(), "R[1]");
        // One of two levels has been peeled off, so the type is still an array and not a process.
        EXPECT_EQ(e.get_type().get_kind(), ARRAY);
        // The exact list relies on the block above having reported nothing, as all blocks share
        // one document.
        EXPECT_EQ(messages(doc.errors), (std::vector<std::string>{"$Wrong_number_of_arguments"}));
    }
    {
        SCOPED_TRACE("too many arguments");
        Builder builder{doc};
        run(builder, {id("Q"), nat(0), nat(1), call(2)});
        const expression_t& e = builder.expressionStack.back();
        EXPECT_EQ(e.str(), "Q[0][1]");
        // Q[0] is already the process, so the second subscript finds no array level to peel off
        // and gets no type, though the node is still built.
        EXPECT_TRUE(e.get_type().unknown());
        EXPECT_EQ(e[0].get_type().get_kind(), PROCESS);
    }
}

// A failed lookup leaves the operand on the stack unchanged, so the expected root is the operand
// itself: r.h yields r plus a message. Two kinds of failure are told apart: a missing member is
// named in the message, while an operand without members is quoted by its text, as in "i + 1
// $is_not_a_structure".
TEST_F(ExpressionBuilderOperators, Members)
{
    const TreeCase cases[] = {
        {"record field", {id("r"), dot("g")}, "r.g", DOT, {IDENTIFIER}, {}},
        {"missing record field", {id("r"), dot("h")}, "r", IDENTIFIER, {}, {"$has_no_member_named h"}},
        {"process variable", {id("P"), dot("v")}, "P.v", DOT, {IDENTIFIER}, {}},
        {"process location", {id("P"), dot("busy")}, "P.busy", DOT, {IDENTIFIER}, {}},
        {"process parameter", {id("P"), dot("k")}, "P.k", DOT, {IDENTIFIER}, {}},
        {"missing process member", {id("P"), dot("w")}, "P", IDENTIFIER, {}, {"$has_no_member_named w"}},
        {"not a structure", {id("i"), nat(1), binary(PLUS), dot("f")}, "i + 1", PLUS, {IDENTIFIER, CONSTANT},
         {"i + 1 $is_not_a_structure"}},
        {"a template is no structure", {id("T"), dot("v")}, "T", IDENTIFIER, {}, {"T $is_not_a_structure"}},
        {"process location expression", {id("P"), step(&ExpressionBuilder::expr_location)}, "P.location", DOT,
         {IDENTIFIER}, {}},
        {"location of a non-process", {id("i"), step(&ExpressionBuilder::expr_location)}, "i", IDENTIFIER, {},
         {"i $is_not_a_process"}},
    };
    for (const TreeCase& c : cases)
        expectTree(doc, c);
}

TEST_F(ExpressionBuilderOperators, MemberTypes)
{
    Builder builder{doc};
    // Four independent expressions are left side by side, so the indices 0 to 3 below follow the
    // order of the steps.
    run(builder, {id("r"), dot("g"), id("P"), dot("busy"), id("P"), step(&ExpressionBuilder::expr_location), id("P"),
                  dot("k")});
    ASSERT_EQ(builder.expressionStack.size(), 4u);
    const expression_t& field = builder.expressionStack[0];
    // Field indices count from zero, so g is the second field of the record.
    EXPECT_EQ(field.get_index(), 1);
    EXPECT_EQ(field.get_type().str(), "(const (bool))");  // the record's prefix re-applied
    const expression_t& inLocation = builder.expressionStack[1];
    // Selecting a location by name asks whether the process is in it, hence a BOOL carrying the
    // location's index in the template's frame.
    EXPECT_EQ(inLocation.get_type().get_kind(), BOOL);
    EXPECT_EQ(inLocation.get_index(), static_cast<int32_t>(*T->frame.get_index_of("busy")));
    const expression_t& location = builder.expressionStack[2];
    // P.location is no entry of the template's frame, so it carries this fixed index and the type
    // LOCATION_EXPR in place of BOOL.
    EXPECT_EQ(location.get_index(), 0x7fffffff);
    EXPECT_EQ(location.get_type().get_kind(), LOCATION_EXPR);
    EXPECT_EQ(builder.expressionStack[3].get_type().str(), "(const (int))");
}

// Both processes come from the same template with the same argument, so their s members can differ
// only by process name. The label put around the scalar set keeps the two types distinct.
TEST_F(ExpressionBuilderOperators, ScalarSetMembersAreRenamedPerProcess)
{
    // T declares "s" of a scalar set; processes made from T afterwards have it.
    Builder builder{doc};
    // The scalar type is built while T is the current template, and the builder is put back to no
    // template before the processes are made.
    builder.currentTemplate = T;
    run(builder, {id("N"), [](ExpressionBuilder& b) { b.type_scalar(0); }});
    doc.add_variable(*T, builder.typeStack.back(), "s", {}, {});
    builder.currentTemplate = nullptr;
    for (const char* name : {"P1", "P2"})
        doc.add_process(*doc.add_instance(name, *T, frame_t::create(), {num(4)}, {}), {});

    Builder reader{doc};
    run(reader, {id("P1"), dot("s"), id("P2"), dot("s")});
    EXPECT_TRUE(doc.errors.empty());
    const type_t p = reader.expressionStack[0].get_type();
    const type_t p2 = reader.expressionStack[1].get_type();
    ASSERT_EQ(p.get_kind(), LABEL);
    EXPECT_EQ(p.get_label(0), "P1::");
    EXPECT_EQ(p2.get_label(0), "P2::");
    // The set's own label sits beneath the process label, so the nesting is P1:: around
    // #scalarset0.
    EXPECT_EQ(p.get_sub(0).get_label(0), "#scalarset0");
}

TEST_F(ExpressionBuilderOperators, ProcessMemberTypesTakeTheArguments)
{
    // A member sized by the parameter k: int[0,k] in T becomes int[0,1] in P = T(1).
    const symbol_t k = T->parameters[0];
    // The upper bound is an identifier for k, not a number. The variable has to be in T before P3
    // is made for the member to be found.
    doc.add_variable(*T, type_t::create_range(prim(INT), num(0), expression_t::create_identifier(k)), "w", {}, {});
    doc.add_process(*doc.add_instance("P3", *T, frame_t::create(), {num(1)}, {}), {});
    Builder builder{doc};
    run(builder, {id("P3"), dot("w")});
    // With 1 passed for k, the bound 0 to k reads 0 to 1 in the member's type.
    EXPECT_EQ(builder.expressionStack.back().get_type().str(), ranged(0, 1).str());
}

// Opening and closing callbacks work as a pair: the first takes the range type and opens a scope
// holding the variable, the second takes the body and closes that scope. The three kinds share all
// expectations except the callbacks and the root kind.
TEST_F(ExpressionBuilderOperators, BoundedQuantifiers)
{
    const kind_t kinds[] = {FORALL, EXISTS, SUM};
    for (const kind_t kind : kinds) {
        SCOPED_TRACE(kind);
        Builder builder{doc};
        builder.set_token_range(4, 8);
        run(builder, {range(0, 3)});
        switch (kind) {
        case FORALL: builder.expr_forall_begin("q"); break;
        case EXISTS: builder.expr_exists_begin("q"); break;
        default: builder.expr_sum_begin("q"); break;
        }
        // One scope for the globals and one for the quantifier.
        ASSERT_EQ(builder.scopeStack.size(), 2u);
        // Kept as a copy, because the closing callback removes the scope it is read from and the
        // symbol is needed for the comparisons afterwards.
        const symbol_t q = builder.scopeStack.back()[0];
        EXPECT_EQ(q.get_name(), "q");
        EXPECT_EQ(q.get_type().get_kind(), CONSTANT);  // the variable cannot be assigned
        EXPECT_EQ(q.get_position(), (position_t{4, 8}));
        EXPECT_TRUE(builder.typeStack.empty());
        run(builder, {id("q"), id("i"), binary(LT)});
        switch (kind) {
        case FORALL: builder.expr_forall_end("q"); break;
        case EXISTS: builder.expr_exists_end("q"); break;
        default: builder.expr_sum_end("q"); break;
        }
        ASSERT_EQ(builder.expressionStack.size(), 1u);
        const expression_t& e = builder.expressionStack.back();
        EXPECT_EQ(e.get_kind(), kind);
        EXPECT_EQ(operandKinds(e), (std::vector<kind_t>{IDENTIFIER, LT}));
        // The variable operand and the q inside the body must be the same symbol, not merely share
        // a name.
        EXPECT_EQ(e[0].get_symbol(), q);
        EXPECT_EQ(e[1][0].get_symbol(), q);
        EXPECT_EQ(builder.scopeStack.size(), 1u);
        EXPECT_TRUE(doc.errors.empty());
    }
}

// A refused range type is reported but still used: the quantifier is built and its variable typed,
// so the closing callback works as usual. The constant range ends with the same text as the plain
// one, which shows that const is not added twice.
TEST_F(ExpressionBuilderOperators, QuantifierRangeTypes)
{
    struct RangeCase
    {
        const char* name;
        Step type;
        bool accepted;
        std::string variableType;
    };
    const RangeCase cases[] = {
        {"integer range", range(0, 3), true, "(const (range (int) \"0\" \"3\"))"},
        {"constant range stays as it is", [](ExpressionBuilder& b) { b.expr_nat(0); b.expr_nat(3); b.type_bounded_int(1); },
         true, "(const (range (int) \"0\" \"3\"))"},
        {"typedef", [](ExpressionBuilder& b) { b.type_name(0, "id_t"); }, true,
         "(const (label id_t:(range (int) \"0\" \"3\")))"},
        {"double", [](ExpressionBuilder& b) { b.type_double(0); }, false, "(const (double))"},
        {"clock", [](ExpressionBuilder& b) { b.type_clock(0); }, false, "(const (clock))"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The document outlives each row, and the exact message list below would otherwise include
        // messages of earlier rows.
        doc.errors.clear();
        Builder builder{doc};
        run(builder, {c.type, [](ExpressionBuilder& b) { b.expr_forall_begin("q"); }, id("q"),
                      [](ExpressionBuilder& b) { b.expr_forall_end("q"); }});
        EXPECT_EQ(builder.expressionStack.back().get_kind(), FORALL);
        EXPECT_EQ(builder.expressionStack.back()[0].get_type().str(), c.variableType);
        EXPECT_EQ(messages(doc.errors),
                  c.accepted ? std::vector<std::string>{}
                             : std::vector<std::string>{"$Quantifier_must_range_over_integer_or_scalar_set"});
    }
}

/// Overriding the forall opening changes the exists and sum openings as well.
TEST_F(ExpressionBuilderOperators, ExistsAndSumOpenThroughForall)
{
    // Counts the calls that reach the virtual opening and then forwards them, so the scopes are
    // still opened by the base class.
    struct Counting : Builder
    {
        using Builder::Builder;
        int opened{0};
        void expr_forall_begin(const char* name) override
        {
            ++opened;
            Builder::expr_forall_begin(name);
        }
    };
    Counting builder{doc};
    run(builder, {range(0, 1), [](ExpressionBuilder& b) { b.expr_exists_begin("e"); }, range(0, 1),
                  [](ExpressionBuilder& b) { b.expr_sum_begin("s"); }});
    // Neither step calls the forall opening directly, so both counts come from the exists and sum
    // openings. Neither is closed, which leaves the global scope plus two.
    EXPECT_EQ(builder.opened, 2);
    EXPECT_EQ(builder.scopeStack.size(), 3u);
}

}  // namespace
}  // namespace expression_builder_test
