// Edges: the guard split, non-convex clock guards, synchronisations and their
// channel references, branchpoints, selects; and process instantiation.

#include "compiler_fixture.h"

#include "system/edge.h"
#include "system/location.h"

namespace compiler_test {
namespace {

// Wraps the edges into the body of a process. The initial location is fixed, so a custom list of
// locations must contain a; several edges are separated by commas, and the last semicolon is added
// here.
std::string withEdges(const std::string& declarations, const std::string& edges, const std::string& locations = "a, b")
{
    return withSystem(declarations, "state " + locations + "; init a; trans " + edges + ";");
}

// Returns a reference into the compiled system, so the model has to be kept in a variable for as
// long as the edges are used.
const std::vector<std::shared_ptr<Edge>>& edgesOf(const CompiledModel& model, size_t process = 0)
{
    return model.system->processes[process]->pendingEdges;
}

TEST(Edges, TheGuardSplitsIntoItsClockConjuncts)
{
    const struct
    {
        const char* guard;
        const char* clockGuard;
        // Conjuncts can be sorted into clock and integer parts, but x < 3 || i == 1 cannot be
        // taken apart, so the whole disjunction stays a clock guard and is not convex.
        bool convex;
    } cases[] = {
        {"x < 5 && i == 2", "x < 5", true},
        {"i == 2", "1", true},
        {"x < 3 || i == 1", "x < 3 || i == 1", false},
        {"x <= 1 && y >= 2 && i > 0", "x <= 1 && y >= 2", true},
    };
    for (const auto& c : cases) {
        auto model = compileModel(withEdges("clock x, y; int i;", std::string{"a -> b { guard "} + c.guard + "; }"));
        ASSERT_EQ(edgesOf(model).size(), 1u);
        const Edge& edge = *edgesOf(model)[0];
        EXPECT_EQ(edge.guardSource.str(), c.guard);
        EXPECT_EQ(edge.clockGuard->isConvex(), c.convex) << c.guard;
        // A non-convex guard is recorded in the document and does not stop the compilation: the
        // edge exists and can be examined all the same.
        EXPECT_EQ(documentErrors(model).empty(), c.convex) << c.guard;
        if (!c.convex) {
            EXPECT_EQ(documentErrors(model), (std::vector<std::string>{std::string{"$Non_convex_clock_guard@"} + c.guard}));
        }
        // Edges without an action name get -2; named actions count from 0.
        EXPECT_EQ(edge.action, -2);
    }
}

TEST(Edges, ReceivingOnAChosenArrayElementReferencesEveryCandidate)
{
    auto model = compileModel(withEdges("chan c[6]; int[3,5] k;", "a -> b { sync c[k]?; }, b -> a { sync c[1]!; }"));
    const auto& edges = edgesOf(model);
    ASSERT_EQ(edges.size(), 2u);
    // c[3], c[4], c[5] have the channel ids 4, 5 and 6.
    EXPECT_EQ(edges[0]->channelReferences, (IntervalList{{-6, -4}}));
    // Receiving is stored with negative ids and sending with positive ones. The first edge
    // therefore has one interval from -6 to -4, as k can be 3, 4 or 5, and c[1]! has the single id
    // 2.
    EXPECT_EQ(edges[1]->channelReferences, (IntervalList{{2, 2}}));
}

TEST(Edges, SelectsExpandFirstSymbolFastest)
{
    auto model = compileModel(withEdges("int v;", "a -> b { select i : int[0,1], j : int[0,2]; assign v = 10 * i + j; }"));
    std::vector<std::vector<int32_t>> bindings;
    for (const auto& edge : edgesOf(model)) {
        // Guards the call of front() in the next line.
        ASSERT_FALSE(edge->bindings.empty());
        bindings.push_back(edge->bindings.front().selectValues);
        // An edge that passes no branchpoint has branch 0.
        EXPECT_EQ(edge->branch, 0);
    }
    // The instance for (i, j) is at index i + 2 * j, so (1, 2) comes last at 5.
    EXPECT_EQ(bindings, (std::vector<std::vector<int32_t>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}));
}

TEST(Edges, AnEmptySelectRangeHasNoInstance)
{
    auto document = load(withEdges("", "a -> b { select i : int[3,2]; }, b -> a { }"));
    SystemCompiler compiler{*document};
    auto system = compiler.compile(0);
    // The range [3,2] has no values and so yields no edge; the one left is b -> a. The model is
    // still accepted, with a warning.
    EXPECT_EQ(system->processes[0]->pendingEdges.size(), 1u);
    ASSERT_EQ(document->warnings.size(), 1u);
    EXPECT_EQ(document->warnings[0].message, "$Empty_select_range");
}

TEST(Instantiation, UnboundParametersEnumerateFirstOutermost)
{
    auto model = compileModel("process P(const int[0,1] i, const int[0,1] j) { state s; init s; }\n"
                              "process Q(const int[0,2] k) { int v = k; state s; init s; }\nsystem P, Q;\n");
    std::vector<std::string> names;
    std::vector<int32_t> indices;
    for (const auto& process : model.system->processes) {
        names.push_back(process->name);
        indices.push_back(process->getIndex());
    }
    // The last parameter changes fastest, the reverse of the order for selects.
    EXPECT_EQ(names, (std::vector<std::string>{"P(0,0)", "P(0,1)", "P(1,0)", "P(1,1)", "Q(0)", "Q(1)", "Q(2)"}));
    // Indices run on across templates: P takes 0 to 3, so Q(1) is process 5, the one examined
    // below.
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(variableNamed(*model.system, "Q(2).v")->getInitial(), 2);
    ASSERT_EQ(model.system->processes[5]->parameters.size(), 1u);
    EXPECT_EQ(model.system->processes[5]->parameters[0].name, "k");
    EXPECT_EQ(model.system->processes[5]->parameters[0].value, "1");
    EXPECT_TRUE(model.system->processes[5]->parameters[0].constant);
}

TEST(Instantiation, ParameterTexts)
{
    auto model = compileModel("int arr[3]; int g; chan cs[2];\n"
                              "process T(int &r, int &ar[3], const double dv, chan &ch) { state s; init s; }\n"
                              "P = T(g, arr, 0.1, cs[1]);\nsystem P;\n");
    const auto& parameters = model.system->processes[0]->parameters;
    ASSERT_EQ(parameters.size(), 4u);
    // The values are the argument texts of the instantiation, so a reference shows what it is
    // bound to, and 0.1 stays 0.1 without digits from its binary form.
    EXPECT_EQ(parameters[0].value, "g");
    EXPECT_EQ(parameters[1].value, "arr");
    EXPECT_EQ(parameters[2].value, "0.1");
    EXPECT_EQ(parameters[3].value, "cs[1]");
    EXPECT_TRUE(parameters[0].reference);
    EXPECT_FALSE(parameters[2].reference);
    // A named instantiation goes by its own name, not by that of the template T.
    EXPECT_EQ(model.system->processes[0]->name, "P");
}

TEST(Instantiation, BranchpointsCombineIntoOneEdgePerPair)
{
    const std::string text = "int v; chan c;\n"
                             "process P() { state a, b, d; branchpoint bp; init a;\n"
                             "  trans a -> bp { assign v = 1; }, bp -> b { assign v = v + 2; probability 2; },\n"
                             "        bp -> d { sync c!; probability 3; }; }\n"
                             "system P;\n";
    auto model = compileModel(text);
    const auto& edges = edgesOf(model);
    // The edge into bp is combined with each of the two edges leaving it.
    ASSERT_EQ(edges.size(), 2u);
    // The updates run in path order, so v is set to 1 before 2 is added and ends at 3.
    EXPECT_EQ(edges[0]->updateSource.str(), "v = 1, v = v + 2");
    EXPECT_EQ(edges[0]->branch, 1);
    EXPECT_EQ(edges[1]->syncSource.str(), "c!");
    std::vector<int32_t> numbers;
    for (const EdgeBinding& binding : edges[1]->bindings)
        numbers.push_back(binding.edgeNumber);
    // Edge numbers follow the template: 0 is a -> bp and 2 is bp -> d. The bindings are thus in
    // the opposite order to the updates.
    EXPECT_EQ(numbers, (std::vector<int32_t>{2, 0})) << "the leaving edge first";
}

TEST(Instantiation, ABranchpointEdgeMayNotReceive)
{
    const std::string text = "chan c;\n"
                             "process P() { state a, b; branchpoint bp; init a;\n"
                             "  trans a -> bp { }, bp -> b { sync c?; }; }\n"
                             "system P;\n";
    auto document = load(text, true);
    SystemCompiler compiler{*document};
    // The refusal does not come as an exception: compile returns, and the message is looked up
    // among the document's errors.
    compiler.compile(0);
    std::vector<std::string> messages;
    for (const QUILL::error_t& error : document->errors)
        messages.push_back(error.message);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "$Receiving_synchronization_is_not_allowed"),
              messages.end());
}

