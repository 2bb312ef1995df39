/*
 * Solves a game between a controller and an opponent on a graph of stored zones, searching forward
 * and propagating backward at the same time. DuelFilter takes keys from one waiting list: kind 1
 * expands an entry through the transition pipeline into DuelForwardFilter, and kind 0 has
 * BackPropagationFilter recompute the entry's win and lose sets from its outgoing links. Both
 * directions feed new keys into that list, so a set that grows reaches the parents over the
 * incoming links. The entries, their flags and the currentParent pointer are shared state.
 * Properties and initialize() must come before put(), which runs the search for one initial state.
 */
#include "games/duel_filter.h"

#include "engine/filters/filter_configuration.h"
#include "engine/filters/job_progress_filter.h"
#include "engine/job.h"
#include "pipeline/property_keys.h"
#include "engine/serializer.h"
#include "games/duel_keys.h"
#include "games/strategy.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <vector>

namespace duel {

namespace {

// A system without clocks still gets dimension 1, so that the empty federations built from it have
// a valid dimension.
uint32_t dimensionOf(const System* system)
{
    return static_cast<uint32_t>(std::max<std::size_t>(system->zoneClockCount(), 1));
}

/// The part of the state's zone where the predicate holds; the zone is restored.
dbm::fed_t partWhere(Expression* predicate, SymbolicState& state)
{
    const dbm::fed_t zone = state.zone;
    dbm::fed_t part(zone.getDimension());
    // Without a predicate the part stays empty, so a missing win or lose condition holds nowhere.
    if (predicate != nullptr) {
        SymbolicEvalContext context(&state);
        // Evaluation narrows state.zone in place to the points that satisfy the predicate. What is
        // left there is the result, which is why the zone was copied first.
        if (predicate->evaluate(context) != 0) {
            part = state.zone;
        }
    }
    state.zone = zone;
    return part;
}

// Sends a key of kind 1 for forward expansion or kind 0 for backward evaluation. The key lives on
// this stack frame, so the sink has to copy what it wants to keep.
void putKey(pipeline::Sink<waitingkey_t>* sink, DuelEntry* entry, int32_t kind,
            const std::vector<uint64_t>& data = {})
{
    waitingkey_t key{entry, kind, data};
    sink->put(&key);
}

// Property values arrive as raw pointers, and this joins the existing ownership. The expression
// must therefore already be held by a shared_ptr; null gives an empty pointer and so clears the
// predicate.
std::shared_ptr<Expression> shared(const void* value)
{
    auto* e = static_cast<Expression*>(const_cast<void*>(value));
    return e != nullptr ? e->shared_from_this() : nullptr;
}

/// Takes the win or lose predicate from its key, or both from the job's
/// first two expressions when neither is set yet (always, with
/// fromJobAlways). Returns true when the key was one of these.
bool takePredicates(const char* key, const void* value, std::shared_ptr<Expression>& win,
                    std::shared_ptr<Expression>& lose, bool fromJobAlways)
{
    // Keys are compared by address, not by text, so callers must pass the shared constants.
    if (key == keys::DUELWIN) {
        win = shared(value);
    } else if (key == keys::DUELLOSE) {
        lose = shared(value);
    } else if (key == pipeline::keys::JOB) {
        // Expression 0 is the lose predicate and expression 1 the win predicate. A job that is
        // null or not used still counts as handled and returns true.
        const auto* job = static_cast<const AbstractJob*>(value);
        if (job != nullptr && (fromJobAlways || (!win && !lose))) {
            lose = job->getExpression(0);
            win = job->getExpression(1);
        }
    } else {
        return false;
    }
    return true;
}

/// Win and lose points of a state; records the flags and the store's marks.
void splitByPredicates(GameSettings& s, DuelEntry* entry, SymbolicState& state, dbm::fed_t& w0, dbm::fed_t& l0)
{
    // The two parts may overlap here, and the flags are set from the parts as they are. The caller
    // takes l0 out of w0 afterwards.
    w0 = partWhere(s.win.get(), state);
    l0 = partWhere(s.lose.get(), state);
    if (!l0.isEmpty()) {
        entry->flags |= flag::LOSING;
        s.store->someLoseSeen = true;
    }
    if (!w0.isEmpty()) {
        entry->flags |= flag::WINNING;
        s.store->someWinSeen = true;
    }
}

// Under Büchi the winning points go to goal and not to win, because reaching them once does not
// finish the game. The win set of such an entry is filled by backward propagation.
void record(GameSettings& s, DuelEntry* entry, const dbm::fed_t& w0, const dbm::fed_t& l0)
{
    if (!s.buchi) {
        appendMerged(entry->win, w0);
    } else {
        appendMerged(entry->goal, w0);
        if (!entry->goal.isEmpty() && s.goalCounter != nullptr) {
            s.goalCounter->insert(entry);
        }
    }
    appendMerged(entry->lose, l0);
}

// DEFERRED is cleared together with setting DECIDED, since the main loop puts the key of a
// deferred entry back into the list.
void decide(DuelEntry* entry)
{
    entry->flags = (entry->flags & ~flag::DEFERRED) | flag::DECIDED;
}

}  // namespace

// Adds f to a federation and merges zones to keep their number down. An empty side is handled
// without any merging.
void appendMerged(dbm::fed_t& into, const dbm::fed_t& f)
{
    if (f.isEmpty()) {
        return;
    }
    if (into.isEmpty()) {
        into = f;
        return;
    }
    // The old zone count tells the merge where the new zones begin: with three zones in the target
    // and two in f, skip is 3. The copy leaves the caller's federation as it was.
    const uint64_t skip = into.size();
    dbm::fed_t copy = f;
    into.takeZones(copy);
    into.mergeByHulls(skip, 0);
}

// Returns false for a key that is not a game setting. Flags are read through the pointer at once,
// while pointers to the store, system, strategy and counters are kept and must outlive their use
// here.
bool GameSettings::take(const char* key, const void* value, bool predicatesFromJobAlways)
{
    if (takePredicates(key, value, win, lose, predicatesFromJobAlways)) {
        return true;
    }
    if (key == keys::DUELSTATESET) {
        // The void pointer was made from a DuelStateSet pointer, so it has to go back to exactly
        // that type before the downcast. A direct cast to the derived class could yield a wrong
        // address.
        store = static_cast<DuelStorageStateSet*>(static_cast<DuelStateSet*>(const_cast<void*>(value)));
    } else if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == keys::STORESTRATEGY) {
        strategy = static_cast<Strategy*>(const_cast<void*>(value));
    } else if (key == keys::DUELBUCHI) {
        buchi = *static_cast<const bool*>(value);
    } else if (key == keys::DUELGOALCOUNTER) {
        goalCounter = static_cast<base::PointerSet*>(const_cast<void*>(value));
    } else if (key == keys::DUELWINCOUNTER) {
        winCounter = static_cast<base::PointerSet*>(const_cast<void*>(value));
    } else if (key == keys::DUELFORCE_EXPLORE_ALL) {
        forceExploreAll = *static_cast<const bool*>(value);
    } else if (key == keys::DUELCOOPERATE) {
        cooperate = *static_cast<const bool*>(value);
    } else {
        return false;
    }
    return true;
}

