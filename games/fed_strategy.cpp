/*
 * Answers the delay and action questions of a game strategy from tables that give a discrete
 * state, per action key, a federation of clock valuations. A query looks up the rules of its
 * state, at most two entries, and joins their controller regions into one union: the union bounds
 * how long the strategy waits, the region of a single action tells when that action is due.
 * Symbolic queries narrow the zone of the state they are given, concrete ones measure windows from
 * a clock valuation. addRegion fills the current table and, in the second phase, leaves out what
 * the previous table covers.
 */
#include "games/fed_strategy.h"

#include "dbm/bound.h"
#include "dbm/dbm.h"
#include "games/duel_state_set.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

namespace duel {

FedStrategy::FedStrategy(const std::shared_ptr<DuelStateSet>& store, std::shared_ptr<System> system, bool overlap,
                         uint8_t generateMode, bool buchi):
    TableStrategy(store, std::move(system), overlap, generateMode, buchi)
{
}

namespace {

/// Adds a part of one table's rules to the other's; the zones along the
/// border of the two are merged where that adds no point, so that delay
/// windows pass from one to the other.
void join(dbm::fed_t& into, const dbm::fed_t& part)
{
    // The callers start from an empty federation of dimension 1, so the first part is assigned,
    // which brings its dimension along; uniting would mix two dimensions.
    if (into.isEmpty()) {
        into = part;
        return;
    }
    into |= part;
    into.mergeByHulls(into.getDimension(), 0, 0);
}

}  // namespace

dbm::fed_t FedStrategy::unionOfActions(const Rules& rules) const
{
    dbm::fed_t all(1);
    for (const Entry* e : {rules.own, rules.cooperative}) {
        if (e != nullptr && !e->controller.isEmpty()) {
            join(all, e->controller.getUnion());
        }
    }
    return all;
}

// If neither entry has the action, the result stays empty with dimension 1, so callers must test
// for emptiness before they intersect it with a zone.
dbm::fed_t FedStrategy::controllerRegion(const Rules& rules, uint64_t key) const
{
    dbm::fed_t region(1);
    for (const Entry* e : {rules.own, rules.cooperative}) {
        if (e == nullptr || e->controller.isEmpty()) {
            continue;
        }
        const dbm::fed_t part = e->controller.get(key);
        if (!part.isEmpty()) {
            join(region, part);
        }
    }
    return region;
}

dbm::fed_t FedStrategy::restrictedFuture(const dbm::fed_t& zones, const dbm::fed_t& regions)
{
    if (regions.isEmpty()) {
        dbm::fed_t all = zones;
        all.future();
        return all;
    }
    dbm::fed_t result(zones.getDimension());
    // Zones are cut one by one, since the cut depends on where the wait starts. With one clock, z
    // = [0,1] and regions [0,3] and [5,7], the points after z outside both are (3,5) and above 7;
    // their future is everything above 3, so kept is [0,3]. The region at 5 is not reached across
    // the gap.
    for (const dbm::zone_t& z : zones) {
        dbm::fed_t inside = regions;
        inside &= z;
        if (inside.isEmpty()) {
            // Outside every region the strategy does not let time pass.
            dbm::fed_t unchanged(z);
            result.takeZones(unchanged);
            continue;
        }
        dbm::fed_t after = inside;
        after.future();
        after -= regions;
        // Points the zone already holds stay in it, even where only a part of the zone lies inside
        // a region.
        after -= z;
        after.future();
        dbm::fed_t kept(z);
        kept.future();
        kept -= after;
        result.takeZones(kept);
    }
    return result;
}

// For x = 1.3 and y = 2 the bounds become 1 < x < 2, y = 2 and 0 < y - x < 1: a whole difference
// gives a non-strict bound, a fractional one a strict bound at the next integer up.
dbm::fed_t FedStrategy::pointZone(const double* values, uint32_t dim)
{
    std::vector<dbm::raw_bound_t> raw(std::size_t{dim} * dim);
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            // Index 0 is the reference clock, which counts as 0 whatever the array holds there.
            const double vi = i == 0 ? 0.0 : values[i];
            const double vj = j == 0 ? 0.0 : values[j];
            const double d = vi - vj;
            const double up = std::ceil(d);
            // The clamp comes before the cast because converting a double outside the range of
            // int32_t is undefined. Strictness is still decided from the unclamped value.
            const auto c = static_cast<int32_t>(std::clamp(up, -double{dbm::MAX_CONSTANT}, double{dbm::MAX_CONSTANT}));
            raw[std::size_t{i} * dim + j] = i == j ? dbm::LE_ZERO : (up == d ? dbm::boundLessEq(c) : dbm::boundLess(c));
        }
    }
    if (!dbm::dbm_close_all(raw.data(), dim)) {
        return dbm::fed_t(dim);
    }
    return dbm::fed_t(raw.data(), dim);
}

