// The variable factories and registries of System.

#include "system/system.h"

#include "system/evaluation_context.h"
#include "system/variable.h"

#include <string>

#include <algorithm>

namespace {

// The index is 64-bit because the array factories add an int32 first index to a loop counter, and
// that sum may not fit in 32 bits.
std::string elementName(const std::string& name, int64_t index)
{
    return name + '[' + std::to_string(index) + ']';
}

void eraseFrom(std::vector<Variable*>& list, int32_t firstId)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](Variable* v) { return v->getId() >= firstId; }),
               list.end());
}

void eraseFrom(std::vector<ClockVariable*>& list, int32_t firstId)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](ClockVariable* v) { return v->getId() >= firstId; }),
               list.end());
}

// An interval that straddles the cut is shortened, not dropped: 3..9 cut at 6 becomes 3..5. The
// test on r.lo keeps the new upper end from falling below the lower one.
void cutIds(IntervalList& ids, int32_t firstId)
{
    IntervalList kept;
    for (const base::IntRange& r : ids) {
        if (r.lo < firstId) {
            kept.insert(r.lo, std::min(r.hi, firstId - 1));
        }
    }
    ids = kept;
}

}  // namespace

// Ids are positions. A static variable gets its index in variables, a dynamic one its index in
// dynamicVariables plus the number of static ones: 10 static and 2 dynamic variables make the next
// dynamic id 12. The static ones must be complete first, since a later one would take an id
// already in use.
int32_t System::nextId(bool dynamic) const
{
    return static_cast<int32_t>(variables.size() + (dynamic ? dynamicVariables.size() : 0));
}

std::shared_ptr<Variable> System::registerVariable(std::shared_ptr<Variable> variable, bool dynamic)
{
    variable->setId(nextId(dynamic));
    if (dynamic) {
        variable->setDynamic(true);
        dynamicVariables.push_back(variable);
    } else {
        variables.push_back(variable);
    }
    return variable;
}

std::shared_ptr<Variable> System::makeConstant(int32_t value, bool dynamic)
{
    // The flag also goes to the constructor, so that isConstant answers false for a dynamic
    // constant.
    return registerVariable(std::make_shared<ConstantVariable>(value, dynamic), dynamic);
}

std::shared_ptr<Variable> System::makeConstantFP(double value, bool dynamic)
{
    return registerVariable(std::make_shared<ConstantFPVariable>(value), dynamic);
}

std::shared_ptr<Variable> System::makeStateVariable(const std::string& name, int32_t min, int32_t max,
                                                    int32_t initial, bool dynamic)
{
    // Dynamic integers are numbered after the static ones: intCount 5 and dynamicIntCount 2 give
    // slot 7. A static integer added later would move that boundary and collide with them. The
    // slot must be read before the counters move.
    const uint64_t slot = dynamic ? intCount + dynamicIntCount : intCount;
    auto variable = registerVariable(std::make_shared<StateVariable>(initial, min, max, name, slot), dynamic);
    if (dynamic) {
        ++dynamicIntCount;
        dynamicIntVariables.push_back(variable.get());
        dynamicStateVariables.push_back(variable.get());
    } else {
        ++intCount;
        intVariables.push_back(variable.get());
        stateVariables.push_back(variable.get());
    }
    stateVariableIds.insert(variable->getId());
    return variable;
}

std::shared_ptr<Variable> System::makeMetaVariable(const std::string& name, int32_t min, int32_t max,
                                                   int32_t initial)
{
    // Meta slots are counted apart from the integer ones, so a meta and an integer variable may
    // both have number 0.
    auto variable = registerVariable(std::make_shared<StateMetaVariable>(initial, min, max, name, metaCount), false);
    ++metaCount;
    metaVariables.push_back(variable.get());
    stateVariables.push_back(variable.get());
    stateVariableIds.insert(variable->getId());
    return variable;
}

