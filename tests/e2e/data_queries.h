#ifndef ZORVEL_TESTS_E2E_DATA_QUERIES_H
#define ZORVEL_TESTS_E2E_DATA_QUERIES_H

// Queries checked by the verifier on a model of the test data.

#include "run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace e2e {

/// Runs the verifier with "-q -s", the options, the model (a path in the test
/// data) and the queries. The queries go to a file of the running test's own,
/// "<tag>_<test name>.q", as the tests of a program may run at once.
inline ProgramResult verifyTestData(const std::string& tag, const std::string& model, const std::string& queries,
                                    const std::vector<std::string>& options = {})
{
    const std::string file =
        testing::TempDir() + tag + "_" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".q";
    std::ofstream{file} << queries;
    std::vector<std::string> args{"-q", "-s"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(std::string{ZORVEL_TEST_DATA} + "/" + model);
    args.push_back(file);
    return runProgram(ZORVEL_VERIFIER, args);
}

}  // namespace e2e

#endif
