#ifndef ZORVEL_BASE_PROCESS_EXIT_H
#define ZORVEL_BASE_PROCESS_EXIT_H

// Objects that hold nothing but memory need no teardown once a program is
// about to end: the memory goes with the process. A program says so with
// skipTeardown (after its last use of them); their holders then hand them to
// keepToExit instead of destroying them. They stay reachable to the end, so
// leak checks find nothing lost. Under AddressSanitizer skipTeardown does
// nothing, so that the teardown stays checked.

#include <memory>

namespace base {

/// From now on, teardownSkipped() holds (except under AddressSanitizer).
void skipTeardown();
bool teardownSkipped();
/// Keeps the object alive to the end of the process.
void keepToExit(std::shared_ptr<const void> object);

}  // namespace base

#endif
