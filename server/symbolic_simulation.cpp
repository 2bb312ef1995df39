// The session's symbolic simulation: initial states, successors and the
// strategies the client selects.
#include "server/symbolic_simulation.h"

#include "base/exceptions.h"
#include "engine/filters/deadlock.h"
#include "engine/filters/filter_configuration.h"
#include "engine/filters/pass_through_filters.h"
#include "engine/filters/strategy_interface.h"
#include "pipeline/component_list.h"
#include "pipeline/property_keys.h"
#include "model/document/document.h"
#include "server/checker_binding.h"
#include "server/engine_session.h"
#include "system/concrete_state.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/location.h"
#include "system/system.h"

#include <utility>

namespace {

// Copies the discrete part and gives it just this one zone; the returned handle owns the new
// state.
PooledState singleZone(const SymbolicState& discrete, const dbm::zone_t& zone)
{
    PooledState state{discrete.cloneDiscrete()};
    state->zone = dbm::fed_t{zone};
    return state;
}

// Cleans up and deletes the components however the call ends.
struct ComponentsGuard
{
    pipeline::ComponentList& components;
    bool initialized{false};
    ~ComponentsGuard()
    {
        // Cleanup is only for components whose initialisation completed, while deletion is due in
        // either case.
        if (initialized) {
            pipeline::cleanupAll(components);
        }
        pipeline::deleteAll(components);
    }
};

// Adds a component the registry made; a name it does not make stays out.
template <class C>
C* kept(pipeline::ComponentList& components, C* component)
{
    return component != nullptr ? pipeline::addComponent(components, component) : nullptr;
}

}  // namespace

SourceFilter::SourceFilter(successor_list& entries, System& system):
    entries{&entries}, source{system.allocateState()}
{
    // Starts with an empty federation. The dimension is at least 1 even if the system has no zone
    // clocks, and put reuses it for each reset.
    source->zone = dbm::fed_t{static_cast<uint32_t>(std::max<std::size_t>(system.zoneClocks.size(), 1))};
}

SourceFilter::~SourceFilter() = default;

// Sends a successor on one zone at a time, so that each source zone recorded downstream belongs to
// a single incoming zone. The answer is true if at least one zone was accepted.
bool SourceFilter::put(Successor* item)
{
    if (item == nullptr) {
        return next->put(item);
    }
    // Takes over the item's state; the item then carries a fresh single-zone state in each round.
    PooledState incoming{item->state};
    bool answer = false;
    for (const dbm::zone_t& zone : incoming->zone) {
        item->state = singleZone(*incoming, zone).release();
        // Emptied before each round, so that a non-empty zone afterwards was recorded for this
        // zone and is not left over from the one before.
        source->zone = dbm::fed_t{source->zone.getDimension()};
        if (next->put(item)) {
            answer = true;
        } else if (!source->zone.isEmpty()) {
            // The transition has a source but its successor was refused further on, so the entry
            // is listed with a null target.
            entries->push_back({PooledState{source->clone()}, item->transition, nullptr});
        }
    }
    item->state = nullptr;
    return answer;
}

PrintTransitionSink::PrintTransitionSink(successor_list& entries, SourceFilter& sources):
    entries{&entries}, sources{&sources}
{
}

PrintTransitionSink::~PrintTransitionSink() = default;

// Ends the chain: takes the target state from the item and pairs it with the source recorded for
// it. The entries hold clones or new states, because the source record is reused for the next
// zone.
bool PrintTransitionSink::put(Successor* item)
{
    if (item == nullptr) {
        return true;
    }
    PooledState target{item->state};
    item->state = nullptr;
    const SymbolicState& source = sources->recordSource();
    if (source.zone.size() == 1 && target->zone.size() == 1) {
        entries->push_back({PooledState{source.clone()}, item->transition, PooledState{target->clone()}});
        return true;
    }
    // Zones are paired by position and the loop ends with the shorter list, so two source and two
    // target zones give two entries. Both sides must therefore list their zones in the same order.
    auto s = source.zone.begin();
    auto t = target->zone.begin();
    for (; s != source.zone.end() && t != target->zone.end(); ++s, ++t) {
        entries->push_back({singleZone(source, *s), item->transition, singleZone(*target, *t)});
    }
    return true;
}

// ---- The session's operations ----

SymbolicState* engine_session::initialSymbolicState()
{
    System& compiled = system();
    try {
        return compiled.initialSymbolicState();
    } catch (const InitialStateUndefinedException& e) {
        QUILL::error_t error = locateInitialStateError(e);
        throw error;
    } catch (const CannotEvaluateExpression& e) {
        QUILL::error_t error = locateEvaluationError(e);
        // The rest of the located error is kept; only its message is replaced by this fixed key.
        error.message = "$The_initial_state_with_invalid_invariant";
        throw error;
    }
}

ConcreteState* engine_session::initialConcreteState()
{
    return system().initialConcreteState();
}

