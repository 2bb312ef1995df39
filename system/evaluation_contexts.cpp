/*
 * Implements the specialised contexts in which the same compiled expressions are evaluated for
 * different purposes. The delay contexts turn clock constraints into an interval of delays under
 * given clock rates; the symbolic contexts refuse floating-point access, and two of them record
 * constraints instead of applying them. ModestContext holds back writes to the first integers
 * until commit. The evaluateDoubles functions at the end run lists of expressions through a
 * symbolic or concrete context and collect the results as doubles.
 */
#include "system/evaluation_contexts.h"

#include "system/concrete_state.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "system/variable.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Returns a reference, so a missing system or clock needs a static string to refer to. The name is
// used for error texts.
const std::string& clockName(const System* system, uint32_t i)
{
    static const std::string unknown;
    const ClockVariable* clock = system != nullptr ? system->getClock(i) : nullptr;
    return clock != nullptr ? clock->getName() : unknown;
}

const std::string& doubleName(const System* system, std::size_t slot)
{
    static const std::string unknown;
    if (system == nullptr) {
        return unknown;
    }
    if (slot < system->doubleVariables.size()) {
        return system->doubleVariables[slot]->getName();
    }
    // Slots past the fixed variables belong to dynamic ones, which are searched by number because
    // their list position is not their slot.
    for (const Variable* v : system->dynamicDoubleVariables) {
        if (static_cast<const FPVariable*>(v)->getNr() == slot) {
            return v->getName();
        }
    }
    return unknown;
}

}  // namespace

// ---- DelayEvalContext ----

bool DelayEvalContext::tighten(const dbm::diff_constraint_t* constraints, std::size_t n)
{
    bool all = true;
    for (std::size_t k = 0; k < n; ++k) {
        const dbm::diff_constraint_t& c = constraints[k];
        // A raw bound holds the value above its lowest bit, and that bit is set for a non-strict
        // bound: 11 means <= 5 and 10 means < 5. Narrow stands left of && so that it runs for each
        // constraint even after one has failed; otherwise later ones would not shape the interval.
        all = narrow(c.i, c.j, static_cast<double>(c.bound >> 1), (c.bound & 1) == 0) && all;
    }
    return all;
}

bool DelayEvalContext::tightenDouble(uint32_t i, uint32_t j, double bound, bool strict, QUILL::position_t)
{
    return narrow(i, j, bound, strict);
}

