#include "storage/discrete_encoders.h"

#include "base/exceptions.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace storage {

static_assert(std::endian::native == std::endian::little, "encodings are little-endian byte strings");

namespace {

/// The little-endian word at byte `at` of a string of `length` bytes, with
/// the bytes past its end read as 0.
inline uint32_t loadWord(const uint8_t* bytes, uint32_t length, std::size_t at)
{
    uint32_t word = 0;
    if (at + 4 <= length) {
        std::memcpy(&word, bytes + at, 4);
    } else if (at < length) {
        std::memcpy(&word, bytes + at, length - at);
    }
    return word;
}

inline uint32_t byteAt(const uint8_t* bytes, uint32_t length, std::size_t at)
{
    return at < length ? bytes[at] : 0u;
}

inline uint32_t bitsFor(uint32_t locations)
{
    return locations <= 1 ? 0u : static_cast<uint32_t>(std::bit_width(locations - 1));
}

}  // namespace

// ---- CopyEncoder ----

CopyEncoder::CopyEncoder(const DiscreteLayout& layout): slots_(static_cast<uint32_t>(layout.locationCounts.size())) {}

uint32_t CopyEncoder::encodeLocations(const uint32_t* numbers, uint8_t* out) const
{
    std::memcpy(out, numbers, 4 * std::size_t{slots_});
    return 4 * slots_;
}

void CopyEncoder::decodeLocations(const uint8_t* bytes, uint32_t length, uint32_t* numbers) const
{
    std::memcpy(numbers, bytes, std::min<std::size_t>(length, 4 * std::size_t{slots_}));
}

uint32_t CopyEncoder::encodeValues(const int32_t* values, uint32_t n, uint8_t* out)
{
    std::memcpy(out, values, 4 * std::size_t{n});
    return 4 * n;
}

void CopyEncoder::decodeValues(const uint8_t* bytes, uint32_t length, int32_t* values, uint32_t n)
{
    std::memcpy(values, bytes, std::min<std::size_t>(length, 4 * std::size_t{n}));
}

bool CopyEncoder::equalValues(const uint8_t* bytes, uint32_t length, const int32_t* values, uint32_t n)
{
    return length == 4 * n && (n == 0 || std::memcmp(bytes, values, length) == 0);
}

// ---- AlignedEncoder ----

AlignedEncoder::AlignedEncoder(const DiscreteLayout& layout)
    : slots_(static_cast<uint32_t>(layout.locationCounts.size())), totalBits_(0), packed_(true)
{
    if (4 * uint64_t{slots_} > 0x7ffffffe) {
        throw Bug("Location vector could not fit into compressed node");
    }
    for (uint32_t count : layout.locationCounts) {
        if (count > maxPackedLocations) {
            packed_ = false;
        }
    }
    if (packed_) {
        widths_.reserve(slots_);
        for (uint32_t count : layout.locationCounts) {
            widths_.push_back(static_cast<uint8_t>(bitsFor(count)));
            totalBits_ += widths_.back();
        }
    }
}

std::size_t AlignedEncoder::locationCapacity() const
{
    return (packed_ ? (std::size_t{totalBits_} + 7) / 8 : 4 * std::size_t{slots_}) + 8;
}

uint32_t AlignedEncoder::encodeLocations(const uint32_t* numbers, uint8_t* out) const
{
    if (!packed_) {
        std::memcpy(out, numbers, 4 * std::size_t{slots_});
        return 4 * slots_;
    }
    const uint32_t length = (totalBits_ + 7) / 8;
    // The fields gather in a register and leave it a word at a time; the
    // last word (at most length + 8 bytes in all, within the scratch
    // capacity) carries the zeros past the encoding.
    uint64_t pending = 0;
    uint32_t filled = 0;
    uint8_t* word = out;
    // The widths in locals: the byte stores may alias the members.
    const uint8_t* const widths = widths_.data();
    const uint32_t slots = slots_;
    for (uint32_t k = 0; k < slots; ++k) {
        const uint32_t width = widths[k];
        if (width == 0) {
            continue;
        }
        pending |= uint64_t{numbers[k]} << filled;
        filled += width;
        if (filled >= 32) {
            const auto low = static_cast<uint32_t>(pending);
            std::memcpy(word, &low, 4);
            word += 4;
            pending >>= 32;
            filled -= 32;
        }
    }
    std::memcpy(word, &pending, 8);
    return length;
}

