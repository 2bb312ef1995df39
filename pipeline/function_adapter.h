#ifndef ZORVEL_PIPELINE_FUNCTION_ADAPTER_H
#define ZORVEL_PIPELINE_FUNCTION_ADAPTER_H

// A sink that answers each item with a function object held by value: a
// lambda, or a member function bound to its object. Components use it to
// receive the output of an inner chain in one of their own operations.

#include "pipeline/connectable.h"

#include <utility>

namespace pipeline {

template <class F, class T>
class FunctionToSinkAdapter : public Sink<T>
{
public:
    explicit FunctionToSinkAdapter(F function): function{std::move(function)} {}

    bool put(T* item) override { return function(item); }

    F function;
};

/// An adapter whose function type is deduced: makeAdapter<Successor>(lambda).
template <class T, class F>
FunctionToSinkAdapter<F, T>* makeAdapter(F function)
{
    return new FunctionToSinkAdapter<F, T>{std::move(function)};
}

}  // namespace pipeline

#endif
