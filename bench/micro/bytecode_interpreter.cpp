// The byte-code interpreter: instructions per second on a tight integer loop
// (pure dispatch) and on a guard-heavy fragment (variable reads through the
// context), threaded dispatch against the switch form; evaluations per second
// of a constant, of a plain variable read (neither enters the interpreter)
// and of a small fragment that does.
#include "compiler/bytecode/opcodes.h"
#include "compiler/bytecode/program.h"
#include "system/discrete_state.h"
#include "system/evaluation_context.h"
#include "system/expression.h"
#include "system/system.h"
#include "system/variable.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Holds everything one benchmark needs to run byte-code: the system with its variables, the
// program and the state it reads. The constructor declares the variables before it builds the
// state from the system; countdown and guard then append code to the shared program and return the
// address at which run or runPortable has to start.
struct Machine
{
    std::shared_ptr<System> system = std::make_shared<System>();
    std::shared_ptr<Program> program;
    std::shared_ptr<Variable> x;
    std::shared_ptr<Variable> y;
    std::shared_ptr<Variable> z;
    std::unique_ptr<DiscreteState> state;
    // Built over the raw pointer state.get(), so it is declared after state: members are destroyed
    // in reverse order, and the context goes before the state it points to.
    std::unique_ptr<EvaluationContext> context;

    Machine()
    {
        system->makeClock("#t(0)", 0, false, false);
        system->makeClock("#time", 0, false, false);
        x = system->makeStateVariable("x", 0, 10, 0, false);
        y = system->makeStateVariable("y", 0, 10, 0, false);
        z = system->makeStateVariable("z", -10, 10, 0, false);
        program = std::make_shared<Program>(system);
        state = std::make_unique<DiscreteState>(*system);
        context = std::make_unique<EvaluationContext>(state.get(), nullptr);
        // These values make each conjunct of guard() true (3 < 5, 3 == 3, 1 > 0), so neither
        // conditional jump is taken and an evaluation runs the whole fragment.
        x->setValue(*context, 3);
        y->setValue(*context, 3);
        z->setValue(*context, 1);
    }

    /// counter = n; while (counter != 0) counter = counter - 1; five
    /// instructions per round, all on the stack.
    int32_t countdown(int32_t n)
    {
        const int32_t start = program->getAddress();
        program->emit({}, op::push, n);
        // The loop starts after the initial push, so that push runs once and the counter then
        // stays on the stack from round to round.
        const int32_t loop = program->getAddress();
        program->emit({}, op::copy);
        // The jump's target is not known yet. Its address is kept so that the operand, the word
        // after the opcode, can replace the placeholder 0 later.
        const int32_t exit = program->getAddress();
        program->emit({}, op::jmpz, 0);
        program->emit({}, op::push, 1);
        program->emit({}, op::minus);
        program->emit({}, op::jmp, loop);
        // Patched only after the backward jump has been emitted, when the current address is that
        // of the pop. Left at 0, the exit would go to address 0 instead.
        program->setWord(exit + 1, program->getAddress());
        // jmpz consumed only the copy, so the counter, now 0, is still on the stack and has to be
        // removed. For n = 2, the code as emitted here runs 1 push, 2 rounds of 5, a last copy and
        // jmpz, then pop and halt: 15 instructions.
        program->emit({}, op::pop);
        program->emit({}, op::halt);
        return start;
    }

