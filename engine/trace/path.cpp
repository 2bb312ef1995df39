#include "engine/trace/path.h"

#include "dbm/fed.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

Path::Path(std::shared_ptr<Path> parent, Edge* const* transition, SymbolicState* state):
    parent{std::move(parent)}, transition{transition}, state{state}
{}

Path::~Path()
{
    if (state) {
        state->release();
    }
    // Unlink sole-owned ancestors one by one: destroying a long path through
    // the nested destructors would recurse once per node.
    std::shared_ptr<Path> ancestor = std::move(parent);
    while (ancestor && ancestor.use_count() == 1) {
        std::shared_ptr<Path> up = std::move(ancestor->parent);
        ancestor.reset();
        ancestor = std::move(up);
    }
}

Path* Path::linkFromRoot(Path* node)
{
    Path* current = node;
    while (current->parent) {
        current->parent->next = current;
        current = current->parent.get();
    }
    return current;
}

std::size_t Path::length() const
{
    std::size_t n = 1;
    for (const Path* p = parent.get(); p; p = p->parent.get()) {
        ++n;
    }
    return n;
}

namespace {

/// Whether time may pass in the state: no committed or urgent location and
/// no enabled urgent synchronisation.
bool canDelay(SymbolicState& state)
{
    return !state.hasUrgentOrCommitted() && !state.hasEnabledUrgentSync();
}

/// The clocks stopped in the state's locations, when the model has clock
/// rates and some clock stops there; else empty. The vector holds the
/// stopped half and the rated half of System::stoppedClocks.
std::vector<uint32_t> stoppedClocksOf(SymbolicState& state, System& system)
{
    if (!system.hasClockRates) {
        return {};
    }
    std::vector<uint32_t> buffer(2 * system.stoppedClockWords(), 0u);
    SymbolicEvalContext context(&state);
    if (!system.stoppedClocks(context, buffer.data())) {
        return {};
    }
    return buffer;
}

bool isStopped(const std::vector<uint32_t>& stopped, uint32_t clock)
{
    return !stopped.empty() && (stopped[clock / 32] & (uint32_t{1} << (clock % 32))) != 0;
}

/// Finds the clocks a transition resets: its clock assignments change no
/// zone, they only mark the assigned clock.
class ClockResetRecorder : public SymbolicEvalContext
{
public:
    ClockResetRecorder(SymbolicState* state, std::vector<uint8_t>& marks, uint32_t& count):
        SymbolicEvalContext{state}, marks{marks}, count{count}
    {}

    void setClock(uint32_t i, int32_t) override { mark(i); }
    void copyClock(uint32_t i, uint32_t) override { mark(i); }

private:
    void mark(uint32_t clock)
    {
        if (clock < marks.size() && marks[clock] == 0) {
            marks[clock] = 1;
            ++count;
        }
    }

    std::vector<uint8_t>& marks;
    uint32_t& count;
};

}  // namespace

void Path::stabilizeBackward(Path* last)
{
    for (Path* node = last; node->parent; node = node->parent.get()) {
        Path* parent = node->parent.get();
        SymbolicState& source = *parent->state;
        System& system = *source.getSystem();
        dbm::fed_t reachable = node->state->zone;
        source.stepBack(node->transition, reachable);
        if (canDelay(source)) {
            std::vector<uint32_t> stopped = stoppedClocksOf(source, system);
            if (stopped.empty()) {
                reachable.past();
            } else {
                reachable.pastStopped(stopped.data());
            }
        }
        source.zone &= reachable;
    }
}

double backDelay(SymbolicState& state, System& system, double* valuation, double margin)
{
    if (!canDelay(state) || state.zone.isEmpty()) {
        return 0.0;
    }
    const uint32_t dim = state.zone.getDimension();
    const std::vector<uint32_t> stopped = stoppedClocksOf(state, system);
    const dbm::zone_t& zone = *state.zone.begin();
    bool any = false;
    double delay = 0.0;
    for (uint32_t i = 1; i < dim; ++i) {
        if (isStopped(stopped, i)) {
            continue;
        }
        const dbm::raw_bound_t lower = zone.bound(0, i);
        double slack = valuation[i] + static_cast<double>(dbm::boundConstant(lower));
        if (dbm::isStrict(lower)) {
            slack = slack <= margin ? slack / 2 : slack - margin;
        }
        if (!any || slack < delay) {
            delay = slack;
            any = true;
        }
    }
    if (!any || delay == 0.0) {
        return 0.0;
    }
    for (uint32_t i = 1; i < dim; ++i) {
        if (!isStopped(stopped, i)) {
            valuation[i] -= delay;
        }
    }
    return delay;
}

