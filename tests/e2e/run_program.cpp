/*
 * Starts a program under test in a child process, feeds its standard input, and collects its
 * output, its exit status and, where asked, the time from a signal to its end. The runProgram
 * variants only choose settings; one poll loop in run serves the three pipes, the time limit and
 * the signals together, so that a full pipe in one direction does not stall the other. The child
 * is reaped after that loop, also when it was killed for running late. Separately, a static object
 * points TEST_TMPDIR at a fresh folder for the life of the test program.
 */
#include "run_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace {

/// The scratch files of one test program live in a folder of its own, the
/// temporary folder the tests ask GoogleTest for: tests of other runs on the
/// same machine never read them.
struct OwnTemporaryFolder
{
    // Stays empty when no folder could be made; the destructor then removes nothing.
    std::string path;

    OwnTemporaryFolder()
    {
        const char* outer = std::getenv("TEST_TMPDIR");
        std::string pattern = outer != nullptr && outer[0] != '\0' ? outer : "/tmp";
        pattern += "/zorvel-e2e-XXXXXX";
        // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
            setenv("TEST_TMPDIR", path.c_str(), 1);
        }
    }
    ~OwnTemporaryFolder()
    {
        if (!path.empty()) {
            // The overload with an error code reports a failed removal there instead of throwing
            // out of a destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    OwnTemporaryFolder(const OwnTemporaryFolder&) = delete;
    OwnTemporaryFolder& operator=(const OwnTemporaryFolder&) = delete;
};

// Built during static initialization, so tests started from main already see the new TEST_TMPDIR.
const OwnTemporaryFolder ownTemporaryFolder;

// A negative time limit waits for ever.
struct Signal
{
    int number{0};  ///< 0: none
    std::vector<std::string> cues;  ///< one signal each, in order, once standard output holds the cue
    // Signals sent so far, and with cues also the index of the next cue to wait for.
    std::size_t sent{0};
    double delay{-1};  ///< without cues: one signal this many seconds after the start
};

ProgramResult run(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                  bool inputOpen, double seconds = -1, Signal signal = {})
{
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration<double>(seconds);
    const auto signalAt = start + std::chrono::duration<double>(signal.delay);
    bool delayedSignalDue = signal.number != 0 && signal.delay >= 0;
    std::chrono::steady_clock::time_point lastSignal;
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err))
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        dup2(in[0], 0);
        // For a program without input, descriptor 0 is closed again after the dup2, so a read from
        // it fails instead of reporting an end of file.
        if (!inputOpen)
            close(0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must drop its copy of in[1] above all: while it held a write end itself, it
        // would not see the end of its input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv failed; 127 is the status a shell gives for a command it cannot
        // find.
        _exit(127);
    }
    close(in[0]);
    // Without closing the parent's write ends, the reads below would not see the end of output
    // after the child has gone.
    close(out[1]);
    close(err[1]);
    ProgramResult result;
    size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    } else {
        // A blocking write of a long input could hang while the child itself waits for its output
        // to be read.
        fcntl(in[1], F_SETFL, O_NONBLOCK);
    }
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (outOpen) { fds[n] = {out[0], POLLIN, 0}; outIdx = n++; }
        if (errOpen) { fds[n] = {err[0], POLLIN, 0}; errIdx = n++; }
        if (in[1] >= 0) { fds[n] = {in[1], POLLOUT, 0}; inIdx = n++; }
        int wait = -1;
        if (seconds >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The cast drops fractions, so less than one whole millisecond left already counts as
            // run out.
            if (left.count() <= 0) {
                kill(pid, SIGKILL);
                result.timedOut = true;
                break;
            }
            wait = static_cast<int>(left.count());
        }
        if (delayedSignalDue) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= signalAt) {
                kill(pid, signal.number);
                lastSignal = now;
                delayedSignalDue = false;
                ++signal.sent;
            } else {
                // One is added because the cast rounds down: with 2.7 ms left, poll waits 3 ms and
                // wakes after the due time rather than just before it.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(signalAt - now).count() + 1;
                wait = wait < 0 ? static_cast<int>(left) : std::min(wait, static_cast<int>(left));
            }
        }
        if (poll(fds, n, wait) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        auto drain = [&](int idx, int fd, std::string& into, bool& open) {
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR)))
                return;
            ssize_t r = read(fd, buffer, sizeof buffer);
            if (r <= 0)
                open = false;
            else
                into.append(buffer, static_cast<size_t>(r));
        };
        drain(outIdx, out[0], result.out, outOpen);
        // At most one cue is served per pass, and the search covers the whole output so far. If
        // two cues arrive in one read, the second signal goes out after the next poll returns.
        if (signal.sent < signal.cues.size() && result.out.find(signal.cues[signal.sent]) != std::string::npos) {
            kill(pid, signal.number);
            lastSignal = std::chrono::steady_clock::now();
            ++signal.sent;
        }
        drain(errIdx, err[0], result.err, errOpen);
        if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = write(in[1], input.data() + written, input.size() - written);
            if (w > 0)
                written += static_cast<size_t>(w);
            // Closing the pipe after the last byte is what gives the child its end of input; a
            // failed write ends the feeding too.
            if (w < 0 || written == input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0)
        close(in[1]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal, including the SIGKILL at the time limit, gets -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (signal.sent > 0)
        result.afterSignal = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastSignal).count();
    return result;
}

}  // namespace

std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in{file, std::ios::binary};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input)
{
    return run(program, args, input, true);
}

ProgramResult runProgramWithin(double seconds, const std::string& program, const std::vector<std::string>& args,
                               const std::string& input)
{
    return run(program, args, input, true, seconds);
}

ProgramResult runProgramSignalled(double seconds, const std::string& program, const std::vector<std::string>& args,
                                  int signal, const std::string& cue)
{
    return run(program, args, "", true, seconds, Signal{signal, {cue}});
}

ProgramResult runProgramSignalled(double seconds, const std::string& program, const std::vector<std::string>& args,
                                  int signal, const std::vector<std::string>& cues)
{
    return run(program, args, "", true, seconds, Signal{signal, cues});
}

ProgramResult runProgramSignalledAfter(double seconds, const std::string& program,
                                       const std::vector<std::string>& args, int signal, double delay)
{
    Signal delayed{signal, {}};
    delayed.delay = delay;
    return run(program, args, "", true, seconds, delayed);
}

ProgramResult runProgramWithoutInput(const std::string& program, const std::vector<std::string>& args)
{
    return run(program, args, "", false);
}

}  // namespace e2e
