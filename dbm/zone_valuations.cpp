// Real-valued clock valuations against one zone: picking a valuation inside
// it, the delay to enter it, and the delays that keep a valuation inside.

#include "dbm/zone.h"

#include "base/numeric.h"
#include "dbm/scratch.h"
#include "dbm/transform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace dbm {

namespace {

constexpr double INFINITE_DELAY = std::numeric_limits<double>::infinity();
/// Steps past a strict bound: the delay reported, and the probe that the
/// bound itself is left behind.
constexpr double STRICT_STEP = 2e-6;
constexpr double PROBE_STEP = 2e-12;

using Valuation = detail::ScratchArray<double, 32>;

bool isStopped(const uint32_t* stopped, uint32_t k)
{
    return stopped != nullptr && clockMarked(stopped, k);
}

/// The valuation moved forward by delay; stopped clocks and the reference
/// clock keep their values.
void shiftValuation(const double* values, uint32_t dim, double delay, const uint32_t* stopped, double* out)
{
    out[0] = values[0];
    for (uint32_t k = 1; k < dim; ++k) {
        out[k] = values[k] + (isStopped(stopped, k) ? 0.0 : delay);
    }
}

/// Calls visit(i) for the clocks that stand still while time passes: the
/// reference clock first, then the stopped clocks in increasing order.
template <typename Visit>
void forEachStandingClock(uint32_t dim, const uint32_t* stopped, Visit visit)
{
    visit(0u);
    if (stopped == nullptr) {
        return;
    }
    for (uint32_t k = 1; k < dim; ++k) {
        if (clockMarked(stopped, k)) {
            visit(k);
        }
    }
}

void setOptional(double* distance, double d, bool* strict, bool s)
{
    if (distance != nullptr) {
        *distance = d;
    }
    if (strict != nullptr) {
        *strict = s;
    }
}

/// Starts a delay computation: no delay found yet (infinity, with an
/// infinite distance to a strict bound). False for the empty zone.
bool startDelay(const zone_t& zone, uint32_t dim, double& delay, double* distance, bool* strict)
{
    delay = INFINITE_DELAY;
    setOptional(distance, INFINITE_DELAY, strict, true);
    assert(zone.isEmpty() || dim == zone.getDimension());
    return !zone.isEmpty();
}

/// A bound of the walk of pickValuation: a value and its strictness.
struct Limit
{
    double value;
    bool strict;
};

/// The value chosen between the lower limit g and the upper limit h: g itself
/// when it is a non-strict integer, else the next integer when that fits, else
/// the middle (or h when only h is allowed).
double chooseValue(Limit g, Limit h)
{
    if (!g.strict && g.value == std::floor(g.value)) {
        return g.value;
    }
    const double next = std::floor(g.value) + 1;
    if (next <= h.value) {
        return !h.strict || h.value > next ? next : (g.value + h.value) / 2;
    }
    return h.strict ? (g.value + h.value) / 2 : h.value;
}

}  // namespace

void zone_t::pickValuation(double* values, uint32_t dim, const uint8_t* freeClocks) const
{
    if (isEmpty()) {
        throw std::out_of_range("No clock valuation for empty DBMs");
    }
    if (dim != getDimension()) {
        throw std::out_of_range("Clock valuation");
    }
    const raw_bound_t* D = getMatrix();
    detail::ScratchArray<uint8_t, 64> fixed(dim);
    values[0] = 0;
    for (uint32_t k = 1; k < dim; ++k) {
        fixed[k] = freeClocks != nullptr && freeClocks[k] == 0;
        if (!fixed[k]) {
            values[k] = 0;
        }
    }
    for (uint32_t j = 1; j < dim; ++j) {
        if (fixed[j]) {
            continue;
        }
        // Infinite entries take part with their constant CONST_INF.
        const raw_bound_t lowest = D[j];
        const raw_bound_t highest = D[entryIndex(dim, j, 0)];
        // Negated as an integer: a zero lower bound is 0, not -0.
        Limit g{static_cast<double>(-boundConstant(lowest)), isStrict(lowest)};
        Limit h{static_cast<double>(boundConstant(highest)), isStrict(highest)};
        for (uint32_t k = 1; k < dim; ++k) {
            if (!fixed[k]) {
                continue;
            }
            const raw_bound_t above = D[entryIndex(dim, j, k)];
            const double upper = values[k] + boundConstant(above);
            if (upper < h.value || (upper == h.value && !h.strict)) {
                h = Limit{upper, isStrict(above)};
            }
            const raw_bound_t below = D[entryIndex(dim, k, j)];
            const double lower = values[k] - boundConstant(below);
            if (lower > g.value || (lower == g.value && !g.strict)) {
                g = Limit{lower, isStrict(below)};
            }
        }
        values[j] = chooseValue(g, h);
        fixed[j] = 1;
    }
    if (!dbm_contains_real_point(values, D, dim)) {
        throw std::out_of_range("Clock valuation");
    }
}

