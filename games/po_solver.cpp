/*
 * Solves a two-player game in which the controller sees only which observed predicates hold, so it
 * plays on sets of states that share one observation mask. solve takes work from two queues:
 * explore follows a set under its actions until the observation changes, and backPropagate derives
 * a set's label from those of its successors. While a set is explored, states that keep the
 * observation go back into the local search and the others are filed by action and observation.
 * flush then turns those groups into sets and edges. The groups, the stuck actions and the local
 * moves belong to one exploration and must be empty before the next.
 */
#include "games/po_solver.h"

#include "base/exceptions.h"
#include "engine/filters/filter_configuration.h"
#include "engine/job.h"
#include "pipeline/component_list.h"
#include "pipeline/property_keys.h"
#include "pipeline/successor.h"
#include "games/duel_keys.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <utility>
#include <map>

namespace duel {

namespace {

// Returning early keeps the result in the dimension of the first operand, also when the second one
// is empty.
dbm::fed_t meet(dbm::fed_t a, const dbm::fed_t& b)
{
    if (a.isEmpty() || b.isEmpty()) {
        return dbm::fed_t(a.getDimension());
    }
    a &= b;
    return a;
}

/// The part of the state's zone where the expression may hold; the zone is
/// given back.
dbm::fed_t where(Expression* expression, SymbolicState& state)
{
    // Evaluation narrows the state's zone in place to the part where the expression may hold, so
    // the zone is copied first and the narrowed one read afterwards.
    const dbm::fed_t zone = state.zone;
    dbm::fed_t part(zone.getDimension());
    {
        // The context ends with this block, before the zone is put back, so nothing it does on the
        // way out can touch the restored zone.
        SymbolicEvalContext context(&state);
        if (expression->evaluate(context) != 0) {
            part = state.zone;
        }
    }
    state.zone = zone;
    return part;
}

/// Gives back the states of the successors not yet taken.
struct ReleaseAll
{
    // Held by reference: the vector must outlive this guard, and an entry is exempted by setting
    // its state to null once someone else releases it.
    std::vector<Successor>& items;
    ~ReleaseAll()
    {
        for (Successor& s : items) {
            if (s.state != nullptr) {
                s.state->release();
            }
        }
    }
};

/// A pooled state held for a scope: back to its pool at the end, unless
/// taken, also when an evaluation error ends the scope.
class Held
{
public:
    explicit Held(SymbolicState* state): state(state) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (state != nullptr) {
            state->release();
        }
    }
    SymbolicState* get() const { return state; }
    SymbolicState* operator->() const { return state; }
    SymbolicState& operator*() const { return *state; }
    // After this the caller owns the state and the holder releases nothing.
    SymbolicState* take() { return std::exchange(state, nullptr); }

private:
    SymbolicState* state;
};

bool mayDelay(SymbolicState& state)
{
    return !state.hasUrgentOrCommitted() && !state.hasEnabledUrgentSync();
}

}  // namespace

// Expression i sets bit i of the mask. For the zone [0,10] with x >= 3 as bit 0 and x >= 5 as bit
// 1, the first round leaves [0,3) with 0 and [3,10] with 1; the second splits the latter. The
// result is [5,10] with 3, [3,5) with 1 and [0,3) with 0. The mask has 32 bits, which limits the
// number of expressions.
std::vector<POPart> splitByObservation(SymbolicState& state, const std::vector<Expression*>& expressions)
{
    std::list<POPart> parts{POPart{state.zone, 0}};
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        const uint32_t bit = 1u << i;
        const auto end = parts.end();
        for (auto it = parts.begin(); it != end; ++it) {
            if (it->zone.isEmpty()) {
                continue;
            }
            state.zone = it->zone;
            const dbm::fed_t holds = where(expressions[i], state);
            if (holds.isEmpty()) {
                continue;
            }
            const dbm::fed_t rest = dbm::fedMinusFed(it->zone, holds);
            if (rest.isEmpty()) {
                it->observation |= bit;
            } else {
                it->zone = rest;
                // New parts go to the front, behind the iterator, so this round does not test them
                // again for the same expression; list iterators stay valid across the insertion.
                parts.push_front(POPart{holds, it->observation | bit});
            }
        }
    }
    // restore the state's zone
    dbm::fed_t all(state.zone.getDimension());
    // The loop has overwritten the state's zone with single parts; their union is the original set
    // of points, though perhaps cut into other zones.
    for (const POPart& p : parts) {
        all |= p.zone;
    }
    state.zone = all;
    std::vector<POPart> out;
    for (POPart& p : parts) {
        if (!p.zone.isEmpty()) {
            out.push_back(std::move(p));
        }
    }
    return out;
}

