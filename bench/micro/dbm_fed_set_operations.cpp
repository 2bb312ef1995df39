// Federation set operations for n = 1..256 zones and dimensions 3..10:
// subtraction, union and merging by hulls, ns per operation. The counter
// "zones" is the zone count of the result (after the operation's own
// pruning or merging), "input" the zone count going in.

#include "dbm/fed.h"
#include "tests/dbm/support/random_zone.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace dbm::bench {
namespace {

using testing::Matrix;
using testing::RandomZones;

constexpr int32_t MAX_POINT = 20;
constexpr int32_t SLACK = 6;

/// A canonical zone around a random point.
Matrix randomZone(RandomZones& random, uint32_t dim)
{
    Matrix D = random.aroundPoint(random.point(dim, MAX_POINT), SLACK, 0.3);
    dbm_close_all(D.data(), dim);
    return D;
}

/// n random zones, concatenated without pruning.
fed_t randomFed(RandomZones& random, uint32_t dim, uint32_t n)
{
    fed_t fed(dim);
    for (uint32_t k = 0; k < n; ++k) {
        const Matrix D = randomZone(random, dim);
        fed_t one(D.data(), dim);
        fed.takeZones(one);
    }
    return fed;
}

/// n disjoint, mostly touching pieces: a box cut by random zones, as after
/// a series of subtractions.
fed_t fragments(RandomZones& random, uint32_t dim, uint32_t n)
{
    Matrix box(std::size_t{dim} * dim);
    dbm_set_unconstrained(box.data(), dim);
    for (uint32_t i = 1; i < dim; ++i) {
        box[entryIndex(dim, i, 0)] = boundLessEq(MAX_POINT + SLACK);
    }
    dbm_close_all(box.data(), dim);
    fed_t fed(box.data(), dim);
    for (int attempt = 0; attempt < 100000 && fed.size() < n; ++attempt) {
        // Small holes, so that the box is cut into many pieces, not eaten.
        Matrix D = random.aroundPoint(random.point(dim, MAX_POINT + SLACK), 2, 0.3);
        dbm_close_all(D.data(), dim);
        fed_t cut = fed;
        cut -= zone_t(D.data(), dim);
        if (cut.size() >= fed.size()) {
            fed = cut;
        }
    }
    fed_t result(dim);
    for (const zone_t& zone : fed) {
        if (result.size() == n) {
            break;
        }
        fed_t one(zone);
        result.takeZones(one);
    }
    return result;
}

uint32_t zones(const benchmark::State& state)
{
    return static_cast<uint32_t>(state.range(0));
}

uint32_t dimension(const benchmark::State& state)
{
    return static_cast<uint32_t>(state.range(1));
}

/// Runs an operation on a fresh copy of the input per iteration (its
/// copy-on-write included) and reports the zone counts.
template <typename Operation>
void measure(benchmark::State& state, const fed_t& input, Operation&& operation)
{
    uint64_t out = 0;
    uint64_t runs = 0;
    for (auto _ : state) {
        fed_t result = input;
        operation(result);
        out += result.size();
        ++runs;
        benchmark::DoNotOptimize(result.rep());
    }
    state.counters["input"] = static_cast<double>(input.size());
    state.counters["zones"] = runs == 0 ? 0.0 : static_cast<double>(out) / static_cast<double>(runs);
}

/// n zones minus one zone that meets many of them.
void BM_FedMinusZone(benchmark::State& state)
{
    RandomZones random{7};
    const uint32_t dim = dimension(state);
    const fed_t input = randomFed(random, dim, zones(state));
    const Matrix D = randomZone(random, dim);
    const zone_t subtracted(D.data(), dim);
    measure(state, input, [&](fed_t& result) { result -= subtracted; });
}

/// n zones minus a federation of n/8 + 1 zones.
void BM_FedMinusFed(benchmark::State& state)
{
    RandomZones random{11};
    const uint32_t dim = dimension(state);
    const fed_t input = randomFed(random, dim, zones(state));
    const fed_t subtracted = randomFed(random, dim, zones(state) / 8 + 1);
    measure(state, input, [&](fed_t& result) { result -= subtracted; });
}

/// Union of two federations of n zones each, pruned by inclusion.
void BM_FedUnion(benchmark::State& state)
{
    RandomZones random{13};
    const uint32_t dim = dimension(state);
    const fed_t input = randomFed(random, dim, zones(state));
    const fed_t other = randomFed(random, dim, zones(state));
    measure(state, input, [&](fed_t& result) { result |= other; });
}

/// mergeByHulls (no prefix) of n subtraction pieces in the mode of the third
/// argument.
void BM_FedMergeByHulls(benchmark::State& state)
{
    RandomZones random{17};
    const fed_t input = fragments(random, dimension(state), zones(state));
    const int mode = static_cast<int>(state.range(2));
    measure(state, input, [&](fed_t& result) { result.mergeByHulls(0, mode); });
}

const std::vector<int64_t> ZONE_COUNTS = {1, 4, 16, 64, 256};
const std::vector<int64_t> DIMENSIONS = {3, 5, 10};

BENCHMARK(BM_FedMinusZone)->ArgsProduct({ZONE_COUNTS, DIMENSIONS});
BENCHMARK(BM_FedMinusFed)->ArgsProduct({ZONE_COUNTS, DIMENSIONS});
BENCHMARK(BM_FedUnion)->ArgsProduct({ZONE_COUNTS, DIMENSIONS});
BENCHMARK(BM_FedMergeByHulls)->ArgsProduct({ZONE_COUNTS, DIMENSIONS, {0}});
BENCHMARK(BM_FedMergeByHulls)->ArgsProduct({{16, 64}, {3, 5}, {1, 2}});

}  // namespace
}  // namespace dbm::bench
