#ifndef ZORVEL_SMC_TIME_WINDOWS_H
#define ZORVEL_SMC_TIME_WINDOWS_H

// What the server's concrete simulation asks of the simulator besides runs:
// the delays, counted from a concrete state, after which each outgoing edge
// of the static processes can be taken (TraceGenerator::edgeTimeWindows),
// those delays narrowed to what a strategy permits
// (TraceGenerator::restrictToStrategy) and the user's own successor step
// (TraceGenerator::delayAndFire). The operations are members of
// TraceGenerator (smc/time_windows.cpp); a generator used for them is not
// used for runs afterwards.

#include "smc/delay_intervals.h"

#include <vector>

class Edge;

/// One outgoing edge of a current location, whether that location is
/// committed, and the delays at which the edge can be taken.
struct EdgeWindow
{
    Edge* edge = nullptr;
    bool committed = false;
    DelayIntervals windows;
};

/// In process order, and within a process in the location's edge order.
using EdgeWindows = std::vector<EdgeWindow>;

/// A transition (null-terminated edges) and the delays at which it is offered.
struct StrategyAction
{
    Edge* const* transition = nullptr;
    DelayIntervals windows;
};

#endif
