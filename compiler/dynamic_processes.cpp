// Instances of dynamic templates, made while a stochastic run is suspended
// in the spawn instruction. A stopped instance of the template is reused;
// otherwise a new Process is compiled into the System and the Program. The
// instance then gets fresh initial values and the arguments, and starts at
// its initial location. States made before a new instance must be resized
// (ConcreteState::resize) before they are used with it.

#include "compiler/system_compiler.h"

#include "system/concrete_state.h"
#include "system/evaluation_context.h"
#include "system/evaluation_errors.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <cmath>

using namespace QUILL;

namespace {

constexpr int32_t fpVariableKind = 7;

/// Restores the compiler's dynamic mode however the instantiation ends.
struct DynamicMode
{
    bool& flag;
    Process*& current;
    explicit DynamicMode(bool& flag, Process*& current): flag{flag}, current{current} { flag = true; }
    ~DynamicMode()
    {
        flag = false;
        current = nullptr;
    }
};

void assign(Variable& variable, EvaluationContext& context, int32_t value, const position_t& position)
{
    // Constants (parameters and locals) hold their value in the variable.
    if (variable.getKind() <= 1) {
        variable.redefine(context, value);
        return;
    }
    if (!variable.setValue(context, value, position))
        throw CannotEvaluateExpression{"Assignment of value '" + std::to_string(value) + "' to variable '" +
                                           variable.getName() + "' is out of range",
                                       position};
}

}  // namespace

std::shared_ptr<Process> SystemCompiler::instantiateDynamic(template_t& dynamicTemplate,
                                                            const std::vector<int32_t>& arguments)
{
    Symbol* const previous = currentScope.get();
    DynamicMode mode{compilingDynamic, currentDynamicProcess};
    Symbol* node = layoutRoot->addInstance(dynamicTemplate);
    setCurrentScope(node);
    std::string name = dynamicTemplate.symbol.get_name();
    std::vector<int32_t> values = arguments;
    std::shared_ptr<Process> process;
    try {
        process = instantiateProcess(name, node, values, true);
    } catch (...) {
        setCurrentScope(previous);
        throw;
    }
    setCurrentScope(node);
    process->templateScope = node;
    setCurrentScope(node->parent());
    process->analyseLocations(*system, true);
    return process;
}

void SystemCompiler::spawn(int32_t index, const std::vector<int32_t>& arguments, EvaluationContext& context,
                           const position_t& position)
{
    ConcreteState* state = context.getConcreteState();
    if (state == nullptr)
        throw CannotEvaluateExpression{"Spawn is supported only in SMC", position};
    if (index < 0 || static_cast<size_t>(index) >= system->dynamicTemplates.size())
        throw CannotEvaluateExpression{"$Cannot_build_expression", position};
    auto& dynamicTemplate = const_cast<template_t&>(*system->dynamicTemplates[static_cast<size_t>(index)]);
    if (arguments.size() != dynamicTemplate.parameters.get_size())
        throw CannotEvaluateExpression{arguments.size() < dynamicTemplate.parameters.get_size() ? "$Too_few_arguments"
                                                                                               : "$Too_many_arguments",
                                       position};

    std::shared_ptr<Process> process = state->findFreeInstance(index);
    if (!process)
        process = instantiateDynamic(dynamicTemplate, arguments);
    state->resize();

    process->localVariables.forEach([&](int32_t id) {
        if (Variable* variable = getVariable(id); variable != nullptr && variable->getKind() > 1)
            assign(*variable, context, variable->getInitial(), position);
    });
    size_t k = 0;
    process->parameterVariables.forEach([&](int32_t id) {
        if (Variable* variable = getVariable(id); variable != nullptr && k < arguments.size())
            assign(*variable, context, arguments[k], position);
        ++k;
    });
    process->clocks.forEach([&](int32_t id) {
        if (Variable* clock = getVariable(id))
            clock->setValue(context, static_cast<int32_t>(std::trunc(clock->getFPInitial())), position);
    });
    process->doubleVariables.forEach([&](int32_t id) {
        // Plain double variables; constants and system-wide values keep theirs.
        if (Variable* variable = getVariable(id); variable != nullptr && variable->getKind() == fpVariableKind)
            variable->setDoubleValue(context, variable->getFPInitial(), position);
    });
    compileDynamicEvaluations(*process, dynamicTemplate);
    state->setLocation(static_cast<size_t>(process->getIndex()), process->initialLocation);
}
