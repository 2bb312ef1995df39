#ifndef ZORVEL_TESTS_LEARNING_TEST_VALUES_H
#define ZORVEL_TESTS_LEARNING_TEST_VALUES_H

// Values and the smallest model the learning tests share.

#include <limits>

namespace learning_test {

inline const double NaN = std::numeric_limits<double>::quiet_NaN();
inline const double inf = std::numeric_limits<double>::infinity();

/// One process with two actions out of its initial location.
inline const char* const twoActions =
    "process P() { state a, b, c; init a; trans a -> b { }, a -> c { }; } system P;";

}  // namespace learning_test

#endif
