// Property compilation: the parts of a parsed query turned into run-time
// expressions in the job's expression list (entry 0 is "the" expression of
// a query), the constant bounds and counts of statistical queries in job
// fields, and the bound lists of sup, inf and bounds queries.

#include "base/exceptions.h"
#include "compiler/bytecode/expression_analyser.h"
#include "compiler/system_compiler.h"
#include "engine/checker/model_checker.h"
#include "engine/filters/deadlock.h"
#include "engine/job.h"
#include "model/document/kind.h"
#include "model/document/type.h"
#include "model/parser/property_builder.h"
#include "system/evaluation_context.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/normalisation.h"
#include "system/system.h"
#include "system/variable.h"

#include <ostream>
#include <sstream>
#include <string>

namespace {

/// The refusal of a run bound: a time bound ("<=") needs a time of at least
/// 1, a step bound ("#<=") a count of at least 0.
std::string invalidBoundText(int32_t value, bool timed)
{
    // A time bound of 0 gives "Invalid bound value 0: a time bound must be at least 1". The value
    // is not tested here: callers have already compared it with 1 or 0, depending on `timed`.
    return "Invalid bound value " + std::to_string(value) +
           (timed ? ": a time bound must be at least 1" : ": a step bound must not be negative");
}

/// An integer observation of a simulation, read as a double.
class IntegerObservation : public Expression
{
public:
    // The traits are read from the parameter before it is moved away: the base class is
    // initialised ahead of the member, so `inner` still points to the expression at that point.
    explicit IntegerObservation(std::shared_ptr<Expression> inner):
        Expression{inner->isTrivial(), inner->isConvex(), inner->hasClocks()}, inner{std::move(inner)}
    {
        // `this->` is needed: the parameter of the same name hides the member and has already been
        // moved from.
        setPosition(this->inner->getPosition());
    }

    // Visitors are handed on to the wrapped expression, so they see its real structure and not the
    // wrapper.
    void accept(ExpressionVisitor& visitor) override { inner->accept(visitor); }
    std::shared_ptr<Expression> negate() override
    {
        // The negation is wrapped again, since a bare negated expression would not be sure to
        // leave a double in the context.
        return std::make_shared<IntegerObservation>(inner->negate());
    }
    int32_t evaluate(EvaluationContext& context) override
    {
        // The inner evaluation comes first, so the double stored afterwards replaces whatever that
        // evaluation left in the context. The integer is still returned for callers that read the
        // result directly.
        const int32_t value = inner->evaluate(context);
        context.setDoubleResult(static_cast<double>(value));
        return value;
    }
    std::ostream& print(std::ostream& out) const override { return inner->print(out); }

private:
    std::shared_ptr<Expression> inner;
};

bool isConstantExpression(const QUILL::expression_t& e)
{
    // Looks at the top node only: a literal qualifies, a sum of two literals does not. Bounds rely
    // on this to tell a time or step marker from an expression that measures the run.
    return e.get_kind() == QUILL::CONSTANT;
}

/// Types whose values a simulation observes as conditions.
bool observedAsCondition(const QUILL::expression_t& e)
{
    // Decided before the type is read, so a dynamic foreach goes on to the later branches of
    // compileSimulation even when its type is integral.
    if (e.get_kind() == QUILL::FOREACH_DYNAMIC) {
        return false;
    }
    const QUILL::type_t type = e.get_type();
    // Plain integers are included here but not in isCondition. They are compiled through the same
    // call as truth values, yet get no condition to follow inside delays.
    return type.is(QUILL::INT) || type.is(QUILL::BOOL) || type.is(QUILL::LOCATION) ||
           type.is(QUILL::PROCESS_VAR) || type.is(QUILL::GUARD) || type.is(QUILL::INVARIANT);
}

/// Run bounds are whole numbers; one that is not is an error of its query alone.
void requireIntegerBound(const QUILL::expression_t& bound)
{
    if (!bound.get_type().is_integral()) {
        throw CannotEvaluateExpression("$Integer_expected", bound.get_position(), "", -1);
    }
}

/// A condition, whose truth may change while time passes: compiled as one,
/// so that its truth can be followed along delays.
bool isCondition(const QUILL::expression_t& e)
{
    const QUILL::type_t type = e.get_type();
    return type.is(QUILL::BOOL) || type.is(QUILL::GUARD) || type.is(QUILL::INVARIANT) ||
           type.is(QUILL::CONSTRAINT);
}

}  // namespace

