#ifndef ZORVEL_VERIFIER_VERIFIER_RUN_H
#define ZORVEL_VERIFIER_VERIFIER_RUN_H

// The verifier from its command line to its exit status: options, the model,
// its diagnostics, the query source, the queries and, for each selected
// property, its layered options, a model checker that fits them and the run
// with its report; then the diagnostics gathered on the way and the saved
// document. Exit status 0 when every selected query was checked and no
// document error was recorded, 1 otherwise; several failures end the
// process at once with 1. The exceptions that reach the top are written as
// one line each ("Options error: ", "EXCEPTION: " and the like).

/// The whole run; the result is the exit status.
int runVerifier(int argc, char** argv);

#endif
