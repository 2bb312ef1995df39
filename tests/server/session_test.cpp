// The engine session without a compiled model: uploads that fail, the
// checked accessor, library paths, locating errors and the options record.
#include "server/engine_session.h"

#include "base/exceptions.h"
#include "compiler/bytecode/program.h"
#include "dbm/bound.h"
#include "dbm/fed.h"
#include "engine/checker/model_checker.h"
#include "engine/trace/path.h"
#include "server/checker_binding.h"
#include "model/document/document.h"
#include "server/protocol/protocol_errors.h"
#include "server/query_result.h"
#include "system/evaluation_errors.h"
#include "system/symbolic_state.h"

#include <gtest/gtest.h>

#include <boost/program_options/errors.hpp>

#include <stdexcept>
#include <string>

namespace {

// A model whose declaration does not parse.
const char* const brokenModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int x = ;</declaration>
  <template>
    <name>P</name>
    <location id="id0"><name>idle</name></location>
    <init ref="id0"/>
  </template>
  <system>system P;</system>
</nta>)";

// Runs the call and returns the text of the exception it throws, so a test can check type and
// message in one EXPECT_EQ. The caller names Exception while Call is deduced. An exception of an
// unrelated type is not caught here and fails the running test.
template <class Exception, class Call>
std::string messageOf(Call&& call)
{
    try {
        call();
    } catch (const Exception& e) {
        return e.what();
    }
    // Reached when the call returns normally. The text differs from the messages the tests expect,
    // so a missing exception shows up as a failed comparison that names its cause.
    return "(nothing thrown)";
}

}  // namespace

// Walks one session through no document, a document with errors, a replaced document, and finally
// the calls that drop the model. A document can be present without a checker, which is why the two
// are tested separately.
TEST(EngineSession, UploadWithErrorsLeavesNoModelChecker)
{
    engine_session session;
    EXPECT_FALSE(session.hasModelChecker());
    EXPECT_EQ(session.document(), nullptr);

    // A model that does not parse is reported through the errors of the returned document, not by
    // an exception. The reference is to the session's own document, which the address comparison
    // checks.
    QUILL::Document& document = session.loadModel(brokenModel);
    EXPECT_EQ(&document, session.document());
    ASSERT_FALSE(document.errors.empty());
    EXPECT_FALSE(session.hasModelChecker());
    EXPECT_FALSE(session.hasQueryParser());
    // Both accessors and modelCheck refuse with the same protocol_error text, so a query sent
    // after a failed upload is answered with that message.
    EXPECT_EQ(messageOf<protocol_error>([&] { session.modelChecker(); }),
              "Model Checker requested when not initialized");
    EXPECT_EQ(messageOf<protocol_error>([&] { session.queryParser(); }),
              "Model Checker requested when not initialized");
    EXPECT_EQ(messageOf<protocol_error>([&] { session.modelCheck("E<> true"); }),
              "Model Checker requested when not initialized");

    // A second upload replaces the document, also when it fails too.
    QUILL::Document& second = session.loadModel("<nta><unclosed>");
    // From here on the test reads second and no longer document, because the first reference named
    // a document that the session has since replaced.
    EXPECT_EQ(&second, session.document());
    EXPECT_FALSE(second.errors.empty());
    EXPECT_FALSE(session.hasModelChecker());

    // Nothing to drop: both may run, in either order.
    session.shutdown();
    session.clear();
    session.shutdown();
    // Neither shutdown() nor clear() takes the document away, so it can still be asked for after
    // the model is dropped.
    EXPECT_NE(session.document(), nullptr);
}

// Tells apart two reasons for not building a checker: without a document the call throws, while a
// document that holds errors makes it return quietly, still without a checker.
TEST(EngineSession, RebuildNeedsADocumentThatReadCleanly)
{
    engine_session session;
    EXPECT_EQ(messageOf<protocol_error>([&] { session.rebuildModelChecker(); }), "No document received");

    session.loadModel(brokenModel);
    // Taken before the rebuild, so that errors added a second time to the same list would show as
    // a larger count.
    const std::size_t errors = session.document()->errors.size();
    session.rebuildModelChecker();
    EXPECT_FALSE(session.hasModelChecker());
    EXPECT_EQ(session.document()->errors.size(), errors);
}