// Intersects the delays [lower, upper] with those for which x_i - x_j stays within the bound, each
// clock moving at its rate; index 0 is the constant zero. The result and the violated flag are
// separate answers: some branches set the flag and still return true, so a caller must not derive
// one from the other.
bool DelayEvalContext::narrow(uint32_t i, uint32_t j, double bound, bool strict)
{
    const double* v = state->clockValues();
    if (j == 0 && i != 0) {
        // Upper bound on x_i.
        const double a = rates[i];
        const double c = v[i];
        if (a >= 0 && !strict) {
            // A moving clock may exceed a non-strict bound by closeness, which absorbs rounding
            // from earlier delays. A stopped clock is compared exactly just below.
            if (c > bound + closeness) {
                violated = true;
                return false;
            }
            if (a == 0) {
                if (c <= bound) {
                    return true;
                }
                violated = true;
                return false;
            }
            // A rising clock already on its bound leaves no room to delay. With value 5, bound 5
            // and rate 1 this sets violated and returns true, leaving upper as it was.
            if (c >= bound) {
                violated = true;
                return true;
            }
        }
        if (a >= 0 && strict) {
            if (c >= bound) {
                violated = true;
                return false;
            }
            if (a == 0) {
                return true;
            }
        }
        if (a > 0) {
            // The delay until the clock reaches the bound: value 2, bound 5 and rate 2 give 1.5,
            // which becomes upper if it is smaller.
            const double d = (bound - c) / a;
            if (!strict) {
                if (d < upper) {
                    upper = d;
                }
            } else if (d <= upper) {
                // A strict bound excludes the crossing point itself, so even d equal to upper must
                // pull upper down by the margin. If that falls below zero, no delay is left.
                upper = d - strictMargin;
                if (d - strictMargin < 0) {
                    violated = true;
                    return false;
                }
            }
            return true;
        }
        // a < 0, or a NaN rate.
        double d = (bound - c) / a;
        // A falling clock meets an upper bound from some delay on: value 7, bound 5 and rate -1
        // give d = 2, which raises lower to 2. A clearly negative d means the bound was passed
        // earlier and holds from now on. With a NaN rate d is NaN, the comparisons fail and the
        // interval stays as it is.
        if (d < -closeness) {
            return true;
        }
        if (d < 0) {
            violated = true;
            d = 0;
        }
        if (d >= lower) {
            lower = strict ? d + strictMargin : d;
        }
        return true;
    }
    if (i == 0 && j != 0) {
        // Lower bound on x_j: -x_j against bound.
        const double b = rates[j];
        const double c = v[j];
        if (b > 0) {
            double d = (c + bound) / b;
            // With value 2, bound -5 and rate 1, d is -3: the clock still lacks 3 time units. A
            // clearly positive d means the clock is already past the bound and rising, so nothing
            // changes.
            if (d > closeness) {
                return true;
            }
            if (d > 0) {
                violated = true;
                d = 0;
            }
            if (-d >= lower) {
                lower = strict ? -d + strictMargin : -d;
            }
            // False means the bound does not hold yet, even though lower has just been raised to
            // the delay that meets it. In the example above, lower becomes 3 and the result is
            // false.
            return d >= -closeness;
        }
        if (strict) {
            if (-bound >= c) {
                violated = true;
                return false;
            }
            if (b == 0) {
                return true;
            }
        } else {
            if (-bound - closeness > c) {
                violated = true;
                return false;
            }
            if (b == 0) {
                if (c + bound >= 0) {
                    return true;
                }
                violated = true;
                return false;
            }
            // The mirror of a rising clock on its upper bound: a falling clock at its lower bound,
            // within closeness, sets violated but returns true.
            if (b < 0 && -bound >= c - closeness) {
                violated = true;
                return true;
            }
        }
        // The delay until a falling clock drops to its lower bound: value 8, bound -5 and rate -1
        // give 3 as a candidate for upper.
        const double m = (c + bound) / (-b);
        if (!strict) {
            if (m < upper) {
                upper = m;
            }
        } else if (m <= upper) {
            upper = m - strictMargin;
            if (upper < 0) {
                violated = true;
                return false;
            }
        }
        return true;
    }
    if (i == 0 && j == 0) {
        // Without clocks the constraint compares 0 with the bound, and no delay can change the
        // outcome.
        return strict ? 0 < bound : 0 <= bound;
    }
    // Two clocks.
    const double D = v[i] - v[j];
    // The speed at which the difference changes. At 0 a delay has no effect, and the present value
    // decides alone.
    const double s = rates[i] - rates[j];
    const bool holds = strict ? D < bound : D <= bound;
    if (s == 0) {
        if (holds) {
            return true;
        }
        violated = true;
        return false;
    }
    // The delay at which the difference meets the bound. With bound 4, a difference of 1 growing
    // at speed 1 gives f = 3 and limits upper; a difference of 6 shrinking at speed 1 gives f = 2
    // and raises lower.
    const double f = (bound - D) / s;
    if (f >= 0) {
        if (s > 0) {
            if (f < upper) {
                // The strict case moves to the neighbouring double, the smallest step that
                // excludes the crossing point, instead of using strictMargin.
                upper = strict ? std::min(upper, std::nextafter(f, -infinity)) : f;
            }
        } else if (f > lower) {
            lower = strict ? std::max(lower, std::nextafter(f, infinity)) : f;
        }
        return true;
    }
    // The crossing lies in the past: the difference moves away from the
    // bound, so it holds for every delay exactly when it holds now.
    if (holds) {
        return true;
    }
    violated = true;
    return false;
}

// ---- RateResetContext ----

RateResetContext::RateResetContext(ConcreteState* state, double* rates):
    DelayEvalContext{state, rates}, writableRates{rates}
{}

RateResetContext::~RateResetContext() = default;

void RateResetContext::setClock(uint32_t i, int32_t value)
{
    DelayEvalContext::setClock(i, value);
    // A clock assigned during evaluation is treated as standing still afterwards. The array is the
    // one handed to the base class, whose narrow then just compares the new value instead of
    // computing a delay.
    writableRates[i] = 0.0;
}

void RateResetContext::copyClock(uint32_t i, uint32_t j)
{
    DelayEvalContext::copyClock(i, j);
    writableRates[i] = 0.0;
}

void RateResetContext::setClockDouble(uint32_t i, double value, QUILL::position_t position)
{
    DelayEvalContext::setClockDouble(i, value, position);
    writableRates[i] = 0.0;
}

