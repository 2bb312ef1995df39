/*
 * Turns symbolic states into store keys and hashes, and stored nodes back into states. Keys,
 * lookup hints and the state form of bitStateSeed() all go through numbers(), which rebinds when
 * the state's System differs from the last and fills the scratch array; decode() uses that array
 * the other way. bitStateSeed() covers the discrete part, and its result seeds zoneHash().
 */
#include "storage/state_keys.h"

#include "system/symbolic_state.h"
#include "system/system.h"

#include <cassert>
#include <xxhash.h>

namespace storage {

namespace {

// XORs both halves so that each affects the result: 0x0000000100000003 gives 1 ^ 3 = 2.
inline uint32_t fold(uint64_t h)
{
    return static_cast<uint32_t>(h >> 32) ^ static_cast<uint32_t>(h);
}

}  // namespace

StateKeys::StateKeys() = default;
StateKeys::~StateKeys() = default;

void StateKeys::bind(const System* system)
{
    codec_ = std::make_unique<SystemCodec>(*system);
    // At least one element, so data() points to real storage even without locations.
    numbers_.assign(std::max<std::size_t>(codec_->layout().locationCounts.size(), 1), 0);
    // Set last, so that a throw above makes the next state of this System bind again.
    system_ = system;
}

uint32_t* StateKeys::numbers(const SymbolicState& state)
{
    if (state.getSystem() != system_) {
        bind(state.getSystem());
    }
    assert(state.integerCount() >= codec_->layout().integerCount && state.metaCount() >= codec_->layout().metaCount);
    codec_->toNumbers(state, numbers_.data());
    return numbers_.data();
}

CSS::Key StateKeys::key(const CSS& store, SymbolicState& state)
{
    uint32_t* locations = numbers(state);
    return store.makeKey(StateView{locations, state.integers(), state.metas()}, SymbolicState::rank(state));
}

void StateKeys::prefetchLookup(const CSS& store, SymbolicState& state)
{
    uint32_t* locations = numbers(state);
    // Only for a store of the state's layout: a hint reads no further.
    const DiscreteLayout& layout = store.discreteStorage().layout();
    if (layout.locationCounts.size() == codec_->layout().locationCounts.size() &&
        layout.integerCount <= state.integerCount()) {
        store.prefetchLookup(StateView{locations, state.integers(), nullptr});
    }
}

void StateKeys::decode(CSS& store, const CSS::Node* node, SymbolicState& state)
{
    if (state.getSystem() != system_) {
        bind(state.getSystem());
    }
    assert(state.integerCount() >= codec_->layout().integerCount && state.metaCount() >= codec_->layout().metaCount);
    // Under handle 0 the array keeps older numbers, which must not become this state's locations.
    const bool hasLocations = store.locationHandle(node) != 0;
    store.decode(node, StateView{numbers_.data(), state.integers(), state.metas()}, state.zone);
    if (hasLocations) {
        codec_->toLocations(numbers_.data(), state);
    }
}

uint32_t StateKeys::bitStateSeed(const SymbolicState& state)
{
    const uint32_t* locations = numbers(state);
    const uint32_t s0 = fold(XXH3_64bits(locations, 4 * codec_->layout().locationCounts.size()));
    return fold(XXH3_64bits_withSeed(state.integers(), 4 * std::size_t{codec_->layout().integerCount}, s0));
}

// The key's locationHash takes the place of s0, so integerCount must match the layout's for both
// forms to agree.
uint32_t StateKeys::bitStateSeed(const CSS::Key& key, std::size_t integerCount)
{
    return fold(XXH3_64bits_withSeed(key.state.integers, 4 * integerCount, key.locationHash));
}

uint32_t StateKeys::zoneHash(const dbm::zone_t& zone, uint32_t seed)
{
    if (zone.isEmpty()) {
        return static_cast<uint32_t>(zone.word());
    }
    const uint32_t dim = zone.getDimension();
    // Starting with sizeof keeps the product in std::size_t, not 32 bits.
    return fold(XXH3_64bits_withSeed(zone.getMatrix(), sizeof(dbm::raw_bound_t) * dim * dim, seed));
}

}  // namespace storage
