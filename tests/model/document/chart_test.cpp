/*
 * Checks how a chart groups messages, conditions and updates into simregions, and how cuts over
 * those simregions are compared and edited. The fixture gives each test a fresh chart with three
 * lines, and its helpers place labelled elements by line index and location. Elements go in first
 * and get_simregions is called after them. Most results are compared as text, the simregion's
 * number followed by its content, so one expectation pins numbering, grouping and order together.
 */
#include "fixtures.h"

#include "model/document/document.h"

#include <gtest/gtest.h>

using namespace QUILL;
using namespace fixtures;

namespace {

// A chart with three instance lines L0, L1, L2.
struct Chart : ::testing::Test
{
    Document document;
    // The false argument makes this template a chart and not a timed automaton.
    template_t* chart = document.add_template("C", frame_t::create(), {}, false, "", "");
    std::vector<symbol_t> lines;

    Chart()
    {
        for (int i = 0; i < 3; ++i) {
            instance_line_t* line = chart->add_instance_line();
            // The line is attached to the symbol as user data, which links the symbol an element
            // is given to its instance line. Lines must keep their address while later ones are
            // added.
            lines.push_back(chart->frame.add_symbol("L" + std::to_string(i), prim(INSTANCE_LINE), {}, line));
        }
    }

    message_t* message(int from, int to, int32_t location, const char* label, bool prechart = false)
    {
        // Label and element are separate steps: an element whose label is left unset prints as an
        // empty name, as in "m:".
        message_t* m = chart->add_message(lines[from], lines[to], location, prechart);
        m->label = id(chart->frame.add_symbol(label, prim(CHANNEL)));
        return m;
    }
    condition_t* condition(std::vector<int> anchors, int32_t location, const char* label, bool hot = false)
    {
        std::vector<symbol_t> symbols;
        for (int a : anchors)
            symbols.push_back(lines[a]);
        condition_t* c = chart->add_condition(symbols, location, false, hot);
        c->label = id(chart->frame.add_symbol(label, prim(BOOL)));
        return c;
    }
    update_t* update(int line, int32_t location, const char* label)
    {
        update_t* u = chart->add_update(lines[line], location, false);
        u->label = id(chart->frame.add_symbol(label, prim(BOOL)));
        return u;
    }
    static std::vector<std::string> texts(const std::vector<simregion_t>& simregions)
    {
        std::vector<std::string> result;
        for (const auto& s : simregions)
            result.push_back(std::to_string(s.number) + " " + s.str());
        return result;
    }
};

}  // namespace

TEST_F(Chart, ElementsAreNumberedFromZero)
{
    EXPECT_EQ(chart->instance_lines[2].number, 2);
    EXPECT_EQ(message(0, 1, 0, "a")->number, 0);
    EXPECT_EQ(message(0, 1, 0, "b")->number, 1);
    EXPECT_EQ(update(0, 0, "u")->number, 0);
    EXPECT_EQ(update(0, 0, "v")->number, 1);
    EXPECT_EQ(condition({0}, 0, "c")->number, 0);
    EXPECT_EQ(condition({0}, 0, "d")->number, 1);
    EXPECT_EQ(chart->messages[0].sender, &chart->instance_lines[0]);
    EXPECT_EQ(chart->messages[0].receiver, &chart->instance_lines[1]);
}

TEST_F(Chart, GroupingIntoSimregions)
{
    message(0, 1, 2, "m");
    condition({1}, 2, "c", true);
    update(0, 5, "u");
    EXPECT_EQ(texts(chart->get_simregions()), (std::vector<std::string>{"0 s(m:m c: HOT c)", "1 s(u:u)"}));
}

TEST_F(Chart, SenderIsTriedWhenTheReceiverHasNothing)
{
    message(0, 1, 2, "m");
    condition({0}, 2, "c");
    update(0, 2, "u");
    condition({2}, 2, "other");
    EXPECT_EQ(texts(chart->get_simregions()), (std::vector<std::string>{"0 s(m:m c:c u:u)", "1 s(c:other)"}));
}

TEST_F(Chart, GroupedElementsAreFoundAgain)
{
    // Both messages meet the condition; it makes no simregion of its own.
    message(0, 1, 3, "m");
    message(2, 1, 3, "n");
    condition({1}, 3, "c");
    // A condition alone takes the update of its first anchor that has one.
    condition({0, 2}, 7, "d");
    update(2, 7, "u2");
    // Anchor 0 comes before anchor 2, so "d" takes u0 although u2 was added earlier. The unused u2
    // then comes last, after the messages and conditions.
    update(0, 7, "u0");
    EXPECT_EQ(texts(chart->get_simregions()),
              (std::vector<std::string>{"0 s(m:m c:c)", "1 s(m:n c:c)", "2 s(c:d u:u0)", "3 s(u:u2)"}));
}

