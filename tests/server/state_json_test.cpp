// The JSON forms of concrete and symbolic states: the delay limit, the
// zone constraints, round trips, and the checks of what a client sends.
#include "server/protocol/state_json.h"

#include "base/exceptions.h"
#include "model_fixture.h"
#include "server/protocol/protocol_errors.h"
#include "system/evaluation_contexts.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

using namespace server_test;

namespace {

// Locations are numbered as declared: le 0, lt 1, both 2, free 3, lower 4, cm 5, ug 6. The tests
// below write such numbers out, with 7 as the first one out of range, so adding or moving a
// location changes what they must expect.
const char* const clocksModel =
    "clock x, y; int[0,9] n = 3; double w = 1.5;\n"
    "process P() {\n"
    "  state le { x <= 5 }, lt { x < 5 }, both { x <= 5 && y < 4 }, free, lower { x >= 2 }, cm { x <= 5 }, ug;\n"
    "  commit cm; urgent ug; init le;\n"
    "  trans le -> lt { assign n = 4; };\n"
    "}\n"
    "system P;\n";

std::string concreteText(const ConcreteState& state)
{
    return composed([&](json_writer& w) { writeConcreteStateJson(state, w); });
}

std::string symbolicText(const SymbolicState& state)
{
    return composed([&](json_writer& w) { writeSymbolicStateJson(state, w); });
}

// Returns everything from the "lim" key to the end, so the expected texts close with two braces,
// one for the limit and one for the state. If the key is missing, substr throws std::out_of_range.
std::string limitOf(const std::string& text)
{
    return text.substr(text.find("\"lim\""));
}

}  // namespace

TEST(ConcreteStateJson, DelayLimitFollowsTheCurrentInvariants)
{
    const CompiledModel model = compileModel(clocksModel);
    const uint32_t x = model.clockIndex("x");
    const uint32_t y = model.clockIndex("y");
    struct Case
    {
        const char* location;
        double x, y;
        const char* limit;
    };
    // The limit is the smallest time that the upper bounds leave. At x = 3 the bound x <= 5 leaves
    // 2. In "both" with x = 1 and y = 3.5 the bounds leave 4 and 0.5, so 0.5 wins, and it is
    // strict because y < 4 is. Without an upper bound the largest double is written.
    const Case cases[] = {
        {"le", 3, 0, R"("lim":{"max":2.000000000000000000e+00,"strict":false}})"},
        {"lt", 3, 0, R"("lim":{"max":2.000000000000000000e+00,"strict":true}})"},
        // Equal remaining delays join their strictness.
        {"both", 3, 2, R"("lim":{"max":2.000000000000000000e+00,"strict":true}})"},
        {"both", 1, 3.5, R"("lim":{"max":5.000000000000000000e-01,"strict":true}})"},
        {"free", 3, 0, R"("lim":{"max":1.797693134862315708e+308,"strict":true}})"},
        // A lower bound does not limit the delay.
        {"lower", 0, 0, R"("lim":{"max":1.797693134862315708e+308,"strict":true}})"},
        // Time cannot pass in committed and urgent locations.
        {"cm", 1, 0, R"("lim":{"max":0.000000000000000000e+00,"strict":false}})"},
        {"ug", 1, 0, R"("lim":{"max":0.000000000000000000e+00,"strict":false}})"},
    };
    for (const Case& c : cases) {
        // A new initial state for each row, so location and clocks of one case do not carry over
        // to the next.
        auto state = model.initialConcrete();
        state->setLocation(0, model.location(0, c.location));
        state->setClockDouble(x, c.x);
        state->setClockDouble(y, c.y);
        EXPECT_EQ(limitOf(concreteText(*state)), c.limit) << c.location << " x=" << c.x;
    }
}

TEST(ConcreteStateJson, FalseInvariantIsRefusedWithItsText)
{
    const CompiledModel model = compileModel(clocksModel);
    auto state = model.initialConcrete();
    // The initial location is le with x <= 5, so x = 7 breaks its invariant and there is no delay
    // limit to write.
    state->setClockDouble(model.clockIndex("x"), 7);
    try {
        concreteText(*state);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(),
                     "The invariant of the concrete state being serialized was not satisfied. Failed invariant: x <= 5");
    }
    // The state written is not changed by writing.
    EXPECT_EQ(state->clockValues()[model.clockIndex("x")], 7);
}

