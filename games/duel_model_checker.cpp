/*
 * Turns a control query into expressions a game solver can read, runs the matching solver and
 * reports the verdict. prepare picks the component factories from the options, compileProperty
 * fills the job's positional expression list, and checkProperty dispatches on the query kind to
 * solveGame, solvePartialObservation, runStrategySMC or runStrategyFile, handing other kinds to
 * the base class. Games solved through solveGame share stateSet, which survives into the next
 * query when the reuse option is on and the game kind permits it. A won game with strategy
 * generation on leaves its strategy in currentStrategy. prepare and compileProperty must have run
 * before checkProperty, which reads their factories and entries.
 */
#include "games/duel_model_checker.h"

#include "base/exceptions.h"
#include "compiler/system_compiler.h"
#include "dbm/bound.h"
#include "engine/filters/deadlock.h"
#include "engine/filters/filter_configuration.h"
#include "engine/job.h"
#include "pipeline/property_keys.h"
#include "engine/stop_sinks.h"
#include "games/duel_filter.h"
#include "games/duel_keys.h"
#include "games/duel_state_set.h"
#include "games/duel_variants.h"
#include "games/po_solver.h"
#include "games/strategy.h"
#include "games/waiting_lists.h"
#include "model/parser/game_property_builder.h"
#include "model/typechecker/type_predicates.h"
#include "system/basic_expressions.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/evaluation_errors.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <sstream>

namespace {

// The order is a template argument because a component factory receives just the configuration;
// one instantiation per order gives a distinct function to register. release() hands the list over
// as a raw pointer, so whoever calls the factory owns it.
template <int Order>
pipeline::Connectable* makeGameList(const FilterConfiguration*)
{
    return duel::makeWaitingList(Order).release();
}

template <int Order>
pipeline::Connectable* makeGameSetList(const FilterConfiguration*)
{
    return duel::makeSetWaitingList(Order).release();
}

template <bool W, bool L>
pipeline::Connectable* makeBackward(const FilterConfiguration*)
{
    return new duel::BackPropagationFilter<W, L>();
}

// The set must be born inside a shared pointer, since DuelFilter's constructor asks the store for
// its own share and fails with std::bad_weak_ptr otherwise. The concrete type is erased to void
// here and cast back in checkProperty, so a factory registered under "duel-state-set" has to
// create exactly a DuelStorageStateSet.
template <bool Compact>
std::shared_ptr<void> makeStateSet(const FilterConfiguration*)
{
    return std::make_shared<duel::DuelStorageStateSet>(Compact);
}

// Indexed by options.gamePriority: priority 2 selects makeGameList<2> here and makeGameSetList<2>
// in the table below. The two tables must stay the same length, and the bound tested in
// checkProperty must follow them.
constexpr FilterConfiguration::ComponentFactory gameLists[] = {&makeGameList<0>, &makeGameList<1>, &makeGameList<2>,
                                                               &makeGameList<3>, &makeGameList<4>};
constexpr FilterConfiguration::ComponentFactory gameSetLists[] = {&makeGameSetList<0>, &makeGameSetList<1>,
                                                                  &makeGameSetList<2>, &makeGameSetList<3>,
                                                                  &makeGameSetList<4>};

// Kinds where the controller has to keep a condition rather than reach one. The answer becomes
// safetyMode and the default search order. Büchi and time-optimal kinds are not listed and so
// count as reachability here, including the until forms that carry a safety part.
bool isSafetyKind(int32_t kind)
{
    return kind == QUILL::PROP_CONTROL_AG || kind == QUILL::PROP_CONTROL_AW || kind == QUILL::PROP_EF_CONTROL_AG ||
           kind == QUILL::PROP_EF_CONTROL_AW || kind == QUILL::PROP_PO_CONTROL_AG || kind == QUILL::PROP_PO_CONTROL_AW;
}

/// Clears the stop target however the run ends.
struct StopTargetReset
{
    // A reference to the checker's own pointer, so the destructor clears the member itself.
    // Declare the guard after the object that owns the target: locals die in reverse order, so on
    // an exception the pointer is cleared before the filter behind it is freed.
    pipeline::Connectable*& target;
    ~StopTargetReset() { target = nullptr; }
};

}  // namespace

