// The model as the composition leaves it: id variables and flags, mirrored
// channels, split sends through committed locations, one template per
// process, expanded process sets and the sender and receiver ids.

#include "charts_fixture.h"

#include <stdexcept>

namespace {

using namespace charts_test;

// A and B are process names from the system line, not template names. The chart mentions only c,
// so d stays unobserved.
Chart sendAndReceive()
{
    Chart chart;
    chart.lines = {"A", "B"};
    chart.messages = {{"A", "B", 0, "c"}};
    return chart;
}

// Holds two sends of c and one of d, so a test can see which edges are changed and which are left
// alone. One c! enters B, which has an invariant, and the other enters A, which has none; this
// shows where an intermediate location gets its invariant from.
Automaton sender(const std::string& name = "S")
{
    return {name,
            "",
            {"A", "B|t <= 5"},
            {{"A", "B", "x > 1", "c!", "x = 2"}, {"B", "A", "", "d!", ""}, {"B", "A", "", "c!", ""}},
            "clock t;"};
}

// The d? edge is the counterpart of the sender's unobserved d! and should come through composition
// without an id update.
Automaton receiver(const std::string& name = "R")
{
    return {name, "", {"A"}, {{"A", "A", "", "c?", "x = 3"}, {"A", "A", "", "d?", ""}}};
}

std::string composedXml(const std::string& declarations, const std::string& system = "A = S(); B = R(); system A, B;")
{
    return modelXml(declarations, {sender(), receiver()}, sendAndReceive(), system);
}

/// The global variables, without the prelude's constants (all in capitals).
std::vector<std::string> globalNames(const QUILL::Document& document)
{
    std::vector<std::string> names;
    for (const QUILL::variable_t& v : document.globals.variables) {
        const std::string& name = v.symbol.get_name();
        // Judged by the first letter only, so a model variable starting with a capital would be
        // dropped as well.
        if (!(name.front() >= 'A' && name.front() <= 'Z'))
            names.push_back(name);
    }
    return names;
}

// Each send of c becomes two edges. The first keeps the guard, the send and the update, records
// src and clears mayFire; the second sends the mirror c_o out of a committed location and sets
// mayFire again. As every observed send is guarded by mayFire, no other one can start between the
// two halves.
TEST(ChartInstrumentation, ObservedSendsAreSplitThroughCommittedLocations)
{
    ChartModel model{composedXml("chan c, d; int x;")};
    ASSERT_TRUE(model.composer);
    model.translator().compose();
    const QUILL::template_t& s = *model.findTemplate("S");
    // The intermediate location takes the invariant of the edge's target: o_id0 leads to B and
    // gets t <= 5, while o_id1 leads to A and gets none.
    EXPECT_EQ(locationList(s), (std::vector<std::string>{"A init", "B inv t <= 5", "o_id0 committed inv t <= 5",
                                                         "o_id1 committed"}));
    EXPECT_EQ(edgeList(s), (std::vector<std::string>{
                               "B -> A | 1 | d! | 1",
                               "A -> o_id0 | x > 1 && mayFire | c! | x = 2, mayFire = false, src = 1",
                               "o_id0 -> B | 1 | c_o! | mayFire = true",
                               "B -> o_id1 | mayFire | c! | mayFire = false, src = 1",
                               "o_id1 -> A | 1 | c_o! | mayFire = true",
                           }));
    // The split edges' numbers are gone; the halves follow the others.
    std::vector<int32_t> numbers;
    for (const auto& e : s.edges)
        numbers.push_back(e.number);
    // The three loaded edges are numbered from 0. Only 1, the d! edge, survives, and the four
    // halves take 3 to 6.
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 3, 4, 5, 6}));

    // Receiving edges are not split; c? only gains the receiver's id after its own update, and d?
    // is unchanged.
    EXPECT_EQ(edgeList(*model.findTemplate("R")),
              (std::vector<std::string>{"A -> A | 1 | c? | x = 3, dst = 2", "A -> A | 1 | d? | 1"}));
    // Only c has a mirror, because the chart does not use d.
    EXPECT_EQ(globalNames(*model.document),
              (std::vector<std::string>{"c", "d", "x", "src", "dst", "mayFire", "c_o", "nxtCmt"}));
    ASSERT_FALSE(model.document->processes.empty());
    // The observer's process is appended after those of the model.
    EXPECT_EQ(model.document->processes.back().symbol.get_name(), "obsTA");
    EXPECT_TRUE(errorMessages(*model.document).empty());
}

