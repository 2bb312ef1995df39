#ifndef ZORVEL_SYSTEM_EVALUATION_CONTEXTS_H
#define ZORVEL_SYSTEM_EVALUATION_CONTEXTS_H

// The evaluation contexts of the state classes. All are small values built on
// the caller's stack for one evaluation or one step; none owns what it points
// to, except StepBackContext, which owns its copy of the discrete part and
// its two record lists.
//
// - ConcreteEvalContext: over a concrete state; clock constraints test values.
// - DelayEvalContext: over a concrete state and per-clock rates; clock
//   constraints narrow a window [lower, upper] of delays after which they hold.
// - RateResetContext: a DelayEvalContext whose clock assignments zero the
//   assigned clock's rate in the caller's (private) rate vector.
// - DynamicEvalContext: keeps the smallest positive delay recorded by the
//   time-dependent expressions, computed in an inner DelayEvalContext.
// - SymbolicEvalContext: over a symbolic state; clock constraints narrow its
//   federation; doubles are refused with SymbolicEvaluationError.
// - StepBackContext: records constraints and clock assignments for a backward
//   step instead of applying them, on its own copy of the discrete part.
// - ConstraintRecorderContext: appends constraints to a caller's vector.
// - ModestContext: reads and writes integers in a caller's buffer, written back
//   by commit; everything else goes to the inner context.

#include "system/concrete_state.h"
#include "system/discrete_state.h"
#include "system/evaluation_context.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <utility>
#include <vector>

namespace dbm {
class fed_t;
}

class Expression;
class SymbolicState;

class ConcreteEvalContext : public EvaluationContext
{
public:
    explicit ConcreteEvalContext(ConcreteState* state): EvaluationContext{state, state}, state{state} {}
    ~ConcreteEvalContext() override = default;

    ConcreteState* getConcreteState() override { return state; }

protected:
    ConcreteState* state;
};

class DelayEvalContext : public ConcreteEvalContext
{
public:
    static constexpr double closeness = 1e-14;
    static constexpr double strictMargin = 1e-9;

    DelayEvalContext(ConcreteState* state, const double* rates): ConcreteEvalContext{state}, rates{rates} {}
    ~DelayEvalContext() override = default;

    /// Every constraint narrows the window; the answer is their conjunction.
    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t n) override;
    bool tightenDouble(uint32_t i, uint32_t j, double bound, bool strict, QUILL::position_t position) override;
    bool satisfies(uint32_t, uint32_t, dbm::raw_bound_t) override { return true; }
    bool satisfiesDouble(uint32_t, uint32_t, double, bool) override { return true; }

    double lowerDelay() const { return lower; }
    /// 0 while violated.
    double upperDelay() const { return violated ? 0.0 : upper; }
    std::pair<double, double> window() const { return {lowerDelay(), upperDelay()}; }
    bool isUnbounded() const { return upperDelay() > std::numeric_limits<double>::max(); }
    bool isViolated() const { return violated; }
    void reset()
    {
        lower = 0.0;
        upper = std::numeric_limits<double>::infinity();
        violated = false;
    }

protected:
    bool narrow(uint32_t i, uint32_t j, double bound, bool strict);

    const double* rates;
    double lower = 0.0;
    double upper = std::numeric_limits<double>::infinity();
    bool violated = false;
};

class RateResetContext : public DelayEvalContext
{
public:
    /// `rates` is read by the window and changed by clock assignments.
    RateResetContext(ConcreteState* state, double* rates);
    ~RateResetContext() override;

    void setClock(uint32_t i, int32_t value) override;
    void copyClock(uint32_t i, uint32_t j) override;
    void setClockDouble(uint32_t i, double value, QUILL::position_t position) override;

private:
    double* writableRates;
};

class DynamicEvalContext : public EvaluationContext
{
public:
    DynamicEvalContext(ConcreteState* state, const double* rates);
    ~DynamicEvalContext() override;

    ConcreteState* getConcreteState() override { return inner.getConcreteState(); }
    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t n) override;
    bool tightenDouble(uint32_t i, uint32_t j, double bound, bool strict, QUILL::position_t position) override;
    bool satisfies(uint32_t, uint32_t, dbm::raw_bound_t) override { return true; }
    bool satisfiesDouble(uint32_t, uint32_t, double, bool) override { return true; }

    void resetWindow() { inner.reset(); }
    /// Keeps the inner window's candidate delay when it is the smallest
    /// positive one seen.
    void record();
    bool hasDelay() const { return kept > 0.0; }
    double delay() const { return kept; }

private:
    DelayEvalContext inner;
    double kept = 0.0;
};

class SymbolicEvalContext : public EvaluationContext
{
public:
    explicit SymbolicEvalContext(SymbolicState* state);
    ~SymbolicEvalContext() override;

