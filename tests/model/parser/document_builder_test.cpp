// Templates, locations, edges, instances, the system and priorities, read
// from small textual models.

#include "document_builder_fixture.h"

#include <functional>
#include <map>
#include <set>

namespace {

using namespace document_builder_test;

// It has no system line, so a model using it must append its own.
const std::string plain = "process P() { state s; init s; }\n";

// Each case is a model text, the errors it must give, and the messages kept apart from the errors,
// here only the one about shadowing. An empty list means that nothing may be reported.
TEST(DocumentBuilder, EachMessageOfTemplatesAndTheSystem)
{
    const std::string system = "\nsystem P;";
    // Puts the text between the declaration of P and the system line, so that the text is the only
    // possible source of a message. For "P = P();" the name P is already taken by the template,
    // which makes the instance a duplicate.
    const auto model = [&](const std::string& text) { return plain + text + system; };
    // For a dynamic template, a differing number of parameters gives one message, while parameters
    // that differ one by one give a message each: (int a, int b) against (bool b, bool a) gives
    // two, not four, although both type and name differ. The clash of committed and urgent is
    // reported whichever comes first.
    const std::vector<MessageCase> cases = {
        {plain + "dynamic D(int a); process D(int a) { state s; init s; } system P;", {}, {}},
        {plain + "dynamic D(int a); process D(int b) { state s; init s; } system P;", {"Inconsistent parameters"}, {}},
        {plain + "dynamic D(int a); process D(bool a) { state s; init s; } system P;", {"Inconsistent parameters"}, {}},
        {plain + "dynamic D(int a, int b); process D(int a) { state s; init s; } system P;", {"Inconsistent parameters"}, {}},
        {plain + "dynamic D(int a, int b); process D(bool b, bool a) { state s; init s; } system P;",
         {"Inconsistent parameters", "Inconsistent parameters"}, {}},
        {"process P() { state s; init s; } process P() { state s; init s; } system P;",
         {"$Duplicate_definition_of P"}, {}},
        {"int x; process P() { state s; commit x; init s; } system P;", {"$Location_expected"}, {}},
        {"int x; process P() { state s; init x; } system P;", {"$Location_expected"}, {}},
        {"process P() { state s; commit s; urgent s; init s; } system P;",
         {"$States_cannot_be_committed_and_urgent_at_the_same_time"}, {}},
        {"process P() { state s; urgent s; commit s; init s; } system P;",
         {"$States_cannot_be_committed_and_urgent_at_the_same_time"}, {}},
        {"process P() { state s, s; init s; } system P;", {"$Duplicate_definition_of s"}, {}},
        // The name leads to the branchpoint from then on.
        {"process P() { state s; branchpoint s; init s; } system P;",
         {"$Duplicate_definition_of s", "$Location_expected"}, {}},
        {"int x; process P() { state s; init s; trans x -> s { }; } system P;",
         {"$No_such_location_or_branchpoint_(source)"}, {}},
        {"process P() { state s; init s; trans s -> q { }; } system P;",
         {"$No_such_location_or_branchpoint_(destination)"}, {}},
        {"process P() { state s; init s; trans s -> s { select i : bool; }; } system P;",
         {"$Scalar_set_or_integer_expected"}, {}},
        {"process P() { state s; init s; trans s -> s { select i : const int; }; } system P;",
         {"$Range_expected"}, {}},
        {"int i; process P() { state s; init s; trans s -> s { select i : int[0,3]; }; } system P;", {},
         {"i $shadows_a_variable"}},
        {model("Q = Nope();"), {"$Not_a_template"}, {}},
        {model("int x; Q = x();"), {"$Not_a_template"}, {}},
        {model("P = P();"), {"$Duplicate_definition_of P"}, {}},
        {"process T(int a, int b) { state s; init s; } Q = T(1); system T;", {"$Too_few_arguments"}, {}},
        {"process T(int a) { state s; init s; } Q = T(1, 2); system T;", {"$Too_many_arguments"}, {}},
        {plain + "system P, X;", {"$No_such_process: X"}, {}},
        {plain + "int x; system P, x;", {"$Not_a_template: x"}, {}},
        {plain + "dynamic D(int i, bool b, int &r, broadcast chan &c); system P;", {}, {}},
        {plain + "dynamic D(clock c, chan &g); system P;",
         {"Dynamic template parameters can either be boolean or integer and cannot be references",
          "Dynamic template parameters can either be boolean or integer and cannot be references"},
         {}},
        {plain + "int d; dynamic d(); system P;", {"$Duplicate_definition_of d"}, {}},
    };
    expectMessages(cases);
}

// The body fills in the template made by the declaration instead of adding a second one, so D
// appears once, with its location and initial location.
TEST(DocumentBuilder, DynamicTemplatesAreDeclaredFirstAndDefinedByTheirBody)
{
    Document document;
    EXPECT_TRUE(load(document, "dynamic D(int k); process D(int k) { state run; init run; }\n" + plain + "system P;"));
    // P is listed before D although D comes first in the text: dynamic templates follow the
    // ordinary ones.
    EXPECT_EQ(dump(document),
              "template P()\n"
              "  location s\n"
              "  init s\n"
              "template D(int k) dynamic\n"
              "  location run\n"
              "  init run\n"
              "process P level 0\n");
    // Only P is counted, because dynamic templates are kept outside this list.
    EXPECT_EQ(document.templates.size(), 1u);
}

// A comma keeps the current level and each "<" raises it by one: "A, B < C" puts A and B on level
// 0 and C on level 1.
TEST(DocumentBuilder, ProcessesAfterEachLessThanGetTheNextLevel)
{
    const std::string templates = plain + "A = P(); B = P(); C = P();\n";
    const struct
    {
        const char* system;
        std::map<std::string, int32_t> levels;
        // Levels are recorded even without any "<", so a filled map does not mean that priorities
        // are in use; this flag does.
        bool priorities;
    } cases[] = {
        {"system A, B, C;", {{"A", 0}, {"B", 0}, {"C", 0}}, false},
        {"system A, B < C;", {{"A", 0}, {"B", 0}, {"C", 1}}, true},
        {"system A < B < C;", {{"A", 0}, {"B", 1}, {"C", 2}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        Document document;
        EXPECT_TRUE(load(document, templates + c.system));
        EXPECT_EQ(document.proc_priorities, c.levels);
        EXPECT_EQ(document.has_priorities, c.priorities);
        // The system lines name only A, B and C, so P must get its mark through its instances.
        EXPECT_TRUE(document.templates.front().is_instantiated);
    }
}

// Q fixes b and passes its own parameter j on as a; R then fixes j. Arguments are kept as written
// and not substituted: R still has a = j next to j = 1, so the value 1 of a is found by following
// j.
TEST(DocumentBuilder, InstancesBindTheirArgumentsAndKeepTheirOwnParameters)
{
    Document document;
    EXPECT_TRUE(load(document,
                     "process T(const int a, const int b) { state s; init s; }\n"
                     "Q(const int j) = T(j, 2); R = Q(1);\n"
                     "chan c, d; chan priority c, default < d;\n"
                     "system R;\n"
                     "progress { 1; }"));
    EXPECT_EQ(dump(document),
              "var chan c\n"
              "var chan d\n"
              "progress (empty) : 1\n"
              "template T(const int a, const int b)\n"
              "  location s\n"
              "  init s\n"
              "instance Q(const int j) of T: a = j, b = 2\n"
              "instance R of T: j = 1, a = j, b = 2\n"
              "process R level 0\n"
              "chan priority c, default < d\n");
    // Instances are stored in the order of the text, so the front is Q and the back is R.
    const instance_t& q = document.instances.front();
    // Only j is left open in Q, and the type of its symbol lists just that parameter, not the a
    // and b of the template. R has bound j as well, so its count is 0.
    EXPECT_EQ(q.unbound_count, 1u);
    EXPECT_EQ(q.symbol.get_type().size(), 1u);
    EXPECT_EQ(document.instances.back().unbound_count, 0u);
}

// The parameter n is restricted because it sets an array size. The argument given for it reads M,
// so M becomes restricted. L goes to k, which no array size uses, and must stay out.
TEST(DocumentBuilder, InstancesRestrictWhatTheArgumentsOfRestrictedParametersRead)
{
    Document document;
    load(document,
         "const int M = 2; const int L = 1;\n"
         "process T(const int n, const int k) { int a[n]; state s; init s; }\n"
         "Q = T(M, L);\n"
         "system Q;");
    // Collected by name into a set, so neither order nor repetition matters to the comparison.
    std::set<std::string> restricted;
    for (const symbol_t& symbol : document.instances.front().restricted_symbols)
        restricted.insert(symbol.get_name());
    EXPECT_EQ(restricted, std::set<std::string>{"M"});
}

// Guard, assignment and probability are the constant 1 when the text gives none, so a reader of an
// edge finds an expression in each. An empty synchronisation is what marks an edge without one.
TEST(DocumentBuilder, EdgesStartWithConstantOneLabelsAndAnEmptySynchronisation)
{
    Document document;
    EXPECT_TRUE(load(document, "process P() { state s; init s; trans s -> s { }; }\nsystem P;"));
    const edge_t& edge = document.templates.front().edges.front();
    for (const expression_t* label : {&edge.guard, &edge.assign, &edge.probability}) {
        // The assertion ends the test before the kind and value of an empty expression are read.
        ASSERT_FALSE(label->empty());
        EXPECT_EQ(label->get_kind(), CONSTANT);
        EXPECT_EQ(label->get_value(), 1);
    }
    EXPECT_TRUE(edge.sync.empty());
    EXPECT_EQ(edge.color, 0);
}

// The second edge starts at the unknown location q, so no edge is made, yet the parser still
// delivers its labels. They must be consumed without reaching the edge made just before.
TEST(DocumentBuilder, LabelsAfterAFailedEdgeAreDroppedNotGivenToTheEdgeBefore)
{
    Document document;
    load(document,
         "int x; chan c; process P() { state s; init s;\n"
         "trans s -> s { guard x > 1; },\n"
         "      q -> s { select i : int[0,1]; guard x > 2; sync c!; assign x = 3; probability 4; }; }\n"
         "system P;");
    // Only the missing source is reported; the dropped labels add no messages.
    EXPECT_EQ(messages(document.errors), std::vector<std::string>{"$No_such_location_or_branchpoint_(source)"});
    // Labels given to the wrong edge would show up here as guard x > 2, sync c!, assign x = 3 and
    // prob 4 on the edge from s to s.
    EXPECT_EQ(dump(document),
              "var int x\n"
              "var chan c\n"
              "template P()\n"
              "  location s\n"
              "  init s\n"
              "  edge 0 s -> s guard x > 1 sync (empty) assign 1 prob 1\n"
              "process P level 0\n");

    // Also when no edge was made before.
    Document first;
    // With no earlier edge, the guard has nothing it could be attached to by mistake, and the
    // template must end up without edges.
    load(first, "int x; process P() { state s; init s; trans q -> s { guard x > 2; }; }\nsystem P;");
    EXPECT_EQ(messages(first.errors), std::vector<std::string>{"$No_such_location_or_branchpoint_(source)"});
    EXPECT_TRUE(first.templates.front().edges.empty());
}

// Edge colors and labels outside edges come only from other readers.
TEST(DocumentBuilder, ColorsAreHexadecimalAfterTheNumberSign)
{
    // Everything after the sign must be hexadecimal digits: "#0000ff" gives 255, while "#00zz00"
    // is refused as a whole, not read up to the first wrong character. No digits at all, or nine
    // f's, which need 36 bits and do not fit an int32_t, are refused too.
    const struct
    {
        const char* color;
        int32_t value;
        std::vector<std::string> errors;
    } cases[] = {
        {"#000000", 0, {}},
        {"#0000ff", 255, {}},
        {"#FF0000", 0xff0000, {}},
        {"#", 0, {"$Invalid_color_attribute_value: #"}},
        {"#00zz00", 0, {"$Invalid_color_attribute_value: #00zz00"}},
        {"#fffffffff", 0, {"$Invalid_color_attribute_value: #fffffffff"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color);
        Document document;
        Builder builder{document};
        builder.proc_begin("P", true, "", "");
        // The location has to exist before the edge starts, since an unknown end would prevent the
        // edge from being made.
        builder.proc_location("s", false, false);
        builder.proc_edge_begin("s", "s", true, c.color, "");
        // A bad color does not stop the edge: it is still made, with color 0 and an error. The
        // edge is not ended here, so it is read through currentEdge.
        ASSERT_NE(builder.currentEdge, nullptr);
        EXPECT_EQ(builder.currentEdge->color, c.value);
        EXPECT_EQ(messages(document.errors), c.errors);
    }
}

// Here no edge was ever begun, which differs from labels after a failed edge: those are dropped
// quietly, these are reported and their operands stay on the stacks.
TEST(DocumentBuilder, LabelsOutsideAnyEdgeAreReportedAndLeftOnTheStack)
{
    Document document;
    Builder builder{document};
    builder.proc_begin("P", true, "", "");
    builder.expr_nat(1);
    builder.call([&] { builder.proc_guard(); });
    // Pushes the type that the select below would take.
    builder.type_bool(0);
    builder.call([&] { builder.proc_select("i"); });
    // Two copies of the same message, one for the guard and one for the select.
    EXPECT_EQ(messages(document.errors),
              std::vector<std::string>(2, "Must be declared inside of an edge"));
    EXPECT_EQ(builder.expressionStack.size(), 1u);
    EXPECT_EQ(builder.typeStack.size(), 1u);
}

TEST(DocumentBuilder, ElementsOutsideTheirTemplateAndUnknownProcessesAreReported)
{
    const struct
    {
        const char* name;
        std::function<void(Builder&)> calls;
        std::vector<std::string> errors;
    } cases[] = {
        {"priority", [](Builder& b) { b.proc_priority("X"); }, {"$No_such_process: X"}},
        {"location", [](Builder& b) { b.proc_location("s", false, false); }, {"Must be declared inside of a template"}},
        {"edge",
         [](Builder& b) {
             // The edge has no template around it. The whole sequence gives a single message, and
             // the operand of the guard must not remain on the expression stack.
             b.proc_edge_begin("s", "s", true, "#000000", "");
             b.expr_nat(1);
             b.proc_guard();
             b.proc_edge_end("s", "s");
         },
         {"Must be declared inside of a template"}},
        {"instance line", [](Builder& b) { b.proc_instance_line(); }, {"Must be declared inside of a template"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        Builder builder{document};
        builder.call([&] { c.calls(builder); });
        EXPECT_EQ(messages(document.errors), c.errors);
        // One scope, the global one, must be left: an element that fails may not leave a scope of
        // its own open, or later names would be declared in the wrong place.
        EXPECT_EQ(builder.scopeStack.size(), 1u);
        EXPECT_TRUE(builder.expressionStack.empty());
        // An unknown process such as X is reported without getting an entry in the priorities.
        EXPECT_TRUE(document.proc_priorities.empty());
    }
}

// Each variable belongs to the innermost construct open at its declaration: l to the function f, t
// to the template P, and g to the globals.
TEST(DocumentBuilder, VariablesGoToTheFunctionTheTemplateOrTheGlobals)
{
    Document document;
    EXPECT_TRUE(load(document,
                     "int g;\n"
                     "process P() { int t; void f() { int l; } state s; init s; }\n"
                     "system P;"));
    EXPECT_EQ(dump(document),
              "var int g\n"
              "template P()\n"
              "  var int t\n"
              "  function void f() locals { int l; } { }\n"
              "  location s\n"
              "  init s\n"
              "process P level 0\n");
}

// A syntax error inside a template or function leaves it open; the next
// template, instantiation or gantt chart closes it, so that what follows is
// global again.
TEST(DocumentBuilder, ConstructsLeftOpenBySyntaxErrorsCloseAtTheNextTopLevelConstruct)
{
    // Each model breaks off inside a construct, declares "after", and then starts a new construct
    // that has to close the broken one. That is process Q in the first six models and the
    // instantiation S = Q() in the last.
    const char* models[] = {
        "process P() { int x = ; state s; init s; }\nint after;\nprocess Q() { state s; init s; }\nsystem Q;",
        "process P() { state s { c < ; }; init s; }\nint after;\nprocess Q() { state s; init s; }\nsystem Q;",
        "process P() { state s; init s; trans s -> s { guard x > ; }; }\nint after;\nprocess Q() { state s; init s; }\nsystem Q;",
        "void f() { if (;) after = 1; }\nint after;\nprocess Q() { state s; init s; }\nsystem Q;",
        "void f() { { int x = ; }\nint after;\nprocess Q() { state s; init s; }\nsystem Q;",
        "process P() { void f() { for (i : ) ; } state s; init s; }\nint after;\nprocess Q() { state s; init s; }\nsystem Q;",
        "process Q() { state s; init s; } R = Q(;\nint after;\nS = Q();\nsystem S;",
    };
    for (const char* model : models) {
        SCOPED_TRACE(model);
        Document document;
        Builder builder{document};
        // Syntax errors must end up in the document and not leave the parser as exceptions.
        EXPECT_NO_THROW(runModelParserOnText(model, builder, true));
        EXPECT_FALSE(document.errors.empty());
        // Checked after the whole model: a pointer still set, or a second scope, would mean that
        // the broken construct was never closed.
        EXPECT_EQ(builder.currentTemplate, nullptr) << messages(document.errors).front();
        EXPECT_EQ(builder.currentFunction, nullptr);
        EXPECT_EQ(builder.scopeStack.size(), 1u);
        symbol_t q;
        // In the first six models Q is declared after the error, so finding it among the globals
        // shows that it was not swallowed by the construct left open.
        EXPECT_TRUE(document.globals.frame.resolve("Q", q) || document.globals.frame.resolve("S", q));
        // No template may have taken "after" as a member, the broken one included.
        for (const template_t& templ : document.templates)
            EXPECT_FALSE(templ.frame.get_index_of("after")) << templ.symbol.get_name();
    }
}

}  // namespace
