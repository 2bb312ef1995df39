#ifndef ZORVEL_MODEL_DOCUMENT_TYPE_NODE_H
#define ZORVEL_MODEL_DOCUMENT_TYPE_NODE_H

// The type node, shared by the type operations and their text forms only.

#include "model/document/type.h"

#include <string>
#include <vector>

namespace QUILL {

struct type_t::type_data
{
    struct child_t
    {
        std::string label;
        type_t type;
    };

    kind_t kind;
    position_t position;
    expression_t expression;
    std::vector<child_t> children;

    type_data(kind_t kind, const position_t& position, size_t count): kind{kind}, position{position}, children(count)
    {}

    const type_data* child0() const { return children.empty() ? nullptr : children[0].type.data.get(); }
};

}  // namespace QUILL

#endif
