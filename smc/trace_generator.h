#ifndef ZORVEL_SMC_TRACE_GENERATOR_H
#define ZORVEL_SMC_TRACE_GENERATOR_H

// TraceGenerator, the concrete simulator of the stochastic semantics. Over a
// compiled System it takes one step of a run at a time on a ConcreteState:
// the running processes race for the next event (a uniform delay within the
// window their invariant leaves, an exponential one when the invariant leaves
// time unbounded, none when an urgent synchronisation or a committed location
// forces a move), the winner's transition is drawn by branch weights and
// completed with the receivers of its broadcast, then fired; time passes
// linearly, or by adaptive Runge-Kutta steps when rates read clocks or a
// constraint cannot be solved for delays.
//
// The generator owns its random source (seeded from the process-wide next
// seed when made), so a seed fixes every run. It owns the current run's state
// and keeps work vectors that are resized, never reallocated, between steps.
// The System and the settings must outlive it. Model errors are the
// CannotEvaluateExpression family; a time-lock, Zeno behaviour and a delay
// that runs backwards are InvalidStateReachedError. The run loop
// (continueRun) is a template over the run observer, defined in
// smc/run_loop.h.

#include "base/random.h"
#include "smc/delay_intervals.h"
#include "smc/location_plans.h"
#include "smc/strategy_calls.h"
#include "smc/time_windows.h"
#include "system/interval_list.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

class ConcreteState;
class DelayEvalContext;
class Edge;
class EvaluationContext;
class Location;
class PlanWindow;
class System;
struct StatisticalSettings;

class TraceGenerator
{
public:
    /// The race record of one process slot.
    struct ProcessSlot
    {
        bool delayValid = false;  ///< `delay` was sampled earlier and may be reused
        bool committed = false;   ///< the current location is committed
        bool canFire = false;     ///< some edge is enabled now or within the current window
        double delay = 0.0;       ///< time until the sampled event
    };

    static constexpr double infinity = std::numeric_limits<double>::infinity();
    /// More consecutive delay steps than this within one Zeno window raise ZenoError.
    static constexpr uint64_t zenoLimit = 100000;
    /// The integration steps of a delay without end followed before the run
    /// is refused because its rates do not settle.
    static constexpr uint64_t endlessStepLimit = 100000;
    /// The race winner passed to observers after a strategy's proposed delay: no race was run.
    static constexpr int64_t noRace = -2;

    TraceGenerator(System* system, const StatisticalSettings* settings);
    virtual ~TraceGenerator();
    TraceGenerator(const TraceGenerator&) = delete;
    TraceGenerator& operator=(const TraceGenerator&) = delete;

    /// Controllable edges are left to the strategy; null for none. A strategy
    /// needs a complete StrategyCalls table (Bug otherwise).
    void setStrategy(std::shared_ptr<StrategyInterface> strategy);
    const std::shared_ptr<StrategyInterface>& getStrategy() const { return strategy; }
    /// Integration steps no longer than `--discretization`, for a query that
    /// follows values of clocks within delays: inside one step the clocks
    /// move linearly, so short steps keep those values close.
    void limitIntegrationSteps(bool limited) { shortSteps = limited; }

    // The race and transitions.
    /// The delay until the next event, and whether it ends without one.
    std::pair<double, bool> nextDelay(ConcreteState& state);
    bool sampleProcessDelay(ConcreteState& state, std::size_t slot, bool forced);
    /// The delays [lo, hi] in which the edge is enabled; lo > hi when none.
    std::pair<double, double> edgeWindow(const Edge& edge, EvaluationContext& context, double bound);
    int64_t chooseProcess(ConcreteState& state, bool forced);
    Edge* chooseTransition(ConcreteState& state);
    /// The chosen edge and one edge per receiver, null-terminated; valid until the next call.
    Edge* const* completeTransition(ConcreteState& state, Edge* chosen);
    void fireTransition(ConcreteState& state, EvaluationContext& context, Edge* const* transition);
    PendingStrategyAction strategyChoice(ConcreteState& state, double bound);

