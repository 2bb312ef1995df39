#ifndef ZORVEL_SERVER_PROTOCOL_PROTOCOL_ERRORS_H
#define ZORVEL_SERVER_PROTOCOL_PROTOCOL_ERRORS_H

// The server's own failures. The request loop answers them by class: a
// `protocol_error` (with its two subclasses) and a `protocol::ProtocolError`
// become the protocol error object {"#error":"message"}. They hold only
// their message. `protocol::ProtocolError` is deliberately not a
// `protocol_error`: it is caught with the other logic errors. A concrete
// step without a transition is the engine's NoTransitionAvailableException
// (base/exceptions.h).

#include <stdexcept>
#include <string>

/// A failure of the protocol or of the session's own checks. Its text is
/// kept whole, also past a NUL that what() would stop at.
class protocol_error : public std::logic_error
{
public:
    explicit protocol_error(const std::string& text): std::logic_error{text}, wholeText{text} {}
    explicit protocol_error(const char* text): protocol_error{std::string{text}} {}
    ~protocol_error() override;

    const std::string& text() const { return wholeText; }

private:
    std::string wholeText;
};

/// A request whose "cmd" names no command; the message is the name alone.
class unknown_command_error : public protocol_error
{
public:
    using protocol_error::protocol_error;
    ~unknown_command_error() override;
};

/// An answer to a progress report that is neither "interrupt" nor
/// "continue"; the message is the "cmd" value alone.
class unexpected_command_error : public protocol_error
{
public:
    using protocol_error::protocol_error;
    ~unexpected_command_error() override;
};

namespace protocol {

/// A state from the client that does not fit the loaded system.
class ProtocolError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
    ~ProtocolError() override;
};

}  // namespace protocol

#endif
