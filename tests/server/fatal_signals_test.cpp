// The fatal-signal handler: its texts, and that it only writes and ends.
#include "server/fatal_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

TEST(FatalSignals, Texts)
{
    struct Case
    {
        int signal;
        const char* text;
    };
    const Case cases[] = {
        {SIGSEGV, "{\"#error\":\"Server received SIGSEGV signal\"}\n"},
        {SIGILL, "{\"#error\":\"Server received SIGILL signal\"}\n"},
        {SIGABRT, "{\"#error\":\"Server received SIGABRT signal\"}\n"},
        {SIGFPE, "{\"#error\":\"Server received SIGFPE signal\"}\n"},
        {SIGTERM, "{\"#error\":\"Server received SIGTERM signal\"}\n"},
        {SIGINT, "{\"#error\":\"Server received SIGINT signal\"}\n"},
        {SIGUSR1, "{\"#error\":\"Server received signal 10\"}\n"},
        {0, "{\"#error\":\"Server received signal 0\"}\n"},
        {123456, "{\"#error\":\"Server received signal 123456\"}\n"},
        {-7, "{\"#error\":\"Server received signal -7\"}\n"},
    };
    for (const Case& c : cases) {
        char scratch[64];
        EXPECT_EQ(std::string{fatalSignalText(c.signal, scratch)}, c.text) << c.signal;
    }
}

namespace {

// In the child: the handler's output goes where the death test looks
// (standard error); output still buffered by stdio and an exit handler
// would show up there too if the handler flushed or exited normally.
[[noreturn]] void raiseInChild(int signal)
{
    std::fflush(stdout);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    std::fputs("buffered", stdout);
    std::atexit([] {
        if (::write(STDERR_FILENO, "exit handler", 12) < 0) {
            std::abort();
        }
    });
    installFatalSignalHandlers();
    std::raise(signal);
    std::abort();
}

}  // namespace

TEST(FatalSignalsDeathTest, HandlerWritesItsTextAndEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(raiseInChild(SIGTERM), ::testing::ExitedWithCode(1),
                "^\\{\"#error\":\"Server received SIGTERM signal\"\\}\n$");
    EXPECT_EXIT(raiseInChild(SIGSEGV), ::testing::ExitedWithCode(1),
                "^\\{\"#error\":\"Server received SIGSEGV signal\"\\}\n$");
    EXPECT_EXIT(raiseInChild(SIGINT), ::testing::ExitedWithCode(1),
                "^\\{\"#error\":\"Server received SIGINT signal\"\\}\n$");
}
