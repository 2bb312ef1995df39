/*
 * Turns a fatal signal into one JSON error line on standard output and then ends the process. One
 * handler is registered for six signals; it takes a constant text, or builds one in a buffer on
 * its own stack, and calls write until the text is out or writing fails. No heap or stream is used
 * on that path.
 */
#include "server/fatal_signals.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <cstring>
#include <unistd.h>

const char* fatalSignalText(int number, char (&scratch)[64])
{
    switch (number) {
    case SIGSEGV: return "{\"#error\":\"Server received SIGSEGV signal\"}\n";
    case SIGILL: return "{\"#error\":\"Server received SIGILL signal\"}\n";
    case SIGABRT: return "{\"#error\":\"Server received SIGABRT signal\"}\n";
    case SIGFPE: return "{\"#error\":\"Server received SIGFPE signal\"}\n";
    case SIGTERM: return "{\"#error\":\"Server received SIGTERM signal\"}\n";
    case SIGINT: return "{\"#error\":\"Server received SIGINT signal\"}\n";
    default: break;
    }
    // No formatted output here: it is not safe in a signal handler.
    static const char head[] = "{\"#error\":\"Server received signal ";
    static const char tail[] = "\"}\n";
    // The head takes 34 characters, a signed int at most 11, the tail 3 and the terminator 1: 49
    // in all, within the 64 of the buffer.
    char* out = scratch;
    std::memcpy(out, head, sizeof head - 1);
    out += sizeof head - 1;
    // Negating as unsigned avoids overflow for the smallest int, whose magnitude does not fit an
    // int.
    unsigned magnitude = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    if (number < 0) {
        *out++ = '-';
    }
    char digits[12];
    int count = 0;
    // Digits come lowest first, 37 as 7 then 3, and are copied out in reverse; zero still yields
    // one digit.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) {
        *out++ = digits[--count];
    }
    // The size includes the terminator, which the handler's strlen relies on.
    std::memcpy(out, tail, sizeof tail);
    return scratch;
}

extern "C" void onFatalSignal(int number)
{
    char scratch[64];
    const char* text = fatalSignalText(number, scratch);
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, text, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        // After a partial write the loop goes on with the unsent rest.
        text += written;
        left -= static_cast<std::size_t>(written);
    }
    ::_exit(1);
}

void installFatalSignalHandlers()
{
    for (const int number : {SIGSEGV, SIGILL, SIGABRT, SIGFPE, SIGTERM, SIGINT}) {
        struct sigaction action{};
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        // A second fault inside the handler ends the process the default way.
        action.sa_flags = SA_RESETHAND;
        sigaction(number, &action, nullptr);
    }
}
