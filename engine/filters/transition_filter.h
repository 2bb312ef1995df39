#ifndef ZORVEL_ENGINE_FILTERS_TRANSITION_FILTER_H
#define ZORVEL_ENGINE_FILTERS_TRANSITION_FILTER_H

// The first step of successor generation: for one symbolic state, every
// transition of the network that the discrete part enables (integer guards
// and the committed-location rule; clock guards are the successor filters'
// business), then one end marker (a transition whose first entry is null).
//
// Emission order: internal edges in process order as they are met; then
// channel by channel in increasing id, binary pairs sender-major and
// broadcast combinations sender-major, receivers of a broadcast varying with
// the lowest process index fastest. Within a bucket edges stand in process
// order and, within a process, in edge-list order.
//
// Every item carries the input state itself (never a copy; the filter does
// not release it) and the filter's one transition buffer, which the next
// emission overwrites: a receiver copies the state before changing it and
// interns the transition before keeping it. The answer of `put` is the
// downstream answer to the end marker. A receiver that needs no more of the
// state's transitions sets `stopRequested`: the internal and binary
// emissions end there, without end marker, and `put` answers true.
//
// All tables are sized by `initialize` for the System of "verifier:SYSTEM";
// `put` allocates nothing. A broadcast whose receiver combinations overflow
// 32 bits raises SuccessorException and ends the state without end marker.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"

#include <cstdint>
#include <vector>

class Edge;
class Expression;
class Location;
class System;
class SymbolicState;

class TransitionFilter : public pipeline::AbstractFilter<SymbolicState, Successor>
{
public:
    TransitionFilter();
    ~TransitionFilter() override;

    void initialize() override;
    void setProperty(const char* key, const void* value) override;
    bool put(SymbolicState* state) override;

    /// Whether an edge whose integer guard holds and whose channel value is
    /// `channel` takes part. A subclass that overrides it sets
    /// refinesChannels, so the base filter skips the call otherwise.
    virtual bool acceptsChannel(int32_t channel) { return true; }

    /// Whether the initialized filter reads the edge's integer guard straight
    /// from the state rather than through the guard's expression.
    bool readsGuardDirectly(const Edge* edge) const;
    /// Whether the edges out of the location are met without any evaluation
    /// that could fail (guards read straight from the integers and the zone,
    /// known channels), as long as guardCodeVersionNow() stays the same.
    bool locationCannotFail(const Location& location) const;
    /// The version of the code the guards were read from (0 for none).
    uint64_t guardCodeVersionNow() const;

    bool stopRequested = false;

    System* system = nullptr;  ///< not owned
    uint64_t processCount = 0;
    uint32_t channelCount = 0;
    uint64_t maxInputs = 0;

protected:
    bool refinesChannels = false;

private:
    /// One outgoing edge of a location, with what initialize could decide.
    struct EdgeEntry
    {
        Edge* edge;
        Expression* integerGuard;  ///< null when constantly true
        Expression* channel;       ///< null when the value is known
        int32_t channelValue;      ///< the known value
        uint32_t process;
        uint32_t atomBegin = 0;    ///< the guard as tests[atomBegin, atomEnd)
        uint32_t atomEnd = 0;      ///< when direct
        bool direct = false;
    };

    /// One test of a guard read straight from the state: an integer against
    /// a range of constants, or a clock constraint the zone admits. The
    /// integer is a plain variable's, or the element of a plain array at the
    /// index (b + factor b2 + offset, wrapping) % modulus of plain variables.
    struct GuardTest
    {
        enum Kind : uint8_t { range, indexedRange, admits };
        Kind kind;
        bool negated;      ///< a range test holds outside the range
        uint32_t a;        ///< integer slot (the first element's), or clock i
        uint32_t b;        ///< the index's first slot, or clock j
        uint32_t lo;       ///< the range is value - lo <= span in unsigned arithmetic;
        uint32_t span;     ///< lo is the raw bound of a clock test
        uint32_t count;    ///< elements of the array
        uint32_t step;     ///< slots from one element to the next
        uint32_t b2;       ///< the index's second slot
        uint32_t factor;   ///< 1, -1 (as unsigned) or 0 without a second slot
        uint32_t offset;
        int32_t modulus;   ///< 0 for none
    };

    /// The guard as a conjunction of tests, when its code is one.
    bool decodeGuard(Expression* guard, std::vector<GuardTest>& out) const;

    void build();
    bool emit(SymbolicState* state);
    void enumerateBroadcast(SymbolicState* state, uint32_t channel, bool committed);
    [[noreturn]] void overflow(SymbolicState* state, uint32_t channel);

    // Per location (by global id): its entries are edges[edgeBegin[id],
    // edgeBegin[id + 1]).
    std::vector<uint32_t> edgeBegin;
    std::vector<EdgeEntry> edges;
    std::vector<bool> cannotFail;  ///< by location id
    std::vector<GuardTest> guardTests;
    const void* guardProgram = nullptr;  ///< the code the tests were read from
    uint64_t guardCodeVersion = 0;

    std::vector<const EdgeEntry*> edgePool;
    std::vector<const EdgeEntry**> inputStart;
    std::vector<const EdgeEntry**> inputEnd;
    std::vector<const EdgeEntry**> outputStart;
    std::vector<const EdgeEntry**> outputEnd;
    // Where each bucket's area ends: a value outside an edge's references
    // must not write past it.
    std::vector<const EdgeEntry**> inputLimit;
    std::vector<const EdgeEntry**> outputLimit;
    // The buckets the last state filled (channel - 1, in the order first
    // filled): only they are emptied for the next state.
    std::vector<uint32_t> filledInputs;
    std::vector<uint32_t> filledOutputs;
    uint32_t filledInputCount = 0;
    uint32_t filledOutputCount = 0;

    std::vector<Edge*> transition;
    // Broadcast scratch, kept across states.
    std::vector<uint32_t> counters;
    std::vector<const EdgeEntry*> matrix;

    Successor item;
};

#endif
