/*
 * Pins the text a document produces for its declarations, templates, edges and instances, and the
 * order in which a visitor meets its parts. One hand-built model serves most tests, so a change to
 * the fixture shifts several expected texts at once. Further documents cover cases that model
 * lacks, such as constants that depend on type definitions, and charts. The text comparisons are
 * exact down to tabs and blank lines. For the visiting order, a recorder turns each call into a
 * string and the whole sequence is compared.
 */
#include "fixtures.h"

#include "model/document/document.h"
#include "model/document/statement.h"

#include <gtest/gtest.h>

#include <memory>

using namespace QUILL;
using namespace fixtures;

namespace {

// A small model built by hand as the builders would: globals with a
// constant, variables, a type definition and a function with loops; a
// template P(int id) with locations, a branchpoint and edges; a template Q;
// an instance P1 = P(1); the system P1, Q; one channel priority.
struct SmallModel : ::testing::Test
{
    Document d;
    symbol_t N, x, t, c, a;
    function_t* f{nullptr};
    template_t* P{nullptr};
    template_t* Q{nullptr};
    instance_t* P1{nullptr};

    SmallModel()
    {
        declarations_t& g = d.globals;
        // The symbols are kept in the fixture because the guards, assignments and loop bodies
        // below are built from them.
        N = d.add_variable(g, plain_int().create_prefix(CONSTANT), "N", num(3), {})->symbol;
        x = d.add_variable(g, plain_int(), "x", num(0), {})->symbol;
        // A type definition is just a symbol in the frame, with no entry in the variable list. Its
        // place between x and t shows up again in VisitingOrder.
        g.frame.add_symbol("id_t", type_t::create_typedef("id_t", ranged(0, 3)));
        t = d.add_variable(g, prim(CLOCK), "t", {}, {})->symbol;
        c = d.add_variable(g, prim(CHANNEL).create_prefix(BROADCAST), "c", {}, {})->symbol;
        a = d.add_variable(g, array_of(plain_int(), 3), "a", {}, {})->symbol;
        // Has to come after a is declared, since the function body indexes that array through the
        // stored symbol.
        add_function();

        frame_t p_parameters = frame_t::create();
        // The label keeps the type's name on the range, so the parameter prints as "id_t id" and
        // not as "int[0,3] id".
        p_parameters.add_symbol("id", ranged(0, 3).create_label("id_t"));
        P = d.add_template("P", p_parameters, {});
        d.add_variable(*P, prim(BOOL), "done", boolean(false), {});
        // The third argument is the invariant and the fourth the rate. A has only an invariant and
        // B only a rate, so the edge texts show an empty place on either side.
        location_t* A = P->add_location("A", bin(LE, id(t), num(5)), expression_t{}, {});
        location_t* B = P->add_location("B", expression_t{}, real(0.5), {});
        branchpoint_t* branch = P->add_branchpoint("X", {});
        P->initial_location = A->symbol;
        edge_t* e0 = P->add_edge(A->symbol, B->symbol, true, "");
        // This edge fills guard, sync and assignment. The next one sets just a guard and the last
        // just a probability, which covers full and partly empty edge texts.
        e0->guard = bin(LT, id(x), id(N));
        e0->sync = expression_t::create_sync(id(c), 1);
        e0->assign = bin(ASSIGN, id(x), bin(PLUS, id(x), num(1)));
        edge_t* e1 = P->add_edge(B->symbol, branch->symbol, false, "");
        e1->guard = num(1);
        P->add_edge(branch->symbol, A->symbol, true, "")->probability = num(2);

        Q = d.add_template("Q", frame_t::create(), {});
        Q->add_location("Idle", expression_t{}, expression_t{}, {});

        // The parameter frame is empty and the argument 1 is bound to id, so P1 has nothing free
        // and can run as a single process.
        P1 = d.add_instance("P1", *P, frame_t::create(), {num(1)}, {});
        d.add_process(*P1, {});
        d.add_process(*Q, {});

        // An empty expression stands for the default priority and prints as "default". The three
        // calls together give "default < c, default".
        d.begin_chan_priority(expression_t{});
        d.add_chan_priority('<', id(c));
        d.add_chan_priority(',', expression_t{});
    }

