// The verdict step of a query (runAndReport): approximation flags, the
// status and texts of the outcome, the mapping of errors to document errors;
// and the test mode's comparison with the query's expectation.

#include "base/exceptions.h"
#include "compiler/system_compiler.h"
#include "engine/checker/checker_plugins.h"
#include "engine/checker/model_checker.h"
#include "engine/filters/extrapolation_filters.h"
#include "engine/filters/strategy_interface.h"
#include "engine/job.h"
#include "engine/trace/trace_replay.h"
#include "engine/trace/trace_store.h"
#include "model/document/document.h"
#include "model/document/kind.h"
#include "model/document/type.h"
#include "model/parser/property_builder.h"
#include "system/clock_expressions.h"
#include "system/evaluation_errors.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <charconv>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr int32_t infinity = 0x7ffffffe;

/// Sets a flag of the checker back to false when the scope ends.
struct ClearedOnExit
{
    bool& flag;
    ~ClearedOnExit() { flag = false; }
};

/// "≈ " lower when the bounds meet, else "[lower,upper] (c% CI)".
std::string intervalText(const ProbabilityEstimate& e)
{
    std::ostringstream out;
    if (e.lower == e.upper) {
        out << "\u2248 " << e.lower;
    } else {
        out << "[" << e.lower << "," << e.upper << "] (" << 100 * (1 - e.alpha) << "% CI)";
    }
    return out.str();
}

/// The estimate with its precision and confidence; a value the samples
/// all agree on has neither.
std::string estimateText(const ProbabilityEstimate& e)
{
    std::ostringstream out;
    if (e.lower == e.upper) {
        out << "\u2248 " << e.estimate;
        return out.str();
    }
    if (e.estimate == 0) {
        out << "\u2264 " << e.upper;
    } else if (e.estimate == 1) {
        out << "\u2265 " << e.lower;
    } else {
        const double middle = (e.lower + e.upper) / 2;
        out << middle << " \u00b1 " << (e.upper - middle);
    }
    out << " (" << 100 * (1 - e.alpha) << "% CI)";
    return out.str();
}

bool isGameKind(int32_t kind)
{
    return kind >= QUILL::PROP_CONTROL_AF && kind <= QUILL::PROP_PO_CONTROL_AW;
}

/// Kinds whose "holds" means a counterexample was found.
bool searchesCounterexample(int32_t kind)
{
    return kind == QUILL::PROP_AG || kind == QUILL::PROP_AF || kind == QUILL::PROP_LEADS_TO ||
           kind == QUILL::PROP_SCENARIO;
}

bool isBoundKind(int32_t kind)
{
    return kind == QUILL::PROP_SUP || kind == QUILL::PROP_INF || kind == QUILL::PROP_BOUNDS;
}

/// Whether every value a bound query asks for is a clock's or reads no clock.
bool measuresClocksAlone(const AbstractJob& job)
{
    for (std::size_t k = 1; k < job.expressionCount(); ++k) {
        const std::shared_ptr<Expression> value = job.getExpression(k);
        if (value && value->hasClocks() && dynamic_cast<const AbstractClockBoundsExpr*>(value.get()) == nullptr) {
            return false;
        }
    }
    return true;
}

/// The value of a clock's raw bound.
int32_t clockValue(int32_t raw)
{
    return raw >> 1;
}

bool nonStrict(int32_t raw)
{
    return (raw & 1) != 0;
}

std::string clockInterval(int32_t lo, int32_t hi)
{
    std::ostringstream out;
    if (lo == hi) {
        out << clockValue(lo);
        return out.str();
    }
    out << (nonStrict(lo) ? "[" : "(") << clockValue(lo) << ",";
    if (hi == infinity) {
        out << "\u221e)";
    } else {
        out << clockValue(hi) << (nonStrict(hi) ? "]" : ")");
    }
    return out.str();
}

std::string integerInterval(int32_t lo, int32_t hi)
{
    std::ostringstream out;
    if (lo == hi) {
        out << lo;
    } else {
        out << "[" << lo << "," << hi << "]";
    }
    return out.str();
}

