#ifndef ZORVEL_ENGINE_CHECKER_MODEL_CHECKER_H
#define ZORVEL_ENGINE_CHECKER_MODEL_CHECKER_H

// The engine object a front end holds for one loaded model. It compiles the
// model once (compileSystem) and checks jobs (checkJob): for every query it
// compiles the property, prepares the run (search order and trace checks,
// cost hooks, clock bounds, extrapolation kind, the filter registry, the
// "reachability-filter" pipeline and its settings), dispatches on the
// property kind to a runner and words the verdict.
//
// Ownership: the checker owns the compiler (and through it the byte-code
// program the compiled expressions point into), the System, its filter
// registry, the pipeline of the current query, the trace store, the table of
// named strategies, and the allocator and discrete-state storage made on
// first use and shared by the state store of every query. The document is the
// front end's and must outlive the checker. Always held by std::shared_ptr.
//
// Process-wide values published by prepare (see published_values.h): the
// options record, the current system, the "#depth" and "#dist" variables and
// the ranking hook of symbolic states; one checker prepares at a time.
//
// The timed-game and ATL checkers derive from this class and override
// prepare, release, checkProperty, makePropertyBuilder, compileProperty,
// getStrategy and strategyForJob, calling these for what they do not handle.
// Single-threaded; stop is called from the job's progress callback.

#include "compiler/charts/chart_composition.h"
#include "engine/checker/checker_plugins.h"
#include "engine/filters/filter_configuration.h"
#include "engine/options/option_settings.h"
#include "engine/reachability/bound_filters.h"
#include "pipeline/successor.h"
#include "storage/state_order.h"
#include "system/extrapolation_info.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QUILL {
class Document;
class PropertyBuilder;
}  // namespace QUILL
namespace base {
class DataAllocator;
}
namespace pipeline {
class Connectable;
}
namespace storage {
class DiscreteStorage;
}

class AbstractJob;
class Expression;
class Program;
class Path;
class StrategyInterface;
class SymbolicState;
class System;
class SystemCompiler;
class Trace;
class TraceStore;

/// The outcome of one checking run.
struct QueryResult
{
    /// The run found what it searched for (or the statistical verdict).
    bool holds{false};
    /// Trace-store id of the state that ended the search; -1 when none.
    int32_t stateId{-1};
    /// Second id of a liveness or leads-to counterexample; -1 when none.
    int32_t secondId{-1};
    /// The found state was reached on over-approximated zones only and its
    /// trace did not replay: it may not be reachable at all.
    bool unconfirmed{false};
};

class AbstractModelChecker
{
public:
    virtual ~AbstractModelChecker() = default;
    virtual void prepare(const ExtrapolationInfo& clockBounds, bool luAllowed) = 0;
    virtual void release() = 0;
    virtual void clearQueryData() = 0;
    virtual void configureFilters(uint8_t extrapolationKind) = 0;
    virtual QueryResult checkProperty() = 0;
    virtual std::shared_ptr<QUILL::PropertyBuilder> makePropertyBuilder() = 0;
    virtual void compileProperty(const std::shared_ptr<AbstractJob>& job) = 0;
    virtual std::shared_ptr<StrategyInterface> getStrategy() = 0;
};

class ModelChecker : public AbstractModelChecker, public std::enable_shared_from_this<ModelChecker>
{
public:
    using StrategyTable = std::map<std::string, std::shared_ptr<StrategyInterface>>;

    /// Keeps the document (not owned) and a copy of the options; no system yet.
    ModelChecker(QUILL::Document* document, const OptionSettings& options);
    ModelChecker(const ModelChecker&) = delete;
    ModelChecker& operator=(const ModelChecker&) = delete;
    ~ModelChecker() override;

    // ---- Model ----

