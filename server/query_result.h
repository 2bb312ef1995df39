#ifndef ZORVEL_SERVER_QUERY_RESULT_H
#define ZORVEL_SERVER_QUERY_RESULT_H

// The outcome of one query as the server answers it: a symbolic result
// (verdict, texts, cycle length, symbolic trace), a statistical result
// (verdict, texts, plots, concrete trace) or an error result (a positioned
// error). The variant's index is the result's tag: 0 symbolic, 1
// statistical, 2 error. Status indices 0 to 5 stand for the letters of
// "TFMNEI": satisfied, not satisfied, maybe satisfied, maybe not satisfied,
// error, interrupted (also a query text that held no property).

#include "engine/job.h"
#include "server/plot_records.h"
#include "server/protocol/error_record.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class Path;

/// Status index of a query that held no property, or whose run was interrupted.
inline constexpr int32_t interruptedStatus = 5;

struct symbolic_result
{
    int32_t status{interruptedStatus};
    std::string message;
    std::string result;
    std::optional<std::string> strategyDeclaration;
    int32_t cycleLength{-1};  ///< -1 when the job held no trace
    std::shared_ptr<Path> trace;  ///< the last node of the symbolic trace, or empty
};

struct statistical_result
{
    int32_t status{interruptedStatus};
    std::string message;
    std::string result;
    std::optional<std::string> strategyDeclaration;
    std::vector<plot_record> plots;
    ConcreteTracePointer trace;  ///< taken over from the job; may be empty
};

struct error_result
{
    error_record error;
    ConcreteTracePointer concreteTrace;  ///< taken over from the job; may be empty
    std::shared_ptr<Path> symbolicTrace;  ///< written when there is no concrete trace
};

using query_result = std::variant<symbolic_result, statistical_result, error_result>;

#endif
