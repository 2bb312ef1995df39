// Chart composition time against the number of independent chart regions:
// n messages between 2n processes, none ordered before another, so the
// observer has 2^n cuts (n = 1 .. 12). Loading and compiling the model are
// outside the measured time.

#include "compiler/charts/composer.h"
#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "system/system.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <memory>
#include <string>

namespace {

// Builds the model as XML text in one pass over 2n processes, collecting the system line, the
// chart's instance lines and its messages separately, since each belongs to a different place in
// the document.
std::string independentMessages(int n)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>chan c;</declaration>\n";
    std::string system = "system ";
    std::string lines;
    std::string messages;
    for (int i = 0; i < 2 * n; ++i) {
        const std::string name = "P" + std::to_string(i);
        // Even processes send on c and odd ones receive, which matches the direction of the
        // messages below, from an even instance to the odd one after it.
        xml += "<template><name>" + name + "</name><location id=\"" + name + "s\"><name>s</name></location><init ref=\"" +
               name + "s\"/><transition><source ref=\"" + name + "s\"/><target ref=\"" + name +
               "s\"/><label kind=\"synchronisation\">" + (i % 2 == 0 ? "c!" : "c?") + "</label></transition></template>\n";
        system += (i > 0 ? ", " : "") + name;
        lines += "<instance id=\"i" + std::to_string(i) + "\"><name>" + name + "</name></instance>";
    }
    // The step of 2 puts each instance into exactly one message. For n = 2 these are P0 to P1 and
    // P2 to P3; with no shared instance, nothing orders one before the other.
    for (int i = 0; i < 2 * n; i += 2)
        messages += "<message><source ref=\"i" + std::to_string(i) + "\"/><target ref=\"i" + std::to_string(i + 1) +
                    "\"/><lsclocation>0</lsclocation><label kind=\"message\">c</label></message>";
    xml += "<lsc><name>Chart</name><type>Universal</type><mode>iterative</mode>" + lines + messages + "</lsc>\n";
    xml += "<system>" + system + ";</system></nta>\n";
    return xml;
}

void BM_ComposeIndependentRegions(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string xml = independentMessages(n);
    for (auto _ : state) {
        // Each iteration loads, compiles and sets up a new composer with the clock stopped, so
        // that compose starts from a freshly compiled system each time.
        state.PauseTiming();
        auto document = std::make_unique<QUILL::Document>();
        loadModelFromXmlText(xml.c_str(), document.get(), true, {});
        if (!document->errors.empty()) {
            state.SkipWithError(document->errors.front().message.c_str());
            break;
        }
        SystemCompiler compiler{*document};
        auto system = compiler.compile(0);
        QUILL::symbol_t chart;
        // The name has to match the one independentMessages gives the chart; the symbol's data is
        // then used as the chart instance to compose.
        document->globals.frame.resolve("Chart", chart);
        Composer composer{*document, compiler, *static_cast<QUILL::instance_t*>(chart.get_data()), system};
        state.ResumeTiming();
        try {
            composer.compose();
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            break;
        }
        benchmark::DoNotOptimize(composer.cutCount());
        state.counters["cuts"] = static_cast<double>(composer.cutCount());
    }
    // The fit is made against the number of cuts, not of messages: n = 12 gives N = 4096, so time
    // proportional to the cuts appears as linear.
    state.SetComplexityN(int64_t{1} << n);
}
BENCHMARK(BM_ComposeIndependentRegions)->DenseRange(1, 12, 1)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
