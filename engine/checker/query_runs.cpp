// Query runs: checkJob, the dispatch by property kind and the runners, each
// of which builds the checking component of its kind, wires it to a sink,
// hands it the run's settings, feeds it the initial state and reads the
// verdict from the sink.

#include "base/exceptions.h"
#include "engine/checker/checker_plugins.h"
#include "engine/checker/model_checker.h"
#include "engine/job.h"
#include "engine/liveness/leads_to_checker.h"
#include "engine/liveness/liveness_checker.h"
#include "pipeline/pipeline.h"
#include "engine/reachability/reachability_filter.h"
#include "engine/stop_sinks.h"
#include "engine/trace/trace_store.h"
#include "model/parser/property_builder.h"
#include "system/concrete_state.h"
#include "system/basic_expressions.h"
#include "system/edge_vector.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <memory>
#include <vector>

// The table is built on the first call and handed out by reference, so what another library writes
// into it stays for later queries. A factory nobody has registered is null, and the runners test
// for that before they use it.
CheckerPlugins& checkerPlugins()
{
    // The liveness checkers are part of this library; the statistical ones
    // register themselves from theirs.
    static CheckerPlugins plugins{&LivenessChecker::create, &LeadsToChecker::create};
    return plugins;
}

namespace {

/// Clears the stop target when a runner leaves, however it leaves.
struct StopTargetGuard
{
    pipeline::Connectable*& target;
    // The member itself is referenced, not its value. Each runner declares the guard after its
    // checker, so the target is cleared before the checker is destroyed and a stop request cannot
    // reach a dead object.
    ~StopTargetGuard() { target = nullptr; }
};

[[noreturn]] void notSupported(const char* what)
{
    throw QueryError(std::string{what} + " are not supported by this build.");
}

}  // namespace

// Leaves the verdict in the job: runAndReport sets its status and turns the usual errors into
// document errors. What is thrown before that call, by prepare or compileProperty, goes to the
// caller, as do interrupts.
void ModelChecker::checkJob(const std::shared_ptr<AbstractJob>& queryJob)
{
    // A reason left from an earlier job would make this one end as interrupted right after its
    // first search.
    stopReason = nullptr;
    // Long compiles of the query (and of the system, when it is compiled
    // again here) see the job's stop requests.
    struct PolledJob
    {
        AbstractJob*& polled;
        // The pointer is a bare one into the caller's job, so it is cleared on every way out,
        // exceptions included.
        ~PolledJob() { polled = nullptr; }
    } polled{polledJob};
    polledJob = queryJob.get();
    // After a chart property the system is a composed copy: other queries
    // run on the loaded model again.
    if (composedDocument && queryJob->kind() != QUILL::PROP_SCENARIO) {
        // Unloading leaves no system, so the test below compiles the loaded model for this query.
        unload();
        composedDocument.reset();
    }
    // A failed preparation unloads the system; the next job compiles it
    // again instead of finding none.
    if (!system) {
        // The member still holds the previous query's job; the new one is installed only in
        // runAndReport.
        job.reset();
        prepare(ExtrapolationInfo{}, true);
    }
    compileProperty(queryJob);
    // The clock bounds are collected from the compiled query. runAndReport adds those of the
    // strategies the query runs under, prepares the system with the sum and compiles the property
    // again for it.
    ExtrapolationInfo queryBounds;
    queryJob->visitExpressions(queryBounds);
    runAndReport(queryBounds, queryJob);
    // One option serves twice: above zero it turns the test mode on, and it is also the
    // significance level. With 0.05, a p-value of 0.2 passes and one of 0.01 fails.
    if (options.testAlpha > 0) {
        reportTestVerdict(queryJob);
    }
}

