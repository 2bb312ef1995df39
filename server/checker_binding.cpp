#include "server/checker_binding.h"

#include "base/exceptions.h"
#include "compiler/system_compiler.h"
#include "engine/filters/filter_configuration.h"
#include "engine/filters/strategy_interface.h"
#include "model/document/document.h"
#include "model/parser/property_builder.h"
#include "server/engine_session.h"
#include "server/protocol/protocol_errors.h"
#include "server/session_job.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"

checker_binding::checker_binding(QUILL::Document& document, const OptionSettings& options):
    model{&document}, settings{options}, registry{std::make_unique<FilterConfiguration>()}
{
}

checker_binding::~checker_binding() = default;

void checker_binding::compileSystem()
{
    system.reset();
    compiler = std::make_unique<SystemCompiler>(*model);
    try {
        const std::shared_ptr<System> first = compiler->compile(0);
        std::shared_ptr<System> second = compiler->compile(first->zoneClocks.size() + first->hybridClocks.size());
        for (const auto& process : second->processes) {
            process->analyseLocations(*second, false);
        }
        for (const auto& process : second->dynamicProcesses) {
            process->analyseLocations(*second, true);
        }
        system = std::move(second);
    } catch (const CompileError& e) {
        model->add_error(e.position(), e.what());
    }
}

System& checker_binding::getSystem()
{
    if (!system) {
        throw RuntimeException("System requested when not initialized");
    }
    return *system;
}

// ---- The session's calls into the checker ----

namespace {

[[noreturn]] void queriesUnavailable()
{
    throw protocol_error("Model checking is not available in this build");
}

}  // namespace

void engine_session::installModelChecker()
{
    auto made = std::make_shared<checker_binding>(*loaded, settings);
    checker = made;
    made->compileSystem();
}

void engine_session::checkInitialState()
{
    System& compiled = system();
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

void engine_session::stopModelChecker(const char*) {}

std::shared_ptr<QUILL::PropertyBuilder> engine_session::makeQueryParser()
{
    queriesUnavailable();
}

void engine_session::checkJob(const std::shared_ptr<Job>&)
{
    queriesUnavailable();
}

std::string engine_session::checkerMessage() const
{
    return {};
}

std::string engine_session::checkerResult() const
{
    return {};
}
