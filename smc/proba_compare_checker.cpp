/*
 * Compares the probabilities of two bounded goals by simulating them in pairs, without estimating
 * either one. put derives a step or time bound for each side and calls the run instance for that
 * combination. run turns the settings into thresholds, simulates side one and then side two with
 * one shared generator, and feeds the two outcomes to update. Each ComparisonTest carries its own
 * state from pair to pair until it is final. There is one test at the full bound, or one per grid
 * point, all fed by the same runs.
 */
#include "smc/proba_compare_checker.h"

#include "base/exceptions.h"
#include "base/printers.h"
#include "engine/job.h"
#include "engine/options/option_settings.h"
#include "pipeline/property_keys.h"
#include "model/document/kind.h"
#include "smc/frequency_data.h"
#include "smc/run_loop.h"
#include "smc/run_observers.h"
#include "smc/trace_generator.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace {

/// One sequential comparison: an agreement test and a sign test.
struct ComparisonTest
{
    // The order of the values matters: final() takes everything from indistinguishable upwards as
    // decided. differ lies below it, because knowing that the sides differ does not yet tell which
    // is greater.
    enum Status : int32_t { undecided = 0, differ = 1, indistinguishable = 2, firstGreater = 3, firstSmaller = 4 };

    int32_t discordant = 0;
    int32_t firstWins = 0;
    int32_t concordant = 0;
    // The two limits for firstWins; both start from the error probabilities and rise by the same
    // increment with each discordant pair.
    double lower = 0.0;
    double upper = 0.0;
    // Agreement sum; it stops changing as soon as status leaves undecided.
    double sum = 0.0;
    int32_t status = undecided;

    bool final() const { return status >= indistinguishable; }
};

// Weights and thresholds computed once in run and shared by all tests. accept and reject bound the
// agreement sum; increment moves the limits of the sign test.
struct Constants
{
    double agree;     ///< w_c
    double disagree;  ///< w_d
    double accept;    ///< A
    double reject;    ///< B
    double increment; ///< c
};

// Feeds one pair to both tests. The sign test runs from the first pair on, also while agreement is
// undecided, so it may settle the comparison by itself. Must not be called on a final test, whose
// verdict could still be overwritten.
void update(ComparisonTest& test, bool a, bool b, const Constants& k)
{
    test.discordant += a != b ? 1 : 0;
    test.concordant += a == b ? 1 : 0;
    if (test.status == ComparisonTest::undecided) {
        test.sum += a == b ? k.agree : k.disagree;
        if (test.sum <= k.accept) {
            test.status = ComparisonTest::indistinguishable;
            // Indistinguishable is a verdict of its own, so the sign test is skipped for this
            // pair.
            return;
        }
        if (test.sum >= k.reject) {
            test.status = ComparisonTest::differ;
        }
    }
    // Pairs that agree say nothing about which side is greater and leave the limits alone. With u0
    // = 0.5, u1 = 2 and alpha = beta = 0.05 the limits start near -2.12 and 2.12 and rise by 0.5.
    // Five discordant pairs all won by side one give an upper limit of 4.62, below 5: first
    // greater. Five lost ones give a lower limit of 0.38, above 0: first smaller.
    if (a != b) {
        test.firstWins += a ? 1 : 0;
        test.lower += k.increment;
        test.upper += k.increment;
        if (test.lower >= test.firstWins) {
            test.status = ComparisonTest::firstSmaller;
        } else if (test.firstWins >= test.upper) {
            test.status = ComparisonTest::firstGreater;
        }
    }
}

/// The result of one side's run: its outcome and the moment it was decided
/// (the end clock's value, or the steps taken).
struct SideRun
{
    bool outcome = false;
    bool met = false;
    double end = 0.0;
    bool stopped = false;
};

// Brings both bound types to a double, so that the limits can be compared and used for the grid.
template <class Bound>
double limitOf(const Bound& bound)
{
    if constexpr (std::is_same_v<Bound, TimeBound>) {
        return static_cast<double>(bound.limit);
    } else {
        return static_cast<double>(bound.maxSteps);
    }
}

}  // namespace

pipeline::Filter<ConcreteState, bool>* ProbaCompareChecker::create(const FilterConfiguration&)
{
    return new ProbaCompareChecker;
}

