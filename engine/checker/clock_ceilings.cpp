// The ceilings of the clocks whose sup, inf or bounds a query asks for.
//
// Such a clock is extrapolated like any other, at a ceiling above every
// constant of the model and the query, so that the zone graph is finite even
// when the clock grows without bound. Up to the ceiling the zone graph gives
// the clock's values exactly (its regions are those of the model; the
// constants of a difference of clocks count for both clocks, and the zones
// are split along the differences, so their sides stay exact too); a value
// beyond it only says that the clock exceeds the ceiling, and the query runs
// again with the ceiling raised. No finite value lies beyond a limit given by
// the regions: a run that lets the clock grow without resetting it for more
// than one window (the ceiling) per pair of a discrete state and a region of
// the other clocks (with the side of each difference constant that a
// valuation lies on, which the places of two clocks past their constants do
// not tell) meets such a pair twice at window ends, with every other clock
// reset or beyond its constants in between; that part repeats for ever with
// time diverging, and whatever followed it follows each repetition, so the
// clock's values grow without bound (for an infimum, leaving the part out
// reaches the same states with a smaller value). At the limit a value beyond
// the ceiling is therefore the infinite one. Where a rate stops a clock the
// zones hold more than the reachable valuations and so do the answers.
//
// The limit can be far off, so an unbounded sup is first looked for in the
// finite zone graph itself, with its edges: a strongly connected part, among
// the states where the clock has no upper bound and no rate stops it, and
// along edges that do not assign it, that holds a state of the condition and
// an edge leaving no doubt that time passes: a clock that the part sets to 0
// is at least 1 when the edge is taken, or right after it when the edge
// leaves it alone. The part's states and edges then repeat for ever (an
// infinite path of the zone graph is a run) and each round lasts a time unit,
// so the clock grows without bound; the state of the condition is one where
// every valuation with the clock above the ceiling meets the condition, so
// the run meets it there with ever larger values. A state of the condition
// where no clock is bounded and time may pass is such a part by itself.

#include "engine/checker/model_checker.h"

#include "engine/filters/delay_filters.h"
#include "engine/filters/filter_configuration.h"
#include "engine/filters/pass_through_filters.h"
#include "engine/job.h"
#include "engine/trace/path.h"
#include "model/document/kind.h"
#include "pipeline/component_list.h"
#include "system/clock_expressions.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/extrapolation_info.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <xxhash.h>

namespace {

constexpr dbm::raw_bound_t rawInfinity = 0x7ffffffe;

/// Past this many states the graph is not built; the ceiling is raised instead.
constexpr std::size_t graphStateLimit = 50000;

/// The zone of each successor before it lets time pass.
class BeforeDelay : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    bool put(Successor* item) override
    {
        if (item != nullptr) {
            zone = item->state->zone;
        }
        return next->put(item);
    }

    dbm::fed_t zone;
};

/// The successors of one expansion, each with its zone before the delay.
class CollectSink : public pipeline::Sink<Successor>
{
public:
    explicit CollectSink(const BeforeDelay& before): before{&before} {}

    bool put(Successor* item) override
    {
        if (item != nullptr) {
            found.push_back({item->state, item->transition, before->zone});
        }
        return true;
    }

    struct Found
    {
        SymbolicState* state;
        Edge* const* transition;
        dbm::fed_t beforeDelay;
    };
    std::vector<Found> found;

private:
    const BeforeDelay* before;
};

struct GraphEdge
{
    std::size_t target;
    std::vector<uint8_t> assigned;  ///< clocks the transition assigns
    std::vector<uint8_t> reset;  ///< clocks it sets to 0
    std::vector<uint8_t> atLeastOne;  ///< clocks at least 1 when it is taken or right after it
};

struct GraphState
{
    SymbolicState* state;
    std::vector<GraphEdge> edges;
};