// Reads the job member, which must be set by now. runAndReport may call it several times for one
// query, after raising a ceiling or for the exact search, so a runner has to leave nothing behind
// that disturbs the next run.
QueryResult ModelChecker::checkProperty()
{
    const int32_t kind = job->kind();
    if (options.exploration == 1) {
        // The test relies on the order of the property kinds: whatever comes after PROP_EF is
        // refused, before any checker is built.
        if (kind > QUILL::PROP_EF) {
            throw QueryError("Randomized exploration is supported only for A[] and E<> queries.");
        }
        return runRandomized();
    }
    switch (kind) {
    case QUILL::PROP_AG:
    case QUILL::PROP_EF:
        // Both kinds return whether a state was found, not whether the property is true. For A[] a
        // found state is a counterexample, so holds == true is turned into "unsatisfied" by
        // runAndReport.
        return runReachability(false);
    case QUILL::PROP_EG:
    case QUILL::PROP_AF:
        return runLiveness();
    case QUILL::PROP_LEADS_TO:
    case QUILL::PROP_SCENARIO:
        return runLeadsTo();
    case QUILL::PROP_PROBA_MIN_BOX:
    case QUILL::PROP_PROBA_MIN_DIAMOND:
    case QUILL::PROP_PROBA_BOX:
    case QUILL::PROP_PROBA_DIAMOND:
        return runProbability();
    case QUILL::PROP_PROBA_CMP:
        return runProbabilityComparison();
    case QUILL::PROP_PROBA_EXP:
        return runExpectation();
    case QUILL::PROP_SIMULATE:
    case QUILL::PROP_SIMULATE_REACH:
        return runSimulation();
    case QUILL::PROP_MITL:
        return runMitl();
    case QUILL::PROP_SUP:
    case QUILL::PROP_INF:
    case QUILL::PROP_BOUNDS:
        // A bound query succeeds by exploring to the end without a goal, hence true for "nothing
        // found"; its answer is read from boundIntervals.
        return runReachability(true);
    default:
        break;
    }
    // Known kinds without a runner end in a QueryError that names them, so only a kind outside all
    // these tests is reported as a Bug. The range test below depends on the order of the kinds.
    if (kind == QUILL::PROP_ATL) {
        notSupported("ATL properties");
    }
    if ((kind >= QUILL::PROP_CONTROL_AF && kind <= QUILL::PROP_SMC_CONTROL_AF) || kind == QUILL::PROP_LOAD_STRAT ||
        kind == QUILL::PROP_SAVE_STRAT) {
        notSupported("Timed games and strategies");
    }
    if (kind == QUILL::PROP_MIN_EXP || kind == QUILL::PROP_MAX_EXP) {
        notSupported("Learning queries");
    }
    throw Bug("Unsupported property type.");
}

// The caller takes over the returned state and must hand it to a successor or give it back.
SymbolicState* ModelChecker::initialState()
{
    SymbolicState* state = system->initialSymbolicState();
    if (job->startState != nullptr) {
        state->zone = job->startState->zone;
    }
    // A zone too small to contain the time clock is left as it is; the index would lie outside it.
    if (system->timeClockIndex < state->zone.getDimension()) {
        if (timeClockStart == TimeClockStart::Unconstrained) {
            state->zone.unconstrainClock(system->timeClockIndex);
        } else if (timeClockStart == TimeClockStart::LowerBoundsOnly) {
            // The lower bound stays, so the clock may start at its present minimum or at any later
            // value. Any other setting keeps the clock as the zone has it.
            state->zone.freeUpperBound(system->timeClockIndex);
        }
    }
    // The root of the stored trace has no predecessor and no transition, hence null and -1.
    // Without a store the handle is -1, which later stages read as "no trace to show or replay".
    state->storeHandle = traceStore ? traceStore->add(nullptr, -1) : -1;
    return state;
}

