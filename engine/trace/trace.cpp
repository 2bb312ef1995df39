/*
 * Gives traces their read position: elements come out one at a time, and a concatenation hands
 * reading over from its first side to its second.
 */
#include "engine/trace/trace.h"

#include "system/edge_vector.h"

#include <utility>

std::shared_ptr<Trace> Trace::concat(const std::shared_ptr<Trace>& a, const std::shared_ptr<Trace>& b)
{
    if (a->size() == 0) {
        return b;
    }
    if (b->size() == 0) {
        return a;
    }
    return std::make_shared<ConcatTrace>(a, b);
}

const void* NullTrace::current() const
{
    return EdgeVector::empty();
}

const void* MTSTrace::current() const
{
    if (position == elements.end()) {
        return EdgeVector::empty();
    }
    return *position;
}

ConcatTrace::ConcatTrace(std::shared_ptr<Trace> first, std::shared_ptr<Trace> second):
    first{std::move(first)}, second{std::move(second)}, active{this->first.get()}
{
    settle();
}

void ConcatTrace::settle()
{
    // The order of the two checks lets one call pass both sides: when both are at their end,
    // `active` goes from `first` to `second` and on to null.
    if (active == first.get() && first->atEnd()) {
        active = second.get();
    }
    if (active == second.get() && second->atEnd()) {
        active = nullptr;
    }
}

void ConcatTrace::rewind()
{
    first->rewind();
    second->rewind();
    active = first.get();
    settle();
}

void ConcatTrace::next()
{
    if (!active) {
        return;
    }
    active->next();
    settle();
}
