/*
 * Simulates random runs through concrete states. run copies a start state and calls walk, which
 * repeats one step: choices lists the transitions with the delays at which they can fire, one
 * transition and one delay are drawn, delay advances the clocks and fire moves the processes and
 * checks invariants. The observer sees each step and ends the walk when the target holds. The
 * process cache, shared by these methods, holds how long each invariant still allows waiting and
 * which locations are committed; delay and fire must keep it in step with the state.
 */
#include "smc/random_walk.h"

#include "base/exceptions.h"
#include "engine/options/option_settings.h"
#include "smc/concrete_trace.h"
#include "smc/location_lookups.h"
#include "system/channels.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Receivers carry negative channel values. Looking at the last range alone relies on the ranges
// being in ascending order.
bool isReceiving(const Edge& edge)
{
    const auto& ranges = edge.channelReferences.ranges();
    return !ranges.empty() && ranges.back().hi < 0;
}

int32_t channelValue(const Edge& edge, EvaluationContext& context)
{
    // An edge without a channel yields 0, which the callers treat as a step without
    // synchronization.
    return edge.channel ? edge.channel->evaluate(context) : 0;
}

/// The edge's window [lo, hi] of delays after which its guard holds; lo > hi when never.
std::pair<double, double> edgeWindow(const Edge& edge, DelayEvalContext& context)
{
    constexpr std::pair<double, double> none{1.0, 0.0};
    // The context collects a delay window while guards are evaluated, so what an earlier
    // evaluation left must go first.
    context.reset();
    // Waiting changes clocks and not integers, so a false integer guard rules out every delay.
    if (!edge.evalIntegerGuard(context)) {
        return none;
    }
    const bool now = edge.evalClockGuard(context);
    // A guard that is false now may become true by waiting. At x = 1 the guard x >= 3 && x <= 5 is
    // false, yet its window is [2, 4].
    if (!now && !(context.lowerDelay() > 0.0 && !context.isViolated())) {
        return none;
    }
    return context.window();
}

// Appends the null pointer that marks the end of a transition for functions taking a bare edge
// array.
std::vector<Edge*> terminated(const std::vector<Edge*>& edges)
{
    std::vector<Edge*> out{edges};
    out.push_back(nullptr);
    return out;
}

}  // namespace

// ---- the run observer ----

void ReachRunObserver::beforeDelay(const ConcreteState& state)
{
    if (recorder != nullptr) {
        recorder->recordState(state);
    }
}

void ReachRunObserver::afterDelay(const ConcreteState& state, double delay)
{
    if (recorder != nullptr) {
        recorder->recordDelay(delay, state, -1);
    }
    progress();
}

void ReachRunObserver::onTransition(const ConcreteState& state, Edge* const* transition)
{
    recordTransition(state, transition);
}

bool ReachRunObserver::afterTransition(ConcreteState& state)
{
    progress();
    if (!target) {
        return true;
    }
    ConcreteEvalContext context(&state);
    // The return value is the opposite of satisfied: true means the walk goes on.
    satisfied = target->evaluate(context) != 0;
    return !satisfied;
}

void ReachRunObserver::finish(const ConcreteState& state)
{
    if (recorder != nullptr) {
        recorder->recordFinalState(state);
    }
    // The trace belongs to the caller, so the pointer must not outlast the run.
    recorder = nullptr;
}

// ---- the walk ----

RandomWalk::RandomWalk(std::shared_ptr<System> shared, const RandomizedSettings* options):
    system{std::move(shared)},
    usesRates{system->hasClockRates},
    heuristic{options != nullptr ? options->randHeuristic : 0}
{
    // bookkeepStart adds no start beyond this number, so the list of whole states is not
    // reallocated there.
    starts.reserve(maxStarts);
    retired.reserve(maxStarts);
}

RandomWalk::~RandomWalk() = default;

void RandomWalk::addStart(const ConcreteState& state)
{
    starts.push_back(WalkStart{state, 0, 0});
}

