#include "engine/filters/successor_filters.h"

#include "base/exceptions.h"
#include "compiler/bytecode/opcodes.h"
#include "compiler/bytecode/program.h"
#include "compiler/bytecode/program_expression.h"
#include "system/basic_expressions.h"
#include "engine/filters/strategy_interface.h"
#include "engine/pipeline/property_keys.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "system/variable.h"

#include <typeinfo>

namespace {

const char unstableStrategy[] = "$Modelchecking_zone_unstable_strategy_unsupported";

/// Reads the edge's update as storeI / storeIPop of constants into plain
/// clocks and integer variables, ending in halt.
void readConstantStores(Edge& edge)
{
    edge.constantStores.clear();
    edge.storesCode = nullptr;
    edge.storesKnown = -1;
    Expression* update = edge.update.get();
    if (typeid(*update) == typeid(Constant)) {
        edge.storesKnown = 1;  // no effect
        return;
    }
    const auto* expression = dynamic_cast<const ProgramExpression*>(update);
    if (expression == nullptr || typeid(*expression) != typeid(ProgramExpression)) {
        return;
    }
    const Program& program = *expression->getProgram();
    const System* system = program.getSystem().get();
    if (system == nullptr) {
        return;
    }
    const auto word = [&program](int32_t at) { return at >= 0 && at < program.codeSize() ? program.wordAt(at) : -1; };
    for (int32_t at = expression->getStart();; at += 3) {
        const int32_t opcode = word(at);
        if (opcode == op::halt) {
            break;
        }
        const int32_t number = word(at + 1);
        if ((opcode != op::storeI && opcode != op::storeIPop) || at + 2 >= program.codeSize() || number < 0 ||
            static_cast<std::size_t>(number) >= system->variables.size()) {
            edge.constantStores.clear();
            return;
        }
        const Variable* variable = system->variables[static_cast<std::size_t>(number)].get();
        if (variable != nullptr && typeid(*variable) == typeid(ClockVariable)) {
            edge.constantStores.push_back(Edge::ConstantStore{
                variable, static_cast<const ClockVariable*>(variable)->getIndex(), word(at + 2), true});
        } else if (variable != nullptr && typeid(*variable) == typeid(StateVariable)) {
            edge.constantStores.push_back(Edge::ConstantStore{
                variable, static_cast<uint32_t>(static_cast<const StateVariable*>(variable)->getNr()), word(at + 2),
                false});
        } else {
            edge.constantStores.clear();
            return;
        }
    }
    edge.storesCode = &program;
    edge.storesVersion = program.getCodeVersion();
    edge.storesKnown = 1;
}

}  // namespace

bool SuccessorFilter::applyConstantStores(SymbolicState& state, Edge* const* transition)
{
    const System& system = *state.getSystem();
    if (system.modestUpdates || system.beforeUpdate || system.afterUpdate) {
        return false;
    }
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        Edge& e = **edge;
        if (!e.update) {
            continue;
        }
        if (e.storesKnown == 0 || (e.storesCode != nullptr &&
                                   static_cast<const Program*>(e.storesCode)->getCodeVersion() != e.storesVersion)) {
            readConstantStores(e);
        }
        if (e.storesKnown < 0) {
            return false;
        }
        // A value its variable refuses fails in the code, with its message.
        for (const Edge::ConstantStore& store : e.constantStores) {
            const bool fits = store.clock ? static_cast<const ClockVariable*>(store.variable)->admits(store.value)
                                          : store.value >= store.variable->getMin() &&
                                                store.value <= store.variable->getMax();
            if (!fits) {
                return false;
            }
        }
    }
    int32_t* integers = state.integers();
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        if (!(*edge)->update) {
            continue;
        }
        for (const Edge::ConstantStore& store : (*edge)->constantStores) {
            if (store.clock) {
                state.SymbolicState::setClock(store.slot, store.value);
            } else {
                integers[store.slot] = store.value;
            }
        }
    }
    return true;
}

void SuccessorFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::SPACEOPT) {
        spaceOptimisation = *static_cast<const uint8_t*>(value);
    } else if (key == pipeline::keys::STRATEGY) {
        strategy = static_cast<StrategyInterface*>(const_cast<void*>(value));
        if (strategy != nullptr && !strategy->isZoneStable()) {
            throw UnstableZoneStrategyUnsupported(unstableStrategy);
        }
    } else if (key == pipeline::keys::RECORD_SOURCE) {
        recordSource = static_cast<SymbolicState*>(const_cast<void*>(value));
    }
}

int32_t SuccessorFilter::keepFlag(const SymbolicState& state, Edge* const* transition) const
{
    switch (spaceOptimisation) {
    case 0:
        return 1;
    case 1:
        return !state.hasCommitted() || !state.avoidsLoopHeads(transition) ? 1 : 0;
    default:
        return state.avoidsLoopHeads(transition) ? 0 : 1;
    }
}

void SuccessorFilter::applyTransition(SymbolicState& state, Edge* const* transition, EvaluationContext& context)
{
    if (recordSource != nullptr) {
        state.copyDiscreteTo(*recordSource);
        recordSource->zone = state.zone;
    }
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        state.setLocation(static_cast<std::size_t>((*edge)->process->index), (*edge)->target);
    }
    if (!applyConstantStores(state, transition)) {
        state.getSystem()->applyUpdates(context, transition);
    }
    state.mark = keepFlag(state, transition);
}

bool SuccessorFilter::put(Successor* item)
{
    if (item == nullptr) {
        return true;
    }
    SymbolicState* state = item->state;
    Edge* const* transition = item->transition;
    try {
        SymbolicEvalContext context(state);
        for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
            if (!(*edge)->evalClockGuard(*state, context)) {
                state->release();
                return false;
            }
        }
        if (strategy != nullptr && EdgeVector::isControllable(transition) &&
            !strategy->restrictAction(*state, transition)) {
            state->release();
            return false;
        }
        applyTransition(*state, transition, context);
    } catch (...) {
        state->release();
        throw;
    }
    return next->put(item);
}

bool BlockingSuccessorFilter::put(Successor* item)
{
    if (item == nullptr) {
        return true;
    }
    if (item->guard) {
        SymbolicState* state = item->state;
        int32_t holds = 0;
        try {
            SymbolicEvalContext context(state);
            holds = item->guard->evaluate(context);
        } catch (...) {
            state->release();
            throw;
        }
        if (holds == 0) {
            state->release();
            return false;
        }
    }
    return SuccessorFilter::put(item);
}

FilterSuccessorByTransition::FilterSuccessorByTransition(): wantedTransition{EdgeVector::empty()} {}

bool FilterSuccessorByTransition::put(Successor* item)
{
    if (item == nullptr) {
        return false;
    }
    if (EdgeVector::equal(item->transition, wantedTransition)) {
        return next->put(item);
    }
    item->state->release();
    return false;
}
