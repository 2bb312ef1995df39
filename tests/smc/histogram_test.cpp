// Histogram buckets of per-run values and the colours of plotted series,
// against the cases worked by hand.

#include "smc/frequency_data.h"
#include "smc/series_colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace {

// Builds evenly spaced inputs for the tests, which sort values into buckets with assignFrequencies
// and then check the resulting data, its printed line and its description. The data object keeps
// what the last effective call stored, so the printing and describing tests fill it first. The
// colour tests are independent of this and compare single results with fixed RGB numbers.
std::vector<double> range(double from, double to, double step)
{
    std::vector<double> values;
    // The slack keeps the last value when repeated addition ends slightly above the limit.
    for (double v = from; v <= to + 1e-12; v += step) {
        values.push_back(v);
    }
    return values;
}

TEST(Histogram, BucketsFollowTheRequestedShape)
{
    struct Case
    {
        const char* name;
        bool continuous;
        uint64_t count;
        double width;
        std::vector<double> values;
        uint64_t buckets;
        // Compared exactly. 1 + 0x1p-52 is the next double above 1: with that width 9.5, at
        // distance 9 from the minimum 0.5, falls inside the ninth bucket and not on its end.
        double bucketWidth;
        // For 0 to 10 in steps of 3 the buckets start at 0, 3, 6 and 9, so the last holds 9 and
        // 10.
        double lastCount;  ///< values in the last bucket
    };
    const Case cases[] = {
        {"continuous, maximum not whole", true, 0, 1, range(0.5, 9.5, 1), 9, 1 + 0x1p-52, 1},
        {"continuous, maximum whole", true, 0, 1, range(0, 10, 1), 11, 1, 1},
        {"all equal, continuous", true, 0, 0, {2, 2, 2}, 1, 0x1p-52, 3},
        {"all equal, steps", false, 0, 0, {4, 4}, 1, 1, 2},
        {"steps 0..10 by 3", false, 0, 3, range(0, 10, 1), 4, 3, 2},
        {"steps, width beyond the range", false, 0, 50, {1, 5, 9}, 1, 1, 3},
        {"automatic steps", false, 0, 0, range(0, 8, 1), 3, 3, 3},
        {"one requested bucket, whole maximum", true, 1, 0, {1, 2, 3}, 1, 2 + 2 * 0x1p-52, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrequencyData data{"values"};
        assignFrequencies(data, c.continuous, c.count, c.width, c.values, 20, "title");
        EXPECT_EQ(data.bucketCount, c.buckets);
        EXPECT_EQ(data.bucketWidth, c.bucketWidth);
        // Must stop the test on failure, since back() on an empty vector is undefined.
        ASSERT_EQ(data.counts.size(), c.buckets);
        EXPECT_EQ(data.counts.back(), c.lastCount);
        double total = 0;
        for (double k : data.counts) {
            total += k;
        }
        EXPECT_EQ(total, double(c.values.size())) << "every value is counted once";
        EXPECT_EQ(data.runs, 20u);
        // Runs that gave no value: ten values out of 20 runs leave 10.
        EXPECT_EQ(data.remaining, 20 - c.values.size());
        EXPECT_EQ(data.name, "title");
    }
}

TEST(Histogram, NoValuesChangeNothing)
{
    FrequencyData data{"values"};
    assignFrequencies(data, true, 0, 0, {1, 2}, 7, "first");
    // An empty list must leave the earlier result whole, including its run count and title.
    assignFrequencies(data, false, 0, 0, {}, 99, "second");
    EXPECT_EQ(data.runs, 7u);
    EXPECT_EQ(data.name, "first");
}

TEST(Histogram, Print)
{
    FrequencyData data{"values"};
    assignFrequencies(data, false, 0, 3, range(0, 10, 1), 11, "t");
    std::ostringstream out;
    printFrequencies(data, out);
    // The values sum to 55 over 11 entries, hence the mean of 5.
    EXPECT_EQ(out.str(), "Values in [0,10] mean=5 steps=3: 3 3 3 2\n");
}

TEST(Histogram, Description)
{
    FrequencyData four{"values"};
    assignFrequencies(four, true, 0, 0, {1, 2, 3, 4}, 10, "t");
    const std::string text = describeFrequencies(four, 0.05, 0.01);
    // The search is case-sensitive, so it passes over "displayed" in the runs line and cuts at the
    // sample set.
    EXPECT_EQ(text.substr(0, text.find("Displayed")),
              "Parameters: α=0.05, ε=0.01, bucket width=1.5, bucket count=3\n"
              "Runs: 10 in total, 4 (40%) displayed, 6 (60%) remaining\n");
    EXPECT_NE(text.find("Displayed sample set: { 1,2,3,4 }\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Mean estimate of displayed sample: 2.5 ± "), std::string::npos) << text;

    FrequencyData six{"values"};
    assignFrequencies(six, true, 0, 0, {1, 2, 3, 4, 5, 6}, 6, "t");
    // With alpha 0 both the parameters and the mean estimate are left out, while the span is still
    // written.
    const std::string bare = describeFrequencies(six, 0, 0);
    EXPECT_EQ(bare.find("Parameters"), std::string::npos) << "no parameters without alpha";
    EXPECT_EQ(bare.find("Mean estimate"), std::string::npos);
    EXPECT_NE(bare.find("Span of displayed sample: [1, 6]\n"), std::string::npos) << bare;
}

TEST(PlotColours, GroupsAroundTheWheelAndSeriesTowardsWhite)
{
    struct Case
    {
        uint64_t seriesInGroup, groupCount, seriesIndex, groupIndex;
        int32_t colour;
    };
    // Three groups lie a third of the wheel apart, giving red, green and blue. An index beyond its
    // count, such as series 5 of 1, gives white.
    const Case cases[] = {
        {1, 1, 0, 0, 0xFF0000}, {1, 3, 0, 1, 0x00FF00}, {1, 3, 0, 2, 0x0000FF},
        {2, 1, 1, 0, 0xFF2D2D}, {1, 1, 5, 0, 0xFFFFFF}, {1, 1, 0, 1, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seriesColour(c.seriesInGroup, c.groupCount, c.seriesIndex, c.groupIndex), c.colour)
            << c.seriesIndex << " of group " << c.groupIndex;
    }
    EXPECT_EQ(colourHex(0xFF0000), "ff0000");
    // Leading zeros must be kept so that the text has six digits.
    EXPECT_EQ(colourHex(0x0000FF), "0000ff");
}

}  // namespace
