/*
 * Decides an ATL formula on a symbolic state space by building a graph of (state, formula) nodes
 * and solving it while it grows. AtlFilter::put takes nodes from two lists: DependencyGenFilter
 * expands a new node, sending its operands to the connector directly and its successors through
 * the successor chain and SuccessorToDependencyFilter, and AtlUpdateFilter recomputes a node's sat
 * and unsat zones from its dependencies and queues its parents when they grow. The node status,
 * shared by these stages, tells which list entries are out of date. The search ends as soon as the
 * root's zones settle the origin, or when both lists are empty and no level is left to finish.
 */
#include "games/atl_filter.h"

#include "base/exceptions.h"
#include "engine/job.h"
#include "pipeline/property_keys.h"
#include "games/atl_formula.h"
#include "model/document/kind.h"
#include "system/discrete_state.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <cstdlib>
#include <iostream>

namespace atl {

namespace {

// Read once when the program's statics are initialised, so setting the variable later in the
// process has no effect.
const bool debugLines = std::getenv("ZORVEL_ATL_DEBUG") != nullptr;

std::string nodeText(const AtlNode* node)
{
    std::string text = "[";
    if (node->state != nullptr && node->state->locationCount() > 0 && node->state->getLocation(0) != nullptr) {
        text += node->state->getLocation(0)->name;
    }
    return text + "," + node->formula.str() + "]";
}

// The collector is stored first and then tested, so a null value registers nothing. The statistic
// always gets id 0, the one id that onlyStatistic accepts.
void registerStatistic(AbstractTelemetryProvider& provider, TelemetryProvider* self, const void* value,
                       const char* group, const char* name, const char* unit)
{
    provider.setCollector(static_cast<TelemetryCollector*>(const_cast<void*>(value)));
    if (provider.getCollector()) {
        TelemetryStatistic s;
        s.id = 0;
        s.provider = self;
        s.group = group;
        s.name = name;
        s.unit = unit;
        s.flags = {1, 1, 0};
        provider.getCollector()->add(s);
    }
}

/// The value of a filter's one statistic (id 0).
uint32_t onlyStatistic(int32_t id, uint32_t value)
{
    if (id != 0) {
        throw Bug("Unknown statistics");
    }
    return value;
}

// The first operand is taken by value, so a node's own set can be passed without being changed.
dbm::fed_t intersect(dbm::fed_t a, const dbm::fed_t& b)
{
    a &= b;
    return a;
}

/// x ∪= y: y's zones appended and merged by hulls against the rest.
void unite(dbm::fed_t& x, const dbm::fed_t& y)
{
    if (y.isEmpty()) {
        return;
    }
    // The zone count before the append marks where y's zones start, which lets the merge begin at
    // the new ones.
    const uint64_t before = x.size();
    // takeZones gets a copy because y stays in use: the step functions, for instance, unite t into
    // a result that belongs to one round and need t again in the next.
    dbm::fed_t copy = y;
    x.takeZones(copy);
    x.mergeByHulls(before, 0);
}

/// A union with inclusion pruning.
void unitePruned(dbm::fed_t& x, const dbm::fed_t& y)
{
    x |= y;
}

dbm::fed_t everything(uint32_t dim)
{
    dbm::fed_t all(dim);
    all.setUnconstrained();
    return all;
}

// A node depends on itself when one of its successors maps back to the same node. Its sat set is
// then an input of its own step, and updatePath has to repeat the step until nothing grows.
bool hasSelfLoop(const AtlNode* n)
{
    for (const dependency_t& d : n->dependencies) {
        if (d.node == n) {
            return true;
        }
    }
    return false;
}

// A node is decided when no point of its zone is still open. With zone [0,10], sat [0,4] and unsat
// [3,10] the node is decided if unsat sets are kept; judged by sat alone it is not, as (4,10] is
// uncovered.
bool decided(const AtlNode* n, bool withUnsat)
{
    const dbm::fed_t& zone = n->state->zone;
    if (!withUnsat) {
        return zone.coveredBy(n->sat);
    }
    dbm::fed_t both = n->sat;
    both |= n->unsat;
    return zone.coveredBy(both);
}

}  // namespace

bool debugEnabled()
{
    return debugLines;
}

// ---- Dependency generation ----

DependencyGenFilter::DependencyGenFilter(AtlNodeStorage* storage, AtlWaitingList* updateList):
    nodeStorage(storage),
    updateList(updateList)
{
}

void DependencyGenFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == pipeline::keys::TELEMETRY) {
        registerStatistic(*this, this, value, "DependencyGenFilter", "Nodes explored", "nodes");
    }
}

uint32_t DependencyGenFilter::getValue(int32_t id)
{
    return onlyStatistic(id, nodesExplored);
}

// Links q to a node for the same state and one operand of its formula. The null transition marks
// the link as an operand and not a move. The order of these calls fixes the index under which the
// update functions later find the operand.
void DependencyGenFilter::addOperandDependency(AtlNode* q, std::size_t operand)
{
    const QUILL::expression_t& sub = q->formula[operand];
    AtlNode* m = nodeStorage->findOrCreate(q->state->clone(), sub, negationLevel(sub));
    dependency_t d{m, nullptr};
    connector->put(&d);
}

