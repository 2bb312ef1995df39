#ifndef ZORVEL_GAMES_DUEL_VARIANTS_H
#define ZORVEL_GAMES_DUEL_VARIANTS_H

// The game filters for the other game objectives, built on DuelFilter and
// driving its components, store and waiting list:
// - DuelTestingFilter (E<> control:): plays the inner game; when it is not
//   won alone, propagates again with every transition controllable, so the
//   verdict says whether the opponent can help the controller win.
// - DuelBuchiFilter (control: A[] A<> g): goal points are those of the
//   winning predicate; goals from which no further goal can be forced are
//   dropped, round after round, until the goals stay the same.
// - DuelOptimalFilter with DuelUpperBoundFilter (control_t*): successors
//   beyond the time bound are dropped, and the bound is lowered by the slack
//   of the initial winning federation on the time axis until none is left.
//   A bound, or a bound minus its offset, beyond the largest constant the
//   zones can hold is a CannotEvaluateExpression at that argument.
// Each is made for one property and deleted after it; the store must be
// owned by a shared pointer (std::bad_weak_ptr otherwise).

#include "pipeline/telemetry.h"
#include "games/duel_filter.h"
#include "model/document/position.h"

class Expression;

namespace duel {

class DuelTestingFilter : public pipeline::CompoundFilter<SymbolicState, int>
{
public:
    /// Takes the inner game filter over; it becomes the only component.
    DuelTestingFilter(DuelStateSet& store, DuelFilter* inner);

    void setProperty(const char* key, const void* value) override;
    bool put(SymbolicState* initial) override;

private:
    bool win();

    bool stopped = false;
    std::shared_ptr<DuelStateSet> storeShare;
    DuelStorageStateSet* store;
    Strategy* strategy = nullptr;
    DuelFilter* inner;
};

class DuelBuchiFilter : public DuelFilter
{
public:
    DuelBuchiFilter(const FilterConfiguration& configuration, DuelStateSet& store);

    void initialize() override;
    void cleanup() override;
    bool put(SymbolicState* initial) override;

private:
    bool winsAtOrigin() const;
    bool succeed();
    bool fail();

    base::PointerSet goalCounter;
    base::PointerSet winCounter;
};

class DuelUpperBoundFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;

    int32_t bound = 1073741823;
    uint32_t timeClock = 1;
    std::shared_ptr<Expression> offset;
    QUILL::position_t offsetAt;
    std::shared_ptr<Expression> win;
    std::shared_ptr<Expression> lose;
    DuelStorageStateSet* store = nullptr;
    System* system = nullptr;
};

class DuelOptimalFilter : public DuelFilter, public AbstractTelemetryProvider
{
public:
    DuelOptimalFilter(const FilterConfiguration& configuration, DuelStateSet& store);

    void initialize() override;
    void setProperty(const char* key, const void* value) override;
    bool put(SymbolicState* initial) override;
    /// 1: the current bound; Bug "Unknown statistics ID" otherwise.
    uint32_t getValue(int32_t id) override;

    int32_t bound() const { return upperBound->bound; }

private:
    bool winsAtOrigin() const;
    void tightenBound();
    /// Tightens when the initial entry wins and records the last result.
    void noteWin();

    bool ownForceExploreAll = false;
    DuelUpperBoundFilter* upperBound;
    std::shared_ptr<Expression> boundExpression;
    QUILL::position_t boundAt;
    DuelEntry* start = nullptr;
    int32_t lastResult = -1;
};

DuelFilter* makeBuchiFilter(const FilterConfiguration& configuration, DuelStateSet& store);
DuelFilter* makeOptimalFilter(const FilterConfiguration& configuration, DuelStateSet& store);

}  // namespace duel

#endif
