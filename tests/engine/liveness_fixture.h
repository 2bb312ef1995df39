#ifndef ZORVEL_TESTS_ENGINE_LIVENESS_FIXTURE_H
#define ZORVEL_TESTS_ENGINE_LIVENESS_FIXTURE_H

// Runs the liveness checker on a hand-built network the way the model
// checker does: a registry with the default components and a passed list
// over a fresh store, the run's properties, a trace stop sink behind. A
// stand-in for the trace store numbers every successor (so a witness tells
// a loop, whose two states differ, from a single stuck or divergent state).

#include "engine/filters/filter_configuration.h"
#include "engine/liveness/liveness_checker.h"
#include "engine/stop_sinks.h"
#include "network_fixture.h"
#include "search_fixture.h"
#include "storage/css.h"
#include "storage/passed_list.h"
#include "system/edge_vector.h"
#include "system/evaluation_context.h"
#include "system/extrapolation_info.h"

#include <memory>

namespace enginetest {

/// The current location of a process slot is the given one.
class At : public TrivialExpression
{
public:
    At(std::size_t slot, const Location* location): slot{slot}, location{location} {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(EvaluationContext& context) override { return context.getLocation(slot) == location ? 1 : 0; }
    std::ostream& print(std::ostream& out) const override { return out << "at"; }

private:
    std::size_t slot;
    const Location* location;
};

inline std::shared_ptr<Expression> at(const std::shared_ptr<Process>& p, std::size_t location)
{
    return std::make_shared<At>(static_cast<std::size_t>(p->index), p->locations[location]);
}

/// Numbers the successors it passes, in place of a trace store.
class Numbering : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    bool put(Successor* item) override
    {
        item->state->storeHandle = next_++;
        return next->put(item);
    }

private:
    int32_t next_ = 1;
};

struct LivenessOutcome
{
    bool found = false;
    trace_t witness;
    /// A loop witness names two states; a stuck or divergent one names one.
    bool loop() const { return found && witness.first != witness.second; }
};

struct LivenessHarness
{
    explicit LivenessHarness(Net& net): net{net}
    {
        filters.setFactory("passed-list", [](const FilterConfiguration*) -> pipeline::Connectable* {
            return new storage::CSSPassedList;
        });
        filters.setFactory("tracestore-filter", [](const FilterConfiguration*) -> pipeline::Connectable* {
            return new Numbering;
        });
    }

    /// The checker configured for phi, connected and initialized; `sink`
    /// must outlive it.
    std::unique_ptr<LivenessChecker> make(const std::shared_ptr<Expression>& phi, TraceStopSink*& sink)
    {
        store = freshStore(*net.system);
        auto checker = makeLivenessChecker(filters, *net.system, *store, bounds, *phi, stopSink, this);
        sink = stopSink.get();
        return checker;
    }

    SymbolicState* start() { return livenessStart(*net.system); }

    /// E[] phi from the initial state.
    LivenessOutcome check(const std::shared_ptr<Expression>& phi)
    {
        TraceStopSink* sink = nullptr;
        std::unique_ptr<LivenessChecker> checker = make(phi, sink);
        Successor initial{start(), EdgeVector::empty(), nullptr};
        checker->put(&initial);
        LivenessOutcome outcome{sink->found(), sink->trace()};
        checker->cleanup();
        return outcome;
    }

    Net& net;
    FilterConfiguration filters;
    std::shared_ptr<storage::CSS> store;
    ExtrapolationInfo bounds;
    std::unique_ptr<TraceStopSink> stopSink;
};

}  // namespace enginetest

#endif
