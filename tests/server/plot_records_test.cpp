// Plot records: the series of every histogram plot with their points, the
// exact binomial limits, bar types, the comparison plot and the plot order.
#include "server/plot_records.h"

#include "engine/job_records.h"
#include "engine/trace/path.h"
#include "model_fixture.h"
#include "server/protocol/trace_json.h"
#include "server/result_json.h"
#include "smc/series_colour.h"
#include "smc/simulation_extent.h"
#include "system/edge_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace server_test;

namespace {

// Two buckets of width 0.5 from 0: one run below 0.5, three from 0.5.
std::shared_ptr<const histogram_data> fourRuns()
{
    // The fields are set by hand and have to agree with each other, since nothing here derives
    // them: the counts 1 and 3 add up to 4 runs, the largest is 3, and the mean is that of the
    // bucket middles, (0.25 + 3 * 0.75) / 4 = 0.625.
    auto data = std::make_shared<histogram_data>();
    data->label = "time";
    data->counts = {1, 3};
    data->runs = 4;
    data->largestCount = 3;
    data->smallest = 0;
    data->mean = 0.625;
    data->width = 0.5;
    data->summary = "Runs: 4\n";
    return data;
}

// Bar type for buckets of width 0.5; the width is part of the type text, with six decimals.
const std::string half = "b(0.500000)";

std::string plotText(const plot_record& plot)
{
    return composed([&](json_writer& w) { writePlot(w, plot); });
}

// Formats a number through the writer itself, so that expected texts follow its number format and
// a test fails on a wrong value, not on a different spelling of the same one.
std::string number(double v)
{
    std::ostringstream out;
    json_writer w{out};
    w.writeValue(v);
    w.endReply();
    std::string text = out.str();
    // endReply has ended the text with a newline, which must not get into the expected points.
    text.pop_back();
    return text;
}

// Builds the points array as a plot writes it, with a comma before each point but the first; an
// empty list gives an empty array.
std::string points(std::initializer_list<std::pair<double, double>> list)
{
    std::string text = "\"points\":[";
    bool first = true;
    for (const auto& [x, y] : list) {
        // The std::string in the middle is needed: without it two character pointers would be
        // added, which does not compile.
        text += (first ? "" : ",") + std::string{"{\"x\":"} + number(x) + ",\"y\":" + number(y) + "}";
        first = false;
    }
    return text + "]";
}

}  // namespace

TEST(PlotRecords, FrequencyHistogramWhole)
{
    // The average is drawn as a vertical line at the mean, from 0 up to the largest count, hence
    // the points (0.625, 0) and (0.625, 3).
    EXPECT_EQ(plotText(histogram_plot{histogram_plot::kind::frequency_histogram, fourRuns(), 0.05}),
              R"({"title":"Frequency Histogram","xlabel":"time","ylabel":"count","data":[)"
              R"({"title":"count","type":")" + half + R"(","color":"0x0000FF",)" +
                  points({{0, 1}, {0.5, 3}}) + R"(},{"title":"average","type":"pl","color":"0x00DD00",)" +
                  points({{0.625, 0}, {0.625, 3}}) + R"(}],"comments":"Runs: 4\n"})");
}

