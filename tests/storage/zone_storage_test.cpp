/*
 * Checks that a storage of clock zones gives equal zones one counted handle, and that decoding,
 * relations and hulls through handles agree with the same work on full matrices. A zone goes in
 * through encode together with a hash the caller picks; the returned handle then names it in the
 * other calls until release gives the reference back. Several tests pass invented hashes to force
 * collisions, or encode filler zones until isCached turns false, so that packed bounds are read
 * instead of cached ones. The parameterized tests run once per storage kind, while the plain ones
 * at the end pick their kinds themselves.
 */
#include "storage/zone_storage.h"

#include "dbm/packed_zone.h"
#include "dbm/zone_storage.h"
#include "tests/dbm/support/random_zone.h"
#include "tests/storage/support/zones.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace storage {
namespace {

using testing::zoneOf;

// Each call makes an allocator of its own, so two storages in one test share no entries and their
// handles must not be mixed.
std::shared_ptr<ZoneStorage> makeKind(int kind)
{
    return makeZoneStorage(std::make_shared<base::DataAllocator>(), 0, kind);
}

// Reaches the counters and cache queries that the tests read beside the ZoneStorage calls. The
// cast is to a reference, so a storage of another type throws std::bad_cast instead of yielding a
// null pointer.
DBMStorage& asDbm(ZoneStorage& s)
{
    return dynamic_cast<DBMStorage&>(s);
}

// The parameter is the storage kind, which each test hands to makeKind through GetParam().
class ZoneStorageKinds : public ::testing::TestWithParam<int>
{};

TEST_P(ZoneStorageKinds, EqualZonesShareAnEntryUntilTheLastRelease)
{
    auto s = makeKind(GetParam());
    // Two separately built zones, so sharing has to come from comparing bounds and not from a
    // common matrix.
    const dbm::zone_t z = zoneOf(3, {{1, 0, 5}, {2, 1, 2}});
    const dbm::zone_t same = zoneOf(3, {{1, 0, 5}, {2, 1, 2}});
    const uint32_t hash = dbm::hashMatrix(z.getMatrix(), 3);
    const uint64_t a = s->encode(z, hash);
    const uint64_t b = s->encode(same, hash);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ZoneEntry::of(a)->references(), 2u);
    EXPECT_EQ(asDbm(*s).entryCount(), 1u);
    // Two encodes took two references: the first release only lowers the count, and the second
    // removes the entry and gives its words back.
    s->release(a);
    EXPECT_EQ(asDbm(*s).entryCount(), 1u);
    s->release(b);
    EXPECT_EQ(asDbm(*s).entryCount(), 0u);
    EXPECT_EQ(asDbm(*s).storedWords(), 0u);
}

TEST_P(ZoneStorageKinds, EqualZonesAreFoundAmongCollidingEntriesInAndOutOfTheCache)
{
    // One hash for every zone: each encoding meets every entry of the chain,
    // the recent ones with their bounds in the cache, the others without.
    for (uint32_t dim : {5u, 11u, 20u}) {
        auto s = makeKind(GetParam());
        dbm::testing::RandomZones random(3 + dim);
        std::vector<dbm::zone_t> zones;
        std::vector<uint64_t> entries;
        std::set<dbm::testing::Matrix> distinct;
        for (int k = 0; k < 500; ++k) {
            dbm::testing::Matrix D = random.aroundPoint(random.point(dim, 9), 4, 0.4);
            ASSERT_TRUE(dbm::dbm_close_all(D.data(), dim));
            // Random zones may repeat, so the set of matrices, not the 500 encodes, tells how many
            // entries to expect.
            distinct.insert(D);
            zones.emplace_back(D.data(), dim);
            entries.push_back(s->encode(zones.back(), 0x12340000));
        }
        const uint64_t stored = asDbm(*s).entryCount();
        ASSERT_EQ(stored, distinct.size());
        // The picks mix the newest zones (499, 498), the oldest (0, 1) and one from the middle, to
        // meet both cached and uncached entries.
        for (std::size_t k : {std::size_t{499}, std::size_t{0}, std::size_t{250}, std::size_t{498}, std::size_t{1}}) {
            // Built from the bounds alone, so the copy has its own matrix and cannot be recognised
            // by sharing one with the zone encoded earlier.
            const dbm::zone_t copy(zones[k].getMatrix(), dim);
            EXPECT_EQ(s->encode(copy, 0x12340000), entries[k]) << "dim " << dim << " zone " << k;
            EXPECT_EQ(asDbm(*s).entryCount(), stored);
        }
    }
}

