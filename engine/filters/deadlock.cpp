#include "engine/filters/deadlock.h"

#include "base/exceptions.h"
#include "engine/filters/filter_configuration.h"
#include "pipeline/function_adapter.h"
#include "pipeline/property_keys.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <ostream>

// ---- DeadlockHelper ----

DeadlockHelper::DeadlockHelper(const FilterConfiguration& configuration)
{
    try {
        transitionStage = createComponent<pipeline::Filter<SymbolicState, Successor>>(configuration, "transition-filter");
        if (transitionStage != nullptr) {
            add(transitionStage);
        }
        successorStage = createComponent<pipeline::Filter<Successor, Successor>>(configuration, "successor-filter");
        if (successorStage != nullptr) {
            add(successorStage);
        }
        copyStage = createComponent<pipeline::Filter<Successor, Successor>>(configuration, "copy-filter");
        if (copyStage != nullptr) {
            add(copyStage);
        }
        auto* collector = add(pipeline::makeAdapter<Successor>([this](Successor* item) { return collect(item); }));
        auto* stepper = add(pipeline::makeAdapter<Successor>([this](Successor* item) { return stepBack(item); }));
        if (transitionStage != nullptr) {
            transitionStage->connect(collector);
        }
        if (copyStage != nullptr) {
            copyStage->connect(successorStage != nullptr ? static_cast<pipeline::Sink<Successor>*>(successorStage)
                                                         : stepper);
        }
        if (successorStage != nullptr) {
            successorStage->connect(stepper);
        }
    } catch (...) {
        pipeline::deleteAll(components);
        throw;
    }
}

void DeadlockHelper::setProperty(const char* key, const void* value)
{
    pipeline::CompoundFilter<SymbolicState, dbm::fed_t>::setProperty(key, value);
    if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    }
}

bool DeadlockHelper::collect(Successor* item)
{
    if (item == nullptr || item->transition[0] == nullptr) {
        return true;
    }
    Edge* const* transition = EdgeVectorTable::intern(item->transition);
    bool free = true;
    for (Edge* const* edge = transition; *edge != nullptr && free; ++edge) {
        free = !(*edge)->clockGuard || (*edge)->clockGuard->isTrivial();
    }
    (free ? clockFree : clocked).push_back(transition);
    return true;
}

bool DeadlockHelper::put(SymbolicState* state)
{
    clockFree.clear();
    clocked.clear();
    if (transitionStage != nullptr) {
        transitionStage->put(state);
    }
    covered = false;
    if ((clockFree.empty() && clocked.empty()) || copyStage == nullptr) {
        return true;
    }
    source = state;
    auto offer = [&](Edge* const* transition) {
        Successor item{state, transition, nullptr};
        copyStage->put(&item);
    };
    for (auto it = clockFree.rbegin(); it != clockFree.rend() && !covered; ++it) {
        offer(*it);
    }
    for (auto it = clocked.begin(); it != clocked.end() && !covered; ++it) {
        offer(*it);
    }
    // The end marker, on a clone: the lazy copy hands its held transition on
    // with it and the source state stays the caller's.
    Successor end{state->clone(), EdgeVector::empty(), nullptr};
    copyStage->put(&end);
    return !covered;
}

bool DeadlockHelper::stepBack(Successor* item)
{
    if (item == nullptr) {
        return true;
    }
    SymbolicState* successor = item->state;
    try {
        SymbolicEvalContext context(successor);
        if (!system->checkInvariants(context)) {
            successor->release();
            return true;
        }
        dbm::fed_t zone = successor->zone;
        source->stepBack(item->transition, zone, item->guard.get());
        if (!source->hasUrgentOrCommitted() && !source->hasEnabledUrgentSync()) {
            bool pastStopped = false;
            if (system->hasClockRates) {
                stopped.assign(2 * system->stoppedClockWords(), 0);
                SymbolicEvalContext sourceContext(source);
                pastStopped = system->stoppedClocks(sourceContext, stopped.data());
            }
            if (pastStopped) {
                zone.pastStopped(stopped.data());
            } else {
                zone.past();
            }
        }
        if (!next->put(&zone)) {
            covered = true;
        }
    } catch (...) {
        successor->release();
        throw;
    }
    successor->release();
    return true;
}

// ---- The expressions ----

DeadlockExpressionBase::DeadlockExpressionBase(const FilterConfiguration& configuration, System& system,
                                               uint32_t dimension):
    Expression{false, false, true},
    configuration{&configuration},
    system{&system},
    deadlockHelper{nullptr},
    accumulator{dimension}
{
    deadlockHelper = pipeline::addComponent(components, new DeadlockHelper(configuration));
}

DeadlockExpressionBase::~DeadlockExpressionBase()
{
    pipeline::deleteAll(components);
}

void DeadlockExpressionBase::start(pipeline::Sink<dbm::fed_t>* adapter)
{
    pipeline::addComponent(components, adapter);
    deadlockHelper->connect(adapter);
    pipeline::broadcastProperty(components, pipeline::keys::SYSTEM, system);
    pipeline::initializeAll(components);
}

SymbolicState* DeadlockExpressionBase::stateOf(EvaluationContext& context) const
{
    SymbolicState* state = context.getSymbolicState();
    if (state == nullptr) {
        throw QueryError("Deadlock check is supported only on symbolic states.");
    }
    return state;
}

DeadlockExpr::DeadlockExpr(const FilterConfiguration& configuration, System& system):
    DeadlockExpressionBase{configuration, system, 1}
{
    start(pipeline::makeAdapter<dbm::fed_t>([this](dbm::fed_t* zone) {
        accumulator -= *zone;
        return !accumulator.isEmpty();
    }));
}

void DeadlockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitDeadlockExpr(*this);
}

std::shared_ptr<Expression> DeadlockExpr::negate()
{
    return std::make_shared<NotDeadlockExpr>(*configuration, *system);
}

int32_t DeadlockExpr::evaluate(EvaluationContext& context)
{
    SymbolicState* state = stateOf(context);
    accumulator = state->zone;
    try {
        deadlockHelper->put(state);
    } catch (...) {
        accumulator.clear();
        throw;
    }
    state->zone.swap(accumulator);
    accumulator.clear();
    return state->zone.isEmpty() ? 0 : 1;
}

std::ostream& DeadlockExpr::print(std::ostream& out) const
{
    return out << "deadlock";
}

NotDeadlockExpr::NotDeadlockExpr(const FilterConfiguration& configuration, System& system):
    DeadlockExpressionBase{configuration, system,
                           static_cast<uint32_t>(std::max<std::size_t>(system.zoneClockCount(), 1))}
{
    start(pipeline::makeAdapter<dbm::fed_t>([this](dbm::fed_t* zone) {
        accumulator |= *zone;
        return true;
    }));
}

void NotDeadlockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitNotDeadlockExpr(*this);
}

std::shared_ptr<Expression> NotDeadlockExpr::negate()
{
    return std::make_shared<DeadlockExpr>(*configuration, *system);
}

int32_t NotDeadlockExpr::evaluate(EvaluationContext& context)
{
    SymbolicState* state = stateOf(context);
    try {
        deadlockHelper->put(state);
    } catch (...) {
        accumulator.clear();
        throw;
    }
    state->zone &= accumulator;
    accumulator.clear();
    return state->zone.isEmpty() ? 0 : 1;
}

std::ostream& NotDeadlockExpr::print(std::ostream& out) const
{
    return out << "not deadlock";
}
