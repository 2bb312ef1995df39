#ifndef ZORVEL_SERVER_SERVER_ENTRY_H
#define ZORVEL_SERVER_SERVER_ENTRY_H

// The server process: its one session, built before main, and its start-up,
// request loop and shut-down. The server reads requests only from its
// standard input and writes replies only to its standard output; it opens no
// network port and no file of its own choosing.

class engine_session;

/// The process's one session.
engine_session& serverSession();

/// Registered as an exit handler: drops the query parser and the model
/// checker before the process's static objects go.
extern "C" void releaseSessionAtExit();

/// Start-up, the request loop until the input ends, shut-down; 0 then. The
/// program path (argv[0]) places the library search directories.
int runServer(int argc, char** argv);

#endif
