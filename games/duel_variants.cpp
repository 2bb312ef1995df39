/*
 * Decides three game objectives by running a DuelFilter's exploration and then re-running part of
 * it under changed conditions: cooperative transitions, fewer goals or a lower time bound. Each
 * put takes the initial symbolic state, lets the components fill the store and the waiting list,
 * and reads the verdict from the federations of the store's initial entry. The store, the waiting
 * list, the strategy and the stop flag are shared between the rounds, so a round must leave the
 * list and the component connections usable for the next. A false result means either a lost game
 * or a stopped run.
 */
#include "games/duel_variants.h"

#include "base/exceptions.h"
#include "dbm/bound.h"
#include "engine/job.h"
#include "pipeline/property_keys.h"
#include "games/duel_keys.h"
#include "games/strategy.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/symbolic_state.h"
#include "system/system.h"

namespace duel {

namespace {

// Without an initial entry nothing was stored for the start, and that counts as not won.
bool winsAtOriginOf(const DuelStorageStateSet* store)
{
    return store->initialEntry != nullptr && store->initialEntry->win.someZoneStartsAtZero();
}

int32_t evaluateOn(Expression& e, SymbolicState& state)
{
    SymbolicEvalContext context(&state);
    return e.evaluate(context);
}

/// The largest time bound the zones of the system can hold: the largest
/// clock constant of a model.
int64_t largestTimeBound(const System& system)
{
    // Returned as 64 bits so that callers can negate it and compare it with a bound minus an
    // offset without 32-bit overflow.
    return dbm::maxModelConstant(static_cast<uint32_t>(system.zoneClockCount()));
}

[[noreturn]] void boundOutOfRange(int64_t limit, QUILL::position_t where)
{
    throw CannotEvaluateExpression(
        "$Out_of_range_time_bound: the largest bound the zones can hold is " + std::to_string(limit), where);
}

}  // namespace

// ---- Cooperative games ----

DuelTestingFilter::DuelTestingFilter(DuelStateSet& storeRef, DuelFilter* innerFilter):
    storeShare(storeRef.shared_from_this()),
    store(dynamic_cast<DuelStorageStateSet*>(&storeRef)),
    inner(innerFilter)
{
    // The cast yields null for any other implementation of DuelStateSet. The check comes before
    // add, so a throw happens before the inner filter becomes a component.
    if (store == nullptr || inner == nullptr) {
        throw Bug("The testing filter needs the game state set and a game filter");
    }
    add(inner);
}

// Keys are compared by address, so callers must pass the key constants themselves. Every property
// is also forwarded, including the two noted here, because the inner filter does the actual
// solving.
void DuelTestingFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::STOP) {
        stopped = true;
    } else if (key == keys::STORESTRATEGY) {
        strategy = static_cast<Strategy*>(const_cast<void*>(value));
    }
    inner->setProperty(key, value);
}

bool DuelTestingFilter::win()
{
    if (next != nullptr) {
        next->put(nullptr);
    }
    return true;
}

bool DuelTestingFilter::put(SymbolicState* initial)
{
    inner->nested = true;
    // A game the controller wins alone is also won with help, so no cooperative pass is needed.
    if (inner->put(initial)) {
        return stopped ? false : win();
    }
    // The code below dereferences initialEntry, so a start that was never stored has to end here
    // as a loss.
    if (store->initialEntry == nullptr || stopped) {
        return false;
    }
    inner->mainLoop(false);
    if (stopped) {
        return false;
    }
    if (inner->isWeak()) {
        if (strategy != nullptr) {
            strategy->collect(0, false);
            strategy->swapTables();
        }
    } else {
        // With no winning point seen anywhere, cooperation has nothing to propagate from.
        if (!store->someWinSeen) {
            return false;
        }
        // With a strategy both remaining branches swap its tables and go on. The absence of losing
        // points shortens the work only when there is no strategy to build.
        if (store->someLoseSeen) {
            if (strategy != nullptr) {
                strategy->swapTables();
            }
        } else if (strategy == nullptr) {
            // Without losing points every winning point seen is reachable.
            return win();
        } else {
            strategy->swapTables();
        }
    }
    WaitingList& waiting = *inner->waiting;
    // The order matters: reseed fills the list from the stored entries, the cooperate property
    // then changes how transitions are treated, and drain evaluates the queued keys under that
    // setting. The flag is static, so its address stays valid after put returns.
    store->reseed(waiting, inner->propagateWinning, inner->win.get(), inner->propagateLosing, inner->lose.get());
    static const bool yes = true;
    setProperty(keys::DUELCOOPERATE, &yes);
    inner->drain(waiting);
    if (stopped) {
        return false;
    }
    const DuelEntry* start = store->initialEntry;
    // A weak game is judged the other way round: the start is won unless its losing federation
    // reaches the origin. Otherwise the winning federation must reach it.
    if (inner->isWeak()) {
        if (start->lose.someZoneStartsAtZero()) {
            return false;
        }
        if (strategy != nullptr) {
            strategy->collect(0, true);
        }
        return win();
    }
    if (start->win.someZoneStartsAtZero()) {
        return win();
    }
    if (strategy != nullptr) {
        strategy->collect(1, true);
    }
    return false;
}

