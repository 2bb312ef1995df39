#ifndef ZORVEL_LEARNING_QTREES_OPTIONS_H
#define ZORVEL_LEARNING_QTREES_OPTIONS_H

// The learning library's options: the engine's learning settings from
// `--qlearning-alpha` on, copied field by field into a record of its own.

#include <cstdint>

struct LearningSettings;

namespace qtrees {

struct propts_t
{
    uint64_t qlearningAlpha = 2;   ///< cap of a value's count before each update
    double splitUpperT = 1.75;     ///< t-measure a split must exceed
    double splitLowerT = 0.15;
    double splitKs = 0.25;
    double splitFilterRate = 0.02;
    double splitFilterVal = 0.99;
    double discount = 0.99;        ///< factor of the best next value (model learning)
    double indifferenceScale = 0.005;  ///< share of the indifference a split must exceed
};

propts_t makeLibraryOptions(const LearningSettings& settings);

}  // namespace qtrees

#endif
