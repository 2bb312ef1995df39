#ifndef ZORVEL_ENGINE_FILTERS_TIME_PASSING_H
#define ZORVEL_ENGINE_FILTERS_TIME_PASSING_H

// When time may pass in a symbolic state and what waiting means backwards,
// as the liveness components ask it.

#include "dbm/fed.h"

class StrategyInterface;
class SymbolicState;

/// No current location is urgent or committed and no urgent synchronisation
/// is enabled.
bool timeMayPass(SymbolicState& state);

/// The state's zone after waiting: the strategy's delay when there is one,
/// else SymbolicState::delay (stopped clocks held still).
void delayState(SymbolicState& state, StrategyInterface* strategy);

/// The valuations from which `federation` is reached by waiting in the
/// state's locations: the past with the clocks those locations stop held
/// still, once the system has met stopwatches; the plain past otherwise.
void pastInState(SymbolicState& state, dbm::fed_t& federation);

#endif
