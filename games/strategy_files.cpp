// The strategy-file queries of the game checker: saveStrategy writes the
// strategy text, loadStrategy reads a strategy document back.
#include "base/exceptions.h"
#include "engine/job.h"
#include "games/duel_model_checker.h"
#include "games/strategy_interface.h"
#include "model/parser/property_builder.h"
#include "system/evaluation_errors.h"

#include <boost/format.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

/// A file error of a strategy query, placed at the query, with the reason.
[[noreturn]] void fileError(const std::string& message, const QUILL::expression_t& query, const std::string& reason)
{
    throw CannotEvaluateExpression(reason.empty() ? message : message + ": " + reason, query.get_position(), reason);
}

[[noreturn]] void fileError(const std::string& message, const QUILL::expression_t& query, int error)
{
    fileError(message, query, std::string{error != 0 ? std::strerror(error) : ""});
}

std::string fileNameOf(const QUILL::expression_t& e)
{
    if (e.get_kind() != QUILL::CONSTANT || !e.get_type().is(QUILL::STRING)) {
        throw CannotEvaluateExpression("The file name of a strategy query must be a string", e.get_position());
    }
    return std::string{e.get_string_value()};
}

/// Closes the descriptor however the call ends.
struct Descriptor
{
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int fd): fd{fd} {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    /// Closes it now; the errno of a failed close, else 0.
    int close()
    {
        const int result = ::close(fd);
        fd = -1;
        return result == 0 ? 0 : errno;
    }
};

/// Removes the temporary file unless it was renamed over the target.
struct TemporaryFile
{
    std::string path;
    bool kept = false;
    ~TemporaryFile()
    {
        if (!kept && !path.empty()) {
            std::remove(path.c_str());
        }
    }
};

