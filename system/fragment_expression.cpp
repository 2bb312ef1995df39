/*
 * Takes over the read and write lists by moving them in.
 */
#include "system/fragment_expression.h"

#include <utility>

FragmentExpression::FragmentExpression(IntervalList reads, IntervalList writes):
    reads{std::move(reads)}, writes{std::move(writes)}
{}

FragmentExpression::~FragmentExpression() = default;
