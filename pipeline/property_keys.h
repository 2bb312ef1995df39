#ifndef ZORVEL_PIPELINE_PROPERTY_KEYS_H
#define ZORVEL_PIPELINE_PROPERTY_KEYS_H

// The keys by which a built pipeline is configured (`setProperty`). A key is
// the ADDRESS of one of these constants: receivers compare pointers, never
// texts, so a string with the same text at another address is no key. Each
// constant is an inline variable, one object for the whole program.
//
// The value is an untyped pointer whose meaning the key fixes; unless said
// otherwise it points to data owned by the sender that stays valid for the
// run. A receiver that keeps a shared object (the System, the query
// expression, the telemetry collector) takes its own shared reference through
// the object's shared-from-this link.

#include <array>

namespace pipeline::keys {

/// `System*` of the run.
inline constexpr char SYSTEM[] = "verifier:SYSTEM";
/// `AbstractJob*` being run.
inline constexpr char JOB[] = "verifier:JOB";
/// `Expression*`: the compiled query expression.
inline constexpr char EXPRESSION[] = "verifier:EXPRESSION";
/// The checker's extrapolation information (clock bounds of model and query).
inline constexpr char EXPRESSION_INFO[] = "verifier:EXPRESSION_INFO";
/// `const char*`: the reason the search must stop.
inline constexpr char STOP[] = "verifier:STOP";
/// `SymbolicState*`: the goal state held by a stop sink.
inline constexpr char REACHEDSTATE[] = "verifier:REACHEDSTATE";
/// `int32_t*`: the cost of the cheapest goal found so far (0x3fffffff at first).
inline constexpr char MINCOST[] = "verifier:MINCOST";
/// `TraceStore*` of the query; null when no trace is recorded.
inline constexpr char TRACESTORE[] = "verifier:TRACESTORE";
/// `StrategyInterface*` the job runs under; null when none.
inline constexpr char STRATEGY[] = "verifier:STRATEGY";
/// `TelemetryCollector*` of the job.
inline constexpr char TELEMETRY[] = "verifier:TELEMETRY";
/// Null: goal traces must be replayed exactly before they count.
inline constexpr char CHECKTRACE[] = "verifier:CHECKTRACE";
/// The checker's record of sup, inf and bounds results.
inline constexpr char SUP_FEEDBACK[] = "verifier:SUP_FEEDBACK";
/// The checker's shared hashed symbolic-state store.
inline constexpr char COLOR_STATE_SET[] = "verifier:COLOR_STATE_SET";
/// The query's cost function; null when no cost is optimised.
inline constexpr char PRUNING[] = "verifier:PRUNING";
/// `uint32_t*`: bit-state hash table size exponent.
inline constexpr char PASSEDSIZE[] = "verifier:PASSEDSIZE";
/// `uint8_t*`: space-optimisation level.
inline constexpr char SPACEOPT[] = "verifier:SPACEOPT";
/// The system's scalar-set symmetry data.
inline constexpr char SCALARSET_INFO[] = "verifier:SCALARSET_INFO";
/// `bool*`: lower/upper extrapolation is wanted.
inline constexpr char EXTRAPOLATE_LU[] = "verifier:EXTRAPOLATE_LU";
/// The priority of states for the priority orders (cost or distance function).
inline constexpr char PRIORITYFUNCTION[] = "verifier:PRIORITYFUNCTION";
/// Null: the search runs toward a target (smallest heuristic first).
inline constexpr char TARGET_ORDER[] = "verifier:TARGET_ORDER";
/// Any non-null value: priority ties are broken at random.
inline constexpr char RANDOMISE[] = "verifier:RANDOMISE";
/// `int32_t*`: the state-order kind of a passed/waiting list.
inline constexpr char STATE_ORDER[] = "verifier:STATE_ORDER";
/// `bool*`: no progress output.
inline constexpr char SILENT[] = "verifier:SILENT";
/// The server's record of the source state of a successor computation.
inline constexpr char RECORD_SOURCE[] = "verifier:RECORD_SOURCE";
/// `std::string*`: feedback text that statistical results are written to.
inline constexpr char FEEDBACK[] = "verifier:FEEDBACK";
/// `StatisticalSettings*` of the options record.
inline constexpr char SMCOPTIONS[] = "verifier:SMCOPTIONS";
/// `uint8_t*`: the trace kind of the options record.
inline constexpr char OPTIONTRACE[] = "verifier:OPTIONTRACE";
/// `uint8_t*`: the optimality criterion of the options record.
inline constexpr char OPTIMALITY[] = "verifier:OPTIMALITY";
/// `RandomizedSettings*` of the options record.
inline constexpr char RANDOPTIONS[] = "verifier:RANDOPTIONS";
/// `bool*`: the randomized search checks a liveness property.
inline constexpr char LIVENESS[] = "verifier:LIVENESS";
/// `double*`: the probability bound of the job's query.
inline constexpr char PROBABILITY_BOUND[] = "verifier:PROBABILITY_BOUND";
/// `bool*`: zones are stored in the compact representation.
inline constexpr char REDUCE[] = "verifier:REDUCE";
/// `bool*`: the state space is reused across queries.
inline constexpr char REUSE[] = "verifier:REUSE";
/// `bool*`: the search order is breadth first.
inline constexpr char REUSE_KEYS[] = "verifier:REUSE_KEYS";
/// Pointers from the query's cost record.
inline constexpr char INFCOST[] = "verifier:INFCOST";
inline constexpr char SUPCOST[] = "verifier:SUPCOST";
/// Reserved; neither sent nor read.
inline constexpr char EDGESELECTOR[] = "verifier:EDGESELECTOR";
inline constexpr char EXTRAPOLATOR_FILTER[] = "verifier:EXTRAPOLATOR_FILTER";

/// Every key, for tables and diagnostics.
inline constexpr std::array<const char*, 38> all{
    SYSTEM,         JOB,          EXPRESSION,       EXPRESSION_INFO, STOP,          REACHEDSTATE,
    MINCOST,        TRACESTORE,   STRATEGY,         TELEMETRY,       CHECKTRACE,    SUP_FEEDBACK,
    COLOR_STATE_SET, PRUNING,     PASSEDSIZE,       SPACEOPT,        SCALARSET_INFO, EXTRAPOLATE_LU,
    PRIORITYFUNCTION, TARGET_ORDER, RANDOMISE,      STATE_ORDER,     SILENT,        RECORD_SOURCE,
    FEEDBACK,       SMCOPTIONS,   OPTIONTRACE,      OPTIMALITY,      RANDOPTIONS,   LIVENESS,
    PROBABILITY_BOUND, REDUCE,    REUSE,            REUSE_KEYS,      INFCOST,       SUPCOST,
    EDGESELECTOR,   EXTRAPOLATOR_FILTER,
};

}  // namespace pipeline::keys

#endif
