/*
 * Turns a document into a compiled system and sets up the pipeline that searches it, once per
 * query. prepare is the centre: it compiles the system if there is none, settles options, cost
 * hooks, clock bounds and extrapolation kind, has configureFilters fill the registry, publishes
 * what the components read, then creates the pipeline and passes it to configurePipeline. The
 * system is kept between queries, while the pipeline is replaced. The published system, options,
 * cost variables and rank hook are process-wide, so they describe the checker prepared last. A
 * failure in prepare goes through unload, which drops the system and the pipeline.
 */
#include "engine/checker/model_checker.h"

#include "base/data_allocator.h"
#include "base/exceptions.h"
#include "compiler/system_compiler.h"
#include "engine/checker/published_values.h"
#include "engine/job.h"
#include "engine/options/option_parsing.h"
#include "pipeline/pipeline.h"
#include "engine/trace/path.h"
#include "engine/trace/trace_replay.h"
#include "engine/trace/trace_store.h"
#include "model/document/document.h"
#include "model/parser/property_builder.h"
#include "storage/css.h"
#include "storage/system_codec.h"
#include "system/clock_copies.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/evaluation_errors.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "system/variable.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

// Borrowed pointers: the checker owns the system, and unload() sets all three to null. The cost
// hooks are plain functions without a checker at hand, so they find their variables here.
System* publishedSystem = nullptr;
Variable* depthVariable = nullptr;
Variable* distanceVariable = nullptr;

int32_t evaluateIn(Variable* variable, SymbolicState* state)
{
    // A model without the variable costs 0 in every state instead of failing.
    if (variable == nullptr) {
        return 0;
    }
    SymbolicEvalContext context(state);
    return variable->evaluate(context);
}

int32_t depthRank(const SymbolicState& state)
{
    // The cast only adapts the signature: the rank hook gets a const state, while cost functions
    // take a mutable pointer.
    return ModelChecker::depthCost(const_cast<SymbolicState*>(&state));
}

/// The function the pipeline sees for a hook; empty for an empty hook.
storage::StateFunction asStateFunction(CostFunction hook)
{
    if (hook == nullptr) {
        return {};
    }
    return storage::StateFunction{hook};
}

// The result points at the argument itself, so pass a function object that outlives its use by the
// pipeline, such as a member, and not a temporary.
const storage::StateFunction* addressOf(const storage::StateFunction& function)
{
    return function ? &function : nullptr;
}

/// Whether the storage was made for the system's present layout (the depth
/// and distance variables add meta slots after the first compilation).
bool fitsLayout(const storage::DiscreteStorage& storage, const System& system)
{
    const storage::DiscreteLayout& made = storage.layout();
    const storage::DiscreteLayout wanted = storage::SystemCodec{system}.layout();
    return made.locationCounts == wanted.locationCounts && made.integerCount == wanted.integerCount &&
           made.metaCount == wanted.metaCount;
}

/// The bounds with "unbounded" (a sup or inf clock, the time clock of a
/// fastest trace) lowered to the largest constant a zone can hold: the
/// extrapolations take only such constants, and no zone bound lies above it,
/// so nothing is extrapolated away either way.
ExtrapolationInfo withinZoneConstants(const ExtrapolationInfo& bounds)
{
    ExtrapolationInfo clamped;
    for (const auto& [clock, bound] : bounds.lowerBounds()) {
        clamped.updateLower(clock, std::min(bound, dbm::MAX_CONSTANT));
    }
    for (const auto& [clock, bound] : bounds.upperBounds()) {
        clamped.updateUpper(clock, std::min(bound, dbm::MAX_CONSTANT));
    }
    // Differences are copied unchanged. If they were dropped, step 7 of prepare would miss the
    // query's own constraints, because it reads the clamped bounds.
    for (const ExtrapolationInfo::Difference& difference : bounds.differenceConstraints()) {
        clamped.addDifference(std::get<0>(difference), std::get<1>(difference), std::get<2>(difference));
    }
    return clamped;
}

}  // namespace

System* currentSystem()
{
    return publishedSystem;
}

void publishCurrentSystem(System* system)
{
    publishedSystem = system;
}

Variable* publishedDepthVariable()
{
    return depthVariable;
}

Variable* publishedDistanceVariable()
{
    return distanceVariable;
}

void publishCostVariables(Variable* depth, Variable* distance)
{
    depthVariable = depth;
    distanceVariable = distance;
}

