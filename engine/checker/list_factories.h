#ifndef ZORVEL_ENGINE_CHECKER_LIST_FACTORIES_H
#define ZORVEL_ENGINE_CHECKER_LIST_FACTORIES_H

// The state stores of a query, registered by ModelChecker::configureFilters
// as "passed-list" and "passed-waiting-list". Both read the process-wide
// options record (and the current system) that the last preparation
// published; the registry argument is not used.
//
// - makePassedList: state representation 0 or 1 a CSSPassedList, 2 a
//   BitStatePassedList, 3 a CHPassedList; Bug "Representation not supported"
//   otherwise.
// - makePassedWaitingList: search order 0 a queue, 3 and 5 a priority order,
//   1, 2 and 4 a stack (Bug "Order not supported" above 5); sweep-line lists
//   when the system has progress measures and ZORVEL_DISABLE_SWEEPLINE is
//   not set (bit-state hashing has none); Bug "Representation not supported"
//   for an unknown representation.

namespace pipeline {
class Connectable;
}
class FilterConfiguration;

pipeline::Connectable* makePassedList(const FilterConfiguration* registry);
pipeline::Connectable* makePassedWaitingList(const FilterConfiguration* registry);

#endif