// Runs the prepared pipeline member, which outlives the call, where the other runners build a
// checker of their own. `nothingFound` is the verdict when the search ends without a goal.
QueryResult ModelChecker::runReachability(bool nothingFound)
{
    if (pipeline == nullptr) {
        throw Bug("The reachability search is missing from the filter registry");
    }
    std::unique_ptr<StopSink> sink;
    switch (options.traceKind) {
    case 0:
    case 1:
        sink = std::make_unique<StopSink>(pipeline, infCost);
        break;
    case 2:
        // Here the cheapest goal is wanted: by the query's own cost when it has one, else by the
        // earliest time.
        sink = std::make_unique<MinCostSink>(pipeline, infCost != nullptr ? infCost : &earliestTimeCost);
        break;
    default:
        throw Bug("Cannot handle the requested trace type.");
    }
    stopTarget = pipeline;
    StopTargetGuard clearTarget{stopTarget};
    if (job->telemetry) {
        pipeline->setProperty(pipeline::keys::TELEMETRY, static_cast<TelemetryCollector*>(job->telemetry.get()));
    }
    pipeline->connect(sink.get());
    pipeline->setProperty(pipeline::keys::JOB, job.get());
    // The search writes the observed ranges straight into the member that writeBoundTexts reads
    // after the run.
    pipeline->setProperty(pipeline::keys::SUP_FEEDBACK, &boundIntervals);
    // The pipeline gets bare addresses, so the shared pointers to the expression and the strategy
    // are kept in locals until the run is over.
    std::shared_ptr<Expression> expression = job->getExpression(0);
    pipeline->setProperty(pipeline::keys::EXPRESSION, expression.get());
    std::shared_ptr<StrategyInterface> strategy = strategyForJob(*job);
    pipeline->setProperty(pipeline::keys::STRATEGY, strategy.get());
    if (options.traceKind != 0 && options.stateRepresentation == 3) {
        // The key alone carries the request, its value is null. It is set only for hull storage
        // with a trace asked for, since the check replays stored traces.
        pipeline->setProperty(pipeline::keys::CHECKTRACE, nullptr);
    }
    pipeline->initialize();
    {
        // The block ends the life of the initial successor before the normal cleanup below.
        Successor initial{initialState(), EdgeVector::empty(), nullptr};
        try {
            pipeline->put(&initial);
        } catch (...) {
            // The pipeline may be run again after an error, so it is cleaned up before the
            // exception goes on.
            pipeline->cleanup();
            throw;
        }
    }
    pipeline->cleanup();
    stopTarget = nullptr;
    if (stopReason != nullptr) {
        // This must come before the verdict: a bound query cut short has no goal either and would
        // otherwise count as completed. The reason is passed as an argument, so a percent sign in
        // it is not read as a format.
        throw InterruptedException("%s", stopReason);
    }
    QueryResult result;
    if (SymbolicState* found = sink->state()) {
        result.holds = true;
        result.stateId = found->storeHandle;
        // Only this filter type has the flag, which runAndReport uses to weaken the verdict to a
        // "maybe" and to withhold the trace.
        if (const auto* search = dynamic_cast<const ReachabilityFilter*>(pipeline)) {
            result.unconfirmed = search->unconfirmedGoal;
        }
    } else {
        result.holds = nothingFound;
    }
    return result;
}

QueryResult ModelChecker::runLiveness()
{
    if (checkerPlugins().liveness == nullptr) {
        notSupported("Liveness properties (E[] and A<>)");
    }
    std::unique_ptr<pipeline::Filter<Successor, trace_t>> checker{checkerPlugins().liveness(filters)};
    TraceStopSink sink{checker.get()};
    // Owns the initial state while the setup below can still throw; release() then hands it to the
    // successor.
    PooledState start{initialState()};
    if (job->telemetry) {
        checker->setProperty(pipeline::keys::TELEMETRY, static_cast<TelemetryCollector*>(job->telemetry.get()));
    }
    configurePipeline(checker.get());
    std::shared_ptr<StrategyInterface> strategy = strategyForJob(*job);
    checker->setProperty(pipeline::keys::STRATEGY, strategy.get());
    checker->connect(&sink);
    checker->setProperty(pipeline::keys::JOB, job.get());
    std::shared_ptr<Expression> expression = job->getExpression(0);
    checker->setProperty(pipeline::keys::EXPRESSION, expression.get());
    stopTarget = checker.get();
    StopTargetGuard clearTarget{stopTarget};
    checker->initialize();
    Successor initial{start.release(), EdgeVector::empty(), nullptr};
    try {
        checker->put(&initial);
    } catch (...) {
        checker->cleanup();
        throw;
    }
    checker->cleanup();
    QueryResult result;
    // True means a trace was found: a witness for E[], a counterexample for A<>. The pair of ids
    // is what the trace store needs to give both parts of the trace.
    result.holds = sink.found();
    if (sink.found()) {
        result.stateId = sink.trace().first;
        result.secondId = sink.trace().second;
    }
    // A search cut short found no counterexample, which proves nothing.
    return throwIfStopped(result);
}