// Operand 0 holds the index of the freeze clock and operand 1 the formula to check once it is
// reset. The copied state enters at chainEntry, behind the transition stages, so the clock is
// reset without a transition being taken. The converter then makes the node for operand 1, and
// updateFreeze undoes the reset on the way back.
void DependencyGenFilter::expandFreeze(AtlNode* q)
{
    SymbolicState* s = q->state->clone();
    const auto clock = static_cast<uint32_t>(q->formula[0].get_value());
    s->setClock(clock, 0);
    Successor item{s, EdgeVector::empty(), {}};
    chainEntry->put(&item);
}

bool DependencyGenFilter::put(AtlNode* n)
{
    // A node can sit in the explore list more than once, since the connector lists it at each link
    // while it is NEW. Only the first visit expands it.
    if (n->status != status::NEW) {
        return false;
    }
    if (debugLines) {
        std::cout << ">depgen " << nodeText(n) << "\n";
    }
    ++nodesExplored;
    // A state predicate has no dependencies to wait for, so it goes straight to the update list,
    // where updatePredicate settles it.
    if (isStatePredicate(n->formula)) {
        n->status = status::QUEUED;
        updateList->put(&n);
        return true;
    }
    AtlNode* q = n;
    // The storage may answer with another node to stand in for q once the expansion is done. That
    // node is then expanded from the beginning, which is why the source pointers are set again at
    // the top of each round.
    for (;;) {
        connector->source = q;
        successorConverter->source = q;
        nodeStorage->pendingSource = q;
        nodeStorage->pendingReplacement = q;
        const QUILL::expression_t& f = q->formula;
        const std::size_t size = f.get_size();
        bool successors = false;
        switch (f.get_kind()) {
        case QUILL::AND:
        case QUILL::OR:
            addOperandDependency(q, 0);
            addOperandDependency(q, 1);
            break;
        case QUILL::NOT: {
            // The operand sits one level lower, so its level is reached before that of the
            // negation, which may subtract the operand's sat set only when it is ready.
            AtlNode* m = nodeStorage->findOrCreate(q->state->clone(), f[0], q->level - 1);
            dependency_t d{m, nullptr};
            connector->put(&d);
            break;
        }
        case QUILL::FREEZE: expandFreeze(q); break;
        case QUILL::ATL_UNTIL:
        case QUILL::ATL_DUAL_UNTIL:
            // The last operand, the goal, becomes dependency 0 and the one before it, which must
            // hold until then, becomes dependency 1. Successors are added afterwards, so they
            // start at index 2 for until, 1 for eventually and 0 for next. updatePath passes that
            // index on as k; another order here would mix up goal, condition and moves.
            addOperandDependency(q, size - 1);
            addOperandDependency(q, size - 2);
            successors = true;
            break;
        case QUILL::ATL_EVENTUALLY:
        case QUILL::ATL_DUAL_EVENTUALLY:
            addOperandDependency(q, size - 1);
            successors = true;
            break;
        case QUILL::ATL_NEXT:
        case QUILL::ATL_DUAL_NEXT: successors = true; break;
        default: break;
        }
        if (successors) {
            putWatched(*next, *endMarker, q->state->clone());
        }
        AtlNode* r = nodeStorage->flushPendingReplacement();
        nodeStorage->pendingSource = nullptr;
        nodeStorage->pendingReplacement = nullptr;
        if (r == q) {
            // This marks the node as expanded but puts it on no list. It reaches the update list
            // when the connector finds a dependency with a non-empty sat set, or when closeUpdate
            // reports a change in one of its dependencies.
            q->status = status::QUEUED;
            return true;
        }
        if (debugLines) {
            std::cout << " @ restart\n";
        }
        q = r;
    }
}

void SuccessorToDependencyFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::TELEMETRY) {
        registerStatistic(*this, this, value, "SuccessorToDependencyFilter", "Successors generated", "successors");
    }
}

uint32_t SuccessorToDependencyFilter::getValue(int32_t id)
{
    return onlyStatistic(id, successorsGenerated);
}

// Turns a state leaving the chain into a node and a dependency of the current source. In root mode
// the first state becomes the root node for the whole formula, and the flag clears itself so that
// later states are handled as successors.
bool SuccessorToDependencyFilter::put(Successor* item)
{
    if (item == nullptr) {
        return true;
    }
    if (rootMode) {
        rootMode = false;
        AtlNode* m = nodeStorage->findOrCreate(item->state, formula, negationLevel(formula));
        nodeStorage->root = m;
        nodeStorage->currentLevel = 0;
        dependency_t d{m, nullptr};
        return next->put(&d);
    }
    ++successorsGenerated;
    const QUILL::expression_t& f = source->formula;
    const QUILL::kind_t kind = f.get_kind();
    // Until and eventually ask the same formula again in the successor, which makes the node graph
    // a fixpoint equation. Next asks only its last operand there, and freeze asks its body.
    QUILL::expression_t target = f;
    if (kind == QUILL::FREEZE) {
        target = f[1];
    } else if (kind == QUILL::ATL_NEXT || kind == QUILL::ATL_DUAL_NEXT) {
        target = f[f.get_size() - 1];
    }
    // The dependency is kept after the item is gone, so it stores the interned edge vector and not
    // the pointer that came with the item.
    Edge* const* transition = EdgeVectorTable::intern(item->transition);
    const uint64_t level = source->level;
    AtlNode* m = nodeStorage->findOrCreate(item->state, target, level);
    // A freeze operand is an operand in the same state, reached through the chain.
    dependency_t d{m, kind == QUILL::FREEZE ? nullptr : transition};
    return next->put(&d);
}

void AtlConnectDependencyFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::TELEMETRY) {
        registerStatistic(*this, this, value, "AtlConnectDependencyFilter", "Dependencies", "edges");
    }
}

uint32_t AtlConnectDependencyFilter::getValue(int32_t id)
{
    return onlyStatistic(id, dependencies);
}

bool AtlConnectDependencyFilter::put(dependency_t* d)
{
    AtlNode* node = d->node;
    // The root has no source, so it is listed for exploration without a dependency or a parent.
    // That is why the main loop exempts it from the test for missing parents.
    if (rootMode) {
        rootMode = false;
        exploreList->put(&node);
        return true;
    }
    if (debugLines) {
        std::cout << " \u2514 forw " << nodeText(node) << "\n";
    }
    ++dependencies;
    source->dependencies.push_back(*d);
    node->parents.push_back(source);
    // An expanded node whose sat set is already filled may never change again, and then
    // closeUpdate would never wake the new parent. The source is therefore queued here. A node
    // with an empty sat set needs no such push, as its first growth reaches the parent just
    // recorded.
    if (node->status == status::NEW) {
        exploreList->put(&node);
    } else if (!node->sat.isEmpty()) {
        source->status = status::QUEUED;
        AtlNode* s = source;
        updateList->put(&s);
    }
    return true;
}

// ---- Backward update ----

template <bool WithUnsat>
AtlUpdateFilter<WithUnsat>::~AtlUpdateFilter()
{
    if (scratchState != nullptr) {
        scratchState->release();
    }
}

template <bool WithUnsat>
void AtlUpdateFilter<WithUnsat>::setProperty(const char* key, const void* value)
{
    // The scratch state belongs to this filter and fits one system, so the old one is released
    // before another is allocated. A null system leaves none.
    if (key == pipeline::keys::SYSTEM) {
        if (scratchState != nullptr) {
            scratchState->release();
            scratchState = nullptr;
        }
        if (value != nullptr) {
            scratchState = static_cast<System*>(const_cast<void*>(value))->allocateState();
        }
    } else if (key == pipeline::keys::TELEMETRY) {
        registerStatistic(*this, this, value, "AtlBackwardFilter", "Backwards propagations", "updates");
    }
}

template <bool WithUnsat>
uint32_t AtlUpdateFilter<WithUnsat>::getValue(int32_t id)
{
    return onlyStatistic(id, backwardPropagations);
}

template <bool WithUnsat>
bool AtlUpdateFilter<WithUnsat>::put(AtlNode* n)
{
    // An UPDATED node has been recomputed since it was last queued, and a DECIDED one has nothing
    // left to gain, so a leftover list entry costs nothing.
    if (n->status == status::UPDATED || n->status == status::DECIDED) {
        return false;
    }
    // Set before the computation, because the update functions may raise the status to DECIDED and
    // closeUpdate must be able to put a node that is its own parent back to QUEUED. Set
    // afterwards, it would wipe out both.
    n->status = status::UPDATED;
    const bool ready = nodeStorage->currentLevel >= n->level || isPositive(n->formula);
    if (debugLines) {
        std::cout << "<backw " << nodeText(n) << "\n";
    }
    ++backwardPropagations;
    bool changed = false;
    if (isStatePredicate(n->formula)) {
        changed = updatePredicate(n);
    } else {
        switch (n->formula.get_kind()) {
        case QUILL::AND: changed = updateAnd(n); break;
        case QUILL::OR: changed = updateOr(n); break;
        case QUILL::FREEZE: changed = updateFreeze(n); break;
        case QUILL::NOT:
            // Without unsat sets a negation can only be found by subtracting the operand's sat
            // set. While that set may still grow the difference would be too large, and points
            // once reported to the parents could not be withdrawn, so the node waits.
            if constexpr (!WithUnsat) {
                if (!ready) {
                    return true;
                }
            }
            changed = updateNot(n, ready);
            break;
        case QUILL::ATL_UNTIL: changed = updatePath(n, 2, true); break;
        case QUILL::ATL_DUAL_UNTIL: changed = updatePath(n, 2, false); break;
        case QUILL::ATL_EVENTUALLY: changed = updatePath(n, 1, true); break;
        case QUILL::ATL_DUAL_EVENTUALLY: changed = updatePath(n, 1, false); break;
        case QUILL::ATL_NEXT: changed = updatePath(n, 0, true); break;
        case QUILL::ATL_DUAL_NEXT: changed = updatePath(n, 0, false); break;
        default: return true;
        }
    }
    closeUpdate(n, changed);
    return true;
}

// Wakes the parents only if a set grew, which is what lets the propagation come to rest. Setting
// the status back to QUEUED matters as much as the list entry, because the main loop skips nodes
// that are UPDATED.
template <bool WithUnsat>
void AtlUpdateFilter<WithUnsat>::closeUpdate(AtlNode* n, bool changed)
{
    if (!changed) {
        return;
    }
    n->sat.internZones();
    for (AtlNode* p : n->parents) {
        if (p->status != status::DECIDED) {
            p->status = status::QUEUED;
            updateList->put(&p);
        }
    }
}

