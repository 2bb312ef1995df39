/*
 * Searches for a target state by repeating random walks under a growing depth bound. put owns the
 * loop: it gives each walk a fresh trace, judges the result, tightens or widens the bounds and
 * checks the clock between walks. The walk and the observer live through all rounds of one put and
 * carry the start states, the delay bias and the duration bound from one to the next. The best
 * trace so far stays local until the end and then goes to the job.
 */
#include "smc/rand_simulator.h"

#include "base/exceptions.h"
#include "engine/job.h"
#include "engine/options/option_settings.h"
#include "pipeline/property_keys.h"
#include "smc/concrete_trace.h"
#include "smc/proba_checker.h"
#include "smc/random_walk.h"
#include "system/expression.h"
#include "system/system.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace {

// The length of a trace in time, which optimality 1 minimizes; an empty trace gives 0.
double durationOf(const ConcreteTrace& trace)
{
    double total = 0.0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        total += trace.step(i).delay;
    }
    return total;
}

}  // namespace

pipeline::Filter<ConcreteState, bool>* RandSimulator::create(const FilterConfiguration&)
{
    return new RandSimulator;
}

RandSimulator::RandSimulator() = default;

RandSimulator::~RandSimulator() = default;

void RandSimulator::initialize()
{
    // A system not yet set is tolerated here; put is the place that refuses it.
    if (system != nullptr) {
        system->resetStatistics();
    }
    CompoundFilter::initialize();
}

void RandSimulator::cleanup()
{
    if (telemetryCollector != nullptr) {
        leaveCollector(*this);
    }
    CompoundFilter::cleanup();
}

void RandSimulator::setProperty(const char* key, const void* value)
{
    namespace keys = pipeline::keys;
    if (setFrameProperty(key, value)) {
        if (key == keys::STOP && walk) {
            // The walk tests its own flag after each transition, so a walk in progress ends after
            // its current step. It still returns true and is counted as a run.
            walk->stopRequested = true;
        }
    } else if (key == keys::EXPRESSION) {
        target = static_cast<Expression*>(const_cast<void*>(value))->shared_from_this();
    } else if (key == keys::OPTIONTRACE) {
        traceMode = *static_cast<const uint8_t*>(value);
    } else if (key == keys::OPTIMALITY) {
        optimality = *static_cast<const uint8_t*>(value);
    } else if (key == keys::RANDOPTIONS) {
        randomizedOptions = static_cast<const RandomizedSettings*>(value);
    }
    CompoundFilter::setProperty(key, value);
}

uint32_t RandSimulator::getValue(int32_t)
{
    return 0;
}