void RandomWalk::rotateEndBias()
{
    // Steps through indices 0 to 10 and back to 0; each table entry gives the chance of the latest
    // delay first, then of the earliest.
    endBiasIndex = endBiasIndex >= 10 ? 0 : endBiasIndex + 1;
    std::tie(pLatest, pEarliest) = endBiasTable[static_cast<std::size_t>(endBiasIndex)];
}

bool RandomWalk::run(ReachRunObserver& observer, uint32_t depthBound)
{
    if (starts.empty()) {
        throw Bug("The random walk has no start state.");
    }
    // Zero means not computed yet. The result is at least 1, so a state identical to a stored
    // start, at distance 0, is refused by bookkeepStart.
    if (distanceThreshold == 0) {
        const ConcreteState& first = starts.front().state;
        const double count = static_cast<double>(system->zoneClocks.size() + first.doubleCount() +
                                                 first.integerCount() + first.metaCount() + system->processCount());
        distanceThreshold = std::max(1, static_cast<int32_t>(thresholdShare * count));
    }
    std::size_t n = 0;
    // Heuristic 3 draws among the stored starts; the others begin from the first one.
    if (heuristic == 3) {
        n = random.uniformUnsigned(0, static_cast<uint32_t>(starts.size() - 1));
    }
    WalkStart& s = starts[n];
    s.uses += 1;
    const int32_t d0 = s.depth;
    // Walks change their state, so they work on a copy. It must be made before the start can be
    // moved away below.
    current = std::make_unique<ConcreteState>(s.state);
    // A later start is retired at its fifth use. The first is exempt, so the list does not run
    // empty. After the erase s refers to another or no element, which is why its depth was read
    // before.
    if (n != 0 && s.uses == 5) {
        retired.push_back(std::move(starts[n]));
        starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(n));
    }
    ConcreteState& state = *current;
    state.resize();
    state.clearDynamicSlots();
    ConcreteEvalContext context(&state);
    system->runBeginHooks(context);
    // The observer serves many runs, and a hit from the last one must not count for this one.
    observer.satisfied = false;
    foundTarget = false;
    // Heuristic 1 begins each run with fresh statistics, while 2 lets counts build up over the
    // runs.
    if (heuristic == 1) {
        system->resetStatistics();
        state.countEntered();
    } else if (heuristic == 2) {
        state.countEntered();
    }
    const bool go = walk(state, observer, d0, depthBound);
    // The observer and the end hooks are also served when walk stopped on a violation.
    observer.finish(state);
    system->runEndHooks(context);
    return go;
}

