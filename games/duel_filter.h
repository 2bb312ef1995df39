#ifndef ZORVEL_GAMES_DUEL_FILTER_H
#define ZORVEL_GAMES_DUEL_FILTER_H

// The on-the-fly solver of one two-player timed game. DuelFilter owns its
// pipeline: the successor chain of the filter registry ("transition-filter",
// "copy-filter", "successor-filter", "delay-filter",
// "duel-extrapolation-filter"), a serializer, the forward component that
// stores successors in the game state set and classifies them, the
// reuse-forward component for entries kept from an earlier run, the backward
// component ("duel-auntil-backward" / "duel-aweak-backward") and the game
// waiting list ("duel-waiting-list"); all of them are driven from that one
// list. An until game (weak false) is won when the initial entry's winning
// federation holds the origin; a weak-until game when its losing one does
// not. Entry 0 of the job is the losing predicate, entry 1 the winning one.
//
// Every state that reaches the forward component is consumed there (back to
// its pool); keys name store entries and never own them. Single-threaded;
// "verifier:STOP" only sets a flag that the loops test after each key.

#include "pipeline/compound_filter.h"
#include "pipeline/successor.h"
#include "games/duel_state_set.h"
#include "games/waiting_lists.h"

#include <memory>

class Expression;
class FilterConfiguration;
class Serializer;
class System;
class SymbolicState;
template <class T>
class JobProgressFilter;

namespace duel {

class Strategy;

/// Adds F to a federation: its zones appended, then merged against the rest.
void appendMerged(dbm::fed_t& into, const dbm::fed_t& f);

/// What the game components share: the store, the system, the strategy and
/// the two predicates, set from the pipeline properties.
struct GameSettings
{
    /// Returns true when the key was one of the shared ones.
    bool take(const char* key, const void* value, bool predicatesFromJobAlways);

    DuelStorageStateSet* store = nullptr;
    System* system = nullptr;
    Strategy* strategy = nullptr;
    std::shared_ptr<Expression> win;
    std::shared_ptr<Expression> lose;
    bool buchi = false;
    base::PointerSet* goalCounter = nullptr;
    base::PointerSet* winCounter = nullptr;
    bool forceExploreAll = false;
    bool cooperate = false;
};

/// Stores successors and classifies them by the predicates.
class DuelForwardFilter : public pipeline::AbstractFilter<Successor, waitingkey_t>
{
public:
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;

    bool propagateWinning = true;
    bool propagateLosing = true;
    DuelEntry** currentParent = nullptr;  ///< the game filter's cell
    DuelEntry* lastEntry = nullptr;
    GameSettings settings;
};

/// Turns a forward key back into a pooled symbolic state.
class DuelKey2SymbolicState : public pipeline::AbstractFilter<waitingkey_t, SymbolicState>
{
public:
    explicit DuelKey2SymbolicState(DuelStateSet* store): store(store) {}
    void setProperty(const char* key, const void* value) override;
    bool put(waitingkey_t* key) override;

    DuelStateSet* store;
    System* system = nullptr;
};

/// Lets ordinary forward keys through; re-examines fresh entries.
class DuelReuseForwardFilter : public pipeline::AbstractFilter<waitingkey_t, waitingkey_t>
{
public:
    explicit DuelReuseForwardFilter(DuelKey2SymbolicState* expand): expand(expand) {}
    void setProperty(const char* key, const void* value) override;
    bool put(waitingkey_t* key) override;

    bool propagateWinning = true;
    bool propagateLosing = true;
    DuelKey2SymbolicState* expand;  ///< not owned
    GameSettings settings;
};

/// Re-evaluates one entry's winning and losing federations.
class DuelBackwardFilter : public pipeline::AbstractFilter<waitingkey_t, waitingkey_t>
{
public:
    void setProperty(const char* key, const void* value) override;

    GameSettings settings;
};

/// W: compute winning states; L: compute losing states.
template <bool W, bool L>
class BackPropagationFilter : public DuelBackwardFilter
{
public:
    bool put(waitingkey_t* key) override;
};

extern template class BackPropagationFilter<true, false>;
extern template class BackPropagationFilter<false, true>;
extern template class BackPropagationFilter<true, true>;

/// Records an optimal value and stops the game filter on a win.
class DuelStopSink : public pipeline::Sink<int>
{
public:
    DuelStopSink(int32_t* optimalTime, pipeline::Connectable* target): optimalTime(optimalTime), target(target) {}
    bool put(int* value) override;

    int32_t* optimalTime;
    pipeline::Connectable* target;
    bool reached = false;
};

class DuelFilter : public pipeline::CompoundFilter<SymbolicState, int>
{
public:
    /// The store must be owned by a shared pointer (std::bad_weak_ptr).
    DuelFilter(const FilterConfiguration& configuration, bool weak, DuelStateSet& store, bool buchi);
    ~DuelFilter() override;

    void initialize() override;
    void setProperty(const char* key, const void* value) override;
    /// 1 when the controller wins, 0 otherwise or when stopped.
    bool put(SymbolicState* initial) override;

    /// The main loop; with early termination true once the initial state is decided.
    bool mainLoop(bool early);
    /// Finishes the backward propagation of the list without exploring.
    void drain(WaitingList& list);

    bool isStopped() const { return stopped; }
    bool isWeak() const { return weak; }
    bool nested = false;

protected:
    friend class DuelTestingFilter;

    bool explored(const DuelEntry* entry) const;
    bool finishLost();

    bool weak;
    bool buchi;
    bool stopped = false;
    bool silent = true;
    bool forceExploreAll = false;
    bool propagateWinning = false;
    bool propagateLosing = false;
    std::shared_ptr<DuelStateSet> storeShare;
    DuelStorageStateSet* store;
    System* system = nullptr;
    Strategy* strategy = nullptr;
    std::shared_ptr<Expression> win;
    std::shared_ptr<Expression> lose;
    DuelEntry* currentParent = nullptr;

    pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
    pipeline::Filter<Successor, Successor>* delay = nullptr;
    pipeline::Filter<Successor, Successor>* successor = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transition = nullptr;
    pipeline::Filter<Successor, Successor>* copy = nullptr;
    DuelBackwardFilter* backward = nullptr;
    WaitingList* waiting = nullptr;
    JobProgressFilter<waitingkey_t>* forwardProgress = nullptr;
    JobProgressFilter<waitingkey_t>* backwardProgress = nullptr;
    DuelForwardFilter* forward = nullptr;
    DuelKey2SymbolicState* keyToState = nullptr;
    DuelReuseForwardFilter* reuseForward = nullptr;
    Serializer* serializer = nullptr;
    pipeline::Sink<waitingkey_t>* forwardEntry = nullptr;
    pipeline::Sink<waitingkey_t>* backwardEntry = nullptr;
    /// Lives as long as this filter: the strategy's stop test holds it weakly.
    std::shared_ptr<DuelFilter*> alive = std::make_shared<DuelFilter*>(this);
};

/// The until and weak-until game filters (not Büchi).
DuelFilter* makeUntilFilter(const FilterConfiguration& configuration, DuelStateSet& store);
DuelFilter* makeWeakUntilFilter(const FilterConfiguration& configuration, DuelStateSet& store);

}  // namespace duel

#endif
