#ifndef ZORVEL_SERVER_RESULT_JSON_H
#define ZORVEL_SERVER_RESULT_JSON_H

// The JSON forms of query results. The writers write fields only; the caller
// writes the braces and sets the writer's `first` flag.
//
// Symbolic: "status", "message", "result", ["strategy_decl"], "stat":false,
// "cyclelen", "trace". Statistical: the same four, "stat":true, "plots",
// "trace". Error: "status":"E", "error", "stat", "trace".

#include "server/query_result.h"

class json_writer;

/// The letter of a status index: one of "TFMNEI".
char statusLetter(int32_t status);

/// "status", "message", "result" and, when present, "strategy_decl".
void writeQueryResult(json_writer& writer, const symbolic_result& result);
void writeQueryResult(json_writer& writer, const statistical_result& result);

void writeSymbolicResult(json_writer& writer, const symbolic_result& result);
void writeStatisticalResult(json_writer& writer, const statistical_result& result);
void writeErrorResult(json_writer& writer, const error_result& result);

/// Whichever form the result holds.
void writeResult(json_writer& writer, const query_result& result);

#endif