TEST_P(ZoneStorageKinds, RoundTripsDecodeTheStoredBounds)
{
    auto s = makeKind(GetParam());
    const std::vector<dbm::zone_t> zones = {
        zoneOf(2, {{1, 0, 3}}),
        zoneOf(3, {}),
        zoneOf(4, {{1, 0, 10}, {0, 2, -2, true}, {3, 1, 0}}),
        zoneOf(5, {{1, 0, 40000}, {2, 3, -70000}, {4, 0, 7}}),  // 32-bit values needed
        zoneOf(6, {{1, 2, 1}, {2, 1, -1}, {3, 0, 9}, {0, 4, -5, true}, {5, 4, 3}}),
    };
    std::vector<uint64_t> entries;
    for (const dbm::zone_t& z : zones) {
        entries.push_back(s->encode(z, dbm::hashMatrix(z.getMatrix(), z.getDimension())));
    }
    // Decode both from the cache (just encoded) and from the packed form.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < zones.size(); ++k) {
            dbm::zone_t out;
            EXPECT_EQ(s->decode(out, entries[k]), zones[k].getDimension());
            EXPECT_TRUE(out == zones[k]) << "zone " << k << " pass " << pass;
            EXPECT_EQ(s->dimension(entries[k]), zones[k].getDimension());
            EXPECT_EQ(s->relation(zones[k], entries[k]), dbm::RELATION_EQUAL);
        }
        // The second pass stores the zones in a fresh storage under one hash.
        auto fresh = makeKind(GetParam());
        // After the swap the old storage belongs to `fresh` and dies at the end of this pass. Its
        // handles die with it, which is why entries is cleared and refilled before the next pass
        // decodes.
        s.swap(fresh);
        entries.clear();
        for (const dbm::zone_t& z : zones) {
            entries.push_back(s->encode(z, 1234));
        }
        // Different zones under one hash stay apart.
        for (std::size_t k = 1; k < entries.size(); ++k) {
            EXPECT_NE(entries[k], entries[k - 1]);
        }
    }
}

TEST_P(ZoneStorageKinds, RelationsOfStoredZonesWithAndWithoutTheCache)
{
    auto s = makeKind(GetParam());
    auto& dbmStorage = asDbm(*s);
    // small has x1 <= 2 and x2 <= 2, large has x1 <= 4, and apart has x1 >= 6. So small lies
    // inside large, and apart meets neither of them.
    const dbm::zone_t small = zoneOf(3, {{1, 0, 2}, {2, 0, 2}});
    const dbm::zone_t large = zoneOf(3, {{1, 0, 4}});
    const dbm::zone_t apart = zoneOf(3, {{0, 1, -6}});
    const uint64_t es = s->encode(small, 1);
    const uint64_t el = s->encode(large, 2);
    const uint64_t ea = s->encode(apart, 3);
    // Ends only once the entry has left the cache. The filler zones use hashes from 10 up, clear
    // of the hashes 1 to 3 of the zones under test, and they stay stored, since nothing releases
    // them.
    const auto evict = [&](uint64_t entry) {
        // Another zone whose handle falls in the same slot pushes the entry out.
        for (int32_t k = 10; dbmStorage.isCached(entry); ++k) {
            s->encode(zoneOf(3, {{2, 0, k}}), static_cast<uint32_t>(k));
        }
    };
    // The two low bits of round choose who is evicted: 0 nobody, 1 es, 2 el, 3 both. The evictions
    // are repeated before the reversed comparison because the first one may have changed what is
    // cached.
    for (int round = 0; round < 4; ++round) {
        if (round & 1) {
            evict(es);
        }
        if (round & 2) {
            evict(el);
        }
        EXPECT_EQ(s->relation(es, el), dbm::RELATION_SUBSET) << round;
        if (round & 1) {
            evict(es);
        }
        if (round & 2) {
            evict(el);
        }
        // The answer describes the first argument as seen from the second, so swapping the handles
        // turns SUBSET into SUPERSET, while DIFFERENT would stay as it is.
        EXPECT_EQ(s->relation(el, es), dbm::RELATION_SUPERSET) << round;
        EXPECT_EQ(s->relation(ea, es), dbm::RELATION_DIFFERENT);
        EXPECT_EQ(s->relation(small, el), dbm::RELATION_SUBSET);
        EXPECT_EQ(s->relation(large, es), dbm::RELATION_SUPERSET);
        EXPECT_EQ(s->relation(apart, el), dbm::RELATION_DIFFERENT);
    }
}

