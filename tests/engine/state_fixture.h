#ifndef ZORVEL_TESTS_ENGINE_STATE_FIXTURE_H
#define ZORVEL_TESTS_ENGINE_STATE_FIXTURE_H

// A system with the reference clock, the time clock and two clocks x and y,
// no processes: enough to make pooled symbolic states with chosen zones.

#include "dbm/bound.h"
#include "dbm/fed.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace testing_states {

constexpr uint32_t clockX = 2;
constexpr uint32_t clockY = 3;
constexpr uint32_t dimension = 4;

struct Clocks
{
    std::shared_ptr<System> system = std::make_shared<System>();

    Clocks()
    {
        system->makeClock("#t(0)", 0, false, false);
        system->makeClock("#time", 0, false, false);
        system->makeClock("x", 0, false, false);
        system->makeClock("y", 0, false, false);
    }

    /// Every valuation, then the given constraints.
    static dbm::fed_t zone(const std::vector<dbm::diff_constraint_t>& constraints)
    {
        dbm::fed_t f{dimension};
        f.setUnconstrained();
        f.addConstraints(constraints.data(), constraints.size());
        return f;
    }

    /// lo <= x <= hi.
    static dbm::fed_t xWithin(int32_t lo, int32_t hi)
    {
        return zone({{clockX, 0, dbm::boundLessEq(hi)}, {0, clockX, dbm::boundLessEq(-lo)}});
    }

    SymbolicState* state(const dbm::fed_t& zones, int32_t mark = 0)
    {
        SymbolicState* s = system->allocateState();
        s->zone = zones;
        s->mark = mark;
        return s;
    }

    /// The states in the system's pool.
    std::set<SymbolicState*> pooled() const
    {
        return {system->freeStates.begin(), system->freeStates.end()};
    }
};

}  // namespace testing_states

#endif
