#ifndef ZORVEL_MODEL_TYPECHECKER_EXPRESSION_WALK_H
#define ZORVEL_MODEL_TYPECHECKER_EXPRESSION_WALK_H

#include "model/document/expression.h"

namespace QUILL {

/// Whether the predicate holds for the expression or any sub-expression at
/// any depth; stops at the first node where it does.
template <typename Predicate>
bool contains_node(const expression_t& e, const Predicate& predicate)
{
    if (e.empty())
        return false;
    if (predicate(e))
        return true;
    for (size_t i = 0; i < e.get_size(); ++i)
        if (contains_node(e[i], predicate))
            return true;
    return false;
}

}  // namespace QUILL

#endif
