#include "verifier/interrupt.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// Plain lock-free atomics are safe to touch from a signal handler.
std::atomic<bool> signalled{false};
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void onInterrupt(int)
{
    if (signalled.exchange(true)) {
        _exit(1);
    }
    stopRequested.store(true);
}

void installInterruptHandler()
{
    struct sigaction action{};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

bool interrupted()
{
    return signalled.load();
}

bool takeStopRequest()
{
    // The common answer, no request, costs one relaxed load.
    return stopRequested.load(std::memory_order_relaxed) && stopRequested.exchange(false);
}

void clearStopRequest()
{
    stopRequested.store(false);
}