    // int f(int n, int& r) { int i = 0; for (...) {...} for (k : id_t) r = r + k; while (i < n) i++; return r; }
    void add_function()
    {
        // The reference prefix goes on the type, and the text puts it at the name: "int &r".
        const type_t ref_int = plain_int().create_prefix(REF);
        d.globals.add_function(type_t::create_function(plain_int(), {plain_int(), ref_int}, {"n", "r"}), "f", {}, f);
        frame_t frame = frame_t::create(d.globals.frame);
        const symbol_t n = frame.add_symbol("n", plain_int());
        const symbol_t r = frame.add_symbol("r", ref_int);
        auto body = std::make_unique<BlockStatement>(frame);
        // Added through the document, so that i lands in the function's variable list and is
        // printed as a declaration at the top of the body. The parameters n and r are put in the
        // frame alone.
        const symbol_t i = d.add_variable_to_function(*f, frame, plain_int(), "i", num(0), {})->symbol;

        // The loop body gets a frame of its own below the function's, so i, r and the global a can
        // still be found from inside it.
        auto loop_body = std::make_unique<BlockStatement>(frame_t::create(frame));
        loop_body->push(std::make_unique<ExprStatement>(bin(ASS_PLUS, id(r), bin(ARRAY, id(a), id(i)))));
        body->push(std::make_unique<ForStatement>(bin(ASSIGN, id(i), num(0)), bin(LT, id(i), num(3)),
                                                  un(POST_INCREMENT, id(i)), std::move(loop_body)));

        frame_t loop_frame = frame_t::create(frame);
        // k goes into the loop's own frame and not into the function's variables. The text
        // therefore introduces it in "for (k : id_t)", taking the type name from the label.
        const symbol_t k = loop_frame.add_symbol("k", ranged(0, 3).create_label("id_t").create_prefix(CONSTANT));
        auto iteration = std::make_unique<IterationStatement>(loop_frame, k);
        iteration->body = std::make_unique<ExprStatement>(bin(ASSIGN, id(r), bin(PLUS, id(r), id(k))));
        body->push(std::move(iteration));

        body->push(std::make_unique<WhileStatement>(bin(LT, id(i), id(n)),
                                                    std::make_unique<ExprStatement>(un(POST_INCREMENT, id(i)))));
        body->push(std::make_unique<ReturnStatement>(id(r)));
        // Handing over the block comes last, because the pushes above go through the local
        // pointer, which is empty after the move.
        f->body = std::move(body);
    }
};

// Records the order of the calls, and skips the templates named in `skip`.
struct OrderRecorder : DocumentVisitor
{
    std::string skip;
    std::vector<std::string> calls;