void delayClocks(SymbolicState& state, double* valuation, uint64_t count, double delay)
{
    const std::vector<uint32_t> stopped = stoppedClocksOf(state, *state.getSystem());
    const uint64_t zoneClocks = state.zone.getDimension();
    for (uint64_t i = 1; i < count; ++i) {
        if (i >= zoneClocks || !isStopped(stopped, static_cast<uint32_t>(i))) {
            valuation[i] += delay;
        }
    }
}

uint32_t clocksAssignedBy(SymbolicState& source, Edge* const* transition, std::vector<uint8_t>& marks)
{
    marks.assign(source.zone.getDimension(), 0);
    uint32_t count = 0;
    SymbolicState* scratch = source.cloneDiscrete();
    struct Release
    {
        SymbolicState* state;
        ~Release() { state->release(); }
    } releaseScratch{scratch};
    ClockResetRecorder recorder(scratch, marks, count);
    source.getSystem()->applyUpdates(recorder, transition);
    return count;
}

namespace {

using Rational = boost::multiprecision::cpp_rational;

/// One clock assignment of a transition: a constant, or the value another
/// clock has at that point of the update.
struct ClockAssignment
{
    uint32_t clock;
    bool copy;
    int32_t value;  ///< the constant, or the clock copied
};

/// Lists a transition's clock assignments in the order the updates make them.
class ClockAssignmentRecorder : public SymbolicEvalContext
{
public:
    ClockAssignmentRecorder(SymbolicState* state, std::vector<ClockAssignment>& out): SymbolicEvalContext{state}, out{out}
    {}

    void setClock(uint32_t i, int32_t value) override { out.push_back({i, false, value}); }
    void copyClock(uint32_t i, uint32_t j) override
    {
        // A copy of the reference clock is the constant 0.
        out.push_back(j == 0 ? ClockAssignment{i, false, 0} : ClockAssignment{i, true, static_cast<int32_t>(j)});
    }

private:
    std::vector<ClockAssignment>& out;
};

/// Takes the transition from `source` with the clock values `clocks`.
void applyClockUpdates(SymbolicState& source, Edge* const* transition, std::vector<Rational>& clocks)
{
    std::vector<ClockAssignment> assignments;
    SymbolicState* scratch = source.cloneDiscrete();
    struct Release
    {
        SymbolicState* state;
        ~Release() { state->release(); }
    } releaseScratch{scratch};
    ClockAssignmentRecorder recorder(scratch, assignments);
    source.getSystem()->applyUpdates(recorder, transition);
    for (const ClockAssignment& assignment : assignments) {
        if (assignment.clock == 0 || assignment.clock >= clocks.size()) {
            continue;
        }
        if (!assignment.copy) {
            clocks[assignment.clock] = assignment.value;
        } else if (static_cast<std::size_t>(assignment.value) < clocks.size()) {
            clocks[assignment.clock] = Rational{clocks[static_cast<std::size_t>(assignment.value)]};
        }
    }
}

/// The delays d for which the clocks plus d (stopped clocks standing still)
/// lie in a zone: from `low` to `high`, each end open when strict.
struct DelayInterval
{
    Rational low{0};
    bool lowStrict{false};
    Rational high{0};
    bool highStrict{false};
    bool bounded{false};  ///< whether `high` is an end at all
};

bool delaysInto(const dbm::zone_t& zone, const std::vector<Rational>& clocks, const std::vector<uint32_t>& stopped,
                DelayInterval& delays)
{
    const uint32_t dim = zone.getDimension();
    delays = DelayInterval{};
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const dbm::raw_bound_t bound = zone.bound(i, j);
            if (i == j || bound == dbm::RAW_INF) {
                continue;
            }
            // x_i - x_j runs with d at the rate of i less the rate of j.
            const int rate = (i != 0 && !isStopped(stopped, i) ? 1 : 0) - (j != 0 && !isStopped(stopped, j) ? 1 : 0);
            const Rational room = Rational{dbm::boundConstant(bound)} - (clocks[i] - clocks[j]);
            const bool strict = dbm::isStrict(bound);
            if (rate == 0) {
                if (room < 0 || (room == 0 && strict)) {
                    return false;
                }
            } else if (rate > 0) {
                if (!delays.bounded || room < delays.high || (room == delays.high && strict)) {
                    delays.high = room;
                    delays.highStrict = strict;
                    delays.bounded = true;
                }
            } else if (-room > delays.low || (-room == delays.low && strict)) {
                delays.low = -room;
                delays.lowStrict = strict;
            }
        }
    }
    return !delays.bounded || delays.low < delays.high ||
           (delays.low == delays.high && !delays.lowStrict && !delays.highStrict);
}

