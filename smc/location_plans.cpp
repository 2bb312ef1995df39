/*
 * Turns the expressions of static processes' locations into plans that can be tested without
 * evaluating those expressions. The build step sizes its tables by the system's location count and
 * reads each location, then each of its outgoing edges; a refusal anywhere costs the location its
 * whole plan. Along the way the programs behind integer guards and decoded updates are noted with
 * their code versions, which the staleness test compares later. Plans keep raw pointers to edges
 * and to constraint lists owned by the clock expressions, so they must not be used after the
 * system or those expressions are gone.
 */
#include "smc/location_plans.h"

#include "compiler/bytecode/program.h"
#include "compiler/bytecode/program_expression.h"
#include "system/basic_expressions.h"
#include "system/channels.h"
#include "system/clock_expressions.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/expression.h"
#include "system/process.h"
#include "system/system.h"

#include <typeinfo>

namespace {

/// The constraints of a clock condition: true with none for the constant
/// true, false when it is not a conjunction of constant clock constraints.
bool constraintsOf(Expression& expression, const dbm::diff_constraint_t*& constraints, uint32_t& size)
{
    constraints = nullptr;
    size = 0;
    if (const auto* constant = dynamic_cast<const Constant*>(&expression)) {
        // Only the value 1 counts as true here; any other constant refuses the condition, and with
        // it the plan.
        return constant->getValue() == 1;
    }
    auto* clocks = dynamic_cast<ClockExpr*>(&expression);
    // The exact type is required: a class derived from ClockExpr passes the cast but may mean
    // something else than its constraint list, so it is refused.
    if (clocks == nullptr || typeid(*clocks) != typeid(ClockExpr)) {
        return false;
    }
    const std::vector<dbm::diff_constraint_t>* cached = clocks->constantConstraints();
    if (cached == nullptr) {
        return false;
    }
    constraints = cached->data();
    size = static_cast<uint32_t>(cached->size());
    return true;
}

}  // namespace

bool EdgePlan::guardWithClocks(ConcreteState& state) const
{
    // The decoded tests run on the integers alone; the callback is asked only for the clock
    // constraints among them.
    return integerGuard.holds(state.integers(), [&state](uint32_t i, uint32_t j, dbm::raw_bound_t bound) {
        // ConcreteState's own test: no class below it overrides it.
        return state.ConcreteState::satisfies(i, j, bound);
    });
}

void LocationPlans::build(System& system)
{
    plans.clear();
    planned.clear();
    programs.clear();
    plans.resize(system.locations.size());
    planned.assign(system.locations.size(), 0);
    for (const std::shared_ptr<Process>& process : system.processes) {
        if (process == nullptr) {
            continue;
        }
        for (const Location* location : process->locations) {
            if (location != nullptr && location->id < plans.size()) {
                planned[location->id] = read(system, *location, plans[location->id]) ? 1 : 0;
                // A refused read may already have filled part of the plan, so the slot is reset
                // and keeps no half-read edges or pointers.
                if (!planned[location->id]) {
                    plans[location->id] = LocationPlan{};
                }
            }
        }
    }
}

bool LocationPlans::stale() const
{
    // One changed program is enough to make all plans stale, since they are rebuilt together.
    for (const auto& [program, version] : programs) {
        if (program->getCodeVersion() != version) {
            return true;
        }
    }
    return false;
}

void LocationPlans::noteProgram(const Expression& expression)
{
    const FragmentReader code(&expression);
    if (!code.valid()) {
        return;
    }
    // Each program is kept once, with the version seen at its first reading; later guards or
    // updates from the same program add nothing.
    for (const auto& entry : programs) {
        if (entry.first == &code.program()) {
            return;
        }
    }
    programs.emplace_back(&code.program(), code.program().getCodeVersion());
}

