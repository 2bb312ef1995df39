// XML traces: a small compiled model, traces built from its states by hand,
// written and compared with a golden file; the numbering, sharing and
// ordering rules; items without an owner; failures that name the file.

#include "verifier/xml_trace.h"

#include "compiler/system_compiler.h"
#include "dbm/bound.h"
#include "dbm/fed.h"
#include "engine/trace/path.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/location.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "system/variable.h"
#include "file_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using verifier_test::fileText;

// Only a name: the file itself is made by the code under test. Removing a file that was never made
// is not an error, so the destructor also suits a test whose writing failed. The process id keeps
// test processes running side by side apart.
struct TempFile
{
    fs::path path;
    explicit TempFile(const std::string& name):
        path{fs::temp_directory_path() / ("zorvel_trace_" + std::to_string(::getpid()) + "_" + name)}
    {
    }
    ~TempFile() { fs::remove(path); }
};

/// A model compiled end to end, with hand-made states and paths over it.
struct Model
{
    // The compiler is given a reference to this document, so the document is declared first and
    // destroyed last.
    std::unique_ptr<QUILL::Document> document = std::make_unique<QUILL::Document>();
    std::unique_ptr<SystemCompiler> compiler;
    std::shared_ptr<System> system;

    explicit Model(const std::string& text)
    {
        loadModelFromText(text.c_str(), document.get(), true);
        EXPECT_TRUE(document->errors.empty()) << document->errors.front().str();
        compiler = std::make_unique<SystemCompiler>(*document);
        system = compiler->compile(0);
        // What the model checker does before a run: the edge lists.
        for (const auto& process : system->processes)
            process->analyseLocations(*system, false);
    }

    Process& process(const std::string& name) const { return *system->findProcess(name); }

    // Names are compared without the process prefix, so the search stays within one process. A
    // name that is not found marks the test as failed and gives null, which state() would store as
    // a slot without a location.
    static Location* location(const Process& process, const std::string& name)
    {
        for (Location* l : process.locations)
            if (l->name == name)
                return l;
        ADD_FAILURE() << "no location " << process.getName() << "." << name;
        return nullptr;
    }

    // The position counts the edges of the process from zero; at() throws when it is out of range.
    Edge* edge(const std::string& processName, std::size_t position) const
    {
        return process(processName).edges.at(position).get();
    }

    // The result is the clock's row and column in a zone, as used in constraints. A clock local to
    // a process goes by its full name, such as "P.y". An unknown name fails the test and gives 0,
    // the index of the reference clock.
    int32_t clock(const std::string& name) const
    {
        for (std::size_t i = 0; i < system->zoneClocks.size(); ++i)
            if (system->zoneClocks[i]->getName() == name)
                return static_cast<int32_t>(i);
        ADD_FAILURE() << "no clock " << name;
        return 0;
    }

    /// A state: the given location per slot (by name, "" for none), the
    /// integer slots and the zones (each a list of constraints on the
    /// unconstrained zone).
    SymbolicState* state(const std::vector<std::string>& locations, const std::vector<int32_t>& integers,
                         const std::vector<std::vector<dbm::diff_constraint_t>>& zones) const
    {
        // The state is sized by the system as it is now, so processes that are to have a slot must
        // be spawned before this call.
        SymbolicState* s = system->allocateState();
        for (std::size_t slot = 0; slot < s->locationCount(); ++slot) {
            // Slots beyond the given list count as "". The conditional yields a temporary string,
            // and binding it to a const reference keeps it alive to the end of the loop body.
            const std::string& name = slot < locations.size() ? locations[slot] : std::string{};
            s->setLocation(slot, name.empty() ? nullptr : location(*system->getProcess(slot), name));
        }
        // Short lists are filled up with zeros, so that equal arguments give equal integers and
        // the writer can recognise a state it has met before.
        for (std::size_t i = 0; i < s->integerCount(); ++i)
            s->integers()[i] = i < integers.size() ? integers[i] : 0;
        const uint32_t dim = static_cast<uint32_t>(system->zoneClocks.size());
        dbm::fed_t federation{dim};
        // The result is the union of the zones. An argument of {{}} means one zone without
        // constraints, whereas {} would add no zone at all.
        for (const auto& constraints : zones) {
            dbm::fed_t zone{dim};
            zone.setUnconstrained();
            zone.addConstraints(constraints.data(), constraints.size());
            federation |= zone;
        }
        s->zone = federation;
        return s;
    }
};

