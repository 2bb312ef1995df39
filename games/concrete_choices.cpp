// The concrete choices of a zone strategy: which delay to let pass and which
// controllable edge to take, drawn within the windows the strategy allows
// (uniformly under a bounding invariant, exponentially with the location's
// rate otherwise), with the strategy's own random generator.
#include "games/strategy.h"

#include "smc/location_lookups.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace duel {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

/// Sorted disjoint closed intervals; neighbours one unit in the last place
/// apart are merged.
struct WindowUnion
{
    void insert(double lo, double hi)
    {
        auto at = std::lower_bound(parts.begin(), parts.end(), lo,
                                   [](const std::pair<double, double>& p, double v) { return p.first < v; });
        at = parts.insert(at, {lo, hi});
        // Merge with the earlier neighbours, then with the later ones.
        while (at != parts.begin() && std::nextafter(std::prev(at)->second, infinity) >= at->first) {
            auto before = std::prev(at);
            before->first = std::min(before->first, at->first);
            before->second = std::max(before->second, at->second);
            at = std::prev(parts.erase(at));
        }
        while (std::next(at) != parts.end() && std::nextafter(at->second, infinity) >= std::next(at)->first) {
            at->second = std::max(at->second, std::next(at)->second);
            parts.erase(std::next(at));
        }
    }

    /// The earliest point of the union at or after t (t itself when inside).
    double atOrAfter(double t) const
    {
        for (const auto& [lo, hi] : parts) {
            if (t <= hi) {
                return std::max(t, lo);
            }
        }
        return t;
    }

    std::vector<std::pair<double, double>> parts;
};

struct Candidate
{
    const Edge* edge;
    double entry;
    double leave;
};

}  // namespace

double Strategy::locationDelay(const ConcreteState& state, const Location& location, double lo, double hi)
{
    // A bounding invariant draws uniformly; a window without an end needs a rate.
    if (!location.invariantClocks.empty() && std::isfinite(hi)) {
        return random.uniformReal(lo, hi);
    }
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    const double rate = exponentialRateOf(location, *system, context);
    if (!(rate > 0.0)) {
        // The process would wait for ever: the latest point of the window.
        return hi;
    }
    const double drawn = random.exponential(rate);
    return std::isfinite(hi) ? lo + std::fmod(drawn, hi - lo) : lo + drawn;
}

double Strategy::proposeDelay(const ConcreteState& state)
{
    double lo = 0.0;
    double hi = 0.0;
    if (!actionWindow(state, nullptr, lo, hi)) {
        return 0.0;
    }
    if (lo == hi) {
        return lo;
    }
    double delay = hi;
    for (std::size_t slot = 0; slot < state.locationCount(); ++slot) {
        const Location* location = state.getLocation(slot);
        if (location == nullptr) {
            continue;
        }
        const auto& marks = location->syncChannels.ranges();
        if (!marks.empty() && marks.back().hi < 0) {
            continue;
        }
        const double x = locationDelay(state, *location, lo, hi);
        if (!std::isnan(x)) {
            delay = std::min(delay, x);
        }
    }
    return delay;
}

std::pair<const Edge*, double> Strategy::chooseAction(const ConcreteState& state, double bound)
{
    std::pair<const Edge*, double> result{nullptr, 0.0};
    uint32_t ties = 0;
    const bool urgentOrCommitted = state.hasUrgentOrCommitted();
    const bool committed = state.hasCommitted();
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    std::vector<Candidate> candidates;
    for (std::size_t slot = 0; slot < state.locationCount(); ++slot) {
        const Location* location = state.getLocation(slot);
        if (location == nullptr) {
            continue;
        }
        candidates.clear();
        WindowUnion windows;
        for (const std::shared_ptr<Edge>& edge : outgoingEdgesOf(*location, *system)) {
            if (!edge->controllable) {
                continue;
            }
            const int32_t channel = edge->channel ? edge->channel->evaluate(context) : 0;
            if (channel < 0) {
                continue;
            }
            double entry = 0.0;
            double leave = 0.0;
            if (!actionWindow(state, edge.get(), entry, leave) || entry > bound) {
                continue;
            }
            if (!urgentOrCommitted) {
                if (channel > 0 && static_cast<std::size_t>(channel) <= system->channelCount() &&
                    system->channel(channel).urgent) {
                    leave = entry;
                }
            } else {
                if (entry > 0.0 || (committed && !location->committed)) {
                    continue;
                }
                leave = 0.0;
            }
            candidates.push_back({edge.get(), entry, leave});
            if (entry <= leave) {
                windows.insert(entry, leave);
            }
        }
        if (candidates.empty() || windows.parts.empty()) {
            continue;
        }
        const double first = windows.parts.front().first;
        const double last = windows.parts.back().second;
        double t = first == last ? first : locationDelay(state, *location, first, last);
        // A draw in a gap between windows waits for the next one.
        t = windows.atOrAfter(t);
        if (!std::isfinite(t)) {
            continue;
        }
        const Edge* pick = nullptr;
        uint32_t matching = 0;
        for (const Candidate& c : candidates) {
            if (c.entry <= t && t <= c.leave) {
                ++matching;
                if (random.uniformUpTo(matching - 1) == 0) {
                    pick = c.edge;
                }
            }
        }
        if (pick == nullptr) {
            continue;
        }
        if (ties != 0 && t < result.second) {
            ties = 1;
            result = {pick, t};
        } else if (t > result.second && result.first != nullptr) {
            continue;
        } else {
            ++ties;
            if (random.uniformUpTo(ties - 1) == 0) {
                result = {pick, t};
            }
        }
    }
    return result;
}

}  // namespace duel