TEST(PlotRecords, HistogramSeriesPoints)
{
    // At the edges the exact limits have closed forms. With 2.5% on each side, the lower limit for
    // 1 of 4 solves 1 - (1 - p)^4 = 0.025, about 0.0063, and the upper limit for 3 of 4 solves 1 -
    // p^4 = 0.025, about 0.9937. For 4 of 4 the lower limit solves p^4 = 0.025, about 0.398.
    const double lower1 = 1 - std::pow(0.975, 0.25);  // L(1) of 4 at 95%
    const double upper3 = std::pow(0.975, 0.25);      // U(3) of 4
    EXPECT_NEAR(clopperPearsonLower(1, 4, 0.05), lower1, 1e-12);
    EXPECT_NEAR(clopperPearsonUpper(3, 4, 0.05), upper3, 1e-12);
    EXPECT_NEAR(clopperPearsonLower(4, 4, 0.05), std::pow(0.025, 0.25), 1e-12);
    // No successes and all successes have to give 0 and 1 exactly, so these two are compared
    // without a tolerance.
    EXPECT_EQ(clopperPearsonLower(0, 4, 0.05), 0);
    EXPECT_EQ(clopperPearsonUpper(4, 4, 0.05), 1);
    using kind = histogram_plot::kind;
    struct Case
    {
        kind what;
        double alpha;
        std::string title;
        std::string part;
    };
    // The expected points follow from fourRuns. Probability is count / runs, 1/4 and 3/4; density
    // divides that by the width 0.5, giving 0.5 and 1.5; the cumulative series starts at 0 and
    // adds the probabilities, 0, 0.25, 1. The density limits for alpha 0 become 0 / 0.5 = 0 and 1
    // / 0.5 = 2.
    const Case cases[] = {
        {kind::density_distribution, 0.05, "Probability Density Distribution",
         R"({"title":"density","type":")" + half + R"(","color":"0x0000FF",)" + points({{0, 0.5}, {0.5, 1.5}})},
        {kind::probability_distribution, 0.05, "Probability Distribution",
         R"({"title":"probability","type":")" + half + R"(","color":"0x0000FF",)" + points({{0, 0.25}, {0.5, 0.75}})},
        // Cumulative series carry one point more, at x0 + n w.
        {kind::cumulative_distribution, 0.05, "Cumulative Probability Distribution",
         R"({"title":"cumulative","type":"l","color":"0x000000",)" + points({{0, 0}, {0.5, 0.25}, {1, 1}})},
        {kind::cumulative_confidence, 0.05, "Cumulative Probability Confidence Intervals",
         R"({"title":"lower limit","type":"k","color":"0xDD0000",)" + points({{0, 0}, {0.5, clopperPearsonLower(1, 4, 0.05)}, {1, clopperPearsonLower(4, 4, 0.05)}})},
        {kind::probability_confidence, 0.05, "Probability Confidence Intervals",
         R"({"title":"upper limit","type":")" + half + R"(","color":"0xA0A0FF",)" +
             points({{0, clopperPearsonUpper(1, 4, 0.05)}, {0.5, upper3}})},
        // With alpha 0 the limits are 0 and 1, density limits divided by w.
        {kind::density_confidence, 0.0, "Probability Density Confidence Intervals",
         R"({"title":"upper limit","type":")" + half + R"(","color":"0xA0A0FF",)" + points({{0, 2}, {0.5, 2}}) +
             R"(},{"title":"lower limit","type":")" + half + R"(","color":"0x0000FF",)" + points({{0, 0}, {0.5, 0}})},
    };
    for (const Case& c : cases) {
        const std::string text = plotText(histogram_plot{c.what, fourRuns(), c.alpha});
        // rfind with position 0 can match at the start only, so this checks that the text begins
        // with the title and label.
        EXPECT_EQ(text.rfind("{\"title\":\"" + c.title + "\",\"xlabel\":\"time\",", 0), 0u) << text;
        EXPECT_NE(text.find(c.part), std::string::npos) << c.title << "\n" << text << "\n" << c.part;
    }
}

TEST(PlotRecords, OneBucketAndBarTypes)
{
    // mean and summary are not set, because the series looked for below depend only on the counts,
    // the runs and the bucket geometry.
    auto data = std::make_shared<histogram_data>();
    data->label = "x";
    data->counts = {5};
    data->runs = 5;
    data->largestCount = 5;
    // The single bucket runs from 2 to 2.25, so the cumulative series climbs from 0 at its left
    // edge to 1 at its right edge.
    data->smallest = 2;
    data->width = 0.25;
    const std::string text = plotText(histogram_plot{histogram_plot::kind::probability_confidence, data, 0.05});
    // All runs in the bucket: probability 1, upper limit 1.
    EXPECT_NE(text.find(points({{2, 1}})), std::string::npos) << text;
    const std::string cumulative = plotText(histogram_plot{histogram_plot::kind::cumulative_distribution, data, 0.05});
    EXPECT_NE(cumulative.find(points({{2, 0}, {2.25, 1}})), std::string::npos) << cumulative;
    // Widths are written in fixed notation with six decimals, also for large values where a short
    // form would use an exponent.
    EXPECT_EQ(barType(0.25), "b(0.250000)");
    EXPECT_EQ(barType(1e6), "b(1000000.000000)");
}