    // Time.
    void computeRates(ConcreteState& state, std::vector<double>& out);
    /// `rates` for the state.
    void updateRates(ConcreteState& state) { computeRates(state, rates); }
    /// Lets d pass with `rates`, snapping values within 2e-9 of an integer.
    void advanceLinear(ConcreteState& state, double d);
    /// Lets d pass with rates computed on the spot; slots untouched.
    void linearDelay(ConcreteState& state, double d);
    double invariantDelayBound(ConcreteState& state);
    /// Lets d pass, integrating when the locations need it.
    void delay(ConcreteState& state, double d);
    /// At most one integration step of d; returns the delay taken.
    double delayAdaptive(ConcreteState& state, double d);
    void integrate(ConcreteState& state, double d);
    void storeFirstStage(ConcreteState& state);
    /// (step taken, next step) from the previous step b and the trial step c.
    std::pair<double, double> adaptiveStep(ConcreteState& state, double previous, double trial);
    void checkClockValues(const ConcreteState& state) const;
    bool locationsNeedIntegration(const ConcreteState& state);
    /// Along the delay of the current step, in which nothing can move, the
    /// rates no longer change: every clock a rate of the current locations
    /// reads has the rate 0 at this instant (`current`) or the value it had at
    /// the previous step of the delay, and every invariant and guard of the
    /// current locations can be solved for delays. Those clocks then stand
    /// still (`settledClocks`); otherwise this instant's values are kept for
    /// the next step.
    bool endlessDelaySettles(const ConcreteState& state, const std::vector<double>& current);
    bool needsIntegration(const ConcreteState& state);

    // The server's concrete simulation (smc/time_windows.cpp).
    EdgeWindows edgeTimeWindows(const ConcreteState& state, double horizon);
    void restrictToStrategy(const ConcreteState& state, std::vector<StrategyAction>& actions, double horizon);
    DelayIntervals strategyWindows(const ConcreteState& state, const StrategyAction& entry, double limit);
    void delayAndFire(ConcreteState& state, double d, Edge* const* transition);
    void fireGiven(ConcreteState& state, Edge* const* transition);
    void checkTransition(ConcreteState& state, Edge* const* transition);

    // Runs (smc/run_loop.h).
    template <class Observer>
    bool run(const ConcreteState& start, Observer& observer);
    template <class Observer>
    bool continueRun(ConcreteState& state, Observer& observer);
    /// The run state reset, a copy of the start state installed, the strategy
    /// told and the begin hooks run.
    void prepareRun(const ConcreteState& start);
    /// The end hooks on the final state.
    void endRun();

    ConcreteState* getCurrentState() const { return currentState.get(); }
    const std::vector<double>& getRates() const { return rates; }
    const std::vector<ProcessSlot>& getProcessSlots() const { return processSlots; }
    int64_t getWinner() const { return winner; }
    double getDelayBound() const { return delayBound; }
    double getAcceptedStep() const { return acceptedStep; }
    double getNextStep() const { return nextStep; }
    bool isIntegrating() const { return integrating; }
    base::RandomGenerator& getRandom() { return random; }
    System* getSystem() const { return system; }

    bool stopFlag = false;

private:
    /// The location's plan where the steps may use it (no strategy, no
    /// clock whose rate reads clocks); null otherwise.
    const LocationPlan* planOf(const Location& location) const
    {
        return plansApply() ? plans.of(location) : nullptr;
    }
    bool plansApply() const { return !strategy && rateClocks.empty(); }
    /// The race edges before `from` have integer guards that fail.
    bool samplePlanned(ConcreteState& state, std::size_t slot, bool forced, const LocationPlan& plan,
                       PlanWindow& context, std::size_t from);

    /// What the steps read of the location in a slot, kept while the slot
    /// holds that location (so that the location itself is not read).
    struct SlotView
    {
        /// The location read, when it is one of a static process (one that
        /// lives as long as the System); null otherwise, so that it is read again.
        const Location* kept = nullptr;
        const LocationPlan* plan = nullptr;
        bool committed = false;
        bool localOnly = false;
        /// Its invariant is checked after a transition: there is no plan,
        /// or the plan has invariant constraints.
        bool checked = false;
        /// As 0 or 1, for tests without branches: checked and not localOnly
        /// (after every transition), checked and localOnly (when the slot
        /// draws anew), and not localOnly.
        uint8_t checkedAlways = 0;
        uint8_t checkedWhenStale = 0;
        uint8_t readsShared = 0;
    };
    /// The view of the slot, which holds `location` (not null); views cover
    /// the process slots. Locations of dynamic processes are read anew each
    /// time, as another one may come to live at the same address.
    const SlotView& viewOf(std::size_t slot, const Location* location) { return viewIn(views[slot], location); }
    const SlotView& viewIn(SlotView& view, const Location* location)
    {
        if (view.kept != location) {
            const LocationPlan* plan = plans.of(*location);
            const bool checked = plan == nullptr || plan->invariant != nullptr;
            const bool localOnly = location->localOnly;
            view = SlotView{plans.lasting(*location) ? location : nullptr,
                            plan,
                            location->committed,
                            localOnly,
                            checked,
                            static_cast<uint8_t>(checked && !localOnly),
                            static_cast<uint8_t>(checked && localOnly),
                            static_cast<uint8_t>(!localOnly)};
        }
        return view;
    }
    /// The draw of sampleProcessDelay once the windows of the edges are known.
    bool drawDelay(ProcessSlot& slot, const Location& location, DelayEvalContext& context, double f, double h,
                   bool unbounded, double t, bool forced, const LocationPlan* plan);
    void applyPlannedUpdates(ConcreteState& state, EvaluationContext& context, Edge* const* edges);
    /// checkInvariant, with the plan's constraints where there is one.
    void checkInvariantOf(const Location& location, ConcreteState& state, EvaluationContext& context)
    {
        const LocationPlan* plan = plans.of(location);
        if (plan == nullptr || plan->invariant != nullptr) {
            checkPlannedInvariant(location, plan, state, context);
        }
    }
    void checkPlannedInvariant(const Location& location, const LocationPlan* plan, ConcreteState& state,
                               EvaluationContext& context);
    bool isReceiving(const Edge& edge) const;
    bool namesUrgentChannel(int32_t sync) const;
    int32_t syncValue(const Edge& edge, EvaluationContext& context) const;
    double weightOf(const Edge& edge, EvaluationContext& context) const;
    int64_t nobodyCanMove(ConcreteState& state);
    /// The first positive delay after which a controllable edge of a current
    /// location can be taken; +infinity when none opens later.
    double controllableOpening(ConcreteState& state);
    int64_t takeStrategyEdge(double delay);
    /// One embedded Runge-Kutta attempt of step h: the largest error over
    /// the clocks; the slopes to advance with go to `out`.
    double errorEstimate(ConcreteState& state, double h, std::vector<double>& out);
    /// `rates` := the slopes of one step of length h from the state.
    void refitStep(ConcreteState& state, double h);
    double proposedDelayOf(ConcreteState& state);
    double zenoWindow() const;

