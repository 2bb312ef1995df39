// Locations: the run-time Location with its invariant, exponential rate and
// cost rate. While the invariant is compiled the location is current, so
// that the clock rates of the invariant are attached to it.

#include "compiler/system_compiler.h"

#include "compiler/bytecode/program.h"
#include "compiler/compiled_model_dump.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"

using namespace QUILL;

// The location is created before its expressions are compiled, because they are attached to it
// through currentLocation and the setters below.
void SystemCompiler::compileLocation(Symbol* node, bool dynamic, Process* process)
{
    // A static location belongs to the process appended last, so that process must already be in
    // the list; the process argument is read only for a dynamic location.
    Process* owner = dynamic ? process : system->processes.back().get();
    const auto index = static_cast<uint32_t>(owner->getIndex());
    const auto* record = static_cast<const location_t*>(node->data);
    Location* location =
        system->locations.create(index, record->number, node->name, record->symbol.get_position(),
                                 node->type.is(COMMITTED), node->type.is(URGENT), dynamic);
    currentLocation = location;
    try {
        // A missing invariant is compiled as the constant 1, which is true in every state, while
        // setInvariant still receives the empty source expression.
        const expression_t invariant = record->invariant.empty() ? expression_t::create_constant(1)
                                                                 : record->invariant;
        location->setInvariant(compileCondition(invariant), record->invariant);

        if (!record->exponential_rate.empty())
            location->setExponentialRate(compileQuantified(record->exponential_rate, true), record->exponential_rate);

        if (record->cost_rate.empty()) {
            location->setCostRate(constantExpression(0));
        } else {
            location->setCostRate(compileValue(record->cost_rate));
            if (record->cost_rate.uses_fp())
                system->fractionalValues = true;
        }

        system->makeLocationVariable(index, location, dynamic);
        owner->setLocation(static_cast<size_t>(record->number), location);

        // The dump needs the start address of the invariant's code, so the condition is compiled a
        // second time, right after the address is read.
        if (compiled_model_dump::active()) {
            const int32_t address = program->getAddress();
            compileCondition(invariant);
            compiled_model_dump::addLocationLine(static_cast<int32_t>(system->variables.size()) - 1,
                                                 static_cast<int32_t>(index), address);
        }
    } catch (...) {
        // Clearing the pointer before the exception travels on keeps later expressions from being
        // compiled as part of this location.
        currentLocation = nullptr;
        throw;
    }
    currentLocation = nullptr;
}