TEST_P(ZoneStorageKinds, HullWithAStoredZone)
{
    auto s = makeKind(GetParam());
    const dbm::zone_t a = zoneOf(3, {{1, 0, 2}, {2, 0, 2}});
    const dbm::zone_t b = zoneOf(3, {{1, 0, 5}, {0, 1, -3}, {2, 0, 1}});
    const uint64_t eb = s->encode(b, 7);
    dbm::zone_t hull = a;
    dbm::zone_t keep = a;  // shared: the hull must not change it
    s->hullWith(hull, eb);
    // The hull of the two full zones is the reference: x1 <= 5 comes from b and x2 <= 2 from a, so
    // the result strictly contains b and its relation to eb is SUPERSET.
    dbm::zone_t expected = a;
    expected.hullWith(b);
    EXPECT_TRUE(hull == expected);
    EXPECT_TRUE(keep == a);
    EXPECT_EQ(s->relation(hull, eb), dbm::RELATION_SUPERSET);
}

// Handle 0 stands for the zone of dimension 1. It has no entry and no count behind it, so each
// call must recognise it before treating a handle as an entry.
TEST_P(ZoneStorageKinds, TheOneClockZoneIsNeverStored)
{
    auto s = makeKind(GetParam());
    const dbm::zone_t unit = dbm::zone_storage::unitZone();
    EXPECT_EQ(s->encode(unit, 99), 0u);
    // Starts with dimension 3 to show that decoding 0 replaces the old contents instead of leaving
    // them.
    dbm::zone_t out = zoneOf(3, {});
    EXPECT_EQ(s->decode(out, 0), 1u);
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.getDimension(), 1u);
    EXPECT_EQ(out.getMatrix()[0], dbm::LE_ZERO);
    EXPECT_EQ(s->relation(unit, 0), dbm::RELATION_EQUAL);
    EXPECT_EQ(s->dimension(0), 1u);
    const uint64_t e = s->encode(zoneOf(2, {}), 5);
    // The dimensions differ here (2 against 1), and the zone with more clocks counts as the
    // superset.
    EXPECT_EQ(s->relation(e, 0), dbm::RELATION_SUPERSET);
    EXPECT_EQ(s->relation(0, e), dbm::RELATION_SUBSET);
    EXPECT_EQ(s->relation(0, 0), dbm::RELATION_EQUAL);
    // Releasing 0 and merging with it must leave the table alone; the one entry counted below is
    // e.
    s->release(0);
    s->hullWith(out, 0);
    EXPECT_EQ(asDbm(*s).entryCount(), 1u);
}

// The count stops at 0xffff, and from there releases no longer lower it, since the true number of
// holders is lost. Such an entry stays in the storage even after more releases than encodes.
TEST_P(ZoneStorageKinds, TheReferenceCountSaturates)
{
    auto s = makeKind(GetParam());
    const dbm::zone_t z = zoneOf(2, {{1, 0, 8}});
    uint64_t e = 0;
    // 65535 encodes bring the count to exactly 0xffff; the encode after the loop would wrap it to
    // 0 if it did not saturate.
    for (int k = 0; k < 65535; ++k) {
        e = s->encode(z, 42);
    }
    EXPECT_EQ(ZoneEntry::of(e)->references(), 0xffffu);
    s->encode(z, 42);
    EXPECT_EQ(ZoneEntry::of(e)->references(), 0xffffu);
    for (int k = 0; k < 70000; ++k) {
        s->release(e);
    }
    EXPECT_EQ(asDbm(*s).entryCount(), 1u);
    dbm::zone_t out;
    s->decode(out, e);
    EXPECT_TRUE(out == z);
}