TEST(PlotRecords, ComparisonPlotAndOrder)
{
    auto comparison = std::make_shared<comparison_data>();
    comparison->label = "time";
    // Value i is plotted at start + i * step, so with start 0 and step 2 the three values land at
    // x = 0, 2 and 4.
    comparison->values = {0, 0.5, 1};
    comparison->start = 0;
    comparison->step = 2;
    EXPECT_EQ(plotText(comparison_plot{comparison, 1.0}),
              R"({"title":"Probability Comparison","xlabel":"time","ylabel":"comparison","data":[)"
              R"({"title":"Probability comparison","type":"b","color":"0xA0A0A0",)" +
                  points({{0, 0}, {2, 0.5}, {4, 1}}) +
                  R"(}],"comments":"Value 0.0 means less-than is true.\nValue 0.5 means probabilities are )"
                  R"(indistinguishable.\nValue 1.0 means greater-than is true.\n"})");

    using kind = histogram_plot::kind;
    // Reduces the plots to their kinds so that order and selection can be compared as one vector.
    // std::get throws if a record is not a histogram plot, which fails the test.
    const auto kinds = [](const std::vector<plot_record>& plots) {
        std::vector<kind> out;
        for (const plot_record& p : plots)
            out.push_back(std::get<histogram_plot>(p).what);
        return out;
    };
    // With the flag set there are seven plots, each confidence plot directly after its
    // distribution. Without it, below, the density and probability limits are left out, while the
    // cumulative limits stay.
    EXPECT_EQ(kinds(histogramPlots(fourRuns(), 0.05, true)),
              (std::vector<kind>{kind::density_distribution, kind::density_confidence, kind::probability_distribution,
                                 kind::probability_confidence, kind::cumulative_distribution,
                                 kind::cumulative_confidence, kind::frequency_histogram}));
    EXPECT_EQ(kinds(histogramPlots(fourRuns(), 0.05, false)),
              (std::vector<kind>{kind::density_distribution, kind::probability_distribution,
                                 kind::cumulative_distribution, kind::cumulative_confidence,
                                 kind::frequency_histogram}));
}

TEST(PlotRecords, SimulationPlotOneLinePerRun)
{
    auto job = std::make_shared<SimulationJob>();
    EXPECT_EQ(plotText(simulation_plot{job, "time"}), "{}") << "no series: an empty object";
    // Two series exist from here on but neither has a trajectory, which is a separate empty case
    // from having no series.
    job->series.resize(2);
    job->series[0].name = "x";
    job->series[1].name = "n + 1";
    EXPECT_EQ(plotText(simulation_plot{job, "time"}), "{}") << "no runs: an empty object";
    // Trajectories are indexed by series, then by run. Run 1 has a single point in both series, so
    // runs of different length are covered as well.
    job->series[0].trajectories = {{{0, 0}, {2, 2}}, {{0, 1}}};
    job->series[1].trajectories = {{{0, 1}, {1.5, 2}}, {{0, 1}}};
    // Takes the run first and the series second, as the expected text below shows: lines are
    // grouped by series with the runs inside, and only the first run of a series carries its name,
    // the others an empty title.
    const auto colour = [](uint64_t j, uint64_t s) { return "0x" + colourHex(seriesColour(2, 2, j, s)); };
    EXPECT_EQ(plotText(simulation_plot{job, "steps"}),
              R"x({"title":"Simulations (2)","xlabel":"steps","ylabel":"value","data":[)x"
              R"({"title":"x","type":"l","color":")" + colour(0, 0) + R"(",)" + points({{0, 0}, {2, 2}}) + "}," +
                  R"({"title":"","type":"l","color":")" + colour(1, 0) + R"(",)" + points({{0, 1}}) + "}," +
                  R"({"title":"n + 1","type":"l","color":")" + colour(0, 1) + R"(",)" + points({{0, 1}, {1.5, 2}}) +
                  "}," + R"({"title":"","type":"l","color":")" + colour(1, 1) + R"(",)" + points({{0, 1}}) +
                  R"(}],"comments":""})");
    // Two runs of one series and two series of one run both have to be told apart by colour.
    EXPECT_NE(colour(0, 0), colour(1, 0));
    EXPECT_NE(colour(0, 0), colour(0, 1));
}

