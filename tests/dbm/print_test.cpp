/*
 * Checks the DBM text printers by capturing what they write and comparing it with exact expected
 * strings. A lambda calls the printer under test; text() runs it against a string stream and
 * fileText() against a temporary C file, so the stream and FILE* overloads can be held to the same
 * wording. The row prefix and the code style are global settings that change the output of later
 * calls, so the fixture resets both around each test, and tests that change them midway set them
 * back before going on.
 */
#include "dbm/print.h"

#include "tests/dbm/support/oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace dbm {
namespace {

using namespace testing;

// Hands print a fresh string stream and returns what was written. Since the callable gets only the
// stream and captures the rest, printers with different argument lists fit through the same
// helper.
template <typename Print>
std::string text(Print print)
{
    std::ostringstream out;
    print(out);
    return out.str();
}

template <typename Print>
std::string fileText(Print print)
{
    std::FILE* file = std::tmpfile();
    print(file);
    // C requires a repositioning call between writing and reading on the same stream; this one
    // also goes back to the first byte.
    std::rewind(file);
    std::string result;
    // c stays an int until it has been compared with EOF, since a char could not tell EOF from a
    // valid byte.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        result += static_cast<char>(c);
    }
    std::fclose(file);
    return result;
}

/// The row prefix and the code style are process-wide: each test starts and
/// ends with the defaults.
class PrintTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        setRowPrefix(nullptr);
        setCodeStyle(false);
    }
};

TEST_F(PrintTest, Bounds)
{
    // A raw bound holds twice its constant, plus one when non-strict: le(5) is 11 and ls(-2) is
    // -4. The last four rows walk up from the smallest int32_t: 0x80000000 and -0x7fffffff both
    // carry the constant -0x40000000, which is illegal, while -0x7ffffffe and -0x7ffffffd carry
    // -0x3fffffff, which prints as -INF.
    const std::pair<raw_bound_t, std::string> cases[] = {
        {RAW_INF, "<INF"},
        {0x7fffffff, "<=INF"},
        {LE_ZERO, "<=0"},
        {LS_ZERO, "<0"},
        {le(5), "<=5"},
        {ls(-2), "<-2"},
        {static_cast<raw_bound_t>(0x80000000), "<illegal"},
        {-0x7fffffff, "<=illegal"},
        {-0x7ffffffe, "<-INF"},
        {-0x7ffffffd, "<=-INF"},
    };
    for (const auto& [bound, expected] : cases) {
        // A structured binding cannot be captured by every compiler in use.
        const raw_bound_t value = bound;
        EXPECT_EQ(text([&](std::ostream& out) { printBound(out, value); }), expected) << bound;
    }
    EXPECT_EQ(fileText([](std::FILE* f) { printBound(f, le(5)); }), "<=5");
}

TEST_F(PrintTest, Constants)
{
    // These are plain constants, not raw bounds, so -7 prints without a comparison sign. Doubling
    // 0x40000000 for a raw bound would overflow int32_t; it and its negative must print as
    // illegal.
    const std::pair<int32_t, std::string> cases[] = {
        {CONST_INF, "INF"}, {-CONST_INF, "-INF"}, {0x40000000, "illegal"}, {-0x40000000, "illegal"}, {-7, "-7"},
    };
    for (const auto& [constant, expected] : cases) {
        const int32_t value = constant;
        EXPECT_EQ(text([&](std::ostream& out) { printConstant(out, value); }), expected);
    }
    EXPECT_EQ(fileText([](std::FILE* f) { printConstant(f, 12); }), "12");
}

