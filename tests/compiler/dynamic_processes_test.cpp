// Dynamic processes: spawn compiles an instance the first time and reuses
// stopped instances afterwards, with fresh initial values and the new
// arguments.

#include "compiler_fixture.h"

#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"

namespace compiler_test {
namespace {

// D is missing from the system line, so after compiling there is one process, Starter, with index
// 0. Instances of D come into being through spawn alone. The first edge of D adds the argument to
// v, the second ends the instance.
const std::string dynamicModel = "dynamic D(const int n);\n"
                                 "process D(const int n) { clock c = 0; int v = 3; state s, t; init s;\n"
                                 "  trans s -> t { assign v = v + n; }, t -> s { assign exit(); }; }\n"
                                 "process Starter() { state a, b; init a; trans a -> b { assign spawn D(2); }; }\n"
                                 "system Starter;\n";

TEST(DynamicProcesses, SpawnCompilesOnceAndReusesStoppedInstances)
{
    auto model = compileModel(dynamicModel);
    System& system = *model.system;
    ConcreteState state{system};
    ConcreteEvalContext context{&state};
    ASSERT_TRUE(system.dynamicProcesses.empty());

    // The 0 selects the dynamic template and the braces hold the arguments for its parameters.
    model.compiler->spawn(0, {5}, context);
    ASSERT_EQ(system.dynamicProcesses.size(), 1u);
    Process& first = *system.dynamicProcesses[0];
    EXPECT_EQ(first.name, "D(5)");
    // Dynamic instances are numbered after the static processes, so the first one follows
    // Starter's 0.
    EXPECT_EQ(first.getIndex(), 1);
    EXPECT_EQ(state.getLocation(1), first.initialLocation);
    Variable* v = variableNamed(system, "D(5).v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getValue(context), 3);
    // D has a single parameter, so the lowest id in the set is the variable of n.
    Variable* n = system.getVariable(first.parameterVariables.lowest());
    EXPECT_EQ(n->getValue(context), 5);
    EXPECT_FALSE(model.compiler->isCompilingDynamic());
    EXPECT_EQ(model.compiler->getCurrentScope(), model.compiler->getLayoutRoot().get());

    // A second spawn while the first instance runs makes a second process.
    model.compiler->spawn(0, {6}, context);
    ASSERT_EQ(system.dynamicProcesses.size(), 2u);

    // The first one stops; the next spawn takes it again with fresh values.
    v->setValue(context, 9);
    Variable* clock = variableNamed(system, "D(5).c");
    clock->setDoubleValue(context, 4.5);
    // Frees slot 1, which makes the first instance available again while the second still runs.
    state.exitProcess(first.getIndex());
    model.compiler->spawn(0, {7}, context);
    EXPECT_EQ(system.dynamicProcesses.size(), 2u) << "no new process";
    EXPECT_EQ(state.getLocation(1), first.initialLocation);
    // The pointers fetched before are still good, since reuse keeps the variables of the instance
    // and just writes new values to them.
    EXPECT_EQ(v->getValue(context), 3);
    EXPECT_EQ(clock->getDoubleValue(context), 0.0);
    EXPECT_EQ(n->getValue(context), 7) << "the new argument";
}

TEST(DynamicProcesses, SpawnChecksTheArgumentCount)
{
    auto model = compileModel(dynamicModel);
    ConcreteState state{*model.system};
    ConcreteEvalContext context{&state};
    // In turn: too few arguments, too many, an index without a dynamic template, and a context
    // that has no state to spawn into.
    EXPECT_THROW(model.compiler->spawn(0, {}, context), CannotEvaluateExpression);
    EXPECT_THROW(model.compiler->spawn(0, {1, 2}, context), CannotEvaluateExpression);
    EXPECT_THROW(model.compiler->spawn(3, {1}, context), CannotEvaluateExpression);
    EXPECT_THROW(model.compiler->spawn(0, {1}, emptyEvaluationContext), CannotEvaluateExpression);
    // A refused spawn must leave no partly made process behind.
    EXPECT_TRUE(model.system->dynamicProcesses.empty());
}


TEST(DynamicProcesses, TheSpawnEdgeRunsInTheConcreteSemantics)
{
    auto model = compileModel(dynamicModel);
    System& system = *model.system;
    ConcreteState state{system};
    state.setLocation(0, system.processes[0]->initialLocation);
    ConcreteEvalContext context{&state};
    const auto& spawning = system.processes[0]->pendingEdges;  // analysed by the construct hooks
    ASSERT_EQ(spawning.size(), 1u);
    // Evaluates the update alone, without taking the transition, so Starter's own location does
    // not change.
    spawning[0]->update->evaluate(context);
    ASSERT_EQ(system.dynamicProcesses.size(), 1u);
    EXPECT_EQ(system.dynamicProcesses[0]->name, "D(2)");
    // The instance's exit edge names its own slot.
    const auto& edges = system.dynamicProcesses[0]->edges;
    ASSERT_EQ(edges.size(), 2u);
    state.resize();
    // Edge 1 is t -> s with exit(). It too is evaluated directly, though the instance is still in
    // s.
    edges[1]->update->evaluate(context);
    // A null location marks the slot of a process that has ended.
    EXPECT_EQ(state.getLocation(1), nullptr);
}


}  // namespace
}  // namespace compiler_test
