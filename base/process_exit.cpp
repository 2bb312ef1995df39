/*
 * Keeps a flag saying that teardown may be skipped, and a list of objects that then live until the
 * process ends. The two are independent: keepToExit stores an object whatever the flag says, so
 * holders ask teardownSkipped first.
 */
#include "base/process_exit.h"

#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZORVEL_CHECKS_TEARDOWN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVEL_CHECKS_TEARDOWN 1
#endif
#endif

namespace base {

namespace {

bool teardownSkippedNow = false;

std::vector<std::shared_ptr<const void>>& keptToExit()
{
    // Never destroyed: what it holds must outlive every exit handler.
    static auto* objects = new std::vector<std::shared_ptr<const void>>;
    return *objects;
}

}  // namespace

void skipTeardown()
{
#ifndef ZORVEL_CHECKS_TEARDOWN
    teardownSkippedNow = true;
#endif
}

bool teardownSkipped()
{
    return teardownSkippedNow;
}

void keepToExit(std::shared_ptr<const void> object)
{
    // Null pointers are dropped, as they own nothing.
    if (object) {
        keptToExit().push_back(std::move(object));
    }
}

}  // namespace base
