/*
 * Keeps the regions of a game strategy as diagrams and answers questions about them through
 * federations. On the way in, addRegion turns a federation into a diagram, takes off what the
 * previous table covers when in the second phase, and files the rest under its action key in a
 * partition of the entry. On the way out, regionOf turns a diagram back into zones, and
 * FedStrategy's helpers work out delays and windows from those. The diagram package is state
 * shared by the whole process and must have enough clocks before a region is converted.
 */
#include "games/cdd_strategy.h"

#include "cdd/apply.h"
#include "cdd/conversions.h"
#include "cdd/prune.h"
#include "games/duel_state_set.h"
#include "games/fed_strategy.h"
#include "system/concrete_state.h"
#include "system/edge_vector.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <ostream>
#include <stdexcept>

namespace duel {

namespace {

// Builds the union by De Morgan, as the complement of the conjunction of both complements.
CDDHandle unite(const CDDHandle& a, const CDDHandle& b)
{
    const CDDHandle both = cdd_negate(cdd_combine(cdd_negate(a.reference()), cdd_negate(b.reference()), 0));
    return cdd_prune(both.reference());
}

CDDHandle without(const CDDHandle& a, const CDDHandle& b)
{
    const CDDHandle rest = cdd_combine(a.reference(), cdd_negate(b.reference()), 0);
    return cdd_prune(rest.reference());
}

// Compares the reference with the false terminal and does not look into the diagram, so callers
// rely on earlier pruning.
bool isFalse(const CDDHandle& d)
{
    return d.reference() == cdd_false;
}

}  // namespace

// Counts only grow here: with 3 clocks present, a call for 5 adds 2 and a call for 2 adds none, so
// strategies with different clock counts can share the package.
void ensureDiagramPackage(int boolLevels, int clocks, int terminals)
{
    if (!cdd_is_started()) {
        if (cdd_start(64, 10000, 10000) != 0) {
            throw std::bad_alloc();
        }
        cdd_set_pre_gc_hook(nullptr);
        cdd_set_gc_report(nullptr);
        cdd_set_noop_handler(nullptr);
        cdd_set_rehash_report(nullptr);
    }
    if (cdd_bool_total() < boolLevels) {
        cdd_new_bool_levels(boolLevels - cdd_bool_total());
    }
    if (cdd_clock_total() < clocks) {
        cdd_new_clocks(clocks - cdd_clock_total());
    }
    if (cdd_terminal_total() < terminals) {
        cdd_new_terminals(terminals - cdd_terminal_total());
    }
}

// An empty federation skips the loop and stays false.
CDDHandle fedToDiagram(const dbm::fed_t& federation)
{
    CDDHandle result = cdd_false;
    for (const dbm::zone_t& zone : federation) {
        const CDDHandle part(zone.getMatrix(), zone.getDimension());
        result = unite(result, part);
    }
    return result;
}

dbm::fed_t diagramToFed(const CDDHandle& diagram, uint32_t dim)
{
    dbm::fed_t result(dim);
    CDDHandle rest = diagram;
    std::vector<dbm::raw_bound_t> zone(std::size_t{dim} * dim);
    // Each round writes one zone into the buffer and goes on with the remainder until that is
    // false. A null remainder ends in a Bug instead of a partial result. The remainder is pruned
    // because the loop test knows only the false terminal.
    while (!isFalse(rest)) {
        const CDDHandle remainder = cdd_take_zone(rest.reference(), zone.data(), dim);
        if (remainder.reference() == nullptr) {
            throw Bug("A strategy region is not a union of zones");
        }
        rest = cdd_prune(remainder.reference());
        result |= dbm::fed_t(zone.data(), dim);
    }
    return result;
}

// ---- Partitions ----

std::size_t CDDPartition::probe(uint64_t key) const
{
    // The slot count is mask + 1, a power of two, so the mask wraps the walk round: with mask 3,
    // key 7 starts at slot 3 and goes on to slot 0. The walk ends because add keeps at least one
    // slot free. Callers must make sure that the slots are allocated.
    std::size_t slot = key & mask;
    while (slots[slot] && slots[slot]->first != key) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

// The pointer leads into the slot table, so it holds only until an add that grows the table, or a
// clear.
const CDDHandle* CDDPartition::get(uint64_t key) const
{
    if (slots.empty()) {
        return nullptr;
    }
    const auto& slot = slots[probe(key)];
    return slot ? &slot->second : nullptr;
}

CDDHandle CDDPartition::all() const
{
    return allAdded ? *allAdded : CDDHandle(cdd_false);
}

void CDDPartition::add(uint64_t key, const CDDHandle& diagram)
{
    cdd_ensure_started();
    if (slots.empty()) {
        slots.resize(std::size_t{mask} + 1);
    }
    const CDDHandle held = all();
    const CDDHandle added = overlap && key != 0 ? CDDHandle(cdd_prune(diagram.reference())) : without(diagram, held);
    if (isFalse(added)) {
        return;
    }
    // The whole diagram can go in even where only its new part is stored under the key, as the
    // union comes out the same.
    allAdded = unite(held, diagram);
    auto& slot = slots[probe(key)];
    if (!slot) {
        slot.emplace(key, added);
        ++count;
    } else {
        slot->second = unite(slot->second, added);
    }
    // Growing after the insertion leaves a free slot for the next probe. With 4 slots, a third key
    // gives 12 > 12 and nothing happens; a fourth gives 16 > 12 and doubles the table. Entries are
    // probed again because the new mask can change their slots.
    if (4 * count > 3 * (uint64_t{mask} + 1)) {
        std::vector<std::optional<std::pair<uint64_t, CDDHandle>>> old;
        old.swap(slots);
        mask = 2 * mask + 1;
        slots.resize(std::size_t{mask} + 1);
        for (auto& entry : old) {
            if (entry) {
                slots[probe(entry->first)] = std::move(entry);
            }
        }
    }
}

// ---- The strategy ----

namespace {
uint64_t liveDiagramStrategies = 0;
}  // namespace

DiagramPackageUse::DiagramPackageUse()
{
    ++liveDiagramStrategies;
}

DiagramPackageUse::~DiagramPackageUse()
{
    // A strategy that never received a region may not have started the package, hence the second
    // test.
    if (--liveDiagramStrategies == 0 && cdd_is_started()) {
        cdd_stop();
    }
}

CDDStrategy::CDDStrategy(const std::shared_ptr<DuelStateSet>& store, std::shared_ptr<System> system, bool overlap,
                         uint8_t generateMode, bool buchi):
    TableStrategy(store, std::move(system), overlap, generateMode, buchi)
{
}

dbm::fed_t CDDStrategy::regionOf(const CDDHandle& diagram) const
{
    return diagramToFed(diagram, dimension());
}

// Each partition keeps its own union, so at most two diagrams are joined and no keys are walked.
// When neither entry holds controller actions, the result is an empty federation of dimension 1.
dbm::fed_t CDDStrategy::unionOfActions(const Rules& rules) const
{
    CDDHandle all = cdd_false;
    bool any = false;
    for (const Entry* e : {rules.own, rules.cooperative}) {
        if (e != nullptr && !e->controller.isEmpty()) {
            all = any ? unite(all, e->controller.all()) : e->controller.all();
            any = true;
        }
    }
    return any ? regionOf(all) : dbm::fed_t(1);
}

// Joins what both entries hold for one action key. An absent key adds nothing, and no part at all
// gives an empty federation, which restrictAction answers with false.
dbm::fed_t CDDStrategy::controllerRegion(const Rules& rules, uint64_t key) const
{
    CDDHandle region = cdd_false;
    bool any = false;
    for (const Entry* e : {rules.own, rules.cooperative}) {
        if (e == nullptr || e->controller.isEmpty()) {
            continue;
        }
        if (const CDDHandle* part = e->controller.get(key); part != nullptr && !isFalse(*part)) {
            region = any ? unite(region, *part) : *part;
            any = true;
        }
    }
    return any ? regionOf(region) : dbm::fed_t(1);
}

void CDDStrategy::restrictDelay(SymbolicState& state)
{
    state.zone = FedStrategy::restrictedFuture(state.zone, unionOfActions(findRules(state)));
}

// The two false results leave different states behind: without a region the zone is untouched,
// while a region that misses the zone leaves it empty.
bool CDDStrategy::restrictAction(SymbolicState& state, Edge* const* transition)
{
    const dbm::fed_t region = controllerRegion(findRules(state), actionKey(transition));
    if (region.isEmpty()) {
        return false;
    }
    state.zone &= region;
    return !state.zone.isEmpty();
}

// Three cases: a null edge asks how long the state may wait, an opponent's strategy reads the
// opponent side of the own entry alone, and a controller's strategy joins the matches of both
// entries.
bool CDDStrategy::actionWindow(const ConcreteState& state, const Edge* edge, double& entry, double& leave)
{
    const Rules rules = findRules(state);
    if (rules.empty()) {
        return false;
    }
    const double* values = state.clockValues();
    const uint32_t dim = dimension();
    if (edge == nullptr) {
        const dbm::fed_t reachable =
            FedStrategy::restrictedFuture(FedStrategy::pointZone(values, dim), unionOfActions(rules));
        return reachable.delayWindow(values, dim, entry, leave);
    }
    if (!controllerWins) {
        if (rules.own == nullptr) {
            return false;
        }
        const CDDHandle* found = nullptr;
        // The visit cannot stop early, so the null test is what keeps the first match in slot
        // order.
        rules.own->opponent.forEachEntry([&](uint64_t key, const CDDHandle& region) {
            if (found == nullptr && FedStrategy::actionHasEdge(key, edge)) {
                found = &region;
            }
        });
        return found != nullptr && regionOf(*found).delayWindow(values, dim, entry, leave);
    }
    // As in the federation form: the first action with the edge in each table.
    CDDHandle action = cdd_false;
    bool any = false;
    for (const Entry* e : {rules.own, rules.cooperative}) {
        if (e == nullptr) {
            continue;
        }
        const CDDHandle* found = nullptr;
        e->controller.forEachEntry([&](uint64_t key, const CDDHandle& region) {
            if (found == nullptr && FedStrategy::actionHasEdge(key, edge)) {
                found = &region;
            }
        });
        if (found != nullptr) {
            action = any ? unite(action, *found) : *found;
            any = true;
        }
    }
    if (!any) {
        return false;
    }
    const dbm::fed_t region = regionOf(action);
    if (region.isEmpty()) {
        return false;
    }
    return FedStrategy::controllerWindow(unionOfActions(rules), region, values, dim, entry, leave);
}

TransitionWindow CDDStrategy::transitionWindow(const ConcreteState&, Edge* const*)
{
    throw std::logic_error("CDDStrategies does not yet support concrete simulator");
}

void CDDStrategy::addRegion(uint64_t locKey, uint64_t varKey, uint32_t hash, const dbm::fed_t& region,
                            uint64_t action, bool controllerSide)
{
    if (region.isEmpty()) {
        return;
    }
    ensureDiagramPackage(0, static_cast<int>(dimension()), 0);
    CDDHandle rest = fedToDiagram(region);
    // The second phase stores only controller regions, less what the previous table's controller
    // side holds for the same discrete state. If that side holds 0 <= x <= 3, a region 0 <= x <= 5
    // is stored as 3 < x <= 5, and one that is covered in full makes no entry.
    if (secondPhase) {
        if (!controllerSide) {
            return;
        }
        if (const Entry* before = previous.find(hash, locKey, varKey)) {
            rest = without(rest, before->controller.all());
            if (isFalse(rest)) {
                return;
            }
        }
    }
    Entry* entry = current.find(hash, locKey, varKey);
    if (entry == nullptr) {
        entry = new Entry;
        entry->hash = hash;
        entry->locKey = discreteStorage->retain(locKey);
        entry->varKey = discreteStorage->retain(varKey);
        entry->controller = CDDPartition(overlap);
        entry->opponent = CDDPartition(overlap);
        current.insert(entry);
    }
    (controllerSide ? entry->controller : entry->opponent).add(action, rest);
}

// Each federation is built for a single call, so a visitor must not keep the reference.
void CDDStrategy::forEachRegion(const std::function<void(const dbm::fed_t&)>& visit)
{
    for (const Table* table : {&current, &previous}) {
        table->forEach([&](const Entry* e) {
            for (const CDDPartition* side : {&e->controller, &e->opponent}) {
                side->forEachEntry([&](uint64_t, const CDDHandle& diagram) {
                    const dbm::fed_t region = regionOf(diagram);
                    if (!region.isEmpty()) {
                        visit(region);
                    }
                });
            }
        });
    }
}

void CDDStrategy::printRules(std::ostream& out, bool previousTable)
{
    // One state is reloaded for each entry and must be released on every path, so an exception is
    // caught just for that and thrown on.
    SymbolicState* state = system->allocateState();
    std::unique_ptr<SystemClockAccessor> accessor;
    try {
        (previousTable ? previous : current).forEach([&](Entry* e) {
            store->loadDiscrete(e->locKey, e->varKey, *state);
            const CDDPartition& side = controllerWins ? e->controller : e->opponent;
            if (side.isEmpty()) {
                return;
            }
            // The heading waits for the first region that is not empty, so an entry without one
            // prints nothing.
            bool opened = false;
            side.forEachEntry([&](uint64_t key, const CDDHandle& stored) {
                dbm::fed_t region = regionOf(stored);
                if (region.isEmpty()) {
                    return;
                }
                region.mergeByHulls(state->zone.getDimension(), 0, 2);
                if (!opened) {
                    out << "\nState: ";
                    state->DiscreteState::print(out);
                    accessor = std::make_unique<SystemClockAccessor>(*system, state);
                    opened = true;
                }
                if (key == 0) {
                    out << "While you are in " << region.text(*accessor) << ", wait.\n";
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
