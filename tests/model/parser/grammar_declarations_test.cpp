/*
 * Parses declaration and statement text and compares the resulting builder callbacks, in order,
 * with a golden trace. Each table names a parser mode and a flag, true for the new syntax and
 * false for the old; a row holds the source, the expected result and the trace. Traces are in
 * postfix order, with operands and types before the callback that uses them. Syntax errors appear
 * in the same trace, so they also show where parsing resumes. The result can be 0 even when errors
 * were reported, while -1 marks input that the parser could not finish.
 */
#include "parse_helpers.h"

namespace {

using namespace zorvel_test;
using QUILL::MODE_DECLARATION;
using QUILL::MODE_LOCAL_DECLARATION;
using QUILL::MODE_PARAMETERS;

// The base type is pushed once, duplicated for each declared name and popped at the end of the
// declaration. For "int x, y[3]" that gives two type_duplicate calls, one before each name, and a
// single type_pop.
TEST(GrammarDeclarations, VariablesTypesAndInitialisers)
{
    // Initialiser lists close from the inside out. In "{ f: 1, g: {2} }" the inner list ends with
    // decl_init_list(1) before g is recorded, and the outer one then counts two fields. Prefixes
    // arrive as one summed code, so "urgent broadcast" is 2 + 4 = 6. String tokens keep their
    // quotes, which is why they look doubled in the trace.
    expectGolden(MODE_DECLARATION, true, {
        {"int x, y[3] = {1, 2, 3};", 0,
         "type_int(0); type_duplicate(); decl_var(\"x\", false); type_duplicate(); expr_nat(3); "
         "type_array_of_size(0); expr_nat(1); decl_field_init(\"\"); expr_nat(2); decl_field_init(\"\"); expr_nat(3); "
         "decl_field_init(\"\"); decl_init_list(3); decl_var(\"y\", true); type_pop()"},
        {"typedef struct { int a, b; bool c; } S; S s;", 0,
         "type_int(0); type_duplicate(); struct_field(\"a\"); type_duplicate(); struct_field(\"b\"); type_pop(); "
         "type_bool(0); type_duplicate(); struct_field(\"c\"); type_pop(); type_struct(0, 3); type_duplicate(); "
         "decl_typedef(\"S\"); type_pop(); type_name(0, \"S\"); type_duplicate(); decl_var(\"s\", false); type_pop()"},
        {"T r = { f: 1, g: {2} };", 0,
         "type_name(0, \"T\"); type_duplicate(); expr_nat(1); decl_field_init(\"f\"); expr_nat(2); "
         "decl_field_init(\"\"); decl_init_list(1); decl_field_init(\"g\"); decl_init_list(2); decl_var(\"r\", true); "
         "type_pop()"},
        {"urgent broadcast chan c;", 0, "type_channel(6); type_duplicate(); decl_var(\"c\", false); type_pop()"},
        {"urgent chan u; broadcast chan b;", 0,
         "type_channel(2); type_duplicate(); decl_var(\"u\", false); type_pop(); type_channel(4); type_duplicate(); "
         "decl_var(\"b\", false); type_pop()"},
        {"meta int m;", 0, "type_int(8); type_duplicate(); decl_var(\"m\", false); type_pop()"},
        {"hybrid clock h;", 0, "type_clock(16); type_duplicate(); decl_var(\"h\", false); type_pop()"},
        {"const int N = 3;", 0, "type_int(1); type_duplicate(); expr_nat(3); decl_var(\"N\", true); type_pop()"},
        {"const string s = \"t\";", 0,
         "type_string(1); type_duplicate(); expr_string(\"\"t\"\"); decl_var(\"s\", true); type_pop()"},
        {"double d; void v; clock c;", 0,
         "type_double(0); type_duplicate(); decl_var(\"d\", false); type_pop(); type_void(); type_duplicate(); "
         "decl_var(\"v\", false); type_pop(); type_clock(0); type_duplicate(); decl_var(\"c\", false); type_pop()"},
        {"int[0,N-1] x = 0;", 0,
         "expr_nat(0); expr_identifier(\"N\"); expr_nat(1); expr_binary(MINUS); type_bounded_int(0); "
         "type_duplicate(); expr_nat(0); decl_var(\"x\", true); type_pop()"},
        {"typedef scalar[3] pid_t;", 0,
         "expr_nat(3); type_scalar(0); type_duplicate(); decl_typedef(\"pid_t\"); type_pop()"},
        {"const scalar[2] k; const T t;", 0,
         "expr_nat(2); type_scalar(1); type_duplicate(); decl_var(\"k\", false); type_pop(); type_name(1, \"T\"); "
         "type_duplicate(); decl_var(\"t\", false); type_pop()"},
        {"int A, E, sup;", 0,
         "type_int(0); type_duplicate(); decl_var(\"A\", false); type_duplicate(); decl_var(\"E\", false); "
         "type_duplicate(); decl_var(\"sup\", false); type_pop()"},
    });
}

// Dimensions are read from left to right, but the array callbacks come afterwards and work from
// the last dimension back. For a[2][3] the 3 is on top of the stack when the first
// type_array_of_size runs, so it forms the inner array.
TEST(GrammarDeclarations, ArrayDimensions)
{
    // The argument counts the dimension types still on the type stack above the element type. In
    // g[T][int[0,1]] both are there for the first callback, giving 2, and only T for the second,
    // giving 1. In a[T][5] the size 5 is an expression and is not counted, so both callbacks get
    // 1. A broken dimension makes no array callback, yet the name is still declared.
    expectGolden(MODE_DECLARATION, true, {
        {"int a[2][3];", 0,
         "type_int(0); type_duplicate(); expr_nat(2); expr_nat(3); type_array_of_size(0); type_array_of_size(0); "
         "decl_var(\"a\", false); type_pop()"},
        {"int a[T][5];", 0,
         "type_int(0); type_duplicate(); type_name(0, \"T\"); expr_nat(5); type_array_of_size(1); "
         "type_array_of_type(1); decl_var(\"a\", false); type_pop()"},
        {"int g[T][int[0,1]], h[2];", 0,
         "type_int(0); type_duplicate(); type_name(0, \"T\"); expr_nat(0); expr_nat(1); type_bounded_int(0); "
         "type_array_of_type(2); type_array_of_type(1); decl_var(\"g\", false); type_duplicate(); expr_nat(2); "
         "type_array_of_size(0); decl_var(\"h\", false); type_pop()"},
        {"int a[;], b;", 0,
         "type_int(0); type_duplicate(); error(\"$syntax_error: $unexpected ';'\"); decl_var(\"a\", false); "
         "type_duplicate(); decl_var(\"b\", false); type_pop()"},
    });
}

// The return type is pushed first, then each parameter, and decl_external_func ends the function.
// Its arguments are the name in the library and the name used in the model: "cosine = double mcos"
// gives "mcos", "cosine". Without an alias both are the same.
TEST(GrammarDeclarations, ImportsOfExternalFunctions)
{
    // In the last row the parameter has no name, so its type is pushed without a decl_parameter
    // call, but the function is still declared. The refused "cos" stops earlier, after the return
    // type, and declares nothing.
    expectGolden(MODE_DECLARATION, true, {
        {"import \"libm.so\" { cosine = double mcos(double x); double msin(double x); };", 0,
         "dynamic_load_lib(\"\"libm.so\"\"); type_double(0); type_double(0); decl_parameter(\"x\", false); "
         "decl_external_func(\"mcos\", \"cosine\"); type_double(0); type_double(0); decl_parameter(\"x\", false); "
         "decl_external_func(\"msin\", \"msin\")"},
        // The built-in names are keywords of the new syntax, so they cannot be imported under their own name.
        {"import \"libm.so\" double cos(double x);", 0,
         "dynamic_load_lib(\"\"libm.so\"\"); type_double(0); error(\"$syntax_error: $unexpected T_COS\")"},
        {"import \"l\" int f();", 0, "dynamic_load_lib(\"\"l\"\"); type_int(0); decl_external_func(\"f\", \"f\")"},
        {"import \"l\" { double msin(double); };", 0,
         "dynamic_load_lib(\"\"l\"\"); type_double(0); type_double(0); error(\"$syntax_error: $unexpected ')'\"); "
         "decl_external_func(\"msin\", \"msin\")"},
    });
}

// Each parameter pushes its own type and hands it straight to decl_parameter, so there is no
// type_duplicate or type_pop here. The flag is true for a reference parameter, written with "&".
TEST(GrammarDeclarations, Parameters)
{
    // Brackets after the name still shape the type before the parameter is declared, as "T c[2]"
    // shows. A lone "int" fails only at the end of the text, so its type has already been pushed
    // when the error is reported.
    expectGolden(MODE_PARAMETERS, true, {
        {"int a, bool &b, T c[2]", 0,
         "type_int(0); decl_parameter(\"a\", false); type_bool(0); decl_parameter(\"b\", true); "
         "type_name(0, \"T\"); expr_nat(2); type_array_of_size(0); decl_parameter(\"c\", false)"},
        {"int", -1, "type_int(0); error(\"$syntax_error: $unexpected end of file\")"},
    });
}

// The error comes at the word after const, before any type callback, so the refused declaration
// leaves no type behind.
TEST(GrammarDeclarations, PrefixesThatTheGrammarRefuses)
{
    // Parsing resumes after the semicolon, so y is declared normally and the result is 0. The
    // second row also gives 0, although it declares nothing.
    expectGolden(MODE_DECLARATION, true, {
        {"const clock x; int y;", 0,
         "error(\"$syntax_error: $unexpected T_CLOCK\"); type_int(0); type_duplicate(); decl_var(\"y\", false); "
         "type_pop()"},
        {"const meta int x;", 0, "error(\"$syntax_error: $unexpected T_META\")"},
    });
}

// An old constant names no type and has no equals sign before its value. The parser supplies
// type_int(1) itself, so the receiver sees the same calls as for "const int N = 5" in the new
// syntax.
TEST(GrammarDeclarations, OldSyntaxConstants)
{
    // With "const N = 5" the type has been pushed and duplicated by the time the equals sign is
    // refused, and no type_pop follows. Once an error has been reported, pushes and pops in a
    // trace need not balance. "const int" fails sooner, before any type call.
    expectGolden(MODE_DECLARATION, false, {
        {"const N 5;", 0, "type_int(1); type_duplicate(); expr_nat(5); decl_var(\"N\", true); type_pop()"},
        {"const N 5, M[2] {1, 2};", 0,
         "type_int(1); type_duplicate(); expr_nat(5); decl_var(\"N\", true); type_duplicate(); expr_nat(2); "
         "type_array_of_size(0); expr_nat(1); decl_field_init(\"\"); expr_nat(2); decl_field_init(\"\"); "
         "decl_init_list(2); decl_var(\"M\", true); type_pop()"},
        {"const N = 5; int x;", 0,
         "type_int(1); type_duplicate(); error(\"$syntax_error: $unexpected T_ASSIGNMENT\"); type_int(0); "
         "type_duplicate(); decl_var(\"x\", false); type_pop()"},
        {"const int N = 5;", 0, "error(\"$syntax_error: $unexpected T_INT\")"},
        {"int x; clock c;", 0,
         "type_int(0); type_duplicate(); decl_var(\"x\", false); type_pop(); type_clock(0); type_duplicate(); "
         "decl_var(\"c\", false); type_pop()"},
    });
}

// Recovery normally resumes with the next declaration. After "int x int y" the second int, where
// the error was found, is not lost: it starts the declaration of y.
TEST(GrammarDeclarations, SyntaxErrorsAndRecovery)
{
    // Text with just blanks and comments succeeds with an empty trace. In the struct row the
    // field's type is pushed but no field is made, so type_struct gets a count of 0. A name at the
    // start of a declaration that is no known type is taken as the left side of an assignment,
    // hence the expected T_ASSIGNMENT for "x + ;".
    expectGolden(MODE_DECLARATION, true, {
        {"int x int y;", 0,
         "type_int(0); type_duplicate(); decl_var(\"x\", false); "
         "error(\"$syntax_error: $unexpected T_INT, $expecting ';' $or ','\"); type_int(0); type_duplicate(); "
         "decl_var(\"y\", false); type_pop()"},
        {"int x", 0,
         "type_int(0); type_duplicate(); decl_var(\"x\", false); "
         "error(\"$syntax_error: $unexpected end of file, $expecting ';' $or ','\")"},
        {"struct { int ; } s;", 0,
         "type_int(0); error(\"$syntax_error: $unexpected ';'\"); type_struct(0, 0); type_duplicate(); "
         "decl_var(\"s\", false); type_pop()"},
        // The typedef's recovery ends the declaration at once; nothing can follow the stray token.
        {"typedef 1; int z;", -1, "error(\"$syntax_error: $unexpected T_NAT\")"},
        {"typedef int; int z;", -1, "type_int(0); error(\"$syntax_error: $unexpected ';'\")"},
        {"x + ; int z;", 0,
         "error(\"$syntax_error: $unexpected T_PLUS, $expecting T_ASSIGNMENT\"); type_int(0); type_duplicate(); decl_var(\"z\", false); "
         "type_pop()"},
        {"  /* only a comment */ \n // and this\n", 0, ""},
        {"IO x;", 0, "error(\"$syntax_error: $unexpected T_IO\")"},
    });
}

// Compound statements are framed by begin and end callbacks around those of their parts. An else
// belongs to the nearest if: in "if (a) if (b) s1; else s2;" the inner statement ends with
// if_end(true) and the outer one with if_end(false). Both still call if_then after their first
// branch.
TEST(GrammarStatements, FunctionsAndStatements)
{
    // The headers differ in where the frame opens. while_begin comes before its condition, but
    // for_begin comes after all three header expressions, so the increment i++ is seen before the
    // body. An iteration pushes its range type before iteration_begin. There is no break statement
    // here: the word is read as an ordinary identifier.
    expectGolden(MODE_DECLARATION, true, {
        {"void f() { int x; x = 1; }", 0,
         "type_void(); decl_func_begin(\"f\"); type_int(0); type_duplicate(); decl_var(\"x\", false); type_pop(); "
         "expr_identifier(\"x\"); expr_nat(1); expr_assignment(ASSIGN); expr_statement(); decl_func_end()"},
        {"int f(int a, int &b) { return a; }", 0,
         "type_int(0); type_int(0); decl_parameter(\"a\", false); type_int(0); decl_parameter(\"b\", true); "
         "decl_func_begin(\"f\"); expr_identifier(\"a\"); return_statement(true); decl_func_end()"},
        {"void f() { return; assert x > 0; ; { } }", 0,
         "type_void(); decl_func_begin(\"f\"); return_statement(false); expr_identifier(\"x\"); expr_nat(0); "
         "expr_binary(GT); assert_statement(); empty_statement(); block_begin(); block_end(); decl_func_end()"},
        {"void f() { if (a) if (b) s1; else s2; }", 0,
         "type_void(); decl_func_begin(\"f\"); if_begin(); expr_identifier(\"a\"); if_condition(); if_begin(); "
         "expr_identifier(\"b\"); if_condition(); expr_identifier(\"s1\"); expr_statement(); if_then(); "
         "expr_identifier(\"s2\"); expr_statement(); if_end(true); if_then(); if_end(false); decl_func_end()"},
        {"void f() { if (a, b) x; else if (c) y; else z; }", 0,
         "type_void(); decl_func_begin(\"f\"); if_begin(); expr_identifier(\"a\"); expr_identifier(\"b\"); "
         "expr_comma(); if_condition(); expr_identifier(\"x\"); expr_statement(); if_then(); if_begin(); "
         "expr_identifier(\"c\"); if_condition(); expr_identifier(\"y\"); expr_statement(); if_then(); "
         "expr_identifier(\"z\"); expr_statement(); if_end(true); if_end(true); decl_func_end()"},
        {"void f() { while (a) if (b) x; else y; }", 0,
         "type_void(); decl_func_begin(\"f\"); while_begin(); expr_identifier(\"a\"); if_begin(); "
         "expr_identifier(\"b\"); if_condition(); expr_identifier(\"x\"); expr_statement(); if_then(); "
         "expr_identifier(\"y\"); expr_statement(); if_end(true); while_end(); decl_func_end()"},
        {"void f() { for (i = 0; i < 3; i++) s; }", 0,
         "type_void(); decl_func_begin(\"f\"); expr_identifier(\"i\"); expr_nat(0); expr_assignment(ASSIGN); "
         "expr_identifier(\"i\"); expr_nat(3); expr_binary(LT); expr_identifier(\"i\"); expr_post_increment(); "
         "for_begin(); expr_identifier(\"s\"); expr_statement(); for_end(); decl_func_end()"},
        {"void f() { for (i : int[0,3]) { x = i; } }", 0,
         "type_void(); decl_func_begin(\"f\"); expr_nat(0); expr_nat(3); type_bounded_int(0); "
         "iteration_begin(\"i\"); block_begin(); expr_identifier(\"x\"); expr_identifier(\"i\"); "
         "expr_assignment(ASSIGN); expr_statement(); block_end(); iteration_end(\"i\"); decl_func_end()"},
        {"void f() { do x++; while (x < 2); }", 0,
         "type_void(); decl_func_begin(\"f\"); do_while_begin(); expr_identifier(\"x\"); expr_post_increment(); "
         "expr_statement(); expr_identifier(\"x\"); expr_nat(2); expr_binary(LT); do_while_end(); decl_func_end()"},
        {"void f() { break; }", 0,
         "type_void(); decl_func_begin(\"f\"); expr_identifier(\"break\"); expr_statement(); decl_func_end()"},
    });
}

// Declarations must come before statements in a function body. In the second row "int y" follows a
// statement, so the function is closed early, y is declared outside it, and the leftover closing
// brace ends the parse with -1.
TEST(GrammarStatements, SyntaxErrorsAndRecovery)
{
    // Calls made before an error are not taken back: in "x = ;" the name x has been passed on, but
    // no expr_statement follows. After a broken if header, if_then and if_end arrive without
    // if_begin, while broken for and while headers produce neither begin nor end. A receiver must
    // therefore not expect matched pairs after an error.
    expectGolden(MODE_DECLARATION, true, {
        {"void f() { for (;;) ; }", 0,
         "type_void(); decl_func_begin(\"f\"); error(\"$syntax_error: $unexpected ';'\"); empty_statement(); "
         "decl_func_end()"},
        {"void f() { x = 1; int y; }", -1,
         "type_void(); decl_func_begin(\"f\"); expr_identifier(\"x\"); expr_nat(1); expr_assignment(ASSIGN); "
         "expr_statement(); error(\"$syntax_error: $unexpected T_INT\"); decl_func_end(); type_int(0); "
         "type_duplicate(); decl_var(\"y\", false); type_pop(); "
         "error(\"$syntax_error: $unexpected '}', $expecting end of file\")"},
        {"void f() { x = ; y = 2; }", 0,
         "type_void(); decl_func_begin(\"f\"); expr_identifier(\"x\"); error(\"$syntax_error: $unexpected ';'\"); "
         "expr_identifier(\"y\"); expr_nat(2); expr_assignment(ASSIGN); expr_statement(); decl_func_end()"},
        // A state that can shift the error token takes no default reduction, so the
        // header's begin call is not made; the enclosing productions' calls still are.
        {"void f() { if (;) x; }", 0,
         "type_void(); decl_func_begin(\"f\"); error(\"$syntax_error: $unexpected ';'\"); "
         "expr_identifier(\"x\"); expr_statement(); if_then(); if_end(false); decl_func_end()"},
        {"void f() { while (;) x; }", 0,
         "type_void(); decl_func_begin(\"f\"); error(\"$syntax_error: $unexpected ';'\"); "
         "expr_identifier(\"x\"); expr_statement(); decl_func_end()"},
        // The scope of the function is closed before the second "T" is scanned.
        {"void f() { typedef int T2; } T2 y;", 0,
         "type_void(); decl_func_begin(\"f\"); type_int(0); type_duplicate(); decl_typedef(\"T2\"); type_pop(); "
         "decl_func_end(); error(\"$syntax_error: $unexpected T_ID, $expecting T_ASSIGNMENT\")"},
    });
}

// This mode accepts variables and functions, with the same callbacks that MODE_DECLARATION
// produces for them.
TEST(GrammarStatements, LocalDeclarationFragment)
{
    expectGolden(MODE_LOCAL_DECLARATION, true, {
        {"clock t; void g() { }", 0,
         "type_clock(0); type_duplicate(); decl_var(\"t\", false); type_pop(); type_void(); decl_func_begin(\"g\"); "
         "decl_func_end()"},
    });
    // The syntax flag works in this mode too: the untyped "const K 1" is accepted beside an
    // ordinary variable and gets type_int(1).
    expectGolden(MODE_LOCAL_DECLARATION, false, {
        {"int x; const K 1;", 0,
         "type_int(0); type_duplicate(); decl_var(\"x\", false); type_pop(); type_int(1); type_duplicate(); "
         "expr_nat(1); decl_var(\"K\", true); type_pop()"},
    });
}

}  // namespace