void ModelChecker::compileProperty(const std::shared_ptr<AbstractJob>& queryJob)
{
    // Fills the job from its parsed property. The order of the addExpression calls is what gives
    // each entry its index, so reordering them changes what an index refers to.
    AbstractJob& target = *queryJob;
    // Throws when no system is compiled, before the job's earlier expressions are cleared.
    System& compiled = *getSystem();
    // `deadlock` in a property evaluates through this expression.
    auto deadlock = std::make_shared<DeadlockExpr>(filters, compiled);
    target.clearExpressions();
    // Starts false for each query, because its value at the end is copied into queryFloatingPoint
    // and would otherwise carry over from the previous one.
    compiled.floatingPoint = false;

    const QUILL::expression_t& property = target.property.expression;
    auto sub = [&](std::size_t i) { return property[i]; };
    auto plain = [&](const QUILL::expression_t& e) {
        target.addExpression(e, compiler->compileCondition(e, deadlock));
    };
    auto negated = [&](const QUILL::expression_t& e) {
        const std::shared_ptr<Expression> condition = compiler->compileCondition(e, deadlock);
        // A negation of a long quantifier's unrolled terms sees a stop request.
        const NormalisationPoll poll{[this] { checkStopWhileCompiling(); }};
        // The source expression is stored as written beside a compiled form of opposite sense. The
        // poll is a named local so that it lives through this negate call.
        target.addExpression(e, condition->negate());
    };

    switch (target.kind()) {
    // Universal properties are turned into searches for a counterexample. For "always x < 5" the
    // entry is x >= 5, so reaching it refutes the property; "eventually p" is refuted by a path
    // that stays in not p.
    case QUILL::PROP_AG:
    case QUILL::PROP_AF:
        negated(sub(0));
        break;
    case QUILL::PROP_EF:
    case QUILL::PROP_EG:
        plain(sub(0));
        break;
    case QUILL::PROP_LEADS_TO:
        // A counterexample to "p leads to q" is a state where p holds, followed by a path on which
        // q stays false: hence p as entry 0 and not q as entry 1.
        plain(sub(0));
        negated(sub(1));
        break;
    case QUILL::PROP_SCENARIO:
        // Only a property already composed with its observer has this form, and it is laid out
        // like leads-to. Otherwise the expression list stays empty.
        if (property.get_kind() == QUILL::SCENARIO_OBSERVER && property.get_size() == 2) {
            plain(sub(0));
            negated(sub(1));
        }
        break;
    case QUILL::PROP_PROBA_MIN_BOX:
    case QUILL::PROP_PROBA_MIN_DIAMOND:
    case QUILL::PROP_PROBA_BOX:
    case QUILL::PROP_PROBA_DIAMOND: {
        const int32_t kind = target.kind();
        // -1 when the query names no run count.
        target.runCount = compiler->evaluateConstant(sub(0));
        // Only 0 is refused, because -1 is the legitimate mark for a query without a run count.
        if (target.runCount == 0) {
            throw CannotEvaluateExpression("$Please_specify_a_positive_number_of_runs", sub(0).get_position(), "",
                                           -1);
        }
        // Tested before the box and diamond cases, since parts 3 and 4 are read differently there.
        // Part 4 is compiled first so that the goal becomes entry 0.
        if (QUILL::isUntilEstimate(property)) {
            // p U q: the goal q, then what ends a run unsatisfied, not p.
            target.probabilityBound = -1.0;
            plain(sub(4));
            negated(sub(3));
            evaluateQueryBound(target, 1, 2);
            break;
        }
        // A run satisfies a box property unless it meets a violating state, so entry 0 is the
        // violation for a box and the goal itself for a diamond.
        if (kind == QUILL::PROP_PROBA_MIN_BOX || kind == QUILL::PROP_PROBA_BOX) {
            negated(sub(3));
        } else {
            plain(sub(3));
        }
        // Part 4 is a probability threshold for the two MIN kinds and a condition for the others.
        // The -1.0 lies outside the range of probabilities, so it cannot be mistaken for a
        // threshold.
        if (kind == QUILL::PROP_PROBA_MIN_BOX || kind == QUILL::PROP_PROBA_MIN_DIAMOND) {
            target.probabilityBound = compiler->evaluateDoubleConstant(sub(4));
        } else {
            target.probabilityBound = -1.0;
            negated(sub(4));
        }
        // Comes last because a bound on an expression appends that expression. It lands at entry 1
        // for the MIN kinds and at entry 2 for the others, behind the negated part 4.
        evaluateQueryBound(target, 1, 2);
        break;
    }
    case QUILL::PROP_PROBA_CMP: {
        // Parts 0 to 3 describe the first side (bound, path kind, condition) and parts 4 to 7 the
        // second side in the same order.
        target.firstPathKind = compiler->evaluateConstant(sub(2));
        std::shared_ptr<Expression> first = compiler->compileQuantified(sub(3), false);
        if (target.firstPathKind == QUILL::BOX) {
            first = first->negate();
        }
        target.secondPathKind = compiler->evaluateConstant(sub(6));
        std::shared_ptr<Expression> second = compiler->compileQuantified(sub(7), false);
        if (target.secondPathKind == QUILL::BOX) {
            second = second->negate();
        }
        // The conditions take entries 0 and 1 before either bound is handled. Entry 2 is then the
        // first side's bound expression if boundKind is 2, otherwise the second side's if it has
        // one.
        target.addExpression(sub(3), first);
        target.addExpression(sub(7), second);
        evaluateQueryBound(target, 0, 1);
        // The second bound is handled here because evaluateQueryBound writes only boundValue and
        // boundKind, which already hold the first.
        requireIntegerBound(sub(5));
        target.secondBoundValue = compiler->evaluateConstant(sub(5));
        if (isConstantExpression(sub(4))) {
            // The bound's marker: 1 for a time bound, 0 for a step bound.
            const bool timed = compiler->evaluateConstant(sub(4)) != 0;
            if (target.secondBoundValue < (timed ? 1 : 0)) {
                throw CannotEvaluateExpression(invalidBoundText(target.secondBoundValue, timed), sub(5).get_position(),
                                               "", -1);
            }
            target.secondBoundKind = timed ? 1 : 0;
        } else {
            target.secondBoundKind = 2;
            target.addExpression(sub(4), compiler->compileQuantified(sub(4), false));
        }
        break;
    }
    case QUILL::PROP_PROBA_EXP:
        target.runCount = compiler->evaluateConstant(sub(0));
        // Stricter than the probability queries: a negative count is refused as well as 0.
        if (target.runCount < 1) {
            throw CannotEvaluateExpression("$Please_specify_a_positive_number_of_runs", sub(0).get_position(), "",
                                           -1);
        }
        target.addExpression(sub(4), isCondition(sub(4)) ? compiler->compileCondition(sub(4))
                                                         : compiler->compileQuantified(sub(4), true));
        target.maximise = compiler->evaluateConstant(sub(3));
        evaluateQueryBound(target, 1, 2);
        break;
    case QUILL::PROP_SIMULATE:
    case QUILL::PROP_SIMULATE_REACH:
        compileSimulation(target);
        break;
    case QUILL::PROP_MITL:
        target.addExpression(sub(0), compiler->compileMitl(sub(0)));
        break;
    case QUILL::PROP_SUP:
    case QUILL::PROP_INF:
    case QUILL::PROP_BOUNDS:
        // The condition is entry 0, so the listed expression i gets entry i + 1 and
        // boundIntervals[i]. The second one listed, for example, is entry 2 with
        // boundIntervals[1].
        plain(sub(0));
        compileBounds(target);
        break;
    default:
        throw Bug("Invalid property type");
    }
    // Reached only when everything compiled; an exception leaves the previous value. For
    // simulations the flag was reset midway and covers the observations alone.
    compiled.queryFloatingPoint = compiled.floatingPoint;
}