TEST(ConcreteStateJson, WholeFormAndRoundTrip)
{
    const CompiledModel model = compileModel(clocksModel);
    auto state = model.initialConcrete();
    state->setLocation(0, model.location(0, "free"));
    state->setClockDouble(model.clockIndex("x"), 0.25);
    // Writing accepts an infinite clock and prints the bare word Infinity, while reading the same
    // text back is refused below. The location free has no invariant that this value could break.
    state->setClockDouble(model.clockIndex("y"), std::numeric_limits<double>::infinity());
    const std::string text = concreteText(*state);
    // Clocks in clock order: #t(0), #time, x, y.
    EXPECT_EQ(text, R"({"locs":[3],"vars":[3],"fpvars":[1.500000000000000000e+00],)"
                    R"("clocks":[0.000000000000000000e+00,0.000000000000000000e+00,2.500000000000000000e-01,Infinity],)"
                    R"("lim":{"max":1.797693134862315708e+308,"strict":true}})");

    // No client may send such a value back.
    auto copy = model.initialConcrete();
    try {
        parsed(text, [&](json_reader& r) { readConcreteStateJson(*copy, r); });
        ADD_FAILURE() << "no exception";
    } catch (const LogicError& e) {
        EXPECT_STREQ(e.what(), "The value Infinity of y is not finite.");
    }

    state->setClockDouble(model.clockIndex("y"), 2);
    const std::string finite = concreteText(*state);
    // The copy has already been through a refused read. A complete read has to replace its
    // contents whatever that attempt left in it.
    parsed(finite, [&](json_reader& r) { readConcreteStateJson(*copy, r); });
    EXPECT_EQ(copy->getLocation(0), model.location(0, "free"));
    // Comparing the written texts covers locations, variables, clocks and the limit in one step.
    EXPECT_EQ(concreteText(*copy), finite);
}

TEST(ConcreteStateJson, ClientCountsAndIndicesAreChecked)
{
    const CompiledModel model = compileModel(clocksModel);
    // Appended to each row, so that a row is refused for its own fields and not for a missing
    // limit.
    const std::string lim = R"(,"lim":{"max":0,"strict":false})";
    struct Case
    {
        std::string fields;
        std::string refused;  ///< the LogicError text, or "" for the protocol error
    };
    // A state of this model has one location, one integer, one floating-point value and four
    // clocks: #t(0), #time, x and y. The location 4294967295 is the largest unsigned 32-bit value
    // and would turn into -1 as a signed index, so it tries the range check at its far end.
    const Case cases[] = {
        {R"("locs":[],"vars":[3],"fpvars":[1],"clocks":[0,0,0,0])", "Wrong number of process locations"},
        {R"("locs":[0,0],"vars":[3],"fpvars":[1],"clocks":[0,0,0,0])", "Wrong number of process locations"},
        {R"("locs":[0],"vars":[],"fpvars":[1],"clocks":[0,0,0,0])", "Wrong number of state variable values"},
        {R"("locs":[0],"vars":[3],"fpvars":[1,2],"clocks":[0,0,0,0])", "Wrong number of fp variable values"},
        {R"("locs":[0],"vars":[3],"fpvars":[1],"clocks":[0,0,0])", "Wrong number of clock values"},
        // Counts are tested in order, after all four arrays were read.
        {R"("locs":[],"vars":[],"fpvars":[],"clocks":[])", "Wrong number of process locations"},
        {R"("locs":[7],"vars":[3],"fpvars":[1],"clocks":[0,0,0,0])", ""},
        {R"("locs":[4294967295],"vars":[3],"fpvars":[1],"clocks":[0,0,0,0])", ""},
        // Values that no state of the model holds, named.
        {R"("locs":[0],"vars":[10],"fpvars":[1],"clocks":[0,0,0,0])",
         "The value 10 of n is out of range. Variable range = 0..9."},
        {R"("locs":[0],"vars":[-1],"fpvars":[1],"clocks":[0,0,0,0])",
         "The value -1 of n is out of range. Variable range = 0..9."},
        {R"("locs":[0],"vars":[3],"fpvars":[1],"clocks":[2.5,0,0,0])", "The reference clock must be 0, not 2.5."},
        {R"("locs":[0],"vars":[3],"fpvars":[1],"clocks":[0,0,-0.5,0])",
         "The clock x cannot have the negative value -0.5."},
        {R"("locs":[0],"vars":[3],"fpvars":[1],"clocks":[0,-1,0,0])",
         "The clock #time cannot have the negative value -1."},
        {R"("locs":[0],"vars":[3],"fpvars":[1],"clocks":[0,0,0,NaN])", "The value of y is not a number."},
        {R"("locs":[0],"vars":[3],"fpvars":[1],"clocks":[0,0,0,Infinity])", "The value Infinity of y is not finite."},
        {R"("locs":[0],"vars":[3],"fpvars":[1],"clocks":[0,0,-Infinity,0])", "The value -Infinity of x is not finite."},
        {R"("locs":[0],"vars":[3],"fpvars":[NaN],"clocks":[0,0,0,0])", "The value of w is not a number."},
        {R"("locs":[0],"vars":[3],"fpvars":[Infinity],"clocks":[0,0,0,0])", "The value Infinity of w is not finite."},
    };
    for (const Case& c : cases) {
        // Made anew for each row, because a refused read may already have changed part of the
        // state.
        auto state = model.initialConcrete();
        const std::string text = "{" + c.fields + lim + "}";
        try {
            parsed(text, [&](json_reader& r) { readConcreteStateJson(*state, r); });
            ADD_FAILURE() << "accepted " << text;
        } catch (const LogicError& e) {
            // For a row with an empty text this comparison fails, and the handler below fails for
            // a row with a text. So a row fixes the kind of exception as well as its words.
            EXPECT_EQ(e.what(), c.refused) << text;
        } catch (const protocol::ProtocolError& e) {
            EXPECT_EQ(c.refused, "") << text;
            EXPECT_STREQ(e.what(), "$State_inconsistent_with_current_system");
        }
    }
}

