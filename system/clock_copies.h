#ifndef ZORVEL_SYSTEM_CLOCK_COPIES_H
#define ZORVEL_SYSTEM_CLOCK_COPIES_H

// Clock copies and the bounds they carry. An update that assigns a clock
// from another (y = x, arrays and records of clocks, copies inside user
// functions) moves x's value into y, so every bound of y that the copy can
// reach is a bound of x where the copy is taken. In a system whose compiler
// saw a clock copy (System::clockCopies), every update that reads a clock and
// writes one counts as a copy from each clock it may read to each it may
// write: the read sets err on the side of too many clocks, so this may carry
// more bounds than needed, never fewer. Symbolic runs refuse a clock read as
// a value (y = x + c), so a copy carries bounds unshifted.

#include "system/interval_list.h"

#include <cstddef>
#include <vector>

class Edge;
class ExtrapolationInfo;
class System;

/// An update that writes the clocks `written` and reads the clocks `read`
/// (clock indices, both non-empty).
struct ClockCopy
{
    /// The slot of the copying process; noProcess for the system's own
    /// before and after updates, which run on every transition.
    std::size_t process;
    Edge* edge;  ///< null for the system's own updates
    IntervalList written;
    IntervalList read;

    static constexpr std::size_t noProcess = static_cast<std::size_t>(-1);
};

/// Every clock copy of the static processes' edges and of the system's
/// before and after updates, in process and edge order; none when the
/// system has no clock copies.
std::vector<ClockCopy> findClockCopies(const System& system);

/// Carries bounds back through the copies until nothing changes: each copy
/// merges into `info` the bounds and differences that its written clocks
/// have there, as bounds of the clocks it reads. Covers chains z = y; y = x.
/// Returns whether `info` changed.
bool followClockCopies(ExtrapolationInfo& info, const std::vector<ClockCopy>& copies);

/// Every static process's per-location bounds from the global ones
/// (Process::computeLocalBounds), then, to a fixpoint over all processes:
/// each copy's source location gets the bounds that the written clocks have
/// in any location of any other process, carried to the clocks it reads, and
/// its process propagates them again.
void computeNetworkLocalBounds(System& system, const ExtrapolationInfo& global);

#endif