void AlignedEncoder::decodeLocations(const uint8_t* bytes, uint32_t length, uint32_t* numbers) const
{
    if (!packed_) {
        std::memcpy(numbers, bytes, std::min<std::size_t>(length, 4 * std::size_t{slots_}));
        return;
    }
    // The bits stream through a register refilled a word at a time.
    uint64_t pending = 0;
    uint32_t available = 0;
    std::size_t at = 0;
    for (uint32_t k = 0; k < slots_; ++k) {
        const uint32_t width = widths_[k];
        if (width == 0) {
            numbers[k] = 0;
            continue;
        }
        if (available < width) {
            pending |= uint64_t{loadWord(bytes, length, at)} << available;
            at += 4;
            available += 32;
        }
        numbers[k] = static_cast<uint32_t>(pending) & ((1u << width) - 1);
        pending >>= width;
        available -= width;
    }
}

uint32_t AlignedEncoder::encodeValues(const int32_t* values, uint32_t n, uint8_t* out)
{
    if (n == 0) {
        return 0;
    }
    const std::size_t N = compressCapacity(n);
    // Bytes are written in order: a tag in the high nibble of a new byte
    // clears its low one, data bytes are stored whole; no clearing first.
    std::size_t t = 0;  // bit of the next tag
    std::size_t p = 0;  // next free data byte
    std::size_t c = 0;
    int32_t previous = 0;
    const auto putTag = [out](std::size_t at, uint32_t tag) {
        if (at % 8 == 0) {
            out[at / 8] = static_cast<uint8_t>(tag << 4);
        } else {
            out[at / 8] |= static_cast<uint8_t>(tag);
        }
    };
    uint32_t i = 0;
    while (i < n) {
        c = t % 8 != 0 ? t : std::max(t, 8 * p);
        if (p >= N) {
            throw Bug("State variable compression overflow");
        }
        const std::size_t d = std::max(p, c / 8 + 1);
        const int32_t x = values[i];
        if (i > 0 && x == previous) {
            p = std::max(p, c / 8 + 1);
            uint32_t r = 1;
            while (i + r < n && r < 255 && values[i + r] == previous) {
                ++r;
            }
            if (r == 1) {
                putTag(c, 0x4);
            } else {
                putTag(c, 0xc);
                out[d] = static_cast<uint8_t>(r);
                p = d + 1;
            }
            i += r;
            t = c + 4;
            continue;
        }
        const uint32_t step = static_cast<uint32_t>(x) - static_cast<uint32_t>(previous);
        if (i > 0 && step == 1) {
            putTag(c, 0xb);
        } else if (i > 0 && step == 0xffffffffu) {
            putTag(c, 0xf);
        } else if (x >= 0 && x <= 3) {
            putTag(c, static_cast<uint32_t>(x));
        } else if (x >= -3 && x < 0) {
            putTag(c, static_cast<uint32_t>(4 - x));
        } else if (x >= -32768 && x <= 32767) {
            const uint32_t negative = x < 0 ? 1 : 0;
            const uint32_t magnitude = x >= 0 ? static_cast<uint32_t>(x) : static_cast<uint32_t>(-x - 1);
            const uint32_t data = magnitude - 3;
            if (data < 256) {
                putTag(c, 0x8 | negative << 2 | 0x1);
                out[d] = static_cast<uint8_t>(data);
                p = d + 1;
            } else {
                putTag(c, 0x8 | negative << 2 | 0x2);
                out[d] = static_cast<uint8_t>(data);
                out[d + 1] = static_cast<uint8_t>(data >> 8);
                p = d + 2;
            }
        } else {
            putTag(c, 0x8);
            std::memcpy(out + d, &x, 4);
            p = d + 4;
        }
        previous = x;
        ++i;
        t = c + 4;
    }
    const std::size_t length = std::max((c + 12) / 8, p + 1);
    if (length >= 4 * std::size_t{n}) {
        std::memcpy(out, values, 4 * std::size_t{n});
        std::memset(out + 4 * std::size_t{n}, 0, valueCapacity(n) - 4 * std::size_t{n});
        return 4 * n;
    }
    // The bytes written end at the last tag byte or data byte; the one or
    // two bytes of the length past them, and the padding after, read as 0.
    const std::size_t written = std::max(c / 8 + 1, p);
    std::memset(out + written, 0, length + 8 - written);
    return static_cast<uint32_t>(length);
}

