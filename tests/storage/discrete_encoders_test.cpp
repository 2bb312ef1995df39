/*
 * Checks that the value and location encoders turn integers and location numbers into the expected
 * bytes and back. The helper compress encodes into a scratch and trims it to the returned length;
 * decompress takes those bytes together with the count n, which has to be passed beside them.
 * Fixed byte strings pin the format, while seeded random vectors check round trips, leftover
 * scratch bytes and equalValues against a plain recomputation. Location tests first build an
 * encoder from a layout, because the location counts decide the field widths, whereas the value
 * functions are static and need only n.
 */
#include "storage/discrete_encoders.h"

#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace storage {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes compress(const std::vector<int32_t>& values)
{
    const auto n = static_cast<uint32_t>(values.size());
    // The size comes from valueCapacity and not from 4n, since a tagged form can outgrow the raw
    // one. Only the bytes below the returned length belong to the encoding; the rest is cut off
    // below.
    std::vector<uint8_t> out(AlignedEncoder::valueCapacity(n));
    const uint32_t length = AlignedEncoder::encodeValues(values.data(), n, out.data());
    out.resize(length);
    return out;
}

std::vector<int32_t> decompress(const Bytes& bytes, uint32_t n)
{
    // The filler makes an element the decoder leaves unwritten show up as 0x5a5a5a5a, where a
    // zero-filled vector would hide it behind a legitimate 0.
    std::vector<int32_t> values(n, 0x5a5a5a5a);
    AlignedEncoder::decodeValues(bytes.data(), static_cast<uint32_t>(bytes.size()), values.data(), n);
    return values;
}

TEST(AlignedEncoderTest, CompressedByteStrings)
{
    struct Case
    {
        std::vector<int32_t> values;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0}, {0x0c, 0x02, 0x00}},
        {{5, 5}, {0x94, 0x02, 0x00}},
        // 0, +1, +1, -1 steps: four tags, two bytes, and one more byte.
        {{0, 1, 2, 1}, {0x0b, 0xbf, 0x00}},
        {{3, -1, -3, -1}, {0x35, 0x75, 0x00}},
        // 300 - 3 = 297 = 0x0129 in two bytes; -4: tag 1101 with byte 0.
        {{300, -4}, {0xad, 0x29, 0x01, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        // Each direction is checked against the literal bytes on its own, so an encoder and a
        // decoder that share the same mistake cannot cancel out as they could in a round trip.
        EXPECT_EQ(compress(c.values), c.bytes) << ::testing::PrintToString(c.values);
        EXPECT_EQ(decompress(c.bytes, static_cast<uint32_t>(c.values.size())), c.values);
    }
}

TEST(AlignedEncoderTest, LongerThanRawIsStoredRaw)
{
    // One value with a 32-bit tag costs 1 + 4 bytes (+1), more than 4n = 4.
    for (const std::vector<int32_t>& values :
         {std::vector<int32_t>{INT32_MIN}, {100000, -100000}, {7}, {40000, 1 << 20, -7}}) {
        const Bytes bytes = compress(values);
        // A length of exactly 4n has to mean the raw form, since the decoder is given nothing but
        // the bytes, their length and n. A tagged encoding must therefore be strictly shorter,
        // which the other branch demands.
        if (bytes.size() == 4 * values.size()) {
            Bytes raw(4 * values.size());
            std::memcpy(raw.data(), values.data(), raw.size());
            EXPECT_EQ(bytes, raw);
        } else {
            EXPECT_LT(bytes.size(), 4 * values.size());
        }
        EXPECT_EQ(decompress(bytes, static_cast<uint32_t>(values.size())), values);
    }
    EXPECT_EQ(compress({INT32_MIN}).size(), 4u);
    EXPECT_EQ(compress({7}).size(), 3u);  // tag, data byte, trailing byte: 3 < 4
}

