#include "verifier/verifier_run.h"

#include "base/exceptions.h"
#include "base/process_exit.h"
#include "base/random.h"
#include "engine/checker/model_checker.h"
#include "engine/options/option_parsing.h"
#include "games/atl_model_checker.h"
#include "engine/options/option_settings.h"
#include "learning/duel_smc.h"
#include "model/document/document.h"
#include "model/parser/property_builder.h"
#include "smc/statistical_checkers.h"
#include "system/evaluation_errors.h"
#include "verifier/diagnostics.h"
#include "verifier/fmu_export.h"
#include "verifier/document_saving.h"
#include "verifier/info_options.h"
#include "verifier/interrupt.h"
#include "verifier/model_xml_writer.h"
#include "verifier/model_input.h"
#include "verifier/query_job.h"
#include "verifier/query_options.h"
#include "verifier/witness_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

/// The job's view of the current model checker, which a query with other
/// invalidating options replaces.
class CheckerHost final : public JobHost
{
public:
    explicit CheckerHost(const std::shared_ptr<ModelChecker>& checker): checker{checker} {}

    std::string_view resultText() const override { return checker ? checker->getResultText() : std::string_view{}; }
    std::string_view secondResultText() const override
    {
        return checker ? checker->getDetailText() : std::string_view{};
    }
    void stopRun(const char* reason) override
    {
        if (checker)
            checker->stop(reason);
    }
    void printWitnessTrace(Job& job) override
    {
        if (checker && witness)
            witness->printJobTrace(*checker, job);
    }

    /// One for the whole run: its XML file numbers go on across queries.
    std::optional<WitnessTraceOutput> witness;

private:
    const std::shared_ptr<ModelChecker>& checker;
};

/// What the run keeps from start to end. Members are released in reverse
/// order: the jobs, then the query parser, then the model checker, then the
/// document they all refer to.
struct RunState
{
    OptionSettings options;  ///< the command-line record
    std::vector<std::filesystem::path> libraryPaths;
    bool stderrIsTerminal{false};
    std::optional<Diagnostics> diagnostics;
    std::unique_ptr<QUILL::Document> document;
    /// The copy of the model the last chart query ran on (with its observer).
    std::unique_ptr<QUILL::Document> composedDocument;
    std::string standardInputModel;  ///< a model read from standard input, for chart queries
    std::shared_ptr<ModelChecker> checker;  ///< the current one
    CheckerHost host{checker};
    std::FILE* queryFile{nullptr};
    std::shared_ptr<QUILL::PropertyBuilder> queryParser;
    bool queriesFromFile{false};
    ReportSettings report;
    std::vector<std::shared_ptr<Job>> jobs;
};

// The exit handlers reach the run through this pointer; it is set while
// runVerifier is on the stack (std::exit does not unwind it).
RunState* activeRun = nullptr;

void releaseCheckerAtExit()
{
    if (activeRun == nullptr)
        return;
    base::skipTeardown();
    activeRun->jobs.clear();
    activeRun->queryParser.reset();
    activeRun->checker.reset();
}

void closeQueryFileAtExit()
{
    if (activeRun == nullptr)
        return;
    closeQueryFile(activeRun->queryFile);
    activeRun->queryFile = nullptr;
    if (activeRun->diagnostics)
        activeRun->diagnostics->releaseSource();
}

/// The document is saved whenever a name is given; the chart translation
/// names its observer process when it changes the model, and the observer's
/// query file is then made before the document is written. Each file written
/// is announced unless -s; a document that cannot be written whole is an
/// error naming it and the reason, and the answer is false.
bool saveDocument(const QUILL::Document& document, const OptionSettings& options)
{
    if (options.saveDocument.empty())
        return true;
    const bool announce = !options.silenceProgress;
    if (!document.observer_name.empty()) {
        const std::string name = observerQueryFileName(options.saveDocument);
        ObserverQueryFile observerQueries{name};
        observerQueries.write(document.observer_name);
        if (announce)
            std::cout << " -- File written: " << name << std::endl;
    }
    try {
        QUILL::writeModelXml(options.saveDocument.c_str(), document);
    } catch (const QUILL::XMLWriterError& error) {
        std::cout.flush();
        std::cerr << "Failed to save the document to " << std::filesystem::path{options.saveDocument} << ": "
                  << (error.code() != 0 ? std::strerror(error.code()) : "the text writer failed") << std::endl;
        return false;
    }
    if (announce)
        std::cout << " -- File written: " << options.saveDocument << std::endl;
    return true;
}

