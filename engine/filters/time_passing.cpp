/*
 * Decides whether waiting is allowed in a symbolic state and computes what waiting reaches
 * forwards or backwards; the functions keep nothing themselves and change the state or federation
 * passed in.
 */
#include "engine/filters/time_passing.h"

#include "engine/filters/strategy_interface.h"
#include "system/evaluation_contexts.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <vector>

bool timeMayPass(SymbolicState& state)
{
    return !state.hasUrgentOrCommitted() && !state.hasEnabledUrgentSync();
}

void delayState(SymbolicState& state, StrategyInterface* strategy)
{
    if (strategy != nullptr) {
        strategy->restrictDelay(state);
    } else {
        state.delay();
    }
}

void pastInState(SymbolicState& state, dbm::fed_t& federation)
{
    System& system = *state.getSystem();
    if (system.usedStopwatches) {
        std::vector<uint32_t> stopped(2 * system.stoppedClockWords(), 0);
        SymbolicEvalContext context(&state);
        // A false result means no stopped clocks to honour here, so the plain past below applies.
        if (system.stoppedClocks(context, stopped.data())) {
            federation.pastStopped(stopped.data());
            return;
        }
    }
    federation.past();
}