TEST_F(PrintTest, ConstraintsAndArrays)
{
    // An entry {i, j, bound} limits x_i - x_j. printDifference writes the clocks as x1 and x0,
    // while the list form puts bare indices in parentheses.
    const diff_constraint_t constraints[] = {{1, 0, le(5)}, {0, 2, ls(-1)}};
    EXPECT_EQ(text([&](std::ostream& out) { printDifference(out, constraints[0]); }), "x1-x0<=5");
    EXPECT_EQ(text([&](std::ostream& out) { printConstraintList(out, constraints, 2); }), "(1)-(0)<=5 (0)-(2)<-1");
    EXPECT_EQ(text([&](std::ostream& out) { printConstraintList(out, constraints, 0); }), "");
    EXPECT_EQ(fileText([&](std::FILE* f) { printConstraintList(f, constraints, 1); }), "(1)-(0)<=5");

    const raw_bound_t bounds[] = {LE_ZERO, RAW_INF, LS_ZERO};
    EXPECT_EQ(text([&](std::ostream& out) { printBoundArray(out, bounds, 3); }), "[<=0 <INF <0]");
    // The brackets appear even for no elements, unlike the empty constraint list above, which
    // prints nothing.
    EXPECT_EQ(text([&](std::ostream& out) { printBoundArray(out, nullptr, 0); }), "[]");
    EXPECT_EQ(fileText([&](std::FILE* f) { printBoundArray(f, bounds, 2); }), "[<=0 <INF]");

    const int32_t constants[] = {3, -CONST_INF, CONST_INF};
    EXPECT_EQ(text([&](std::ostream& out) { printConstantArray(out, constants, 3); }), "[3 -INF INF]");
    EXPECT_EQ(fileText([&](std::FILE* f) { printConstantArray(f, constants, 1); }), "[3]");
}

TEST_F(PrintTest, MatrixRows)
{
    // This is x1 in [1, 3]: entry (0,1) limits 0 - x1 to -1 and entry (1,0) limits x1 to 3. In the
    // text a tab follows each entry, and a backslash and newline end the row.
    const Matrix D{1, le(-1), le(3), 1};
    const std::string plain = "<=0\t<=-1\t\\\n<=3\t<=0\t\\\n";
    EXPECT_EQ(text([&](std::ostream& out) { printMatrixRows(out, D.data(), 2); }), plain);
    // A null matrix must print nothing even though the dimension is 2.
    EXPECT_EQ(text([&](std::ostream& out) { printRawMatrix(out, nullptr, 2); }), "");
    EXPECT_EQ(fileText([&](std::FILE* f) { printRawMatrix(f, D.data(), 2); }), plain);
    EXPECT_EQ(fileText([&](std::FILE* f) { printRawMatrix(f, nullptr, 2); }), "");

    setRowPrefix("  ");
    EXPECT_STREQ(rowPrefix(), "  ");
    EXPECT_EQ(text([&](std::ostream& out) { printMatrixRows(out, D.data(), 2); }),
              "  <=0\t<=-1\t\\\n  <=3\t<=0\t\\\n");
    setRowPrefix(nullptr);
    EXPECT_EQ(text([&](std::ostream& out) { printMatrixRows(out, D.data(), 2); }), plain);
    EXPECT_EQ(text([&](std::ostream& out) { printMatrixRows(out, D.data(), 0); }), "");

    // Stands in for a zone class: printZoneRows works with a type that offers these three methods.
    // A null matrix plays the empty zone, which must give no rows.
    struct FakeZone
    {
        const raw_bound_t* matrix;
        bool isEmpty() const { return matrix == nullptr; }
        uint32_t getDimension() const { return 2; }
        const raw_bound_t* getMatrix() const { return matrix; }
    };
    EXPECT_EQ(text([&](std::ostream& out) { printZoneRows(out, FakeZone{D.data()}); }), plain);
    EXPECT_EQ(text([&](std::ostream& out) { printZoneRows(out, FakeZone{nullptr}); }), "");
}

