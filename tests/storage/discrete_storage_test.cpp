/*
 * Runs the discrete storage through storing, sharing, looking up and releasing encoded vectors,
 * once with the copy encoder and once with the aligned one. The caller supplies the hash with each
 * vector, and the storage answers with a handle and whether the vector was already there. A
 * storing call adds a reference that a release takes back; at the last release the handle becomes
 * free for another vector. Handle 0 stands for an empty encoding and owns nothing. The factory
 * tests at the end check which encoder a kind selects and whether entries lie inline or on the
 * heap.
 */
#include "storage/discrete_storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace storage {
namespace {

// The parameter is the encoder kind handed to the factory, so a test body written once has to hold
// for both byte formats. Where the formats really differ, the body asks GetParam.
class DiscreteStorageTest : public ::testing::TestWithParam<int>
{
protected:
    std::shared_ptr<DiscreteStorage> make(const DiscreteLayout& layout) { return makeDiscreteStorage(layout, GetParam()); }
};

TEST_P(DiscreteStorageTest, EqualVectorsShareAHandleThatIsReusedOnceFree)
{
    auto s = make(DiscreteLayout{{4, 4}, 3, 2});
    const int32_t a[] = {1, 2, 3};
    const int32_t b[] = {4, 5, 6};
    const EncodeResult first = s->encodeIntegers(a, 17, false);
    EXPECT_FALSE(first.existed);
    EXPECT_EQ(first.handle, 1u);
    const EncodeResult second = s->encodeIntegers(a, 17, false);
    EXPECT_TRUE(second.existed);
    EXPECT_EQ(second.handle, first.handle);
    const EncodeResult other = s->encodeIntegers(b, 18, false);
    EXPECT_EQ(other.handle, 2u);
    // Two storing calls for the same vector hold two references. The first release leaves one,
    // which makes the entry unique, and the second frees it.
    EXPECT_FALSE(s->isUnique(first.handle));
    s->releaseIntegers(first.handle);
    EXPECT_TRUE(s->isUnique(first.handle));
    s->releaseIntegers(first.handle);
    // Handle 1 is free (handle 2 keeps the storage alive) and goes to the next new vector.
    const int32_t c[] = {7, 8, 9};
    // The new vector comes with hash 19 while the old one had 17, so the reuse of a handle does
    // not depend on the hash it was stored under.
    EXPECT_EQ(s->encodeIntegers(c, 19, false).handle, first.handle);
    int32_t back[3] = {};
    s->decodeIntegers(first.handle, back);
    EXPECT_EQ(std::vector<int32_t>(back, back + 3), std::vector<int32_t>(c, c + 3));
}

TEST_P(DiscreteStorageTest, IntegersAndMetasWithTheSameBytesShareAnEntry)
{
    auto s = make(DiscreteLayout{{}, 2, 2});
    const int32_t v[] = {10, -20};
    const EncodeResult i = s->encodeIntegers(v, 5, false);
    // Both calls pass the same bytes and the same hash 5. What part of the state a vector belongs
    // to is not recorded in the entry, so the second call finds the first one's.
    const EncodeResult m = s->encodeMetas(v, 5, false);
    EXPECT_TRUE(m.existed);
    EXPECT_EQ(m.handle, i.handle);
    int32_t back[2] = {};
    s->decodeMetas(m.handle, back);
    EXPECT_EQ(back[1], -20);
}

TEST_P(DiscreteStorageTest, LookupOnlyAddsNoReference)
{
    auto s = make(DiscreteLayout{{3, 3, 3}, 1, 0});
    const uint32_t locations[] = {2, 0, 1};
    const uint32_t others[] = {2, 1, 1};
    // A lookup that misses must not store the vector either; otherwise the storing call after it
    // would add a second reference and the isUnique check below would fail.
    EXPECT_FALSE(s->encodeLocations(locations, 9, true).existed);
    const EncodeResult stored = s->encodeLocations(locations, 9, false);
    const EncodeResult looked = s->encodeLocations(locations, 9, true);
    EXPECT_TRUE(looked.existed);
    EXPECT_EQ(looked.handle, stored.handle);
    EXPECT_TRUE(s->isUnique(stored.handle));
    // Same hash, other vector: a chain of two entries under one hash.
    const EncodeResult collision = s->encodeLocations(others, 9, false);
    // An equal hash is only a hint: the contents differ in the middle number, so a second entry is
    // made and each handle must keep matching its own vector.
    EXPECT_FALSE(collision.existed);
    EXPECT_TRUE(s->equalLocations(others, collision.handle));
    EXPECT_FALSE(s->equalLocations(others, stored.handle));
    uint32_t back[3] = {};
    s->decodeLocations(stored.handle, back);
    EXPECT_EQ(std::vector<uint32_t>(back, back + 3), std::vector<uint32_t>(locations, locations + 3));
    // Releasing one of two entries with hash 9 must leave the other untouched. Its middle number
    // is 1 where the released vector had 0, so a mix-up would show.
    s->releaseLocations(stored.handle);
    EXPECT_TRUE(s->equalLocations(others, collision.handle));
    s->decodeLocations(collision.handle, back);
    EXPECT_EQ(back[1], 1u);
}

TEST_P(DiscreteStorageTest, EmptyPartsAreNeverStored)
{
    // Processes of one location take no bits in the packed form; the copy
    // form keeps their numbers. A system without processes has no locations.
    const uint32_t locations[] = {0, 0};
    auto single = make(DiscreteLayout{{1, 1}, 0, 0});
    const EncodeResult l = single->encodeLocations(locations, 1, false);
    // The copy form spends four bytes on each of the two numbers, so there is something to store
    // and handle 1 is given. The packed form has no bits at all and answers with handle 0,
    // reported as existing because nothing new was made.
    EXPECT_EQ(l.handle, GetParam() == 0 ? 1u : 0u);
    EXPECT_EQ(l.existed, GetParam() != 0);
    EXPECT_EQ(single->equalLocations(locations, 0), GetParam() != 0);
    auto s = make(DiscreteLayout{{}, 0, 0});
    EXPECT_EQ(s->encodeLocations(locations, 1, false).handle, 0u);
    EXPECT_TRUE(s->equalLocations(locations, 0));
    // With no integers in the layout the pointer is never needed, so null is accepted together
    // with handle 0.
    const EncodeResult i = s->encodeIntegers(nullptr, 1, false);
    EXPECT_EQ(i.handle, 0u);
    EXPECT_TRUE(i.existed);
    EXPECT_TRUE(s->equalIntegers(nullptr, 0));
    int32_t untouched = 42;
    s->decodeIntegers(0, &untouched);
    EXPECT_EQ(untouched, 42);
    // Releasing handle 0 has to be harmless, so that a holder can give back its handles without
    // first asking which parts were empty.
    s->releaseIntegers(0);
    s->releaseLocations(0);
}

TEST_P(DiscreteStorageTest, ReleasingTheLastEntryClearsAndRestartsHandles)
{
    auto s = make(DiscreteLayout{{2}, 4, 0});
    std::vector<uint64_t> handles;
    for (int32_t k = 0; k < 50; ++k) {
        const int32_t v[] = {k, k * 1000, -k, 100000 * k};
        // Only seven hash values serve the 50 vectors, so each hash is shared by seven or eight of
        // them. The first element k keeps the vectors distinct.
        handles.push_back(s->encodeIntegers(v, static_cast<uint32_t>(k % 7), false).handle);
    }
    // The live count is read through the concrete storage type. Exactly one of the two casts
    // succeeds, depending on the parameter.
    auto* simple = dynamic_cast<SimpleIntStorage<AlignedEncoder>*>(s.get());
    auto* copy = dynamic_cast<SimpleIntStorage<CopyEncoder>*>(s.get());
    ASSERT_TRUE(simple != nullptr || copy != nullptr);
    EXPECT_EQ(simple ? simple->liveEntries() : copy->liveEntries(), 50u);
    for (int32_t k = 0; k < 50; ++k) {
        int32_t back[4];
        s->decodeIntegers(handles[k], back);
        EXPECT_EQ(back[3], 100000 * k);
    }
    for (uint64_t h : handles) {
        s->releaseIntegers(h);
    }
    EXPECT_EQ(simple ? simple->liveEntries() : copy->liveEntries(), 0u);
    const int32_t v[] = {1, 1, 1, 1};
    // Merely reusing the handle released last would not give 1 here; the emptied storage has to
    // start its numbering over.
    EXPECT_EQ(s->encodeIntegers(v, 3, false).handle, 1u);
}

TEST_P(DiscreteStorageTest, RetainAddsAReference)
{
    auto s = make(DiscreteLayout{{}, 1, 0});
    const int32_t v[] = {3};
    const uint64_t h = s->encodeIntegers(v, 0, false).handle;
    EXPECT_EQ(s->retain(h), h);
    s->releaseIntegers(h);
    // The storing call and retain made two references, and one release leaves a single one. For
    // handle 0 there is nothing to count, and it is simply returned.
    EXPECT_TRUE(s->isUnique(h));
    EXPECT_EQ(s->retain(0), 0u);
}

TEST_P(DiscreteStorageTest, CollidingHashesAndReleasesSurviveTableRebuilds)
{
    // Far more vectors than the first table has slots, 600 of them on
    // one hash; every other one goes again, so that rebuilds meet released
    // slots; the rest stay found, decode to themselves and keep their handles.
    auto s = make(DiscreteLayout{{}, 2, 0});
    constexpr int32_t count = 30000;
    // Every fiftieth k gets hash 7, which makes 30000 / 50 = 600 collisions. The multiplier for
    // the others is odd, so the product modulo 2^32 is different for each k and the hashes spread
    // out.
    const auto hashOf = [](int32_t k) { return k % 50 == 0 ? 7u : static_cast<uint32_t>(k) * 2654435761u; };
    std::vector<uint64_t> handles;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t v[] = {k, k % 5 == 0 ? 1 : -k};
        const EncodeResult r = s->encodeIntegers(v, hashOf(k), false);
        ASSERT_FALSE(r.existed) << k;
        handles.push_back(r.handle);
    }
    // Multiples of 50 are all even, so this loop also releases all 600 vectors placed on hash 7.
    // The lookups below must then find none of them there, however long that chain was.
    for (int32_t k = 0; k < count; k += 2) {
        s->releaseIntegers(handles[k]);
    }
    for (int32_t k = 0; k < count; ++k) {
        const int32_t v[] = {k, k % 5 == 0 ? 1 : -k};
        // Lookup only: the loop adds no references, so the odd vectors still hold just the one
        // from their first storing.
        const EncodeResult r = s->encodeIntegers(v, hashOf(k), true);
        if (k % 2 == 0) {
            EXPECT_FALSE(r.existed) << k;
        } else {
            ASSERT_TRUE(r.existed) << k;
            EXPECT_EQ(r.handle, handles[k]);
            int32_t back[2] = {};
            s->decodeIntegers(r.handle, back);
            EXPECT_EQ(back[0], k);
        }
    }
    // Released handles come back for new vectors; old ones still resolve.
    for (int32_t k = 0; k < count; k += 2) {
        // The first element is negative, while the vectors stored earlier start with k >= 0, so
        // none of these can match an old entry.
        const int32_t v[] = {-k - 1, 3};
        const EncodeResult r = s->encodeIntegers(v, hashOf(k), false);
        EXPECT_FALSE(r.existed);
        // The 15000 new vectors must fit into the 15000 handles released above. A handle beyond
        // 30000 would mean that the numbering grew while free handles were left.
        EXPECT_LE(r.handle, static_cast<uint64_t>(count));
    }
    const int32_t odd[] = {1, -1};
    const EncodeResult again = s->encodeIntegers(odd, hashOf(1), false);
    EXPECT_TRUE(again.existed);
    EXPECT_EQ(again.handle, handles[1]);
}

