#ifndef ZORVEL_TESTS_STORAGE_SUPPORT_ZONES_H
#define ZORVEL_TESTS_STORAGE_SUPPORT_ZONES_H

// Small zones for the storage tests: all non-negative valuations cut by a
// list of constraints x_i - x_j <= c (or < c).

#include "dbm/bound.h"
#include "dbm/dbm.h"
#include "dbm/zone.h"

#include <cassert>
#include <initializer_list>
#include <vector>

namespace storage::testing {

struct Cut
{
    uint32_t i;
    uint32_t j;
    int32_t c;
    bool strict = false;
};

inline std::vector<dbm::raw_bound_t> matrixOf(uint32_t dim, std::initializer_list<Cut> cuts)
{
    std::vector<dbm::raw_bound_t> D(std::size_t{dim} * dim);
    dbm::dbm_set_unconstrained(D.data(), dim);
    for (const Cut& cut : cuts) {
        const bool nonEmpty = dbm::dbm_constrain_entry(D.data(), dim, cut.i, cut.j,
                                                       cut.strict ? dbm::boundLess(cut.c) : dbm::boundLessEq(cut.c));
        assert(nonEmpty);
        (void)nonEmpty;
    }
    return D;
}

inline dbm::zone_t zoneOf(uint32_t dim, std::initializer_list<Cut> cuts)
{
    const auto D = matrixOf(dim, cuts);
    return dbm::zone_t(D.data(), dim);
}

}  // namespace storage::testing

#endif
