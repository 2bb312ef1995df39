#ifndef ZORVEL_GAMES_DISCRETE_KEYS_H
#define ZORVEL_GAMES_DISCRETE_KEYS_H

// The hashes by which the game store and the game strategies find a discrete
// state, and the way between a discrete state and its storage handles. The
// entry hash chains the location numbers of the static process slots into
// the integer vector: XXH3-64 of the location numbers (seed 0), folded to 32
// bits, seeds XXH3-64 of the integers, folded again. The storage lookups use
// each vector's own folded XXH3-64 (seed 0). Both the store and the
// strategies compute it here, so an action list's hash finds its strategy
// entry. Scratch arrays are kept, so a call costs no allocation; single-
// threaded.

#include "storage/discrete_storage.h"
#include "storage/system_codec.h"

#include <cstdint>
#include <memory>
#include <vector>

class DiscreteState;
class System;

namespace duel {

/// 32-bit fold of a 64-bit hash: high half XOR low half.
inline uint32_t foldHash(uint64_t h)
{
    return static_cast<uint32_t>(h >> 32) ^ static_cast<uint32_t>(h);
}

/// The hashes of one discrete state.
struct DiscreteHashes
{
    uint32_t entry;      ///< chained hash of locations and integers
    uint32_t locations;  ///< lookup hash of the location numbers
    uint32_t integers;   ///< lookup hash of the integer vector
};

class DiscreteKeys
{
public:
    explicit DiscreteKeys(const System& system);

    /// The hashes of the state; leaves the location numbers in numbers().
    DiscreteHashes hashes(const DiscreteState& state);
    /// The lookup hash of the state's meta vector.
    uint32_t metaHash(const DiscreteState& state) const;

    /// Handles of the state's parts found without storing (existed false
    /// when absent); call after hashes() on the same state.
    storage::EncodeResult findLocations(storage::DiscreteStorage& storage, uint32_t hash);
    storage::EncodeResult findIntegers(storage::DiscreteStorage& storage, const DiscreteState& state, uint32_t hash);

    /// Writes the parts of the handles into the state (static slots only).
    void decode(storage::DiscreteStorage& storage, uint64_t locations, uint64_t integers, DiscreteState& state);
    void decodeMetas(storage::DiscreteStorage& storage, uint64_t metas, DiscreteState& state);

    uint32_t* numbers() { return numbers_.data(); }
    const storage::DiscreteLayout& layout() const { return codec_.layout(); }

private:
    storage::SystemCodec codec_;
    std::vector<uint32_t> numbers_;
};

}  // namespace duel

#endif
