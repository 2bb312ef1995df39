#ifndef ZORVEL_ENGINE_JOB_H
#define ZORVEL_ENGINE_JOB_H

// One verification job: the parsed property it was made from, the compiled
// sub-expressions the checkers evaluate, the run's status and results
// (verdict, traces, statistics, estimates), its telemetry collector, and the
// progress and failure hooks that each front end implements in its own job
// class. The driver and the checkers read and fill the job; the job never
// calls the checker. Always held by std::shared_ptr.
//
// Status goes waiting (at construction) -> running (when a run starts) ->
// one of satisfied .. error (the verdict). Property compilation starts with
// clearExpressions, so a job can be checked again.

#include "base/resources.h"
#include "engine/job_records.h"
#include "pipeline/telemetry.h"
#include "model/document/expression.h"
#include "model/parser/property_builder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ConcreteTrace;
class Expression;
struct IntervalEstimate;
class ExpressionVisitor;
class SymbolicState;
class Trace;

/// Status of a job; the numbers are those of the expectations of queries.
enum class QueryStatus : int32_t
{
    Waiting = 0,
    Running = 1,
    Satisfied = 2,
    Unsatisfied = 3,
    MaybeSatisfied = 4,
    MaybeUnsatisfied = 5,
    Error = 6,
};

/// "waiting", "running", "satisfied", "unsatisfied", "maybe satisfied",
/// "maybe unsatisfied", "error"; "unknown" for any other number.
const char* queryStatusWord(QueryStatus status);

/// Frees a concrete trace; made by the library that makes the traces, which
/// knows their type.
struct ConcreteTraceDeleter
{
    void (*destroy)(ConcreteTrace*){nullptr};
    void operator()(ConcreteTrace* trace) const
    {
        if (destroy) {
            destroy(trace);
        }
    }
};
using ConcreteTracePointer = std::unique_ptr<ConcreteTrace, ConcreteTraceDeleter>;

/// Takes a concrete trace over; instantiate where the trace type is complete.
template <class Complete = ConcreteTrace>
ConcreteTracePointer ownConcreteTrace(Complete* trace)
{
    return ConcreteTracePointer{trace, ConcreteTraceDeleter{[](ConcreteTrace* t) { delete static_cast<Complete*>(t); }}};
}

/// One compiled sub-expression of the property and the model expression it came from.
struct JobExpression
{
    QUILL::expression_t source;
    std::shared_ptr<Expression> compiled;
};

class AbstractJob : public std::enable_shared_from_this<AbstractJob>
{
public:
    /// Takes the property over, leaving `property` empty; records the process
    /// for later usage readings.
    explicit AbstractJob(QUILL::PropertyRecord&& property);
    AbstractJob(const AbstractJob&) = delete;
    AbstractJob& operator=(const AbstractJob&) = delete;
    /// Gives the start state back to its system's pool.
    virtual ~AbstractJob();

    /// The run's statistics providers go away (the front end's own), also
    /// before the model checker runs the job's search again.
    virtual void reset() = 0;
    /// Base: stores the status. The verifier prints the verdict here.
    virtual void setStatus(QueryStatus newStatus) { status = newStatus; }
    /// Called once per explored state; the front end reports about once a second.
    virtual void progress() = 0;
    /// As progress, for work that explores no state (a statistical run that
    /// ends where it starts, the collection of a strategy): the stop request
    /// is tested and progress reported, and no state is counted.
    virtual void poll() { progress(); }
    /// A failure of the run, as a "$" message key or plain text. The front end
    /// raises or prints it.
    virtual void fail(const std::string& message) = 0;

    // ---- Compiled sub-expressions ----

