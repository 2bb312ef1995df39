// Declarations, records, arrays, initialisers, functions and statements,
// read from small textual models and, where the grammar cannot reach a
// case, driven by hand.

#include "document_builder_fixture.h"

#include <memory>

namespace {

using namespace document_builder_test;

// A round trip through parser and document: the model uses most kinds of declaration and statement
// once, and the dump must show each with its parts in the right places.
TEST(StatementBuilder, DeclarationsAndFunctionsLoadAsWritten)
{
    Document document;
    EXPECT_TRUE(load(document,
                     "const int N = 3;\n"
                     "int[0,10] x = 0; bool flag = true; clock c; double d = 1.5; chan a;\n"
                     "typedef int[0,N-1] id_t;\n"
                     "typedef struct { int f, g; bool k; } S;\n"
                     "S r = { f: 1, g: 2, k: false };\n"
                     "int arr[3] = {1, 2, 3};\n"
                     "int inc(int v, int &out) { int l = v + 1; out = l; return l; }\n"
                     "void g() {\n"
                     "  for (i : id_t) { x = i; }\n"
                     "  for (x = 0; x < 3; x++) ;\n"
                     "  while (x > 0) x--;\n"
                     "  do { x++; } while (x < 2);\n"
                     "  if (flag) x = 1; else x = 2;\n"
                     "  { int y = 2; x = y; }\n"
                     "  assert x >= 0;\n"
                     "}\n"
                     "process P() { state s; init s; }\n"
                     "system P;"));
    // The dump groups by kind instead of following the source, so variables come before typedefs
    // and functions. Expressions are printed from their trees, which turns "N-1" into "N - 1". In
    // g, the loop variable i and the y of the inner block are both listed among the function's
    // locals, and i has become constant.
    EXPECT_EQ(dump(document),
              "var const int N = 3\n"
              "var int[0,10] x = 0\n"
              "var bool flag = true\n"
              "var clock c\n"
              "var double d = 1.5\n"
              "var chan a\n"
              "var S r = { f: 1, g: 2, k: false }\n"
              "var int arr[3] = { 1, 2, 3 }\n"
              "typedef int[0,N - 1] id_t\n"
              "typedef struct f:int g:int k:bool S\n"
              "function int inc(int v, ref int out) locals { int l = v + 1; } { out = l; return l; }\n"
              "function void g() locals { const id_t i; int y = 2; } { for (i : const id_t) { x = i; } "
              "for (x = 0; x < 3; x++) ; while (x > 0) x--; do { x++; } while (x < 2); "
              "if (flag) x = 1; else x = 2; { x = y; } assert x >= 0; }\n"
              "template P()\n"
              "  location s\n"
              "  init s\n"
              "process P level 0\n");
}

// Each model is wrong in one place, but some places give two messages. A constant field is refused
// and also makes the variable s require an initialiser, whereas the typedef alone gives just the
// first message. The recursive function is reported once per call, hence twice.
TEST(StatementBuilder, EachMessageOfDeclarationsAndFunctions)
{
    expectMessages({
        {"int a[bool]; process P() { state s; init s; } system P;",
         {"$Array_must_be_defined_over_an_integer_range_or_a_scalar_set"}},
        {"int a[double]; process P() { state s; init s; } system P;",
         {"$Array_must_be_defined_over_an_integer_range_or_a_scalar_set"}},
        {"typedef struct { const int f; } S; process P() { state s; init s; } system P;",
         {"$Constant_fields_not_allowed_in_struct"}},
        {"struct { chan f; } s; process P() { state s; init s; } system P;", {"$Invalid_type_in_structure"}},
        {"typedef int T; typedef bool T; process P() { state s; init s; } system P;",
         {"$Duplicate_definition_of T"}},
        {"const int N; process P() { state s; init s; } system P;", {"$Constants_must_have_an_initialiser"}},
        {"struct { const int f; int g; } s; process P() { state s; init s; } system P;",
         {"$Constant_fields_not_allowed_in_struct", "$Constants_must_have_an_initialiser"}},
        {"chan c = 1; process P() { state s; init s; } system P;", {"$Cannot_have_initialiser"}},
        {"void f() { chan c; } process P() { state s; init s; } system P;", {"$Type_is_not_allowed_in_functions"}},
        {"void f() { } void f() { } process P() { state s; init s; } system P;", {"$Duplicate_definition_of f"}},
        {"int f() { } process P() { state s; init s; } system P;", {"$Return_statement_expected"}},
        {"void f() { return 1; } process P() { state s; init s; } system P;",
         {"$return_with_a_value_in_function_returning_void"}},
        {"int f() { return; } process P() { state s; init s; } system P;",
         {"$return_with_no_value_in_function_returning_non-void"}},
        {"int f(int v) { return f(v) + f(v - 1); } process P() { state s; init s; } system P;",
         {"$Recursion_is_not_allowed", "$Recursion_is_not_allowed"}},
        {"int a[2] = {1, 2, 3}; process P() { state s; init s; } system P;", {"$Too_many_elements_in_initialiser"}},
    });
}

// The check looks at structure, not at what can be reached. An if counts only when both branches
// return, and for and while don't count because their bodies may run zero times, whereas a do loop
// runs its body at least once. "return 1; v++;" is reported because its last statement is no
// return. Void functions are exempt.
TEST(StatementBuilder, OnlyTheLastStatementOfABodyCountsAsReturning)
{
    const char* system = " process P() { state s; init s; } system P;";
    const struct
    {
        const char* function;
        bool reported;
    } cases[] = {
        {"int f(int v) { if (v > 0) return 1; else return 2; }", false},
        {"int f(int v) { if (v > 0) return 1; }", true},
        {"int f(int v) { return 1; v++; }", true},
        {"int f(int v) { for (v = 0; v < 2; v++) return 1; }", true},
        {"int f(int v) { while (v > 0) return 1; }", true},
        {"int f(int v) { do { return 1; } while (v > 0); }", false},
        {"int f(int v) { { return 1; } }", false},
        {"void f() { }", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        Document document;
        load(document, std::string{c.function} + system);
        // A missing return gives exactly one message, and an accepted function must give none at
        // all, so other errors would also show.
        const std::vector<std::string> expected =
            c.reported ? std::vector<std::string>{"$Return_statement_expected"} : std::vector<std::string>{};
        EXPECT_EQ(messages(document.errors), expected);
    }
}

// Sizes built from constants are worked out: with N = 1, M = N * 2 allows two elements, and the
// index type int[0,1] also holds two. Too few elements are accepted here. Nested lists are
// measured against their own level, so {1, 2, 3} inside a[2][2] is refused although the outer list
// fits.
TEST(StatementBuilder, ArrayInitialisersLongerThanTheirArraysAreRefusedAtTheFirstSurplusElement)
{
    const char* system = "\nprocess P() { state s; init s; } system P;";
    const struct
    {
        const char* declarations;
        std::vector<std::string> errors;
    } cases[] = {
        {"int a[3] = {1, 2, 3};", {}},
        {"int a[3] = {1, 2};", {}},
        {"int a[2] = {1, 2, 3};", {"$Too_many_elements_in_initialiser at line 1 column 18 to line 1 column 19"}},
        {"const int N = 2; int a[N] = {1, 2, 3};",
         {"$Too_many_elements_in_initialiser at line 1 column 35 to line 1 column 36"}},
        {"const int N = 1; const int M = N * 2; int a[M] = {0, 0, 0};",
         {"$Too_many_elements_in_initialiser at line 1 column 56 to line 1 column 57"}},
        {"typedef int[0,1] two; int a[two] = {1, 2, 3};",
         {"$Too_many_elements_in_initialiser at line 1 column 42 to line 1 column 43"}},
        {"int a[2][2] = {{1, 2}, {1, 2, 3}};",
         {"$Too_many_elements_in_initialiser at line 1 column 30 to line 1 column 31"}},
        {"typedef struct { int v[1]; } Rec; Rec r = {{1, 2}};",
         {"$Too_many_elements_in_initialiser at line 1 column 47 to line 1 column 48"}},
        {"void f() { int l[1] = {1, 2}; }",
         {"$Too_many_elements_in_initialiser at line 1 column 26 to line 1 column 27"}},
        // A size that needs the model evaluated is left to the later stages.
        {"int n = 2; int a[n] = {1, 2, 3};", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declarations);
        Document document;
        load(document, std::string{c.declarations} + system);
        // The texts include positions, with columns counted from 0. In "int a[2] = {1, 2, 3};" the
        // 3 has 18 characters before it, so it spans columns 18 to 19; this pins the report to the
        // first surplus element and not to the whole list. Errors that carry a context are left
        // out.
        std::vector<std::string> errors;
        for (const auto& e : document.errors)
            if (e.context.empty())
                errors.push_back(e.str());
        EXPECT_EQ(errors, c.errors);
    }
}

TEST(StatementBuilder, InitialiserListsCarryTheirFieldNamesInARecordType)
{
    // As the builder leaves them; the type checker rewrites them later.
    Document document;
    // Uses the builder directly so that the document can be examined before any later stage
    // changes the lists.
    Builder builder{document};
    runModelParserOnText("typedef struct { int f; bool g; } S; int a[2] = {1, 2}; S s = {g: true, f: 3};\n"
                         "process P() { state s; init s; } system P;",
                         builder, true);
    // The document already holds the prelude's variables, and the model adds a and s behind them.
    // The sizes are asserted first because the access below would otherwise run past the end.
    ASSERT_EQ(document.globals.variables.size(), preludeSize().variables + 2);
    const variable_t& positional = *std::next(document.globals.variables.begin(), preludeSize().variables);
    const variable_t& named = document.globals.variables.back();
    for (const variable_t* v : {&positional, &named}) {
        ASSERT_EQ(v->initialiser.get_kind(), LIST);
        EXPECT_EQ(v->initialiser.get_type().get_kind(), RECORD);
        EXPECT_EQ(v->initialiser.get_type().size(), 2u);
    }
    EXPECT_EQ(positional.initialiser.get_type().get_label(0), "");
    EXPECT_EQ(positional.initialiser.get_type().get_label(1), "");
    // Labels follow the order in which the initialiser was written, g before f, although S
    // declares f first. Code that matches elements to fields must go by label, not by index.
    EXPECT_EQ(named.initialiser.get_type().get_label(0), "g");
    EXPECT_EQ(named.initialiser.get_type().get_label(1), "f");
    // The labels moved into the list's type; the elements keep their own.
    EXPECT_EQ(named.initialiser[0].get_type().get_kind(), BOOL);
}

// The inner T is bool within f only. x is declared after f has ended, so its type shows that the
// outer meaning is back in force.
TEST(StatementBuilder, TypedefsShadowInInnerScopesOnly)
{
    Document document;
    EXPECT_TRUE(load(document,
                     "typedef int[0,3] T;\n"
                     "void f() { typedef bool T; T b = true; }\n"
                     "T x;\n"
                     "process P() { state s; init s; } system P;"));
    EXPECT_EQ(dump(document),
              "var T x\n"
              "typedef int[0,3] T\n"
              "function void f() locals { T b = true; } { }\n"
              "template P()\n"
              "  location s\n"
              "  init s\n"
              "process P level 0\n");
    // The dump prints the name T for both variables, so the types behind the names have to be
    // checked separately.
    const variable_t& local = document.globals.functions.back().variables.back();
    EXPECT_TRUE(local.symbol.get_type().is(BOOL));
    EXPECT_TRUE(document.globals.variables.back().symbol.get_type().is(INT));
}

TEST(StatementBuilder, ArraysNestAndTakeTheirIndexTypesInOrder)
{
    Document document;
    load(document,
         "typedef int[0,4] five; int a[2][3]; int b[five][2];\n"
         "process P() { state s; init s; } system P;");
    const auto& variables = document.globals.variables;
    // The two arrays are the last variables declared, a before b; counting from the end avoids
    // depending on how many the prelude adds.
    const type_t a = std::prev(variables.end(), 2)->symbol.get_type();
    const type_t b = variables.back().symbol.get_type();
    // a[2][3]: an array of 2 arrays of 3.
    ASSERT_EQ(a.get_kind(), ARRAY);
    // An array type has its element type at 0 and its index type at 1. A size of 2 is stored as a
    // range ending in the expression "2 - 1", which is kept unevaluated.
    EXPECT_EQ(a.get_sub(1).get_range().second.str(), "2 - 1");
    ASSERT_EQ(a.get_sub(0).get_kind(), ARRAY);
    EXPECT_EQ(a.get_sub(0).get_sub(1).get_range().second.str(), "3 - 1");
    // b[five][2]: an array over five of arrays of 2.
    ASSERT_EQ(b.get_kind(), ARRAY);
    // When a type is given instead of a size, it is the index type itself and keeps its name. The
    // dimensions would come out swapped if the builder wrapped them in reading order.
    EXPECT_EQ(b.get_sub(1).declaration(), "five");
    EXPECT_EQ(b.get_sub(0).get_sub(1).get_range().second.str(), "2 - 1");
}

/// Records the builder's own callbacks that make an array's index range.
class RangeRecorder : public Builder
{
public:
    using Builder::Builder;
    // The callbacks in the order they arrived, as short texts.
    std::vector<std::string> calls;

    // Notes the call first and then passes it on. Without the call to the base class, the operand
    // stack would lack the value that the next callback takes.
    void expr_nat(int32_t value) override
    {
        calls.push_back("nat " + std::to_string(value));
        Builder::expr_nat(value);
    }
    // Only a subtraction is told apart, as it is the one operation expected in an index range.
    void expr_binary(int32_t kind) override
    {
        calls.push_back(kind == MINUS ? "minus" : "binary");
        Builder::expr_binary(kind);
    }
    void type_bounded_int(int32_t prefix) override
    {
        calls.push_back("bounded " + std::to_string(prefix));
        Builder::type_bounded_int(prefix);
    }
};

// Guards that a size is turned into a range through the overridable callbacks and not by building
// the expression directly, which a subclass would miss.
TEST(StatementBuilder, ArraySizeCallbacksAreSeenBySubclasses)
{
    Document document;
    RangeRecorder builder{document};
    builder.type_int(0);
    builder.expr_nat(3);
    // Forgets the "nat 3" of the setup, so only calls made by type_array_of_size itself are
    // compared.
    builder.calls.clear();
    builder.type_array_of_size(0);
    // For size 3 these calls supply the lower bound 0 and the 1 that is subtracted from the size,
    // then join both bounds in an integer range: int[0, 3 - 1].
    EXPECT_EQ(builder.calls, (std::vector<std::string>{"nat 0", "nat 1", "minus", "bounded 0"}));
    // The element type and the index range have been merged into one array type, and no operand is
    // left over to be mistaken for part of a later construct.
    ASSERT_EQ(builder.typeStack.size(), 1u);
    EXPECT_EQ(builder.typeStack.back().get_kind(), ARRAY);
    EXPECT_TRUE(builder.expressionStack.empty());
}

// The bound of a reads n, and that of b reads K, whose initialiser in turn reads M. The literal
// bound of c adds nothing, and free is not read by any bound.
TEST(StatementBuilder, TemplateArraysRestrictWhatTheirBoundsRead)
{
    Document document;
    load(document,
         "const int M = 2; const int K = M + 1; int free;\n"
         "process P(const int n) { int a[n]; int b[K]; int c[2]; state s; init s; }\n"
         "system P;");
    ASSERT_FALSE(document.templates.empty());
    // A set, because only which names are restricted matters, not their order or repetition.
    std::set<std::string> restricted;
    for (const symbol_t& symbol : document.templates.front().restricted_symbols)
        restricted.insert(symbol.get_name());
    // K is restricted with what its initialiser reads.
    EXPECT_EQ(restricted, (std::set<std::string>{"K", "M", "n"}));
}

// Cases the grammar never produces: callbacks driven by hand.

TEST(StatementBuilder, ReturnOutsideAFunctionIsReportedAndItsValueDropped)
{
    Document document;
    Builder builder{document};
    // The operand for the first return. It must be taken off the stack even though the statement
    // is refused; the second return has no value and takes none.
    builder.expr_nat(1);
    builder.return_statement(true);
    builder.return_statement(false);
    EXPECT_EQ(messages(document.errors), (std::vector<std::string>{"$Cannot_return_outside_of_function_declaration",
                                                                  "$Cannot_return_outside_of_function_declaration"}));
    EXPECT_TRUE(builder.expressionStack.empty());
}

TEST(StatementBuilder, DoWhileTakesItsBodyBeforeItsCondition)
{
    Document document;
    Builder builder{document};
    // The return type has to be on the type stack before the function begins, so this pair opens
    // each function driven by hand below.
    builder.type_void();
    builder.decl_func_begin("f");
    builder.do_while_begin();
    builder.empty_statement();
    // The condition is pushed after the body has been added, as in the source text. The loop's end
    // must therefore take the condition from the expression stack and the body from the open
    // block.
    builder.expr_nat(1);
    ASSERT_EQ(builder.expressionStack.size(), 1u);
    builder.do_while_end();
    EXPECT_TRUE(builder.expressionStack.empty());
    const BlockStatement& body = *builder.currentFunction->body;
    // One statement, not two: the empty statement was moved out of the function's body and into
    // the loop.
    ASSERT_EQ(body.size(), 1u);
    const auto* loop = dynamic_cast<const DoWhileStatement*>(body.back());
    ASSERT_NE(loop, nullptr);
    EXPECT_NE(dynamic_cast<const EmptyStatement*>(loop->body.get()), nullptr);
    EXPECT_EQ(loop->cond.str(), "1");
}

// Reading a loop variable's type must find a single constant layer. A second one would hide the
// real type from code that strips only one, so both prefixes are tried, and the layer below must
// not be constant again.
TEST(StatementBuilder, IterationVariablesAreConstantOnce)
{
    for (const int32_t prefix : {0, 1}) {
        Document document;
        Builder builder{document};
        builder.type_void();
        builder.decl_func_begin("f");
        // The bounds are pushed lower first, giving the range from 0 to 3 that type_bounded_int
        // takes off the stack.
        builder.expr_nat(0);
        builder.expr_nat(3);
        builder.type_bounded_int(prefix);
        builder.iteration_begin("i");
        builder.empty_statement();
        builder.iteration_end("i");
        // The variable is stored with the function and remains after the loop has ended, although
        // its scope is closed.
        const auto& variables = builder.currentFunction->variables;
        ASSERT_EQ(variables.size(), 1u);
        const type_t type = variables.front().symbol.get_type();
        EXPECT_EQ(type.get_kind(), CONSTANT);
        EXPECT_NE(type.get_sub(0).get_kind(), CONSTANT) << "prefix " << prefix;
        const auto* loop = dynamic_cast<const IterationStatement*>(builder.currentFunction->body->back());
        ASSERT_NE(loop, nullptr);
        EXPECT_NE(loop->body, nullptr);
        EXPECT_EQ(builder.scopeStack.size(), 2u);  // the loop's scope is closed, the function's open
    }
}

// After a syntax error the end of a function may never be called. Beginning the next one must
// discard the open state, here f and its inner block, without adding a message.
TEST(StatementBuilder, AFunctionLeftOpenGivesWayToTheNextSilently)
{
    Document document;
    Builder builder{document};
    builder.type_void();
    builder.decl_func_begin("f");
    builder.block_begin();
    builder.type_void();
    builder.decl_func_begin("g");
    // A leftover block would receive the statements of g.
    EXPECT_TRUE(builder.blocks.empty());
    ASSERT_NE(builder.currentFunction, nullptr);
    EXPECT_EQ(builder.currentFunction->symbol.get_name(), "g");
    EXPECT_TRUE(document.errors.empty());
    builder.decl_func_end();
    // With no current function, a following return counts as being outside a function.
    EXPECT_EQ(builder.currentFunction, nullptr);
}

TEST(StatementBuilder, CallbacksShortOfOperandsReportInsteadOfBreakingTheTree)
{
    Document document;
    Builder builder{document};
    builder.type_void();
    builder.decl_func_begin("f");
    // Two statements that could wrongly be taken as the branches or bodies of the incomplete
    // constructs below. Their survival is checked at the end.
    builder.empty_statement();
    builder.empty_statement();
    // An if whose condition a syntax error swallowed, then loops without their parts.
    builder.call([&] { builder.if_end(false); });
    builder.call([&] { builder.if_end(true); });
    builder.call([&] { builder.for_end(); });
    builder.call([&] { builder.while_end(); });
    builder.call([&] { builder.iteration_end("i"); });
    builder.call([&] { builder.block_end(); });
    builder.call([&] { builder.expr_statement(); });
    // Claims an initialiser although neither a type nor an expression has been pushed.
    builder.call([&] { builder.decl_var("v", true); });
    // One message per callback: seven for the calls from the first if_end to expr_statement, then
    // a different one for the declaration. Comparing the whole list also shows that no failure
    // causes a second message.
    std::vector<std::string> expected(7, "$Incomplete_statement");
    expected.push_back("$Incomplete_construct");
    EXPECT_EQ(messages(document.errors), expected);
    // The two statements are still there, as they were.
    EXPECT_EQ(builder.currentFunction->body->size(), 2u);
}

}  // namespace