DuelModelChecker::DuelModelChecker(QUILL::Document* document, const OptionSettings& options):
    ModelChecker(document, options)
{
}

DuelModelChecker::~DuelModelChecker()
{
    // The strategy was built over the state set, so it is dropped first.
    currentStrategy.reset();
    stateSet.reset();
}

// Works on a copy of the clock bounds, lets the base prepare with it, then registers the backward
// and state set factories that fit the current options. The caller's bounds stay untouched.
void DuelModelChecker::prepare(const ExtrapolationInfo& clockBounds, bool luAllowedHere)
{
    ExtrapolationInfo info = clockBounds;
    if (job && system) {
        const int32_t kind = job->kind();
        // Time-optimal, learning and expectation queries hand the same large constant to both
        // bounds of every clock, so that the extrapolation set up by the base is not driven by the
        // model's own constants alone.
        if ((kind >= QUILL::PROP_CONTROL_TOPT_AF && kind <= QUILL::PROP_CONTROL_TOPT_DEF2_AU) ||
            (kind >= QUILL::PROP_SMC_CONTROL_AU && kind <= QUILL::PROP_MAX_EXP)) {
            for (uint32_t c = 0; c < system->clockCount(); ++c) {
                info.updateLower(c, 0x3fffffff);
                info.updateUpper(c, 0x3fffffff);
            }
        }
    }
    // The base prepares with reuse switched on, whatever the user chose. The real value must come
    // back on both exits, because solveGame reads the same option to decide whether the state set
    // outlives the query; a leaked true would keep it against the user's setting.
    const bool reuse = options.reuseStatespace;
    options.reuseStatespace = true;
    try {
        ModelChecker::prepare(info, luAllowedHere);
    } catch (...) {
        options.reuseStatespace = reuse;
        throw;
    }
    options.reuseStatespace = reuse;
    // With space optimisation on, an until game propagates winning states alone and a weak-until
    // game losing states alone; with it off, both directions are computed. solveGame derives
    // BACKPROPAGATEALL from the same option, so the two choices have to change together.
    const bool consumption = options.spaceOptimisation != 0;
    filters.setFactory("duel-auntil-backward", consumption ? &makeBackward<true, false> : &makeBackward<true, true>);
    filters.setFactory("duel-aweak-backward", consumption ? &makeBackward<false, true> : &makeBackward<true, true>);
    filters.setResourceFactory("duel-state-set",
                               options.stateRepresentation == 1 ? &makeStateSet<true> : &makeStateSet<false>);
}

void DuelModelChecker::release()
{
    currentStrategy.reset();
    stateSet.reset();
    optimalTime = -1;
    ModelChecker::release();
}

std::shared_ptr<QUILL::PropertyBuilder> DuelModelChecker::makePropertyBuilder()
{
    return std::make_shared<QUILL::DuelPropertyBuilder>(*document);
}

// An unknown name throws instead of returning null, so callers may use the result without a test.
std::shared_ptr<StrategyInterface> DuelModelChecker::findStrategy(const std::string& name)
{
    const auto it = strategyTable.find(name);
    if (it == strategyTable.end()) {
        throw Bug("Strategy '" + name + "' does not exist");
    }
    return it->second;
}

// The strategy the query is played under, or an empty pointer when it names none. The first
// subjection decides; further ones are not looked at.
std::shared_ptr<StrategyInterface> DuelModelChecker::strategyForJob(const AbstractJob& queryJob)
{
    if (queryJob.property.subjections.empty()) {
        return {};
    }
    return findStrategy(queryJob.property.subjections.front()->strategyName);
}

// ---- Compilation ----