std::shared_ptr<Variable> System::makeFPVariable(const std::string& name, double initial, bool dynamic)
{
    const uint64_t slot = dynamic ? doubleCount + dynamicDoubleCount : doubleCount;
    auto variable = registerVariable(std::make_shared<FPVariable>(initial, name, slot), dynamic);
    if (dynamic) {
        ++dynamicDoubleCount;
        dynamicDoubleVariables.push_back(variable.get());
        dynamicStateVariables.push_back(variable.get());
    } else {
        ++doubleCount;
        doubleVariables.push_back(variable.get());
        stateVariables.push_back(variable.get());
    }
    stateVariableIds.insert(variable->getId());
    return variable;
}

std::shared_ptr<Variable> System::makeSystemMetaVariable(const std::string& name, bool silent, int32_t min,
                                                         int32_t max, int32_t initial, bool dynamic)
{
    // No slot is counted, since the value lives in the variable itself; truncateVariables
    // therefore has no counter to restore for this kind.
    auto variable =
        registerVariable(std::make_shared<SystemMetaVariable>(initial, min, max, name, silent), dynamic);
    if (!silent) {
        observedSystemMetaVariables.push_back(variable.get());
    }
    stateVariableIds.insert(variable->getId());
    return variable;
}

std::shared_ptr<Variable> System::makeSystemMetaFPVariable(const std::string& name, bool silent, double initial,
                                                           bool dynamic)
{
    auto variable = registerVariable(std::make_shared<SystemMetaFPVariable>(initial, name, silent), dynamic);
    if (!silent) {
        observedSystemMetaVariables.push_back(variable.get());
    }
    stateVariableIds.insert(variable->getId());
    return variable;
}

std::vector<std::shared_ptr<Variable>> System::makeStateBitVariable(const std::string& name, int32_t firstIndex,
                                                                    const std::vector<bool>& initial)
{
    std::vector<std::shared_ptr<Variable>> result;
    result.reserve(initial.size());
    for (std::size_t i = 0; i < initial.size(); ++i) {
        // Each run of 32 bits opens a new slot, the first run included, so an array never shares a
        // slot with an earlier variable. For 40 bits and intCount 4, elements 0 to 31 go into slot
        // 4, and element 35 is bit 3 of slot 5.
        if (i % 32 == 0) {
            ++intCount;
        }
        auto variable = registerVariable(
            std::make_shared<StateBitVariable>(elementName(name, int64_t{firstIndex} + static_cast<int64_t>(i)),
                                               static_cast<uint32_t>(i % 32), initial[i], intCount - 1),
            false);
        intVariables.push_back(variable.get());
        stateVariables.push_back(variable.get());
        result.push_back(std::move(variable));
    }
    // The ids were handed out one after another, so a single interval covers them. An empty array
    // has no front or back to ask and takes neither an id nor a slot.
    if (!result.empty()) {
        stateVariableIds.insert(result.front()->getId(), result.back()->getId());
    }
    return result;
}

std::vector<std::shared_ptr<Variable>> System::makeSystemMetaVariables(const std::string& name, bool silent,
                                                                       int32_t firstIndex,
                                                                       const std::vector<bool>& initial)
{
    std::vector<std::shared_ptr<Variable>> result;
    result.reserve(initial.size());
    for (std::size_t i = 0; i < initial.size(); ++i) {
        auto variable = registerVariable(
            std::make_shared<SystemMetaVariable>(initial[i] ? 1 : 0, 0, 1,
                                                 elementName(name, int64_t{firstIndex} + static_cast<int64_t>(i)),
                                                 silent),
            false);
        if (!silent) {
            observedSystemMetaVariables.push_back(variable.get());
        }
        result.push_back(std::move(variable));
    }
    if (!result.empty()) {
        stateVariableIds.insert(result.front()->getId(), result.back()->getId());
    }
    return result;
}

// location must not be null, as its name is read here. The slot is the caller's process slot, so
// no counter moves.
std::shared_ptr<Variable> System::makeLocationVariable(uint64_t slot, Location* location, bool dynamic)
{
    auto variable = registerVariable(std::make_shared<LocationVariable>(location->name, slot, location), dynamic);
    locationVariableIds.insert(variable->getId());
    return variable;
}