/// The checker lets the errors of a property's first compilation through (an
/// invalid bound, a run count of 0). They become errors at the property's
/// place, printed with the others at the end of the run, instead of ending
/// the run as an unplaced exception. The run's failures that the checker
/// records without a place (a query kind this build cannot run, an option the
/// query cannot run with) are placed at the property as well.
/// The error of a query that ran out of memory; a symbolic search is told
/// the options that make it use less.
std::string outOfMemoryText(int32_t kind)
{
    switch (kind) {
    case QUILL::PROP_AG:
    case QUILL::PROP_EF:
    case QUILL::PROP_EG:
    case QUILL::PROP_AF:
    case QUILL::PROP_LEADS_TO:
    case QUILL::PROP_SUP:
    case QUILL::PROP_INF:
    case QUILL::PROP_BOUNDS:
        return "Out of memory. Options that make the search use less memory: -S 2 or -S 3, and the approximations "
               "-A and -Z";
    default: return "Out of memory";
    }
}

/// A query that ran out of memory: what it gathered, then the checker and all
/// it holds go first, so that the report and the later queries find memory
/// again (they compile the model anew); the query is aborted with the error
/// at its place.
void reportOutOfMemory(std::shared_ptr<ModelChecker>& checker, const std::shared_ptr<Job>& job,
                       QUILL::Document& document, const QUILL::expression_t& formula)
{
    job->dropResults();
    checker.reset();
#ifdef __GLIBC__
    // The heap's free memory goes back to the system (its free top and the
    // free pages within it), not only to the heap.
    malloc_trim(0);
#endif
    if (job->status != QueryStatus::Waiting)
        job->setStatus(QueryStatus::Error);
    document.add_error(formula.get_position(), outOfMemoryText(job->kind()), "");
}

