/*
 * Evaluates clock guards and clock readings. Constraint nodes compute clock indices and bounds and
 * pass them to the context's tighten calls, answering 1 or 0; conjunction and disjunction combine
 * those answers, and disjunction also saves, restores and unites the zone of a symbolic state.
 * Bound nodes read a clock's extremes from that zone or, without one, from its concrete value.
 * Doubles travel beside the int32 result in the context's double register, so the order in which
 * operands are evaluated and the register is cleared matters.
 */
#include "system/clock_expressions.h"

#include "base/exceptions.h"
#include "system/basic_expressions.h"
#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <cmath>
#include <ostream>
#include <stdexcept>

namespace {

// Encodings wrap instead of overflowing: a bound whose doubling leaves int32
// is outside the zone library's range anyway.
dbm::raw_bound_t encode(int32_t bound, bool strict)
{
    // The lowest bit marks a non-strict bound and the rest holds the number: <= 5 becomes 11, < 5
    // becomes 10. Shifting as unsigned keeps negative bounds well defined.
    const uint32_t doubled = static_cast<uint32_t>(bound) << 1;
    return static_cast<dbm::raw_bound_t>(strict ? doubled : doubled | 1);
}

bool isConstantExpression(const std::shared_ptr<Expression>& e)
{
    // Tests the node's type, not isConstant(). A Product of two constants therefore does not
    // count, and a term holding one is evaluated on every call.
    return dynamic_cast<const Constant*>(e.get()) != nullptr;
}

// Terms of a per-call ClockExpr live on the stack up to this count.
constexpr std::size_t stackTerms = 16;

}  // namespace

// ---- ClockExpr ----

ClockExpr::ClockExpr(ClockTerm term): Expression{false, true, true}
{
    terms.push_back(std::move(term));
}

ClockExpr::ClockExpr(std::vector<ClockTerm> terms): Expression{false, true, true}, terms{std::move(terms)} {}

ClockExpr::~ClockExpr() = default;

void ClockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitClockExpr(*this);
}

// Replaces the flags set by the constructor, and takes over the source position as well.
void ClockExpr::copyFlagsFrom(const Expression& other)
{
    setFlags(other.isTrivial(), other.isConvex(), other.hasClocks());
    position = other.getPosition();
}

// The pointer leads to this node's own cache, so it must not outlive the node. Null means that at
// least one term has to be evaluated per call.
const std::vector<dbm::diff_constraint_t>* ClockExpr::constantConstraints()
{
    if (mode == Mode::firstEvaluation) {
        // Constants read no state: the empty context decides as any other would.
        decideMode(emptyEvaluationContext);
    }
    return mode == Mode::cached ? &cache : nullptr;
}

// Settles the mode for later calls. One non-constant index or bound sends the whole conjunction to
// per-call evaluation, including its constant terms.
void ClockExpr::decideMode(EvaluationContext& context)
{
    bool allConstant = true;
    for (const ClockTerm& term : terms) {
        allConstant = allConstant && isConstantExpression(term.i) && isConstantExpression(term.j) &&
                      isConstantExpression(term.bound);
    }
    if (allConstant) {
        cache.clear();
        cache.reserve(terms.size());
        for (const ClockTerm& term : terms) {
            cache.push_back(dbm::diff_constraint_t{static_cast<uint32_t>(term.i->evaluate(context)),
                                                   static_cast<uint32_t>(term.j->evaluate(context)),
                                                   encode(term.bound->evaluate(context), term.strict != 0)});
        }
        mode = Mode::cached;
    } else {
        mode = Mode::perCall;
    }
}

int32_t ClockExpr::evaluate(EvaluationContext& context)
{
    if (mode == Mode::firstEvaluation) {
        decideMode(context);
    }
    if (mode == Mode::cached) {
        return context.tighten(cache.data(), cache.size()) ? 1 : 0;
    }
    // Up to 16 terms need no allocation here; the 17th moves the whole array to the heap.
    dbm::diff_constraint_t onStack[stackTerms];
    std::vector<dbm::diff_constraint_t> onHeap;
    dbm::diff_constraint_t* constraints = onStack;
    if (terms.size() > stackTerms) {
        onHeap.resize(terms.size());
        constraints = onHeap.data();
    }
    for (std::size_t k = 0; k < terms.size(); ++k) {
        const ClockTerm& term = terms[k];
        const auto i = static_cast<uint32_t>(term.i->evaluate(context));
        const auto j = static_cast<uint32_t>(term.j->evaluate(context));
        constraints[k] = dbm::diff_constraint_t{i, j, encode(term.bound->evaluate(context), term.strict != 0)};
    }
    // Each index and bound is computed before the zone is touched, then all constraints are
    // applied in a single call.
    return context.tighten(constraints, terms.size()) ? 1 : 0;
}

