#include "dbm/extrapolation.h"

#include "dbm/row_loops.h"

namespace dbm {

namespace {

[[maybe_unused]] bool constantsInRange(const int32_t* constants, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        if (constants[i] != -CONST_INF && !constantInRange(constants[i])) {
            return false;
        }
    }
    return true;
}

/// The lower bound that replaces one above the constant m: x > m, or x >= 0
/// for a negative m.
raw_bound_t lowerBoundAbove(int32_t m)
{
    return m >= 0 ? boundLess(-m) : LE_ZERO;
}

/// The plain extrapolation, shared by max (lower = upper) and LU: the row
/// rule with `lower`, the row-0 step and the column rules with `upper`.
void extrapolatePlain(raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    if (dim < 2) {
        return;
    }
    assert(constantsInRange(lower, dim) && constantsInRange(upper, dim));
    bool changed = false;
    for (uint32_t i = 1; i < dim; ++i) {
        if (boundConstant(D[i]) < -upper[i]) {
            D[i] = lowerBoundAbove(upper[i]);
            changed |= upper[i] != -CONST_INF;
        }
    }
    for (uint32_t j = 1; j < dim; ++j) {
        raw_bound_t* row = D + entryIndex(dim, j, 0);
        for (uint32_t i = 0; i < dim; ++i) {
            if (i == j) {
                continue;
            }
            if (upper[i] == -CONST_INF) {
                // Column 0 comes first, so this is the already treated upper bound.
                row[i] = row[0];
                continue;
            }
            const int32_t k = boundConstant(row[i]);
            if (k > lower[j] && row[i] != RAW_INF) {
                row[i] = RAW_INF;
                changed |= lower[j] != -CONST_INF;
            } else if (k < -upper[i]) {
                row[i] = boundLess(-upper[i]);
                changed = true;
            }
        }
    }
    if (changed) {
        dbm_close_skip_inactive(D, dim, lower, upper);
    }
    assert(detail::canonicalResult(D, dim));
}

}  // namespace

void dbm_extrapolate_max(raw_matrix D, uint32_t dim, const int32_t* max)
{
    extrapolatePlain(D, dim, max, max);
}

void dbm_extrapolate_lu(raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    extrapolatePlain(D, dim, lower, upper);
}

void dbm_extrapolate_max_diagonal(raw_matrix D, uint32_t dim, const int32_t* max)
{
    if (dim < 2) {
        return;
    }
    assert(constantsInRange(max, dim));
    bool changed = false;
    for (uint32_t i = 1; i < dim; ++i) {
        raw_bound_t* row = D + entryIndex(dim, i, 0);
        if (boundConstant(D[i]) < -max[i]) {
            // x_i is above its constant everywhere: it keeps only that fact.
            row[0] = RAW_INF;
            D[i] = lowerBoundAbove(max[i]);
            for (uint32_t j = 1; j < dim; ++j) {
                if (j != i) {
                    row[j] = RAW_INF;
                    raw_bound_t& toI = D[entryIndex(dim, j, i)];
                    changed |= toI != RAW_INF;
                    toI = RAW_INF;
                }
            }
            continue;
        }
        for (uint32_t j = 0; j < dim; ++j) {
            if (j != i && row[j] != RAW_INF && boundConstant(row[j]) > max[i]) {
                row[j] = RAW_INF;
                changed = true;
            }
        }
    }
    if (changed) {
        dbm_close_skip_inactive(D, dim, max, max);
    }
    assert(detail::canonicalResult(D, dim));
}

void dbm_extrapolate_lu_diagonal(raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    if (dim < 2) {
        return;
    }
    assert(constantsInRange(lower, dim) && constantsInRange(upper, dim));
    bool changed = false;
    for (uint32_t i = 1; i < dim; ++i) {
        raw_bound_t* row = D + entryIndex(dim, i, 0);
        const bool aboveLower = boundConstant(D[i]) < -lower[i];
        for (uint32_t j = 0; j < dim; ++j) {
            if (j == i) {
                continue;
            }
            if (aboveLower) {
                row[j] = RAW_INF;
            } else if (boundConstant(row[j]) > lower[i] || boundConstant(D[j]) < -upper[j]) {
                changed |= row[j] != RAW_INF;
                row[j] = RAW_INF;
            }
        }
    }
    for (uint32_t j = 1; j < dim; ++j) {
        if (boundConstant(D[j]) < -upper[j]) {
            D[j] = lowerBoundAbove(upper[j]);
        }
    }
    if (changed) {
        dbm_close_skip_inactive(D, dim, lower, upper);
    }
    assert(detail::canonicalResult(D, dim));
}

void dbm_close_skip_inactive(raw_matrix D, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    for (uint32_t k = 0; k < dim; ++k) {
        if (lower[k] != -CONST_INF || upper[k] != -CONST_INF) {
            detail::relaxThroughPivot<false>(D, dim, k);
        }
    }
}

}  // namespace dbm
