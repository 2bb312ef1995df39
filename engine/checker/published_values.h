#ifndef ZORVEL_ENGINE_CHECKER_PUBLISHED_VALUES_H
#define ZORVEL_ENGINE_CHECKER_PUBLISHED_VALUES_H

// What the model checker publishes for the engine's components when it
// prepares a query: the current system (read by the passed/waiting-list
// factory) and the two variables the cost functions read. The options record
// itself is currentOptions() (engine/options/option_parsing.h). One checker
// prepares at a time; the values are those of the last preparation.

class System;
class Variable;

/// The system of the last preparation; null when none (or after unload).
System* currentSystem();
void publishCurrentSystem(System* system);

/// "#depth" and "#dist" of the last prepared system; null when it has none.
Variable* publishedDepthVariable();
Variable* publishedDistanceVariable();
void publishCostVariables(Variable* depth, Variable* distance);

#endif