bool FedStrategy::actionHasEdge(uint64_t key, const Edge* edge)
{
    // Key 0 stands for waiting, so it matches only the null edge; any other key leads to a
    // null-terminated array of edges.
    if (key == 0) {
        return edge == nullptr;
    }
    if (edge == nullptr) {
        return false;
    }
    for (Edge* const* e = transitionOfKey(key); *e != nullptr; ++e) {
        if (*e == edge) {
            return true;
        }
    }
    return false;
}

void FedStrategy::restrictDelay(SymbolicState& state)
{
    // Without rules the union is empty and the zone gets its plain future. No invariant is applied
    // here.
    state.zone = restrictedFuture(state.zone, unionOfActions(findRules(state)));
}

// On false the zone is either untouched (the action has no region) or empty (the region misses
// it), so the caller must not go on with the state.
bool FedStrategy::restrictAction(SymbolicState& state, Edge* const* transition)
{
    const dbm::fed_t region = controllerRegion(findRules(state), actionKey(transition));
    if (region.isEmpty()) {
        return false;
    }
    state.zone &= region;
    return !state.zone.isEmpty();
}

bool FedStrategy::actionWindow(const ConcreteState& state, const Edge* edge, double& entry, double& leave)
{
    const Rules rules = findRules(state);
    if (rules.empty()) {
        return false;
    }
    const double* values = state.clockValues();
    const uint32_t dim = dimension();
    // A null edge asks how long the strategy waits: the window is measured on the restricted
    // future of the smallest zone around the valuation.
    if (edge == nullptr) {
        const dbm::fed_t reachable = restrictedFuture(pointZone(values, dim), unionOfActions(rules));
        return reachable.delayWindow(values, dim, entry, leave);
    }
    if (!controllerWins) {
        if (rules.own == nullptr) {
            return false;
        }
        // The callback cannot stop the visit, so the flag makes the first entry with the edge
        // decide and later ones pass without touching entry and leave.
        bool answered = false;
        bool answer = false;
        rules.own->opponent.forEachEntry([&](uint64_t key, const dbm::fed_t& region) {
            if (!answered && actionHasEdge(key, edge)) {
                answered = true;
                answer = region.delayWindow(values, dim, entry, leave);
            }
        });
        return answer;
    }
    // The first action with the edge in each table; the cooperative table's
    // part lies where the other has no rule.
    dbm::fed_t action(dim);
    for (const Entry* e : {rules.own, rules.cooperative}) {
        if (e == nullptr) {
            continue;
        }
        bool found = false;
        e->controller.forEachEntry([&](uint64_t key, const dbm::fed_t& region) {
            if (!found && actionHasEdge(key, edge)) {
                found = true;
                join(action, region);
            }
        });
    }
    if (action.isEmpty()) {
        return false;
    }
    return controllerWindow(unionOfActions(rules), action, values, dim, entry, leave);
}

bool FedStrategy::controllerWindow(const dbm::fed_t& all, const dbm::fed_t& action, const double* values,
                                   uint32_t dim, double& entry, double& leave)
{
    double entryU = 0.0;
    double leaveU = 0.0;
    // The valuation must lie in the union now: a union that opens only after more than the
    // tolerance counts as being outside.
    if (!all.delayWindow(values, dim, entryU, leaveU) || entryU > tolerance) {
        throw ReachedLosing();
    }
    if (!action.delayWindow(values, dim, entry, leave)) {
        return false;
    }
    // If the union is left after 3, an action opening at 2 is accepted and one opening at 5
    // refused, as the wait would cross points without a rule. entry and leave are already written
    // then, so only the return value counts.
    return entry <= leaveU + tolerance;
}

