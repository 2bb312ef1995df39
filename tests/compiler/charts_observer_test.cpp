// The observer automaton of a chart: its locations in creation order and its
// edges, for small charts whose cuts can be followed by hand.

#include "charts_fixture.h"

#include <stdexcept>

namespace {

using namespace charts_test;

// Ends in a semicolon so that a test can append further declarations directly.
const char* const observerDeclarations = "chan c, d; int x;";

/// Processes A..D; A sends c and receives d, B the other way round, C and D likewise.
std::vector<Automaton> fourProcesses()
{
    // The templates take no parameters and are named directly in the system line, so the processes
    // A, B, C and D get the ids 1, 2, 3 and 4 that appear in the observer's guards.
    return {{"A", "", {"s"}, {{"s", "s", "", "c!", ""}, {"s", "s", "", "d?", ""}}},
            {"B", "", {"s"}, {{"s", "s", "", "c?", ""}, {"s", "s", "", "d!", ""}}},
            {"C", "", {"s"}, {{"s", "s", "", "d!", ""}}},
            {"D", "", {"s"}, {{"s", "s", "", "d?", ""}}}};
}

// The tests here call buildObserver alone. Its edges therefore listen on the chart's own channels,
// such as c? and not c_o?, and carry no nxtCmt updates. Extra declarations must be complete, with
// their own semicolon.
ChartModel observerModel(const Chart& chart, const std::string& extraDeclarations = "")
{
    return ChartModel{
        modelXml(std::string{observerDeclarations} + extraDeclarations, fourProcesses(), chart, "system A, B, C, D;")};
}

/// The observer's edges without the channel loops (edges from a location to itself on a channel).
std::vector<std::string> withoutChannelLoops(const QUILL::template_t& t)
{
    std::vector<std::string> out;
    for (const QUILL::edge_t& e : t.edges) {
        // A channel loop's guard is 1 or a conjunction of negated message guards.
        const QUILL::kind_t kind = e.guard.get_kind();
        // A message guard such as "src == 2 && dst == 1" is a conjunction as well, but its right
        // operand is a comparison and not a negation. Testing that operand keeps the prechart's
        // reset edges in the result.
        const bool negated = kind == QUILL::CONSTANT || kind == QUILL::NOT ||
                             (kind == QUILL::AND && e.guard[1].get_kind() == QUILL::NOT);
        // All parts are needed: a failed cold condition also loops on its location, but it has no
        // channel and must stay visible.
        const bool loop = e.source_location == e.target_location && !e.sync.empty() && negated;
        if (!loop)
            out.push_back(endName(e.source_location) + " -> " + endName(e.target_location) + " | " +
                          labelText(e.guard) + " | " + labelText(e.sync) + " | " + labelText(e.assign));
    }
    return out;
}

// The cuts form a single path: nothing seen is lmin, c seen is id1, both seen is lmax. Each
// waiting location has one edge for the awaited message, loops for traffic on the channels that is
// not the chart's message, and an edge into Err for the message that comes out of turn.
TEST(ChartObserver, TwoMessagesInSequence)
{
    Chart chart;
    chart.lines = {"A", "B"};
    chart.messages = {{"A", "B", 0, "c"}, {"B", "A", 1, "d"}};
    ChartModel model = observerModel(chart);
    ASSERT_TRUE(model.composer);
    model.translator().buildObserver();
    const QUILL::template_t& observer = *model.translator().observerTemplate();
    EXPECT_EQ(observer.symbol.get_name(), "obsTATemplate");
    EXPECT_EQ(locationList(observer),
              (std::vector<std::string>{"lmin init", "id1", "lmax committed", "Err committed"}));
    // The comparison depends on order: the edge out of id1 stands before the edge into it, so a
    // change in how the cuts are walked shows up here even if the automaton is equivalent.
    EXPECT_EQ(edgeList(observer), (std::vector<std::string>{
                                      "id1 -> lmax | src == 2 && dst == 1 | d? | src = 0, dst = 0",
                                      "lmin -> id1 | src == 1 && dst == 2 | c? | src = 0, dst = 0",
                                      "lmax -> lmin | 1 | - | 1",
                                      "lmin -> lmin | !(src == 1 && dst == 2) | c? | src = 0, dst = 0",
                                      "id1 -> id1 | !(src == 1 && dst == 2) | c? | src = 0, dst = 0",
                                      "lmin -> lmin | !(src == 2 && dst == 1) | d? | src = 0, dst = 0",
                                      "id1 -> id1 | !(src == 2 && dst == 1) | d? | src = 0, dst = 0",
                                      "lmin -> Err | src == 2 && dst == 1 | d? | 1",
                                      "id1 -> Err | src == 1 && dst == 2 | c? | 1",
                                  }));
    EXPECT_EQ(model.document->observer_name, "obsTA");
    ASSERT_NE(model.translator().observerInstance(), nullptr);
}

// The messages share no line, so either may come first. That gives four cuts: none, only c (id1),
// only d (id3) and both (lmax). lmax is created once and reached from both sides.
TEST(ChartObserver, IndependentMessagesMeetInOneCut)
{
    Chart chart;
    chart.lines = {"A", "B", "C", "D"};
    chart.messages = {{"A", "B", 0, "c"}, {"C", "D", 0, "d"}};
    ChartModel model = observerModel(chart);
    ASSERT_TRUE(model.composer);
    model.translator().buildObserver();
    const QUILL::template_t& observer = *model.translator().observerTemplate();
    // The number in a name follows the order of creation. lmax is the third location made and uses
    // up 2, which is why the next one is id3.
    EXPECT_EQ(locationList(observer),
              (std::vector<std::string>{"lmin init", "id1", "lmax committed", "id3", "Err committed"}));
    EXPECT_EQ(edgesBetween(observer, "id1", "lmax"),
              (std::vector<std::string>{"src == 3 && dst == 4 | d? | src = 0, dst = 0"}));
    EXPECT_EQ(edgesBetween(observer, "id3", "lmax"),
              (std::vector<std::string>{"src == 1 && dst == 2 | c? | src = 0, dst = 0"}));
    EXPECT_EQ(model.translator().cutCount(), 4u);
}

// With the prechart ending at location 1, c at 0 belongs to it and d at 2 to the main chart. The
// observer starts in lpmin and reaches lmin when the prechart is complete; after lmax it returns
// to lpmin and not to lmin.
TEST(ChartObserver, PrechartSeenLeadsToLmin)
{
    Chart chart;
    chart.lines = {"A", "B"};
    chart.messages = {{"A", "B", 0, "c"}, {"B", "A", 2, "d"}};
    chart.prechart = 1;
    ChartModel model = observerModel(chart);
    ASSERT_TRUE(model.composer);
    model.translator().buildObserver();
    const QUILL::template_t& observer = *model.translator().observerTemplate();
    EXPECT_EQ(locationList(observer),
              (std::vector<std::string>{"lpmin init", "lmin", "lmax committed", "Err committed"}));
    // Only a violation in the main chart is an error: a second c in lmin leads to Err, while a d
    // that comes too early in lpmin just stays there.
    EXPECT_EQ(withoutChannelLoops(observer), (std::vector<std::string>{
                                                 "lmin -> lmax | src == 2 && dst == 1 | d? | src = 0, dst = 0",
                                                 "lpmin -> lmin | src == 1 && dst == 2 | c? | src = 0, dst = 0",
                                                 "lmax -> lpmin | 1 | - | 1",
                                                 // Seen before the prechart, the main chart's message
                                                 // keeps the observer at the start.
                                                 "lpmin -> lpmin | src == 2 && dst == 1 | d? | src = 0, dst = 0",
                                                 "lmin -> Err | src == 1 && dst == 2 | c? | 1",
                                             }));
}

// The prechart holds c and then d, and the main chart holds another c with the same ends. A
// message out of turn within the prechart sends the observer back to lpmin.
TEST(ChartObserver, PrechartResetsLeaveStartedPrecharts)
{
    Chart chart;
    chart.lines = {"A", "B"};
    chart.messages = {{"A", "B", 0, "c"}, {"B", "A", 1, "d"}, {"A", "B", 3, "c"}};
    chart.prechart = 2;
    ChartModel model = observerModel(chart);
    ASSERT_TRUE(model.composer);
    model.translator().buildObserver();
    const QUILL::template_t& observer = *model.translator().observerTemplate();
    EXPECT_EQ(locationList(observer),
              (std::vector<std::string>{"lpmin init", "id1", "lmin", "lmax committed", "Err committed"}));
    // From the cut {c}: every message but the enabled d resets the prechart.
    EXPECT_EQ(edgesBetween(observer, "id1", "lpmin"),
              (std::vector<std::string>{"src == 1 && dst == 2 | c? | src = 0, dst = 0",
                                        "src == 1 && dst == 2 | c? | src = 0, dst = 0"}));
    // At the start: the channel loops, and a reset for d only (the second c
    // cannot be told from the first, which is awaited).
    EXPECT_EQ(edgesBetween(observer, "lpmin", "lpmin"),
              (std::vector<std::string>{"!(src == 1 && dst == 2) | c? | src = 0, dst = 0",
                                        "!(src == 2 && dst == 1) | d? | src = 0, dst = 0",
                                        "src == 2 && dst == 1 | d? | src = 0, dst = 0"}));
    // An unfinished prechart puts no demand on the model, so breaking its order is not an error.
    EXPECT_TRUE(edgesBetween(observer, "id1", "Err").empty());
}

// The chart has a parameter p and is instantiated as C1 = Chart(1), so the label e[p] stands for
// e[1] in this instance.
TEST(ChartObserver, InvariantModeKeepsStartLoopsOnlyForParameterisedLabels)
{
    std::vector<Automaton> automata = {
        {"A", "", {"s"}, {{"s", "s", "", "c!", ""}, {"s", "s", "", "d?", ""}, {"s", "s", "", "e[1]!", ""}}},
        {"B", "", {"s"}, {{"s", "s", "", "c?", ""}, {"s", "s", "", "d!", ""}, {"s", "s", "", "e[1]?", ""}}}};
    Chart chart;
    chart.lines = {"A", "B"};
    chart.parameters = "int p";
    chart.messages = {{"A", "B", 0, "e[p]"}, {"B", "A", 2, "d"}};
    chart.prechart = 1;
    chart.mode = "invariant";
    // The instance's name is passed so that the composer works on C1 with its argument, and not on
    // the chart with p unbound.
    ChartModel model{modelXml("chan c, d; chan e[2]; int x;", automata, chart, "C1 = Chart(1);\nsystem A, B;"), "C1"};
    ASSERT_TRUE(model.composer);
    model.translator().buildObserver();
    const QUILL::template_t& observer = *model.translator().observerTemplate();
    // The loop made for d equals its substituted label and is removed again;
    // the one for e[p] stays as written.
    EXPECT_EQ(edgesBetween(observer, "lpmin", "lpmin"),
              (std::vector<std::string>{"!(src == 2 && dst == 1) | d? | src = 0, dst = 0",
                                        "!(src == 1 && dst == 2) | e[1]? | src = 0, dst = 0",
                                        "src == 2 && dst == 1 | d? | src = 0, dst = 0", "1 | e[p]? | 1"}));
    // The observer is instantiated with the chart instance's arguments.
    ASSERT_NE(model.translator().observerInstance(), nullptr);
    ASSERT_EQ(model.translator().observerInstance()->argument_map.size(), 1u);
    // The single entry binds p to 1, the argument given to C1.
    EXPECT_EQ(model.translator().observerInstance()->argument_map.begin()->second.str(), "1");
}

// Two equal messages cannot be told apart by channel and ids. While the second c is awaited in
// id1, the first one must therefore not count as a violation, or the same step would lead both
// onwards and into Err.
TEST(ChartObserver, RepeatedMessagesAreNotOutOfOrder)
{
    Chart chart;
    chart.lines = {"A", "B"};
    chart.messages = {{"A", "B", 0, "c"}, {"A", "B", 1, "c"}, {"B", "A", 2, "d"}};
    ChartModel model = observerModel(chart);
    ASSERT_TRUE(model.composer);
    model.translator().buildObserver();
    const QUILL::template_t& observer = *model.translator().observerTemplate();
    EXPECT_EQ(locationList(observer),
              (std::vector<std::string>{"lmin init", "id1", "id2", "lmax committed", "Err committed"}));
    const std::string c = "src == 1 && dst == 2 | c? | 1";
    const std::string d = "src == 2 && dst == 1 | d? | 1";
    EXPECT_EQ(edgesBetween(observer, "lmin", "Err"), std::vector<std::string>{d});
    EXPECT_EQ(edgesBetween(observer, "id1", "Err"), std::vector<std::string>{d});
    // In id2 only d is awaited. Each of the two earlier c messages adds its own edge, hence the
    // pair.
    EXPECT_EQ(edgesBetween(observer, "id2", "Err"), (std::vector<std::string>{c, c}));
}

// Runs the same chart with both temperatures, as only the target of the failure edges should
// differ: lmin itself when cold, Err when hot.
TEST(ChartObserver, ConditionsFailColdToTheStartAndHotIntoErr)
{
    for (const bool hot : {false, true}) {
        Chart chart;
        chart.lines = {"A", "B"};
        chart.conditions = {{{"A"}, 0, hot, "x > 0 && x < 5"}};
        chart.messages = {{"A", "B", 1, "c"}};
        ChartModel model = observerModel(chart);
        ASSERT_TRUE(model.composer);
        model.translator().buildObserver();
        const QUILL::template_t& observer = *model.translator().observerTemplate();
        // The condition's source location leaves no time to pass.
        EXPECT_EQ(locationList(observer),
                  (std::vector<std::string>{"lmin committed init", "id1", "lmax committed", "Err committed"}));
        EXPECT_EQ(edgesBetween(observer, "lmin", "id1"), (std::vector<std::string>{"x > 0 && x < 5 | - | 1"}));
        // The negation of x > 0 && x < 5 is a disjunction, and each of its parts becomes an edge
        // of its own.
        const std::vector<std::string> failures{"x <= 0 | - | 1", "x >= 5 | - | 1"};
        EXPECT_EQ(edgesBetween(observer, "lmin", "lmin"), hot ? std::vector<std::string>{} : failures) << hot;
        std::vector<std::string> toErr = edgesBetween(observer, "lmin", "Err");
        // The out-of-order edge of the message comes first.
        ASSERT_FALSE(toErr.empty());
        EXPECT_EQ(toErr.front(), "src == 1 && dst == 2 | c? | 1");
        // Removing the message's edge leaves just the failures of the condition, which must be
        // none in the cold case.
        toErr.erase(toErr.begin());
        EXPECT_EQ(toErr, hot ? failures : std::vector<std::string>{}) << hot;
    }
}

// Negating b && !(b2 || x > 1) gives !b || b2 || x > 1. That makes three failure edges: plain
// booleans are negated with "!", and the inner negation cancels out.
TEST(ChartObserver, ConditionsWithoutComparisonsStillFail)
{
    Chart chart;
    chart.lines = {"A", "B"};
    chart.conditions = {{{"A"}, 0, true, "b && !(b2 || x > 1)"}};
    chart.messages = {{"A", "B", 1, "c"}};
    ChartModel model = observerModel(chart, " bool b, b2;");
    ASSERT_TRUE(model.composer);
    model.translator().buildObserver();
    const QUILL::template_t& observer = *model.translator().observerTemplate();
    EXPECT_EQ(edgesBetween(observer, "lmin", "Err"),
              (std::vector<std::string>{"src == 1 && dst == 2 | c? | 1", "!b | - | 1", "b2 | - | 1", "x > 1 | - | 1"}));
}

// "_o" is appended until the name is free. obsTA is taken once and becomes obsTA_o; obsTATemplate
// and obsTATemplate_o are both taken, which leaves obsTATemplate_o_o. The process and its template
// are renamed independently.
TEST(ChartObserver, NamesTakenByTheModelGetASuffix)
{
    Chart chart;
    chart.lines = {"A", "B"};
    chart.messages = {{"A", "B", 0, "c"}};
    ChartModel model = observerModel(chart, " int obsTA, obsTATemplate, obsTATemplate_o;");
    ASSERT_TRUE(model.composer);
    model.translator().buildObserver();
    EXPECT_EQ(model.translator().templateName(), "obsTATemplate_o_o");
    EXPECT_EQ(model.document->observer_name, "obsTA_o");
}

// With neither messages nor conditions there is no step to take, so no final cut is ever created.
TEST(ChartObserver, AChartWithoutRegionsHasNoLmax)
{
    Chart chart;
    chart.lines = {"A", "B"};
    ChartModel model = observerModel(chart);
    ASSERT_TRUE(model.composer);
    model.translator().buildObserver();
    // The composer exists only if loading gave no errors, so both messages were added by
    // buildObserver. It reports them in the document and does not throw.
    EXPECT_EQ(errorMessages(*model.document),
              (std::vector<std::string>{"$No_such_location_or_branchpoint_(source)", "$Location_expected"}));
    EXPECT_EQ(locationList(*model.translator().observerTemplate()),
              (std::vector<std::string>{"lmin init", "Err committed"}));
}

// The messages run P0 to P1, P2 to P3 and so on. They share a location and no line, so nothing
// orders them and every subset is a cut.
TEST(ChartObserver, TooManyCutsAreRefused)
{
    // Four independent messages: 2^4 = 16 cuts.
    std::vector<Automaton> automata;
    Chart chart;
    std::string system = "system ";
    for (int i = 0; i < 8; ++i) {
        const std::string name = "P" + std::to_string(i);
        // Even processes send and odd ones receive, matching the pairs built below.
        automata.push_back({name, "", {"s"}, {{"s", "s", "", i % 2 == 0 ? "c!" : "c?", ""}}});
        chart.lines.push_back(name);
        system += (i > 0 ? ", " : "") + name;
    }
    for (int i = 0; i < 8; i += 2)
        chart.messages.push_back({chart.lines[i], chart.lines[i + 1], 0, "c"});
    // The text is kept because each run needs a freshly loaded document; building the observer
    // changes the one it works on.
    const std::string xml = modelXml(observerDeclarations, automata, chart, system + ";");
    {
        ChartModel model{xml};
        ASSERT_TRUE(model.composer);
        model.translator().buildObserver();
        // First shows that the chart is accepted under the default limit, so the refusal below is
        // due to the lowered limit alone.
        EXPECT_EQ(model.translator().cutCount(), 16u);
    }
    ChartModel model{xml};
    ASSERT_TRUE(model.composer);
    // Has to be set before buildObserver, which does the counting. 10 lies below the 16 cuts of
    // this chart.
    model.translator().setCutLimit(10);
    try {
        model.translator().buildObserver();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        // The number in the message is the limit, not the count of cuts.
        EXPECT_STREQ(error.what(), "$Too_many_cuts_in_chart: 10");
    }
}

}  // namespace
