/*
 * Tests text output helpers by capturing what they write and comparing it with exact strings. Two
 * capture functions do this, one through a string stream and one through a temporary file, so the
 * stream and FILE* forms can be held to the same text. Further tests cover the stream buffer that
 * wraps a FILE*, the shortening of paths, and a terminal spinner that depends on a process-wide
 * flag.
 */
#include "base/file_stream_buffer.h"
#include "base/printers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

namespace {

// Runs the printer on a fresh string stream, so nothing carries over from one case to the next.
std::string text(const std::function<void(std::ostream&)>& print)
{
    std::ostringstream os;
    print(os);
    return os.str();
}

// Contents of a temporary file after print has written to it; the file must
// still be open and usable afterwards.
std::string fileText(const std::function<void(std::FILE*)>& print)
{
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    print(file);
    // Rewinding is needed twice over: it returns to the start, and a stream that was just written
    // must be flushed or repositioned before it is read.
    std::rewind(file);
    std::string out;
    // The character is kept as an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(file)) != EOF;) {
        out.push_back(static_cast<char>(c));
    }
    std::fclose(file);
    return out;
}

TEST(Printers, ArrayForms)
{
    const int32_t ints[] = {1, 2, 3};
    const int32_t other[] = {1, 5, 3};
    const double doubles[] = {0.5, -2};
    const uint32_t five = 5;
    const uint32_t words[] = {0x1u, 0x80000000u};
    struct Case
    {
        std::string name;
        std::function<void(std::ostream&)> print;
        std::string expected;
    };
    // Bits are printed lowest first, so the word 1 begins with "1". The number before a bit set
    // counts words, not members: two words holding bits 0 and 31 + 32 = 63 print as "(2){ 0 63 }".
    // The matrix takes its bits row by row from one packed sequence: 5 supplies 1, 0, 1, 0 for two
    // rows of two. A star marks a position where the two inputs differ.
    const Case cases[] = {
        {"ints", [&](std::ostream& os) { base::printInts(os, ints, 3); }, "(3)[ 1 2 3 ]"},
        {"empty ints", [&](std::ostream& os) { base::printInts(os, nullptr, 0); }, "(0)[ ]"},
        {"doubles", [&](std::ostream& os) { base::printDoubles(os, doubles, 2); }, "(2)[ 0.5 -2 ]"},
        {"ints diff", [&](std::ostream& os) { base::printIntsDiff(os, ints, other, 3); }, "[ 1 2* 3 ]\n[ 1 5* 3 ]\n"},
        {"empty diff", [&](std::ostream& os) { base::printIntsDiff(os, nullptr, nullptr, 0); }, "[ ]\n[ ]\n"},
        {"bit set", [&](std::ostream& os) { base::printBitSet(os, &five, 1); }, "(1){ 0 2 }"},
        {"bit set of two words", [&](std::ostream& os) { base::printBitSet(os, words, 2); }, "(2){ 0 63 }"},
        {"word bits", [&](std::ostream& os) { base::printWordBits(os, 1); }, "1" + std::string(31, '0')},
        {"word bits diff", [&](std::ostream& os) { base::printWordBitsDiff(os, 0b01, 0b10); },
         "1*0*" + std::string(30, '0')},
        {"bits", [&](std::ostream& os) { base::printBits(os, words, 2); },
         "1" + std::string(31, '0') + " " + std::string(31, '0') + "1"},
        {"no bits", [&](std::ostream& os) { base::printBits(os, nullptr, 0); }, ""},
        {"bit matrix", [&](std::ostream& os) { base::printBitMatrix(os, &five, 2); }, "1 0 \n1 0 \n"},
        {"arrays bits diff", [&](std::ostream& os) { base::printArraysBitsDiff(os, ints, other, 1); },
         "1" + std::string(31, '0') + "\n" + "1" + std::string(31, '0') + "\n"},
        {"empty arrays bits diff", [&](std::ostream& os) { base::printArraysBitsDiff(os, ints, other, 0); }, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.print), c.expected) << c.name;
    }
}