bool RandSimulator::put(ConcreteState* initial)
{
    if (system == nullptr || !target || randomizedOptions == nullptr || initial == nullptr) {
        throw Bug("The randomized search is not configured.");
    }
    using Clock = std::chrono::steady_clock;
    const bool console = !quietConsole();
    addLoadEntry(*this, telemetryCollector, 4, "Randomized", "transitions", {0, 1, 0});
    walk = std::make_unique<RandomWalk>(system->shared_from_this(), randomizedOptions);
    // A stop that arrived before this walk was created has to be copied, as setProperty had no
    // walk to tell.
    walk->stopRequested = stopRequested;
    walk->addStart(*initial);

    ReachRunObserver observer;
    observer.job = job.get();
    observer.silent = silent;
    observer.target = target;

    const uint32_t maxDepth = randomizedOptions->randDepth;
    const int64_t timeout = randomizedOptions->randTimeout;
    runs = 0;
    const Clock::time_point start = Clock::now();
    auto seconds = [&] {
        // Integer division keeps whole seconds: 1.9 s counts as 1, so a time-out of 2 needs two
        // full seconds.
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count() / 1000000000;
    };
    uint32_t depthBound = maxDepth < 16 ? 1 : 16;
    std::unique_ptr<ConcreteTrace> best;
    std::size_t bestSteps = 0;
    double bestDuration = 0.0;
    bool verdict = false;

    while (!stopRequested) {
        std::unique_ptr<ConcreteTrace> trace;
        if (traceMode != 0) {
            trace = std::make_unique<ConcreteTrace>(*initial);
        }
        observer.recorder = trace.get();
        bool ok;
        try {
            ok = walk->run(observer, depthBound);
        } catch (const InvalidStateReachedError&) {
            // After a throw the observer's finish has not run, so the recorder is detached here
            // before the trace leaves this scope. The partial trace goes to the job, then the
            // error travels on.
            observer.recorder = nullptr;
            if (job && trace) {
                ConcreteTracePointer failed = ownConcreteTrace(trace.release());
                job->swapConcreteTrace(failed);
            }
            throw;
        }
        // The walk returns false just for a broken invariant. That ends the search, and the run is
        // not counted.
        if (!ok) {
            stopRequested = true;
            break;
        }
        runs += 1;
        if (walk->found()) {
            verdict = true;
            if (console) {
                std::cout << " -- Randomized runs to verify the formula: " << runs << '\n';
            }
            // Only a better trace replaces the best one: a bound that a
            // last delay step overshoots does not make a found trace better.
            bool improved = false;
            if (trace) {
                const std::size_t steps = trace->size();
                const double duration = durationOf(*trace);
                // Strict comparison, so on a tie the earlier trace stays. Optimality 1 compares
                // durations, other values compare steps.
                improved = !best || (optimality == 1 ? duration < bestDuration : steps < bestSteps);
                if (improved) {
                    best = std::move(trace);
                    bestSteps = steps;
                    bestDuration = duration;
                }
            }
            if (traceMode != 2) {
                break;
            }
            if (optimality == 3) {
                if (improved) {
                    if (console) {
                        std::cout << " -- Found concrete trace of length: " << bestSteps
                                  << "\n -- Total time spent (in sec): " << seconds() << "\n\n";
                    }
                    // The target is first seen after a transition: one step cannot be beaten.
                    if (bestSteps <= 1) {
                        break;
                    }
                    // A best trace of 7 steps lowers the bound to 6, so a later walk that finds
                    // the target is shorter.
                    depthBound = static_cast<uint32_t>(bestSteps - 1);
                }
            } else if (optimality == 1) {
                if (improved) {
                    if (console) {
                        std::cout << " -- Found concrete trace with duration of: " << bestDuration
                                  << "\n -- Total time spent (in sec): " << seconds() << "\n\n";
                    }
                    // A bound of 0 would mean none: nothing a whole time unit faster exists.
                    const double bound = bestDuration - 1.0;
                    if (!(bound > 0.0)) {
                        break;
                    }
                    // A best duration of 5.5 lets later walks last at most about 4.5.
                    walk->setDurationBound(bound);
                }
            } else {
                break;
            }
        } else {
            // A fruitless walk changes how strongly the next one favours the ends of the delay
            // windows.
            walk->rotateEndBias();
        }
        // Tested after the walk, so even a time-out of 0 allows one run.
        if (seconds() >= timeout) {
            if (console) {
                std::cout << " -- Timeout reached, stopping..." << '\n';
            }
            break;
        }
        // Under step optimality the bound must not grow again once a trace is found, or longer
        // walks would return. Under duration optimality a deeper walk can still be faster.
        if (depthBound < maxDepth && runs % 11 == 0 && (!best || optimality == 1)) {
            // From 16 with a maximum of 50 the bounds are 32 after run 11 and 50 after run 22.
            // Doubling in 64 bits keeps a large bound from wrapping.
            depthBound = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{depthBound} * 2, maxDepth));
        }
    }

    if (feedback != nullptr) {
        // The text of a successful walk comes first; it stays set through later fruitless walks of
        // the same put.
        if (!walk->resultText().empty()) {
            *feedback = walk->resultText();
        } else if (walk->sanityViolated()) {
            *feedback = walk->sanityText();
        } else {
            *feedback = "Timeout reached before any results were produced";
        }
    }
    if (job) {
        // With nothing found an empty pointer is swapped in, so the job does not keep a trace from
        // before.
        ConcreteTracePointer kept = best ? ownConcreteTrace(best.release()) : ConcreteTracePointer{};
        job->swapConcreteTrace(kept);
    }
    if (next != nullptr) {
        next->put(&verdict);
    }
    return verdict;
}