void checkJobRecordingErrors(std::shared_ptr<ModelChecker>& checkerSlot, const std::shared_ptr<Job>& job,
                             QUILL::Document& document, const QUILL::expression_t& formula)
{
    ModelChecker& checker = *checkerSlot;
    const auto placed = [&](QUILL::position_t position) {
        return position.isUnknown() ? formula.get_position() : position;
    };
    const std::size_t errorsBefore = document.errors.size();
    bool outOfMemory = false;
    try {
        struct Running
        {
            Running() { setQueryRunning(true); }
            ~Running() { setQueryRunning(false); }
        } running;
        checker.checkJob(job);
    } catch (const CannotEvaluateExpression& error) {
        document.add_error(placed(error.getPosition()), error.what(), error.getDetail());
    } catch (const CompileError& error) {
        document.add_error(placed(error.position()), error.what(), "");
    } catch (const ZorvelException& error) {
        // The user's first interrupt, or a failure of the run itself (an
        // overflow of combinations, rates in conflict), ends this query only:
        // it reports its status and the run goes on; the query stays
        // unchecked, so the run ends with the error at the query's place and
        // status 1. A query stopped while it compiled has not started: it is
        // reported as not run, below.
        if (job->status != QueryStatus::Waiting)
            job->setStatus(QueryStatus::Error);
        document.add_error(formula.get_position(), error.what(), "");
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (outOfMemory)
        reportOutOfMemory(checkerSlot, job, document, formula);
    // A query refused before it started (an invalid bound) is reported in
    // its place; its error is printed with the others.
    if (job->status == QueryStatus::Waiting && document.errors.size() != errorsBefore) {
        job->reportNotRun();
        if (checkerSlot && checker.getOptions().testAlpha > 0)
            checker.reportTestVerdict(job);
    }
    // A stop that no run took (the query failed before it ran) was for
    // this query.
    clearStopRequest();
    for (std::size_t k = errorsBefore; k < document.errors.size(); ++k) {
        if (!document.errors[k].position.isUnknown())
            continue;
        const QUILL::error_t unplaced = document.errors[k];
        document.add_error(formula.get_position(), unplaced.message, unplaced.context);
        document.errors[k] = std::move(document.errors.back());
        document.errors.pop_back();
    }
}

/// The options the queries run with before their own: the command line over
/// the model's options. Model options that do not parse are reported at the
/// first query; the summary then shows the command line's.
OptionSettings optionsInForce(const OptionSettings& options, const QUILL::Document& document, int argc,
                              const char* const* argv)
{
    if (document.get_options().empty())
        return options;
    try {
        return layerQueryOptions(options, document.get_options(), {}, argc, argv);
    } catch (const std::exception&) {
        return options;
    }
}

bool warningsShown(const OptionSettings& options)
{
    return !options.noSummary && options.warnings;
}

/// The part of the run after the options are known.
int verify(RunState& run, int argc, const char* const* argv)
{
    OptionSettings& options = run.options;
    run.host.witness.emplace(WitnessSettings::from(options), std::cout, std::cerr);
    run.document = std::make_unique<QUILL::Document>();
    QUILL::Document& document = *run.document;
    run.diagnostics.emplace(options.modelFile, run.stderrIsTerminal, std::cerr);
    Diagnostics& diagnostics = *run.diagnostics;

    std::string restOfInput;
    loadModel(document, options, run.libraryPaths, restOfInput, &run.standardInputModel);
    if (document.errors.empty()) {
        run.checker = std::make_shared<AtlModelChecker>(&document, options);
        run.checker->compileSystem();
    }
    diagnostics.printDiagnostics(document, warningsShown(options));

    // Priorities decide between transitions of the symbolic semantics only.
    if (document.has_priorities && options.traceKind != 0 && (!options.symbolicTraces || options.preStable)) {
        std::cerr << "Can only generate symbolic non-prestable traces for models with priorities." << std::endl;
        return 1;
    }

    const QuerySource source = openQuerySource(document, options, restOfInput);
    run.queryFile = source.file;

    if (!options.noSummary)
        printOptionSummary(optionsInForce(options, document, argc, argv), std::cout);

    if (!options.fmuPath.empty()) {
        const int status =
            exportFmu(options.fmuPath, *run.checker->getSystem(), options.modelFile, std::cin, std::cout, std::cerr);
        if (status != 0)
            return status;
        return saveDocument(document, options) ? 0 : 1;
    }

    run.queryParser = run.checker->makePropertyBuilder();
    QUILL::PropertyBuilder& parser = *run.queryParser;
    std::vector<std::size_t> origins;
    // The query file's texts are placed after every text of the model.
    if (run.queryFile != nullptr)
        diagnostics.setQueryFile(options.queryFile, document.positions.reach() + 1);
    // Set before the parse, which a query naming no chart ends early.
    run.queriesFromFile = run.queryFile != nullptr;
    try {
        if (run.queryFile != nullptr)
            parser.parseFile(run.queryFile);
        else
            parseStoredQueries(parser, document, origins);
    } catch (const std::runtime_error& error) {
        // A query naming no chart ends the parse with a bare exception; its
        // place is where the parser stopped.
        document.add_error(parser.current_position(), error.what(), "");
    }
    if (run.queryFile != nullptr) {
        closeQueryFile(run.queryFile);
        run.queryFile = nullptr;
    }
    if (diagnostics.report(document, warningsShown(options))) {
        std::cerr << "No query was checked: " << (run.queriesFromFile ? "the query file " + options.queryFile
                                                                        : "the queries of " + options.modelFile)
                  << " must be free of errors." << std::endl;
        return 1;
    }
    if (parser.properties().empty()) {
        // Nothing to check is no success.
        std::cout << "No query was found in "
                  << (run.queriesFromFile ? "the query file " + options.queryFile : "the queries of " + options.modelFile)
                  << "." << std::endl;
        return 1;
    }
    if (options.traceFiles && options.saveTraceGiven)
        std::cerr << "The traces go to the files of --prefix; --save-trace is ignored." << std::endl;

    run.report = ReportSettings::from(options, run.queriesFromFile);
    setProgressDrawn(!run.report.silenceProgress);
    const auto& properties = parser.properties();
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (options.queryIndex >= 0 && static_cast<std::size_t>(options.queryIndex) != i)
            continue;
        OptionSettings queryOptions =
            layerQueryOptions(options, document.get_options(), properties[i].options, argc, argv);
        // The checkers' own progress lines are drawn where the report's are.
        queryOptions.silenceProgress = run.report.silenceProgress;
        if (queryOptions.testAlpha > 0 && !properties[i].expectation)
            continue;
        const QUILL::query_t* storedQuery = nullptr;
        if (!run.queriesFromFile && i < origins.size())
            storedQuery = &document.queries[origins[i]];
        QUILL::PropertyRecord record = properties[i];
        auto job = std::make_shared<Job>(std::move(record), run.report, run.host, storedQuery);
        run.jobs.push_back(job);
        const std::string recorded = diagnostics.errorHeaders(document);
        setInterruptNote(recorded + "Interrupted by the user again during formula " + std::to_string(i + 1) +
                         ": the run ends.\n");
        setFirstInterruptNote(recorded + "Interrupted by the user: the run ends.\n");
        if (properties[i].kind == QUILL::PROP_SCENARIO) {
            // A chart runs on a checker of its own, over a copy of the model
            // composed with the chart's observer; the next query compiles
            // the loaded model again.
            run.checker.reset();
            run.checker = std::make_shared<ModelChecker>(&document, queryOptions);
            run.checker->setModelReader(modelRereader(options, run.libraryPaths, run.standardInputModel));
            checkJobRecordingErrors(run.checker, job, document, properties[i].expression);
            if (std::unique_ptr<QUILL::Document> composed = run.checker ? run.checker->takeComposedDocument() : nullptr)
                run.composedDocument = std::move(composed);
            run.checker.reset();
            continue;
        }
        if (!run.checker || ModelChecker::invalidates(run.checker->getOptions(), queryOptions)) {
            const std::shared_ptr<AbstractJob> last = run.checker ? run.checker->currentJob() : nullptr;
            if (run.checker && run.checker->getStrategy() && last && last->isControlQuery()) {
                std::cout.flush();
                std::cerr << "Options set in model-file require the model-checker reload,\n"
                             "\tthus the computed strategies are now lost."
                          << std::endl;
            }
            run.checker.reset();
            run.checker = std::make_shared<AtlModelChecker>(&document, queryOptions);
            const std::size_t errorsBefore = document.errors.size();
            bool outOfMemory = false;
            try {
                run.checker->compileSystem();
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
            if (outOfMemory) {
                reportOutOfMemory(run.checker, job, document, properties[i].expression);
                job->reportNotRun();
                continue;
            }
            // Its errors are reported with the others at the end of the run.
            if (document.errors.size() != errorsBefore)
                continue;
        } else {
            run.checker->setOptions(queryOptions);
        }
        checkJobRecordingErrors(run.checker, job, document, properties[i].expression);
    }

    const std::string recorded = diagnostics.errorHeaders(document);
    setInterruptNote(recorded + "Interrupted by the user again: the run ends.\n");
    setFirstInterruptNote(recorded + "Interrupted by the user: the run ends.\n");
    // An index that names no query checks nothing, which is no success.
    int status = 0;
    if (options.queryIndex >= 0 && static_cast<std::size_t>(options.queryIndex) >= properties.size()) {
        std::cout << "No query with index " << options.queryIndex << " found." << std::endl;
        status = 1;
    }
    // A failed test fails the run, so that a script can rely on test mode.
    for (const auto& job : run.jobs) {
        if (job->testFailed)
            status = 1;
    }
    diagnostics.printDiagnostics(document, warningsShown(options));
    run.jobs.clear();
    if (!saveDocument(run.composedDocument ? *run.composedDocument : document, options))
        status = 1;
    return status;
}

}  // namespace

