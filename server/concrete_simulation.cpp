/*
 * Computes what a simulator view needs from one concrete state: the time windows in which
 * transitions can fire, one random step, or the curves of clocks and variables up to a horizon.
 * The entry points build a fresh trace generator for each call, and no state is kept between
 * calls. Windows are found per edge, combined into transitions over channels, cut by urgency and
 * then by the strategy if there is one. The uniform random step draws from these windows, whereas
 * the stochastic step lets the generator run and stops it through an observer. The horizon plot
 * only lets time pass, sampling as it goes, and fires nothing.
 */
#include "server/concrete_simulation.h"

#include "base/exceptions.h"
#include "base/random.h"
#include "engine/options/option_settings.h"
#include "server/protocol/trace_json.h"
#include "smc/gantt_values.h"
#include "smc/run_loop.h"
#include "smc/simulation_result.h"
#include "smc/time_windows.h"
#include "smc/trace_generator.h"
#include "system/concrete_state.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/system.h"
#include "system/variable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
/// Integration steps of one random step or one horizon plot, at most: a huge
/// horizon ends there instead of running on for hours.
constexpr uint64_t stepLimit = 1000000;

const char* const beyondHorizon =
    "Could not find any transitions available within the given time horizon.\n"
    "Either there are no outgoing transitions, or they are beyond the horizon shown on the ruler.\n\n"
    "Try expanding the horizon to compute further time delay.";
const char* const deadlock = "Deadlock: There are no outgoing transitions to choose from";

// Combining edges works on range sets, while the strategy works on delay intervals; this and
// asIntervals carry the lo and hi bounds across in either direction.
base::RealRangeSet asRanges(const DelayIntervals& intervals)
{
    std::vector<base::RealRange> ranges;
    for (std::size_t k = 0; k < intervals.size(); ++k) {
        ranges.push_back({intervals[k].lo, intervals[k].hi});
    }
    return base::RealRangeSet{std::move(ranges)};
}

DelayIntervals asIntervals(const base::RealRangeSet& ranges)
{
    DelayIntervals intervals;
    for (const base::RealRange& r : ranges.ranges()) {
        intervals.insert(r.lo, r.hi);
    }
    return intervals;
}

// The generator is given pointers to the system and the settings, so both must stay alive as long
// as it does. The strategy may be null, which means the choices are not restricted.
std::unique_ptr<TraceGenerator> generatorFor(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                                             const StatisticalSettings& settings)
{
    auto generator = std::make_unique<TraceGenerator>(&system, &settings);
    generator->setStrategy(strategy);
    return generator;
}

RandomStep uniformRandomStep(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                             const StatisticalSettings& settings, const ConcreteState& given, double horizon)
{
    const std::unique_ptr<TraceGenerator> generator = generatorFor(system, strategy, settings);
    base::RandomGenerator random;
    // A working copy, as the generator's calls take a state they may change and the given one is
    // const.
    ConcreteState state{given};
    // The horizon only limits the search when the state needs integration. Otherwise windows are
    // sought without limit, so finding none is a true deadlock and gets the other message.
    const bool stepwise = generator->needsIntegration(state);
    const SuccessorWindows successors =
        computeSuccessorWindows(system, *generator, state, stepwise ? horizon : infinity);
    if (successors.transitions.empty()) {
        throw NoTransitionAvailableException(stepwise ? beyondHorizon : deadlock);
    }
    // The empty case must be ruled out first: with a count of 0, count - 1 would wrap around to
    // 4294967295. With 3 transitions the index is drawn with 2 as its upper limit.
    const auto count = static_cast<uint32_t>(successors.transitions.size());
    const uint32_t index = random.uniformUpTo(count - 1);
    const auto [transition, delay] = uniformChoice(successors.transitions, index, random.uniform01());
    return {transition, delay};
}

/// Ends the stochastic run after its first transition, or at the first
/// delay after the total has passed the horizon.
struct FirstTransition
{
    double horizon;
    double total = 0.0;
    double compensation = 0.0;
    bool beyond = false;
    uint64_t steps = 0;
    Edge* const* taken = nullptr;