    /// x < 5 && y == 3 && z > 0, as the compiler lays out conjunctions.
    int32_t guard()
    {
        const int32_t start = program->getAddress();
        program->emit({}, op::push, x->getId());
        program->emit({}, op::load);
        program->emit({}, op::push, 5);
        program->emit({}, op::lt);
        // The jump consumes the copy and leaves the conjunct's value for and_, or as the result
        // when the jump is taken.
        program->emit({}, op::copy);
        const int32_t first = program->getAddress();
        program->emit({}, op::jmpz, 0);
        program->emit({}, op::push, y->getId());
        program->emit({}, op::load);
        program->emit({}, op::push, 3);
        program->emit({}, op::eq);
        program->emit({}, op::and_);
        // The first jump lands on the next copy, not on the end. With x = 7 the 0 from the first
        // comparison is copied and tested again there, and the second jump carries it to halt as
        // the result.
        program->setWord(first + 1, program->getAddress());
        program->emit({}, op::copy);
        const int32_t second = program->getAddress();
        program->emit({}, op::jmpz, 0);
        // z > 0 is laid out as 0 < z: the left operand is pushed first, so the 0 goes before the
        // load of z and lt serves here too.
        program->emit({}, op::push, 0);
        program->emit({}, op::push, z->getId());
        program->emit({}, op::load);
        program->emit({}, op::lt);
        program->emit({}, op::and_);
        program->setWord(second + 1, program->getAddress());
        program->emit({}, op::halt);
        return start;
    }
};

template <bool threaded>
void BM_BytecodeCountdown(benchmark::State& state)
{
    Machine m;
    const int32_t start = m.countdown(100000);
    uint64_t instructions = 0;
    for (auto _ : state) {
        // threaded is a template argument, so the choice of interpreter is settled at compile time
        // and adds no branch to the measured loop.
        const int32_t top = threaded ? m.program->run(*m.context, start) : m.program->runPortable(*m.context, start);
        benchmark::DoNotOptimize(top);
        // The program reports the count of its latest run only, so it has to be added up after
        // each one.
        instructions += m.program->getLastInstructionCount();
    }
    state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BytecodeCountdown<true>)->Name("BM_BytecodeCountdown/threaded");
BENCHMARK(BM_BytecodeCountdown<false>)->Name("BM_BytecodeCountdown/switch");

template <bool threaded>
void BM_BytecodeGuard(benchmark::State& state)
{
    Machine m;
    const int32_t start = m.guard();
    uint64_t instructions = 0;
    for (auto _ : state) {
        const int32_t top = threaded ? m.program->run(*m.context, start) : m.program->runPortable(*m.context, start);
        // run returns a stack position, not a value; the guard's result is read from that
        // position.
        benchmark::DoNotOptimize(m.program->intStackAt(top));
        instructions += m.program->getLastInstructionCount();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    // A plain average, without the rate flag. The guard stores nothing, so each evaluation takes
    // the same path and the average is the count of a single one.
    state.counters["instructions/evaluation"] =
        static_cast<double>(instructions) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BytecodeGuard<true>)->Name("BM_BytecodeGuard/threaded");
BENCHMARK(BM_BytecodeGuard<false>)->Name("BM_BytecodeGuard/switch");

void BM_BytecodeEvaluate(benchmark::State& state)
{
    Machine m;
    const int kind = static_cast<int>(state.range(0));
    const int32_t start = m.program->getAddress();
    // With x = 3 from the constructor, the three kinds evaluate to 7, 3 and 4.
    if (kind == 0) {
        m.program->emit({}, op::push, 7);  // a constant
    } else if (kind == 1) {
        m.program->emit({}, op::push, m.x->getId());  // a variable read: lid x
        m.program->emit({}, op::load);
    } else {
        m.program->emit({}, op::push, m.x->getId());  // x + 1, run by the interpreter
        m.program->emit({}, op::load);
        m.program->emit({}, op::push, 1);
        m.program->emit({}, op::plus);
    }
    m.program->emit({}, op::halt);
    // Made once, after the closing halt and outside the loop, so that only evaluate is timed.
    const std::shared_ptr<Expression> expression = m.program->makeExpression(start, {}, {});
    for (auto _ : state) {
        benchmark::DoNotOptimize(expression->evaluate(*m.context));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel(kind == 0 ? "constant" : kind == 1 ? "variable" : "fragment");
}
BENCHMARK(BM_BytecodeEvaluate)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