TEST(ConcreteStateJson, NegativeValuesOfClocksThatCanHoldThemReadBack)
{
    // A hybrid clock, and any clock of a model with clock rates, may run
    // below 0; the state the server writes reads back.
    const CompiledModel model = compileModel("clock x; hybrid clock h;\n"
                                             "process P() { state s { x' == -1 && h' == -1 }; init s; }\n"
                                             "system P;\n");
    auto state = model.initialConcrete();
    // x is an ordinary clock and may go below 0 here because the model gives it a rate. In
    // clocksModel, which sets no rates, a negative x is refused.
    state->setClockDouble(model.clockIndex("x"), -2);
    state->setClockDouble(model.clockIndex("h"), -3);
    const std::string text = concreteText(*state);
    auto copy = model.initialConcrete();
    parsed(text, [&](json_reader& r) { readConcreteStateJson(*copy, r); });
    EXPECT_EQ(concreteText(*copy), text);
    // Equal texts would also result if both sides had turned the value into 0, so the negative
    // number is looked for in the text itself.
    EXPECT_NE(text.find("-2.000000000000000000e+00"), std::string::npos) << text;
}

TEST(ConcreteStateJson, ReceivedLimitHasNoEffect)
{
    const CompiledModel model = compileModel(clocksModel);
    auto state = model.initialConcrete();
    parsed(R"({"locs":[0],"vars":[5],"fpvars":[2],"clocks":[0,0,1,1],"lim":{"max":Infinity,"strict":false}})",
           [&](json_reader& r) { readConcreteStateJson(*state, r); });
    // x was read as 1 and location 0 has x <= 5, so 4 time units remain. The limit is worked out
    // anew when writing, and the received Infinity does not appear.
    EXPECT_EQ(limitOf(concreteText(*state)), R"("lim":{"max":4.000000000000000000e+00,"strict":false}})");
}

