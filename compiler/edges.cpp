// Edges after select expansion: the action id, the guard split into an
// integer guard (the whole guard) and a clock guard (its clock conjuncts),
// the update, the synchronisation with the channel ids it may name, and the
// branch weight. An edge into a branchpoint and one out of it are combined
// into one edge.

#include "compiler/system_compiler.h"

#include "compiler/bytecode/expression_analyser.h"
#include "compiler/bytecode/program.h"
#include "compiler/compiled_model_dump.h"
#include "system/edge.h"
#include "system/evaluation_context.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

using namespace QUILL;

// Builds the runtime Edge for a model edge by compiling its weight, guard, update and
// synchronisation one after another into the shared Program. An edge pair through a branchpoint is
// first merged into one edge_t and then takes the same path as a plain edge. Start addresses are
// read just before the code they name is emitted, so a compile call must not be moved between the
// two. Channel variables are evaluated here, without a state, which makes the channel ids of an
// edge fixed numbers, negated on the receiving side.
IntervalList SystemCompiler::channelReferences(const IntervalList& ids, bool negate)
{
    IntervalList references;
    ids.forEach([&](int32_t id) {
        Variable* variable = getVariable(id);
        if (variable == nullptr)
            return;
        const int32_t channel = variable->evaluate(emptyEvaluationContext);
        references.insert(negate ? -channel : channel);
    });
    return references;
}

std::shared_ptr<Edge> SystemCompiler::compileEdge(Process& process, edge_t& instance)
{
    auto edge = std::make_shared<Edge>();
    edge->action = -2;
    if (!instance.action.empty()) {
        // emplace inserts only a name not met before, so edges with the same action name share an
        // id. With the counter at 3, a new name gets 3 and the counter becomes 4; the same name
        // met again gets 3 and the counter stays at 4.
        const auto [entry, added] = actionNames.emplace(instance.action, actionCounter);
        if (added)
            ++actionCounter;
        edge->action = entry->second;
    }
    // The location's number is its index in process.locations, so the locations must be in place
    // before the edges are compiled. An end without a location stays unset.
    if (instance.source_location != nullptr)
        edge->source = process.locations[static_cast<size_t>(instance.source_location->number)];
    if (instance.target_location != nullptr)
        edge->target = process.locations[static_cast<size_t>(instance.target_location->number)];
    edge->controllable = instance.controllable;
    edge->tag = instance.color;

    // Edges added without the model builder carry no weight, guard or update:
    // they get the constant 1 that builder-made edges carry.
    if (instance.probability.empty())
        instance.probability = expression_t::create_constant(1);
    if (instance.guard.empty())
        instance.guard = expression_t::create_constant(1);
    if (instance.assign.empty())
        instance.assign = expression_t::create_constant(1);

    const expression_t& weight = instance.probability;
    edge->setWeight(compileQuantified(weight, weight.get_type().is(DOUBLE)), weight);

    const expression_t& guard = instance.guard;
    expression_t clockPart = clockConjuncts(guard);
    // A guard without clock conjuncts gets the constant 1 as its clock guard, so that both guards
    // exist and hold by default.
    if (clockPart.empty())
        clockPart = expression_t::create_constant(1);
    const int32_t guardAddress = program->getAddress();
    std::shared_ptr<Expression> integerGuard = compileValue(guard);
    std::shared_ptr<Expression> clockGuard = compileCondition(clockPart);
    if (!clockGuard->isConvex())
        document.add_error(guard.get_position(), "$Non_convex_clock_guard", "");
    edge->setGuard(std::move(integerGuard), std::move(clockGuard), guard);

    const int32_t updateAddress = program->getAddress();
    edge->setUpdate(compileToExpression(instance.assign), instance.assign);

    int32_t syncAddress = 0;
    if (instance.sync.empty()) {
        const expression_t none = expression_t::create_constant(0);
        syncAddress = program->getAddress();
        edge->setSync(compileValue(none), IntervalList{}, none);
    } else {
        IntervalList ids;
        analyser->collectPossibleIndex(instance.sync[0], ids);
        IntervalList references;
        switch (instance.sync.get_sync()) {
        case 0: references = channelReferences(ids, true); break;
        case 1:
        case 2: references = channelReferences(ids, false); break;
        default: break;
        }
        syncAddress = program->getAddress();
        edge->setSync(compileValue(instance.sync), references, instance.sync);
    }

    if (compiled_model_dump::active()) {
        auto layoutIndex = [&](const location_t* location) {
            const Symbol* node = location != nullptr ? currentScope->lookup(location->symbol) : nullptr;
            return node != nullptr ? node->absoluteOffset() : -1;
        };
        compiled_model_dump::addEdgeLine(static_cast<int32_t>(system->processes.size()) - 1,
                                         layoutIndex(instance.source_location), layoutIndex(instance.target_location),
                                         guardAddress, syncAddress, updateAddress);
    }
    return edge;
}

std::shared_ptr<Edge> SystemCompiler::compileBranchEdge(Process& process, const edge_t& incoming,
                                                        const edge_t& leaving)
{
    // The copy keeps the source, guard and action of the incoming edge and leaves that edge
    // unchanged for further edges out of the same branchpoint. This matters because compileEdge
    // writes defaults into the edge it is given.
    edge_t combined = incoming;
    combined.target_location = leaving.target_location;
    combined.target_branchpoint = leaving.target_branchpoint;
    if (incoming.sync.empty()) {
        combined.sync = leaving.sync;
    } else if (!leaving.sync.empty()) {
        document.add_error(leaving.sync.get_position(), "$Branch_out_synchronization_is_not_allowed", "");
    }
    if (!leaving.sync.empty() && leaving.sync.get_sync() == 0)
        document.add_error(leaving.sync.get_position(), "$Receiving_synchronization_is_not_allowed", "");
    if (!leaving.assign.empty()) {
        // COMMA runs its left operand first, so the update into the branchpoint takes effect
        // before the one out of it: i = 1 followed by j = i sets j to 1.
        combined.assign = incoming.assign.empty()
                              ? leaving.assign
                              : expression_t::create_binary(COMMA, incoming.assign, leaving.assign, {},
                                                            leaving.assign.get_type());
    }
    combined.probability = leaving.probability;
    return compileEdge(process, combined);
}
