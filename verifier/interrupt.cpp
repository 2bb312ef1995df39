#include "verifier/interrupt.h"

#include <atomic>
#include <csignal>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Plain lock-free atomics are safe to touch from a signal handler.
std::atomic<bool> signalled{false};
std::atomic<bool> stopRequested{false};
std::atomic<bool> progressDrawn{false};
std::atomic<const std::string*> note{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<const std::string*>::is_always_lock_free);

/// Every note made, so that none is freed while the handler writes it.
std::vector<std::unique_ptr<const std::string>>& notes()
{
    static std::vector<std::unique_ptr<const std::string>> made;
    return made;
}

void writeAll(int descriptor, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void onInterrupt(int)
{
    if (signalled.exchange(true)) {
        if (progressDrawn.load())
            writeAll(STDOUT_FILENO, "\r\33[2K", 5);
        static const char plain[] = "Interrupted by the user again: the run ends.\n";
        if (const std::string* text = note.load())
            writeAll(STDERR_FILENO, text->data(), text->size());
        else
            writeAll(STDERR_FILENO, plain, sizeof plain - 1);
        _exit(1);
    }
    stopRequested.store(true);
}

void setInterruptNote(std::string text)
{
    notes().push_back(std::make_unique<const std::string>(std::move(text)));
    note.store(notes().back().get());
}

void setProgressDrawn(bool drawn)
{
    progressDrawn.store(drawn);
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
