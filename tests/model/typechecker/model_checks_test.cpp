// Tiny models loaded end to end with their exact errors and warnings.

#include "fixtures.h"

namespace typecheck_test {
namespace {

using Strings = std::vector<std::string>;

// One model and its exact messages. The text must be the complete model that is loaded, because
// the expected snippets are cut out of it by position.
struct ModelCase
{
    const char* name;
    std::string text;
    Strings errors;  // "message@covered text"
    Strings warnings = {};
};

// Loads a model and compares its messages with the row. Unlike the expression tests, the text
// after the "@" is the source as written, not a printed expression tree, so spacing and brackets
// must match the model text.
void expect_model(const ModelCase& c)
{
    SCOPED_TRACE(c.name);
    auto document = load(c.text);
    EXPECT_EQ(located(document->errors, c.text), c.errors);
    EXPECT_EQ(located(document->warnings, c.text), c.warnings);
    // A parse error carries another context, so a row whose text does not even parse fails here as
    // well, not just on the message.
    EXPECT_TRUE(all_from_typechecking(document->errors));
    EXPECT_TRUE(all_from_typechecking(document->warnings));
}

// A template with a clock t and locations a, b, and the given edges.
std::string with_edges(const std::string& declarations, const std::string& edges,
                       const std::string& locations = "a, b")
{
    // The initial location is fixed to a, so a custom location list has to contain it. Edges are
    // separated by commas and given without a final semicolon, which is added here.
    return with_system(declarations, "clock t; state " + locations + "; init a; trans " + edges + ";");
}

TEST(ModelChecks, DeclarationsAndInitialisers)
{
    const std::string record = "typedef struct { int a; int b; } S; ";
    // In "{b: 1, 2}" the 2 continues after b, the last field, so it is one element too many, and a
    // is left without a value, which makes the list incomplete as well. An unknown or repeated
    // field is reported at its value, not at its name. The size of an array is reported with its
    // brackets, "[n]", while a range bound is reported alone.
    const ModelCase cases[] = {
        {"non-constant initialiser", with_system("int y; int x = y;"),
         {"$Must_be_computable_at_compile_time@y"}},
        {"constant initialiser", with_system("const int N = 3; int x = N + 1; int a[N] = {1, 2, 3};"), {}},
        {"named record fields in order", with_system(record + "S r = {a: 1, b: 2};"), {}},
        {"named record fields out of order", with_system(record + "S r = {b: 2, a: 1};"), {}},
        {"positional after named", with_system(record + "S r = {b: 1, 2};"),
         {"$Too_many_elements_in_initialiser@2", "$Incomplete_initialiser@{b: 1, 2}"}},
        {"unknown field", with_system(record + "S r = {c: 1};"),
         {"$Unknown_field@1", "$Incomplete_initialiser@{c: 1}"}},
        {"field given twice", with_system("typedef struct { int a; } S; S r = {a: 1, a: 2};"),
         {"$Multiple_initialisers_for_field@2"}},
        {"field name in an array", with_system("int a[1] = {i: 1};"),
         {"$Field_name_not_allowed_in_array_initialiser@1"}},
        {"element of the wrong type", with_system("int a[2] = {1, true};"), {}},
        {"invalid initialiser", with_system("bool a[2] = 1;"), {"$Invalid_initialiser@1"}},
        {"nested list", with_system("int a[2][2] = {{1, 2}, {3, 4.5}};"), {"$Invalid_initialiser@4.5"}},
        {"double bound of a range", with_system("const double D = 1.5; int[0,D] x;"), {"$Integer_expected@D"}},
        {"variable bound of a range", with_system("int n; int[0,n] x;"),
         {"$Must_be_computable_at_compile_time@n"}},
        {"array sized by a variable", with_system("int n; int a[n];"),
         {"$Must_be_computable_at_compile_time@[n]"}},
        {"urgent integer", with_system("urgent int x;"),
         {"$Prefix_urgent_only_allowed_for_locations_and_channels@urgent int"}},
        {"meta integer", with_system("meta int x;"), {}},
        {"hybrid clock array", with_system("hybrid clock x[2];"), {}},
        {"spawn as initialiser",
         "dynamic D(); process D() { state s; init s; } int x = spawn D();\n" + with_system(""),
         {"Dynamic constructions cannot be used as initialisers@spawn D()"}},
        {"side effect in initialiser",
         with_system("int g; int touch() { g = 1; return 1; } int x = touch();"),
         {"$Must_be_computable_at_compile_time@touch()"}},
    };
    for (const ModelCase& c : cases)
        expect_model(c);
}

TEST(ModelChecks, ChannelPriorities)
{
    // An index inside a priority list has to be constant: c[1] passes, c[i] is reported at the
    // index and not at the channel.
    const ModelCase cases[] = {
        {"constant index and default", with_system("chan c[2]; chan d; chan priority c[1] < default < d;"), {}},
        {"variable index", with_system("int i; chan c[2]; chan d; chan priority c[i] < d;"),
         {"$Must_be_computable_at_compile_time@i"}},
        {"not a channel", with_system("int i; chan d; chan priority i < d;"), {"$Channel_expected@i"}},
    };
    for (const ModelCase& c : cases)
        expect_model(c);
}

TEST(ModelChecks, Functions)
{
    // Conditions accept integers, so the "i" of the for loop passes while the clock in "while (x)"
    // is reported. Of the two ranged loops only the one over "const int" fails, since that type
    // has no bounds to run through. A statement without effect is only a warning when its value is
    // an integer, but "1.5;" is an error.
    const ModelCase cases[] = {
        {"returned value of the wrong type", with_system("int f() { return 1.5; }"),
         {"$Incompatible_argument@1.5"}},
        {"returned record", with_system("typedef struct { int a; } S; S r; S f() { return r; }"), {}},
        {"returning a channel", with_system("chan c; chan f() { return c; }"), {"$Invalid_return_type@chan"}},
        {"spawn in a body",
         "dynamic D(); process D() { state s; init s; } void f() { spawn D(); }\n" + with_system(""),
         {"Dynamic constructs are only allowed on edges!@spawn D()"}},
        {"loop conditions", with_system("clock x; int i; void f() { for (i = 0; i; i++) { } while (x) { } }"),
         {"$Boolean_expected@x"}},
        {"ranged loops", with_system("void f() { for (i : int[0,3]) { } for (j : const int) { } }"),
         {"$Range_expected@const int"}},
        {"expression without effect", with_system("int i; void f() { i; i = 1; }"), {},
         {"$Expression_does_not_have_any_effect@i"}},
        {"floating-point statement", with_system("void f() { 1.5; }"), {"$Invalid_assignment_expression@1.5"}},
        {"side effect in assert", with_system("int i; void f() { assert i++ > 0; }"),
         {"$Assertion_must_be_side-effect_free@i++ > 0"}},
        {"local initialiser with side effect", with_system("int g; void f() { int l = g++; }"),
         {"$Initialiser_must_be_side-effect_free@g++"}},
        {"local record initialiser",
         with_system("typedef struct { int a; int b; } S; void f() { S r = {b: 1, a: 2}; }"), {}},
    };
    for (const ModelCase& c : cases)
        expect_model(c);
}

TEST(ModelChecks, Locations)
{
    // A strict bound is only a warning, and it covers the whole label: for "y <= 3 && x < 5" both
    // halves are in the snippet although just the second is strict. An expression of the wrong
    // class is an error that names the class found, here constraint. The exponential rate follows
    // the semicolon in a location's braces and may be a pair such as "1 : 2".
    const ModelCase cases[] = {
        {"clock bound and rate", with_system("clock x, y;", "state s { x <= 5 && y' == 2 }; init s;"), {}},
        {"rate under a quantifier", with_system("clock xs[2];", "state s { forall (k : int[0,1]) xs[k]' == 0 }; init s;"),
         {}},
        {"strict invariant", with_system("clock x;", "state s { x < 5 }; init s;"), {},
         {"$Strict_invariant@x < 5"}},
        {"strict bound inside a conjunction", with_system("clock x, y;", "state s { y <= 3 && x < 5 }; init s;"), {},
         {"$Strict_invariant@y <= 3 && x < 5"}},
        {"integer condition", with_system("int i;", "state s { i < 5 }; init s;"), {}, {"$Strict_invariant@i < 5"}},
        {"not an invariant", with_system("clock x;", "state s { x > 5 || x == 1 }; init s;"),
         {"$Expression_of_type (constraint) $cannot_be_used_as_an_invariant@x > 5 || x == 1"}},
        {"side effect", with_system("int i;", "state s { i++ > 0 }; init s;"),
         {"$Invariant_must_be_side-effect_free@i++ > 0"}},
        {"exponential rate", with_system("double d;", "state s { ; 1 : 2 }, u { ; d }, v { ; true }; init s;"), {}},
        {"string rate", with_system("const string z = \"r\";", "state s { ; z }; init s;"),
         {"$Number_expected@z"}},
        {"reset location", with_system("", "state s, __RESET__; init s;"), {},
         {"Deprecated __RESET__ annotation: use \"{ integers } -> { floats }\" in learning query.@__RESET__"}},
    };
    for (const ModelCase& c : cases)
        expect_model(c);
}

TEST(ModelChecks, Edges)
{
    // After c! has set the style, both the bare "d" and the later "c?" are reported, so a mix that
    // has been found also affects synchronisations that match the first one. The row with the
    // untyped guard expects a second message from the update, which shows that a bad guard does
    // not stop the other labels of the edge from being checked. A clock guard on an urgent edge
    // warns at the channel first, then at the strict bound.
    const ModelCase cases[] = {
        {"clock guard", with_edges("", "a -> b { guard t > 1; }"), {}},
        {"not a guard", with_edges("", "a -> b { guard t > 1 || t < 0; }"),
         {"$Expression_of_type (constraint) $cannot_be_used_as_a_guard@t > 1 || t < 0"}},
        {"side effect in guard", with_edges("int i;", "a -> b { guard i++ > 0; }"),
         {"$Guard_must_be_side-effect_free@i++ > 0"}},
        {"not a channel", with_edges("int i;", "a -> b { sync i!; }"), {"$Channel_expected@i"}},
        {"urgent channel with clock guard", with_edges("urgent chan u;", "a -> b { guard t > 3; sync u!; }"), {},
         {"$Clock_guards_are_not_allowed_on_urgent_edges@u!", "$Strict_bounds_on_urgent_edges_may_not_make_sense@t > 3"}},
        {"broadcast input to a branchpoint",
         with_system("broadcast chan c;", "state a; branchpoint bp; init a; trans a -> bp { sync c?; }, bp -> a { };"),
         {}, {"SMC requires input edges to be deterministic@c?"}},
        {"broadcast input to a location", with_edges("broadcast chan c;", "a -> b { sync c?; }"), {}},
        {"mixed synchronisation styles",
         with_edges("chan c, d;", "a -> b { sync c!; }, b -> a { sync d; }, a -> a { sync c?; }"),
         {"$CSP_and_IO_synchronisations_cannot_be_mixed@d", "$CSP_and_IO_synchronisations_cannot_be_mixed@c?"}},
        {"boolean probability",
         with_system("", "state a; branchpoint bp; init a; trans a -> bp { }, bp -> a { probability true; };"),
         {"$Expression_of_type (bool) $cannot_be_used_as_a_probability@true"}},
        {"error in guard, rest still checked",
         with_edges("int i; chan c;", "a -> b { guard i + true == 1.5 - \"s\"; sync c; assign 1.5; }"),
         {"$Type_error@1.5 - \"s\"", "$Invalid_assignment_expression@1.5"}},
        {"update without effect", with_edges("int i;", "a -> b { assign i + 1; }"), {},
         {"$Expression_does_not_have_any_effect@i + 1"}},
        {"exit outside a dynamic template", with_edges("", "a -> b { assign exit(); }"),
         {"Exit can only be used in templates declared as dynamic@exit()"}},
    };
    for (const ModelCase& c : cases)
        expect_model(c);
}

TEST(ModelChecks, DynamicProcesses)
{
    // D ends itself with exit(), which is accepted here because D is declared dynamic; the same
    // call in an ordinary template is an error in the edge tests. The declaration precedes the
    // system text, so that P's edge can spawn D.
    const std::string dynamic = "dynamic D(int k); process D(int k) { state s; init s; trans s -> s { assign exit(); }; }\n";
    // Each row spawns from the ordinary template P. A wrong argument count is reported at the
    // whole spawn, an incompatible type at the argument, and a template that has a declaration but
    // no body cannot be spawned at all.
    const ModelCase cases[] = {
        {"spawn and exit", dynamic + with_edges("", "a -> b { assign spawn D(1); }"), {}},
        {"one argument too many", dynamic + with_edges("", "a -> b { assign spawn D(1, 2); }"),
         {"Wrong number of arguments@spawn D(1, 2)"}},
        {"incompatible argument", dynamic + with_edges("", "a -> b { assign spawn D(1.5); }"),
         {"$Incompatible_argument@1.5"}},
        {"spawn of a template only declared", "dynamic E(); " + with_edges("", "a -> b { assign spawn E(); }"),
         {"Template is only declared - not defined@spawn E()"}},
    };
    for (const ModelCase& c : cases)
        expect_model(c);
}

TEST(ModelChecks, InstancesProcessesAndProgress)
{
    // The two templates differ only in how v is passed. By value the argument must be constant, so
    // a plain variable w fails and "const int w" passes; by reference it is the other way round,
    // and the literal 1 fails.
    const std::string by_value = "process P(int v) { state s; init s; }\n";
    const std::string by_reference = "process P(int &v) { state s; init s; }\n";
    // Naming a template on the system line without arguments leaves its parameters free, which
    // demands a bounded type: "int v" fails, "int[0,3] v" passes. Even a bounded one must not size
    // an array. The progress and gantt sections are appended after the system line, and "z + 1"
    // yields two messages, one for the sum and one for the measure that has no value.
    const ModelCase cases[] = {
        {"non-constant argument by value", by_value + "int w; P1 = P(w); system P1;",
         {"$Incompatible_argument@w"}},
        {"constant argument by value", by_value + "const int w = 1; P1 = P(w); system P1;", {}},
        {"variable by reference", by_reference + "int w; P1 = P(w); system P1;", {}},
        {"constant by reference", by_reference + "P1 = P(1); system P1;", {"$Incompatible_argument@1"}},
        {"unbounded free parameter", by_value + "system P;",
         {"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar@P"}},
        {"bounded free parameter", "process P(int[0,3] v) { state s; init s; }\nsystem P;", {}},
        {"free parameter sizing an array", "process P(const int[0,3] v) { int a[v + 1]; state s; init s; }\nsystem P;",
         {"$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_declaration_or_select_"
          "expression@P"}},
        {"free reference parameter", by_reference + "system P;",
         {"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar@P"}},
        {"progress measures", with_system("int i; double d; const string z = \"r\";") + "progress { d : i; z + 1; }",
         {"$Progress_guard_must_evaluate_to_a_boolean@d", "$Type_error@z + 1",
          "$Progress_measure_must_evaluate_to_a_value@z + 1"}},
        {"gantt chart", with_system("double d; bool b;") + "gantt { g : d -> 1, b -> 1.5, b -> 2; }",
         {"$Boolean_expected@d", "$Integer_expected@1.5"}},
    };
    for (const ModelCase& c : cases)
        expect_model(c);
}

TEST(ModelChecks, ParseErrorsSkipTheTypeCheck)
{
    // The name y is not declared, which the parser already reports, so type checking does not
    // start.
    auto document = load(with_system("int x = y;"));
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(document->errors.empty());
    for (const QUILL::error_t& e : document->errors)
        EXPECT_NE(e.context, typecheck_context) << e.message;
    // Feature checking is skipped too, which leaves the value the document started with.
    EXPECT_EQ(document->supported_methods, supported_methods_t{});
}

TEST(ModelChecks, TypeErrorsStillGetSupportedMethods)
{
    // The initialiser is a type error, but the model has parsed, so its features are still
    // examined. The plain, non-broadcast channel c is there to make one flag false, which shows
    // that the answer was really computed.
    auto document = load(with_system("chan c; int y; int x = y;"));
    EXPECT_EQ(messages(document->errors), Strings{"$Must_be_computable_at_compile_time"});
    EXPECT_FALSE(document->supported_methods.stochastic);
}

TEST(ModelChecks, FunctionsKeepTheirOuterReadsAndWrites)
{
    // f has a parameter x and a local l next to the globals g and h. Only the globals may appear
    // in its recorded sets, although l is both written and read in the body.
    auto document = load(with_system("int g, h; void f(int x) { int l; l = x + h; g = l; }"));
    ASSERT_EQ(messages(document->errors), Strings{});
    const function_t& f = document->globals.functions.front();
    // Collects names into an ordered set, so the comparison does not depend on the order in which
    // the symbols are stored.
    auto names = [](const symbol_set_t& symbols) {
        std::set<std::string> result;
        for (const symbol_t& s : symbols)
            result.insert(s.get_name());
        return result;
    };
    EXPECT_EQ(names(f.changes), (std::set<std::string>{"g"}));
    // An assignment reads its target too.
    EXPECT_EQ(names(f.depends), (std::set<std::string>{"g", "h"}));
}

// The compiler reads the stored initialiser: named fields end up in field order.
TEST(ModelChecks, RecordInitialisersAreStoredInFieldOrder)
{
    // r names all its fields in reverse order, while q mixes a positional element with a named one
    // inside a nested list, so that reordering is checked below the top level too.
    auto document = load(with_system("typedef struct { int a; int b; } S; S r = {b: 2, a: 1}; S q[1] = {{3, b: 4}};"));
    ASSERT_EQ(messages(document->errors), Strings{});
    // Looks a global up by name and gives back its stored initialiser, or an empty expression when
    // there is no such variable.
    auto find = [&](const char* name) {
        for (const variable_t& v : document->globals.variables)
            if (v.symbol.get_name() == name)
                return v.initialiser;
        return expression_t{};
    };
    auto values = [](const expression_t& list) {
        std::vector<int32_t> result;
        for (size_t i = 0; i < list.get_size(); ++i) {
            // The start value matches none of the expected numbers, so an element that is not read
            // as an integer literal cannot pass unnoticed.
            int32_t value = -1;
            integer_literal_value(list[i], value);
            result.push_back(value);
        }
        return result;
    };
    const expression_t r = find("r");
    const expression_t q = find("q");
    ASSERT_EQ(r.get_kind(), LIST);
    // Written as {b: 2, a: 1}, stored as a = 1, b = 2.
    EXPECT_EQ(values(r), (std::vector<int32_t>{1, 2}));
    // Checked before q[0] is read below, which would be out of range on an empty list.
    ASSERT_EQ(q.get_size(), 1u);
    EXPECT_EQ(values(q[0]), (std::vector<int32_t>{3, 4}));
}

TEST(ModelChecks, TemplateArraysMaySizeByConstantParameters)
{
    // P1 = P(2) gives n a value, so it may size the array a. The same kind of declaration is
    // rejected when the parameter stays free on the system line.
    auto document = load("process P(const int[1,3] n) { int a[n]; state s; init s; }\nP1 = P(2); system P1;");
    EXPECT_EQ(messages(document->errors), Strings{});
}

TEST(ModelChecks, DocumentFlags)
{
    // Names a model and the boolean member of the document that loading it must set. The pointer
    // to member lets one loop check different flags.
    struct FlagCase
    {
        const char* name;
        std::string text;
        bool Document::*flag;
    };
    // The last two rows show that a guard on a receiving edge is filed under the channel's kind:
    // for a plain broadcast channel it sets the receiver flag, for an urgent broadcast channel the
    // urgent one.
    const FlagCase cases[] = {
        {"clock rate", with_system("clock x;", "state s { x' == 2 }; init s;"), &Document::has_clock_rates},
        {"clock rate under a quantifier",
         with_system("clock xs[2];", "state s { forall (k : int[0,1]) xs[k]' == 2 }; init s;"), &Document::has_clock_rates},
        {"strict invariant", with_system("clock x;", "state s { x < 2 }; init s;"), &Document::has_strict_invariants},
        {"strict lower bound on controllable edge", with_edges("", "a -> b { guard t > 3; }"),
         &Document::has_strict_lower_bound_on_controllable_edges},
        {"clock guard on urgent edge", with_edges("urgent chan u;", "a -> b { guard t >= 3; sync u!; }"),
         &Document::has_clock_guard_on_urgent_edge},
        {"clock guard on broadcast receiver", with_edges("broadcast chan c;", "a -> b { guard t >= 3; sync c?; }"),
         &Document::has_guarded_broadcast_receivers},
        {"clock guard on urgent broadcast receiver",
         with_edges("urgent broadcast chan c;", "a -> b { guard t >= 3; sync c?; }"),
         &Document::has_clock_guard_on_urgent_edge},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = load(c.text);
        EXPECT_TRUE((*document).*c.flag);
        // The same flag has to stay false for a model without any of these features; otherwise a
        // flag that is always true would pass.
        auto plain = load(with_system(""));
        EXPECT_FALSE((*plain).*c.flag);
    }
    // A bare channel name and the "!" and "?" forms give different modes. Both checks compare with
    // the raw number, so they depend on how the modes are numbered.
    auto csp = load(with_edges("chan c;", "a -> b { sync c; }"));
    EXPECT_EQ(csp->sync_mode, 2);
    auto io = load(with_edges("chan c;", "a -> b { sync c!; }, b -> a { sync c?; }"));
    EXPECT_EQ(io->sync_mode, 1);
    // The guard t > 3 is the one that sets the flag in the table; the -u-> arrow alone makes the
    // difference.
    auto uncontrollable = load(with_edges("", "a -u-> b { guard t > 3; }"));
    EXPECT_FALSE(uncontrollable->has_strict_lower_bound_on_controllable_edges);
    // An urgent receiver counts as urgent only.
    auto urgent = load(with_edges("urgent broadcast chan c;", "a -> b { guard t >= 3; sync c?; }"));
    EXPECT_FALSE(urgent->has_guarded_broadcast_receivers);
    // The edge is as urgent as before, but its guard compares an integer, and only clock guards
    // count.
    auto integral = load(with_edges("urgent broadcast chan c; int i;", "a -> b { guard i >= 3; sync c?; }"));
    EXPECT_FALSE(integral->has_clock_guard_on_urgent_edge);
}

}  // namespace
}  // namespace typecheck_test