namespace {

/// Walks the values of an aligned encoding in order, handing each to
/// `take(i, x)`; stops early (false) when take returns false. Tags come in
/// pairs, high nibble first, in a byte that follows the data of the pair
/// before it; a tag's data bytes follow its tag byte and the data before.
template <typename Take>
[[gnu::always_inline]] inline bool walkAlignedValues(const uint8_t* bytes, uint32_t length, uint32_t n, Take&& take)
{
    std::size_t q = 0;  // the tag byte
    std::size_t p = 0;  // the end of the data read
    int32_t previous = 0;
    uint32_t i = 0;
    // One tag: its value, or a run; false when take stops the walk.
    const auto step = [&](uint32_t tag) {
        const std::size_t d = std::max(p, q + 1);
        int32_t x;
        switch (tag) {
        case 0x0:
        case 0x1:
        case 0x2:
        case 0x3:
            x = static_cast<int32_t>(tag);
            break;
        case 0x4:
            p = d;
            x = previous;
            break;
        case 0x5:
        case 0x6:
        case 0x7:
            x = 4 - static_cast<int32_t>(tag);
            break;
        case 0x8:
            x = static_cast<int32_t>(loadWord(bytes, length, d));
            p = d + 4;
            break;
        case 0x9:
            x = static_cast<int32_t>(byteAt(bytes, length, d)) + 3;
            p = d + 1;
            break;
        case 0xa:
            x = static_cast<int32_t>(byteAt(bytes, length, d) | byteAt(bytes, length, d + 1) << 8) + 3;
            p = d + 2;
            break;
        case 0xb:
            x = static_cast<int32_t>(static_cast<uint32_t>(previous) + 1);
            break;
        case 0xc: {
            const uint32_t r = std::min(byteAt(bytes, length, d), n - i);
            p = d + 1;
            for (uint32_t k = 0; k < r; ++k) {
                if (!take(i++, previous)) {
                    return false;
                }
            }
            return true;
        }
        case 0xd:
            x = -(static_cast<int32_t>(byteAt(bytes, length, d)) + 3) - 1;
            p = d + 1;
            break;
        case 0xe:
            x = -(static_cast<int32_t>(byteAt(bytes, length, d) | byteAt(bytes, length, d + 1) << 8) + 3) - 1;
            p = d + 2;
            break;
        default:
            x = static_cast<int32_t>(static_cast<uint32_t>(previous) - 1);
            break;
        }
        previous = x;
        return take(i++, x);
    };
    while (i < n) {
        const uint32_t tags = byteAt(bytes, length, q);
        if (!step(tags >> 4)) {
            return false;
        }
        if (i == n) {
            break;
        }
        if (!step(tags & 0xf)) {
            return false;
        }
        q = std::max(q + 1, p);
    }
    return true;
}

}  // namespace

void AlignedEncoder::decodeValues(const uint8_t* bytes, uint32_t length, int32_t* values, uint32_t n)
{
    if (length == 4 * n) {
        std::memcpy(values, bytes, length);
        return;
    }
    walkAlignedValues(bytes, length, n, [values](uint32_t i, int32_t x) {
        values[i] = x;
        return true;
    });
}

bool AlignedEncoder::equalValues(const uint8_t* bytes, uint32_t length, const int32_t* values, uint32_t n)
{
    if (length == 4 * n) {
        return n == 0 || std::memcmp(bytes, values, length) == 0;
    }
    // Stops at the first value that differs.
    return walkAlignedValues(bytes, length, n, [values](uint32_t i, int32_t x) { return values[i] == x; });
}

}  // namespace storage