TEST(Printers, ByteSizes)
{
    struct Case
    {
        uint64_t bytes;
        const char* expected;
    };
    // Units are steps of 1024, but the change to the next unit comes at 1000, so 1000 bytes are
    // 0.98 and print as "1.0kB". 999 * 1024 + 1000 bytes would round to 1000.0 in kB and therefore
    // move on to "1.0MB". TB is the last unit, so larger values just keep growing there.
    const Case cases[] = {
        {0, "0B"},
        {999, "999B"},
        {1000, "1.0kB"},  // not "0.10kB"
        {1023, "1.0kB"},
        {1024, "1.0kB"},
        {1500, "1.5kB"},
        {2047, "2.0kB"},  // not "1.10kB"
        {999 * 1024 + 1000, "1.0MB"},
        {33554432, "32.0MB"},
        {uint64_t{5} << 30, "5.0GB"},
        {uint64_t{1000} << 40, "1000.0TB"},
        {UINT64_MAX, "16777216.0TB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text([&](std::ostream& os) { base::printByteSize(os, c.bytes); }), c.expected) << c.bytes;
    }
}

TEST(Printers, FileFormsWriteTheSameTextAndLeaveTheFileOpen)
{
    const int32_t ints[] = {4, -1};
    EXPECT_EQ(fileText([&](std::FILE* f) { base::printInts(f, ints, 2); }), "(2)[ 4 -1 ]");
    EXPECT_EQ(fileText([](std::FILE* f) { base::printByteSize(f, 1500); }), "1.5kB");
    EXPECT_EQ(fileText([](std::FILE* f) {
                  base::printWordBits(f, 1);
                  std::fputs("|more", f);  // still open after the printer's buffer is gone
              }),
              "1" + std::string(31, '0') + "|more");
}

TEST(FileStreamBuffer, WritesThroughAndFlushesOnDestruction)
{
    EXPECT_EQ(fileText([](std::FILE* f) {
                  // The buffer is declared before the stream that points to it, so it is destroyed
                  // after it. The '!' follows the last explicit flush and reaches the file only
                  // through the buffer's destruction.
                  io::FileStreamBuffer buffer{f};
                  std::ostream os{&buffer};
                  os << "x=" << 42 << std::flush << '!';
                  EXPECT_TRUE(os.good());
              }),
              "x=42!");
}

TEST(Printers, PathTail)
{
    struct Case
    {
        const char* path;
        const char* prefix;
        const char* expected;
    };
    // Normally the file name and its directory are kept. If that directory's name starts with the
    // prefix, one more level is kept, so "zed" matches "z" and yields "y/zed/file.c". A path with
    // too few levels comes back whole, including a leading slash, and a null prefix matches
    // nothing.
    const Case cases[] = {
        {"/x/y/z/file.c", "z", "y/z/file.c"},
        {"/x/y/z/file.c", "q", "z/file.c"},
        {"/x/y/zed/file.c", "z", "y/zed/file.c"},
        {"file.c", "z", "file.c"},
        {"z/file.c", "q", "z/file.c"},
        {"y/z/file.c", "z", "y/z/file.c"},
        {"/z/file.c", "z", "/z/file.c"},
        {"/x/y/z/file.c", nullptr, "z/file.c"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(base::pathTail(c.path, c.prefix), c.expected) << c.path;
    }
    const char* path = "/a/b/c";
    EXPECT_EQ(base::pathTail(path, "q"), path + 3);  // a pointer into the text, not a copy
}

TEST(Spinner, CyclesThroughFourCharactersUnlessTheTerminalIsDumb)
{
    const char* term = std::getenv("TERM");
    // This holds only while nothing has overridden the flag earlier in the process. An unset TERM
    // counts as not dumb.
    EXPECT_EQ(base::isDumbTerminal(), term != nullptr && std::strcmp(term, "dumb") == 0);
    // The flag is shared by the whole process, so it is saved here and put back at the end.
    const bool saved = base::isDumbTerminal();

    base::setDumbTerminal(true);
    EXPECT_EQ(fileText([](std::FILE* f) { base::showSpinner(f); }), "");

    base::setDumbTerminal(false);
    const std::string written = fileText([](std::FILE* f) {
        for (int i = 0; i < 8; ++i) {
            base::showSpinner(f);
        }
    });
    // Each of the 8 calls writes one character and a backspace, which moves the cursor back so the
    // next character overwrites it.
    ASSERT_EQ(written.size(), 16u);
    const std::string cycle = "|/-\\";
    // The spinner's position outlives a call, so the test takes its starting point from the output
    // instead of assuming the first character.
    const std::size_t start = cycle.find(written[0]);
    ASSERT_NE(start, std::string::npos);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(written[2 * i], cycle[(start + i) % 4]);
        EXPECT_EQ(written[2 * i + 1], '\b');
    }
    base::setDumbTerminal(saved);
}

}  // namespace
