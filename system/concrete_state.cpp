/*
 * Holds a simulator state's clocks as plain doubles beside the inherited discrete arrays and
 * decides whether constraints and delays are possible for those values. The four constraint
 * operations all end in check, which may move a clock, so they are not pure queries. Sizes are
 * read from the System when a state is made; once the System has gained dynamic processes, resize
 * has to run before their slots or clocks are indexed. Entry counts and time spent are written to
 * the Location objects the slots point to, not to the state itself.
 */
#include "system/concrete_state.h"

#include "system/edge.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <algorithm>
#include <cmath>
#include <ostream>

ConcreteState::ConcreteState(System& system):
    DiscreteState{system},
    clockCount{system.clockCount()},
    dynamicClockCount{system.dynamicClocks.size()},
    staticClockCount{system.zoneClocks.size() + system.hybridClocks.size()}
{
    clocks = std::make_unique<double[]>(clockCount);  // value-initialised: all 0
    resize();
    clearDynamicSlots();
}

// The clock counts come from the System as it is now, while the discrete part takes the source's
// sizes. A source with 5 clocks copied when the System has 7 gives 7 clocks, the last two 0
// because make_unique value-initialises the array.
ConcreteState::ConcreteState(const ConcreteState& other):
    ContinuousState{},
    DiscreteState{other},
    clockCount{other.system->clockCount()},
    dynamicClockCount{other.system->dynamicClocks.size()},
    staticClockCount{other.system->zoneClocks.size() + other.system->hybridClocks.size()}
{
    clocks = std::make_unique<double[]>(clockCount);
    std::copy_n(other.clocks.get(), std::min(clockCount, other.clockCount), clocks.get());
}

ConcreteState& ConcreteState::operator=(const ConcreteState& other)
{
    if (this == &other) {
        return *this;
    }
    // The discrete part takes over the source's sizes, whereas the clock array below keeps this
    // state's own length.
    DiscreteState::operator=(other);
    // States of one System may have been resized at different times: copy
    // what both hold and zero the rest instead of running past either array.
    const uint64_t common = std::min(clockCount, other.clockCount);
    std::copy_n(other.clocks.get(), common, clocks.get());
    std::fill(clocks.get() + common, clocks.get() + clockCount, 0.0);
    return *this;
}

ConcreteState::~ConcreteState() = default;

// A strict bound is compared exactly and never snaps. For a bound <= 10 against clock 0, a value
// of 10.000000001 misses by a relative 1e-10 and becomes 10, while 10.0000001 misses by 1e-8 and
// fails. When clock i is 0 the division gives infinity, so the test fails without a move.
bool ConcreteState::check(uint32_t i, uint32_t j, double bound, bool strict)
{
    const double difference = clocks[i] - clocks[j];
    if (strict) {
        return difference < bound;
    }
    if (difference <= bound) {
        return true;
    }
    // Snap a value that misses the bound only by rounding onto it; relative
    // to the first clock, so the reference clock (0) never snaps.
    if (std::fabs((difference - bound) / clocks[i]) < snapTolerance) {
        clocks[i] = clocks[j] + bound;
        return true;
    }
    return false;
}

bool ConcreteState::tighten(const dbm::diff_constraint_t* constraints, std::size_t n)
{
    // Later constraints see values that earlier ones may have snapped, and the first failure ends
    // the loop with those moves kept. An empty list holds.
    for (std::size_t k = 0; k < n; ++k) {
        const dbm::diff_constraint_t& c = constraints[k];
        // The raw bound is split into constant and strictness: 11 (2 * 5 + 1) tests <= 5, and 10
        // tests < 5.
        if (!check(c.i, c.j, dbm::boundConstant(c.bound), dbm::isStrict(c.bound))) {
            return false;
        }
    }
    return true;
}

bool ConcreteState::tightenDouble(uint32_t i, uint32_t j, double bound, bool strict)
{
    return check(i, j, bound, strict);
}

bool ConcreteState::satisfies(uint32_t i, uint32_t j, dbm::raw_bound_t bound)
{
    return check(i, j, dbm::boundConstant(bound), dbm::isStrict(bound));
}

bool ConcreteState::satisfiesDouble(uint32_t i, uint32_t j, double bound, bool strict)
{
    return check(i, j, bound, strict);
}