TEST(Instantiation, EdgesAddedWithoutTheBuilderGetWeightOne)
{
    auto document = load(withEdges("", "a -> b { }"));
    QUILL::template_t& tmpl = document->templates.front();
    // Adds b -> a directly to the template, which leaves the probability empty, as the next check
    // confirms.
    QUILL::edge_t* added = tmpl.add_edge(tmpl.locations[1].symbol, tmpl.locations[0].symbol, true, "");
    ASSERT_TRUE(added->probability.empty());
    SystemCompiler compiler{*document};
    auto system = compiler.compile(0);
    const auto& edges = system->processes[0]->pendingEdges;
    ASSERT_EQ(edges.size(), 2u);
    // The added edge comes after the one from the text. Its weight is a constant, so it can be
    // evaluated without a state.
    EXPECT_EQ(edges[1]->weight->evaluate(emptyEvaluationContext), 1);
}

TEST(Locations, InvariantsRatesAndCostRates)
{
    auto model = compileModel(withSystem("clock x; double w = 1.5;",
                                         "state a { x <= 3 }, b { x' == 0 && x <= 5 }, c; init a;"));
    const Process& process = *model.system->processes[0];
    ASSERT_EQ(process.locations.size(), 3u);
    // Location c has no invariant: it gets the constant 1, which is true, while its source text
    // stays empty.
    EXPECT_EQ(process.locations[2]->invariant->evaluate(emptyEvaluationContext), 1);
    EXPECT_TRUE(process.locations[2]->invariantSource.empty());
    EXPECT_EQ(process.locations[0]->clockRates.size(), 0u);
    // Of a, b and c, b alone states a rate, and the rate is kept apart from the bound x <= 5.
    EXPECT_EQ(process.locations[1]->clockRates.size(), 1u) << "the rate reaches its own location";
    EXPECT_EQ(process.initialLocation, process.locations[0]);
    EXPECT_EQ(process.locations[2]->costRate->evaluate(emptyEvaluationContext), 0) << "no cost rate: 0";
    // The double w = 1.5 does not count as a fractional clock value.
    EXPECT_FALSE(model.system->fractionalValues);
}

}  // namespace
}  // namespace compiler_test