    SymbolicState* getSymbolicState() override { return state; }
    bool tightenDouble(uint32_t i, uint32_t j, double bound, bool strict, QUILL::position_t position) override;
    /// Refused like tightenDouble (a SymbolicEvaluationError without a
    /// place: the expression evaluated places it), except for the bound
    /// that stands for no constraint.
    bool satisfiesDouble(uint32_t i, uint32_t j, double bound, bool strict) override;
    double getClockDouble(uint32_t i, QUILL::position_t position) override;
    double getDouble(std::size_t i, QUILL::position_t position) override;
    double setDouble(std::size_t i, double value, QUILL::position_t position) override;
    /// Ignored for hybrid clocks; refused for the others.
    void setClockDouble(uint32_t i, double value, QUILL::position_t position) override;

protected:
    SymbolicState* state;
};

class StepBackContext : public SymbolicEvalContext
{
public:
    explicit StepBackContext(SymbolicState* state);
    ~StepBackContext() override;

    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t n) override;
    void setClock(uint32_t i, int32_t value) override;
    /// Recorded as (i, -j); a copy from the reference clock as the value 0.
    void copyClock(uint32_t i, uint32_t j) override;

    /// Undoes the recorded assignments on the federation (last first, zone
    /// clocks only), then adds every recorded constraint.
    void applyTo(dbm::fed_t& federation, std::size_t zoneClocks) const;

    const std::vector<dbm::diff_constraint_t>& constraints() const { return recordedConstraints; }
    const std::vector<std::pair<uint32_t, int32_t>>& assignments() const { return recordedAssignments; }

private:
    std::unique_ptr<DiscreteState> copy;
    std::vector<dbm::diff_constraint_t> recordedConstraints;
    std::vector<std::pair<uint32_t, int32_t>> recordedAssignments;
};

class ConstraintRecorderContext : public SymbolicEvalContext
{
public:
    ConstraintRecorderContext(SymbolicState* state, std::vector<dbm::diff_constraint_t>& out);
    ~ConstraintRecorderContext() override;

    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t n) override;
    bool satisfies(uint32_t, uint32_t, dbm::raw_bound_t) override { return false; }
    bool satisfiesDouble(uint32_t, uint32_t, double, bool) override { return false; }
    void setClock(uint32_t, int32_t) override {}
    void copyClock(uint32_t, uint32_t) override {}

private:
    std::vector<dbm::diff_constraint_t>& out;
};

/// Integer reads and writes go to buffer[0, n) (filled from the inner
/// context's state at construction); slots at or past n go to the state.
/// commit writes the buffer back. Every other operation is the inner
/// context's, so a recording or narrowing inner context keeps working.
class ModestContext : public EvaluationContext
{
public:
    ModestContext(EvaluationContext& inner, int32_t* buffer, std::size_t n);
    ~ModestContext() override;

    SymbolicState* getSymbolicState() override { return inner.getSymbolicState(); }
    ConcreteState* getConcreteState() override { return inner.getConcreteState(); }
    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t n) override;
    bool tightenDouble(uint32_t i, uint32_t j, double bound, bool strict, QUILL::position_t position) override;
    bool satisfies(uint32_t i, uint32_t j, dbm::raw_bound_t bound) override;
    bool satisfiesDouble(uint32_t i, uint32_t j, double bound, bool strict) override;
    void setClock(uint32_t i, int32_t value) override;
    void copyClock(uint32_t i, uint32_t j) override;
    void setClockDouble(uint32_t i, double value, QUILL::position_t position) override;
    double getClockDouble(uint32_t i, QUILL::position_t position) override;
    int32_t getInt(std::size_t i) override;
    int32_t setInt(std::size_t i, int32_t value) override;
    double getDouble(std::size_t i, QUILL::position_t position) override;
    double setDouble(std::size_t i, double value, QUILL::position_t position) override;
    int32_t getMeta(std::size_t i) override;
    int32_t setMeta(std::size_t i, int32_t value) override;
    void onSystemMetaWrite(int32_t id) override { inner.onSystemMetaWrite(id); }
    void onSystemMetaFPWrite(int32_t id) override { inner.onSystemMetaFPWrite(id); }
    void onSystemMetaRead(int32_t id) override { inner.onSystemMetaRead(id); }
    void onSystemMetaFPRead(int32_t id) override { inner.onSystemMetaFPRead(id); }
    Location* getLocation(std::size_t slot) override { return inner.getLocation(slot); }

    void commit();

private:
    EvaluationContext& inner;
    int32_t* buffer;
    std::size_t n;
};

/// One value per expression: the double result when the evaluation set one,
/// else the integer result; a clock variable gives the clock's value.
void evaluateDoubles(SymbolicState& state, const std::vector<std::shared_ptr<Expression>>& expressions, double* out);
void evaluateDoublesList(SymbolicState& state, const std::list<std::shared_ptr<Expression>>& expressions,
                         double* out);
void evaluateDoublesConcrete(ConcreteState& state, const std::vector<std::shared_ptr<Expression>>& expressions,
                             double* out);

#endif
