#ifndef ZORVEL_SMC_LOCATION_PLANS_H
#define ZORVEL_SMC_LOCATION_PLANS_H

// What the simulator's steps need of a location of a static process, read
// once from its compiled expressions: the invariant and the clock guards as
// constraint lists, integer guards as decoded tests, constant channels and
// exponential rates, updates as constant stores, and the edges the race
// looks at. A location has a plan only when all of it has such a form; the
// steps evaluate the expressions of the others. Plans point into the System
// (edges, cached constraints) and are rebuilt when the code they were read
// from changes.

#include "compiler/bytecode/constant_stores.h"
#include "compiler/bytecode/guard_tests.h"
#include "dbm/dbm.h"
#include "system/concrete_state.h"
#include "system/location.h"

#include <cstdint>
#include <utility>
#include <vector>

class Edge;
class Expression;
class Program;
class System;

/// Every constraint holds on the clock values as they are, so that testing
/// them on the state would neither fail nor snap a value onto a bound.
inline bool holdPlainly(const double* clocks, const dbm::diff_constraint_t* constraints, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k) {
        const dbm::diff_constraint_t& c = constraints[k];
        const double difference = clocks[c.i] - clocks[c.j];
        const double bound = dbm::boundConstant(c.bound);
        if (dbm::isStrict(c.bound) ? !(difference < bound) : !(difference <= bound)) {
            return false;
        }
    }
    return true;
}

struct EdgePlan
{
    Edge* edge = nullptr;
    GuardTests integerGuard;
    /// The clock guard's constraints; none when it is the constant true.
    const dbm::diff_constraint_t* clockGuard = nullptr;
    uint32_t clockGuardSize = 0;
    int32_t sync = 0;     ///< the channel value: c sends, -c receives, 0 none
    bool urgent = false;  ///< sync names an urgent channel
    bool receiving = false;
    /// The update as stores; storesKnown false: evaluate it.
    ConstantStores stores;
    bool storesKnown = false;

    /// The integer guard where clock constraints hold (a delay window).
    bool integerGuardIgnoringClocks(const int32_t* integers) const { return integerGuard.holdsIgnoringClocks(integers); }
    /// The integer guard on the state's values (they may snap onto bounds).
    bool integerGuardHolds(ConcreteState& state) const
    {
        return integerGuard.clockFree() ? integerGuard.holdsIgnoringClocks(state.integers()) : guardWithClocks(state);
    }
    /// The clock guard on the state's values (they may snap onto bounds).
    bool clockGuardHolds(ConcreteState& state) const
    {
        return clockGuard == nullptr || holdPlainly(state.clockValues(), clockGuard, clockGuardSize) ||
               state.tighten(clockGuard, clockGuardSize);
    }
    /// integerGuardHolds for a guard with clock constraints.
    bool guardWithClocks(ConcreteState& state) const;
};

struct LocationPlan
{
    bool committed = false;
    bool urgent = false;
    /// The invariant's constraints; none when there is no invariant or it is
    /// the constant true.
    const dbm::diff_constraint_t* invariant = nullptr;
    uint32_t invariantSize = 0;
    /// Neither committed nor urgent and without invariant constraints: a
    /// race in which no edge's integer guard holds leaves time unbounded.
    bool quiet = false;
    bool rateKnown = false;  ///< the exponential rate is a constant >= 0
    double rate = 0.0;
    std::vector<EdgePlan> edges;  ///< the outgoing edges in order
    /// Bit c set when the location's channel set holds -c, for the channels
    /// below 64.
    uint64_t receives = 0;
    /// Indices into edges of those the race samples without a strategy:
    /// not receiving, and the first of each run of a branch point's edges.
    std::vector<uint32_t> race;
    /// Quiet, and each race edge's integer guard needs a variable within a
    /// range: wakes holds those ranges in the order of race.
    bool wakeable = false;
    std::vector<GuardTests::Range> wakes;

    /// The plan of one of the location's edges; null for another edge.
    const EdgePlan* planOf(const Edge& edge) const
    {
        for (const EdgePlan& p : edges) {
            if (p.edge == &edge) {
                return &p;
            }
        }
        return nullptr;
    }

    /// For a wakeable plan, the position in race of the first edge whose
    /// range holds: the integer guards of the edges before it fail. When it
    /// is race.size(), no edge can be taken and time is unbounded.
    std::size_t firstAwake(const int32_t* integers) const
    {
        const GuardTests::Range* const first = wakes.data();
        const GuardTests::Range* const end = first + wakes.size();
        const GuardTests::Range* wake = first;
        while (wake != end && !wake->holds(integers)) {
            ++wake;
        }
        return static_cast<std::size_t>(wake - first);
    }
};

class LocationPlans
{
public:
    /// Reads every location of the static processes.
    void build(System& system);
    /// Plans were read from code that has changed since.
    bool stale() const;
    /// A location of a static process when the plans were read.
    bool lasting(const Location& location) const { return location.id < plans.size(); }
    /// The location's plan; null when it has none.
    const LocationPlan* of(const Location& location) const
    {
        return location.id < plans.size() && planned[location.id] ? &plans[location.id] : nullptr;
    }

private:
    bool read(System& system, const Location& location, LocationPlan& plan);
    bool readEdge(System& system, Edge& edge, EdgePlan& plan);
    void noteProgram(const Expression& expression);

    std::vector<LocationPlan> plans;
    std::vector<uint8_t> planned;
    /// The programs read from and their code versions then.
    std::vector<std::pair<const Program*, uint64_t>> programs;
};

#endif