void DuelModelChecker::compileProperty(const std::shared_ptr<AbstractJob>& queryJob)
{
    // Kinds outside the control range are compiled by the base class. For the rest, the order of
    // the calls in the switch is the contract: solvers find their expressions by position, so
    // adding or moving one shifts those after it.
    const int32_t kind = queryJob->kind();
    if (kind < QUILL::PROP_CONTROL_AF || kind > QUILL::PROP_SAVE_STRAT) {
        ModelChecker::compileProperty(queryJob);
        return;
    }
    AbstractJob& target = *queryJob;
    // The list is positional, so entries from an earlier compilation would push the new predicates
    // out of place.
    target.clearExpressions();
    job = queryJob;
    System& compiled = *getSystem();
    auto deadlock = std::make_shared<DeadlockExpr>(filters, compiled);
    const QUILL::expression_t property = target.property.expression;

    auto condition = [&](const QUILL::expression_t& e) {
        target.addExpression(e, compiler->compileCondition(e, deadlock));
    };
    // Stores the negated condition under a NOT node built around the source expression, so key and
    // compiled form mean the same. For a game that must keep p, the losing predicate is "not p".
    auto negated = [&](const QUILL::expression_t& e) {
        const QUILL::expression_t key = QUILL::expression_t::create_unary(QUILL::NOT, e, {}, e.get_type());
        target.addExpression(key, compiler->compileCondition(e, deadlock)->negate());
    };
    auto constant = [&](int32_t v) {
        target.addExpression(QUILL::expression_t::create_value(v), std::make_shared<Constant>(v));
    };
    // The bound and offset of control_t*: integer expressions over the
    // discrete state; either fault is placed at the argument.
    auto clockFree = [&](const QUILL::expression_t& e) {
        if (!QUILL::is_constraint(e)) {
            throw CannotEvaluateExpression("$Type_error", e.get_position(), e.str());
        }
        // Compiling comes first because the clock test looks at the entry this call has just
        // appended.
        condition(e);
        if (target.lastExpression()->hasClocks()) {
            throw CannotEvaluateExpression("$No_clock_constraints_allowed_in_control_t*_expressions",
                                           e.get_position(), e.str());
        }
    };
    auto quantified = [&](const QUILL::expression_t& e, bool flag) {
        target.addExpression(e, compiler->compileQuantified(e, flag));
    };
    // Reserves a position without a compiled form. A list is stored as its placeholder, with the
    // elements appended later; its size comes from the source expression held as the key.
    auto placeholder = [&](const QUILL::expression_t& e) { target.addExpression(e, nullptr); };
    auto s = [&](std::size_t i) { return property[i]; };
    // Without a bound: the largest one the zones can hold.
    const int32_t noBound = dbm::maxModelConstant(static_cast<uint32_t>(compiled.zoneClockCount()));

    switch (kind) {
    // Nothing is losing by predicate here: a constant 0 keeps entry 0 occupied so that the goal
    // lands in entry 1.
    case QUILL::PROP_CONTROL_AF:
    case QUILL::PROP_CONTROL_BUCHI:
    case QUILL::PROP_EF_CONTROL_AF:
        constant(0);
        condition(s(0));
        break;
    // For "p until q" the play is lost where p fails and won where q holds.
    case QUILL::PROP_CONTROL_AU:
    case QUILL::PROP_CONTROL_AW:
    case QUILL::PROP_CONTROL_SAFE_BUCHI:
    case QUILL::PROP_EF_CONTROL_AU:
    case QUILL::PROP_EF_CONTROL_AW:
        negated(s(0));
        condition(s(1));
        break;
    // The mirror image of the reachability case: leaving the condition loses, and the constant 0
    // means no state wins by predicate.
    case QUILL::PROP_CONTROL_AG:
    case QUILL::PROP_EF_CONTROL_AG:
        negated(s(0));
        constant(0);
        break;
    // All six time-optimal forms end up with four entries: losing, winning, bound, offset. The
    // shorter forms fill what the query omits, the first default using noBound for the bound and
    // the second also 0 for the offset, so the solver need not tell the forms apart.
    case QUILL::PROP_CONTROL_TOPT_AF:
        constant(0);
        condition(s(2)[0]);
        clockFree(s(0));
        clockFree(s(1));
        break;
    case QUILL::PROP_CONTROL_TOPT_AU:
        negated(s(2)[0]);
        condition(s(2)[1]);
        clockFree(s(0));
        clockFree(s(1));
        break;
    case QUILL::PROP_CONTROL_TOPT_DEF1_AF:
        constant(0);
        condition(s(1)[0]);
        constant(noBound);
        clockFree(s(0));
        break;
    case QUILL::PROP_CONTROL_TOPT_DEF1_AU:
        negated(s(1)[0]);
        condition(s(1)[1]);
        constant(noBound);
        clockFree(s(0));
        break;
    case QUILL::PROP_CONTROL_TOPT_DEF2_AF:
        constant(0);
        condition(s(0));
        constant(noBound);
        constant(0);
        break;
    case QUILL::PROP_CONTROL_TOPT_DEF2_AU:
        negated(s(0));
        condition(s(1));
        constant(noBound);
        constant(0);
        break;
    case QUILL::PROP_PO_CONTROL_AF:
    case QUILL::PROP_PO_CONTROL_AU:
    case QUILL::PROP_PO_CONTROL_AG:
    case QUILL::PROP_PO_CONTROL_AW: {
        // Observations come first, so the predicates move behind them. With three observations
        // they take entries 0 to 2, the losing predicate is entry 3 and the winning one entry 4.
        const QUILL::expression_t observations = s(0);
        for (uint32_t k = 0; k < observations.get_size(); ++k) {
            condition(observations[k]);
        }
        const QUILL::expression_t path = s(1);
        if (kind == QUILL::PROP_PO_CONTROL_AF) {
            constant(0);
            condition(path[0]);
        } else if (kind == QUILL::PROP_PO_CONTROL_AG) {
            negated(path[0]);
            constant(0);
        } else {
            negated(path[0]);
            condition(path[1]);
        }
        break;
    }
    case QUILL::PROP_SMC_CONTROL_AU:
        negated(s(2)[0]);
        condition(s(2)[1]);
        evaluateQueryBound(target, 0, 1);
        break;
    case QUILL::PROP_SMC_CONTROL_AF:
        constant(0);
        condition(s(2)[0]);
        evaluateQueryBound(target, 0, 1);
        break;
    case QUILL::PROP_MIN_EXP:
    case QUILL::PROP_MAX_EXP: {
        constant(0);
        condition(s(2));
        evaluateQueryBound(target, 0, 1);
        quantified(s(3), true);
        quantified(s(4), true);
        placeholder(s(5));
        placeholder(s(6));
        for (uint32_t k = 0; k < s(5).get_size(); ++k) {
            quantified(s(5)[k], true);
        }
        for (uint32_t k = 0; k < s(6).get_size(); ++k) {
            quantified(s(6)[k], true);
        }
        break;
    }
    // Entry 0 is the file expression and entries 1 and 2 are the placeholders of the two lists.
    // With lists of two and one elements, the first list's elements are entries 3 and 4 and the
    // second's is entry 5.
    case QUILL::PROP_LOAD_STRAT:
        quantified(s(0), false);
        placeholder(s(1));
        placeholder(s(2));
        for (uint32_t k = 0; k < s(1).get_size(); ++k) {
            quantified(s(1)[k], true);
        }
        for (uint32_t k = 0; k < s(2).get_size(); ++k) {
            quantified(s(2)[k], true);
        }
        break;
    case QUILL::PROP_SAVE_STRAT:
        quantified(s(0), false);
        break;
    default:
        break;
    }
}

