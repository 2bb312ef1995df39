// Model expressions into run-time expressions: integer and boolean parts
// become byte-code fragments; expressions over clocks are split at their
// connectives into clock constraints in the normal form positive - negative
// < or <= bound; bounded quantifiers are unrolled; quantifiers over dynamic
// processes become iterating expressions; sup, inf and bounds queries become
// clock-bounds expressions. Used by the compiler itself and by the engines'
// property compilers after compilation.

#include "compiler/system_compiler.h"

#include "base/exceptions.h"
#include "dbm/bound.h"
#include "compiler/bytecode/expression_analyser.h"
#include "compiler/bytecode/program.h"
#include "compiler/bytecode/program_expression.h"
#include "compiler/compiled_model_dump.h"
#include "compiler/mitl_nodes.h"
#include "system/basic_expressions.h"
#include "system/clock_expressions.h"
#include "system/location.h"
#include "system/normalisation.h"
#include "system/system.h"
#include "system/variable.h"


#include <algorithm>
#include <limits>

using namespace QUILL;

namespace {

/// Sums along a zone's paths stay in range only when every constant keeps to
/// the limit, which shrinks as clocks are added.
std::string outOfRangeClockConstant(int32_t limit)
{
    return "$Out_of_range_clock_constraint: the largest constant the zones can hold is " + std::to_string(limit);
}

/// Interned constants and the variables that plain reads compile to are
/// shared by every use: their position is left alone, so that no use takes
/// over another's position.
const std::shared_ptr<Expression>& positioned(const std::shared_ptr<Expression>& compiled, const position_t& position)
{
    // The argument's own reference is returned, so a caller that passes a temporary must copy the
    // result within the same full expression, as the return statements in this file do. A null
    // pointer fails the first test and passes through unchanged.
    Expression* expression = compiled.get();
    if (expression != nullptr && dynamic_cast<Constant*>(expression) == nullptr &&
        dynamic_cast<DoubleConstant*>(expression) == nullptr && dynamic_cast<Variable*>(expression) == nullptr)
        expression->setPosition(position);
    return compiled;
}

std::shared_ptr<Expression> disjoin(const std::shared_ptr<Expression>& left, const std::shared_ptr<Expression>& right)
{
    // A null operand drops out instead of counting as true or false: with only one side present
    // that side is the whole result, and with both null the result is null.
    if (!left)
        return right;
    if (!right)
        return left;
    return std::make_shared<OrExpr>(left, right);
}

/// A fragment whose value depends on the clocks of the running dynamic
/// instances (a dynamic sum over constraints, a member clock of an instance):
/// its read list cannot name them, yet it is no constant.
class TimedFragment final : public ProgramExpression
{
public:
    TimedFragment(const std::shared_ptr<Program>& program, int32_t start, IntervalList reads, IntervalList writes):
        ProgramExpression{program, start, std::move(reads), std::move(writes)}
    {
        // The first two flags are kept as the base class set them, and only the third is forced
        // on.
        setFlags(isTrivial(), isConvex(), true);
    }