QueryResult ModelChecker::runLeadsTo()
{
    if (checkerPlugins().leadsTo == nullptr) {
        notSupported("Leads-to properties");
    }
    // The leads-to checker also receives the reachability pipeline, and no EXPRESSION is set on it
    // as is done for liveness.
    std::unique_ptr<pipeline::Filter<Successor, trace_t>> checker{checkerPlugins().leadsTo(pipeline, filters)};
    TraceStopSink sink{checker.get()};
    PooledState start{initialState()};
    if (job->telemetry) {
        checker->setProperty(pipeline::keys::TELEMETRY, static_cast<TelemetryCollector*>(job->telemetry.get()));
    }
    configurePipeline(checker.get());
    std::shared_ptr<StrategyInterface> strategy = strategyForJob(*job);
    checker->setProperty(pipeline::keys::STRATEGY, strategy.get());
    checker->connect(&sink);
    checker->setProperty(pipeline::keys::JOB, job.get());
    stopTarget = checker.get();
    StopTargetGuard clearTarget{stopTarget};
    checker->initialize();
    Successor initial{start.release(), EdgeVector::empty(), nullptr};
    try {
        checker->put(&initial);
    } catch (...) {
        checker->cleanup();
        throw;
    }
    checker->cleanup();
    QueryResult result;
    result.holds = sink.found();
    if (sink.found()) {
        result.stateId = sink.trace().first;
        result.secondId = sink.trace().second;
    }
    // A search cut short found no counterexample, which proves nothing.
    return throwIfStopped(result);
}

namespace {

/// The initial concrete state of a statistical run: from the job's start
/// state (its discrete part and a point of its zone) when `fromStart`.
std::unique_ptr<ConcreteState> concreteStart(System& system, const AbstractJob& job, bool fromStart, bool coverage)
{
    std::unique_ptr<ConcreteState> state{system.initialConcreteState()};
    if (fromStart && job.startState != nullptr) {
        const SymbolicState& start = *job.startState;
        DiscreteState& discrete = *state;
        // Assigning through the base class reference copies the discrete part alone and leaves the
        // clock values to the step below.
        discrete = static_cast<const DiscreteState&>(start);
        const uint32_t dim = start.zone.getDimension();
        // An empty zone has no point to pick, so the clocks then keep their initial values.
        if (dim > 0 && !start.zone.isEmpty()) {
            std::vector<double> values(dim, 0.0);
            start.zone.pickValuation(values.data(), dim);
            double* clocks = state->clockValues();
            for (uint32_t i = 0; i < dim; ++i) {
                clocks[i] = values[i];
            }
            // The last clock does not keep its picked value but takes that of entry 0: with dim =
            // 4, the values 0, 3, 5, 7 give the clocks 0, 3, 5, 0.
            clocks[dim - 1] = clocks[0];
        }
    }
    if (coverage) {
        state->countEntered();
    }
    return state;
}

}  // namespace

// A statistical run stopped by an interrupt has made too few runs for any
// verdict or estimate: it ends as interrupted, as a symbolic search does,
// without the partial figures in the result text (the job keeps them; the
// server shows them under its interrupted status).
QueryResult ModelChecker::throwIfStopped(QueryResult result)
{
    if (stopReason != nullptr) {
        resultText.clear();
        throw InterruptedException("%s", stopReason);
    }
    return result;
}

// Every statistical query runs the same way; they differ in the checker
// installed and in the settings it is given besides the common ones.
QueryResult ModelChecker::runStatistical(CheckerPlugins::StatisticalFactory factory, const char* what,
                                         const StatisticalSettingsList& settings, bool fromStart, bool coverage)
{
    if (factory == nullptr) {
        notSupported(what);
    }
    std::unique_ptr<pipeline::Filter<ConcreteState, bool>> checker{factory(filters)};
    SimpleStop sink;
    checker->connect(&sink);
    checker->setProperty(pipeline::keys::SYSTEM, system.get());
    checker->setProperty(pipeline::keys::SILENT, &progressSilenced);
    checker->setProperty(pipeline::keys::JOB, job.get());
    // The checker writes its text into the member, and runAndReport appends the verdict's text to
    // it.
    checker->setProperty(pipeline::keys::FEEDBACK, &resultText);
    // The settings are applied in list order and a key may occur more than once, as the comparison
    // does with its strategies.
    for (const auto& [key, value] : settings) {
        checker->setProperty(key, value);
    }
    if (job->telemetry) {
        checker->setProperty(pipeline::keys::TELEMETRY, static_cast<TelemetryCollector*>(job->telemetry.get()));
    }
    stopTarget = checker.get();
    StopTargetGuard clearTarget{stopTarget};
    checker->initialize();
    std::unique_ptr<ConcreteState> start = concreteStart(*system, *job, fromStart, coverage);
    try {
        // The checker only borrows the start state, which is freed here after the cleanup.
        checker->put(start.get());
    } catch (...) {
        checker->cleanup();
        throw;
    }
    checker->cleanup();
    // The ids of -1 say that no stored state belongs to the result, so no trace is attached to the
    // job.
    return QueryResult{sink.result(), -1, -1};
}

