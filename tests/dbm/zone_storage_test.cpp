/*
 * Checks how zones share storage. Equal interned zones end up on one block, writing to an interned
 * zone takes it out of the table or moves the writer to a copy, and released blocks wait in a free
 * list of their dimension. The tests build zones from raw matrices and look at block addresses,
 * reference counts and table sizes. The table and the free lists outlive a single test, so sizes
 * are compared with values read earlier in the same test, or after the lists have been emptied.
 */
#include "dbm/zone_storage.h"

#include "dbm/zone.h"
#include "tests/dbm/support/oracle.h"
#include "tests/dbm/support/zone_samples.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dbm {
namespace {

using namespace testing;

/// A zone of dimension 2 with the upper bound x1 <= k: distinct for every k.
zone_t boxZone(int32_t k)
{
    const Matrix D = zoneOf(2, {{1, 0, le(k)}});
    return zone_t(D.data(), 2);
}

TEST(ZoneStorageTest, InterningAnEqualZoneSharesTheInternedBlock)
{
    const Matrix D = zoneOf(3, {{1, 0, le(4)}, {2, 1, ls(1)}});
    zone_t first(D.data(), 3);
    const uint64_t interned = zone_intern_table::size();
    first.intern();
    EXPECT_TRUE(first.isInterned());
    EXPECT_EQ(zone_intern_table::size(), interned + 1);

    zone_t second(D.data(), 3);
    // Kept as an address only, because interning gives this block up. The free count is read after
    // second has taken its block, so exactly one more is expected afterwards.
    zone_rep_t* own = second.rep();
    const std::size_t free = zone_storage::freeBlocks(3);
    second.intern();
    EXPECT_EQ(second.rep(), first.rep());
    EXPECT_EQ(first.rep()->refCount, 2u);
    EXPECT_EQ(zone_intern_table::size(), interned + 1);
    // The second block went back to its free list and is the next one handed out.
    EXPECT_EQ(zone_storage::freeBlocks(3), free + 1);
    zone_rep_t* reused = newZoneRep(3);
    EXPECT_EQ(reused, own);
    // A reused block must arrive reset, with one reference and no cached graph, whatever its
    // former owner left in it.
    EXPECT_EQ(reused->refCount, 1u);
    EXPECT_EQ(reused->edgeCount, -1);
    freeZoneRep(reused);

    // A block still held by another handle stays with it.
    zone_t third(D.data(), 3);
    // The copy shares the block, raising its count to 2. Interning third gives up one of the two
    // shares, so holder keeps the block.
    zone_t holder = third;
    third.intern();
    EXPECT_EQ(third.rep(), first.rep());
    EXPECT_EQ(holder.rep()->refCount, 1u);
    EXPECT_FALSE(holder.isInterned());
}

TEST(ZoneStorageTest, ZonesThatShareTheStoredHashBitsStayApart)
{
    // Two boxes x1 <= a, x2 <= b whose hashes agree in bits 0-30: the same
    // bucket at every table size and the same header, so only the matrices
    // tell them apart.
    const auto box = [](int32_t a, int32_t b) { return Matrix{1, 1, 1, le(a), 1, le(a), le(b), le(b), 1}; };
    std::unordered_map<uint32_t, std::pair<int32_t, int32_t>> seen;
    std::pair<int32_t, int32_t> first{0, 0};
    std::pair<int32_t, int32_t> second{0, 0};
    // If the hashes spread evenly, about 58,000 boxes should yield a pair that agrees in 31 bits,
    // far fewer than the 4 million available. Bounds start at 1, so second.first == 0 means that
    // no pair is found yet, and it ends this loop once the inner one breaks.
    for (int32_t a = 1; a <= 2000 && second.first == 0; ++a) {
        for (int32_t b = 1; b <= 2000; ++b) {
            const Matrix D = box(a, b);
            const uint32_t bits = hashMatrix(D.data(), 3) & 0x7fffffff;
            const auto [found, added] = seen.emplace(bits, std::make_pair(a, b));
            if (!added) {
                first = found->second;
                second = {a, b};
                break;
            }
        }
    }
    ASSERT_NE(second.first, 0) << "no two boxes share 31 hash bits";
    const Matrix A = box(first.first, first.second);
    const Matrix B = box(second.first, second.second);
    zone_t a(A.data(), 3);
    zone_t b(B.data(), 3);
    a.intern();
    b.intern();
    EXPECT_TRUE(a.isInterned());
    EXPECT_TRUE(b.isInterned());
    EXPECT_NE(a.rep(), b.rep());
    EXPECT_TRUE(b.equalsRaw(B.data()));
    EXPECT_EQ(a.rep()->header, b.rep()->header);
    EXPECT_FALSE(a == b);
    // A lookup that relied on the header alone could return a's block here.
    zone_t again(B.data(), 3);
    again.intern();
    EXPECT_EQ(again.rep(), b.rep());
}

TEST(ZoneStorageTest, InterningMovesTheGraphCacheToTheInternedBlock)
{
    const Matrix D = zoneOf(4, {{1, 0, le(4)}, {2, 1, ls(1)}, {0, 3, le(-2)}});
    zone_t first(D.data(), 4);
    first.intern();
    ASSERT_EQ(first.rep()->edgeCount, -1);
    zone_t second(D.data(), 4);
    uint64_t count = 0;
    // The graph is cached in second's own block. It is copied out first, because interning gives
    // that block up.
    const uint32_t* bits = second.minGraph(count);
    const std::vector<uint32_t> graph(bits, bits + graphWords(4));
    second.intern();
    EXPECT_EQ(first.rep()->edgeCount, static_cast<int64_t>(count));
    EXPECT_EQ(std::vector<uint32_t>(first.rep()->graphBits(), first.rep()->graphBits() + graphWords(4)), graph);
}

TEST(ZoneStorageTest, TheTableDoublesWhenTheCountPassesTheMask)
{
    if (zone_intern_table::bucketCount() != 32768) {
        GTEST_SKIP() << "the table has already grown in this process";
    }
    std::vector<zone_t> zones;
    int32_t k = 1000;
    // The mask is 32768 - 1 = 32767, so that many zones fit and the next one doubles the table.
    // The vector keeps the handles alive, since a zone leaves the table with its last handle.
    while (zone_intern_table::size() < 32767) {
        zones.push_back(boxZone(k++));
        zones.back().intern();
    }
    EXPECT_EQ(zone_intern_table::bucketCount(), 32768u);
    zones.push_back(boxZone(k++));
    zones.back().intern();
    EXPECT_EQ(zone_intern_table::bucketCount(), 65536u);
    EXPECT_TRUE(zone_intern_table::growthEnabled());
    // Doubling changes the buckets, so each zone is looked up again through an equal copy; bound j
    // belongs to index j - 1000.
    for (int32_t j = 1000; j < k; ++j) {
        zone_t again = boxZone(j);
        again.intern();
        ASSERT_EQ(again.rep(), zones[static_cast<std::size_t>(j - 1000)].rep()) << j;
    }
    const uint64_t before = zone_intern_table::size();
    zones.clear();
    EXPECT_EQ(zone_intern_table::size(), before - static_cast<uint64_t>(k - 1000));
}

TEST(ZoneStorageTest, WritingIntoAnInternedZone)
{
    const Matrix D = zoneOf(3, {{1, 0, le(4)}, {2, 0, le(6)}});
    zone_t alone(D.data(), 3);
    alone.intern();
    zone_rep_t* block = alone.rep();
    const uint64_t interned = zone_intern_table::size();
    // A sole owner keeps its block for writing, but the block must leave the table first, where it
    // is found by its matrix.
    alone.getWritable();
    EXPECT_EQ(alone.rep(), block);
    EXPECT_FALSE(alone.isInterned());
    EXPECT_EQ(zone_intern_table::size(), interned - 1);

    zone_t shared(D.data(), 3);
    shared.intern();
    zone_t other = shared;
    // Tightening x1 <= 4 to x1 <= 2 through one of two handles needs a separate block. The table
    // ends with interned entries again: alone left it, shared entered it, and the changed zone is
    // not interned.
    ASSERT_TRUE(other.constrain(1, 0, le(2)));
    EXPECT_NE(other.rep(), shared.rep());
    EXPECT_TRUE(shared.isInterned());
    EXPECT_TRUE(shared.equalsRaw(D.data()));
    EXPECT_EQ(shared.rep()->refCount, 1u);
    EXPECT_EQ(zone_intern_table::size(), interned);
}

TEST(ZoneStorageTest, TheUnitZone)
{
    const zone_t unit = zone_storage::unitZone();
    ASSERT_FALSE(unit.isEmpty());
    EXPECT_EQ(unit.getDimension(), 1u);
    EXPECT_TRUE(unit.isInterned());
    EXPECT_EQ(unit.bound(0, 0), LE_ZERO);
    EXPECT_EQ(zone_storage::unitZone().rep(), unit.rep());
}

TEST(ZoneStorageTest, DimensionsBeyondTheHeaderAreRefused)
{
    EXPECT_THROW(zone_t::empty(MAX_DIMENSION + 1), std::length_error);
    EXPECT_THROW(newZoneRep(MAX_DIMENSION + 1), std::length_error);
    EXPECT_EQ(zone_t::empty(MAX_DIMENSION).getDimension(), MAX_DIMENSION);
}

TEST(ZoneStorageTest, ReleasedBlocksAreReusedPerDimension)
{
    zone_storage::releaseFreeStorage();
    EXPECT_EQ(zone_storage::freeBlocks(5), 0u);
    zone_rep_t* first = newZoneRep(5);
    zone_rep_t* second = newZoneRep(5);
    freeZoneRep(first);
    freeZoneRep(second);
    EXPECT_EQ(zone_storage::freeBlocks(5), 2u);
    EXPECT_EQ(zone_storage::freeBlocks(4), 0u);
    // Blocks come back in reverse order of release: second was freed last and is handed out first.
    EXPECT_EQ(newZoneRep(5), second);
    EXPECT_EQ(newZoneRep(5), first);
    EXPECT_EQ(zone_storage::freeBlocks(5), 0u);
    freeZoneRep(first);
    freeZoneRep(second);
    // A dimension beyond the initial lists gets its own list.
    zone_rep_t* large = newZoneRep(40);
    freeZoneRep(large);
    EXPECT_EQ(zone_storage::freeBlocks(40), 1u);
}

}  // namespace
}  // namespace dbm