// Builds a filter chain for this one call, pushes a copy of the state through it and collects what
// the source filter and the sink append to entries. The caller's state is itself changed: where
// time may pass, it is delayed in place.
successor_list engine_session::successors(SymbolicState& state, const std::shared_ptr<StrategyInterface>& strategy)
{
    successor_list entries;
    checker_binding& binding = modelChecker();
    System& compiled = binding.getSystem();
    const FilterConfiguration& registry = binding.filters();

    // Until the end marker of the state's successors has passed it, the
    // state given to the transition stage is still ours.
    EndMarkerWatch endMarker;
    pipeline::ComponentList components;
    // Set up before the first component is added, so an exception at a later step still deletes
    // those already made. It is destroyed before the list and the end marker it may need.
    ComponentsGuard guard{components};
    using SuccessorFilter = pipeline::Filter<Successor, Successor>;
    auto* transitions =
        kept(components, createComponent<pipeline::Filter<SymbolicState, Successor>>(registry, "transition-filter"));
    auto* successorFilter = kept(components, createComponent<SuccessorFilter>(registry, "successor-filter"));
    auto* copy = kept(components, createComponent<SuccessorFilter>(registry, "copy-filter"));
    auto* sources = pipeline::addComponent(components, new SourceFilter{entries, compiled});
    auto* sink = pipeline::addComponent(components, new PrintTransitionSink{entries, *sources});
    auto* delay = kept(components, createComponent<SuccessorFilter>(registry, "delay-filter"));
    // This is the one registry filter the call cannot do without; the others are left out of the
    // chain when null.
    if (transitions == nullptr) {
        throw Bug("No transition filter registered");
    }

    // transition -> copy -> source -> successor -> delay -> sink
    std::vector<SuccessorFilter*> chain;
    // The source filter is always present, so the chain is never empty and front() and back() are
    // valid. Copy comes before it, and the successor and delay stages work on the single zones it
    // emits.
    for (SuccessorFilter* filter : {copy, static_cast<SuccessorFilter*>(sources), successorFilter, delay}) {
        if (filter != nullptr) {
            chain.push_back(filter);
        }
    }
    transitions->connect(&endMarker);
    endMarker.connect(chain.front());
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
        chain[k]->connect(chain[k + 1]);
    }
    chain.back()->connect(sink);

    // The properties go out before initialisation, so components can rely on them there. The
    // strategy pointer is null when none was passed; the shared pointer argument keeps it alive
    // during the call.
    pipeline::broadcastProperty(components, pipeline::keys::RECORD_SOURCE, &sources->recordSource());
    pipeline::broadcastProperty(components, pipeline::keys::STRATEGY, strategy.get());
    pipeline::broadcastProperty(components, pipeline::keys::SYSTEM, &compiled);
    pipeline::initializeAll(components);
    guard.initialized = true;

    // Time may not pass in an urgent or committed location, nor while an urgent synchronisation is
    // enabled.
    if (!state.hasUrgentOrCommitted() && !state.hasEnabledUrgentSync()) {
        state.delay();
    }
    SymbolicEvalContext context{&state};
    std::size_t failed = 0;
    // The context refers to state, so the invariants are evaluated after any delay above. On
    // failure the index tells which location to name in the error.
    if (!compiled.checkInvariants(context, &failed)) {
        const Location* location = state.getLocation(failed);
        throw CannotEvaluateExpression("Invalid invariant for this state", location->invariantSource.get_position(),
                                       location->invariantSource.str(), -1);
    }
    // The chain gets a clone, because the state is still needed for the deadlock test and belongs
    // to the caller.
    putWatched(*transitions, endMarker, state.clone());

    DeadlockExpr deadlock{registry, compiled};
    if (deadlock.evaluate(context) != 0) {
        // A deadlock is listed as a transition with no edges and a null target. The test does not
        // look at the entries found, so a state can have both successors and this entry.
        entries.push_back({PooledState{state.clone()}, EdgeVector::empty(), nullptr});
    }
    return entries;
}

std::vector<std::string> engine_session::strategyNames()
{
    std::vector<std::string> names;
    for (const auto& [name, strategy] : modelChecker().strategies()) {
        names.push_back(name);
    }
    return names;
}

std::shared_ptr<StrategyInterface> engine_session::findStrategy(const std::string& name)
{
    const auto& table = modelChecker().strategies();
    const auto found = table.find(name);
    // An unknown name gives null here; namedStrategy turns that into an error.
    return found != table.end() ? found->second : nullptr;
}

namespace {

std::shared_ptr<StrategyInterface> namedStrategy(engine_session& session, const std::string& name)
{
    // An empty name means no strategy, so selecting it clears the choice.
    if (name.empty())
        return nullptr;
    std::shared_ptr<StrategyInterface> found = session.findStrategy(name);
    if (!found)
        throw LogicError("No such strategy: " + name);
    return found;
}

}  // namespace

void engine_session::selectStrategy(const std::string& name)
{
    // An unknown name throws before the assignment, so the earlier selection stays in place.
    strategy = namedStrategy(*this, name);
}

// Drops each selection the current checker no longer holds. The comparison is by object and not by
// name, so a different strategy stored under the same name does not keep the old one selected.
// Without a checker both selections go.
void engine_session::forgetStaleStrategies()
{
    auto held = [this](const std::shared_ptr<StrategyInterface>& selected) {
        if (!selected || !checker) {
            return false;
        }
        for (const auto& [name, kept] : checker->strategies()) {
            if (kept == selected) {
                return true;
            }
        }
        return false;
    };
    if (!held(strategy)) {
        strategy.reset();
    }
    if (!held(zoneStrategy)) {
        zoneStrategy.reset();
    }
}

void engine_session::selectZoneStrategy(const std::string& name)
{
    // Set independently of the other selection, with the same treatment of empty and unknown
    // names.
    zoneStrategy = namedStrategy(*this, name);
}