ModelChecker::ModelChecker(QUILL::Document* document, const OptionSettings& options):
    document{document}, options{options}
{}

ModelChecker::~ModelChecker()
{
    // Must come first: the destruct hooks run on the system, and the pipeline that was given its
    // address has to go before it.
    release();
    // A job may hold a start state from the system's pool: drop it first.
    job.reset();
    compiler.reset();
    system.reset();
    publishCurrentSystem(nullptr);
    EdgeVectorTable::clear();
}

// ---- Model ----

void ModelChecker::compileSystem()
{
    // Prepares without query bounds and with lower/upper extrapolation permitted. The two model
    // errors become entries in the document; other exceptions pass to the caller. Either way
    // prepare has already unloaded, so getSystem() throws afterwards.
    try {
        prepare(ExtrapolationInfo{}, true);
    } catch (const CannotEvaluateExpression& e) {
        document->add_error(e.getPosition(), e.what(), e.getDetail());
    } catch (const CompileError& e) {
        document->add_error(e.position(), e.what(), "");
    }
}

// True if a checker built with one set of options cannot take over the other. Options missing from
// the comparison, such as searchOrder and optimality, may change between queries.
bool ModelChecker::invalidates(const OptionSettings& a, const OptionSettings& b)
{
    if (a.stateRepresentation != b.stateRepresentation || a.exploration != b.exploration ||
        a.compressDiscrete != b.compressDiscrete || a.strategyStore != b.strategyStore ||
        a.spaceOptimisation != b.spaceOptimisation || a.hashTableBits != b.hashTableBits ||
        a.reuseStatespace != b.reuseStatespace || a.extrapolation != b.extrapolation || a.modest != b.modest) {
        return true;
    }
    // Both sides have the same exploration by now, so testing one is enough. For value 1 the trace
    // kind and the two random settings count as well.
    if (a.exploration == 1) {
        return a.traceKind != b.traceKind || a.randomized.randTimeout != b.randomized.randTimeout ||
               a.randomized.randHeuristic != b.randomized.randHeuristic;
    }
    return false;
}

void ModelChecker::setOptions(const OptionSettings& newOptions)
{
    if (invalidates(options, newOptions)) {
        throw Bug("Setting invalidating options on the modelchecker object, please report");
    }
    // Takes effect with the next prepare(), which works out the hooks and filters again and
    // publishes a new copy.
    options = newOptions;
}

void ModelChecker::stop(const char* reason)
{
    // The text is copied because stopReason points into it and is read after this call. A null
    // reason becomes an empty text, so stopReason is still non-null and the stop still counts.
    stopText = reason != nullptr ? reason : "";
    stopReason = stopText.c_str();
    if (stopTarget != nullptr) {
        stopTarget->setProperty(pipeline::keys::STOP, stopReason);
    }
}

void ModelChecker::checkStopWhileCompiling()
{
    if (polledJob == nullptr) {
        return;
    }
    // The poll comes before the test so that a stop() made during it is noticed at once. The
    // exception leaves through prepare, which unloads the half-built system.
    polledJob->poll();
    if (stopReason != nullptr) {
        throw InterruptedException("%s", stopReason);
    }
}

std::shared_ptr<Program> ModelChecker::getProgram() const
{
    return compiler && system ? compiler->getProgram() : nullptr;
}

System* ModelChecker::getSystem() const
{
    if (!system) {
        throw RuntimeException("System requested when not initialized");
    }
    return system.get();
}

std::shared_ptr<Path> ModelChecker::getSuccessors(const SymbolicState& start, Trace& trace, Expression* expression,
                                                  const AbstractJob* forJob)
{
    // The shared pointer is held in a local so that the strategy stays alive while findTracePath
    // uses the bare pointer.
    const std::shared_ptr<StrategyInterface> strategy = forJob != nullptr ? strategyForJob(*forJob) : nullptr;
    // A trace that cannot be replayed leaves the verdict alone: the caller
    // reports the failure beside it.
    try {
        return findTracePath(filters, start, trace, expression, nullptr, nullptr, strategy.get());
    } catch (const TraceReplayFailure&) {
        return nullptr;
    }
}

std::shared_ptr<QUILL::PropertyBuilder> ModelChecker::makePropertyBuilder()
{
    return std::make_shared<QUILL::PropertyBuilder>(*document);
}

// ---- Cost hooks ----

