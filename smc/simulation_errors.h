#ifndef ZORVEL_SMC_SIMULATION_ERRORS_H
#define ZORVEL_SMC_SIMULATION_ERRORS_H

// The run-time errors that end a concrete simulation because the model
// misbehaves: a time-lock (time cannot pass and nothing can move) and Zeno
// behaviour. The exception classes are the engine's (base/exceptions.h);
// these helpers build their texts from the state. Only lack of memory makes
// them fail.

#include "base/exceptions.h"

#include <cstdint>
#include <string>

class ConcreteState;
class EvaluationContext;
class Location;
class System;

/// "Time-lock error:\n", "in P.L\n" for a process index >= 0, "State:\n" and the state.
std::string timeLockMessage(const System& system, const ConcreteState& state, int64_t process);
std::string zenoMessage(const ConcreteState& state, uint64_t count, double duration);

TimeLockError timeLockError(const System& system, const ConcreteState& state, int64_t process);
ZenoError zenoError(const ConcreteState& state, uint64_t count, double duration);

/// Throws ViolatedInvariantError, placed at the invariant, when the location's
/// invariant is false in the context.
void checkInvariant(const Location& location, EvaluationContext& context);

#endif
