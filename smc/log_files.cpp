/*
 * Opens and closes log streams, turning stream failures into a QueryError that carries the
 * system's reason when errno holds one.
 */
#include "smc/log_files.h"

#include "base/exceptions.h"

#include <cerrno>
#include <cstring>

namespace {

[[noreturn]] void failedLog(const std::string& name, int error)
{
    std::string message = "Failed to write to " + name;
    if (error != 0) {
        message += ": ";
        message += std::strerror(error);
    }
    throw QueryError(message);
}

}  // namespace

void openLogFile(std::ofstream& log, const std::string& name)
{
    // Cleared so that a value left by an earlier call is not reported as the reason.
    errno = 0;
    log.open(name, std::ios::out | std::ios::trunc);
    if (!log.is_open()) {
        failedLog(name, errno);
    }
}

bool closeLogFile(std::ofstream& log, const std::string& name)
{
    if (!log.is_open()) {
        return false;
    }
    // The reason of a failure is known when this flush or the closing met it.
    errno = 0;
    log.flush();
    // Saved before closing, which may overwrite errno; the earlier error takes precedence in the
    // message.
    const int flushError = errno;
    const bool flushed = static_cast<bool>(log);
    log.close();
    if (!flushed || !log) {
        failedLog(name, flushError != 0 ? flushError : errno);
    }
    return true;
}