    bool begin() { return true; }
    // Leaves the delay as the generator drew it; the horizon is enforced afterwards in afterDelay.
    std::pair<double, bool> clampDelay(ConcreteState&, const std::vector<double>&, double d) { return {d, true}; }
    bool afterDelay(ConcreteState&, double d, int64_t)
    {
        // Compensated summation: many small integration steps add up exactly.
        const double y = d - compensation;
        const double sum = total + y;
        // An infinite sum would make the correction NaN (infinity minus infinity) and spoil all
        // later totals, so it is reset to zero then.
        compensation = std::isfinite(sum) ? (sum - total) - y : 0.0;
        total = sum;
        // Passing the horizon stops the run one call later, so a transition that follows the
        // crossing delay still counts. With horizon 10 and delays 6 and 6 the total is 12 and the
        // run goes on; only a further delay without a transition ends it. The step limit ends runs
        // whose steps are too small to get there.
        if (beyond || ++steps > stepLimit) {
            return false;
        }
        beyond = total > horizon;
        return true;
    }
    // The interned array is kept instead of the argument, because it is read after the run is
    // over.
    void recordTransition(ConcreteState&, Edge* const* transition) { taken = EdgeVectorTable::intern(transition); }
    bool afterTransition(ConcreteState&, Edge* const*) { return false; }
    void finish(const ConcreteState&) {}
};

RandomStep stochasticRandomStep(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                                const StatisticalSettings& settings, const ConcreteState& given, double horizon)
{
    const std::unique_ptr<TraceGenerator> generator = generatorFor(system, strategy, settings);
    FirstTransition observer{horizon};
    generator->run(given, observer);
    // Null means the run ended before any transition; a null first edge means one without edges.
    // Both are reported as no transition, with the message chosen by whether the state needs
    // integration.
    if (observer.taken == nullptr || *observer.taken == nullptr) {
        ConcreteState state{given};
        throw NoTransitionAvailableException(generator->needsIntegration(state) ? beyondHorizon : deadlock);
    }
    return {observer.taken, observer.total};
}

/// One curve per clock, integer, double and meta value of the state.
class HorizonSampler
{
public:
    HorizonSampler(System& system, const ConcreteState& state)
    {
        const SystemClockAccessor names(system, &state);
        for (uint32_t i = 0; i < state.getClockCount(); ++i) {
            clocks.push_back({names.getClockName(i), {}});
        }
        pending.resize(clocks.size());
        auto named = [&](const std::vector<Variable*>& variables, std::size_t count) {
            // The count comes from the state, not from the variable list; values beyond the end of
            // the list still get a curve, with an empty title, so that the positions in values
            // match those sampled later.
            for (std::size_t k = 0; k < count; ++k) {
                values.push_back({k < variables.size() ? variables[k]->getName() : std::string{}, {}});
            }
        };
        named(system.intVariables, state.integerCount());
        named(system.doubleVariables, state.doubleCount());
        named(system.metaVariables, state.metaCount());
    }

    void sampleClocks(const ConcreteState& state, double resolution)
    {
        // Clock 1 serves as the time axis of all curves, so its own curve plots time against
        // itself.
        const double t = state.clockValues()[1];
        for (std::size_t i = 0; i < clocks.size(); ++i) {
            const double v = state.clockValues()[i];
            ObservedSeries series;
            series.name = clocks[i].title;
            const bool stored = addPoint(clocks[i].points, t, v, resolution, pending[i], series);
            // Remembers the latest sample and whether addPoint stored it, for the next call to
            // take into account. pending runs parallel to clocks, one entry per clock.
            pending[i] = PendingPoint{stored, t, v};
        }
    }

    void sampleVariables(const ConcreteState& state)
    {
        const double t = state.clockValues()[1];
        // k runs on through integers, doubles and meta values, so this order must stay the same as
        // in the constructor, or values would land in the wrong curves. A sample equal to the last
        // point in both time and value is dropped.
        std::size_t k = 0;
        auto sample = [&](double value) {
            Trajectory& points = values[k++].points;
            if (points.empty() || points.back().time != t || points.back().value != value) {
                points.push_back({t, value});
            }
        };
        for (const int32_t v : state.integerSpan()) {
            sample(v);
        }
        for (const double v : state.doubleSpan()) {
            sample(v);
        }
        for (const int32_t v : state.metaSpan()) {
            sample(v);
        }
    }

    // Empties the sampler, hence callable on an rvalue only. Clock curves come first, followed by
    // the variables.
    std::vector<HorizonSeries> series() &&
    {
        for (HorizonSeries& value : values) {
            clocks.push_back(std::move(value));
        }
        return std::move(clocks);
    }

private:
    std::vector<HorizonSeries> clocks;
    std::vector<PendingPoint> pending;
    std::vector<HorizonSeries> values;
};

}  // namespace