    bool isConstant() const override { return false; }
};

// Searches the whole tree, so a dynamic member or a quantifier nested deep inside arithmetic or a
// call argument is found too. An empty expression reads nothing.
bool readsInstances(const expression_t& e)
{
    if (e.empty())
        return false;
    const kind_t kind = e.get_kind();
    if (kind == DYNAMIC_DOT || kind == FORALL_DYNAMIC || kind == EXISTS_DYNAMIC || kind == SUM_DYNAMIC ||
        kind == FOREACH_DYNAMIC)
        return true;
    for (size_t i = 0; i < e.get_size(); ++i)
        if (readsInstances(e[i]))
            return true;
    return false;
}

bool readsClocks(const expression_t& e)
{
    return e.uses_clock() || e.uses_hybrid_clock();
}

/// Whether the value is an affine function of the clocks, with coefficients
/// that time does not change: then along a delay it is linear.
bool affineInClocks(const expression_t& e)
{
    // Clock-free values count as affine whatever their kind, so the cases below only have to judge
    // expressions that do read a clock.
    if (e.empty() || !readsClocks(e))
        return true;
    switch (e.get_kind()) {
    case IDENTIFIER:
    case DOT:
    // The type tested is that of the selected cell. A read that involves clocks but does not
    // itself yield a clock is refused.
    case ARRAY: return e.get_type().is(CLOCK) || e.get_type().is(HYBRID);
    case DYNAMIC_DOT: return affineInClocks(e[0]);
    case PLUS:
    case MINUS: return affineInClocks(e[0]) && affineInClocks(e[1]);
    case UNARY_MINUS: return affineInClocks(e[0]);
    case MULT:
        // One factor at most may read clocks. 3 * x passes through the second half, while x * y
        // fails both halves, because along a delay it grows quadratically.
        return (affineInClocks(e[0]) && !readsClocks(e[1])) || (!readsClocks(e[0]) && affineInClocks(e[1]));
    // x / 2 is x scaled by a fixed factor, but 2 / x is not linear, so the divisor must be free of
    // clocks.
    case DIV: return affineInClocks(e[0]) && !readsClocks(e[1]);
    // The test must not read clocks: if it did, the value could switch from one branch to the
    // other in the middle of a delay and stop being one straight line.
    case INLINE_IF: return !readsClocks(e[0]) && affineInClocks(e[1]) && affineInClocks(e[2]);
    case SUM_DYNAMIC: return affineInClocks(e[2]);
    // Every other kind that reads clocks is taken as not affine. A new kind has to be added above
    // before its fragments can get the mark.
    default: return false;
    }
}

}  // namespace

// ---- Constants ----

void SystemCompiler::noteClockConstant(int64_t magnitude, const QUILL::position_t& position)
{
    // The limit depends on the number of zone clocks, which is final only after
    // checkClockConstants has run. Until then only the largest magnitude is remembered; from then
    // on each constant is checked at once, so properties compiled later fail at their own
    // position.
    if (clocksKnown) {
        const int32_t limit = dbm::maxModelConstant(static_cast<uint32_t>(system->zoneClockCount()));
        if (magnitude > limit)
            throw CompileError{outOfRangeClockConstant(limit), position};
        return;
    }
    // The strict comparison keeps the first of several equally large constants, so the later error
    // points at its earliest occurrence.
    if (magnitude > largestClockConstant) {
        largestClockConstant = magnitude;
        largestClockConstantAt = position;
    }
}

void SystemCompiler::checkClockConstants()
{
    // Must run once all zone clocks are registered, because the limit is computed from their
    // count. Testing only the largest constant and the largest initial value is enough: if these
    // fit, all the smaller ones do.
    const int32_t limit = dbm::maxModelConstant(static_cast<uint32_t>(system->zoneClockCount()));
    if (largestClockConstant > limit)
        throw CompileError{outOfRangeClockConstant(limit), largestClockConstantAt};
    if (largestClockInitial > limit)
        throw CompileError{"$Initial_value_out_of_range: the largest constant the zones can hold is " +
                               std::to_string(limit),
                           largestClockInitialAt};
    for (ClockVariable* clock : system->zoneClocks)
        clock->setValueLimit(limit);
    // Set only after both checks have passed. From here on noteClockConstant compares directly and
    // no longer records.
    clocksKnown = true;
}

std::shared_ptr<Expression> SystemCompiler::constantExpression(int32_t value)
{
    // Each distinct value gets a single push-and-halt fragment, and later requests share it. The
    // returned object must therefore not be changed for the sake of one use.
    const auto cached = constantCache.find(value);
    if (cached != constantCache.end())
        return cached->second;
    // The address has to be taken before anything is emitted, since it becomes the entry point of
    // the fragment.
    const int32_t start = program->getAddress();
    program->emit({}, op::push, value);
    program->emit({}, op::halt);
    std::shared_ptr<Expression> constant = program->makeExpression(start, IntervalList{}, IntervalList{});
    constantCache.emplace(value, constant);
    return constant;
}

// ---- Conditions ----