    /// Compiles the model. Compile and evaluation errors become errors of
    /// the document (read its error list afterwards); search-order conflicts
    /// and anything else pass through. Either way a failure leaves no system.
    void compileSystem();
    /// Takes over a new options record. Bug "Setting invalidating options on
    /// the modelchecker object, please report" (nothing changed) when a
    /// setting the compiled system depends on differs.
    void setOptions(const OptionSettings& options);
    /// Whether `options` differs from `current` in a setting that invalidates
    /// a compiled system (the front ends make a new checker then).
    static bool invalidates(const OptionSettings& current, const OptionSettings& options);
    /// Asks the running search to stop; the reason is kept until the next job.
    void stop(const char* reason);

    /// Reads the model again, for chart properties: each one is checked on
    /// a copy of the model composed with the chart's observer. Without a
    /// reader such properties are refused.
    void setModelReader(ModelReader reader) { modelReader = std::move(reader); }
    /// The copy of the model the last chart property composed, or nullptr.
    /// Its observer name names the observer process.
    const QUILL::Document* getComposedDocument() const { return composedDocument.get(); }
    /// Unloads the composed system and hands over its document (nullptr
    /// when no chart property was composed).
    std::unique_ptr<QUILL::Document> takeComposedDocument();

    /// RuntimeException "System requested when not initialized" without one.
    System* getSystem() const;
    /// The byte code the system and the compiled queries live in; nullptr
    /// while no system is compiled.
    std::shared_ptr<Program> getProgram() const;
    QUILL::Document* getDocument() const { return document; }
    StrategyTable& strategies() { return strategyTable; }
    FilterConfiguration& filterConfiguration() { return filters; }
    const OptionSettings& getOptions() const { return options; }

    /// Replays a trace from `start` through this checker's registry: the
    /// last node of the first path that follows it (with `expression`, of
    /// the first whose last state satisfies it); empty when none does. The
    /// trace of a job run under a strategy is replayed under it.
    std::shared_ptr<Path> getSuccessors(const SymbolicState& start, Trace& trace, Expression* expression,
                                        const AbstractJob* forJob = nullptr);

    // ---- Queries ----

    /// Compiles the job's property, runs it and reports through the job
    /// (status, traces) and this checker (result texts). Errors of the first
    /// property compilation pass through before the job is touched; errors
    /// of the run become document errors with status error; interruptions
    /// and run-time exceptions pass through with the status left at running.
    /// With --test-alpha above 0, a query with an expectation gets its test
    /// line on standard output.
    void checkJob(const std::shared_ptr<AbstractJob>& job);
    /// The test verdict of a finished job against its expectation; nothing
    /// for a job without one.
    void reportTestVerdict(const std::shared_ptr<AbstractJob>& job);

    /// The result sentence of the last query (empty when it has none).
    const std::string& getResultText() const { return resultText; }
    /// The short form of the last sup, inf or bounds values.
    const std::string& getDetailText() const { return detailText; }
    /// The job last run; empty before the first.
    const std::shared_ptr<AbstractJob>& currentJob() const { return job; }
    /// The trace store of the last query; empty when no trace was asked for.
    const std::shared_ptr<TraceStore>& getTraceStore() const { return traceStore; }
    const std::vector<BoundRecord>& getBoundIntervals() const { return boundIntervals; }
    /// Flags of the last preparation.
    bool differenceConstraints() const { return hasDifferenceConstraints; }
    bool nonZeroClockReset() const { return hasNonZeroClockReset; }
    /// The "reachability-filter" of the last preparation; null after release.
    pipeline::Filter<Successor, Successor>* currentPipeline() const { return pipeline; }

    // ---- Overridable steps ----

    void prepare(const ExtrapolationInfo& clockBounds, bool luAllowed) override;
    void release() override;
    void clearQueryData() override;
    void configureFilters(uint8_t extrapolationKind) override;
    QueryResult checkProperty() override;
    std::shared_ptr<QUILL::PropertyBuilder> makePropertyBuilder() override;
    void compileProperty(const std::shared_ptr<AbstractJob>& job) override;
    std::shared_ptr<StrategyInterface> getStrategy() override { return {}; }
    virtual std::shared_ptr<StrategyInterface> strategyForJob(const AbstractJob& job) { return {}; }

