// The peephole optimiser: emission time of 10^4 generated guards in the shapes
// the expression compiler emits (array reads, constants, comparisons and
// conjunctions), with the optimiser on and off, and the instructions executed
// per guard evaluation in both cases.
#include "compiler/bytecode/opcodes.h"
#include "compiler/bytecode/program.h"
#include "compiler/bytecode/switches.h"
#include "system/discrete_state.h"
#include "system/evaluation_context.h"
#include "system/system.h"
#include "system/variable.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t guardCount = 10000;
// Also the bound of the index variable, whose range is 0 to 15, and the size given to the array
// instruction, so the three have to change together.
constexpr int32_t arraySize = 16;

// Keeps the system and the ids of its variables, which emitted code pushes as operands. emitGuards
// is const and writes into a program passed by the caller, so one model can serve a fresh program
// in each iteration.
struct Model
{
    std::shared_ptr<System> system = std::make_shared<System>();
    int32_t array = 0;
    int32_t index = 0;
    int32_t flag = 0;
    int32_t limit = 0;

    Model()
    {
        system->makeClock("#t(0)", 0, false, false);
        system->makeClock("#time", 0, false, false);
        // Only the id of a[0] is kept. The other elements are created straight after it, with no
        // other variable in between, because the emitted code reaches them from this id and an
        // index.
        array = system->makeStateVariable("a[0]", 0, 100, 0, false)->getId();
        for (int32_t k = 1; k < arraySize; ++k) {
            system->makeStateVariable("a[" + std::to_string(k) + "]", 0, 100, k, false);
        }
        index = system->makeStateVariable("i", 0, arraySize - 1, 0, false)->getId();
        flag = system->makeStateVariable("b", 0, 1, 1, false)->getId();
        limit = system->makeConstant(50, false)->getId();
    }

    /// Guard k: a[i] + k % 7 < N && b == 1 && a[k % 16] <= 2 * 3, where N is
    /// a constant variable, compiled as the expression compiler does.
    std::vector<int32_t> emitGuards(Program& program) const
    {
        // One start address per guard, in order of k, so that each can be run on its own. For k =
        // 20 the guard reads a[i] + 6 < N && b == 1 && a[4] <= 6.
        std::vector<int32_t> starts;
        starts.reserve(guardCount);
        for (int32_t k = 0; k < guardCount; ++k) {
            starts.push_back(program.getAddress());
            program.emit({}, op::push, array);
            program.emit({}, op::push, index);
            program.emit({}, op::load);
            program.emit({}, op::array, arraySize, 1, 0);
            program.emit({}, op::load);
            program.emit({}, op::push, k % 7);
            program.emit({}, op::plus);
            program.emit({}, op::push, limit);
            program.emit({}, op::load);
            program.emit({}, op::lt);
            program.emit({}, op::copy);
            // As the target lies ahead, the jump is emitted with operand 0, and the word after its
            // opcode is overwritten once the second conjunct is complete.
            const int32_t first = program.getAddress();
            program.emit({}, op::jmpz, 0);
            program.emit({}, op::push, flag);
            program.emit({}, op::load);
            program.emit({}, op::push, 1);
            program.emit({}, op::eq);
            program.emit({}, op::and_);
            program.setWord(first + 1, program.getAddress());
            program.emit({}, op::copy);
            const int32_t second = program.getAddress();
            program.emit({}, op::jmpz, 0);
            program.emit({}, op::push, array);
            // Here the index is a literal, whereas the first conjunct loads it from a variable, so
            // both forms of array read occur in each guard.
            program.emit({}, op::push, k % arraySize);
            program.emit({}, op::array, arraySize, 1, 0);
            program.emit({}, op::load);
            // The product is emitted as two literals and a mult; its value 6 is not worked out
            // here, which leaves the optimiser something to reduce.
            program.emit({}, op::push, 2);
            program.emit({}, op::push, 3);
            program.emit({}, op::mult);
            program.emit({}, op::le);
            program.emit({}, op::and_);
            program.setWord(second + 1, program.getAddress());
            // Ends each guard separately; without it a run would go on into the code of the next
            // guard.
            program.emit({}, op::halt);
        }
        return starts;
    }
};