/// An expected number as its query states it: the shortest text that reads back as it.
std::string expectedNumberText(double x)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, x).ptr;
    return std::string{text, end};
}

/// A formula of a statistical query as its result texts show it.
std::string pathFormula(const char* path, const QUILL::expression_t& formula)
{
    return std::string{path} + " " + formula.str();
}

}  // namespace

void ModelChecker::writeBoundTexts(const AbstractJob& target)
{
    const int32_t kind = target.kind();
    std::string shortText;
    std::string longText;
    const char* shortJoin = kind == QUILL::PROP_BOUNDS ? "; " : ", ";
    for (std::size_t i = 0; i < boundIntervals.size(); ++i) {
        const BoundRecord& record = boundIntervals[i];
        const QUILL::expression_t& e = target.getExpressionKey(i + 1);
        const bool clock = e.get_type().is(QUILL::CLOCK);
        std::ostringstream s;
        std::ostringstream l;
        l << e.str();
        const auto ranges = record.intervals.ranges();
        if (ranges.empty()) {
            // No value was observed and no range applied.
            s << "???";
            l << (kind == QUILL::PROP_BOUNDS ? ": ???" : " ???");
        } else if (kind == QUILL::PROP_BOUNDS) {
            // The set itself, gaps included: its hull would claim values
            // that no state has.
            const std::vector<base::IntRange> intervals = clock ? clockIntervalsOf(record.intervals) : ranges;
            std::string set;
            for (std::size_t k = 0; k < intervals.size(); ++k) {
                if (k > 0) {
                    set += ",";
                }
                set += clock ? clockInterval(intervals[k].lo, intervals[k].hi)
                             : integerInterval(intervals[k].lo, intervals[k].hi);
            }
            s << set;
            l << ": " << set;
        } else {
            const bool sup = kind == QUILL::PROP_SUP;
            const int32_t v = sup ? ranges.front().lo : ranges.back().hi;
            if (clock && !record.known) {
                s << "???";
                l << " ???";
            } else if (clock && sup && v == infinity) {
                s << "\u221e";
                l << " < \u221e";
            } else if (clock) {
                s << clockValue(v);
                l << (sup ? (nonStrict(v) ? " <= " : " < ") : (nonStrict(v) ? " >= " : " > ")) << clockValue(v);
            } else {
                s << v;
                l << (sup ? " <= " : " >= ") << v;
            }
        }
        if (i > 0) {
            shortText += shortJoin;
            longText += "\n";
        }
        shortText += s.str();
        longText += l.str();
    }
    detailText = shortText;
    const char* name = kind == QUILL::PROP_SUP ? "sup: " : kind == QUILL::PROP_INF ? "inf: " : "bounds: ";
    if (kind == QUILL::PROP_BOUNDS || boundIntervals.size() >= 2) {
        resultText = std::string{name} + shortText + ":\n" + longText;
    } else {
        resultText.clear();
    }
}

bool ModelChecker::standsOnReplay(int32_t stateId)
{
    if (stateId < 0 || !traceStore) {
        return false;
    }
    std::shared_ptr<Trace> trace = traceStore->getTrace(stateId);
    // The replay delays and steps through the transitions without any
    // extrapolation, and `deadlock` reads no extrapolation either.
    const PooledState start{system->initialSymbolicState()};
    try {
        return findTracePath(filters, *start, *trace, job->getExpression(0).get()) != nullptr;
    } catch (const TraceReplayFailure&) {
        // A transition that only valuations the extrapolation added can take.
        return false;
    }
}

bool ModelChecker::confirmByReplay(const std::shared_ptr<AbstractJob>& queryJob,
                                   const std::function<void()>& prepareLowerUpper)
{
    const ClearedOnExit restore{traceForReplay};
    traceForReplay = true;
    queryJob->reset();
    prepareLowerUpper();
    const QueryResult found = checkProperty();
    return found.holds && stopReason == nullptr && standsOnReplay(found.stateId);
}