// ---- Forward ----

void DuelForwardFilter::setProperty(const char* key, const void* value)
{
    settings.take(key, value, false);
}

// Stores one successor, links it to the entry being expanded and decides which keys follow. It
// takes over the state of the item and releases it on both the normal and the failing path.
bool DuelForwardFilter::put(Successor* item)
{
    if (item == nullptr) {
        return true;
    }
    SymbolicState* state = item->state;
    bool decidedNow = false;
    DuelEntry* child = nullptr;
    try {
        Edge* const* transition = EdgeVectorTable::intern(item->transition);
        bool added = false;
        settings.store->insert(*state, child, added);
        lastEntry = child;
        DuelEntry* parent = currentParent != nullptr ? *currentParent : nullptr;
        bool urgency = false;
        // currentParent points at the field in DuelFilter, so redirecting it makes the remaining
        // successors of this expansion link from the child too. The link for the present successor
        // then becomes a loop on the child.
        if (parent != nullptr && !parent->alive()) {
            // The parent was absorbed by one of its successors.
            *currentParent = child;
            parent = child;
        }
        if (added) {
            // An added entry may come back with BACKWARD already set. Its key is sent here because
            // the flag by itself puts nothing into the list.
            if (child->has(flag::BACKWARD) && !child->has(flag::FRESH)) {
                putKey(next, child, 0);
            }
            if (parent != nullptr) {
                settings.store->addLink(parent, child, transition);
            }
            dbm::fed_t w0 = partWhere(settings.win.get(), *state);
            const dbm::fed_t l0 = partWhere(settings.lose.get(), *state);
            if (!l0.isEmpty()) {
                child->flags |= flag::LOSING;
                settings.store->someLoseSeen = true;
                urgency = propagateLosing;
            }
            const dbm::fed_t& zone = state->zone;
            // Losing points take priority over winning ones, and what neither covers decides the
            // case. With one clock and zone [0,10], lose [5,10] and win [0,10] leave nothing open:
            // the entry is decided with w0 = [0,5). With lose (8,10] and win [0,4], the part (4,8]
            // is open and the entry has to be expanded.
            const dbm::fed_t rest = dbm::fedMinusFed(zone, l0);
            if (rest.isEmpty()) {
                decide(child);
                // Every point is lost, so w0 is emptied and neither the strategy nor the win set
                // gets a point from it.
                w0 = dbm::fed_t(zone.getDimension());
                decidedNow = true;
            } else if (settings.buchi || !dbm::fedMinusFed(rest, w0).isEmpty()) {
                w0 = dbm::fedMinusFed(w0, l0);
                if (!w0.isEmpty()) {
                    child->flags |= flag::WINNING;
                    settings.store->someWinSeen = true;
                }
                if (!w0.isEmpty() && propagateWinning) {
                    // The child can already tell its parents something, so it gets a backward key
                    // ahead of the forward key below. markBackwardQueued() returns false when no
                    // further key is needed, which keeps duplicates out of the list.
                    if (settings.store->markBackwardQueued(child, true)) {
                        putKey(next, child, 0);
                    }
                    child->flags |= flag::URGENT;
                    urgency = true;
                } else if (urgency) {
                    // urgency can be true here only through the losing part found above, with
                    // losing points being propagated.
                    if (propagateLosing && !l0.isEmpty() && settings.store->markBackwardQueued(child, true)) {
                        putKey(next, child, 0);
                    }
                    child->flags |= flag::URGENT;
                    urgency = true;
                } else {
                    if (!child->outgoing.empty()) {
                        child->flags |= flag::URGENT;
                    }
                    urgency = false;
                }
                // The auxiliary data travels in the key, and DuelKey2SymbolicState puts it back
                // into the state after loading the entry.
                putKey(next, child, 1, state->auxiliary);
            } else {
                decide(child);
                w0 = dbm::fedMinusFed(w0, l0);
                if (!w0.isEmpty()) {
                    child->flags |= flag::WINNING;
                    settings.store->someWinSeen = true;
                    urgency = urgency || propagateWinning;
                }
                decidedNow = true;
            }
            // Action 0 stands for a region that belongs to no transition; moves are recorded under
            // actionKey(). By now w0 no longer holds losing points.
            if (!w0.isEmpty() && settings.strategy != nullptr) {
                settings.strategy->addRegion(child->locKey, child->varKey, child->hash, w0, 0, true);
            }
            // This has to precede the test for reevaluation below, which reads the win and lose
            // sets of the child.
            record(settings, child, w0, l0);
        } else if (parent != nullptr) {
            // A known state gets just the new link; its zone was split and queued when it was
            // added.
            settings.store->addLink(parent, child, transition);
        }
        // The flags are tested besides the sets because a Büchi child may have WINNING set and
        // goal points while its win set is still empty.
        const bool reevaluate =
            (propagateWinning && (child->has(flag::WINNING) || !child->win.isEmpty())) ||
            (propagateLosing && (child->has(flag::LOSING) || !child->lose.isEmpty()));
        if (reevaluate && parent != nullptr && settings.store->markBackwardQueued(parent, urgency)) {
            putKey(next, parent, 0);
        }
    } catch (...) {
        state->release();
        throw;
    }
    state->release();
    // A child decided at once got no forward key, so the main loop will not report it as done and
    // it is done here.
    if (decidedNow) {
        settings.store->doneForward(child);
    }
    return true;
}