std::shared_ptr<Expression> SystemCompiler::compileCondition(const expression_t& e,
                                                            const std::shared_ptr<Expression>& deadlock)
{
    // The type decides before the kind does. With a clock x and an integer i, i < 3 && i > 0 is
    // integral and becomes one fragment, whereas x < 3 && i > 0 is split at the AND: x < 3 goes to
    // normaliseConstraint and i > 0 comes back here to be compiled as a value.
    const type_t type = e.get_type();
    // Integer and boolean connectives stay one fragment.
    if (type.is(INT) || type.is(BOOL) || type.is(PROCESS_VAR) || type.is(LOCATION) || type.is(LOCATION_EXPR))
        return compileValue(e);
    const position_t& position = e.get_position();
    switch (e.get_kind()) {
    case AND: {
        // The right operand is compiled first, which fixes the order of the emitted byte code, but
        // the operands are still joined in source order.
        auto right = compileCondition(e[1], deadlock);
        auto left = compileCondition(e[0], deadlock);
        return positioned(conjoin(left, right), position);
    }
    case OR: {
        auto right = compileCondition(e[1], deadlock);
        auto left = compileCondition(e[0], deadlock);
        return positioned(disjoin(left, right), position);
    }
    case LT:
    case LE:
    case EQ:
    case NEQ:
    case GE:
    case GT: return positioned(normaliseConstraint(e), position);
    case NOT: {
        auto operand = compileCondition(e[0], deadlock);
        // A null operand, such as a deadlock condition the caller did not supply, has nothing to
        // negate and stays null.
        return operand ? positioned(operand->negate(), position) : operand;
    }
    case FORALL:
    case EXISTS:
    case SUM: return positioned(unrollCondition(e, deadlock), position);
    // Each occurrence returns the same object that the caller passed in, so no position is set
    // here.
    case DEADLOCK: return deadlock;
    // A formula of another language (MITL, paths) has no meaning as a condition.
    default: throw CompileError{"$Cannot_build_expression", position};
    }
}

std::shared_ptr<Expression> SystemCompiler::unrollCondition(const expression_t& e,
                                                           const std::shared_ptr<Expression>& deadlock)
{
    const kind_t kind = e.get_kind();
    // e[0] declares the bound symbol and e[1] is the body. Both ends of the symbol's range must
    // evaluate at compile time, since one copy of the body is compiled for each value.
    const symbol_t bound = e[0].get_symbol();
    const auto [lowerBound, upperBound] = bound.get_type().get_range();
    const int32_t lower = evaluateConstant(lowerBound);
    const int32_t upper = evaluateConstant(upperBound);
    // The count is computed in 64 bits, because the full int32 range has 4294967296 values. The
    // object lives until the function returns, so quantifiers nested in the body are unrolled
    // while it is still in place.
    const QuantifierCopies copies{*this, int64_t{upper} - lower + 1, e.get_position()};
    // An empty range makes forall true, and exists and sum 0, without compiling the body at all.
    if (upper < lower)
        return constantExpression(kind == FORALL ? 1 : 0);
    std::vector<std::shared_ptr<Expression>> instances;
    instances.reserve(static_cast<std::size_t>(int64_t{upper} - lower + 1));
    // The counter is 64 bits wide so that the loop can end when upper is 2147483647; an int32
    // counter would overflow on the last increment.
    for (int64_t v = lower; v <= upper; ++v) {
        checkStop();
        // The value replaces the bound symbol before compilation, so the copies need no loop
        // variable at run time. For a range of 0 to 2 and the body x > i, the copies are x > 0, x
        // > 1 and x > 2.
        instances.push_back(compileCondition(substituteConstant(e[1], bound, static_cast<int32_t>(v)), deadlock));
    }
    // Stays in scope while the copies are joined below, so that a stop request can also be noticed
    // there and not only between copies.
    const NormalisationPoll poll{[this] { checkStop(); }};
    if (kind == FORALL)
        return conjoinAll(instances);
    if (kind == EXISTS)
        return disjoinAll(instances);
    auto sum = std::make_shared<SumExpr>();
    for (std::shared_ptr<Expression>& instance : instances)
        sum->add(std::move(instance));
    return sum;
}

