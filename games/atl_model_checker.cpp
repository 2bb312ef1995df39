/*
 * Runs ATL queries on an engine that is kept from one query to the next, and passes other property
 * kinds to the base checker. Compiling stores the job, the normal form and the compiled
 * predicates; checking then reads all three, so it must follow the compilation of the same query.
 * The kept engine is valid only for one system and one start zone, and it is dropped whenever
 * either differs or a run does not reach its end.
 */
#include "games/atl_model_checker.h"

#include "base/exceptions.h"
#include "compiler/system_compiler.h"
#include "engine/job.h"
#include "pipeline/property_keys.h"
#include "games/atl_formula.h"
#include "model/document/kind.h"
#include "model/parser/game_property_builder.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <iostream>

AtlModelChecker::AtlModelChecker(QUILL::Document* document, const OptionSettings& options):
    DuelModelChecker(document, options)
{
}

AtlModelChecker::~AtlModelChecker()
{
    // The engine goes first, since it points at the predicate list and its nodes hold states of
    // the system. Left to the members' reverse declaration order, the system could go before both.
    atlFilter.reset();
    predicates.clear();
    engineSystem.reset();
}

void AtlModelChecker::prepare(const ExtrapolationInfo& clockBounds, bool luAllowedHere)
{
    DuelModelChecker::prepare(ExtrapolationInfo(clockBounds), luAllowedHere);
}

std::shared_ptr<QUILL::PropertyBuilder> AtlModelChecker::makePropertyBuilder()
{
    return std::make_shared<QUILL::AtlPropertyBuilder>(*document);
}

QUILL::expression_t AtlModelChecker::normalizeFormula(const QUILL::expression_t& expression, bool negated)
{
    return atl::normalize(expression, negated);
}

void AtlModelChecker::compileProperty(const std::shared_ptr<AbstractJob>& queryJob)
{
    queryJob->clearExpressions();
    job = queryJob;
    if (queryJob->kind() != QUILL::PROP_ATL) {
        DuelModelChecker::compileProperty(queryJob);
        return;
    }
    if (engineSystem != system) {
        // Nodes and predicates of another system are no use to this one.
        atlFilter.reset();
        predicates.clear();
        engineSystem = system;
    }
    formula = normalizeFormula(queryJob->property.expression, false);
    // Without a change of system the list only grows: kept nodes of earlier queries may still need
    // their predicates. The engine holds a pointer to this list, so it sees the new entries.
    collectPredicates(formula);
}

// Works in place on the nodes that normalize built, so the freeze clock in the query's own
// expression is not touched.
void AtlModelChecker::collectPredicates(QUILL::expression_t& e)
{
    if (atl::isStatePredicate(e)) {
        predicates.emplace_back(e, compiler->compileCondition(e));
        return;
    }
    if (e.get_kind() == QUILL::FREEZE) {
        const std::shared_ptr<Expression> clock = compiler->compileQuantified(e[0], false);
        // The clock's index is evaluated without a state, so it must not depend on one.
        SymbolicEvalContext context(nullptr);
        const int32_t index = clock->evaluate(context);
        e = QUILL::expression_t::create_binary(QUILL::FREEZE,
                                               QUILL::expression_t::create_value(index, e[0].get_position()), e[1],
                                               e.get_position(), e.get_type());
        collectPredicates(e[1]);
        return;
    }
    if (e.get_type().is(QUILL::FORMULA)) {
        // Starts behind the coalition's agents, which are not formulas to compile.
        for (std::size_t i = e.get_coalition_size(); i < e.get_size(); ++i) {
            collectPredicates(e[i]);
        }
    }
}

QueryResult AtlModelChecker::checkProperty()
{
    if (job->kind() != QUILL::PROP_ATL) {
        return DuelModelChecker::checkProperty();
    }
    SymbolicState* initial = system->initialSymbolicState();
    if (job->startState != nullptr) {
        // Only the zone comes from the job's start state; locations and integers stay those of the
        // system's initial state.
        initial->zone = job->startState->zone;
    }
    // Nodes keep sets computed from their system and start: another start
    // zone or a rebuilt system starts from an empty node set.
    if (atlFilter && (engineSystem != system || engineStart.getDimension() != initial->zone.getDimension() ||
                      engineStart.compareExact(initial->zone) != dbm::RELATION_EQUAL)) {
        atlFilter.reset();
    }
    try {
        if (!atlFilter) {
            atlFilter = std::make_unique<atl::AtlFilter>(filters, &predicates);
            // Set only together with a new engine, so it is the start zone that the kept nodes
            // were computed from.
            engineStart = initial->zone;
        }
        atlFilter->setProperty(pipeline::keys::SYSTEM, system.get());
        atlFilter->setProperty(pipeline::keys::JOB, job.get());
        atlFilter->formula = formula;
        atlFilter->setProperty(pipeline::keys::SILENT, &progressSilenced);
        atlFilter->setProperty(pipeline::keys::EXPRESSION_INFO, &clockBounds);
        if (job->telemetry) {
            atlFilter->setProperty(pipeline::keys::TELEMETRY, static_cast<TelemetryCollector*>(job->telemetry.get()));
        }
        atlFilter->initialize();
    } catch (...) {
        // The engine has not taken the state over yet, so it is released here; after put is
        // called, it is no longer ours to release.
        initial->release();
        atlFilter.reset();
        throw;
    }
    bool verdict = false;
    stopTarget = atlFilter.get();
    try {
        verdict = atlFilter->put(initial);
    } catch (...) {
        // Cleared before the engine is destroyed on this path and on the normal one, or the
        // pointer would outlive its target.
        stopTarget = nullptr;
        // Sets half updated are no base for the next query.
        atlFilter->cleanup();
        atlFilter.reset();
        throw;
    }
    stopTarget = nullptr;
    atlFilter->cleanup();
    if (stopReason != nullptr || atlFilter->stopped) {
        // An interrupted run leaves sets that are not finished, so its verdict is discarded and
        // the next ATL query builds a new engine.
        atlFilter.reset();
        throw InterruptedException("%s", stopReason != nullptr ? stopReason : "");
    }
    if (atl::debugEnabled()) {
        std::cout << "ATL result: " << (verdict ? "SAT" : "UNSAT") << std::endl;
    }
    QueryResult result;
    result.holds = verdict;
    result.stateId = -1;
    result.secondId = -1;
    return result;
}
