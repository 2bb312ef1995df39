#ifndef ZORVEL_SERVER_SUCCESSOR_WINDOWS_H
#define ZORVEL_SERVER_SUCCESSOR_WINDOWS_H

// The transitions a concrete state can take after some delay, with the
// delays (windows, closed intervals counted from the state) at which each is
// enabled. The concrete simulator gives, per outgoing edge of every process,
// the windows of that edge alone; here they are combined into transitions of
// the network: internal edges alone, a sender with one receiver of another
// process on a handshake channel, a sender with exactly the receivers enabled
// at each delay on a broadcast channel (and alone where none is). With a
// committed location in the state only transitions with an edge leaving a
// committed location remain. Urgent channels forbid every delay beyond the
// earliest moment one of them is enabled.
//
// Receivers are matched by the current value of their channel expression in
// the state, so c[j]? meets c[i]! only when j equals i now.

#include "base/range_set.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

class ChannelLibrary;
class ConcreteState;
class Edge;

/// One outgoing edge of a current location with the delays at which it alone
/// is enabled, and whether its source location is committed.
struct edge_windows
{
    Edge* edge{nullptr};
    base::RealRangeSet windows;
    bool committed{false};
};

/// A transition (interned: the initiating edge first, then its partners) and
/// the delays at which it can be taken.
struct TransitionWindows
{
    Edge* const* transition{nullptr};
    base::RealRangeSet windows;
};

/// What a concrete state offers: its transitions, its gantt values and the
/// largest delay it allows. The state belongs to the caller.
struct SuccessorWindows
{
    const ConcreteState* state{nullptr};
    std::vector<TransitionWindows> transitions;
    std::vector<std::pair<int32_t, int32_t>> gantt;  ///< (chart number, value)
    double maxDelay{std::numeric_limits<double>::infinity()};
};

/// Internal transitions first (in edge order), then the synchronisations
/// grouped by sender in sender order. NonDeterministicInputs
/// "$Non_deterministic_input_is_not_supported_by_SMC" when one process offers
/// two broadcast receivers enabled at the same delays.
std::vector<TransitionWindows> combineEdgeWindows(const ChannelLibrary& channels, const std::vector<edge_windows>& edges,
                                                  ConcreteState& state);

/// Cuts every transition's windows to [0, u], u the earliest start of a
/// transition on an urgent channel, and removes transitions left without
/// windows; answers u (+infinity when none).
double applyUrgentChannels(const ChannelLibrary& channels, std::vector<TransitionWindows>& transitions,
                           ConcreteState& state);

/// The points of both sets.
base::RealRangeSet intersectWindows(const base::RealRangeSet& a, const base::RealRangeSet& b);

/// The set cut to [a, b]; empty when a > b.
base::RealRangeSet clipWindows(const base::RealRangeSet& windows, double a, double b);

/// The length of the union of the windows (the measure a uniform delay is
/// drawn over), and the delay at `fraction` of it: only delays inside a
/// window are ever answered, never one in a gap between two.
double windowMeasure(const base::RealRangeSet& windows);
double delayAtFraction(const base::RealRangeSet& windows, double fraction);

/// The uniform random step over computed transitions: each transition has
/// the same chance; the delay is uniform over the union of its windows
/// (never in a gap between two), and for an unbounded last window it is the
/// point 10 / (1 - u) along the windows from the first start, so at least
/// that start plus 10. `u` in [0, 1).
std::pair<Edge* const*, double> uniformChoice(const std::vector<TransitionWindows>& transitions, uint32_t index,
                                              double u);

#endif
