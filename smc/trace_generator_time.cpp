// The time operations of TraceGenerator: clock rates, linear delays and the
// adaptive integration of clocks whose rates read clocks.

#include "engine/options/option_settings.h"
#include "smc/location_lookups.h"
#include "smc/simulation_errors.h"
#include "smc/trace_generator.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/process.h"
#include "system/read_write.h"
#include "system/system.h"
#include "system/variable.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {

// The snapping helpers below add and subtract 2^52 and need the sum rounded to a double in
// between. In a wider register the sum would keep fraction bits, and the subtraction would give x
// back almost unrounded.
static_assert(FLT_EVAL_METHOD == 0, "doubles are rounded to double at every operation");

/// The value rounded to the nearest int32 when it lies within the threshold.
double snapped(double x, double threshold, bool inclusive)
{
    // The test is negated so that NaN, for which the comparison is false, also returns unchanged,
    // together with infinities and values beyond the int32 range.
    if (!(std::fabs(x) < 2147483647.0)) {
        return x;
    }
    // nearbyint under the default rounding: adding 2^52 leaves no fraction
    // bits, so the sum is rounded to the nearest integer, ties to even.
    constexpr double shift = 4503599627370496.0;
    // The magnitude is rounded and the sign put back afterwards. For x = 2.999999999 the sum
    // becomes 2^52 + 3, r is 3 and the distance about 1e-9, which a threshold of 2e-9 lets snap.
    const double r = std::copysign((std::fabs(x) + shift) - shift, x);
    const double distance = std::fabs(x - r);
    return (inclusive ? distance <= threshold : distance < threshold) ? r : x;
}

/// snapped(x, 2e-9, true) without branches, so that a loop of it vectorises.
inline double snappedStep(double x)
{
    constexpr double shift = 4503599627370496.0;
    const double a = std::fabs(x);
    const double r = std::copysign((a + shift) - shift, x);
    // The single & evaluates both tests, where && could bring a branch. NaN fails the first and
    // comes back as x.
    return (a < 2147483647.0) & (std::fabs(x - r) <= 2e-9) ? r : x;
}

// The embedded Runge-Kutta-Fehlberg 4(5) pair: the rows of the stages, the
// fifth-order weights and the fifth- minus fourth-order weights.
constexpr double rkRows[5][5] = {
    {1.0 / 4, 0, 0, 0, 0},
    {3.0 / 32, 9.0 / 32, 0, 0, 0},
    {1932.0 / 2197, -7200.0 / 2197, 7296.0 / 2197, 0, 0},
    {439.0 / 216, -8.0, 3680.0 / 513, -845.0 / 4104, 0},
    {-8.0 / 27, 2.0, -3544.0 / 2565, 1859.0 / 4104, -11.0 / 40},
};
constexpr double rkFifth[6] = {16.0 / 135, 0, 6656.0 / 12825, 28561.0 / 56430, -9.0 / 50, 2.0 / 55};
// The first entry is 16/135 - 25/216 = 1/360. The last equals its fifth-order weight, because the
// fourth-order formula does not use the sixth stage.
constexpr double rkDifference[6] = {1.0 / 360, 0, -128.0 / 4275, -2197.0 / 75240, 1.0 / 50, 2.0 / 55};

/// The largest factor by which one step may grow, the longest step, and the
/// attempts of one adaptive step before the last usable one is taken.
constexpr double maxGrowth = 5.0;
constexpr double maxStep = 1e6;
constexpr int maxAttempts = 8;

// Work vectors: stages 0-5 the six rate evaluations, then the saved clock
// values, a trial point, this attempt's slopes and the previous attempt's.
constexpr std::size_t savedStage = 6;
constexpr std::size_t pointStage = 7;
constexpr std::size_t slopeStage = 8;
constexpr std::size_t previousStage = 9;

}  // namespace

// Each clock starts at rate 1 before setLocationRates applies the current locations. The target
// may be a stage vector, so unitRates, which describes the member rates alone, is refreshed only
// when out is that very vector.
void TraceGenerator::computeRates(ConcreteState& state, std::vector<double>& out)
{
    out.assign(state.getClockCount(), 1.0);
    setLocationRates(state, std::min(system->processCount(), state.locationCount()), out);
    if (&out == &rates) {
        unitRates = std::all_of(out.begin(), out.end(), [](double r) { return r == 1.0; });
    }
}