TEST(SymbolicStateJson, MinimalConstraintsOfTheFirstZone)
{
    const CompiledModel model = compileModel("clock x;\nprocess P() { state s; init s; }\nsystem P;\n");
    ASSERT_EQ(model.system->zoneClocks.size(), 3u);  // #t(0), #time, x
    // The test has to give this state back with release(), as it does for each copy it makes
    // below.
    SymbolicState* state = model.system->initialSymbolicState();
    // 0 <= x <= 3, #time unconstrained.
    state->getZone().setUnconstrained();
    // The arguments (i, j, bound) limit clock i minus clock j, and index 0 is the reference clock.
    // So (x, 0, <= 3) means x <= 3, and (0, 2, <= -2) in the table below means x >= 2.
    state->getZone().addConstraint(model.clockIndex("x"), 0, dbm::boundLessEq(3));
    // Each b is twice the bound, plus 1 if it is strict: <= 3 gives 6, < 3 gives 7, <= -2 gives -4
    // and < -2 gives -3. The lower bounds 0 of #time and x are listed, but constraints that follow
    // from the others are left out.
    EXPECT_EQ(symbolicText(*state),
              R"({"locs":[0],"dbm":[{"i":0,"j":1,"b":0},{"i":0,"j":2,"b":0},{"i":2,"j":0,"b":6}],"vars":[]})");
    // x >= 2, x > 2 and x < 3.
    struct Case
    {
        uint32_t i, j;
        dbm::raw_bound_t bound;
        const char* dbm;
    };
    // The closing bracket is part of the text searched for, so an extra constraint at the end
    // would fail the row. A higher lower bound of x takes the place of x >= 0 and does not appear
    // beside it.
    const Case cases[] = {
        {0, 2, dbm::boundLessEq(-2), R"("dbm":[{"i":0,"j":1,"b":0},{"i":0,"j":2,"b":-4}])"},
        {0, 2, dbm::boundLess(-2), R"("dbm":[{"i":0,"j":1,"b":0},{"i":0,"j":2,"b":-3}])"},
        {2, 0, dbm::boundLess(3), R"("dbm":[{"i":0,"j":1,"b":0},{"i":0,"j":2,"b":0},{"i":2,"j":0,"b":7}])"},
    };
    for (const Case& c : cases) {
        // The rows share one state, so its zone is widened first. Otherwise x < 3 would be cut
        // with the x > 2 of the row before.
        state->getZone().setUnconstrained();
        state->getZone().addConstraint(c.i, c.j, c.bound);
        const std::string text = symbolicText(*state);
        EXPECT_NE(text.find(c.dbm), std::string::npos) << text;

        SymbolicState* copy = model.system->initialSymbolicState();
        parsed(text, [&](json_reader& r) { readSymbolicStateJson(*copy, r); });
        // Compares the zones themselves, so a constraint lost in reading is noticed without
        // writing the copy out again.
        EXPECT_EQ(copy->getZone().front(), state->getZone().front()) << text;
        copy->release();
    }
    state->release();
}

TEST(SymbolicStateJson, EmptyFederationReadsBackEmpty)
{
    const CompiledModel model = compileModel("clock x;\nprocess P() { state s; init s; }\nsystem P;\n");
    SymbolicState* state = model.system->initialSymbolicState();
    // A federation made from a dimension alone contains no zone, so there is no first zone whose
    // constraints could be written.
    state->getZone() = dbm::fed_t{state->getZone().getDimension()};
    const std::string text = symbolicText(*state);
    // In the encoding of the test above, i = j = 0 with b = 1 says 0 - 0 < 0, which no valuation
    // satisfies. The empty federation needs this mark because an empty array stands for the
    // opposite.
    EXPECT_EQ(text, R"({"locs":[0],"dbm":[{"i":0,"j":0,"b":1}],"vars":[]})");
    SymbolicState* copy = model.system->initialSymbolicState();
    parsed(text, [&](json_reader& r) { readSymbolicStateJson(*copy, r); });
    EXPECT_TRUE(copy->getZone().isEmpty());
    // An empty "dbm" array is every non-negative valuation.
    parsed(R"({"locs":[0],"dbm":[],"vars":[]})", [&](json_reader& r) { readSymbolicStateJson(*copy, r); });
    dbm::fed_t all{copy->getZone().getDimension()};
    all.setUnconstrained();
    // The copy was empty before this read, so the reader has to start from the unconstrained zone.
    // Adding constraints to the zone it found would have left it empty.
    EXPECT_EQ(copy->getZone().front(), all.front());
    copy->release();
    state->release();
}