// Sets the global optimiser switch for one scope and puts the earlier value back on leaving it, so
// one benchmark's choice does not leak into the next. The switch is a negative one: on = true
// stores false in it.
struct OptimiserSetting
{
    explicit OptimiserSetting(bool on): saved{switches::disableOptimiser} { switches::disableOptimiser = !on; }
    ~OptimiserSetting() { switches::disableOptimiser = saved; }
    bool saved;
};

void BM_BytecodeEmitGuards(benchmark::State& state)
{
    const bool optimise = state.range(0) != 0;
    // Declared before the program, so that the setting is in force both when the program is
    // constructed and while code is emitted into it.
    OptimiserSetting setting{optimise};
    Model model;
    int32_t words = 0;
    for (auto _ : state) {
        // A new program per iteration keeps the code from piling up, so each iteration emits the
        // same guards from an empty start.
        auto program = std::make_shared<Program>(model.system);
        benchmark::DoNotOptimize(model.emitGuards(*program));
        words = program->codeSize();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * guardCount);
    state.counters["words/guard"] = static_cast<double>(words) / guardCount;
    state.SetLabel(optimise ? "optimiser on" : "optimiser off");
}
BENCHMARK(BM_BytecodeEmitGuards)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_BytecodeEvaluateGuards(benchmark::State& state)
{
    const bool optimise = state.range(0) != 0;
    OptimiserSetting setting{optimise};
    Model model;
    auto program = std::make_shared<Program>(model.system);
    // The guards are emitted once, before the loop; the optimiser acts on emission, so the timed
    // part shows only its effect on the code being run.
    const std::vector<int32_t> starts = model.emitGuards(*program);
    DiscreteState discrete{*model.system};
    EvaluationContext context{&discrete, nullptr};
    uint64_t instructions = 0;
    for (auto _ : state) {
        for (int32_t start : starts) {
            benchmark::DoNotOptimize(program->intStackAt(program->run(context, start)));
            instructions += program->getLastInstructionCount();
        }
    }
    // One iteration evaluates all 10000 guards, so both the throughput and the average are scaled
    // by guardCount: 3 iterations make 30000 evaluations.
    const double evaluations = static_cast<double>(state.iterations()) * guardCount;
    state.SetItemsProcessed(static_cast<int64_t>(evaluations));
    state.counters["instructions/guard"] = static_cast<double>(instructions) / evaluations;
    state.SetLabel(optimise ? "optimiser on" : "optimiser off");
}
BENCHMARK(BM_BytecodeEvaluateGuards)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

/// One function body of n statements a = a + (k % 7) * b, without a window
/// barrier between them: the optimiser's work must stay linear in n.
void BM_BytecodeEmitLongBody(benchmark::State& state)
{
    Model model;
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        auto program = std::make_shared<Program>(model.system);
        for (int32_t k = 0; k < n; ++k) {
            // The first push is the address that store writes to and stays below the operands; the
            // second is consumed by load to read the old value.
            program->emit({}, op::push, model.index);
            program->emit({}, op::push, model.index);
            program->emit({}, op::load);
            program->emit({}, op::push, k % 7);
            program->emit({}, op::push, model.flag);
            program->emit({}, op::load);
            program->emit({}, op::mult);
            program->emit({}, op::plus);
            program->emit({}, op::store);
            // Removes what store leaves behind, so the stack is as deep after a statement as
            // before it, whatever n is.
            program->emit({}, op::pop);
        }
        // The body is only emitted, never run; the return closes it as a function's code.
        program->emit({}, op::return_);
        benchmark::DoNotOptimize(program->codeSize());
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
// Each size is four times the one before, so linear work shows as about four times the time, and
// quadratic work as about sixteen.
BENCHMARK(BM_BytecodeEmitLongBody)->Arg(20000)->Arg(80000)->Arg(320000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