std::shared_ptr<Expression> SystemCompiler::compileQuantified(const expression_t& e, bool asDouble)
{
    const int32_t start = program->getAddress();
    const position_t& position = e.get_position();
    const kind_t kind = e.get_kind();
    // A sum of values (not a count of constraints that hold) is plain code.
    const bool valueSum = kind == SUM_DYNAMIC && !e.get_type().is(DYNAMIC_SUM_TYPE) && !e.get_type().is_integral();
    // These forms do not become a fragment of their own. The body is compiled once against a state
    // variable that stands for the current instance, and the resulting expression does the
    // iterating.
    if (kind == FOREACH_DYNAMIC || (kind == SUM_DYNAMIC && !valueSum)) {
        const bool foreach = kind == FOREACH_DYNAMIC;
        // The variable ranges from -1 to 2147483647 and starts at -1. It is created as dynamic,
        // and the binding below makes the bound name in the body refer to it.
        const auto variable = system->makeStateVariable(foreach ? "FOREACH" : "SUM", -1,
                                                        std::numeric_limits<int32_t>::max(), -1, true);
        template_t& iterated = dynamicTemplateNamed(e[1], "temp should not be nullptr at this time");
        const std::string name = e[0].get_symbol().get_name();
        const expression_t& body = e[2];
        // The binding must cover the compilation of the body and nothing else. It is popped on the
        // failure path as well, since otherwise the name would go on resolving to this variable in
        // whatever is compiled next.
        pushDynamicBinding(name, variable.get(), &iterated);
        std::shared_ptr<Expression> compiled;
        try {
            // A sum that reaches this point counts constraints, so its body is compiled as a
            // condition, and so is the guard of a foreach. Any other foreach body is a value and
            // is compiled as a double, possibly iterating again.
            if (!foreach || body.get_type().is_guard())
                compiled = std::make_shared<ValueClockExpr>(compileCondition(body));
            else
                compiled = compileQuantified(body, true);
        } catch (...) {
            popDynamicBinding(name);
            throw;
        }
        popDynamicBinding(name);
        std::shared_ptr<Expression> result;
        if (foreach)
            result = std::make_shared<ForeachExpr>(body.str(), variable.get(), iterated.dynamic_index, compiled);
        else
            result = std::make_shared<DynamicSumExpression>(compiled, variable.get());
        return positioned(result, position);
    }

    // A double result needs doubleRet ahead of the closing halt, while the other path halts
    // directly after the value has been computed.
    if (asDouble) {
        compileDouble(e, true);
        program->emit(position, op::doubleRet);
    } else {
        compileRvalue(e);
    }
    program->emit(position, op::halt);
    // Possible index targets and plain reads go into the same list, so the dependencies cover
    // cells that are chosen only at run time.
    IntervalList reads;
    analyser->collectPossibleIndex(e, reads);
    analyser->collectReads(e, reads);
    IntervalList writes;
    analyser->collectWrites(e, writes);
    if (compiled_model_dump::active())
        compiled_model_dump::addExpressionLine(start, reads, writes, e.str());
    std::shared_ptr<Expression> result;
    // An expression that depends on both instances and clocks needs the fragment type that never
    // reports itself constant, because its read list alone would not show that time changes it.
    if (e.get_type().is(DYNAMIC_SUM_TYPE) || (readsInstances(e) && readsClocks(e)))
        result = std::make_shared<TimedFragment>(program, start, std::move(reads), std::move(writes));
    else
        result = program->makeExpression(start, reads, writes);
    // The cast filters out results that are not fragments, such as the shared variable of a plain
    // read. Clock-free values pass affineInClocks too, so their fragments also carry the mark.
    if (auto* fragment = dynamic_cast<FragmentExpression*>(result.get()); fragment != nullptr && affineInClocks(e))
        fragment->markAffineInClocks();
    return positioned(result, position);
}

