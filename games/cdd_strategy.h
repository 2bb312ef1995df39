#ifndef ZORVEL_GAMES_CDD_STRATEGY_H
#define ZORVEL_GAMES_CDD_STRATEGY_H

// The game strategy whose regions are clock difference diagrams (cdd/): each
// side of an entry is a CDDPartition (action key -> diagram, with the union
// kept), laid out as the federation form's partitions so that rules come in
// the same order. Questions are answered by turning the regions back into
// federations of the system's clock count and asking what the federation
// form asks, so the answers do not depend on the storage form. Transition
// windows of the concrete simulator are not offered (std::logic_error).
//
// The diagram package is process-wide: the first region added starts it;
// every diagram held here keeps its count (CDDHandle). It is stopped, and
// its storage freed, when the last diagram strategy goes.

#include "cdd/handle.h"
#include "games/strategy.h"

#include <optional>
#include <utility>
#include <vector>

namespace duel {

/// Starts the package when it is not running, then adds boolean levels,
/// clocks and extra terminals where it has fewer than asked.
void ensureDiagramPackage(int boolLevels, int clocks, int terminals);
/// The union of the zones, pruned.
CDDHandle fedToDiagram(const dbm::fed_t& federation);
/// The zones of the diagram, in `dim` dimensions (the system's clock count,
/// whatever the package holds).
dbm::fed_t diagramToFed(const CDDHandle& diagram, uint32_t dim);

/// Action key -> diagram, open addressing with linear probing from key &
/// mask; doubles when more than three quarters of its slots are taken.
/// Without the overlap flag, and always for key 0, points already held are
/// left out of what is added.
class CDDPartition
{
public:
    explicit CDDPartition(bool overlap = false): overlap(overlap) {}

    bool isEmpty() const { return slots.empty(); }
    bool mayOverlap() const { return overlap; }
    void add(uint64_t key, const CDDHandle& diagram);
    /// The key's diagram, or null when absent.
    const CDDHandle* get(uint64_t key) const;
    /// The union of everything added (false when empty).
    CDDHandle all() const;
    /// Empty again; the overlap flag is kept, as in the federation form.
    void clear() { slots.clear(), count = 0, mask = 1, allAdded.reset(); }

    template <class Visit>
    void forEachEntry(Visit&& visit) const
    {
        for (const auto& slot : slots) {
            if (slot) {
                visit(slot->first, slot->second);
            }
        }
    }

private:
    std::size_t probe(uint64_t key) const;

    bool overlap;
    uint64_t count = 0;
    uint32_t mask = 1;
    std::optional<CDDHandle> allAdded;
    std::vector<std::optional<std::pair<uint64_t, CDDHandle>>> slots;
};

/// Counts the live diagram strategies; the last one stops the package.
class DiagramPackageUse
{
public:
    DiagramPackageUse();
    ~DiagramPackageUse();
    DiagramPackageUse(const DiagramPackageUse&) = delete;
    DiagramPackageUse& operator=(const DiagramPackageUse&) = delete;
};

/// The package use is the first base, so it goes after the tables' diagrams.
class CDDStrategy : private DiagramPackageUse, public TableStrategy<CDDPartition>
{
public:
    CDDStrategy(const std::shared_ptr<DuelStateSet>& store, std::shared_ptr<System> system, bool overlap,
                uint8_t generateMode, bool buchi);

    void restrictDelay(SymbolicState& state) override;
    bool restrictAction(SymbolicState& state, Edge* const* transition) override;
    bool actionWindow(const ConcreteState& state, const Edge* edge, double& entry, double& leave) override;
    /// std::logic_error "CDDStrategies does not yet support concrete simulator".
    TransitionWindow transitionWindow(const ConcreteState& state, Edge* const* transition) override;

    void addRegion(uint64_t locKey, uint64_t varKey, uint32_t hash, const dbm::fed_t& region, uint64_t action,
                   bool controllerSide) override;
    void printRules(std::ostream& out, bool previousTable) override;
    using Strategy::printRules;

protected:
    void forEachRegion(const std::function<void(const dbm::fed_t&)>& visit) override;

private:
    /// As in the federation form, over both entries of the rules.
    dbm::fed_t unionOfActions(const Rules& rules) const;
    dbm::fed_t controllerRegion(const Rules& rules, uint64_t key) const;
    dbm::fed_t regionOf(const CDDHandle& diagram) const;
};

}  // namespace duel

#endif