// Evaluates the predicate once, on the node's discrete state with an unconstrained zone. The
// evaluation narrows that zone to the points where the predicate holds, so x <= 5 gives sat x <= 5
// and unsat x > 5, not clipped to the node's zone. If it yields 0, unsat stays the whole space.
// The result is final, and it is reported as changed so that the parents are told.
template <bool WithUnsat>
bool AtlUpdateFilter<WithUnsat>::updatePredicate(AtlNode* n)
{
    *scratchState = *n->state;
    scratchState->zone.setUnconstrained();
    if constexpr (WithUnsat) {
        n->unsat = everything(n->state->zone.getDimension());
    }
    SymbolicEvalContext context(scratchState);
    const std::shared_ptr<Expression>* compiled = nullptr;
    for (const auto& [expression, code] : *predicates) {
        if (expression.equal(n->formula)) {
            compiled = &code;
            break;
        }
    }
    // Each state predicate of the formula must have been compiled into the list beforehand; they
    // are matched by structure, not by address.
    if (compiled == nullptr) {
        throw Bug("Unknown compiled sub expression in VAVA enine");
    }
    if ((*compiled)->evaluate(context) != 0) {
        // The swap leaves the node's former sat set in the scratch state. This does no harm, as
        // each function that uses the scratch state first copies a node's state into it.
        n->sat.swap(scratchState->zone);
        if constexpr (WithUnsat) {
            n->unsat = dbm::fedMinusFed(n->unsat, n->sat);
        }
    }
    if constexpr (WithUnsat) {
        n->status = status::DECIDED;
    }
    return true;
}

// Needs both operand dependencies, so the node must have been expanded. A point holds where both
// operands hold and fails where either fails: zone [0,10] with operand sat sets [0,6] and [4,20]
// gives [4,6]. The change test must come before the assignment, since it compares the new set with
// the old one.
template <bool WithUnsat>
bool AtlUpdateFilter<WithUnsat>::updateAnd(AtlNode* n)
{
    const AtlNode* d0 = n->dependencies[0].node;
    const AtlNode* d1 = n->dependencies[1].node;
    dbm::fed_t sat = intersect(intersect(n->state->zone, d0->sat), d1->sat);
    bool changed = !sat.coveredBy(n->sat);
    n->sat = sat;
    if constexpr (WithUnsat) {
        dbm::fed_t unsat = d0->unsat;
        unitePruned(unsat, d1->unsat);
        changed = changed || !unsat.coveredBy(n->unsat);
        n->unsat = unsat;
    }
    if (decided(n, WithUnsat)) {
        n->status = status::DECIDED;
    }
    return changed;
}

// The mirror image of updateAnd: sat is the union and unsat the intersection. The union is not
// clipped, so sat may reach beyond the node's zone; decided only asks whether the zone is covered.
template <bool WithUnsat>
bool AtlUpdateFilter<WithUnsat>::updateOr(AtlNode* n)
{
    const AtlNode* d0 = n->dependencies[0].node;
    const AtlNode* d1 = n->dependencies[1].node;
    dbm::fed_t sat = d0->sat;
    unitePruned(sat, d1->sat);
    bool changed = !sat.coveredBy(n->sat);
    n->sat = sat;
    if constexpr (WithUnsat) {
        dbm::fed_t unsat = intersect(intersect(n->state->zone, d0->unsat), d1->unsat);
        changed = changed || !unsat.coveredBy(n->unsat);
        n->unsat = unsat;
    }
    if (decided(n, WithUnsat)) {
        n->status = status::DECIDED;
    }
    return changed;
}

// Once ready, what the operand does not satisfy counts as satisfied here; before that, only its
// proven unsat set does. With zone [0,10], operand sat [0,3] and operand unsat [7,10], the early
// answer is [7,10] and the final one (3,10].
template <bool WithUnsat>
bool AtlUpdateFilter<WithUnsat>::updateNot(AtlNode* n, bool ready)
{
    const AtlNode* d0 = n->dependencies[0].node;
    dbm::fed_t sat = ready ? dbm::fedMinusFed(n->state->zone, d0->sat) : d0->unsat;
    bool changed = !sat.coveredBy(n->sat);
    n->sat = sat;
    if constexpr (WithUnsat) {
        const dbm::fed_t& unsat = d0->sat;
        changed = changed || !unsat.coveredBy(n->unsat);
        n->unsat = unsat;
    }
    return changed;
}

template <bool WithUnsat>
bool AtlUpdateFilter<WithUnsat>::updateFreeze(AtlNode* n)
{
    const AtlNode* d0 = n->dependencies[0].node;
    const auto clock = static_cast<uint32_t>(n->formula[0].get_value());
    // Undoes the reset of the freeze clock: keep the points where the clock is 0, then let it take
    // any value, since its value before the reset did not matter. For a clock c, the set c <= 2
    // and y - c >= 1 becomes y >= 1, which is then clipped to the node's zone.
    auto frozen = [&](dbm::fed_t set) {
        if (!set.isEmpty()) {
            set.fixClock(clock, 0);
            set.unconstrainClock(clock);
            set &= n->state->zone;
        }
        return set;
    };
    const dbm::fed_t appended = frozen(d0->sat);
    bool changed = !appended.coveredBy(n->sat);
    unite(n->sat, appended);
    if constexpr (WithUnsat) {
        const dbm::fed_t appendedU = frozen(d0->unsat);
        changed = changed || !appendedU.coveredBy(n->unsat);
        unite(n->unsat, appendedU);
    }
    return changed;
}

