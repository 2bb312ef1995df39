#ifndef ZORVEL_ENGINE_FILTERS_BROADCAST_SUCCESSOR_FILTER_H
#define ZORVEL_ENGINE_FILTERS_BROADCAST_SUCCESSOR_FILTER_H

// The successor filter of models whose broadcast receivers have clock
// guards. The transition filter picks receivers by their integer guards
// alone, so one enumerated broadcast stands for several transitions on
// different parts of the zone: a receiver takes part exactly where its clock
// guard holds. For each broadcast item the filter splits the source zone into
// pieces, each with the sender and the receivers enabled on it and a guard
// (the negated guards of the receivers left out) that confines it; at the end
// of the source state it removes what other combinations of the same sender
// cover or forbid and emits the pieces as successors.
//
// Items: a broadcast with receivers is held (its state with it) until the
// state's null item or end marker, which emits every held piece and answers
// false; a broadcast without receivers and every other transition go through
// at once as in SuccessorFilter. So the successors of broadcasts leave after
// the other successors of their source state, group by group in arrival
// order. Between two flushes the filter owns the held states and pieces; a
// flush always empties it, also when it fails.
//
// Pieces are allocated per broadcast item; this filter is used only on models
// that need it.

#include "engine/filters/successor_filters.h"

#include "dbm/fed.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class Edge;
class Expression;
class SymbolicState;

/// One piece of a split broadcast: the part of the zone on which exactly its
/// edges are enabled.
class BroadcastHelper : public std::enable_shared_from_this<BroadcastHelper>
{
public:
    /// No edge yet; room for `capacity` edges before the array grows.
    explicit BroadcastHelper(std::size_t capacity)
    {
        edges.reserve(capacity + 1);
        edges.push_back(nullptr);
    }

    void append(Edge* edge)
    {
        edges.back() = edge;
        edges.push_back(nullptr);
    }
    std::size_t edgeCount() const { return edges.size() - 1; }
    /// The edges as a transition (null-terminated, not interned).
    Edge* const* transition() const { return edges.data(); }

    dbm::fed_t zone;
    std::vector<Edge*> edges;  ///< sender first, always ending in a null
    std::shared_ptr<Expression> guard;
};

class SuccessorFilterBroadcast : public SuccessorFilter
{
public:
    using Group = std::deque<std::shared_ptr<BroadcastHelper>>;

    SuccessorFilterBroadcast();
    ~SuccessorFilterBroadcast() override;

    void initialize() override;
    void cleanup() override;
    /// "verifier:SYSTEM" sizes the pieces; the rest as SuccessorFilter.
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;

    std::vector<Group> groups;
    std::vector<SymbolicState*> groupStates;  ///< owned until the flush
    std::vector<int32_t> groupChannels;
    std::vector<Edge*> groupSenders;
    std::size_t edgeCapacity = 1;

private:
    /// Splits a broadcast with receivers into a new group; false when the
    /// sender's guard or the item's guard fails (the state is released).
    bool collect(Successor* item, int32_t channel);
    /// Takes out of each piece what pieces of other groups of the same
    /// sender show covered or forbidden.
    void clean();
    void flush();
    /// Strategy check, application step and downstream put of one piece.
    void emit(SymbolicState* state, const BroadcastHelper& piece);
    /// Gives every held state back to the pool and forgets the groups.
    void drop();
};

#endif