TransitionWindow FedStrategy::transitionWindow(const ConcreteState& state, Edge* const* transition)
{
    TransitionWindow window;
    const Rules rules = findRules(state);
    if (rules.empty()) {
        return window;
    }
    const dbm::fed_t all = unionOfActions(rules);
    const double* values = state.clockValues();
    const uint32_t dim = dimension();
    double entryU = 0.0;
    double leaveU = 0.0;
    // Unlike controllerWindow, a valuation outside the union does not throw here; the caller gets
    // the window without its valid mark.
    if (all.isEmpty() || !all.delayWindow(values, dim, entryU, leaveU) || entryU > tolerance) {
        return window;
    }
    window.valid = true;
    // The opponent may move for as long as the strategy stays in its union, so the window is that
    // of the union.
    if (!EdgeVector::isControllable(transition)) {
        window.stay = leaveU;
        window.earliest = entryU;
        window.latest = leaveU;
        return window;
    }
    const dbm::fed_t region = controllerRegion(rules, actionKey(transition));
    double entryT = 0.0;
    double leaveT = 0.0;
    if (!region.isEmpty() && region.delayWindow(values, dim, entryT, leaveT)) {
        // With the union left after 10 and the action open from 2 to 4, stay and latest are 4 and
        // earliest is 2. An action opening at 12 gives earliest 12 and latest 10, an empty
        // interval.
        window.stay = std::min(leaveU, leaveT);
        window.earliest = entryT;
        window.latest = window.stay;
    } else {
        window.stay = leaveU;
        // Earliest above latest marks an interval with no delay in it, while stay still tells how
        // long waiting is allowed.
        window.earliest = 1.0;
        window.latest = 0.0;
    }
    return window;
}

void FedStrategy::addRegion(uint64_t locKey, uint64_t varKey, uint32_t hash, const dbm::fed_t& region,
                            uint64_t action, bool controllerSide)
{
    if (region.isEmpty()) {
        return;
    }
    dbm::fed_t rest = region;
    if (secondPhase) {
        if (!controllerSide) {
            return;
        }
        // Only what the previous table lacks is stored: if it covers x <= 5 and the new region is
        // x <= 8, the rest is 5 < x <= 8.
        if (const Entry* before = previous.find(hash, locKey, varKey)) {
            if (!before->controller.isEmpty()) {
                rest -= before->controller.getUnion();
            }
            if (rest.isEmpty()) {
                return;
            }
        }
    }
    // The entry is looked up only once the rest is known to be non-empty, so no entry is created
    // for nothing. Both sides get their dimension at creation, whichever is filled first.
    Entry* entry = current.find(hash, locKey, varKey);
    if (entry == nullptr) {
        entry = new Entry;
        entry->hash = hash;
        entry->locKey = discreteStorage->retain(locKey);
        entry->varKey = discreteStorage->retain(varKey);
        entry->controller = dbm::partition_t(rest.getDimension(), overlap);
        entry->opponent = dbm::partition_t(rest.getDimension(), overlap);
        current.insert(entry);
    }
    dbm::partition_t& side = controllerSide ? entry->controller : entry->opponent;
    if (side.getDimension() != rest.getDimension()) {
        throw Bug("A strategy region has another dimension than its entry");
    }
    side.add(action, rest);
}

void FedStrategy::forEachRegion(const std::function<void(const dbm::fed_t&)>& visit)
{
    for (const Table* table : {&current, &previous}) {
        table->forEach([&](const Entry* e) {
            for (const dbm::partition_t* side : {&e->controller, &e->opponent}) {
                side->forEachEntry([&](uint64_t, const dbm::fed_t& region) {
                    if (!region.isEmpty()) {
                        visit(region);
                    }
                });
            }
        });
    }
}

void FedStrategy::printRules(std::ostream& out, bool previousTable)
{
    SymbolicState* state = system->allocateState();
    std::unique_ptr<SystemClockAccessor> accessor;
    try {
        (previousTable ? previous : current).forEach([&](Entry* e) {
            store->loadDiscrete(e->locKey, e->varKey, *state);
            const dbm::partition_t& side = controllerWins ? e->controller : e->opponent;
            if (side.isEmpty()) {
                return;
            }
            bool opened = false;
            side.forEachEntry([&](uint64_t key, const dbm::fed_t& stored) {
                if (stored.isEmpty()) {
                    return;
                }
                // Merging works on a copy, so printing leaves the stored regions as they are.
                dbm::fed_t region = stored;
                region.mergeByHulls(state->zone.getDimension(), 0, 2);
                // The state's heading waits for the first non-empty region, so an entry without
                // one prints nothing.
                if (!opened) {
                    out << "\nState: ";
                    state->DiscreteState::print(out);
                    accessor = std::make_unique<SystemClockAccessor>(*system, state);
                    opened = true;
                }
                if (key == 0) {
                    out << "While you are in\t" << region.text(*accessor) << ", wait.\n";
                } else {
                    out << "When you are in " << region.text(*accessor) << ", take transition ";
                    EdgeVector::print(out, transitionOfKey(key));
                }
            });
        });
    } catch (...) {
        state->release();
        throw;
    }
    state->release();
}

}  // namespace duel
