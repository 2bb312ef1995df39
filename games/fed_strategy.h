#ifndef ZORVEL_GAMES_FED_STRATEGY_H
#define ZORVEL_GAMES_FED_STRATEGY_H

// The game strategy whose regions are federations: each side of an entry is
// a dbm::partition_t (action key -> region, with the union kept). Besides the
// table operations it answers the symbolic questions (the future cut where it
// leaves its regions, the part of a zone from which it takes a transition)
// and the concrete ones (delay windows of actions and transitions from a
// valuation). A delay of at most `tolerance` counts as no delay.

#include "dbm/partition.h"
#include "games/strategy.h"

namespace duel {

class FedStrategy : public TableStrategy<dbm::partition_t>
{
public:
    static constexpr double tolerance = 2e-6;

    FedStrategy(const std::shared_ptr<DuelStateSet>& store, std::shared_ptr<System> system, bool overlap,
                uint8_t generateMode, bool buchi);

    void restrictDelay(SymbolicState& state) override;
    bool restrictAction(SymbolicState& state, Edge* const* transition) override;
    bool actionWindow(const ConcreteState& state, const Edge* edge, double& entry, double& leave) override;
    TransitionWindow transitionWindow(const ConcreteState& state, Edge* const* transition) override;

    void addRegion(uint64_t locKey, uint64_t varKey, uint32_t hash, const dbm::fed_t& region, uint64_t action,
                   bool controllerSide) override;
    void printRules(std::ostream& out, bool previousTable) override;
    using Strategy::printRules;

    /// The future of every zone of `zones`, cut at the first point reached
    /// by waiting from inside `regions` that lies outside both; a zone that
    /// meets no region does not wait. Without regions (empty), the plain
    /// future.
    static dbm::fed_t restrictedFuture(const dbm::fed_t& zones, const dbm::fed_t& regions);
    /// The smallest zone with integer bounds around a valuation.
    static dbm::fed_t pointZone(const double* values, uint32_t dim);
    static bool actionHasEdge(uint64_t key, const Edge* edge);
    /// The delay window of a controller action's non-empty region from a
    /// valuation, kept only if it opens before the union `all` of the
    /// controller's actions is left; ReachedLosing outside `all`.
    static bool controllerWindow(const dbm::fed_t& all, const dbm::fed_t& action, const double* values,
                                 uint32_t dim, double& entry, double& leave);

protected:
    void forEachRegion(const std::function<void(const dbm::fed_t&)>& visit) override;

private:
    /// The union of the controller regions of both entries (empty, of
    /// dimension 1, without any).
    dbm::fed_t unionOfActions(const Rules& rules) const;
    /// The controller region of an action over both entries.
    dbm::fed_t controllerRegion(const Rules& rules, uint64_t key) const;
};

}  // namespace duel

#endif
