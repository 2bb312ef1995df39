// The whole composition: the observer's functions read back through the
// model parser, the composed document compiled into a network that holds
// the observer, and chart properties prepared on a copy of the model so that
// the loaded model never changes.

#include "charts_fixture.h"

#include "base/exceptions.h"
#include "compiler/charts/chart_composition.h"
#include "system/process.h"

#include <stdexcept>

namespace {

using namespace charts_test;

const char* const compositionDeclarations = "chan c, d; int x; bool b;";

std::vector<Automaton> senderAndReceiver()
{
    // S sends c and then waits in B for d. R stays in its one location and can take c or send d,
    // so the pair can play the exchange that the chart describes.
    return {{"S", "", {"A", "B|t <= 5"}, {{"A", "B", "x < 3", "c!", "x = x + 1"}, {"B", "A", "", "d?", ""}}, "clock t;"},
            {"R", "", {"A"}, {{"A", "A", "", "c?", ""}, {"A", "A", "", "d!", ""}}}};
}

Chart requestAndAnswer()
{
    Chart chart;
    chart.lines = {"P", "Q"};
    chart.declaration = "int k = 1;";
    chart.messages = {{"P", "Q", 0, "c"}, {"Q", "P", 2, "d"}};
    // Placed on Q at 1, between the messages at 0 and 2. The k it uses comes from the chart's own
    // declaration, so the observer has to have access to that variable too.
    chart.conditions = {{{"Q"}, 1, true, "x >= k"}};
    return chart;
}

/// A prechart that holds no region: the observer never gets an "lmin".
Chart emptyPrechart()
{
    Chart chart = requestAndAnswer();
    chart.prechart = 0;
    return chart;
}

/// The same with a function of the chart's own in the condition.
Chart withFunction()
{
    Chart chart = requestAndAnswer();
    chart.declaration = "int k = 1;\nint twice(int v)\n{\n    return 2 * v;\n}";
    chart.conditions = {{{"Q"}, 1, true, "twice(x) >= k"}};
    return chart;
}

std::string composedXml(const Chart& chart = requestAndAnswer())
{
    // P and Q are instances of the templates S and R. Chart lines go by these process names, not
    // by template names.
    return modelXml(compositionDeclarations, senderAndReceiver(), chart, "P = S(); Q = R(); system P, Q;");
}

std::vector<std::string> processNames(const System& system)
{
    std::vector<std::string> names;
    for (const auto& process : system.processes)
        names.push_back(process->getName());
    return names;
}

ModelReader readerOf(const std::string& xml)
{
    // The text is captured by value so that the reader can outlive the argument, and each call
    // parses a new document. Whatever a composition adds to its document therefore cannot reach
    // another one.
    return [xml] {
        auto document = std::make_unique<QUILL::Document>();
        loadModelFromXmlText(xml.c_str(), document.get(), true, {});
        return document;
    };
}

TEST(ChartComposition, ObserverFunctionsAreReadBackUnchanged)
{
    ChartModel model{composedXml(withFunction())};
    ASSERT_TRUE(model.composer);
    model.translator().compose();
    const QUILL::template_t& chart = *model.chart->template_ptr;
    const QUILL::template_t& observer = *model.translator().observerTemplate();
    ASSERT_EQ(observer.functions.size(), chart.functions.size());
    EXPECT_EQ(observer.functions.front().str(), chart.functions.front().str());
    // The observer's own copy: its symbol lives in the observer's scope.
    EXPECT_NE(observer.functions.front().symbol, chart.functions.front().symbol);
    ASSERT_EQ(observer.variables.size(), 1u);
    // Variables differ from functions here: the observer refers to the chart's symbol and has no
    // new one.
    EXPECT_EQ(observer.variables.front().symbol, chart.variables.front().symbol);
    // The condition calls the observer's copy of the function.
    bool found = false;
    for (const QUILL::edge_t& edge : observer.edges) {
        if (edge.guard.str() == "twice(x) >= k") {
            found = true;
            EXPECT_EQ(edge.guard[0].get_symbol(), observer.functions.front().symbol);
        }
    }
    // Without this the test would pass when no edge carries the condition at all.
    EXPECT_TRUE(found);
    EXPECT_TRUE(errorMessages(*model.document).empty());
}

TEST(ChartComposition, TheComposedDocumentCompilesWithTheObserver)
{
    // Conditions whose failures are built from negated atoms compile too.
    Chart atoms = requestAndAnswer();
    atoms.conditions = {{{"Q"}, 1, true, "b || !(x > 1)"}, {{"P"}, 3, false, "!b && x != k"}};
    for (const Chart& chart : {requestAndAnswer(), withFunction(), atoms}) {
        ChartModel model{composedXml(chart)};
        ASSERT_TRUE(model.composer);
        model.translator().compose();
        // Compiled from the same document after composing, so the observer is part of it and comes
        // after the processes of the system line.
        SystemCompiler compiler{*model.document};
        const std::shared_ptr<System> system = compiler.compile(0);
        EXPECT_EQ(processNames(*system), (std::vector<std::string>{"P", "Q", "obsTA"})) << chart.declaration;
        EXPECT_TRUE(errorMessages(*model.document).empty()) << chart.declaration;
    }
}

TEST(ChartComposition, PropertiesAreCompiledAgainstTheComposedCopy)
{
    const std::string xml = composedXml();
    ChartComposition composed = composeChart(readerOf(xml), "Chart", {});
    ASSERT_TRUE(composed.system);
    EXPECT_EQ(processNames(*composed.system), (std::vector<std::string>{"P", "Q", "obsTA"}));
    EXPECT_EQ(composed.document->observer_name, "obsTA");
    ASSERT_FALSE(composed.property.empty());
    EXPECT_EQ(composed.property.get_kind(), QUILL::SCENARIO_OBSERVER);
    // The property has two children of the form obsTA.lmin and obsTA.lmax. Taking the left side of
    // the first gives the observer symbol, whose type maps each member name to the index that the
    // DOT stores.
    const QUILL::type_t observerType = composed.property[0][0].get_symbol().get_type();
    for (int i = 0; i < 2; ++i) {
        const QUILL::expression_t& test = composed.property[i];
        EXPECT_EQ(test.get_kind(), QUILL::DOT);
        EXPECT_EQ(test[0].get_symbol().get_name(), "obsTA");
        EXPECT_EQ(test.get_index(), static_cast<int32_t>(*observerType.find_index_of(i == 0 ? "lmin" : "lmax")));
    }
    EXPECT_TRUE(composed.lmin);
    EXPECT_TRUE(composed.lmax);

    // From the property's own expression, as a query file has it.
    QUILL::symbol_t chart;
    ASSERT_TRUE(composed.document->globals.frame.resolve("Chart", chart));
    // The position is carried by the expression, as no separate one is passed to composeChart; the
    // error caught below has to report it. The symbol belongs to the first composed document,
    // while each call reads a document of its own.
    const QUILL::expression_t scenario = QUILL::expression_t::create_unary(
        QUILL::SCENARIO, QUILL::expression_t::create_identifier(chart), QUILL::position_t{3, 9});
    EXPECT_EQ(composeChart(readerOf(xml), scenario).document->observer_name, "obsTA");
    try {
        composeChart(readerOf(composedXml(emptyPrechart())), scenario);
        ADD_FAILURE() << "no error";
    } catch (const CompileError& error) {
        EXPECT_EQ(error.position(), (QUILL::position_t{3, 9}));
    }

    // A second chart property composes a second, independent copy.
    ChartComposition again = composeChart(readerOf(xml), "Chart", {});
    // The name is obsTA again, so the first composition left no observer behind in what the reader
    // returns.
    EXPECT_EQ(again.document->observer_name, "obsTA");
}

TEST(ChartComposition, RefusalsArePositionedAtTheProperty)
{
    Chart unknownLine = requestAndAnswer();
    // S is a template and no process has that name, so the line cannot be matched. The conditions
    // go too, because theirs names Q, which is no longer a line.
    unknownLine.lines = {"P", "S"};
    unknownLine.messages = {{"P", "S", 0, "c"}};
    unknownLine.conditions.clear();

    Chart noRegions = requestAndAnswer();
    noRegions.messages.clear();
    noRegions.conditions.clear();

    // Four pairs of processes that each exchange one message, with nothing ordering the pairs.
    // Each message has happened or not, which gives 2^4 = 16 cuts and exceeds the limit of 10
    // given below.
    Chart wide;
    std::vector<Automaton> automata;
    std::string system = "system ";
    for (int i = 0; i < 8; ++i) {
        const std::string name = "P" + std::to_string(i);
        automata.push_back({name, "", {"s"}, {{"s", "s", "", i % 2 == 0 ? "c!" : "c?", ""}}});
        wide.lines.push_back(name);
        system += (i > 0 ? ", " : "") + name;
    }
    for (int i = 0; i < 8; i += 2)
        wide.messages.push_back({wide.lines[i], wide.lines[i + 1], 0, "c"});

    const struct
    {
        const char* name;
        std::string xml;
        std::string chart;
        std::string message;
    } cases[] = {
        {"line without process", composedXml(unknownLine), "Chart", "$No_such_TA_process: S"},
        {"prechart without regions", composedXml(emptyPrechart()), "Chart", "$has_no_member_named lmin"},
        {"chart without regions", composedXml(noRegions), "Chart", "$No_such_location_or_branchpoint_(source)"},
        {"too many cuts", modelXml(compositionDeclarations, automata, wide, system + ";"), "Chart", "$Too_many_cuts_in_chart: 10"},
        {"no such chart", composedXml(), "Nothing", "$No_such_scenario: Nothing"},
        {"not a chart", composedXml(), "x", "$Not_a_LSC_template: x"},
    };
    const QUILL::position_t where{17, 23};
    for (const auto& c : cases) {
        try {
            // The last argument is the limit on cuts, and the message for too many cuts ends with
            // it.
            composeChart(readerOf(c.xml), c.chart, where, 10);
            ADD_FAILURE() << "no error: " << c.name;
        } catch (const CompileError& error) {
            EXPECT_EQ(error.what(), c.message) << c.name;
            // Start and end of the position passed in must come back unchanged, as the cause lies
            // in the model but is reported at the property.
            EXPECT_EQ(error.position().start, where.start) << c.name;
            EXPECT_EQ(error.position().end, where.end) << c.name;
        }
    }
}

}  // namespace