namespace typecheck_test {
namespace {

// Charts come from XML models; this one is built directly.
TEST(ModelChecks, ChartLabels)
{
    // No text is loaded here, so the declarations, the chart and its labels are added by hand, and
    // the labels are plain expressions without source positions. That is why the test compares
    // messages only, not snippets.
    Document document;
    const variable_t* i = document.add_variable(document.globals, type_t::create_primitive(INT), "i", {}, {});
    const variable_t* d = document.add_variable(document.globals, type_t::create_primitive(DOUBLE), "d", {}, {});
    const variable_t* c = document.add_variable(document.globals, type_t::create_primitive(CHANNEL), "c", {}, {});
    template_t* chart = document.add_template("Chart", frame_t::create(), {}, false);
    // Turns a declared variable into an expression that refers to its symbol, to be used inside
    // labels.
    auto id = [](const variable_t* v) { return expression_t::create_identifier(v->symbol); };
    const symbol_t none;
    // The first message synchronises on the integer i and must be reported. The one after it uses
    // the channel c and must not, so exactly one "$Channel_expected" is due.
    chart->add_message(none, none, 0, false)->label = expression_t::create_sync(id(i), 1);
    chart->add_message(none, none, 1, false)->label = expression_t::create_sync(id(c), 1);
    chart->add_condition({}, 2, false, false)->label = id(d);
    // The comparison i++ > 0 has a type that suits a condition, so the side effect is the only
    // thing left to report. The condition before it fails on its double type instead.
    chart->add_condition({}, 3, false, false)->label =
        expression_t::create_binary(GT, expression_t::create_unary(POST_INCREMENT, id(i)), expression_t::create_constant(0));
    chart->add_update(none, 4, false)->label = expression_t::create_double(1.5);
    // Loading a text would run this check by itself; here it has to be called, and only after all
    // labels are set, because it reads them.
    document.typecheck();
    // Messages, then updates, then conditions.
    EXPECT_EQ(messages(document.errors),
              (std::vector<std::string>{"$Channel_expected", "$Invalid_assignment_expression",
                                        "$Expression_of_type (double) $cannot_be_used_as_a_condition",
                                        "$Condition_must_be_side-effect_free"}));
}

}  // namespace
}  // namespace typecheck_test