// Expects a zone already closed under delay and the mask that held before the wait. For [0,10],
// mask 0 and x >= 4 as bit 0, the result is [0,4) with mask 0, then [4,10] with mask 1. A region
// runs on to the end of the zone after its change, as the first change ends the wait.
std::vector<POPart> splitDelay(SymbolicState& state, uint32_t observation, const std::vector<Expression*>& expressions)
{
    dbm::fed_t zone = state.zone;
    std::list<POPart> changes;
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        const uint32_t bit = 1u << i;
        const dbm::fed_t holds = where(expressions[i], state);
        dbm::fed_t region(zone.getDimension());
        uint32_t value = 0;
        // A predicate that held changes where it fails, one that failed changes where it holds. If
        // no such point exists, this predicate yields no region.
        if ((observation & bit) != 0) {
            region = dbm::fedMinusFed(zone, holds);
            if (region.isEmpty()) {
                continue;
            }
            value = observation & ~bit;
        } else {
            if (holds.isEmpty()) {
                continue;
            }
            region = holds;
            value = observation | bit;
        }
        region.future();
        region = meet(region, zone);
        // Regions already entered through an earlier change: the part of
        // this one inside them adds nothing; where both meet, the values join.
        bool add = true;
        std::list<POPart> joined;
        for (auto it = changes.begin(); it != changes.end();) {
            const dbm::fed_t both = meet(region, it->zone);
            if (both.isEmpty()) {
                ++it;
                continue;
            }
            region = dbm::fedMinusFed(region, both);
            if (region.isEmpty()) {
                add = false;
                break;
            }
            // Cutting out the common part can leave just the strip before it, so the future is
            // taken again. If [4,10] meets an earlier [6,10], the strip [4,6) grows back to
            // [4,10], and the earlier region, now with nothing left, is erased.
            region.future();
            region = meet(region, zone);
            dbm::fed_t rest = dbm::fedMinusFed(it->zone, both);
            rest.future();
            rest = meet(rest, zone);
            const dbm::fed_t joint = dbm::fedMinusFed(dbm::fedMinusFed(both, rest), region);
            if (!joint.isEmpty()) {
                joined.push_front(POPart{joint, value | it->observation});
            }
            it->zone = rest;
            if (it->zone.isEmpty()) {
                it = changes.erase(it);
            } else {
                ++it;
            }
        }
        changes.splice(changes.begin(), joined);
        if (add && !region.isEmpty()) {
            changes.push_front(POPart{region, value});
        }
    }
    std::vector<POPart> out;
    dbm::fed_t keep = zone;
    for (const POPart& p : changes) {
        keep = dbm::fedMinusFed(keep, p.zone);
    }
    // The unchanged part comes first even when it is empty; exploreState relies on this and reads
    // the changes from index 1.
    out.push_back(POPart{keep, observation});
    for (POPart& p : changes) {
        out.push_back(std::move(p));
    }
    state.zone = zone;
    return out;
}

// Sets the subset bit if the group lies inside the set and the superset bit if it includes it;
// both mean equal, 0 means neither. A group with location A at [0,2] against a set with A at [0,5]
// and B at [0,1] gives subset only: A is smaller and B has no counterpart. The parts on both sides
// must be non-empty, since their first entry stands for the discrete state.
uint32_t groupRelation(const std::list<std::list<POStoredState*>>& group, const POSet& set, uint32_t dimension)
{
    auto fedOf = [dimension](const std::list<POStoredState*>& part) {
        dbm::fed_t f(dimension);
        for (const POStoredState* e : part) {
            f |= e->state->zone;
        }
        return f;
    };
    bool inside = true;    // group inside set
    bool includes = true;  // group includes set
    std::vector<bool> matched(set.members.size(), false);
    for (const auto& part : group) {
        std::size_t k = 0;
        bool found = false;
        for (const auto& other : set.members) {
            if (PODuelStateStorage::sameDiscrete(part.front(), other.front())) {
                found = true;
                matched[k] = true;
                const uint32_t r = fedOf(part).compareByZones(fedOf(other));
                inside = inside && (r & dbm::RELATION_SUBSET) != 0;
                includes = includes && (r & dbm::RELATION_SUPERSET) != 0;
                break;
            }
            ++k;
        }
        if (!found) {
            inside = false;
        }
    }
    // A member of the set that no part of the group matched is missing from the group, so the
    // group cannot include the set.
    for (bool m : matched) {
        if (!m) {
            includes = false;
        }
    }
    return (inside ? dbm::RELATION_SUBSET : 0u) | (includes ? dbm::RELATION_SUPERSET : 0u);
}

// ---- The run ----

class POGameRun::Collector : public pipeline::Sink<Successor>
{
public:
    bool put(Successor* item) override
    {
        if (item != nullptr && item->state != nullptr) {
            Successor kept = *item;
            // The collected copy outlives this call, so it refers to the transition through the
            // intern table and not through the pointer handed in.
            kept.transition = EdgeVectorTable::intern(item->transition);
            items.push_back(std::move(kept));
        }
        return true;
    }
    std::vector<Successor> items;
};

