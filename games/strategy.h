#ifndef ZORVEL_GAMES_STRATEGY_H
#define ZORVEL_GAMES_STRATEGY_H

// The zone strategy of a solved game: per discrete state (an entry found by
// the discrete hash of games/discrete_keys.h and the discrete-storage handles
// of its location and integer vectors, each entry holding one reference of
// both) a controller side and an opponent side, each a region table from
// action keys to regions. Key 0 is waiting; a transition is keyed by its
// interned address divided by 4. The strategy keeps a current and a previous
// table; swapTables exchanges them and toggles the second phase, in which
// opponent regions are ignored and controller regions skip what the previous
// table's controller side already covers. A won cooperative game ends with
// the rules to win current and its cooperative rules previous; from then on
// both are played (and printed), neither covering what the other does.
//
// The two forms differ in the region representation (federations here,
// games/fed_strategy.h). Always owned by std::shared_ptr (makeDuelStrategy).
// Single-threaded.

#include "base/exceptions.h"
#include "base/hash_tables.h"
#include "base/random.h"
#include "dbm/fed.h"
#include "games/discrete_keys.h"
#include "games/strategy_interface.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>

class DiscreteState;
class Edge;
class Expression;
class Location;
class System;

namespace duel {

class DuelStateSet;

/// Asked about a valuation outside its winning regions, a strategy refuses.
class ReachedLosing : public Bug
{
public:
    ReachedLosing(): Bug("Strategies only work from winning states.") {}
};

/// The action key of a transition; the empty transition is waiting (0).
uint64_t actionKey(Edge* const* transition);
/// The transition of a non-zero key.
inline Edge* const* transitionOfKey(uint64_t key)
{
    return reinterpret_cast<Edge* const*>(key * 4);
}

/// One discrete state's entry of a strategy table.
template <class Side>
struct StrategyEntry
{
    StrategyEntry* next = nullptr;
    uint32_t hash = 0;
    uint64_t locKey = 0;
    uint64_t varKey = 0;
    Side controller;
    Side opponent;
};

/// Chained table of entries, bucket = hash & mask, new entries at the head.
template <class Side>
struct StrategyTable
{
    using Entry = StrategyEntry<Side>;
    static constexpr uint32_t initialMask = 255;
    static constexpr uint32_t growthLimit = 0x3ffffff;

    StrategyTable(): buckets(base::newBucketArray<Entry>(uint64_t{initialMask} + 1)) {}
    StrategyTable(const StrategyTable&) = delete;
    StrategyTable& operator=(const StrategyTable&) = delete;
    /// Frees the entries; the owner releases their keys first.
    ~StrategyTable()
    {
        forEach([](Entry* e) { delete e; });
        base::freeBucketArray(buckets, std::size_t{mask} + 1);
    }

    Entry* find(uint32_t hash, uint64_t locKey, uint64_t varKey) const
    {
        for (Entry* e = buckets[hash & mask]; e != nullptr; e = e->next) {
            if (e->hash == hash && e->locKey == locKey && e->varKey == varKey) {
                return e;
            }
        }
        return nullptr;
    }

    /// Puts the entry at the head of its chain; doubles the buckets when the
    /// count exceeds the mask.
    void insert(Entry* entry)
    {
        Entry*& head = buckets[entry->hash & mask];
        entry->next = head;
        head = entry;
        ++count;
        if (count > (mask >> shift) && mayGrow) {
            base::rehashSingleChains(buckets, mask);
            mayGrow = mask < growthLimit;
        }
    }

    template <class F>
    void forEach(F&& f) const
    {
        for (uint64_t b = 0; b <= mask; ++b) {
            for (Entry* e = buckets[b]; e != nullptr;) {
                Entry* following = e->next;
                f(e);
                e = following;
            }
        }
    }

    void swap(StrategyTable& other) noexcept
    {
        std::swap(count, other.count);
        std::swap(mask, other.mask);
        std::swap(shift, other.shift);
        std::swap(mayGrow, other.mayGrow);
        std::swap(buckets, other.buckets);
    }

    uint64_t count = 0;
    uint32_t mask = initialMask;
    uint32_t shift = 0;
    bool mayGrow = true;
    Entry** buckets;
};

class Strategy : public StrategyInterface
{
public:
    Strategy(const std::shared_ptr<DuelStateSet>& store, std::shared_ptr<System> system, bool overlap,
             uint8_t generateMode, bool buchi);
    ~Strategy() override;

    void beginRun() override {}
    bool isGoal(const ConcreteState& state, double time) override;
    bool isZoneStable() override { return true; }
    void print(std::ostream& out) override;
    /// The earliest controllable edge (null: none) any process may take
    /// within the strategy's windows, no later than `bound`, and its delay;
    /// processes proposing the same earliest time are taken with equal
    /// probability.
    std::pair<const Edge*, double> chooseAction(const ConcreteState& state, double bound) override;
    /// A delay within the strategy's waiting window (0 when it allows none).
    double proposeDelay(const ConcreteState& state) override;

    /// Adds a region for an action to an entry's controller or opponent side.
    virtual void addRegion(uint64_t locKey, uint64_t varKey, uint32_t hash, const dbm::fed_t& region,
                           uint64_t action, bool controllerSide) = 0;
    virtual void clearSide(bool controllerSide) = 0;
    virtual void clearAll() = 0;
    virtual void swapTables() = 0;
    /// The rule blocks of the current table, or of the previous one.
    virtual void printRules(std::ostream& out, bool previousTable) = 0;
    void printRules(std::ostream& out) { printRules(out, false); }
    /// The opening, the header for the kind of game and its result, the
    /// rules. Printing changes nothing: a second print is the same text.
    void printText(std::ostream& out);
    /// Records the verdict when the solve is over; a won cooperative game
    /// whose tables were exchanged for its second phase exchanges them back
    /// here, once.
    void finishSolve(bool verdict);

