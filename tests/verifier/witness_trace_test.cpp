// Witness traces after a verdict: small models checked through the model
// checker, their traces written to the console in both forms, to plain files
// named by the prefix and to numbered XML files; the concrete state's text;
// a concrete run as a JSON file and on the console.

#include "verifier/witness_trace.h"

#include "engine/checker/model_checker.h"
#include "engine/job.h"
#include "engine/options/option_parsing.h"
#include "engine/options/option_settings.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "model/parser/property_builder.h"
#include "system/concrete_state.h"
#include "system/edge_vector.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"
#include "file_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

using verifier_test::fileText;

// Reports an engine failure as a non-fatal test failure, so the remaining queries are still
// checked and the test goes red at its end. Resets and progress have no effect here.
class QuietJob : public AbstractJob
{
public:
    using AbstractJob::AbstractJob;
    void reset() override {}
    void progress() override {}
    void fail(const std::string& message) override { ADD_FAILURE() << message; }
};

/// A model checked with the options of a command line.
struct Checked
{
    // Declared before checker and builder, so it is destroyed after them; the checker is given a
    // bare pointer to this document.
    std::unique_ptr<QUILL::Document> document = std::make_unique<QUILL::Document>();
    OptionSettings options;
    std::shared_ptr<ModelChecker> checker;
    std::shared_ptr<QUILL::PropertyBuilder> builder;

    // The order matters: the model text is loaded first, the options are parsed before the checker
    // that receives them is built, and the system is compiled before the property builder is asked
    // for. An empty line leaves the options at their defaults.
    Checked(const std::string& model, const std::string& line)
    {
        EXPECT_TRUE(loadModelFromText(model.c_str(), document.get(), true));
        if (!line.empty())
            parseOptionString(options, line);
        checker = std::make_shared<ModelChecker>(document.get(), options);
        checker->compileSystem();
        // The message is evaluated only when the expectation fails, so front() is not called on an
        // empty error list.
        EXPECT_TRUE(document->errors.empty()) << document->errors.front().message;
        builder = checker->makePropertyBuilder();
    }

    /// The jobs of the query text, checked in order.
    std::vector<std::shared_ptr<QuietJob>> check(const std::string& queries)
    {
        // The builder keeps the properties of earlier calls, so the loop starts at the old count.
        // After one query has been parsed, a second call with two more runs the properties at 1
        // and 2 and leaves the one at 0 alone.
        const size_t before = builder->properties().size();
        builder->parse(queries.c_str());
        std::vector<std::shared_ptr<QuietJob>> jobs;
        for (size_t i = before; i < builder->properties().size(); ++i) {
            // A copy is moved into the job, which leaves the builder's own record intact.
            QUILL::PropertyRecord record = builder->properties()[i];
            jobs.push_back(std::make_shared<QuietJob>(std::move(record)));
            checker->checkJob(jobs.back());
        }
        return jobs;
    }

    /// What the witness output writes for each job of the queries.
    std::pair<std::string, std::string> traces(const std::string& queries)
    {
        std::ostringstream out, err;
        // One output object serves the whole query text. The numbering of XML files runs on from
        // one saved trace to the next, which a fresh object per job would lose.
        WitnessTraceOutput output{WitnessSettings::from(options), out, err};
        for (const auto& job : check(queries))
            output.printJobTrace(*checker, *job);
        return {out.str(), err.str()};
    }
};

// The clock x is never reset, so the shortest run to c waits 2 in a for the guard x >= 2, then 1
// more in b to get from x=2 to x=3. State b has no invariant, so a run may also stay there for
// ever; that is what refutes A<> P.c and witnesses E[] !P.c.
const char* const delayModel =
    "clock x; int v;\n"
    "process P() { state a { x <= 5 }, b, c; init a;\n"
    "  trans a -> b { guard x >= 2; assign v = 1; }, b -> c { guard x >= 3; }; }\n"
    "system P;\n";