/// Writes the whole text; the errno of the first failed write, else 0.
int writeAll(int fd, const std::string& text)
{
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace

QueryResult DuelModelChecker::saveStrategy(const std::string& name, const std::shared_ptr<StrategyInterface>& strategy)
{
    const QUILL::expression_t& query = job->property.expression;
    if (!writesStrategyFiles) {
        throw QueryError("This program does not write strategy files (saveStrategy).");
    }
    // Nothing touches the file before the strategy is known and printed.
    if (!strategy) {
        throw Bug((boost::format("No strategy to write to \"%1%\"") % name).str());
    }
    std::ostringstream printed;
    strategy->print(printed);
    const std::string text = printed.str();
    const std::string failed = (boost::format("Failed to write to file \"%1%\"") % name).str();

    struct stat target{};
    const bool exists = ::stat(name.c_str(), &target) == 0;
    struct stat link{};
    const bool dangling = !exists && ::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if ((exists && !S_ISREG(target.st_mode)) || dangling) {
        // A device, a pipe or a link to nothing is written in place: a file
        // renamed over it would replace it. It opens without blocking, so a
        // pipe without a reader is an error, not a wait; the writes block.
        Descriptor out{::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666)};
        if (out.fd < 0) {
            fileError(failed, query, errno);
        }
        const int flags = ::fcntl(out.fd, F_GETFL);
        if (flags < 0 || ::fcntl(out.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            fileError(failed, query, errno);
        }
        if (const int error = writeAll(out.fd, text); error != 0) {
            fileError(failed, query, error);
        }
        if (const int error = out.close(); error != 0) {
            fileError(failed, query, error);
        }
        QueryResult result;
        result.holds = true;
        return result;
    }

    // A regular file (or none) gets the text through a temporary file beside
    // it, renamed over it, so a failed save leaves an existing file as it
    // was. A symbolic link stays: its target is replaced.
    std::string destination = name;
    if (exists) {
        std::error_code ignored;
        const std::filesystem::path resolved = std::filesystem::canonical(name, ignored);
        if (!resolved.empty()) {
            destination = resolved.string();
        }
    }
    TemporaryFile temporary;
    std::vector<char> pattern(destination.begin(), destination.end());
    for (const char c : std::string{".XXXXXX"}) {
        pattern.push_back(c);
    }
    pattern.push_back('\0');
    Descriptor out{mkstemp(pattern.data())};
    if (out.fd < 0) {
        fileError(failed, query, errno);
    }
    temporary.path = pattern.data();
    if (exists) {
        fchmod(out.fd, target.st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(out.fd, 0666 & ~mask);
    }
    if (const int error = writeAll(out.fd, text); error != 0) {
        fileError(failed, query, error);
    }
    if (const int error = out.close(); error != 0) {
        fileError(failed, query, error);
    }
    if (std::rename(temporary.path.c_str(), destination.c_str()) != 0) {
        fileError(failed, query, errno);
    }
    temporary.kept = true;
    QueryResult result;
    result.holds = true;
    return result;
}

QueryResult DuelModelChecker::loadStrategy()
{
    const QUILL::expression_t& property = job->property.expression;
    const std::string name = fileNameOf(property[0]);
    const std::string cannotOpen = "Failed to open file \"" + name + "\"";
    // Not blocking, so that opening a pipe without a writer does not wait.
    Descriptor in{::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (in.fd < 0) {
        fileError(cannotOpen, property, errno);
    }
    struct stat file{};
    if (::fstat(in.fd, &file) != 0) {
        fileError(cannotOpen, property, errno);
    }
    if (S_ISDIR(file.st_mode)) {
        fileError(cannotOpen, property, EISDIR);
    }
    if (!S_ISREG(file.st_mode)) {
        fileError(cannotOpen, property, "Not a regular file");
    }
    const uint64_t limit = uint64_t{options.strategySizeLimit} << 20;
    const auto tooLarge = [&] {
        fileError(cannotOpen, property,
                  "Larger than " + std::to_string(options.strategySizeLimit) + " MB (--max-strategy-size)");
    };
    if (static_cast<uint64_t>(file.st_size) > limit) {
        tooLarge();
    }
    // The file may grow while it is read: no more than the limit is read.
    std::string text;
    text.reserve(static_cast<std::size_t>(file.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fileError("Failed to read file \"" + name + "\"", property, errno);
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > limit) {
            tooLarge();
        }
    }
    if (!property[1].get_type().is(QUILL::LIST) || !property[2].get_type().is(QUILL::LIST)) {
        throw Bug("Current implementation of strategy load expects a feature-mapping");
    }
    if (strategyTreeLoader == nullptr) {
        throw CannotEvaluateExpression("Strategy files are not supported by this build.", property.get_position());
    }
    // The expressions follow the file name and the two list keys.
    const QUILL::expression_t& states = property[1];
    const QUILL::expression_t& points = property[2];
    std::vector<std::shared_ptr<Expression>> stateExpressions, pointExpressions;
    std::vector<std::string> stateNames, pointNames;
    const std::size_t first = 3;
    for (uint32_t k = 0; k < states.get_size(); ++k) {
        stateExpressions.push_back(job->getExpression(first + k));
        stateNames.push_back(states[k].str());
    }
    for (uint32_t k = 0; k < points.get_size(); ++k) {
        pointExpressions.push_back(job->getExpression(first + states.get_size() + k));
        pointNames.push_back(points[k].str());
    }
    std::istringstream document{std::move(text)};
    currentStrategy = strategyTreeLoader(*system, document, stateExpressions, pointExpressions, stateNames,
                                         pointNames, property.get_position());
    QueryResult result;
    result.holds = true;
    return result;
}

QueryResult DuelModelChecker::runStrategyFile()
{
    if (job->kind() == QUILL::PROP_SAVE_STRAT) {
        const std::string name = fileNameOf(job->property.expression[0]);
        const QueryResult result = saveStrategy(name, strategyForJob(*job));
        resultText = "$v_gameSaved\n";
        return result;
    }
    const QueryResult result = loadStrategy();
    resultText = "$v_gameLoaded\n";
    return result;
}