POGameRun::POGameRun(const FilterConfiguration& configuration, System& system, const AbstractJob& job, bool dual):
    system(system), dual(dual), actionCount(static_cast<uint32_t>(std::max(system.actionCount, 1))),
    dimension(static_cast<uint32_t>(system.zoneClocks.size()))
{
    // The last two expressions are the bad and the goal predicate, so fewer than two make no game.
    // With five expressions, bits 0 to 2 are plain predicates, bit 3 is bad and bit 4 is goal.
    const std::size_t n = job.expressionCount();
    if (n > PO_MAX_OBSERVED || n < 2) {
        throw QueryError("A partial-observation game observes at most " + std::to_string(PO_MAX_OBSERVED - 2) +
                         " predicates.");
    }
    goalIndex = static_cast<int32_t>(n) - 1;
    badIndex = static_cast<int32_t>(n) - 2;
    for (std::size_t i = 0; i < n; ++i) {
        // Only a raw pointer is kept, so the job's expressions must live as long as the run.
        observed.push_back(job.getExpression(i).get());
    }
    storage = std::make_shared<PODuelStateStorage>(system);
    sets = std::make_shared<PODuelSetGraph>(storage);
    passed = std::make_unique<POStatePWList>(storage, actionCount);
    try {
        transition = createComponent<pipeline::Filter<SymbolicState, Successor>>(configuration, "transition-filter");
        if (transition == nullptr) {
            throw Bug("The partial-observation game needs the transition filter");
        }
        pipeline::addComponent(components, transition);
        // This stage and the next two are optional: a null result just leaves the stage out of the
        // chain.
        copyStage = createComponent<pipeline::Filter<Successor, Successor>>(configuration, "copy-filter");
        if (copyStage != nullptr) {
            pipeline::addComponent(components, copyStage);
        }
        successorStage = createComponent<pipeline::Filter<Successor, Successor>>(configuration, "successor-filter");
        if (successorStage != nullptr) {
            pipeline::addComponent(components, successorStage);
        }
        extrapolation =
            createComponent<pipeline::Filter<Successor, Successor>>(configuration, "duel-extrapolation-filter");
        if (extrapolation != nullptr) {
            pipeline::addComponent(components, extrapolation);
        }
        collector = pipeline::addComponent(components, new Collector());
        extrapolatedOut = pipeline::addComponent(components, new Collector());
    } catch (...) {
        // A constructor that throws gets no destructor call, so the components made so far are
        // deleted here.
        pipeline::deleteAll(components);
        throw;
    }
    // Successors run from the transition filter through the stages that exist into the collector.
    // The extrapolation stands apart with a collector of its own, because it is applied to single
    // states on demand and not to each successor as it is generated.
    pipeline::Generator<Successor>* tail = transition;
    for (pipeline::Filter<Successor, Successor>* stage : {copyStage, successorStage}) {
        if (stage != nullptr) {
            tail->connect(stage);
            tail = stage;
        }
    }
    tail->connect(collector);
    if (extrapolation != nullptr) {
        extrapolation->connect(extrapolatedOut);
    }
}

POGameRun::~POGameRun()
{
    // Groups are left over only when an exploration ended by an exception before its flush; their
    // entries go back while the storage is still in use.
    for (POGroup* g : groups) {
        for (auto& part : g->parts) {
            for (POStoredState* e : part) {
                storage->release(e);
            }
        }
        delete g;
    }
    passed.reset();
    sets.reset();
    pipeline::cleanupAll(components);
    pipeline::deleteAll(components);
}

// A stop only sets the flag, which the search loops test, and is not passed on. Other keys are
// read here where they matter and still broadcast to the components.
void POGameRun::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::STOP) {
        stopped = true;
        return;
    }
    if (key == pipeline::keys::JOB) {
        job = static_cast<AbstractJob*>(const_cast<void*>(value));
    } else if (key == pipeline::keys::SILENT) {
        silent = *static_cast<const bool*>(value);
    } else if (key == keys::DUELFORWARDSEARCH) {
        // Value 1 makes the forward search take the newest set first; other values take the
        // oldest.
        forwardFifo = *static_cast<const uint8_t*>(value) != 1;
    } else if (key == keys::DUELBACKWARDSEARCH) {
        // Here only 0 takes the oldest set first.
        backwardFifo = *static_cast<const uint8_t*>(value) == 0;
    }
    pipeline::broadcastProperty(components, key, value);
}

void POGameRun::initialize()
{
    pipeline::initializeAll(components);
}

// The result lies in [0, actionCount), so it can index the per-action vectors. With four actions,
// 2 stays 2 while -1 and 7 both become 3.
int32_t POGameRun::actionOf(const Edge* edge) const
{
    // Edges without an action name share the last action.
    return edge->action >= 0 && static_cast<uint32_t>(edge->action) < actionCount
               ? edge->action
               : static_cast<int32_t>(actionCount) - 1;
}

