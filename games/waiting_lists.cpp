/*
 * Queues exploration and evaluation keys for the solvers; the serving order follows from the end
 * at which put inserts and the list that get tries first. The base classes refer to lists owned by
 * the derived classes, so one put and one get serve the single, double and alternating layouts.
 * The store and the search orders arrive through setProperty, and a changed order affects only
 * keys put afterwards. In the general lists, put may also sweep out keys of dead entries, and
 * dropped keys go back to the store through done. The set variants keep the same scheme without
 * store, urgent lists or sweeping.
 */
#include "games/waiting_lists.h"

#include "base/exceptions.h"
#include "pipeline/property_keys.h"
#include "games/duel_keys.h"
#include "games/duel_state_set.h"

#include <utility>

namespace duel {

namespace {

TelemetryStatistic loadStatistic(TelemetryProvider* provider, const char* group, const char* unit)
{
    TelemetryStatistic s;
    // Both getValue methods accept only this id, so changing it in one place makes reading the
    // load throw Bug.
    s.id = 2;
    s.provider = provider;
    s.group = group;
    s.name = "Load";
    s.unit = unit;
    return s;
}

DuelEntry* entryOf(const waitingkey_t& key)
{
    return static_cast<DuelEntry*>(key.entry);
}

// The search orders of the options: the forward and backward orders unless
// the list chooses its order itself, then the default search.
void takeSearchOrder(const char* key, const void* value, bool automatic, bool& forwardFifo, bool& backwardFifo)
{
    // The value must point to the type read here: one byte for the two direction options, an
    // int32_t for the default search. A direction value of 0 gives first-in-first-out and 1 gives
    // last-in-first-out.
    if (key == keys::DUELFORWARDSEARCH) {
        if (!automatic) {
            forwardFifo = *static_cast<const uint8_t*>(value) != 1;
        }
    } else if (key == keys::DUELBACKWARDSEARCH) {
        if (!automatic) {
            backwardFifo = *static_cast<const uint8_t*>(value) == 0;
        }
    } else if (key == keys::DUELDEFAULTSEARCH) {
        if (automatic) {
            // An automatic list explores forward first-in-first-out whatever the value is; only
            // the backward order depends on it.
            forwardFifo = true;
            backwardFifo = *static_cast<const int32_t*>(value) == 1;
        }
    }
}

}  // namespace

// ---- General lists ----

GeneralWaitingList::GeneralWaitingList(List& forward, List& backward, List* first, List* second):
    forward(forward), backward(backward), first(first), second(second)
{
}

GeneralWaitingList::~GeneralWaitingList() = default;

void GeneralWaitingList::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == keys::DUELSTATESET) {
        store = static_cast<DuelStateSet*>(const_cast<void*>(value));
    } else if (key == pipeline::keys::TELEMETRY) {
        setCollector(static_cast<TelemetryCollector*>(const_cast<void*>(value)));
        // The collector may be null, and then no statistic is registered.
        if (collector) {
            collector->add(loadStatistic(this, "Waiting set", "states"));
        }
    } else {
        takeSearchOrder(key, value, automaticSearch(), forwardFifo, backwardFifo);
    }
}

bool GeneralWaitingList::put(waitingkey_t* key)
{
    const bool isForward = key->kind == 1;
    // The flag is read once, at insertion: a key stays in its list even if the entry's flag
    // changes later.
    const bool urgent = entryOf(*key)->has(flag::URGENT);
    List& list = isForward ? (urgent ? urgentForward : forward) : (urgent ? urgentBackward : backward);
    // With one shared list and the default orders, putting forward A, forward B and backward X
    // gives B, A, X from front to back, so get returns X, then A, then B.
    if (isForward ? forwardFifo : backwardFifo) {
        list.push_front(*key);
    } else {
        list.push_back(*key);
    }
    ++count;
    // A purge walks through the lists, so it waits until the retired entries outnumber a quarter
    // of the queued keys. With 40 keys it starts at 11 retired entries. The key just put is
    // already counted and is dropped too if its entry is dead.
    if (store != nullptr && count / 4 < store->retiredCount) {
        purge();
    }
    return true;
}

void GeneralWaitingList::done(const waitingkey_t& key)
{
    if (store == nullptr) {
        return;
    }
    if (key.kind == 1) {
        store->doneForward(entryOf(key));
    } else {
        store->doneBackward(entryOf(key));
    }
}

void GeneralWaitingList::purgeList(List& list)
{
    for (auto it = list.begin(); it != list.end();) {
        if (!entryOf(*it)->alive()) {
            // The key is moved out before the erase destroys its node, because done still needs
            // the entry and the direction.
            const waitingkey_t key = std::move(*it);
            it = list.erase(it);
            --count;
            done(key);
        } else {
            ++it;
        }
    }
}

void GeneralWaitingList::purge()
{
    purgeList(urgentForward);
    purgeList(urgentBackward);
    purgeList(forward);
    // In the single layout both references name the same list, which needs no second scan.
    if (&backward != &forward) {
        purgeList(backward);
    }
}

void GeneralWaitingList::drain(List& list)
{
    while (!list.empty()) {
        // The key leaves the list and the count before the store hears of it, so both already
        // agree when done runs.
        const waitingkey_t key = std::move(list.front());
        list.pop_front();
        --count;
        done(key);
    }
}

void GeneralWaitingList::clear()
{
    drain(urgentForward);
    drain(urgentBackward);
    drain(forward);
    drain(backward);
}

