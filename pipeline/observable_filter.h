#ifndef ZORVEL_PIPELINE_OBSERVABLE_FILTER_H
#define ZORVEL_PIPELINE_OBSERVABLE_FILTER_H

// A pass-through of symbolic states that tells an observer before and after
// the downstream chain handles each state. The sorting filters observe the
// entry of the reachability chain this way: `after` is their signal that the
// chain has finished with a state, so they can release what they collected.

#include "pipeline/connectable.h"

class SymbolicState;

namespace pipeline {

class ObservableFilter : public AbstractFilter<SymbolicState, SymbolicState>
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        /// False keeps the state from the chain. Default: true.
        virtual bool before(SymbolicState* state) { return true; }
        /// Receives the chain's answer and gives the filter's. Default: unchanged.
        virtual bool after(bool result) { return result; }
    };

    /// The observer that lets every state through and keeps every answer.
    static Observer* passThrough()
    {
        static Observer observer;
        return &observer;
    }

    ObservableFilter() = default;
    explicit ObservableFilter(Observer* observer): observer{observer} {}

    bool put(SymbolicState* state) override
    {
        if (!observer->before(state)) {
            return false;
        }
        return observer->after(next->put(state));
    }

    Observer* observer = passThrough();  ///< not owned, never null
};

}  // namespace pipeline

#endif
