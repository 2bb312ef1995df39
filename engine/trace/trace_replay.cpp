/*
 * Rebuilds symbolic paths from a list of transitions by pushing states through a small pipeline
 * built for the one call. The start state passes the delay component first, then each path is
 * expanded by each transition in turn, and the Appender at the end of the pipeline turns the
 * results into Path nodes. Its parent pointer and target list are shared with the driving loop, so
 * a put has to deliver its results before it returns.
 */
#include "engine/trace/trace_replay.h"

#include "engine/filters/filter_configuration.h"
#include "engine/filters/successor_filters.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"
#include "engine/trace/trace.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <iterator>
#include <utility>

TraceReplayFailure::~TraceReplayFailure() = default;

namespace {

/// The replay's own components, deleted however the replay ends.
struct ReplayComponents
{
    pipeline::ComponentList list;
    pipeline::Filter<Successor, Successor>* delay{nullptr};
    pipeline::Filter<Successor, Successor>* successor{nullptr};
    pipeline::Filter<Successor, Successor>* copy{nullptr};
    pipeline::Filter<SymbolicState, Successor>* transition{nullptr};
    FilterSuccessorByTransition* byTransition{nullptr};

    ~ReplayComponents() { pipeline::deleteAll(list); }

    template <class T>
    T* make(const FilterConfiguration& registry, const char* name)
    {
        pipeline::Connectable* made = registry.create(name);
        if (made == nullptr) {
            throw Bug(std::string{"Trace replay needs the component "} + name);
        }
        // The component joins the list before its type is checked, so that one of the wrong kind
        // is still deleted when the throw below unwinds.
        pipeline::addComponent(list, made);
        T* typed = dynamic_cast<T*>(made);
        if (typed == nullptr) {
            throw Bug(std::string{"Component of the wrong kind registered as "} + name);
        }
        return typed;
    }
};

/// Appends one path per zone of each successor, all with the path being
/// extended as parent.
struct Appender
{
    PathList* paths;
    // Points at a variable of followTrace that is set before each expansion. It is still empty
    // while the start state passes, which leaves those paths without parent.
    std::shared_ptr<Path>* extending;

    bool operator()(Successor* item) const
    {
        if (item == nullptr || item->state == nullptr) {
            return true;
        }
        SymbolicState* state = item->state;
        Edge* const* transition = EdgeVectorTable::intern(item->transition);
        // Iterated as a copy, because state->zone is overwritten below while `it` still refers to
        // these zones.
        const dbm::fed_t zones = state->zone;
        if (zones.isEmpty()) {
            state->release();
            return true;
        }
        // The federation's iterators only go forward: every zone but the
        // last gets a copy of the state, the last one the state itself.
        const uint32_t dim = zones.getDimension();
        auto it = zones.begin();
        // With three zones the loop makes two clones, and the original state carries the third;
        // with a single zone the body never runs.
        for (auto next = std::next(it); next != zones.end(); it = next, ++next) {
            SymbolicState* piece = state->cloneDiscrete();
            piece->zone = dbm::fed_t{dim};
            piece->zone |= *it;
            paths->push_back(std::make_shared<Path>(*extending, transition, piece));
        }
        state->zone = dbm::fed_t{dim};
        state->zone |= *it;
        paths->push_back(std::make_shared<Path>(*extending, transition, state));
        return true;
    }
};

/// Drops every path whose last state another one includes (of equal states
/// the earlier stays).
void prune(PathList& paths)
{
    for (auto a = paths.begin(); a != paths.end();) {
        bool removeA = false;
        for (auto b = std::next(a); b != paths.end();) {
            const int32_t relation = (*a)->state->relation(*(*b)->state);
            // Results 1 and 3 erase the later path and the scan goes on; 2 gives up the earlier
            // one and ends its scan. Paths that `a` erased before it was given up itself stay
            // covered, because inclusion is transitive.
            if (relation == 1 || relation == 3) {
                b = paths.erase(b);
            } else if (relation == 2) {
                removeA = true;
                break;
            } else {
                ++b;
            }
        }
        a = removeA ? paths.erase(a) : std::next(a);
    }
}

}  // namespace

