#ifndef ZORVEL_COMPILER_BYTECODE_SWITCHES_H
#define ZORVEL_COMPILER_BYTECODE_SWITCHES_H

// Environment switches of the model compiler. Presence alone counts; each is
// read once during static initialisation, before main.

namespace switches {

/// ZORVEL_DISABLE_OPTIMISER: emission never calls Program::optimise. Not
/// const so that tests can compare both forms of the same code in one process.
extern bool disableOptimiser;
/// ZORVEL_DEBUG_VM: the system compiler prints the compiled system and the
/// listing of the whole program after compiling.
extern const bool debugVM;
/// ZORVEL_COMPILE_ONLY: the system compiler prints the compiled-model dump
/// and ends the process.
extern const bool compileOnly;
/// ZORVEL_FORCE_FULL_PRIORITY_ORDER: the system compiler requires a single,
/// total priority declaration.
extern const bool forceFullPriorityOrder;

}  // namespace switches

#endif