    /// Whether the find of the trace store's state `stateId` stands when its
    /// trace is replayed exactly: some replayed path ends where the query's
    /// goal holds.
    bool standsOnReplay(int32_t stateId);
    /// The lower/upper pass of `queryJob` again (prepareLowerUpper, then the
    /// search), keeping a trace store, and standsOnReplay of its find: the
    /// statistics of that pass stand for the query.
    bool confirmByReplay(const std::shared_ptr<AbstractJob>& queryJob, const std::function<void()>& prepareLowerUpper);

    /// Whether the lower/upper extrapolation is sound for the job: no job, or
    /// a symbolic kind (below 5) or a sup, inf or bounds query, whose
    /// property does not test deadlock (unless `deadlockRechecked`), on a
    /// system without priorities, guarded broadcast receivers or clock
    /// copies, with `luAllowed` and not `forcedOff`.
    static bool luExtrapolationAllowed(const System& system, const AbstractJob* job, bool luAllowed,
                                       bool forcedOff, bool deadlockRechecked = false);

    /// The smallest lower bound of the time clock over the state's zones;
    /// 0x3fffffff for an empty federation.
    static int32_t earliestTimeCost(SymbolicState* state);
    /// The value of "#depth" in the state (of the last prepared system).
    static int32_t depthCost(SymbolicState* state);
    /// The value of "#dist" in the state (of the last prepared system).
    static int32_t distanceCost(SymbolicState* state);

protected:
    /// release, then the compiler and the system go; the next prepare
    /// compiles from scratch.
    void unload();
    /// Hands the run's settings to a component ("verifier:" properties).
    void configurePipeline(pipeline::Connectable* component);

    // Property compilation.
    void evaluateQueryBound(AbstractJob& job, std::size_t kindIndex, std::size_t valueIndex);
    void composeObserver();
    void compileSimulation(AbstractJob& job);
    void compileBounds(AbstractJob& job);

    /// The clocks whose sup, inf or bounds a query asks for, and the ceiling
    /// they are extrapolated at: at first one above every constant of the
    /// model and the query, raised while a result lies beyond it, up to the
    /// limit past which no finite value can lie (0 until known).
    struct ClockCeilings
    {
        std::vector<uint32_t> clocks;
        int32_t ceiling{0};
        int32_t limit{0};
        /// Whether the runs see every state until the limit is known: a sup
        /// or inf that settles early counts too few for it.
        bool countStates{false};
        /// The ceiling at which the cycle test last found no growth.
        int32_t uncertainAt{0};
    };
    ClockCeilings queryClockCeilings(const AbstractJob& job, const ExtrapolationInfo& bounds);
    /// The bounds with every query clock's set to the ceiling.
    ExtrapolationInfo withCeiling(const ExtrapolationInfo& bounds, const ClockCeilings& ceilings) const;
    /// After a run: whether a result lies beyond the ceiling, so that the run
    /// must be repeated with the raised ceiling; false once it is exact.
    bool raiseCeiling(ClockCeilings& ceilings);
    /// Whether the clock grows without bound in states of the condition (or
    /// of none) by a cycle of the current zone graph that lets time pass,
    /// through a state where every valuation with the clock above the
    /// ceiling meets the condition; false when none is found.
    bool clockGrowsInCycle(uint32_t clock, Expression* condition, int32_t ceiling);

    // The verdict step.
    void runAndReport(const ExtrapolationInfo& clockBounds, const std::shared_ptr<AbstractJob>& job);
    /// The sup, inf or bounds texts into detailText and resultText.
    void writeBoundTexts(const AbstractJob& job);