// ---- Dispatch ----

QueryResult DuelModelChecker::runStrategySMC()
{
    if (strategySMCFactory == nullptr) {
        throw QueryError("Learning queries are not supported by this build.");
    }
    // Both strategies are looked up before currentStrategy is cleared, so an unknown name throws
    // while the previous result is still in place. After the reset, the run writes its own
    // strategy through the address given to the factory.
    std::shared_ptr<StrategyInterface> under = strategyForJob(*job);
    std::shared_ptr<StrategyInterface> imitated;
    if (job->property.imitation != nullptr) {
        imitated = findStrategy(job->property.imitation->strategyName);
    }
    currentStrategy.reset();
    std::unique_ptr<pipeline::Filter<ConcreteState, bool>> checker{
        strategySMCFactory(&options.learning, &options.statistical, &currentStrategy, under)};
    SimpleStop sink;
    checker->connect(&sink);
    checker->setProperty(pipeline::keys::SYSTEM, system.get());
    checker->setProperty(pipeline::keys::SILENT, &progressSilenced);
    checker->setProperty(pipeline::keys::JOB, job.get());
    checker->setProperty(pipeline::keys::FEEDBACK, &resultText);
    checker->setProperty(pipeline::keys::STRATEGY, imitated.get());
    checker->setProperty(pipeline::keys::SMCOPTIONS, &options.statistical);
    if (job->telemetry) {
        checker->setProperty(pipeline::keys::TELEMETRY, static_cast<TelemetryCollector*>(job->telemetry.get()));
    }
    stopTarget = checker.get();
    StopTargetReset clearTarget{stopTarget};
    checker->initialize();
    std::unique_ptr<ConcreteState> start{system->initialConcreteState()};
    try {
        checker->put(start.get());
    } catch (...) {
        checker->cleanup();
        throw;
    }
    checker->cleanup();
    if (stopReason != nullptr) {
        // An interrupted learning run stores no strategy.
        currentStrategy.reset();
    }
    return throwIfStopped(QueryResult{sink.result(), -1, -1});
}