ProbaCompareChecker::ProbaCompareChecker() = default;

ProbaCompareChecker::~ProbaCompareChecker() = default;

void ProbaCompareChecker::initialize()
{
    if (system != nullptr) {
        system->resetStatistics();
    }
    CompoundFilter::initialize();
}

void ProbaCompareChecker::setProperty(const char* key, const void* value)
{
    namespace keys = pipeline::keys;
    if (setFrameProperty(key, value)) {
        if (key == keys::STOP && generator) {
            generator->stopFlag = true;
        }
    } else if (key == keys::STRATEGY) {
        // The first strategy received goes to side one, any later one to side two, so the order in
        // which they are set decides the assignment. A null value fills neither place.
        if (value != nullptr) {
            (firstStrategy ? secondStrategy : firstStrategy) = borrowedStrategy(value);
        }
    } else if (key == keys::SMCOPTIONS) {
        smcSettings = static_cast<const StatisticalSettings*>(value);
    }
    CompoundFilter::setProperty(key, value);
}

bool ProbaCompareChecker::put(ConcreteState* state)
{
    if (system == nullptr || !job || smcSettings == nullptr) {
        throw Bug("The comparison checker is not configured.");
    }
    // Bound kinds of the job: 0 steps, 1 the global time, 2 a clock whose
    // expression comes after the two predicates (side 2's last).
    std::size_t n = job->expressionCount();
    uint32_t secondClock = 1;
    // Has to come before side one's clock is looked up, since --n drops side two's clock from the
    // end. With two predicates and two clocks, side two's is at index 3 and side one's at 2; if
    // only side one has a clock, it is at 2 as well.
    if (job->secondBoundKind == 2) {
        secondClock = static_cast<uint32_t>(job->getExpression(n - 1)->evaluate(emptyEvaluationContext));
        --n;
    } else if (job->secondBoundKind == 0 && job->secondBoundValue < 0) {
        throw std::logic_error("Step bounds cannot have negative numbers");
    }
    uint32_t firstClock = 1;
    if (job->boundKind == 2) {
        firstClock = static_cast<uint32_t>(job->getExpression(n - 1)->evaluate(emptyEvaluationContext));
    } else if (job->boundKind == 0 && job->boundValue < 0) {
        throw std::logic_error("Step bounds cannot have negative numbers");
    }
    const bool firstSteps = job->boundKind == 0;
    const bool secondSteps = job->secondBoundKind == 0;
    const TimeBound firstTime{firstClock, job->boundValue};
    // Built even when the side is bounded by time, where a negative value has not been refused;
    // max keeps the cast from wrapping round.
    const StepBound firstStep{static_cast<uint64_t>(std::max(job->boundValue, 0)), 0};
    const TimeBound secondTime{secondClock, job->secondBoundValue};
    const StepBound secondStep{static_cast<uint64_t>(std::max(job->secondBoundValue, 0)), 0};
    if (firstSteps) {
        return secondSteps ? run(*state, firstStep, secondStep) : run(*state, firstStep, secondTime);
    }
    return secondSteps ? run(*state, firstTime, secondStep) : run(*state, firstTime, secondTime);
}

