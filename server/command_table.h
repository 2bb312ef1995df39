#ifndef ZORVEL_SERVER_COMMAND_TABLE_H
#define ZORVEL_SERVER_COMMAND_TABLE_H

// The commands of the server protocol. Each handler is called after the
// request loop has read the opening brace and the "cmd" field; it reads the
// rest of the request (its "args" field and the closing brace) before any
// work, and writes its one reply, {"res":<status>,"info":<info>}, only when
// the work is done. Handlers hold no state of their own: they work through
// the session; only getSystemInfo keeps the listener it registers.
// Exceptions are the request loop's to answer.
//
// Commands whose engine parts are not in this build yet (query runs and
// the concrete simulator) read and check their whole request first, then
// answer a protocol error saying what is not available.

#include "server/protocol_handler.h"

class engine_session;
class progress_listener;

command_map get_command_map(engine_session& session, progress_listener* listener);

#endif