TEST(AlignedEncoderTest, RoundTripsOfRandomVectors)
{
    // The standard fixes the sequence of mt19937 for a given seed, so the round number in a
    // failure message is enough to meet the same vector again.
    std::mt19937 random(11);
    // The palette sits on the borders between data widths. With the offset of 3 for positive
    // values, 258 leaves 255, the last that fits one byte, and 259 leaves 256, the first that
    // needs two; 32767 and -32768 are the ends of the 16-bit range.
    const std::vector<int32_t> palette = {0, 1, 2, 3, -1, -2, -3, 4, 258, 259, 32767, -32768, 32768, -32769,
                                          INT32_MAX, INT32_MIN, 1000, -1000};
    for (int round = 0; round < 2000; ++round) {
        const uint32_t n = 1 + random() % 300;
        std::vector<int32_t> values(n);
        for (uint32_t i = 0; i < n; ++i) {
            // Uniform 32-bit numbers would hardly ever repeat or differ by one, so half of the
            // draws build on the previous element to produce runs and unit steps. The first
            // element has no predecessor and starts from 0 or 1.
            switch (random() % 4) {
            case 0:
                values[i] = i > 0 ? values[i - 1] : 0;
                break;
            case 1:
                // The step is added as unsigned, because a signed step past INT32_MAX would be
                // undefined. Adding ~0u subtracts one modulo 2^32: 5 + 0xffffffff gives 4, and
                // INT32_MAX + 1 wraps to INT32_MIN.
                values[i] = i > 0 ? static_cast<int32_t>(static_cast<uint32_t>(values[i - 1]) + (random() % 2 ? 1u : ~0u)) : 1;
                break;
            case 2:
                values[i] = palette[random() % palette.size()];
                break;
            default:
                values[i] = static_cast<int32_t>(random());
            }
        }
        const Bytes bytes = compress(values);
        ASSERT_LE(bytes.size(), 4 * n);
        ASSERT_EQ(decompress(bytes, n), values) << "round " << round;
    }
}

TEST(AlignedEncoderTest, EncodingsDoNotDependOnTheScratchContents)
{
    // A scratch reused after longer encodings holds stale bytes: the
    // encoding and the 8 bytes after it come out as from a cleared scratch.
    std::mt19937 random(5);
    const std::vector<int32_t> palette = {0, 1, 2, 3, -1, -3, 4, 255, 258, 259, -32768, 32768, INT32_MIN, 77};
    for (int round = 0; round < 3000; ++round) {
        // Even rounds use 1 to 9 values and odd rounds up to 60, so both very short encodings and
        // longer ones meet a dirty scratch.
        const uint32_t n = 1 + random() % (round % 2 == 0 ? 9 : 60);
        std::vector<int32_t> values(n);
        for (uint32_t i = 0; i < n; ++i) {
            values[i] = random() % 3 == 0 && i > 0 ? values[i - 1] : palette[random() % palette.size()];
        }
        const std::size_t capacity = AlignedEncoder::valueCapacity(n);
        std::vector<uint8_t> clean(capacity, 0);
        // The fill runs from 0xff down to 0xf9 over seven rounds and is never zero. An encoder
        // that ORs bits into a byte it has not cleared first would give a different result here
        // than in the zeroed scratch.
        std::vector<uint8_t> stale(capacity, static_cast<uint8_t>(0xff - round % 7));
        const uint32_t length = AlignedEncoder::encodeValues(values.data(), n, clean.data());
        ASSERT_EQ(AlignedEncoder::encodeValues(values.data(), n, stale.data()), length);
        // Near the end of the scratch fewer than eight bytes may follow the encoding, so the
        // compared range is clipped to the capacity.
        const std::size_t checked = std::min<std::size_t>(capacity, length + 8);
        ASSERT_TRUE(std::equal(clean.begin(), clean.begin() + checked, stale.begin())) << "round " << round;
        ASSERT_EQ(decompress(Bytes(stale.begin(), stale.begin() + length), n), values) << "round " << round;
    }
}