SuccessorWindows computeSuccessorWindows(const ChannelLibrary& channels, TraceGenerator& generator,
                                         ConcreteState& state, double horizon)
{
    std::vector<edge_windows> edges;
    for (EdgeWindow& entry : generator.edgeTimeWindows(state, horizon)) {
        edges.push_back({entry.edge, asRanges(entry.windows), entry.committed});
    }
    SuccessorWindows result;
    // Only a pointer is stored, so the caller's state must outlive the result.
    result.state = &state;
    result.transitions = combineEdgeWindows(channels, edges, state);
    // Urgency is applied before the strategy, so the strategy only sees windows that urgent
    // channels leave open. The limit it returns also enters maxDelay below: an urgent limit of 3
    // and an invariant bound of 5 give 3.
    const double urgent = applyUrgentChannels(channels, result.transitions, state);
    if (generator.getStrategy()) {
        std::vector<StrategyAction> actions;
        for (const TransitionWindows& t : result.transitions) {
            actions.push_back({t.transition, asIntervals(t.windows)});
        }
        generator.restrictToStrategy(state, actions, horizon);
        // The strategy may have changed or removed actions, so the transitions are rebuilt from
        // what it left instead of being patched.
        result.transitions.clear();
        for (const StrategyAction& action : actions) {
            result.transitions.push_back({action.transition, asRanges(action.windows)});
        }
    }
    result.gantt = ganttValues(state);
    result.maxDelay = std::min(urgent, generator.invariantDelayBound(state));
    return result;
}

SuccessorWindows concreteSuccessor(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                                   const StatisticalSettings& settings, ConcreteStepRequest& request)
{
    const std::unique_ptr<TraceGenerator> generator = generatorFor(system, strategy, settings);
    // Changes the request's own state in place, so the windows that follow belong to the state
    // after the delay and the transition.
    generator->delayAndFire(request, request.delay, request.transition);
    return computeSuccessorWindows(system, *generator, request, request.interval);
}

RandomStep randomStep(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                      const StatisticalSettings& settings, const ConcreteState& state, int32_t semantics,
                      double horizon)
{
    switch (semantics) {
    case 0:
        return uniformRandomStep(system, strategy, settings, state, horizon);
    case 1:
        return stochasticRandomStep(system, strategy, settings, state, horizon);
    default:
        throw std::logic_error("Unknown random semantics selected");
    }
}

std::vector<HorizonSeries> horizonPlot(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                                       const StatisticalSettings& settings, const ConcreteState& given,
                                       double horizon)
{
    if (!(std::fabs(horizon) <= std::numeric_limits<double>::max())) {
        throw std::logic_error("Invalid horizon: Cannot be infinite or NaN");
    }
    ConcreteState state{given};
    {
        // Curves start only from a state the model can be in, as a
        // successor step does.
        ConcreteEvalContext context(&state);
        std::size_t failed = 0;
        if (!system.checkInvariants(context, &failed)) {
            throw ViolatedInvariantError(state.getLocation(failed)->invariant->getPosition(), "", -1);
        }
    }
    const std::unique_ptr<TraceGenerator> generator = generatorFor(system, strategy, settings);
    HorizonSampler sampler{system, state};
    sampler.sampleVariables(state);
    sampler.sampleClocks(state, 0.0);
    if (generator->needsIntegration(state)) {
        // The end is fixed once as an absolute time. From time 3 with horizon 10 it is 13; if the
        // first step takes 0.5, the next one is offered the remaining 9.5.
        const double end = state.clockValues()[1] + horizon;
        for (uint64_t step = 0; end > state.clockValues()[1] && step < stepLimit; ++step) {
            const double before = state.clockValues()[1];
            const double taken = generator->delayAdaptive(state, end - before);
            sampler.sampleClocks(state, taken);
            if (!(state.clockValues()[1] > before)) {
                break;  // a step too small to move the time any further
            }
        }
    } else {
        // Without integration a single delay covers the whole horizon, and the clocks are sampled
        // at its start and end.
        generator->delay(state, horizon);
        sampler.sampleClocks(state, horizon);
    }
    // No transition fires in a plot, so variables are sampled just at both ends; with a horizon of
    // 0 and unchanged values the second sample adds no point.
    sampler.sampleVariables(state);
    return std::move(sampler).series();
}
