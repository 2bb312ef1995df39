#ifndef ZORVEL_TESTS_ENGINE_PROCESS_CAPTURE_H
#define ZORVEL_TESTS_ENGINE_PROCESS_CAPTURE_H

// Runs a piece of code in a child process with its standard streams
// redirected, so that tests can check the exact texts and the exit status of
// code that ends the process.

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_process {

enum class Input
{
    Empty,     ///< /dev/null
    Terminal,  ///< a pseudo-terminal holding one line
};

struct Outcome
{
    int status{-1};  ///< exit status; -1 when the child did not exit normally
    std::string out;
    std::string err;
};

inline std::string slurp(const std::string& path)
{
    std::ifstream in{path};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline Outcome runInChild(const std::function<void()>& body, Input input = Input::Empty)
{
    char outPath[] = "/tmp/zorvel_engine_out_XXXXXX";
    char errPath[] = "/tmp/zorvel_engine_err_XXXXXX";
    const int outFile = mkstemp(outPath);
    const int errFile = mkstemp(errPath);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (input == Input::Terminal) {
            const int master = posix_openpt(O_RDWR | O_NOCTTY);
            grantpt(master);
            unlockpt(master);
            const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
            dup2(slave, STDIN_FILENO);
            (void)!write(master, "\n", 1);
        } else {
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
        }
        dup2(outFile, STDOUT_FILENO);
        dup2(errFile, STDERR_FILENO);
        body();
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        _exit(0);
    }
    Outcome outcome;
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    }
    outcome.out = slurp(outPath);
    outcome.err = slurp(errPath);
    close(outFile);
    close(errFile);
    unlink(outPath);
    unlink(errPath);
    return outcome;
}

}  // namespace testing_process

#endif
