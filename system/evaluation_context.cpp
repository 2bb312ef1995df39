/*
 * Supplies the default behaviour of an evaluation context: clock operations go to the continuous
 * state, variable and location accesses to the discrete state. Derived contexts override single
 * operations to record, refuse or redirect them. Apart from getSystem, these defaults dereference
 * their state without a check, so a context lacking that state must not evaluate an expression
 * that needs it.
 */
#include "system/evaluation_context.h"

#include "system/discrete_state.h"

ContinuousState::~ContinuousState() = default;

EvaluationContext emptyEvaluationContext;

EvaluationContext::~EvaluationContext() = default;

// Null tells a caller that this context offers no symbolic state; the concrete counterpart below
// works the same way.
SymbolicState* EvaluationContext::getSymbolicState()
{
    return nullptr;
}

ConcreteState* EvaluationContext::getConcreteState()
{
    return nullptr;
}

bool EvaluationContext::tighten(const dbm::diff_constraint_t* constraints, std::size_t n)
{
    return continuous->tighten(constraints, n);
}

bool EvaluationContext::tightenDouble(uint32_t i, uint32_t j, double bound, bool strict, QUILL::position_t)
{
    // The position is not passed on, so an error raised by the state cannot name the place in the
    // model.
    return continuous->tightenDouble(i, j, bound, strict);
}

bool EvaluationContext::satisfies(uint32_t i, uint32_t j, dbm::raw_bound_t bound)
{
    return continuous->satisfies(i, j, bound);
}

bool EvaluationContext::satisfiesDouble(uint32_t i, uint32_t j, double bound, bool strict)
{
    return continuous->satisfiesDouble(i, j, bound, strict);
}

void EvaluationContext::setClock(uint32_t i, int32_t value)
{
    continuous->setClock(i, value);
}

void EvaluationContext::copyClock(uint32_t i, uint32_t j)
{
    continuous->copyClock(i, j);
}

void EvaluationContext::setClockDouble(uint32_t i, double value, QUILL::position_t position)
{
    continuous->setClockDouble(i, value, position);
}

double EvaluationContext::getClockDouble(uint32_t i, QUILL::position_t position)
{
    return continuous->getClockDouble(i, position);
}

int32_t EvaluationContext::getInt(std::size_t i)
{
    return discrete->integers()[i];
}

int32_t EvaluationContext::setInt(std::size_t i, int32_t value)
{
    // Returns the stored value, so an assignment can itself serve as an expression.
    return discrete->integers()[i] = value;
}

double EvaluationContext::getDouble(std::size_t i, QUILL::position_t)
{
    return discrete->doubles()[i];
}

double EvaluationContext::setDouble(std::size_t i, double value, QUILL::position_t)
{
    return discrete->doubles()[i] = value;
}

int32_t EvaluationContext::getMeta(std::size_t i)
{
    return discrete->metas()[i];
}

int32_t EvaluationContext::setMeta(std::size_t i, int32_t value)
{
    return discrete->metas()[i] = value;
}

// These hooks do nothing by default, so a context that does not track system-meta accesses needs
// no override.
void EvaluationContext::onSystemMetaWrite(int32_t) {}
void EvaluationContext::onSystemMetaFPWrite(int32_t) {}
void EvaluationContext::onSystemMetaRead(int32_t) {}
void EvaluationContext::onSystemMetaFPRead(int32_t) {}

Location* EvaluationContext::getLocation(std::size_t slot)
{
    return discrete->getLocation(slot);
}

System* EvaluationContext::getSystem() const
{
    // Checked because contexts without a discrete state exist, such as emptyEvaluationContext.
    return discrete != nullptr ? discrete->getSystem() : nullptr;
}
