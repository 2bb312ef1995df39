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
std::atomic<bool> queryRunning{false};
std::atomic<const std::string*> note{nullptr};
std::atomic<const std::string*> firstNote{nullptr};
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
    const bool again = signalled.exchange(true);
    if (!again && queryRunning.load()) {
        stopRequested.store(true);
        return;
    }
    // A read of a file without end or a long compile takes no stop request:
    // the run ends here.
    if (progressDrawn.load())
        writeAll(STDOUT_FILENO, "\r\33[2K", 5);
    static const char plainAgain[] = "Interrupted by the user again: the run ends.\n";
    static const char plainFirst[] = "Interrupted by the user: the run ends.\n";
    if (const std::string* text = again ? note.load() : firstNote.load())
        writeAll(STDERR_FILENO, text->data(), text->size());
    else if (again)
        writeAll(STDERR_FILENO, plainAgain, sizeof plainAgain - 1);
    else
        writeAll(STDERR_FILENO, plainFirst, sizeof plainFirst - 1);
    _exit(1);
}

void setInterruptNote(std::string text)
{
    notes().push_back(std::make_unique<const std::string>(std::move(text)));
    note.store(notes().back().get());
}

void setFirstInterruptNote(std::string text)
{
    notes().push_back(std::make_unique<const std::string>(std::move(text)));
    firstNote.store(notes().back().get());
}

void setQueryRunning(bool running)
{
    queryRunning.store(running);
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