uint32_t stateHash(const SymbolicState& state)
{
    const XXH64_hash_t discrete = XXH3_64bits_withSeed(
        state.integers(), (state.integerCount() + state.metaCount()) * sizeof(int32_t),
        XXH3_64bits(state.locations(), state.locationCount() * sizeof(Location*)));
    return state.zone.hashValue(static_cast<uint32_t>(discrete ^ (discrete >> 32)));
}

/// Strongly connected parts of the graph restricted to `inside` states and
/// `kept` edges (iterative Tarjan); each part as its list of states.
template <class Kept>
std::vector<std::vector<std::size_t>> stronglyConnectedParts(const std::vector<GraphState>& graph,
                                                             const std::vector<uint8_t>& inside, Kept kept)
{
    const std::size_t n = graph.size();
    constexpr std::size_t unseen = static_cast<std::size_t>(-1);
    std::vector<std::size_t> index(n, unseen), low(n, 0);
    std::vector<uint8_t> onStack(n, 0);
    std::vector<std::size_t> stack;
    std::vector<std::pair<std::size_t, std::size_t>> calls;  // state, next edge
    std::vector<std::vector<std::size_t>> parts;
    std::size_t counter = 0;
    for (std::size_t root = 0; root < n; ++root) {
        if (!inside[root] || index[root] != unseen) {
            continue;
        }
        calls.push_back({root, 0});
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = 1;
        while (!calls.empty()) {
            auto& [v, e] = calls.back();
            if (e < graph[v].edges.size()) {
                const GraphEdge& edge = graph[v].edges[e++];
                const std::size_t w = edge.target;
                if (!inside[w] || !kept(edge)) {
                    continue;
                }
                if (index[w] == unseen) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = 1;
                    calls.push_back({w, 0});
                } else if (onStack[w]) {
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            const std::size_t done = v;
            calls.pop_back();
            if (!calls.empty()) {
                low[calls.back().first] = std::min(low[calls.back().first], low[done]);
            }
            if (low[done] == index[done]) {
                std::vector<std::size_t> part;
                std::size_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = 0;
                    part.push_back(w);
                } while (w != done);
                parts.push_back(std::move(part));
            }
        }
    }
    return parts;
}

}  // namespace

