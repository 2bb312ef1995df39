/*
 * Checks system and process resource figures by relations that hold on a running machine instead
 * of fixed values, and the peak tracking and error texts mostly by exact examples. The process
 * test reads usage before and after filling a large block, so the order of the two readings
 * matters.
 */
#include "base/resources.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

TEST(Resources, MemoryInfoIsFilled)
{
    base::MemoryInfo info;
    EXPECT_TRUE(base::readMemoryInfo(info));
    EXPECT_GT(info.totalPhysical, 0u);
    EXPECT_LE(info.availablePhysical, info.totalPhysical);
    EXPECT_EQ(info.cache, 0u);
    EXPECT_GE(info.totalPageFile, info.totalPhysical);
    EXPECT_GE(info.availablePageFile, info.availablePhysical);
    EXPECT_GT(info.totalVirtual, 0u);
    EXPECT_LT(info.availableVirtual, info.totalVirtual);
}

TEST(Resources, ProcessUsageFollowsTheProcess)
{
    base::initProcessHandle();
    base::ProcessUsage before;
    ASSERT_TRUE(base::readProcessUsage(before));
    EXPECT_GT(before.residentMemory, 0u);
    EXPECT_GE(before.virtualMemory, before.residentMemory);

    // wallClock counts milliseconds from the 1601 epoch. std::time drops the fraction of a second,
    // hence the tolerance of 2000 ms each way.
    const uint64_t now = base::unixEpochSince1601 + static_cast<uint64_t>(std::time(nullptr)) * 1000;
    EXPECT_GE(before.wallClock + 2000, now);
    EXPECT_LE(before.wallClock, now + 2000);

    // Touching 64 MiB shows in the resident figure (KiB).
    std::vector<char> block(64 << 20);
    std::memset(block.data(), 1, block.size());
    // Otherwise clang drops the block and its writes.
    asm volatile("" : : "r"(block.data()) : "memory");
    base::ProcessUsage after;
    ASSERT_TRUE(base::readProcessUsage(after));
    // 64 MiB is 65536 KiB; asking for 60000 leaves room for other pages leaving memory meanwhile.
    EXPECT_GE(after.residentMemory, before.residentMemory + 60000) << static_cast<int>(block[12345]);
    EXPECT_GE(after.userTime + after.systemTime, before.userTime + before.systemTime);
    EXPECT_GE(after.wallClock, before.wallClock);
}

TEST(Resources, PeakKeepsTheLargestFigures)
{
    base::PeakUsage peak;
    peak.raise({100, 50, 7, 10, 20, 1000});
    // Each field is raised on its own: 90 and 3 leave 100 and 7 in place, while 60 replaces 50.
    peak.raise({90, 60, 3, 11, 21, 1001});
    EXPECT_EQ(peak.virtualMemory, 100u);
    EXPECT_EQ(peak.residentMemory, 60u);
    EXPECT_EQ(peak.swap, 7u);
    EXPECT_EQ(peak.userTime, 11u);
    EXPECT_EQ(peak.wallClock, 1001u);

    base::PeakUsage live;
    EXPECT_TRUE(live.update());
    EXPECT_GT(live.residentMemory, 0u);
}

TEST(Resources, SystemTexts)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // The last newline is dropped and an inner one becomes a dot. A lone newline therefore gives
    // an empty text, but empty or null input gives the fallback.
    const Case cases[] = {
        {"No such file", "No such file"},
        {"first\nsecond\n", "first.second"},
        {"ends with CRLF\r\n", "ends with CRLF\r"},
        {"\n", ""},
        {"", "(error message not available)"},
        {nullptr, "(error message not available)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::flattenSystemText(c.text), c.expected);
    }
    EXPECT_EQ(base::systemErrorText(ENOENT), std::strerror(ENOENT));
    EXPECT_FALSE(base::systemErrorText(999999).empty());
}

}  // namespace
