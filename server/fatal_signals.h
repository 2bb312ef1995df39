#ifndef ZORVEL_SERVER_FATAL_SIGNALS_H
#define ZORVEL_SERVER_FATAL_SIGNALS_H

// The server's last word on a fatal signal: one protocol error object naming
// the signal, on a line of its own on standard output, then the process ends
// with status 1. The handler only writes (write(2)) and ends (_exit): what a
// crashed process may still hold (the model checker, the output buffers) is
// left alone, so neither exit handlers nor buffered output run in it.

/// The text written for a signal, newline included; `scratch` holds the text
/// for signals that have no fixed one. Safe inside a signal handler.
const char* fatalSignalText(int number, char (&scratch)[64]);

/// Writes the signal's text to standard output and ends the process with
/// status 1; never returns.
extern "C" void onFatalSignal(int number);

/// Installs onFatalSignal for SIGSEGV, SIGILL, SIGABRT, SIGFPE, SIGTERM and
/// SIGINT, in this order.
void installFatalSignalHandlers();

#endif