// The caller owns the state of each returned successor and must release it.
std::vector<Successor> POGameRun::transitions(SymbolicState& state)
{
    collector->items.clear();
    // The filter takes over the state it is given, so it gets a copy and the caller's state stays
    // usable.
    SymbolicState* source = state.cloneDiscrete();
    source->zone = state.zone;
    try {
        transition->put(source);
    } catch (...) {
        // As in the game filter: the source is given back with the end
        // marker only; what was collected goes back too.
        for (Successor& s : collector->items) {
            s.state->release();
        }
        collector->items.clear();
        // After an exception the source may already be back in the pool. Releasing it again would
        // put it there twice, so the pool is searched first.
        const auto& pool = system.freeStates;
        if (std::find(pool.begin(), pool.end(), source) == pool.end()) {
            source->release();
        }
        throw;
    }
    return std::move(collector->items);
}

// Takes over the state and hands back one the caller owns. The result is null if the filter passes
// nothing on, so callers must test it before use.
SymbolicState* POGameRun::extrapolated(SymbolicState* state)
{
    if (extrapolation == nullptr) {
        return state;
    }
    extrapolatedOut->items.clear();
    Successor item{state, EdgeVector::empty(), nullptr};
    extrapolation->put(&item);
    std::vector<Successor>& out = extrapolatedOut->items;
    if (out.empty()) {
        return nullptr;
    }
    // An extrapolation that splits the zone hands on one state per part.
    SymbolicState* first = out.front().state;
    for (std::size_t k = 1; k < out.size(); ++k) {
        // The parts share a discrete state, so the first one takes in the zones of the others,
        // which are then released.
        first->zone |= out[k].state->zone;
        out[k].state->release();
    }
    out.clear();
    return first;
}

// A set waits at most once per kind, but may wait in both queues at the same time. solve clears
// the mark when it takes the work out, so the set can be queued again later.
void POGameRun::queue(POSet* set, int32_t kind)
{
    if (PODuelSetGraph::isWaiting(set, kind)) {
        return;
    }
    PODuelSetGraph::markWaiting(set, kind);
    (kind == 1 ? forward : backward).push_back(Work{set, kind});
}

bool POGameRun::solve(SymbolicState& initial)
{
    const std::vector<POPart> parts = splitByObservation(initial, observed);
    // An empty initial zone gives no part at all and is refused here too.
    if (parts.size() != 1) {
        throw QueryError("The initial zone spans several observations: a partial-observation game needs the "
                         "observed predicates to have one value on it.");
    }
    const uint32_t observation = parts.front().observation;
    POSet* start = sets->makeInitialSet(initial, observation);
    // A goal or bad start decides the game at once.
    if ((observation & (1u << badIndex)) != 0) {
        start->flags |= poflag::LOSING;
    } else if ((observation & (1u << goalIndex)) != 0) {
        start->flags |= poflag::WINNING;
    }
    if (start->flags == 0) {
        queue(start, 1);
    }
    system.checkNoStopwatches();
    while (!stopped && (start->flags & (poflag::WINNING | poflag::LOSING)) == 0) {
        Work work{};
        // Backward work goes first: labels already known may decide the start before another set
        // is explored.
        if (!backward.empty()) {
            work = backwardFifo ? backward.front() : backward.back();
            backwardFifo ? backward.pop_front() : backward.pop_back();
        } else if (!forward.empty()) {
            work = forwardFifo ? forward.front() : forward.back();
            forwardFifo ? forward.pop_front() : forward.pop_back();
        } else {
            break;
        }
        PODuelSetGraph::unmarkWaiting(work.set, work.kind);
        if (!silent && job != nullptr) {
            job->progress();  // may stop the run
        }
        if (work.kind == 1) {
            explore(work.set);
            system.checkNoStopwatches();
        } else {
            backPropagate(work.set);
        }
    }
    // A start that is still undecided when the work runs out counts as safe in the dual game but
    // as not won in the reachability game.
    if (dual) {
        return !PODuelSetGraph::isLosing(start);
    }
    return PODuelSetGraph::isWinning(start);
}

// Runs a search of its own over the states reachable inside one observation, starting from the
// members of the set. New nodes are appended to the local queue by emit, and a node can come back
// when further actions become pending for it.
void POGameRun::explore(POSet* set)
{
    std::deque<POPWNode*> local;
    for (const auto& group : set->members) {
        for (POStoredState* entry : group) {
            POPWNode* node = passed->insertNew(entry);
            node->queued = true;
            local.push_back(node);
        }
    }
    while (!local.empty() && !stopped) {
        POPWNode* node = local.front();
        local.pop_front();
        passed->unmarkQueued(node);
        // One set may hold a whole search of its own: report each state.
        if (!silent && job != nullptr) {
            job->progress();  // may stop the run
        }
        // emit reads this to know from which node a recorded move starts.
        exploring = node;
        exploreState(node, set->observation, local);
    }
    exploring = nullptr;
    // This must come before flush, which drops the groups of stuck actions. In the dual game going
    // round for ever is no loss, so no moves are recorded there.
    if (!dual) {
        // An action under which the play can go round inside the observation
        // may never leave it: it cannot win the reachability game from here.
        for (const auto& [action, moves] : localMoves) {
            if (hasCycle(moves)) {
                deadlocks.unite(ActionSet::of(ActionList{action}));
            }
        }
    }
    localMoves.clear();
    // The passed list serves one set only; nodes kept here would cover states of the next
    // exploration.
    passed->clear();
    flush(set);
}

