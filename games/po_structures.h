#ifndef ZORVEL_GAMES_PO_STRUCTURES_H
#define ZORVEL_GAMES_PO_STRUCTURES_H

// The shared items of the partial-observation game solver: action lists,
// the reference-counted store of symbolic states, the graph of knowledge
// sets and the passed/waiting list of one set's local exploration.
//
// Action lists: a leading -2 means all actions except the elements that
// follow; a leading -3 marks a stuck-state report (the actions that follow
// leave the play stuck); otherwise a list holds exactly its elements.
// Observation of a state: bit i set when job expression i holds there.

#include "dbm/fed.h"

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

class SymbolicState;
class System;

namespace duel {

using ActionList = std::list<int32_t>;

inline constexpr int32_t PO_ALL_EXCEPT = -2;
inline constexpr int32_t PO_STUCK = -3;
/// Observations are 32-bit sets: at most this many job expressions.
inline constexpr uint32_t PO_MAX_OBSERVED = 32;

/// The set an action list denotes, over actions 0 .. count-1.
struct ActionSet
{
    bool complement = false;   ///< all actions except `elements`
    std::set<int32_t> elements;

    static ActionSet of(const ActionList& list);
    ActionList list() const;
    bool contains(int32_t action) const { return complement != (elements.count(action) != 0); }
    /// Empty over `count` actions (an all-except set naming every action is empty).
    bool empty(uint32_t count) const;
    void unite(const ActionSet& other);
    void subtract(const ActionSet& other);
    /// The plain actions 0 .. count-1 of the set, ascending.
    std::vector<int32_t> members(uint32_t count) const;
};

ActionList actionUnion(const ActionList& a, const ActionList& b);
ActionList actionDifference(const ActionList& a, const ActionList& b);

/// A state paired with its observation and the actions that reached it.
struct POSuccessor
{
    SymbolicState* state = nullptr;  ///< owned by the holder; back to its pool
    uint32_t observation = 0;
    ActionList actions;
};

// ---- State storage ----

struct POStoredState
{
    uint32_t hash = 0;
    uint32_t observation = 0;
    SymbolicState* state = nullptr;  ///< discrete part and one zone; owned
    int32_t references = 1;
};

class PODuelStateStorage
{
public:
    explicit PODuelStateStorage(System& system): system(system) {}
    /// Frees the entries still referenced.
    ~PODuelStateStorage();
    PODuelStateStorage(const PODuelStateStorage&) = delete;
    PODuelStateStorage& operator=(const PODuelStateStorage&) = delete;

    static uint32_t hashOf(const SymbolicState& state);

    /// A new entry (one reference) for the state's discrete part and first zone.
    POStoredState* insert(const SymbolicState& state, uint32_t observation);
    /// The entry equal to the state (metas ignored); no reference taken.
    POStoredState* find(const SymbolicState& state) const;
    POStoredState* findOrInsert(const SymbolicState& state, uint32_t observation);
    /// A new pooled state holding the entry's state.
    SymbolicState* makeState(const POStoredState* entry) const;
    void acquire(POStoredState* entry) { ++entry->references; }
    /// Drops one reference; the last one frees the entry.
    void release(POStoredState* entry);
    /// 0 unless the discrete parts agree, else the zone relation state to entry.
    uint32_t relation(const SymbolicState& state, const POStoredState* entry) const;
    static bool sameDiscrete(const POStoredState* a, const POStoredState* b);
    static uint32_t storedZoneRelation(const POStoredState* a, const POStoredState* b);
    static uint32_t dbmRelation(const dbm::fed_t& zone, const POStoredState* entry);
    std::size_t size() const { return table.size(); }

private:
    System& system;
    std::unordered_multimap<uint32_t, POStoredState*> table;
};

// ---- Set graph ----

struct POSet;

struct POEdge
{
    POSet* source = nullptr;
    POSet* target = nullptr;
    int32_t action = 0;
};

namespace poflag {
inline constexpr uint32_t WAIT_FORWARD = 0x08;
inline constexpr uint32_t WAIT_BACKWARD = 0x10;
inline constexpr uint32_t WINNING = 0x100;
inline constexpr uint32_t LOSING = 0x200;
}  // namespace poflag

struct POSet
{
    uint32_t flags = 0;
    uint32_t observation = 0;
    /// One group per discrete part.
    std::list<std::list<POStoredState*>> members;
    std::list<POEdge*> outgoing;  ///< owned
    std::list<POEdge*> incoming;
    ActionList deadlocks;
    ActionList winningActions;
    ActionList safeActions;
    POSet* winningCover = nullptr;
    POSet* losingCover = nullptr;
};

class PODuelSetGraph
{
public:
    explicit PODuelSetGraph(std::shared_ptr<PODuelStateStorage> storage): storage(std::move(storage)) {}
    /// Frees every set, edge and member reference.
    ~PODuelSetGraph();
    PODuelSetGraph(const PODuelSetGraph&) = delete;
    PODuelSetGraph& operator=(const PODuelSetGraph&) = delete;

