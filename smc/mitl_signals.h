#ifndef ZORVEL_SMC_MITL_SIGNALS_H
#define ZORVEL_SMC_MITL_SIGNALS_H

// The truth of MITL subformulas along a run, in continuous time.
//
// A run is a sequence of segments, one per observation: the state before a
// delay, the clock rates and the delay's length (+infinity for the last
// segment of a run that nothing moves any more). The positions of a run are
// the pairs (segment i, offset t) with t in [0, length_i], in that order; the
// end of a segment and the start of the next are two positions at the same
// instant (before and after a transition). Over this order the formulas mean:
// an atom holds where its condition holds (clocks moving at their rates);
// X f at any position of segment i holds when segment i + 1 exists and f
// holds at its start; f U[a;c] g holds at p when some q >= p lies a to c time
// units after p, g holds at q and f at every position from p up to but
// excluding q; f R[a;c] g is not (not f U[a;c] not g); a quantifier ranges
// over the instances of its template running in the segment.
//
// MitlRun keeps the segments from the oldest one still needed on and, for
// each subformula under each binding of its quantified variables, the set
// of offsets of a segment at which it holds. A set is given only once the
// segments seen so far settle it; until that it is absent. Sets are made on
// demand and kept until the segment is forgotten. A segment reads the
// observed state in place until it outlives its observation, and then a copy
// of it (keepStates). Atoms under a binding are evaluated on a
// scratch copy of the segment's state in which the quantified variables hold
// their slots, so the run never sees them change; a slot a variable cannot
// hold is a CannotEvaluateExpression. An atom that cannot be solved for
// delays is sampled (smc/delay_truth.h), only as far into a segment as the
// formula looks from the start of the run (its reach; where the formula has
// a next, the whole segment).

#include "model/document/position.h"
#include "smc/delay_truth.h"
#include "smc/time_set.h"
#include "system/concrete_state.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class MitlExpr;
class Expression;
class MitlQuantifier;
class Variable;

/// A quantified variable and the process slot it holds; the position is the
/// quantifier's, for errors, and takes no part in comparisons.
struct MitlBound
{
    Variable* variable;
    int32_t slot;
    QUILL::position_t position;

    bool operator<(const MitlBound& other) const
    {
        return variable != other.variable ? variable < other.variable : slot < other.slot;
    }
};

/// The variables of the enclosing quantifiers, outermost first.
using MitlBinding = std::vector<MitlBound>;

struct MitlSegment
{
    /// The observed state itself while its observation lasts, then `kept`.
    ConcreteState* state;
    std::unique_ptr<ConcreteState> kept;
    std::vector<double> rates;
    double start;   ///< time since the first segment of the run
    double length;  ///< +infinity: the last segment of the run
};

/// The truth of one subformula under one binding, segment by segment.
class MitlSignal
{
public:
    virtual ~MitlSignal();
    /// The offsets of segment i at which the subformula holds; null while
    /// the segments seen so far do not settle it.
    const TimeSet* at(std::size_t i);
    void forget(std::size_t before);

protected:
    virtual std::optional<TimeSet> compute(std::size_t i) = 0;
    /// Settled sets of later segments found on the way.
    void keep(std::size_t i, TimeSet set);

private:
    std::size_t base = 0;
    std::deque<std::optional<TimeSet>> known;
};

class MitlRun
{
public:
    MitlRun() = default;
    MitlRun(const MitlRun&) = delete;
    MitlRun& operator=(const MitlRun&) = delete;
    ~MitlRun();

    /// Back to a run without segments; the signals are dropped.
    void restart();
    /// The step of the samples of atoms that cannot be solved for delays, and
    /// the time from the start of a run up to which the formula looks
    /// (+infinity: no limit).
    void setSampling(double step, double reach);
    /// A new segment: the state, the rates (null: every clock at rate 1) and
    /// the delay. The state is read in place until keepStates.
    void add(ConcreteState& state, const std::vector<double>* rates, double delay);
    /// Copies the states of the segments still read in place; called before
    /// the observed state changes.
    void keepStates();
    /// Drops the segments before `before`.
    void forget(std::size_t before);

    std::size_t first() const { return base; }
    std::size_t end() const { return base + segments.size(); }
    /// The last segment added is the last of the run.
    bool complete() const { return !segments.empty() && segments.back().length == TimeSet::infinity; }
    /// The instant at which the segments seen so far end.
    double endTime() const { return finish; }
    const MitlSegment& segment(std::size_t i) const { return segments[i - base]; }
    /// Segment i's own state, for evaluations without a binding.
    ConcreteState& stateOf(std::size_t i) { return *segments[i - base].state; }
    /// [0, length] of segment i.
    TimeSet domain(std::size_t i) const { return TimeSet::closed(0.0, segment(i).length); }

    MitlSignal& signal(const MitlExpr& formula, const MitlBinding& binding);
    /// The running instances of the quantifier's template in segment i, by slot.
    std::vector<int32_t> instances(const MitlQuantifier& quantifier, std::size_t i) const;
    /// A copy of segment i's state in which the variables hold their slots.
    ConcreteState bound(std::size_t i, const MitlBinding& binding) const;
    /// The offsets of segment i at which the condition holds in the state.
    TimeSet truth(const std::shared_ptr<Expression>& condition, ConcreteState& state, std::size_t i);

private:
    std::size_t base = 0;
    std::deque<MitlSegment> segments;
    double finish = 0.0;
    struct Entry
    {
        std::shared_ptr<const Expression> formula;  ///< keeps the key's node alive
        std::unique_ptr<MitlSignal> signal;
    };
    std::map<std::pair<const MitlExpr*, MitlBinding>, Entry> signals;
    /// The atoms' conditions analysed for delays, kept across runs.
    std::map<const Expression*, DelayCondition> conditions;
    double samplingStep = defaultSamplingStep;
    double reach = TimeSet::infinity;
};

#endif