std::shared_ptr<Variable> System::makeClock(const std::string& name, double initial, bool dynamic, bool hybrid)
{
    uint32_t index;
    if (hybrid) {
        // Downward from the limit; the first compilation (limit 0) gives
        // indices "below 0" that only serve to count.
        index = static_cast<uint32_t>(clockIndexLimit - 1);
        --clockIndexLimit;
    } else if (dynamic) {
        // Leaves room for the hybrid clocks: 3 zone, 1 hybrid and 2 dynamic clocks give index 6,
        // which getClock turns back into dynamicClocks[2]. Zone or hybrid clocks added after a
        // dynamic one would break that mapping.
        index = static_cast<uint32_t>(zoneClocks.size() + hybridClocks.size() + dynamicClocks.size());
    } else {
        index = static_cast<uint32_t>(zoneClocks.size());
    }
    auto clock = std::make_shared<ClockVariable>(name, index, initial);
    if (hybrid) {
        clock->setNegativeAllowed(true);
    }
    auto variable = registerVariable(clock, dynamic);
    if (hybrid) {
        hybridClocks.push_back(clock.get());
    } else if (dynamic) {
        dynamicClocks.push_back(clock.get());
    } else {
        zoneClocks.push_back(clock.get());
    }
    clockIds.insert(variable->getId());
    return variable;
}

void System::addDepthCounter()
{
    // Without this check a second call would register another #depth with an after-update of its
    // own.
    if (findVariable("#depth")) {
        return;
    }
    // At 2147483647 the counter stops: one more increment wraps to -2147483648, which is below
    // min, so setValue refuses it and the old value stays.
    auto depth = makeMetaVariable("#depth", 0, 2147483647, 0);
    addAfterUpdate(std::make_shared<IncrementVariable>(depth));
}

void System::addDistanceVariable()
{
    if (findVariable("#dist")) {
        return;
    }
    // The lower bound is a subtraction because the literal 2147483648 does not fit in an int. The
    // range spans all of int32, so setValue refuses nothing here.
    makeMetaVariable("#dist", -2147483647 - 1, 2147483647, 0);
}

// Scans in creation order and returns the first match; dynamic variables are not searched. Integer
// constants are registered under their digits, so the name "5" can find a constant.
std::shared_ptr<Variable> System::findVariable(const std::string& name) const
{
    for (const auto& variable : variables) {
        if (variable->getName() == name) {
            return variable;
        }
    }
    return nullptr;
}

// The inverse of nextId: with 10 static variables, id 12 is dynamicVariables[2]. The subtraction
// cannot wrap, since n is at least variables.size() by then.
Variable* System::getVariable(int32_t id) const
{
    if (id < 0) {
        return nullptr;
    }
    const auto n = static_cast<std::size_t>(id);
    if (n < variables.size()) {
        return variables[n].get();
    }
    if (n - variables.size() < dynamicVariables.size()) {
        return dynamicVariables[n - variables.size()].get();
    }
    return nullptr;
}