    POSet* makeInitialSet(const SymbolicState& state, uint32_t observation);
    /// Groups and entries are taken in reverse order; one reference per entry.
    POSet* makeSet(const std::list<std::list<POStoredState*>>& groups);
    /// Pushes the sets of the observation onto the front of `out` (chain order).
    void setsWithObservation(uint32_t observation, std::list<POSet*>& out) const;
    POEdge* addEdge(POSet* source, POSet* target, int32_t action);
    void addDeadlocks(POSet* set, const ActionList& actions);
    void freeSet(POSet* set);

    static uint32_t waitBit(int32_t kind) { return kind == 1 ? poflag::WAIT_FORWARD : poflag::WAIT_BACKWARD; }
    static void markWaiting(POSet* set, int32_t kind) { set->flags |= waitBit(kind); }
    static void unmarkWaiting(POSet* set, int32_t kind) { set->flags &= ~waitBit(kind); }
    static bool isWaiting(const POSet* set, int32_t kind) { return (set->flags & waitBit(kind)) != 0; }
    static bool isWinning(const POSet* set) { return (set->flags & poflag::WINNING) != 0; }
    static bool isLosing(const POSet* set) { return (set->flags & poflag::LOSING) != 0; }
    POSet* initialSet() const { return initial; }
    bool isInitial(const POSet* set) const { return set == initial; }
    std::size_t setCount() const;
    PODuelStateStorage& states() { return *storage; }

private:
    void push(POSet* set);

    std::shared_ptr<PODuelStateStorage> storage;
    /// Sets by observation, the latest first in each chain.
    std::unordered_map<uint32_t, std::list<POSet*>> table;
    POSet* initial = nullptr;
};

// ---- State passed/waiting list ----

struct POPWNode
{
    uint32_t hash = 0;
    bool queued = false;
    POStoredState* entry = nullptr;  ///< one storage reference
    ActionSet known;
    ActionSet pending;
};

/// A node that holds a filed successor for some of its actions.
struct POCover
{
    POPWNode* node = nullptr;
    ActionSet actions;
};

class POStatePWList
{
public:
    POStatePWList(std::shared_ptr<PODuelStateStorage> storage, uint32_t actionCount):
        storage(std::move(storage)), actionCount(actionCount)
    {
    }
    ~POStatePWList() { clear(); }
    POStatePWList(const POStatePWList&) = delete;
    POStatePWList& operator=(const POStatePWList&) = delete;

    /// A node for the entry with every action known and pending.
    POPWNode* insertNew(POStoredState* entry);
    /// Files a successor; the node that has new work, or null. The item's
    /// state goes back to its pool in every case. With `covers`, nodes that
    /// now hold the successor are listed with the actions each holds it for,
    /// together every action of the item (nothing for a stuck report).
    POPWNode* put(POSuccessor& item, std::vector<POCover>* covers = nullptr);
    void unmarkQueued(POPWNode* node) { node->queued = false; }
    void clearPending(POPWNode* node) { node->pending = ActionSet{}; }
    /// Frees every node.
    void clear();
    std::size_t size() const { return nodes.size(); }
    uint32_t actions() const { return actionCount; }
    PODuelStateStorage& states() { return *storage; }

private:
    std::shared_ptr<PODuelStateStorage> storage;
    uint32_t actionCount;
    std::unordered_multimap<uint32_t, POPWNode*> nodes;
};

}  // namespace duel

#endif