// The points from which transition t leads into x. The scratch state must hold the discrete state
// that t leaves from, so callers copy the node's state into it first. An empty set stays empty
// without a step back.
template <bool WithUnsat>
dbm::fed_t AtlUpdateFilter<WithUnsat>::predecessor(Edge* const* t, const dbm::fed_t& x)
{
    dbm::fed_t f = x;
    if (!f.isEmpty()) {
        scratchState->stepBack(t, f);
        f.mergeByHulls(0, 0);
    }
    return f;
}

// The part of the predecessor where the move cannot be put off. If time cannot pass, that is the
// whole predecessor of an urgent transition and nothing for any other. If it can, it is the part
// lying on the upper limit of a source invariant, where delay has to end.
template <bool WithUnsat>
dbm::fed_t AtlUpdateFilter<WithUnsat>::forced(Edge* const* t, const dbm::fed_t& x, bool timed)
{
    if (!timed) {
        return scratchState->isUrgentTransition(t) ? predecessor(t, x) : dbm::fed_t(x.getDimension());
    }
    const dbm::fed_t f = predecessor(t, x);
    dbm::fed_t result(f.getDimension());
    if (f.isEmpty()) {
        return result;
    }
    std::vector<dbm::diff_constraint_t> invariants;
    SymbolicState::recordSourceInvariants(*scratchState, invariants, t);
    for (const dbm::diff_constraint_t& c : invariants) {
        dbm::fed_t limit = f;
        // Turns the invariant's bound round to select its edge. The DBM library encodes `<= b` as
        // 2b + 1, so x <= 5 is 11 and 2 - 11 = -9 stands for `<= -5` on the opposite difference,
        // that is x >= 5. Within the invariant only x = 5 is left. The call answers false when
        // nothing remains.
        if (limit.addConstraint(c.j, c.i, 2 - c.bound)) {
            result.takeUnion(limit);
        }
    }
    return result;
}

namespace {

/// The valuations from which delay reaches `good` without passing `bad`,
/// within the node's zone when that is one zone.
dbm::fed_t avoiding(dbm::fed_t good, const dbm::fed_t& bad, const dbm::fed_t& zone)
{
    if (good.isEmpty()) {
        return good;
    }
    // A single zone has one matrix that can bound the computation, and the result is clipped to
    // it. With several zones there is no such matrix, and the result may reach outside them. For
    // example, good [8,10], bad [3,4] and zone [0,10] give (4,10].
    if (zone.size() == 1) {
        const dbm::raw_bound_t* cut = zone.front().getMatrix();
        good.predecessorsAvoiding(bad, cut);
        good &= zone;
    } else {
        good.predecessorsAvoiding(bad);
    }
    return good;
}

void mergeLarge(dbm::fed_t& f)
{
    if (f.size() > 2) {
        f.mergeByHulls(0, 2);
    }
}

}  // namespace

// One round of the fixpoint for the side that owns the formula's edges. It collects where this
// side can move into sat, where the other side can spoil that, and which moves are forced, then
// combines them into the newly won points r and the newly lost points ru. t and tu are the points
// where the goal is known to hold or fail, allowed is where waiting is permitted, and k is the
// index of the first move.
template <bool WithUnsat>
typename AtlUpdateFilter<WithUnsat>::StepResult
AtlUpdateFilter<WithUnsat>::coalitionStep(AtlNode* n, const dbm::fed_t& allowed, const dbm::fed_t& phiU,
                                          const dbm::fed_t& t, const dbm::fed_t& tu, std::size_t k)
{
    *scratchState = *n->state;
    const dbm::fed_t& z = n->state->zone;
    const uint32_t dim = z.getDimension();
    // Time may pass only if no location is urgent or committed and no urgent synchronisation is
    // enabled. This chooses between plain set operations and the delay computation below.
    const bool timed = !scratchState->hasUrgentOrCommitted() && !scratchState->hasEnabledUrgentSync();
    dbm::fed_t bad(dim), forcedS(dim), enabled(dim), good(dim);
    dbm::fed_t notSat = phiU, escape(dim), forcedU(dim);
    for (std::size_t i = k; i < n->dependencies.size(); ++i) {
        const dependency_t& d = n->dependencies[i];
        const AtlNode* m = d.node;
        // For a node without a state, sat minus itself is empty, so it adds nothing to bad.
        const dbm::fed_t& zm = m->state != nullptr ? m->state->zone : m->sat;
        if (!EdgeVector::edgesAmong(d.transition, n->formula)) {
            // Whatever is not yet proven counts as a loss: a successor with zone [0,10] and sat
            // [0,4] makes the points leading to (4,10] bad. The answer can therefore only be too
            // small, and it grows as the successor's sat set does.
            unite(bad, predecessor(d.transition, dbm::fedMinusFed(zm, m->sat)));
            unite(forcedS, forced(d.transition, m->sat, timed));
            if constexpr (WithUnsat) {
                unite(notSat, predecessor(d.transition, m->unsat));
            }
        } else {
            unite(enabled, predecessor(d.transition, zm));
            unite(good, predecessor(d.transition, m->sat));
            if constexpr (WithUnsat) {
                unite(escape, predecessor(d.transition, dbm::fedMinusFed(zm, m->unsat)));
                unite(forcedU, forced(d.transition, m->unsat, timed));
            }
        }
    }
    // A forced move of the other side counts as a gain only where this side has no enabled move of
    // its own.
    forcedS = dbm::fedMinusFed(forcedS, enabled);
    unite(good, forcedS);
    StepResult result{dbm::fed_t(dim), dbm::fed_t(dim)};
    if (!timed) {
        // Without delay a point must win at once: some good move, no bad one, and inside allowed.
        // Goal points join after the clipping because the goal need not satisfy the condition that
        // holds before it.
        result.r = intersect(dbm::fedMinusFed(good, bad), allowed);
        unite(result.r, t);
        if constexpr (WithUnsat) {
            dbm::fed_t ru = dbm::fedMinusFed(forcedU, escape);
            unite(ru, notSat);
            result.ru = intersect(ru, tu);
        }
    } else {
        const dbm::fed_t all = everything(dim);
        // Waiting must not pass through points outside allowed or points where the other side can
        // spoil the play. Goal points are taken out of the obstacles, as the play is already won
        // there.
        dbm::fed_t b = dbm::fedMinusFed(all, allowed);
        unite(b, bad);
        b = dbm::fedMinusFed(b, t);
        dbm::fed_t target = t;
        unite(target, good);
        result.r = avoiding(target, b, z);
        if constexpr (WithUnsat) {
            // The same computation from the losing side: delay must lead to a lost point while the
            // goal stays false and no escape opens. An escape is a move to a successor that is not
            // proven lost, and it is ignored where the point is lost anyway.
            dbm::fed_t bu = dbm::fedMinusFed(all, tu);
            unite(bu, dbm::fedMinusFed(escape, notSat));
            dbm::fed_t targetU = notSat;
            unite(targetU, forcedU);
            result.ru = avoiding(targetU, bu, z);
        }
    }
    mergeLarge(result.r);
    mergeLarge(result.ru);
    return result;
}