int32_t ModelChecker::earliestTimeCost(SymbolicState* state)
{
    // Takes the smallest lower bound of the time clock over all zones of the state. An empty
    // federation has no bound and gets the value the minimum starts from.
    const dbm::fed_t& zones = state->zone;
    if (zones.isEmpty()) {
        return 0x3fffffff;
    }
    const uint32_t t = state->getSystem()->timeClockIndex;
    int32_t best = 0x3fffffff;
    for (const dbm::zone_t& zone : zones) {
        // Row 0 holds the negated lower bound, and the lowest bit of a raw bound is its
        // strictness, which the shift drops. For a clock of at least 5, raw -9 becomes -5 and then
        // 5; for strictly more than 5, raw -10 also gives 5.
        const int32_t lower = -(zone.bound(0, t) >> 1);
        if (lower < best) {
            best = lower;
        }
    }
    return best;
}

int32_t ModelChecker::depthCost(SymbolicState* state)
{
    return evaluateIn(depthVariable, state);
}

int32_t ModelChecker::distanceCost(SymbolicState* state)
{
    return evaluateIn(distanceVariable, state);
}

// ---- Preparation ----

void ModelChecker::prepare(const ExtrapolationInfo& info, bool luAllowedHere)
{
    // Whatever step throws, the handler at the end unloads everything, so a caller finds either a
    // complete set-up or no system at all. The next call then compiles afresh.
    try {
        // 1. A chart property adds its observer to the model first.
        if (job && job->kind() == QUILL::PROP_SCENARIO) {
            composeObserver();
        }

        // 2. The system, compiled once per checker: the first pass counts the
        // zone and hybrid clocks, which bound the hybrid clock indices of the
        // second. Without hybrid clocks and dynamic templates no index
        // depends on the count, and the first pass is the system itself.
        if (!system) {
            compiler.reset();
            compiler = std::make_unique<SystemCompiler>(*document);
            // Lets a long compilation be interrupted: the compiler calls back into
            // checkStopWhileCompiling, which throws.
            compiler->setStopCheck([this] { checkStopWhileCompiling(); });
            // Remembers how many reports existed before the first pass, so that only the reports
            // of that pass are cut off later and older ones survive.
            const std::size_t errorCount = document->errors.size();
            const std::size_t warningCount = document->warnings.size();
            std::shared_ptr<System> counting = compiler->compile(0);
            if (counting->hybridClocks.empty() && counting->dynamicTemplates.empty()) {
                system = std::move(counting);
            } else {
                // The second pass reports the model's errors and warnings
                // again; only its reports stay.
                const uint64_t clockCount = counting->zoneClocks.size() + counting->hybridClocks.size();
                // The clock count has been taken, so the first system can go before the second is
                // built. With 4 zone clocks and 2 hybrid clocks the second pass gets 6.
                counting.reset();
                document->errors.resize(errorCount);
                document->warnings.resize(warningCount);
                system = compiler->compile(clockCount);
            }
            system->runConstructHooks();
        }
        if (job && job->kind() == QUILL::PROP_SCENARIO) {
            // Has to wait until the system exists, as the chart's observer was only added to the
            // document above.
            compileProperty(job);
        }

        // 3. Search order against the trace request.
        switch (options.searchOrder) {
        case 0:
        case 1:
        case 2:
            // The criterion is erased in the options themselves, so all later steps and the
            // published copy see 0. With order 1, trace kind 0 and criterion 3, no depth counter
            // is added and no cost hook is set.
            if (options.traceKind != 2) {
                options.optimality = 0;
            }
            break;
        case 3:
        case 4:
            // With criterion 0 step 5 installs no cost hook, so these orders would have nothing to
            // rank states by.
            if (options.optimality == 0) {
                throw LogicError(
                    "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion");
            }
            break;
        case 5:
            // The system outlives the query, so an earlier one with this order may already have
            // added the variable.
            if (!system->findVariable("#dist")) {
                system->addDistanceVariable();
                system->clearStatePool();  // pooled states lack the new meta slot
            }
            break;
        default:
            break;
        }
        if (options.optimality == 3) {
            system->addDepthCounter();
        }

        // 4. Flags of the model.
        system->modestUpdates = options.modest;
        luAllowed = luAllowedHere;
        hasNonZeroClockReset = compiler->hasNonZeroClockReset();

        // 5. Cost hooks by criterion.
        switch (options.optimality) {
        case 1:
            // Only lower bounds of time are computed, so one function serves as infimum and
            // pruning cost and there is no supremum.
            infCost = pruningCost = &ModelChecker::earliestTimeCost;
            supCost = nullptr;
            SymbolicState::setRankHook(nullptr);
            break;
        case 3:
            infCost = supCost = pruningCost = &ModelChecker::depthCost;
            SymbolicState::setRankHook(&depthRank);
            break;
        default:
            infCost = supCost = pruningCost = nullptr;
            // The rank hook is process-wide: without this reset, the depth ranking of an earlier
            // query would stay active.
            SymbolicState::setRankHook(nullptr);
            break;
        }
        // Must precede configurePipeline, which hands out the addresses of these members. An empty
        // hook becomes an empty function here and a null property there.
        pruningFunction = asStateFunction(pruningCost);
        infFunction = asStateFunction(infCost);
        supFunction = asStateFunction(supCost);
        distanceFunction = asStateFunction(&ModelChecker::distanceCost);

        // 6. Clock bounds of the query, then every location's own.
        clockBounds = ExtrapolationInfo{};
        clockBounds.merge(info);
        if (options.optimality == 1) {
            // Time must not be extrapolated when the fastest trace is wanted, so its upper bound
            // starts out practically unlimited; the next statement lowers it to what a zone can
            // hold.
            clockBounds.updateUpper(system->timeClockIndex, 0x3fffffff);
        }
        clockBounds = withinZoneConstants(clockBounds);
        // Follows the clamping, so the per-location bounds are computed from constants that zones
        // can represent.
        computeNetworkLocalBounds(*system, clockBounds);

        // 7. Difference constraints of the model and the query.
        if (!system->complexRates && !system->fractionalValues) {
            // Works on a copy: the model's own constraints are needed for the yes-or-no answer
            // only and must not enter clockBounds.
            ExtrapolationInfo collected = clockBounds;
            system->accept(collected);
            hasDifferenceConstraints = !collected.differenceConstraints().empty();
        } else {
            hasDifferenceConstraints = !clockBounds.differenceConstraints().empty();
        }

        // 8. The extrapolation kind.
        uint8_t kind;
        if (hasDifferenceConstraints) {
            if (options.optimality == 1 || options.optimality == 2) {
                throw LogicError("$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
            }
            // An explicit choice wins even with difference constraints; only the automatic choice,
            // 0, turns into 2.
            kind = options.extrapolation != 0 ? options.extrapolation : 2;
        } else if (options.extrapolation != 0) {
            kind = options.extrapolation;
        } else {
            // The false for forcedOff is right in this branch, as difference constraints were
            // ruled out above. Without a job the answer is true, which gives kind 4.
            kind = luExtrapolationAllowed(*system, job.get(), luAllowed, false, findsRechecked) ? 4 : 3;
        }
        lowerUpperChosen = kind == 4;

        const uint32_t time = system->timeClockIndex;
        timeClockStart = TimeClockStart::Kept;
        // Only a search without extrapolation can relax the time clock, and only if nothing gives
        // it a lower bound. With no upper bound either it is unconstrained; with an upper bound at
        // the zone maximum, as criterion 1 sets it, the lower bounds still matter.
        if (kind == 1 && clockBounds.lower(time) == ExtrapolationInfo::absent) {
            if (clockBounds.upper(time) == ExtrapolationInfo::absent) {
                timeClockStart = TimeClockStart::Unconstrained;
            } else if (clockBounds.upper(time) >= dbm::MAX_CONSTANT) {
                timeClockStart = TimeClockStart::LowerBoundsOnly;
            }
        }

        // 9. The registry for this query.
        configureFilters(kind);

        // 10. What the components and list factories read.
        publishCostVariables(system->findVariable("#depth").get(), system->findVariable("#dist").get());
        currentOptions() = options;
        publishCurrentSystem(system.get());

        // 11. A fresh trace store when a trace is asked for.
        if (options.traceKind != 0 || traceForReplay) {
            // A new object rather than a cleared one, so that a trace store still shared elsewhere
            // keeps its contents.
            traceStore = std::make_shared<MemoryTraceStore>();
        } else {
            traceStore.reset();
        }

        // 12. The pipeline of this query.
        delete pipeline;
        // Set to null before anything can throw; otherwise unload() would delete the old pipeline
        // a second time.
        pipeline = nullptr;
        pipeline::Connectable* made = filters.create("reachability-filter");
        pipeline = dynamic_cast<pipeline::Filter<Successor, Successor>*>(made);
        // The cast failed although an object was made. The member does not own it, so it is
        // deleted here before the exception.
        if (made != nullptr && pipeline == nullptr) {
            delete made;
            throw Bug("The reachability filter is not a filter of successors");
        }
        if (pipeline != nullptr) {
            configurePipeline(pipeline);
        }
    } catch (...) {
        unload();
        throw;
    }
}

// Hands the component everything it needs for this query. Several values are passed as addresses:
// those of locals are valid during this call only, those of members as long as the checker.
void ModelChecker::configurePipeline(pipeline::Connectable* component)
{
    if (!allocator) {
        allocator = std::make_shared<base::DataAllocator>();
    }
    // The storage is reused across queries until the layout changes, for example when a depth or
    // distance variable adds a meta slot; a storage of the old size could not hold the new states.
    if (!discreteStorage || !fitsLayout(*discreteStorage, *system)) {
        discreteStorage = storage::makeDiscreteStorage(*system, options.compressDiscrete ? 1 : 0);
    }
    const bool reduce = options.stateRepresentation == 1;
    component->setProperty(pipeline::keys::REDUCE, &reduce);
    {
        auto store = std::make_shared<storage::CSS>(allocator, discreteStorage, reduce);
        component->setProperty(pipeline::keys::COLOR_STATE_SET, store.get());
    }
    component->setProperty(pipeline::keys::REUSE, &options.reuseStatespace);
    component->setProperty(pipeline::keys::SYSTEM, system.get());
    component->setProperty(pipeline::keys::TRACESTORE, traceStore.get());
    component->setProperty(pipeline::keys::EXPRESSION_INFO, &clockBounds);
    component->setProperty(pipeline::keys::SILENT, &progressSilenced);
    const bool reuseKeys = options.searchOrder == 0;
    component->setProperty(pipeline::keys::REUSE_KEYS, &reuseKeys);
    component->setProperty(pipeline::keys::PRUNING, addressOf(pruningFunction));
    component->setProperty(pipeline::keys::INFCOST, addressOf(infFunction));
    component->setProperty(pipeline::keys::SUPCOST, addressOf(supFunction));
    const uint32_t passedSize = options.hashTableBits;
    component->setProperty(pipeline::keys::PASSEDSIZE, &passedSize);
    component->setProperty(pipeline::keys::SPACEOPT, &options.spaceOptimisation);
    if (compiler && compiler->hasScalarsets()) {
        component->setProperty(pipeline::keys::SCALARSET_INFO, &compiler->scalarsetInfo());
    } else {
        component->setProperty(pipeline::keys::SCALARSET_INFO, nullptr);
    }
    const bool lowerUpper = options.extrapolation != 0 ? options.extrapolation == 4 : luAllowed;
    component->setProperty(pipeline::keys::EXTRAPOLATE_LU, &lowerUpper);
    // Order 3 ranks states by the pruning cost of the criterion, order 5 by the distance variable
    // without a target order. The other orders set no priority function.
    if (options.searchOrder == 3) {
        component->setProperty(pipeline::keys::PRIORITYFUNCTION, addressOf(pruningFunction));
    } else if (options.searchOrder == 5) {
        component->setProperty(pipeline::keys::TARGET_ORDER, nullptr);
        component->setProperty(pipeline::keys::PRIORITYFUNCTION, &distanceFunction);
    }
}

// Ends the current query's use of the system but does not drop the system itself; both callers
// here do that right afterwards. It works without a system or pipeline too.
void ModelChecker::release()
{
    // The hooks run while the system, its pipeline and its variables are all still there.
    if (system) {
        system->runDestructHooks();
    }
    for (BoundRecord& record : boundIntervals) {
        record.intervals.clear();
    }
    boundIntervals.clear();
    delete pipeline;
    pipeline = nullptr;
    // The hook is process-wide and reads the published depth variable, so it must not outlive the
    // system that variable belongs to.
    SymbolicState::setRankHook(nullptr);
}

void ModelChecker::clearQueryData()
{
    if (system) {
        system->clearDynamic();
    }
}

// Returns to the state before compilation, so the next prepare() compiles again. The allocator and
// the discrete storage stay; configurePipeline replaces the storage if it no longer fits.
void ModelChecker::unload()
{
    release();
    // Strategies refer to the system's transitions, which go below.
    strategyTable.clear();
    compiler.reset();
    system.reset();
    publishCurrentSystem(nullptr);
    // The variables belong to the system just dropped; with null in their place, the cost
    // functions return 0 instead of reading freed memory.
    publishCostVariables(nullptr, nullptr);
    EdgeVectorTable::clear();
}