TEST(EngineSession, InvalidatingOptionChangeAfterAFailedUploadCompilesNothing)
{
    engine_session session;
    session.loadModel(brokenModel);
    const std::size_t errors = session.document()->errors.size();
    // The compact representation is the default: this change invalidates.
    ASSERT_NO_THROW(session.reset_options("--state-representation 0"));
    // The setting is stored although there is no checker to rebuild: taking over options does not
    // depend on a compiled model.
    EXPECT_EQ(session.options().stateRepresentation, 0);
    EXPECT_FALSE(session.hasModelChecker());
    EXPECT_EQ(session.document()->errors.size(), errors);
}

TEST(EngineSession, LibrarySearchListIsTheProgramsLibThenItself)
{
    engine_session session;
    EXPECT_TRUE(session.libraryPaths().empty());
    session.setLibraryPaths("/opt/zorvel/bin");
    // ASSERT rather than EXPECT, because the next lines index the list and would read past its end
    // if it were shorter.
    ASSERT_EQ(session.libraryPaths().size(), 2u);
    EXPECT_EQ(session.libraryPaths()[0], std::filesystem::path{"/opt/zorvel/bin/lib"});
    EXPECT_EQ(session.libraryPaths()[1], std::filesystem::path{"/opt/zorvel/bin"});
    // Earlier entries go.
    session.setLibraryPaths("here");
    ASSERT_EQ(session.libraryPaths().size(), 2u);
    // A relative directory is joined with lib as it stands and is not made absolute.
    EXPECT_EQ(session.libraryPaths()[0], std::filesystem::path{"here/lib"});
}

TEST(EngineSession, EvaluationErrorsAreLocatedInTheDocument)
{
    engine_session session;
    // Both exceptions carry the range from offset 3 to 7 and texts of their own. They are built by
    // hand, so no query has to run to reach the locating code.
    const CannotEvaluateExpression evaluation{"$Division_by_zero", QUILL::position_t{3, 7}, "x"};
    const InitialStateUndefinedException initial{"$Invariant_fails", QUILL::position_t{3, 7}, "x <= 2"};
    EXPECT_EQ(messageOf<protocol_error>([&] { session.locateEvaluationError(evaluation); }),
              "No document received");

    // A document with errors will do here: locating needs its position records, not a compiled
    // model.
    session.loadModel(brokenModel);
    QUILL::Document& document = *session.document();
    const QUILL::error_t located = session.locateEvaluationError(evaluation);
    EXPECT_EQ(located.position, (QUILL::position_t{3, 7}));
    EXPECT_EQ(located.message, "$Division_by_zero");
    EXPECT_EQ(located.context, "x");
    // The two ends of the range are looked up separately: offset 3 gives start and offset 7 gives
    // end.
    EXPECT_EQ(located.start.position, document.find_position(3).position);
    EXPECT_EQ(located.end.position, document.find_position(7).position);

    // Here a fixed message replaces the exception's own, which moves to the context, and the
    // expression x <= 2 appears in neither field. For the evaluation error above, message and
    // context pass through as they were.
    const QUILL::error_t undefined = session.locateInitialStateError(initial);
    EXPECT_EQ(undefined.message, "$The_initial_state_is_not_defined");
    EXPECT_EQ(undefined.context, "$Invariant_fails");
    EXPECT_EQ(undefined.position, (QUILL::position_t{3, 7}));
}

TEST(SessionOptions, OptionLinesStartFromTheBuiltInDefaults)
{
    engine_session session;
    const OptionSettings& defaults = session.builtInDefaults();
    // Both switches are on before the first option line. The checks below build on this, since a
    // line that omits them has to turn them off.
    EXPECT_TRUE(session.options().silenceProgress);
    EXPECT_TRUE(session.options().reuseStatespace);

    session.reset_options("-o 1 --alpha 0.1");
    EXPECT_EQ(session.options().searchOrder, 1);
    EXPECT_EQ(session.options().statistical.alpha, 0.1);
    // Switches the line does not name are off.
    EXPECT_FALSE(session.options().silenceProgress);
    EXPECT_FALSE(session.options().reuseStatespace);

    // The next line forgets what the last one set.
    session.reset_options("-s -T");
    // Neither -o nor --alpha is on this line, so the 1 and the 0.1 of the line before give way to
    // the defaults.
    EXPECT_EQ(session.options().searchOrder, defaults.searchOrder);
    EXPECT_EQ(session.options().statistical.alpha, defaults.statistical.alpha);
    EXPECT_TRUE(session.options().silenceProgress);
    EXPECT_TRUE(session.options().reuseStatespace);
    EXPECT_EQ(session.options().seed, defaults.seed);

    // An empty line is a line too: it names no switch, so both go off, unlike in a new session
    // that has not received one.
    session.reset_options("");
    EXPECT_FALSE(session.options().silenceProgress);
    EXPECT_FALSE(session.options().reuseStatespace);
}