void followTrace(const FilterConfiguration& registry, const SymbolicState& start, Trace& trace, PathList& paths,
                 PathList* reopen, PathList* rest, StrategyInterface* strategy)
{
    System& system = *start.getSystem();
    const bool byTransitions = system.hasPriorities || system.broadcastClockGuard;

    // 1.-2. The replay's components and their wiring.
    ReplayComponents parts;
    std::shared_ptr<Path> extending;
    parts.delay = parts.make<pipeline::Filter<Successor, Successor>>(registry, "delay-filter");
    parts.successor = parts.make<pipeline::Filter<Successor, Successor>>(registry, "successor-filter");
    auto* append = pipeline::makeAdapter<Successor>(Appender{&paths, &extending});
    pipeline::addComponent(parts.list, append);
    if (byTransitions) {
        parts.copy = parts.make<pipeline::Filter<Successor, Successor>>(registry, "copy-filter");
        parts.transition = parts.make<pipeline::Filter<SymbolicState, Successor>>(registry, "transition-filter");
        parts.byTransition = pipeline::addComponent(parts.list, new FilterSuccessorByTransition);
        parts.transition->connect(parts.copy);
        parts.copy->connect(parts.successor);
        parts.successor->connect(parts.byTransition);
        parts.byTransition->connect(parts.delay);
    } else {
        parts.successor->connect(parts.delay);
    }
    parts.delay->connect(append);
    // Comes after the last addComponent, so that the whole list gets the system, and before
    // initializeAll.
    pipeline::broadcastProperty(parts.list, pipeline::keys::SYSTEM, &system);
    if (strategy != nullptr) {
        pipeline::broadcastProperty(parts.list, pipeline::keys::STRATEGY, strategy);
    }
    pipeline::initializeAll(parts.list);

    // One step of a path (or of a state standing in for its last state).
    auto expand = [&](const std::shared_ptr<Path>& path, SymbolicState* state, Edge* const* transition) {
        extending = path;
        if (byTransitions) {
            // Set before the put, since the filter sits downstream of it and would otherwise still
            // hold the transition of the previous step.
            parts.byTransition->wantedTransition = EdgeVectorTable::intern(transition);
            parts.transition->put(state);
        } else {
            Successor item{state, transition, nullptr};
            parts.successor->put(&item);
            parts.successor->put(nullptr);
        }
    };

    // 3. The delayed start state, one path per zone, without parent.
    {
        Successor first{start.clone(), EdgeVector::empty(), nullptr};
        parts.delay->put(&first);
    }

    // 4.-6. Every transition of the trace.
    if (rest != nullptr) {
        rest->clear();
    }
    // Once set it stays set, which also freezes `reopen` at the paths of the failing step: neither
    // the clearing nor the push_back below runs again.
    bool fallbackUsed = false;
    for (trace.rewind(); !trace.atEnd();) {
        auto* transition = static_cast<Edge* const*>(trace.current());
        if (reopen != nullptr && !fallbackUsed) {
            reopen->clear();
        }
        PathList current;
        // Leaves `paths` empty for the appender, which fills it with the next generation while
        // this one is being iterated.
        current.swap(paths);
        for (const std::shared_ptr<Path>& path : current) {
            expand(path, path->state->clone(), transition);
            if (reopen != nullptr && !fallbackUsed) {
                reopen->push_back(path);
            }
        }
        current.clear();
        prune(paths);
        if (paths.empty()) {
            if (reopen == nullptr) {
                throw TraceReplayFailure{};
            }
            // A second dead end stops the replay. If a trace fails at its second transition, is
            // reopened, and fails again at its fourth, `paths` is empty here and `rest` receives
            // nothing.
            if (fallbackUsed) {
                break;
            }
            // Once: retry from the discrete parts with every valuation.
            fallbackUsed = true;
            for (const std::shared_ptr<Path>& path : *reopen) {
                // The zone is opened on a clone, so the path in `reopen` keeps its own. The new
                // nodes still get that path as parent, although they were computed from the
                // unconstrained zone.
                SymbolicState* open = path->state->cloneDiscrete();
                open->zone = dbm::fed_t{path->state->zone.getDimension()};
                open->zone.setUnconstrained();
                expand(path, open, transition);
            }
            prune(paths);
            if (paths.empty()) {
                break;
            }
        }
        trace.next();
    }

    // 7. After the fallback nothing counts as followed.
    if (fallbackUsed) {
        // Paths that survived the retry move to `rest`, or are dropped without it. Either way the
        // caller finds `paths` empty, which tells a retried trace from a followed one.
        if (rest != nullptr) {
            rest->splice(rest->end(), paths);
        }
        paths.clear();
    }
}

std::shared_ptr<Path> findTracePath(const FilterConfiguration& registry, const SymbolicState& start, Trace& trace,
                                    Expression* expression, PathList* reopen, PathList* rest,
                                    StrategyInterface* strategy)
{
    PathList paths;
    followTrace(registry, start, trace, paths, reopen, rest, strategy);
    if (expression == nullptr) {
        return paths.empty() ? nullptr : paths.front();
    }
    // List order decides between several matches. The chosen path keeps its ancestors alive
    // through `parent`, while the local list lets go of the others on return.
    for (const std::shared_ptr<Path>& path : paths) {
        SymbolicEvalContext context(path->state);
        if (expression->evaluate(context) != 0) {
            return path;
        }
    }
    return nullptr;
}