std::shared_ptr<Expression> SystemCompiler::compileClockBounds(const expression_t& e, int kind)
{
    // The three query kinds differ only in the wrapper: each gets the same compiled value and the
    // clocks found among the variables that e mentions.
    const IntervalList clocks = system->intersectIntervals(analyser->collectVariables(e));
    std::shared_ptr<Expression> value = compileValue(e);
    switch (kind) {
    case SUP: return std::make_shared<ClockSupExpr>(value, clocks);
    case INF: return std::make_shared<ClockInfExpr>(value, clocks);
    default: return std::make_shared<ClockBoundsExpr>(value, clocks);
    }
}

std::shared_ptr<Expression> SystemCompiler::compileSup(const expression_t& e) { return compileClockBounds(e, SUP); }
std::shared_ptr<Expression> SystemCompiler::compileInf(const expression_t& e) { return compileClockBounds(e, INF); }
std::shared_ptr<Expression> SystemCompiler::compileBounds(const expression_t& e)
{
    return compileClockBounds(e, BOUNDS);
}

void SystemCompiler::compileProgressMeasures(const std::list<progress_t>& measures)
{
    for (const progress_t& measure : measures) {
        // A measure without a guard is stored with a null guard, so code that walks
        // progressMeasures has to test for it.
        std::shared_ptr<Expression> guard = measure.guard.empty() ? nullptr : compileValue(measure.guard);
        std::shared_ptr<Expression> value = compileValue(measure.measure);
        system->progressMeasures.push_back({std::move(guard), std::move(value)});
    }
}

// ---- Clock constraints ----