// ---- Key to state ----

void DuelKey2SymbolicState::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    }
}

// Loads the entry into a pooled state and sends it through the transition pipeline. Until
// next->put() is called the state belongs to this method, so a failed load releases it here.
bool DuelKey2SymbolicState::put(waitingkey_t* key)
{
    SymbolicState* state = system->allocateState();
    try {
        store->load(static_cast<DuelEntry*>(key->entry), *state);
        state->auxiliary = key->data;
    } catch (...) {
        state->release();
        throw;
    }
    try {
        return next->put(state);
    } catch (...) {
        // The transitions take the state over with their end marker; an
        // evaluation error before it leaves the state here.
        const auto& pool = system->freeStates;
        // The pool is searched first because a second release would put the same state into it
        // twice, and two later users would then share it.
        if (std::find(pool.begin(), pool.end(), state) == pool.end()) {
            state->release();
        }
        throw;
    }
}

// ---- Reuse forward ----

void DuelReuseForwardFilter::setProperty(const char* key, const void* value)
{
    // The predicates of this filter come from the job alone, which replaces them each time it is
    // set. The strategy is not taken either, so no regions are recorded from here.
    if (key == keys::STORESTRATEGY || key == keys::DUELWIN || key == keys::DUELLOSE) {
        return;
    }
    settings.take(key, value, true);
}

// An entry marked FRESH is already stored but still needs its win and lose points for this run.
// They are computed from the stored zone, and the search follows the stored links where there are
// any. Other entries go straight on to the expansion.
bool DuelReuseForwardFilter::put(waitingkey_t* key)
{
    auto* entry = static_cast<DuelEntry*>(key->entry);
    if (!entry->has(flag::FRESH)) {
        return expand->put(key);
    }
    entry->flags &= ~flag::FRESH;
    dbm::fed_t w0;
    dbm::fed_t l0;
    SymbolicState* state = settings.system->allocateState();
    try {
        settings.store->load(entry, *state);
        splitByPredicates(settings, entry, *state, w0, l0);
    } catch (...) {
        state->release();
        throw;
    }
    state->release();
    w0 = dbm::fedMinusFed(w0, l0);
    const dbm::fed_t zone = settings.store->zoneOf(entry);
    bool expandIt = false;
    // An entry covered by its win and lose points is decided and needs no successors. As in the
    // forward filter, this shortcut does not apply to Büchi.
    if (!settings.buchi && dbm::fedMinusFed(dbm::fedMinusFed(zone, w0), l0).isEmpty()) {
        decide(entry);
    } else {
        if (((propagateWinning && !w0.isEmpty()) || (propagateLosing && !l0.isEmpty())) &&
            settings.store->markBackwardQueued(entry, false)) {
            putKey(next, entry, 0);
        }
        if (!entry->outgoing.empty()) {
            for (const DuelLink* link : entry->outgoing) {
                DuelEntry* child = link->child;
                // Children that are no longer FRESH have had their turn. The rest get a forward
                // key without data, so their auxiliary data is empty when they are expanded.
                if (child->has(flag::FRESH) && settings.store->markForwardQueued(child)) {
                    child->flags |= flag::URGENT;
                    putKey(next, child, 1);
                }
            }
        } else {
            // An entry without links may never have been expanded, so the pipeline has to look for
            // successors.
            expandIt = true;
        }
    }
    record(settings, entry, w0, l0);
    // The parents are queued after record(), once the sets they will read are in place. Decided
    // parents are left out.
    if ((propagateWinning && (entry->has(flag::WINNING) || !entry->win.isEmpty())) ||
        (propagateLosing && !entry->lose.isEmpty())) {
        for (const DuelLink* link : entry->incoming) {
            DuelEntry* parent = link->parent;
            if (!parent->has(flag::DECIDED) && settings.store->markBackwardQueued(parent, true)) {
                putKey(next, parent, 0);
            }
        }
    }
    // Expansion comes last because inserting a successor can absorb this entry, so nothing above
    // may be moved behind it.
    return expandIt ? expand->put(key) : true;
}