bool LocationPlans::read(System& system, const Location& location, LocationPlan& plan)
{
    const Process* process = system.getProcess(location.processIndex);
    if (process == nullptr || location.number < 0 ||
        static_cast<std::size_t>(location.number) >= process->outgoingEdges.size()) {
        return false;
    }
    // A channel set holding -3 sets bit 3, which is the value 8. Channels from 64 up have no bit,
    // so a zero mask does not prove that the location receives nothing.
    for (int32_t c = 0; c < 64; ++c) {
        if (location.syncChannels.contains(-c)) {
            plan.receives |= uint64_t{1} << c;
        }
    }
    plan.committed = location.committed;
    plan.urgent = location.urgent;
    if (location.invariant && !constraintsOf(*location.invariant, plan.invariant, plan.invariantSize)) {
        return false;
    }
    plan.quiet = !plan.committed && !plan.urgent && plan.invariant == nullptr;
    if (location.exponentialRate) {
        // Stays -1 when the rate is not a constant. Then rateKnown is false, as it is for a
        // negative constant, but the location still gets its plan.
        double rate = -1.0;
        if (const auto* integral = dynamic_cast<const Constant*>(location.exponentialRate.get())) {
            rate = integral->getValue();
        } else if (const auto* real = dynamic_cast<const DoubleConstant*>(location.exponentialRate.get())) {
            // A NaN leaves no double result: the rate is the integer result 0.
            rate = real->getValue() == real->getValue() ? real->getValue() : 0.0;
        }
        plan.rateKnown = rate >= 0.0;
        plan.rate = rate;
    }
    const auto& edges = process->outgoingEdges[static_cast<std::size_t>(location.number)];
    plan.edges.resize(edges.size());
    int32_t previous = 0;
    for (std::size_t k = 0; k < edges.size(); ++k) {
        Edge& edge = *edges[k];
        if (!readEdge(system, edge, plan.edges[k])) {
            return false;
        }
        // Every edge has been read before this test, so skipped ones have plans too. With branch
        // values 0, 5, 5, 0, 7 the edges 0, 1, 3 and 4 remain candidates: 0 never forms a run, and
        // the second 5 is dropped. If the first edge of a run is receiving, the whole run stays
        // out of the race.
        if (edge.branch != 0 && edge.branch == previous) {
            continue;
        }
        previous = edge.branch;
        if (!plan.edges[k].receiving) {
            plan.race.push_back(static_cast<uint32_t>(k));
        }
    }
    plan.wakeable = plan.quiet;
    // Stops at the first race edge without a necessary range. An empty race stays wakeable with no
    // ranges, so firstAwake returns 0, which equals race.size() and means that no edge can be
    // taken.
    for (std::size_t k = 0; k < plan.race.size() && plan.wakeable; ++k) {
        GuardTests::Range range;
        plan.wakeable = plan.edges[plan.race[k]].integerGuard.necessaryRange(range);
        plan.wakes.push_back(range);
    }
    // The loop also pushes the range of the edge that failed; clearing leaves wakes either
    // complete and parallel to race, or empty.
    if (!plan.wakeable) {
        plan.wakes.clear();
    }
    return true;
}

bool LocationPlans::readEdge(System& system, Edge& edge, EdgePlan& plan)
{
    plan.edge = &edge;
    if (!edge.integerGuard || !edge.clockGuard || !edge.channel || !plan.integerGuard.decode(*edge.integerGuard) ||
        !constraintsOf(*edge.clockGuard, plan.clockGuard, plan.clockGuardSize)) {
        return false;
    }
    noteProgram(*edge.integerGuard);
    const auto* channel = dynamic_cast<const Constant*>(edge.channel.get());
    if (channel == nullptr) {
        return false;
    }
    plan.sync = channel->getValue();
    if (plan.sync != 0) {
        // Widened to 64 bits before the sign is turned, because negating the smallest 32-bit value
        // would overflow.
        const int64_t c = plan.sync < 0 ? -int64_t{plan.sync} : int64_t{plan.sync};
        plan.urgent = static_cast<std::size_t>(c) <= system.channelCount() &&
                      system.channel(static_cast<int32_t>(c)).urgent;
    }
    const auto& ranges = edge.channelReferences.ranges();
    // Judged by the upper end of the last range: a single range from -4 to -2 is receiving, while
    // a further range ending at 1 makes it false, as does an empty set.
    plan.receiving = !ranges.empty() && ranges.back().hi < 0;
    if (edge.update) {
        // An update that cannot be decoded does not refuse the edge. Its program is not noted for
        // it, because nothing was copied from that code.
        plan.storesKnown = plan.stores.decode(*edge.update);
        if (plan.storesKnown) {
            noteProgram(*edge.update);
        }
    }
    return true;
}
