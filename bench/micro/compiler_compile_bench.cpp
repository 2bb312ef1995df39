// Compile time against model size: generated models with n global
// declarations and n edges (10^2 to 10^5), compiled twice as the model
// checker does; the same with the optimiser off; and the compiled-model
// dump of a large model.

#include "compiler/bytecode/program.h"
#include "compiler/bytecode/switches.h"
#include "compiler/compiled_model_dump.h"
#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "compiler/bytecode/program_expression.h"
#include "system/discrete_state.h"
#include "system/edge.h"
#include "system/evaluation_context.h"
#include "system/process.h"
#include "system/system.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace {

/// n global integers, a function over them, and one template whose edges
/// read and write them: n edges in all.
std::string generatedModel(int n)
{
    std::string model;
    for (int i = 0; i < n; ++i)
        model += "int[0,100] v" + std::to_string(i) + " = " + std::to_string(i % 100) + ";\n";
    model += "clock x;\nchan c;\nint bump(int &r) { r = (r + 1) % 100; return r; }\n";
    model += "process P() { state a { x <= 10 }, b; init a; trans ";
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            model += ",\n  ";
        const std::string v = "v" + std::to_string(i);
        model += i % 2 == 0 ? "a -> b { guard x >= 1 && " + v + " < 50; sync c!; assign x = 0, " + v + " = (" + v + " + 1) % 100; }"
                            : "b -> a { guard " + v + " > 0; assign " + v + " = " + v + " - 1; }";
    }
    model += "; }\nsystem P;\n";
    return model;
}

std::unique_ptr<QUILL::Document> loaded(int n)
{
    auto document = std::make_unique<QUILL::Document>();
    loadModelFromText(generatedModel(n).c_str(), document.get(), true);
    return document;
}

void BM_CompileModel(benchmark::State& state)
{
    const auto document = loaded(static_cast<int>(state.range(0)));
    if (!document->errors.empty()) {
        state.SkipWithError(document->errors.front().message.c_str());
        return;
    }
    for (auto _ : state) {
        try {
            SystemCompiler compiler{*document};
            auto first = compiler.compile(0);
            auto second = compiler.compile(first->zoneClocks.size() + first->hybridClocks.size());
            benchmark::DoNotOptimize(second.get());
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            break;
        }
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CompileModel)->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

/// Instructions the interpreter runs per guard without clocks of the
/// compiled model, each evaluated once in the initial state.
double instructionsPerGuard(QUILL::Document& document, bool withoutOptimiser)
{
    const bool saved = switches::disableOptimiser;
    switches::disableOptimiser = withoutOptimiser;
    SystemCompiler compiler{document};
    auto system = compiler.compile(0);
    switches::disableOptimiser = saved;
    DiscreteState discrete{*system};
    EvaluationContext context{&discrete, nullptr};
    uint64_t instructions = 0;
    uint64_t guards = 0;
    for (const auto& edge : system->processes.front()->pendingEdges) {
        // Guards with clock parts test them against a zone; the state here has none.
        auto* fragment = dynamic_cast<ProgramExpression*>(edge->integerGuard.get());
        if (fragment != nullptr && !edge->guardSource.uses_clock()) {
            fragment->evaluate(context);
            instructions += compiler.getProgram()->getLastInstructionCount();
            ++guards;
        }
    }
    return guards == 0 ? 0.0 : static_cast<double>(instructions) / static_cast<double>(guards);
}

/// The same compilation with the peephole optimiser on (0) and off (1), the
/// code size it leaves and the instructions run per guard evaluation.
void BM_CompileModelOptimiser(benchmark::State& state)
{
    const auto document = loaded(10000);
    if (!document->errors.empty()) {
        state.SkipWithError(document->errors.front().message.c_str());
        return;
    }
    const bool saved = switches::disableOptimiser;
    switches::disableOptimiser = state.range(0) != 0;
    int32_t words = 0;
    for (auto _ : state) {
        try {
            SystemCompiler compiler{*document};
            auto first = compiler.compile(0);
            auto second = compiler.compile(first->zoneClocks.size() + first->hybridClocks.size());
            words = compiler.getProgram()->codeSize();
            benchmark::DoNotOptimize(second.get());
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            break;
        }
    }
    switches::disableOptimiser = saved;
    state.counters["code_words"] = words;
    state.counters["instructions_per_guard"] = instructionsPerGuard(*document, state.range(0) != 0);
}
BENCHMARK(BM_CompileModelOptimiser)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct NullBuffer : std::streambuf
{
    int overflow(int c) override { return c; }
};

void BM_CompiledModelDump(benchmark::State& state)
{
    const auto document = loaded(10000);
    NullBuffer buffer;
    std::ostream out{&buffer};
    compiled_model_dump::setCollecting(true);
    for (auto _ : state) {
        try {
            SystemCompiler compiler{*document};
            auto system = compiler.compile(0);
            compiled_model_dump::print(out, *system, *compiler.getProgram());
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            break;
        }
    }
    compiled_model_dump::setCollecting(false);
}
BENCHMARK(BM_CompiledModelDump)->Unit(benchmark::kMillisecond);

}  // namespace
