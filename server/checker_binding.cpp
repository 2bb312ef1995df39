// The session's calls into the model checker, in one place.
#include "server/engine_session.h"

#include "base/exceptions.h"
#include "model/parser/property_builder.h"
#include "server/session_job.h"

#if __has_include("engine/checker/model_checker.h")
#error "bind the model checker here"
#else

// Until the model checker is part of the build, a model that reads cleanly
// cannot be compiled; the session says so instead of pretending.

namespace {

[[noreturn]] void unavailable()
{
    throw RuntimeException("Model checking is not available in this build");
}

}  // namespace

void engine_session::installModelChecker()
{
    unavailable();
}

void engine_session::checkInitialState()
{
    unavailable();
}

System& engine_session::system()
{
    modelChecker();
    unavailable();
}

void engine_session::copyOptionsIntoChecker() {}

void engine_session::stopModelChecker(const char*) {}

std::shared_ptr<QUILL::PropertyBuilder> engine_session::makeQueryParser()
{
    unavailable();
}

void engine_session::checkJob(const std::shared_ptr<Job>&)
{
    unavailable();
}

std::string engine_session::checkerMessage() const
{
    return {};
}

std::string engine_session::checkerResult() const
{
    return {};
}

#endif
