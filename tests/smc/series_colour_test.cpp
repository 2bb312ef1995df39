#include "smc/series_colour.h"

#include <gtest/gtest.h>

namespace {

TEST(SeriesColour, GroupsAroundTheWheelRunsTowardsWhite)
{
    struct Case
    {
        uint64_t seriesInGroup;
        uint64_t groupCount;
        uint64_t seriesIndex;
        uint64_t groupIndex;
        int32_t expected;
    };
    const Case cases[] = {
        {1, 1, 0, 0, 0xFF0000},
        {1, 3, 0, 1, 0x00FF00},
        {1, 3, 0, 2, 0x0000FF},
        {2, 1, 1, 0, 0xFF2D2D},   // saturation 0.825: 255 * 0.175 = 44.6 rounds to 45
        {2, 2, 0, 1, 0x00FFFF},   // hue 180
        {2, 2, 1, 1, 0x2DFFFF},
        {1, 6, 0, 1, 0xFFFF00},   // hue 60
        {1, 4, 0, 1, 0x80FF00},   // hue 90: sector 1, f 0.5, q = round(127.5) = 128
        {1, 4, 0, 3, 0x8000FF},   // hue 270: sector 4, t = 128
        {1, 12, 0, 11, 0xFF0080}, // hue 330: sector 5, q = 128
        {1, 1, 3, 0, 0xFFFFFF},   // saturation below 0 is 0
        {10, 1, 3, 0, 0xFF1B1B},  // saturation 0.895: p = t = round(26.775) = 27
        {1, 2, 0, 2, 0xFFFFFF},   // hue 360
        {1, 2, 0, 5, 0xFFFFFF},   // beyond
        {0, 2, 0, 0, 0xFFFFFF},   // no runs
        {1, 0, 0, 0, 0xFFFFFF},   // no groups
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seriesColour(c.seriesInGroup, c.groupCount, c.seriesIndex, c.groupIndex), c.expected)
            << c.seriesInGroup << " " << c.groupCount << " " << c.seriesIndex << " " << c.groupIndex;
    }
}

TEST(SeriesColour, HexText)
{
    EXPECT_EQ(colourHex(0xFF0000), "ff0000");
    EXPECT_EQ(colourHex(0x00FF00), "00ff00");
    EXPECT_EQ(colourHex(0x0000FF), "0000ff");
    EXPECT_EQ(colourHex(0), "000000");
}

}  // namespace
