#ifndef ZORVEL_ENGINE_FILTERS_CSP_TRANSITION_FILTER_H
#define ZORVEL_ENGINE_FILTERS_CSP_TRANSITION_FILTER_H

// The transition filter of models that synchronise in CSP style. A CSP
// synchronisation has no sender and no receiver: on a channel that the CSP
// alphabets of at least two processes share, every process whose alphabet
// holds the channel takes part with one enabled edge, so the channel is
// blocked while one of them has none, and every choice of one edge per
// process is a transition of its own (the lowest process index varying
// fastest). Edges on channels that no two alphabets share, and edges without
// synchronisation, are internal edges. The committed-location rule is the
// plain filter's: in a committed state a transition needs a committed
// location among its processes.
//
// Items, end marker, ownership and the transition buffer are those of
// TransitionFilter. Tables are sized by `initialize`; `put` allocates
// nothing. A product of edge counts beyond 32 bits raises SuccessorException
// naming the channel and ends the state without end marker.

#include "engine/filters/transition_filter.h"

#include <cstdint>
#include <vector>

class Edge;

class CSPTransitionFilter : public TransitionFilter
{
public:
    void initialize() override;
    bool put(SymbolicState* state) override;

    /// Bit c (word c / 32) set: channel c is in the CSP alphabets of two or
    /// more declared processes.
    std::vector<uint32_t> sharedCspChannels;

private:
    bool emit(SymbolicState* state);
    bool inAlphabet(std::size_t process, uint32_t channel) const;
    [[noreturn]] void overflow(SymbolicState* state, uint32_t channel);

    // One bucket per channel (id c at c - 1), laid out one after the other.
    std::vector<Edge*> pool;
    std::vector<Edge**> bucketStart;
    std::vector<Edge**> bucketEnd;
    std::vector<Edge**> bucketLimit;
    std::vector<Edge*> buffer;
    // Per process: where its edges begin in the current bucket, and how many.
    std::vector<Edge**> first;
    std::vector<uint32_t> count;
    Successor item;
};

#endif