TEST(WitnessTrace, ConsoleForms)
{
    struct Case
    {
        const char* options;
        const char* queries;
        const char* out;
    };
    const Case cases[] = {
        // Reachability: a concrete run from the valuation found for its start,
        // with the time that passes in each state.
        {"-t0", "E<> P.c",
         " -- Showing witness trace:\n"
         "\nState:\n( P.a )\nv=0 x=0\n"
         "\nDelay: 2\n\nState:\n( P.a )\nv=0 x=2\n"
         "\nTransition:\n  P.a->P.b { x >= 2, tau, v := 1 }\n"
         "\nState:\n( P.b )\nv=1 x=2\n"
         "\nDelay: 1\n\nState:\n( P.b )\nv=1 x=3\n"
         "\nTransition:\n  P.b->P.c { x >= 3, tau, 1 }\n"
         "\nState:\n( P.c )\nv=1 x=3\n"},
        // Symbolically when asked.
        {"-t0 -y", "E<> P.c",
         " -- Showing witness trace:\n"
         "\nState:\n( P.a )\nv=0\nx<=5\n"
         "\nTransition:\n  P.a->P.b { x >= 2, tau, v := 1 }\n"
         "\nState:\n( P.b )\nv=1\nx>=2\n"
         "\nTransition:\n  P.b->P.c { x >= 3, tau, 1 }\n"
         "\nState:\n( P.c )\nv=1\nx>=3\n"},
        // A liveness counterexample is shown symbolically, without -y, and
        // headed as one; its loop is staying in b for ever.
        {"-t0", "A<> P.c",
         " -- Showing counterexample trace:\n"
         "\nState:\n( P.a )\nv=0\nx<=5\n"
         "\nTransition:\n  P.a->P.b { x >= 2, tau, v := 1 }\n"
         "\nLoop start (the run stays in this last state for ever):"
         "\nState:\n( P.b )\nv=1\nx>=2\n"},
        // The same run witnesses E[] (its loop too), and refutes the safety
        // property A[] !P.b, whose trace has no loop.
        {"-t0 -y", "E[] !P.c\nA[] !P.b",
         " -- Showing witness trace:\n"
         "\nState:\n( P.a )\nv=0\nx<=5\n"
         "\nTransition:\n  P.a->P.b { x >= 2, tau, v := 1 }\n"
         "\nLoop start (the run stays in this last state for ever):"
         "\nState:\n( P.b )\nv=1\nx>=2\n"
         " -- Showing counterexample trace:\n"
         "\nState:\n( P.a )\nv=0\nx<=5\n"
         "\nTransition:\n  P.a->P.b { x >= 2, tau, v := 1 }\n"
         "\nState:\n( P.b )\nv=1\nx>=2\n"},
        // A query without a trace writes nothing.
        {"-t0", "A[] v >= 0", ""},
    };
    for (const Case& c : cases) {
        // The options are read when the model is built, so each case needs a model of its own.
        Checked model{delayModel, c.options};
        const auto [out, err] = model.traces(c.queries);
        EXPECT_EQ(out, c.out) << c.options << ' ' << c.queries;
        EXPECT_EQ(err, "");
    }
}

// s is left at once for a loop a -> b -> a that never reaches g.
const char* const loopModel =
    "clock x;\n"
    "process P() { state s, a { x <= 2 }, b { x <= 1 }, g; init s;\n"
    "  trans s -> a { assign x = 0; }, a -> b { guard x >= 1; assign x = 0; }, b -> a { }, a -> g { guard x > 5; }; }\n"
    "system P;\n";