// nxtCmt tells the other processes whether the observer's next location is committed. The
// condition at location 0 makes lmin committed, and lmax and Err are committed too, so edges into
// these set it to true; the edge into id1, where the observer waits for c, sets it to false.
TEST(ChartInstrumentation, TheObserverListensOnMirrorsAndFlagsItsCommittedSteps)
{
    Chart chart;
    chart.lines = {"A", "B"};
    chart.conditions = {{{"A"}, 0, true, "x > 0"}};
    chart.messages = {{"A", "B", 1, "c"}};
    ChartModel model{modelXml("chan c, d; int x;", {sender(), receiver()}, chart, "A = S(); B = R(); system A, B;")};
    ASSERT_TRUE(model.composer);
    model.translator().compose();
    const QUILL::template_t& observer = *model.translator().observerTemplate();
    EXPECT_EQ(edgesBetween(observer, "lmin", "id1"), (std::vector<std::string>{"x > 0 | - | nxtCmt = false"}));
    // The ids are compared first and then set back to 0, which is no process's id, so a later step
    // cannot match on stale values.
    EXPECT_EQ(edgesBetween(observer, "id1", "lmax"),
              (std::vector<std::string>{"src == 1 && dst == 2 | c_o? | src = 0, dst = 0, nxtCmt = true"}));
    EXPECT_EQ(edgesBetween(observer, "lmax", "lmin"), (std::vector<std::string>{"1 | - | nxtCmt = true"}));
    // The second edge is the hot condition failing: x > 0 is negated to x <= 0.
    EXPECT_EQ(edgesBetween(observer, "lmin", "Err"),
              (std::vector<std::string>{"src == 1 && dst == 2 | c_o? | nxtCmt = true", "x <= 0 | - | nxtCmt = true"}));
}

// A committed source location competes with the observer's own committed steps, so its send also
// requires !nxtCmt. The ordinary sender above, whose A is not committed, gets mayFire alone.
TEST(ChartInstrumentation, CommittedSendersWaitForTheObserver)
{
    Automaton committedSender{"S", "", {"!A", "B"}, {{"A", "B", "", "c!", ""}, {"B", "A", "", "", ""}}};
    ChartModel model{
        modelXml("chan c, d; int x;", {committedSender, receiver()}, sendAndReceive(), "A = S(); B = R(); system A, B;")};
    ASSERT_TRUE(model.composer);
    model.translator().compose();
    EXPECT_EQ(edgesBetween(*model.findTemplate("S"), "A", "o_id0"),
              (std::vector<std::string>{"mayFire && !nxtCmt | c! | mayFire = false, src = 1"}));
}

// The channel suffix and the id variables are chosen separately. The suffix goes from "_o" to
// "_o0" and "_o1" until no channel name clashes, while src has "_o" appended until it is free.
TEST(ChartInstrumentation, NamesTakenByTheModelAreAvoided)
{
    const struct
    {
        const char* declarations;
        const char* suffix;
        const char* source;
        const char* mirror;
    } cases[] = {
        {"chan c, d; int x;", "_o", "src", "c_o"},
        {"chan c, d, c_o; int x;", "_o0", "src", "c_o0"},
        {"chan c, d, c_o, c_o0; int x;", "_o1", "src", "c_o1"},
        {"chan c, d; chan k_o[2]; int x;", "_o0", "src", "c_o0"},
        {"chan c, d; int x, src, src_o;", "_o", "src_o_o", "c_o"},
    };
    for (const auto& c : cases) {
        ChartModel model{composedXml(c.declarations)};
        ASSERT_TRUE(model.composer) << c.declarations;
        model.translator().compose();
        EXPECT_EQ(model.translator().channelSuffix(), c.suffix) << c.declarations;
        EXPECT_EQ(model.translator().sourceName(), c.source) << c.declarations;
        // The new name has to appear in the rewritten updates too, not just in the accessor's
        // result.
        const std::string firstHalf = "x > 1 && mayFire | c! | x = 2, mayFire = false, " + std::string{c.source} + " = 1";
        EXPECT_EQ(edgesBetween(*model.findTemplate("S"), "A", "o_id0"), std::vector<std::string>{firstHalf})
            << c.declarations;
        EXPECT_EQ(edgesBetween(*model.findTemplate("S"), "o_id0", "B"),
                  std::vector<std::string>{"1 | " + std::string{c.mirror} + "! | mayFire = true"})
            << c.declarations;
    }
}

