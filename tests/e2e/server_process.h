#ifndef ZORVEL_TESTS_E2E_SERVER_PROCESS_H
#define ZORVEL_TESTS_E2E_SERVER_PROCESS_H

// A running server program talked to line by line, as a client would: write
// a request, read the reply lines, answer progress reports, send a signal,
// wait for the exit status. Reads give up after a time-out so that a server
// that hangs fails the test instead of blocking it.

#include <string>
#include <sys/types.h>

namespace e2e {

class ServerProcess
{
public:
    explicit ServerProcess(const std::string& program);
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    /// Kills the server if it still runs.
    ~ServerProcess();

    /// Writes the text to the server's standard input.
    void send(const std::string& text);
    /// Closes the server's standard input.
    void closeInput();
    /// The next line of output without its newline; "<timeout>" after
    /// `seconds`, "<eof>" when the output ended (what came before an
    /// unterminated end is answered first).
    std::string readLine(double seconds = 10);
    /// Every byte until the output ends (with "<timeout>" appended when it
    /// does not end in time).
    std::string readAll(double seconds = 10);
    void signal(int number);
    /// The exit status, or -1 when the server did not exit normally.
    int wait();

private:
    pid_t pid{-1};
    int input{-1};
    int output{-1};
    std::string pending;
    bool ended{false};
};

}  // namespace e2e

#endif