// For moves a to b and b to a, the path holds a and b when a is met again, which is a cycle. If a
// leads to b and c and both lead to d, d is already done at the second visit, which is none. The
// path is kept in a vector, so long chains do not use up the call stack.
bool POGameRun::hasCycle(const std::map<POPWNode*, std::vector<POPWNode*>>& moves)
{
    // Depth first: a move to a node still on the path closes a cycle.
    enum class Colour { onPath, done };
    std::map<POPWNode*, Colour> colour;
    for (const auto& [start, ignored] : moves) {
        if (colour.count(start) != 0) {
            continue;
        }
        std::vector<std::pair<POPWNode*, std::size_t>> path{{start, 0}};
        colour[start] = Colour::onPath;
        while (!path.empty()) {
            auto& [node, next] = path.back();
            const auto found = moves.find(node);
            // A node without moves of its own is a leaf and is done at once.
            if (found == moves.end() || next == found->second.size()) {
                colour[node] = Colour::done;
                path.pop_back();
                continue;
            }
            // The index is advanced before a new node is pushed, because the push may move the
            // vector and leave the references node and next dangling.
            POPWNode* target = found->second[next++];
            const auto seen = colour.find(target);
            if (seen == colour.end()) {
                colour[target] = Colour::onPath;
                path.emplace_back(target, 0);
            } else if (seen->second == Colour::onPath) {
                return true;
            }
        }
    }
    return false;
}

// Turns a zone, with the discrete part of another state, into search states. Parts with the
// current observation go to the passed list and, if they are new there, to the local queue; parts
// with another observation end this exploration and are filed. The state passed in is only cloned,
// so the caller keeps it.
void POGameRun::emit(SymbolicState& like, const dbm::fed_t& zone, const ActionList& actions, uint32_t current,
                     std::deque<POPWNode*>& local)
{
    if (zone.isEmpty() || actions.empty()) {
        return;
    }
    Held made{like.cloneDiscrete()};
    made->zone = zone;
    // Extrapolated before it is split and filed, as every stored state of a
    // game: a clock that grows without bound (the time clock, a clock reset
    // on a loop) would otherwise make new states for ever.
    const Held state{extrapolated(made.take())};
    if (state.get() == nullptr) {
        return;
    }
    const std::vector<POPart> parts = splitByObservation(*state, observed);
    for (const POPart& part : parts) {
        // Each zone becomes a state of its own, as inclusion is checked zone by zone.
        for (const dbm::zone_t& z : part.zone) {
            Held one{state->cloneDiscrete()};
            one->zone = dbm::fed_t(zone.getDimension());
            one->zone = z;
            if (part.observation == current) {
                POSuccessor item{one.take(), part.observation, actions};
                std::vector<POCover> covers;
                // Covers are asked for only in the reachability game, where they become the moves
                // that hasCycle examines.
                if (POPWNode* node = passed->put(item, dual ? nullptr : &covers)) {
                    local.push_back(node);
                }
                for (const POCover& cover : covers) {
                    for (int32_t a : cover.actions.members(actionCount)) {
                        localMoves[a][exploring].push_back(cover.node);
                    }
                }
            } else {
                file(*one, part.observation, actions);
            }
        }
    }
}