// The counterpart of coalitionStep for the dual operators: the edges outside the formula now work
// towards the goal and the formula's own edges against it. The inputs, the split by delay and the
// two results are the same, but a conflict between the sides is settled the other way, as shown
// where bad is reduced.
template <bool WithUnsat>
typename AtlUpdateFilter<WithUnsat>::StepResult
AtlUpdateFilter<WithUnsat>::opponentStep(AtlNode* n, const dbm::fed_t& allowed, const dbm::fed_t& phiU,
                                         const dbm::fed_t& t, const dbm::fed_t& tu, std::size_t k)
{
    *scratchState = *n->state;
    const dbm::fed_t& z = n->state->zone;
    const uint32_t dim = z.getDimension();
    const bool timed = !scratchState->hasUrgentOrCommitted() && !scratchState->hasEnabledUrgentSync();
    dbm::fed_t good(dim), bad(dim), forcedS(dim), escape(dim), goodU(dim);
    for (std::size_t i = k; i < n->dependencies.size(); ++i) {
        const dependency_t& d = n->dependencies[i];
        const AtlNode* m = d.node;
        const dbm::fed_t& zm = m->state != nullptr ? m->state->zone : m->sat;
        if (!EdgeVector::edgesAmong(d.transition, n->formula)) {
            // A move of the side outside the formula needs only one successor in sat to count,
            // whereas the formula's side below spoils a point with any move that is not proven to
            // stay in sat.
            unite(good, predecessor(d.transition, m->sat));
            if constexpr (WithUnsat) {
                unite(escape, predecessor(d.transition, dbm::fedMinusFed(zm, m->unsat)));
                unite(goodU, forced(d.transition, m->unsat, timed));
            }
        } else {
            unite(bad, predecessor(d.transition, dbm::fedMinusFed(zm, m->sat)));
            unite(forcedS, forced(d.transition, m->sat, timed));
            if constexpr (WithUnsat) {
                unite(goodU, predecessor(d.transition, m->unsat));
            }
        }
    }
    StepResult result{dbm::fed_t(dim), dbm::fed_t(dim)};
    if (!timed) {
        // A forced move of the formula's side helps only where that side has no bad move to choose
        // instead. The good moves are added after the subtraction, so a bad move does not cancel
        // them.
        dbm::fed_t r = dbm::fedMinusFed(forcedS, bad);
        unite(r, good);
        result.r = intersect(r, allowed);
        unite(result.r, t);
        if constexpr (WithUnsat) {
            dbm::fed_t ru = dbm::fedMinusFed(goodU, escape);
            unite(ru, phiU);
            result.ru = intersect(ru, tu);
        }
    } else {
        // Where both sides can move, the side outside the formula has priority. A point with a
        // good and a bad move is kept here, while the untimed branch of coalitionStep drops it by
        // taking bad from good.
        bad = dbm::fedMinusFed(bad, good);
        const dbm::fed_t all = everything(dim);
        dbm::fed_t b = dbm::fedMinusFed(all, allowed);
        unite(b, bad);
        b = dbm::fedMinusFed(b, t);
        dbm::fed_t target = t;
        unite(target, good);
        unite(target, forcedS);
        result.r = avoiding(target, b, z);
        if constexpr (WithUnsat) {
            escape = dbm::fedMinusFed(escape, phiU);
            dbm::fed_t bu = dbm::fedMinusFed(all, tu);
            unite(bu, escape);
            dbm::fed_t targetU = phiU;
            unite(targetU, goodU);
            result.ru = avoiding(targetU, bu, z);
        }
    }
    mergeLarge(result.r);
    mergeLarge(result.ru);
    return result;
}