std::shared_ptr<Expression> SystemCompiler::normaliseConstraint(const expression_t& c)
{
    // Orderings become a single constraint, while EQ and NEQ are rewritten into orderings and sent
    // back through compileCondition. Rate equations are the exception: they are recorded on the
    // current location and leave only a true condition behind.
    const kind_t kind = c.get_kind();
    const position_t& position = c.get_position();
    switch (kind) {
    case LT:
    case LE:
    case GE:
    case GT: {
        // Both sides are gathered into one form. With clocks x and y, x - y < 5 has x as positive,
        // y as negative and 5 as bound. An empty clock stands for the constant 0, as does an empty
        // bound.
        ClockConstraintForm form;
        form.addSide(c[0], true);
        form.addSide(c[1], false);
        const bool strict = kind == LT || kind == GT;
        if (kind == GE || kind == GT) {
            // Swapping the clocks and negating the bound turns a lower bound into an upper one: x
            // > 3 becomes 0 - x < -3, with the strictness unchanged. An empty bound is zero and
            // needs no negation.
            std::swap(form.positive, form.negative);
            if (!form.bound.empty())
                form.bound = expression_t::create_unary(UNARY_MINUS, form.bound, form.bound.get_position(),
                                                        form.bound.get_type());
        }
        IntervalList dependencies;
        // Candidates stay separate for each side, because clocksI and clocksJ are derived from
        // them, while dependencies collects the reads of both sides. An empty side returns early
        // and leaves its candidate list empty.
        auto compileClock = [&](const expression_t& clock, IntervalList& candidates) {
            if (clock.empty())
                return constantExpression(0);
            std::shared_ptr<Expression> compiled = compileValue(clock);
            analyser->collectPossibleIndex(clock, candidates);
            dependencies.unite(candidates);
            analyser->collectReads(clock, dependencies);
            return compiled;
        };
        IntervalList positiveCandidates;
        IntervalList negativeCandidates;
        std::shared_ptr<Expression> i = compileClock(form.positive, positiveCandidates);
        std::shared_ptr<Expression> j = compileClock(form.negative, negativeCandidates);

        // A double bound has no integer range to check, so this path returns before
        // noteClockConstant and before a ClockTerm is filled in.
        if (!form.bound.empty() && form.bound.get_type().is(DOUBLE)) {
            std::shared_ptr<Expression> bound = compileQuantified(form.bound, true);
            return std::make_shared<DoubleClockExpr>(i, j, bound, strict, false);
        }
        ClockTerm term;
        term.strict = strict ? 1 : 0;
        if (form.bound.empty()) {
            term.bound = constantExpression(0);
        } else {
            term.bound = compileValue(form.bound);
            ExpressionAnalyser::Range range{};
            // The bound needs a known range so that its largest constant can be checked. A failure
            // to find one is reported as a compile error at the position of the constraint.
            try {
                range = analyser->getRange(form.bound);
            } catch (const UndefinedRangeException& failure) {
                throw CompileError{failure.what(), position};
            }
            // The larger magnitude of the two ends counts: a range of -7 to 4 gives max(4, 7) = 7.
            // Widening before the negation matters, since the negative of -2147483648 does not fit
            // in int32.
            noteClockConstant(std::max(int64_t{range.hi}, -int64_t{range.lo}), position);
            term.rangeLow = range.lo;
            term.rangeHigh = range.hi;
            IntervalList possible;
            analyser->collectPossibleIndex(form.bound, possible);
            dependencies.unite(possible);
            analyser->collectReads(form.bound, dependencies);
        }
        term.i = std::move(i);
        term.j = std::move(j);
        // Built from the candidates of each side and not from dependencies, which by now also
        // contains what the bound reads.
        term.clocksI = system->intersectIntervals(positiveCandidates);
        term.clocksJ = system->intersectIntervals(negativeCandidates);
        term.readIntervals = std::move(dependencies);
        return std::make_shared<ClockExpr>(std::move(term));
    }
    case EQ: {
        // The derivative may stand on either side, so x' == 2 and 2 == x' are handled alike. The
        // variable is the operand of the derivative node, or the node itself when it has no
        // operands.
        if (c.get_type().is(RATE_INVARIANT)) {
            const int side = c[0].get_type().is(RATE) ? 0 : 1;
            const expression_t& derivative = c[side];
            const expression_t& rate = c[1 - side];
            const expression_t variable = derivative.get_size() > 0 ? derivative[0] : derivative;
            // The rate of a cost variable is not recorded here; the equation simply counts as
            // true.
            if (variable.get_type().is(COST))
                return constantExpression(1);
            // A rate belongs to the location being compiled, so an equation that appears anywhere
            // else has nothing to attach to and is rejected.
            if (currentLocation == nullptr)
                throw CompileError{"$Cannot_build_expression", position};
            std::shared_ptr<Expression> clock = compileValue(variable);
            std::shared_ptr<Expression> compiledRate = compileQuantified(rate, true);
            currentLocation->addClockRate(clock, compiledRate);
            // A rate that uses floating point or reads a clock sets a flag for the whole system; a
            // plain integer rate such as 2 leaves it alone.
            if (rate.uses_fp() || rate.uses_clock() || rate.uses_hybrid_clock())
                system->complexRates = true;
            return constantExpression(1);
        }
        // x == 5 becomes x <= 5 && x >= 5, that is x - 0 <= 5 and 0 - x <= -5. The new nodes keep
        // the type of the original, so that compileCondition splits them and does not treat them
        // as one integer value.
        const expression_t below = expression_t::create_binary(LE, c[0], c[1], position, c.get_type());
        const expression_t above = expression_t::create_binary(GE, c[0], c[1], position, c.get_type());
        return compileCondition(expression_t::create_binary(AND, below, above, position, c.get_type()));
    }
    case NEQ: {
        // x != 5 leaves out a single point, which no single difference constraint can express, so
        // it becomes x < 5 || x > 5.
        const expression_t below = expression_t::create_binary(LT, c[0], c[1], position, c.get_type());
        const expression_t above = expression_t::create_binary(GT, c[0], c[1], position, c.get_type());
        return compileCondition(expression_t::create_binary(OR, below, above, position, c.get_type()));
    }
    default: throw Bug{"Cannot normalise constraint of this kind"};
    }
}

std::shared_ptr<Expression> SystemCompiler::compileMitl(const expression_t& formula)
{
    // compileMitlCore leaves the position of most nodes to its caller, so the outermost one is set
    // here.
    std::shared_ptr<Expression> node = compileMitlCore(formula, false);
    node->setPosition(formula.get_position());
    return node;
}

