#ifndef ZORVEL_ENGINE_LIVENESS_DFS_STACK_H
#define ZORVEL_ENGINE_LIVENESS_DFS_STACK_H

// The search stack of the liveness checker: the states on the current path
// of its depth-first search, each with the transition and carried guard that
// produced it, indexed by the hash of the discrete part so that a new state
// finds the stack states it may return to without scanning the stack.
//
// put of a successor X either pushes it or, when X returns to the discrete
// part of a stack state N with overlapping zones and the loop from N back to
// X can be repeated forever from some clock valuation, emits the witness
// {N's trace handle, X's trace handle}. X is then not pushed; the stack keeps
// it among its loop closers (the rest of the search still reads it) and
// releases it with the stack.
//
// The loop test first tries inclusion of N's zone in X's, then refines the
// zones of the loop backwards (past, step back over the transition,
// intersection), going round the loop until one zone stops shrinking
// (a loop) or one becomes empty (none). Both phases are loops over an
// explicit list of the loop's states, so no call depth grows with the
// length of the search path. One zone copy per loop state; no state is
// copied.
//
// A widening (the leads-to checker's, for its searches from stored states)
// may push a larger zone of the same discrete part in place of a successor
// that closes no loop, one that no node on the stack was widened to. Such a
// node's zone is not what the path below it reaches: a loop closes only at
// the topmost widened node or above it, where the path runs from successor
// to successor (and the trace handles from the closing state lead back to
// the loop's start). A start state may come widened already (startCover).
//
// Ownership: a node owns its state until the checker pops it; the checker
// moves popped states into the passed list or releases them. Nodes are
// recycled. Hash: XXH3-64 of the location vector (seed 0) folded to 32
// bits, used as the seed of XXH3-64 over the integer vector, folded again
// (meta variables are left out).

#include "base/hash_tables.h"
#include "dbm/fed.h"
#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "engine/trace_handles.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class Edge;
class Expression;
class SymbolicState;
class System;

namespace storage {
class PassedList;
}

class DFSStack : public pipeline::AbstractFilter<Successor, trace_t>
{
public:
    struct Node : base::BucketNode
    {
        SymbolicState* state;
        Edge* const* transition;
        std::shared_ptr<Expression> guard;
        Node* below;
        /// What the node's zone was widened to (null: the zone as reached).
        const void* cover;
        /// Nodes below this one; the barrier when the node was pushed.
        std::size_t depth;
        std::size_t barrierBelow;
    };

    /// Widens a successor that closes no loop to a larger zone of the same
    /// discrete part, one that the search may explore in its place.
    class Widening
    {
    public:
        virtual ~Widening() = default;
        /// A pooled state holding the successor's discrete part and a zone
        /// that includes its zone, with `cover` naming it; null for none.
        virtual SymbolicState* widen(const SymbolicState& successor, uint32_t hash, const DFSStack& stack,
                                     const void*& cover) = 0;
    };

    DFSStack();
    ~DFSStack() override;

    /// "verifier:SYSTEM" is kept.
    void setProperty(const char* key, const void* value) override;
    /// Pushes the successor or reports the loop it closes; always true.
    bool put(Successor* item) override;

    Node* top() const { return top_; }
    bool empty() const { return top_ == nullptr; }
    std::size_t size() const { return depth; }
    /// Removes the top node and hands its state to the caller.
    SymbolicState* pop();
    /// Releases every state on the stack and every loop closer.
    void releaseAll();
    /// The state closed a loop and was not pushed.
    bool isLoopCloser(const SymbolicState* state) const;

    /// Hash of the discrete part (locations and integers).
    static uint32_t hashOf(const SymbolicState& state);
    /// Whether the loop from the stack node back to the successor repeats.
    bool closesLoop(const Node& node, const Successor& successor);
    /// Whether a node of the stack with that discrete hash was widened to `cover`.
    bool holdsCover(uint32_t hash, const void* cover) const;

    /// Widens the successors pushed from now on (null: none).
    Widening* widening = nullptr;
    /// Successors pushed widened so far.
    std::size_t widened = 0;
    /// The cover of the next state pushed (a start state already widened).
    const void* startCover = nullptr;

    System* system = nullptr;                   ///< not owned
    storage::PassedList* passedList = nullptr;  ///< not owned

private:
    struct LoopEntry
    {
        SymbolicState* state;
        Edge* const* transition;
        Expression* guard;
        dbm::fed_t zone;
    };

    /// Z := step back from `from` over `over`'s transition and guard, applied
    /// to the past of Z in `over`'s state when time may pass there.
    void stepBackInto(dbm::fed_t& zone, const LoopEntry& over, SymbolicState& from);

    base::BucketTable table;
    Node* top_ = nullptr;
    std::size_t depth = 0;
    /// The depth of the topmost widened node: loops close only at or above it.
    std::size_t barrier = 0;
    std::deque<Node> nodes;
    std::vector<Node*> freeNodes;
    std::vector<SymbolicState*> loopClosers;
    std::vector<LoopEntry> loop;
};

#endif
