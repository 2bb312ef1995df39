/*
 * Sorts the storage indices of visited variables into one range set per kind of storage. The visit
 * methods pass each index to a common helper that adds it as a single value. No method here
 * empties a set, so one visitor accumulates over several expressions.
 */
#include "smc/memory_region_visitor.h"

#include "system/location.h"
#include "system/variable.h"

#include <cassert>
#include <cstdint>
#include <limits>

namespace {

void record(base::IntRangeSet& set, uint64_t index)
{
    // State vectors, clocks, processes and registries stay far below 2^31 entries.
    assert(index <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()));
    // Both ends of the inserted range are the index itself: 7 becomes the range from 7 to 7.
    const auto value = static_cast<int32_t>(index);
    set.insert(value, value);
}

}  // namespace

MemoryRegionVisitor::~MemoryRegionVisitor() = default;

void MemoryRegionVisitor::visitVariable(Variable&) {}

void MemoryRegionVisitor::visitConstantVariable(ConstantVariable&) {}

void MemoryRegionVisitor::visitConstantFPVariable(ConstantFPVariable&) {}

void MemoryRegionVisitor::visitStateVariable(StateVariable& variable)
{
    record(integers, variable.getNr());
}

void MemoryRegionVisitor::visitStateBitVariable(StateBitVariable& variable)
{
    // Bits packed into the same word add the same slot, so they cannot be told apart here.
    record(integers, variable.getNr());
}

void MemoryRegionVisitor::visitFPVariable(FPVariable& variable)
{
    record(doubles, variable.getNr());
}

void MemoryRegionVisitor::visitStateMetaVariable(StateMetaVariable& variable)
{
    record(metas, variable.getNr());
}

void MemoryRegionVisitor::visitStateMetaBitVariable(StateMetaBitVariable& variable)
{
    record(metas, variable.getNr());
}

void MemoryRegionVisitor::visitSystemMetaFPVariable(SystemMetaFPVariable& variable)
{
    // Floating-point and integer values share this set, unlike state variables, whose doubles are
    // kept apart.
    record(systemMetas, static_cast<uint64_t>(variable.getId()));
}

void MemoryRegionVisitor::visitSystemMetaVariable(SystemMetaVariable& variable)
{
    record(systemMetas, static_cast<uint64_t>(variable.getId()));
}

void MemoryRegionVisitor::visitLocationVariable(LocationVariable& variable)
{
    // A location test adds to two sets, the process slot and the location's id. The variable must
    // have a location, since it is dereferenced unchecked.
    record(processes, variable.getProcess());
    record(locations, variable.getLocation()->id);
}

void MemoryRegionVisitor::visitClockVariable(ClockVariable& variable)
{
    record(clocks, variable.getIndex());
}