/// A closed zone around a random point, some clocks without bounds.
dbm::testing::Matrix randomMatrix(dbm::testing::RandomZones& random, uint32_t dim)
{
    dbm::testing::Matrix D = random.aroundPoint(random.point(dim, 8), 3, 0.5);
    for (uint32_t i = 1; i < dim; ++i) {
        if (random.chance(0.15)) {
            // The whole row becomes unbounded, not just the upper bound in column 0. Closing could
            // otherwise derive that bound again through another clock, as x_i - x_j plus x_j.
            // Lower bounds sit in row 0 and are kept.
            for (uint32_t j = 0; j < dim; ++j) {
                D[dbm::entryIndex(dim, i, j)] = i == j ? dbm::LE_ZERO : dbm::RAW_INF;
            }
        }
    }
    EXPECT_TRUE(dbm::dbm_close_all(D.data(), dim));
    return D;
}

TEST_P(ZoneStorageKinds, ProbedRelationsAgreeWithTheMatrices)
{
    // Dimensions below and above the one from which entries keep summaries;
    // 600 zones overflow the cache, so most relations read the packed forms.
    // Zones come in threes: a zone, its hull with another, a copy of the first.
    for (uint32_t dim : {6u, 16u, 23u, 40u}) {
        auto s = makeKind(GetParam());
        dbm::testing::RandomZones random(7 + dim);
        std::vector<dbm::zone_t> zones;
        std::vector<uint64_t> entries;
        for (int k = 0; k < 200; ++k) {
            const dbm::testing::Matrix A = randomMatrix(random, dim);
            dbm::testing::Matrix B = A;
            // The hull makes B contain A, which random pairs would rarely do, so SUBSET and
            // SUPERSET both occur often enough.
            dbm::dbm_hull_merge(B.data(), randomMatrix(random, dim).data(), dim);
            // The third encode has the bounds and hash of the first, so it returns the same handle
            // and adds a reference.
            for (const dbm::testing::Matrix* M : std::initializer_list<const dbm::testing::Matrix*>{&A, &B, &A}) {
                zones.emplace_back(M->data(), dim);
                entries.push_back(s->encode(zones.back(), dbm::hashMatrix(M->data(), dim)));
            }
        }
        uint32_t counts[4] = {};
        for (int round = 0; round < 400; ++round) {
            const auto p = static_cast<std::size_t>(random.uniform(0, 599));
            // Every fourth round probes with a new zone, the others with a stored one. The probe
            // keeps only a pointer, so probeZone must outlive it.
            const dbm::zone_t probeZone = round % 4 == 0 ? dbm::zone_t(randomMatrix(random, dim).data(), dim) : zones[p];
            ZoneProbe probe;
            probe.zone = &probeZone;
            s->prepareProbe(probe);
            EXPECT_EQ(probe.summarized, dim >= ZoneEntry::SUMMARY_MIN_DIMENSION);
            // Goes back to the start of the group of three: p = 7 gives first = 6, so the probe
            // meets zones 6, 7 and 8, its own relatives, and then a random one.
            const std::size_t first = p - p % 3;
            for (std::size_t e : {first, first + 1, first + 2, static_cast<std::size_t>(random.uniform(0, 599))}) {
                const dbm::relation_t expected = dbm::dbm_compare(probeZone.getMatrix(), zones[e].getMatrix(), dim);
                // With subsetSuffices the storage may stop at SUBSET for equal zones; the other
                // relations must still be exact.
                for (bool subsetSuffices : {false, true}) {
                    const dbm::relation_t r = s->relation(probe, entries[e], subsetSuffices);
                    if (subsetSuffices && expected == dbm::RELATION_EQUAL) {
                        EXPECT_TRUE(r == dbm::RELATION_EQUAL || r == dbm::RELATION_SUBSET) << dim << " " << round;
                    } else {
                        EXPECT_EQ(r, expected) << "dim " << dim << " round " << round << " zone " << e;
                    }
                }
                ++counts[expected];
            }
        }
        // Every relation occurs, so that no quick reject goes untested.
        for (dbm::relation_t r = 0; r < 4; ++r) {
            EXPECT_GT(counts[r], 20u) << "dim " << dim << " relation " << r;
        }
        // One release per encode, so the doubled references of the copies are paid back too and no
        // words remain.
        for (uint64_t entry : entries) {
            s->release(entry);
        }
        EXPECT_EQ(asDbm(*s).storedWords(), 0u);
    }
}

// Kind 5 is left out here; KindsChooseTheFormAndTheValueWidth covers it.
INSTANTIATE_TEST_SUITE_P(Kinds, ZoneStorageKinds, ::testing::Values(0, 1, 2, 3));

