#ifndef ZORVEL_SYSTEM_EVALUATION_CONTEXT_H
#define ZORVEL_SYSTEM_EVALUATION_CONTEXT_H

// What every run-time expression is evaluated against. A context is a small
// value built on the caller's stack: it points at a discrete state (variables
// and locations) and a continuous state (the receiver of clock operations) and
// owns neither. Its double register holds the double result of the last
// expression that produced one (NaN: none). Indices are not validated. A
// context without a discrete state (emptyEvaluationContext, the System's
// global context) evaluates only expressions that touch no state variable,
// location or clock. The classes deriving from it live in
// evaluation_contexts.h.

#include "system/continuous_state.h"

#include <cstddef>
#include <cstdint>
#include <limits>

class ConcreteState;
class DiscreteState;
class Location;
class SymbolicState;
class System;

class EvaluationContext
{
public:
    EvaluationContext() = default;
    EvaluationContext(DiscreteState* discrete, ContinuousState* continuous):
        discrete{discrete}, continuous{continuous}
    {}
    EvaluationContext(const EvaluationContext&) = default;
    EvaluationContext& operator=(const EvaluationContext&) = default;
    virtual ~EvaluationContext();

    virtual SymbolicState* getSymbolicState();
    virtual ConcreteState* getConcreteState();

    virtual bool tighten(const dbm::diff_constraint_t* constraints, std::size_t n);
    virtual bool tightenDouble(uint32_t i, uint32_t j, double bound, bool strict, QUILL::position_t position);
    virtual bool satisfies(uint32_t i, uint32_t j, dbm::raw_bound_t bound);
    virtual bool satisfiesDouble(uint32_t i, uint32_t j, double bound, bool strict);
    virtual void setClock(uint32_t i, int32_t value);
    virtual void copyClock(uint32_t i, uint32_t j);
    virtual void setClockDouble(uint32_t i, double value, QUILL::position_t position);
    virtual double getClockDouble(uint32_t i, QUILL::position_t position);

    virtual int32_t getInt(std::size_t i);
    virtual int32_t setInt(std::size_t i, int32_t value);
    virtual double getDouble(std::size_t i, QUILL::position_t position);
    virtual double setDouble(std::size_t i, double value, QUILL::position_t position);
    virtual int32_t getMeta(std::size_t i);
    virtual int32_t setMeta(std::size_t i, int32_t value);

    // Called by system-meta variables (their values live in the variable):
    // writes when the value changes, reads on every read.
    virtual void onSystemMetaWrite(int32_t variableId);
    virtual void onSystemMetaFPWrite(int32_t variableId);
    virtual void onSystemMetaRead(int32_t variableId);
    virtual void onSystemMetaFPRead(int32_t variableId);

    virtual Location* getLocation(std::size_t slot);

    /// The discrete state's System; null without a discrete state.
    System* getSystem() const;
    DiscreteState* getDiscrete() const { return discrete; }
    /// getInt(i) reads the discrete state's integer i.
    bool plainIntegers() const { return plain; }
    ContinuousState* getContinuous() const { return continuous; }

    double getDoubleResult() const { return doubleResult; }
    void setDoubleResult(double value) { doubleResult = value; }
    void clearDoubleResult() { doubleResult = std::numeric_limits<double>::quiet_NaN(); }
    bool hasDoubleResult() const { return doubleResult == doubleResult; }

protected:
    DiscreteState* discrete = nullptr;
    ContinuousState* continuous = nullptr;
    double doubleResult = std::numeric_limits<double>::quiet_NaN();
    bool plain = true;
};

/// The context without any state: constants and system-meta values only.
/// Used at compile time and by the System's hooks.
extern EvaluationContext emptyEvaluationContext;

#endif
