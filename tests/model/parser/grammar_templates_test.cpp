/*
 * Pins down what the model grammar reports for a given text, in both the new and the old syntax.
 * Each row holds an input, an expected number and the exact sequence of builder calls, with syntax
 * errors recorded as error(...) at the point where they arise. Calls come in postfix order,
 * operands before operators, so "x > 1" is expr_identifier, expr_nat, expr_binary(GT), and the
 * construct that uses the value follows. The number is 0 even after errors when parsing recovers,
 * and -1 when it does not. Whole templates come first, then whole models and system parts, and
 * last the single labels of XML models.
 */
#include "parse_helpers.h"

namespace {

using namespace zorvel_test;
using namespace QUILL;

// Texts without errors, parsed with the new-syntax flag set. The names used need not be declared:
// one row commits "a" and "c" and draws an edge from "a" to "b" though its only state is "s", and
// no error is expected. Only the shape of the text matters here.
TEST(GrammarTemplates, NewSyntaxTemplates)
{
    // The flags of proc_location tell whether an invariant and a rate were given: "{ t <= 5 }"
    // gives true, false, "{ t <= 5; 2 : 3 }" gives true, true, and "{ ; 2 : 3 }" gives false,
    // true. Their expressions are recorded before the location. An edge that starts with "->"
    // takes the source of the edge before it, not of the first one: after "a -> b" and "c -> d",
    // "-> e" begins as "c" to "e". The third argument of proc_edge_begin is true for "->" and
    // false for "-u->".
    expectGolden(MODE_PROCESS, true, {
        {"process P() { state a, b { x <= 5 }; init a; trans a -> b { guard x > 1; sync c!; assign x = 0; }, "
         "-> a { }; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); proc_location(\"a\", false, false); expr_identifier(\"x\"); "
         "expr_nat(5); expr_binary(LE); proc_location(\"b\", true, false); proc_location_init(\"a\"); "
         "proc_edge_begin(\"a\", \"b\", true, \"#000000\", \"\"); expr_identifier(\"x\"); expr_nat(1); "
         "expr_binary(GT); proc_guard(); expr_identifier(\"c\"); proc_sync(1); expr_identifier(\"x\"); expr_nat(0); "
         "expr_assignment(ASSIGN); proc_update(); proc_edge_end(\"a\", \"b\"); "
         "proc_edge_begin(\"a\", \"a\", true, \"#000000\", \"\"); proc_edge_end(\"a\", \"a\"); proc_end()"},
        {"process P(const T pid, chan &go) { clock t; state idle, busy { t <= 5 }, hot { t <= 5; 2 : 3 }; "
         "branchpoint bp; commit hot; urgent idle; init idle; trans idle -> busy { select i : int[0,3]; "
         "guard t > 1; sync go!; assign t = 0, x = i; probability 2; }, -> idle { guard x == 0; }, "
         "busy -u-> idle { sync go?; }; }", 0,
         "type_name(1, \"T\"); decl_parameter(\"pid\", false); type_channel(0); decl_parameter(\"go\", true); "
         "proc_begin(\"P\", true, \"\", \"\"); type_clock(0); type_duplicate(); decl_var(\"t\", false); type_pop(); "
         "proc_location(\"idle\", false, false); expr_identifier(\"t\"); expr_nat(5); expr_binary(LE); "
         "proc_location(\"busy\", true, false); expr_identifier(\"t\"); expr_nat(5); expr_binary(LE); expr_nat(2); "
         "expr_nat(3); expr_binary(FRACTION); proc_location(\"hot\", true, true); proc_branchpoint(\"bp\"); "
         "proc_location_commit(\"hot\"); proc_location_urgent(\"idle\"); proc_location_init(\"idle\"); "
         "proc_edge_begin(\"idle\", \"busy\", true, \"#000000\", \"\"); expr_nat(0); expr_nat(3); "
         "type_bounded_int(0); proc_select(\"i\"); expr_identifier(\"t\"); expr_nat(1); expr_binary(GT); "
         "proc_guard(); expr_identifier(\"go\"); proc_sync(1); expr_identifier(\"t\"); expr_nat(0); "
         "expr_assignment(ASSIGN); expr_identifier(\"x\"); expr_identifier(\"i\"); expr_assignment(ASSIGN); "
         "expr_comma(); proc_update(); expr_nat(2); proc_prob(); proc_edge_end(\"idle\", \"busy\"); "
         "proc_edge_begin(\"idle\", \"idle\", true, \"#000000\", \"\"); expr_identifier(\"x\"); expr_nat(0); "
         "expr_binary(EQ); proc_guard(); proc_edge_end(\"idle\", \"idle\"); "
         "proc_edge_begin(\"busy\", \"idle\", false, \"#000000\", \"\"); expr_identifier(\"go\"); proc_sync(0); "
         "proc_edge_end(\"busy\", \"idle\"); proc_end()"},
        {"process P(int a) {}", 0, "type_int(0); decl_parameter(\"a\", false); proc_begin(\"P\", true, \"\", \"\"); proc_end()"},
        {"process P() { state s { ; 2 : 3 }; init s; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); expr_nat(2); expr_nat(3); expr_binary(FRACTION); "
         "proc_location(\"s\", false, true); proc_location_init(\"s\"); proc_end()"},
        {"process P() { state s; commit a; urgent b; commit c; init s; trans a -u-> b { }; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); proc_location(\"s\", false, false); proc_location_commit(\"a\"); "
         "proc_location_urgent(\"b\"); proc_location_commit(\"c\"); proc_location_init(\"s\"); "
         "proc_edge_begin(\"a\", \"b\", false, \"#000000\", \"\"); proc_edge_end(\"a\", \"b\"); proc_end()"},
        {"process P() { state s; init s; trans a -> b { }, c -> d { }, -> e { }; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); proc_location(\"s\", false, false); proc_location_init(\"s\"); "
         "proc_edge_begin(\"a\", \"b\", true, \"#000000\", \"\"); proc_edge_end(\"a\", \"b\"); "
         "proc_edge_begin(\"c\", \"d\", true, \"#000000\", \"\"); proc_edge_end(\"c\", \"d\"); "
         "proc_edge_begin(\"c\", \"e\", true, \"#000000\", \"\"); proc_edge_end(\"c\", \"e\"); proc_end()"},
    });
}

// Malformed templates in the new syntax. The order of calls matters as much as the error text: it
// shows which constructs are still completed after an error, and whether proc_end() is reached. A
// row that stops with -1 lacks proc_end(), while each row that recovers has it.
TEST(GrammarTemplates, NewSyntaxErrorsAndRecovery)
{
    // A label that breaks after a complete expression still takes effect: "guard x > 1 y" records
    // the comparison, the error, then proc_guard(). With no expression at all, as in "guard ;",
    // the error stands alone and proc_guard() is left out, but the edge is still closed by
    // proc_edge_end. An invariant cut off in mid-expression, "{ x + }", leaves the location's
    // first flag false although "x" was already recorded. An edge list may not open with "->",
    // since there is no earlier source to take. The new syntax also requires parentheses after the
    // template name, so "process P {" fails before proc_begin.
    expectGolden(MODE_PROCESS, true, {
        {"process P() { state s { x + }; init s; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); expr_identifier(\"x\"); error(\"$syntax_error: $unexpected '}'\"); "
         "proc_location(\"s\", false, false); proc_location_init(\"s\"); proc_end()"},
        {"process P() { state s; trans s -> s { }; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); proc_location(\"s\", false, false); "
         "error(\"$syntax_error: $unexpected T_TRANS, $expecting T_URGENT $or T_COMMIT $or T_INIT\"); proc_end()"},
        {"process P() { state s; init s; trans -> e { }; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); proc_location(\"s\", false, false); proc_location_init(\"s\"); "
         "error(\"$syntax_error: $unexpected T_ARROW\"); proc_end()"},
        {"process P() { state s; init s; trans s -> s { guard x > 1 y; sync c x !; }; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); proc_location(\"s\", false, false); proc_location_init(\"s\"); "
         "proc_edge_begin(\"s\", \"s\", true, \"#000000\", \"\"); expr_identifier(\"x\"); expr_nat(1); "
         "expr_binary(GT); error(\"$syntax_error: $unexpected T_ID\"); proc_guard(); expr_identifier(\"c\"); "
         "error(\"$syntax_error: $unexpected T_ID\"); proc_sync(1); proc_edge_end(\"s\", \"s\"); proc_end()"},
        {"process P() { int x; }", -1,
         "proc_begin(\"P\", true, \"\", \"\"); type_int(0); type_duplicate(); decl_var(\"x\", false); type_pop(); "
         "error(\"$syntax_error: $unexpected '}'\")"},
        {"process P { state s; init s; }", -1, "error(\"$syntax_error: $unexpected '{', $expecting '('\")"},
        // The location lists and the edge labels resume at their ";".
        {"process P() { state ; init s; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); error(\"$syntax_error: $unexpected ';'\"); proc_location_init(\"s\"); "
         "proc_end()"},
        {"process P() { state s; branchpoint ; init s; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); proc_location(\"s\", false, false); "
         "error(\"$syntax_error: $unexpected ';'\"); proc_location_init(\"s\"); proc_end()"},
        {"process P() { state s; commit ; urgent s; init s; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); proc_location(\"s\", false, false); "
         "error(\"$syntax_error: $unexpected ';'\"); proc_location_urgent(\"s\"); proc_location_init(\"s\"); proc_end()"},
        {"process P() { state s; urgent ; init s; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); proc_location(\"s\", false, false); "
         "error(\"$syntax_error: $unexpected ';'\"); proc_location_init(\"s\"); proc_end()"},
        {"process P() { state s; init s; trans s -> s { guard ; }, s -> s { sync ; }, s -> s { assign ; }, "
         "s -> s { probability ; }; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); proc_location(\"s\", false, false); proc_location_init(\"s\"); "
         "proc_edge_begin(\"s\", \"s\", true, \"#000000\", \"\"); error(\"$syntax_error: $unexpected ';'\"); "
         "proc_edge_end(\"s\", \"s\"); proc_edge_begin(\"s\", \"s\", true, \"#000000\", \"\"); "
         "error(\"$syntax_error: $unexpected ';'\"); proc_edge_end(\"s\", \"s\"); "
         "proc_edge_begin(\"s\", \"s\", true, \"#000000\", \"\"); error(\"$syntax_error: $unexpected ';'\"); "
         "proc_edge_end(\"s\", \"s\"); proc_edge_begin(\"s\", \"s\", true, \"#000000\", \"\"); "
         "error(\"$syntax_error: $unexpected ';'\"); proc_edge_end(\"s\", \"s\"); proc_end()"},
    });
}

// Templates under the old syntax flag, read as declarations rather than through MODE_PROCESS.
// These rows accept forms the new syntax tests do not use or refuse, such as a header without
// parentheses, "const K 2" without a type or "=", and commas between conditions.
TEST(GrammarTemplates, OldSyntaxTemplates)
{
    // In "int a, b" the type is built once, duplicated for each name and popped at the end of the
    // list, while "const N" builds its type for one name and needs neither step. Plain parameters
    // are recorded with true, constants with false; the new syntax gives false for "int a". A
    // comma between conditions means AND: "x < 5, y < 3" ends in expr_binary(AND). A template
    // without a name is opened as "_" after the error, so its body is still read. In "{ x < 1 y,
    // }" the comparison was complete before the error, so the location keeps its invariant flag.
    expectGolden(MODE_DECLARATION, false, {
        {"process P(int a, b; const N) { state s; init s; }", 0,
         "type_int(0); type_duplicate(); decl_parameter(\"a\", true); type_duplicate(); decl_parameter(\"b\", true); "
         "type_pop(); type_int(1); decl_parameter(\"N\", false); proc_begin(\"P\", true, \"\", \"\"); "
         "proc_location(\"s\", false, false); proc_location_init(\"s\"); proc_end()"},
        {"process P() { state s { x < 5, y < 3 }; init s; trans s -> s { guard x > 1, y < 2; sync c!; "
         "assign x := 0; }, -> s { }; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); expr_identifier(\"x\"); expr_nat(5); expr_binary(LT); "
         "expr_identifier(\"y\"); expr_nat(3); expr_binary(LT); expr_binary(AND); proc_location(\"s\", true, false); "
         "proc_location_init(\"s\"); proc_edge_begin(\"s\", \"s\", true, \"#000000\", \"\"); expr_identifier(\"x\"); "
         "expr_nat(1); expr_binary(GT); expr_identifier(\"y\"); expr_nat(2); expr_binary(LT); expr_binary(AND); "
         "proc_guard(); expr_identifier(\"c\"); proc_sync(1); expr_identifier(\"x\"); expr_nat(0); "
         "expr_assignment(ASSIGN); proc_update(); proc_edge_end(\"s\", \"s\"); "
         "proc_edge_begin(\"s\", \"s\", true, \"#000000\", \"\"); proc_edge_end(\"s\", \"s\"); proc_end()"},
        {"process P { state s; init s; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); proc_location(\"s\", false, false); proc_location_init(\"s\"); "
         "proc_end()"},
        {"process P { const K 2; state s; init s; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); type_int(1); type_duplicate(); expr_nat(2); decl_var(\"K\", true); "
         "type_pop(); proc_location(\"s\", false, false); proc_location_init(\"s\"); proc_end()"},
        {"process { state s; init s; }", 0,
         "error(\"$syntax_error: $unexpected '{'\"); proc_begin(\"_\", true, \"\", \"\"); "
         "proc_location(\"s\", false, false); proc_location_init(\"s\"); proc_end()"},
        // A header with an error still opens its template.
        {"process P(int) { state s; init s; }", 0,
         "type_int(0); type_duplicate(); error(\"$syntax_error: $unexpected ')'\"); proc_begin(\"P\", true, \"\", \"\"); "
         "proc_location(\"s\", false, false); proc_location_init(\"s\"); proc_end()"},
        {"process P(int a) x { state s; init s; }", 0,
         "type_int(0); type_duplicate(); decl_parameter(\"a\", true); type_pop(); "
         "error(\"$syntax_error: $unexpected T_ID, $expecting '{'\"); proc_begin(\"P\", true, \"\", \"\"); "
         "proc_location(\"s\", false, false); proc_location_init(\"s\"); proc_end()"},
        {"process P x { state s; init s; }", 0,
         "error(\"$syntax_error: $unexpected T_ID, $expecting '(' $or '{'\"); proc_begin(\"P\", true, \"\", \"\"); "
         "proc_location(\"s\", false, false); proc_location_init(\"s\"); proc_end()"},
        // The body's recovery points.
        {"process P() { state ; init s; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); error(\"$syntax_error: $unexpected ';'\"); proc_location_init(\"s\"); "
         "proc_end()"},
        {"process P() { state s { x < 1 y, }; init s; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); expr_identifier(\"x\"); expr_nat(1); expr_binary(LT); "
         "error(\"$syntax_error: $unexpected T_ID\"); proc_location(\"s\", true, false); proc_location_init(\"s\"); "
         "proc_end()"},
        {"process P() { state s; init s; trans ; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); proc_location(\"s\", false, false); proc_location_init(\"s\"); "
         "error(\"$syntax_error: $unexpected ';'\"); proc_end()"},
        {"process P() { state s; init s; trans s -> s { guard x y; }; }", 0,
         "proc_begin(\"P\", true, \"\", \"\"); proc_location(\"s\", false, false); proc_location_init(\"s\"); "
         "proc_edge_begin(\"s\", \"s\", true, \"#000000\", \"\"); expr_identifier(\"x\"); "
         "error(\"$syntax_error: $unexpected T_ID, $expecting ';' $or ','\"); proc_guard(); proc_edge_end(\"s\", \"s\"); "
         "proc_end()"},
    });
}

// Complete models, from declarations through the system line to the sections after it. done()
// marks the end of the model, so its presence and its place show whether the parser got that far
// and what it accepted before it.
TEST(GrammarSystem, WholeModels)
{
    // In "system A, B < C, D" a comma adds nothing, while each "<" records proc_priority_inc()
    // between the two groups. An instantiation gives its own parameter count at both ends and the
    // argument count only at the end: "Q(const int i) = P(i, 2)" has 1 and 2. For progress, "g :
    // m" records two expressions and true, "n" one and false. A gantt entry without "for" records
    // its expressions before gantt_entry_begin(), one with "for" records them after it. A query
    // calls property() once its formula is complete, so "A[] q --> r" yields a property before the
    // error, but "x +" yields none.
    expectGolden(MODE_MODEL, true, {
        {"int x; process P() { state s; init s; } Q = P(); system Q;", 0,
         "type_int(0); type_duplicate(); decl_var(\"x\", false); type_pop(); proc_begin(\"P\", true, \"\", \"\"); "
         "proc_location(\"s\", false, false); proc_location_init(\"s\"); proc_end(); "
         "instantiation_begin(\"Q\", 0, \"P\"); instantiation_end(\"Q\", 0, \"P\", 0); process(\"Q\"); "
         "process_list_end(); done()"},
        {"int x;", -1,
         "type_int(0); type_duplicate(); decl_var(\"x\", false); type_pop(); "
         "error(\"$syntax_error: $unexpected end of file\")"},
        {"system A, B < C, D;", 0,
         "process(\"A\"); process(\"B\"); proc_priority_inc(); process(\"C\"); process(\"D\"); process_list_end(); "
         "done()"},
        {"system A < B < C;", 0,
         "process(\"A\"); proc_priority_inc(); process(\"B\"); proc_priority_inc(); process(\"C\"); "
         "process_list_end(); done()"},
        {"system ;", 0, "error(\"$syntax_error: $unexpected ';'\"); process_list_end(); done()"},
        {"Q(const int i) = P(i, 2); R() = P(); system Q, R;", 0,
         "type_int(1); decl_parameter(\"i\", false); instantiation_begin(\"Q\", 1, \"P\"); expr_identifier(\"i\"); "
         "expr_nat(2); instantiation_end(\"Q\", 1, \"P\", 2); instantiation_begin(\"R\", 0, \"P\"); "
         "instantiation_end(\"R\", 0, \"P\", 0); process(\"Q\"); process(\"R\"); process_list_end(); done()"},
        {"system P; progress { g : m; n; }", 0,
         "process(\"P\"); process_list_end(); expr_identifier(\"g\"); expr_identifier(\"m\"); decl_progress(true); "
         "expr_identifier(\"n\"); decl_progress(false); done()"},
        {"system P; gantt { row(i : T) : c -> 1, for (j : T) d -> 2; }", 0,
         "process(\"P\"); process_list_end(); gantt_decl_begin(\"row\"); type_name(0, \"T\"); "
         "gantt_decl_select(\"i\"); expr_identifier(\"c\"); expr_nat(1); gantt_entry_begin(); gantt_entry_end(); "
         "gantt_entry_begin(); type_name(0, \"T\"); gantt_entry_select(\"j\"); expr_identifier(\"d\"); expr_nat(2); "
         "gantt_entry_end(); gantt_decl_end(); done()"},
        {"system P; query { E<> p } query { A[] q --> r }", 0,
         "process(\"P\"); process_list_end(); expr_identifier(\"p\"); expr_unary(EF); property(); "
         "expr_identifier(\"q\"); expr_unary(AG); property(); error(\"$syntax_error: $unexpected T_LEADS_TO, $expecting '}'\"); "
         "done()"},
        {"system P; query { x + }", 0,
         "process(\"P\"); process_list_end(); expr_identifier(\"x\"); error(\"$syntax_error: $unexpected '}'\"); "
         "done()"},
        // In a query "E[" starts the expectation form, also in a model's query block.
        {"system P; query { E[3] > 0 }", 0,
         "process(\"P\"); process_list_end(); expr_nat(3); error(\"$syntax_error: $unexpected ']'\"); done()"},
    });
    // With the old syntax the system line closes the model, so done() follows process_list_end()
    // at once. Anything after it, a progress section or another instantiation, is then an error
    // where the end of the file was expected, and the result is -1 although done() was already
    // recorded.
    expectGolden(MODE_MODEL, false, {
        {"int x; process P() { state s; init s; } Q = P(); system Q;", 0,
         "type_int(0); type_duplicate(); decl_var(\"x\", false); type_pop(); proc_begin(\"P\", true, \"\", \"\"); "
         "proc_location(\"s\", false, false); proc_location_init(\"s\"); proc_end(); "
         "instantiation_begin(\"Q\", 0, \"P\"); instantiation_end(\"Q\", 0, \"P\", 0); process(\"Q\"); "
         "process_list_end(); done()"},
        {"system P; progress { x; }", -1,
         "process(\"P\"); process_list_end(); done(); "
         "error(\"$syntax_error: $unexpected T_ID, $expecting end of file\")"},
        {"system P; Q = P();", -1,
         "process(\"P\"); process_list_end(); done(); "
         "error(\"$syntax_error: $unexpected T_ID, $expecting end of file\")"},
    });
}

// The same kinds of text as in a whole model, entered through narrower modes. No done() is
// expected in these rows, which sets them apart from those of MODE_MODEL.
TEST(GrammarSystem, DeclarationsOfTheSystemPart)
{
    // The first channel opens the priority list with chan_priority_begin(), and each later one
    // passes the separator that stood before it. For "a, b[1] < default < c" that gives begin,
    // then add with a comma for "b[1]", "<" for default and "<" for "c". The word default records
    // chan_priority_default() where a channel would record its expression. An empty list resumes
    // after its ";", so "int y" is still declared. An update block joins its expressions with
    // expr_comma() and reports them in one call: "y = y, z" ends in a single after_update().
    expectGolden(MODE_DECLARATION, true, {
        {"chan priority a, b[1] < default < c;", 0,
         "expr_identifier(\"a\"); chan_priority_begin(); expr_identifier(\"b\"); expr_nat(1); expr_array(); "
         "chan_priority_add(','); chan_priority_default(); chan_priority_add('<'); expr_identifier(\"c\"); "
         "chan_priority_add('<')"},
        {"chan priority default;", 0, "chan_priority_default(); chan_priority_begin()"},
        {"chan priority ; int y;", 0,
         "error(\"$syntax_error: $unexpected ';'\"); type_int(0); type_duplicate(); decl_var(\"y\", false); "
         "type_pop()"},
        {"dynamic P(int x);", 0, "type_int(0); decl_parameter(\"x\", false); decl_dynamic_template(\"P\")"},
        {"before_update { x = 1 } after_update { y = y, z }", 0,
         "expr_identifier(\"x\"); expr_nat(1); expr_assignment(ASSIGN); before_update(); expr_identifier(\"y\"); "
         "expr_identifier(\"y\"); expr_assignment(ASSIGN); expr_identifier(\"z\"); expr_comma(); after_update()"},
    });
    // Declarations may come before the system line in this mode as well, and the sequence stops at
    // process_list_end().
    expectGolden(MODE_SYSTEM, true, {
        {"int x; system P;", 0,
         "type_int(0); type_duplicate(); decl_var(\"x\", false); type_pop(); process(\"P\"); process_list_end()"},
    });
    // The 0 in both calls is the number of parameters "Q" declares, and the closing 1 is the
    // number of arguments handed to "P".
    expectGolden(MODE_INSTANTIATION, true, {
        {"Q = P(1);", 0, "instantiation_begin(\"Q\", 0, \"P\"); expr_nat(1); instantiation_end(\"Q\", 0, \"P\", 1)"},
    });
    // Several instantiations may follow each other in one text. A broken one is dropped whole: "Q
    // = ;" leaves only its error, with no instantiation_begin for "Q", and reading goes on with
    // "R", so the result is 0.
    expectGolden(MODE_INSTANTIATION, false, {
        {"Q = P(1); R = P(2);", 0,
         "instantiation_begin(\"Q\", 0, \"P\"); expr_nat(1); instantiation_end(\"Q\", 0, \"P\", 1); "
         "instantiation_begin(\"R\", 0, \"P\"); expr_nat(2); instantiation_end(\"R\", 0, \"P\", 1)"},
        {"Q = ; R = P();", 0,
         "error(\"$syntax_error: $unexpected ';'\"); instantiation_begin(\"R\", 0, \"P\"); "
         "instantiation_end(\"R\", 0, \"P\", 0)"},
    });
}

// Parses each label text alone, without a template around it. The end of the text takes the place
// of the closing ";" or "}", so text left over after a label is reported against the end of file.
TEST(GrammarFragments, LabelsOfXmlModels)
{
    // Carries its own mode and syntax flag because both change from row to row, whereas the lists
    // of the other tests share one pair.
    struct Row
    {
        // Selects the kind of label, and with it the closing call: "x > 1" ends in proc_guard() as
        // a guard and in proc_condition() as a condition.
        SyntaxMode mode;
        // True for the new syntax. The old one lets a comma join conditions, so "x < 5, y > 1" is
        // a single guard built with AND.
        bool newSyntax;
        // The text, the expected number and the expected calls, in the same form as the rows of
        // the other tests.
        Golden golden;
    };
    // The argument of proc_sync is 1 for "c!", 0 for "c?" and 2 for a bare "c". Invariants and
    // rates have no closing call, so their rows end with the expression itself. A finished guard
    // is reported before leftover text is noticed: "x > 1 y" records proc_guard(), then the error,
    // and gives -1. An unfinished "x >" or an empty text records no proc_guard(). The message "c
    // ]" also gives -1, yet proc_message(0) follows its error. MODE_ASSIGN closes with
    // proc_update(), MODE_UPDATE with proc_LSC_update().
    const Row rows[] = {
        {MODE_GUARD, true, {"x > 1", 0, "expr_identifier(\"x\"); expr_nat(1); expr_binary(GT); proc_guard()"}},
        {MODE_GUARD, true, {"x > 1 y", -1,
                            "expr_identifier(\"x\"); expr_nat(1); expr_binary(GT); proc_guard(); "
                            "error(\"$syntax_error: $unexpected T_ID, $expecting end of file\")"}},
        {MODE_GUARD, true, {"x >", -1, "expr_identifier(\"x\"); error(\"$syntax_error: $unexpected end of file\")"}},
        {MODE_GUARD, true, {"", -1, "error(\"$syntax_error: $unexpected end of file\")"}},
        {MODE_GUARD, false, {"x < 5, y > 1", 0,
                             "expr_identifier(\"x\"); expr_nat(5); expr_binary(LT); expr_identifier(\"y\"); "
                             "expr_nat(1); expr_binary(GT); expr_binary(AND); proc_guard()"}},
        {MODE_INVARIANT, true, {"x <= 5", 0, "expr_identifier(\"x\"); expr_nat(5); expr_binary(LE)"}},
        {MODE_INVARIANT, false, {"x < 5, y < 3", 0,
                                 "expr_identifier(\"x\"); expr_nat(5); expr_binary(LT); expr_identifier(\"y\"); "
                                 "expr_nat(3); expr_binary(LT); expr_binary(AND)"}},
        {MODE_SYNC, true, {"c!", 0, "expr_identifier(\"c\"); proc_sync(1)"}},
        {MODE_SYNC, false, {"c[1]?", 0, "expr_identifier(\"c\"); expr_nat(1); expr_array(); proc_sync(0)"}},
        {MODE_SYNC, true, {"c", 0, "expr_identifier(\"c\"); proc_sync(2)"}},
        {MODE_SYNC, true, {"c x !", 0,
                           "expr_identifier(\"c\"); error(\"$syntax_error: $unexpected T_ID\"); proc_sync(1)"}},
        {MODE_ASSIGN, true, {"x = 1, y = 2", 0,
                             "expr_identifier(\"x\"); expr_nat(1); expr_assignment(ASSIGN); expr_identifier(\"y\"); "
                             "expr_nat(2); expr_assignment(ASSIGN); expr_comma(); proc_update()"}},
        {MODE_ASSIGN, false, {"x := 1", 0,
                              "expr_identifier(\"x\"); expr_nat(1); expr_assignment(ASSIGN); proc_update()"}},
        {MODE_SELECT, true, {"i : int[0,3], j : T", 0,
                             "expr_nat(0); expr_nat(3); type_bounded_int(0); proc_select(\"i\"); type_name(0, \"T\"); "
                             "proc_select(\"j\")"}},
        {MODE_EXPONENTIAL_RATE, true, {"2 : 3", 0, "expr_nat(2); expr_nat(3); expr_binary(FRACTION)"}},
        {MODE_EXPONENTIAL_RATE, false, {"1.5", 0, "expr_double(1.5)"}},
        {MODE_PROBABILITY, true, {"2", 0, "expr_nat(2); proc_prob()"}},
        {MODE_PARAMETERS, false, {"int a, b; const N", 0,
                                  "type_int(0); type_duplicate(); decl_parameter(\"a\", true); type_duplicate(); "
                                  "decl_parameter(\"b\", true); type_pop(); type_int(1); decl_parameter(\"N\", false)"}},
        {MODE_INSTANCE_LINE, true, {"P", 0, "instance_name(\"P\", false)"}},
        {MODE_INSTANCE_LINE, true, {"P(1, 2)", 0,
                                    "instance_name_begin(\"P\"); expr_nat(1); expr_nat(2); instance_name_end(\"P\", 2)"}},
        {MODE_MESSAGE, true, {"c", 0, "expr_identifier(\"c\"); proc_message(0)"}},
        {MODE_MESSAGE, true, {"c ]", -1,
                              "expr_identifier(\"c\"); error(\"$syntax_error: $unexpected ']'\"); proc_message(0)"}},
        {MODE_UPDATE, true, {"x = 1", 0, "expr_identifier(\"x\"); expr_nat(1); expr_assignment(ASSIGN); proc_LSC_update()"}},
        {MODE_CONDITION, true, {"x > 1", 0, "expr_identifier(\"x\"); expr_nat(1); expr_binary(GT); proc_condition()"}},
    };
    // The braces make a list of one row, because a call to expectGolden applies a single mode and
    // syntax flag to its whole list.
    for (const auto& row : rows)
        expectGolden(row.mode, row.newSyntax, {row.golden});
}

}  // namespace