/// A path of nodes over the states, with the transitions into them (the
/// first node's transition is empty); answers the last node.
std::shared_ptr<Path> pathOf(const std::vector<SymbolicState*>& states, const std::vector<std::vector<Edge*>>& steps)
{
    // The root has no predecessor and no edges. There must be at least one state, and one step
    // fewer than states; at() throws when a step is missing.
    std::shared_ptr<Path> node =
        std::make_shared<Path>(nullptr, EdgeVector::empty(), states.front());
    for (std::size_t i = 1; i < states.size(); ++i) {
        // A copy, because a null pointer has to be appended: the table receives a bare pointer
        // without a length and needs the null to find the end.
        std::vector<Edge*> edges = steps.at(i - 1);
        edges.push_back(nullptr);
        // Each node is given its predecessor, so the last one is enough to reach the whole path.
        node = std::make_shared<Path>(node, EdgeVectorTable::intern(edges.data()), states[i]);
    }
    return node;
}

// Writes the path to a temporary file and returns the text. The nodes lead backwards, so
// linkFromRoot first finds the root and makes the path walkable from there. The text is read
// before the TempFile is destroyed, which removes the file again.
std::string written(Path* last, System& system, const std::string& name = "trace.xml")
{
    TempFile file{name};
    Path* first = Path::linkFromRoot(last);
    std::ostringstream err;
    EXPECT_TRUE(writeXmlTrace(first, last, system, file.path.string(), err)) << err.str();
    EXPECT_EQ(err.str(), "");
    return fileText(file.path);
}

// The model has something for each rule of the writer: a synchronised pair of edges, edges without
// a guard, an update or a synchronisation, global and local clocks and integers, an invariant, and
// a guard whose > and && must be escaped in XML.
const char* const lockModel =
    "clock x;\n"
    "int v;\n"
    "int[0,3] w;\n"
    "chan go;\n"
    "process P() {\n"
    "  clock y;\n"
    "  int n;\n"
    "  state a { x <= 5 }, b, c;\n"
    "  init a;\n"
    "  trans a -> b { guard x >= 1; sync go!; assign v = 1, y = 0; },\n"
    "        b -> a { assign n = n + 1; },\n"
    "        b -> c { guard y > 2 && v == 1; };\n"
    "}\n"
    "process Q() { state s; init s; trans s -> s { sync go?; assign w = 2; }; }\n"
    "system P, Q;\n";

}  // namespace

namespace {

using Zone = std::vector<dbm::diff_constraint_t>;

/// Integer slots from variable names.
std::vector<int32_t> values(const System& system, const std::vector<std::pair<std::string, int32_t>>& assigned)
{
    // Variables that are not named stay 0. The vector covers the system's integer slots, and
    // getNr() says which of them belongs to a variable.
    std::vector<int32_t> slots(system.intCount, 0);
    for (const auto& [name, value] : assigned) {
        // Null when the name is unknown or stands for another kind of variable; the test is then
        // marked as failed and the remaining names are still handled.
        auto* variable = dynamic_cast<StateVariable*>(system.findVariable(name).get());
        if (variable == nullptr) {
            ADD_FAILURE() << "no integer variable " << name;
            continue;
        }
        slots.at(variable->getNr()) = value;
    }
    return slots;
}

/// The lock model's five-state trace: a, b, a again (with the first zone),
/// b again (with the second zone), then c.
struct LockTrace
{
    // Declared before the path, and so destroyed after it, because the path refers to edges and
    // states that come from this model.
    Model model{lockModel};
    std::shared_ptr<Path> last;

