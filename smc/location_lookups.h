#ifndef ZORVEL_SMC_LOCATION_LOOKUPS_H
#define ZORVEL_SMC_LOCATION_LOOKUPS_H

// What the simulators, the game strategies' concrete choices and the learned
// strategies ask of current locations: outgoing edges, the exponential rate
// and the clock rates. Inline, so that the game strategies use them without
// linking the simulator.

#include "system/concrete_state.h"
#include "system/evaluation_context.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class Edge;

/// The edges leaving a location, none for a location its process does not
/// have.
inline const std::vector<std::shared_ptr<Edge>>& outgoingEdgesOf(const Location& location,
                                                                 const System& system)
{
    static const std::vector<std::shared_ptr<Edge>> none;
    const Process* process = system.getProcess(location.processIndex);
    if (process == nullptr || location.number < 0 ||
        static_cast<std::size_t>(location.number) >= process->outgoingEdges.size()) {
        return none;
    }
    return process->outgoingEdges[static_cast<std::size_t>(location.number)];
}

/// "process.location", for messages.
inline std::string qualifiedName(const System& system, const Location& location)
{
    const Process* process = system.getProcess(location.processIndex);
    return (process != nullptr ? process->name : std::string{}) + "." + location.name;
}

/// The location's exponential rate in the context's state.
/// MissingInvariantAndRate without one, NegativeExponentialRate below 0.
inline double exponentialRateOf(const Location& location, const System& system, EvaluationContext& context)
{
    if (!location.exponentialRate) {
        throw MissingInvariantAndRate(location.position, qualifiedName(system, location));
    }
    context.clearDoubleResult();
    const int32_t integral = location.exponentialRate->evaluate(context);
    const double rate = context.hasDoubleResult() ? context.getDoubleResult() : static_cast<double>(integral);
    if (rate < 0.0) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", rate);
        // A constant rate is shared and carries no place of its own: its source does.
        QUILL::position_t position = location.exponentialRate->getPosition();
        if (position.isUnknown()) {
            position = location.exponentialRateSource.empty() ? location.position
                                                              : location.exponentialRateSource.get_position();
        }
        throw NegativeExponentialRate(position, std::string{"Rate "} + text + " in " + qualifiedName(system, location));
    }
    return rate;
}

/// Writes the clock rates that the current locations of the state's first
/// slots set over rates; clocks past its end are left out.
inline void setLocationRates(ConcreteState& state, std::size_t slots, std::vector<double>& rates)
{
    ConcreteEvalContext context(&state);
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const Location* location = state.getLocation(slot);
        if (location == nullptr) {
            continue;
        }
        for (const auto& [clock, rate] : location->clockRates) {
            const int32_t index = clock->evaluate(context);
            context.clearDoubleResult();
            const int32_t integral = rate->evaluate(context);
            const double value = context.hasDoubleResult() ? context.getDoubleResult() : static_cast<double>(integral);
            if (index >= 0 && static_cast<std::size_t>(index) < rates.size()) {
                rates[static_cast<std::size_t>(index)] = value;
            }
        }
    }
}

#endif