TEST(SessionOptions, RejectedOptionLineLeavesThePreviousOptions)
{
    engine_session session;
    session.reset_options("-o 2 --alpha 0.2 -s");
    // A copy, not a reference: if a refused line did change the session's options, a reference
    // would follow the change and the comparisons below could not see it.
    const OptionSettings before = session.options();

    // Each line sets something before the part that is refused.
    const char* const rejected[] = {
        "-o 1 --no-such-option",
        "-o 1 --rand-heur 7",
        "-o 1 --alpha abc",
        "-o 1 --search-order",
        "-o 9",
    };
    for (const char* line : rejected) {
        // The kind of exception is left open, since the lines fail for different reasons, such as
        // an unknown name, a text that is no number or a missing value.
        EXPECT_ANY_THROW(session.reset_options(line)) << line;
        // The accepted line set order 2 and alpha 0.2, so a line taken over in part would show as
        // order 1. It also left silenceProgress on and reuseStatespace off, which reveals a fall
        // back to the defaults, where both are on.
        EXPECT_EQ(session.options().searchOrder, before.searchOrder) << line;
        EXPECT_EQ(session.options().statistical.alpha, before.statistical.alpha) << line;
        EXPECT_EQ(session.options().silenceProgress, before.silenceProgress) << line;
        EXPECT_EQ(session.options().reuseStatespace, before.reuseStatespace) << line;
    }
}

TEST(SessionOptions, InvalidatingSettings)
{
    struct Case
    {
        const char* before;
        const char* after;
        bool invalidates;
    };
    // Rows with -T on both sides keep the reuse switch equal, so the answer depends on the added
    // option alone. The rows with --exploration 1 omit -T on both sides, to the same effect.
    const Case cases[] = {
        {"-T", "-T", false},
        {"-T", "-T -o 1", false},                        // search order
        {"-T", "-T --alpha 0.2", false},                 // statistical
        {"-T", "", true},                                // reuse switch
        {"-T", "-T --state-representation 0", true},
        {"-T", "-T --statespace-consumption 2", true},
        {"-T", "-T --hashtable-size 25", true},
        {"-T", "-T --extrapolation 1", true},
        {"-T", "-T --modest", true},
        {"-T", "-T --strategy-store 1", true},
        {"-T", "-T --discrete-representation 1", true},
        {"-T", "-T --exploration 1", true},
        // Trace, time-out and walk count only under randomized exploration.
        {"-T", "-T -t 0", false},
        {"-T", "-T --rtimeout 10", false},
        {"-T", "-T --rand-heur 1", false},
        {"-T", "-T --rdepth 7", false},
        {"--exploration 1 -t 1", "--exploration 1 -t 2", false},  // both optimal
        {"--exploration 1 -t 0", "--exploration 1 -t 1", true},
        {"--exploration 1", "--exploration 1 -t 0", true},
        {"--exploration 1", "--exploration 1 --rtimeout 10", true},
        {"--exploration 1", "--exploration 1 --rand-heur 1", true},
        {"--exploration 1", "--exploration 1 --rdepth 7", true},
        {"--exploration 1", "--exploration 1 -o 1", false},
    };
    engine_session session;
    for (const Case& c : cases) {
        session.reset_options(c.before);
        // Copied before the next reset_options call replaces the session's options, because
        // invalidates compares the old and the new record side by side.
        const OptionSettings before = session.options();
        session.reset_options(c.after);
        EXPECT_EQ(engine_session::invalidates(before, session.options()), c.invalidates)
            << "'" << c.before << "' -> '" << c.after << "'";
    }
}

TEST(EngineSession, QueriesLeaveOnlyNamedStrategiesInTheParser)
{
    // Only a record a later query may name stays after its command; this
    // build's parser declares no strategies, so none stays.
    engine_session session;
    QUILL::Document& document = session.loadModel(
        "<nta><declaration>int z;</declaration><template><name>T</name><location id=\"a\"><name>a</name></location>"
        "<location id=\"b\"><name>b</name></location><init ref=\"a\"/><transition><source ref=\"a\"/>"
        "<target ref=\"b\"/></transition></template><system>P = T(); system P;</system></nta>");
    ASSERT_TRUE(document.errors.empty());
    // Known locations, an unknown name, a syntax error, a division by zero (z starts at 0) and an
    // empty text try the cleanup on several ways a query can end.
    const char* const queries[] = {"E<> P.b", "A[] z == 0", "E<> P.nowhere", "garbage (((", "E<> 1 / z > 0", ""};
    for (int round = 0; round < 50; ++round) {
        for (const char* query : queries) {
            // Failures the request loop would answer count too.
            try {
                session.modelCheck(query);
            } catch (const std::exception&) {
            }
            // Stands outside the try block, so the count is also checked after a query that threw.
            EXPECT_EQ(session.queryParser().properties().size(), 0u) << query;
        }
    }
}

