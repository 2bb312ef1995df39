#ifndef ZORVEL_ENGINE_SERIALIZER_H
#define ZORVEL_ENGINE_SERIALIZER_H

// Inside the timed-game pipelines: splits a successor whose federation holds
// several zones into one successor per zone, in zone order, the last one
// reusing the item's own state. Before that, with a kept-clock set, every
// other clock is freed (the partially observable games see only those) and
// the current game node is marked as abstracted. The game filter that owns
// the serializer sets its fields directly.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"

#include <cstdint>

class Serializer : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    /// The flag bit set on the current game node when clocks were freed.
    static constexpr uint32_t abstractedFlag = 0x2000;

    /// True only when every part was accepted; every part is passed on
    /// whatever the earlier answers were.
    bool put(Successor* item) override;

    /// Clocks to keep, bit c of word c / 32; the others are freed. Null:
    /// nothing is freed. Not owned.
    const uint32_t* keptClocks{nullptr};
    /// The slot holding the flag word of the current game node (null slot,
    /// or null pointer in it: no node). Not owned.
    uint32_t* const* currentNodeFlags{nullptr};
};

#endif
