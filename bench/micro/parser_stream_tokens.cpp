// Reading a textual model from a stream: an ordinary model of many short
// lines, and a model whose one token (a blank run, a comment) is megabytes
// long. The scanner refills its buffer from the stream while a token is
// being matched, so the second shows what one long token costs.

#include "model/document/document.h"
#include "model/parser/model_loading.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

const std::string tail = "process P() { state a; init a; }\nsystem P;\n";

std::string shortLines(std::size_t bytes)
{
    std::string model;
    for (int i = 0; model.size() < bytes; ++i)
        model += "int v" + std::to_string(i) + " = " + std::to_string(i % 100) + "; // one variable\n";
    return model + tail;
}

void loadFromStream(benchmark::State& state, const std::string& model)
{
    std::FILE* file = std::tmpfile();
    std::fwrite(model.data(), 1, model.size(), file);
    for (auto _ : state) {
        std::rewind(file);
        QUILL::Document document;
        loadModelFromTextFile(file, &document, true);
        if (!document.errors.empty())
            state.SkipWithError("the model does not load");
    }
    std::fclose(file);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(model.size()));
}

void BM_StreamShortLines(benchmark::State& state)
{
    loadFromStream(state, shortLines(2 * 1000 * 1000));
}
BENCHMARK(BM_StreamShortLines)->Unit(benchmark::kMillisecond);

void BM_StreamLongBlankRun(benchmark::State& state)
{
    loadFromStream(state, "int x;" + std::string(static_cast<std::size_t>(state.range(0)), ' ') + "\n" + tail);
}
BENCHMARK(BM_StreamLongBlankRun)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_StreamLongComment(benchmark::State& state)
{
    loadFromStream(state, "int x; //" + std::string(static_cast<std::size_t>(state.range(0)), 'c') + "\n" + tail);
}
BENCHMARK(BM_StreamLongComment)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