    // An element may come without a symbol. The placeholder keeps the call visible in the
    // sequence, where asking an empty symbol for its name would not be sound.
    static std::string name(const symbol_t& s) { return s.empty() ? "?" : s.get_name(); }
    void visit_doc_before(Document&) override { calls.push_back("doc_before"); }
    void visit_doc_after(Document&) override { calls.push_back("doc_after"); }
    void visit_variable(variable_t& v) override { calls.push_back("variable " + name(v.symbol)); }
    // The result steers the traversal: false for the template named in skip keeps the visitor out
    // of its contents, and visit_template_after is not called for it either. The call itself is
    // recorded first, so a skipped template still shows its "template_before".
    bool visit_template_before(template_t& t) override
    {
        calls.push_back("template_before " + name(t.symbol));
        return name(t.symbol) != skip;
    }
    void visit_template_after(template_t& t) override { calls.push_back("template_after " + name(t.symbol)); }
    void visit_location(location_t& l) override { calls.push_back("location " + name(l.symbol)); }
    // Edges have no symbol to name them, so they are recorded by their number; messages,
    // conditions and updates are treated alike.
    void visit_edge(edge_t& e) override { calls.push_back("edge " + std::to_string(e.number)); }
    void visit_instance(instance_t& i) override { calls.push_back("instance " + name(i.symbol)); }
    void visit_process(instance_t& p) override { calls.push_back("process " + name(p.symbol)); }
    void visit_function(function_t& f) override { calls.push_back("function " + name(f.symbol)); }
    void visit_typedef(symbol_t s) override { calls.push_back("typedef " + name(s)); }
    void visit_io_decl(iodecl_t& io) override { calls.push_back("io " + io.name); }
    void visit_progress(progress_t& p) override { calls.push_back("progress " + p.measure.str()); }
    void visit_gantt(gantt_t& g) override { calls.push_back("gantt " + g.name); }
    void visit_instance_line(instance_line_t& l) override { calls.push_back("line " + std::to_string(l.number)); }
    void visit_message(message_t& m) override { calls.push_back("message " + std::to_string(m.number)); }
    void visit_condition(condition_t& c) override { calls.push_back("condition " + std::to_string(c.number)); }
    void visit_update(update_t& u) override { calls.push_back("update " + std::to_string(u.number)); }
};

}  // namespace

TEST_F(SmallModel, GlobalDeclarationsText)
{
    // Sections come in a fixed order: constants, type definitions, variables, functions. The
    // uneven indentation, four spaces before the local and tabs before the statements, is part of
    // the expected text.
    EXPECT_EQ(d.globals.str(),
              "// constants\n"
              "const int N = 3;\n"
              "\n"
              "// type definitions\n"
              "typedef int[0,3] id_t;\n"
              "\n"
              "// variables\n"
              "int x = 0;\n"
              "clock t;\n"
              "broadcast chan c;\n"
              "int a[3];\n"
              "\n"
              "// functions\n"
              "int f(int n, int &r)\n"
              "{\n"
              "    int i = 0;\n"
              "\tfor (i = 0; i < 3; i++)\n"
              "{\n"
              "\t\tr += a[i];\n"
              "}\n"
              "\tfor (k : id_t)\n"
              "{\n"
              "\t\tr = r + k;}\n"
              "\twhile(i < n)\n"
              "\t{\n"
              "\t\ti++;\t}\n"
              "\treturn r;\n"
              "}\n"
              "\n");
    // The flag makes no difference to the text of these global declarations.
    EXPECT_EQ(d.globals.str(true), d.globals.str());
}

