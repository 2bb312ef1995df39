// The bit-level next-double steps against the library's nextafter, over
// zeros, subnormals, the ends of the normal range, infinities and NaN.

#include "smc/delay_intervals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(NextDouble, StepsAsTheLibraryDoes)
{
    using limits = std::numeric_limits<double>;
    const double values[] = {0.0,
                             -0.0,
                             limits::denorm_min(),
                             -limits::denorm_min(),
                             limits::min(),
                             -limits::min(),
                             std::nextafter(limits::min(), 0.0),
                             -std::nextafter(limits::min(), 0.0),
                             1.0,
                             -1.0,
                             std::nextafter(1.0, 0.0),
                             std::nextafter(2.0, 0.0),
                             0.1,
                             -0.1,
                             1e300,
                             limits::max(),
                             -limits::max(),
                             limits::infinity(),
                             -limits::infinity()};
    for (const double x : values) {
        SCOPED_TRACE(x);
        // Compared bit for bit, so that the sign of a zero counts.
        EXPECT_EQ(std::bit_cast<uint64_t>(nextUp(x)), std::bit_cast<uint64_t>(std::nextafter(x, limits::infinity())));
        EXPECT_EQ(std::bit_cast<uint64_t>(nextUpFinite(x)), std::bit_cast<uint64_t>(std::nextafter(x, limits::max())));
    }
    EXPECT_TRUE(std::isnan(nextUp(limits::quiet_NaN())));
    EXPECT_TRUE(std::isnan(nextUpFinite(limits::quiet_NaN())));
}

}  // namespace
