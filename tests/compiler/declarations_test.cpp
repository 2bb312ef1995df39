// Declarations into registry entries: the entry made for each declaration
// form, initial values, ranges and the positioned errors.

#include "compiler_fixture.h"

namespace compiler_test {
namespace {

// One model holds all the forms; each entry is then looked up by name and matched against a piece
// of its dump line.
TEST(Declarations, EntriesOfEachForm)
{
    // The second argument is the body of process P, so its variables are found under the prefix
    // "P.", as in P.local.
    const std::string text = withSystem(
        "int x; int[-3,7] r = 1; const int N = 4; bool bb = 5; meta int mi = 7; meta bool mb = true;\n"
        "bool flags[4]; const bool cb[2] = {true, false}; meta bool mba[2] = {true, true};\n"
        "struct { int a; bool b; } rec; int v[2] = {3, 4}; double dd = 2.5; const double cd = 1.5;\n"
        "meta double md = 0.25; clock cl; chan ch; urgent broadcast chan ub; int[0,5] dflt; int[3,8] above;\n"
        "int[-5,-1] below; const string s = \"t\";",
        "int[0,3] local = 2; bool lb[2] = {true, false}; state s; init s;");
    auto model = compileModel(text);
    const System& system = *model.system;
    const struct
    {
        const char* name;
        // A piece of the dump line that starts at the colon after the id, so the table does not
        // depend on numbering. For a plain int or bool it reads minimum, maximum, initial value: r
        // gives -3:7:1. A bool is held as 0 or 1, so bb = 5 is entered as 1. Without an
        // initialiser the value is 0 if the range contains it, else the lower bound: dflt starts
        // at 0, above at 3, below at -5.
        const char* dump;
    } cases[] = {
        {"x", ":var:-32768:32767:0:"},
        {"r", ":var:-3:7:1:"},
        {"bb", ":var:0:1:1:"},
        {"mi", ":sys_meta:-32768:32767:mi"},
        {"mb", ":sys_meta:0:1:mb"},
        {"flags[0]", ":var:0:1:0:"},
        {"flags[3]", ":var:0:1:0:"},
        {"mba[1]", ":sys_meta:0:1:mba[1]"},
        {"rec.a", ":var:"},
        {"rec.b", ":var:0:1:0:"},
        {"v[1]", ":var:-32768:32767:4:"},
        {"dd", ":fpvar:2.5:"},
        {"md", ":sys_meta_fpvar:0.25:md"},
        {"cl", ":clock:"},
        {"dflt", ":var:0:5:0:"},
        {"above", ":var:3:8:3:"},
        {"below", ":var:-5:-1:-5:"},
        {"P.local", ":var:0:3:2:"},
        {"P.lb[0]", ":var:0:1:1:"},
    };
    for (const auto& c : cases) {
        const Variable* variable = variableNamed(system, c.name);
        if (variable != nullptr) {
            EXPECT_NE(dumpLine(*variable).find(c.dump), std::string::npos) << c.name << ": " << dumpLine(*variable);
        }
    }
    // Values held by the variables themselves start at the declared values.
    const struct
    {
        // The dump of a meta int or bool has the name where a plain one has the initial value, so
        // these values are read by evaluation, without a state.
        const char* name;
        int32_t value;
    } values[] = {{"mi", 7}, {"mb", 1}, {"mba[0]", 1}, {"mba[1]", 1}};
    for (const auto& c : values)
        EXPECT_EQ(variableNamed(system, c.name)->evaluate(emptyEvaluationContext), c.value) << c.name;
    EXPECT_EQ(system.channelCount(), 2u);
    // Channel ids count from 1 in order of declaration: ch is 1 and ub is 2.
    EXPECT_TRUE(system.channel(2).urgent);
    EXPECT_TRUE(system.channel(2).broadcast);
    EXPECT_EQ(system.findVariable("N"), nullptr) << "a constant is named by its value";
    // The fractional doubles above do not raise this flag; a fractional clock value does.
    EXPECT_FALSE(system.fractionalValues);
}

TEST(Declarations, FractionalClockValuesAreRecorded)
{
    EXPECT_TRUE(compileModel(withSystem("clock x = 1.5;")).system->fractionalValues);
    // The value decides, not its spelling: 2.0 is whole, so the flag stays false.
    EXPECT_FALSE(compileModel(withSystem("clock x = 2.0;")).system->fractionalValues);
}

TEST(Declarations, RecordsAndArraysAreLaidOutCellByCell)
{
    auto model = compileModel(withSystem("int m[3][5]; struct { int a; int b[2]; bool c; } r;"));
    const Symbol* root = model.compiler->getLayoutRoot().get();
    const Symbol* m = nullptr;
    const Symbol* r = nullptr;
    for (const Symbol* node = root->firstChild().get(); node != nullptr; node = node->nextSibling().get()) {
        if (node->name == "m")
            m = node;
        if (node->name == "r")
            r = node;
    }
    ASSERT_NE(m, nullptr);
    ASSERT_NE(r, nullptr);
    // Sizes count cells: m has 3 * 5 = 15, its first child is one row of 5, and r has 1 + 2 + 1 =
    // 4.
    EXPECT_EQ(m->size, 15);
    EXPECT_EQ(m->firstChild()->size, 5);
    EXPECT_EQ(r->size, 4);
    std::vector<int32_t> offsets;
    for (const Symbol* field = r->firstChild().get(); field != nullptr; field = field->nextSibling().get())
        offsets.push_back(field->offset);
    // A field's offset is the sum of the sizes before it: b starts at 1 and fills two cells, so c
    // is at 3.
    EXPECT_EQ(offsets, (std::vector<int32_t>{0, 1, 3}));
    // Rows lie one after the other, so m[2][4] is cell 2 * 5 + 4 = 14 of m, and its variable id is
    // the absolute offset of that cell.
    EXPECT_EQ(variableNamed(*model.system, "m[2][4]")->getId(), m->absoluteOffset() + 14);
}

TEST(Declarations, EveryCellTakesTheRangeAndDefaultOfItsOwnInstance)
{
    // Each instance evaluates its element type once for all its cells; the
    // range of one instance must not leak into the next, nor an inner
    // array's into its outer one.
    auto model = compileModel("const int[0,9] M = 7;\n"
                              "int[-5,M] g[2][3];\n"
                              "process P(const int[1,2] k) { int[k,4] a[3]; int[0,k] b[2][2]; state s; init s; }\n"
                              "system P;\n");
    struct Case
    {
        const char* name;
        int32_t min;
        int32_t max;
        int32_t initial;
    };
    // With k = 2 the range of a is [2,4]; 0 lies outside it, so the cells default to 2, while for
    // k = 1 they default to 1. The ranges of g and b contain 0 and default to it.
    const Case cases[] = {
        {"g[0][0]", -5, 7, 0}, {"g[1][2]", -5, 7, 0},
        {"P(1).a[0]", 1, 4, 1}, {"P(1).a[2]", 1, 4, 1}, {"P(2).a[0]", 2, 4, 2}, {"P(2).a[2]", 2, 4, 2},
        {"P(1).b[1][1]", 0, 1, 0}, {"P(2).b[0][1]", 0, 2, 0}, {"P(2).b[1][1]", 0, 2, 0},
    };
    for (const Case& c : cases) {
        const Variable* variable = variableNamed(*model.system, c.name);
        ASSERT_NE(variable, nullptr) << c.name;
        EXPECT_EQ(variable->getMin(), c.min) << c.name;
        EXPECT_EQ(variable->getMax(), c.max) << c.name;
        EXPECT_EQ(variable->getInitial(), c.initial) << c.name;
    }
}

TEST(Declarations, PositionedErrors)
{
    const struct
    {
        const char* declarations;
        // The message, then "@" and the source text at the error's position; empty if the model
        // compiles. In {1, 5} the position is that of the offending 5 alone. The shift case
        // compiles because 40 modulo 32 is 8 and 1 << 8 is 256, the one value that int[256,256]
        // accepts.
        const char* error;
    } cases[] = {
        {"int[0,3] a[2] = {1, 5};", "$Initial_value_out_of_range@5"},
        {"int[3,0] x;", "$Upper_bound_must_be_larger_than_lower_bound@int[3,0]"},
        {"int a[-5];", "$Upper_bound_must_be_larger_than_lower_bound@[-5]"},
        {"int[5,0] x;", "$Upper_bound_must_be_larger_than_lower_bound@int[5,0]"},
        {"int[0,10] v = 11;", "$Initial_value_out_of_range@11"},
        {"const int Q = 5/0;", "Division by zero@5/0"},
        // Shift counts are taken modulo 32 at run time, and so at compile time.
        {"const int S = 1<<40; int[256,256] t = S;", ""},
        {"int ok = 3;", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compileError(withSystem(c.declarations)), c.error) << c.declarations;
}

}  // namespace
}  // namespace compiler_test
