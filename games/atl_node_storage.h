#ifndef ZORVEL_GAMES_ATL_NODE_STORAGE_H
#define ZORVEL_GAMES_ATL_NODE_STORAGE_H

// The nodes of the ATL dependency graph: a symbolic state paired with a
// sub-formula of the normal form, with the valuations where the formula is
// known to hold (sat) and known not to hold (unsat, kept only when the
// engine computes both). The storage owns every node and its state. A node
// is found again by its discrete part and formula; with delay mode on also
// by its first zone, where a stored node whose zone includes the new one is
// reused and a new node whose zone includes stored ones replaces them (their
// parents move over, the old records go to a free list). Negation nodes are
// listed per negation level: the engine decides the levels in increasing
// order. Nodes survive from one query to the next.

#include "dbm/fed.h"
#include "pipeline/connectable.h"
#include "pipeline/telemetry.h"
#include "model/document/expression.h"

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

class Edge;
class SymbolicState;
class System;

namespace atl {

class AtlWaitingList;
struct AtlNode;

struct dependency_t
{
    AtlNode* node{nullptr};
    /// The transition to a successor; null for an operand in the same state.
    Edge* const* transition{nullptr};
};

namespace status {
constexpr uint8_t RETIRED = 0;
constexpr uint8_t NEW = 1;
constexpr uint8_t QUEUED = 2;
constexpr uint8_t UPDATED = 3;
constexpr uint8_t DECIDED = 4;
}  // namespace status

struct AtlNode
{
    uint32_t hash{0};
    SymbolicState* state{nullptr};  ///< owned
    QUILL::expression_t formula;
    uint64_t level{0};
    const void* locationId{nullptr};
    const void* integerId{nullptr};
    dbm::fed_t sat;
    dbm::fed_t unsat;
    std::vector<dependency_t> dependencies;
    /// One entry per dependency on this node.
    std::vector<AtlNode*> parents;
    uint8_t status{status::NEW};
};

class AtlNodeStorage : public virtual pipeline::Connectable, public AbstractTelemetryProvider
{
public:
    AtlNodeStorage(AtlWaitingList* updateList, bool exactWithoutDelay, bool mergeEnabled);
    ~AtlNodeStorage() override;

    /// Resets the counters.
    void initialize() override;
    void setProperty(const char* key, const void* value) override;
    /// 0-5: reused (eq), reused (incl), replaced, created, restarts, final
    /// size; Bug "Unknown statistics" otherwise.
    uint32_t getValue(int32_t id) override;

    /// The node of the pair; takes the state over (it becomes the new node's
    /// or goes back to the pool).
    AtlNode* findOrCreate(SymbolicState* state, const QUILL::expression_t& formula, uint64_t level);
    AtlNode* createNode(SymbolicState* state, const QUILL::expression_t& formula, uint64_t level,
                        const void* locationId, const void* integerId);
    /// Moves the dependencies on `old` to `replacement` and retires `old`;
    /// deferred while `old` is being expanded.
    void replaceNode(AtlNode* old, AtlNode* replacement);
    /// The node that now stands for the node last expanded.
    AtlNode* flushPendingReplacement();
    /// Queues the negations of the next level; whether the run goes on.
    bool finishLevel();

    std::size_t size() const { return live; }

    System* system{nullptr};
    AtlWaitingList* updateList;
    AtlNode* root{nullptr};
    uint64_t currentLevel{0};
    AtlNode* pendingSource{nullptr};
    AtlNode* pendingReplacement{nullptr};
    bool exactWithoutDelay;
    bool mergeEnabled;
    uint32_t reusedEqual{0};
    uint32_t reusedIncluding{0};
    uint32_t replaced{0};
    uint32_t created{0};
    uint32_t restarts{0};
    std::vector<std::vector<AtlNode*>> levelLists;

private:
    uint32_t nodeHash(const SymbolicState& state, const QUILL::expression_t& formula, uint64_t level) const;
    void unlink(AtlNode* node);

    std::unordered_map<uint32_t, std::vector<AtlNode*>> nodes;
    std::size_t live{0};
    std::vector<AtlNode*> freeNodes;
    // Hash-consed discrete parts: a handle is the address of the set's copy.
    std::set<std::vector<uintptr_t>> locationStore;
    std::set<std::vector<int32_t>> integerStore;
};

}  // namespace atl

#endif