void ModelChecker::evaluateQueryBound(AbstractJob& target, std::size_t kindIndex, std::size_t valueIndex)
{
    const QUILL::expression_t& property = target.property.expression;
    // Integrality, then the value, then the marker are checked before a field is written, so a
    // refused bound leaves boundValue and boundKind unchanged.
    requireIntegerBound(property[valueIndex]);
    const int32_t value = compiler->evaluateConstant(property[valueIndex]);
    const QUILL::expression_t& bound = property[kindIndex];
    if (isConstantExpression(bound)) {
        // The bound's marker: 1 for a time bound, 0 for a step bound.
        const bool timed = compiler->evaluateConstant(bound) != 0;
        if (value < (timed ? 1 : 0)) {
            throw CannotEvaluateExpression(invalidBoundText(value, timed), property[valueIndex].get_position(), "",
                                           -1);
        }
        target.boundValue = value;
        target.boundKind = timed ? 1 : 0;
    } else {
        target.boundValue = value;
        // Kind 2 means the run is measured by an expression instead of time or steps. That
        // expression joins the job's list at the next free entry.
        target.boundKind = 2;
        target.addExpression(bound, compiler->compileQuantified(bound, false));
    }
}

void ModelChecker::compileSimulation(AbstractJob& target)
{
    const QUILL::expression_t& property = target.property.expression;
    // Both simulate kinds require a job that carries a SimulationJob.
    SimulationJob& simulation = *target.simulation;
    const int32_t runs = compiler->evaluateConstant(property[0]);
    if (runs == 0) {
        throw CannotEvaluateExpression("Invalid query. Amount of simulations must be greater than zero",
                                       property[0].get_position(), "", -1);
    }
    // Negative counts become 0 before the cast, as -1 converted to an unsigned 64-bit number would
    // be 18446744073709551615.
    simulation.runCount = static_cast<uint64_t>(runs < 0 ? 0 : runs);
    evaluateQueryBound(target, 1, 2);
    // Observations start at part 3 and run up to n. The reach form ends with a filter and a count:
    // with 7 parts these are 5 and 6, n drops to 5, and parts 3 and 4 are observed.
    std::size_t n = property.get_size();
    if (target.kind() == QUILL::PROP_SIMULATE_REACH) {
        simulation.filter = compiler->compileCondition(property[n - 2]);
        simulation.filtered = true;
        const int32_t accepted = compiler->evaluateConstant(property[n - 1]);
        simulation.acceptingRunCount = static_cast<uint64_t>(accepted < 0 ? 0 : accepted);
        n -= 2;
    }
    System& compiled = *system;
    // Reset after the bound and the filter have been compiled, so neither of them affects what
    // compileProperty copies from the flag.
    compiled.floatingPoint = false;
    for (std::size_t i = 3; i < n; ++i) {
        const QUILL::expression_t& e = property[i];
        const std::string name = e.str();
        if (observedAsCondition(e)) {
            std::shared_ptr<Expression> condition = compiler->compileCondition(e);
            // The wrapper shares the condition object, so a truth value's series can hold both the
            // drawn expression and the condition behind it.
            auto observed = std::make_shared<IntegerObservation>(condition);
            // A truth value is drawn with its changes inside delays.
            simulation.series.push_back(
                ObservedSeries{name, observed, {}, -1, false, isCondition(e) ? condition : nullptr});
        } else if (e.get_type().is(QUILL::ARRAY) || e.get_type().is(QUILL::RECORD)) {
            for (Variable* variable : compiled.doubleVariables) {
                const std::string& full = variable->getName();
                // The character after the prefix must open an index or a field: "a" selects "a[0]"
                // and "a.x" but not "ab[0]". Each match becomes a series of its own, and an array
                // or record without a match adds none.
                if (full.size() > name.size() && full.compare(0, name.size(), name) == 0 &&
                    (full[name.size()] == '[' || full[name.size()] == '.')) {
                    simulation.series.push_back(ObservedSeries{full, compiled.findVariable(full), {}});
                }
            }
        } else if (std::shared_ptr<Expression> observed = compiler->compileQuantified(e, true)) {
            // Reached only for a non-null result; an observation that compiles to nothing is left
            // out of the series.
            simulation.series.push_back(ObservedSeries{name, observed, {}});
        }
    }
}

