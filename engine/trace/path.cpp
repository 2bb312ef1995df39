#include "engine/trace/path.h"

#include "dbm/fed.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <limits>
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

/// A symbolic context whose clock operations act on a federation of its own
/// instead of the state's zone.
class ProxyState : public SymbolicEvalContext
{
public:
    ProxyState(SymbolicState* state, dbm::fed_t& federation): SymbolicEvalContext{state}, federation{federation} {}

    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t n) override
    {
        return federation.addConstraints(constraints, n);
    }
    void setClock(uint32_t i, int32_t value) override
    {
        if (i > 0 && i < federation.getDimension()) {
            federation.assignClock(i, value);
        }
    }
    void copyClock(uint32_t i, uint32_t j) override
    {
        if (i > 0 && i < federation.getDimension() && j < federation.getDimension()) {
            federation.assignClockFromClock(i, j);
        }
    }

private:
    dbm::fed_t& federation;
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

namespace {

/// The zone in which the node was entered: the parent's zone within the
/// transition's guards, with the transition's clock updates applied (no time
/// passed yet). Empty for a node without parent.
dbm::fed_t entryZone(Path& node, System& system)
{
    Path* parent = node.parent.get();
    if (parent == nullptr || node.transition == nullptr) {
        return {};
    }
    dbm::fed_t entry = parent->state->zone;
    SymbolicState* scratch = parent->state->cloneDiscrete();
    struct Release
    {
        SymbolicState* state;
        ~Release() { state->release(); }
    } releaseScratch{scratch};
    ProxyState proxy(scratch, entry);
    for (Edge* const* edge = node.transition; *edge != nullptr; ++edge) {
        (*edge)->evalClockGuard(proxy);
    }
    system.applyUpdates(proxy, node.transition);
    return entry;
}

/// One end of the delays d that keep the valuation minus d inside a zone.
struct DelayEnd
{
    double value;
    bool strict;
};

/// Moves the valuation back in time into the zone in which its node was
/// entered, and answers the delay; false when no delay leads there. A node
/// whose transition reset a clock was entered with that clock at its new
/// value, so the delay back is fixed by it; the lower bounds of the node's
/// own zone (the entry let time pass) would allow more or less. Of the delays
/// possible the largest is taken, less `margin` (or half the way) at a strict
/// end, as backDelay does.
bool delayBackToEntry(const dbm::fed_t& entry, double* valuation, uint32_t dim, double margin, double& delay)
{
    std::vector<double> moved(dim);
    for (const dbm::zone_t& zone : entry) {
        DelayEnd least{0.0, false};
        DelayEnd most{std::numeric_limits<double>::infinity(), false};
        for (uint32_t i = 1; i < dim; ++i) {
            const dbm::raw_bound_t upper = zone.bound(i, 0);
            if (upper != dbm::RAW_INF) {
                // valuation[i] - d below the upper bound: d above valuation[i] - c.
                const double d = valuation[i] - static_cast<double>(dbm::boundConstant(upper));
                if (d > least.value || (d == least.value && dbm::isStrict(upper))) {
                    least = {d, dbm::isStrict(upper)};
                }
            }
            const dbm::raw_bound_t lower = zone.bound(0, i);
            const double d = valuation[i] + static_cast<double>(dbm::boundConstant(lower));
            if (d < most.value || (d == most.value && dbm::isStrict(lower))) {
                most = {d, dbm::isStrict(lower)};
            }
        }
        if (most.value < least.value || (most.value == least.value && (most.strict || least.strict))) {
            continue;
        }
        double d = most.value;
        if (most.strict) {
            d = most.value - margin > least.value ? most.value - margin : (least.value + most.value) / 2;
        }
        moved[0] = 0.0;
        for (uint32_t i = 1; i < dim; ++i) {
            moved[i] = valuation[i] - d;
        }
        if (!zone.containsPoint(moved.data(), dim)) {
            continue;
        }
        std::copy(moved.begin(), moved.end(), valuation);
        delay = d;
        return true;
    }
    return false;
}

/// The delay of a node before its next transition, moving the valuation back
/// to the node's start: back to the zone it was entered in when that is known
/// (a node with a parent and no stopped clocks), else to its zone's lower
/// bounds. False when the valuation cannot be moved back into the entry.
bool nodeDelay(Path& node, System& system, double* valuation, double margin, const dbm::fed_t& entry)
{
    SymbolicState& state = *node.state;
    if (entry.isEmpty() || !canDelay(state)) {
        node.delay = backDelay(state, system, valuation, margin);
        return true;
    }
    return delayBackToEntry(entry, valuation, state.zone.getDimension(), margin, node.delay);
}

/// The entry zone used for the node's delay: empty (lower bounds only) for a
/// node without parent and for stopped clocks, which do not move back with
/// time.
dbm::fed_t entryForDelay(Path& node, System& system)
{
    if (!stoppedClocksOf(*node.state, system).empty()) {
        return {};
    }
    return entryZone(node, system);
}

}  // namespace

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

void concretizeTrace(Path* last, double* valuation)
{
    System& system = *last->state->getSystem();
    const uint32_t dim = last->state->zone.getDimension();
    if (dim <= 1) {
        return;
    }
    const std::vector<double> entry(valuation, valuation + dim);
    std::vector<uint8_t> marks;
    // Each node's entry zone, from the last node back.
    std::vector<dbm::fed_t> entries;
    for (Path* node = last; node != nullptr; node = node->parent.get()) {
        entries.push_back(entryForDelay(*node, system));
    }
    double margin = 0.5;
    for (int attempt = 0; attempt < 19; ++attempt, margin /= 2) {
        std::copy(entry.begin(), entry.end(), valuation);
        bool failed = !nodeDelay(*last, system, valuation, margin, entries[0]);
        std::size_t depth = 1;
        for (Path* node = last; node->parent && !failed; node = node->parent.get(), ++depth) {
            Path* parent = node->parent.get();
            const uint32_t resets = clocksAssignedBy(*parent->state, node->transition, marks);
            if (resets > 0) {
                dbm::fed_t guarded = parent->state->zone;
                ProxyState proxy(parent->state, guarded);
                for (Edge* const* edge = node->transition; *edge != nullptr; ++edge) {
                    (*edge)->evalClockGuard(proxy);
                }
                try {
                    guarded.pickValuation(valuation, dim, marks.data());
                } catch (const std::out_of_range&) {
                    failed = true;
                    break;
                }
            }
            failed = !nodeDelay(*parent, system, valuation, margin, entries[depth]);
        }
        if (!failed) {
            return;
        }
    }
    std::copy(entry.begin(), entry.end(), valuation);
    throw std::out_of_range{"Failed to generate trace"};
}