void GeneralWaitingList::dropBackward()
{
    for (auto it = backward.begin(); it != backward.end();) {
        // The backward list may be the shared one, so live forward keys in it must survive; hence
        // the test on the kind and not only on the list.
        if (it->kind != 1 || !entryOf(*it)->alive()) {
            const waitingkey_t key = std::move(*it);
            it = backward.erase(it);
            --count;
            done(key);
        } else {
            ++it;
        }
    }
    drain(urgentBackward);
}

bool GeneralWaitingList::get(waitingkey_t& out)
{
    // Runs before the urgent lists are checked, so in the alternating layout an urgent key uses up
    // a turn as well.
    beforeGet();
    List* list = nullptr;
    if (!urgentForward.empty()) {
        list = &urgentForward;
    } else if (!urgentBackward.empty()) {
        list = &urgentBackward;
    } else if (!first->empty()) {
        list = first;
    } else if (!second->empty()) {
        list = second;
    } else {
        return false;
    }
    // The key passes to the caller without a call to done; the store is told here only about keys
    // that are dropped.
    out = std::move(list->back());
    list->pop_back();
    --count;
    const bool depthFirstBackward = list == &urgentBackward || (list == &backward && !backwardFifo);
    // The kind is tested as well because a shared list also yields forward keys. Clearing URGENT
    // sends a later put of this entry to the ordinary list, unless the flag is set again in
    // between.
    if (depthFirstBackward && out.kind == 0) {
        DuelEntry* entry = entryOf(out);
        entry->flags = (entry->flags & ~flag::URGENT) | flag::DEFERRED;
    }
    return true;
}

uint32_t GeneralWaitingList::getValue(int32_t id)
{
    if (id != 2) {
        throw Bug("Unknown statistics ID");
    }
    // The count has 64 bits and the statistic 32, so larger counts wrap.
    return static_cast<uint32_t>(count);
}

SingleWaitingList::SingleWaitingList(bool automatic):
    GeneralWaitingList(one, one, &one, &one), automatic(automatic)
{
}

SingleWaitingList::~SingleWaitingList()
{
    // The list member is destroyed before the base destructor runs, so the keys must be given back
    // here. A store that was set must therefore still exist at this point.
    clear();
}

DoubleWaitingList::DoubleWaitingList(bool forwardFirst):
    GeneralWaitingList(f, b, forwardFirst ? &f : &b, forwardFirst ? &b : &f)
{
}

DoubleWaitingList::~DoubleWaitingList()
{
    clear();
}

void AlternateWaitingList::beforeGet()
{
    // Swapping only when the other list has keys gives strict turns while both are filled, and
    // keeps serving the same list while the other is empty.
    if (!second->empty()) {
        std::swap(first, second);
    }
}

// ---- Set lists ----

SetWaitingList::SetWaitingList(List& forward, List& backward, List* first, List* second):
    forward(forward), backward(backward), first(first), second(second)
{
}

void SetWaitingList::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::TELEMETRY) {
        setCollector(static_cast<TelemetryCollector*>(const_cast<void*>(value)));
        if (collector) {
            collector->add(loadStatistic(this, "POWaiting set", "sets"));
        }
    } else {
        takeSearchOrder(key, value, automaticSearch(), forwardFifo, backwardFifo);
    }
}

bool SetWaitingList::put(waitingkey_t* key)
{
    const bool isForward = key->kind == 1;
    List& list = isForward ? forward : backward;
    if (isForward ? forwardFifo : backwardFifo) {
        list.push_front(*key);
    } else {
        list.push_back(*key);
    }
    ++count;
    return true;
}

bool SetWaitingList::get(waitingkey_t& out)
{
    beforeGet();
    // In the single layout first and second are the same list, so the second test merely repeats
    // the first.
    List* list = !first->empty() ? first : (!second->empty() ? second : nullptr);
    if (list == nullptr) {
        return false;
    }
    out = std::move(list->back());
    list->pop_back();
    --count;
    return true;
}

uint32_t SetWaitingList::getValue(int32_t id)
{
    if (id != 2) {
        throw Bug("Unknown statistics ID");
    }
    return static_cast<uint32_t>(count);
}

SingleSetWaitingList::SingleSetWaitingList(bool automatic):
    SetWaitingList(one, one, &one, &one), automatic(automatic)
{
}

DoubleSetWaitingList::DoubleSetWaitingList(bool forwardFirst):
    SetWaitingList(f, b, forwardFirst ? &f : &b, forwardFirst ? &b : &f)
{
}

void AlternateSetWaitingList::beforeGet()
{
    if (!second->empty()) {
        std::swap(first, second);
    }
}

std::unique_ptr<WaitingList> makeWaitingList(int priorityOrder)
{
    // Order 0 differs from 1 only in being automatic: it follows the default search option and
    // ignores the two direction options.
    switch (priorityOrder) {
    case 0: return std::make_unique<SingleWaitingList>(true);
    case 1: return std::make_unique<SingleWaitingList>(false);
    case 2: return std::make_unique<DoubleWaitingList>(true);
    case 3: return std::make_unique<DoubleWaitingList>(false);
    case 4: return std::make_unique<AlternateWaitingList>();
    default: return nullptr;
    }
}

std::unique_ptr<WaitingList> makeSetWaitingList(int priorityOrder)
{
    switch (priorityOrder) {
    case 0: return std::make_unique<SingleSetWaitingList>(true);
    case 1: return std::make_unique<SingleSetWaitingList>(false);
    case 2: return std::make_unique<DoubleSetWaitingList>(true);
    case 3: return std::make_unique<DoubleSetWaitingList>(false);
    case 4: return std::make_unique<AlternateSetWaitingList>();
    default: return nullptr;
    }
}

}  // namespace duel
