#ifndef ZORVEL_MODEL_DOCUMENT_STRINGIFY_H
#define ZORVEL_MODEL_DOCUMENT_STRINGIFY_H

#include <sstream>
#include <string>

namespace QUILL {

/// Base of the records that have a stream form: gives them `str`, the text
/// that their `print(std::ostream&)` writes.
template <typename T>
struct stringify_t
{
    std::string str() const
    {
        std::ostringstream os;
        static_cast<const T&>(*this).print(os);
        return os.str();
    }
};

}  // namespace QUILL

#endif