TEST(ZoneStorageTest, KindsChooseTheFormAndTheValueWidth)
{
    const dbm::zone_t fits = zoneOf(4, {{1, 0, 10}, {2, 1, 3}, {0, 3, -1}});
    const dbm::zone_t large = zoneOf(4, {{1, 0, 100000}, {2, 1, 3}, {0, 3, -1}});
    struct Case
    {
        int kind;
        bool minimal;
        bool sixteenForSmall;
    };
    // Kind 5 shares its low two bits with kind 1 and is stored the same way, although its name
    // reads as unsupported.
    for (const Case& c : {Case{0, false, false}, Case{1, false, true}, Case{2, true, false}, Case{3, true, true},
                          Case{5, false, true}}) {
        auto s = makeKind(c.kind);
        // The handle doubles as the address of the packed zone, whose first word carries the flags
        // for form and width.
        const auto* p = reinterpret_cast<dbm::packed_zone>(s->encode(fits, 1));
        EXPECT_EQ((p[0] & dbm::PACKED_16_BIT) != 0, c.sixteenForSmall) << c.kind;
        EXPECT_EQ((p[0] & dbm::PACKED_MINIMAL) != 0, c.minimal) << c.kind;
        // 100000 does not fit 16 bits, so even the int16 kinds fall back to wide values for this
        // zone.
        const auto* q = reinterpret_cast<dbm::packed_zone>(s->encode(large, 2));
        EXPECT_EQ(q[0] & dbm::PACKED_16_BIT, 0u) << c.kind;
    }
    EXPECT_STREQ(zoneStorageName(0), "DBM copy without diagonal");
    EXPECT_STREQ(zoneStorageName(1), "DBM copy on int16 without diagonal");
    EXPECT_STREQ(zoneStorageName(2), "DBM minimal graph reduction");
    EXPECT_STREQ(zoneStorageName(3), "DBM minimal graph reduction on int16");
    EXPECT_STREQ(zoneStorageName(5), "Unsupported ZoneStorage chosen");
}

TEST(ZoneStorageTest, TheTableDoublesPastItsMask)
{
    auto s = makeKind(1);
    auto& storage = asDbm(*s);
    std::vector<uint64_t> entries;
    // 65537 is 2^16 + 1 distinct zones, one more than 65536 buckets; the mask 0x1ffff afterwards
    // means 131072 buckets.
    for (int32_t k = 0; k < 65537; ++k) {
        const dbm::zone_t z = zoneOf(2, {{1, 0, k}});
        entries.push_back(s->encode(z, dbm::hashMatrix(z.getMatrix(), 2)));
    }
    EXPECT_EQ(storage.bucketMask(), 0x1ffffu);
    for (int32_t k = 0; k < 65537; k += 997) {
        const dbm::zone_t z = zoneOf(2, {{1, 0, k}});
        // Finding the same handle again shows that growing the table moved the entries to buckets
        // where their hashes still lead. The release returns the extra reference, so the loop
        // below drops the last one of each.
        EXPECT_EQ(s->encode(z, dbm::hashMatrix(z.getMatrix(), 2)), entries[k]);
        s->release(entries[k]);
    }
    for (uint64_t e : entries) {
        s->release(e);
    }
    EXPECT_EQ(storage.entryCount(), 0u);
}

TEST(ZoneStorageTest, TheScratchGrowsForLargeZones)
{
    auto s = makeKind(3);
    auto& storage = asDbm(*s);
    EXPECT_EQ(storage.scratchCapacity(), 13u);
    const dbm::zone_t z = zoneOf(20, {{1, 0, 3}, {19, 2, 4}});
    const uint64_t e = s->encode(z, 1);
    const dbm::zone_t other = zoneOf(20, {{1, 0, 2}, {19, 2, 4}});
    // Evict by encoding zones until the slot is taken over, then compare.
    for (int32_t k = 0; storage.isCached(e); ++k) {
        // At k = 1 the filler has the same hash as z, but its bounds differ, so it still gets an
        // entry of its own.
        s->encode(zoneOf(20, {{5, 0, k}}), static_cast<uint32_t>(k));
    }
    // With e out of the cache, its bounds have to come from the packed form. The scratch ends at
    // 22 for dimension 20, two more than the dimension, up from 13.
    EXPECT_EQ(s->relation(other, e), dbm::RELATION_SUBSET);
    EXPECT_EQ(storage.scratchCapacity(), 22u);
}

}  // namespace
}  // namespace storage
