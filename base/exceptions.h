#ifndef ZORVEL_BASE_EXCEPTIONS_H
#define ZORVEL_BASE_EXCEPTIONS_H

#include "model/document/position.h"

#include <boost/format/format_fwd.hpp>

#include <cstddef>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>

// The engine's two exception families. ZorvelException and its subclasses are
// run-time failures of the engine with a printf-formatted message of at most
// 255 characters; the std::logic_error subclasses separate internal errors,
// user errors, option conflicts and undefined states so that the front ends
// can catch them by class.

namespace base {

/// A printf format that is known at compile time. Outside text (model names,
/// stop reasons) cannot become a format by mistake: pass it to "%s".
class FormatText
{
public:
    template <std::size_t N>
    consteval FormatText(const char (&text)[N]): text{text}
    {}

    const char* get() const { return text; }

private:
    const char* text;
};

template <class T>
inline constexpr bool isFormatArgument =
    std::is_arithmetic_v<std::decay_t<T>> || std::is_pointer_v<std::decay_t<T>> || std::is_enum_v<std::decay_t<T>>;

}  // namespace base

class ZorvelException : public std::exception
{
public:
    static constexpr std::size_t capacity = 256;  ///< bytes, the terminating zero included

    ~ZorvelException() override;
    const char* what() const noexcept override { return message; }

protected:
    ZorvelException() noexcept { message[0] = '\0'; }

    template <class... Args>
    void format(base::FormatText fmt, Args... args) noexcept
    {
        static_assert((base::isFormatArgument<Args> && ...), "printf arguments must be numbers or C strings");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        if (std::snprintf(message, capacity, fmt.get(), args...) < 0) {
            message[0] = '\0';
        }
#pragma GCC diagnostic pop
    }

    /// The text as it stands (not a format), cut to 255 characters; null is empty.
    void setText(const char* text) noexcept;

private:
    char message[capacity];
};

class RuntimeException : public ZorvelException
{
public:
    template <class... Args>
    explicit RuntimeException(base::FormatText fmt, Args... args) noexcept
    {
        format(fmt, args...);
    }
    ~RuntimeException() override;

protected:
    RuntimeException() noexcept = default;
};

/// A run stopped on request; the message is the stop reason (pass it to "%s").
class InterruptedException : public ZorvelException
{
public:
    template <class... Args>
    explicit InterruptedException(base::FormatText fmt, Args... args) noexcept
    {
        format(fmt, args...);
    }
    ~InterruptedException() override;
};

class InvalidOptionsException : public ZorvelException
{
public:
    template <class... Args>
    explicit InvalidOptionsException(base::FormatText fmt, Args... args) noexcept
    {
        format(fmt, args...);
    }
    ~InvalidOptionsException() override;
};

/// A successor computation that failed; keeps its own copies of the offending
/// state's text and of the element's name (null texts count as empty).
class SuccessorException : public RuntimeException
{
public:
    SuccessorException(const char* state, const char* name, const char* message) noexcept;
    SuccessorException(const SuccessorException& other) noexcept;
    SuccessorException& operator=(const SuccessorException& other) noexcept;
    ~SuccessorException() override;

    const char* stateText() const noexcept { return state ? state : ""; }
    const char* elementName() const noexcept { return name ? name : ""; }

private:
    char* state;  // owned, from strdup; null only when the copy failed
    char* name;
};

/// An internal inconsistency.
class Bug : public std::logic_error
{
public:
    explicit Bug(const char* message): std::logic_error{message} {}
    explicit Bug(const std::string& message): std::logic_error{message} {}
    explicit Bug(const boost::format& message);
    ~Bug() override;
};

/// An error after which the program cannot go on.
class FatalError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
    ~FatalError() override;
};

/// An error in the user's model or query.
class LogicError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
    ~LogicError() override;
};

class QueryError : public LogicError
{
public:
    using LogicError::LogicError;
    ~QueryError() override;
};

class UnstableZoneStrategyUnsupported : public LogicError
{
public:
    using LogicError::LogicError;
    ~UnstableZoneStrategyUnsupported() override;
};

/// Conflicting or invalid option values.
class OptionsException : public std::logic_error
{
public:
    using std::logic_error::logic_error;
    ~OptionsException() override;
};

/// The initial state is undefined: an invariant fails there.
class InitialStateUndefinedException : public std::logic_error
{
public:
    InitialStateUndefinedException(const std::string& message, QUILL::position_t position, std::string expression);
    ~InitialStateUndefinedException() override;

    QUILL::position_t position() const { return where; }
    const std::string& expressionText() const { return expression; }

private:
    QUILL::position_t where;
    std::string expression;
};

/// A compilation error at a position in the model (unknown when not given).
class CompileError : public std::logic_error
{
public:
    explicit CompileError(const std::string& message, QUILL::position_t position = {}):
        std::logic_error{message}, where{position}
    {}
    ~CompileError() override;

    QUILL::position_t position() const { return where; }

private:
    QUILL::position_t where;
};

/// A concrete step that finds no transition to take.
class NoTransitionAvailableException : public std::logic_error
{
public:
    using std::logic_error::logic_error;
    ~NoTransitionAvailableException() override;
};

/// A range that the compiler's analysis cannot determine.
class UndefinedRangeException : public std::logic_error
{
public:
    using std::logic_error::logic_error;
    ~UndefinedRangeException() override;
};

/// A run reached a state it cannot leave in a meaningful way.
class InvalidStateReachedError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
    ~InvalidStateReachedError() override;
};

class TimeLockError : public InvalidStateReachedError
{
public:
    using InvalidStateReachedError::InvalidStateReachedError;
    ~TimeLockError() override;
};

class ZenoError : public InvalidStateReachedError
{
public:
    using InvalidStateReachedError::InvalidStateReachedError;
    ~ZenoError() override;
};

#endif
