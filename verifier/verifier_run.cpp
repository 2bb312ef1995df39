#include "verifier/verifier_run.h"

#include "base/exceptions.h"
#include "base/random.h"
#include "engine/options/option_parsing.h"
#include "engine/options/option_settings.h"
#include "model/document/document.h"
#include "model/parser/property_builder.h"
#include "verifier/diagnostics.h"
#include "verifier/document_saving.h"
#include "verifier/info_options.h"
#include "verifier/interrupt.h"
#include "verifier/model_input.h"
#include "verifier/query_job.h"
#include "verifier/query_options.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

/// What the run keeps from start to end. Members are released in reverse
/// order: the jobs, then the query parser, then the document they refer to.
struct RunState
{
    OptionSettings options;  ///< the command-line record
    std::vector<std::filesystem::path> libraryPaths;
    bool stderrIsTerminal{false};
    std::optional<Diagnostics> diagnostics;
    std::unique_ptr<QUILL::Document> document;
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
    if (activeRun != nullptr)
        activeRun->jobs.clear();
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

/// The chart translation names its observer process when it changes the
/// model; the observer's query file is made before the document is written.
void saveChangedDocument(const QUILL::Document& document, const OptionSettings& options)
{
    if (options.saveDocument.empty() || document.observer_name.empty())
        return;
    ObserverQueryFile observerQueries{observerQueryFileName(options.saveDocument)};
    observerQueries.write(document.observer_name);
}

bool warningsShown(const OptionSettings& options)
{
    return !options.noSummary && options.warnings;
}

/// The part of the run after the options are known.
int verify(RunState& run, int argc, const char* const* argv)
{
    OptionSettings& options = run.options;
    run.document = std::make_unique<QUILL::Document>();
    QUILL::Document& document = *run.document;
    run.diagnostics.emplace(options.modelFile, run.stderrIsTerminal, std::cerr);
    Diagnostics& diagnostics = *run.diagnostics;

    std::string restOfInput;
    loadModel(document, options, run.libraryPaths, restOfInput);
    diagnostics.printDiagnostics(document, warningsShown(options));

    // Priorities decide between transitions of the symbolic semantics only.
    if (document.has_priorities && options.traceKind != 0 && (!options.symbolicTraces || options.preStable)) {
        std::cerr << "Can only generate symbolic non-prestable traces for models with priorities." << std::endl;
        return 1;
    }

    const QuerySource source = openQuerySource(document, options, restOfInput);
    run.queryFile = source.file;

    if (!options.noSummary)
        printOptionSummary(options, std::cout);

    if (!options.fmuPath.empty()) {
        std::cout.flush();
        std::cerr << "FMU export is not available in this build." << std::endl;
        return 1;
    }

    run.queryParser = std::make_shared<QUILL::PropertyBuilder>(document);
    QUILL::PropertyBuilder& parser = *run.queryParser;
    std::vector<std::size_t> origins;
    if (run.queryFile != nullptr) {
        parser.parseFile(run.queryFile);
        closeQueryFile(run.queryFile);
        run.queryFile = nullptr;
        run.queriesFromFile = true;
    } else {
        parseStoredQueries(parser, document, origins);
    }
    diagnostics.printDiagnostics(document, warningsShown(options));

    run.report = ReportSettings::from(options, run.queriesFromFile);
    const auto& properties = parser.properties();
    std::size_t selected = 0;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (options.queryIndex >= 0 && static_cast<std::size_t>(options.queryIndex) != i)
            continue;
        const OptionSettings queryOptions =
            layerQueryOptions(options, document.get_options(), properties[i].options, argc, argv);
        if (queryOptions.testAlpha > 0 && !properties[i].expectation)
            continue;
        ++selected;
    }
    if (selected > 0) {
        std::cout.flush();
        std::cerr << "Checking queries needs the model checker, which is not available in this build." << std::endl;
        return 1;
    }

    if (options.queryIndex >= 0 && static_cast<std::size_t>(options.queryIndex) >= properties.size())
        std::cout << "No query with index " << options.queryIndex << " found." << std::endl;
    diagnostics.printDiagnostics(document, warningsShown(options));
    run.jobs.clear();
    saveChangedDocument(document, options);
    return 0;
}

}  // namespace

int runVerifier(int argc, char** argv)
{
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
    } catch (const InitialStateUndefinedException&) {
        std::cout << "The initial state is undefined." << std::endl;
    } catch (const OptionsException& error) {
        std::cout << "Options error: " << error.what() << std::endl;
    } catch (const std::bad_alloc&) {
        std::cout << "Out of memory." << std::endl;
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << "EXCEPTION: " << renderMessage(error.what()) << std::endl;
    } catch (...) {
        std::cout.flush();
        std::cerr << "UNKNOWN EXCEPTION" << std::endl;
    }
    closeQueryFileAtExit();
    activeRun = nullptr;
    return status;
}
