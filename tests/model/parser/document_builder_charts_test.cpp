// Live sequence charts as the XML reader reports them: the chart elements
// by builder calls, their names and labels through the chart syntax modes.

#include "document_builder_fixture.h"

#include <memory>

namespace {

using namespace document_builder_test;

class Charts : public ::testing::Test
{
protected:
    Document document;
    std::unique_ptr<Builder> builder;

    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null builder.
        ASSERT_TRUE(load(document,
                         "chan c; int v;\n"
                         "process A() { state s; init s; }\n"
                         "process B(int a, int b) { state s; init s; }\n"
                         "I = B(1, 2);\n"
                         "system A;"));
        builder = std::make_unique<Builder>(document);
        // No proc_end follows, so the chart stays open for the helpers. A test that begins another
        // template must close this one first.
        builder->proc_begin("C", false, "universal", "permissive");
        builder->prechart_set(true);
    }

    // This is C only as long as no later template has been begun.
    const template_t& chart() const { return document.templates.back(); }

    void line(const char* name)
    {
        builder->proc_instance_line();
        runModelParser(name, *builder, true, MODE_INSTANCE_LINE, "");
    }

    void message(const char* source, const char* target, int32_t location, bool prechart, const char* label)
    {
        // A TypeException from the call is recorded as an error and the label is parsed all the
        // same. This covers labels whose element could not be added.
        builder->call([&] { builder->proc_message(source, target, location, prechart); });
        runModelParser(label, *builder, true, MODE_MESSAGE, "");
    }

    void condition(const std::vector<std::string>& anchors, int32_t location, bool prechart, bool hot,
                   const char* label)
    {
        builder->call([&] { builder->proc_condition(anchors, location, prechart, hot); });
        runModelParser(label, *builder, true, MODE_CONDITION, "");
    }

    void update(const char* anchor, int32_t location, bool prechart, const char* label)
    {
        builder->call([&] { builder->proc_LSC_update(anchor, location, prechart); });
        runModelParser(label, *builder, true, MODE_UPDATE, "");
    }

    std::string chartText() const
    {
        std::ostringstream os;
        text_form::dumpTemplate(os, chart());
        return os.str();
    }
};

TEST_F(Charts, InstanceLinesAreNamedByInstancesAndTheirArguments)
{
    // `symbol` is the expected name in normal form: "B(1, v + 1)" becomes "B(1,v + 1)", without
    // the blank after the comma. An empty one means that the arguments did not fit; the line is
    // still in the chart but has no name.
    const struct
    {
        const char* name;
        const char* symbol;
        std::vector<std::string> errors;
    } cases[] = {
        {"A", "A", {}},
        {"I", "I", {}},
        {"B(1, v + 1)", "B(1,v + 1)", {}},
        {"B(1)", "", {"$Too_few_arguments"}},
        {"B(1, 2, 3)", "", {"$Too_many_arguments"}},
        {"Unknown", "Unknown", {}},
        // Last: from here on the name B is this line's.
        {"B", "B", {"$Wrong_number_of_arguments_in_instance_line_name"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one document, so errors left from the previous line would be counted
        // against this one.
        document.errors.clear();
        line(c.name);
        const instance_line_t& made = chart().instance_lines.back();
        EXPECT_EQ(made.symbol.empty() ? "" : made.symbol.get_name(), c.symbol);
        if (!made.symbol.empty()) {
            EXPECT_EQ(made.symbol.get_type().get_kind(), INSTANCE_LINE);
            // The symbol's data must point at the line stored in the chart, as one leads to the
            // other by address.
            EXPECT_EQ(made.symbol.get_data(), &made);
        }
        EXPECT_EQ(messages(document.errors), c.errors);
        // Argument expressions must be taken off the stack in the failing cases too, or they would
        // leak into the next parse.
        EXPECT_TRUE(builder->expressionStack.empty());
    }
    // The line with arguments is an instance of B with both parameters bound.
    const instance_line_t& bound = chart().instance_lines[2];
    // B is the second template of the model, after A; `&*` turns the iterator into a pointer to
    // compare.
    EXPECT_EQ(bound.template_ptr, &*std::next(document.templates.begin()));
    EXPECT_EQ(bound.argument_map.size(), 2u);
    EXPECT_EQ(bound.unbound_count, 0u);
}

TEST_F(Charts, ElementsWhoseLinesAreUnknownAreNotAddedAndTheirLabelsDropped)
{
    line("A");
    line("B(1, 2)");
    // Lines are looked up by their normal form, so the line made from "B(1, 2)" is found as
    // "B(1,2)".
    message("A", "B(1,2)", 2, true, "c");
    message("Unknown", "A", 3, false, "c");
    message("A", "Unknown", 3, false, "c");
    // A hot condition is asked for inside the prechart. It is added as cold, with a warning
    // instead of an error.
    condition({"A", "B(1,2)"}, 4, true, true, "v > 0");
    // One unknown anchor among three is enough to drop the whole condition.
    condition({"A", "Unknown", "B(1,2)"}, 5, false, true, "v > 1");
    // An empty anchor list is no error: this condition is added and printed without line names.
    condition({}, 6, false, true, "v > 2");
    update("B(1,2)", 7, false, "v = 1");
    update("Unknown", 8, false, "v = 2");
    EXPECT_EQ(messages(document.errors),
              (std::vector<std::string>{"$No_such_instance_line_(source)", "$No_such_instance_line_(destination)",
                                        "$No_such_instance_line_(anchor)", "$No_such_instance_line_(anchor)"}));
    EXPECT_EQ(messages(document.warnings), std::vector<std::string>{"$In_the_prechart_all_conditions_are_cold"});
    EXPECT_EQ(chartText(),
              "chart C() type=universal mode=permissive prechart\n"
              "  line 0 A\n"
              "  line 1 B(1,2)\n"
              "  message 2 pre A -> B(1,2) c?\n"
              "  condition 4 pre cold A B(1,2) v > 0\n"
              "  condition 6 hot v > 2\n"
              "  update 7 B(1,2) v = 1\n");
    EXPECT_TRUE(builder->expressionStack.empty());
}

TEST_F(Charts, TemplatesNamedAsChartsAreChartsWhateverTheirFlag)
{
    builder->proc_end();
    // The name must be in the list before proc_begin runs. The flag passed there is true, unlike
    // the false used for C, and the listed name still makes D a chart.
    builder->lsc_template_names.push_back("D");
    builder->proc_begin("D", true, "existential", "invariant");
    builder->proc_end();
    EXPECT_FALSE(document.templates.back().is_timed_automaton);
    EXPECT_EQ(document.templates.back().mode_text, "invariant");
    symbol_t d;
    ASSERT_TRUE(document.globals.frame.resolve("D", d));
    EXPECT_EQ(d.get_type().get_kind(), LSC_INSTANCE);
}

}  // namespace