// Updates a temporal node, where k is the number of operand dependencies in front of the moves: 2
// for until, 1 for eventually, 0 for next. Dependency 0 is the goal and dependency 1 the condition
// to hold until then. Points settled by the operands alone are entered first, and the moves are
// examined only if that leaves the node undecided.
template <bool WithUnsat>
bool AtlUpdateFilter<WithUnsat>::updatePath(AtlNode* n, std::size_t k, bool coalition)
{
    const dbm::fed_t& z = n->state->zone;
    const uint32_t dim = z.getDimension();
    dbm::fed_t t(dim), tu(dim), phiU(dim);
    bool changed = false;
    if (k > 0) {
        const AtlNode* d0 = n->dependencies[0].node;
        t = intersect(d0->sat, z);
        changed = !t.coveredBy(n->sat);
        unitePruned(n->sat, t);
        if constexpr (WithUnsat) {
            tu = intersect(d0->unsat, z);
        }
    }
    dbm::fed_t allowed = z;
    if (k == 2) {
        const AtlNode* d1 = n->dependencies[1].node;
        if constexpr (WithUnsat) {
            phiU = intersect(d1->unsat, z);
            // A point where both the goal and the condition fail is lost whatever the moves are.
            const dbm::fed_t neither = intersect(phiU, tu);
            if (!changed) {
                changed = !neither.coveredBy(n->unsat);
            }
            unite(n->unsat, neither);
        }
        // Until may wait or move only where its condition is known to hold; eventually and next
        // keep the whole zone. If nothing is left, the loop below is skipped and only goal points
        // count as satisfied.
        allowed = intersect(z, d1->sat);
    }
    if (decided(n, WithUnsat)) {
        n->status = status::DECIDED;
        return true;
    }
    const bool selfLoop = hasSelfLoop(n);
    // The step reads the successors' sat and unsat sets. Only a self-loop lets this node's own
    // growth alter those inputs, so only then can another round find more; otherwise one round is
    // enough.
    while (!allowed.isEmpty()) {
        const StepResult step =
            coalition ? coalitionStep(n, allowed, phiU, t, tu, k) : opponentStep(n, allowed, phiU, t, tu, k);
        // Coverage is tested before the union, because afterwards the new set would always be
        // covered. The unsat set is compared only when sat did not grow, since one growth is
        // enough to call for another round and to wake the parents.
        const bool known = step.r.coveredBy(n->sat);
        unite(n->sat, step.r);
        bool grown = !known;
        if constexpr (WithUnsat) {
            if (known) {
                grown = !step.ru.coveredBy(n->unsat);
            }
            unite(n->unsat, step.ru);
        }
        if (decided(n, WithUnsat)) {
            n->status = status::DECIDED;
            return true;
        }
        changed = changed || grown;
        if (!(grown && selfLoop)) {
            break;
        }
    }
    return changed;
}

// The member templates are defined in this source file, so both variants the constructor can
// choose from are instantiated here.
template class AtlUpdateFilter<true>;
template class AtlUpdateFilter<false>;

// ---- The engine ----

AtlFilter::AtlFilter(const FilterConfiguration& configuration, const PredicateList* predicates)
{
    try {
        exploreList = makeWaitingList(std::getenv("ZORVEL_ATL_EXPLORE_STRAT"));
        updateList = makeWaitingList(std::getenv("ZORVEL_ATL_UPDATE_STRAT"));
        nodeStorage = add(new AtlNodeStorage(updateList.get(), std::getenv("ZORVEL_ATL_DELAY") == nullptr,
                                             std::getenv("ZORVEL_ATL_NO_MERGE") == nullptr));
        dependencyGenerator = add(new DependencyGenFilter(nodeStorage, updateList.get()));
        using Stage = pipeline::Filter<Successor, Successor>;
        transitionFilter =
            createComponent<pipeline::Filter<SymbolicState, Successor>>(configuration, "transition-filter");
        // A component can come back null when the configuration does not supply it, and only those
        // that exist are registered. The extrapolation stage may stay absent; the others are
        // checked after the loop.
        if (transitionFilter != nullptr) {
            add(transitionFilter);
        }
        for (auto [member, name] : {std::pair{&copyFilter, "copy-filter"},
                                    std::pair{&successorFilter, "successor-filter"},
                                    std::pair{&delayFilter, "delay-filter"},
                                    std::pair{&extrapolationFilter, "duel-extrapolation-filter"},
                                    std::pair{&expandFilter, "expand-filter"}}) {
            *member = createComponent<Stage>(configuration, name);
            if (*member != nullptr) {
                add(*member);
            }
        }
        // The chain needs these: without them no root or successor is made.
        if (transitionFilter == nullptr || copyFilter == nullptr || successorFilter == nullptr ||
            expandFilter == nullptr || delayFilter == nullptr) {
            throw Bug("The ATL engine needs the transition, copy, successor, delay and expand components");
        }
        successorConverter = add(new SuccessorToDependencyFilter(nodeStorage));
        connector = add(new AtlConnectDependencyFilter(exploreList.get(), updateList.get()));
        // The variant without unsat sets can refute the formula only after the search has run dry,
        // as it never fills the set that the early negative answer depends on.
        if (std::getenv("ZORVEL_ATL_NO_UNSAT") != nullptr) {
            updateFilter = add(new AtlUpdateFilter<false>(predicates, nodeStorage, updateList.get()));
        } else {
            updateFilter = add(new AtlUpdateFilter<true>(predicates, nodeStorage, updateList.get()));
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the components
        // registered so far have to be deleted here.
        pipeline::deleteAll(components);
        components.clear();
        throw;
    }
}

AtlFilter::~AtlFilter() = default;

void AtlFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == pipeline::keys::STOP) {
        // Only sets a flag, which the main loop reads at the start of its next round. It stays set
        // until initialize clears it, and the request is not passed on to the components.
        stopped = true;
        return;
    } else if (key == pipeline::keys::JOB) {
        auto* given = static_cast<AbstractJob*>(const_cast<void*>(value));
        // Takes shared ownership, so the job stays alive while progress is reported to it; a null
        // value lets it go.
        job = given != nullptr ? given->shared_from_this() : nullptr;
    } else if (key == pipeline::keys::SILENT) {
        silent = *static_cast<const bool*>(value);
    }
    pipeline::broadcastProperty(components, key, value);
}

