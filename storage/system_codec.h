#ifndef ZORVEL_STORAGE_SYSTEM_CODEC_H
#define ZORVEL_STORAGE_SYSTEM_CODEC_H

// The bridge between a System's discrete states and the storages: the layout
// the encoders need (locations per static process, integer and meta vector
// lengths) and the conversion of location pointers to location numbers (the
// position within the process) and back. Only static process slots are
// encoded; the slots of dynamic instances are neither written nor read.

#include "storage/discrete_storage.h"

#include <cstdint>
#include <memory>
#include <vector>

class System;
class DiscreteState;
class Location;

namespace storage {

class SystemCodec
{
public:
    explicit SystemCodec(const System& system);

    const DiscreteLayout& layout() const { return layout_; }
    /// Location number of every static slot of the state.
    void toNumbers(const DiscreteState& state, uint32_t* numbers) const;
    /// Sets every static slot of the state from location numbers.
    void toLocations(const uint32_t* numbers, DiscreteState& state) const;

private:
    DiscreteLayout layout_;
    std::vector<const std::vector<Location*>*> processLocations_;
};

/// The discrete storage of a System: kind 0 copy encoder, any other the
/// compressing encoder.
std::shared_ptr<DiscreteStorage> makeDiscreteStorage(const System& system, int kind);

}  // namespace storage

#endif
