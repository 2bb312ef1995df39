// Parsing speed of the textual model language: a generated model of about
// 5 MB read into a builder that does nothing.

#include "model/parser/parser.h"
#include "tests/model/parser/recording_builder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Appends whole templates until the text has at least the asked number of bytes. The system line
// grows in a second string, because it has to name every instance and yet come after all of them;
// its length is not part of the size test, so the result is longer than asked.
std::string generatedModel(std::size_t bytes)
{
    std::string model = "const int N = 16;\nint counter[N];\nchan c[N];\nbroadcast chan go;\n";
    std::string system = "system ";
    for (int i = 0; model.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        // The index in each name keeps the declarations of the templates apart. The instance
        // argument is i % 16, which stays inside counter[N] and c[N] with N = 16: template 17 ends
        // in "Q17 = P17(1);".
        model += "/* Template " + n + ": three locations, a helper function and three edges. */\n"
                 "int step" + n + "(int a, int &b) {\n"
                 "    int l = a + 1;\n"
                 "    for (j : int[0,3]) { b = b + j * l; }\n"
                 "    if (a > 2) return l; else return a - 1;\n"
                 "}\n"
                 "process P" + n + "(const int id) {\n"
                 "    clock x; int v = 0; // local state\n"
                 "    state s0 { x <= 10 }, s1, s2 { x <= 5 && v < 3 };\n"
                 "    commit s1;\n"
                 "    init s0;\n"
                 "    trans s0 -> s1 { guard x >= 2 && counter[id] < 5; sync c[id]!; "
                 "assign x = 0, v = v + 1, counter[id]++; },\n"
                 "          s1 -> s2 { guard v > 0; assign v = step" + n + "(v, counter[id]); },\n"
                 "          s2 -> s0 { sync c[(id + 1) % N]?; assign x = 0; };\n"
                 "}\n"
                 "Q" + n + " = P" + n + "(" + std::to_string(i % 16) + ");\n";
        system += (i ? ", Q" : "Q") + n;
    }
    return model + system + ";\n";
}

void BM_ParseTextModel(benchmark::State& state)
{
    const std::string model = generatedModel(5 * 1000 * 1000);
    // One builder serves every iteration and is made before the timed loop, so neither its
    // construction nor the generation of the text is measured.
    zorvel_test::RecordingBuilder builder{{}, false};
    for (auto _ : state) {
        const int32_t result = QUILL::runModelParser(model.c_str(), builder, true, QUILL::MODE_MODEL, "");
        if (result != 0)
            state.SkipWithError("the generated model does not parse");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(model.size()));
}
BENCHMARK(BM_ParseTextModel)->Unit(benchmark::kMillisecond);

}  // namespace
