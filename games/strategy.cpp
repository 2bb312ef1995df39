/*
 * Holds the part of a game strategy that does not depend on how regions are represented: filling
 * the tables from the solved store, printing the rules, testing the goal and reporting clock
 * constants. Data flows from the store's action lists through collect into the virtual addRegion,
 * where a derived class files each region under its discrete state and action key. finishSolve
 * records the verdict and settles which table is current, so it has to run before printText, which
 * picks its headers from that verdict. makeDuelStrategy picks the derived class.
 */
#include "games/strategy.h"

#include "dbm/bound.h"
#include "dbm/minimal_graph.h"
#include "games/cdd_strategy.h"
#include "games/duel_state_set.h"
#include "games/fed_strategy.h"
#include "system/concrete_state.h"
#include "system/discrete_state.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/extrapolation_info.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <ostream>
#include <vector>

namespace duel {

// Null and the shared empty vector both map to 0. Otherwise the division must be exact for
// transitionOfKey to restore the pointer: address 0x1000 gives key 0x400, and 0x400 * 4 is 0x1000
// again.
uint64_t actionKey(Edge* const* transition)
{
    if (transition == nullptr || transition == EdgeVector::empty()) {
        return 0;
    }
    return reinterpret_cast<uintptr_t>(transition) / 4;
}

// The parameter is moved from by the time keys is built, so keys must read the member through
// this->system. That relies on system being declared before keys in the class.
Strategy::Strategy(const std::shared_ptr<DuelStateSet>& store, std::shared_ptr<System> system, bool overlap,
                   uint8_t generateMode, bool buchi):
    store(store),
    discreteStorage(store->getDiscreteStorage()),
    system(std::move(system)),
    overlap(overlap),
    generateMode(generateMode),
    buchi(buchi),
    keys(*this->system)
{
}

Strategy::~Strategy() = default;

// Called from the derived destructor for each entry, which runs while discreteStorage is still
// held by this base.
void Strategy::releaseKeys(uint64_t locKey, uint64_t varKey)
{
    discreteStorage->releaseLocations(locKey);
    discreteStorage->releaseIntegers(varKey);
}

uint32_t Strategy::dimension() const
{
    return static_cast<uint32_t>(std::max<std::size_t>(system->zoneClockCount(), 1));
}

DiscreteHashes Strategy::hashesOf(const DiscreteState& state)
{
    return keys.hashes(state);
}

// Locations are compared through the numbers the last hashesOf left in keys, while the integers
// come straight from the state; hashing another state in between would mix the two.
bool Strategy::sameDiscrete(const DiscreteState& state, uint64_t locKey, uint64_t varKey)
{
    return discreteStorage->equalLocations(keys.numbers(), locKey) &&
           discreteStorage->equalIntegers(state.integers(), varKey);
}

bool Strategy::isGoal(const ConcreteState& state, double)
{
    if (buchi || !winPredicate) {
        return false;
    }
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    return winPredicate->evaluate(context) != 0;
}

void Strategy::print(std::ostream& out)
{
    printText(out);
}

void Strategy::printText(std::ostream& out)
{
    out << "Initial state:\n";
    SymbolicState* initial = system->initialSymbolicState();
    // The initial state is released by hand on both paths, so a throwing print does not leak it.
    try {
        initial->DiscreteState::print(out);
        const SystemClockAccessor accessor(*system, initial);
        out << initial->zone.text(accessor) << "\n";
    } catch (...) {
        initial->release();
        throw;
    }
    initial->release();
    const bool noWin = cooperative && !controllerWins;
    if (generateMode != 0 && !noWin) {
        out << "Note: The 'strategy' is not guaranteed to be a strategy.\n";
    }
    if (noWin) {
        out << "\nAll paths lead to states without winning strategy:\n";
        out << (swapped ? "All paths lead to losing states.\n" : "Winning states are unreachable.\n");
        return;
    }
    if (cooperative && swapped) {
        // The tables were exchanged once when the solve finished: the
        // cooperative rules are the previous table's.
        out << "\nCooperative strategy:\n";
        printRules(out, true);
    }
    const char* header;
    if (weak) {
        header = !controllerWins        ? "\nCounter strategy to lose:\n"
                 : store->someWinSeen ? "\nStragegy to avoid losing and maybe win:\n"
                                      : "\nStrategy to avoid losing:\n";
    } else {
        header = controllerWins        ? "\nStrategy to win:\n"
                 : store->someLoseSeen ? "\nCounter strategy to prevent from winning and maybe lose:\n"
                                       : "\nCounter strategy to prevent from winning:\n";
    }
    out << header;
    printRules(out, false);
}

// swapped stays true after the exchange back, so this must run once per solve: another call with a
// true verdict would exchange the tables again.
void Strategy::finishSolve(bool verdict)
{
    controllerWins = verdict;
    if (cooperative && verdict && swapped) {
        swapTables();
    }
}

// Kind 0 asks the store with false and fills the controller side, kind 1 asks with true and fills
// the opponent side, and kind 2 asks with true but fills the controller side. Regions are added to
// what the table already holds.
void Strategy::collect(int kind, bool allLinks)
{
    const base::BucketTable& table = store->getTable();
    // Gathered first, so no bucket chain is being walked while store->actions runs.
    std::vector<DuelEntry*> entries;
    for (std::size_t b = 0; b < table.bucketCount(); ++b) {
        for (base::BucketNode* n = table.head(b); n != nullptr; n = n->next) {
            entries.push_back(static_cast<DuelEntry*>(n));
        }
    }
    for (DuelEntry* entry : entries) {
        if (proceed && !proceed()) {
            return;
        }
        const std::shared_ptr<DuelStateSet::actionlist_t> list = store->actions(entry, kind != 0, allLinks, !overlap);
        if (!list) {
            continue;
        }
        for (const auto& [transition, region] : list->moves) {
            addRegion(list->locKey, list->varKey, list->hash, region, actionKey(transition), kind != 1);
        }
    }
}

void Strategy::addClockBounds(ExtrapolationInfo& info)
{
    // The constraints of the minimal graphs are what the regions test;
    // the others follow from them.
    std::vector<uint32_t> bits;
    forEachRegion([&](const dbm::fed_t& region) {
        for (const dbm::zone_t& zone : region) {
            const uint32_t dim = zone.getDimension();
            // One bit per matrix cell, rounded up to 32-bit words: dimension 6 has 36 cells and
            // needs 2 words. Reassigned for each zone to clear the previous zone's bits.
            bits.assign((std::size_t{dim} * dim + 31) / 32, 0);
            dbm::dbm_minimal_graph(zone.getMatrix(), dim, bits.data());
            dbm::forEachEdge(bits.data(), dim, [&](uint32_t i, uint32_t j) {
                const dbm::raw_bound_t b = zone.bound(i, j);
                if (b == dbm::RAW_INF) {
                    return;
                }
                const int32_t c = dbm::boundConstant(b);
                if (j == 0) {
                    info.updateUpper(i, c);
                } else if (i == 0) {
                    // The bound reads 0 - xj <= c, so c = -5 means xj >= 5 and records 5. A
                    // non-strict 0 only says xj >= 0, which always holds, and is skipped.
                    if (c < 0 || dbm::isStrict(b)) {
                        info.updateLower(j, -c);
                    }
                } else {
                    // Both directions of the difference, as a guard records it.
                    if (c >= 0) {
                        info.updateLower(i, c);
                        info.updateUpper(i, c);
                    } else {
                        info.updateLower(j, -c);
                        info.updateUpper(j, -c);
                    }
                    info.addDifference(i, j, b);
                    // The second difference is the negation of the first, with strictness flipped:
                    // the opposite of xi - xj <= 4 is xj - xi < -4.
                    info.addDifference(j, i, dbm::isStrict(b) ? dbm::boundLessEq(-c) : dbm::boundLess(-c));
                }
            });
        }
    });
}

std::shared_ptr<Strategy> makeDuelStrategy(uint8_t storeKind, bool overlap, const std::shared_ptr<DuelStateSet>& store,
                                           System* system, uint8_t generateMode, bool buchi)
{
    // Checked before the system is touched, so an unknown kind is reported whatever owns the
    // system.
    if (storeKind > 1) {
        throw Bug("Unknown strategy type.");
    }
    std::shared_ptr<System> shared = system->shared_from_this();
    if (storeKind == 1) {
        return std::make_shared<CDDStrategy>(store, std::move(shared), overlap, generateMode, buchi);
    }
    return std::make_shared<FedStrategy>(store, std::move(shared), overlap, generateMode, buchi);
}

}  // namespace duel