// Explores the pending actions of one node in two steps: first the transitions possible from the
// zone as it stands, then the wait from the points these do not serve. An action ends up with
// successors, or as stuck if from some point a wait leads nowhere.
void POGameRun::exploreState(POPWNode* node, uint32_t observation, std::deque<POPWNode*>& local)
{
    const std::vector<int32_t> actions = node->pending.members(actionCount);
    // Cleared before the successors are made, so that actions added to this node during the
    // exploration stay pending for a later visit.
    passed->clearPending(node);
    if (actions.empty()) {
        return;
    }
    const ActionList all(actions.begin(), actions.end());
    SymbolicState* reference = storage->makeState(node->entry);
    struct Release
    {
        SymbolicState* state;
        ~Release() { state->release(); }
    } keepReference{reference};
    const dbm::fed_t zref = reference->zone;
    std::vector<char> allowed(actionCount, 0);
    // Per action, the points of the zone from which waiting inside the zone does not lead to one
    // of its transitions.
    std::vector<dbm::fed_t> uncovered(actionCount, dbm::fed_t(dimension));
    for (int32_t a : actions) {
        allowed[a] = 1;
        uncovered[a] = zref;
    }
    // Where the transition leaves the zone: the past of its pre-image in it.
    auto enabledPart = [&](const Successor& s, const dbm::fed_t& within) {
        const Held back{reference->cloneDiscrete()};
        dbm::fed_t pre = s.state->zone;
        // Stepping back needs the discrete state the transition leaves, so it works on a clone of
        // the reference and not on the successor.
        back->stepBack(s.transition, pre);
        return meet(pre, within);
    };

    // Opponent moves the invariants force: they end a wait as well.
    dbm::fed_t forced(dimension);
    std::vector<Successor> successors = transitions(*reference);
    ReleaseAll releaseSuccessors{successors};
    for (Successor& s : successors) {
        struct Drop
        {
            SymbolicState* state;
            ~Drop() { state->release(); }
        } drop{std::exchange(s.state, nullptr)};
        const Successor item{drop.state, s.transition, s.guard};
        const Edge* edge = item.transition != nullptr ? item.transition[0] : nullptr;
        if (edge == nullptr) {
            continue;
        }
        if (edge->controllable) {
            const int32_t a = actionOf(edge);
            if (allowed[a] == 0) {
                continue;
            }
            dbm::fed_t taken = enabledPart(item, zref);
            // The past adds the points that reach the transition by waiting. For the zone [0,5]
            // and a transition open on [2,3], taken becomes [0,3] and (3,5] stays uncovered.
            taken.past();
            uncovered[a] = dbm::fedMinusFed(uncovered[a], taken);
            emit(*item.state, item.state->zone, ActionList{a}, observation, local);
        } else {
            const dbm::fed_t pre = enabledPart(item, zref);
            if (!pre.someZoneUnboundedAbove()) {
                forced |= pre;
            }
            // The opponent can move whichever action the controller has chosen, so the successor
            // counts for all pending actions.
            emit(*item.state, item.state->zone, all, observation, local);
        }
    }

    std::vector<int32_t> open;
    for (int32_t a : actions) {
        if (!uncovered[a].isEmpty()) {
            open.push_back(a);
        }
    }
    if (open.empty()) {
        return;
    }
    std::vector<int32_t> stuck;
    if (!mayDelay(*reference)) {
        {
            for (int32_t a : open) {
                // Time cannot pass here, so an action without a transition is stuck unless an
                // opponent move is forced at the point.
                if (!dbm::fedMinusFed(uncovered[a], forced).isEmpty()) {
                    stuck.push_back(a);
                }
            }
        }
    } else {
        // The zone is delayed, cut by the invariants and only then extrapolated, so what follows
        // sees points that time can really reach.
        Held waited{reference->cloneDiscrete()};
        waited->zone = zref;
        waited->delay();
        {
            SymbolicEvalContext context(waited.get());
            system.checkInvariants(context);
        }
        const Held keepDelayed{extrapolated(waited.take())};
        SymbolicState* delayed = keepDelayed.get();
        if (delayed == nullptr) {
            return;
        }
        const std::vector<POPart> parts = splitDelay(*delayed, observation, observed);
        const dbm::fed_t keep = parts.front().zone;
        // The zone's own points have been dealt with above; d0 holds those that the wait adds
        // under the same observation. From [0,2], delayed to [0,10] with a predicate changing at
        // 4, keep is [0,4) and d0 is (2,4).
        const dbm::fed_t d0 = dbm::fedMinusFed(keep, zref);
        std::vector<dbm::fed_t> entries;
        dbm::fed_t changes(dimension);
        for (std::size_t k = 1; k < parts.size(); ++k) {
            // Only the first points of a change are needed: the observation is new there, and the
            // exploration of the next set does the further waiting. For [4,10] the entry is the
            // point 4.
            dbm::fed_t entry = parts[k].zone.lowerBoundary();
            // An open entry has no first point: the whole region stands for it.
            entries.push_back(entry.isEmpty() ? parts[k].zone : entry);
            changes |= parts[k].zone;
        }
        // Where each open action becomes enabled while time passes.
        std::vector<dbm::fed_t> guards(actionCount, dbm::fed_t(dimension));
        if (!keep.isEmpty()) {
            std::vector<Successor> later;
            {
                const Held waiting{delayed->cloneDiscrete()};
                waiting->zone = keep;
                later = transitions(*waiting);
            }
            ReleaseAll releaseLater{later};
            for (Successor& s : later) {
                const Edge* edge = s.transition != nullptr ? s.transition[0] : nullptr;
                // Moves of actions that are not pending here are skipped, while opponent moves
                // always count.
                if (edge != nullptr && (!edge->controllable || allowed[actionOf(edge)] != 0)) {
                    const Held back{delayed->cloneDiscrete()};
                    dbm::fed_t pre = s.state->zone;
                    back->stepBack(s.transition, pre);
                    pre = meet(pre, keep);
                    if (edge->controllable) {
                        guards[actionOf(edge)] |= pre;
                    } else if (!pre.someZoneUnboundedAbove()) {
                        forced |= pre;
                    }
                }
                s.state->release();
                s.state = nullptr;
            }
        }
        // A wait under an action ends where the action opens, the observation changes or an
        // opponent move is forced. Points from which waiting meets none of these make the action
        // stuck in the reachability game.
        for (int32_t a : open) {
            dbm::fed_t exits = guards[a];
            exits |= changes;
            exits |= forced;
            exits.past();
            dbm::fed_t waits = dbm::fedMinusFed(uncovered[a], exits);
            if (!waits.isEmpty()) {
                // Under safety only a wait that blocks time is stuck.
                waits.future();
                // In the dual game a wait that can go on for ever is safe, so the action is stuck
                // only if the delayed zone bounds the wait.
                if (!dual || !meet(waits, delayed->zone).someZoneUnboundedAbove()) {
                    stuck.push_back(a);
                    continue;
                }
            }
            // Future and then past give the points on the time lines through the uncovered ones;
            // taking away what lies after the guard leaves the wait up to it.
            dbm::fed_t band = uncovered[a];
            band.future();
            band.past();
            dbm::fed_t after = guards[a];
            after.future();
            dbm::fed_t region = dbm::fedMinusFed(band, after);
            if (!guards[a].isEmpty()) {
                // Subtracting a closed guard leaves a strict upper bound, which would lose the
                // very point where the action opens. From [0,2] with a guard x >= 3 the region is
                // [0,3), relaxed to [0,3]; met with d0 = (2,4) it gives (2,3], where the action
                // can be taken at 3. A change at 4 is not reached.
                region.relaxColumn(0);
            }
            emit(*delayed, meet(region, d0), ActionList{a}, observation, local);
            // emit works out the observation of these points again, so the masks from splitDelay
            // are not needed here. An entry beyond the guard meets the region in nothing and is
            // dropped there.
            for (const dbm::fed_t& entry : entries) {
                emit(*delayed, meet(region, entry), ActionList{a}, observation, local);
            }
        }
    }
    if (!stuck.empty()) {
        // The report is headed by the marker PO_STUCK and carries no state.
        ActionList report{PO_STUCK};
        report.insert(report.end(), stuck.begin(), stuck.end());
        POSuccessor item{nullptr, observation, report};
        passed->put(item);
        deadlocks.unite(ActionSet::of(report));
    }
}