TEST_P(DiscreteStorageTest, AStorageEmptiedAfterGrowingStartsAfresh)
{
    auto s = make(DiscreteLayout{{3, 3}, 1, 0});
    std::vector<uint64_t> handles;
    for (int32_t k = 0; k < 20000; ++k) {
        const int32_t v[] = {k};
        handles.push_back(s->encodeIntegers(v, static_cast<uint32_t>(k), false).handle);
    }
    for (uint64_t h : handles) {
        s->releaseIntegers(h);
    }
    // Steps of 997 sample 21 vectors across the whole range, from 0 to 19940. Each was stored
    // under this very hash, so leftovers in the table after emptying would be found.
    for (int32_t k = 0; k < 20000; k += 997) {
        const int32_t v[] = {k};
        EXPECT_FALSE(s->encodeIntegers(v, static_cast<uint32_t>(k), true).existed);
    }
    const uint32_t locations[] = {2, 1};
    // Locations take their handles from the same numbering as integers, so the first entry after
    // emptying gets 1 although only integers were stored before.
    EXPECT_EQ(s->encodeLocations(locations, 5, false).handle, 1u);
    EXPECT_TRUE(s->equalLocations(locations, 1));
    const uint32_t others[] = {1, 2};
    EXPECT_FALSE(s->equalLocations(others, 1));
}