// The declarations text is model text the parser reads back: each constant
// follows the definitions it needs, initialiser lists keep their braces and
// field names, strings their quotes, and a loop variable is declared by its
// loop alone.
TEST(DeclarationsText, ReadsAsModelText)
{
    Document d;
    declarations_t& g = d.globals;
    // The variable types carry the label "id_t" while the definition below holds the plain range,
    // so uses print the name and the definition prints its bounds.
    const type_t id_t = ranged(0, 3).create_label("id_t");
    const symbol_t first = d.add_variable(g, plain_int().create_prefix(CONSTANT), "N", num(3), {})->symbol;
    g.frame.add_symbol("id_t", type_t::create_typedef("id_t", ranged(0, 3)));
    // TOP is of type id_t, so it has to be printed after that definition and cannot join N in the
    // constants section. NEXT reads TOP and moves with it.
    const symbol_t top = d.add_variable(g, id_t.create_prefix(CONSTANT), "TOP", num(3), {})->symbol;
    d.add_variable(g, plain_int().create_prefix(CONSTANT), "NEXT", bin(PLUS, id(top), num(1)), {});
    // TWICE needs nothing but N, so it is printed in the constants section, ahead of TOP and NEXT,
    // although it was added after them.
    d.add_variable(g, plain_int().create_prefix(CONSTANT), "TWICE", bin(MULT, id(first), num(2)), {});
    // The dependency also runs from a definition to a constant: the upper bound reads TOP, so
    // upto_t has to follow it.
    g.frame.add_symbol("upto_t", type_t::create_typedef("upto_t", type_t::create_range(prim(INT), num(0), id(top))));

    // The string holds three characters, a, a backslash and b. The text doubles the backslash so
    // that reading it back gives the same three.
    const string_table_t strings{"a\\b"};
    d.add_variable(g, prim(STRING).create_prefix(CONSTANT), "s", expression_t::create_string(strings, 0), {});
    const type_t pair = type_t::create_record({plain_int(), prim(BOOL)}, {"n", "b"});
    expression_t named = nary(LIST, {num(1), boolean(true)});
    // The field names come from the record type set on the list: with it the initialiser prints as
    // "{ n: 1, b: true }". The matrix rows below carry no record type and print as plain nested
    // lists.
    named.set_type(pair);
    d.add_variable(g, pair, "p", named, {});
    expression_t rows = nary(LIST, {nary(LIST, {num(1), num(2)}), nary(LIST, {num(3), num(4)})});
    d.add_variable(g, array_of(array_of(plain_int(), 2), 2), "m", rows, {});

    function_t* f{nullptr};
    g.add_function(type_t::create_function(prim(VOID_TYPE), {}, {}), "f", {}, f);
    frame_t frame = frame_t::create(g.frame);
    frame_t loop_frame = frame_t::create(frame);
    // Unlike the loop in SmallModel, k is entered in the function's variable list here. The text
    // must still leave out a separate declaration, because the loop header already introduces it.
    const symbol_t k = d.add_variable_to_function(*f, loop_frame, id_t.create_prefix(CONSTANT), "k", {}, {})->symbol;
    auto loop = std::make_unique<IterationStatement>(loop_frame, k);
    loop->body = std::make_unique<EmptyStatement>();
    // The block gets the outer frame, which is empty; k lives in the loop's frame below it.
    f->body = std::make_unique<BlockStatement>(frame);
    f->body->push(std::move(loop));

    EXPECT_EQ(g.str(), "// constants\n"
                       "const int N = 3;\n"
                       "const int TWICE = N * 2;\n"
                       "const string s = \"a\\\\b\";\n"
                       "\n"
                       "// type definitions\n"
                       "typedef int[0,3] id_t;\n"
                       "const id_t TOP = 3;\n"
                       "const int NEXT = TOP + 1;\n"
                       "typedef int[0,TOP] upto_t;\n"
                       "\n"
                       "// variables\n"
                       "struct { int n; bool b; } p = { n: 1, b: true };\n"
                       "int m[2][2] = { { 1, 2 }, { 3, 4 } };\n"
                       "\n"
                       "// functions\n"
                       "void f()\n"
                       "{\n"
                       "\tfor (k : id_t)\n"
                       "{\n"
                       "}\n"
                       "}\n"
                       "\n");
}

TEST_F(SmallModel, TemplateTexts)
{
    // P's parameter id and its locations are not part of this text; the one variable is. Q
    // declares nothing, so only line breaks remain.
    EXPECT_EQ(P->str(), "\n\n// variables\nbool done = false;\n\n");
    EXPECT_EQ(Q->str(), "\n\n\n");
    std::vector<std::string> edges;
    // Each text names both ends of the edge, then guard, sync and assignment separated by commas.
    // Empty parts keep their commas, as in "1, , ", and the probability 2 of the last edge does
    // not appear.
    for (const edge_t& e : P->edges)
        edges.push_back(e.str());
    EXPECT_EQ(edges, (std::vector<std::string>{
                         "EDGE (LOCATION (A, t <= 5, ) LOCATION (B, , 0.5))\n\tx < N, c!, x = x + 1",
                         "EDGE (LOCATION (B, , 0.5) BRANCHPOINT (X))\n\t1, , ",
                         "EDGE (BRANCHPOINT (X) LOCATION (A, t <= 5, ))\n\t, , ",
                     }));
    EXPECT_EQ(d.chan_priorities.front().str(), "chan priority default < c, default");
}

