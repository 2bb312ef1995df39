#include "base/page_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace base {
namespace {

TEST(PageMemoryTest, BlocksAreZeroAlignedAndWritableToTheirEnd)
{
    // Below a page, between pages, exactly and just past one huge page.
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{5000}, hugePageBytes, hugePageBytes + 1}) {
        auto* block = static_cast<unsigned char*>(mapPages(bytes));
        ASSERT_NE(block, nullptr);
        const std::size_t alignment = bytes >= hugePageBytes ? hugePageBytes : 4096;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u) << bytes;
        EXPECT_GE(mappedBytes(bytes), bytes);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[bytes - 1], 0);
        std::memset(block, 0xab, bytes);
        zeroPages(block, bytes);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[bytes / 2], 0);
        EXPECT_EQ(block[bytes - 1], 0);
        unmapPages(block, bytes);
    }
}

TEST(PageMemoryTest, ArraysOfWords)
{
    uint64_t* words = mapArray<uint64_t>(300000);
    words[299999] = 7;
    EXPECT_EQ(words[0] + words[150000], 0u);
    unmapArray(words, 300000);
    unmapPages(nullptr, 10);
}

}  // namespace
}  // namespace base
