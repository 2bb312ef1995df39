/*
 * Turns the delay windows of single edges into the transitions of the network, and draws delays
 * from them. combineEdgeWindows sorts the edges into internal ones, senders and receivers, then
 * pairs each sender by handshake or broadcast; applyUrgentChannels cuts that result, and
 * uniformChoice picks from a list of transitions. The sweeps and the earliest-start lookup need
 * the ranges of a set in ascending order.
 */
#include "server/successor_windows.h"

#include "system/channels.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/location.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

namespace {

using base::RealRange;
using base::RealRangeSet;

// The channel reference of the edge, evaluated in this state; 0 stands for an edge without a
// channel. A sender's value c is matched by receivers whose value is -c.
int32_t channelValue(const Edge& edge, ConcreteState& state)
{
    if (!edge.channel) {
        return 0;
    }
    ConcreteEvalContext context{&state};
    return edge.channel->evaluate(context);
}

bool isReceiver(const Edge& edge)
{
    // The last range holds the largest reference the expression can take, so if its upper end is
    // negative, every possible value is. Ranges ending at -1 make a receiver; an edge that can
    // also reach 2 counts as a sender.
    const auto& ranges = edge.channelReferences.ranges();
    return !ranges.empty() && ranges.back().hi < 0;
}

bool synchronises(const Edge& edge)
{
    return !edge.channelReferences.empty();
}

Edge* const* intern(std::vector<Edge*> edges)
{
    // The closing null ends the edge list; applyUrgentChannels walks a transition until it meets
    // it.
    edges.push_back(nullptr);
    return EdgeVectorTable::intern(edges.data());
}

// The receivers of another process than the sender whose channel expression
// now gives -c.
std::vector<const edge_windows*> receiversOf(const std::vector<const edge_windows*>& receivers, const Edge& sender,
                                             int32_t c, ConcreteState& state)
{
    std::vector<const edge_windows*> matching;
    for (const edge_windows* receiver : receivers) {
        if (receiver->edge->process != sender.process && channelValue(*receiver->edge, state) == -c) {
            matching.push_back(receiver);
        }
    }
    return matching;
}

void handshakeWindows(const edge_windows& sender, int32_t c, const std::vector<const edge_windows*>& receivers,
                      ConcreteState& state, std::vector<TransitionWindows>& output)
{
    const bool committedState = state.hasCommitted();
    for (const edge_windows* partner : receiversOf(receivers, *sender.edge, c, state)) {
        RealRangeSet both = intersectWindows(sender.windows, partner->windows);
        if (both.empty()) {
            continue;  // shares no point with the sender
        }
        // In a committed state one of the two edges must leave a committed location, and it may be
        // either side.
        if (committedState && !sender.committed && !partner->committed) {
            continue;
        }
        output.push_back({intern({sender.edge, partner->edge}), std::move(both)});
    }
}

// A group of receivers together with the delays at which exactly these, of the receivers handled
// so far, are enabled.
struct Cell
{
    std::vector<const edge_windows*> receivers;
    RealRangeSet windows;
};

// Splits the delays into cells by the set of receivers enabled there, then makes one transition
// per cell. With A enabled up to 4 and B from 2 on, the cells are A alone before 2, both between 2
// and 4, and B alone after 4.
void broadcastWindows(const edge_windows& sender, int32_t c, const std::vector<const edge_windows*>& receivers,
                      ConcreteState& state, std::vector<TransitionWindows>& output)
{
    std::deque<Cell> cells;
    for (const edge_windows* receiver : receiversOf(receivers, *sender.edge, c, state)) {
        RealRangeSet rem = receiver->windows;
        std::size_t k = 0;
        while (!rem.empty()) {
            if (k == cells.size()) {
                // No existing cell overlaps what is left, so this receiver is alone there.
                cells.push_back({{receiver}, rem});
                break;
            }
            RealRangeSet common = intersectWindows(cells[k].windows, rem);
            if (common.empty()) {
                ++k;
                continue;
            }
            // The cell is replaced by its pieces at the end of the queue. k stays as it is,
            // because the erase moves the next cell into its place.
            Cell cell = std::move(cells[k]);
            cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(k));
            // Both differences need the old value of the other set, so outside is taken before rem
            // shrinks.
            RealRangeSet outside = cell.windows;
            outside.subtract(rem);
            rem.subtract(cell.windows);
            if (!outside.empty()) {
                // The receivers are copied here because the same list is extended and moved into
                // the shared part below.
                cells.push_back({cell.receivers, std::move(outside)});
            }
            cell.receivers.push_back(receiver);
            cells.push_back({std::move(cell.receivers), std::move(common)});
        }
    }
    for (const Cell& cell : cells) {
        // Only neighbours are compared. Receivers enter a cell in input order, so two of one
        // process are adjacent as long as the input lists each process's edges together.
        for (std::size_t k = 1; k < cell.receivers.size(); ++k) {
            const Edge& first = *cell.receivers[k - 1]->edge;
            if (first.process == cell.receivers[k]->edge->process) {
                throw NonDeterministicInputs(first.syncSource.get_position(), first.getSyncText());
            }
        }
    }
    const bool committedState = state.hasCommitted();
    RealRangeSet rest = sender.windows;
    for (const Cell& cell : cells) {
        const bool committedReceiver = std::any_of(cell.receivers.begin(), cell.receivers.end(),
                                                   [](const edge_windows* r) { return r->committed; });
        if (committedState && !sender.committed && !committedReceiver) {
            // Skipping leaves these delays in rest, but the sender is not committed here, so the
            // test after the loop keeps it from firing alone there.
            continue;
        }
        std::vector<Edge*> edges{sender.edge};
        for (const edge_windows* receiver : cell.receivers) {
            edges.push_back(receiver->edge);
        }
        RealRangeSet windows = intersectWindows(sender.windows, cell.windows);
        rest.subtract(windows);
        // The windows are empty when the cell misses the sender's own delays. Such entries stay in
        // the list until applyUrgentChannels drops them.
        output.push_back({intern(std::move(edges)), std::move(windows)});
    }
    // What remains are the delays at which no receiver listens; a broadcast sender does not wait
    // for one.
    if (!rest.empty() && (!committedState || sender.committed)) {
        output.push_back({intern({sender.edge}), std::move(rest)});
    }
}

}  // namespace