// ---- Backward ----

void DuelBackwardFilter::setProperty(const char* key, const void* value)
{
    settings.take(key, value, false);
}

// Recomputes the win set (W), the lose set (L) or both for one entry. It first gathers what the
// moves along the outgoing links can reach, then settles conflicts between the two sides, and
// finally extends the result back through time. If a set grew, the parents are queued.
template <bool W, bool L>
bool BackPropagationFilter<W, L>::put(waitingkey_t* key)
{
    DuelStorageStateSet& store = *settings.store;
    auto* entry = static_cast<DuelEntry*>(key->entry);
    // The entry has no win and lose points for this run yet, so its forward step must come first.
    // DEFERRED makes the main loop put this backward key back, and URGENT is dropped again before
    // that happens.
    if (entry->has(flag::FRESH)) {
        entry->flags |= flag::URGENT;
        if (store.markForwardQueued(entry)) {
            putKey(next, entry, 1);
        }
        entry->flags = (entry->flags & ~flag::URGENT) | flag::DEFERRED;
        return true;
    }
    if (!entry->has(flag::DEFERRED)) {
        for (const DuelLink* link : entry->outgoing) {
            // Waiting for a child that is itself queued saves an evaluation with outdated sets.
            // The entry skips itself, as its own BACKWARD flag is still set. It waits only once in
            // a row: with DEFERRED set the evaluation goes ahead, so entries on a cycle cannot
            // hold each other up forever.
            if (link->child != entry && link->child->has(flag::BACKWARD)) {
                entry->flags = (entry->flags & ~flag::URGENT) | flag::DEFERRED;
                return true;
            }
        }
    } else {
        entry->flags &= ~flag::DEFERRED;
    }

    const uint32_t dim = dimensionOf(settings.system);
    SymbolicState* state = settings.system->allocateState();
    try {
        bool again = true;
        while (again) {
            again = false;
            store.load(entry, *state);
            const dbm::fed_t zone = state->zone;
            // Time can pass only without an urgent or committed location and without an enabled
            // urgent synchronisation. This chooses between waiting and acting at once in the steps
            // below.
            const bool canDelay = !state->hasUrgentOrCommitted() && !state->hasEnabledUrgentSync();
            // gw collects points good for winning and bw those to avoid on the way; fgw and fbw
            // hold the good and bad points where a move is forced. The second row is the same for
            // losing, with the roles of the entry's two sets swapped.
            dbm::fed_t gw = entry->win, bw = entry->lose, fgw(dim), fbw(dim);
            dbm::fed_t gl = entry->lose, bl = entry->win, fgl(dim), fbl(dim);
            // Controllable moves into winning points, kept until every
            // opponent link has added to the avoid set.
            std::vector<std::pair<uint64_t, dbm::fed_t>> moves;

            for (const DuelLink* link : entry->outgoing) {
                Edge* const* t = link->transition;
                const DuelEntry* child = link->child;
                const dbm::fed_t zc = store.zoneOf(child);
                dbm::fed_t wc = child->win;
                // For Büchi, stepping onto a goal point of the child counts as success just like
                // stepping into its win set.
                if (settings.buchi && child->has(flag::WINNING)) {
                    wc |= child->goal;
                }
                const dbm::fed_t& lc = child->lose;
                // Takes its argument by value because stepBack() changes it in place. The hulls
                // are merged on both sides of the step to keep the number of zones small.
                auto pre = [&](dbm::fed_t f) {
                    if (f.isEmpty()) {
                        return f;
                    }
                    f.mergeByHulls(0, 0);
                    state->stepBack(t, f);
                    f.mergeByHulls(0, 0);
                    return f;
                };
                // Points where the move has to be taken: those at the invariant boundary if time
                // can pass, otherwise the whole predecessor set if the transition is urgent, and
                // none if it is not.
                auto forced = [&](const dbm::fed_t& f) {
                    if (canDelay) {
                        return store.invariantBoundary(*state, pre(f), t);
                    }
                    return state->isUrgentTransition(t) ? pre(f) : dbm::fed_t(dim);
                };
                const uint64_t action = actionKey(t);
                // With cooperate set every transition counts as the controller's, so the opponent
                // branch is not entered.
                const bool controllable = settings.cooperate || EdgeVector::isControllable(t);
                if (!controllable) {
                    if constexpr (W) {
                        // The opponent may choose any move, so one that can leave the winning
                        // points makes its source a point to avoid. A move into winning points
                        // helps only where it is forced.
                        appendMerged(bw, pre(dbm::fedMinusFed(zc, wc)));
                        appendMerged(fgw, forced(wc));
                    }
                    if constexpr (L) {
                        const dbm::fed_t p = pre(lc);
                        appendMerged(gl, p);
                        if (settings.strategy != nullptr) {
                            settings.strategy->addRegion(entry->locKey, entry->varKey, entry->hash, p, action, false);
                        }
                        appendMerged(fbl, forced(dbm::fedMinusFed(zc, lc)));
                    }
                } else {
                    if constexpr (W) {
                        // For the controller it is the other way round: a move into winning points
                        // is a choice, while a move out of them hurts only when forced.
                        moves.emplace_back(action, pre(wc));
                        appendMerged(fbw, forced(dbm::fedMinusFed(zc, wc)));
                    }
                    if constexpr (L) {
                        appendMerged(bl, pre(dbm::fedMinusFed(zc, lc)));
                        appendMerged(fgl, forced(lc));
                    }
                }
            }

            if constexpr (W) {
                // The avoid set of all links, whatever their order: a point
                // an opponent move makes unsafe is no controller region.
                for (auto& [action, p] : moves) {
                    // If a controller move wins from [0,6] and an opponent move spoils [4,9], the
                    // region kept for the move is [0,4).
                    p = dbm::fedMinusFed(p, bw);
                    appendMerged(gw, p);
                    if (settings.strategy != nullptr) {
                        settings.strategy->addRegion(entry->locKey, entry->varKey, entry->hash, p, action, true);
                    }
                }
            }

            if (entry->has(flag::WINNING | flag::LOSING)) {
                // The predicates settle these points regardless of moves. Losing is taken out of
                // winning as in the forward filter, and under Büchi the winning part stays empty
                // because a goal point is not yet a win.
                const dbm::fed_t le = entry->has(flag::LOSING) ? partWhere(settings.lose.get(), *state) : dbm::fed_t(dim);
                const dbm::fed_t we = entry->has(flag::WINNING) && !settings.buchi
                                          ? dbm::fedMinusFed(partWhere(settings.win.get(), *state), le)
                                          : dbm::fed_t(dim);
                if constexpr (W) {
                    // A point where the lose predicate holds cannot be won by a later move, and a
                    // point that has already won has nothing to avoid. The lose side below mirrors
                    // this.
                    gw = dbm::fedMinusFed(gw, le);
                    fgw = dbm::fedMinusFed(fgw, le);
                    bw = dbm::fedMinusFed(bw, we);
                    fbw = dbm::fedMinusFed(fbw, we);
                }
                if constexpr (L) {
                    gl = dbm::fedMinusFed(gl, we);
                    fgl = dbm::fedMinusFed(fgl, we);
                    bl = dbm::fedMinusFed(bl, le);
                    fbl = dbm::fedMinusFed(fbl, le);
                }
            }

            if constexpr (W && !L) {
                // A forced bad move does no harm where the controller can choose a winning one, so
                // gw is taken out first. fgw joins only afterwards, since a forced win by the
                // opponent does not cancel a forced bad move of the controller.
                fbw = dbm::fedMinusFed(fbw, gw);
                appendMerged(bw, fbw);
                appendMerged(gw, fgw);
            } else if constexpr (!W && L) {
                // Where the opponent can move into losing points, the controller's escape does not
                // count. Here fgl joins gl before fbl is trimmed, so ties between forced moves
                // also go to the losing side.
                bl = dbm::fedMinusFed(bl, gl);
                appendMerged(gl, fgl);
                fbl = dbm::fedMinusFed(fbl, gl);
                appendMerged(bl, fbl);
            } else {
                // The order sets the priority: the opponent's moves, then the controller's moves,
                // then forced losses, then forced wins. Each step removes what an earlier one has
                // claimed, so gw and gl share no point when it ends.
                gw = dbm::fedMinusFed(gw, gl);
                bl = dbm::fedMinusFed(bl, gl);
                fgl = dbm::fedMinusFed(fgl, gw);
                appendMerged(gl, fgl);
                fbl = dbm::fedMinusFed(fbl, gl);
                appendMerged(bl, fbl);
                fbw = dbm::fedMinusFed(fbw, gw);
                appendMerged(bw, fbw);
                fgw = dbm::fedMinusFed(fgw, gl);
                appendMerged(gw, fgw);
            }

            // Without delay a good point must avoid b right away. With delay, g grows to the
            // points that can wait until they reach g without touching b first. For zone [0,10], g
            // = [5,7] and b = [2,3] this gives (3,7], as waiting from 3 or earlier meets b.
            auto timedPredecessors = [&](dbm::fed_t& g, dbm::fed_t& b, bool controllerSide) {
                if (!canDelay) {
                    g = dbm::fedMinusFed(g, b);
                    g.mergeByHulls(0, 0);
                    g &= zone;
                } else {
                    g &= zone;
                    b &= zone;
                    g.predecessorsAvoiding(b, zone.front().getMatrix());
                    if (g.size() > 2) {
                        g.mergeByHulls(0, 2);
                    }
                    // Waiting is recorded under action 0, and only where time can pass.
                    if (settings.strategy != nullptr) {
                        settings.strategy->addRegion(entry->locKey, entry->varKey, entry->hash, g, 0, controllerSide);
                    }
                }
                // The avoid set is used up here, so its zones are dropped.
                b = dbm::fed_t(1);
            };
            bool changed = false;
            if constexpr (W) {
                timedPredecessors(gw, bw, true);
                // A result the entry already covers is not stored and wakes no parent, which is
                // what lets the propagation come to rest.
                if (!gw.coveredBy(entry->win)) {
                    entry->win = gw;
                    entry->win.internZones();
                    // Counts the entries whose goal points all lie in the win set.
                    if (settings.winCounter != nullptr && entry->has(flag::WINNING) &&
                        entry->goal.coveredBy(entry->win)) {
                        settings.winCounter->insert(entry);
                    }
                    changed = true;
                }
            }
            if constexpr (L) {
                timedPredecessors(gl, bl, false);
                if (!gl.coveredBy(entry->lose)) {
                    entry->lose = gl;
                    entry->lose.internZones();
                    changed = true;
                }
            }
            if (changed) {
                bool decided;
                // No point may remain open: with both sides computed the two sets together must
                // cover the zone, otherwise the single computed set must.
                if constexpr (W && L) {
                    decided = dbm::fedMinusFed(dbm::fedMinusFed(zone, entry->win), entry->lose).isEmpty();
                } else if constexpr (W) {
                    decided = zone.coveredBy(entry->win);
                } else {
                    decided = zone.coveredBy(entry->lose);
                }
                if (decided) {
                    decide(entry);
                }
                for (const DuelLink* link : entry->incoming) {
                    DuelEntry* parent = link->parent;
                    // A FRESH parent is evaluated after its own forward step. A decided parent
                    // gains nothing unless everything is to be explored.
                    if (parent->has(flag::FRESH) || (!settings.forceExploreAll && parent->has(flag::DECIDED))) {
                        continue;
                    }
                    if (store.markBackwardQueued(parent, false)) {
                        putKey(next, parent, 0);
                    } else if (parent == entry) {
                        again = true;
                    }
                }
            }
        }
    } catch (...) {
        state->release();
        throw;
    }
    state->release();
    return true;
}

