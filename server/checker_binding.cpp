/*
 * Connects a client session to the model checker. The binding wraps one checker built over the
 * session's document and settings, and the session methods below forward queries, options and stop
 * requests through it. Installing the checker comes first, since copying options dereferences it;
 * stopping and reading results also work without one.
 */
#include "server/checker_binding.h"

#include "base/exceptions.h"
#include "engine/checker/model_checker.h"
#include "engine/filters/filter_configuration.h"
#include "engine/filters/strategy_interface.h"
#include "games/atl_model_checker.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "model/parser/property_builder.h"
#include "server/engine_session.h"
#include "server/protocol/protocol_errors.h"
#include "server/session_job.h"
#include "system/symbolic_state.h"
#include "system/system.h"

// Only the document's address is passed on, so the document must outlive the checker's use of it.
checker_binding::checker_binding(QUILL::Document& document, const OptionSettings& options):
    model{&document}, settings{options}, modelChecker{std::make_shared<AtlModelChecker>(&document, options)}
{
}

checker_binding::~checker_binding() = default;

void checker_binding::compileSystem()
{
    modelChecker->compileSystem();
}

System& checker_binding::getSystem()
{
    // A compile that failed leaves no system; the client is told, and the
    // session goes on.
    try {
        return *modelChecker->getSystem();
    } catch (const RuntimeException& e) {
        // Only RuntimeException is translated; other exceptions pass through unchanged.
        throw protocol_error(e.what());
    }
}

void checker_binding::setOptions(const OptionSettings& options)
{
    settings = options;
    modelChecker->setOptions(options);
}

const FilterConfiguration& checker_binding::filters() const
{
    return modelChecker->filterConfiguration();
}

const std::map<std::string, std::shared_ptr<StrategyInterface>>& checker_binding::strategies() const
{
    return modelChecker->strategies();
}

// ---- The session's calls into the checker ----

void engine_session::installModelChecker()
{
    auto made = std::make_shared<checker_binding>(*loaded, settings);
    // Stored before compiling, so the session already holds this checker if compileSystem throws.
    checker = made;
    // A chart query runs on a copy of the model composed with its observer.
    made->checker().setModelReader([xml = loadedXml, paths = searchPaths] {
        // The text and search paths were captured by copy, so later changes to the session's
        // members do not reach this reader. Each call parses a fresh document and hands it to the
        // caller.
        auto document = std::make_unique<QUILL::Document>();
        loadModelFromXmlText(xml.c_str(), document.get(), !oldSyntaxByDefault(), paths);
        return document;
    });
    made->compileSystem();
}

void engine_session::checkInitialState()
{
    System& compiled = system();
    // The state is built only to let a failure surface here, then released because nothing uses
    // it. This call lies outside getSystem's try block, so its exceptions are not turned into
    // protocol_error.
    compiled.initialSymbolicState()->release();
}

System& engine_session::system()
{
    return modelChecker().getSystem();
}

void engine_session::copyOptionsIntoChecker()
{
    checker->setOptions(settings);
}

void engine_session::stopModelChecker(const char* reason)
{
    // With no checker installed there is nothing to stop, and the request is dropped.
    if (checker) {
        checker->checker().stop(reason);
    }
}

std::shared_ptr<QUILL::PropertyBuilder> engine_session::makeQueryParser()
{
    return modelChecker().checker().makePropertyBuilder();
}

void engine_session::checkJob(const std::shared_ptr<Job>& job)
{
    modelChecker().checker().checkJob(job);
}

std::string engine_session::checkerMessage() const
{
    return checker ? checker->checker().getResultText() : std::string{};
}

std::string engine_session::checkerResult() const
{
    return checker ? checker->checker().getDetailText() : std::string{};
}
