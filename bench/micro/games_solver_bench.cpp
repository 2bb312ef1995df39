// The game solver on a parametrised family: K controller processes, each
// with its own clock, must each finish R rounds of at least one and at most
// C time units before an environment with a global clock may crash (after
// R * C); the game "control: A[ not E.crash U forall done ]" is won. Each
// iteration checks the game on a fresh checker. Counters: the verdict, the
// live entries of the game state set after the run, and the peak resident
// memory of the process (kB, as /proc reports it).

#include "base/resources.h"
#include "engine/job.h"
#include "engine/options/option_settings.h"
#include "games/duel_model_checker.h"
#include "games/duel_state_set.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "model/parser/property_builder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

class Job : public AbstractJob
{
public:
    explicit Job(QUILL::PropertyRecord&& record): AbstractJob{std::move(record)} {}
    void reset() override {}
    void progress() override {}
    void fail(const std::string&) override {}
};

std::string family(int processes, int rounds, int constant)
{
    std::ostringstream out;
    out << "clock y;\nprocess C() {\n    clock x;\n    int n = 0;\n"
        << "    state idle, busy { x <= " << constant << " }, done;\n    init idle;\n    trans\n"
        << "        idle -> busy { guard n < " << rounds << "; assign x = 0; },\n"
        << "        busy -> idle { guard x >= 1; assign n = n + 1; },\n"
        << "        idle -> done { guard n == " << rounds << "; };\n}\n"
        << "process E() {\n    state run, crash;\n    init run;\n    trans\n"
        << "        run -u-> crash { guard y > " << rounds * constant << "; };\n}\n"
        << "C1 = C(); C2 = C(); C3 = C(); C4 = C();\nsystem E";
    for (int p = 1; p <= processes; ++p) {
        out << ", C" << p;
    }
    out << ";\n";
    return out.str();
}

void BM_GameFamily(benchmark::State& state)
{
    const auto processes = static_cast<int>(state.range(0));
    const auto rounds = static_cast<int>(state.range(1));
    const auto constant = static_cast<int>(state.range(2));
    const std::string model = family(processes, rounds, constant);
    std::string goal = "control: A[ not E.crash U (";
    for (int p = 1; p <= processes; ++p) {
        goal += (p > 1 ? " && " : "") + std::string{"C"} + std::to_string(p) + ".done";
    }
    goal += ") ]";
    bool verdict = false;
    uint64_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QUILL::Document document;
        loadModelFromText(model.c_str(), &document, true);
        OptionSettings options;
        options.silenceProgress = true;
        options.reuseStatespace = true;  // keeps the state set for the count
        auto checker = std::make_shared<DuelModelChecker>(&document, options);
        checker->compileSystem();
        std::shared_ptr<QUILL::PropertyBuilder> builder = checker->makePropertyBuilder();
        builder->parse(goal.c_str());
        auto job = std::make_shared<Job>(QUILL::PropertyRecord{builder->properties().back()});
        state.ResumeTiming();
        checker->checkJob(job);
        state.PauseTiming();
        verdict = job->status == QueryStatus::Satisfied;
        entries = checker->gameStateSet() ? checker->gameStateSet()->liveCount : 0;
        state.ResumeTiming();
    }
    base::PeakUsage peak;
    peak.update();
    state.counters["won"] = verdict ? 1 : 0;
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["peak kB"] = static_cast<double>(peak.residentMemory);
}
BENCHMARK(BM_GameFamily)
    ->Args({1, 3, 2})
    ->Args({2, 3, 2})
    ->Args({2, 5, 4})
    ->Args({3, 3, 2})
    ->Args({3, 4, 3})
    ->Unit(benchmark::kMillisecond);

}  // namespace
