// The session's options: option lines from the client and what a changed
// setting means for the compiled model checker.
#include "server/engine_session.h"

#include "engine/options/option_parsing.h"

#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

bool engine_session::invalidates(const OptionSettings& before, const OptionSettings& after)
{
    const auto compiledWith = [](const OptionSettings& r) {
        return std::tuple{r.modest,          r.extrapolation,      r.reuseStatespace, r.hashTableBits,
                          r.spaceOptimisation, r.strategyStore,    r.stateRepresentation, r.compressDiscrete,
                          r.exploration};
    };
    if (compiledWith(before) != compiledWith(after)) {
        return true;
    }
    // The randomized exploration also builds its trace mode, time-out and
    // walk into the checker.
    if (after.exploration == 1) {
        // The trace mode alone: shortest and fastest are both optimal.
        return before.traceKind != after.traceKind ||
               before.randomized.randTimeout != after.randomized.randTimeout ||
               std::tie(before.randomized.randHeuristic, before.randomized.randDepth) !=
                   std::tie(after.randomized.randHeuristic, after.randomized.randDepth);
    }
    return false;
}

void engine_session::updateOptions(const std::function<void(OptionSettings&)>& change)
{
    OptionSettings next = settings;
    change(next);
    const bool invalidating = invalidates(settings, next);
    settings = std::move(next);
    if (invalidating) {
        dropModelChecker();
        if (loaded) {
            rebuildModelChecker();
        }
    } else if (checker) {
        copyOptionsIntoChecker();
    }
}

void engine_session::reset_options(const std::string& line)
{
    OptionSettings next = defaults;
    parseOptionString(next, line);
    // A client names no file on the server's machine: the server writes
    // nothing but its replies (a probability log and saveStrategy are
    // refused by the query that would write them).
    const char* named = next.statistical.simulationFormat != 0 ? "--simulation-format"
                        : next.traceFiles || !next.tracePrefix.empty() ? "--prefix"
                        : next.saveTraceGiven || !next.saveTrace.empty() ? "--save-trace"
                        : !next.saveDocument.empty()                   ? "--save-document"
                        : !next.fmuPath.empty()                        ? "--fmu"
                                                                       : nullptr;
    if (named != nullptr) {
        throw std::logic_error(std::string{"The server does not accept options that write files: "} + named);
    }
    // Nor one in its working folder.
    if (next.statistical.samplingTime != 0.0) {
        throw std::logic_error("The server does not accept options that write files: --sampling-time");
    }
    // Test lines would go out between the replies.
    if (next.testAlpha != 0.0) {
        throw std::logic_error("The server has no test mode: --test-alpha");
    }
    updateOptions([&](OptionSettings& record) { record = std::move(next); });
}