TEST_F(SmallModel, InstanceTexts)
{
    EXPECT_EQ(P->parameters_str(), "id_t id");
    EXPECT_EQ(P->arguments_str(), "id");  // free: its own name
    EXPECT_EQ(P1->parameters_str(), "id_t id");
    // P1 has bound id to 1, so the argument text gives the value, while the parameter text is
    // still that of the template.
    EXPECT_EQ(P1->arguments_str(), "1");
    EXPECT_EQ(P1->mapping_str(), "id = 1\n");
    // The process was made from P1 and takes over its binding, so it prints the same argument.
    const instance_t& process = d.processes.front();
    EXPECT_EQ(process.arguments_str(), "1");
    EXPECT_EQ(Q->parameters_str(), "");
    EXPECT_EQ(Q->mapping_str(), "");
}

TEST_F(SmallModel, VisitingOrder)
{
    d.add_progress(d.globals, expression_t{}, id(x));
    d.add_gantt(d.globals, gantt_t{"chart", frame_t::create(), {}});
    d.add_io_decl()->name = "io";

    OrderRecorder recorder;
    // Q is skipped, so neither its location Idle nor a "template_after Q" is expected, yet Q still
    // appears among the instances and processes.
    recorder.skip = "Q";
    // Globals are met in the order of their symbols, which puts the type definition between x and
    // t. Templates come back as instances ahead of P1. Processes, io declarations, progress
    // measures and gantt charts follow.
    d.accept(recorder);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{
                                  "doc_before",
                                  "variable N",
                                  "variable x",
                                  "typedef id_t",
                                  "variable t",
                                  "variable c",
                                  "variable a",
                                  "function f",
                                  "template_before P",
                                  "variable done",
                                  "location A",
                                  "location B",
                                  "edge 0",
                                  "edge 1",
                                  "edge 2",
                                  "template_after P",
                                  "template_before Q",
                                  "instance P",
                                  "instance Q",
                                  "instance P1",
                                  "process P1",
                                  "process Q",
                                  "io io",
                                  "progress x",
                                  "gantt chart",
                                  "doc_after",
                              }));
}

// A chart meets its instance lines with its scope, then its messages, updates
// and conditions, each kind in order, and comes back as an instance at the end.
TEST(DocumentVisiting, ChartElementsInTheirFixedOrder)
{
    Document d;
    template_t* chart = d.add_template("C", frame_t::create(), {}, false, "existential", "");
    std::vector<symbol_t> lines;
    for (const char* name : {"L0", "L1"})
        lines.push_back(chart->frame.add_symbol(name, prim(INSTANCE_LINE), {}, chart->add_instance_line()));
    // The elements are added in the reverse of the expected order of kinds, so the result cannot
    // come from the order of insertion. Numbers are counted within each kind, which is why
    // message, update and condition each start at 0.
    chart->add_condition({lines[1]}, 1, false, true);
    chart->add_update(lines[0], 2, false);
    chart->add_message(lines[0], lines[1], 1, true);
    chart->add_message(lines[1], lines[0], 3, false);

    OrderRecorder recorder;
    // The chart has not been made a process, so the sequence ends with its instance and no
    // "process C" is expected.
    d.accept(recorder);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{
                                  "doc_before",
                                  "template_before C",
                                  "line 0",
                                  "line 1",
                                  "message 0",
                                  "message 1",
                                  "update 0",
                                  "condition 0",
                                  "template_after C",
                                  "instance C",
                                  "doc_after",
                              }));
}

TEST(DeclarationsText, OnlyConstantsStillOpenTheVariables)
{
    Document d;
    d.add_variable(d.globals, plain_int().create_prefix(CONSTANT), "N", num(3), {});
    // The heading for variables is printed even though no variable follows it, while the sections
    // for type definitions and functions leave no heading.
    EXPECT_EQ(d.globals.str(), "// constants\nconst int N = 3;\n\n\n// variables\n\n");
}
