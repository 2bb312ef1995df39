/*
 * Defines the destructors of the exception classes and the handling of the texts they carry. A
 * ZorvelException keeps its message in a fixed buffer inside the object, so storing it takes no
 * heap memory. SuccessorException adds two strdup copies of its own, which its copy operations
 * duplicate and its destructor frees.
 */
#include "base/exceptions.h"

#include <boost/format.hpp>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// strdup that treats null as empty; null only when memory is exhausted, which
// the accessors then read as empty too.
char* copyText(const char* text) noexcept
{
    return ::strdup(text != nullptr ? text : "");
}

}  // namespace

ZorvelException::~ZorvelException() = default;

void ZorvelException::setText(const char* text) noexcept
{
    // Going through "%s" keeps percent signs literal: a text such as "x%d" is stored unchanged.
    format("%s", text != nullptr ? text : "");
}

RuntimeException::~RuntimeException() = default;
InterruptedException::~InterruptedException() = default;
InvalidOptionsException::~InvalidOptionsException() = default;

SuccessorException::SuccessorException(const char* state, const char* name, const char* message) noexcept:
    state{copyText(state)}, name{copyText(name)}
{
    // The message is run-time text, which the compile-time FormatText would not accept.
    setText(message);
}

// Each copy owns its texts, so no text is freed twice. A failed strdup leaves null instead of
// throwing, as noexcept requires.
SuccessorException::SuccessorException(const SuccessorException& other) noexcept:
    RuntimeException{other}, state{copyText(other.state)}, name{copyText(other.name)}
{}

SuccessorException& SuccessorException::operator=(const SuccessorException& other) noexcept
{
    // Assigning an object to itself would gain nothing and could lose both texts if strdup ran out
    // of memory.
    if (this != &other) {
        RuntimeException::operator=(other);
        char* newState = copyText(other.state);
        char* newName = copyText(other.name);
        std::free(state);
        std::free(name);
        state = newState;
        name = newName;
    }
    return *this;
}

SuccessorException::~SuccessorException()
{
    std::free(state);
    std::free(name);
}

// By default boost::str throws when arguments are still missing, so the format must be fully fed.
Bug::Bug(const boost::format& message): std::logic_error{boost::str(message)} {}
Bug::~Bug() = default;
FatalError::~FatalError() = default;
LogicError::~LogicError() = default;
QueryError::~QueryError() = default;
UnstableZoneStrategyUnsupported::~UnstableZoneStrategyUnsupported() = default;
OptionsException::~OptionsException() = default;

InitialStateUndefinedException::InitialStateUndefinedException(const std::string& message,
                                                               QUILL::position_t position, std::string expression):
    std::logic_error{message}, where{position}, expression{std::move(expression)}
{}

InitialStateUndefinedException::~InitialStateUndefinedException() = default;
CompileError::~CompileError() = default;
NoTransitionAvailableException::~NoTransitionAvailableException() = default;
UndefinedRangeException::~UndefinedRangeException() = default;
InvalidStateReachedError::~InvalidStateReachedError() = default;
TimeLockError::~TimeLockError() = default;
ZenoError::~ZenoError() = default;
