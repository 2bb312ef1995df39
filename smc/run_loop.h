#ifndef ZORVEL_SMC_RUN_LOOP_H
#define ZORVEL_SMC_RUN_LOOP_H

// The step loop of a simulation run, one instantiation per observer type:
// delay steps until the next event, then a transition, until the observer
// ends the run. Under a strategy that waits, a delay step that ends where one
// of the strategy's edges opens, or where the invariants stop time, goes back
// to the strategy's choice instead. A wait the strategy proposes races the
// processes' drawn moves like any event: it ends at its end, where the
// strategy chooses its action, or where a drawn move falls due first. An observer offers begin, clampDelay, afterDelay,
// recordTransition, afterTransition and finish (smc/run_observers.h); one
// that also offers openWriteLog gets the updates run in the context it
// returns. continueRun answers false only when the run was cut off by a stop
// after a transition; a delay that runs backwards and a Zeno run raise
// InvalidStateReachedError. In a step-bounded run, a delay without end whose
// clocks are integrated is followed step by step while the observer reads
// clocks (watchesClocks) or a hybrid guard may still open, until the clocks
// the rates read stand still (the rest of it is then taken at once at the
// rates they settled at) or endlessStepLimit steps have passed
// (InvalidStateReachedError).

#include "smc/simulation_errors.h"
#include "smc/trace_generator.h"
#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"

#include <cmath>
#include <limits>
#include <memory>

/// A delay that ran backwards: a sampled event was overtaken.
std::string negativeDelayMessage(const ConcreteState& state, double delay);
/// A delay without end whose integrated clocks did not settle within `steps` steps.
std::string unsettledDelayMessage(const ConcreteState& state, uint64_t steps);

template <class Observer>
bool TraceGenerator::run(const ConcreteState& start, Observer& observer)
{
    prepareRun(start);
    ConcreteState& state = *currentState;
    const bool result = observer.begin() ? continueRun(state, observer) : true;
    observer.finish(state);
    endRun();
    return result;
}

template <class Observer>
bool TraceGenerator::continueRun(ConcreteState& state, Observer& observer)
{
    constexpr double largest = std::numeric_limits<double>::max();
    const double window = zenoWindow();
    if constexpr (requires { observer.watchesClocks(); decltype(observer.bound)::endless; }) {
        endlessBound = decltype(observer.bound)::endless;
        endlessWatched = observer.watchesClocks();
    } else {
        endlessBound = false;
        endlessWatched = false;
    }
    endlessSettled = false;
    endlessPrevious.clear();
    computeRates(state, rates);
    // The wait the strategy proposed has ended: it chooses its action now.
    bool woken = false;
    for (;;) {
        bool advanced = false;
        bool recheck = false;
        strategyWake = infinity;
        pendingChoice = PendingStrategyAction{};
        if (strategy) {
            const double proposed = woken ? 0.0 : proposedDelayOf(state);
            woken = false;
            if (proposed != 0.0) {
                if (!(proposed > 0.0)) {
                    throw InvalidStateReachedError(negativeDelayMessage(state, proposed));
                }
                // The wait takes part in the race: the delay steps end at
                // its end unless an event the processes drew comes first.
                strategyWake = proposed;
            } else {
                pendingChoice = strategyChoice(state, 0.0);
                if (pendingChoice.edge == nullptr) {
                    pendingChoice = strategyChoice(state, infinity);
                }
            }
        }

        // Integration steps of a delay without end followed for the observer.
        uint64_t followedSteps = 0;
        for (;;) {
            const auto [g, intermediate] = nextDelay(state);
            if (g < 0.0 || g != g) {
                throw InvalidStateReachedError(negativeDelayMessage(state, g));
            }
            const auto [l, go] = observer.clampDelay(state, rates, g);
            if (stopFlag) {
                return true;
            }
            if (l != 0.0) {
                if (integrating && l < g) {
                    // Cut inside the integration step: the slopes of a step of l.
                    refitStep(state, l);
                }
                advanceLinear(state, l);
                advanced = true;
            }
            // The strategy's own wait counts neither towards the Zeno window
            // nor as a race a process won.
            const bool waited = strategyWoken;
            // An integration step of a wait the strategy ends, or of a delay an
            // invariant ends, is no race: only the last step, where time stops, is.
            const bool substep = intermediate && winner < 0 && l < delayBound &&
                                 (std::isfinite(delayBound) || std::isfinite(strategyWake));
            // So is one of a delay without end that is followed: it ends where
            // the rates settle (nextDelay then takes the rest at once).
            const bool followed =
                intermediate && winner < 0 && integrating && !std::isfinite(delayBound) && followsEndlessDelay();
            if (followed && ++followedSteps > endlessStepLimit) {
                throw InvalidStateReachedError(unsettledDelayMessage(state, endlessStepLimit));
            }
            if (!waited) {
                zenoWindowTime += l;
                if (zenoWindowTime > window) {
                    zenoWindowTime = 0.0;
                    zenoStepCount = 0;
                } else {
                    ++zenoStepCount;
                }
            }
            const bool ok = observer.afterDelay(state, l, waited || substep || followed ? noRace : winner);
            if (stopFlag || !(go && ok) || std::fabs(l) > largest) {
                return true;
            }
            if (std::isfinite(delayBound)) {
                delayBound -= l;
            }
            if ((!intermediate && l == g) || g == 0.0) {
                break;
            }
            if (zenoStepCount >= zenoLimit) {
                throw zenoError(state, zenoLimit, zenoWindowTime);
            }
            if (strategyRecheck && l == g) {
                recheck = true;
                woken = waited;
                break;
            }
        }
        if (recheck) {
            // The strategy chooses anew before the next delay step.
            continue;
        }

        if (zenoStepCount >= zenoLimit) {
            throw zenoError(state, zenoLimit, zenoWindowTime);
        }
        if (strategy && delayBound == 0.0 && advanced) {
            pendingChoice = strategyChoice(state, infinity);
            winner = chooseProcess(state, false);
        }
        Edge* chosen = chooseTransition(state);
        if (chosen == nullptr) {
            throw timeLockError(*system, state, -1);
        }
        Edge* const* edges = completeTransition(state, chosen);
        observer.recordTransition(state, edges);
        if constexpr (requires { observer.openWriteLog(state); }) {
            std::shared_ptr<EvaluationContext> context = observer.openWriteLog(state);
            fireTransition(state, *context, edges);
        } else {
            ConcreteEvalContext context(&state);
            fireTransition(state, context, edges);
        }
        if (endlessSettled || !endlessPrevious.empty()) {
            // A delay that was followed has ended.
            endlessSettled = false;
            endlessPrevious.clear();
        }
        if (stopFlag) {
            return false;
        }
        if (!observer.afterTransition(state, edges)) {
            return true;
        }
        if (stopFlag) {
            return false;
        }
    }
}

#endif
