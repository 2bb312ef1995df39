/*
 * Looks at single states of the liveness search and sends a witness downstream when a run may end
 * there. One detector asks whether the zone lets time grow without bound. The other starts from
 * the state's zone, subtracts what can still act or wait, and reports if anything remains. A
 * strategy arrives through setProperty and changes how waiting is computed; zones are narrowed or
 * delayed on clones, so the incoming state goes on as it came.
 */
#include "engine/filters/witness_detectors.h"

#include "engine/filters/deadlock.h"
#include "engine/filters/liveness_delay_filters.h"
#include "engine/filters/strategy_interface.h"
#include "engine/filters/time_passing.h"
#include "pipeline/function_adapter.h"
#include "pipeline/property_keys.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/symbolic_state.h"
#include "system/system.h"

namespace {

/// A clone the test owns: back to the pool at the end of the scope.
class Scratch
{
public:
    explicit Scratch(SymbolicState* state): state{state} {}
    // Two owners would release the same clone twice, hence no copies.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { state->release(); }

    SymbolicState* operator->() const { return state; }
    SymbolicState& operator*() const { return *state; }
    SymbolicState* get() const { return state; }

private:
    SymbolicState* state;
};

}  // namespace

void UnboundednessDetector::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::STRATEGY) {
        strategy = strategyOf(value);
        requireZoneStrategy(strategy);
    } else if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    }
}

bool UnboundednessDetector::put(Successor* item)
{
    SymbolicState& state = *item->state;
    // Without a strategy there is nothing to narrow, so the state is tested in place and no clone
    // is made.
    if (strategy == nullptr) {
        if (timeMayPass(state) && state.zone.someZoneUnboundedAbove()) {
            trace_t witness{state.storeHandle, state.storeHandle};
            next->put(&witness);
        }
        return true;
    }
    // The strategy's waiting region is tested on a copy: the state goes on
    // to the successor computation whole.
    Scratch waiting{state.clone()};
    if (!strategy->restrictAction(*waiting, EdgeVector::empty())) {
        return true;
    }
    if (timeMayPass(*waiting) && waiting->zone.someZoneUnboundedAbove()) {
        trace_t witness{state.storeHandle, state.storeHandle};
        next->put(&witness);
    }
    return true;
}

DeadlockDetector::DeadlockDetector(const FilterConfiguration& configuration)
{
    try {
        helper = add(new DeadlockHelper(configuration));
        // Each federation the helper emits is taken off what is left of the zone. The answer turns
        // false once nothing is left, since further subtraction cannot change the outcome.
        adapter = add(pipeline::makeAdapter<dbm::fed_t>([this](dbm::fed_t* enabled) {
            accumulator -= *enabled;
            return !accumulator.isEmpty();
        }));
        helper->connect(adapter);
    } catch (...) {
        pipeline::deleteAll(components);
        throw;
    }
}

void DeadlockDetector::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::STRATEGY) {
        strategy = strategyOf(value);
        requireZoneStrategy(strategy);
    }
    pipeline::CompoundFilter<Successor, trace_t>::setProperty(key, value);
}

bool DeadlockDetector::put(Successor* item)
{
    if (deadlocked(*item->state)) {
        trace_t witness{item->state->storeHandle, item->state->storeHandle};
        next->put(&witness);
    }
    return true;
}

bool DeadlockDetector::deadlocked(SymbolicState& state)
{
    System& system = *state.getSystem();
    Scratch delayed{state.clone()};
    Scratch kept{state.clone()};
    const bool waits = timeMayPass(*delayed);
    {
        SymbolicEvalContext context(delayed.get());
        if (waits) {
            delayState(*delayed, strategy);
            system.checkInvariants(context);
        }
    }
    {
        SymbolicEvalContext context(kept.get());
        system.checkInvariants(context);
    }
    // Must be set before the helper runs, because the adapter subtracts from it; this also
    // discards what the previous state left.
    accumulator = kept->zone;
    try {
        helper->put(delayed.get());
    } catch (const CannotEvaluateExpression& error) {
        throw CannotEvaluateExpression(error);
    }
    if (accumulator.isEmpty()) {
        return false;
    }
    // Valuations that can still wait their way out of the zone are not stuck.
    delayed->zone -= kept->zone;
    // Example with one running clock and no strategy: kept has x from 2 to 4, delayed has x from 2
    // to 6. The difference is x above 4 up to 6, and its past covers all of kept, so nothing is
    // stuck. Without waiting, the difference lies outside kept and the subtraction below removes
    // nothing.
    if (waits) {
        pastInState(*delayed, delayed->zone);
    }
    accumulator -= delayed->zone;
    return !accumulator.isEmpty();
}
