#ifndef ZORVEL_STORAGE_DISCRETE_ENCODERS_H
#define ZORVEL_STORAGE_DISCRETE_ENCODERS_H

// The two byte encodings of the discrete parts of stored states.
//
// CopyEncoder keeps the values as they are: one uint32 location number per
// static process slot, and the raw int32 values of integer and meta vectors.
// AlignedEncoder bit-packs the location numbers (process k takes
// ceil(log2 L_k) bits) and compresses integer and meta vectors with a 4-bit
// tag per value (small constants, repeats and steps of one cost no data byte).
//
// Encoders write into the caller's scratch buffer, whose size they give
// (encodingCapacity): it is padded so that the aligned encoder's 32-bit word
// writes never pass its end, and decoders read only the bytes of the encoding
// they are given. Byte order is little-endian whatever the host.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace storage {

/// What the encoders need of a system: the number of locations of each
/// static process slot and the lengths of the integer and meta vectors.
struct DiscreteLayout
{
    std::vector<uint32_t> locationCounts;
    uint32_t integerCount = 0;
    uint32_t metaCount = 0;
};

class CopyEncoder
{
public:
    static constexpr const char* name = "HashMap + Copy integers";

    explicit CopyEncoder(const DiscreteLayout& layout);

    /// Bytes a scratch buffer for location encodings needs.
    std::size_t locationCapacity() const { return 4 * std::size_t{slots_} + 8; }
    /// Length of every encoding of a location vector.
    uint32_t encodeLocations(const uint32_t* numbers, uint8_t* out) const;
    void decodeLocations(const uint8_t* bytes, uint32_t length, uint32_t* numbers) const;

    /// Bytes a scratch buffer for encodings of n values needs.
    static std::size_t valueCapacity(uint32_t n) { return 4 * std::size_t{n} + 8; }
    static uint32_t encodeValues(const int32_t* values, uint32_t n, uint8_t* out);
    static void decodeValues(const uint8_t* bytes, uint32_t length, int32_t* values, uint32_t n);
    /// Whether the encoding of n values is that of `values`.
    static bool equalValues(const uint8_t* bytes, uint32_t length, const int32_t* values, uint32_t n);

private:
    uint32_t slots_;
};

class AlignedEncoder
{
public:
    static constexpr const char* name = "HashMap + Compress integers";
    /// Processes with more locations than this fall back to the copy form.
    static constexpr uint32_t maxPackedLocations = 16777215;

    /// Bug "Location vector could not fit into compressed node" when the copy
    /// form of the location vector would pass 0x7ffffffe bytes.
    explicit AlignedEncoder(const DiscreteLayout& layout);

    std::size_t locationCapacity() const;
    uint32_t encodeLocations(const uint32_t* numbers, uint8_t* out) const;
    void decodeLocations(const uint8_t* bytes, uint32_t length, uint32_t* numbers) const;
    /// Bits of the packed form (0 when every process has one location).
    uint32_t locationBits() const { return totalBits_; }
    bool packsLocations() const { return packed_; }

    /// Scratch size N = 2 ceil(n/2) + 4n + 4 of the compressor, plus padding.
    static std::size_t compressCapacity(uint32_t n) { return 2 * ((std::size_t{n} + 1) / 2) + 4 * std::size_t{n} + 4; }
    static std::size_t valueCapacity(uint32_t n) { return compressCapacity(n) + 8; }
    /// Compressed form, or the raw 4n bytes when it would not be shorter.
    /// `out` must hold valueCapacity(n) bytes, of any contents; the bytes
    /// from the length to 8 past it come out 0. Bug
    /// "State variable compression overflow" when the data pass the scratch.
    static uint32_t encodeValues(const int32_t* values, uint32_t n, uint8_t* out);
    /// A length of exactly 4n is the raw form. Reads only `length` bytes.
    static void decodeValues(const uint8_t* bytes, uint32_t length, int32_t* values, uint32_t n);
    /// Whether an encoding of n values (as encodeValues makes them) is that
    /// of `values`: the values are compared as they are decoded, up to the
    /// first that differs. Reads only `length` bytes.
    static bool equalValues(const uint8_t* bytes, uint32_t length, const int32_t* values, uint32_t n);

private:
    std::vector<uint8_t> widths_;
    uint32_t slots_;
    uint32_t totalBits_;
    bool packed_;
};

}  // namespace storage

#endif
