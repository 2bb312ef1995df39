// Chart properties ("sat: Chart") through the model checker: the chart
// is composed into a copy of the model read again, and its observer property
// <observer>.lmin --> <observer>.lmax is checked on the composed network.
// Two processes exchange c then d; a variant where B may also send d first
// breaks the chart, unless c is only the chart's prechart.
#include "checker_fixture.h"
#include "../compiler/charts_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace charts_test;
using checker_test::errorTexts;
using checker_test::RecordingJob;

std::unique_ptr<QUILL::Document> readXml(const std::string& xml)
{
    auto document = std::make_unique<QUILL::Document>();
    loadModelFromXmlText(xml.c_str(), document.get(), true, {});
    return document;
}

/// A loaded chart model with a checker that can read it again.
struct ChartChecked
{
    checker_test::OptionsGuard guard;
    std::unique_ptr<QUILL::Document> document;
    std::shared_ptr<ModelChecker> checker;
    std::shared_ptr<QUILL::PropertyBuilder> builder;

    explicit ChartChecked(const std::string& xml, bool withReader = true): document{readXml(xml)}
    {
        EXPECT_TRUE(document->errors.empty()) << testing::PrintToString(errorTexts(*document));
        checker = std::make_shared<ModelChecker>(document.get(), OptionSettings{});
        if (withReader)
            checker->setModelReader([xml] { return readXml(xml); });
        checker->compileSystem();
        builder = checker->makePropertyBuilder();
    }

    std::shared_ptr<RecordingJob> check(const std::string& query)
    {
        const std::size_t before = builder->properties().size();
        builder->parse(query.c_str());
        EXPECT_EQ(builder->properties().size(), before + 1) << testing::PrintToString(errorTexts(*document));
        QUILL::PropertyRecord record = builder->properties().back();
        auto job = std::make_shared<RecordingJob>(std::move(record));
        checker->checkJob(job);
        return job;
    }
};

// S sends c and waits for d; R answers d within 2 time units.
const std::vector<Automaton> alternating = {
    {"S", "", {"s0|x <= 2", "s1"}, {{"s0", "s1", "", "c!", "x = 0"}, {"s1", "s0", "", "d?", ""}}, "clock x;"},
    {"R", "", {"r0", "r1|y <= 2"}, {{"r0", "r1", "", "c?", "y = 0"}, {"r1", "r0", "", "d!", ""}}, "clock y;"}};

std::vector<Automaton> early()
{
    // R may also send d before any c.
    std::vector<Automaton> model = alternating;
    model[1].transitions.push_back({"r0", "r0", "", "d!", ""});
    model[0].transitions.push_back({"s0", "s0", "", "d?", ""});
    return model;
}

/// c then d; with a prechart of 1, c is the prechart.
Chart messageChart(int prechart)
{
    Chart chart;
    chart.lines = {"A", "B"};
    chart.messages = {{"A", "B", 0, "c"}, {"B", "A", 1, "d"}};
    chart.prechart = prechart;
    return chart;
}

const std::string systemLine = "A = S(); B = R(); system A, B;";

TEST(ChartCheck, MessageOrderHoldsOrIsBroken)
{
    const std::vector<Automaton> mayAnswerFirst = early();
    struct Case
    {
        const char* name;
        const std::vector<Automaton>& model;
        int prechart;
        QueryStatus expected;
    };
    const Case cases[] = {
        {"c then d, alternating", alternating, -1, QueryStatus::Satisfied},
        {"c then d, d may come first", mayAnswerFirst, -1, QueryStatus::Unsatisfied},
        {"after c, d; alternating", alternating, 1, QueryStatus::Satisfied},
        {"after c, d; d may come first", mayAnswerFirst, 1, QueryStatus::Satisfied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartChecked checked{modelXml("chan c, d;", c.model, messageChart(c.prechart), systemLine)};
        const auto job = checked.check("sat: Chart");
        EXPECT_EQ(job->status, c.expected) << testing::PrintToString(errorTexts(*checked.document))
                                           << testing::PrintToString(job->failures);
        ASSERT_NE(checked.checker->getComposedDocument(), nullptr);
        EXPECT_FALSE(checked.checker->getComposedDocument()->observer_name.empty());
        EXPECT_TRUE(checked.document->observer_name.empty()) << "the loaded model is left alone";
    }
}

TEST(ChartCheck, QueriesBeforeAndAfterAChartRunOnTheirModel)
{
    ChartChecked checked{modelXml("chan c, d;", early(), messageChart(-1), systemLine)};
    EXPECT_EQ(checked.check("A[] not deadlock")->status, QueryStatus::Satisfied);
    EXPECT_EQ(checked.check("sat: Chart")->status, QueryStatus::Unsatisfied);
    // A second chart query composes again from the model as read.
    EXPECT_EQ(checked.check("sat: Chart")->status, QueryStatus::Unsatisfied);
    EXPECT_EQ(checked.check("E<> A.s1 and B.r1")->status, QueryStatus::Satisfied);
    EXPECT_TRUE(checked.document->errors.empty()) << testing::PrintToString(errorTexts(*checked.document));
}

TEST(ChartCheck, WithoutAReaderTheQueryIsRefused)
{
    ChartChecked checked{modelXml("chan c, d;", alternating, messageChart(-1), systemLine), false};
    const auto job = checked.check("sat: Chart");
    EXPECT_EQ(job->status, QueryStatus::Error);
    EXPECT_EQ(checked.checker->getComposedDocument(), nullptr);
}

}  // namespace
