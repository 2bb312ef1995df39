/*
 * Collects the sizes and location lists of a System once, then uses them to turn location pointers
 * into numbers and back for the discrete storages.
 */
#include "storage/system_codec.h"

#include "system/discrete_state.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"

namespace storage {

SystemCodec::SystemCodec(const System& system)
{
    for (const std::shared_ptr<Process>& process : system.processes) {
        layout_.locationCounts.push_back(static_cast<uint32_t>(process->locations.size()));
        // Only the address of the process's location list is kept, so the System must outlive the
        // codec.
        processLocations_.push_back(&process->locations);
    }
    layout_.integerCount = static_cast<uint32_t>(system.intCount + system.dynamicIntCount);
    layout_.metaCount = static_cast<uint32_t>(system.metaCount);
}

void SystemCodec::toNumbers(const DiscreteState& state, uint32_t* numbers) const
{
    for (std::size_t k = 0; k < processLocations_.size(); ++k) {
        const Location* location = state.getLocation(k);
        // An empty slot is written as 0, the same as location number 0, so toLocations gives back
        // the first location for it.
        numbers[k] = location != nullptr ? static_cast<uint32_t>(location->number) : 0u;
    }
}

void SystemCodec::toLocations(const uint32_t* numbers, DiscreteState& state) const
{
    for (std::size_t k = 0; k < processLocations_.size(); ++k) {
        // The numbers are used as indices without a check, so each must be below the location
        // count of its process.
        state.setLocation(k, (*processLocations_[k])[numbers[k]]);
    }
}

std::shared_ptr<DiscreteStorage> makeDiscreteStorage(const System& system, int kind)
{
    // The temporary codec lives until the call returns, which keeps the layout reference valid
    // meanwhile.
    return makeDiscreteStorage(SystemCodec(system).layout(), kind);
}

}  // namespace storage
