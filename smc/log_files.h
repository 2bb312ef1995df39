#ifndef ZORVEL_SMC_LOG_FILES_H
#define ZORVEL_SMC_LOG_FILES_H

// The logs a statistical run writes beside its report (the sampling log of
// -F, the probability log of -L): opened for writing with truncation and
// closed with every write checked, so that a log that could not be written
// whole (a missing folder, a full disk) is a QueryError "Failed to write to
// <name>: <reason>" at the query instead of a silent loss.

#include <fstream>
#include <string>

/// Opens (or replaces) the file `name`; throws QueryError when it cannot.
void openLogFile(std::ofstream& log, const std::string& name);

/// Flushes and closes a log opened by openLogFile; throws QueryError when a
/// write or the closing failed. False (and nothing done) when no log is open.
bool closeLogFile(std::ofstream& log, const std::string& name);

#endif
