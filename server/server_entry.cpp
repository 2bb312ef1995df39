#include "server/server_entry.h"

#include "base/random.h"
#include "games/duel_model_checker.h"
#include "learning/duel_smc.h"
#include "server/command_table.h"
#include "server/engine_session.h"
#include "server/fatal_signals.h"
#include "server/protocol_handler.h"
#include "smc/statistical_checkers.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

namespace {

// The handler lives until the process ends; close and quit end it from
// inside the loop.
std::unique_ptr<protocol_handler> handler;

// The directory of the program: from its path as started, or where the
// running executable lies when it was found through the search path.
std::filesystem::path programDirectory(const char* program)
{
    std::filesystem::path directory = std::filesystem::path{program != nullptr ? program : ""}.parent_path();
    if (directory.empty()) {
        std::error_code error;
        directory = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    }
    return directory;
}

}  // namespace

engine_session& serverSession()
{
    // Made on the first call, at start-up, after the library's own static
    // objects, so it is destroyed before them.
    static engine_session session;
    return session;
}

extern "C" void releaseSessionAtExit()
{
    serverSession().clear();
}

int runServer(int argc, char** argv)
{
    registerStatisticalCheckers(true);
    registerLearning();
    DuelModelChecker::writesStrategyFiles = false;
    engine_session& session = serverSession();
    installFatalSignalHandlers();
    session.setLibraryPaths(programDirectory(argc > 0 ? argv[0] : nullptr));
    std::atexit(releaseSessionAtExit);

    const std::time_t engineSeed = std::time(nullptr);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    base::setNextSeed(static_cast<uint32_t>(engineSeed));

    handler = std::make_unique<protocol_handler>(std::cin, std::cout, session);
    std::cout.setf(std::ios::scientific, std::ios::floatfield);
    std::cout.precision(18);
    handler->commands = get_command_map(session, handler.get());
    handler->run();
    session.shutdown();
    return 0;
}