// Sweeps both sorted lists together and moves past whichever range ends first. [0,3],[5,8] with
// [2,6] gives [2,3] and [5,6]. Ranges that only touch give a single point, which is kept.
RealRangeSet intersectWindows(const RealRangeSet& a, const RealRangeSet& b)
{
    std::vector<RealRange> out;
    const auto& x = a.ranges();
    const auto& y = b.ranges();
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < x.size() && j < y.size()) {
        const double lo = std::max(x[i].lo, y[j].lo);
        const double hi = std::min(x[i].hi, y[j].hi);
        if (lo <= hi) {
            out.push_back({lo, hi});
        }
        if (y[j].hi < x[i].hi) {
            ++j;
        } else {
            ++i;
        }
    }
    return RealRangeSet{std::move(out)};
}

RealRangeSet clipWindows(const RealRangeSet& windows, double a, double b)
{
    std::vector<RealRange> out;
    if (a <= b) {
        for (const RealRange& r : windows.ranges()) {
            const double lo = std::max(r.lo, a);
            const double hi = std::min(r.hi, b);
            if (lo <= hi) {
                out.push_back({lo, hi});
            }
        }
    }
    return RealRangeSet{std::move(out)};
}

// The senders and receivers are pointers into edges, which must stay unchanged during the call.
std::vector<TransitionWindows> combineEdgeWindows(const ChannelLibrary& channels, const std::vector<edge_windows>& edges,
                                                  ConcreteState& state)
{
    std::vector<TransitionWindows> output;
    std::vector<const edge_windows*> receivers;
    std::vector<const edge_windows*> senders;
    const bool committedState = state.hasCommitted();
    for (const edge_windows& entry : edges) {
        if (!synchronises(*entry.edge)) {
            if (!committedState || entry.committed) {
                output.push_back({intern({entry.edge}), entry.windows});
            }
        } else if (isReceiver(*entry.edge)) {
            receivers.push_back(&entry);
        } else {
            senders.push_back(&entry);
        }
    }
    for (const edge_windows* sender : senders) {
        const int32_t c = channelValue(*sender->edge, state);
        // Neither 0 nor a number above the channel count names a channel, so such a sender yields
        // no transition in this state.
        if (c == 0 || static_cast<std::size_t>(std::abs(c)) > channels.channelCount()) {
            continue;
        }
        if (channels.channel(std::abs(c)).broadcast) {
            broadcastWindows(*sender, c, receivers, state, output);
        } else {
            handshakeWindows(*sender, c, receivers, state, output);
        }
    }
    return output;
}

