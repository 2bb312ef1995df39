/*
 * Stores a state's locations and variables in a single heap block and answers the questions about
 * urgency that decide whether time may pass. Allocation lays four arrays out back to back, and
 * copying, clearing and resizing rely on that layout, so a change to the order in allocate must be
 * matched in bytesFor and in the partial copy. The urgency queries first consult counts kept by
 * the System, which lets models without such features skip the scan. Locations and edges are only
 * pointed to, and copying a state copies those pointers.
 */
#include "system/discrete_state.h"

#include "system/basic_expressions.h"
#include "system/edge.h"
#include "system/evaluation_context.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/system.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// With 8-byte pointers, 3 locations, 5 integers, 1 meta and 2 doubles need 16 + 24 + 24 = 64
// bytes.
std::size_t bytesFor(std::size_t locations, std::size_t integers, std::size_t metas, std::size_t doubles)
{
    return doubles * sizeof(double) + locations * sizeof(Location*) + (integers + metas) * sizeof(int32_t);
}

}  // namespace

DiscreteState::DiscreteState(System& system): system{&system}
{
    allocate(system.processes.size() + system.dynamicProcesses.size(), system.intCount + system.dynamicIntCount,
             system.metaCount, system.doubleCount + system.dynamicDoubleCount);
}

DiscreteState::DiscreteState(const DiscreteState& other): system{other.system}
{
    allocate(other.nLocations, other.nIntegers, other.nMetas, other.nDoubles);
    // One memcpy covers all four arrays, since equal counts give equal offsets in both blocks.
    std::memcpy(block, other.block, bytesFor(nLocations, nIntegers, nMetas, nDoubles));
}

DiscreteState& DiscreteState::operator=(const DiscreteState& other)
{
    if (this == &other) {
        return *this;
    }
    system = other.system;
    // With equal counts the existing block is reused, so assignment between states of one size
    // allocates nothing. All four counts matter, because two different layouts can have the same
    // total size.
    if (nLocations != other.nLocations || nIntegers != other.nIntegers || nMetas != other.nMetas ||
        nDoubles != other.nDoubles) {
        release();
        allocate(other.nLocations, other.nIntegers, other.nMetas, other.nDoubles);
    }
    std::memcpy(block, other.block, bytesFor(nLocations, nIntegers, nMetas, nDoubles));
    return *this;
}

DiscreteState::~DiscreteState()
{
    release();
}

// Overwrites the block pointer without freeing what it held, so the caller must have released the
// old block or kept its address. The members are set only after the allocation has succeeded.
void DiscreteState::allocate(std::size_t locations, std::size_t integers, std::size_t metas, std::size_t doubles)
{
    // Doubles first, then pointers, then the int32 arrays: each array stays
    // aligned without padding.
    const std::size_t bytes = bytesFor(locations, integers, metas, doubles);
    // A state with no slots at all still gets a one-byte block, so block is a real pointer in that
    // case too.
    block = ::operator new(bytes == 0 ? 1 : bytes);
    std::memset(block, 0, bytes);
    auto* base = static_cast<unsigned char*>(block);
    doubles_ = reinterpret_cast<double*>(base);
    locations_ = reinterpret_cast<Location**>(base + doubles * sizeof(double));
    // For 2 doubles, 3 locations and 5 integers with 8-byte pointers, the locations start at byte
    // 16, the integers at 40 and the metas at 60.
    integers_ = reinterpret_cast<int32_t*>(base + doubles * sizeof(double) + locations * sizeof(Location*));
    metas_ = integers_ + integers;
    nLocations = static_cast<uint32_t>(locations);
    nIntegers = static_cast<uint32_t>(integers);
    nMetas = static_cast<uint32_t>(metas);
    nDoubles = static_cast<uint32_t>(doubles);
}

void DiscreteState::release()
{
    ::operator delete(block);
    block = nullptr;
}