    LockTrace()
    {
        const int32_t x = model.clock("x");
        const int32_t y = model.clock("P.y");
        // A constraint {i, j, bound} limits the difference of clock i and clock j, and index 0 is
        // the reference clock with value 0. So z1 is x <= 5 and z2 is y <= 0, while z3 is 0 - y <
        // -2, which means y > 2.
        const Zone z1{{static_cast<uint32_t>(x), 0, dbm::boundLessEq(5)}};
        const Zone z2{{static_cast<uint32_t>(y), 0, dbm::boundLessEq(0)}};
        const Zone z3{{0, static_cast<uint32_t>(y), dbm::boundLess(-2)}};
        const System& s = *model.system;
        // The first and third states share locations and zone but differ in v, w and P.n, and the
        // second and fourth differ in P.n. So there are five nodes, yet three location vectors,
        // three sets of values and three zones.
        std::vector<SymbolicState*> states{
            model.state({"a", "s"}, values(s, {}), {z1}),
            model.state({"b", "s"}, values(s, {{"v", 1}, {"w", 2}}), {z2}),
            model.state({"a", "s"}, values(s, {{"v", 1}, {"w", 2}, {"P.n", 1}}), {z1}),
            model.state({"b", "s"}, values(s, {{"v", 1}, {"w", 2}, {"P.n", 1}}), {z2}),
            model.state({"c", "s"}, values(s, {{"v", 1}, {"w", 2}, {"P.n", 1}}), {z3}),
        };
        // The positions follow the order of the edges in the model text.
        Edge* ab = model.edge("P", 0);
        Edge* ba = model.edge("P", 1);
        Edge* bc = model.edge("P", 2);
        Edge* loop = model.edge("Q", 0);
        // One entry for each step between two states. In a synchronised step the sending edge
        // comes first, and the edges attribute of the transition keeps that order.
        last = pathOf(states, {{ab, loop}, {ba}, {ab, loop}, {bc}});
    }
};

TEST(XmlTrace, GoldenFile)
{
    LockTrace trace;
    const std::string text = written(trace.last.get(), *trace.model.system);
    const fs::path golden = fs::path{ZORVEL_SOURCE_DIR} / "tests/verifier/data/lock_trace.xml";
    // With this variable set the golden file is overwritten first, so the comparison below passes
    // whatever was written; the new file has to be read through before it is kept. The temporary
    // stream is closed at the end of the statement, before the file is read again.
    if (std::getenv("ZORVEL_UPDATE_GOLDEN") != nullptr)
        std::ofstream{golden, std::ios::binary} << text;
    EXPECT_EQ(text, fileText(golden));
}

TEST(XmlTrace, ElementsAreSharedAndNumberedByKind)
{
    LockTrace trace;
    const std::string text = written(trace.last.get(), *trace.model.system);
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    EXPECT_EQ(text.substr(0, declaration.size()), declaration);
    EXPECT_TRUE(text.ends_with("</trace>")) << "no whitespace after the root";
    EXPECT_EQ(text.find('\n', declaration.size()), std::string::npos) << "no whitespace between elements";
    // Each piece is looked for by itself. The order of elements is therefore checked within a
    // piece but not between pieces.
    const char* present[] = {
        "<trace initial_node=\"State1\" trace_options=\"symbolic\"><system>"
        "<clock name=\"#t(0)\" id=\"sys.#t(0)\"/><clock name=\"#time\" id=\"sys.#time\"/>"
        "<clock name=\"x\" id=\"sys.x\"/>",
        // Process items by the text before the first full stop.
        "<process id=\"P\" name=\"P\"><clock name=\"y\" id=\"P.y\"/><variable name=\"n\" id=\"P.n\"/>",
        "<variable name=\"v\" id=\"sys.v\"/><variable name=\"w\" id=\"sys.w\"/>",
        // Locations in the order first needed, invariants in CDATA.
        "<location id=\"P.a\" name=\"a\"><![CDATA[x <= 5]]></location>"
        "<location id=\"P.b\" name=\"b\"><![CDATA[]]></location>",
        "<location id=\"P.c\" name=\"c\"><![CDATA[]]></location>",
        // Edges numbered per process in the order first taken; no sync is "tau";
        // the compiler gives an edge without guard or update the constant 1.
        "<edge id=\"P.Edge1\" from=\"P.a\" to=\"P.b\"><guard>x &gt;= 1</guard><sync>go!</sync>"
        "<update>v := 1, y := 0</update></edge>",
        "<edge id=\"P.Edge2\" from=\"P.b\" to=\"P.a\"><guard>1</guard><sync>tau</sync><update>n := n + 1</update></edge>",
        "<edge id=\"P.Edge3\" from=\"P.b\" to=\"P.c\"><guard>y &gt; 2 &amp;&amp; v == 1</guard><sync>tau</sync>"
        "<update>1</update></edge>",
        "<edge id=\"Q.Edge1\" from=\"Q.s\" to=\"Q.s\"><guard>1</guard><sync>go?</sync><update>w := 2</update></edge>",
        // Zones met again reuse their element but take a number: DBM3 and DBM4 are never made.
        "<node id=\"State1\" location_vector=\"LocVec1\" dbm_instance=\"DBM1 \" variable_vector=\"varvec.1\"/>",
        "<node id=\"State3\" location_vector=\"LocVec1\" dbm_instance=\"DBM1 \" variable_vector=\"varvec.3\"/>",
        "<node id=\"State4\" location_vector=\"LocVec2\" dbm_instance=\"DBM2 \" variable_vector=\"varvec.3\"/>",
        "<node id=\"State5\" location_vector=\"LocVec3\" dbm_instance=\"DBM5 \" variable_vector=\"varvec.3\"/>",
        "<location_vector id=\"LocVec3\" locations=\"P.c Q.s \"/>",
        "<variable_vector id=\"varvec.2\"><variable_state variable=\"sys.v\" value=\"1\"/>"
        "<variable_state variable=\"sys.w\" value=\"2\"/><variable_state variable=\"P.n\" value=\"0\"/></variable_vector>",
        "<transition from=\"State1\" to=\"State2\" edges=\"P.Edge1 Q.Edge1 \"/>"
        "<transition from=\"State2\" to=\"State3\" edges=\"P.Edge2 \"/>"
        "<transition from=\"State3\" to=\"State4\" edges=\"P.Edge1 Q.Edge1 \"/>"
        "<transition from=\"State4\" to=\"State5\" edges=\"P.Edge3 \"/></trace>",
        // Every matrix entry: the diagonal, bounds of both kinds and no bound.
        "<clockbound clock1=\"sys.#t(0)\" clock2=\"sys.#t(0)\" bound=\"0\" comp=\"&lt;=\"/>",
        "<clockbound clock1=\"sys.x\" clock2=\"sys.#t(0)\" bound=\"5\" comp=\"&lt;=\"/>",
        "<clockbound clock1=\"sys.#t(0)\" clock2=\"P.y\" bound=\"-2\" comp=\"&lt;\"/>",
        "<clockbound clock1=\"P.y\" clock2=\"sys.#t(0)\" bound=\"inf\" comp=\"&lt;\"/>",
    };
    for (const char* piece : present)
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\nin\n" << text;
    // One past the last number of each kind, together with the two zone numbers that were skipped:
    // the third and fourth states use the elements DBM1 and DBM2 again.
    const char* absent[] = {"id=\"DBM3\"", "id=\"DBM4\"", "id=\"State6\"", "id=\"LocVec4\"", "id=\"varvec.4\""};
    for (const char* piece : absent)
        EXPECT_EQ(text.find(piece), std::string::npos) << piece;
    // A zone of dimension d has d x d entries.
    const std::size_t dim = trace.model.system->zoneClocks.size();
    std::size_t bounds = 0;
    // Searching on from one character past the last match counts each element once.
    for (std::size_t at = text.find("<clockbound"); at != std::string::npos; at = text.find("<clockbound", at + 1))
        ++bounds;
    // Three different zones are written, although five states use them. With a dimension of 4 that
    // makes 3 x 16 = 48 bounds.
    EXPECT_EQ(bounds, 3 * dim * dim);
}

TEST(XmlTrace, ShortAndCyclicTraces)
{
    Model model{lockModel};
    const Zone z1{{static_cast<uint32_t>(model.clock("x")), 0, dbm::boundLessEq(5)}};
    const System& s = *model.system;
    {
        // One state: the system alone, without processes' locations or edges.
        auto last = pathOf({model.state({"a", "s"}, values(s, {}), {z1})}, {});
        // Without a step there are no nodes, so the root element has no initial_node attribute
        // either.
        const std::string text = written(last.get(), *model.system);
        EXPECT_NE(text.find("<trace trace_options=\"symbolic\"><system>"), std::string::npos) << text;
        EXPECT_NE(text.find("<process id=\"Q\" name=\"Q\"/></system></trace>"), std::string::npos) << text;
        // The names are left open at the end, so "<location" also catches "<location_vector" and
        // "<node" catches a node with any attributes.
        for (const char* element : {"<location", "<node", "<dbm_instance", "<transition", "<edge"})
            EXPECT_EQ(text.find(element), std::string::npos) << element;
    }
    {
        // Back to the first state: its node is the last step's target.
        auto last = pathOf({model.state({"a", "s"}, values(s, {}), {z1}),
                            model.state({"b", "s"}, values(s, {{"v", 1}}), {z1}),
                            model.state({"a", "s"}, values(s, {}), {z1})},
                           {{model.edge("P", 0), model.edge("Q", 0)}, {model.edge("P", 1)}});
        // The third state equals the first in locations, integers and zone, so the second step
        // leads back to State1 and no State3 is made. All three states have the zone z1, which
        // leaves DBM1 as the only zone element.
        const std::string text = written(last.get(), *model.system);
        EXPECT_NE(text.find("<transition from=\"State2\" to=\"State1\" edges=\"P.Edge2 \"/></trace>"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("State3"), std::string::npos);
        EXPECT_NE(text.find("dbm_instance=\"DBM1 \""), std::string::npos);
        EXPECT_EQ(text.find("id=\"DBM2\""), std::string::npos);
    }
}

TEST(XmlTrace, StatesDifferingOutsideTheIntegersAreOneNode)
{
    Model model{
        "meta int m; double d;\n"
        "process P() { state a, b; init a; trans a -> b { assign m = 1, d = 2.5; }, b -> a { }; }\n"
        "system P;\n"};
    SymbolicState* first = model.state({"a"}, {}, {{}});
    SymbolicState* second = model.state({"b"}, {}, {{}});
    SymbolicState* third = model.state({"a"}, {}, {{}});
    // The third state now differs from the first in a meta variable alone. The test on the count
    // keeps the write inside the state's meta slots.
    if (third->metaCount() > 0)
        third->metas()[0] = 1;
    auto last = pathOf({first, second, third}, {{model.edge("P", 0)}, {model.edge("P", 1)}});
    const std::string text = written(last.get(), *model.system);
    // A step back to State1 shows that meta values play no part in telling nodes apart.
    EXPECT_NE(text.find("<transition from=\"State2\" to=\"State1\""), std::string::npos) << text;
}

TEST(XmlTrace, ItemsWithoutAnOwnerProcess)
{
    // A record field is named "rec.f": its prefix names no process.
    Model model{
        "struct { int f; bool g; } rec;\n"
        "process P() { int k; state a, b; init a; trans a -> b { assign rec.f = 1; }; }\n"
        "system P;\n"};
    // The second state leaves the only slot without a location, which gives an empty location
    // vector.
    auto last = pathOf({model.state({"a"}, {}, {{}}), model.state({""}, {}, {{}})}, {{model.edge("P", 0)}});
    const std::string text = written(last.get(), *model.system);
    // Without an owner the item is listed under "sys" and keeps its full name. The variable k is
    // P.k in full, and P is a process, so it goes there under its short name.
    EXPECT_NE(text.find("<variable name=\"rec.f\" id=\"sys.rec.f\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<variable name=\"k\" id=\"P.k\"/>"), std::string::npos) << text;
    // A slot without a location is left out of its vector; the empty list leaves the attribute out.
    EXPECT_NE(text.find("<location_vector id=\"LocVec2\"/>"), std::string::npos) << text;
}

TEST(XmlTrace, DynamicProcessesGetTheirElementWhenFirstNeeded)
{
    Model model{
        "dynamic D(const int n);\n"
        "process D(const int n) { state s, t; init s; trans s -> t { }; }\n"
        "process Starter() { state a, b; init a; trans a -> b { assign spawn D(2); }; }\n"
        "system Starter;\n"};
    ConcreteState concrete{*model.system};
    ConcreteEvalContext context{&concrete};
    // Both calls use the same argument, so there are two instances named D(2), in slots 1 and 2
    // behind Starter. They come before the states are built, since those states need the two extra
    // slots.
    model.compiler->spawn(0, {2}, context);
    model.compiler->spawn(0, {2}, context);
    // A fatal check, because the path below takes an edge from the first instance.
    ASSERT_EQ(model.system->dynamicProcesses.size(), 2u);
    // Slots 1 and 2 are not running before the spawn.
    auto last = pathOf({model.state({"a"}, {}, {{}}), model.state({"b", "s", ""}, {}, {{}}),
                        model.state({"b", "t", "s"}, {}, {{}})},
                       {{model.edge("Starter", 0)}, {model.system->dynamicProcesses[0]->edges.at(0).get()}});
    const std::string text = written(last.get(), *model.system);
    const char* present[] = {
        "<process id=\"Starter\" name=\"Starter\"><location id=\"Starter.a\" name=\"a\"><![CDATA[]]></location>",
        "<process id=\"D(2)\" name=\"D(2)\"><location id=\"D(2).s\" name=\"s\"><![CDATA[]]></location>"
        "<location id=\"D(2).t\" name=\"t\"><![CDATA[]]></location>"
        "<edge id=\"D(2).Edge1\" from=\"D(2).s\" to=\"D(2).t\">",
        // Two instances with one name: the second is told apart by its slot.
        "<process id=\"D(2)[2]\" name=\"D(2)[2]\"><location id=\"D(2)[2].s\" name=\"s\">",
        "locations=\"Starter.a \"",
        "locations=\"Starter.b D(2).s \"",
        "locations=\"Starter.b D(2).t D(2)[2].s \"",
    };
    for (const char* piece : present)
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\nin\n" << text;
}

TEST(XmlTrace, EqualKeysNeverMergeDifferentItems)
{
    // The number stands for a hash and the text for the content behind it. Two entries with the
    // same number must stay apart as long as their texts differ.
    IdentityTable<XMLObject> table;
    // Makes an element that can be told by its id. The table takes it over, and add() returns a
    // plain pointer to it for the comparisons below.
    auto element = [](const char* id) {
        auto made = std::make_unique<XMLObject>();
        made->id = id;
        return made;
    };
    XMLObject* a = table.add(7, "first", element("A"));
    XMLObject* b = table.add(7, "second", element("B"));
    table.add(3, "third", element("C"));
    EXPECT_EQ(table.find(7, "first"), a);
    EXPECT_EQ(table.find(7, "second"), b);
    // Number and text must both match: here the number is known but the text is not, and in the
    // next line the text exists under another number.
    EXPECT_EQ(table.find(7, "other"), nullptr);
    EXPECT_EQ(table.find(5, "first"), nullptr);
    std::string order;
    table.forEach([&](const XMLObject& o) { order += o.id; });
    // The order is by number first, then by insertion: C has the number 3 and comes first although
    // it was added last, while A and B share 7 and keep the order in which they were added.
    EXPECT_EQ(order, "CAB");
    EXPECT_EQ(table.size(), 3u);
}

TEST(XmlTrace, FailuresNameTheFile)
{
    LockTrace trace;
    Path* first = Path::linkFromRoot(trace.last.get());
    struct Case
    {
        const char* file;
        const char* message;
    };
    // The two cases fail at different moments. In the missing folder the file cannot be opened,
    // which gives the message about creating the writer as well as the system's reason. The device
    // /dev/full can be opened but refuses the data, so only the second message appears.
    const Case cases[] = {
        {"/nonexistent-folder/t1.xml",
         "Somewhere something went terribly wrong in creating the XML Writer\nFilename: /nonexistent-folder/t1.xml\n"
         "Failed to write the XML trace to \"/nonexistent-folder/t1.xml\": No such file or directory\n"},
        {"/dev/full", "Failed to write the XML trace to \"/dev/full\": No space left on device\n"},
    };
    for (const Case& c : cases) {
        // Systems without this device skip the case. The string_view makes this a comparison of
        // text; two plain char pointers would be compared by address.
        if (std::string_view{c.file} == "/dev/full" && !fs::exists(c.file))
            continue;
        std::ostringstream err;
        // The same linked path is written in each case, so a failed attempt must leave it usable
        // for the next.
        EXPECT_FALSE(writeXmlTrace(first, trace.last.get(), *trace.model.system, c.file, err)) << c.file;
        EXPECT_EQ(err.str(), c.message);
    }
    EXPECT_FALSE(fs::exists("/nonexistent-folder/t1.xml"));
}

TEST(XmlTrace, IdentityHashFoldsTheSeededHash)
{
    // Equal bytes and seeds agree; the seed and every byte count.
    const int32_t a[] = {1, 2, 3};
    // Differs from a in the last element alone, so a hash that stopped early would give both the
    // same value.
    const int32_t b[] = {1, 2, 4};
    // The length is in bytes, not elements: three int32_t make 12. The inputs are fixed, so the
    // inequalities below do not vary by chance from run to run.
    EXPECT_EQ(identityHash(a, sizeof a, 2000), identityHash(a, sizeof a, 2000));
    EXPECT_NE(identityHash(a, sizeof a, 2000), identityHash(a, sizeof a, 0));
    EXPECT_NE(identityHash(a, sizeof a, 2000), identityHash(b, sizeof b, 2000));
}

}  // namespace