// ---- Büchi games ----

DuelBuchiFilter::DuelBuchiFilter(const FilterConfiguration& configuration, DuelStateSet& store):
    DuelFilter(configuration, false, store, true)
{
}

void DuelBuchiFilter::initialize()
{
    DuelFilter::initialize();
    setProperty(keys::DUELGOALCOUNTER, &goalCounter);
    setProperty(keys::DUELWINCOUNTER, &winCounter);
}

void DuelBuchiFilter::cleanup()
{
    // The counters are members of this filter while the store is held by shared pointer and may
    // live longer, so the store's pointers to them are taken back here.
    pipeline::cleanupAll(components);
    store->setProperty(keys::DUELGOALCOUNTER, nullptr);
    store->setProperty(keys::DUELWINCOUNTER, nullptr);
}

bool DuelBuchiFilter::winsAtOrigin() const
{
    return winsAtOriginOf(store);
}

bool DuelBuchiFilter::succeed()
{
    if (next != nullptr) {
        next->put(nullptr);
    }
    return true;
}

bool DuelBuchiFilter::fail()
{
    // Pending evaluations are finished first, so that the strategy is collected from federations
    // that no longer change.
    if (strategy != nullptr) {
        drain(*waiting);
        strategy->clearSide(true);
        strategy->collect(1, false);
    }
    return false;
}

bool DuelBuchiFilter::put(SymbolicState* initial)
{
    // The first round only shows whether a goal can be forced at all; the
    // sink hears of a win once the goals are settled.
    pipeline::Sink<int>* sink = next;
    next = nullptr;
    bool reached = false;
    try {
        reached = DuelFilter::put(initial);
    } catch (...) {
        next = sink;
        throw;
    }
    next = sink;
    // A goal that cannot be forced once cannot be forced again and again, so a loss in the first
    // round is final.
    if (!reached || stopped) {
        return false;
    }
    bool settled = true;
    // Goals are settled when each goal point is itself winning. For example, an entry with goal x
    // in [0,10] and win x in [0,6] leaves (6,10] uncovered, which is enough to require the rounds
    // below.
    store->forEachEntry([&](DuelEntry* e) {
        if (e->has(flag::WINNING) && !e->goal.isEmpty() && !e->goal.coveredBy(e->win)) {
            settled = false;
        }
    });
    if (settled) {
        return succeed();
    }
    for (;;) {
        // Unchanged goals are a fixpoint: the winning federations already
        // belong to them, whatever the waiting list holds.
        if (!store->buchiStep(propagateLosing, *waiting)) {
            return stopped || !winsAtOrigin() ? fail() : succeed();
        }
        // The goals have just changed, so moves collected for the earlier ones no longer apply.
        if (strategy != nullptr) {
            strategy->clearAll();
        }
        mainLoop(false);
        if (stopped) {
            return false;
        }
        // Later rounds only drop goals, so an origin lost now cannot be won back.
        if (!winsAtOrigin()) {
            return fail();
        }
    }
}

// ---- Time-optimal games ----

void DuelUpperBoundFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
        if (system != nullptr) {
            timeClock = system->timeClockIndex;
        }
    } else if (key == keys::DUELSTATESET) {
        // The pointer is first read back as DuelStateSet and then cast down, which lets the
        // compiler adjust the address for the class's several bases. The type is not checked at
        // run time.
        store = static_cast<DuelStorageStateSet*>(static_cast<DuelStateSet*>(const_cast<void*>(value)));
    }
}