bool ModelChecker::clockGrowsInCycle(uint32_t clock, Expression* condition, int32_t ceiling)
{
    using SuccessorFilter = pipeline::Filter<Successor, Successor>;
    EndMarkerWatch endMarker;
    BeforeDelay before;
    CollectSink sink{before};
    pipeline::ComponentList components;
    std::vector<GraphState> graph;
    // Every state goes back to the pool, however the test ends.
    struct Cleanup
    {
        pipeline::ComponentList& components;
        std::vector<GraphState>& graph;
        CollectSink& sink;
        bool initialized{false};
        ~Cleanup()
        {
            if (initialized) {
                pipeline::cleanupAll(components);
            }
            pipeline::deleteAll(components);
            for (GraphState& node : graph) {
                node.state->release();
            }
            for (const CollectSink::Found& found : sink.found) {
                found.state->release();
            }
        }
    } cleanup{components, graph, sink};
    const auto made = [&](const char* name) {
        auto* stage = createComponent<SuccessorFilter>(filters, name);
        return stage != nullptr ? pipeline::addComponent(components, stage) : nullptr;
    };
    // Priorities and clock guards of broadcast receivers need filters of
    // their own between the stages below; such systems take the limit.
    if (system->hasPriorities || system->broadcastClockGuard) {
        return false;
    }
    auto* transitions = createComponent<pipeline::Filter<SymbolicState, Successor>>(filters, "transition-filter");
    if (transitions == nullptr) {
        return false;
    }
    pipeline::addComponent(components, transitions);
    std::vector<SuccessorFilter*> afterDelay;
    SuccessorFilter* copy = made("copy-filter");
    SuccessorFilter* successor = made("successor-filter");
    SuccessorFilter* delay = made("delay-filter");
    for (const char* name : {"canonize-filter", "extrapolation-filter"}) {
        if (SuccessorFilter* stage = made(name)) {
            afterDelay.push_back(stage);
        }
    }
    if (copy == nullptr || successor == nullptr || delay == nullptr) {
        return false;
    }
    transitions->connect(&endMarker);
    endMarker.connect(copy);
    copy->connect(successor);
    successor->connect(&before);
    before.connect(delay);
    pipeline::Generator<Successor>* tail = delay;
    for (SuccessorFilter* stage : afterDelay) {
        tail->connect(stage);
        tail = stage;
    }
    tail->connect(&sink);
    for (pipeline::Connectable* component : components) {
        configurePipeline(component);
    }
    pipeline::initializeAll(components);
    cleanup.initialized = true;

    // Whether the condition holds in some valuation of the state with the
    // clock above the ceiling and in every such valuation: a run through the
    // state with the clock ever larger then meets the condition there.
    const auto meetsAbove = [&](const SymbolicState& state) {
        const PooledState probe{state.clone()};
        if (!probe->zone.addConstraint(0, clock, dbm::boundLess(-ceiling))) {
            return false;
        }
        if (condition == nullptr) {
            return true;
        }
        const dbm::fed_t above = probe->zone;
        SymbolicEvalContext context(probe.get());
        if (condition->evaluate(context) == 0) {
            return false;
        }
        for (const dbm::zone_t& part : above) {
            if ((probe->zone.relationExact(part) & dbm::RELATION_SUPERSET) == 0) {
                return false;
            }
        }
        return true;
    };
    // Whether the clock grows with time in the state: no rate stops it.
    std::vector<uint32_t> stopped(2 * system->stoppedClockWords(), 0);
    const auto runs = [&](SymbolicState& state) {
        if (!system->hasClockRates) {
            return true;
        }
        SymbolicEvalContext context(&state);
        const uint32_t bit = uint32_t{1} << (clock % 32);
        return !system->stoppedClocks(context, stopped.data()) || (stopped[clock / 32] & bit) == 0;
    };
    // A state that lets time pass for ever, the clock with it, ends the
    // test at once.
    bool waitsForEver = false;
    const auto waitsWithClock = [&](SymbolicState& state) {
        if (state.hasUrgentOrCommitted() || state.hasEnabledUrgentSync()) {
            return false;
        }
        const dbm::zone_t& zone = state.zone.front();
        for (uint32_t c = 1; c < zone.getDimension(); ++c) {
            if (zone.bound(c, 0) != dbm::RAW_INF) {
                return false;
            }
        }
        return runs(state) && meetsAbove(state);
    };
    std::unordered_multimap<uint32_t, std::size_t> index;
    // The states of a successor, one zone each; answers their graph numbers.
    const auto store = [&](SymbolicState* state) {
        std::vector<std::size_t> numbers;
        // Lower/upper extrapolation may take a zone past the invariants that
        // bound how long its state can wait: the graph holds zones within them.
        if (!keepsWithinInvariants(state)) {
            return numbers;
        }
        std::vector<SymbolicState*> parts;
        for (const dbm::zone_t& zone : state->zone) {
            SymbolicState* part = state->cloneDiscrete();
            part->zone = dbm::fed_t{zone};
            parts.push_back(part);
        }
        state->release();
        for (SymbolicState* part : parts) {
            const uint32_t h = stateHash(*part);
            std::size_t number = graph.size();
            for (auto [at, end] = index.equal_range(h); at != end; ++at) {
                const SymbolicState& known = *graph[at->second].state;
                if (known.sameDiscrete(*part) &&
                    known.zone.front().relation(part->zone.front()) == dbm::RELATION_EQUAL) {
                    number = at->second;
                    break;
                }
            }
            if (number == graph.size()) {
                graph.push_back({part, {}});
                index.emplace(h, number);
                waitsForEver = waitsForEver || waitsWithClock(*part);
            } else {
                part->release();
            }
            numbers.push_back(number);
        }
        return numbers;
    };
    {
        SymbolicState* start = initialState();
        Successor initial{start, EdgeVector::empty(), nullptr};
        delay->put(&initial);
        std::vector<CollectSink::Found> found;
        found.swap(sink.found);
        for (const auto& item : found) {
            store(item.state);
        }
    }
    std::vector<uint8_t> assigned;
    const auto atLeastOneIn = [](const dbm::zone_t& zone, uint32_t c) {
        return dbm::boundConstant(zone.bound(0, c)) <= -1;
    };
    for (std::size_t next = 0; next < graph.size(); ++next) {
        if (waitsForEver) {
            return true;
        }
        if (graph.size() > graphStateLimit || (job && (job->progress(), stopReason != nullptr))) {
            return false;
        }
        putWatched(*transitions, endMarker, graph[next].state->clone());
        std::vector<CollectSink::Found> found;
        found.swap(sink.found);
        for (const auto& item : found) {
            clocksAssignedBy(*graph[next].state, item.transition, assigned);
            std::vector<uint8_t> reset(assigned.size(), 0);
            std::vector<uint8_t> atLeastOne(assigned.size(), 0);
            if (!item.beforeDelay.isEmpty()) {
                const dbm::zone_t& zone = item.beforeDelay.front();
                for (uint32_t c = 1; c < zone.getDimension() && c < atLeastOne.size(); ++c) {
                    atLeastOne[c] = !assigned[c] && atLeastOneIn(zone, c);
                    reset[c] = assigned[c] && zone.bound(c, 0) == dbm::boundLessEq(0);
                }
            }
            // The source's zone within the guards: where the edge is taken.
            const PooledState taken{graph[next].state->clone()};
            SymbolicEvalContext context(taken.get());
            bool enabled = true;
            for (Edge* const* edge = item.transition; *edge != nullptr && enabled; ++edge) {
                enabled = !(*edge)->clockGuard || (*edge)->evalClockGuard(*taken, context);
            }
            if (enabled && !taken->zone.isEmpty()) {
                const dbm::zone_t& zone = taken->zone.front();
                for (uint32_t c = 1; c < zone.getDimension() && c < atLeastOne.size(); ++c) {
                    bool each = true;
                    for (const dbm::zone_t& part : taken->zone) {
                        each = each && atLeastOneIn(part, c);
                    }
                    atLeastOne[c] = atLeastOne[c] || each;
                }
            }
            for (const std::size_t target : store(item.state)) {
                graph[next].edges.push_back({target, assigned, reset, atLeastOne});
            }
        }
    }

    if (waitsForEver) {
        return true;
    }
    // The states where the clock has no upper bound and grows with time, and
    // among them those of the condition.
    std::vector<uint8_t> unbounded(graph.size(), 0);
    std::vector<uint8_t> meets(graph.size(), 0);
    for (std::size_t k = 0; k < graph.size(); ++k) {
        SymbolicState& state = *graph[k].state;
        unbounded[k] = clock < state.zone.getDimension() && state.zone.front().bound(clock, 0) == dbm::RAW_INF &&
                       runs(state);
        meets[k] = unbounded[k] && meetsAbove(state);
    }
    const auto keepsClock = [clock](const GraphEdge& edge) { return clock >= edge.assigned.size() || !edge.assigned[clock]; };
    for (const std::vector<std::size_t>& part : stronglyConnectedParts(graph, unbounded, keepsClock)) {
        std::vector<uint8_t> inPart(graph.size(), 0);
        bool condition = false;
        for (const std::size_t k : part) {
            inPart[k] = 1;
            condition = condition || meets[k];
        }
        if (!condition) {
            continue;
        }
        std::vector<uint8_t> reset;
        std::vector<const GraphEdge*> inner;
        for (const std::size_t k : part) {
            for (const GraphEdge& edge : graph[k].edges) {
                if (inPart[edge.target] && keepsClock(edge)) {
                    inner.push_back(&edge);
                    reset.resize(std::max(reset.size(), edge.reset.size()), 0);
                    for (std::size_t c = 0; c < edge.reset.size(); ++c) {
                        reset[c] = reset[c] || edge.reset[c];
                    }
                }
            }
        }
        for (const GraphEdge* edge : inner) {
            for (std::size_t c = 1; c < edge->atLeastOne.size(); ++c) {
                if (c != clock && edge->atLeastOne[c] && c < reset.size() && reset[c]) {
                    return true;
                }
            }
        }
    }
    return false;
}

