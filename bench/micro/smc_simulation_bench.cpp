// The concrete simulator on whole runs: Fischer-style mutual exclusion and a
// CSMA/CD-style bus for growing N, textual models with exponential rates where
// no invariant bounds a delay, time-bounded runs of 100 time units from a fixed
// seed. Counters: "steps" simulation steps (delays and transitions) per
// second, "transitions" transitions per second, "runs" runs per second,
// "allocations" heap allocations per step. PlainFischerLoop is a hand-written
// simulator of the same Fischer model with the same kinds of draws, the
// floor a step of the generator is compared with.
// EstimateFischer answers Pr[<=100](<> P1.cs) with the probability checker
// per iteration (ε 0.05, α 0.05): "runs" runs per second.

#include "base/random.h"
#include "compiler/system_compiler.h"
#include "engine/job.h"
#include "engine/options/option_settings.h"
#include "pipeline/property_keys.h"
#include "engine/stop_sinks.h"
#include "model/parser/property_builder.h"
#include "smc/proba_checker.h"
#include "system/variable.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "smc/run_loop.h"
#include "smc/run_observers.h"
#include "smc/trace_generator.h"
#include "system/concrete_state.h"
#include "system/system.h"
#include "system_bench_support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns the progress calls of a simulation into a step count. It is never set back, so it covers
// all runs of a benchmark.
class StepCounter : public AbstractJob
{
public:
    StepCounter(): AbstractJob{QUILL::PropertyRecord{}} {}
    void reset() override {}
    void progress() override { ++steps; }
    void fail(const std::string&) override {}
    uint64_t steps = 0;
};

// Every location without an invariant gets the exponential rate 1, while req is bounded by x <= k
// instead. Process numbers start at 1 because id == 0 means that nobody holds the variable. For n
// = 2 the text ends in "P1 = P(1);", "P2 = P(2);" and "system P1, P2;".
std::string fischer(int n)
{
    std::string text = "const int N = " + std::to_string(n) +
                       "; const int k = 2; int[0,N] id;\n"
                       "process P(const int[1,N] pid) { clock x;\n"
                       "  state A { ; 1 }, req { x <= k }, wait { ; 1 }, cs { ; 1 }; init A;\n"
                       "  trans A -> req { guard id == 0; assign x = 0; },\n"
                       "        req -> wait { guard x <= k; assign x = 0, id = pid; },\n"
                       "        wait -> req { guard id == 0; assign x = 0; },\n"
                       "        wait -> cs { guard x > k && id == pid; },\n"
                       "        cs -> A { assign id = 0; }; }\n";
    std::string system = "system ";
    for (int i = 1; i <= n; ++i) {
        text += "P" + std::to_string(i) + " = P(" + std::to_string(i) + ");\n";
        system += (i > 1 ? ", P" : "P") + std::to_string(i);
    }
    return text + system + ";\n";
}

// Builds the text with the system line last, then puts the station instances in front of that
// line, since they must be declared before it names them.
std::string csmacd(int n)
{
    std::string text = "const int N = " + std::to_string(n) +
                       "; const int lambda = 808; const int sigma = 26;\n"
                       "broadcast chan begin, busy, end, cd;\n"
                       "process Bus() { clock y; state idle { ; 1 }, active { ; 1 }, collision { y < sigma }; init idle;\n"
                       "  trans idle -> active { sync begin?; assign y = 0; },\n"
                       "        active -> idle { sync end?; assign y = 0; },\n"
                       "        active -> active { guard y >= sigma; sync busy!; },\n"
                       "        active -> collision { guard y < sigma; sync begin?; assign y = 0; },\n"
                       "        collision -> idle { guard y < sigma; sync cd!; assign y = 0; }; }\n"
                       "process Station() { clock x; state wait { ; 0.01 }, start { x <= lambda }, retry { x < 2 * sigma };\n"
                       "  init wait;\n"
                       "  trans wait -> start { sync begin!; assign x = 0; },\n"
                       "        wait -> retry { sync busy?; assign x = 0; },\n"
                       "        wait -> retry { sync cd?; assign x = 0; },\n"
                       "        start -> wait { guard x == lambda; sync end!; assign x = 0; },\n"
                       "        start -> retry { guard x < sigma; sync cd?; assign x = 0; },\n"
                       "        retry -> start { guard x < 2 * sigma; sync begin!; assign x = 0; },\n"
                       "        retry -> retry { guard x < 2 * sigma; sync cd?; assign x = 0; }; }\n"
                       "system Bus";
    for (int i = 1; i <= n; ++i) {
        text += ", S" + std::to_string(i);
    }
    std::string stations;
    for (int i = 1; i <= n; ++i) {
        stations += "S" + std::to_string(i) + " = Station();\n";
    }
    // The split relies on "system Bus" occurring once in the text. For n = 2, "S1 = Station();"
    // and "S2 = Station();" land between the Bus and Station processes and "system Bus, S1, S2;".
    return text.substr(0, text.find("system Bus")) + stations + text.substr(text.find("system Bus")) + ";\n";
}

