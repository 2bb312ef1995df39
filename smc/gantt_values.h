#ifndef ZORVEL_SMC_GANTT_VALUES_H
#define ZORVEL_SMC_GANTT_VALUES_H

// The gantt entries that hold in a concrete state: (row number, value) for
// every entry whose predicate is not 0, in row order and within a row in
// entry order. Evaluated on a copy, so functions with side effects leave the
// caller's state alone; evaluation errors propagate.

#include <cstdint>
#include <utility>
#include <vector>

class ConcreteState;

std::vector<std::pair<int32_t, int32_t>> ganttValues(const ConcreteState& state);

#endif