// Wires the chain and must run before put, which relies on chainEntry. By default successors pass
// through transition, end marker, copy, successor and expand to the converter and the connector.
void AtlFilter::initialize()
{
    stopped = false;
    exploreList->clear();
    updateList->clear();
    dependencyGenerator->connect(transitionFilter);
    transitionFilter->connect(&endMarkerWatch);
    pipeline::Generator<Successor>* tail = &endMarkerWatch;
    for (pipeline::Filter<Successor, Successor>* stage : {copyFilter, successorFilter, expandFilter}) {
        tail->connect(stage);
        tail = stage;
    }
    chainEntry = expandFilter;
    if (std::getenv("ZORVEL_ATL_DELAY") != nullptr) {
        // Goes back to the successor stage and leads on from there to the delay stage, so that
        // delay and, if present, extrapolation take the place of the expand stage.
        tail = successorFilter;
        for (pipeline::Filter<Successor, Successor>* stage : {delayFilter, extrapolationFilter}) {
            if (stage != nullptr) {
                tail->connect(stage);
                tail = stage;
            }
        }
        chainEntry = delayFilter;
    }
    tail->connect(successorConverter);
    successorConverter->connect(connector);
    dependencyGenerator->connector = connector;
    dependencyGenerator->successorConverter = successorConverter;
    dependencyGenerator->chainEntry = chainEntry;
    dependencyGenerator->endMarker = &endMarkerWatch;
    pipeline::initializeAll(components);
}

// Runs the initial state through the end of the chain to create the root, then works on both lists
// until the root is settled. True means that the formula holds at the origin. False also covers a
// stopped run, so it is not always a verdict.
bool AtlFilter::put(SymbolicState* state)
{
    successorConverter->rootMode = true;
    successorConverter->formula = formula;
    connector->rootMode = true;
    nodeStorage->root = nullptr;
    Successor initial{state, EdgeVector::empty(), {}};
    chainEntry->put(&initial);
    // The flags clear themselves when a state gets through, but a state dropped by the chain would
    // leave them set and turn a later successor into the root.
    successorConverter->rootMode = false;
    connector->rootMode = false;
    AtlNode* root = nodeStorage->root;
    if (root == nullptr) {
        // The initial state lies outside the invariants: nothing holds there.
        return false;
    }
    AtlNode* n = nullptr;
    for (;;) {
        if (stopped) {
            return false;
        }
        root = nodeStorage->root;
        // With both lists empty the current level has come to rest. If finishLevel answers true
        // the loop goes on, since there may be new work; otherwise the zones are final and the
        // root's sat set gives the verdict.
        if (exploreList->size() == 0 && updateList->size() == 0) {
            if (nodeStorage->finishLevel()) {
                continue;
            }
            return rootHoldsAtOrigin(nodeStorage->root->sat);
        }
        exploreList->shuffleRecent();
        updateList->shuffleRecent();
        // Updates go before exploration: a node is expanded only when no update is waiting, so a
        // verdict that follows from known nodes is found before the graph grows further.
        if (updateList->get(n)) {
            // Skips entries that were handled after being listed, and nodes without parents, whose
            // result nobody would read. The root is kept even without parents.
            if (n->status == status::UPDATED ||
                (n != root && (n->status == status::DECIDED || n->parents.empty()))) {
                continue;
            }
            updateFilter->put(n);
            root = nodeStorage->root;
            // Only an update of the root can change the verdict, so the origin is tested just
            // then, and the search can stop with much of the graph unexplored.
            if (n == root) {
                if (rootHoldsAtOrigin(root->sat)) {
                    return true;
                }
                if (rootHoldsAtOrigin(root->unsat)) {
                    return false;
                }
            }
        } else if (exploreList->get(n)) {
            if (n->status != status::QUEUED && n->status != status::UPDATED &&
                (n == root || (n->status != status::DECIDED && !n->parents.empty()))) {
                if (job && !silent) {
                    job->progress();
                }
                dependencyGenerator->put(n);
            }
        }
    }
}

}  // namespace atl