// Moves the state by d along the slopes already in rates, which the caller must have set for this
// point through computeRates, adaptiveStep or refitStep. Clock 0 is skipped. The countdowns kept
// outside the state are lowered by the same d, so they stay relative to the new time.
void TraceGenerator::advanceLinear(ConcreteState& state, double d)
{
    double* x = state.clockValues();
    const std::size_t clocks = std::min<std::size_t>(state.getClockCount(), rates.size());
    // Tiny steps must not snap: a step of 1e-9 from 3 gives 3.000000001, which would snap back to
    // 3, and time would stand still.
    const bool snap = d > 2e-9;
    const double* r = rates.data();
    // 1.0 has one bit pattern: the rates are all 1 when no bit differs.
    uint64_t others = 0;
    // adaptiveStep and refitStep clear unitRates without looking at the slopes, so slopes that are
    // all 1 are still found here and take the fast loop.
    if (!unitRates) {
        for (std::size_t i = 1; i < clocks; ++i) {
            others |= std::bit_cast<uint64_t>(r[i]) ^ std::bit_cast<uint64_t>(1.0);
        }
    }
    if (others == 0 && snap) {
        for (std::size_t i = 1; i < clocks; ++i) {
            x[i] = snappedStep(x[i] + d);
        }
    } else {
        for (std::size_t i = 1; i < clocks; ++i) {
            // fma(1, d, x) rounds the exact x + d once, as the sum does.
            const double v = r[i] == 1.0 ? x[i] + d : std::fma(r[i], d, x[i]);
            x[i] = snap ? snapped(v, 2e-9, true) : v;
        }
    }
    pendingChoice.delay -= d;
    strategyWake -= d;
    for (ProcessSlot& slot : processSlots) {
        slot.delay -= d;
    }
    // While integrating, invariantDelayBound takes no bound from the invariants, so they are
    // evaluated here at the point just reached.
    if (integrating) {
        ConcreteEvalContext context(&state);
        const std::size_t n = std::min(processSlots.size(), state.locationCount());
        for (std::size_t i = 0; i < n; ++i) {
            if (const Location* location = state.getLocation(i)) {
                checkInvariant(*location, context);
            }
        }
    }
}

// Uses its own rate vector, so the member rates and unitRates stay as they are, and so do the
// countdowns that advanceLinear lowers. Values snap only below a distance of 1e-10, whatever the
// size of d.
void TraceGenerator::linearDelay(ConcreteState& state, double d)
{
    std::vector<double> local;
    computeRates(state, local);
    double* x = state.clockValues();
    for (std::size_t i = 1; i < local.size(); ++i) {
        // Without volatile the compiler could fuse product and sum into one fma, which rounds once
        // and may differ in the last bit.
        const volatile double product = local[i] * d;  // rounded before the sum
        x[i] = snapped(product + x[i], 1e-10, false);
    }
}

// The smallest bound over the current locations: upper delays of 5 and 3 give 3. A violated
// invariant gives 0, and a committed or urgent location ends the search with 0 at once.
double TraceGenerator::invariantDelayBound(ConcreteState& state)
{
    double result = infinity;
    // Only missing entries get rate 1. Existing ones are used as they stand, so they must already
    // belong to this state.
    rates.resize(state.getClockCount(), 1.0);
    const std::size_t n = std::min(system->processes.size(), state.locationCount());
    for (std::size_t i = 0; i < n; ++i) {
        const Location* location = state.getLocation(i);
        if (location == nullptr) {
            continue;
        }
        if (location->committed || location->urgent) {
            return 0.0;
        }
        DelayEvalContext context(&state, rates.data());
        checkInvariant(*location, context);
        if (!integrating) {
            result = context.isViolated() ? 0.0 : std::min(result, context.upperDelay());
        }
    }
    return result;
}

