#ifndef ZORVEL_DBM_ZONE_SUMMARY_H
#define ZORVEL_DBM_ZONE_SUMMARY_H

// Zone summaries: SUMMARY_LANES sums of the entries of a closed matrix, each
// non-decreasing in every entry, so that A included in B implies that no lane
// of A's summary lies above B's. Comparing two summaries rejects inclusion
// in one or both directions in O(1), before any entry of a stored zone is
// read. Lane 0 sums the upper bounds, lane 1 the lower bounds, lanes 2-8 the
// entries (i,j) with 0 < i < j and lanes 9-15 those with 0 < j < i, by i mod
// 7. A lane is its count of RAW_INF entries times 2^21 plus its sum of finite
// entries clamped to [-2^20, 2^20) and offset by 2^20: turning an entry
// infinite raises the count by more than the finite part can drop. From 1024
// infinite entries on a lane is UINT32_MAX.

#include "dbm/dbm.h"

#include <cstdint>

namespace dbm {

inline constexpr uint32_t SUMMARY_LANES = 16;

/// The summary of D (closed, dimension at least 1) into sums[SUMMARY_LANES]. O(dim^2).
void dbm_zone_summary(const raw_bound_t* D, uint32_t dim, uint32_t* sums);

/// Bit 0: a lane of a lies above b's, so a is not included in b. Bit 1: a
/// lane of b lies above a's, so b is not included in a.
inline uint32_t summaryExclusions(const uint32_t* a, const uint32_t* b)
{
    uint32_t aAbove = 0;
    uint32_t bAbove = 0;
    for (uint32_t k = 0; k < SUMMARY_LANES; ++k) {
        aAbove |= static_cast<uint32_t>(a[k] > b[k]);
        bAbove |= static_cast<uint32_t>(b[k] > a[k]);
    }
    return aAbove | (bAbove << 1);
}

}  // namespace dbm

#endif
