#ifndef ZORVEL_ENGINE_TRACE_HANDLES_H
#define ZORVEL_ENGINE_TRACE_HANDLES_H

// The item of the liveness and leads-to pipelines.

#include <cstdint>

/// A liveness or leads-to counterexample: the trace-store ids of the state
/// where a witnessed loop begins and of the state that closes it (the same
/// state for a time-divergent or deadlocked state).
struct trace_t
{
    int32_t first{-1};
    int32_t second{-1};
};

#endif