// ---- DynamicEvalContext ----

DynamicEvalContext::DynamicEvalContext(ConcreteState* state, const double* rates):
    EvaluationContext{state, state}, inner{state, rates}
{}

DynamicEvalContext::~DynamicEvalContext() = default;

bool DynamicEvalContext::tighten(const dbm::diff_constraint_t* constraints, std::size_t n)
{
    // Constraints go to the inner delay context, which gathers the interval that record reads.
    // Operations not overridden act on the state directly.
    return inner.tighten(constraints, n);
}

bool DynamicEvalContext::tightenDouble(uint32_t i, uint32_t j, double bound, bool strict,
                                       QUILL::position_t position)
{
    return inner.tightenDouble(i, j, bound, strict, position);
}

void DynamicEvalContext::record()
{
    double candidate;
    // A positive lower delay is the earliest moment the constraints can hold, so it takes
    // precedence over the upper end. An interval open above gives -1, meaning no definite delay.
    if (inner.lowerDelay() > 0) {
        candidate = inner.lowerDelay();
    } else if (inner.isUnbounded()) {
        candidate = -1;
    } else {
        candidate = inner.upperDelay();
    }
    // Keeps the smallest positive candidate: after 3, neither 5 nor -1 changes it, but 2 does. A
    // kept value of 0 or below gives way to whatever comes next.
    if (kept <= 0 || (kept > candidate && candidate > 0)) {
        kept = candidate;
    }
}

// ---- SymbolicEvalContext ----

SymbolicEvalContext::SymbolicEvalContext(SymbolicState* state): EvaluationContext{state, state}, state{state} {}

SymbolicEvalContext::~SymbolicEvalContext() = default;

namespace {

[[noreturn]] void refuseDoubleConstraint(const System* system, uint32_t i, uint32_t j, double bound, bool strict,
                                         QUILL::position_t position)
{
    std::ostringstream text;
    text << "When using symbolic methods you cannot use doubles in clock-guards or clock-invariants. \n"
         << "SymbolicState: " << clockName(system, i) << " - " << clockName(system, j) << " <"
         << (strict ? "" : "= ") << bound;
    throw SymbolicEvaluationError(text.str(), position, "");
}

}  // namespace

bool SymbolicEvalContext::tightenDouble(uint32_t i, uint32_t j, double bound, bool strict,
                                        QUILL::position_t position)
{
    // The helper never returns, so no return statement is needed.
    refuseDoubleConstraint(getSystem(), i, j, bound, strict, position);
}

bool SymbolicEvalContext::satisfiesDouble(uint32_t i, uint32_t j, double bound, bool strict)
{
    // This single bound value is passed to the state; every other one is refused. It is a whole
    // number that a double holds exactly, so comparing with == is reliable.
    if (bound == 1073741823.0) {
        return EvaluationContext::satisfiesDouble(i, j, bound, strict);
    }
    refuseDoubleConstraint(getSystem(), i, j, bound, strict, QUILL::position_t{});
}

double SymbolicEvalContext::getClockDouble(uint32_t i, QUILL::position_t position)
{
    const std::string& name = clockName(getSystem(), i);
    throw SymbolicEvaluationError("When using symbolic methods clock cannot be read as double value:\nclock " + name +
                                      " cannot be read as double",
                                  position, name);
}

double SymbolicEvalContext::getDouble(std::size_t i, QUILL::position_t position)
{
    const std::string& name = doubleName(getSystem(), i);
    throw SymbolicEvaluationError(
        "When using symbolic methods you cannot get state-doubles. \nSymbolicState: variable: " + name, position, name);
}

double SymbolicEvalContext::setDouble(std::size_t i, double, QUILL::position_t position)
{
    const std::string& name = doubleName(getSystem(), i);
    throw SymbolicEvaluationError(
        "When using symbolic methods you cannot set state-doubles. \nSymbolicState: variable: " + name, position, name);
}

void SymbolicEvalContext::setClockDouble(uint32_t i, double value, QUILL::position_t position)
{
    const System* system = getSystem();
    const ClockVariable* clock = system != nullptr ? system->getClock(i) : nullptr;
    // The assignment is dropped without an error, so the symbolic state keeps no trace of the
    // value. An unknown clock does not qualify and ends in the exception below.
    if (clock != nullptr && clock->isNegativeAllowed()) {
        return;  // hybrid clocks are not part of the zone
    }
    const std::string& name = clockName(system, i);
    throw SymbolicEvaluationError("When using symbolic methods double variables cannot be assigned to non-hybrid "
                                  "clocks:\nclock " +
                                      name + " cannot store double value.",
                                  position, name);
}

