/*
 * Looks up a kind's printing precedence at run time and throws where none exists.
 */
#include "model/document/kind.h"

#include <stdexcept>

namespace QUILL {

int32_t get_precedence(kind_t kind)
{
    if (!has_precedence(kind))
        throw std::logic_error("Unknown precedence of the expression");
    return detail::precedences[kind];
}

}  // namespace QUILL
