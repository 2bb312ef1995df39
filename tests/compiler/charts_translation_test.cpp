// The chart translator's shared services: expression building, negation of
// conditions, enabled regions, parameter values and observed channels.

#include "charts_fixture.h"

#include "system/process.h"

#include <stdexcept>

namespace {

using namespace charts_test;

// Exercises the chart translator's helper services directly, without running a full translation.
// Each test builds a model as XML text from these shared declarations and a chart, checks that a
// composer came out of it, and then calls methods of the model's translator. Results are mostly
// compared through their printed text, so the expected strings depend on how expressions are
// printed. The translator keeps state between calls: the collected negation alternatives and the
// chart regions are reached through references that the tests clear or fill before asking for
// results.
const char* const translationDeclarations = "chan c, d; chan e[3]; int x, y, z; bool b, b2; const int N = 4; int a; int src, dst;";

std::vector<Automaton> twoProcesses()
{
    // A only sends and B only receives, on the same two channels, so every edge has a partner.
    // Edges loop on the single location and carry no guard or update.
    return {{"A", "", {"s"}, {{"s", "s", "", "c!", ""}, {"s", "s", "", "e[1]!", ""}}},
            {"B", "", {"s"}, {{"s", "s", "", "c?", ""}, {"s", "s", "", "e[1]?", ""}}}};
}

ChartModel translationModel(const Chart& chart, const std::string& system = "system A, B;")
{
    return ChartModel{modelXml(translationDeclarations, twoProcesses(), chart, system)};
}

Chart oneMessage()
{
    Chart chart;
    chart.lines = {"A", "B"};
    chart.messages = {{"A", "B", 0, "c"}};
    return chart;
}

QUILL::expression_t parsed(ChartModel& model, const std::string& text)
{
    QUILL::expression_t e = parseSingleExpression(text.c_str(), model.document.get(), true);
    EXPECT_FALSE(e.empty()) << text;
    return e;
}

std::vector<std::string> texts(const std::vector<QUILL::expression_t>& list)
{
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back(e.str());
    return out;
}

TEST(ChartTranslation, UpdatesAndGuardsAreJoinedOntoDefaults)
{
    ChartModel model = translationModel(oneMessage());
    ASSERT_TRUE(model.composer);
    Translator& t = model.translator();

    // The constants 1 and 0 are bases to join onto, beside an empty expression. joinUpdates drops
    // both constants, while conjoin drops only 1, the neutral guard: a 0 must survive as "0 && y
    // == 2", or a guard that is never true would become passable.
    const auto one = QUILL::expression_t::create_constant(1);
    const auto zero = QUILL::expression_t::create_constant(0);
    const struct
    {
        QUILL::expression_t base;
        std::string joined;
        std::string conjoined;
    } cases[] = {
        {one, "src = 0", "y == 2"},
        {{}, "src = 0", "y == 2"},
        {parsed(model, "x = 1"), "x = 1, src = 0", "(x = 1) && y == 2"},
        {zero, "src = 0", "0 && y == 2"},
        {parsed(model, "x < 2"), "x < 2, src = 0", "x < 2 && y == 2"},
    };
    for (const auto& c : cases) {
        // A real base comes first and the new part is appended: "x = 1" and "src = 0" give "x = 1,
        // src = 0". In the conjunction the assignment gets parentheses because it binds more
        // weakly than &&.
        EXPECT_EQ(t.joinUpdates(c.base, t.makeAssign("src", 0)).str(), c.joined);
        EXPECT_EQ(t.conjoin(c.base, parsed(model, "y == 2")).str(), c.conjoined);
    }
    // The reset text names src and dst, which is why the shared declarations must contain both.
    EXPECT_EQ(t.makeReset().str(), "src = 0, dst = 0");
    EXPECT_EQ(t.makeBoolTest("b", false).str(), "!b");
    EXPECT_EQ(t.makeBoolAssign("b", true).str(), "b = true");
    // The variable is looked up by name, so one that the model does not declare raises an error
    // instead of yielding an assignment.
    EXPECT_THROW(t.makeAssign("nothing", 1), std::logic_error);
}

TEST(ChartTranslation, NegationListsEveryWayAConditionFails)
{
    ChartModel model = translationModel(oneMessage());
    ASSERT_TRUE(model.composer);
    Translator& t = model.translator();
    const struct
    {
        const char* condition;
        // One entry per way to fail. A conjunction fails through any single part, so its parts
        // become separate entries; a disjunction fails only if both sides do, so their negations
        // are joined. For "x < 1 || (y == 2 && b)" the left side gives "x >= 1" and the right
        // gives "y != 2" and "!b", which combine into two entries. "true" cannot fail and leaves
        // the list empty, while "false" fails unconditionally and gives "1".
        std::vector<std::string> alternatives;
    } cases[] = {
        {"x < 3 && y == 2", {"x >= 3", "y != 2"}},
        {"x <= 3 || y == 2", {"x > 3 && y != 2"}},
        {"x > 0", {"x <= 0"}},
        {"x != 1 && (y >= 1 && z < 2)", {"x == 1", "y < 1", "z >= 2"}},
        // Parts that are no comparisons fail by their negation, never silently.
        {"b", {"!b"}},
        {"!b", {"b"}},
        {"b && x < 3", {"!b", "x >= 3"}},
        {"!(x < 3 && b)", {"x < 3 && b"}},
        {"x < 1 || (y == 2 && b)", {"x >= 1 && y != 2", "x >= 1 && !b"}},
        {"b || b2", {"!b && !b2"}},
        {"true", {}},
        {"false", {"1"}},
    };
    for (const auto& c : cases) {
        // Alternatives pile up in the translator across calls, so without this a case would also
        // see those of the cases before it.
        t.negationAlternatives().clear();
        t.negate(parsed(model, c.condition), true);
        EXPECT_EQ(texts(t.negationAlternatives()), c.alternatives) << c.condition;
    }
    t.negationAlternatives().clear();
    // With false as second argument the negation is only returned; the list of alternatives must
    // stay untouched.
    EXPECT_EQ(t.negate(parsed(model, "x < 3"), false).str(), "x >= 3");
    EXPECT_TRUE(t.negationAlternatives().empty());
}

TEST(ChartTranslation, EnabledRegionsWaitForTheirLinesAndPutThePrechartFirst)
{
    const struct
    {
        const char* name;
        Chart chart;
        // Numbers follow the order in which the messages are listed, not their position in the
        // chart. In the third case the message listed first sits at position 1 and the second at
        // 0; line B meets the second one first, so only region 1 is enabled although A has nothing
        // else to wait for.
        std::vector<int> expected;  ///< region numbers enabled in the empty cut
    } cases[] = {
        {"prechart region before a main-chart region of another line",
         {"Chart", {"A", "B", "C"}, {{"A", "B", 0, "c"}, {"C", "C", 2, "d"}}, {}, {}, 1},
         {0}},
        {"condition before a message",
         {"Chart", {"A", "B", "C"}, {{"A", "B", 1, "c"}}, {{{"C"}, 0, false, "x > 0"}}, {}},
         {1}},
        {"first on the sender's line, not yet on the receiver's",
         {"Chart", {"A", "B", "C"}, {{"A", "B", 1, "c"}, {"C", "B", 0, "d"}}, {}, {}},
         {1}},
        {"independent messages", {"Chart", {"A", "B", "C", "D"}, {{"A", "B", 0, "c"}, {"C", "D", 0, "d"}}, {}, {}},
         {0, 1}},
    };
    for (const auto& c : cases) {
        std::vector<Automaton> automata = twoProcesses();
        // C and D have no edges; they exist so that the chart's extra lines have processes to
        // refer to.
        automata.push_back({"C", "", {"s"}, {}});
        automata.push_back({"D", "", {"s"}, {}});
        ChartModel model{modelXml(translationDeclarations, automata, c.chart, "system A, B, C, D;")};
        ASSERT_TRUE(model.composer) << c.name;
        Translator& t = model.translator();
        // The regions are handed over by hand, because the translation that would otherwise be
        // under way is not started here. nextEvents is asked only after this.
        t.chartRegions() = model.chart->template_ptr->get_simregions();
        std::vector<int> numbers;
        for (const auto& region : t.nextEvents(QUILL::cut_t{0}))
            numbers.push_back(region.number);
        EXPECT_EQ(numbers, c.expected) << c.name;
    }
}

TEST(ChartTranslation, EveryEnabledRegionLeadsOnUntilTheCutIsComplete)
{
    Chart chart;
    chart.lines = {"A", "B"};
    chart.messages = {{"A", "B", 0, "c"}, {"B", "A", 1, "d"}};
    ChartModel model = translationModel(chart);
    ASSERT_TRUE(model.composer);
    Translator& t = model.translator();
    t.chartRegions() = model.chart->template_ptr->get_simregions();
    QUILL::cut_t cut{0};
    ASSERT_EQ(t.nextEvents(cut).size(), 1u);
    // nextEvents does not advance the cut; asking twice with the same cut gives the same region.
    // The caller moves on by adding the region it chose.
    cut.simregions.push_back(t.nextEvents(cut).front());
    ASSERT_EQ(t.nextEvents(cut).size(), 1u);
    EXPECT_EQ(t.nextEvents(cut).front().number, 1);
    cut.simregions.push_back(t.nextEvents(cut).front());
    // Both regions are now in the cut, so nothing is left to enable and the walk ends.
    EXPECT_TRUE(t.nextEvents(cut).empty());
}

TEST(ChartTranslation, ParameterValuesOfCompiledProcessesBecomeConstants)
{
    ChartModel model = translationModel(oneMessage());
    ASSERT_TRUE(model.composer);
    Translator& t = model.translator();
    QUILL::symbol_t n;
    ASSERT_TRUE(model.document->globals.frame.resolve("N", n));
    QUILL::symbol_t x;
    ASSERT_TRUE(model.document->globals.frame.resolve("x", x));

    // Reduces the mapping from symbols to constant expressions to plain names and numbers, so that
    // it can be compared with a map literal.
    const auto mapped = [&](std::vector<ProcessParameter> records) {
        std::map<std::string, int32_t> out;
        for (const auto& [symbol, value] : t.getMapping(records))
            out[symbol.get_name()] = value.get_value();
        return out;
    };
    EXPECT_EQ(mapped({{"N", "3"}}), (std::map<std::string, int32_t>{{"N", 3}}));
    // The number is read from the front of the text and the rest is ignored, so "3abc" counts as
    // 3. Leading blanks and a minus sign are accepted too.
    EXPECT_EQ(mapped({{"N", "3abc"}}), (std::map<std::string, int32_t>{{"N", 3}}));
    EXPECT_EQ(mapped({{"N", " -7"}, {"x", "2"}}), (std::map<std::string, int32_t>{{"N", -7}, {"x", 2}}));
    // When a name occurs twice, the first record wins.
    EXPECT_EQ(mapped({{"N", "1"}, {"N", "2"}}), (std::map<std::string, int32_t>{{"N", 1}}));

    const struct
    {
        // A value without a leading number, including an empty one, and a name that does not
        // resolve are errors with different texts.
        std::vector<ProcessParameter> records;
        const char* message;
    } failures[] = {
        {{{"N", "a"}}, "Error in Translator::getMapping()."},
        {{{"N", ""}}, "Error in Translator::getMapping()."},
        {{{"unknown", "1"}}, "Unresolved symbol"},
    };
    for (const auto& f : failures) {
        try {
            t.getMapping(f.records);
            ADD_FAILURE() << "no error for " << f.records.front().value;
        } catch (const std::logic_error& error) {
            // The text matters: the exceptions of the standard number parsers, such as
            // std::invalid_argument, are logic errors as well and would also land in this handler.
            EXPECT_STREQ(error.what(), f.message);
        }
    }
}

TEST(ChartTranslation, ObservedChannelsAreWholeArraysOrExactTexts)
{
    Chart chart;
    chart.lines = {"A", "B"};
    chart.messages = {{"A", "B", 0, "e[1]"}, {"A", "B", 1, "c"}};
    ChartModel model = translationModel(chart);
    ASSERT_TRUE(model.composer);
    Translator& t = model.translator();
    const struct
    {
        const char* channel;
        // The chart mentions only e[1] and c. One element makes the whole array observed, so e[2]
        // and even e[x], whose index is unknown until run time, count; d is never mentioned and
        // does not.
        bool observed;
    } cases[] = {{"e[1]", true}, {"e[2]", true}, {"e[x]", true}, {"c", true}, {"d", false}};
    for (const auto& c : cases)
        EXPECT_EQ(t.isObservedChannel(parsed(model, c.channel)), c.observed) << c.channel;
}

TEST(ChartTranslation, ChartParametersAreReplacedByTheirArguments)
{
    Chart chart;
    chart.lines = {"A", "B"};
    chart.parameters = "int p";
    chart.messages = {{"A", "B", 0, "e[p]"}};
    chart.conditions = {{{"A"}, 1, true, "x > p + 1"}};
    // The system text instantiates the chart as C1 with the argument 2, and the second argument
    // here picks that instance, so p stands for 2 below.
    ChartModel model{modelXml(translationDeclarations, twoProcesses(), chart, "C1 = Chart(2);\nsystem A, B;"), "C1"};
    ASSERT_TRUE(model.composer);
    Translator& t = model.translator();
    const auto& chartTemplate = *model.chart->template_ptr;
    EXPECT_EQ(t.cloneSubstituted(chartTemplate.messages.front().label, *model.chart).str(), "e[2]?");
    // The argument replaces the parameter but nothing is calculated: the result is "x > 2 + 1",
    // not "x > 3".
    EXPECT_EQ(t.cloneSubstituted(chartTemplate.conditions.front().label, *model.chart).str(), "x > 2 + 1");
    // The chart's own labels are left alone.
    EXPECT_EQ(chartTemplate.conditions.front().label.str(), "x > p + 1");
}

}  // namespace
