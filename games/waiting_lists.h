#ifndef ZORVEL_GAMES_WAITING_LISTS_H
#define ZORVEL_GAMES_WAITING_LISTS_H

// The waiting lists of the game solvers. A key names a store entry and a
// direction (1 forward exploration, anything else backward evaluation) and
// carries the state's auxiliary vector. The general lists (game filter) read
// and write the entries' flag words of a DuelStorageStateSet and tell the
// store when a key leaves them (doneForward / doneBackward), also when they
// are cleared or destroyed, so retired entries are freed exactly once their
// last key is gone. The set lists (partial observation) know no store.
//
// Keys are put at the front of a list when its direction is first-in-
// first-out and at the back otherwise; get always takes the back. Urgent
// keys (entry flag URGENT) go to two lists of their own, served first. The
// lists never look for duplicates. Single-threaded.

#include "pipeline/connectable.h"
#include "pipeline/telemetry.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class System;

namespace duel {

class DuelStateSet;

struct waitingkey_t
{
    /// A store entry (DuelEntry* for the general lists); not owned.
    void* entry = nullptr;
    /// 1 forward exploration, otherwise backward evaluation.
    int32_t kind = 0;
    /// Carried unchanged (the state's auxiliary vector).
    std::vector<uint64_t> data;
};

class WaitingList : public pipeline::Buffer<waitingkey_t, waitingkey_t>
{
public:
    /// Removes the backward keys (and forward keys of entries no longer stored).
    virtual void dropBackward() = 0;
};

class GeneralWaitingList : public WaitingList, public AbstractTelemetryProvider
{
public:
    ~GeneralWaitingList() override;

    void cleanup() override { clear(); }
    void setProperty(const char* key, const void* value) override;
    bool put(waitingkey_t* key) override;
    std::size_t size() override { return count; }
    void clear() override;
    void dropBackward() override;
    bool get(waitingkey_t& out) override;
    uint32_t getValue(int32_t id) override;

    bool isForwardFifo() const { return forwardFifo; }
    bool isBackwardFifo() const { return backwardFifo; }

protected:
    using List = std::list<waitingkey_t>;

    GeneralWaitingList(List& forward, List& backward, List* first, List* second);

    /// Gives the key back to the store (its turn is over).
    void done(const waitingkey_t& key);
    void purge();
    void purgeList(List& list);
    void drain(List& list);
    virtual bool automaticSearch() const { return false; }
    virtual void beforeGet() {}

    System* system = nullptr;
    DuelStateSet* store = nullptr;
    uint64_t count = 0;
    bool forwardFifo = true;
    bool backwardFifo = false;
    List urgentForward;
    List urgentBackward;
    List& forward;
    List& backward;
    List* first;
    List* second;
};

class SingleWaitingList : public GeneralWaitingList
{
public:
    explicit SingleWaitingList(bool automatic);
    ~SingleWaitingList() override;

protected:
    bool automaticSearch() const override { return automatic; }

private:
    List one;
    bool automatic;
};

class DoubleWaitingList : public GeneralWaitingList
{
public:
    /// forwardFirst: forward keys are served before backward ones.
    explicit DoubleWaitingList(bool forwardFirst);
    ~DoubleWaitingList() override;

private:
    List f;
    List b;
};

/// Backward first, then the two lists in turn.
class AlternateWaitingList : public DoubleWaitingList
{
public:
    AlternateWaitingList(): DoubleWaitingList(false) {}

protected:
    void beforeGet() override;
};

class SetWaitingList : public WaitingList, public AbstractTelemetryProvider
{
public:
    void setProperty(const char* key, const void* value) override;
    bool put(waitingkey_t* key) override;
    std::size_t size() override { return count; }
    void clear() override {}
    void dropBackward() override {}
    bool get(waitingkey_t& out) override;
    uint32_t getValue(int32_t id) override;

    bool isForwardFifo() const { return forwardFifo; }
    bool isBackwardFifo() const { return backwardFifo; }

protected:
    using List = std::list<waitingkey_t>;

    SetWaitingList(List& forward, List& backward, List* first, List* second);
    virtual bool automaticSearch() const { return false; }
    virtual void beforeGet() {}

    uint64_t count = 0;
    bool forwardFifo = true;
    bool backwardFifo = false;
    List& forward;
    List& backward;
    List* first;
    List* second;
};

class SingleSetWaitingList : public SetWaitingList
{
public:
    explicit SingleSetWaitingList(bool automatic);

protected:
    bool automaticSearch() const override { return automatic; }

private:
    List one;
    bool automatic;
};

class DoubleSetWaitingList : public SetWaitingList
{
public:
    explicit DoubleSetWaitingList(bool forwardFirst);

private:
    List f;
    List b;
};

class AlternateSetWaitingList : public DoubleSetWaitingList
{
public:
    AlternateSetWaitingList(): DoubleSetWaitingList(false) {}

protected:
    void beforeGet() override;
};

/// The game list of a priority order (0 to 4); null for other values.
std::unique_ptr<WaitingList> makeWaitingList(int priorityOrder);
/// The set list of a priority order (0 to 4); null for other values.
std::unique_ptr<WaitingList> makeSetWaitingList(int priorityOrder);

}  // namespace duel

#endif