TEST(EngineSession, RepeatedQueriesLeaveCodeStacksAndLineRecordsAsTheyWere)
{
    // The first round may add what stays for good; afterwards every query,
    // answered or refused, returns the program and the document to the same
    // sizes; one that leaves by an exception (its error is located after it
    // ends) does so at the next query.
    engine_session session;
    QUILL::Document& document = session.loadModel(
        "<nta><declaration>int z; clock x;</declaration><template><name>T</name><location id=\"a\"><name>a</name></location>"
        "<location id=\"b\"><name>b</name></location><init ref=\"a\"/><transition><source ref=\"a\"/>"
        "<target ref=\"b\"/></transition></template><system>P = T(); system P;</system></nta>");
    ASSERT_TRUE(document.errors.empty());
    const char* const queries[] = {"E<> P.b",
                                   "A[] z == 0 && x >= 0",
                                   "E<> P.nowhere",
                                   "garbage (((",
                                   "E<> 1 / z > 0",
                                   "sup: z + 2 * z",
                                   "E<> forall (i : int[0,3]) (z + i < 10 &&\n P.b)",
                                   "A[] (z + (z + (z + (z + 1)))) < 5\n\n\n",
                                   "E<> P.b\nE<> P.a",
                                   ""};
    struct Sizes
    {
        int32_t code;
        uint64_t intStackNeed;
        uint64_t doubleStackNeed;
        std::size_t positions;
        bool operator==(const Sizes&) const = default;
    };
    // Asks the session for the checker and its program at each call instead of keeping the
    // pointer, so the numbers come from the program in use at that moment.
    auto sizes = [&] {
        const std::shared_ptr<Program> program = session.modelChecker().checker().getProgram();
        return Sizes{program->codeSize(), program->getIntStackNeed(), program->getDoubleStackNeed(),
                     document.positions.size()};
    };
    // False means that modelCheck threw. A query refused through an ordinary result counts as
    // true, and its sizes are compared like those of an answered one.
    auto run = [&](const char* query) {
        try {
            session.modelCheck(query);
        } catch (const std::exception&) {
            return false;
        }
        return true;
    };
    for (const char* query : queries)
        run(query);
    // The empty query runs after the two-property text that throws, so what the exception left
    // behind is gone before this baseline is taken.
    const Sizes settled = sizes();
    int thrown = 0;
    for (int round = 0; round < 40; ++round) {
        for (const char* query : queries) {
            // Sizes are not compared right after an exception, because its cleanup waits for the
            // next query. What the two-property text leaves is therefore measured after the empty
            // query that follows it.
            if (!run(query)) {
                ++thrown;
                continue;
            }
            const Sizes now = sizes();
            EXPECT_EQ(now.code, settled.code) << query;
            EXPECT_EQ(now.intStackNeed, settled.intStackNeed) << query;
            EXPECT_EQ(now.doubleStackNeed, settled.doubleStackNeed) << query;
            EXPECT_EQ(now.positions, settled.positions) << query;
        }
    }
    EXPECT_EQ(thrown, 40);  // the two-property text
    // Answers stay what they were.
    EXPECT_EQ(std::get<symbolic_result>(session.modelCheck("E<> P.b")).status, 0);
    // P can take its edge to b, so A[] P.a does not hold and reports status 1, where the reachable
    // P.b above reports 0.
    EXPECT_EQ(std::get<symbolic_result>(session.modelCheck("A[] P.a")).status, 1);
}

