/*
 * Runs the verifier and the server with their information options and expects exit status 0 and
 * the expected text somewhere in the output, so whatever follows it, such as a version, may
 * change.
 */
#include "run_program.h"

#include <gtest/gtest.h>

using e2e::runProgram;

TEST(Programs, InformationOptions)
{
    struct Case { const char* program; const char* option; const char* expected; };
    const Case cases[] = {
        {ZORVEL_VERIFIER, "--version", "-- verifier."},
        {ZORVEL_VERIFIER, "-h", "Usage: verifier"},
        {ZORVEL_SERVER, "--version", "-- server."},
        {ZORVEL_SERVER, "--help", "Usage: server"},
    };
    for (const auto& c : cases) {
        auto r = runProgram(c.program, {c.option});
        EXPECT_EQ(r.status, 0) << c.program << " " << c.option;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    }
}