/// The delay taken in an interval: its lower end when that is included,
/// else the first multiple of 1/2^k after it, for the least k that finds
/// one no further than half a time unit on, so that values keep short
/// binary fractions and the delay stays close to the earliest.
Rational earliestDelay(const DelayInterval& delays)
{
    if (!delays.lowStrict) {
        return delays.low;
    }
    Rational cap = delays.low + Rational{1, 2};
    bool capStrict = false;
    if (delays.bounded && (delays.high < cap || (delays.high == cap && delays.highStrict))) {
        cap = delays.high;
        capStrict = delays.highStrict;
    }
    Rational unit{1};
    for (;;) {
        // The first multiple of unit above the lower end.
        const Rational steps = delays.low / unit;
        boost::multiprecision::cpp_int whole = numerator(steps) / denominator(steps);
        if (whole * unit <= delays.low) {
            ++whole;
        }
        const Rational candidate = Rational{whole} * unit;
        if (candidate < cap || (candidate == cap && !capStrict)) {
            return candidate;
        }
        unit /= 2;
    }
}

/// The earliest delay after which the clocks lie in the federation, or
/// false when none does (or, when time cannot pass, when they do not lie in
/// it already).
bool delayInto(const dbm::fed_t& target, const std::vector<Rational>& clocks, const std::vector<uint32_t>& stopped,
               bool mayDelay, Rational& delay)
{
    bool found = false;
    for (const dbm::zone_t& zone : target) {
        DelayInterval delays;
        if (!delaysInto(zone, clocks, stopped, delays)) {
            continue;
        }
        if (!mayDelay) {
            if (delays.low == 0 && !delays.lowStrict) {
                delay = 0;
                return true;
            }
            continue;
        }
        const Rational candidate = earliestDelay(delays);
        if (!found || candidate < delay) {
            delay = candidate;
            found = true;
        }
    }
    return found;
}

}  // namespace

void concretizeTrace(Path* last, double* valuation)
{
    const uint32_t dim = last->state->zone.getDimension();
    if (dim <= 1) {
        return;
    }
    std::vector<Path*> nodes;
    for (Path* node = last; node != nullptr; node = node->parent.get()) {
        nodes.push_back(node);
    }
    std::reverse(nodes.begin(), nodes.end());
    const std::size_t m = nodes.size() - 1;
    System& system = *last->state->getSystem();

    // Backwards: leave[k] holds the valuations in which node k may be left
    // (the last one: reached) so that the rest of the path can follow.
    std::vector<dbm::fed_t> leave(nodes.size());
    std::vector<std::vector<uint32_t>> stopped(nodes.size());
    std::vector<bool> mayDelay(nodes.size());
    for (std::size_t k = 0; k <= m; ++k) {
        stopped[k] = stoppedClocksOf(*nodes[k]->state, system);
        mayDelay[k] = canDelay(*nodes[k]->state);
    }
    leave[m] = last->state->zone;
    for (std::size_t k = m; k > 0; --k) {
        // The entries of node k from which waiting within its invariants
        // reaches leave[k]. (The last node's zone may be narrowed to the
        // goal, so the invariants are applied rather than the zone.)
        dbm::fed_t entered = leave[k];
        if (mayDelay[k]) {
            if (stopped[k].empty()) {
                entered.past();
            } else {
                entered.pastStopped(stopped[k].data());
            }
            SymbolicState* scratch = nodes[k]->state->cloneDiscrete();
            scratch->zone.swap(entered);
            SymbolicEvalContext context(scratch);
            const bool admitted = system.applyInvariants(*scratch, context);
            scratch->zone.swap(entered);
            scratch->release();
            if (!admitted) {
                entered.clear();
            }
        }
        SymbolicState& source = *nodes[k - 1]->state;
        source.stepBack(nodes[k]->transition, entered);
        leave[k - 1] = source.zone;
        leave[k - 1] &= entered;
    }

    // Forwards from the start valuation: the earliest delay in each node
    // after which it can be left, then its transition's clock updates.
    std::vector<Rational> clocks(dim);
    for (uint32_t i = 0; i < dim; ++i) {
        clocks[i] = Rational{valuation[i]};
    }
    clocks[0] = 0;
    std::vector<double> delays(nodes.size());
    for (std::size_t k = 0; k <= m; ++k) {
        Rational delay;
        if (!delayInto(leave[k], clocks, stopped[k], mayDelay[k], delay)) {
            throw std::out_of_range{"Failed to generate trace"};
        }
        delays[k] = delay.convert_to<double>();
        for (uint32_t i = 1; i < dim; ++i) {
            if (!isStopped(stopped[k], i)) {
                clocks[i] += delay;
            }
        }
        if (k < m) {
            applyClockUpdates(*nodes[k]->state, nodes[k + 1]->transition, clocks);
        }
    }
    for (std::size_t k = 0; k <= m; ++k) {
        nodes[k]->delay = delays[k];
    }
}