// Operands are compiled right before left, as the byte code of their atoms
// is laid out in that order. A negation becomes the dual connective over
// negated operands: release for until, disjunction for conjunction, weak
// next for next, forall for exists, and the negated condition for an atom.
std::shared_ptr<Expression> SystemCompiler::compileMitlCore(const expression_t& formula, bool negated)
{
    // A negation produces no node of its own; it only flips the flag, so two in a row cancel out.
    // It is tested first because NOT does not belong to the range of kinds accepted below.
    if (!formula.empty() && formula.get_kind() == NOT) {
        std::shared_ptr<Expression> node = compileMitlCore(formula[0], !negated);
        node->setPosition(formula.get_position());
        return node;
    }
    // The check relies on the MITL kinds being consecutive in the enumeration, with MITL_RELEASE
    // first and MITL_FORALL_DYNAMIC last.
    if (formula.empty() || formula.get_kind() < MITL_RELEASE || formula.get_kind() > MITL_FORALL_DYNAMIC)
        throw Bug{"Not an MITL formula"};
    // A build without the statistical checker has nothing to monitor them with.
    const MitlNodeFactory* nodes = mitlNodeFactory();
    if (nodes == nullptr)
        throw CompileError{"MITL formulas are not supported", formula.get_position()};
    const expression_t& f = formula;
    auto operand = [&](const expression_t& e) {
        std::shared_ptr<Expression> node = compileMitlCore(e, negated);
        node->setPosition(e.get_position());
        return node;
    };
    switch (f.get_kind()) {
    case MITL_RELEASE:
    case MITL_UNTIL: {
        // Both time bounds must evaluate at compile time. Negation leaves the interval as it is
        // and only exchanges the connective.
        const double lower = evaluateConstant(f[1]);
        const double upper = evaluateConstant(f[2]);
        auto right = operand(f[3]);
        auto left = operand(f[0]);
        // The != acts as an exclusive or: a plain until and a negated release both build until,
        // and the other two combinations build release. The conjunction below uses the same
        // scheme.
        return (f.get_kind() == MITL_UNTIL) != negated ? nodes->until(std::move(left), std::move(right), lower, upper)
                                                        : nodes->release(std::move(left), std::move(right), lower, upper);
    }
    case MITL_CONJ:
    case MITL_DISJ: {
        auto right = operand(f[1]);
        auto left = operand(f[0]);
        return (f.get_kind() == MITL_CONJ) != negated ? nodes->conj(std::move(left), std::move(right))
                                                       : nodes->disj(std::move(left), std::move(right));
    }
    case MITL_NEXT: return nodes->next(operand(f[0]), negated);
    case MITL_ATOM: {
        std::shared_ptr<Expression> condition = compileCondition(f[0]);
        if (!negated)
            return nodes->atom(std::move(condition), f[0]);
        // The source handed to the atom is negated along with its condition, so that the two
        // describe the same formula.
        const expression_t source = expression_t::create_unary(NOT, f[0], f[0].get_position(), f[0].get_type());
        return nodes->atom(positioned(condition->negate(), f[0].get_position()), source);
    }
    default: break;
    }
    // MITL_EXISTS_DYNAMIC, MITL_FORALL_DYNAMIC: the bound name, the template, the body.
    const bool exists = (f.get_kind() == MITL_EXISTS_DYNAMIC) != negated;
    // The quantifier is chosen with the same exclusive or, and the body gets the negation through
    // operand. The bound name is visible only while the body is compiled, and it is removed even
    // when that throws.
    const auto variable =
        system->makeStateVariable(exists ? "EXISTS" : "FORALL", -1, std::numeric_limits<int32_t>::max(), -1, true);
    template_t& iterated = dynamicTemplateNamed(f[1], "temp should not be nullptr at this time");
    const std::string name = f[0].get_symbol().get_name();
    pushDynamicBinding(name, variable.get(), &iterated);
    std::shared_ptr<Expression> body;
    try {
        body = operand(f[2]);
    } catch (...) {
        popDynamicBinding(name);
        throw;
    }
    popDynamicBinding(name);
    return exists ? nodes->exists(variable, std::move(body), iterated.dynamic_index)
                  : nodes->forall(variable, std::move(body), iterated.dynamic_index);
}