// Going through an ActionSet makes a repeated action count once. The state is cloned where it is
// stored, so the caller still owns it.
void POGameRun::file(SymbolicState& state, uint32_t observation, const ActionList& actions)
{
    for (int32_t a : ActionSet::of(actions).members(actionCount)) {
        fileState(state, observation, a);
    }
}

void POGameRun::fileState(SymbolicState& state, uint32_t observation, int32_t action)
{
    // An empty zone must not get further: it would leave a part without entries, and the lookup
    // below reads the first entry of each part.
    if (state.zone.isEmpty()) {
        return;
    }
    POGroup* group = nullptr;
    for (POGroup* g : groups) {
        if (g->action == action && g->observation == observation) {
            group = g;
            break;
        }
    }
    if (group == nullptr) {
        group = new POGroup{action, observation, {}};
        groups.push_back(group);
    }
    std::list<POStoredState*>* part = nullptr;
    for (auto& p : group->parts) {
        if (p.front()->state->sameDiscrete(state)) {
            part = &p;
            break;
        }
    }
    if (part == nullptr) {
        group->parts.emplace_back();
        part = &group->parts.back();
    }
    // Within a part no stored zone includes another. With [0,5] stored, [2,3] is dropped and [0,9]
    // replaces it, while [4,8] is kept beside it. Only single zones are compared, not their union.
    for (const dbm::zone_t& z : state.zone) {
        dbm::fed_t zone(dimension);
        zone = z;
        bool kept = true;
        for (auto it = part->begin(); it != part->end();) {
            const uint32_t r = PODuelStateStorage::dbmRelation(zone, *it);
            if (r == dbm::RELATION_SUBSET || r == dbm::RELATION_EQUAL) {
                kept = false;
                break;
            }
            if (r == dbm::RELATION_SUPERSET) {
                storage->release(*it);
                it = part->erase(it);
            } else {
                ++it;
            }
        }
        if (kept) {
            const Held one{state.cloneDiscrete()};
            one->zone = zone;
            part->push_back(storage->findOrInsert(*one, observation));
        }
    }
}