ModelChecker::ClockCeilings ModelChecker::queryClockCeilings(const AbstractJob& target, const ExtrapolationInfo& bounds)
{
    ClockCeilings ceilings;
    const int32_t kind = target.kind();
    if (!system || (kind != QUILL::PROP_SUP && kind != QUILL::PROP_INF && kind != QUILL::PROP_BOUNDS)) {
        return ceilings;
    }
    for (std::size_t i = 1; i < target.expressionCount(); ++i) {
        const auto* clock = dynamic_cast<const AbstractClockBoundsExpr*>(target.getExpression(i).get());
        if (clock != nullptr) {
            clock->getClockIntervals().forEach([&](int32_t c) { ceilings.clocks.push_back(static_cast<uint32_t>(c)); });
        }
    }
    std::sort(ceilings.clocks.begin(), ceilings.clocks.end());
    ceilings.clocks.erase(std::unique(ceilings.clocks.begin(), ceilings.clocks.end()), ceilings.clocks.end());
    // The constants of the model and of the query's condition; a query
    // clock's own entry from the query says nothing.
    ExtrapolationInfo constants;
    system->accept(constants);
    int32_t largest = 0;
    for (const auto* map : {&constants.lowerBounds(), &constants.upperBounds(), &bounds.lowerBounds(),
                            &bounds.upperBounds()}) {
        for (const auto& [clock, bound] : *map) {
            if (bound != ExtrapolationInfo::unbounded) {
                largest = std::max(largest, bound);
            }
        }
    }
    ceilings.ceiling = std::min(largest + 1, dbm::MAX_CONSTANT);
    return ceilings;
}