QueryResult DuelModelChecker::checkProperty()
{
    // Registered per query, so a changed priority takes effect without another prepare. A larger
    // value leaves the factories as they are and keeps the index inside the five-element tables.
    if (options.gamePriority <= 4) {
        filters.setFactory("duel-waiting-list", gameLists[options.gamePriority]);
        filters.setFactory("PO-duel-waiting-list", gameSetLists[options.gamePriority]);
    }
    // Cleared before any dispatch; otherwise a time recorded by an earlier optimal game would show
    // up in this query's result text.
    cooperative = false;
    optimalTime = -1;
    const int32_t kind = job->kind();
    if (kind < QUILL::PROP_CONTROL_AF || kind > QUILL::PROP_SAVE_STRAT) {
        stateSet.reset();
        return ModelChecker::checkProperty();
    }
    if (kind >= QUILL::PROP_PO_CONTROL_AF && kind <= QUILL::PROP_PO_CONTROL_AW) {
        stateSet.reset();
        return solvePartialObservation(kind == QUILL::PROP_PO_CONTROL_AG || kind == QUILL::PROP_PO_CONTROL_AW);
    }
    if (kind == QUILL::PROP_SAVE_STRAT || kind == QUILL::PROP_LOAD_STRAT) {
        stateSet.reset();
        return runStrategyFile();
    }
    if (kind == QUILL::PROP_MIN_EXP || kind == QUILL::PROP_MAX_EXP) {
        stateSet.reset();
        return runStrategySMC();
    }
    if (kind > QUILL::PROP_CONTROL_TOPT_DEF2_AU) {
        // The other game kinds are not built: the base refuses them.
        stateSet.reset();
        return ModelChecker::checkProperty();
    }
    if (options.traceKind == 2 && options.optimality == 1) {
        throw CannotEvaluateExpression("The fastest trace causes extrapolation issues while generating a strategy. "
                                       "Please select a different trace option.",
                                       job->property.expression.get_position(), "", -1);
    }
    // The upper end of the range needs no test, since larger kinds have already returned above.
    const bool optimal = kind >= QUILL::PROP_CONTROL_TOPT_AF;
    if (optimal) {
        // Bounds restrict the entries, so a time-optimal game starts from a
        // state set of its own.
        stateSet.reset();
    }
    cooperative = kind >= QUILL::PROP_EF_CONTROL_AF && kind <= QUILL::PROP_EF_CONTROL_AW;
    // A set kept from an earlier game is taken as it stands, entries included. A new one gets its
    // system, allocator and discrete storage here; the last two belong to the checker and are
    // created once, so later sets can share them.
    if (!stateSet) {
        stateSet = std::static_pointer_cast<duel::DuelStorageStateSet>(filters.createResource("duel-state-set"));
        if (!stateSet) {
            throw Bug("No game state set is registered");
        }
        stateSet->setProperty(pipeline::keys::SYSTEM, system.get());
        if (!allocator) {
            allocator = std::make_shared<base::DataAllocator>();
        }
        stateSet->setAllocator(allocator);
        if (!discreteStorage) {
            discreteStorage = storage::makeDiscreteStorage(*system, options.compressDiscrete ? 1 : 0);
        }
        stateSet->setDiscreteStorage(discreteStorage);
    }
    safetyMode = isSafetyKind(kind);
    // A member rather than a local because solveGame passes its address on as a property.
    defaultSearch = safetyMode ? 1 : 0;
    QueryResult result;
    if (kind == QUILL::PROP_CONTROL_AG || kind == QUILL::PROP_CONTROL_AW) {
        result = solveGame(duel::makeWeakUntilFilter(filters, *stateSet), true, true, false);
    } else if (kind == QUILL::PROP_CONTROL_BUCHI || kind == QUILL::PROP_CONTROL_SAFE_BUCHI) {
        result = solveGame(duel::makeBuchiFilter(filters, *stateSet), true, true, true);
    } else if (cooperative) {
        const bool weak = kind == QUILL::PROP_EF_CONTROL_AG || kind == QUILL::PROP_EF_CONTROL_AW;
        std::unique_ptr<duel::DuelFilter> inner(weak ? duel::makeWeakUntilFilter(filters, *stateSet)
                                                     : duel::makeUntilFilter(filters, *stateSet));
        // inner keeps ownership until the constructor has returned, so a throw there still frees
        // the game filter. It is released afterwards because the testing filter takes over.
        auto* testing = new duel::DuelTestingFilter(*stateSet, inner.get());
        inner.release();
        result = solveGame(testing, true, false, false);
    } else if (optimal) {
        result = solveGame(duel::makeOptimalFilter(filters, *stateSet), false, true, false);
    } else {
        result = solveGame(duel::makeUntilFilter(filters, *stateSet), true, true, false);
    }
    resultText = result.holds ? "$v_gameInfoPlay\n" : "$v_gameInfoCounterPlay\n";
    // An optimal value recorded by the stop sink is reported with the verdict.
    if (optimalTime >= 0) {
        // With a recorded time of 12 and a won game the text is "$v_gameOptimalTime 12." followed
        // by the play line; a lost game gets the limit key and the counter-play line.
        resultText = (result.holds ? "$v_gameOptimalTime " : "$v_gameLimitOptimalTime ") +
                     std::to_string(optimalTime) + ".\n" + resultText;
    }
    return result;
}