TEST(SymbolicStateJson, VariablesAndLocationsRoundTrip)
{
    const CompiledModel model = compileModel(clocksModel);
    SymbolicState* state = model.system->initialSymbolicState();
    state->setLocation(0, model.location(0, "both"));
    // The context ties setValue to this state. The value 7 lies within the declared range 0..9 of
    // n.
    SymbolicEvalContext context{state};
    model.system->intVariables.front()->setValue(context, 7);
    const std::string text = symbolicText(*state);
    // Looks at the parts before and after the zone, so the expected texts do not depend on how the
    // zone of the initial state is written.
    EXPECT_EQ(text.substr(0, text.find(",\"dbm\"")), R"({"locs":[2])");
    EXPECT_EQ(text.substr(text.find("\"vars\"")), R"("vars":[7]})");

    SymbolicState* copy = model.system->initialSymbolicState();
    parsed(text, [&](json_reader& r) { readSymbolicStateJson(*copy, r); });
    EXPECT_EQ(symbolicText(*copy), text);
    copy->release();
    state->release();
}

TEST(SymbolicStateJson, InconsistentStatesAreRefused)
{
    const CompiledModel model = compileModel(clocksModel);
    // 7 locations, dimension 4, one integer variable.
    const char* const refused[] = {
        R"({"locs":[7],"dbm":[],"vars":[0]})",
        R"({"locs":[-1],"dbm":[],"vars":[0]})",
        R"({"locs":[0,0],"dbm":[],"vars":[0]})",
        R"({"locs":[0],"dbm":[{"i":4,"j":0,"b":1}],"vars":[0]})",
        R"({"locs":[0],"dbm":[{"i":0,"j":4,"b":1}],"vars":[0]})",
        R"({"locs":[0],"dbm":[],"vars":[]})",
        R"({"locs":[0],"dbm":[],"vars":[0,1]})",
    };
    // Each row has a single fault: location 7 and zone index 4 are the first values past 0..6 and
    // 0..3, and the other fields fit the model.
    for (const char* text : refused) {
        SymbolicState* state = model.system->initialSymbolicState();
        try {
            parsed(text, [&](json_reader& r) { readSymbolicStateJson(*state, r); });
            ADD_FAILURE() << "accepted " << text;
        } catch (const protocol::ProtocolError& e) {
            // Wrong counts get the same protocol error as wrong indices, whereas the concrete form
            // names the count in a LogicError.
            EXPECT_STREQ(e.what(), "$State_inconsistent_with_current_system") << text;
        }
        // Stands after the handler, so the state is released whether the text was refused or
        // accepted.
        state->release();
    }
}

TEST(InvCollectorCtx, WindowOfTheConstraintsSeen)
{
    const CompiledModel model = compileModel(clocksModel);
    auto state = model.initialConcrete();
    const uint32_t x = model.clockIndex("x");
    const uint32_t y = model.clockIndex("y");
    state->setClockDouble(x, 1);
    state->setClockDouble(y, 2);
    protocol::InvCollectorCtx ctx{state.get()};
    // x >= 3 (in two time units) and y <= 4 (in two): closed window [2,2].
    const dbm::diff_constraint_t closed[] = {{0, x, dbm::boundLessEq(-3)}, {y, 0, dbm::boundLessEq(4)}};
    // The second argument is the number of constraints in the array. From x = 1, x >= 3 needs a
    // delay of at least 3 - 1 = 2, and from y = 2, y <= 4 allows at most 4 - 2 = 2, so lower and
    // upper meet.
    EXPECT_TRUE(ctx.tighten(closed, 2));
    EXPECT_EQ(ctx.lower, 2);
    EXPECT_EQ(ctx.upper, 2);
    // x > 3 makes the single point empty.
    EXPECT_FALSE(ctx.tightenDouble(0, x, -3, true, {}));
    // A violated upper bound answers false without moving the window.
    protocol::InvCollectorCtx other{state.get()};
    const dbm::diff_constraint_t violated[] = {{x, 0, dbm::boundLess(1)}};
    // x is 1, so x < 1 fails before any delay. The caller learns this from the answer alone, since
    // upper still holds the largest double.
    EXPECT_FALSE(other.tighten(violated, 1));
    EXPECT_EQ(other.upper, std::numeric_limits<double>::max());
    // A difference constraint only takes part in the violation test.
    EXPECT_TRUE(other.tightenDouble(y, x, 1, false, {}));
    // y - x is 2 - 1 = 1 and stays 1 while both clocks advance at the same rate, so the constraint
    // says nothing about how long a delay may be.
    EXPECT_EQ(other.upper, std::numeric_limits<double>::max());
    // The same bound taken strictly asks for 1 < 1 and fails.
    EXPECT_FALSE(other.tightenDouble(y, x, 1, true, {}));
}