bool RandomWalk::walk(ConcreteState& state, ReachRunObserver& observer, int32_t d0, uint32_t bound)
{
    rates.resize(system->clockCount(), 1.0);
    resetProcessCache(state);
    double elapsed = 0.0;
    // The number of the step about to be taken, counted from the initial state: a start stored at
    // depth 5 goes on with step 6, so its earlier steps count against the bound. Signed 64 bits
    // hold both the stored depth and the unsigned bound.
    int64_t depth = int64_t{d0} + 1;
    if (depth > int64_t{bound}) {
        return true;
    }
    for (;;) {
        if (usesRates) {
            // Rates can change with the locations just entered, so they are refreshed before any
            // window is computed.
            updateRates(state);
        }
        std::vector<WalkChoice> list = choices(state);
        std::size_t last = 0;
        const bool coverage = heuristic == 1 || heuristic == 2;
        // Puts the least visited transitions first, judged by their first edge, and sets last to
        // the end of that group. Visit counts 0, 0 and 3 give last = 1, so the draw is between the
        // first two.
        if (coverage && list.size() > 1) {
            auto visits = [](const WalkChoice& c) { return static_cast<int32_t>(c.edges.front()->visitCount); };
            std::stable_sort(list.begin(), list.end(),
                             [&](const WalkChoice& x, const WalkChoice& y) { return visits(x) < visits(y); });
            const int32_t least = visits(list.front());
            const auto end = std::upper_bound(list.begin(), list.end(), least,
                                              [&](int32_t v, const WalkChoice& c) { return v < visits(c); });
            last = static_cast<std::size_t>(end - list.begin()) - 1;
        }

        std::size_t e = 0;
        double m = 0.0;
        for (;;) {
            if (list.empty()) {
                // A violation that emptied the list ends the search at once.
                return !violated;
            }
            if (heuristic == 4) {
                std::tie(e, m) = semanticChoice(list);
            } else if (coverage) {
                // A failed attempt shortens the list, so last is cut to fit. It also falls by one
                // per draw, which narrows retries towards the front.
                last = std::min(last, list.size() - 1);
                e = random.uniformUnsigned(0, static_cast<uint32_t>(last));
                if (last > 0) {
                    last -= 1;
                }
                m = pickDelay(list[e].earliest, list[e].latest);
            } else {
                e = random.uniformUnsigned(0, static_cast<uint32_t>(list.size() - 1));
                m = pickDelay(list[e].earliest, list[e].latest);
            }
            // Zero means no duration bound. With a bound of 10, 9.5 elapsed and a drawn delay of
            // 2, the delay becomes 0.5. If that lies outside the transition's window the run is
            // given up, which is no violation.
            if (durationBound > 0.0 && (m > durationBound || m + elapsed > durationBound)) {
                m = std::max(durationBound - elapsed, 2e-6);
                if (m < list[e].earliest || m > list[e].latest) {
                    return true;
                }
            }
            observer.beforeDelay(state);
            if (m != 0.0) {
                delay(state, m);
            }
            state.addTimeSpent(m);
            // False means that an invariant fails after the transition. The steps below then look
            // for a shorter delay for the same transition.
            if (fire(state, list[e])) {
                break;
            }
            // The search runs with the target locations still entered, since their invariants are
            // the ones to satisfy. It hands the state back with the delay undone.
            const double safe = lastSafeDelay(state, list[e].earliest, m);
            // Puts the processes back where they were before fire. Their cached bounds belonged to
            // other locations and have to be computed again.
            for (Edge* edge : list[e].edges) {
                const auto p = static_cast<std::size_t>(edge->process->getIndex());
                state.setLocation(p, edge->source);
                if (p < processCache.size()) {
                    processCache[p] = ProcessBound{false, edge->source->committed, 0.0};
                }
            }
            state.subtractTimeSpent(m);
            // No shorter delay works, so this transition is dropped and another one is drawn from
            // the rest.
            if (safe == -1.0) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(e));
                continue;
            }
            m = pickDelay(list[e].earliest, safe);
            if (m != 0.0) {
                delay(state, m);
            }
            state.addTimeSpent(m);
            fire(state, list[e]);
            break;
        }

        const WalkChoice& chosen = list[e];
        if (heuristic == 3) {
            // Called after the transition has fired, so a stored start is the state reached by
            // step number depth.
            bookkeepStart(state, list, static_cast<int32_t>(depth));
        }
        // These counts decide the order in which the coverage heuristics try transitions in later
        // steps.
        for (Edge* edge : chosen.edges) {
            edge->visitCount += 1;
        }
        state.countEntered();
        observer.afterDelay(state, m);
        const std::vector<Edge*> transition = terminated(chosen.edges);
        observer.onTransition(state, transition.data());
        elapsed += m;
        const bool go = observer.afterTransition(state);
        foundTarget = observer.satisfied;
        if (!go) {
            std::ostringstream text;
            text << "Found with probability distribution: LB/UB: " << pEarliest << "/" << pLatest
                 << " and curr. depth/max depth: " << depth << "/" << bound;
            result = text.str();
            return true;
        }
        // Tested after the target, so a step that reaches the target ends as a find even if it
        // also raised the flag.
        if (violated) {
            return false;
        }
        if (stopRequested) {
            return true;
        }
        depth += 1;
        if (depth > int64_t{bound}) {
            return true;
        }
    }
}

// The two chances are percentages. With 20 for the earliest and 30 for the latest, draws 0 to 19
// give the earliest, 20 to 49 the latest and 50 to 99 a uniform point between them.
double RandomWalk::pickDelay(double earliest, double latest)
{
    if (earliest == latest) {
        return earliest;
    }
    int32_t r;
    // In a window this narrow a point between the ends is pointless, so the draw covers just the
    // two chances, keeping their ratio; if both are 0 a coin decides.
    if (latest - earliest < 1e-9) {
        const int32_t t = pLatest + pEarliest;
        if (t == 0) {
            return random.uniformInt(0, 1) != 0 ? earliest : latest;
        }
        r = random.uniformInt(0, t - 1);
    } else {
        r = random.uniformInt(0, 99);
    }
    if (r < pEarliest) {
        return earliest;
    }
    if (r < pEarliest + pLatest) {
        return latest;
    }
    return random.uniformReal(earliest, latest);
}