// ---- StepBackContext ----

StepBackContext::StepBackContext(SymbolicState* state):
    SymbolicEvalContext{state}, copy{std::make_unique<DiscreteState>(*static_cast<DiscreteState*>(state))}
{
    // Redirects variable access to a private copy, so that evaluating an update leaves the
    // caller's discrete state alone. This has to follow the base constructor, which set the
    // pointer to the original state.
    discrete = copy.get();
}

StepBackContext::~StepBackContext() = default;

bool StepBackContext::tighten(const dbm::diff_constraint_t* constraints, std::size_t n)
{
    // Constraints are only collected, and true lets the evaluation go on as if they held; applyTo
    // brings them to bear later.
    recordedConstraints.insert(recordedConstraints.end(), constraints, constraints + n);
    return true;
}

void StepBackContext::setClock(uint32_t i, int32_t value)
{
    recordedAssignments.emplace_back(i, value);
}

void StepBackContext::copyClock(uint32_t i, uint32_t j)
{
    // The sign tells the two kinds of record apart: a copy from clock 3 is stored as -3, the
    // constant 3 as 3. Constants passed to setClock must therefore not be negative.
    recordedAssignments.emplace_back(i, -static_cast<int32_t>(j));
}

void StepBackContext::applyTo(dbm::fed_t& federation, std::size_t zoneClocks) const
{
    // Assignments are undone last to first. For x := 0 followed by y := x, the relation y = x must
    // be resolved while x still has its assigned value; in forward order x would already be free.
    for (auto it = recordedAssignments.rbegin(); it != recordedAssignments.rend(); ++it) {
        const uint32_t c = it->first;
        // The reference clock has no value to undo, and clocks at or beyond zoneClocks have no
        // place in the federation.
        if (c == 0 || c >= zoneClocks) {
            continue;
        }
        const int32_t v = it->second;
        if (v >= 0) {
            // A copy from the reference clock is recorded as (c, 0): x_c = 0.
            federation.fixClock(c, v);
        } else {
            const auto d = static_cast<uint32_t>(-v);
            // Two differences of at most zero, one in each direction, together state x_c = x_d.
            const dbm::diff_constraint_t equal[2] = {{c, d, dbm::LE_ZERO}, {d, c, dbm::LE_ZERO}};
            federation.addConstraints(equal, 2);
        }
        // Once the assigned value has been imposed, the clock's value before the assignment is
        // unknown, so every value is allowed again.
        federation.unconstrainClock(c);
    }
    // The recorded constraints describe the state before the assignments, so they come last. For
    // guard x <= 5 and update x := 0, the zone is cut to x = 0, x is freed, and then x <= 5
    // applies; added earlier, that limit would be lost when x is freed.
    if (!recordedConstraints.empty()) {
        federation.addConstraints(recordedConstraints.data(), recordedConstraints.size());
    }
}

// ---- ConstraintRecorderContext ----

ConstraintRecorderContext::ConstraintRecorderContext(SymbolicState* state, std::vector<dbm::diff_constraint_t>& out):
    SymbolicEvalContext{state}, out{out}
{}

ConstraintRecorderContext::~ConstraintRecorderContext() = default;

bool ConstraintRecorderContext::tighten(const dbm::diff_constraint_t* constraints, std::size_t n)
{
    // Appends to what the caller's vector already holds and leaves the state untouched. True says
    // nothing about whether the constraints can be met.
    out.insert(out.end(), constraints, constraints + n);
    return true;
}

// ---- ModestContext ----

ModestContext::ModestContext(EvaluationContext& inner, int32_t* buffer, std::size_t n):
    EvaluationContext{inner.getDiscrete(), inner.getContinuous()}, inner{inner}, buffer{buffer}, n{n}
{
    // Integers may now differ from those in the discrete state, so code that reads the state
    // directly when plainIntegers is true has to call getInt here.
    plain = false;
    doubleResult = inner.getDoubleResult();
    for (std::size_t k = 0; k < n; ++k) {
        // Read through the inner context rather than the discrete state, so values buffered by an
        // enclosing ModestContext are seen. The caller supplies room for n integers and must keep
        // it alive as long as this context.
        buffer[k] = inner.getInt(k);
    }
}

ModestContext::~ModestContext() = default;

