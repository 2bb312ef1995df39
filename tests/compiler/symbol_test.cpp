// The variable layout tree: declaration shapes, look-ups, offsets and the dump.

#include "compiler/symbol.h"
#include "fixtures.h"

#include "model/document/template.h"

#include <sstream>

namespace compiler_test {
namespace {

using QUILL::symbol_t;

// Builds a fresh tree from the global frame. The caller has to keep the returned root while it
// uses the raw child pointers the other helpers hand out.
std::shared_ptr<Symbol> globalTree(QUILL::Document& document)
{
    auto root = std::make_shared<Symbol>();
    root->declareFrame(document.globals.frame, {});
    return root;
}

// Looks at direct children only and returns the first match, or null if there is none. Tests
// therefore assert on the pointer before they follow it.
Symbol* childNamed(const Symbol& node, const std::string& name)
{
    for (Symbol* child = node.firstChild().get(); child != nullptr; child = child->nextSibling().get())
        if (child->name == name)
            return child;
    return nullptr;
}

std::vector<std::string> childNames(const Symbol& node)
{
    std::vector<std::string> names;
    for (Symbol* child = node.firstChild().get(); child != nullptr; child = child->nextSibling().get())
        names.push_back(child->name);
    return names;
}

// Uses EXPECT and not ASSERT because the fatal form returns without a value and so cannot stand in
// a function that returns a symbol. A failed look-up is recorded and the test runs on.
symbol_t globalSymbol(QUILL::Document& document, const std::string& name)
{
    symbol_t symbol;
    EXPECT_TRUE(document.globals.frame.resolve(name, symbol)) << name;
    return symbol;
}

TEST(LayoutTree, DeclarationShapes)
{
    auto document = load(withSystem("typedef int[0,3] id_t;\n"
                                    "struct { int a; bool b[2]; } r;\n"
                                    "int m[2][3];\n"
                                    "const int N = 2;\n"
                                    "void f() {}\n"
                                    "int g(int p, int &q) { int l = p; { int inner = l; } for (k : int[0,1]) { q = k; } return l; }\n"));
    const auto root = globalTree(*document);

    EXPECT_EQ(childNamed(*root, "id_t"), nullptr) << "a typedef adds no node";

    const Symbol* r = childNamed(*root, "r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(childNames(*r), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r->childByIndex(1), childNamed(*r, "b"));
    EXPECT_EQ(childNamed(*r, "b")->firstChild()->name, "") << "the array's element node";
    EXPECT_TRUE(r->hasValue);

    const Symbol* m = childNamed(*root, "m");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->firstChild(), nullptr);
    ASSERT_NE(m->firstChild()->firstChild(), nullptr) << "an array of arrays nests two element nodes";
    // The extents do not multiply the nodes: int m[2][3] is one chain of two element nodes, not
    // six elements side by side.
    EXPECT_EQ(m->firstChild()->nextSibling(), nullptr);

    const Symbol* f = childNamed(*root, "f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(childNames(*f), (std::vector<std::string>{"return value"})) << "void result still gets its node";
    EXPECT_FALSE(f->hasValue);

    const Symbol* g = childNamed(*root, "g");
    ASSERT_NE(g, nullptr);
    // The comparison also fixes the order: the return value comes first, then the parameters, then
    // the locals as they appear in the text. The block around inner leaves no level of its own.
    EXPECT_EQ(childNames(*g), (std::vector<std::string>{"return value", "p", "q", "l", "inner", "k"}))
        << "parameters, locals of nested blocks and loop variables all sit on the function node";
    EXPECT_TRUE(childNamed(*g, "q")->reference);
    EXPECT_NE(childNamed(*g, "q")->firstChild(), nullptr) << "a reference describes its target in a child";
    EXPECT_TRUE(g->isFunction());
}

TEST(LayoutTree, LookupWalksOutwardsAndSkipsFields)
{
    auto document = load(withSystem("int x; struct { int a; } r; int f(int p) { return p + x; }"));
    const auto root = globalTree(*document);
    const symbol_t x = globalSymbol(*document, "x");
    const Symbol* f = childNamed(*root, "f");
    ASSERT_NE(f, nullptr);
    const Symbol* p = childNamed(*f, "p");
    ASSERT_NE(p, nullptr);

    EXPECT_EQ(p->lookup(x), childNamed(*root, "x")) << "found from a nested scope";
    EXPECT_EQ(f->lookup(p->modelSymbol()), p);
    // The search goes from the starting node towards the root and never down into a sibling scope,
    // so p is visible from f but not from the root.
    EXPECT_EQ(root->lookup(p->modelSymbol()), nullptr) << "not on the path from the root";
    // An empty symbol, which record fields also carry, names no variable and has to give null.
    EXPECT_EQ(root->lookup(symbol_t{}), nullptr);
    const Symbol* r = childNamed(*root, "r");
    EXPECT_TRUE(r->firstChild()->modelSymbol().empty()) << "record fields are reached by index only";
    EXPECT_EQ(r->childByIndex(0), r->firstChild().get());
    // The record has one field, so index 0 is the only valid one; an index past the end gives
    // null.
    EXPECT_EQ(r->childByIndex(5), nullptr);
}

TEST(LayoutTree, ProcessSetsChainOneNodePerUnboundParameter)
{
    auto document = load("typedef int[0,2] a_t;\n"
                         "process T(const a_t i, const int[1,2] j) { int v = i; state s; init s; }\n"
                         "system T;\n");
    const auto root = globalTree(*document);
    const Symbol* t = childNamed(*root, "T");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->type.is(QUILL::PROCESS_SET));
    // With i and j both unbound, two nodes named T hang below the set, one inside the other. Only
    // the inner one holds the parameters and variables.
    const Symbol* chain = t->firstChild().get();
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->name, "T");
    const Symbol* innermost = chain->firstChild().get();
    ASSERT_NE(innermost, nullptr);
    EXPECT_EQ(innermost->name, "T");
    EXPECT_EQ(childNames(*innermost), (std::vector<std::string>{"i", "j", "v", "s"}));
    const Symbol* i = childNamed(*innermost, "i");
    EXPECT_TRUE(i->parameter);
    EXPECT_TRUE(i->hasValue);
    EXPECT_EQ(i->frameIndex, 0);
    EXPECT_TRUE(i->initialiser.empty()) << "an unbound parameter has no argument";
    const Symbol* v = childNamed(*innermost, "v");
    EXPECT_FALSE(v->parameter);
    EXPECT_TRUE(v->hasValue);
    EXPECT_EQ(v->initialiser.str(), "i");
    // The frame index runs on from the parameters into the locals: i is 0, j is 1 and v is 2.
    EXPECT_EQ(v->frameIndex, 2);
}

TEST(LayoutTree, BoundArgumentsBecomeParameterInitialisers)
{
    auto document = load("process T(const int k, int &r) { state s; init s; }\n"
                         "int g;\n"
                         "P = T(3, g);\n"
                         "system P;\n");
    const auto root = globalTree(*document);
    const Symbol* p = childNamed(*root, "P");
    ASSERT_NE(p, nullptr);
    // P = T(3, g) binds both parameters, so k sits directly below P and each parameter keeps its
    // argument text as initialiser, for the value k as well as for the reference r.
    EXPECT_EQ(p->firstChild()->name, "k") << "no chain without unbound parameters";
    EXPECT_EQ(childNamed(*p, "k")->initialiser.str(), "3");
    EXPECT_EQ(childNamed(*p, "r")->initialiser.str(), "g");
    EXPECT_TRUE(childNamed(*p, "r")->reference);
}

TEST(LayoutTree, DynamicInstancesAreUnnamedChildren)
{
    auto document = load("dynamic D(const int n);\n"
                         "process D(const int n) { int w = n; state s; init s; }\n" +
                         withSystem(""));
    auto root = std::make_shared<Symbol>();
    QUILL::template_t* d = document->find_dynamic_template("D");
    ASSERT_NE(d, nullptr);
    Symbol* first = root->addInstance(*d);
    // A second instance of the same template needs its own variable nodes. Otherwise both would
    // share one w, and a look-up from the first could not tell its own variable from the other's.
    Symbol* second = root->addInstance(*d);
    EXPECT_EQ(first->name, "");
    EXPECT_EQ(childNames(*first), (std::vector<std::string>{"n", "w", "s"}));
    EXPECT_NE(childNamed(*first, "w"), childNamed(*second, "w"));
    EXPECT_EQ(first->lookup(childNamed(*first, "w")->modelSymbol()), childNamed(*first, "w"));
    // The cast selects the instance_t base of the template before the comparison, since a base
    // pointer need not have the same address as the whole object.
    EXPECT_EQ(first->data, static_cast<QUILL::instance_t*>(d));
}

TEST(LayoutTree, AbsoluteOffsets)
{
    Symbol root;
    root.offset = 2;
    Symbol* a = root.addChild("a", {});
    a->offset = 3;
    Symbol* b = a->addChild("b", {});
    // Offsets are stored relative to the parent. The ancestors add up to 2 + 3 = 5, so setting the
    // absolute offset 17 stores 17 - 5 = 12.
    b->setAbsoluteOffset(17);
    EXPECT_EQ(b->offset, 12);
    EXPECT_EQ(b->absoluteOffset(), 17);
    EXPECT_EQ(b->parent(), a);
}

TEST(LayoutTree, DumpIndentsFourBlanksPerLevel)
{
    auto document = load(withSystem(""));
    Symbol root;
    // Any symbol with a real type would do here. The expected text takes the type from the same
    // symbol, so the test does not depend on how that type is printed, while nodes without a type
    // print unknown.
    const symbol_t p = globalSymbol(*document, "INT8_MIN");
    Symbol* x = root.addChild("x", p.get_type());
    x->size = 1;
    x->offset = 2;
    Symbol* field = x->addChild("f", {});
    field->arrayLow = 1;
    field->arrayHigh = 4;
    std::ostringstream out;
    root.dump(out, "");
    EXPECT_EQ(out.str(), "name: '', array: 0 to 0, size: 0, offset: 0, ref: 0, type: unknown\n"
                         "    name: 'x', array: 0 to 0, size: 1, offset: 2, ref: 0, type: " +
                             p.get_type().str() +
                             "\n"
                             "        name: 'f', array: 1 to 4, size: 0, offset: 0, ref: 0, type: unknown\n");
}

// Arrays follow their element type: an array of channels holds no values, just as a single channel
// holds none, while an array of doubles does. Clocks, records of plain fields and meta variables
// count as holding values.
TEST(LayoutTree, HoldsValues)
{
    auto document = load(withSystem("int i; clock c; chan ch; chan cs[2]; struct { int a; bool b; } r; "
                                    "double d[2]; meta bool mb;"));
    const struct
    {
        const char* name;
        bool holds;
    } cases[] = {{"i", true}, {"c", true}, {"ch", false}, {"cs", false}, {"r", true}, {"d", true}, {"mb", true}};
    for (const auto& c : cases)
        EXPECT_EQ(holdsValues(globalSymbol(*document, c.name).get_type()), c.holds) << c.name;
}

TEST(LayoutTree, LongScopesReleaseWithoutDeepRecursion)
{
    auto root = std::make_shared<Symbol>();
    // All nodes are siblings in one scope. If each node released the next from its own destructor,
    // 200000 nested calls could exhaust the stack. There is nothing to compare afterwards:
    // reaching the end is the result.
    for (int i = 0; i < 200000; ++i)
        root->addChild("v", {});
    root.reset();
    SUCCEED();
}

}  // namespace
}  // namespace compiler_test