QueryResult DuelModelChecker::solveGame(pipeline::CompoundFilter<SymbolicState, int>* made, bool mayKeep,
                                        bool exploreAll, bool buchi)
{
    // Ownership is taken before the model check below, so refusing a model also frees the filter.
    std::unique_ptr<pipeline::CompoundFilter<SymbolicState, int>> filter(made);
    // 1. Controllable edges into branchpoints are not supported.
    for (const auto& processes : {std::cref(system->processes), std::cref(system->dynamicProcesses)}) {
        for (const std::shared_ptr<Process>& process : processes.get()) {
            for (const std::shared_ptr<Edge>& edge : process->edges) {
                if (edge->controllable && edge->branch != 0) {
                    std::ostringstream text;
                    edge->print(text);
                    throw Bug("DuEl does not support controllable edges with branching.\n\n" + text.str() + "\n");
                }
            }
        }
    }
    duel::DuelStopSink sink(&optimalTime, filter.get());
    filter->connect(&sink);
    traceStore.reset();
    std::shared_ptr<duel::Strategy> strategy;
    // A generation value of -1 means no strategy object, and the filter is then given a null one.
    // Value 2 additionally forces full exploration further down, provided the game kind allows it.
    if (options.strategyGeneration != -1) {
        strategy = duel::makeDuelStrategy(static_cast<uint8_t>(options.strategyStore), options.strategyGeneration != 0,
                                          stateSet, system.get(), static_cast<uint8_t>(options.strategyGeneration),
                                          buchi);
    }
    SymbolicState* initial = system->initialSymbolicState();
    initial->storeHandle = -1;
    struct InitialRelease
    {
        SymbolicState* state;
        ~InitialRelease() { state->release(); }
    } initialRelease{initial};

    stopTarget = filter.get();
    StopTargetReset clearTarget{stopTarget};
    // Properties travel as untyped pointers, so forceAll, all and reuse are named locals that
    // outlive the run instead of temporaries.
    const bool forceAll = options.strategyGeneration == 2 && exploreAll;
    filter->setProperty(duel::keys::DUELFORCE_EXPLORE_ALL, &forceAll);
    filter->setProperty(duel::keys::STORESTRATEGY, strategy.get());
    filter->setProperty(pipeline::keys::JOB, job.get());
    filter->setProperty(pipeline::keys::SYSTEM, system.get());
    filter->setProperty(pipeline::keys::SILENT, &progressSilenced);
    const bool all = options.spaceOptimisation == 0;
    filter->setProperty(duel::keys::BACKPROPAGATEALL, &all);
    const bool reuse = options.reuseStatespace && mayKeep;
    filter->setProperty(pipeline::keys::REUSE, &reuse);
    filter->setProperty(pipeline::keys::EXPRESSION_INFO, &clockBounds);
    filter->setProperty(duel::keys::DUELFORWARDSEARCH, &options.searchOrder);
    filter->setProperty(duel::keys::DUELBACKWARDSEARCH, &options.backwardsOrder);
    filter->setProperty(duel::keys::DUELDEFAULTSEARCH, &defaultSearch);
    if (job->telemetry) {
        filter->setProperty(pipeline::keys::TELEMETRY, static_cast<TelemetryCollector*>(job->telemetry.get()));
    }
    filter->initialize();
    bool verdict = false;
    try {
        verdict = filter->put(initial);
    } catch (...) {
        filter->cleanup();
        // A set left half explored must not be picked up by the next query as if it were complete.
        stateSet.reset();
        throw;
    }
    filter->cleanup();
    if (stopReason != nullptr) {
        // An interrupted game decided nothing.
        stateSet.reset();
        throw InterruptedException("%s", stopReason);
    }
    // Reached after an uninterrupted run. The strategy is finished with the verdict before the
    // store's discrete parts are merged, and it is published just for a won game.
    if (strategy) {
        strategy->cooperative = cooperative;
        strategy->finishSolve(verdict);
        stateSet->mergeDiscrete(options.silenceProgress);
        if (verdict) {
            currentStrategy = strategy;
        }
    }
    filter.reset();
    // A time-optimal game passes mayKeep as false, so its bound-restricted entries are dropped
    // even when reuse is on.
    if (!(options.reuseStatespace && mayKeep)) {
        stateSet.reset();
    }
    QueryResult result;
    result.holds = verdict;
    return result;
}

