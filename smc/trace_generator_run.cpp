// The preparation around the run loop of TraceGenerator (smc/run_loop.h).

#include "engine/options/option_settings.h"
#include "smc/run_loop.h"
#include "system/system.h"

#include <sstream>

// Prepares and closes the runs that the loop in smc/run_loop.h drives, and words two of its
// errors. prepareRun clears what the last run left in the generator, refreshes the location plans
// if the code changed, installs a copy of the start state, then tells the strategy and runs the
// begin hooks. endRun needs that installed state, as its hooks work on it.
std::string unsettledDelayMessage(const ConcreteState& state, uint64_t steps)
{
    std::ostringstream out;
    out << "No process can move any more, and the clocks integrated along the endless delay that follows do not "
           "settle within " << steps << " steps: the run cannot be followed to its end (a time bound ends it).\n"
           "State:\n";
    state.printState(out);
    return out.str();
}

std::string negativeDelayMessage(const ConcreteState& state, double delay)
{
    std::ostringstream out;
    out << "Negative delay " << delay << " in a simulation step: a sampled event was overtaken.\nState:\n";
    state.printState(out);
    return out.str();
}

void TraceGenerator::prepareRun(const ConcreteState& start)
{
    processSlots.clear();
    rates.clear();
    unitRates = true;
    candidates.clear();
    winner = 0;
    delayBound = 0.0;
    zenoWindowTime = 0.0;
    zenoStepCount = 0;
    strategyActed = false;
    strategyRecheck = false;
    strategyWake = infinity;
    strategyWoken = false;
    stopFlag = false;
    integrating = false;
    endlessBound = false;
    endlessWatched = false;
    endlessSettled = false;
    endlessPrevious.clear();
    // Each run integrates from the first step, whatever the runs before it took.
    acceptedStep = nextStep = settings->discretization;
    if (!plansRead || plans.stale()) {
        plans.build(*system);
        plansRead = true;
        // Views cache raw pointers into the plans and are reread only when a slot's location
        // changes, so views kept across a rebuild would point at replaced plans.
        views.clear();
    }
    // Nothing points into the plans from an earlier run.
    transition.clear();
    transitionPlans.clear();
    chosenEdge = nullptr;
    chosenEdgePlan = nullptr;
    // The previous run's state is overwritten rather than made anew.
    if (currentState && currentState->getSystem() == start.getSystem()) {
        *currentState = start;
    } else {
        currentState = std::make_unique<ConcreteState>(start);
    }
    currentState->resize();
    currentState->clearDynamicSlots();
    if (strategy) {
        strategyCalls().newRun(*strategy);
    }
    // The hooks act on the generator's copy, so they must follow the assignment above, which would
    // overwrite their effects; `start` stays unchanged.
    ConcreteEvalContext context(currentState.get());
    system->runBeginHooks(context);
}

void TraceGenerator::endRun()
{
    ConcreteEvalContext context(currentState.get());
    system->runEndHooks(context);
}

double TraceGenerator::zenoWindow() const
{
    // With a discretization of 0.01, more than zenoLimit consecutive delay steps within 0.01 time
    // units count as Zeno behaviour.
    return settings->discretization;
}

double TraceGenerator::proposedDelayOf(ConcreteState& state)
{
    return strategy ? strategyCalls().proposedDelay(*strategy, state) : 0.0;
}