TEST(EngineSession, SelectedStrategiesGoWithTheModelTheyWereMadeFor)
{
    // The strategies refer to the transitions of the checker's system: a
    // query that unloads it, and a new upload, leave none selected.
    const char* const window =
        "<nta><declaration>clock x, y;</declaration><template><name>T</name>"
        "<location id=\"a\"><name>start</name></location><location id=\"b\"><name>goal</name></location>"
        "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>"
        "<label kind=\"guard\">x &gt;= 2 &amp;&amp; x - y &lt;= 1</label></transition></template>"
        "<system>P = T(); system P;</system></nta>";
    engine_session session;
    // An ASSERT that fails inside the lambda leaves the lambda, not the test, so the lines after
    // select() would still run.
    auto select = [&] {
        // Puts the options back first, since the second select() comes after -t 2, which this
        // model does not accept.
        session.reset_options("");
        ASSERT_TRUE(session.loadModel(window).errors.empty());
        session.modelCheck("strategy S = control: A<> P.goal");
        // The two calls fill separate slots, strategy and zoneStrategy. The query that makes S has
        // to come before them.
        session.selectStrategy("S");
        session.selectZoneStrategy("S");
        ASSERT_TRUE(session.strategy);
        ASSERT_TRUE(session.zoneStrategy);
    };
    select();
    // The fastest trace is refused on a model with clock differences: the
    // preparation fails and unloads the system.
    session.reset_options("-t 2");
    // What counts is the state afterwards, so the test accepts an exception as well as a result
    // that reports the failure.
    try {
        session.modelCheck("E<> P.goal");
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(session.strategy);
    EXPECT_FALSE(session.zoneStrategy);
    // The stored strategy is gone too, not just its selection, so S can no longer be found by
    // name.
    EXPECT_FALSE(session.findStrategy("S"));

    select();
    // A query that keeps the model keeps the selection.
    session.modelCheck("E<> P.goal under S");
    EXPECT_TRUE(session.strategy);
    // The text is the same as before, yet both slots are emptied: an upload counts as a new model
    // even when its content is equal.
    ASSERT_TRUE(session.loadModel(window).errors.empty());
    EXPECT_FALSE(session.strategy);
    EXPECT_FALSE(session.zoneStrategy);
}

TEST(EngineSession, ATraceFoundUnderAStrategyKeepsToIt)
{
    // The gate must start to come down while t < 2; the trace the session
    // hands back for a query under that strategy starts lowering in time.
    const char* const gate =
        "<nta><declaration>clock t, g;</declaration>"
        "<template><name>TrainT</name><location id=\"f\"><name>far</name></location>"
        "<location id=\"c\"><name>cross</name></location><init ref=\"f\"/>"
        "<transition controllable=\"false\"><source ref=\"f\"/><target ref=\"c\"/>"
        "<label kind=\"guard\">t &gt;= 4</label></transition></template>"
        "<template><name>GateT</name><location id=\"u\"><name>up</name></location>"
        "<location id=\"l\"><name>lowering</name><label kind=\"invariant\">g &lt;= 2</label></location>"
        "<location id=\"d\"><name>down</name></location><init ref=\"u\"/>"
        "<transition><source ref=\"u\"/><target ref=\"l\"/><label kind=\"assignment\">g = 0</label></transition>"
        "<transition controllable=\"false\"><source ref=\"l\"/><target ref=\"d\"/>"
        "<label kind=\"guard\">g &gt;= 1</label></transition></template>"
        "<system>Train = TrainT(); Gate = GateT(); system Train, Gate;</system></nta>";
    engine_session session;
    session.reset_options("-t 0");
    ASSERT_TRUE(session.loadModel(gate).errors.empty());
    // The limit t < 2 follows from the model: lowering may take up to 2 time units (g <= 2) and
    // the train may cross from t = 4. If lowering began at t = 2, the gate might be down only at
    // 4, when the train can already be crossing.
    session.modelCheck("strategy Safe = control: A[] not (Train.cross && not Gate.down)");
    const symbolic_result found =
        std::get<symbolic_result>(session.modelCheck("E<> Train.cross && Gate.down under Safe"));
    EXPECT_EQ(found.status, 0);
    ASSERT_TRUE(found.trace);
    // Returns the first step of the trace, from which next leads to the step after it. The path is
    // held by found.trace, so found has to live until the last check.
    Path* first = Path::linkFromRoot(found.trace.get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    // Clocks 1 and 2 are t and g: no valuation with t >= 2 before lowering,
    // none with t - g >= 2 after it.
    dbm::fed_t late = first->state->zone;
    // The constraint (0, 1, <= -2) reads 0 - t <= -2, that is t >= 2. addConstraint answers false
    // when nothing is left of the zone. It narrows the zone it is called on, which is why the test
    // works on a copy.
    EXPECT_FALSE(late.addConstraint(0, 1, dbm::boundLessEq(-2)));
    dbm::fed_t behind = first->next->state->zone;
    // g is set to 0 on the edge to lowering, so t - g is the value t had at that moment, however
    // long the gate has been moving. The constraint g - t <= -2 therefore asks for a start at t >=
    // 2.
    EXPECT_FALSE(behind.addConstraint(2, 1, dbm::boundLessEq(-2)));
}