// Draws the delay first, uniformly over all times at which something can fire, and then a
// transition among those open at that time. Long windows thus weigh more than short ones.
std::pair<std::size_t, double> RandomWalk::semanticChoice(const std::vector<WalkChoice>& list)
{
    // The union of the windows as sorted disjoint intervals; intervals that
    // overlap or touch (within one representable double) are merged.
    std::vector<std::pair<double, double>> windows;
    for (const WalkChoice& c : list) {
        if (c.earliest <= c.latest) {
            windows.emplace_back(c.earliest, c.latest);
        }
    }
    // Sorting by start lets one pass merge the windows: [0, 2], [1, 4] and [6, 7] become [0, 4]
    // and [6, 7], with a total length of 5.
    std::sort(windows.begin(), windows.end());
    std::vector<std::pair<double, double>> union_;
    for (const auto& [lo, hi] : windows) {
        if (!union_.empty() && lo <= std::nextafter(union_.back().second, infinity)) {
            union_.back().second = std::max(union_.back().second, hi);
        } else {
            union_.emplace_back(lo, hi);
        }
    }
    double total = 0.0;
    for (const auto& [a, b] : union_) {
        total += b - a;
    }
    // When each window is a single point there is no length to draw from, so a transition is drawn
    // instead and fires at its earliest delay.
    if (union_.empty() || !(total > 0.0)) {
        const std::size_t e = random.uniformUnsigned(0, static_cast<uint32_t>(list.size() - 1));
        return {e, list[e].earliest};
    }
    const double x = random.uniformReal(0.0, total);
    double m = 0.0;
    double before = 0.0;
    for (const auto& [a, b] : union_) {
        // Maps the drawn length back to a time. For [0, 4] and [6, 7], x = 4.5 passes the first
        // interval and gives 4.5 - 4 + 6 = 6.5.
        if (before + (b - a) >= x) {
            m = x - before + a;
            break;
        }
        before += b - a;
    }
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].earliest <= m && m <= list[i].latest) {
            candidates.push_back(i);
        }
    }
    // Rounding can put m just outside every window; throwing avoids firing a transition at a delay
    // it does not allow.
    if (candidates.empty()) {
        throw RuntimeException("Precision issues!");
    }
    return {candidates[random.uniformUnsigned(0, static_cast<uint32_t>(candidates.size() - 1))], m};
}

void RandomWalk::resetProcessCache(const ConcreteState& state)
{
    // Marks all delay bounds as unknown. The committed flags are filled at once because choices
    // reads them before any bound is computed.
    processCache.assign(state.locationCount(), ProcessBound{});
    for (std::size_t i = 0; i < state.locationCount(); ++i) {
        const Location* location = state.getLocation(i);
        processCache[i].committed = location != nullptr && location->committed;
    }
}

// Returns the longest wait that all current invariants allow, capped by noLimit so that it stays
// finite, or -1 when an invariant fails already.
double RandomWalk::maxDelay(ConcreteState& state)
{
    double m = noLimit;
    processCache.resize(state.locationCount());
    for (std::size_t i = 0; i < state.locationCount(); ++i) {
        const Location* location = state.getLocation(i);
        if (location == nullptr) {
            continue;
        }
        ProcessBound& entry = processCache[i];
        // A known bound is reused, since delay lowers it as time passes. For x <= 10 at x = 4 it
        // is 6, and after a delay of 2.5 it stands at 3.5 without a new evaluation.
        if (!entry.valid) {
            double bound = infinity;
            if (location->urgent) {
                bound = 0.0;
            } else if (location->invariant) {
                DelayEvalContext context(&state, rates.data());
                if (location->invariant->evaluate(context) == 0) {
                    reportSanityViolation(state, nullptr, i);
                    return -1.0;
                }
                bound = context.upperDelay();
            }
            entry.valid = true;
            entry.bound = bound;
        }
        m = std::min(m, entry.bound);
    }
    return m;
}