// A reply carries no more than the output limits: the first runs, and the
// comments say which runs are left out.
TEST(PlotRecords, SimulationPlotOfMoreRunsThanAReplyHolds)
{
    auto job = std::make_shared<SimulationJob>();
    job->series.resize(1);
    job->series[0].name = "x";
    // Two runs above the limit: with a limit of 10000 that is 10002 runs, and those numbered 10000
    // and 10001, counted from 0, are left out. The expected texts below spell these numbers out,
    // so they have to change together with the limit.
    const std::size_t runs = simulationOutputLimits.trajectories + 2;
    // Two points per run keep the reply at 20000 points, far below the point limit, so that the
    // trajectory limit alone decides what is cut.
    job->series[0].trajectories.assign(runs, Trajectory{{0, 0}, {1, 1}});
    const std::string text = plotText(simulation_plot{job, "time"});
    // The title counts all runs of the job, not just those written.
    EXPECT_EQ(text.rfind(R"x({"title":"Simulations (10002)",)x", 0), 0u) << text.substr(0, 100);
    std::size_t lines = 0;
    // Each plotted line has one points field, so counting these fields counts the lines.
    for (std::size_t at = text.find("\"points\":"); at != std::string::npos; at = text.find("\"points\":", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, simulationOutputLimits.trajectories);
    const std::string end = R"x(}],"comments":"Left out of this reply: runs 10000 to 10001 (a reply holds at most )x"
                            R"x(10000 trajectories and 1000000 points)."})x";
    // Without this check a shorter text would make the subtraction below wrap around and substr
    // throw.
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST(ResultJson, TracesAndPlotsInResults)
{
    const CompiledModel model = compileModel("process P() { state s; init s; }\nsystem P;\n");
    auto node = std::make_shared<Path>(nullptr, EdgeVector::empty(), model.system->initialSymbolicState());
    // The expected trace comes from the trace writer itself, so this test checks where the trace
    // is placed in a result and not what it contains.
    const std::string trace = composed([&](json_writer& w) { writeSymbolicTraceJson(w, node.get()); });
    // Takes off the braces that composed added, leaving the bare field to be set among the others.
    const std::string traceField = trace.substr(1, trace.size() - 2);  // "trace":[...]

    symbolic_result symbolic;
    symbolic.status = 0;
    symbolic.cycleLength = 0;
    symbolic.trace = node;
    EXPECT_EQ(composed([&](json_writer& w) { writeResult(w, symbolic); }),
              R"({"status":"T","message":"","result":"","stat":false,"cyclelen":0,)" + traceField + "}");

    error_result error{error_record{"", 0, 0, 0, 0, "$Bad", ""}, {}, node};
    EXPECT_EQ(composed([&](json_writer& w) { writeErrorResult(w, error); }),
              R"({"status":"E","error":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,"msg":"$Bad","ctx":""},)"
              R"("stat":false,)" + traceField + "}");

    // The comparison has no values, since only the placing of the plots in the result matters
    // here.
    auto comparison = std::make_shared<comparison_data>();
    comparison->label = "t";
    statistical_result statistical;
    statistical.status = 0;
    // Two plots are needed to see the comma between array elements.
    statistical.plots.push_back(comparison_plot{comparison, 1.0});
    statistical.plots.push_back(comparison_plot{comparison, 1.0});
    const std::string plot = plotText(comparison_plot{comparison, 1.0});
    // No trace was set, and the field is still written, as null.
    EXPECT_EQ(composed([&](json_writer& w) { writeStatisticalResult(w, statistical); }),
              R"({"status":"T","message":"","result":"","stat":true,"plots":[)" + plot + "," + plot +
                  R"(],"trace":null})");
}