// The template body is in this source file, so the variants used elsewhere have to be instantiated
// here. At least one side must be computed; the last branch above assumes both.
template class BackPropagationFilter<true, false>;
template class BackPropagationFilter<false, true>;
template class BackPropagationFilter<true, true>;

// ---- Stop sink ----

bool DuelStopSink::put(int* value)
{
    // A null value reports only that the target was reached and leaves the time as it is.
    if (value != nullptr && optimalTime != nullptr) {
        *optimalTime = *value;
    }
    reached = true;
    // The flag is static so that its address stays valid for receivers that keep the pointer.
    static const bool yes = true;
    target->setProperty(pipeline::keys::STOP, &yes);
    return true;
}

// ---- The game filter ----

DuelFilter::DuelFilter(const FilterConfiguration& configuration, bool weak, DuelStateSet& storeRef, bool buchi):
    weak(weak),
    buchi(buchi),
    storeShare(storeRef.shared_from_this()),
    store(dynamic_cast<DuelStorageStateSet*>(&storeRef))
{
    if (store == nullptr) {
        throw Bug("The game filter needs the game state set");
    }
    // The destructor does not run when a constructor throws, so the components added so far are
    // deleted in the handler below.
    try {
        using SuccessorStage = pipeline::Filter<Successor, Successor>;
        extrapolation = createComponent<SuccessorStage>(configuration, "duel-extrapolation-filter");
        if (extrapolation != nullptr) {
            add(extrapolation);
        }
        delay = createComponent<SuccessorStage>(configuration, "delay-filter");
        if (delay != nullptr) {
            add(delay);
        }
        successor = createComponent<SuccessorStage>(configuration, "successor-filter");
        if (successor != nullptr) {
            add(successor);
        }
        transition = createComponent<pipeline::Filter<SymbolicState, Successor>>(configuration, "transition-filter");
        if (transition != nullptr) {
            add(transition);
        }
        copy = createComponent<SuccessorStage>(configuration, "copy-filter");
        if (copy != nullptr) {
            add(copy);
        }
        // The kind of game fixes the backward component here, by name.
        backward = createComponent<DuelBackwardFilter>(configuration, weak ? "duel-aweak-backward" : "duel-auntil-backward");
        if (backward != nullptr) {
            add(backward);
        }
        waiting = createComponent<WaitingList>(configuration, "duel-waiting-list");
        if (waiting != nullptr) {
            add(waiting);
        }
        // The extrapolation, successor and copy stages may be absent, and initialize() then leaves
        // them out of the chain.
        if (transition == nullptr || delay == nullptr || backward == nullptr || waiting == nullptr) {
            throw Bug("The game filter needs the transition, delay, backward and waiting-list components");
        }
        forwardProgress = add(new JobProgressFilter<waitingkey_t>());
        backwardProgress = add(new JobProgressFilter<waitingkey_t>());
        forward = add(new DuelForwardFilter());
        keyToState = add(new DuelKey2SymbolicState(store));
        reuseForward = add(new DuelReuseForwardFilter(keyToState));
        serializer = add(new Serializer());
    } catch (...) {
        pipeline::deleteAll(components);
        throw;
    }
}