void ModelChecker::runAndReport(const ExtrapolationInfo& queryBounds, const std::shared_ptr<AbstractJob>& queryJob)
{
    AbstractJob& target = *queryJob;
    const int32_t kind = target.kind();

    // 1.-3. Before the job is touched.
    clearQueryData();
    // A named strategy is made with every winning action, for this query only.
    struct GenerationRestore
    {
        int8_t& setting;
        int8_t kept;
        ~GenerationRestore() { setting = kept; }
    } restoreGeneration{options.strategyGeneration, options.strategyGeneration};
    if (std::optional<std::string> name = target.strategyName()) {
        options.strategyGeneration = 2;
        strategyTable.erase(*name);
    }
    if (system && !target.isStatistical()) {
        if (system->fractionalValues) {
            throw LogicError("$Property_cannot_be_checked_on_this_system");
        }
        if (system->urgentClockGuard) {
            throw CannotEvaluateExpression{"$Clock_guards_are_not_allowed_on_urgent_edges", system->urgentClockGuardAt};
        }
    }

    job = queryJob;
    target.setStatus(QueryStatus::Running);
    try {
        for (BoundRecord& record : boundIntervals) {
            record.intervals.clear();
        }
        boundIntervals.clear();
        resultText.clear();
        detailText.clear();

        // Lower/upper extrapolation keeps reachability exact, and the
        // values of the clocks a bound query measures (the extrapolation
        // filter keeps their two constants joined), but not the deadlock
        // test, other values or the other kinds.
        const bool lowerUpper =
            (kind == QUILL::PROP_AG || kind == QUILL::PROP_EF || (isBoundKind(kind) && measuresClocksAlone(target))) &&
            !target.property.expression.contains_deadlock();
        // A strategy the query runs under tests clocks too.
        ExtrapolationInfo bounds{queryBounds};
        for (const QUILL::PropertyRecord* subjection : target.property.subjections) {
            const auto found = strategyTable.find(subjection->strategyName);
            if (found != strategyTable.end() && found->second) {
                found->second->addClockBounds(bounds);
            }
        }
        // A query that tests deadlock, and a liveness query, explore with
        // lower and upper constants first where the system allows them:
        // their zones hold every reachable valuation, and a deadlock, a
        // divergence or a run that repeats is a valuation's, so a search
        // that finds nothing there finds nothing at all. A find may lie in a
        // valuation the extrapolation added: the exact search looks again.
        const bool reachability = kind == QUILL::PROP_AG || kind == QUILL::PROP_EF;
        const bool liveness = kind == QUILL::PROP_EG || kind == QUILL::PROP_AF || kind == QUILL::PROP_LEADS_TO;
        findsRechecked = (liveness || (reachability && target.property.expression.contains_deadlock())) &&
                         !lowerUpper && options.extrapolation == 0 && options.exploration == 0 &&
                         options.stateRepresentation <= 1 && options.optimality == 0 && options.traceKind != 2 &&
                         target.property.subjections.empty();
        const ClearedOnExit recheckEnd{findsRechecked};
        // The clocks a sup, inf or bounds query asks for are extrapolated at a
        // ceiling (clock_ceilings.cpp).
        ClockCeilings ceilings = queryClockCeilings(target, bounds);
        const auto prepareRun = [&] {
            prepare(ceilings.clocks.empty() ? bounds : withCeiling(bounds, ceilings), lowerUpper || findsRechecked);
            compileProperty(queryJob);
            // A run that counts the states for the limit sees every one.
            for (BoundRecord& record : boundIntervals) {
                record.exploreAll = !ceilings.clocks.empty() && ceilings.limit == 0 && ceilings.countStates;
            }
        };
        prepareRun();
        // Without lower/upper extrapolation the pass is the exact search.
        findsRechecked = findsRechecked && lowerUpperChosen;

        // Approximations: U under, A over by extrapolation, M maybe.
        const bool randomized = options.exploration == 1;
        const bool under = options.stateRepresentation == 2 || randomized;
        const uint8_t e = options.extrapolation;
        bool over;
        if (!hasDifferenceConstraints) {
            over = e == 4 && !luAllowed;
        } else if (!hasNonZeroClockReset) {
            over = e == 3 || e == 4;
        } else {
            over = randomized ? (e == 3 || e == 4) : true;
        }
        const bool hull = options.stateRepresentation == 3;
        const bool maybe = over || (hull && !traceStore);
        if (over && under) {
            // The refusal names what over-approximates here.
            if (!hasDifferenceConstraints) {
                target.fail("$Cannot_use_under-approximation_with_lower/upper_extrapolation,_which_over-approximates_"
                            "this_query");
            } else if (!hasNonZeroClockReset) {
                target.fail("$Cannot_use_under-approximation_with_location_based_or_lower/upper_extrapolation_for_"
                            "system_with_expressions_over_clock_differences");
            } else {
                target.fail(
                    "$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_non-"
                    "zero_assignments_to_clocks");
            }
            return;
        }

        QueryResult result = checkProperty();
        while (stopReason == nullptr && raiseCeiling(ceilings)) {
            // The run's statistics go with its pipeline.
            target.reset();
            prepareRun();
            result = checkProperty();
        }
        if (findsRechecked && result.holds && stopReason == nullptr) {
            // The statistics and the count of explored states start again
            // with the exact search, unless a deadlock found stands when its
            // trace is replayed exactly.
            bool replayed = false;
            if (reachability && !(compiler && compiler->hasScalarsets())) {
                // A trace asked for is the pass's own; without one, the pass
                // runs again to keep one.
                replayed = options.traceKind == 0 ? confirmByReplay(queryJob, prepareRun)
                                                  : standsOnReplay(result.stateId);
            }
            findsRechecked = false;
            if (!replayed && stopReason == nullptr) {
                target.reset();
                prepare(bounds, lowerUpper);
                compileProperty(queryJob);
                result = checkProperty();
            }
        }
        // Whatever kind of run the stop cut short, what it found decides
        // nothing: every interrupted query ends the same way.
        if (stopReason != nullptr) {
            resultText.clear();
            throw InterruptedException("%s", stopReason);
        }

        if (result.stateId != -1 && !over && !result.unconfirmed && traceStore) {
            target.setTraces(traceStore->getTrace(result.stateId),
                             traceStore->getTrace(result.stateId, result.secondId));
        }

        // Hull storage over-approximates: a found state counts only when the
        // trace check replayed it (a trace of kind 1 on a reachability
        // search, unless the check gave up on it), and the liveness and
        // leads-to searches are never exact. A safety property that holds on
        // the hulls holds on the zones they cover.
        const bool unconfirmed =
            hull && ((result.holds && reachability && (options.traceKind != 1 || result.unconfirmed)) ||
                     kind == QUILL::PROP_EG || (searchesCounterexample(kind) && !reachability) || isBoundKind(kind));
        const bool maybeAfter = maybe || system->usedStopwatches || unconfirmed;

        QueryStatus status;
        std::ostringstream text;
        const StatisticalSettings& smc = options.statistical;
        const QUILL::expression_t& property = target.property.expression;
        if (result.holds) {
            if (searchesCounterexample(kind)) {
                status = maybeAfter ? QueryStatus::MaybeUnsatisfied : QueryStatus::Unsatisfied;
            } else if (isGameKind(kind)) {
                status = (maybeAfter || under) ? QueryStatus::MaybeSatisfied : QueryStatus::Satisfied;
            } else {
                status = maybeAfter ? QueryStatus::MaybeSatisfied : QueryStatus::Satisfied;
            }
            switch (kind) {
            case QUILL::PROP_PROBA_MIN_BOX:
            case QUILL::PROP_PROBA_MIN_DIAMOND:
                text << "H0: Pr(" << pathFormula(kind == QUILL::PROP_PROBA_MIN_BOX ? "[]" : "<>", property[3])
                     << ") >= " << target.probabilityBound + smc.upperDelta << "\nwith confidence "
                     << 1 - smc.beta << ".\n";
                break;
            case QUILL::PROP_PROBA_BOX:
            case QUILL::PROP_PROBA_DIAMOND:
                text << "Pr("
                     << (QUILL::isUntilEstimate(property)
                             ? property[3].str() + " U " + property[4].str()
                             : pathFormula(kind == QUILL::PROP_PROBA_BOX ? "[]" : "<>", property[3]))
                     << ") in " << intervalText(target.estimate);
                break;
            case QUILL::PROP_PROBA_CMP:
                text << "Pr(" << property[3].str() << ")/Pr(" << property[7].str() << ") >= " << smc.u1
                     << " with confidence " << 1 - smc.alpha << ".\n";
                break;
            case QUILL::PROP_PROBA_EXP:
                text << (target.maximise != 0 ? "E(max) = " : "E(min) = ") << estimateText(target.estimate) << "\n";
                break;
            case QUILL::PROP_MITL:
                text << "Pr(MITL) in " << intervalText(target.estimate) << ".\n";
                break;
            default:
                break;
            }
        } else {
            status = under ? QueryStatus::MaybeUnsatisfied : QueryStatus::Unsatisfied;
            if (searchesCounterexample(kind)) {
                status = (under || unconfirmed) ? QueryStatus::MaybeSatisfied : QueryStatus::Satisfied;
            } else if (kind == QUILL::PROP_EG && unconfirmed) {
                status = QueryStatus::MaybeUnsatisfied;
            } else if (isGameKind(kind)) {
                status = (over || under || maybeAfter) ? QueryStatus::MaybeUnsatisfied : QueryStatus::Unsatisfied;
            }
            switch (kind) {
            case QUILL::PROP_PROBA_MIN_BOX:
            case QUILL::PROP_PROBA_MIN_DIAMOND:
                text << "H1: Pr(" << pathFormula(kind == QUILL::PROP_PROBA_MIN_BOX ? "[]" : "<>", property[3])
                     << ") <= " << target.probabilityBound - smc.lowerDelta << "\nwith confidence "
                     << 1 - smc.alpha << ".\n";
                break;
            case QUILL::PROP_PROBA_CMP:
                text << "Pr(" << property[3].str() << ")/Pr(" << property[7].str() << ") <= " << smc.u0
                     << " with confidence " << 1 - smc.alpha << ".\n";
                break;
            default:
                break;
            }
        }
        resultText += text.str();
        if (isBoundKind(kind)) {
            writeBoundTexts(target);
        }

        target.setStatus(status);
        if (status == QueryStatus::Satisfied || status == QueryStatus::MaybeSatisfied) {
            if (std::optional<std::string> name = target.strategyName()) {
                strategyTable[*name] = getStrategy();
            }
        }
    } catch (const CannotEvaluateExpression& error) {
        document->add_error(error.getPosition(), error.what(), error.getDetail());
        target.setStatus(QueryStatus::Error);
        const int32_t state = error.getStateReference();
        if (state != -1 && traceStore) {
            target.setTraces(traceStore->getTrace(state), traceStore->getTrace(state, -1));
        }
    } catch (const CompileError& error) {
        document->add_error(error.position(), error.what(), "");
        target.setStatus(QueryStatus::Error);
    } catch (const InitialStateUndefinedException& error) {
        // Placed at the invariant that fails, not at the query.
        document->add_error(error.position(), error.what(), error.expressionText());
        target.setStatus(QueryStatus::Error);
    } catch (const std::logic_error& error) {
        document->add_error(QUILL::position_t{}, error.what(), "");
        target.setStatus(QueryStatus::Error);
    } catch (const LocalExtrapolationRefused& error) {
        document->add_error(QUILL::position_t{}, error.what(), "");
        target.setStatus(QueryStatus::Error);
    }
}

