#ifndef ZORVEL_MODEL_DOCUMENT_EXCEPTIONS_H
#define ZORVEL_MODEL_DOCUMENT_EXCEPTIONS_H

#include <stdexcept>
#include <string>
#include <system_error>

namespace QUILL {

/// A type error in the model; the message is usually a "$" key, maybe followed by a name.
class TypeException : public std::logic_error
{
public:
    using std::logic_error::logic_error;
    ~TypeException() override = default;
};

/// A model XML document whose structure is wrong.
class XMLDocError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
    ~XMLDocError() override = default;
};

class invalid_id_error : public std::logic_error
{
public:
    using std::logic_error::logic_error;
    ~invalid_id_error() override = default;
};

class id_expected_error : public std::logic_error
{
public:
    using std::logic_error::logic_error;
    ~id_expected_error() override = default;
};

class xpath_corrupt_error : public std::logic_error
{
public:
    using std::logic_error::logic_error;
    ~xpath_corrupt_error() override = default;
};

/// The XML input cannot be read on to the node the reader expects.
class XMLReaderError : public std::system_error
{
public:
    using std::system_error::system_error;
    ~XMLReaderError() override = default;
};

/// A frame without a parent was asked for its parent.
class NoParentException : public std::exception
{
public:
    ~NoParentException() override = default;
};

/// A parser callback that the builder leaves at the interface's default.
class NotSupportedException : public std::exception
{
public:
    explicit NotSupportedException(const std::string& operation): message{operation + " is not supported"} {}
    ~NotSupportedException() override = default;
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};

}  // namespace QUILL

#endif