void ModelChecker::compileBounds(AbstractJob& target)
{
    const QUILL::expression_t& list = target.property.expression[1];
    const std::size_t count = list.get_size();
    // Resizing keeps the records of an earlier query, so the loop resets each one before filling
    // it.
    boundIntervals.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const QUILL::expression_t& e = list[i];
        BoundRecord& record = boundIntervals[i];
        record.intervals.clear();
        record.known = false;
        record.exploreAll = false;
        record.statesSeen = 0;
        if (e.get_type().is(QUILL::CLOCK)) {
            switch (target.kind()) {
            case QUILL::PROP_SUP:
                record.intervals.insert(1, 0x7ffffffe);
                target.addExpression(e, compiler->compileSup(e));
                break;
            case QUILL::PROP_INF:
                record.intervals.insert(1, 0x7ffffffe);
                target.addExpression(e, compiler->compileInf(e));
                break;
            default:
                target.addExpression(e, compiler->compileBounds(e));
                break;
            }
        } else {
            // Supremum and infimum records start from the range the analyser derives, so an
            // expression ranging over 0 to 10 begins with that interval. A bounds record starts
            // empty.
            if (target.kind() != QUILL::PROP_BOUNDS) {
                const base::IntRange range = compiler->getAnalyser().getRange(e);
                record.intervals.insert(range.lo, range.hi);
            }
            target.addExpression(e, compiler->compileQuantified(e, false));
        }
    }
}

