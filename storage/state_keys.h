#ifndef ZORVEL_STORAGE_STATE_KEYS_H
#define ZORVEL_STORAGE_STATE_KEYS_H

// What every list does with a symbolic state before it reaches the store:
// the location numbers of its static process slots (into a scratch array
// kept here, so no key costs an allocation), its store key, the seed of its
// bit-state hashes, and the way back from a stored node into a pooled state.
// The conversion tables of the state's System are made on the first state of
// that System and kept until a state of another System arrives.
//
// A key points into the scratch array and into the state's own integer and
// meta vectors: it is valid until the next call on the same StateKeys and as
// long as the state is not changed. Single-threaded.

#include "dbm/zone.h"
#include "storage/css.h"
#include "storage/system_codec.h"

#include <cstdint>
#include <memory>
#include <vector>

class SymbolicState;
class System;

namespace storage {

class StateKeys
{
public:
    StateKeys();
    ~StateKeys();
    StateKeys(const StateKeys&) = delete;
    StateKeys& operator=(const StateKeys&) = delete;

    /// The location numbers of the state's static slots (in the scratch array).
    uint32_t* numbers(const SymbolicState& state);
    /// The store key of the state, with its rank.
    CSS::Key key(const CSS& store, SymbolicState& state);
    /// CSS::prefetchLookup for the state's key.
    void prefetchLookup(const CSS& store, SymbolicState& state);
    /// Writes the node's discrete part and zone into the state (a part
    /// stored under handle 0 is left as the state had it).
    void decode(CSS& store, const CSS::Node* node, SymbolicState& state);

    /// The seed of the bit-state hashes of a state: XXH3-64 of the location
    /// numbers (seed 0), folded, seeds XXH3-64 of the integers, folded.
    uint32_t bitStateSeed(const SymbolicState& state);
    /// The same from a store key of the state.
    static uint32_t bitStateSeed(const CSS::Key& key, std::size_t integerCount);
    /// The bit-state hash of a zone: the low word of an empty zone's tagged
    /// value, else XXH3-64 of its bounds with the seed, folded.
    static uint32_t zoneHash(const dbm::zone_t& zone, uint32_t seed);

private:
    void bind(const System* system);

    const System* system_ = nullptr;
    std::unique_ptr<SystemCodec> codec_;
    std::vector<uint32_t> numbers_;
};

/// The bit of a bit-state table of 2^bits bits that a hash selects.
inline uint32_t bitIndex(uint32_t hash, uint32_t bits)
{
    return bits >= 32 ? hash : hash >> (32 - bits);
}

inline bool testBit(const std::vector<uint32_t>& table, uint32_t index)
{
    return ((table[index >> 5] >> (index & 31)) & 1u) != 0;
}

inline void setBit(std::vector<uint32_t>& table, uint32_t index)
{
    table[index >> 5] |= 1u << (index & 31);
}

}  // namespace storage

#endif
