/*
 * Keeps a server program running in a child process and talks to it over two pipes, with its
 * standard error left where the test's own goes. Output is read in chunks into a buffer that
 * readLine and readAll share, so bytes beyond one line wait there for the next call. Once the
 * output has ended, reads answer from that buffer alone. A test would normally read the greeting,
 * send and read in turn, then call wait; the destructor kills and reaps a server that was not
 * waited for.
 */
#include "server_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace e2e {

ServerProcess::ServerProcess(const std::string& program)
{
    int in[2], out[2];
    if (pipe(in) || pipe(out)) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    pid = fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // The originals go once they are duplicated; a write end of its own input left in the
        // server would keep it from seeing closeInput.
        for (int fd : {in[0], in[1], out[0], out[1]}) {
            close(fd);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input = in[1];
    output = out[0];
    // A server that died must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

ServerProcess::~ServerProcess()
{
    if (input >= 0) {
        close(input);
    }
    if (output >= 0) {
        close(output);
    }
    // After a successful wait the pid is -1, so a process that was already reaped is not signalled
    // again.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Writes until the whole text is out, since a pipe may take only part of it at a time. On an error
// such as a closed pipe it returns quietly, and the test notices by the missing reply.
void ServerProcess::send(const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t w = write(input, text.data() + written, text.size() - written);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return;
        }
        written += static_cast<std::size_t>(w);
    }
}

void ServerProcess::closeInput()
{
    if (input >= 0) {
        close(input);
        input = -1;
    }
}

// Looks in the buffer before polling, so a line that came along with an earlier one is returned
// without waiting. The deadline is fixed at the start: partial data does not extend it.
std::string ServerProcess::readLine(double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const std::size_t newline = pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return line;
        }
        if (ended) {
            if (!pending.empty()) {
                // Hands out the unterminated rest once and empties the buffer, so the next call
                // answers "<eof>".
                return std::exchange(pending, std::string{});
            }
            return "<eof>";
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return "<timeout>";
        }
        pollfd fd{output, POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t r = read(output, buffer, sizeof buffer);
        if (r <= 0) {
            ended = true;
        } else {
            pending.append(buffer, static_cast<std::size_t>(r));
        }
    }
}

std::string ServerProcess::readAll(double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // What arrived before the deadline is returned in front of the marker and leaves the
            // buffer.
            return std::exchange(pending, std::string{}) + "<timeout>";
        }
        pollfd fd{output, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t r = read(output, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            ended = true;
        } else {
            pending.append(buffer, static_cast<std::size_t>(r));
        }
    }
    return std::exchange(pending, std::string{});
}

void ServerProcess::signal(int number)
{
    kill(pid, number);
}

// Blocks without a time limit, so the server must already be ending, for instance after quit or a
// fatal signal.
int ServerProcess::wait()
{
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) {
        return -1;
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace e2e