// Also rebuilds rateClocks as the union over all current locations. That is why an unsolvable
// invariant sets a flag instead of returning early, which would leave the union incomplete.
bool TraceGenerator::locationsNeedIntegration(const ConcreteState& state)
{
    rateClocks.clear();
    bool unsolvable = false;
    const std::size_t n = std::min(system->processCount(), state.locationCount());
    for (std::size_t i = 0; i < n; ++i) {
        const Location* location = state.getLocation(i);
        if (location == nullptr) {
            continue;
        }
        rateClocks.unite(location->clockDependentRates);
        if (location->invariant && !location->invariant->isSolvable()) {
            unsolvable = true;
        }
    }
    return !rateClocks.empty() || unsolvable;
}

// Answers whether the clocks read by the current rates stand still, so that waiting longer leaves
// those rates unchanged. An unsolvable invariant or outgoing guard gives false. Unless its rate is
// 0, a clock is judged against the values saved by an earlier call, so the first call cannot
// settle a moving one.
bool TraceGenerator::endlessDelaySettles(const ConcreteState& state, const std::vector<double>& current)
{
    const std::size_t n = std::min(system->processCount(), state.locationCount());
    for (std::size_t i = 0; i < n; ++i) {
        const Location* location = state.getLocation(i);
        if (location != nullptr && location->invariant && !location->invariant->isSolvable()) {
            return false;
        }
    }
    ReadWriteVisitor visitor(*system);
    IntervalList read;
    for (std::size_t i = 0; i < n; ++i) {
        const Location* location = state.getLocation(i);
        if (location == nullptr) {
            continue;
        }
        const Process* process = system->getProcess(i);
        if (process != nullptr && location->number >= 0 &&
            static_cast<std::size_t>(location->number) < process->outgoingEdges.size()) {
            for (const std::shared_ptr<Edge>& edge : process->outgoingEdges[static_cast<std::size_t>(location->number)]) {
                if (edge->clockGuard && !edge->clockGuard->isSolvable()) {
                    return false;
                }
            }
        }
        for (const auto& entry : location->clockRates) {
            if (entry.second) {
                read.unite(visitor.collectClocksRead(*entry.second));
            }
        }
    }
    if (visitor.instanceClocksRead) {
        return false;
    }
    const double* x = state.clockValues();
    const std::size_t clocks = state.getClockCount();
    const bool previous = endlessPrevious.size() == clocks;
    settledClocks.clear();
    bool still = true;
    for (const base::IntRange& range : read) {
        for (int64_t id = range.lo; id <= range.hi && still; ++id) {
            const auto* clock = dynamic_cast<const ClockVariable*>(system->getVariable(static_cast<int32_t>(id)));
            // A variable that is not a clock gets the index one past the last clock. It then fails
            // the range test below and counts as not settled.
            const std::size_t c = clock != nullptr ? static_cast<std::size_t>(clock->getIndex()) : clocks;
            // The comparison is exact on purpose: a clock approaching a limit counts as still once
            // its change falls below the resolution of a double.
            still = c < clocks && c < current.size() && (current[c] == 0.0 || (previous && endlessPrevious[c] == x[c]));
            settledClocks.push_back(c);
        }
    }
    if (!still) {
        endlessPrevious.assign(x, x + clocks);
    }
    return still;
}

// Extends the test of the locations to the guards of their outgoing edges. The locations come
// first, so rateClocks is rebuilt on each call.
bool TraceGenerator::needsIntegration(const ConcreteState& state)
{
    if (locationsNeedIntegration(state)) {
        return true;
    }
    const std::size_t n = std::min(system->processCount(), state.locationCount());
    for (std::size_t i = 0; i < n; ++i) {
        const Location* location = state.getLocation(i);
        const Process* process = location != nullptr ? system->getProcess(i) : nullptr;
        if (process == nullptr || location->number < 0 ||
            static_cast<std::size_t>(location->number) >= process->outgoingEdges.size()) {
            continue;
        }
        for (const std::shared_ptr<Edge>& edge : process->outgoingEdges[static_cast<std::size_t>(location->number)]) {
            if (edge->clockGuard && !edge->clockGuard->isSolvable()) {
                return true;
            }
        }
    }
    return false;
}

void TraceGenerator::delay(ConcreteState& state, double d)
{
    if (d == 0.0) {
        return;
    }
    if (locationsNeedIntegration(state)) {
        computeRates(state, rates);
        integrate(state, d);
    } else {
        linearDelay(state, d);
    }
}