// A negative id or one past the end changes nothing. The order of steps matters: counters first,
// while the dropped variables can still be asked for their slots, then the plain pointer lists,
// whose clean-up reads ids through the pointers, and the owning vectors last.
void System::truncateVariables(int32_t id)
{
    if (id < 0) {
        return;
    }
    const auto n = static_cast<std::size_t>(id);
    if (n >= variables.size() + dynamicVariables.size()) {
        return;
    }
    // Undo what the factories recorded for the dropped variables before their
    // shares go, so that no list keeps a dangling pointer and no id set names
    // an id that a later variable will take.
    auto undo = [&](Variable& v) {
        // Taking the minimum leaves each counter at the lowest slot given up, in whatever order
        // the variables are visited. Zone and dynamic clocks need no counter, as their indices
        // come from list sizes.
        switch (v.getKind()) {
        case 3:
            // Two classes answer kind 3, so the cast decides which counter the number belongs to.
            if (auto* meta = dynamic_cast<StateMetaVariable*>(&v)) {
                metaCount = std::min<uint64_t>(metaCount, meta->getNr());
            } else if (auto* state = dynamic_cast<StateVariable*>(&v)) {
                if (v.isDynamic()) {
                    // Turns the absolute slot back into a count: slot 7 with intCount 5 gives 2.
                    dynamicIntCount = std::min<uint64_t>(dynamicIntCount, state->getNr() - intCount);
                } else {
                    intCount = std::min<uint64_t>(intCount, state->getNr());
                }
            }
            break;
        case 4:
            intCount = std::min<uint64_t>(intCount, static_cast<StateBitVariable&>(v).getNr());
            break;
        case 7:
            if (v.isDynamic()) {
                dynamicDoubleCount =
                    std::min<uint64_t>(dynamicDoubleCount, static_cast<FPVariable&>(v).getNr() - doubleCount);
            } else {
                doubleCount = std::min<uint64_t>(doubleCount, static_cast<FPVariable&>(v).getNr());
            }
            break;
        case 2:
            // Each dropped hybrid clock gives one index back. The search needs hybridClocks still
            // complete, so it must run before eraseFrom shortens that list.
            if (std::find(hybridClocks.begin(), hybridClocks.end(), &v) != hybridClocks.end()) {
                ++clockIndexLimit;
            }
            break;
        default:
            break;
        }
    };
    if (n < variables.size()) {
        for (std::size_t k = n; k < variables.size(); ++k) {
            undo(*variables[k]);
        }
        // Slots grow with creation order, so only the last kept variable can
        // share its slot with a dropped bit.
        if (n > 0 && variables[n - 1]->getKind() == 4) {
            // Cutting a 40-bit array in slots 4 and 5 after element 35 lowers intCount to 5,
            // though slot 5 still holds kept bits; this raises it to 6.
            intCount = std::max<uint64_t>(intCount, static_cast<StateBitVariable&>(*variables[n - 1]).getNr() + 1);
        }
    } else {
        for (std::size_t k = n - variables.size(); k < dynamicVariables.size(); ++k) {
            undo(*dynamicVariables[k]);
        }
    }
    for (auto* list : {&intVariables, &dynamicIntVariables, &metaVariables, &observedSystemMetaVariables,
                       &stateVariables, &dynamicStateVariables, &doubleVariables, &dynamicDoubleVariables}) {
        eraseFrom(*list, id);
    }
    eraseFrom(zoneClocks, id);
    eraseFrom(hybridClocks, id);
    eraseFrom(dynamicClocks, id);
    cutIds(stateVariableIds, id);
    cutIds(clockIds, id);
    cutIds(locationVariableIds, id);
    if (n < variables.size()) {
        variables.erase(variables.begin() + static_cast<std::ptrdiff_t>(n), variables.end());
    } else {
        dynamicVariables.erase(dynamicVariables.begin() + static_cast<std::ptrdiff_t>(n - variables.size()),
                               dynamicVariables.end());
    }
}

// Maps variable ids to clock indices. Ids that are not clocks fall out in the intersection, and
// evaluate gives a clock's index, not its time, without using the context, so an empty one is
// enough.
IntervalList System::intersectIntervals(const IntervalList& ids) const
{
    IntervalList result;
    ids.intersect(clockIds).forEach([&](int32_t id) {
        if (Variable* clock = getVariable(id)) {
            result.insert(clock->evaluate(emptyEvaluationContext));
        }
    });
    return result;
}

ClockVariable* System::getClock(uint32_t index) const
{
    // Zone and dynamic clocks are numbered by position; hybrid clocks
    // downward from the limit, so they are found by the index they carry.
    if (index < zoneClocks.size()) {
        return zoneClocks[index];
    }
    for (ClockVariable* clock : hybridClocks) {
        if (clock->getIndex() == index) {
            return clock;
        }
    }
    // Cannot wrap, as index is at least zoneClocks.size() here. With 3 zone and 1 hybrid clock,
    // index 5 gives position 2 and so dynamicClocks[1]; position 0 lies in the room left for the
    // hybrid clock and yields null.
    const std::size_t position = index - zoneClocks.size();
    if (position >= hybridClocks.size() && position - hybridClocks.size() < dynamicClocks.size()) {
        return dynamicClocks[position - hybridClocks.size()];
    }
    return nullptr;
}
