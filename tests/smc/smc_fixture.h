#ifndef ZORVEL_TESTS_SMC_SMC_FIXTURE_H
#define ZORVEL_TESTS_SMC_SMC_FIXTURE_H

// Small textual models compiled end to end, with a TraceGenerator over them.

#include "compiled_model.h"
#include "engine/options/option_settings.h"
#include "smc/trace_generator.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/variable.h"
#include "system/location.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace smc_test {

struct SimulatedModel : smc_regions_test::CompiledModel
{
    StatisticalSettings settings;
    std::unique_ptr<TraceGenerator> generator;

    explicit SimulatedModel(const std::string& text, StatisticalSettings given = {}):
        CompiledModel{text}, settings{given}
    {
        generator = std::make_unique<TraceGenerator>(system.get(), &settings);
    }

    /// A fresh run from the initial state; its state.
    ConcreteState& fresh()
    {
        generator->prepareRun(*initial);
        return *generator->getCurrentState();
    }

    /// The delay of the first event of a fresh run.
    double firstDelay()
    {
        ConcreteState& state = fresh();
        return generator->nextDelay(state).first;
    }

    /// The name of the location the first transition of a fresh run leads to.
    std::string firstTarget()
    {
        ConcreteState& state = fresh();
        generator->nextDelay(state);
        Edge* chosen = generator->chooseTransition(state);
        return chosen->target->name;
    }

    /// The compiled condition "process slot is in the named location".
    std::shared_ptr<Expression> at(uint64_t process, const std::string& location) const
    {
        for (const std::shared_ptr<Variable>& variable : system->variables) {
            auto* test = dynamic_cast<LocationVariable*>(variable.get());
            if (test != nullptr && test->getProcess() == process && test->getLocation()->name == location) {
                return variable;
            }
        }
        ADD_FAILURE() << "no location " << location;
        return nullptr;
    }

    uint32_t clockIndex(const std::string& name) const
    {
        for (uint32_t i = 0; i < system->clockCount(); ++i) {
            if (system->getClock(i) != nullptr && system->getClock(i)->getName() == name) {
                return i;
            }
        }
        ADD_FAILURE() << "no clock " << name;
        return 0;
    }
};

}  // namespace smc_test

#endif