std::ostream& ClockExpr::print(std::ostream& out) const
{
    bool first = true;
    for (const ClockTerm& term : terms) {
        out << (first ? "(" : " && (");
        first = false;
        term.i->print(out);
        out << " - ";
        term.j->print(out);
        out << (term.strict != 0 ? " < " : " <= ");
        term.bound->print(out);
        out << ")";
    }
    return out;
}

// ---- SimpleConstraintExpr ----

SimpleConstraintExpr::SimpleConstraintExpr(uint32_t i, uint32_t j, dbm::raw_bound_t bound):
    Expression{false, true, true}, constraint{i, j, bound}
{}

SimpleConstraintExpr::~SimpleConstraintExpr() = default;

void SimpleConstraintExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitSimpleConstraintExpr(*this);
}

std::shared_ptr<Expression> SimpleConstraintExpr::negate()
{
    // Not (i - j <= b) is j - i < -b, which in raw form is 1 - raw with the clocks swapped. For i
    // - j <= 5 the raw bound 11 becomes -10, meaning j - i < -5; for i - j < 5, 10 becomes -9,
    // meaning j - i <= -5.
    const auto negated = static_cast<dbm::raw_bound_t>(1u - static_cast<uint32_t>(constraint.bound));
    return std::make_shared<SimpleConstraintExpr>(constraint.j, constraint.i, negated);
}

int32_t SimpleConstraintExpr::evaluate(EvaluationContext& context)
{
    return context.tighten(&constraint, 1) ? 1 : 0;
}

std::ostream& SimpleConstraintExpr::print(std::ostream& out) const
{
    // The low bit picks the operator and the shift drops it, so 11 prints as <= 5 and 10 as < 5.
    return out << "clock[" << constraint.i << "] - clock[" << constraint.j << "]"
               << ((constraint.bound & 1) != 0 ? " <= " : " < ") << (constraint.bound >> 1);
}

// ---- DoubleClockExpr ----

DoubleClockExpr::DoubleClockExpr(std::shared_ptr<Expression> i, std::shared_ptr<Expression> j,
                                 std::shared_ptr<Expression> bound, bool strict, bool negated):
    Expression{false, true, true},
    i{std::move(i)},
    j{std::move(j)},
    bound{std::move(bound)},
    strict{strict},
    negated{negated}
{}

DoubleClockExpr::~DoubleClockExpr() = default;

void DoubleClockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitDoubleClockExpr(*this);
}

std::shared_ptr<Expression> DoubleClockExpr::negate()
{
    // Swaps the clocks, flips strictness and toggles a sign flag, sharing the bound expression
    // instead of rebuilding it. Thus i - j < b becomes j - i <= -b, and negating twice gives the
    // first form back.
    return std::make_shared<DoubleClockExpr>(j, i, bound, !strict, !negated);
}

int32_t DoubleClockExpr::evaluate(EvaluationContext& context)
{
    const auto ci = static_cast<uint32_t>(i->evaluate(context));
    const auto cj = static_cast<uint32_t>(j->evaluate(context));
    // Evaluating the indices may have left a double in the register. Without clearing it, an
    // integer bound would be replaced by that stale value.
    context.clearDoubleResult();
    const int32_t integer = bound->evaluate(context);
    // A bound that sets the register supplies its double, since its integer may be a mere 0 as
    // with DoubleConstant; otherwise the integer is used, so 3 becomes 3.0.
    double value = context.hasDoubleResult() ? context.getDoubleResult() : integer;
    if (negated) {
        value = -value;
    }
    return context.tightenDouble(ci, cj, value, strict, position) ? 1 : 0;
}

std::ostream& DoubleClockExpr::print(std::ostream& out) const
{
    i->print(out);
    out << " - ";
    j->print(out);
    out << (strict ? " < " : " <= ") << (negated ? "-" : "");
    return bound->print(out);
}

// ---- AndExpr ----

AndExpr::AndExpr(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right):
    Expression{left->isTrivial() && right->isTrivial(), left->isConvex() && right->isConvex(), true},
    left{std::move(left)},
    right{std::move(right)}
{}

AndExpr::~AndExpr() = default;

// Visits the operands before the node itself, left first; OrExpr and SumExpr also keep children
// ahead of the parent.
void AndExpr::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitAndExpr(*this);
}

int32_t AndExpr::evaluate(EvaluationContext& context)
{
    // The right side works on whatever the left side has already tightened, which is how the two
    // constraints intersect. A failing left side skips the right one, and nothing tightened so far
    // is undone here.
    if (left->evaluate(context) == 0) {
        return 0;
    }
    return right->evaluate(context) != 0 ? 1 : 0;
}

