#ifndef ZORVEL_GAMES_PO_SOLVER_H
#define ZORVEL_GAMES_PO_SOLVER_H

// The solver of timed games under partial observation (control: queries
// with an observation list). The controller sees a state only through its
// observation, the truth values of the job's expressions (the observed
// predicates first, then the losing and the winning predicate), and keeps
// one action per observation until the observation changes. The solver
// works on knowledge sets: sets of stored states with one observation. A
// set's forward work closes it under the moves that keep its observation,
// explores every action from every state and groups the successors by
// action and observation into successor sets; its backward work decides it
// winning (some action leads only to winning sets) or losing (every action
// leads to a losing set). Sets with the winning predicate's bit are
// winning, those with the losing predicate's bit losing.
//
// Under the reachability objective a state from which the controller's
// action can leave the play waiting for ever in one observation reports
// that action as stuck, and the set cannot win by it; so does an action
// under which the moves that keep the observation can go round for ever (a
// cycle among the set's local states, inclusion counting as a return). Under
// safety both keep the play where it is, which is safe. Every state the run
// files is extrapolated first, so a clock that grows without bound (the time
// clock on such a cycle) makes no new states for ever.

#include "pipeline/component_list.h"
#include "pipeline/connectable.h"
#include "games/po_structures.h"

#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class AbstractJob;
class Edge;
class Expression;
class FilterConfiguration;
struct Successor;

namespace duel {

/// A part of a zone with one observation.
struct POPart
{
    dbm::fed_t zone;
    uint32_t observation = 0;
};

/// Cuts the state's zone into parts on which every expression has one
/// truth value; the state's zone is left as it was.
std::vector<POPart> splitByObservation(SymbolicState& state, const std::vector<Expression*>& expressions);

/// The delayed zone of a state of observation `observation`: first the
/// region that keeps the observation, then the regions entered where some
/// expression changes, with their observations (not yet cut to their entry
/// boundaries).
std::vector<POPart> splitDelay(SymbolicState& state, uint32_t observation,
                               const std::vector<Expression*>& expressions);

/// The group of one action and observation met while a set is explored:
/// one part per discrete part, each part a list of stored states.
struct POGroup
{
    int32_t action = 0;
    uint32_t observation = 0;
    std::list<std::list<POStoredState*>> parts;
};

/// 3 equal, 2 group inside set, 1 group includes set, 0 neither.
uint32_t groupRelation(const std::list<std::list<POStoredState*>>& group, const POSet& set, uint32_t dimension);

class POGameRun : public pipeline::Connectable
{
public:
    /// dual: the safety objective (verdict: the initial set is not losing).
    POGameRun(const FilterConfiguration& configuration, System& system, const AbstractJob& job, bool dual);
    ~POGameRun() override;

    /// Forwarded to the successor components; "verifier:STOP" ends the run;
    /// the forward and backward search keys order the work on sets.
    void setProperty(const char* key, const void* value) override;
    void initialize() override;
    /// The verdict for the initial state (the caller keeps it). QueryError
    /// when the initial zone shows more than one observation.
    bool solve(SymbolicState& initial);

    const PODuelSetGraph& graph() const { return *sets; }
    bool interrupted() const { return stopped; }

private:
    struct Work
    {
        POSet* set;
        int32_t kind;
    };

    int32_t actionOf(const Edge* edge) const;
    std::vector<Successor> transitions(SymbolicState& state);
    SymbolicState* extrapolated(SymbolicState* state);
    void explore(POSet* set);
    void exploreState(POPWNode* node, uint32_t observation, std::deque<POPWNode*>& local);
    /// Splits the zone by observation: parts of the current observation go
    /// to the local passed/waiting list, the others are filed for the flush.
    void emit(SymbolicState& like, const dbm::fed_t& zone, const ActionList& actions, uint32_t current,
              std::deque<POPWNode*>& local);
    void file(SymbolicState& state, uint32_t observation, const ActionList& actions);
    void fileState(SymbolicState& state, uint32_t observation, int32_t action);
    void flush(POSet* current);
    void backPropagate(POSet* set);
    void queue(POSet* set, int32_t kind);
    static bool hasCycle(const std::map<POPWNode*, std::vector<POPWNode*>>& moves);

    System& system;
    bool dual;
    bool stopped = false;
    bool silent = true;
    bool forwardFifo = true;
    bool backwardFifo = false;
    AbstractJob* job = nullptr;
    uint32_t actionCount;
    uint32_t dimension;
    int32_t goalIndex;
    int32_t badIndex;
    std::vector<Expression*> observed;
    std::shared_ptr<PODuelStateStorage> storage;
    std::shared_ptr<PODuelSetGraph> sets;
    std::unique_ptr<POStatePWList> passed;
    pipeline::ComponentList components;
    pipeline::Filter<SymbolicState, Successor>* transition = nullptr;
    pipeline::Filter<Successor, Successor>* successorStage = nullptr;
    pipeline::Filter<Successor, Successor>* copyStage = nullptr;
    pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
    class Collector;
    Collector* collector = nullptr;
    Collector* extrapolatedOut = nullptr;
    std::vector<POGroup*> groups;
    ActionSet deadlocks;
    /// While a set is explored (reachability only): per action, the local
    /// nodes each explored node's moves inside the observation end in.
    std::map<int32_t, std::map<POPWNode*, std::vector<POPWNode*>>> localMoves;
    POPWNode* exploring = nullptr;
    std::deque<Work> forward;
    std::deque<Work> backward;
};

}  // namespace duel

#endif