std::vector<WalkChoice> RandomWalk::choices(ConcreteState& state)
{
    std::vector<WalkChoice> list;
    if (rates.size() < system->clockCount()) {
        rates.resize(system->clockCount(), 1.0);
    }
    if (processCache.size() < state.locationCount()) {
        processCache.resize(state.locationCount());
    }
    const bool urgentSync = state.hasEnabledUrgentSync();
    bool committed = false;
    for (const ProcessBound& entry : processCache) {
        committed = committed || entry.committed;
    }
    // Time may not pass while an urgent synchronization is enabled or a process is in a committed
    // location. maxDelay is then not called, so it reports no violation either.
    const double limit = urgentSync || committed ? 0.0 : maxDelay(state);
    if (limit < 0.0) {
        return list;
    }
    const std::size_t n = std::min(state.locationCount(), system->processCount());
    for (std::size_t i = 0; i < n; ++i) {
        const Location* location = state.getLocation(i);
        if (location == nullptr) {
            continue;
        }
        for (const std::shared_ptr<Edge>& shared : outgoingEdgesOf(*location, *system)) {
            Edge* edge = shared.get();
            // Receivers are skipped here because they are added from the sender's side.
            if (isReceiving(*edge)) {
                continue;
            }
            DelayEvalContext context(&state, rates.data());
            const auto [lo, hi] = edgeWindow(*edge, context);
            if (lo > hi || lo > limit) {
                continue;
            }
            const double h = std::max(0.0, lo);
            // The wait limit cuts the guard's window: [2, 9] under a limit of 6 leaves [2, 6].
            const double u = std::min(limit, hi);
            const int32_t sent = channelValue(*edge, context);
            const int64_t id = sent > 0 ? int64_t{sent} : -int64_t{sent};
            // The range test guards the lookup; a number that is no known channel is handled as
            // binary.
            const bool known = id > 0 && static_cast<std::size_t>(id) <= system->channelCount();
            if (sent == 0 || (known && system->channel(static_cast<int32_t>(id)).broadcast)) {
                broadcastChoices(state, h, u, edge, sent, list);
            } else {
                binaryChoices(state, h, u, edge, sent, list);
            }
        }
    }
    // While a process is committed, a transition must leave at least one committed location. This
    // can be the receiver's, so the filter has to wait until the transitions are complete.
    if (committed) {
        std::erase_if(list, [](const WalkChoice& c) {
            return std::none_of(c.edges.begin(), c.edges.end(), [](const Edge* e) { return e->source->committed; });
        });
    }
    return list;
}

void RandomWalk::receivers(ConcreteState& state, std::size_t sender, int32_t c, double h, double u,
                           std::vector<std::pair<Edge*, std::pair<double, double>>>& out)
{
    out.clear();
    const std::size_t n = std::min(state.locationCount(), system->processCount());
    for (std::size_t j = 0; j < n; ++j) {
        const Location* location = state.getLocation(j);
        // A process does not synchronize with itself. The location's channel set spares evaluating
        // edges that cannot match.
        if (j == sender || location == nullptr || !location->syncChannels.contains(c)) {
            continue;
        }
        for (const std::shared_ptr<Edge>& shared : outgoingEdgesOf(*location, *system)) {
            Edge* edge = shared.get();
            DelayEvalContext context(&state, rates.data());
            if (channelValue(*edge, context) != c) {
                continue;
            }
            const auto [l2, u2] = edgeWindow(*edge, context);
            // Windows include both ends, so two that meet in one point still overlap. Sender [2,
            // 6] with receiver [4, 9] gives [4, 6].
            if (l2 > u2 || l2 > u || h > u2) {
                continue;
            }
            out.emplace_back(edge, std::make_pair(std::max(h, l2), std::min(u2, u)));
        }
    }
}