TEST_F(Chart, LinesSelectTheirSimregionsByLocation)
{
    update(2, 1, "early");
    message(0, 1, 4, "m");
    condition({2}, 9, "late");
    const auto all = chart->get_simregions();
    EXPECT_EQ(texts(chart->instance_lines[2].get_simregions(all)),
              (std::vector<std::string>{"2 s(u:early)", "1 s(c:late)"}));
    EXPECT_EQ(texts(chart->instance_lines[0].get_simregions(all)), (std::vector<std::string>{"0 s(m:m)"}));
}

TEST_F(Chart, EndsThatAreNoInstanceLinesStayNull)
{
    // The symbol has user data, but its type is no instance line, so the data must not be read as
    // one.
    const symbol_t not_a_line = chart->frame.add_symbol("x", plain_int(), {}, &document);
    message_t* m = chart->add_message(not_a_line, lines[1], 1, false);
    EXPECT_EQ(m->sender, nullptr);
    EXPECT_EQ(chart->add_update(symbol_t{}, 1, false)->instance_line, nullptr);
    condition({1}, 1, "c");
    EXPECT_EQ(texts(chart->get_simregions()), (std::vector<std::string>{"0 s(m: c:c)", "1 s(u:)"}));
}

TEST_F(Chart, Lookups)
{
    condition({0, 1}, 2, "c");
    update(1, 2, "u");
    condition_t* found = nullptr;
    EXPECT_TRUE(chart->find_condition_at(chart->instance_lines[1], 2, found));
    EXPECT_EQ(found, &chart->conditions[0]);
    found = nullptr;
    EXPECT_FALSE(chart->find_condition_at(chart->instance_lines[2], 2, found));
    EXPECT_FALSE(chart->find_condition_at(chart->instance_lines[0], 3, found));
    EXPECT_EQ(found, nullptr);
    update_t* u = nullptr;
    EXPECT_TRUE(chart->find_update_at_any({&chart->instance_lines[0], &chart->instance_lines[1]}, 2, u));
    EXPECT_EQ(u, &chart->updates[0]);

    simregion_t s;
    // The one update has number 0, so asking for 5 leaves the pointer null.
    s.set_update(chart->updates, 5);
    EXPECT_EQ(s.update, nullptr);
    s.set_update(chart->updates, 0);
    EXPECT_EQ(s.update, &chart->updates[0]);
}

TEST_F(Chart, SimregionWithoutElements)
{
    const simregion_t empty;
    EXPECT_EQ(empty.location(), -1);
    EXPECT_FALSE(empty.is_in_prechart());
    EXPECT_EQ(empty.str(), "s()");
}

TEST_F(Chart, Cuts)
{
    message(0, 1, 1, "a", true);
    message(0, 1, 2, "b", true);
    message(0, 1, 3, "c", false);
    const auto all = chart->get_simregions();

    cut_t empty;
    // A cut without simregions counts as in the prechart, unlike a simregion without elements.
    EXPECT_TRUE(empty.is_in_prechart());
    EXPECT_EQ(empty.str(), "CUT()");

    cut_t cut{1};
    cut.simregions = {all[0], all[1]};
    EXPECT_TRUE(cut.is_in_prechart());
    EXPECT_TRUE(cut.is_in_prechart_with(all[1]));
    EXPECT_FALSE(cut.is_in_prechart_with(all[2]));
    EXPECT_TRUE(cut.contains(all[1]));
    EXPECT_FALSE(cut.contains(all[2]));
    EXPECT_EQ(cut.str(), "CUT(s(m:a) s(m:b))");

    cut_t reversed{2};
    reversed.simregions = {all[1], all[0]};
    // Equality ignores the cut's number and the order of its simregions.
    EXPECT_TRUE(cut.equals(reversed));
    cut_t other{3};
    other.simregions = {all[0], all[2]};
    EXPECT_FALSE(cut.equals(other));
    cut_t shorter{4};
    shorter.simregions = {all[0]};
    EXPECT_FALSE(cut.equals(shorter));
    // Tested both ways round, so that a subset does not pass as equal from either side.
    EXPECT_FALSE(shorter.equals(cut));

    // Erasing a simregion the cut does not hold changes nothing.
    cut.erase(all[2]);
    EXPECT_EQ(cut.simregions.size(), 2u);
    cut.erase(all[0]);
    EXPECT_EQ(cut.str(), "CUT(s(m:b))");
    cut.simregions.push_back(all[2]);
    // One simregion outside the prechart is enough to take the cut out of it.
    EXPECT_FALSE(cut.is_in_prechart());
}

TEST_F(Chart, InvariantCharts)
{
    EXPECT_FALSE(chart->is_invariant());
    chart->mode_text = "invariant";
    EXPECT_TRUE(chart->is_invariant());
    // The same mode text on a timed automaton does not make it invariant.
    template_t* automaton = document.add_template("A", frame_t::create(), {}, true, "", "invariant");
    EXPECT_FALSE(automaton->is_invariant());
}