// Probability and MITL runs differ only in the checker that the statistical library gives.
QueryResult ModelChecker::runProbabilityChecker(bool mitl)
{
    std::shared_ptr<Expression> expression = job->getExpression(0);
    std::shared_ptr<StrategyInterface> strategy = strategyForJob(*job);
    return throwIfStopped(runStatistical(mitl ? checkerPlugins().mitl : checkerPlugins().probability,
                          mitl ? "MITL queries" : "Statistical queries",
                          {{pipeline::keys::EXPRESSION, expression.get()},
                           {pipeline::keys::PROBABILITY_BOUND, &job->probabilityBound},
                           {pipeline::keys::STRATEGY, strategy.get()},
                           {pipeline::keys::SMCOPTIONS, &options.statistical},
                           {pipeline::keys::OPTIONTRACE, &options.traceKind}},
                          false, options.statistical.coverage));
}

QueryResult ModelChecker::runProbability()
{
    return runProbabilityChecker(false);
}

QueryResult ModelChecker::runMitl()
{
    return runProbabilityChecker(true);
}

QueryResult ModelChecker::runExpectation()
{
    std::shared_ptr<Expression> expression = job->getExpression(0);
    std::shared_ptr<StrategyInterface> strategy = strategyForJob(*job);
    return throwIfStopped(runStatistical(checkerPlugins().expectation, "Statistical queries",
                                         {{pipeline::keys::EXPRESSION, expression.get()},
                                          {pipeline::keys::STRATEGY, strategy.get()},
                                          {pipeline::keys::SMCOPTIONS, &options.statistical},
                                          {pipeline::keys::OPTIONTRACE, &options.traceKind}},
                                         false, options.statistical.coverage));
}

QueryResult ModelChecker::runSimulation()
{
    // A simulation gets the constant 0 in place of the job's expression. It starts from the job's
    // start state when there is one.
    auto zero = std::make_shared<Constant>(0);
    std::shared_ptr<StrategyInterface> strategy = strategyForJob(*job);
    return throwIfStopped(runStatistical(checkerPlugins().simulation, "Simulations",
                                         {{pipeline::keys::EXPRESSION, zero.get()},
                                          {pipeline::keys::STRATEGY, strategy.get()},
                                          {pipeline::keys::SMCOPTIONS, &options.statistical},
                                          {pipeline::keys::OPTIONTRACE, &options.traceKind}},
                                         true, false));
}

QueryResult ModelChecker::runProbabilityComparison()
{
    StatisticalSettingsList settings{{pipeline::keys::SMCOPTIONS, &options.statistical}};
    for (const QUILL::PropertyRecord* subjection : job->property.subjections) {
        // One STRATEGY entry is added per subjection, in their order. An unknown name makes at()
        // throw std::out_of_range, a logic_error, which runAndReport reports as a document error.
        settings.emplace_back(pipeline::keys::STRATEGY, strategyTable.at(subjection->strategyName).get());
    }
    return throwIfStopped(runStatistical(checkerPlugins().comparison, "Statistical queries", settings, false,
                                         options.statistical.coverage));
}

QueryResult ModelChecker::runRandomized()
{
    // A local because the settings hold addresses; it lives until runStatistical has returned.
    const bool liveness = false;
    std::shared_ptr<Expression> expression = job->getExpression(0);
    return throwIfStopped(runStatistical(checkerPlugins().randomized, "Randomized explorations",
                                         {{pipeline::keys::EXPRESSION, expression.get()},
                                          {pipeline::keys::OPTIONTRACE, &options.traceKind},
                                          {pipeline::keys::OPTIMALITY, &options.optimality},
                                          {pipeline::keys::RANDOPTIONS, &options.randomized},
                                          {pipeline::keys::LIVENESS, &liveness}},
                                         true, false));
}
