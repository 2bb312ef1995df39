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
};

/// Runs a program with arguments (no shell), feeding `input` on its standard input.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = "");

/// Runs a program whose standard input is not open at all.
ProgramResult runProgramWithoutInput(const std::string& program, const std::vector<std::string>& args);

}  // namespace e2e

#endif
