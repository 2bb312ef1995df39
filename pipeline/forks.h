#ifndef ZORVEL_PIPELINE_FORKS_H
#define ZORVEL_PIPELINE_FORKS_H

// Components that offer one item to several sinks. None of them owns the
// sinks it is connected to.

#include "pipeline/connectable.h"

#include <vector>

namespace pipeline {

/// Offers each item to its sinks in the order they were connected, stopping
/// at the first that refuses it. True when every sink accepted (also when
/// there are none).
template <class T>
class While : public Filter<T, T>
{
public:
    /// Appends a sink; may be called any number of times.
    void connect(Sink<T>* sink) override { sinks.push_back(sink); }

    bool put(T* item) override
    {
        for (Sink<T>* sink : sinks) {
            if (!sink->put(item)) {
                return false;
            }
        }
        return true;
    }

    std::vector<Sink<T>*> sinks;
};

/// Asks the sink given to `connect` (the condition: its answer is the test,
/// it is asked, not fed on) and, when it answers true, answers what
/// `thenSink` answers; false otherwise. The user of the fork sets `thenSink`.
template <class T>
class IfThenFork : public Filter<T, T>
{
public:
    void connect(Sink<T>* test) override { condition = test; }

    bool put(T* item) override { return condition->put(item) && thenSink->put(item); }

    Sink<T>* condition = nullptr;
    Sink<T>* thenSink = nullptr;
};

/// As IfThenFork, with `elseSink` answering when the condition says false.
template <class T>
class IfThenElseFork : public IfThenFork<T>
{
public:
    bool put(T* item) override
    {
        return this->condition->put(item) ? this->thenSink->put(item) : elseSink->put(item);
    }

    Sink<T>* elseSink = nullptr;
};

}  // namespace pipeline

#endif