ExtrapolationInfo ModelChecker::withCeiling(const ExtrapolationInfo& bounds, const ClockCeilings& ceilings) const
{
    ExtrapolationInfo capped{bounds};
    for (const uint32_t clock : ceilings.clocks) {
        capped.setBounds(clock, ceilings.ceiling);
    }
    return capped;
}

bool ModelChecker::raiseCeiling(ClockCeilings& ceilings)
{
    if (ceilings.clocks.empty() || !job) {
        return false;
    }
    const int32_t kind = job->kind();
    // Raw forms beyond the ceiling: no upper bound, or the lower bound
    // "above the ceiling" that the extrapolation leaves.
    const dbm::raw_bound_t aboveCeiling = 2 * ceilings.ceiling;
    bool lowerBeyond = false;
    // The clocks of each list whose upper end lies beyond.
    std::vector<const IntervalList*> upperBeyond;
    uint64_t states = 0;
    for (std::size_t i = 0; i < boundIntervals.size(); ++i) {
        const BoundRecord& record = boundIntervals[i];
        states = std::max(states, record.statesSeen);
        const auto* clock = dynamic_cast<const AbstractClockBoundsExpr*>(job->getExpression(i + 1).get());
        if (clock == nullptr) {
            continue;
        }
        const auto ranges = record.intervals.ranges();
        if (ranges.empty() || (kind != QUILL::PROP_BOUNDS && !record.known)) {
            continue;
        }
        bool upper = false;
        if (kind == QUILL::PROP_SUP) {
            upper = ranges.front().lo == rawInfinity;
        } else if (kind == QUILL::PROP_INF) {
            lowerBeyond = lowerBeyond || ranges.back().hi == aboveCeiling;
        } else {
            for (const auto& range : clockIntervalsOf(record.intervals)) {
                lowerBeyond = lowerBeyond || range.lo == aboveCeiling;
                upper = upper || range.hi == rawInfinity;
            }
        }
        if (upper) {
            upperBeyond.push_back(&clock->getClockIntervals());
        }
    }
    if (!lowerBeyond && upperBeyond.empty()) {
        return false;
    }
    // Unbounded for certain when each list beyond has a clock that grows in
    // a cycle of the graph.
    Expression* condition = job->expressionCount() > 0 ? job->getExpression(0).get() : nullptr;
    if (!lowerBeyond && ceilings.uncertainAt != ceilings.ceiling) {
        bool certain = true;
        for (const IntervalList* clocks : upperBeyond) {
            bool grows = false;
            clocks->forEach([&](int32_t c) {
                grows = grows || clockGrowsInCycle(static_cast<uint32_t>(c), condition, ceilings.ceiling);
            });
            certain = certain && grows;
            if (!certain || stopReason != nullptr) {
                break;
            }
        }
        if (certain || stopReason != nullptr) {
            return false;
        }
        ceilings.uncertainAt = ceilings.ceiling;
    }
    if (ceilings.limit == 0 && !ceilings.countStates) {
        // A run where every list settled ended early: it runs again at the
        // same ceiling to count the states.
        ceilings.countStates = true;
        bool settled = !boundIntervals.empty();
        for (const BoundRecord& record : boundIntervals) {
            settled = settled && isSettled(record);
        }
        if (settled) {
            return true;
        }
    }
    if (ceilings.limit == 0) {
        // Pairs of a discrete state (no more than the states stored) and a
        // region of the clocks that are not asked for, each constant below
        // the ceiling: n! orders of fractional parts, 2^n choices of which
        // are whole, 2c + 2 places of a clock with constant c.
        double regions = 1;
        uint32_t others = 0;
        for (uint32_t c = 1; c < system->zoneClocks.size(); ++c) {
            if (std::binary_search(ceilings.clocks.begin(), ceilings.clocks.end(), c)) {
                continue;
            }
            ++others;
            const int32_t constant = std::max({clockBounds.lower(c), clockBounds.upper(c), 0});
            regions *= 2.0 * (2.0 * std::min(constant, ceilings.ceiling) + 2.0) * others;
        }
        // Where a valuation lies against the constants of a difference of two
        // clocks that are past their own constants is not told by their
        // places: m constants of one difference give 2m + 1 more places.
        ExtrapolationInfo differences = clockBounds;
        system->accept(differences);
        std::map<std::pair<uint32_t, uint32_t>, std::set<int32_t>> constantsOf;
        for (const auto& [i, j, bound] : differences.differenceConstraints()) {
            if (i != 0 && j != 0 && i != j) {
                const int32_t constant = dbm::boundConstant(bound);
                constantsOf[{std::min(i, j), std::max(i, j)}].insert(i < j ? constant : -constant);
            }
        }
        for (const auto& [pair, constants] : constantsOf) {
            regions *= 2.0 * static_cast<double>(constants.size()) + 1.0;
        }
        const double pairs = std::max<double>(static_cast<double>(states), 1.0) * regions;
        const double window = ceilings.ceiling;
        const double limit = window + (pairs + 2.0) * window;
        ceilings.limit = limit < dbm::MAX_CONSTANT ? static_cast<int32_t>(limit) : dbm::MAX_CONSTANT;
    }
    if (ceilings.ceiling >= ceilings.limit) {
        return false;
    }
    ceilings.ceiling = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{ceilings.ceiling} + 1, ceilings.limit));
    return true;
}