DuelFilter::~DuelFilter()
{
    // The components (the waiting list above all) give their keys back to
    // the store, so they go while this filter still holds its share of it.
    pipeline::deleteAll(components);
}

// Keeps what the filter needs itself, then passes every property on to the store and all
// components.
void DuelFilter::setProperty(const char* key, const void* value)
{
    takePredicates(key, value, win, lose, false);
    if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == keys::STORESTRATEGY) {
        strategy = static_cast<Strategy*>(const_cast<void*>(value));
        if (strategy != nullptr) {
            // The collection after the solve takes its time too: it reports
            // progress and ends on a stop like the search. The strategy may
            // outlive this filter, which then no longer answers.
            strategy->proceed = [self = std::weak_ptr<DuelFilter*>{alive}] {
                // The lock fails once the filter is gone, and the collection then simply
                // continues.
                const std::shared_ptr<DuelFilter*> held = self.lock();
                if (!held) {
                    return true;
                }
                const DuelFilter& filter = **held;
                // Polling comes before the flag is read, so a stop that arrives during the poll
                // takes effect at once.
                if (!filter.silent && filter.forwardProgress->job) {
                    filter.forwardProgress->job->poll();
                }
                return !filter.stopped;
            };
        }
    } else if (key == pipeline::keys::STOP) {
        // The value is not looked at: the arrival of the key is the stop.
        stopped = true;
    } else if (key == pipeline::keys::SILENT) {
        silent = *static_cast<const bool*>(value);
    } else if (key == keys::BACKPROPAGATEALL) {
        const bool all = *static_cast<const bool*>(value);
        // An until game needs the winning side and a weak one the losing side; the property can
        // ask for both. With weak set and all false, winning is off and losing is on.
        propagateWinning = all || !weak;
        propagateLosing = all || weak;
        forward->propagateWinning = reuseForward->propagateWinning = propagateWinning;
        forward->propagateLosing = reuseForward->propagateLosing = propagateLosing;
    } else if (key == keys::DUELFORCE_EXPLORE_ALL) {
        forceExploreAll = *static_cast<const bool*>(value);
    }
    // The predicates and the strategy may come in any order, so this is tried after each of them
    // and succeeds once all are there.
    if ((key == pipeline::keys::JOB || key == keys::DUELWIN || key == keys::DUELLOSE || key == keys::STORESTRATEGY) &&
        win && lose && strategy != nullptr) {
        strategy->winPredicate = win;
        strategy->losePredicate = lose;
        strategy->weak = weak;
    }
    store->setProperty(key, value);
    pipeline::broadcastProperty(components, key, value);
}