// errorEstimate computes stages 1 to 5 only and takes stage 0 from here, so this must run again
// whenever the clocks have moved.
void TraceGenerator::storeFirstStage(ConcreteState& state)
{
    computeRates(state, rates);
    stages[0] = rates;
}

// Time is measured on clock 1, which runs from x[1] to x[1] + d. Each round estimates slopes at
// the current point, moves along them and checks the result.
void TraceGenerator::integrate(ConcreteState& state, double d)
{
    storeFirstStage(state);
    double* x = state.clockValues();
    const double end = x[1] + d;
    while (end > x[1]) {
        const double now = x[1];
        const double remaining = end - now;
        // At now = 1e16 neighbouring doubles lie 2 apart, so a rest of 0.5 could not move the
        // clock and the loop would end in the exception below.
        if (now + remaining == now) {
            break;  // what is left lies below the clock's resolution
        }
        storeFirstStage(state);
        std::tie(acceptedStep, nextStep) = adaptiveStep(state, nextStep, nextStep);
        if (remaining < acceptedStep) {
            // The last step is shorter than the accepted one: its own slopes.
            refitStep(state, remaining);
        }
        advanceLinear(state, std::min(remaining, acceptedStep));
        checkClockValues(state);
        // A global clock with rate 0 or less would keep this loop running for ever.
        if (!(x[1] > now)) {
            std::ostringstream text;
            text << "Time does not advance while integrating: the rate of the global time clock is " << rates[1];
            throw std::logic_error(text.str());
        }
    }
}

// Takes a single step of at most d and returns its length, so the caller has to repeat it until
// the whole delay is used up.
double TraceGenerator::delayAdaptive(ConcreteState& state, double d)
{
    storeFirstStage(state);
    std::tie(acceptedStep, nextStep) = adaptiveStep(state, nextStep, nextStep);
    const double taken = std::min(d, acceptedStep);
    if (taken > 0.0 && taken < acceptedStep) {
        refitStep(state, taken);
    }
    advanceLinear(state, taken);
    return taken;
}

// Needs the rates of the current point in stages[0]. Each trial point is written into the state,
// because the rate expressions read clocks from there, and then undone. The slopes get the
// fifth-order result, and the return value is the largest difference between the two orders.
double TraceGenerator::errorEstimate(ConcreteState& state, double h, std::vector<double>& slopes)
{
    const std::size_t clocks = state.getClockCount();
    double* x = state.clockValues();
    std::vector<double>& saved = stages[savedStage];
    saved.assign(x, x + clocks);
    stages[0].resize(clocks, 1.0);
    for (std::size_t stage = 1; stage < 6; ++stage) {
        for (std::size_t i = 1; i < clocks; ++i) {
            double sum = 0.0;
            for (std::size_t k = 0; k < stage; ++k) {
                sum += rkRows[stage - 1][k] * stages[k][i];
            }
            x[i] = saved[i] + h * sum;
        }
        computeRates(state, stages[stage]);
        std::copy(saved.begin(), saved.end(), x);
    }
    slopes.assign(clocks, 1.0);
    double error = 0.0;
    for (std::size_t i = 1; i < clocks; ++i) {
        bool constant = true;
        double fifth = 0.0;
        double difference = 0.0;
        for (std::size_t k = 0; k < 6; ++k) {
            constant = constant && stages[k][i] == stages[0][i];
            fifth += rkFifth[k] * stages[k][i];
            difference += rkDifference[k] * stages[k][i];
        }
        // A rate that stayed constant is kept exactly, so linear clocks do not
        // drift; a rate that overflowed stays infinite instead of turning NaN.
        slopes[i] = constant ? stages[0][i] : fifth;
        // Infinite stages under weights of opposite sign add up to NaN. Putting the infinity back
        // makes checkClockValues report an overflow instead of an arithmetic error.
        if (slopes[i] != slopes[i]) {
            for (std::size_t k = 0; k < 6; ++k) {
                if (std::isinf(stages[k][i])) {
                    slopes[i] = stages[k][i];
                }
            }
        }
        const double estimate = constant ? 0.0 : std::fabs(h * difference);
        // A NaN estimate sticks: std::max could drop it, and the step would then look accurate.
        if (estimate != estimate) {
            error = estimate;
        } else if (!(error != error)) {
            error = std::max(error, estimate);
        }
    }
    return error;
}