void RandomWalk::binaryChoices(ConcreteState& state, double h, double u, Edge* edge, int32_t sent,
                               std::vector<WalkChoice>& out)
{
    std::vector<std::pair<Edge*, std::pair<double, double>>> found;
    receivers(state, static_cast<std::size_t>(edge->process->getIndex()), -sent, h, u, found);
    // Each receiver makes a transition of its own. Without one nothing is added, so the sender has
    // to wait.
    for (const auto& [receiver, window] : found) {
        out.push_back(WalkChoice{{edge, receiver}, window.first, window.second});
    }
}

// Cuts the sender's window wherever a receiver's window opens or closes, so that each piece has a
// fixed set of participants. Sender [0, 10] with receiver [3, 6] gives the sender alone up to just
// below 3, both in [3, 6], and the sender alone from just above 6 to 10.
void RandomWalk::broadcastChoices(ConcreteState& state, double h, double u, Edge* edge, int32_t sent,
                                  std::vector<WalkChoice>& out)
{
    if (sent == 0) {
        out.push_back(WalkChoice{{edge}, h, u});
        return;
    }
    struct WindowEvent
    {
        Edge* edge;
        double time;
        bool isStart;
        bool isSender;
    };
    std::vector<WindowEvent> events{{edge, h, true, true}, {edge, u, false, true}};
    std::vector<std::pair<Edge*, std::pair<double, double>>> found;
    receivers(state, static_cast<std::size_t>(edge->process->getIndex()), -sent, h, u, found);
    for (const auto& [receiver, window] : found) {
        events.push_back({receiver, window.first, true, false});
        events.push_back({receiver, window.second, false, false});
    }
    // At equal times openings come before closings, so windows touching in a point share it. The
    // sender comes first among equals: it leads the active list from the start, and once it has
    // closed emit adds nothing more.
    std::stable_sort(events.begin(), events.end(), [](const WindowEvent& x, const WindowEvent& y) {
        if (x.time != y.time) {
            return x.time < y.time;
        }
        if (x.isStart != y.isStart) {
            return x.isStart;
        }
        return x.isSender && !y.isSender;
    });
    std::vector<Edge*> active{events.front().edge};
    double b = events.front().time;
    auto emit = [&](double lo, double hi) {
        // A segment without the sender is no transition.
        if (!active.empty() && active.front() == edge) {
            out.push_back(WalkChoice{active, lo, hi});
        }
    };
    for (std::size_t k = 1; k < events.size(); ++k) {
        const WindowEvent& p = events[k];
        const WindowEvent& q = events[k - 1];
        if (p.isStart) {
            // Several windows opening at one time make a single cut. The piece before it ends 1e-9
            // earlier, so that pieces do not overlap.
            if (!(q.isStart && q.time == p.time)) {
                if (!active.empty() && p.time != b) {
                    emit(b, p.time - 1e-9);
                }
                b = p.time;
            }
            active.push_back(p.edge);
        } else {
            // When several windows close together, the piece is emitted once, at the first
            // closing, while all of them are still active.
            if (!(!q.isStart && q.time == p.time)) {
                emit(b, p.time);
            }
            std::erase(active, p.edge);
            b = p.time + 1e-9;
        }
    }
}

// Moves all participants, applies the updates and then checks invariants, so these see the final
// values. On a failure it returns false and leaves the state changed; walk has to put the
// locations back.
bool RandomWalk::fire(ConcreteState& state, const WalkChoice& choice)
{
    bool shared = false;
    processCache.resize(state.locationCount());
    for (Edge* edge : choice.edges) {
        const auto p = static_cast<std::size_t>(edge->process->getIndex());
        state.setLocation(p, edge->target);
        processCache[p].valid = false;
        processCache[p].committed = edge->target->committed;
        // One edge that writes shared data is enough to make the cached bounds of other processes
        // doubtful.
        shared = shared || edge->writesShared;
    }
    const std::vector<Edge*> transition = terminated(choice.edges);
    {
        ConcreteEvalContext context(&state);
        system->applyUpdates(context, transition.data());
    }
    // Updates may add dynamic slots.
    processCache.resize(state.locationCount());
    ConcreteEvalContext check(&state);
    for (std::size_t i = 0; i < state.locationCount(); ++i) {
        const Location* location = state.getLocation(i);
        ProcessBound& entry = processCache[i];
        if (location == nullptr) {
            if (shared) {
                entry.valid = false;
            }
            continue;
        }
        // An invariant that depends on local data keeps its result while its process takes no
        // part, so it is skipped if its entry is valid. Participants were invalidated above and
        // are checked.
        if (!location->localOnly || !entry.valid) {
            if (location->invariant && location->invariant->evaluate(check) == 0) {
                reportSanityViolation(state, &choice.edges, i);
                return false;
            }
            // The invariant holds, but shared data in it may have changed how long it will hold,
            // so maxDelay must compute the bound again.
            if (shared && !location->localOnly) {
                entry.valid = false;
            }
        }
    }
    return true;
}

