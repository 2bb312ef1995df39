#include "storage/zone_signature.h"

#include "dbm/kernel_level.h"
#include "tests/dbm/support/random_zone.h"
#include "tests/storage/support/zones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <random>
#include <vector>

namespace storage {
namespace {

// The signature sums of every kernel level against the portable loops, on
// zones with infinite entries and constants past the clamp, for dimensions
// around the vector widths.
TEST(ZoneSignatureTest, SignaturesAreTheSameAtEveryKernelLevel)
{
    ZoneSigner signer;
    const dbm::KernelLevel initial = dbm::kernelLevel();
    dbm::testing::RandomZones random(5);
    for (const uint32_t dim : {2u, 3u, 8u, 9u, 15u, 16u, 17u, 33u, 70u}) {
        for (int round = 0; round < 40; ++round) {
            const int32_t maxValue = round % 2 == 0 ? 20 : 3000;
            auto D = random.aroundPoint(random.point(dim, maxValue), maxValue, 0.4);
            ASSERT_TRUE(dbm::dbm_close_all(D.data(), dim));
            for (uint32_t i = 1; i < dim && round % 3 == 0; ++i) {
                D[dbm::entryIndex(dim, i, 0)] = dbm::RAW_INF;  // unbounded clocks, still closed
                for (uint32_t j = 1; j < dim; ++j) {
                    if (j != i) {
                        D[dbm::entryIndex(dim, i, j)] = dbm::RAW_INF;
                    }
                }
            }
            ASSERT_TRUE(dbm::setKernelLevel(dbm::KernelLevel::PORTABLE));
            ZoneSignature expected{};
            ZoneSigner::sums(D.data(), dim, expected);
            const uint64_t expectedBits = signer.bits(D.data(), dim);
            for (const dbm::KernelLevel level : {dbm::KernelLevel::AVX2, dbm::KernelLevel::AVX512}) {
                if (!dbm::setKernelLevel(level)) {
                    continue;
                }
                ZoneSignature sums{};
                ZoneSigner::sums(D.data(), dim, sums);
                for (uint32_t g = 0; g < SIGNATURE_SUMS; ++g) {
                    EXPECT_EQ(sums.sums[g], expected.sums[g]) << "dim " << dim << " round " << round << " group " << g;
                }
                EXPECT_EQ(signer.bits(D.data(), dim), expectedBits) << "dim " << dim << " round " << round;
            }
        }
    }
    dbm::setKernelLevel(initial);
}

// A zone cut down to a point of it keeps every signature test open towards
// the zone it came from, at every kernel level; the sums alone rule out a
// larger zone with the same bits.
TEST(ZoneSignatureTest, SignaturesOfSubzonesMayLieInside)
{
    ZoneSigner signer;
    const dbm::KernelLevel initial = dbm::kernelLevel();
    dbm::testing::RandomZones random(17);
    for (const uint32_t dim : {2u, 5u, 9u, 13u, 17u, 40u}) {
        for (int round = 0; round < 30; ++round) {
            const int32_t maxValue = round % 2 == 0 ? 20 : 3000;
            const std::vector<int32_t> point = random.point(dim, maxValue);
            auto D = random.aroundPoint(point, maxValue, 0.5);
            ASSERT_TRUE(dbm::dbm_close_all(D.data(), dim));
            for (uint32_t i = 1; i < dim && round % 3 == 0; ++i) {
                if (i % 2 == 1) {
                    continue;
                }
                D[dbm::entryIndex(dim, i, 0)] = dbm::RAW_INF;  // unbounded clocks, still closed
                for (uint32_t j = 1; j < dim; ++j) {
                    if (j != i) {
                        D[dbm::entryIndex(dim, i, j)] = dbm::RAW_INF;
                    }
                }
            }
            auto sub = D;
            for (int cut = 0; cut < 1 + round % 4; ++cut) {
                const uint32_t i = static_cast<uint32_t>(random.uniform(0, static_cast<int32_t>(dim) - 1));
                const uint32_t j = static_cast<uint32_t>(random.uniform(0, static_cast<int32_t>(dim) - 1));
                if (i != j) {
                    sub[dbm::entryIndex(dim, i, j)] =
                        std::min(sub[dbm::entryIndex(dim, i, j)], dbm::makeBound(point[i] - point[j], false));
                }
            }
            ASSERT_TRUE(dbm::dbm_close_all(sub.data(), dim));
            for (const dbm::KernelLevel level :
                 {dbm::KernelLevel::PORTABLE, dbm::KernelLevel::AVX2, dbm::KernelLevel::AVX512}) {
                if (!dbm::setKernelLevel(level)) {
                    continue;
                }
                ZoneSignature outer{};
                ZoneSignature inner{};
                signer.sign(D.data(), dim, outer);
                signer.sign(sub.data(), dim, inner);
                EXPECT_TRUE(mayBeInside(inner, outer)) << "dim " << dim << " round " << round;
            }
        }
    }
    dbm::setKernelLevel(initial);

    const dbm::zone_t small = testing::zoneOf(3, {{1, 0, 3}, {2, 0, 4}});
    const dbm::zone_t large = testing::zoneOf(3, {{1, 0, 5}, {2, 0, 4}});
    ZoneSignature s{};
    ZoneSignature l{};
    signer.sign(small.getMatrix(), 3, s);
    signer.sign(large.getMatrix(), 3, l);
    EXPECT_EQ(s.bits, l.bits);
    EXPECT_TRUE(mayBeInside(s, l));
    EXPECT_FALSE(mayBeInside(l, s));
}

// Up to eight clocks besides the reference, zones that order the same
// clocks differently have bits that are no subsets of each other (every
// difference of two clocks has a bit of its own), and no bit is ever set by
// a diagonal entry. The zones: every clock in [0, 1], clocks chained in a
// random order (x_a <= x_b <= ...), against the order with two neighbours
// swapped.
TEST(ZoneSignatureTest, ClockOrdersHaveBitsOfTheirOwn)
{
    ZoneSigner signer;
    std::mt19937 random(3);
    const auto ordered = [](uint32_t dim, const std::vector<uint32_t>& order) {
        std::vector<dbm::raw_bound_t> D(std::size_t{dim} * dim);
        dbm::dbm_set_unconstrained(D.data(), dim);
        bool ok = true;
        for (uint32_t i = 1; i < dim; ++i) {
            ok = ok && dbm::dbm_constrain_entry(D.data(), dim, i, 0, dbm::boundLessEq(1)) &&
                 dbm::dbm_constrain_entry(D.data(), dim, 0, i, dbm::LE_ZERO);
        }
        for (std::size_t k = 0; k + 1 < order.size(); ++k) {
            ok = ok && dbm::dbm_constrain_entry(D.data(), dim, order[k], order[k + 1], dbm::LE_ZERO);
        }
        EXPECT_TRUE(ok && dbm::dbm_close_all(D.data(), dim));
        return D;
    };
    for (const uint32_t dim : {3u, 5u, 8u, 9u, 10u, 13u}) {
        std::vector<uint32_t> order(dim - 1);
        for (uint32_t i = 0; i < dim - 1; ++i) {
            order[i] = i + 1;
        }
        for (int round = 0; round < 40; ++round) {
            std::shuffle(order.begin(), order.end(), random);
            const auto a = ordered(dim, order);
            // Neighbours swapped: the zones differ in the order of one pair only.
            const std::size_t k = random() % (order.size() - 1);
            std::swap(order[k], order[k + 1]);
            const auto b = ordered(dim, order);
            const uint64_t bitsA = signer.bits(a.data(), dim);
            const uint64_t bitsB = signer.bits(b.data(), dim);
            if (dim <= 9) {
                EXPECT_TRUE((bitsA & ~bitsB) != 0 && (bitsB & ~bitsA) != 0) << "dim " << dim << " round " << round;
            }
            // The fully closed diagonal alone sets nothing.
            std::vector<dbm::raw_bound_t> diagonal(std::size_t{dim} * dim, dbm::RAW_INF);
            for (uint32_t i = 0; i < dim; ++i) {
                diagonal[std::size_t{i} * dim + i] = dbm::LE_ZERO;
                diagonal[i] = dbm::LE_ZERO;
            }
            EXPECT_EQ(signer.bits(diagonal.data(), dim), 0u) << "dim " << dim;
        }
    }
}

// The two-way test answers as the two one-way tests together, also where
// sums sit at the ends of their range (an unsigned difference that would
// wrap) and where bits and sums point different ways.
TEST(ZoneSignatureTest, ComparableIsInsideEitherWay)
{
    const auto signature = [](uint64_t bits, std::array<uint16_t, SIGNATURE_SUMS> sums) {
        ZoneSignature s{};
        s.bits = bits;
        std::copy(sums.begin(), sums.end(), s.sums);
        return s;
    };
    using Sums = std::array<uint16_t, SIGNATURE_SUMS>;
    const Sums low{0, 0, 0, 0, 0, 0, 0, 0};
    const Sums high{0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff};
    const Sums mid{0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000};
    Sums lastUp = mid;
    lastUp[7] = 0x8001;
    Sums firstDown = mid;
    firstDown[0] = 0x7fff;
    Sums crossed = mid;
    crossed[3] = 0xffff;
    crossed[4] = 0;
    const struct
    {
        ZoneSignature a, b;
        bool comparable;
    } cases[] = {
        {signature(0b1011, mid), signature(0b1011, mid), true},
        {signature(0b1011, low), signature(0b0011, high), true},      // a inside b
        {signature(0b0011, high), signature(0b1011, low), true},      // b inside a
        {signature(0b0011, low), signature(0b1011, high), false},     // bits one way, sums the other
        {signature(0b1100, mid), signature(0b0011, mid), false},      // bits apart
        {signature(0b1011, mid), signature(0b0011, lastUp), true},    // one lane up, a inside b
        {signature(0b1011, lastUp), signature(0b0011, mid), false},   // ... the other way round
        {signature(0b1011, firstDown), signature(0b0011, lastUp), true},
        {signature(0b0011, firstDown), signature(0b1011, lastUp), false},
        {signature(0b0011, crossed), signature(0b0011, mid), false},  // sums cross
        {signature(~uint64_t{0}, low), signature(0, high), true},
        {signature(0, low), signature(~uint64_t{0}, high), false},
    };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const auto& [a, b, comparable] = cases[c];
        EXPECT_EQ(mayBeComparable(a, b.bits, b.sums), comparable) << "case " << c;
        EXPECT_EQ(mayBeComparable(b, a.bits, a.sums), comparable) << "case " << c;
        EXPECT_EQ(mayBeInside(a, b) || mayBeInside(b, a), comparable) << "case " << c;
    }
}

// Closed zones around random points, of which the later ones are cut down to
// a point of them: the samples a layout is chosen from, and zones to test it on.
std::vector<std::vector<dbm::raw_bound_t>> sampleZones(dbm::testing::RandomZones& random, uint32_t dim, int count)
{
    std::vector<std::vector<dbm::raw_bound_t>> zones;
    while (static_cast<int>(zones.size()) < count) {
        auto D = random.aroundPoint(random.point(dim, 40), 12, 0.6);
        if (dbm::dbm_close_all(D.data(), dim)) {
            zones.push_back(std::move(D));
        }
    }
    return zones;
}

// A chosen layout sets no bit of a zone that it leaves clear for a zone
// inside it, splits its samples with every bit (some samples set it, some
// not), takes no two bits that set nearly the same samples, and is the same
// when chosen again from the same samples.
TEST(SignatureLayoutTest, ChosenBitsSplitTheSamplesAndNeverClearInsideAZone)
{
    dbm::testing::RandomZones random(23);
    for (const uint32_t dim : {3u, 9u, 12u, 20u}) {
        for (const uint32_t samples : {2u, 7u, 40u, SignatureLayout::MAX_SAMPLES}) {
            const auto zones = sampleZones(random, dim, static_cast<int>(samples));
            std::vector<dbm::raw_bound_t> matrices;
            for (const auto& z : zones) {
                matrices.insert(matrices.end(), z.begin(), z.end());
            }
            SignatureLayout layout;
            layout.choose(matrices.data(), samples, dim);
            ASSERT_EQ(layout.dim, dim);
            ASSERT_LE(layout.count, SignatureLayout::MAX_BITS);
            EXPECT_GT(layout.count, 0u) << "dim " << dim << " samples " << samples;
            std::vector<uint64_t> patterns;
            for (uint32_t k = 0; k < layout.count; ++k) {
                const uint32_t entry = layout.entries[k];
                ASSERT_LT(entry, dim * dim);
                EXPECT_NE(entry / dim, entry % dim) << "a diagonal entry";
                uint64_t pattern = 0;
                for (uint32_t s = 0; s < samples; ++s) {
                    pattern |= uint64_t{(layout.bits(zones[s].data(), dim) >> k) & 1} << s;
                }
                EXPECT_NE(pattern, 0u) << "bit " << k;
                EXPECT_NE(pattern, samples == 64 ? ~uint64_t{0} : (uint64_t{1} << samples) - 1) << "bit " << k;
                for (const uint64_t other : patterns) {
                    EXPECT_GE(std::popcount(pattern ^ other), static_cast<int>((samples + 9) / 10)) << "bit " << k;
                }
                patterns.push_back(pattern);
            }
            SignatureLayout again;
            again.choose(matrices.data(), samples, dim);
            ASSERT_EQ(again.count, layout.count);
            EXPECT_TRUE(std::equal(layout.entries, layout.entries + layout.count, again.entries));
            EXPECT_TRUE(std::equal(layout.thresholds, layout.thresholds + layout.count, again.thresholds));

            for (int round = 0; round < 50; ++round) {
                const std::vector<int32_t> point = random.point(dim, 40);
                auto outer = random.aroundPoint(point, 15, 0.5);
                ASSERT_TRUE(dbm::dbm_close_all(outer.data(), dim));
                auto inner = outer;
                for (int cut = 0; cut < 1 + round % 5; ++cut) {
                    const uint32_t i = static_cast<uint32_t>(random.uniform(0, static_cast<int32_t>(dim) - 1));
                    const uint32_t j = static_cast<uint32_t>(random.uniform(0, static_cast<int32_t>(dim) - 1));
                    if (i != j) {
                        inner[dbm::entryIndex(dim, i, j)] =
                            std::min(inner[dbm::entryIndex(dim, i, j)], dbm::makeBound(point[i] - point[j], false));
                    }
                }
                ASSERT_TRUE(dbm::dbm_close_all(inner.data(), dim));
                const uint64_t outerBits = layout.bits(outer.data(), dim);
                const uint64_t innerBits = layout.bits(inner.data(), dim);
                EXPECT_EQ(outerBits & ~innerBits, 0u) << "dim " << dim << " round " << round;
            }
            // A matrix of another dimension has no bits, which any zone's may include.
            EXPECT_EQ(layout.bits(zones[0].data(), dim - 1), 0u);
        }
    }
}

// Samples that differ in one entry alone get one bit, on that entry, at the
// threshold that splits them most evenly; samples that are all the same get none.
TEST(SignatureLayoutTest, OneEntryThatDiffersGivesOneBit)
{
    const uint32_t dim = 3;
    std::vector<dbm::raw_bound_t> matrices;
    for (const int32_t c : {5, 1, 3, 3, 8}) {
        const dbm::zone_t zone = testing::zoneOf(dim, {{1, 0, 10}, {2, 0, 10}, {1, 2, c}});
        matrices.insert(matrices.end(), zone.getMatrix(), zone.getMatrix() + dim * dim);
    }
    SignatureLayout layout;
    layout.choose(matrices.data(), 5, dim);
    ASSERT_EQ(layout.count, 1u);
    EXPECT_EQ(layout.entries[0], dbm::entryIndex(dim, 1, 2));
    // Values 1, 3, 3, 5, 8: at most 3 sets the bits of three samples, at most 1 or 5 of one or four.
    EXPECT_EQ(layout.thresholds[0], dbm::boundLessEq(3));

    layout.choose(matrices.data() + dim * dim * 2, 2, dim);  // the two samples at 3
    EXPECT_EQ(layout.count, 0u);
    EXPECT_EQ(layout.bits(matrices.data(), dim), 0u);
}

// Pairs of zones, one inside the other, at the edges of the bits a layout
// chooses from its samples: bounds at the threshold, strict just past it,
// unbounded entries in the zones or in the samples, lower bounds, clock
// differences, zones far from every sample and equal zones. The outer zone
// never has a bit that the inner one lacks; `apart` says whether a bit tells
// them apart.
TEST(SignatureLayoutTest, ChosenBitsNeverLoseAnInclusionAtTheirEdges)
{
    using testing::Cut;
    using Cuts = std::vector<Cut>;
    struct Case
    {
        const char* name;
        std::vector<Cuts> samples;
        Cuts outer;
        Cuts inner;
        bool apart;
    };
    // Upper bounds of x1 at 1, 3, 3, 5 and 8: the bit is x1 <= 3.
    const std::vector<Cuts> upper{{{1, 0, 1}}, {{1, 0, 3}}, {{1, 0, 3}}, {{1, 0, 5}}, {{1, 0, 8}}};
    const Case cases[] = {
        {"inner at the threshold", upper, {{1, 0, 4}}, {{1, 0, 3}}, true},
        {"both at the threshold", upper, {{1, 0, 3}}, {{1, 0, 3, true}}, false},
        {"outer strict just past it", upper, {{1, 0, 4, true}}, {{1, 0, 3}}, true},
        {"outer unbounded", upper, {}, {{1, 0, 8}}, false},
        {"outer unbounded, inner below", upper, {}, {{1, 0, 2}}, true},
        {"unbounded samples",
         {{}, {}, {}, {{1, 0, 2}}, {{1, 0, 5}}},
         {},
         {{1, 0, 5}},
         true},
        {"lower bounds", {{{0, 1, -1}}, {{0, 1, -2}}, {{0, 1, -3}}, {{0, 1, -4}}, {{0, 1, -5}}},
         {{0, 1, -2}}, {{0, 1, -4}}, true},
        {"clock differences",
         {{{1, 2, -1}}, {{1, 2, 0}}, {{1, 2, 1}}, {{1, 2, 2}}, {{1, 2, 3}}},
         {{1, 2, 2}},
         {{1, 2, 0}, {2, 0, 4}},
         true},
        {"far below every sample",
         {{{0, 1, -10}, {1, 0, 12}}, {{0, 1, -11}, {1, 0, 12}}, {{0, 1, -10}, {1, 0, 11}}, {{0, 1, -12}, {1, 0, 12}}},
         {},
         {{1, 0, 0}},
         true},
        {"far above every sample", upper, {{0, 1, -20}}, {{0, 1, -30}, {1, 0, 31}}, false},
        {"equal zones", upper, {{1, 0, 3}, {2, 0, 1}}, {{1, 0, 3}, {2, 0, 1}}, false},
        {"a point", upper, {{1, 0, 9}, {2, 0, 9}}, {{1, 0, 2}, {0, 1, -2}, {2, 0, 0}}, true},
    };
    constexpr uint32_t dim = 3;
    const auto matrix = [](const Cuts& cuts) {
        std::vector<dbm::raw_bound_t> D(dim * dim);
        dbm::dbm_set_unconstrained(D.data(), dim);
        for (const Cut& c : cuts) {
            EXPECT_TRUE(dbm::dbm_constrain_entry(D.data(), dim, c.i, c.j,
                                                 c.strict ? dbm::boundLess(c.c) : dbm::boundLessEq(c.c)));
        }
        return D;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<dbm::raw_bound_t> samples;
        for (const Cuts& s : c.samples) {
            const auto D = matrix(s);
            samples.insert(samples.end(), D.begin(), D.end());
        }
        SignatureLayout layout;
        layout.choose(samples.data(), static_cast<uint32_t>(c.samples.size()), dim);
        ASSERT_GT(layout.count, 0u);
        const auto outer = matrix(c.outer);
        const auto inner = matrix(c.inner);
        const dbm::relation_t r = dbm::dbm_compare(inner.data(), outer.data(), dim);
        ASSERT_TRUE(r == dbm::RELATION_SUBSET || r == dbm::RELATION_EQUAL);
        const uint64_t outerBits = layout.bits(outer.data(), dim);
        const uint64_t innerBits = layout.bits(inner.data(), dim);
        EXPECT_EQ(outerBits & ~innerBits, 0u);
        EXPECT_EQ(outerBits != innerBits, c.apart);
    }
}

}  // namespace
}  // namespace storage