// The taken o_id0 makes the first intermediate location o_o_id0. The second one keeps o_id1, so a
// clash changes one name and does not shift the numbering.
TEST(ChartInstrumentation, IntermediateLocationsAvoidTheTemplatesNames)
{
    Automaton s = sender();
    s.locations.push_back("o_id0");
    ChartModel model{modelXml("chan c, d; int x;", {s, receiver()}, sendAndReceive(), "A = S(); B = R(); system A, B;")};
    ASSERT_TRUE(model.composer);
    model.translator().compose();
    EXPECT_EQ(locationList(*model.findTemplate("S")),
              (std::vector<std::string>{"A init", "B inv t <= 5", "o_id0", "o_o_id0 committed inv t <= 5",
                                        "o_id1 committed"}));
}

// The ids are written into the edges as constants, so two processes cannot share a template once
// their ids differ. A gets the copy ATemplate, and B, the last user, keeps T.
TEST(ChartInstrumentation, ProcessesSharingATemplateGetCopies)
{
    Automaton echo{"T", "", {"A"}, {{"A", "A", "", "c!", ""}, {"A", "A", "", "c?", ""}}};
    Chart chart;
    chart.lines = {"A", "B"};
    chart.messages = {{"A", "B", 0, "c"}};
    ChartModel model{modelXml("chan c; int x;", {echo}, chart, "A = T(); B = T(); system A, B;")};
    ASSERT_TRUE(model.composer);
    model.translator().compose();
    // A, B and the observer.
    ASSERT_EQ(model.document->processes.size(), 3u);
    auto process = model.document->processes.begin();
    EXPECT_EQ(process->template_ptr->symbol.get_name(), "ATemplate");
    ++process;
    EXPECT_EQ(process->template_ptr->symbol.get_name(), "T");
    // Ids count from 1 in process order.
    EXPECT_EQ(model.translator().processId("A"), 1);
    EXPECT_EQ(model.translator().processId("B"), 2);
    // Each copy carries its own process's id.
    EXPECT_EQ(edgesBetween(*model.findTemplate("ATemplate"), "A", "A"),
              (std::vector<std::string>{"1 | c? | dst = 1"}));
    EXPECT_EQ(edgesBetween(*model.findTemplate("T"), "A", "A"), (std::vector<std::string>{"1 | c? | dst = 2"}));
    EXPECT_EQ(edgesBetween(*model.findTemplate("ATemplate"), "A", "o_id0"),
              (std::vector<std::string>{"mayFire | c! | mayFire = false, src = 1"}));
}

// Covers what a plain copy could lose: the committed flag, the invariant, the select and the
// symbols that the labels refer to.
TEST(ChartInstrumentation, TemplateCopiesKeepLocationsSelectsAndLabels)
{
    Automaton shared{"T",
                     "",
                     {"A", "!B|x <= 3"},
                     {{"A", "B", "x > i", "", "x = i", "i : int[0,1]"}, {"B", "A", "", "c!", ""},
                      {"A", "A", "", "c?", ""}}};
    Chart chart;
    chart.lines = {"A", "B"};
    chart.messages = {{"A", "B", 0, "c"}};
    ChartModel model{modelXml("chan c; int x;", {shared}, chart, "A = T(); B = T(); system A, B;")};
    ASSERT_TRUE(model.composer);
    model.translator().compose();
    const QUILL::template_t& copy = *model.findTemplate("ATemplate");
    // The send leaves B for A, and A has no invariant, so o_id0 has none either.
    EXPECT_EQ(locationList(copy),
              (std::vector<std::string>{"A init", "B committed inv x <= 3", "o_id0 committed"}));
    const QUILL::edge_t& selecting = copy.edges.front();
    ASSERT_EQ(selecting.select.get_size(), 1u);
    const QUILL::symbol_t i = selecting.select[0];
    EXPECT_EQ(i.get_name(), "i");
    // The labels are bound to the copy's own select variable.
    EXPECT_EQ(selecting.guard.str(), "x > i");
    // Operand 1 is the right-hand side, the i of x > i and of x = i. The text would look the same
    // with a symbol of the wrong template, so the symbols themselves are compared.
    EXPECT_EQ(selecting.guard[1].get_symbol(), i);
    EXPECT_EQ(selecting.assign[1].get_symbol(), i);
    EXPECT_NE(i, model.findTemplate("T")->edges.front().select[0]);
    // A committed sender also waits for the observer's committed steps.
    EXPECT_EQ(edgesBetween(copy, "B", "o_id0"),
              (std::vector<std::string>{"mayFire && !nxtCmt | c! | mayFire = false, src = 1"}));
    // Both processes' systems compile.
    SystemCompiler compiler{*model.document};
    EXPECT_EQ(compiler.compile(0)->processes.size(), 3u);
}