// Connects the components into two loops through the waiting list, one forward and one backward.
// The silent setting must be known by now, because it decides whether keys pass through the
// progress filters.
void DuelFilter::initialize()
{
    forwardEntry = silent ? static_cast<pipeline::Sink<waitingkey_t>*>(reuseForward) : forwardProgress;
    backwardEntry = silent ? static_cast<pipeline::Sink<waitingkey_t>*>(backward) : backwardProgress;
    forwardProgress->connect(reuseForward);
    reuseForward->connect(waiting);
    keyToState->connect(transition);
    pipeline::Generator<Successor>* tail = nullptr;
    auto append = [&](pipeline::Filter<Successor, Successor>* stage) {
        if (stage == nullptr) {
            return;
        }
        // The first stage present hangs on the transition filter and later ones on the stage
        // before them, so a missing stage leaves no gap.
        if (tail == nullptr) {
            transition->connect(stage);
        } else {
            tail->connect(stage);
        }
        tail = stage;
    };
    append(copy);
    append(successor);
    append(delay);
    append(extrapolation);
    append(serializer);
    serializer->connect(forward);
    forward->connect(waiting);
    backwardProgress->connect(backward);
    backward->connect(waiting);
    forward->currentParent = &currentParent;
    setProperty(keys::DUELSTATESET, static_cast<DuelStateSet*>(store));
    // Büchi needs exploration to go on past decided entries, so it switches this on for itself and
    // for all components.
    if (buchi || forceExploreAll) {
        forceExploreAll = true;
        setProperty(keys::DUELBUCHI, &buchi);
        static const bool yes = true;
        setProperty(keys::DUELFORCE_EXPLORE_ALL, &yes);
    }
    pipeline::initializeAll(components);
}

