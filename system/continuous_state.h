#ifndef ZORVEL_SYSTEM_CONTINUOUS_STATE_H
#define ZORVEL_SYSTEM_CONTINUOUS_STATE_H

// The clock part of a state, as evaluation contexts see it. A concrete state
// tests and assigns clock values; a symbolic state narrows and assigns in its
// federation. Constraints are x_i - x_j against a bound, clock 0 being the
// reference clock (always 0). Implementations report failure by their result;
// operations a kind of state cannot perform raise Bug or the evaluation errors.

#include "dbm/bound.h"
#include "dbm/dbm.h"
#include "model/document/position.h"

#include <cstddef>
#include <cstdint>

class ContinuousState
{
public:
    virtual ~ContinuousState();

    /// Applies n constraints at once; false when they cannot hold.
    virtual bool tighten(const dbm::diff_constraint_t* constraints, std::size_t n) = 0;
    /// x_i - x_j < bound when strict, <= bound otherwise.
    virtual bool tightenDouble(uint32_t i, uint32_t j, double bound, bool strict) = 0;
    virtual bool satisfies(uint32_t i, uint32_t j, dbm::raw_bound_t bound) = 0;
    virtual bool satisfiesDouble(uint32_t i, uint32_t j, double bound, bool strict) = 0;
    virtual void setClock(uint32_t i, int32_t value) = 0;
    /// x_i := x_j.
    virtual void copyClock(uint32_t i, uint32_t j) = 0;
    virtual void setClockDouble(uint32_t i, double value, QUILL::position_t position) = 0;
    virtual double getClockDouble(uint32_t i, QUILL::position_t position) = 0;
};

#endif