void RandomWalk::reportSanityViolation(ConcreteState& state, const std::vector<Edge*>* edges, std::size_t slot)
{
    // Makes the walk return false. The text built below becomes the message; edges is null when
    // the failure was found before a step, so no transition is named.
    violated = true;
    std::ostringstream text;
    const Process* process = system->getProcess(slot);
    const Location* location = state.getLocation(slot);
    text << "Location " << (process != nullptr ? process->getName() : std::string{}) << "."
         << (location != nullptr ? location->name : std::string{}) << "\n[ ";
    // The default of six digits would hide a clock that misses its limit by a rounding error.
    text << std::setprecision(16);
    for (uint32_t i = 0; i < state.getClockCount(); ++i) {
        const ClockVariable* clock = system->getClock(i);
        if (clock == nullptr || clock->getName().starts_with("#")) {
            continue;
        }
        text << clock->getName() << "=" << state.clockValues()[i] << " ";
    }
    text << "]\n";
    system->printValues(state, text);
    text << "\nviolates model sanity";
    if (edges != nullptr) {
        text << ", arrived by transition\n";
        const std::vector<Edge*> transition = terminated(*edges);
        EdgeVector::print(text, transition.data());
    }
    text << "\n";
    sanity = text.str();
}

// Unlike fire, this reports nothing, so trial delays during the bisection leave the violation flag
// alone.
bool RandomWalk::invariantsHold(ConcreteState& state)
{
    ConcreteEvalContext context(&state);
    for (std::size_t i = 0; i < state.locationCount(); ++i) {
        const Location* location = state.getLocation(i);
        if (location != nullptr && location->invariant && location->invariant->evaluate(context) == 0) {
            return false;
        }
    }
    return true;
}

// Looks for a late delay from a up to b at which safeAt holds, assuming that it holds up to some
// point and fails after it. Prefers a whole number; returns -1 when no tested point holds or a is
// not below b.
double RandomWalk::bisectLastSafe(double a, double b, const std::function<bool(double)>& safeAt)
{
    if (!(a < b)) {
        return -1.0;
    }
    double result = -1.0;
    double lo = a;
    double hi = b;
    // One halving of [lo, hi]; false once the halfway point is not inside.
    const auto halve = [&] {
        const double h = lo + (hi - lo) * 0.5;
        // Fails when no double lies strictly between the bounds, which keeps both loops from
        // running on without progress.
        if (!(lo < h && h < hi)) {
            return false;
        }
        if (safeAt(h)) {
            lo = h;
            result = h;
        } else {
            hi = h;
        }
        return true;
    };
    // Whole numbers first, while [lo, hi] holds two or more of them.
    while (std::ceil(lo) < std::floor(hi) && halve()) {
    }
    if (result != -1.0 && std::ceil(lo) <= std::floor(hi)) {
        // With a limit of 7.3 in [0, 10], halving tries 5, 7.5 and 6.25 and leaves 7 as the one
        // whole number, which holds and is returned. If the limit were strictly below 7, the
        // result would be 7 - 1e-9.
        const double r = std::ceil(result);
        return safeAt(r) ? r : r - 1e-9;
    }
    // No whole number left between the bounds, or no safe point met yet:
    // plain halving to 1e-9 (at most about 60 rounds for bounds below 2^30).
    for (int round = 0; round < 200 && hi - lo > 1e-9 && halve(); ++round) {
    }
    // Halving tests inner points alone, so the lower end gets its own test last.
    if (result == -1.0 && safeAt(a)) {
        result = a;
    }
    return result;
}