std::ostream& AndExpr::print(std::ostream& out) const
{
    out << "(";
    left->print(out);
    out << ") && (";
    right->print(out);
    return out << ")";
}

// ---- OrExpr ----

OrExpr::OrExpr(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right):
    Expression{left->isTrivial() && right->isTrivial(), left->isTrivial() && right->isConvex(), true},
    left{std::move(left)},
    right{std::move(right)}
{}

OrExpr::~OrExpr() = default;

void OrExpr::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitOrExpr(*this);
}

int32_t OrExpr::evaluate(EvaluationContext& context)
{
    // Stops at the first side that holds, so the other side neither runs nor tightens anything.
    auto either = [&](Expression& first, Expression& second) {
        if (first.evaluate(context) != 0) {
            return 1;
        }
        return second.evaluate(context) != 0 ? 1 : 0;
    };
    // A trivial side goes first, even when it is the right one: if it holds, the zone stays as it
    // was, and if not, the other side alone decides.
    if (left->isTrivial()) {
        return either(*left, *right);
    }
    if (right->isTrivial()) {
        return either(*right, *left);
    }
    SymbolicState* state = context.getSymbolicState();
    // Without a zone there is nothing to unite, so one satisfied side is enough.
    if (state == nullptr) {
        return either(*left, *right);
    }
    // Both sides may narrow the zone, so each must start from this copy. On a zone with x in 0 to
    // 10, x <= 2 || x >= 5 yields 0 to 2 united with 5 to 10.
    const dbm::fed_t before = state->zone;
    if (left->evaluate(context) == 0) {
        state->zone = before;
        return right->evaluate(context) != 0 ? 1 : 0;
    }
    dbm::fed_t leftPart = state->zone;
    state->zone = before;
    if (right->evaluate(context) != 0) {
        state->zone |= leftPart;
    } else {
        // The right side failed and may have altered the zone, so the left side's result is put
        // back.
        state->zone = leftPart;
    }
    return 1;
}

std::ostream& OrExpr::print(std::ostream& out) const
{
    left->print(out);
    out << " || ";
    return right->print(out);
}

// ---- SumExpr ----

SumExpr::SumExpr(): Expression{true, true, false} {}

SumExpr::~SumExpr() = default;

void SumExpr::add(std::shared_ptr<Expression> term)
{
    const bool wasTrivial = trivial;
    // The sum stays convex only if all terms added earlier are trivial and the new one is convex,
    // so the order of adding matters.
    setFlags(trivial && term->isTrivial(), wasTrivial && term->isConvex(), clocks);
    // Adding at the front means that terms are evaluated, visited and printed in reverse order of
    // adding.
    terms.push_front(std::move(term));
}

void SumExpr::accept(ExpressionVisitor& visitor)
{
    for (const auto& term : terms) {
        term->accept(visitor);
    }
    visitor.visitSumExpr(*this);
}

std::shared_ptr<Expression> SumExpr::negate()
{
    throw Bug("SumExpr cannot be negated.");
}

int32_t SumExpr::evaluate(EvaluationContext& context)
{
    // Adds as unsigned, so overflow wraps: INT32_MAX plus 1 gives INT32_MIN. A sum without terms
    // is 0.
    uint32_t sum = 0;
    for (const auto& term : terms) {
        sum += static_cast<uint32_t>(term->evaluate(context));
    }
    return static_cast<int32_t>(sum);
}

std::ostream& SumExpr::print(std::ostream& out) const
{
    out << "sum(";
    for (const auto& term : terms) {
        term->print(out);
        out << ", ";
    }
    return out << ")";
}

// ---- Bounds ----

AbstractClockBoundsExpr::AbstractClockBoundsExpr(std::shared_ptr<Expression> clock, IntervalList clockIntervals):
    Expression{false, true, true}, clock{std::move(clock)}, clockIntervals{std::move(clockIntervals)}
{}

AbstractClockBoundsExpr::~AbstractClockBoundsExpr() = default;

std::shared_ptr<Expression> AbstractClockBoundsExpr::negate()
{
    throw Bug("ClockBoundsExpr cannot be negated.");
}

std::ostream& AbstractClockBoundsExpr::print(std::ostream& out) const
{
    return clock->print(out);
}

