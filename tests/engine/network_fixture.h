#ifndef ZORVEL_TESTS_ENGINE_NETWORK_FIXTURE_H
#define ZORVEL_TESTS_ENGINE_NETWORK_FIXTURE_H

// Small networks built by hand for the engine's filter tests: what the
// system compiler would make, with plain expression classes standing for
// compiled code. A Net gives named clocks, integers, channels and processes;
// `finish` runs the process analysis and the local clock bounds, as the
// model checker would before a run.

#include "dbm/bound.h"
#include "engine/trace_handles.h"
#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "system/basic_expressions.h"
#include "system/clock_copies.h"
#include "system/clock_expressions.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_context.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/extrapolation_info.h"
#include "system/location.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "system/variable.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

inline std::shared_ptr<Expression> constant(int32_t v)
{
    return std::make_shared<Constant>(v);
}

/// variable == value
class Equals : public TrivialExpression
{
public:
    Equals(std::shared_ptr<Variable> variable, int32_t value): variable{std::move(variable)}, value{value} {}
    void accept(ExpressionVisitor& visitor) override { variable->accept(visitor); }
    int32_t evaluate(EvaluationContext& context) override { return variable->evaluate(context) == value ? 1 : 0; }
    std::ostream& print(std::ostream& out) const override { return out << variable->getName() << "==" << value; }

private:
    std::shared_ptr<Variable> variable;
    int32_t value;
};

/// variable >= value
class AtLeast : public TrivialExpression
{
public:
    AtLeast(std::shared_ptr<Variable> variable, int32_t value): variable{std::move(variable)}, value{value} {}
    void accept(ExpressionVisitor& visitor) override { variable->accept(visitor); }
    int32_t evaluate(EvaluationContext& context) override { return variable->evaluate(context) >= value ? 1 : 0; }
    std::ostream& print(std::ostream& out) const override { return out << variable->getName() << ">=" << value; }

private:
    std::shared_ptr<Variable> variable;
    int32_t value;
};

/// The value of a variable (an integer expression of a query).
class ValueOf : public TrivialExpression
{
public:
    explicit ValueOf(std::shared_ptr<Variable> variable): variable{std::move(variable)} {}
    void accept(ExpressionVisitor& visitor) override { variable->accept(visitor); }
    int32_t evaluate(EvaluationContext& context) override { return variable->evaluate(context); }
    std::ostream& print(std::ostream& out) const override { return out << variable->getName(); }

private:
    std::shared_ptr<Variable> variable;
};

/// Evaluates through a function (an update or guard that does something
/// particular, such as failing).
class Function : public TrivialExpression
{
public:
    explicit Function(std::function<int32_t(EvaluationContext&)> run): run{std::move(run)} {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(EvaluationContext& context) override { return run(context); }
    std::ostream& print(std::ostream& out) const override { return out << "function"; }

private:
    std::function<int32_t(EvaluationContext&)> run;
};

/// A sequence of assignments of constants to integer or clock variables.
class Assignments : public Expression
{
public:
    explicit Assignments(std::vector<std::pair<std::shared_ptr<Variable>, int32_t>> list):
        Expression{false, true, true}, list{std::move(list)}
    {}
    void accept(ExpressionVisitor& visitor) override
    {
        for (auto& [variable, value] : list) {
            variable->accept(visitor);
        }
    }
    std::shared_ptr<Expression> negate() override { throw std::logic_error("no negation of updates"); }
    int32_t evaluate(EvaluationContext& context) override
    {
        for (auto& [variable, value] : list) {
            if (!variable->setValue(context, value)) {
                throw std::runtime_error("out of range");
            }
        }
        return 1;
    }
    std::ostream& print(std::ostream& out) const override { return out << "assignments"; }

private:
    std::vector<std::pair<std::shared_ptr<Variable>, int32_t>> list;
};

/// An update that sets the given variables (clocks or integers) to 0.
inline std::shared_ptr<Expression> resetting(std::initializer_list<std::shared_ptr<Variable>> variables)
{
    std::vector<std::pair<std::shared_ptr<Variable>, int32_t>> list;
    for (const auto& variable : variables) {
        list.emplace_back(variable, 0);
    }
    return std::make_shared<Assignments>(std::move(list));
}

/// An update that adds one to an integer variable.
inline std::shared_ptr<Expression> increment(const std::shared_ptr<Variable>& n)
{
    return std::make_shared<Function>([n](EvaluationContext& context) -> int32_t {
        n->setValue(context, n->getValue(context) + 1);
        return 1;
    });
}

// Clock constraints.
inline std::shared_ptr<Expression> upTo(uint32_t clock, int32_t c)
{
    return std::make_shared<SimpleConstraintExpr>(clock, 0, dbm::boundLessEq(c));
}
inline std::shared_ptr<Expression> below(uint32_t clock, int32_t c)
{
    return std::make_shared<SimpleConstraintExpr>(clock, 0, dbm::boundLess(c));
}
inline std::shared_ptr<Expression> from(uint32_t clock, int32_t c)
{
    return std::make_shared<SimpleConstraintExpr>(0, clock, dbm::boundLessEq(-c));
}
inline std::shared_ptr<Expression> above(uint32_t clock, int32_t c)
{
    return std::make_shared<SimpleConstraintExpr>(0, clock, dbm::boundLess(-c));
}
inline std::shared_ptr<Expression> difference(uint32_t i, uint32_t j, int32_t c)
{
    return std::make_shared<SimpleConstraintExpr>(i, j, dbm::boundLess(c));
}
inline std::shared_ptr<Expression> both(std::shared_ptr<Expression> a, std::shared_ptr<Expression> b)
{
    return std::make_shared<AndExpr>(std::move(a), std::move(b));
}

/// What an edge is made of, set by chained calls; parts left out stand for
/// true, no synchronisation and no update.
struct EdgeSpec
{
    EdgeSpec& guard(std::shared_ptr<Expression> e)
    {
        guardExpression = std::move(e);
        return *this;
    }
    EdgeSpec& clockGuard(std::shared_ptr<Expression> e)
    {
        clockExpression = std::move(e);
        return *this;
    }
    EdgeSpec& sync(int32_t value)
    {
        channelValue = value;
        return *this;
    }
    EdgeSpec& update(std::shared_ptr<Expression> e)
    {
        updateExpression = std::move(e);
        return *this;
    }
    EdgeSpec& controllable(bool value)
    {
        isControllable = value;
        return *this;
    }