void ConcreteState::printState(std::ostream& out) const
{
    DiscreteState::print(out);
    if (clockCount > 0) {
        SystemClockAccessor names(*system, this);
        out.precision(17);
        // A blank parts the last value from the first clock name, so that the
        // text reads as one blank-separated list of name=value entries.
        for (uint64_t i = 0; i < clockCount; ++i) {
            out << " " << names.getClockName(static_cast<uint32_t>(i)) << "=" << clocks[i];
        }
    }
    out << "\n";
}

void ConcreteState::resize()
{
    const System& s = *system;
    // Unlike the clocks, the discrete arrays take exactly these sizes, so they can also shrink.
    resizeDiscrete(s.processes.size() + s.dynamicProcesses.size(), s.intCount + s.dynamicIntCount, s.metaCount,
                   s.doubleCount + s.dynamicDoubleCount);
    const uint64_t wanted = s.clockCount();
    if (wanted > clockCount) {
        auto grown = std::make_unique<double[]>(wanted);
        std::copy_n(clocks.get(), clockCount, grown.get());
        // The whole growth counts as dynamic, because the static count is fixed at construction:
        // going from 4 to 6 clocks adds 2 here.
        dynamicClockCount += wanted - clockCount;
        clocks = std::move(grown);
        clockCount = wanted;
    }
}

void ConcreteState::clearDynamicSlots()
{
    for (std::size_t slot = system->processes.size(); slot < locationCount(); ++slot) {
        setLocation(slot, nullptr);
    }
}

std::shared_ptr<Process> ConcreteState::findFreeInstance(int32_t templateIndex) const
{
    const std::size_t first = system->processes.size();
    for (std::size_t k = 0; k < system->dynamicProcesses.size(); ++k) {
        const std::size_t slot = first + k;
        const auto& process = system->dynamicProcesses[k];
        // The range test must come first, as getLocation does not check its index. A slot past the
        // array belongs to an instance added after this state was sized and counts as free; the
        // state needs a resize before that slot can be set.
        if ((slot >= locationCount() || getLocation(slot) == nullptr) &&
            process->dynamicTemplateIndex == templateIndex) {
            return process->shared_from_this();
        }
    }
    return nullptr;
}

// An index below 0 or past the array is ignored. Only the location is cleared; the variables and
// clocks of the instance keep their values.
void ConcreteState::exitProcess(int32_t processIndex)
{
    if (processIndex >= 0 && static_cast<std::size_t>(processIndex) < locationCount()) {
        setLocation(static_cast<std::size_t>(processIndex), nullptr);
    }
}

// A mask needs one byte for each location slot; slots whose byte is 0 are skipped.
bool ConcreteState::hasUrgentOrCommitted(const uint8_t* mask) const
{
    for (std::size_t slot = 0; slot < locationCount(); ++slot) {
        if (mask != nullptr && mask[slot] == 0) {
            continue;
        }
        const Location* location = getLocation(slot);
        if (location != nullptr && (location->urgent || location->committed)) {
            return true;
        }
    }
    return false;
}

// Runs the base class's search with a concrete context and an optional mask. The base method of
// this name is not virtual, so a call through a DiscreteState reference runs that one instead.
bool ConcreteState::hasEnabledUrgentSync(const uint8_t* mask)
{
    ConcreteEvalContext context(this);
    return urgentSyncEnabled(context, mask);
}

bool ConcreteState::canDelay(const uint8_t* mask)
{
    return !hasUrgentOrCommitted(mask) && !hasEnabledUrgentSync(mask);
}

// Two slots in the same location add 2 to its counter, and states that share a location share the
// counter.
void ConcreteState::countEntered()
{
    for (std::size_t slot = 0; slot < locationCount(); ++slot) {
        if (Location* location = getLocation(slot)) {
            ++location->entryCount;
        }
    }
}

void ConcreteState::addTimeSpent(double t)
{
    for (std::size_t slot = 0; slot < locationCount(); ++slot) {
        if (Location* location = getLocation(slot)) {
            location->timeSpent += t;
        }
    }
}

// Undoes addTimeSpent for the same t only while the slots still hold the same locations, so it has
// to run before any of them changes.
void ConcreteState::subtractTimeSpent(double t)
{
    for (std::size_t slot = 0; slot < locationCount(); ++slot) {
        if (Location* location = getLocation(slot)) {
            location->timeSpent -= t;
        }
    }
}