void ModelChecker::composeObserver()
{
    // Held by value, because the job's property expression is replaced at the end of this
    // function.
    const QUILL::expression_t scenario = job->property.expression;
    if (scenario.get_kind() == QUILL::SCENARIO_OBSERVER) {
        return;  // composed by an earlier preparation of this job
    }
    // Refused before anything is unloaded, so the loaded system stays usable.
    if (!modelReader) {
        throw QueryError("Live sequence chart properties are not supported here: the model cannot be read again.");
    }
    // The loaded model is left as it is: the chart runs on a composed copy.
    ChartComposition composed = composeChart(modelReader, scenario);
    composed.lmin.reset();
    composed.lmax.reset();

    // Nothing built on the previous system survives it.
    unload();
    strategyTable.clear();

    // Replacing the document destroys an earlier composed one. This must follow unload, because
    // the previous compiler and system may still refer to it.
    composedDocument = std::move(composed.document);
    compiler = std::move(composed.compiler);
    system = std::move(composed.system);
    system->runConstructHooks();
    // The job now carries the composed property, which makes a repeated call return at the top and
    // gives compileProperty the two parts it looks for.
    job->setPropertyExpression(composed.property);
}

std::unique_ptr<QUILL::Document> ModelChecker::takeComposedDocument()
{
    if (composedDocument) {
        // The compiler and system refer to the composed document, so they go before it leaves the
        // checker. A system built from the loaded model is not touched.
        unload();
    }
    // Moving out of the member leaves it null, so a second call returns nullptr.
    return std::move(composedDocument);
}
