#ifndef ZORVEL_SMC_CONCRETE_TRACE_H
#define ZORVEL_SMC_CONCRETE_TRACE_H

// Run recorders. An AbstractTraceRecorder is told, step by step, what happens
// in one simulation run: the state each delay step starts in, each delay, each
// transition before it fires and the final state. The states are only valid
// during the call. ConcreteTrace stores a run as steps of (delay, transition,
// state), merging consecutive delays into one step; it owns its states, while
// its transitions are interned and never freed by it. TraceSelection keeps the
// witness run of a query: none, the first, or the best (the earliest end of
// the bound clock, or the fewest steps; ties keep the older one).

#include "system/concrete_state.h"

#include <cstdint>
#include <memory>
#include <vector>

class Edge;

class AbstractTraceRecorder
{
public:
    virtual ~AbstractTraceRecorder();
    virtual void recordState(const ConcreteState& state) = 0;
    virtual void recordDelay(double delay, const ConcreteState& state, int64_t winner) = 0;
    virtual void recordTransition(Edge* const* edges, const ConcreteState& state) = 0;
    virtual void recordFinalState(const ConcreteState& state) = 0;
};

class ConcreteTrace : public AbstractTraceRecorder
{
public:
    struct Step
    {
        double delay;
        Edge* const* transition;  ///< interned; the empty transition for a final delay
        ConcreteState state;      ///< the state after the transition
    };

    explicit ConcreteTrace(const ConcreteState& start);
    ~ConcreteTrace() override;

    void recordState(const ConcreteState& state) override;
    void recordDelay(double delay, const ConcreteState& state, int64_t winner) override;
    void recordTransition(Edge* const* edges, const ConcreteState& state) override;
    void recordFinalState(const ConcreteState& state) override;

    std::size_t size() const { return steps.size(); }
    const ConcreteState& startState() const { return start; }
    const Step& step(std::size_t i) const { return steps[i]; }
    /// The state of the last stored step; the start state without steps.
    const ConcreteState& lastState() const { return steps.empty() ? start : steps.back().state; }

private:
    void storePending(const ConcreteState& state);

    double pendingDelay = 0.0;
    Edge* const* pendingTransition;
    bool pending = false;
    ConcreteState start;
    std::vector<Step> steps;
};

/// Which run of a query becomes its witness.
class TraceSelection
{
public:
    /// Mode 0 keeps nothing, 1 the first witness, 2 the best one.
    explicit TraceSelection(uint8_t mode = 0): mode{mode} {}

    /// Whether the next run needs a fresh trace attached.
    bool wantsTrace() const { return mode == 2 || (mode == 1 && !kept); }
    /// Offers a witness run; bound clock index for time-bounded queries, or
    /// -1 for step-bounded ones (fewer steps win).
    void offer(std::unique_ptr<ConcreteTrace> trace, int64_t boundClock);
    bool endsEarlier(uint32_t clock, const ConcreteTrace& trace) const;
    bool isShorter(const ConcreteTrace& trace) const;
    std::unique_ptr<ConcreteTrace> take() { return std::move(kept); }
    const ConcreteTrace* witness() const { return kept.get(); }
    uint8_t getMode() const { return mode; }

private:
    uint8_t mode;
    std::unique_ptr<ConcreteTrace> kept;
};

#endif