    /// Fills the current table from the store: kind 1 the opponent side,
    /// any other kind the controller side. Asks `proceed`, when set, before
    /// each stored state and stops when it answers false (the run was
    /// stopped; the table is then incomplete).
    void collect(int kind, bool allLinks);

    /// The game's test of its stop request during the collection.
    std::function<bool()> proceed;

    /// The bounds and the differences of the minimal constraints of every
    /// region of both tables.
    void addClockBounds(ExtrapolationInfo& info) override;

    const std::shared_ptr<DuelStateSet>& getStore() const { return store; }
    bool isSecondPhase() const { return secondPhase; }
    bool wasSwapped() const { return swapped; }
    bool mayOverlap() const { return overlap; }
    bool isBuchi() const { return buchi; }
    uint8_t getGenerateMode() const { return generateMode; }

    bool cooperative = false;
    std::shared_ptr<Expression> winPredicate;
    std::shared_ptr<Expression> losePredicate;
    bool weak = false;
    bool controllerWins = false;

protected:
    /// Calls visit for every non-empty region of both tables, both sides.
    virtual void forEachRegion(const std::function<void(const dbm::fed_t&)>& visit) = 0;

    /// A delay in [lo, hi] (lo < hi) drawn for the location: uniform under a
    /// bounding invariant, otherwise exponential with its rate (the window's
    /// end for rate 0). MissingInvariantAndRate, NegativeExponentialRate.
    double locationDelay(const ConcreteState& state, const Location& location, double lo, double hi);
    /// The hashes of the state's discrete part; numbers in keys().numbers().
    DiscreteHashes hashesOf(const DiscreteState& state);
    /// Whether the stored handles hold the state's locations and integers
    /// (call after hashesOf on the same state).
    bool sameDiscrete(const DiscreteState& state, uint64_t locKey, uint64_t varKey);
    /// Gives back the entry's references of its location and integer vectors.
    void releaseKeys(uint64_t locKey, uint64_t varKey);
    uint32_t dimension() const;

    std::shared_ptr<DuelStateSet> store;
    std::shared_ptr<storage::DiscreteStorage> discreteStorage;
    std::shared_ptr<System> system;
    bool overlap;
    uint8_t generateMode;
    bool swapped = false;
    bool buchi;
    base::RandomGenerator random;
    bool secondPhase = false;
    DiscreteKeys keys;
};

/// The tables of both forms, by their region table type: the lookup of a
/// state's entry and the operations on whole sides and tables.
template <class Side>
class TableStrategy : public Strategy
{
public:
    using Table = StrategyTable<Side>;
    using Entry = typename Table::Entry;

    using Strategy::Strategy;
    ~TableStrategy() override
    {
        for (Table* table : {&current, &previous}) {
            table->forEach([&](Entry* e) { releaseKeys(e->locKey, e->varKey); });
        }
    }

    void clearSide(bool controllerSide) override
    {
        current.forEach([&](Entry* e) { (controllerSide ? e->controller : e->opponent).clear(); });
    }

    void clearAll() override
    {
        current.forEach([&](Entry* e) {
            e->controller.clear();
            e->opponent.clear();
        });
    }

    void swapTables() override
    {
        current.swap(previous);
        secondPhase = !secondPhase;
        swapped = true;
    }

    /// The entry of the state's discrete part in the current table, or null.
    const Entry* findEntry(const DiscreteState& state) { return findIn(current, state); }

    /// The entries whose rules the strategy plays in the state's discrete
    /// part: the current table's and, once a won cooperative game has
    /// finished, the cooperative table's, whose controller regions leave out
    /// what the current table covers. Either may be null.
    struct Rules
    {
        const Entry* own = nullptr;
        const Entry* cooperative = nullptr;
        bool empty() const { return own == nullptr && cooperative == nullptr; }
    };
    Rules findRules(const DiscreteState& state)
    {
        Rules rules{findEntry(state), nullptr};
        if (playsBothTables()) {
            rules.cooperative = findIn(previous, state);
        }
        return rules;
    }

    const Table& currentTable() const { return current; }

protected:
    /// After finishSolve of a won cooperative game the current table holds
    /// the rules to win and the previous one the cooperative rules.
    bool playsBothTables() const { return cooperative && controllerWins && swapped && !secondPhase; }

    const Entry* findIn(const Table& table, const DiscreteState& state)
    {
        const uint32_t hash = hashesOf(state).entry;
        for (const Entry* e = table.buckets[hash & table.mask]; e != nullptr; e = e->next) {
            if (e->hash == hash && sameDiscrete(state, e->locKey, e->varKey)) {
                return e;
            }
        }
        return nullptr;
    }

    Table current;
    Table previous;
};

/// storeKind 0: federation regions, 1: diagram regions; Bug "Unknown
/// strategy type." for other values.
/// std::bad_weak_ptr when the System is not owned by a shared pointer.
std::shared_ptr<Strategy> makeDuelStrategy(uint8_t storeKind, bool overlap, const std::shared_ptr<DuelStateSet>& store,
                                           System* system, uint8_t generateMode, bool buchi);

}  // namespace duel

#endif