// The suite runs once per listed kind, and the lambda turns the parameter into the suffix Copy or
// Aligned of the test name, which tells the two runs apart in the output.
INSTANTIATE_TEST_SUITE_P(Encoders, DiscreteStorageTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Copy" : "Aligned"; });

TEST(DiscreteStorageFactoryTest, KindsAndNames)
{
    const DiscreteLayout layout{{2}, 1, 0};
    // The temporary shared pointer lives until the end of the full expression, so the cast pointer
    // may be compared with null here but not kept.
    EXPECT_NE(dynamic_cast<SimpleIntStorage<CopyEncoder>*>(makeDiscreteStorage(layout, 0).get()), nullptr);
    EXPECT_NE(dynamic_cast<SimpleIntStorage<AlignedEncoder>*>(makeDiscreteStorage(layout, 1).get()), nullptr);
    // Kind 7 shows that a number other than 0 and 1 selects the aligned encoder and does not fail;
    // the name function follows the same rule.
    EXPECT_NE(dynamic_cast<SimpleIntStorage<AlignedEncoder>*>(makeDiscreteStorage(layout, 7).get()), nullptr);
    EXPECT_STREQ(discreteStorageName(0), "HashMap + Copy integers");
    EXPECT_STREQ(discreteStorageName(1), "HashMap + Compress integers");
    EXPECT_STREQ(discreteStorageName(7), "HashMap + Compress integers");
}

TEST(DiscreteStorageFactoryTest, CompressedEntriesAreSmallerAndInline)
{
    // Fischer-like integers: an id and a few small counters.
    auto aligned = makeDiscreteStorage(DiscreteLayout{{}, 5, 0}, 1);
    auto copy = makeDiscreteStorage(DiscreteLayout{{}, 5, 0}, 0);
    const int32_t v[] = {3, 0, 0, 1, 2};
    const uint64_t ha = aligned->encodeIntegers(v, 0, false).handle;
    const uint64_t hc = copy->encodeIntegers(v, 0, false).handle;
    // The casts need no check at run time because the kinds 1 and 0 passed above fix the concrete
    // types.
    const auto& ea = static_cast<SimpleIntStorage<AlignedEncoder>&>(*aligned).entry(ha);
    const auto& ec = static_cast<SimpleIntStorage<CopyEncoder>&>(*copy).entry(hc);
    EXPECT_LE(ea.byteLength(), 8u);
    // The length field carries the HEAP flag beside the size, so it must not be read as a byte
    // count; byteLength gives the plain size. Five integers copied take 20 bytes and go to the
    // heap, while the compressed ones fit in 8 and stay inline.
    EXPECT_EQ(ea.length & DiscreteEntry::HEAP, 0u);
    EXPECT_EQ(ec.byteLength(), 20u);
    EXPECT_NE(ec.length & DiscreteEntry::HEAP, 0u);
    EXPECT_TRUE(aligned->equalIntegers(v, ha));
    EXPECT_TRUE(copy->equalIntegers(v, hc));
}

TEST(DiscreteStorageFactoryTest, AlignedLocationsPastAWordBoundaryInHeapEntries)
{
    // 11 processes of 8 locations and one of 2: 34 bits, 5 bytes, inline; 24
    // processes of 8 and one of 2: 73 bits, 10 bytes, in an exact heap buffer.
    for (uint32_t processes : {11u, 24u}) {
        std::vector<uint32_t> counts(processes, 8);
        counts.push_back(2);
        auto s = makeDiscreteStorage(DiscreteLayout{counts, 0, 0}, 1);
        std::vector<uint32_t> numbers(counts.size());
        for (uint32_t k = 0; k < processes; ++k) {
            // Multiplying by 5, which is odd, runs through all eight locations: 3, 0, 5, 2, 7, 4,
            // 1, 6. Neighbouring fields therefore differ, and a field read at the wrong offset is
            // noticed.
            numbers[k] = (k * 5 + 3) % 8;
        }
        numbers.back() = 1;
        const uint64_t h = s->encodeLocations(numbers.data(), 4, false).handle;
        // No process has a location 99, so a number the decoder fails to write cannot pass for a
        // real one.
        std::vector<uint32_t> back(counts.size(), 99);
        s->decodeLocations(h, back.data());
        EXPECT_EQ(back, numbers);
        EXPECT_TRUE(s->equalLocations(numbers.data(), h));
        // This changes only the last bit of the encoding, bit 33 or bit 72. The comparison must
        // reach the final partly filled byte to see it.
        numbers.back() = 0;
        EXPECT_FALSE(s->equalLocations(numbers.data(), h));
    }
}

}  // namespace
}  // namespace storage