// Tells whether a key still deserves work. An entry that is alive and decided is refused normally,
// but accepted when everything is to be explored, because DECIDED is then not in the mask.
bool DuelFilter::explored(const DuelEntry* entry) const
{
    const uint32_t mask = forceExploreAll ? flag::ALIVE : (flag::ALIVE | flag::DECIDED);
    return (entry->flags & mask) == flag::ALIVE;
}

// Returns true only when early is set and the initial entry is decided; an empty list or a stop
// gives false.
bool DuelFilter::mainLoop(bool early)
{
    system->checkNoStopwatches();
    waitingkey_t key;
    while (!stopped) {
        if (!waiting->get(key)) {
            return false;
        }
        auto* entry = static_cast<DuelEntry*>(key.entry);
        if (key.kind == 1) {
            if (explored(entry)) {
                currentParent = entry;
                forwardEntry->put(&key);
                system->checkNoStopwatches();
            }
            // Called for skipped entries too, since their key has left the list either way.
            store->doneForward(entry);
        } else {
            if (explored(entry)) {
                backwardEntry->put(&key);
                // The key goes back without doneBackward(), because the entry still counts as
                // queued.
                if (entry->has(flag::DEFERRED)) {
                    waiting->put(&key);
                    continue;
                }
            }
            store->doneBackward(entry);
        }
        if (early && entry == store->initialEntry && store->initialDecided()) {
            return true;
        }
    }
    return false;
}

// Finishes the pending backward work so that the strategy sees complete sets. Forward keys are
// only marked done, so no entry is expanded.
void DuelFilter::drain(WaitingList& list)
{
    waitingkey_t key;
    while (!stopped && list.get(key)) {
        auto* entry = static_cast<DuelEntry*>(key.entry);
        if (key.kind == 1) {
            store->doneForward(entry);
            continue;
        }
        if (explored(entry)) {
            backwardEntry->put(&key);
            if (entry->has(flag::DEFERRED)) {
                list.put(&key);
                continue;
            }
        }
        store->doneBackward(entry);
    }
}

bool DuelFilter::finishLost()
{
    // A nested solve leaves the strategy to the outer one.
    if (strategy != nullptr && !nested) {
        strategy->clearSide(true);
    }
    return false;
}

bool DuelFilter::put(SymbolicState* initial)
{
    waitingkey_t key{nullptr, 1, initial->auxiliary};
    // Reset before the initial state is sent, or it would be linked to the last parent of an
    // earlier run.
    currentParent = nullptr;
    store->resetAll();
    // A store that kept its initial entry is searched again from there, without building the
    // initial state anew.
    if (store->initialEntry != nullptr) {
        store->markForwardQueued(store->initialEntry);
        key.entry = store->initialEntry;
        waiting->put(&key);
    } else {
        // The pipeline releases the state it is given, so it gets a clone and the caller keeps the
        // original.
        SymbolicState* start = initial->clone();
        start->mark = 1;
        forward->lastEntry = nullptr;
        Successor item{start, EdgeVector::empty(), nullptr};
        // The item enters at the delay stage because there is no transition to apply. The pipeline
        // runs to its end inside this call, so lastEntry is set on return unless a stage dropped
        // the state.
        delay->put(&item);
        store->initialEntry = forward->lastEntry;
    }
    if (store->initialEntry == nullptr) {
        // The initial state violates an invariant: nothing to win from.
        return finishLost();
    }
    mainLoop(!forceExploreAll);
    if (stopped) {
        return finishLost();
    }
    DuelEntry* start = store->initialEntry;
    if (weak) {
        // The weak game is lost only if the start, with all clocks at zero, is in the lose set;
        // otherwise it counts as won.
        if (start->lose.someZoneStartsAtZero()) {
            if (strategy != nullptr) {
                drain(*waiting);
            }
            return finishLost();
        }
        // The propagation is finished before the stop sink ends the run.
        if (strategy != nullptr) {
            drain(*waiting);
            strategy->collect(0, nested);
            strategy->clearSide(false);
        }
        if (next != nullptr) {
            next->put(nullptr);
        }
        return true;
    }
    // The until game needs proof of the opposite: the start must lie in the win set. The list is
    // drained before the sink is told, since a stop would end the draining.
    if (start->win.someZoneStartsAtZero()) {
        if (strategy != nullptr) {
            drain(*waiting);
        }
        if (next != nullptr) {
            next->put(nullptr);
        }
        if (strategy != nullptr) {
            strategy->clearSide(false);
        }
        return true;
    }
    if (strategy != nullptr && !nested) {
        drain(*waiting);
        strategy->collect(1, false);
    }
    return finishLost();
}

// The caller owns the returned filter. The store must be held by a shared_ptr, as the constructor
// takes a share of it.
DuelFilter* makeUntilFilter(const FilterConfiguration& configuration, DuelStateSet& store)
{
    return new DuelFilter(configuration, false, store, false);
}

DuelFilter* makeWeakUntilFilter(const FilterConfiguration& configuration, DuelStateSet& store)
{
    return new DuelFilter(configuration, true, store, false);
}

}  // namespace duel