    void addExpression(const QUILL::expression_t& source, const std::shared_ptr<Expression>& compiled);
    /// The compiled expression of entry `index`; past the end a new constant 1.
    std::shared_ptr<Expression> getExpression(std::size_t index) const;
    /// The source expression of entry `index` (which must exist).
    const QUILL::expression_t& getExpressionKey(std::size_t index) const { return expressions[index].source; }
    std::size_t expressionCount() const { return expressions.size(); }
    /// The compiled expression of the last entry (which must exist).
    std::shared_ptr<Expression>& lastExpression() { return expressions.back().compiled; }
    /// The compiled expression of the first entry made from `source`;
    /// Bug "Unknown compiled sub expression in VAVA enine" when there is none.
    const std::shared_ptr<Expression>& findCompiledExpression(const QUILL::expression_t& source) const;
    /// Drops every entry and the simulation's observed series.
    void clearExpressions();
    /// Drops the expressions and every result gathered so far (run values,
    /// series, traces), giving their memory back: for a run that ran out of it.
    void dropResults();
    /// Every compiled expression accepts the visitor.
    void visitExpressions(::ExpressionVisitor& visitor);

    // ---- Results ----

    /// Exchanges the job's concrete trace with the caller's.
    void swapConcreteTrace(ConcreteTracePointer& other) { concreteTrace.swap(other); }
    /// Keeps the per-run values of an expectation query and their Student-t
    /// interval at level alpha as the estimate; an empty list raises
    /// std::logic_error. Defined by the statistical library (smc/).
    IntervalEstimate setSample(const std::vector<double>& values, double alpha);
    void setTraces(std::shared_ptr<Trace> first, std::shared_ptr<Trace> second);
    void setPropertyExpression(const QUILL::expression_t& expression) { property.expression = expression; }

    // ---- The property ----

    /// The name of the strategy the query declares; absent when it declares none.
    std::optional<std::string> strategyName() const;
    int32_t kind() const { return property.kind; }
    /// Statistical kinds: 5 to 13 and 37 to 40.
    bool isStatistical() const { return QUILL::isStatisticalProperty(property.kind); }
    /// Control and strategy kinds: 15 to 34, 39 and 40.
    bool isControlQuery() const { return QUILL::isStrategyProperty(property.kind); }
    /// A[] and E<>.
    bool isReachabilityQuery() const { return property.kind < 2; }

    // Statistical results.
    uint64_t runs{0};          ///< runs made
    uint64_t acceptedRuns{0};  ///< runs that satisfied the formula
    std::vector<double> samples;  ///< per-run values of an expectation query
    ProbabilityEstimate estimate;
    double probabilityBound{-1.0};  ///< what a hypothesis test compares against; -1 when none
    int32_t boundKind{0};           ///< run bound: 0 steps, 1 the global time, 2 a clock expression
    int32_t secondBoundKind{0};     ///< of the second probability of a comparison
    int32_t boundValue{0};
    int32_t runCount{0};  ///< runs the query asks for; 0 leaves it to the checker
    int32_t maximise{0};  ///< non-zero for max: expectations
    FrequencyData values{"values"};
    ComparisonData comparison{"values"};
    int32_t secondBoundValue{0};
    int32_t firstPathKind{0};  ///< path quantifiers of the two probabilities of a comparison
    int32_t secondPathKind{0};
    std::shared_ptr<SimulationJob> simulation;
    /// Output files the run wrote (logs), in order; the front end announces them.
    std::vector<std::string> filesWritten;

    // Symbolic results.
    std::shared_ptr<Trace> trace;        ///< to the result state
    std::shared_ptr<Trace> secondTrace;  ///< between the two ids of a liveness or leads-to counterexample
    ConcreteTracePointer concreteTrace;
    /// Where runs start instead of the initial state; owned, may be null.
    SymbolicState* startState{nullptr};

    QUILL::PropertyRecord property;
    QueryStatus status{QueryStatus::Waiting};
    /// Test mode: the result contradicted the query's expectation.
    bool testFailed{false};
    std::shared_ptr<DefaultTelemetryCollector> telemetry;
    std::vector<JobExpression> expressions;

    // Resource readings the front ends report.
    base::MemoryInfo memory;
    base::PeakUsage peakUsage;
};

#endif
