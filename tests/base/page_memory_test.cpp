/*
 * Tests page-level allocation: zeroed and aligned blocks, clearing, release, and which parts of a
 * block are advised to use huge pages. The advice is not visible through the allocator, so the
 * last test reads it back from /proc/self/smaps. There it compares a pool mapped with
 * Fill::FromStart to an ordinary block of the same size.
 */
#include "base/page_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace base {
namespace {

TEST(PageMemoryTest, BlocksAreZeroAlignedAndWritableToTheirEnd)
{
    // Below a page, between pages, exactly and just past one huge page.
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{5000}, hugePageBytes, hugePageBytes + 1}) {
        auto* block = static_cast<unsigned char*>(mapPages(bytes));
        ASSERT_NE(block, nullptr);
        // Only blocks of at least one huge page need huge page alignment; smaller ones need just
        // 4096.
        const std::size_t alignment = bytes >= hugePageBytes ? hugePageBytes : 4096;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u) << bytes;
        EXPECT_GE(mappedBytes(bytes), bytes);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[bytes - 1], 0);
        // Writing up to the last byte checks that the whole block is usable, and leaves it dirty
        // so that zeroPages has something to clear.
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
    // Unmapping null must be harmless, even with a nonzero size.
    unmapPages(nullptr, 10);
}

/// The flags the kernel lists for the mapping that holds `address`.
std::string mappingFlags(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0;
        std::uintptr_t to = 0;
        char dash = 0;
        std::istringstream range(line);
        // Tells a mapping's header line from its attribute lines. A header starts with a
        // hexadecimal range "from-to" and has a space before its first colon, whereas an attribute
        // such as "Size:" has the colon first.
        if (range >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
            // The end address is exclusive, so an address on a border belongs to the following
            // mapping.
            inside = from <= at && at < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            // The added space lets a search for " hg " match a flag at the very end of the line
            // too.
            return line + " ";
        }
    }
    return "";
}

TEST(PageMemoryTest, APoolTakesSmallPagesForItsPrefixOnly)
{
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) {
        GTEST_SKIP() << "no transparent huge pages";
    }
    const std::size_t bytes = smallPrefixBytes + 2 * hugePageBytes;
    auto* pool = static_cast<char*>(mapPages(bytes, Fill::FromStart));
    auto* table = static_cast<char*>(mapPages(bytes));
    pool[0] = 1;
    table[0] = 1;
    // The ordinary block is the control: if even that one shows no "hg", the flag's absence from
    // the pool would prove nothing.
    if (mappingFlags(table).find(" hg ") == std::string::npos) {
        unmapPages(table, bytes);
        unmapPages(pool, bytes);
        GTEST_SKIP() << "the kernel lists no huge page advice: " << mappingFlags(table);
    }
    EXPECT_EQ(mappingFlags(pool).find(" hg "), std::string::npos) << mappingFlags(pool);
    // The last 4096 bytes of the prefix and the first byte after it pin the exact place where the
    // advice begins.
    EXPECT_EQ(mappingFlags(pool + smallPrefixBytes - 4096).find(" hg "), std::string::npos);
    EXPECT_NE(mappingFlags(pool + smallPrefixBytes).find(" hg "), std::string::npos)
        << mappingFlags(pool + smallPrefixBytes);
    // Pools no larger than the prefix, and blocks of less than one huge
    // page, take small pages only.
    for (const std::size_t size : {hugePageBytes - 4096, smallPrefixBytes}) {
        auto* small = static_cast<char*>(mapPages(size, Fill::FromStart));
        small[size - 1] = 1;
        EXPECT_EQ(mappingFlags(small).find(" hg "), std::string::npos) << size;
        unmapPages(small, size);
    }
    unmapPages(table, bytes);
    unmapPages(pool, bytes);
}

}  // namespace
}  // namespace base
