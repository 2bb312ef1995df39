#ifndef ZORVEL_ENGINE_TRACE_PATH_H
#define ZORVEL_ENGINE_TRACE_PATH_H

// Symbolic paths: a stored trace (a list of transitions, trace.h) turned back
// into states. A Path node holds a symbolic state and the transition that
// reached it; it keeps its parent alive, so holding the last node of a path
// holds the whole path. `next` links exist only after linkFromRoot.
//
// - Replaying a trace (trace_replay.h) yields the paths that follow it.
// - Path::stabilizeBackward narrows the zones of a path so that every
//   valuation of a node can continue along the path.
// - concretizeTrace chooses a concrete run along a path from a start
//   valuation: a delay per node.
//
// A node owns its state (back to the system's pool when the node goes); a
// node may hold no state.

#include <cstdint>
#include <memory>
#include <vector>

class Edge;
class SymbolicState;
class System;

class Path : public std::enable_shared_from_this<Path>
{
public:
    /// Takes the state over.
    Path(std::shared_ptr<Path> parent, Edge* const* transition, SymbolicState* state);
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;
    /// Gives the state back; long chains of sole parents go without recursion.
    ~Path();

    /// Sets every parent's `next` to the node it was reached from, walking
    /// back from `node`; answers the first node (the one without parent).
    static Path* linkFromRoot(Path* node);
    /// Narrows every zone but the last node's to the valuations from which
    /// the rest of the path can be followed (time passing where it may).
    static void stabilizeBackward(Path* last);

    /// Number of nodes from the first to this one.
    std::size_t length() const;

    std::shared_ptr<Path> parent;  ///< empty for the first node
    Path* next{nullptr};           ///< set by linkFromRoot
    Edge* const* transition;       ///< the empty transition for the first node
    SymbolicState* state;          ///< owned
    double delay{0.0};             ///< time spent in `state`; set by concretizeTrace
};

/// Moves `valuation` (one double per clock, index 0 the reference clock)
/// back in time as far as the first zone of `state` allows, all at once, and
/// answers the delay. Strict lower bounds are approached within `margin`:
/// a slack not above it is halved, a larger one reduced by it. 0 (nothing
/// moves) when the state cannot delay; clocks stopped in the state's
/// locations stay where they are.
double backDelay(SymbolicState& state, System& system, double* valuation, double margin);

/// Lets the first `count` clock values of `valuation` run on by `delay` in
/// the state's locations; zone clocks stopped there stand still.
void delayClocks(SymbolicState& state, double* valuation, uint64_t count, double delay);

/// Marks (marks[i] = 1, the vector sized by the zone's dimension) the clocks
/// that the transition's updates assign when taken from `source`, and
/// answers how many there are. The source is not changed.
uint32_t clocksAssignedBy(SymbolicState& source, Edge* const* transition, std::vector<uint8_t>& marks);

/// Chooses a concrete run along the path that ends in `last`: `valuation`
/// (one double per clock, index 0 the reference clock) holds the clock values
/// in which the first node is entered and is not changed; the run ends in
/// the last node's zone. On return every node has its delay: the earliest
/// after which the rest of the path can still be followed (found backwards
/// over the zones, then taken forwards in exact arithmetic), or, at a strict
/// bound, the first short binary fraction at most half a time unit past it.
/// std::out_of_range "Failed to generate trace" when no run from the
/// valuation follows the path.
void concretizeTrace(Path* last, double* valuation);

#endif