int runVerifier(int argc, char** argv)
{
    registerStatisticalCheckers(false);
    registerLearning();
    RunState run;
    activeRun = &run;
    std::atexit(releaseCheckerAtExit);
    OptionSettings& options = run.options;
    std::srand(static_cast<unsigned>(options.seed));
    base::setNextSeed(static_cast<uint32_t>(options.seed));
    std::cout.precision(17);
    options.warnings = true;
    options.silenceProgress = false;
    options.statistical.parametricComparison = false;

    int status = 1;
    try {
        run.stderrIsTerminal = isatty(STDERR_FILENO) != 0;
        handleInfoOptions(options, run.libraryPaths, argc, argv);
        std::srand(static_cast<unsigned>(options.seed));
        base::setNextSeed(static_cast<uint32_t>(options.seed));
        std::atexit(closeQueryFileAtExit);
        installInterruptHandler();
        status = verify(run, argc, argv);
        // The stores of the last query go with the process.
        base::skipTeardown();
    } catch (const InitialStateUndefinedException&) {
        std::cout << "The initial state is undefined." << std::endl;
    } catch (const OptionsException& error) {
        std::cout << "Options error: " << error.what() << std::endl;
    } catch (const std::bad_alloc&) {
        std::cout << "Out of memory." << std::endl;
    } catch (const TraceFileFailed&) {
        // Its reason is on standard error already.
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << "EXCEPTION: " << renderMessage(error.what()) << std::endl;
    } catch (...) {
        std::cout.flush();
        std::cerr << "UNKNOWN EXCEPTION" << std::endl;
    }
    closeQueryFileAtExit();
    activeRun = nullptr;
    // Verdicts that never reached their reader are a failed run.
    if (!standardOutputWritten())
        status = 1;
    return status;
}