// Answers a raw bound, not a plain number. A concrete value is rounded up and encoded as
// non-strict, so 3.2 gives 4 and then 9.
int32_t AbstractClockBoundsExpr::supremum(EvaluationContext& context)
{
    const auto c = static_cast<uint32_t>(clock->evaluate(context));
    if (SymbolicState* state = context.getSymbolicState()) {
        return state->zone.maxUpperBoundRaw(c);
    }
    const double v = context.getClockDouble(c, position);
    return encode(truncateToInt32(std::ceil(v)), false);
}

int32_t AbstractClockBoundsExpr::infimum(EvaluationContext& context)
{
    const auto c = static_cast<uint32_t>(clock->evaluate(context));
    if (SymbolicState* state = context.getSymbolicState()) {
        const int32_t r = state->zone.maxLowerBoundRaw(c);
        // The lower bound arrives negated, so its number is negated back while the strictness bit
        // is kept: r = -5 has the even part -6, giving 6 and, with the bit, 7, which reads as 3
        // non-strict.
        const auto negated = static_cast<int32_t>(0u - static_cast<uint32_t>(r & ~1));
        return negated | (r & 1);
    }
    const double v = context.getClockDouble(c, position);
    // Rounds down where the supremum rounds up, so the two enclose the value: 3.2 gives 3, encoded
    // as 7.
    return encode(truncateToInt32(std::floor(v)), false);
}

// Packs the raw supremum into the high 32 bits and the raw infimum into the low ones. The unsigned
// casts keep a negative infimum from sign-extending over the upper half. The clock expression is
// evaluated twice, once for each bound.
uint64_t AbstractClockBoundsExpr::get_bounds(EvaluationContext& context)
{
    const auto lower = static_cast<uint32_t>(infimum(context));
    const auto upper = static_cast<uint32_t>(supremum(context));
    return (uint64_t{upper} << 32) | lower;
}

ClockSupExpr::~ClockSupExpr() = default;
ClockInfExpr::~ClockInfExpr() = default;
ClockBoundsExpr::~ClockBoundsExpr() = default;

void ClockSupExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitClockSupExpr(*this);
}

void ClockInfExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitClockInfExpr(*this);
}

void ClockBoundsExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitClockBoundsExpr(*this);
}

int32_t ClockBoundsExpr::evaluate(EvaluationContext&)
{
    throw Bug("ClockBoundsExpr cannot be evaluated, use get_bounds instead.");
}

// ---- ValueClockExpr, ClockAccessExpression ----

ValueClockExpr::ValueClockExpr(std::shared_ptr<Expression> inner): Expression{false, false, false}, inner{std::move(inner)}
{}

ValueClockExpr::~ValueClockExpr() = default;

std::shared_ptr<Expression> ValueClockExpr::negate()
{
    return std::make_shared<ValueClockExpr>(inner->negate());
}

int32_t ValueClockExpr::evaluate(EvaluationContext& context)
{
    // A dynamic context also collects the delay at which the value changes
    // (for sampling); any other context gets the value alone.
    auto* dynamic = dynamic_cast<DynamicEvalContext*>(&context);
    if (dynamic != nullptr) {
        // Must come before the inner evaluation, and record() after it, so that the pair brackets
        // exactly this expression.
        dynamic->resetWindow();
    }
    const int32_t r = inner->evaluate(context);
    if (dynamic != nullptr) {
        dynamic->record();
    }
    // Stores the integer result as a double too, overwriting whatever the inner expression left in
    // the register.
    context.setDoubleResult(r);
    return r;
}

ClockAccessExpression::ClockAccessExpression(std::shared_ptr<Expression> inner):
    Expression{false, false, false}, inner{std::move(inner)}
{}

ClockAccessExpression::~ClockAccessExpression() = default;

std::shared_ptr<Expression> ClockAccessExpression::negate()
{
    throw std::logic_error("ClockAccessExpression negation should not happen");
}

// Answers the clock's index, while its value goes to the double register; a caller that wants the
// value must read it there.
int32_t ClockAccessExpression::evaluate(EvaluationContext& context)
{
    const int32_t c = inner->evaluate(context);
    ConcreteState* state = context.getConcreteState();
    if (state == nullptr) {
        throw Bug("A clock value needs a concrete state");
    }
    context.setDoubleResult(state->getClockDouble(static_cast<uint32_t>(c), position));
    return c;
}

double clockValueOf(Expression* clock, const ConcreteState& state)
{
    if (clock == nullptr) {
        // With no clock expression, the system's time clock is read instead.
        return state.clockValues()[state.getSystem()->timeClockIndex];
    }
    // The context takes a mutable state, so the index expression runs on a copy and the caller's
    // state stays untouched.
    ConcreteState copy(state);
    ConcreteEvalContext context(&copy);
    const int32_t index = clock->evaluate(context);
    return copy.clockValues()[index];
}
