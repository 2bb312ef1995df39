/*
 * Hashes a discrete state for lookup and copies its parts between the state and the storage.
 * hashes() turns the locations into numbers in the scratch array numbers_, and findLocations()
 * then reads that same array. decode() also writes numbers_, so a findLocations() after it would
 * no longer match an earlier hash.
 */
#include "games/discrete_keys.h"

#include "system/discrete_state.h"
#include "system/system.h"

#include <algorithm>
#include <cassert>
#include <xxhash.h>

namespace duel {

// At least one element is kept, so numbers_.data() stays a valid pointer for a layout without
// locations.
DiscreteKeys::DiscreteKeys(const System& system):
    codec_(system), numbers_(std::max<std::size_t>(codec_.layout().locationCounts.size(), 1), 0)
{
}

DiscreteHashes DiscreteKeys::hashes(const DiscreteState& state)
{
    const storage::DiscreteLayout& layout = codec_.layout();
    assert(state.integerCount() >= layout.integerCount);
    codec_.toNumbers(state, numbers_.data());
    const std::size_t locationBytes = 4 * layout.locationCounts.size();
    const std::size_t integerBytes = 4 * std::size_t{layout.integerCount};
    // The folded location hash doubles as the seed of the entry hash, so equal integers under
    // different locations normally get different entry hashes.
    const uint32_t locations = foldHash(XXH3_64bits(numbers_.data(), locationBytes));
    const uint32_t entry = foldHash(XXH3_64bits_withSeed(state.integers(), integerBytes, locations));
    const uint32_t integers = foldHash(XXH3_64bits(state.integers(), integerBytes));
    return {entry, locations, integers};
}

uint32_t DiscreteKeys::metaHash(const DiscreteState& state) const
{
    return foldHash(XXH3_64bits(state.metas(), 4 * std::size_t{codec_.layout().metaCount}));
}

storage::EncodeResult DiscreteKeys::findLocations(storage::DiscreteStorage& storage, uint32_t hash)
{
    return storage.encodeLocations(numbers_.data(), hash, true);
}

storage::EncodeResult DiscreteKeys::findIntegers(storage::DiscreteStorage& storage, const DiscreteState& state,
                                                 uint32_t hash)
{
    return storage.encodeIntegers(state.integers(), hash, true);
}

void DiscreteKeys::decode(storage::DiscreteStorage& storage, uint64_t locations, uint64_t integers,
                          DiscreteState& state)
{
    // A zero handle means there is nothing to decode, and that part of the state keeps its old
    // contents.
    if (locations != 0) {
        storage.decodeLocations(locations, numbers_.data());
        codec_.toLocations(numbers_.data(), state);
    }
    if (integers != 0) {
        storage.decodeIntegers(integers, const_cast<int32_t*>(state.integers()));
    }
}

void DiscreteKeys::decodeMetas(storage::DiscreteStorage& storage, uint64_t metas, DiscreteState& state)
{
    if (metas != 0) {
        storage.decodeMetas(metas, state.metas());
    }
}

}  // namespace duel
