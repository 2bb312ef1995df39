#ifndef ZORVEL_SERVER_PROTOCOL_HANDLER_H
#define ZORVEL_SERVER_PROTOCOL_HANDLER_H

// The request loop of the server: a greeting ("json" on a line of its own),
// then one request object at a time from the input, each dispatched by its
// "cmd" name to a handler of the command table, which reads the rest of the
// request, does the work and writes one reply line. A failure of a request is
// answered by the class of its exception (an error reply for positioned and
// model errors, a protocol error object for the others); FatalError and
// exceptions outside the known families end the process with status 1 after
// their answer. A request is one line, answered as soon as that line is
// read: the reader never reads past its end for it. A request that failed
// before it was read to its closing brace (or that did not fit the syntax)
// takes the rest of its line with it, so that one error answers it and the
// next turn starts on the next line; a request read to its end that then
// fails leaves its line as it is.
//
// The handler is also the session's progress listener: while a command runs,
// a progress report is written as a reply of its own and the client's answer
// is read from the same input before the run goes on. This is sound because
// every command reads its whole request before it starts and writes its
// reply only when it is done.

#include "server/progress_listener.h"
#include "server/protocol/json_reader.h"
#include "server/protocol/json_writer.h"

#include <exception>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>

class engine_session;

using command_handler = std::function<void(message_reader&, message_writer&)>;
/// Command names compare byte-wise and case-sensitively.
using command_map = std::map<std::string, command_handler>;

class protocol_handler : public progress_listener
{
public:
    /// Over the two streams, which are not owned; the session locates the
    /// positioned errors of failed requests.
    protocol_handler(std::istream& input, std::ostream& output, engine_session& session);
    ~protocol_handler() override;

    /// Writes {"res":"prog","info":{…}} and reads the client's answer, a
    /// request envelope: true for "interrupt", false for "continue",
    /// unexpected_command_error with the name for any other; parse errors of
    /// the answer pass on.
    bool report(const progress_report& report) override;

    /// The request loop; returns when the input has ended, after a final
    /// newline.
    void run();

    std::istream* input;
    std::ostream* output;
    message_reader reader;
    message_writer writer;
    command_map commands;

private:
    enum class Outcome
    {
        next,   ///< go on with the next request
        fatal,  ///< end the process with status 1
    };

    /// Answers the failure of a request by its class.
    Outcome answer(std::exception_ptr failure);
    /// The same; a failure while answering (an error that cannot be located)
    /// is answered in turn.
    Outcome answerSafely(std::exception_ptr failure);

    engine_session* session;
};

#endif
