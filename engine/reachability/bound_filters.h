#ifndef ZORVEL_ENGINE_REACHABILITY_BOUND_FILTERS_H
#define ZORVEL_ENGINE_REACHABILITY_BOUND_FILTERS_H

// The result stages of sup{c}: e1, ..., inf{c}: ... and bounds{c}: ...
// queries. Behind the passed/waiting list they see every newly stored state
// once, test the job's condition (expression 0, which narrows the zone) and
// collect the values of the listed expressions (expressions 1 .. n-1) into
// the model checker's bound records ("verifier:SUP_FEEDBACK", record i - 1
// for expression i). For clocks the values are raw bounds (2c + 1 for <= c,
// 2c for < c, 0x7ffffffe for infinity).
//
// sup keeps in each list the values from the largest one seen to the top of
// the list, inf those from the bottom to the smallest one seen; once every
// list holds a single value the answer cannot change and the state goes on to
// the stop sink, which ends the search. A list starts as the range the
// analysis gave; a value outside it (an empty range, or a range the analysis
// got wrong) widens the list to everything beyond the value, so the value is
// kept and the search runs on. bounds joins every value (or clock interval)
// into its list and never passes a state on. States not passed on are
// released.
//
// A clock's bounds list holds classes of values instead of raw bounds: 2c for
// the value c, 2c + 1 for the values strictly between c and c + 1. Two
// intervals then join exactly when no value lies between them (x < 2 and
// x > 2 leave 2 out, x == 0 and x > 0 make x >= 0), which raw bounds, where a
// strict lower end sorts below the non-strict one, cannot tell.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "system/interval_list.h"

#include <cstdint>
#include <memory>
#include <vector>

class AbstractJob;
class ClockBoundsExpr;
class Expression;

/// One list of a sup, inf or bounds query: the values still possible (sup,
/// inf) or found (bounds), and whether a state satisfied the condition.
struct BoundRecord
{
    IntervalList intervals;
    bool known = false;
    /// Search on when the list has settled (the whole state space is seen).
    bool exploreAll = false;
    /// States the filter was given while the list was collected.
    uint64_t statesSeen = 0;
};

class ReachabilitySup : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override;
    void initialize() override;
    bool put(Successor* item) override;

    std::vector<BoundRecord>* intervals = nullptr;  ///< not owned
    std::shared_ptr<AbstractJob> job;

protected:
    /// Evaluates the condition; false (the state released) when it fails.
    bool condition(Successor* item);
    /// Passes the state on when every list is settled, else releases it.
    bool settle(Successor* item);

    Expression* conditionExpression = nullptr;
    std::vector<Expression*> expressions;
    std::vector<ClockBoundsExpr*> clockBounds;  ///< null where the expression is no clock bounds form
    std::vector<uint8_t> clockInfs;  ///< whether the expression is a clock's infimum
};

class ReachabilityInf : public ReachabilitySup
{
public:
    bool put(Successor* item) override;
};

class ReachabilityBounds : public ReachabilitySup
{
public:
    bool put(Successor* item) override;
};

/// The sup step on one list: v raises the known lower end.
void raiseSupremum(BoundRecord& record, int32_t value);
/// The inf step on one list: v lowers the known upper end. A clock's lower
/// bound (clockLowerBound) is a bound value, "x >= c" below "x > c".
void lowerInfimum(BoundRecord& record, int32_t value, bool clockLowerBound = false);
/// A single value left: nothing found later can change the answer.
bool isSettled(const BoundRecord& record);
/// The bounds step of a clock: the values between a raw lower bound (2c + 1
/// for >= c, 2c for > c) and a raw upper bound join the list of classes;
/// nothing when no value lies between them.
void insertClockInterval(IntervalList& classes, int32_t rawLower, int32_t rawUpper);
/// The intervals of a clock's bounds list as raw (lower, upper) bounds, in
/// increasing order; 0x7ffffffe stays the upper end of no bound.
std::vector<base::IntRange> clockIntervalsOf(const IntervalList& classes);

#endif
