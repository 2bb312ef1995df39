#ifndef ZORVEL_TESTS_STORAGE_SUPPORT_NETWORK_H
#define ZORVEL_TESTS_STORAGE_SUPPORT_NETWORK_H

// A small hand-built System for the list tests: processes P (three
// locations) and Q (two), integer variables i and j, one meta variable m and
// clocks x and y beside the reference and time clocks, so zones have
// dimension 4. States are pooled states of this System with chosen locations,
// values and zones; a Recorder stands for the downstream component and keeps
// what it is given.

#include "dbm/bound.h"
#include "dbm/fed.h"
#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "storage/css.h"
#include "storage/system_codec.h"
#include "system/location.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "system/variable.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace storage::testing {

constexpr uint32_t clockX = 2;
constexpr uint32_t clockY = 3;
constexpr uint32_t dimension = 4;

/// A discrete part: location numbers of P and Q, values of i and j, and m.
struct Discrete
{
    uint32_t p = 0;
    uint32_t q = 0;
    int32_t i = 0;
    int32_t j = 0;
    int32_t m = 0;
};

/// The two federations hold the same valuations.
inline bool sameZones(const dbm::fed_t& a, const dbm::fed_t& b)
{
    return a.compareExact(b) == dbm::RELATION_EQUAL;
}

struct Network
{
    std::shared_ptr<System> system = std::make_shared<System>();
    std::shared_ptr<Variable> i;
    std::shared_ptr<Variable> j;
    std::shared_ptr<Variable> m;

    Network()
    {
        system->reserveLocations(16);
        system->makeClock("#t(0)", 0, false, false);
        system->makeClock("#time", 0, false, false);
        system->makeClock("x", 0, false, false);
        system->makeClock("y", 0, false, false);
        process("P", 3);
        process("Q", 2);
        i = system->makeStateVariable("i", -1000, 1000, 0, false);
        j = system->makeStateVariable("j", -1000, 1000, 0, false);
        m = system->makeMetaVariable("m", -1000, 1000, 0);
    }

    void process(const std::string& name, std::size_t locations)
    {
        auto p = std::make_shared<Process>(locations);
        p->name = name;
        const auto index = static_cast<uint32_t>(system->processes.size());
        for (std::size_t k = 0; k < locations; ++k) {
            Location* l = system->locations.create(index, static_cast<int32_t>(k), name + std::to_string(k), {},
                                                   false, false, false);
            p->setLocation(k, l);
        }
        p->initialLocation = p->locations.front();
        system->addProcess(p, false);
    }

    Location* location(std::size_t process, uint32_t number) const
    {
        return system->processes[process]->locations[number];
    }

    /// Every valuation of x and y (non-negative, y free), then lo <= x <= hi.
    static dbm::fed_t xWithin(int32_t lo, int32_t hi)
    {
        dbm::fed_t f{dimension};
        f.setUnconstrained();
        const std::vector<dbm::diff_constraint_t> cuts{{clockX, 0, dbm::boundLessEq(hi)},
                                                       {0, clockX, dbm::boundLessEq(-lo)}};
        f.addConstraints(cuts.data(), cuts.size());
        return f;
    }

    /// The union of the zones lo <= x <= hi of each pair.
    static dbm::fed_t xWithinAny(const std::vector<std::pair<int32_t, int32_t>>& ranges)
    {
        dbm::fed_t f{dimension};
        for (auto [lo, hi] : ranges) {
            dbm::fed_t part = xWithin(lo, hi);
            f.takeZones(part);
        }
        return f;
    }

    SymbolicState* state(const Discrete& d, const dbm::fed_t& zone, int32_t mark = 0, int32_t trace = -1) const
    {
        SymbolicState* s = system->allocateState();
        s->setLocation(0, location(0, d.p));
        s->setLocation(1, location(1, d.q));
        s->integers()[0] = d.i;
        s->integers()[1] = d.j;
        s->metas()[0] = d.m;
        s->zone = zone;
        s->mark = mark;
        s->storeHandle = trace;
        return s;
    }

    Discrete discreteOf(const SymbolicState& s) const
    {
        return Discrete{static_cast<uint32_t>(s.getLocation(0)->number), static_cast<uint32_t>(s.getLocation(1)->number),
                        s.integers()[0], s.integers()[1], s.metas()[0]};
    }

    std::shared_ptr<CSS> store(bool compact = true, int discreteKind = 1) const
    {
        return std::make_shared<CSS>(std::make_shared<base::DataAllocator>(),
                                     makeDiscreteStorage(*system, discreteKind), compact);
    }

    std::set<SymbolicState*> pooled() const { return {system->freeStates.begin(), system->freeStates.end()}; }
    bool isPooled(SymbolicState* s) const { return pooled().count(s) != 0; }
};

/// The downstream end of a list: keeps the states it is given (in order)
/// and gives them back to their pool when it goes.
class Recorder : public pipeline::Sink<Successor>
{
public:
    ~Recorder() override
    {
        for (SymbolicState* s : states) {
            s->release();
        }
    }
    bool put(Successor* item) override
    {
        states.push_back(item->state);
        return true;
    }

    std::vector<SymbolicState*> states;
};

}  // namespace storage::testing

#endif