template <class First, class Second>
bool ProbaCompareChecker::run(ConcreteState& initial, First first, Second second)
{
    const StatisticalSettings& smc = *smcSettings;
    // The hypotheses concern the share of agreeing pairs, which is why they lie just below 1. With
    // both deltas 0.01, p0 = 0.99 and p1 = 0.98.
    const double p0 = 1 - smc.upperDelta;
    if (!(p0 > 0.0 && p0 < 1.0)) {
        throw QueryError(base::formatDouble("Invalid theta+delta = %g", p0));
    }
    const double p1 = p0 - smc.lowerDelta;
    if (!(p1 > 0.0 && p1 < 1.0)) {
        throw QueryError(base::formatDouble("Invalid theta-delta = %g", p1));
    }
    // These checks come before the logarithms and keep ratio positive, so dividing by it below
    // neither fails nor flips a sign. The negated form refuses NaN as well.
    if (!(smc.u0 > 0.0)) {
        throw QueryError("u0 must be > 0");
    }
    if (!(smc.u1 > 0.0)) {
        throw QueryError("u1 must be > 0");
    }
    if (!(smc.u0 < smc.u1)) {
        throw QueryError("u0 and u1 must respect u0 < u1");
    }
    Constants k;
    // For p0 = 0.99 and p1 = 0.98 an agreeing pair adds about -0.010 and a differing one +0.69, so
    // one disagreement outweighs some 68 agreements.
    k.agree = std::log(p1 / p0);
    k.disagree = std::log((1 - p1) / (1 - p0));
    k.accept = std::log(smc.beta / (1 - smc.alpha));
    k.reject = std::log((1 - smc.beta) / smc.alpha);
    const double ratio = std::log(smc.u1) - std::log(smc.u0);
    k.increment = std::log((smc.u1 + 1) / (smc.u0 + 1)) / ratio;

    constexpr bool sameKind = std::is_same_v<First, Second>;
    constexpr bool timeTime = std::is_same_v<First, TimeBound> && sameKind;
    const double limit = limitOf(first);
    // Bounds of different kinds or lengths have no common axis, so they fall back to the single
    // test even if the option is set.
    const bool perPoint = smc.parametricComparison && sameKind && limit == limitOf(second);
    // The grid of the per-point mode: 0, step, 2 step, ... up to the bound,
    // where its last point lies; when the step does not divide the bound, a
    // last test at the bound itself gives the verdict and is not plotted.
    std::vector<double> grid;
    double step = 0.0;
    if (perPoint) {
        std::size_t intervals = 0;
        if (smc.histogramBarWidth > 0.0) {
            checkBarWidth(std::floor(limit / smc.histogramBarWidth) + 1, smc.histogramBarWidth);
            // With bound 10 and width 3 there are 3 intervals and the grid is 0, 3, 6, 9; with
            // width 2.5 it is 0, 2.5, 5, 7.5, 10.
            intervals = static_cast<std::size_t>(std::floor(limit / smc.histogramBarWidth));
            step = smc.histogramBarWidth;
        } else {
            intervals = smc.histogramBarCount > 0 ? static_cast<std::size_t>(smc.histogramBarCount) : 200;
            step = limit / static_cast<double>(intervals);
        }
        for (std::size_t i = 0; i <= intervals; ++i) {
            grid.push_back(std::min(static_cast<double>(i) * step, limit));
        }
        // The bound when the step divides it, up to rounding.
        if (limit - grid.back() <= 1e-9 * std::max(1.0, limit)) {
            grid.back() = limit;
        }
    }
    // Taken before the extra point is added: for the grid 0, 3, 6, 9 under bound 10, four points
    // are plotted but five tests run.
    const std::size_t plotted = grid.size();
    if (perPoint && grid.back() < limit) {
        grid.push_back(limit);
    }
    const double initialLower = k.accept / ratio;
    const double initialUpper = k.reject / ratio;
    std::vector<ComparisonTest> tests(perPoint ? grid.size() : 1);
    for (ComparisonTest& test : tests) {
        test.lower = initialLower;
        test.upper = initialUpper;
    }

    const std::shared_ptr<Expression> firstGoal = job->getExpression(0);
    const std::shared_ptr<Expression> secondGoal = job->getExpression(1);
    const bool firstBox = job->firstPathKind == QUILL::BOX;
    const bool secondBox = job->secondPathKind == QUILL::BOX;
    BoundPredicate<First> firstObserver{*system, first, firstGoal};
    BoundPredicate<Second> secondObserver{*system, second, secondGoal};
    // The two observers may be of different types, hence the casts to their common base.
    for (RunObserver* observer : {static_cast<RunObserver*>(&firstObserver), static_cast<RunObserver*>(&secondObserver)}) {
        observer->job = job.get();
        observer->silent = silent;
    }
    generator = std::make_unique<TraceGenerator>(system, smcSettings);
    followAlongDelays(firstObserver, *generator, smc, firstObserver.timed || secondObserver.timed);
    followAlongDelays(secondObserver, *generator, smc, firstObserver.timed || secondObserver.timed);
    runs = 0;
    bool result = false;

    // The end clock of time/time comparisons is side 1's bound clock.
    auto runSide = [&](auto& observer, const std::shared_ptr<Expression>& goal, bool box,
                       const std::shared_ptr<StrategyInterface>& strategy) {
        using Bound = std::decay_t<decltype(observer.bound)>;
        SideRun side;
        const ConcreteState* final = &initial;
        ConcreteEvalContext context(&initial);
        if (goal->evaluate(context) != 0) {
            side.met = true;
            if constexpr (std::is_same_v<Bound, StepBound>) {
                observer.bound.steps = 0;
            }
        } else {
            // Both sides use the same generator, so the strategy has to be set again before each
            // run.
            generator->setStrategy(strategy);
            const bool complete = generator->run(initial, observer);
            if (!complete || generator->stopFlag) {
                side.stopped = true;
                return side;
            }
            side.met = observer.satisfied;
            final = generator->getCurrentState();
        }
        side.outcome = side.met != box;
        if constexpr (std::is_same_v<Bound, StepBound>) {
            side.end = static_cast<double>(observer.bound.steps);
        } else {
            uint32_t clock = observer.bound.clock;
            if constexpr (timeTime) {
                clock = first.clock;
            }
            // A clock index beyond those of the state reads as 0 instead of running off the array.
            side.end = clock < final->getClockCount() ? final->clockValues()[clock] : 0.0;
        }
        return side;
    };

    bool stopped = false;
    while (!stopBeforeRun()) {
        const SideRun a = runSide(firstObserver, firstGoal, firstBox, firstStrategy);
        // When side one was stopped, side two is not simulated; the empty result only fills the
        // place.
        const SideRun b = a.stopped ? SideRun{} : runSide(secondObserver, secondGoal, secondBox, secondStrategy);
        if (a.stopped || b.stopped) {
            // An interrupted pair is not fed to the tests.
            stopped = true;
            break;
        }
        // Counts single runs, so the feedback shows twice the number of pairs.
        runs += 2;
        if (!perPoint) {
            update(tests.front(), a.outcome, b.outcome, k);
            if (tests.front().final()) {
                result = tests.front().status == ComparisonTest::indistinguishable ||
                         tests.front().status == ComparisonTest::firstGreater;
                break;
            }
            continue;
        }
        // Success at a grid point: a goal met by then, or a box not violated by then.
        auto at = [](const SideRun& side, bool box, double t) {
            // One run serves the whole grid: a goal met at 4 is a failure at point 3 and a success
            // at point 5, and the other way round for a box.
            const bool metBy = side.met && side.end <= t;
            return box ? !metBy : metBy;
        };
        bool allFinal = true;
        for (std::size_t i = 0; i < tests.size(); ++i) {
            ComparisonTest& test = tests[i];
            // A decided test keeps its verdict while the remaining points still need pairs.
            if (!test.final()) {
                update(test, at(a, firstBox, grid[i]), at(b, secondBox, grid[i]), k);
            }
            allFinal = allFinal && test.final();
        }
        if (allFinal) {
            std::vector<double> values;
            values.reserve(plotted);
            for (std::size_t i = 0; i < plotted; ++i) {
                const ComparisonTest& test = tests[i];
                // Only final tests get here, so undecided and differ end in the default branch as
                // an internal error.
                switch (test.status) {
                case ComparisonTest::firstGreater: values.push_back(1.0); break;
                case ComparisonTest::firstSmaller: values.push_back(0.0); break;
                case ComparisonTest::indistinguishable: values.push_back(0.5); break;
                default: throw Bug("Incomplete stats");
                }
            }
            ComparisonData& plot = job->comparison;
            plot.label = timeTime ? "time" : "steps";
            plot.values = std::move(values);
            plot.start = 0.0;
            // The last plotted point, which lies below the bound when the step does not divide it:
            // 9 for bound 10 and step 3.
            plot.end = grid[plotted - 1];
            plot.step = step;
            plot.count = plotted;
            // The last test sits at the bound itself, so it answers the query whether or not it is
            // plotted.
            result = tests.back().status == ComparisonTest::indistinguishable ||
                     tests.back().status == ComparisonTest::firstGreater;
            break;
        }
    }
    if (stopped) {
        result = false;
    }
    if (feedback != nullptr) {
        *feedback = "(" + std::to_string(runs) + " runs) ";
    }
    if (next != nullptr) {
        next->put(&result);
    }
    return result;
}