// Each array is copied separately because a change in one count shifts those behind it: two more
// locations move the integers by 16 bytes with 8-byte pointers. If the allocation throws, the
// state still has its old block and sizes.
void DiscreteState::resizeDiscrete(std::size_t locations, std::size_t integers, std::size_t metas,
                                   std::size_t doubles)
{
    if (locations == nLocations && integers == nIntegers && metas == nMetas && doubles == nDoubles) {
        return;
    }
    // These must be saved before allocate, which overwrites every pointer and count.
    void* oldBlock = block;
    Location** oldLocations = locations_;
    int32_t* oldIntegers = integers_;
    int32_t* oldMetas = metas_;
    double* oldDoubles = doubles_;
    const std::size_t oldL = nLocations;
    const std::size_t oldI = nIntegers;
    const std::size_t oldM = nMetas;
    const std::size_t oldD = nDoubles;
    allocate(locations, integers, metas, doubles);
    std::copy_n(oldLocations, std::min(oldL, locations), locations_);
    std::copy_n(oldIntegers, std::min(oldI, integers), integers_);
    std::copy_n(oldMetas, std::min(oldM, metas), metas_);
    std::copy_n(oldDoubles, std::min(oldD, doubles), doubles_);
    ::operator delete(oldBlock);
}

// This state keeps its own number of doubles and their values, even when the other three arrays
// have to be resized.
void DiscreteState::copyDiscreteWithoutDoubles(const DiscreteState& other)
{
    if (nLocations != other.nLocations || nIntegers != other.nIntegers || nMetas != other.nMetas) {
        resizeDiscrete(other.nLocations, other.nIntegers, other.nMetas, nDoubles);
    }
    // Locations, integers and metas lie next to each other, so one copy starting at the locations
    // takes all three and leaves the doubles in front untouched.
    std::memcpy(locations_, other.locations_, nLocations * sizeof(Location*) + (nIntegers + nMetas) * sizeof(int32_t));
}

void DiscreteState::clearDiscrete()
{
    // Zero bytes serve as null pointers, integer 0 and 0.0 alike, so one memset resets the whole
    // block.
    std::memset(block, 0, bytesFor(nLocations, nIntegers, nMetas, nDoubles));
}

void DiscreteState::print(std::ostream& out) const
{
    system->printState(*this, out);
}

void DiscreteState::printLocations(std::ostream& out) const
{
    system->printLocations(*this, out);
}

void DiscreteState::printValues(std::ostream& out) const
{
    system->printValues(*this, out);
}

bool DiscreteState::hasUrgentOrCommitted() const
{
    // The System's count covers the whole model; at 0 no slot can hold such a location and the
    // scan is skipped.
    if (system->locations.urgentOrCommittedCount() == 0) {
        return false;
    }
    for (std::size_t slot = 0; slot < nLocations; ++slot) {
        const Location* location = locations_[slot];
        if (location != nullptr && (location->committed || location->urgent)) {
            return true;
        }
    }
    return false;
}

bool DiscreteState::hasCommitted() const
{
    if (system->locations.committedCount() == 0) {
        return false;
    }
    for (std::size_t slot = 0; slot < nLocations; ++slot) {
        const Location* location = locations_[slot];
        if (location != nullptr && location->committed) {
            return true;
        }
    }
    return false;
}

