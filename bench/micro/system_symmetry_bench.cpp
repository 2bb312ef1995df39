// Canonicalisation of a successor under scalar-set symmetry against the size
// of the scalar set (4 to 16): n identical processes indexed by the set, one
// integer and one clock per element, in scrambled states.
#include "system_bench_support.h"

#include "system/evaluation_contexts.h"
#include "system/symbolic_state.h"
#include "system/symmetry.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace systembench;

void BM_SystemSymmetryCanonicalise(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    Network net(8 * n);
    ScalarsetInfo set;
    set.size = n;
    set.elements.resize(n);
    // Holds shared ownership of the clocks and variables, since the set's elements store only raw
    // variable pointers.
    std::vector<std::shared_ptr<Variable>> keep;
    for (std::size_t k = 0; k < n; ++k) {
        keep.push_back(net.system->makeClock("x" + std::to_string(k), 0, false, false));
    }
    for (std::size_t k = 0; k < n; ++k) {
        keep.push_back(net.system->makeStateVariable("v" + std::to_string(k), 0, 3, 0, false));
        net.process("P" + std::to_string(k), 8);
        ScalarsetElement& e = set.elements[k];
        e.value = static_cast<int32_t>(k);
        e.processes = {static_cast<int32_t>(k)};
        e.variables = {keep.back().get()};
        // Clocks 0 and 1 are made by Network, so element k owns clock 2 + k.
        e.clocks = {static_cast<int32_t>(2 + k)};
    }
    ScalarsetSymmetry symmetry({set}, net.system.get());
    // The fixed seed gives the same scrambled states on every run.
    std::mt19937 random{3};
    std::vector<SymbolicState*> scrambled;
    for (int s = 0; s < 64; ++s) {
        SymbolicState* st = net.system->allocateState();
        // The dimension counts Network's two clocks as well: n = 4 gives 6. All clocks start at
        // zero and advance together, so the zones are alike and the states differ only in
        // locations and integers.
        st->zone = dbm::fed_t(static_cast<uint32_t>(2 + n));
        st->zone.setOrigin();
        st->zone.future();
        for (std::size_t k = 0; k < n; ++k) {
            st->setLocation(k, net.system->processes[k]->locations[random() % 8]);
            st->integers()[k] = static_cast<int32_t>(random() % 4);
        }
        scrambled.push_back(st);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        // Canonicalising works on the state in place, so each iteration takes a clone and leaves
        // the scrambled original for the next round. The mask cycles through the 64 states; clone
        // and release are part of the measured time.
        SymbolicState* successor = scrambled[i++ & 63]->clone();
        symmetry.canonicalise(*successor);
        benchmark::DoNotOptimize(successor->locations());
        successor->release();
    }
    for (SymbolicState* st : scrambled) {
        st->release();
    }
}
BENCHMARK(BM_SystemSymmetryCanonicalise)->DenseRange(4, 16, 4);

}  // namespace
