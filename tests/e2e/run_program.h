#ifndef ZORVEL_TESTS_E2E_RUN_PROGRAM_H
#define ZORVEL_TESTS_E2E_RUN_PROGRAM_H

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

/// Cases a random test draws from its fixed seed: all of them in plain
/// builds, the first `sanitized` under the sanitizers, where every run of a
/// program costs many times more and the plain build checks the rest.
constexpr int randomCases(int plain, int sanitized)
{
#ifdef ZORVEL_SANITIZED
    (void)plain;
    return sanitized;
#else
    (void)sanitized;
    return plain;
#endif
}

/// Whether the case of `row` and `column` of a table of models by option
/// sets runs: every case in plain builds; under the sanitizers every
/// `stride`-th diagonal, so that each row and each column still runs at least
/// once (for a stride no larger than either count) while the plain build
/// checks every pair.
constexpr bool tableCaseRuns(std::size_t row, std::size_t column, std::size_t stride)
{
#ifdef ZORVEL_SANITIZED
    return (row + column) % stride == 0;
#else
    (void)row;
    (void)column;
    (void)stride;
    return true;
#endif
}

/// The whole file, byte for byte (empty when it cannot be read).
std::string fileText(const std::filesystem::path& file);

struct ProgramResult
{
    int status{-1};   ///< exit status, or -1 when the program did not exit normally
    std::string out;  ///< standard output
    std::string err;  ///< standard error
    bool timedOut{false};  ///< killed because it ran past its time
    double afterSignal{-1};  ///< seconds from the last signal sent to the program's end; -1: none sent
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

/// The same with one signal per cue, each sent once standard output holds
/// it, in the order given.
ProgramResult runProgramSignalled(double seconds, const std::string& program, const std::vector<std::string>& args,
                                  int signal, const std::vector<std::string>& cues);

/// As runProgramWithin, and sends `signal` to the program once, `delay`
/// seconds after its start.
ProgramResult runProgramSignalledAfter(double seconds, const std::string& program,
                                       const std::vector<std::string>& args, int signal, double delay);

/// Runs a program whose standard input is not open at all.
ProgramResult runProgramWithoutInput(const std::string& program, const std::vector<std::string>& args);

}  // namespace e2e

#endif