    base::RandomGenerator random;
    System* system;
    std::shared_ptr<StrategyInterface> strategy;
    std::unique_ptr<ConcreteState> currentState;
    std::vector<ProcessSlot> processSlots;
    std::vector<double> rates;
    /// Every rate is 1: set where rates are computed or cleared, and
    /// resizing adds only 1s; cleared where other slopes are installed.
    bool unitRates = true;
    IntervalList rateClocks;
    std::array<std::vector<double>, 10> stages;
    std::vector<int64_t> candidates;
    int64_t winner = 0;
    const StatisticalSettings* settings;
    double acceptedStep = 0.0;
    double nextStep = 0.0;
    double delayBound = 0.0;
    bool strategyActed = false;
    /// The delay step ends where a waiting strategy must be asked again.
    bool strategyRecheck = false;
    /// The time left of the wait the strategy proposed (+infinity for none):
    /// its end races the processes' events, so an event drawn for an earlier
    /// time ends the wait.
    double strategyWake = infinity;
    /// The last delay step ended where the proposed wait ends.
    bool strategyWoken = false;
    PendingStrategyAction pendingChoice;
    bool hasRateExpressions = false;
    double zenoWindowTime = 0.0;
    uint64_t zenoStepCount = 0;
    bool integrating = false;
    bool shortSteps = false;

    // A delay without end of a step-bounded run, followed step by step while
    // the clocks are integrated (smc/run_loop.h).
    /// The run's bound lets it go on for ever (a step bound).
    bool endlessBound = false;
    /// The observer reads clocks, so the delay is followed along them.
    bool endlessWatched = false;
    /// A general hybrid guard of a current location is false now and may
    /// hold later in the delay.
    bool hybridWaiting = false;
    /// The delay goes on at constant rates, with `settledClocks` standing still.
    bool endlessSettled = false;
    /// Indices of the clocks the rates read.
    std::vector<std::size_t> settledClocks;
    /// The clock values at the previous step of the delay; empty at its start.
    std::vector<double> endlessPrevious;
    /// The delay without end of this step is followed step by step.
    bool followsEndlessDelay() const { return endlessBound && !strategy && (endlessWatched || hybridWaiting); }

    /// Read at the first run and again when the code changed.
    LocationPlans plans;
    bool plansRead = false;
    /// Some slot may still be marked committed.
    bool slotsMayBeCommitted = true;
    std::vector<SlotView> views;

    DelayIntervals windows;
    std::vector<Edge*> transition;
    /// The plan of each edge of `transition` (null for none), without its terminator.
    std::vector<const EdgePlan*> transitionPlans;
    std::vector<Edge*> groupEdges;
    /// The plan of each of groupEdges, null off a plan.
    std::vector<const EdgePlan*> groupPlans;
    /// The edge chooseTransition answered last and its plan (null when none).
    const Edge* chosenEdge = nullptr;
    const EdgePlan* chosenEdgePlan = nullptr;
    std::vector<std::size_t> groupStarts;
    std::vector<double> weights;
};

#endif