void ModelChecker::reportTestVerdict(const std::shared_ptr<AbstractJob>& queryJob)
{
    const AbstractJob& target = *queryJob;
    // Only a query with an expectation has anything to compare.
    if (!target.property.expectation) {
        return;
    }
    const QUILL::expectation_t& expected = *target.property.expectation;
    const int32_t kind = target.kind();
    const QueryStatus status = target.status;
    std::ostream& out = std::cout;

    auto word = [](int32_t s) { return queryStatusWord(static_cast<QueryStatus>(s)); };
    auto failed = [&]() -> std::ostream& {
        queryJob->testFailed = true;
        return out << " -- Test failed: expected ";
    };
    auto mismatch = [&](int32_t expectedStatus, QueryStatus got) {
        failed() << "\"" << word(expectedStatus) << "\", got \"" << queryStatusWord(got) << "\".\n";
    };
    auto failedNumber = [&](double x) {
        failed() << expectedNumberText(x) << ", got " << intervalText(target.estimate) << ".\n";
    };
    // An error against an expectation: passed when the error was expected.
    auto errorStatus = [&]() {
        if (expected.is_status()) {
            if (expected.get_status() == QUILL::expectation_t::status_error) {
                out << " -- Test passed.\n";
            } else {
                mismatch(expected.get_status(), QueryStatus::Error);
            }
        } else {
            failed() << expectedNumberText(expected.get_number()) << ", got \"error\".\n";
        }
    };

    if (kind == QUILL::PROP_PROBA_MIN_BOX || kind == QUILL::PROP_PROBA_MIN_DIAMOND || kind == QUILL::PROP_PROBA_CMP ||
        (kind >= QUILL::PROP_SMC_CONTROL_AU && kind <= QUILL::PROP_MAX_EXP) || kind == QUILL::PROP_NONE) {
        out << " -- Test inconclusive: checks are not implemented.\n";
        return;
    }
    if (kind > QUILL::PROP_SCENARIO) {
        return;
    }
    const CheckerPlugins& plugins = checkerPlugins();
    if (kind == QUILL::PROP_PROBA_BOX || kind == QUILL::PROP_PROBA_DIAMOND || kind == QUILL::PROP_SIMULATE_REACH ||
        kind == QUILL::PROP_MITL) {
        if (status == QueryStatus::Error) {
            errorStatus();
            return;
        }
        if (!expected.is_number()) {
            out << " -- Test inconclusive: result is quantitative, but expectation is not.\n";
            return;
        }
        if (plugins.binomialTestPValue == nullptr) {
            out << " -- Test inconclusive: checks are not implemented.\n";
            return;
        }
        const double p = plugins.binomialTestPValue(target.runs, target.acceptedRuns, expected.get_number());
        if (p > options.testAlpha) {
            out << " -- Test passed.\n";
        } else {
            failedNumber(expected.get_number());
        }
        return;
    }
    if (kind == QUILL::PROP_PROBA_EXP) {
        if (status == QueryStatus::Error) {
            errorStatus();
            return;
        }
        if (!expected.is_number()) {
            out << " -- Test inconclusive: result is quantitative, but expectation is not.\n";
            return;
        }
        const double x = expected.get_number();
        if (target.samples.empty()) {
            failedNumber(x);
        } else if (target.samples.size() == 1) {
            if (target.samples.front() == x) {
                out << " -- Test passed.\n";
            } else {
                failedNumber(x);
            }
        } else if (plugins.studentTTest == nullptr) {
            out << " -- Test inconclusive: checks are not implemented.\n";
        } else if (plugins.studentTTest(target.samples, x) > options.testAlpha) {
            out << " -- Test passed.\n";
        } else {
            failedNumber(x);
        }
        return;
    }
    if (!expected.is_status()) {
        out << " -- Test inconclusive: result is qualitative, but expectation is not.\n";
        return;
    }
    const int32_t x = expected.get_status();
    const auto s = static_cast<int32_t>(status);
    using E = QUILL::expectation_t;
    const bool passed = (x == E::status_satisfied && s == E::status_satisfied) ||
                        (x == E::status_not_satisfied && s == E::status_not_satisfied) ||
                        (x == E::status_maybe_satisfied &&
                         (s == E::status_satisfied || s == E::status_maybe_satisfied)) ||
                        (x == E::status_maybe_not_satisfied &&
                         (s == E::status_not_satisfied || s == E::status_maybe_not_satisfied)) ||
                        (x == E::status_error && s == E::status_error);
    if (passed) {
        out << " -- Test passed.\n";
    } else {
        mismatch(x, status);
    }
}