bool zone_t::entryDelay(const double* values, uint32_t dim, double& delay, double* distance, bool* strict,
                        const uint32_t* stopped) const
{
    if (!startDelay(*this, dim, delay, distance, strict)) {
        return false;
    }
    const raw_bound_t* D = getMatrix();
    if (dbm_contains_real_point(values, D, dim)) {
        delay = 0;
        setOptional(distance, 0, strict, false);
        return true;
    }
    // The delays that keep the valuation inside form one interval, and it
    // begins where a bound on x_i - x_j with x_i standing still and x_j
    // running is met: only those bounds loosen their hold as time passes.
    // Without stopped clocks they are the lower bounds; once a clock stops,
    // its differences with the running clocks count as well.
    Valuation shifted(dim);
    for (uint32_t j = 1; j < dim; ++j) {
        if (isStopped(stopped, j)) {
            continue;
        }
        forEachStandingClock(dim, stopped, [&](uint32_t i) {
            const raw_bound_t bound = D[entryIndex(dim, i, j)];
            if (bound == RAW_INF) {
                return;
            }
            const double e = values[i] - values[j] - boundConstant(bound);
            if (e < 0) {
                return;
            }
            const bool strictBound = isStrict(bound);
            const double candidate = strictBound ? base::nextAbove(e, STRICT_STEP) : e;
            if (!(candidate < delay)) {
                return;
            }
            const double probe = strictBound ? base::nextAbove(e, PROBE_STEP) : e;
            shiftValuation(values, dim, probe, stopped, shifted.data());
            if (!dbm_contains_real_point(shifted.data(), D, dim)) {
                return;
            }
            shiftValuation(values, dim, candidate, stopped, shifted.data());
            if (dbm_contains_real_point(shifted.data(), D, dim)) {
                delay = candidate;
                setOptional(distance, e, strict, strictBound);
            }
        });
    }
    return delay <= std::numeric_limits<double>::max();
}

bool zone_t::maxStayDelay(const double* values, uint32_t dim, double& delay, double* distance, bool* strict,
                          const uint32_t* stopped) const
{
    if (!startDelay(*this, dim, delay, distance, strict)) {
        return false;
    }
    const raw_bound_t* D = getMatrix();
    // The stay ends at the first bound on x_i - x_j with x_i running and x_j
    // standing still: the upper bounds, and the differences of running clocks
    // with stopped ones.
    bool outside = false;
    for (uint32_t i = 1; i < dim && !outside; ++i) {
        if (isStopped(stopped, i)) {
            continue;
        }
        forEachStandingClock(dim, stopped, [&](uint32_t j) {
            const raw_bound_t bound = D[entryIndex(dim, i, j)];
            if (bound == RAW_INF || outside) {
                return;
            }
            const double b = boundConstant(bound) - (values[i] - values[j]);
            const double candidate = isStrict(bound) ? base::nextBelow(b, STRICT_STEP) : b;
            // A valuation on a strict bound is already outside.
            if (b < 0 || candidate < 0) {
                outside = true;
                return;
            }
            if (candidate < delay) {
                delay = candidate;
                setOptional(distance, b, strict, isStrict(bound));
            }
        });
    }
    return !outside;
}

bool zone_t::maxPastDelay(const double* values, uint32_t dim, double& delay, double limit) const
{
    if (isEmpty()) {
        delay = INFINITE_DELAY;
        return false;
    }
    assert(dim == getDimension());
    if (dim == 1) {
        delay = limit;
        return true;
    }
    const raw_bound_t* D = getMatrix();
    delay = 0;
    // From outside, moving back may enter the zone further down; that is no
    // stay inside it.
    if (!dbm_contains_real_point(values, D, dim)) {
        return false;
    }
    Valuation moved(dim);
    std::copy_n(values, dim, moved.data());
    for (uint32_t i = 1; i < dim; ++i) {
        const raw_bound_t lower = D[i];
        double e = boundConstant(lower) - values[0] + values[i];
        if (e < 0) {
            continue;
        }
        if (isStrict(lower)) {
            e = base::nextBelow(e, STRICT_STEP);
        }
        if (e > delay) {
            // Moving every clock back by e is raising the reference clock by e.
            moved[0] = values[0] + e;
            if (dbm_contains_real_point(moved.data(), D, dim)) {
                delay = e;
            }
            moved[0] = values[0];
        }
    }
    delay = std::min(delay, limit);
    return delay > 0;
}

}  // namespace dbm
