#ifndef ZORVEL_VERIFIER_INTERRUPT_H
#define ZORVEL_VERIFIER_INTERRUPT_H

// The verifier's answer to the interrupt signal (Ctrl-C). The first signal
// asks the running query to stop; any later one, and a first one while no
// query runs (the model or the queries are read or compiled), ends the
// process with status 1 at once, after erasing the progress line and writing
// the note the run left for that case (what the end of the run would have
// reported). The
// handler only touches lock-free atomics and writes prepared bytes: it may
// interrupt the search at any point, so it never calls into the engine.
// The running job polls the stop request from the search's own thread and
// hands it to the model checker there.

#include <string>

/// Installs the handler for SIGINT (restarting interrupted system calls).
void installInterruptHandler();

/// The handler itself.
void onInterrupt(int signal);

/// Whether an interrupt signal has arrived in this run.
bool interrupted();

/// True once for each stop request of the first signal: the caller takes it.
/// Cheap enough to be asked once per explored state.
bool takeStopRequest();

/// Forgets a stop request no query has taken: a new query starts unstopped.
void clearStopRequest();

/// The text written on standard error when a later signal ends the process.
/// Each note stays allocated until the process ends, since the handler may be
/// writing an earlier one. Called on the main thread only.
void setInterruptNote(std::string text);

/// The text written on standard error when a first signal ends the process
/// (no query runs); as setInterruptNote otherwise.
void setFirstInterruptNote(std::string text);

/// Whether a query runs: only then does a first signal ask for a stop
/// instead of ending the process.
void setQueryRunning(bool running);

/// Whether a progress line may stand on standard output, to be erased first.
void setProgressDrawn(bool drawn);

/// The reason handed to the model checker.
inline constexpr const char* interruptReason = "Interrupted by the user";

#endif