TEST_F(PrintTest, MatrixDiffAndClosure)
{
    const Matrix A{1, le(-1), le(3), 1};
    // Differs from A only in entry (1,0), <3 against <=3, so that entry carries a star in both
    // printed matrices.
    const Matrix B{1, le(-1), ls(3), 1};
    EXPECT_EQ(text([&](std::ostream& out) { printMatrixDiff(out, A.data(), B.data(), 2); }),
              "DBM diff 2x2:\n<=0\t<=-1\n<=3*\t<=0\n\n<=0\t<=-1\n<3*\t<=0\n");
    EXPECT_EQ(text([&](std::ostream& out) { printMatrixDiff(out, nullptr, nullptr, 0); }), "DBM diff 0x0:\n\n");

    // x1 <= 2 and x1 >= 3: the closure is empty.
    const Matrix empty{1, le(-3), le(2), 1};
    // The bounds -3 and 2 add up to -1 around the cycle, below the <=0 of the diagonal. The rfind
    // from position 0 can match only at the start, which makes the next check a prefix test.
    const std::string emptyText = text([&](std::ostream& out) { printWithClosure(out, empty.data(), 2); });
    EXPECT_EQ(emptyText.rfind("Warning: empty DBM! DBM diff 2x2:\n", 0), 0u) << emptyText;
    EXPECT_EQ(fileText([&](std::FILE* f) { printWithClosure(f, empty.data(), 2); }), emptyText);

    // x1 <= 2, x2 - x1 <= 1 closes to x2 <= 3.
    const Matrix open{1, 1, 1, le(2), 1, RAW_INF, RAW_INF, le(1), 1};
    EXPECT_EQ(text([&](std::ostream& out) { printWithClosure(out, open.data(), 3); }),
              "DBM diff 3x3:\n"
              "<=0\t<=0\t<=0\n<=2\t<=0\t<INF*\n<INF*\t<=1\t<=0\n\n"
              "<=0\t<=0\t<=0\n<=2\t<=0\t<=2*\n<=3*\t<=1\t<=0\n");
}

TEST_F(PrintTest, Federations)
{
    const Matrix first{1, le(-1), le(3), 1};
    const Matrix second{1, 1, ls(1), 1};
    const raw_bound_t* zones[] = {first.data(), second.data()};
    const std::string rows1 = "<=0\t<=-1\t\\\n<=3\t<=0\t\\\n";
    const std::string rows2 = "<=0\t<=0\t\\\n<1\t<=0\t\\\n";
    const raw_bound_t unit = LE_ZERO;
    // Dimension 1 leaves the single entry x0 - x0 <= 0, so both zones are equal and the text shows
    // the matrix once although the count is 2.
    const raw_bound_t* unitZones[] = {&unit, &unit};
    const auto fed = [](uint64_t n, uint32_t dim, const raw_bound_t* const* matrices) {
        return text([&](std::ostream& out) { printFederation(out, n, dim, matrices); });
    };

    struct Case
    {
        bool codeStyle;
        const char* prefix;
        uint64_t count;
        uint32_t dim;
        const raw_bound_t* const* matrices;
        std::string expected;
    };
    const Case cases[] = {
        {false, "", 0, 3, nullptr, "0 DBM 3x3{}"},
        {true, "", 0, 3, nullptr, "Fed(3) {}"},
        {false, "", 1, 2, zones, "1 DBM 2x2 {\n" + rows1 + "}"},
        {false, "", 2, 2, zones, "2 DBMs 2x2 {\n" + rows1 + ",\n" + rows2 + "}"},
        {false, "# ", 2, 2, zones,
         "2 DBMs 2x2 {\n# <=0\t<=-1\t\\\n# <=3\t<=0\t\\\n# ,\n# <=0\t<=0\t\\\n# <1\t<=0\t\\\n# }"},
        {true, "", 1, 2, zones, "Fed(2) { matrix\\\n" + rows1 + "}"},
        {true, "", 2, 2, zones, "Fed(2) {[\n matrix\\\n" + rows1 + ",matrix\\\n" + rows2 + "]}"},
        {false, "", 2, 1, unitZones, "2 DBMs 1x1 {\n<=0\n}"},
        {true, "", 1, 1, unitZones, "Fed(1) { matrix\\\n<=0 }"},
    };
    for (const Case& c : cases) {
        // Both settings must be in place before fed() runs, because the printed text depends on
        // them and not on an argument.
        setCodeStyle(c.codeStyle);
        setRowPrefix(c.prefix);
        EXPECT_EQ(fed(c.count, c.dim, c.matrices), c.expected) << c.codeStyle << c.count << c.dim;
    }

    // A federation type plugs in with a callable over its zone list; empty
    // zones print nothing but keep their separators.
    setCodeStyle(false);
    setRowPrefix(nullptr);
    const raw_bound_t* list[] = {first.data(), nullptr};
    std::size_t next = 0;
    // Each call hands out the next matrix, so the printer has to ask once per zone and in order; a
    // third call would read past the end of list.
    EXPECT_EQ(text([&](std::ostream& out) { printFederation(out, 2, 2, [&] { return list[next++]; }); }),
              "2 DBMs 2x2 {\n" + rows1 + ",\n}");
}

}  // namespace
}  // namespace dbm