// Solves games under partial observation with a runner of its own, without stateSet and without
// producing a strategy. dual is true for the two safety kinds and also sets safetyMode.
QueryResult DuelModelChecker::solvePartialObservation(bool dual)
{
    safetyMode = dual;
    traceStore.reset();
    auto run = std::make_unique<duel::POGameRun>(filters, *system, *job, dual);
    SymbolicState* initial = system->initialSymbolicState();
    struct InitialRelease
    {
        SymbolicState* state;
        ~InitialRelease() { state->release(); }
    } initialRelease{initial};
    stopTarget = run.get();
    StopTargetReset clearTarget{stopTarget};
    run->setProperty(pipeline::keys::JOB, job.get());
    run->setProperty(pipeline::keys::SYSTEM, system.get());
    run->setProperty(pipeline::keys::SILENT, &progressSilenced);
    run->setProperty(pipeline::keys::EXPRESSION_INFO, &clockBounds);
    run->setProperty(duel::keys::DUELFORWARDSEARCH, &options.searchOrder);
    run->setProperty(duel::keys::DUELBACKWARDSEARCH, &options.backwardsOrder);
    run->initialize();
    const bool verdict = run->solve(*initial);
    run->cleanup();
    // The runner can report an interruption without a stopReason, hence the fallback text. Testing
    // both before the verdict is used keeps a broken-off run from being reported as a lost game.
    if (stopReason != nullptr || run->interrupted()) {
        throw InterruptedException("%s", stopReason != nullptr ? stopReason : "stopped");
    }
    resultText = verdict ? "$v_gameInfoPlay\n" : "$v_gameInfoCounterPlay\n";
    QueryResult result;
    result.holds = verdict;
    return result;
}
