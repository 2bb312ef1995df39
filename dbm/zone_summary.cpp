/*
 * Splits each matrix row after row 0 at column 0 and the diagonal, adds the pieces to per-lane
 * pairs of infinite count and finite sum, and packs each pair into one word. Diagonal entries
 * enter no lane.
 */
#include "dbm/zone_summary.h"

#include "dbm/kernel_level.h"

#include <algorithm>
#include <limits>

namespace dbm {

namespace {

/// Adds the count of RAW_INF entries of [from, from + n) to infinite and the
/// sum of the others to finite.
[[gnu::always_inline]] inline void addRange(const raw_bound_t* from, uint32_t n, uint32_t& infinite, int64_t& finite)
{
    uint32_t count = 0;
    int64_t sum = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const raw_bound_t b = from[k];
        count += static_cast<uint32_t>(b == RAW_INF);
        sum += b == RAW_INF ? 0 : b;
    }
    infinite += count;
    finite += sum;
}

[[gnu::always_inline]] inline void zoneSummary(const raw_bound_t* D, uint32_t dim, uint32_t* sums)
{
    uint32_t infinite[SUMMARY_LANES] = {};
    int64_t finite[SUMMARY_LANES] = {};
    // Dimension 0 would wrap dim - 1; dimension 1 gives an empty range.
    addRange(D + 1, dim - 1, infinite[1], finite[1]);
    for (uint32_t i = 1; i < dim; ++i) {
        const raw_bound_t* row = D + entryIndex(dim, i, 0);
        // In dimension 4, row 2 sends (2,0) to lane 0, (2,1) to lane 11 and (2,3) to lane 4.
        const uint32_t group = i % 7;
        addRange(row, 1, infinite[0], finite[0]);
        addRange(row + 1, i - 1, infinite[9 + group], finite[9 + group]);
        addRange(row + i + 1, dim - i - 1, infinite[2 + group], finite[2 + group]);
    }
    constexpr int64_t half = int64_t{1} << 20;
    for (uint32_t k = 0; k < SUMMARY_LANES; ++k) {
        // Three infinite entries and a finite sum of -5 give 6291456 + 1048571 = 7340027. The
        // offset sum stays below 2^21, so the OR never overlaps the count.
        sums[k] = infinite[k] >= 1024 ? std::numeric_limits<uint32_t>::max()
                                      : (infinite[k] << 21) |
                                            static_cast<uint32_t>(std::clamp(finite[k], -half, half - 1) + half);
    }
}

ZORVEL_LEVEL_VERSIONS(void, zoneSummary, (const raw_bound_t* D, uint32_t dim, uint32_t* sums), (D, dim, sums))

}  // namespace

void dbm_zone_summary(const raw_bound_t* D, uint32_t dim, uint32_t* sums)
{
    ZORVEL_CALL_AT_LEVEL(zoneSummary, zoneSummary, D, dim, sums);
}

}  // namespace dbm