// State g is out of reach because the invariant x <= 2 of a contradicts the guard x > 5 of the
// edge to g. The way back from b does not reset x, but b's invariant x <= 1 keeps it within a's
// bound, so the run can go round without end.
TEST(WitnessTrace, ALoopIsMarkedWhereItStarts)
{
    // The leads-to counterexample reaches a, then goes round a -> b -> a.
    Checked model{loopModel, "-t0"};
    const auto [out, err] = model.traces("P.a --> P.g");
    EXPECT_EQ(out, " -- Showing counterexample trace:\n"
                   "\nState:\n( P.s )\n\n"
                   "\nTransition:\n  P.s->P.a { 1, tau, x := 0 }\n"
                   "\nLoop start (the last state returns here, for ever):"
                   "\nState:\n( P.a )\nx<=2\n"
                   "\nTransition:\n  P.a->P.b { x >= 1, tau, x := 0 }\n"
                   "\nState:\n( P.b )\nx<=1\n"
                   "\nTransition:\n  P.b->P.a { 1, tau, 1 }\n"
                   "\nState:\n( P.a )\nx<=2\n");
    EXPECT_EQ(err, "");

    // In the XML trace the loop's first state is the target of the first step.
    const fs::path folder = fs::temp_directory_path() / ("zorvel-loop-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Only the copy asks for XML files. The checker was built with the model's own options, and
    // the trace output takes its settings from this copy, so the same model can be used for both
    // forms.
    OptionSettings options = model.options;
    options.saveTraceGiven = true;
    options.saveTrace = (folder / "t").string();
    std::ostringstream xmlOut, xmlErr;
    WitnessTraceOutput output{WitnessSettings::from(options), xmlOut, xmlErr};
    // Two traces are saved through one output: the leads-to counterexample as t1.xml and the
    // reachability witness as t2.xml.
    for (const auto& job : model.check("P.a --> P.g\nE<> P.b"))
        output.printJobTrace(*model.checker, *job);
    EXPECT_EQ(xmlErr.str(), "");
    const std::string looping = fileText(folder / "t1.xml");
    // The match refers to positions inside looping, so that string has to be a named variable that
    // outlives it.
    std::smatch loop;
    // The two groups capture the node of s, where the trace starts, and the node of a, where the
    // loop starts. The next check then asks for a transition between exactly these two, whatever
    // numbers they were given.
    ASSERT_TRUE(std::regex_search(looping, loop, std::regex{"<trace initial_node=\"(State\\d+)\" "
                                                            "trace_options=\"symbolic\" loop_start=\"1\" "
                                                            "loop_node=\"(State\\d+)\">"}))
        << looping;
    EXPECT_NE(looping.find("<transition from=\"" + loop[1].str() + "\" to=\"" + loop[2].str() + "\""),
              std::string::npos)
        << looping;
    // The prefix covers both loop_start and loop_node.
    EXPECT_EQ(fileText(folder / "t2.xml").find("loop_"), std::string::npos) << "a reachability trace has no loop";
    fs::remove_all(folder);
}

TEST(WitnessTrace, PreStableZonesKeepOnlyWhatLeadsOn)
{
    // State a may be held until x=5, but its edge can be taken only up to x=1. With -y the zone
    // shown for a is all that was reached, x<=5; with -Y it is cut to the valuations from which
    // the edge can still be taken, x<=1.
    const char* const early = "clock x; process P() { state a { x <= 5 }, b; init a; trans a -> b { guard x <= 1; }; }\n"
                              "system P;\n";
    const char* const post = " -- Showing witness trace:\n\nState:\n( P.a )\nx<=5\n"
                             "\nTransition:\n  P.a->P.b { x <= 1, tau, 1 }\n\nState:\n( P.b )\n";
    const char* const pre = " -- Showing witness trace:\n\nState:\n( P.a )\nx<=1\n"
                            "\nTransition:\n  P.a->P.b { x <= 1, tau, 1 }\n\nState:\n( P.b )\n";
    for (const auto& [options, start] : {std::pair{"-t0 -y", post}, std::pair{"-t0 -Y", pre}}) {
        Checked model{early, options};
        const auto [out, err] = model.traces("E<> P.b");
        // Only the beginning is compared, because the two forms differ in the zone of a; the
        // expected text stops before the zone of the last state.
        EXPECT_TRUE(out.starts_with(start)) << options << '\n' << out;
        EXPECT_EQ(err, "");
    }
}

// A folder for one test, removed with its contents when the test leaves its scope, also by a
// failed assertion. The process id in the name keeps test processes running side by side out of
// each other's files.
struct TempFolder
{
    fs::path path = fs::temp_directory_path() / ("zorvel_witness_" + std::to_string(::getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

TEST(WitnessTrace, FilesByPrefixAndNumberedXmlFiles)
{
    TempFolder folder;
    const std::string p = folder / "p";
    const std::string t = folder / "t";
    {
        // The prefix wins over --save-trace; files are named by the property's number.
        Checked model{delayModel, "-t0 --prefix " + p + " --save-trace " + t};
        const auto [out, err] = model.traces("E<> P.b\nA[] v >= 0\nE<> P.c\n");
        // The second query holds and has no trace, so there is no p-2: the number in the name is
        // the property's place in the query text.
        EXPECT_EQ(out, " -- Writing witness trace to " + p + "-1\n -- Writing witness trace to " + p + "-3\n");
        EXPECT_EQ(err, "");
        const std::string plain = fileText(p + "-3");
        EXPECT_TRUE(plain.ends_with(".\n.\n")) << plain;
        // With a prefix given, no XML file may appear, although --save-trace was given as well.
        EXPECT_FALSE(fs::exists(t + "1.xml"));
    }
    {
        // XML files count the traces saved, not the queries.
        Checked model{delayModel, "-t0 --save-trace " + t};
        const auto [out, err] = model.traces("E<> P.b\nA[] v >= 0\nE<> P.c\n");
        // The same three queries as above, but the trace of the third is the second one saved and
        // so goes to t2.xml.
        EXPECT_EQ(out, "XMLTrace outputted to: " + t + "1.xml\nXMLTrace outputted to: " + t + "2.xml\n");
        EXPECT_EQ(err, "");
        EXPECT_TRUE(fileText(t + "2.xml").starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<trace "));
        // The run to c passes a, b and c, so a third node has to be there.
        EXPECT_NE(fileText(t + "2.xml").find("State3"), std::string::npos);
    }
    {
        // A file that cannot be made is not announced, and ends the run
        // after its message.
        const std::string missing = folder / "missing/t";
        Checked model{delayModel, "-t0 --save-trace " + missing};
        // The exception is caught by hand because its text is compared too; the line after the
        // call is reached only when nothing was thrown.
        try {
            model.traces("E<> P.b\n");
            ADD_FAILURE() << "no error";
        } catch (const TraceFileFailed& error) {
            EXPECT_EQ(std::string{error.what()}, "XML trace not written to " + missing + "1.xml");
        }
    }
    {
        Checked model{delayModel, "-t0 --prefix " + (folder / "missing/p")};
        try {
            model.traces("E<> P.b\n");
            ADD_FAILURE() << "no error";
        } catch (const std::system_error& error) {
            // A system_error adds the text of its error code to the message, so the test looks for
            // the part that names the file instead of comparing the whole.
            EXPECT_NE(std::string{error.what()}.find("Failed to write to \"" + (folder / "missing/p") + "-1\""),
                      std::string::npos)
                << error.what();
        }
    }
}

// The run is put together by hand, without a query: it starts in a, waits 1.5 and takes the edge
// to b. This fixes the delay and the clock value that the output has to show.
TEST(WitnessTrace, ConcreteRuns)
{
    TempFolder folder;
    Checked model{"clock x; process P() { state a, b; init a; trans a -> b { }; } system P;", "-t0"};
    System& system = *model.checker->getSystem();
    std::unique_ptr<ConcreteState> initial{system.initialConcreteState()};
    ConcreteState reached{*initial};
    reached.setLocation(0, system.processes[0]->locations[1]);
    const auto* x = dynamic_cast<const ClockVariable*>(system.findVariable("x").get());
    // A fatal check, because the next line dereferences x.
    ASSERT_NE(x, nullptr);
    reached.clockValues()[x->getIndex()] = 1.5;
    // The list of edges ends with a null pointer, which marks its end for the table.
    Edge* edges[] = {system.processes[0]->edges.at(0).get(), nullptr};
    // The step holds the address of reached, so that state must stay alive while the steps are
    // written. Its delay of 1.5 agrees with the value given to x above.
    const concrete_step steps[] = {{1.5, EdgeVectorTable::intern(edges), &reached}};

    // No variables: no blank before the first clock.
    std::ostringstream state;
    printConcreteState(state, *initial, system);
    // The state's text ends without a line break; in the console trace below one follows it.
    EXPECT_EQ(state.str(), "\nState:\n( P.a )\nx=0");

    std::ostringstream out, err;
    WitnessTraceOutput console{WitnessSettings::from(model.options), out, err};
    console.writeConcrete(*initial, steps, system, 0);
    EXPECT_EQ(out.str(), " -- Showing concrete witness trace:\n\nState:\n( P.a )\nx=0\nDelay: 1.5\n"
                         "\nTransition:\n  P.a->P.b { 1, tau, 1 }\n\nState:\n( P.b )\nx=1.5\n");

    WitnessSettings files = WitnessSettings::from(model.options);
    files.traceFiles = true;
    files.tracePrefix = folder / "c";
    std::ostringstream fileOut;
    WitnessTraceOutput json{files, fileOut, err};
    // The last argument counts from zero while the file name counts from one, so 1 gives "c-2".
    json.writeConcrete(*initial, steps, system, 1);
    EXPECT_EQ(fileOut.str(), " -- Writing concrete witness trace to " + (folder / "c") + "-2\n");
    const std::string text = fileText(folder / "c-2");
    EXPECT_TRUE(text.starts_with("{\"zorveltraceversion\":\"c1\",\"init\":{")) << text;
    EXPECT_TRUE(text.ends_with("}]}")) << text;
    EXPECT_EQ(err.str(), "");
}

}  // namespace