// The parameter ranges over 0 to 2, so "system P" stands for three processes. They become P0, P1
// and P2, and the chart's lines P(0) and P(2) are renamed to match.
TEST(ChartInstrumentation, ProcessSetsBecomeNamedProcesses)
{
    Automaton member{"P", "const int[0,2] i", {"A"}, {{"A", "A", "", "e[i]!", ""}, {"A", "A", "", "e[i]?", ""}}};
    Chart chart;
    chart.lines = {"P(0)", "P(2)"};
    chart.messages = {{"P(0)", "P(2)", 0, "e[1]"}};
    ChartModel model{modelXml("chan e[3];", {member}, chart, "system P;")};
    ASSERT_TRUE(model.composer);
    model.translator().compose();
    std::vector<std::string> processes;
    for (const auto& p : model.document->processes)
        processes.push_back(p.symbol.get_name() + ":" + p.template_ptr->symbol.get_name());
    // P2 is the last user of P and keeps the template; the others receive copies.
    EXPECT_EQ(processes, (std::vector<std::string>{"P0:P0Template", "P1:P1Template", "P2:P", "obsTA:obsTATemplate"}));
    const auto& lines = model.chart->template_ptr->instance_lines;
    EXPECT_EQ(lines[0].symbol.get_name(), "P0");
    EXPECT_EQ(lines[1].symbol.get_name(), "P2");
    // Ids follow process order and count from 1, so P(0) is 1 and P(2) is 3, although the chart
    // has only two lines.
    EXPECT_EQ(edgesBetween(*model.translator().observerTemplate(), "lmin", "lmax"),
              (std::vector<std::string>{"src == 1 && dst == 3 | e_o[1]? | src = 0, dst = 0, nxtCmt = true"}));
    // Every element of the observed array is listened to, with its own loop.
    std::vector<std::string> loops = edgesBetween(*model.translator().observerTemplate(), "lmin", "lmin");
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_EQ(loops[0], "1 | e_o[0]? | 1");
    // Only e[1] carries a message, so only its loop excludes that message's ids. The loop for e[0]
    // has the guard 1 and leaves src and dst alone.
    EXPECT_EQ(loops[1], "!(src == 1 && dst == 3) | e_o[1]? | src = 0, dst = 0");
}

// S is a template here, while the processes are called A and B, so the second line cannot be
// matched to a process.
TEST(ChartInstrumentation, AChartLineWithoutProcessChangesNoTemplate)
{
    Chart chart;
    chart.lines = {"A", "S"};
    chart.messages = {{"A", "S", 0, "c"}};
    ChartModel model{modelXml("chan c, d; int x;", {sender(), receiver()}, chart, "A = S(); B = R(); system A, B;")};
    ASSERT_TRUE(model.composer);
    const size_t templates = model.document->templates.size();
    // compose() is expected to throw; reaching the next statement is itself a failure.
    try {
        model.translator().compose();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "$No_such_TA_process: S");
    }
    EXPECT_EQ(model.document->templates.size(), templates);
    // src and dst are already declared when the lookup fails. mayFire, the mirror and nxtCmt are
    // not, so the error comes before the channels are mirrored.
    EXPECT_EQ(globalNames(*model.document), (std::vector<std::string>{"c", "d", "x", "src", "dst"}));
    // Still the three edges as loaded, so no send was split.
    EXPECT_EQ(edgeList(*model.findTemplate("S")).size(), 3u);
}

}  // namespace