namespace {

// The slot list of the pairing pass lives on the stack up to this many
// candidates; only models with more urgent partners than that allocate.
constexpr std::size_t stackSlots = 64;

// Two edges synchronise when their channel values are opposite, for example 3 and -3. Either side
// may hold the positive value, so one call covers both directions. The guard of e is tested before
// the inner loop, which saves going through b's edges for an edge that is disabled anyway.
bool urgentPairEnabled(EvaluationContext& context, const Location& a, const Location& b)
{
    for (const auto& e : a.urgentSyncEdges) {
        const int32_t v = e->channel ? e->channel->evaluate(context) : 0;
        if (!e->evalIntegerGuard(context)) {
            continue;
        }
        for (const auto& f : b.urgentSyncEdges) {
            const int32_t w = f->channel ? f->channel->evaluate(context) : 0;
            if (w == -v && f->evalIntegerGuard(context)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool DiscreteState::hasEnabledUrgentSync()
{
    if (system->urgentCount == 0) {
        return false;
    }
    EvaluationContext context(this, nullptr);
    return urgentSyncEnabled(context, nullptr);
}

// Works in two passes. The first settles broadcast edges, which need no partner, and collects the
// slots that have urgent channels; the second looks for an enabled pair among them. Only collected
// slots are paired, so with a mask both partners must be selected.
bool DiscreteState::urgentSyncEnabled(EvaluationContext& context, const uint8_t* mask)
{
    if (system->urgentCount == 0) {
        return false;
    }
    uint32_t onStack[stackSlots];
    std::unique_ptr<uint32_t[]> onHeap;
    uint32_t* remembered = onStack;
    // The choice depends on the number of slots, as the number of candidates is not known yet. It
    // cannot exceed the slot count, so neither buffer can overflow.
    if (nLocations > stackSlots) {
        onHeap = std::make_unique<uint32_t[]>(nLocations);
        remembered = onHeap.get();
    }
    std::size_t count = 0;
    for (std::size_t slot = 0; slot < nLocations; ++slot) {
        const Location* location = locations_[slot];
        if (location == nullptr || (mask != nullptr && mask[slot] == 0)) {
            continue;
        }
        // One enabled guard is enough here, because a broadcast does not wait for receivers.
        for (const auto& edge : location->urgentBroadcastEdges) {
            if (edge->evalIntegerGuard(context)) {
                return true;
            }
        }
        if (location->hasUrgentChannels()) {
            remembered[count++] = static_cast<uint32_t>(slot);
        }
    }
    for (std::size_t x = 0; x < count; ++x) {
        // Starting at x + 1 visits each pair once and never pairs a process with itself.
        for (std::size_t y = x + 1; y < count; ++y) {
            const Location& a = *locations_[remembered[x]];
            const Location& b = *locations_[remembered[y]];
            // The channel test runs first, so that guards are evaluated only for locations whose
            // urgent channels can meet.
            if (a.urgentChannelsMeet(b) && urgentPairEnabled(context, a, b)) {
                return true;
            }
        }
    }
    return false;
}

// The transition is an array of edges ended by a null pointer; a null or empty one is not urgent.
// The sign of the first edge's channel value selects the case: 0 is an edge without
// synchronisation, while a positive or negative value names the channel by its magnitude.
bool DiscreteState::isUrgentTransition(Edge* const* transition)
{
    if (transition == nullptr || transition[0] == nullptr) {
        return false;
    }
    EvaluationContext context(this, nullptr);
    const Edge& first = *transition[0];
    const int32_t c = first.channel ? first.channel->evaluate(context) : 0;
    Edge* const* toCheck = transition;
    if (c >= 0) {
        // An urgent or committed source forbids delay whatever the channel is, so it is tested
        // before the channel and the guards.
        if (first.source != nullptr && (first.source->committed || first.source->urgent)) {
            return true;
        }
        if (c == 0) {
            return false;
        }
        const Channel& channel = system->channel(c);
        if (!channel.urgent || !first.evalIntegerGuard(context)) {
            return false;
        }
        if (channel.broadcast) {
            return true;
        }
        // The first edge's guard has already been tested above, so only the partners remain. In
        // the negative case toCheck still points at the first edge, and the loop tests them all.
        toCheck = transition + 1;
    } else if (!system->channel(-c).urgent) {
        return false;
    }
    for (Edge* const* edge = toCheck; *edge != nullptr; ++edge) {
        if (!(*edge)->evalIntegerGuard(context)) {
            return false;
        }
    }
    return true;
}

// The context is built without a state, so only constants may be evaluated in it. Empty slots and
// locations without an invariant count as true.
bool DiscreteState::invariantsTriviallyTrue() const
{
    EvaluationContext context;
    for (std::size_t slot = 0; slot < nLocations; ++slot) {
        const Location* location = locations_[slot];
        if (location == nullptr) {
            continue;
        }
        const auto& invariant = location->invariant;
        // The order matters: isConstant keeps evaluate from running on an expression that would
        // need a state. A constant other than 1 also gives false.
        if (invariant && (!invariant->isConstant() || invariant->evaluate(context) != 1)) {
            return false;
        }
    }
    return true;
}