// Cuts a successor to the time still allowed: bound 20 with offset 5 leaves time <= 15, while
// offset 25 gives -5 and drops it. A dropped state is released here, also when evaluation throws;
// a kept one travels on with the item.
bool DuelUpperBoundFilter::put(Successor* item)
{
    SymbolicState* state = item->state;
    int64_t limit = bound;
    try {
        if (offset) {
            limit -= evaluateOn(*offset, *state);
        }
        // The bound was checked; an offset may still carry it out of range.
        if (limit > largestTimeBound(*system)) {
            boundOutOfRange(largestTimeBound(*system), offsetAt);
        }
    } catch (...) {
        state->release();
        throw;
    }
    bool kept = limit >= 0;
    // A zone without the time clock cannot be constrained and passes as long as the limit is not
    // negative. A false result from addConstraint drops the state.
    if (kept && timeClock < state->zone.getDimension()) {
        kept = state->zone.addConstraint(timeClock, 0, dbm::boundLessEq(static_cast<int32_t>(limit)));
    }
    if (!kept) {
        state->release();
        return false;
    }
    return next->put(item);
}

DuelOptimalFilter::DuelOptimalFilter(const FilterConfiguration& configuration, DuelStateSet& store):
    DuelFilter(configuration, false, store, false),
    upperBound(add(new DuelUpperBoundFilter()))
{
}

void DuelOptimalFilter::initialize()
{
    DuelFilter::initialize();
    // Without extrapolation (-n 1) the delayed successors come straight on.
    pipeline::Generator<Successor>* last = extrapolation;
    if (last == nullptr) {
        last = delay;
    }
    // The base initialize must have run before this. The bound filter is put between the last
    // successor stage and forward, so each successor is cut before forward sees it.
    last->connect(upperBound);
    upperBound->connect(forward);
}

void DuelOptimalFilter::setProperty(const char* key, const void* value)
{
    // The base class goes first because the job branch below copies win and lose as that call
    // leaves them.
    DuelFilter::setProperty(key, value);
    if (key == keys::DUELFORCE_EXPLORE_ALL) {
        ownForceExploreAll = *static_cast<const bool*>(value);
    } else if (key == pipeline::keys::JOB) {
        const auto* job = static_cast<const AbstractJob*>(value);
        if (job != nullptr) {
            boundExpression = job->getExpression(2);
            boundAt = job->getExpressionKey(2).get_position();
            upperBound->offset = job->getExpression(3);
            upperBound->offsetAt = job->getExpressionKey(3).get_position();
            upperBound->win = win;
            upperBound->lose = lose;
        }
    } else if (key == pipeline::keys::TELEMETRY) {
        setCollector(static_cast<TelemetryCollector*>(const_cast<void*>(value)));
        if (collector) {
            TelemetryStatistic s;
            s.id = 1;
            s.provider = this;
            s.group = "DuelOptimalFilter";
            s.name = "Known best";
            s.unit = "time units";
            s.flags = {0, 1, 1};
            collector->add(s);
        }
    }
}

uint32_t DuelOptimalFilter::getValue(int32_t id)
{
    if (id != 1) {
        throw Bug("Unknown statistics ID");
    }
    return static_cast<uint32_t>(upperBound->bound);
}

bool DuelOptimalFilter::winsAtOrigin() const
{
    return winsAtOriginOf(store);
}

// Lowers the bound by the largest time value from which the initial entry still wins. If it wins
// from time 7 under bound 20, then 13 units suffice, so slack is 7 and the bound becomes 13. Needs
// an initial entry; without positive slack nothing changes.
void DuelOptimalFilter::tightenBound()
{
    dbm::fed_t axis = store->initialEntry->win;
    const int32_t slack = axis.isEmpty() ? 0 : axis.maxOnClockAxis(upperBound->timeClock);
    if (slack <= 0) {
        return;
    }
    if (strategy != nullptr) {
        strategy->clearAll();
    }
    // The new bound must be set before restrictToBound receives it. Queued backward keys are
    // dropped because the restriction queues its own keys in a separate list.
    upperBound->bound -= slack;
    waiting->dropBackward();
    const std::unique_ptr<SingleWaitingList> list =
        store->restrictToBound(upperBound->timeClock, upperBound->bound, upperBound->offset.get(), win.get(), lose.get());
    // Backward evaluation feeds the temporary list while it is drained. The connection must return
    // to the main list on both exits, since the temporary one is destroyed with this scope.
    backward->connect(list.get());
    try {
        drain(*list);
    } catch (...) {
        backward->connect(waiting);
        throw;
    }
    backward->connect(waiting);
}