// The slopes depend on the step length, so a shortened step needs its own. The state must still be
// at the point where stages[0] was taken.
void TraceGenerator::refitStep(ConcreteState& state, double h)
{
    errorEstimate(state, h, stages[slopeStage]);
    rates = stages[slopeStage];
    unitRates = false;
}

// Searches for a step length without moving the clocks. Here c is the length tried now and b the
// one tried before. The result is the step to take and the proposal for the next one, with the
// matching slopes left in rates.
std::pair<double, double> TraceGenerator::adaptiveStep(ConcreteState& state, double b, double c)
{
    const double smallest = settings->discretization;
    const double timeError = settings->truncationTimeError;
    const double longest = shortSteps && smallest > 0.0 ? smallest : std::max(maxStep, smallest);
    b = std::min(b, longest);
    c = std::min(c, longest);
    bool havePrevious = false;
    for (int attempt = 1;; ++attempt) {
        const double error = errorEstimate(state, c, stages[slopeStage]);
        const double tolerance = timeError <= 0.0 ? 0.0 : std::min(timeError / c, settings->truncationError);
        double proposal;
        if (error == 0.0) {
            proposal = maxGrowth * c;
        } else {
            // With an error 32 times the tolerance the proposal is 0.9 * c / 2 = 0.45c. With a
            // sixteenth of the tolerance it is 0.9 * c * 2 = 1.8c.
            const double exponent = error >= tolerance ? 0.2 : 0.25;
            proposal = 0.9 * c * std::pow(tolerance / error, exponent);
            // The negated test also catches a NaN error, which then proposes the smallest step.
            if (!(proposal <= maxGrowth * c)) {
                proposal = proposal != proposal ? smallest : maxGrowth * c;
            }
        }
        proposal = std::min(proposal, longest);
        auto accept = [&](double taken, double next) {
            rates = stages[slopeStage];
            unitRates = false;
            return std::pair<double, double>{taken, next};
        };
        auto fallBack = [&](double next) {
            if (havePrevious) {
                rates = stages[previousStage];
                unitRates = false;
                return std::pair<double, double>{b, next};
            }
            return accept(c, next);
        };
        double retry;
        if (c <= b && proposal < c) {
            if (error < tolerance || c <= smallest) {
                return accept(c, c);
            }
            retry = proposal < 1.5 * smallest ? smallest : proposal;
        } else if (c >= b && proposal > c) {
            // The search is growing. A gain below a tenth is not worth six more rate evaluations:
            // from c = 1, a proposal of 1.05 accepts 1, while 5 is tried next.
            if (error <= tolerance && proposal < 1.1 * c) {
                return accept(c, proposal);
            }
            retry = proposal;
        } else {
            if (error < tolerance) {
                return accept(c, proposal);
            }
            return fallBack(proposal);
        }
        if (attempt >= maxAttempts) {
            return error <= tolerance ? accept(c, c) : fallBack(std::max(smallest, std::min(c, retry)));
        }
        if (error <= tolerance || !havePrevious) {
            stages[previousStage] = stages[slopeStage];
            havePrevious = true;
        }
        b = c;
        c = std::max(retry, smallest);
    }
}

// Only an infinity exceeds the largest double in magnitude, and NaN is the one value unequal to
// itself. The first such clock is named in the exception.
void TraceGenerator::checkClockValues(const ConcreteState& state) const
{
    const double* x = state.clockValues();
    const std::size_t clocks = state.getClockCount();
    for (std::size_t i = 1; i < clocks; ++i) {
        const bool overflow = std::fabs(x[i]) > std::numeric_limits<double>::max();
        const bool nan = x[i] != x[i];
        if (overflow || nan) {
            SystemClockAccessor names(*system, &state);
            throw std::logic_error(std::string{"Try decreasing the discretization step in Options->Statistical "
                                               "Parameters:\n"} +
                                   (overflow ? "Overflow while integrating " : "Arithmetic error while integrating ") +
                                   names.getClockName(static_cast<uint32_t>(i)));
        }
    }
}
