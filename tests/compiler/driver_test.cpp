// The compiler driver: built-in clocks, global declarations, the location
// reservation, action ids, compiling twice and channel priorities.

#include "compiler_fixture.h"

namespace compiler_test {
namespace {

// The two clocks take ids 0 and 1 ahead of whatever the model declares, so the second half repeats
// the check with declarations present.
TEST(CompilerDriver, AModelWithoutDeclarationsGetsTheTwoClocks)
{
    QUILL::Document empty;
    SystemCompiler compiler{empty};
    auto system = compiler.compile(0);
    ASSERT_EQ(system->variables.size(), 2u);
    EXPECT_EQ(dumpLine(*system->variables[0]), "0:clock:0:#t(0)");
    EXPECT_EQ(dumpLine(*system->variables[1]), "1:clock:1:#time");
    EXPECT_EQ(system->locations.size(), 0u);
    EXPECT_TRUE(system->processes.empty());

    auto model = compileModel(withSystem("int x = 3; const int N = 2;"));
    EXPECT_EQ(dumpLine(*model.system->variables[0]), "0:clock:0:#t(0)");
    EXPECT_EQ(dumpLine(*model.system->variables[1]), "1:clock:1:#time");
    // After a compilation the scope is back at the root of the layout.
    EXPECT_EQ(model.compiler->getCurrentScope(), model.compiler->getLayoutRoot().get());
    EXPECT_FALSE(model.compiler->isCompilingDynamic());
}

TEST(CompilerDriver, LargeModelsCompileWhateverTheirStackNeed)
{
    // The Program's stack need grows with every initialiser; at some count it
    // meets the stack capacity, and compile-time runs must still fit.
    for (const int count : {500, 1000, 1023, 2100}) {
        std::string declarations;
        // The value k % 7 differs between neighbours, so a value written to the wrong neighbour
        // would show.
        for (int k = 0; k < count; ++k)
            declarations += "int v" + std::to_string(k) + " = " + std::to_string(k % 7) + " * 1;\n";
        auto model = compileModel(withSystem(declarations));
        // The last variable is the one initialised when the most initialisers have been added; for
        // 2100 it is v2099 with 2099 % 7 = 6.
        const std::string last = dumpLine(*variableNamed(*model.system, "v" + std::to_string(count - 1)));
        EXPECT_NE(last.find(":var:-32768:32767:" + std::to_string((count - 1) % 7) + ":"), std::string::npos)
            << count << ": " << last;
    }
}

TEST(CompilerDriver, LocationsAreReservedForEveryInstanceOfAProcessSet)
{
    // Two unbound parameters of ranges [0,2] and [1,2], four locations: 3 x 2 x 4.
    auto model = compileModel("process P(const int[0,2] i, const int[1,2] j) { state a, b, c, d; init a; }\n"
                              "system P;\n");
    EXPECT_EQ(model.system->processes.size(), 6u);
    // Locations are counted for the instances and not for the template: six processes with four
    // locations each.
    EXPECT_EQ(model.system->locations.size(), 24u);
}

TEST(CompilerDriver, AReservationBeyondTheLimitIsRefusedBeforeAnythingIsAllocated)
{
    // 10000 * 10000 instances of one location make 100000000, about six times the limit.
    auto document = load("process P(const int[0,9999] i, const int[0,9999] j) { state a; init a; }\n"
                         "system P;\n");
    SystemCompiler compiler{*document};
    EXPECT_THROW(
        {
            try {
                compiler.compile(0);
            } catch (const LogicError& failure) {
                EXPECT_STREQ(failure.what(), "Cannot handle systems with more than 16777216 locations");
                // EXPECT_THROW sees the exception only if it leaves the block, so it is passed on
                // once its text is checked.
                throw;
            }
        },
        LogicError);
}

TEST(CompilerDriver, SizesBeyondTheLimitsAreErrorsAtTheirDeclaration)
{
    // Each would take gigabytes or billions of copies before anything ran.
    const struct
    {
        const char* declarations;
        // Which limit answers depends on the totals. 65536 * 65536 is 2^32, which would wrap to 0
        // in 32 bits, so the product needs a wider type. An array of 10000000 clocks is within the
        // cell limit and fails on the clock limit instead. The clocks of separate declarations are
        // added up, 20000 + 2 * 8000 = 36000, as are the fields of a record, where either array
        // alone would pass. The quantifier ranges hold 2^31 and 2^32 values, more than an int can
        // count.
        const char* message;
    } cases[] = {
        {"int a[2147483647];", "Cannot handle arrays with more than 16777216 cells"},
        {"int a[65536][65536];", "Cannot handle arrays with more than 16777216 cells"},
        {"chan ch[2147483647];", "Cannot handle arrays with more than 16777216 cells"},
        {"clock c[100000000];", "Cannot handle arrays with more than 16777216 cells"},
        // A zone of so many clocks could not be allocated.
        {"clock c[10000000];", "Cannot handle systems with more than 32765 clocks"},
        {"clock c[20000]; clock d[2][8000];", "Cannot handle systems with more than 32765 clocks"},
        {"struct { int a[10000000]; int b[10000000]; } r;", "Cannot handle records with more than 16777216 cells"},
        {"const int N = sum (i : int[0, 2147483647]) i;", "Cannot handle quantifiers over more than 1048576 values"},
        {"const bool B = forall (i : int[-2147483647 - 1, 2147483647]) i >= 0;",
         "Cannot handle quantifiers over more than 1048576 values"},
    };
    for (const auto& c : cases) {
        auto document = load(std::string{"\n"} + c.declarations + "\nprocess P() { state a; init a; }\nsystem P;\n");
        SystemCompiler compiler{*document};
        try {
            compiler.compile(0);
            ADD_FAILURE() << c.declarations << " compiled";
        } catch (const CompileError& failure) {
            EXPECT_STREQ(failure.what(), c.message) << c.declarations;
            EXPECT_EQ(document->find_position(failure.position().start).line, 2) << c.declarations;
        }
    }

    // Each select has 2001 values, but together they make 2001 * 2001 = 4004001 combinations for
    // one edge; it is the combination that is refused.
    auto selects = load("process P() { state a; init a; trans a -> a { select i : int[0, 2000], j : int[0, 2000]; }; }\n"
                        "system P;\n");
    SystemCompiler compiler{*selects};
    EXPECT_THROW(compiler.compile(0), CompileError);
}

TEST(CompilerDriver, ClockConstantsBeyondWhatTheZonesHoldAreRefusedAtTheirPlace)
{
    // Two clocks make four zone clocks with the reference and the time clock:
    // paths of three bounds stay in range with constants up to 89478485. A
    // clock declared after the constant still lowers the limit.
    const std::string refusal = "$Out_of_range_clock_constraint: the largest constant the zones can hold is ";
    const struct
    {
        std::string declarations;
        std::string body;
        // Empty if the model compiles, else the message, "@" and the text of the whole constraint,
        // even where the constant is named, as in x == C. Bounds count by magnitude, so -89478486
        // is refused like 89478486. The local clock z is a fifth zone clock and lowers the limit
        // to 67108863, which makes the otherwise accepted 89478485 too large. An initial clock
        // value obeys the same limit, while a negative one is refused without naming it.
        std::string error;
    } cases[] = {
        {"clock x, y;", "state s { x <= 89478485 }; init s; trans s -> s { guard x - y > -89478485; };", ""},
        {"clock x, y;", "state s { x <= 89478486 }; init s;", refusal + "89478485@x <= 89478486"},
        {"clock x, y;", "state s; init s; trans s -> s { guard y - x > -89478486; };",
         refusal + "89478485@y - x > -89478486"},
        {"clock x, y; const int C = 536870912;", "state s; init s; trans s -> s { guard x == C; };",
         refusal + "89478485@x == C"},
        {"clock x, y;", "clock z; state s { x <= 89478485 }; init s;", refusal + "67108863@x <= 89478485"},
        {"clock x = 89478486, y;", "state s; init s;",
         "$Initial_value_out_of_range: the largest constant the zones can hold is 89478485@89478486"},
        {"clock x = 89478485, y;", "state s; init s;", ""},
        {"clock x = -1;", "state s; init s;", "$Initial_value_out_of_range@-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compileError(withSystem(c.declarations, c.body)), c.error) << c.declarations << " " << c.body;
}

TEST(CompilerDriver, ActionIdsAreKeptAcrossTheTwoCompilations)
{
    auto document = load("process P() { state a; init a; trans a -> a { }, a -> a { }, a -> a { }; }\n"
                         "system P;\n");
    // The textual language names no actions; the edges are given names here.
    auto& edges = document->templates.front().edges;
    ASSERT_EQ(edges.size(), 3u);
    // The names must be set before compiling. "go" appears twice so that the test can tell one id
    // per name from one id per edge.
    edges[0].action = "go";
    edges[1].action = "stop";
    edges[2].action = "go";
    SystemCompiler compiler{*document};
    auto first = compiler.compile(0);
    auto second = compiler.compile(0);
    EXPECT_EQ(first->actionCount, 3);
    // The count is not the number of names: it is 3 after the first pass and 4 after the second,
    // while the names are still the two below.
    EXPECT_EQ(second->actionCount, 4);
    EXPECT_EQ(second->actionNames, (std::vector<std::string>{"go", "stop"}));
    const auto& compiled = second->processes[0]->pendingEdges;
    ASSERT_EQ(compiled.size(), 3u);
    // An id is the index of the name in actionNames, so both "go" edges have 0.
    EXPECT_EQ(compiled[0]->action, 0);
    EXPECT_EQ(compiled[1]->action, 1);
    EXPECT_EQ(compiled[2]->action, 0);
}

TEST(CompilerDriver, CompilingTwiceNumbersHybridClocksAfterTheZoneClocks)
{
    const std::string text = withSystem("clock x; hybrid clock h1, h2; int i = 2;");
    auto document = load(text);
    SystemCompiler compiler{*document};
    auto first = compiler.compile(0);
    // Three zone clocks (the two built-in ones and x) and two hybrid clocks. The sum is known only
    // after a first pass, which is why the model is compiled twice.
    const uint64_t limit = first->zoneClocks.size() + first->hybridClocks.size();
    EXPECT_EQ(limit, 5u);
    auto second = compiler.compile(limit);
    EXPECT_NE(first, second);
    ASSERT_EQ(first->variables.size(), second->variables.size());
    auto clockPart = [](const Variable* v) {
        const std::string line = dumpLine(*v);
        // Drops the variable id before the first colon, leaving the kind, the clock number and the
        // name.
        return line.substr(line.find(':'));
    };
    EXPECT_EQ(clockPart(variableNamed(*first, "h1")), ":clock:4294967295:h1") << "below 0 in the first pass";
    // Hybrid clocks count down from the argument of compile: 5 - 1 = 4 for h1 and 5 - 2 = 3 for
    // h2, just above the zone clocks 0 to 2. In the first pass the argument is 0, and 0 - 1 shows
    // as 4294967295 in 32 unsigned bits.
    EXPECT_EQ(clockPart(variableNamed(*second, "h1")), ":clock:4:h1");
    EXPECT_EQ(clockPart(variableNamed(*second, "h2")), ":clock:3:h2");
    // The program follows the latest compilation; the first system stays usable through its own
    // pointer.
    EXPECT_EQ(compiler.getProgram()->getSystem(), second);
    // The whole line is compared here, id included: the second pass changes nothing for an
    // ordinary variable.
    EXPECT_EQ(dumpLine(*variableNamed(*first, "i")), dumpLine(*variableNamed(*second, "i")));
}

TEST(CompilerDriver, TooManyInitialValuesAreAnIncompleteInitialiser)
{
    // Initialisers that fit their variables compile; this is the contrast to the mismatch below.
    EXPECT_EQ(compileError(withSystem("int i = 1; int a[2] = {1, 2};")), "");
    // A hand-made mismatch the type checker never sees: two values for one cell.
    auto document = load(withSystem("int y = 1;"));
    // The new list takes the position of the initialiser it replaces, which gives the error a
    // known place to report.
    for (QUILL::variable_t& variable : document->globals.variables)
        if (variable.symbol.get_name() == "y")
            variable.initialiser = QUILL::expression_t::create_nary(
                QUILL::LIST, {QUILL::expression_t::create_constant(1), QUILL::expression_t::create_constant(2)},
                variable.initialiser.get_position());
    SystemCompiler compiler{*document};
    try {
        compiler.compile(0);
        ADD_FAILURE() << "compiled";
    } catch (const CompileError& failure) {
        EXPECT_STREQ(failure.what(), "$Incomplete_initialiser");
        EXPECT_FALSE(failure.position().isUnknown());
    }
}

TEST(CompilerDriver, ChannelPrioritiesRegisterConsecutiveGroups)
{
    auto model = compileModel(withSystem("chan a, b, c, d; chan priority a, b < c < d;"));
    const System& system = *model.system;
    // The sign "<" separates groups, from lowest to highest; the comma joins channels into one
    // group. hasPriority takes the higher channel first.
    EXPECT_TRUE(system.hasPriorities);
    // Ids a=1, b=2, c=3, d=4; c above a and b, d above c and (by closure) above a and b.
    EXPECT_TRUE(system.hasPriority(3, 1));
    EXPECT_TRUE(system.hasPriority(3, 2));
    EXPECT_TRUE(system.hasPriority(4, 3));
    EXPECT_TRUE(system.hasPriority(4, 1));
    // Members of one group have no order between them, in either direction.
    EXPECT_FALSE(system.hasPriority(1, 2));
    EXPECT_FALSE(system.hasPriority(2, 1));
    // The relation is one-way: c is above a, so a is not above c.
    EXPECT_FALSE(system.hasPriority(1, 3));
}

TEST(CompilerDriver, DefaultInAPriorityDeclarationIsChannelZero)
{
    auto model = compileModel(withSystem("chan a, b, e; chan priority a < default < b;"));
    const System& system = *model.system;
    // Ids follow the declaration, a=1, b=2, e=3, and 0 stands for default.
    EXPECT_TRUE(system.hasPriority(0, 1));
    EXPECT_TRUE(system.hasPriority(2, 0));
    // e was not mentioned: it is placed with default.
    EXPECT_TRUE(system.hasPriority(3, 1));
    EXPECT_TRUE(system.hasPriority(2, 3));
}

TEST(CompilerDriver, AModelWithoutPrioritiesLeavesTheMatrixAlone)
{
    auto model = compileModel(withSystem("chan a;"));
    EXPECT_FALSE(model.system->hasPriorities);
    // The matrix is not even allocated, so hasPriorities has to be consulted before it is read.
    EXPECT_TRUE(model.system->priorityMatrix.empty());
}

TEST(CompilerDriver, ContradictingPrioritiesAreACompileError)
{
    // a < b and b < a together place channel 1 above itself, hence the same id twice in the
    // message. The "?" stands where other errors quote source text.
    EXPECT_EQ(compileError(withSystem("chan a, b; chan priority a < b; chan priority b < a;")),
              "$Inconsistent_priorities_for_channels 1 $and 1@?");
}

TEST(CompilerDriver, DocumentFlagsAreCopied)
{
    auto model = compileModel(withSystem("clock x;", "state s { x' == 0 }; init s;"));
    // The rate x' == 0 in the invariant is what sets this flag.
    EXPECT_TRUE(model.system->hasClockRates);
    EXPECT_FALSE(model.system->urgentClockGuard);
}

}  // namespace
}  // namespace compiler_test