double RandomWalk::lastSafeDelay(ConcreteState& state, double a, double b)
{
    // The state has already waited b. Each trial moves it by the difference to the last position,
    // backwards if negative, instead of copying it; the final call returns it to delay 0.
    double position = b;
    const double safe = bisectLastSafe(a, b, [&](double t) {
        delay(state, t - position);
        position = t;
        return invariantsHold(state);
    });
    delay(state, -position);
    return safe;
}

void RandomWalk::delay(ConcreteState& state, double d)
{
    double* x = state.clockValues();
    const uint64_t n = state.getClockCount();
    // Clock 0 stays untouched; the others advance by their own rate.
    for (uint64_t i = 1; i < n; ++i) {
        const double rate = i < rates.size() ? rates[i] : 1.0;
        x[i] = rate * d + x[i];
        const double whole = std::nearbyint(x[i]);
        // Snaps values next to a whole number, so that sums such as ten times 0.1, slightly below
        // 1 in doubles, still meet guards that compare with 1.
        if (std::fabs(x[i] - whole) < 5e-10) {
            x[i] = whole;
        }
    }
    // Time spent shortens what the invariants still allow; a negative delay gives it back, and an
    // infinite bound stays infinite.
    for (ProcessBound& entry : processCache) {
        entry.bound -= d;
    }
}

void RandomWalk::updateRates(ConcreteState& state)
{
    // Back to the normal rate first, so that a rate set by a location left since then does not
    // linger.
    std::fill(rates.begin(), rates.end(), 1.0);
    setLocationRates(state, state.locationCount(), rates);
}

void RandomWalk::bookkeepStart(const ConcreteState& state, const std::vector<WalkChoice>& list, int32_t depth)
{
    // Room and spacing: a start is considered when the list is not full and enough calls have
    // passed since the last one was added.
    if (starts.size() >= maxStarts || startCounter < startPeriod) {
        startCounter += 1;
        return;
    }
    // With one transition at one possible delay the step was forced, so its result is not stored
    // as a start.
    if (list.size() == 1 && list.front().earliest == list.front().latest) {
        startCounter += 1;
        return;
    }
    // Retired starts are compared too, so that a region already used up is not stored again.
    for (const std::vector<WalkStart>* group : {&starts, &retired}) {
        for (const WalkStart& s : *group) {
            if (distance(s.state, state) < distanceThreshold) {
                // The counter keeps its value, so the very next step is considered again.
                return;
            }
        }
    }
    startCounter = 0;
    starts.push_back(WalkStart{state, depth, 0});
}

// Counts the components that differ, whatever the size of the difference: one changed location and
// two changed clocks make 3. Arrays of unequal length are compared over their common part.
int32_t RandomWalk::distance(const ConcreteState& a, const ConcreteState& b) const
{
    int32_t d = 0;
    for (std::size_t i = 0; i < std::min(a.locationCount(), b.locationCount()); ++i) {
        d += a.getLocation(i) != b.getLocation(i) ? 1 : 0;
    }
    const uint64_t clocks = std::min<uint64_t>({system->zoneClocks.size(), a.getClockCount(), b.getClockCount()});
    for (uint64_t i = 0; i < clocks; ++i) {
        d += a.clockValues()[i] != b.clockValues()[i] ? 1 : 0;
    }
    for (std::size_t i = 0; i < std::min(a.integerCount(), b.integerCount()); ++i) {
        d += a.integers()[i] != b.integers()[i] ? 1 : 0;
    }
    for (std::size_t i = 0; i < std::min(a.doubleCount(), b.doubleCount()); ++i) {
        // Written as a negated equality, so NaN differs from everything, another NaN included.
        d += !(a.doubles()[i] == b.doubles()[i]) ? 1 : 0;
    }
    for (std::size_t i = 0; i < std::min(a.metaCount(), b.metaCount()); ++i) {
        d += a.metas()[i] != b.metas()[i] ? 1 : 0;
    }
    return d;
}
