#include "dbm/zone_summary.h"

#include <algorithm>
#include <limits>

namespace dbm {

void dbm_zone_summary(const raw_bound_t* D, uint32_t dim, uint32_t* sums)
{
    uint32_t infinite[SUMMARY_LANES] = {};
    int64_t finite[SUMMARY_LANES] = {};
    const auto add = [&](uint32_t lane, raw_bound_t b) {
        if (b == RAW_INF) {
            ++infinite[lane];
        } else {
            finite[lane] += b;
        }
    };
    for (uint32_t i = 1; i < dim; ++i) {
        add(0, D[entryIndex(dim, i, 0)]);
        add(1, D[i]);
        const raw_bound_t* row = D + entryIndex(dim, i, 0);
        const uint32_t group = i % 7;
        for (uint32_t j = 1; j < dim; ++j) {
            if (j != i) {
                add(j > i ? 2 + group : 9 + group, row[j]);
            }
        }
    }
    constexpr int64_t half = int64_t{1} << 20;
    for (uint32_t k = 0; k < SUMMARY_LANES; ++k) {
        sums[k] = infinite[k] >= 1024 ? std::numeric_limits<uint32_t>::max()
                                      : (infinite[k] << 21) |
                                            static_cast<uint32_t>(std::clamp(finite[k], -half, half - 1) + half);
    }
}

}  // namespace dbm