bool ModestContext::tighten(const dbm::diff_constraint_t* constraints, std::size_t count)
{
    return inner.tighten(constraints, count);
}

bool ModestContext::tightenDouble(uint32_t i, uint32_t j, double bound, bool strict, QUILL::position_t position)
{
    return inner.tightenDouble(i, j, bound, strict, position);
}

bool ModestContext::satisfies(uint32_t i, uint32_t j, dbm::raw_bound_t bound)
{
    return inner.satisfies(i, j, bound);
}

bool ModestContext::satisfiesDouble(uint32_t i, uint32_t j, double bound, bool strict)
{
    return inner.satisfiesDouble(i, j, bound, strict);
}

void ModestContext::setClock(uint32_t i, int32_t value)
{
    // Clock operations take effect at once, as do writes to doubles, metas and integers from n on;
    // leaving out commit does not take them back.
    inner.setClock(i, value);
}

void ModestContext::copyClock(uint32_t i, uint32_t j)
{
    inner.copyClock(i, j);
}

void ModestContext::setClockDouble(uint32_t i, double value, QUILL::position_t position)
{
    inner.setClockDouble(i, value, position);
}

double ModestContext::getClockDouble(uint32_t i, QUILL::position_t position)
{
    return inner.getClockDouble(i, position);
}

int32_t ModestContext::getInt(std::size_t i)
{
    // With n = 4, integer 2 comes from the buffer and integer 6 from the inner context.
    return i < n ? buffer[i] : inner.getInt(i);
}

int32_t ModestContext::setInt(std::size_t i, int32_t value)
{
    if (i < n) {
        return buffer[i] = value;
    }
    return inner.setInt(i, value);
}

double ModestContext::getDouble(std::size_t i, QUILL::position_t position)
{
    return inner.getDouble(i, position);
}

double ModestContext::setDouble(std::size_t i, double value, QUILL::position_t position)
{
    return inner.setDouble(i, value, position);
}

int32_t ModestContext::getMeta(std::size_t i)
{
    return inner.getMeta(i);
}

int32_t ModestContext::setMeta(std::size_t i, int32_t value)
{
    return inner.setMeta(i, value);
}

void ModestContext::commit()
{
    // Writes back all n integers, changed or not, so a change made to them behind this context in
    // the meantime is overwritten. Without this call the buffered writes are lost to the inner
    // context. The double result is not handed back.
    for (std::size_t k = 0; k < n; ++k) {
        inner.setInt(k, buffer[k]);
    }
}

// ---- evaluateDoubles ----

namespace {

// One template serves both vector and list. out needs room for one double per expression, filled
// in list order.
template <class List>
void evaluateAll(EvaluationContext& context, const List& expressions, double* out)
{
    std::size_t k = 0;
    for (const auto& expression : expressions) {
        // Without this, an integer expression would be reported with the double left behind by the
        // one before it.
        context.clearDoubleResult();
        const int32_t value = expression->evaluate(context);
        if (context.hasDoubleResult()) {
            out[k] = context.getDoubleResult();
        } else if (auto* clock = dynamic_cast<ClockVariable*>(expression.get())) {
            // A clock that left no double result is read from the continuous state itself. Asking
            // the context would throw in the symbolic case, where SymbolicEvalContext refuses such
            // reads.
            out[k] = context.getContinuous()->getClockDouble(clock->getIndex(), expression->getPosition());
        } else {
            // Every 32-bit integer fits a double exactly, so nothing is lost.
            out[k] = value;
        }
        ++k;
    }
}

}  // namespace

void evaluateDoubles(SymbolicState& state, const std::vector<std::shared_ptr<Expression>>& expressions, double* out)
{
    // Double variables read through this context raise SymbolicEvaluationError, which ends the
    // loop with the later entries of out unwritten.
    SymbolicEvalContext context(&state);
    evaluateAll(context, expressions, out);
}

void evaluateDoublesList(SymbolicState& state, const std::list<std::shared_ptr<Expression>>& expressions,
                         double* out)
{
    SymbolicEvalContext context(&state);
    evaluateAll(context, expressions, out);
}

void evaluateDoublesConcrete(ConcreteState& state, const std::vector<std::shared_ptr<Expression>>& expressions,
                             double* out)
{
    // The concrete counterpart differs only in its context; the order in which a result is chosen
    // is the same.
    ConcreteEvalContext context(&state);
    evaluateAll(context, expressions, out);
}