    // Runners.
    QueryResult runReachability(bool nothingFound);
    QueryResult runLiveness();
    QueryResult runLeadsTo();
    QueryResult runProbability();
    QueryResult runProbabilityComparison();
    QueryResult runExpectation();
    QueryResult runSimulation();
    QueryResult runMitl();
    QueryResult runProbabilityChecker(bool mitl);
    QueryResult runRandomized();
    /// The settings a statistical checker gets besides the system, the
    /// silent flag, the job, the feedback text and the telemetry collector.
    using StatisticalSettingsList = std::vector<std::pair<const char*, const void*>>;
    /// Runs the checker from the factory (QueryError "<what> are not
    /// supported by this build." without one) on the initial concrete state,
    /// or the job's start state when `fromStart`.
    QueryResult runStatistical(CheckerPlugins::StatisticalFactory factory, const char* what,
                               const StatisticalSettingsList& settings, bool fromStart, bool coverage);
    /// The result, or InterruptedException with the stop reason (and no
    /// result text) when the run was stopped.
    QueryResult throwIfStopped(QueryResult result);

    /// The value every checker gets for "verifier:SILENT". The job reads the
    /// user's interrupt in its progress call, so no run may skip that call,
    /// also when nothing is shown; the job decides what it displays.
    static constexpr bool progressSilenced = false;
    /// The system's initial symbolic state with the job's start zone and the
    /// trace store's root id.
    SymbolicState* initialState();

    std::string resultText;
    std::string detailText;
    QUILL::Document* document;  ///< not owned
    ModelReader modelReader;
    /// The composed copy a chart property runs on; the compiler and the
    /// system refer to it, so it outlives both.
    std::unique_ptr<QUILL::Document> composedDocument;
    std::unique_ptr<SystemCompiler> compiler;
    std::shared_ptr<System> system;
    StrategyTable strategyTable;
    bool hasNonZeroClockReset{false};
    bool hasDifferenceConstraints{false};
    bool luAllowed{true};
    /// The pass explores a query that tests deadlock, or a liveness query,
    /// with lower and upper constants, when the system allows them: a find
    /// is checked again by the exact search.
    bool findsRechecked{false};
    /// The next preparation keeps a trace store even though no trace is
    /// asked for: a deadlock found with lower and upper constants is first
    /// replayed exactly along its trace.
    bool traceForReplay{false};
    /// The last preparation chose lower/upper extrapolation.
    bool lowerUpperChosen{false};
    /// How the search starts the time clock when no extrapolation would
    /// widen it. Kept as it is, it grows apart from the model's clocks and a
    /// finite zone graph becomes an endless one. Nothing reads it but the
    /// fastest-trace search, which reads only its lower bounds; without upper
    /// bounds at the start it never gets any (no guard or reset names it).
    enum class TimeClockStart : uint8_t { Kept, Unconstrained, LowerBoundsOnly };
    TimeClockStart timeClockStart{TimeClockStart::Kept};
    CostFunction infCost{nullptr};
    CostFunction supCost{nullptr};
    CostFunction pruningCost{nullptr};
    FilterConfiguration filters;
    std::vector<BoundRecord> boundIntervals;
    pipeline::Filter<Successor, Successor>* pipeline{nullptr};  ///< owned
    std::shared_ptr<AbstractJob> job;
    ExtrapolationInfo clockBounds;
    const char* stopReason{nullptr};
    pipeline::Connectable* stopTarget{nullptr};
    OptionSettings options;
    std::shared_ptr<TraceStore> traceStore;
    std::shared_ptr<base::DataAllocator> allocator;
    std::shared_ptr<storage::DiscreteStorage> discreteStorage;

private:
    /// The pipeline's view of the cost hooks (null when a hook is empty).
    storage::StateFunction pruningFunction;
    storage::StateFunction infFunction;
    storage::StateFunction supFunction;
    storage::StateFunction distanceFunction;
    /// Copies of the stop reasons handed to the pipeline (their texts must
    /// outlive the call).
    std::string stopText;
    /// The job being checked, polled by the compiler's stop check; null
    /// outside checkJob.
    AbstractJob* polledJob{nullptr};
    /// The compiler's stop check: the job is polled, and a stop asked for
    /// ends the compile with InterruptedException.
    void checkStopWhileCompiling();
};

#endif