TEST(AlignedEncoderTest, EqualValuesAgreesWithComparingEncodings)
{
    // Vectors one change away from each other: a step, a repeat, a run cut
    // short, a value past a data width, the raw form.
    struct Case
    {
        std::vector<int32_t> stored;
        std::vector<int32_t> given;
    };
    const std::vector<Case> cases = {
        {{1, 1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 1, 0, 0}},
        {{1, 1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 2, 0, 0}},
        {{1, 1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 1, 0, 1}},
        {{0, 1, 2, 1}, {0, 1, 2, 3}},
        {{5, 5, 5}, {5, 5, 6}},
        {{258, 259}, {258, 258}},
        {{258, 259}, {258, 260}},
        {{INT32_MIN}, {INT32_MIN}},
        {{INT32_MIN}, {INT32_MAX}},
        {{-4, 300}, {-4, 300}},
        {{-4, 300}, {-4, 301}},
    };
    for (const Case& c : cases) {
        const auto n = static_cast<uint32_t>(c.stored.size());
        const Bytes bytes = compress(c.stored);
        // One count n serves both sides, so stored and given must have the same number of elements
        // in every case.
        EXPECT_EQ(AlignedEncoder::equalValues(bytes.data(), static_cast<uint32_t>(bytes.size()), c.given.data(), n),
                  c.stored == c.given)
            << ::testing::PrintToString(c.stored) << " " << ::testing::PrintToString(c.given);
    }
    std::mt19937 random(17);
    const std::vector<int32_t> palette = {0, 1, 2, 3, -1, -3, -4, 4, 258, 259, -32768, 32768, INT32_MIN, 77};
    for (int round = 0; round < 20000; ++round) {
        const uint32_t n = 1 + random() % (round % 4 == 0 ? 300 : 10);
        std::vector<int32_t> stored(n);
        for (uint32_t i = 0; i < n; ++i) {
            stored[i] = random() % 3 == 0 && i > 0 ? stored[i - 1] : palette[random() % palette.size()];
        }
        std::vector<int32_t> given = stored;
        const uint32_t at = random() % n;
        // The last two kinds of change can leave the vector as it was, for instance when the
        // predecessor already holds the same value. The expected answer is therefore computed
        // below and not assumed from the kind.
        switch (random() % 4) {
        case 0: break;
        case 1: given[at] = static_cast<int32_t>(static_cast<uint32_t>(given[at]) + 1); break;
        // At index 0 there is no predecessor to repeat; 9 is not in the palette, so the
        // replacement is a real difference there.
        case 2: given[at] = at > 0 ? given[at - 1] : 9; break;
        default: given[at] = palette[random() % palette.size()];
        }
        const Bytes bytes = compress(stored);
        // Comparing encodings is a valid yardstick because encoding is deterministic and
        // reversible: two vectors of n values have the same bytes exactly when they are equal.
        ASSERT_EQ(AlignedEncoder::equalValues(bytes.data(), static_cast<uint32_t>(bytes.size()), given.data(), n),
                  compress(given) == bytes)
            << "round " << round;
    }
}

TEST(CopyEncoderTest, EqualValuesComparesTheRawBytes)
{
    const int32_t stored[] = {4, -1, 70000};
    const int32_t same[] = {4, -1, 70000};
    const int32_t other[] = {4, -1, 70001};
    // The copy form is the memory of the integers itself, so the array can stand in for its
    // encoding without a call to encodeValues.
    const auto* bytes = reinterpret_cast<const uint8_t*>(stored);
    EXPECT_TRUE(CopyEncoder::equalValues(bytes, 12, same, 3));
    EXPECT_FALSE(CopyEncoder::equalValues(bytes, 12, other, 3));
    // Eight bytes cannot hold three values, so the answer is false although those eight bytes
    // match the first two. The length has to be checked along with the contents.
    EXPECT_FALSE(CopyEncoder::equalValues(bytes, 8, same, 3));
}

TEST(AlignedEncoderTest, RunsLongerThan255ValuesSplit)
{
    std::vector<int32_t> values(600, 9);
    const Bytes bytes = compress(values);
    // Even a single bit per value would take 75 bytes, so staying under 12 requires run coding.
    // With at most 255 values to a run, 600 need at least three runs, and decoding must join them
    // without a gap.
    EXPECT_LT(bytes.size(), 12u);
    EXPECT_EQ(decompress(bytes, 600), values);
}

TEST(AlignedEncoderTest, LocationsArePackedFromBitZeroInSlotOrder)
{
    // Widths 2 (4 locations), 0 (1 location), 3 (5 locations), 1 (2 locations).
    const AlignedEncoder encoder(DiscreteLayout{{4, 1, 5, 2}, 0, 0});
    EXPECT_EQ(encoder.locationBits(), 6u);
    std::vector<uint8_t> out(encoder.locationCapacity());
    const uint32_t numbers[] = {3, 0, 4, 1};
    ASSERT_EQ(encoder.encodeLocations(numbers, out.data()), 1u);
    // Process 0 takes bits 0 and 1, process 1 takes none, process 2 takes bits 2 to 4 and process
    // 3 bit 5: 3 + 16 + 32 = 51.
    EXPECT_EQ(out[0], 0x3 | 4 << 2 | 1 << 5);
    // No expected number is 9, so the process without any bits must also be written, as 0, and not
    // skipped by the decoder.
    uint32_t back[4] = {9, 9, 9, 9};
    encoder.decodeLocations(out.data(), 1, back);
    EXPECT_EQ(std::vector<uint32_t>(back, back + 4), std::vector<uint32_t>(numbers, numbers + 4));

    // Three processes of one location need zero bits, so the encoding is empty and its length is
    // 0.
    const AlignedEncoder single(DiscreteLayout{{1, 1, 1}, 0, 0});
    EXPECT_EQ(single.encodeLocations(numbers, out.data()), 0u);
}