// Works in two passes, since u must be known from all transitions before the first is cut. With an
// urgent transition at [3,7] and another at [1,5], u is 3 and they become [3,3] and [1,3].
double applyUrgentChannels(const ChannelLibrary& channels, std::vector<TransitionWindows>& transitions,
                           ConcreteState& state)
{
    double u = std::numeric_limits<double>::infinity();
    if (transitions.empty()) {
        return u;
    }
    for (const TransitionWindows& t : transitions) {
        if (t.windows.empty()) {
            continue;
        }
        for (Edge* const* edge = t.transition; *edge != nullptr; ++edge) {
            const int32_t v = channelValue(**edge, state);
            if (v != 0 && static_cast<std::size_t>(std::abs(v)) <= channels.channelCount() &&
                channels.channel(std::abs(v)).urgent) {
                // front() needs a non-empty set, which the check at the top of the loop provides.
                u = std::min(u, t.windows.ranges().front().lo);
            }
        }
    }
    std::vector<TransitionWindows> kept;
    for (TransitionWindows& t : transitions) {
        // Without an urgent transition u is infinite, so this only removes negative delays and
        // empty entries.
        t.windows = clipWindows(t.windows, 0.0, u);
        if (!t.windows.empty()) {
            kept.push_back(std::move(t));
        }
    }
    transitions = std::move(kept);
    return u;
}

double windowMeasure(const RealRangeSet& windows)
{
    double total = 0.0;
    for (const RealRange& r : windows.ranges()) {
        // Assumes the ranges do not overlap. A single point adds 0, and an unbounded range makes
        // the total infinite.
        total += r.hi - r.lo;
    }
    return total;
}

// Walks the windows until the wanted length is used up. For [1,2],[5,8] and 0.5 the total is 4 and
// the target 2; the first window uses 1, so the answer is 5 + 1 = 6. If all windows are points,
// the first one is answered.
double delayAtFraction(const RealRangeSet& windows, double fraction)
{
    const auto& ranges = windows.ranges();
    if (ranges.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    double remaining = std::clamp(fraction, 0.0, 1.0) * windowMeasure(windows);
    for (const RealRange& r : ranges) {
        const double length = r.hi - r.lo;
        if (remaining <= length) {
            return r.lo + remaining;
        }
        remaining -= length;
    }
    // Reached only when rounding leaves a small remainder after the last window.
    return ranges.back().hi;
}

std::pair<Edge* const*, double> uniformChoice(const std::vector<TransitionWindows>& transitions, uint32_t index,
                                              double u)
{
    // at() throws std::out_of_range for an index beyond the list.
    const TransitionWindows& chosen = transitions.at(index);
    const auto& ranges = chosen.windows.ranges();
    if (ranges.empty()) {
        return {chosen.transition, std::numeric_limits<double>::quiet_NaN()};
    }
    // The negated test is true for infinity and for NaN. An infinite measure could not be scaled
    // by a fraction, so this case has its own formula.
    if (!(std::fabs(ranges.back().hi) <= std::numeric_limits<double>::max())) {
        // For [2, infinity) and u = 0.5 this gives 20, hence a delay of 22. u must stay below 1 to
        // keep the divisor positive.
        double remaining = 10.0 / (1.0 - u);
        for (const RealRange& r : ranges) {
            if (remaining <= r.hi - r.lo) {
                return {chosen.transition, r.lo + remaining};
            }
            remaining -= r.hi - r.lo;
        }
        return {chosen.transition, ranges.back().hi};
    }
    return {chosen.transition, delayAtFraction(chosen.windows, u)};
}