// Ends an exploration: each group becomes an edge from the current set, to an existing set if an
// equal one is known and to a new one otherwise.
void POGameRun::flush(POSet* current)
{
    bool backwardNow = false;
    for (POGroup* group : groups) {
        // The guard gives back the group's entries and deletes it at the end of its turn, also
        // when the loop continues early.
        struct Free
        {
            POGroup* group;
            PODuelStateStorage& storage;
            ~Free()
            {
                for (auto& part : group->parts) {
                    for (POStoredState* e : part) {
                        storage.release(e);
                    }
                }
                delete group;
            }
        } free{group, *storage};
        // An action that is stuck somewhere in the set cannot be relied on, so its successors get
        // no edges.
        if (deadlocks.contains(group->action) || group->parts.empty()) {
            continue;
        }
        const uint32_t o = group->observation;
        std::list<POSet*> candidates;
        sets->setsWithObservation(o, candidates);
        const bool goal = (o & (1u << goalIndex)) != 0;
        const bool bad = (o & (1u << badIndex)) != 0;
        POSet* equal = nullptr;
        POSet* cover = nullptr;
        for (POSet* t : candidates) {
            const uint32_t r = groupRelation(group->parts, *t, dimension);
            if (r == dbm::RELATION_EQUAL) {
                equal = t;
                break;
            }
            // Fewer possible states are easier for the controller: a group inside a winning set
            // wins, and one that includes a losing set loses. Where goal or bad holds, the
            // observation alone decides and no cover is needed.
            if (!goal && !bad) {
                if (PODuelSetGraph::isWinning(t) && r == dbm::RELATION_SUBSET) {
                    cover = t;
                } else if (PODuelSetGraph::isLosing(t) && r == dbm::RELATION_SUPERSET) {
                    cover = t;
                }
            }
        }
        if (equal != nullptr) {
            sets->addEdge(current, equal, group->action);
            backwardNow = backwardNow || (equal->flags & (poflag::WINNING | poflag::LOSING)) != 0;
            continue;
        }
        // A covered group still gets its own set, which takes over the label and remembers the
        // cover it came from.
        POSet* made = sets->makeSet(group->parts);
        if (bad) {
            made->flags |= poflag::LOSING;
        } else if (goal) {
            made->flags |= poflag::WINNING;
        } else if (cover != nullptr) {
            if (PODuelSetGraph::isWinning(cover)) {
                made->flags |= poflag::WINNING;
                made->winningCover = cover;
            } else {
                made->flags |= poflag::LOSING;
                made->losingCover = cover;
            }
        }
        sets->addEdge(current, made, group->action);
        // A set that already has a label is not explored; the current set is evaluated again
        // instead.
        if ((made->flags & (poflag::WINNING | poflag::LOSING)) != 0) {
            backwardNow = true;
        } else {
            queue(made, 1);
        }
    }
    groups.clear();
    if (backwardNow) {
        // Queueing only marks the set; the stuck actions added below are there by the time the
        // work is taken out.
        queue(current, 0);
    }
    sets->addDeadlocks(current, deadlocks.list());
    deadlocks = ActionSet{};
}

// Labels a set from its outgoing edges, where several edges of one action are the observations it
// may lead to. If action 0 leads to two winning sets and action 1 to a winning and an undecided
// one, the set wins with action 0. If every action has a losing target, the set loses. A labelled
// set is left alone, so labels do not change here.
void POGameRun::backPropagate(POSet* set)
{
    if ((set->flags & (poflag::WINNING | poflag::LOSING)) != 0 || set->outgoing.empty()) {
        return;
    }
    struct Score
    {
        bool allWinning = true;
        bool someLosing = false;
    };
    std::map<int32_t, Score> scores;
    for (const POEdge* edge : set->outgoing) {
        Score& s = scores[edge->action];
        s.allWinning = s.allWinning && PODuelSetGraph::isWinning(edge->target);
        s.someLosing = s.someLosing || PODuelSetGraph::isLosing(edge->target);
    }
    ActionList winning;
    ActionList safe;
    bool allLosing = true;
    for (const auto& [action, s] : scores) {
        if (s.allWinning) {
            winning.push_back(action);
        }
        if (!s.someLosing) {
            safe.push_back(action);
        }
        allLosing = allLosing && s.someLosing;
    }
    if (dual) {
        // An action without edges that is not stuck keeps the play in the
        // set, which is safe.
        const ActionSet stuck = ActionSet::of(set->deadlocks);
        for (uint32_t a = 0; a < actionCount && allLosing; ++a) {
            allLosing = scores.count(static_cast<int32_t>(a)) != 0 || stuck.contains(static_cast<int32_t>(a));
        }
    }
    // Written even if the set stays undecided, so it holds the actions with edges that have no
    // losing target so far.
    set->safeActions = safe;
    if (!winning.empty()) {
        set->flags |= poflag::WINNING;
        set->winningActions = winning;
    } else if (allLosing) {
        set->flags |= poflag::LOSING;
    } else {
        return;
    }
    // Only a new label gets here. It may decide the predecessors, so those still undecided are
    // evaluated again.
    for (const POEdge* edge : set->incoming) {
        POSet* source = edge->source;
        if ((source->flags & (poflag::WINNING | poflag::LOSING)) == 0) {
            queue(source, 0);
        }
    }
}

}  // namespace duel