    std::shared_ptr<Expression> guardExpression;
    std::shared_ptr<Expression> clockExpression;
    int32_t channelValue = 0;
    std::shared_ptr<Expression> updateExpression;
    bool isControllable = false;
};

struct Net
{
    std::shared_ptr<System> system = std::make_shared<System>();

    explicit Net(uint64_t locations = 256)
    {
        system->reserveLocations(locations);
        system->makeClock("#t(0)", 0, false, false);
        system->makeClock("#time", 0, false, false);
    }

    uint32_t clock(const std::string& name)
    {
        auto variable = system->makeClock(name, 0, false, false);
        clocks.push_back(variable);
        return static_cast<ClockVariable&>(*variable).getIndex();
    }
    std::shared_ptr<Variable> clockVariable(uint32_t index) const
    {
        for (const auto& c : clocks) {
            if (static_cast<ClockVariable&>(*c).getIndex() == index) {
                return c;
            }
        }
        return nullptr;
    }

    std::shared_ptr<Variable> integer(const std::string& name, int32_t min, int32_t max, int32_t initial)
    {
        return system->makeStateVariable(name, min, max, initial, false);
    }

    int32_t channel(const std::string& name, bool broadcast = false, bool urgent = false)
    {
        return system->addChannel(urgent, broadcast, name);
    }

    /// Locations named l0, l1, ...; flags per location: 'c' committed, 'u'
    /// urgent, anything else plain. The first location is initial.
    std::shared_ptr<Process> process(const std::string& name, std::size_t count, const std::string& flags = {})
    {
        auto p = std::make_shared<Process>(count);
        p->name = name;
        const auto index = static_cast<uint32_t>(system->processes.size());
        for (std::size_t k = 0; k < count; ++k) {
            const char flag = k < flags.size() ? flags[k] : ' ';
            Location* l = system->locations.create(index, static_cast<int32_t>(k), "l" + std::to_string(k), {},
                                                   flag == 'c', flag == 'u', false);
            l->setInvariant(constant(1), {});
            p->setLocation(k, l);
        }
        p->initialLocation = p->locations.front();
        system->addProcess(p, false);
        return p;
    }

    void invariant(const std::shared_ptr<Process>& p, std::size_t location, std::shared_ptr<Expression> expression)
    {
        p->locations[location]->setInvariant(std::move(expression), {});
    }

    Edge* edge(const std::shared_ptr<Process>& p, std::size_t from, std::size_t to, const EdgeSpec& spec = EdgeSpec{})
    {
        auto e = std::make_shared<Edge>();
        e->source = p->locations[from];
        e->target = p->locations[to];
        e->integerGuard = spec.guardExpression ? spec.guardExpression : constant(1);
        e->clockGuard = spec.clockExpression ? spec.clockExpression : constant(1);
        e->channel = constant(spec.channelValue);
        if (spec.channelValue != 0) {
            e->channelReferences = IntervalList{{spec.channelValue, spec.channelValue}};
        }
        e->update = spec.updateExpression;
        e->controllable = spec.isControllable;
        e->bindings.push_front(EdgeBinding{static_cast<int32_t>(p->pendingEdges.size()), {}});
        e->setProcess(p.get());
        p->pendingEdges.push_back(e);
        return e.get();
    }

    /// The process analysis and the local clock bounds (from no query
    /// bounds: each location gets what its own invariant and edges, and
    /// those it leads to, compare the clocks with).
    void finish()
    {
        for (const auto& location : system->processes) {
            for (Location* l : location->locations) {
                l->resetChannelSets(*system);
            }
        }
        system->runConstructHooks();
        const ExtrapolationInfo query;
        computeNetworkLocalBounds(*system, query);
    }

    SymbolicState* initial() { return system->initialSymbolicState(); }

