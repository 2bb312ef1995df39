#ifndef ZORVEL_TESTS_DBM_SUPPORT_ZONE_TEST_H
#define ZORVEL_TESTS_DBM_SUPPORT_ZONE_TEST_H

#include "tests/dbm/support/oracle.h"
#include "tests/dbm/support/random_zone.h"

#include <gtest/gtest.h>

namespace dbm::testing {

/// Fixture of the property tests: random canonical zones within [0, maxValue].
class ZoneTest : public ::testing::Test
{
protected:
    static constexpr int32_t maxValue = 5;

    Matrix zone(uint32_t dim) { return canonicalZone(random, dim); }

    /// A random clock other than the reference clock.
    uint32_t clock(uint32_t dim) { return static_cast<uint32_t>(random.uniform(1, static_cast<int32_t>(dim) - 1)); }

    RandomZones random{20240611};
};

}  // namespace dbm::testing

#endif