void DuelOptimalFilter::noteWin()
{
    if (strategy != nullptr) {
        strategy->controllerWins = true;
    }
    tightenBound();
    // A bound is remembered only if tightening took the origin out of the winning federation; -1
    // means there is none to remember. put reports a remembered bound even when it returns false.
    lastResult = winsAtOrigin() ? -1 : upperBound->bound;
}

bool DuelOptimalFilter::put(SymbolicState* initial)
{
    if (boundExpression) {
        const int32_t value = evaluateOn(*boundExpression, *initial);
        // Cleared after its first use, so a tightened bound is not overwritten by evaluating the
        // argument again.
        boundExpression.reset();
        const int64_t limit = largestTimeBound(*system);
        if (value > limit || value < -limit) {
            boundOutOfRange(limit, boundAt);
        }
        upperBound->bound = value;
    }
    const uint32_t time = upperBound->timeClock;
    // Freeing the time clock lets the initial entry cover many starting times, which is what
    // tightenBound measures its slack on.
    if (time < initial->zone.getDimension()) {
        initial->zone.unconstrainClock(time);
    }
    currentParent = nullptr;
    SymbolicState* clone = initial->clone();
    clone->mark = 1;
    // Reset first, so that a non-null value afterwards proves this state reached the store. With
    // bound -1 and no offset, for instance, the bound filter drops it and put returns false.
    forward->lastEntry = nullptr;
    Successor item{clone, EdgeVector::empty(), nullptr};
    delay->put(&item);
    if (forward->lastEntry == nullptr) {
        return false;
    }
    store->initialEntry = forward->lastEntry;
    if (winsAtOrigin()) {
        if (strategy != nullptr) {
            strategy->controllerWins = true;
        }
        tightenBound();
    }

    waitingkey_t key;
    while (!stopped && waiting->get(key)) {
        auto* entry = static_cast<DuelEntry*>(key.entry);
        // True for a live entry whose zone is not yet fully decided. Flags 0x3 mask to 0x2 and are
        // explored; 0x6 (alive and decided) and 0x1 (held but dead) are not. Skipped entries still
        // go through doneForward or doneBackward, which ends the list's hold on them.
        const bool explore = (entry->flags & (flag::ALIVE | flag::DECIDED)) == flag::ALIVE;
        if (key.kind == 1) {
            if (explore) {
                currentParent = entry;
                forwardEntry->put(&key);
                system->checkNoStopwatches();
            }
            store->doneForward(entry);
            continue;
        }
        if (explore) {
            backwardEntry->put(&key);
            // A deferred entry goes back into the list, which still holds it, so doneBackward must
            // not be called yet.
            if (entry->has(flag::DEFERRED)) {
                waiting->put(&key);
                continue;
            }
        }
        // Evaluated before doneBackward, which may free a retired entry. Tightening waits until
        // afterwards because it drops the backward keys.
        const bool startWins = entry == store->initialEntry && winsAtOrigin();
        store->doneBackward(entry);
        if (startWins) {
            noteWin();
        }
    }
    if (stopped) {
        return false;
    }
    // Each round lowers the bound, so this ends once no slack is left.
    for (;;) {
        dbm::fed_t axis = store->initialEntry->win;
        if (axis.isEmpty() || axis.maxOnClockAxis(time) == 0) {
            break;
        }
        const int32_t before = upperBound->bound;
        tightenBound();
        lastResult = winsAtOrigin() ? -1 : upperBound->bound;
        // A negative maximum passes the test above, but tightenBound returns early on it, so an
        // unchanged bound has to end the loop.
        if (upperBound->bound == before || stopped) {
            break;
        }
    }
    if (stopped) {
        return false;
    }
    if (winsAtOrigin()) {
        if (ownForceExploreAll) {
            mainLoop(false);
        } else {
            drain(*waiting);
        }
        if (next != nullptr) {
            // The sink receives the address of a local, so it must read the value during the call.
            int value = upperBound->bound;
            next->put(&value);
        }
        return true;
    }
    if (lastResult >= 0 && next != nullptr) {
        int value = lastResult;
        next->put(&value);
    }
    if (strategy != nullptr) {
        drain(*waiting);
        strategy->collect(1, false);
    }
    return false;
}

DuelFilter* makeBuchiFilter(const FilterConfiguration& configuration, DuelStateSet& store)
{
    return new DuelBuchiFilter(configuration, store);
}

DuelFilter* makeOptimalFilter(const FilterConfiguration& configuration, DuelStateSet& store)
{
    return new DuelOptimalFilter(configuration, store);
}

}  // namespace duel