    /// A pooled state at the given locations (one per process) with every
    /// clock at 0.
    SymbolicState* at(const std::vector<std::size_t>& locations)
    {
        SymbolicState* s = system->initialSymbolicState();
        for (std::size_t slot = 0; slot < locations.size(); ++slot) {
            s->setLocation(slot, system->processes[slot]->locations[locations[slot]]);
        }
        return s;
    }

    std::set<SymbolicState*> pooled() const { return {system->freeStates.begin(), system->freeStates.end()}; }

    std::vector<std::shared_ptr<Variable>> clocks;
};

/// A zone over the system's clocks: all valuations, then the constraints.
inline dbm::fed_t zoneOf(const System& system, const std::vector<dbm::diff_constraint_t>& constraints)
{
    dbm::fed_t f{static_cast<uint32_t>(system.zoneClockCount())};
    f.setUnconstrained();
    f.addConstraints(constraints.data(), constraints.size());
    return f;
}

/// lo <= x <= hi (and the time clock free).
inline dbm::fed_t clockWithin(const System& system, uint32_t clock, int32_t lo, int32_t hi)
{
    return zoneOf(system, {{clock, 0, dbm::boundLessEq(hi)}, {0, clock, dbm::boundLessEq(-lo)}});
}

/// lo <= x < hi (and the time clock free).
inline dbm::fed_t clockFromBelow(const System& system, uint32_t clock, int32_t lo, int32_t hi)
{
    return zoneOf(system, {{clock, 0, dbm::boundLess(hi)}, {0, clock, dbm::boundLessEq(-lo)}});
}

/// The values of one clock over the federation are exactly [lo, hi].
inline bool clockSpans(const dbm::fed_t& f, uint32_t clock, int32_t lo, int32_t hi)
{
    return f.admits(clock, 0, dbm::boundLessEq(lo)) && !f.admits(clock, 0, dbm::boundLess(lo)) &&
           f.admits(0, clock, dbm::boundLessEq(-hi)) && !f.admits(0, clock, dbm::boundLess(-hi));
}

/// The two federations cover the same valuations.
inline bool sameSet(const dbm::fed_t& a, const dbm::fed_t& b)
{
    return a.compareExact(b) == dbm::RELATION_EQUAL;
}

/// TransitionList as lists of edges, in the order a sink saw them.
using TransitionList = std::vector<std::vector<Edge*>>;

/// The interned transition of the given edges.
inline Edge* const* interned(std::initializer_list<Edge*> edges)
{
    std::vector<Edge*> buffer(edges);
    buffer.push_back(nullptr);
    return EdgeVectorTable::intern(buffer.data());
}

/// P (l0 -> l1) sends on the broadcast channel c, which Q (l0 -> l1)
/// receives only where x > 2: the smallest network whose receiver splits
/// the sender's zone. Tests add their own edges, then call `net.finish()`.
struct GuardedBroadcast
{
    explicit GuardedBroadcast(bool controllable = false):
        send{net.edge(p, 0, 1, EdgeSpec{}.sync(c).controllable(controllable))},
        receive{net.edge(q, 0, 1, EdgeSpec{}.sync(-c).clockGuard(above(x, 2)).controllable(controllable))}
    {}

    Net net;
    const uint32_t x = net.clock("x");
    const int32_t c = net.channel("c", true);
    const std::shared_ptr<Process> p = net.process("P", 2);
    const std::shared_ptr<Process> q = net.process("Q", 2);
    Edge* const send;
    Edge* const receive;
};

/// What reached a sink of liveness witnesses.
struct TraceRecorder : pipeline::Sink<trace_t>
{
    bool put(trace_t* item) override
    {
        seen.push_back(*item);
        return true;
    }
    std::vector<trace_t> seen;
};

/// What reached a sink of successors: the transitions (copied), the states
/// (kept, or released at once) and the null items.
struct Recorder : pipeline::Sink<Successor>
{
    explicit Recorder(bool keep = true, bool answer = true): keep{keep}, answer{answer} {}

    bool put(Successor* item) override
    {
        if (item == nullptr) {
            transitions.push_back({});
            states.push_back(nullptr);
            guards.push_back(nullptr);
            ++nulls;
            return answer;
        }
        std::vector<Edge*> edges;
        for (Edge* const* e = item->transition; e != nullptr && *e != nullptr; ++e) {
            edges.push_back(*e);
        }
        transitions.push_back(edges);
        rawTransitions.push_back(item->transition);
        guards.push_back(item->guard);
        states.push_back(item->state);
        if (!keep && item->state != nullptr) {
            snapshots.push_back(item->state->zone);
            marks.push_back(item->state->mark);
            item->state->release();
        }
        return answer;
    }

    std::vector<std::vector<Edge*>> transitions;
    std::vector<Edge* const*> rawTransitions;
    std::vector<std::shared_ptr<Expression>> guards;
    std::vector<SymbolicState*> states;
    std::vector<dbm::fed_t> snapshots;
    std::vector<int32_t> marks;
    int nulls = 0;
    bool keep;
    bool answer;
};

}  // namespace enginetest

#endif