TEST(AlignedEncoderTest, LocationFieldsEndingJustPastAWordDecodeFromExactBuffers)
{
    // Bit lengths 33, 40 and 65: the last field starts at or next to a word
    // boundary, so a whole-word access there would pass the buffer's end. The
    // decoder is given heap buffers of exactly the encoding's length, so the
    // sanitizer build catches any read past them.
    for (const std::vector<uint32_t>& counts :
         {std::vector<uint32_t>(11, 8), std::vector<uint32_t>(5, 256), std::vector<uint32_t>(13, 32)}) {
        std::vector<uint32_t> all = counts;
        all.push_back(2);  // one more bit: 33, 41, 66 bits
        for (const auto& layout : {counts, all}) {
            const AlignedEncoder encoder(DiscreteLayout{layout, 0, 0});
            std::mt19937 random(static_cast<uint32_t>(layout.size()));
            std::vector<uint32_t> numbers(layout.size());
            for (std::size_t k = 0; k < layout.size(); ++k) {
                numbers[k] = random() % layout[k];
            }
            numbers.back() = layout.back() - 1;  // the top bit of the last field set
            std::vector<uint8_t> scratch(encoder.locationCapacity());
            const uint32_t length = encoder.encodeLocations(numbers.data(), scratch.data());
            // The bit count is rounded up to whole bytes: 33 bits give (33 + 7) / 8 = 5 and 65
            // bits give 9. Padding beyond that would make the exact buffer below too generous to
            // reveal an overlong read.
            ASSERT_EQ(length, (encoder.locationBits() + 7) / 8);
            auto exact = std::make_unique<uint8_t[]>(length);
            std::memcpy(exact.get(), scratch.data(), length);
            std::vector<uint32_t> back(layout.size(), 77);
            encoder.decodeLocations(exact.get(), length, back.data());
            EXPECT_EQ(back, numbers) << encoder.locationBits() << " bits";
        }
    }
}

TEST(AlignedEncoderTest, HugeProcessesFallBackToTheCopyForm)
{
    // One process above the limit switches the whole vector to four bytes per number, so the
    // process of three locations is no longer packed either and the length becomes 2 * 4 = 8.
    const AlignedEncoder encoder(DiscreteLayout{{3, AlignedEncoder::maxPackedLocations + 1}, 0, 0});
    EXPECT_FALSE(encoder.packsLocations());
    std::vector<uint8_t> out(encoder.locationCapacity());
    const uint32_t numbers[] = {2, 16777215};
    ASSERT_EQ(encoder.encodeLocations(numbers, out.data()), 8u);
    uint32_t back[2];
    encoder.decodeLocations(out.data(), 8, back);
    EXPECT_EQ(back[0], 2u);
    EXPECT_EQ(back[1], 16777215u);
}

TEST(CopyEncoderTest, ValuesAndLocationsAsTheyAre)
{
    const CopyEncoder encoder(DiscreteLayout{{4, 4}, 2, 0});
    std::vector<uint8_t> out(encoder.locationCapacity());
    // The second number lies far beyond the four locations of its process, yet it must survive:
    // the copy form does not narrow a number to its location count. Its four distinct bytes also
    // show the order, lowest byte first at out[4] and highest at out[7].
    const uint32_t numbers[] = {1, 0x01020304};
    ASSERT_EQ(encoder.encodeLocations(numbers, out.data()), 8u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[4], 4);
    EXPECT_EQ(out[7], 1);
    const int32_t values[] = {-1, 5};
    std::vector<uint8_t> bytes(CopyEncoder::valueCapacity(2));
    ASSERT_EQ(CopyEncoder::encodeValues(values, 2, bytes.data()), 8u);
    EXPECT_EQ(bytes[0], 0xff);
    EXPECT_EQ(bytes[4], 5);
}

}  // namespace
}  // namespace storage
