#ifndef ZORVEL_LEARNING_QTREES_SIMPLE_REGRESSOR_H
#define ZORVEL_LEARNING_QTREES_SIMPLE_REGRESSOR_H

// The learner of simple Q-learning: one value per action, no point. Entries
// are sorted by ascending action key, one per action.

#include "learning/qtrees/qvar.h"

#include <cstdint>
#include <vector>

namespace qtrees {

struct SimpleRegressor
{
    struct Entry
    {
        uint64_t action = 0;
        qvar_t value;
        uint64_t updates = 0;  ///< samples folded in so far
    };
    std::vector<Entry> entries;
};

}  // namespace qtrees

#endif
