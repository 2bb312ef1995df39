#ifndef ZORVEL_TESTS_E2E_RUN_PROGRAM_H
#define ZORVEL_TESTS_E2E_RUN_PROGRAM_H

#include <string>
#include <vector>

namespace e2e {

struct ProgramResult
{
    int status{-1};   ///< exit status, or -1 when the program did not exit normally
    std::string out;  ///< standard output
    std::string err;  ///< standard error
    bool timedOut{false};  ///< killed because it ran past its time
};

/// Runs a program with arguments (no shell), feeding `input` on its standard input.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = "");

/// As runProgram, but kills the program when it has not ended after
/// `seconds`, so that a hang fails the test instead of blocking it.
ProgramResult runProgramWithin(double seconds, const std::string& program, const std::vector<std::string>& args,
                               const std::string& input = "");

/// As runProgramWithin, and sends `signal` to the program once, as soon as its
/// standard output holds `cue`.
ProgramResult runProgramSignalled(double seconds, const std::string& program, const std::vector<std::string>& args,
                                  int signal, const std::string& cue);

/// Runs a program whose standard input is not open at all.
ProgramResult runProgramWithoutInput(const std::string& program, const std::vector<std::string>& args);

}  // namespace e2e

#endif
