/*
 * Builds the texts of simulation errors by letting the state print itself into a string stream,
 * then wraps them in exception objects. The time-lock and Zeno helpers return their error, so the
 * caller has to throw it, while the invariant check throws by itself.
 */
#include "smc/simulation_errors.h"

#include "system/concrete_state.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"

#include <sstream>

std::string timeLockMessage(const System& system, const ConcreteState& state, int64_t process)
{
    std::ostringstream out;
    out << "Time-lock error:\n";
    // A negative index means that no process is named. The sign is tested before the cast, which
    // would turn -1 into a huge slot number.
    if (process >= 0) {
        const auto slot = static_cast<std::size_t>(process);
        const Process* owner = system.getProcess(slot);
        // The state is asked for a location only when it has that slot; a missing process or
        // location name is printed as "?".
        const Location* location = slot < state.locationCount() ? state.getLocation(slot) : nullptr;
        out << "in " << (owner != nullptr ? owner->name : std::string{"?"}) << "."
            << (location != nullptr ? location->name : std::string{"?"}) << "\n";
    }
    out << "State:\n";
    state.printState(out);
    return out.str();
}

std::string zenoMessage(const ConcreteState& state, uint64_t count, double duration)
{
    std::ostringstream out;
    out << "Probably Zeno behavior (infinitely many discrete transitions in finite amount of time):\n"
        << "Executed more than " << count << " discrete transition while delaying only " << duration
        << " time units.\n"
        << "State: ";
    state.printState(out);
    out << "\n";
    return out.str();
}

TimeLockError timeLockError(const System& system, const ConcreteState& state, int64_t process)
{
    return TimeLockError{timeLockMessage(system, state, process)};
}

ZenoError zenoError(const ConcreteState& state, uint64_t count, double duration)
{
    return ZenoError{zenoMessage(state, count, duration)};
}

void checkInvariant(const Location& location, EvaluationContext& context)
{
    // A location without an invariant passes; otherwise the value 0 counts as false.
    if (location.invariant && location.invariant->evaluate(context) == 0) {
        throw ViolatedInvariantError(location.invariant->getPosition(), "", -1);
    }
}