/// The time-bound observer that also counts transitions.
struct CountingObserver : TimeBoundPredicate
{
    using TimeBoundPredicate::TimeBoundPredicate;
    bool afterTransition(ConcreteState& state, Edge* const* edges)
    {
        // Only counts; the base class still decides what the transition means for the time bound.
        // The count runs on over all runs.
        ++transitions;
        return TimeBoundPredicate::afterTransition(state, edges);
    }
    uint64_t transitions = 0;
};

// Everything up to the allocation snapshot is preparation outside the timed loop. The generator
// and the observer are shared by all iterations, and each run starts again from the same initial
// state.
void simulate(benchmark::State& bench, const std::string& text)
{
    QUILL::Document document;
    loadModelFromText(text.c_str(), &document, true);
    if (!document.errors.empty()) {
        bench.SkipWithError(document.errors.front().message.c_str());
        return;
    }
    SystemCompiler compiler{document};
    std::shared_ptr<System> system = compiler.compile(0);
    system->runConstructHooks();
    std::unique_ptr<ConcreteState> initial{system->initialConcreteState()};
    StatisticalSettings settings;
    base::setNextSeed(42);
    TraceGenerator generator{system.get(), &settings};
    StepCounter job;
    CountingObserver observer{*system, TimeBound{1, 100}, nullptr};
    // The observer keeps a plain pointer to the job, which is declared first and so outlives it.
    // Without this link the "steps" counter would have no source.
    observer.job = &job;
    uint64_t runs = 0;
    // Taken after loading and compiling, so that their allocations are not charged to the
    // simulation steps.
    const uint64_t before = systembench::allocations();
    for (auto _ : bench) {
        benchmark::DoNotOptimize(generator.run(*initial, observer));
        ++runs;
    }
    const double steps = static_cast<double>(job.steps);
    bench.counters["steps"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
    bench.counters["transitions"] =
        benchmark::Counter(static_cast<double>(observer.transitions), benchmark::Counter::kIsRate);
    bench.counters["runs"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
    // The maximum avoids a division by zero when no step was counted.
    bench.counters["allocations"] = static_cast<double>(systembench::allocations() - before) / std::max(steps, 1.0);
}

void SimulateFischer(benchmark::State& bench)
{
    simulate(bench, fischer(static_cast<int>(bench.range(0))));
}
BENCHMARK(SimulateFischer)->Arg(2)->Arg(5)->Arg(10)->Arg(16)->Unit(benchmark::kMicrosecond);

/// fischer(n) simulated by hand: each process keeps its sampled delay until a
/// transition of its own or a write of id invalidates it; the earliest enabled
/// event wins, ties broken at random.
class PlainFischer
{
public:
    // Only the sizes matter here, since run() sets the per-process values again at its start.
    explicit PlainFischer(int n):
        location(static_cast<std::size_t>(n)), x(static_cast<std::size_t>(n)),
        delay(static_cast<std::size_t>(n)), valid(static_cast<std::size_t>(n)), candidates(static_cast<std::size_t>(n))
    {}

    /// One run of `horizon` time units; the transitions taken.
    uint64_t run(double horizon)
    {
        // Everything is put back except the random generator, so successive runs continue one
        // random stream and differ from each other.
        std::fill(location.begin(), location.end(), A);
        std::fill(x.begin(), x.end(), 0.0);
        std::fill(valid.begin(), valid.end(), 0);
        id = 0;
        double now = 0.0;
        uint64_t transitions = 0;
        for (;;) {
            double best = infinity;
            std::size_t count = 0;
            for (std::size_t i = 0; i < location.size(); ++i) {
                // Only voided delays are drawn again; the others keep what is left of their
                // earlier sample.
                if (!valid[i]) {
                    sample(i);
                }
                // A strictly smaller delay empties the candidate list, and the test below then
                // adds its owner. Delays 1.5, 0.7, 0.7 give the list {0}, then {1}, then {1, 2}.
                // Infinite delays never enter, though they equal the starting value of best.
                if (delay[i] < best) {
                    best = delay[i];
                    count = 0;
                }
                if (delay[i] == best && best < infinity) {
                    candidates[count++] = i;
                }
            }
            // No candidate means that every process is blocked. An event past the horizon ends the
            // run uncounted: at now = 99.5 a delay of 0.7 is too late for 100, while 0.5 is still
            // taken.
            if (count == 0 || now + best > horizon) {
                return transitions;
            }
            // A random number is spent only on a real tie; the upper limit is count - 1, the last
            // filled entry.
            const std::size_t w = count == 1 ? candidates[0] : candidates[random.uniformUnsigned(0, static_cast<uint32_t>(count - 1))];
            now += best;
            // Delays are relative to now, so they shrink by as much as the clocks grow; an
            // infinite delay stays infinite.
            for (std::size_t i = 0; i < location.size(); ++i) {
                x[i] += best;
                delay[i] -= best;
            }
            fire(w);
            ++transitions;
        }
    }

private:
    enum Location : uint8_t { A, req, wait, cs };
    // As a delay it marks a process that has no transition to take until id changes.
    static constexpr double infinity = std::numeric_limits<double>::infinity();
    static constexpr double k = 2.0;

    // Draws the time until process i moves, from its location, its clock and id. The result holds
    // only while id keeps its value, except in req, where id plays no part.
    void sample(std::size_t i)
    {
        const int pid = static_cast<int>(i) + 1;
        valid[i] = 1;
        switch (location[i]) {
        case A: delay[i] = id == 0 ? random.exponential(1.0) : infinity; break;
        case req: {
            // The invariant x <= k leaves the window k - x. Sampling follows entry directly, with
            // x = 0, so the window is 2. The upper limit is moved up by one representable value so
            // that a half-open draw can still return the bound itself.
            const double h = k - x[i];
            delay[i] = h > 0.0 ? random.uniformReal(0.0, std::nextafter(h, infinity)) : 0.0;
            break;
        }
        case wait: {
            // With id == 0 the way back to req is open at once. With id == pid the process must
            // first get past k: at x = 0.5, lo is 1.5, and a draw of 0.4 gives a delay of 1.9 and
            // x = 2.4. With any other id both ways are closed.
            const double lo = id == 0 ? 0.0 : id == pid ? std::max(0.0, k - x[i]) : infinity;
            delay[i] = lo < infinity ? lo + random.exponential(1.0) : infinity;
            break;
        }
        case cs: delay[i] = random.exponential(1.0); break;
        }
    }

    // Takes the transition of process i once its delay has elapsed. The guards are not tested
    // again, because sample() gives a blocked process an infinite delay and run() never picks one.
    void fire(std::size_t i)
    {
        const int pid = static_cast<int>(i) + 1;
        const int before = id;
        switch (location[i]) {
        case A: location[i] = req; x[i] = 0.0; break;
        case req: location[i] = wait; x[i] = 0.0; id = pid; break;
        case wait:
            if (id == 0) {
                location[i] = req;
                x[i] = 0.0;
            } else {
                // Here id equals the number of this process: any other nonzero value would have
                // made its delay infinite, and a change of id forces a new sample in wait.
                location[i] = cs;
            }
            break;
        case cs: location[i] = A; id = 0; break;
        }
        valid[i] = 0;
        // A new value of id can open or close the guards in A and wait, so those delays are void.
        // In req the delay depends on the clock alone and must be kept. A redraw in cs does no
        // harm, as the exponential distribution has no memory.
        if (id != before) {
            for (std::size_t j = 0; j < location.size(); ++j) {
                valid[j] = valid[j] && location[j] == req;
            }
        }
    }

    int id = 0;
    std::vector<Location> location;
    std::vector<double> x;
    // Time left until the next move of each process, counted from the current moment; it has a
    // meaning only where valid is set.
    std::vector<double> delay;
    std::vector<uint8_t> valid;
    // Scratch space for ties, kept as a member so that no run allocates; only the first count
    // entries are current.
    std::vector<std::size_t> candidates;
    base::RandomGenerator random;
};

void PlainFischerLoop(benchmark::State& bench)
{
    // Has to come before the simulator, whose random generator is created with it and is not
    // seeded afterwards.
    base::setNextSeed(42);
    PlainFischer simulator{static_cast<int>(bench.range(0))};
    uint64_t transitions = 0;
    uint64_t runs = 0;
    for (auto _ : bench) {
        transitions += simulator.run(100.0);
        ++runs;
    }
    bench.counters["transitions"] = benchmark::Counter(static_cast<double>(transitions), benchmark::Counter::kIsRate);
    bench.counters["runs"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
BENCHMARK(PlainFischerLoop)->Arg(2)->Arg(5)->Arg(10)->Arg(16)->Unit(benchmark::kMicrosecond);

void SimulateCsmacd(benchmark::State& bench)
{
    simulate(bench, csmacd(static_cast<int>(bench.range(0))));
}
BENCHMARK(SimulateCsmacd)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMicrosecond);

class EstimationJob : public AbstractJob
{
public:
    EstimationJob(): AbstractJob{record()} {}
    void reset() override {}
    void progress() override {}
    void fail(const std::string&) override {}

private:
    // Static, because the base class needs the finished record before the job itself exists.
    static QUILL::PropertyRecord record()
    {
        QUILL::PropertyRecord r;
        r.kind = QUILL::PROP_PROBA_DIAMOND;
        return r;
    }
};

void EstimateFischer(benchmark::State& bench)
{
    QUILL::Document document;
    const std::string text = fischer(static_cast<int>(bench.range(0)));
    loadModelFromText(text.c_str(), &document, true);
    SystemCompiler compiler{document};
    std::shared_ptr<System> system = compiler.compile(0);
    system->runConstructHooks();
    std::unique_ptr<ConcreteState> initial{system->initialConcreteState()};
    std::shared_ptr<Variable> goal;
    for (const std::shared_ptr<Variable>& variable : system->variables) {
        auto* at = dynamic_cast<LocationVariable*>(variable.get());
        // Process indices start at 0 in the order of the system line, so index 0 is P1. The cast
        // yields null for variables that do not stand for a location, and these are passed over.
        if (at != nullptr && at->getProcess() == 0 && at->getLocation()->name == "cs") {
            goal = variable;
        }
    }
    StatisticalSettings settings;
    base::setNextSeed(42);
    auto job = std::make_shared<EstimationJob>();
    job->boundKind = 1;
    job->boundValue = 100;
    job->runCount = -1;
    // The checker receives addresses, not values, so these variables are declared outside the loop
    // and outlive each checker.
    const bool silent = true;
    const double bound = -1;
    const uint8_t trace = 0;
    std::string feedback;
    uint64_t runs = 0;
    for (auto _ : bench) {
        // A new checker per iteration makes every estimate start without the runs of the one
        // before; the compiled system, the job and the settings are shared. All properties are set
        // before initialize(), and put() then hands over the initial state.
        ProbaChecker checker;
        SimpleStop sink;
        checker.connect(&sink);
        checker.setProperty(pipeline::keys::SYSTEM, system.get());
        checker.setProperty(pipeline::keys::SILENT, &silent);
        checker.setProperty(pipeline::keys::JOB, job.get());
        checker.setProperty(pipeline::keys::EXPRESSION, goal.get());
        checker.setProperty(pipeline::keys::PROBABILITY_BOUND, &bound);
        checker.setProperty(pipeline::keys::FEEDBACK, &feedback);
        checker.setProperty(pipeline::keys::SMCOPTIONS, &settings);
        checker.setProperty(pipeline::keys::OPTIONTRACE, &trace);
        checker.initialize();
        benchmark::DoNotOptimize(checker.put(initial.get()));
        checker.cleanup();
        // Added up because the number of runs an estimate needs may differ between iterations.
        runs += checker.runsDone();
    }
    bench.counters["runs"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
BENCHMARK(EstimateFischer)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
