/*
 * Holds the locations and edges of one process and derives from them the data that later analysis
 * reads. Edges wait in pendingEdges until analyseLocations moves them into edges, outgoingEdges
 * and incomingEdges, so that call has to come before markLoopHeads, computeLocalBounds and
 * propagateLocalBounds, which walk those lists. Per-location tables are indexed by a location's
 * number, which must therefore match its slot in locations. Many results are written into the
 * Location and Edge objects, not into the process.
 */
#include "system/process.h"

#include "system/basic_expressions.h"
#include "system/edge.h"
#include "system/expression.h"
#include "system/extrapolation_info.h"
#include "system/location.h"
#include "system/read_write.h"
#include "system/system.h"
#include "system/variable.h"

#include <cassert>
#include <utility>

// Both edge tables get their size here and the methods below do not grow them, so each location
// number used with them must stay below locationCount.
Process::Process(std::size_t locationCount):
    locations(locationCount, nullptr), outgoingEdges(locationCount), incomingEdges(locationCount)
{}

Process::~Process() = default;

// The process itself comes last, so a visitor has already seen its parts when visitProcess runs.
// Unset slots are skipped, and edges still pending are not visited.
void Process::accept(ModelVisitor& visitor)
{
    for (Location* location : locations) {
        if (location != nullptr) {
            location->accept(visitor);
        }
    }
    for (const std::shared_ptr<Edge>& edge : edges) {
        edge->accept(visitor);
    }
    visitor.visitProcess(*this);
}

void Process::setLocation(std::size_t number, Location* location)
{
    assert(number < locations.size());
    locations[number] = location;
}

namespace {

// Sets bit id in a bit set of 32-bit words, creating or growing the set on demand. Id 37 lands in
// word 1 (37 / 32) at bit 5 (37 % 32); setting a bit twice changes nothing.
void addChannelBit(std::vector<uint32_t>& set, const System& system, uint32_t id)
{
    if (set.empty()) {
        // Room for the bits 0 to channelCount, rounded up to whole words: 31 channels need one
        // word, 32 channels need two because bit 32 opens the second.
        set.assign((system.channelCount() + 1 + 31) / 32, 0);
    }
    if (id / 32 >= set.size()) {
        set.resize(id / 32 + 1, 0);
    }
    set[id / 32] |= uint32_t{1} << (id % 32);
}

}  // namespace

void Process::addInputChannel(const System& system, uint32_t id)
{
    addChannelBit(inputChannels, system, id);
}

void Process::addOutputChannel(const System& system, uint32_t id)
{
    addChannelBit(outputChannels, system, id);
}

void Process::addCspChannel(const System& system, uint32_t id)
{
    addChannelBit(cspChannels, system, id);
}

// Works in two passes. The first judges each location by its own rates and invariant, the second
// files each pending edge and lets its guards and channel take localOnly away from the source. The
// visitor is shared by both, so its lists hold only what was read since the last clear.
void Process::analyseLocations(System& system, bool dynamic)
{
    for (Location* location : locations) {
        if (location != nullptr) {
            location->resetChannelSets(system);
        }
    }
    // What counts as the process's own data: an access outside this list or outside clocks ends
    // locality.
    IntervalList own = localVariables;
    own.unite(doubleVariables);

    ReadWriteVisitor analysis(system);
    for (Location* location : locations) {
        // Committed and urgent locations skip this pass, so their localOnly flag,
        // clockDependentRates and invariantClocks stay as they were.
        if (location == nullptr || location->committed || location->urgent) {
            continue;
        }
        if (!location->clockRates.empty()) {
            location->localOnly = false;
        }
        analysis.clear();
        for (Expression* e : {location->exponentialRate.get(), location->costRate.get(), location->invariant.get()}) {
            if (e != nullptr) {
                e->accept(analysis);
            }
        }
        // This test must come before the calls of collectClocksRead below, because each of them
        // clears the visitor's lists.
        if (!analysis.variablesRead.within(own) || !analysis.clocksRead.within(clocks)) {
            location->localOnly = false;
        }
        IntervalList dependent;
        for (const auto& [clock, rate] : location->clockRates) {
            // Only a rate that itself reads a clock makes the rated clock a dependent one; a
            // constant rate adds nothing.
            if (!rate || analysis.collectClocksRead(*rate).empty()) {
                continue;
            }
            // A static process names its clock by a constant index, a
            // dynamic instance by the clock itself.
            const ClockVariable* variable = dynamic_cast<const ClockVariable*>(clock.get());
            if (const auto* index = dynamic_cast<const Constant*>(clock.get()); index != nullptr && index->getValue() >= 0) {
                variable = system.getClock(static_cast<uint32_t>(index->getValue()));
            }
            if (variable != nullptr) {
                dependent.insert(variable->getId());
            } else if (!dynamic_cast<const Constant*>(clock.get())) {
                // A computed index (an array cell chosen by a variable): any
                // clock it may name.
                IntervalList named = analysis.collectClocksRead(*clock);
                // The index expression reads no clock that could narrow the choice, so every zone,
                // hybrid and dynamic clock is taken as a possible target.
                if (named.empty()) {
                    for (const auto* list : {&system.zoneClocks, &system.hybridClocks, &system.dynamicClocks}) {
                        for (const ClockVariable* any : *list) {
                            named.insert(any->getId());
                        }
                    }
                }
                dependent.unite(named);
            }
        }
        if (!dependent.empty()) {
            location->clockDependentRates = dependent;
        }
        if (location->invariant) {
            IntervalList read = analysis.collectClocksRead(*location->invariant);
            if (!read.empty()) {
                location->invariantClocks = read;
            }
        }
    }

    edges.reserve(edges.size() + pendingEdges.size());
    for (const std::shared_ptr<Edge>& edge : pendingEdges) {
        Location* source = edge->source;
        Location* target = edge->target;
        edge->setProcess(this);
        // Source and target are used unchecked, so each pending edge needs both set, with numbers
        // inside the tables.
        outgoingEdges[static_cast<std::size_t>(source->number)].push_back(edge);
        incomingEdges[static_cast<std::size_t>(target->number)].push_back(edge);

        const IntervalList& references = edge->channelReferences;
        // A negative reference stands for receiving. Edges that may receive are not tested here
        // and leave localOnly alone; their channels are still recorded in syncChannels below.
        if (source->localOnly && (references.empty() || references.lowest() >= 0)) {
            analysis.visitEdge(*edge, false);
            if (!analysis.variablesRead.within(own) || !analysis.clocksRead.within(clocks)) {
                source->localOnly = false;
            }
        }
        // Drops what the guards, or the previous edge's clock guard, left behind, so that the
        // lists describe the update alone.
        analysis.clear();
        if (edge->update) {
            edge->update->accept(analysis);
        }
        if (!analysis.variablesWritten.within(own) || !analysis.clocksWritten.within(clocks)) {
            edge->writesShared = true;
        }
        source->syncChannels.unite(references);

        bool broadcast = false;
        bool urgentChannel = false;
        references.forEach([&](int32_t value) {
            // The sign gives the direction and the magnitude the channel, counted from 1, while
            // the urgent sets count from 0: value -3 is a receive on channel 3 and is filed as 2.
            // Zero and numbers above channelCount are ignored.
            const int32_t c = value < 0 ? -value : value;
            if (c == 0 || static_cast<std::size_t>(c) > system.channelCount()) {
                return;
            }
            const Channel& record = system.channel(c);
            broadcast = broadcast || record.broadcast;
            urgentChannel = urgentChannel || record.urgent;
            if (record.urgent && !record.broadcast) {
                if (value > 0) {
                    source->addUrgentSendChannel(static_cast<uint32_t>(c - 1));
                } else {
                    source->addUrgentReceiveChannel(static_cast<uint32_t>(c - 1));
                }
            }
        });
        if (broadcast) {
            // Among edges that may use a broadcast channel, only those whose references are all
            // positive, that is sending, are registered as urgent.
            if (urgentChannel && references.lowest() > 0) {
                source->addUrgentBroadcastEdge(edge);
            }
        } else if (urgentChannel) {
            source->addUrgentSyncEdge(edge);
        }
        if (edge->clockGuard) {
            IntervalList read = analysis.collectClocksRead(*edge->clockGuard);
            if (!read.empty()) {
                edge->guardClocks = read;
            }
        }
        edges.push_back(edge);
    }
    // With the pending list empty, another call files no edge twice.
    pendingEdges.clear();

    if (!dynamic && initialLocation != nullptr) {
        // One colour per location: 0 not reached, 1 on the current search path, 2 finished.
        std::vector<uint8_t> colours(locations.size(), 0);
        markLoopHeads(initialLocation, colours);
    }
}

void Process::markLoopHeads(Location* from, std::vector<uint8_t>& colours)
{
    // Depth-first search with an explicit stack of (location, next edge):
    // the same visiting order as the recursive form, without its depth limit.
    struct Frame
    {
        Location* location;
        std::size_t next;
    };
    std::vector<Frame> stack;
    colours[static_cast<std::size_t>(from->number)] = 1;
    stack.push_back(Frame{from, 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const auto& out = outgoingEdges[static_cast<std::size_t>(frame.location->number)];
        // All outgoing edges are followed, so the location leaves the path; edges that reach it
        // later no longer make it a loop head.
        if (frame.next == out.size()) {
            colours[static_cast<std::size_t>(frame.location->number)] = 2;
            stack.pop_back();
            continue;
        }
        // The position is advanced before the push below, since push_back may move the frames and
        // leave the reference dangling.
        Location* target = out[frame.next++]->target;
        uint8_t& colour = colours[static_cast<std::size_t>(target->number)];
        if (colour == 0) {
            colour = 1;
            stack.push_back(Frame{target, 0});
        } else if (colour == 1) {
            // The target is still on the path, so this edge closes a cycle. With edges A to B and
            // B to A, starting at A, the second edge finds A at colour 1 and marks A; a self-loop
            // marks its own location the same way.
            target->setLoopHead(true);
        }
    }
}

void Process::computeLocalBounds(System& system, const ExtrapolationInfo& global)
{
    for (Location* location : locations) {
        if (location == nullptr) {
            continue;
        }
        // Each location starts from the global bounds, then collects from itself and its outgoing
        // edges. The result replaces any earlier localBounds.
        ExtrapolationInfo info;
        info.merge(global);
        location->accept(info);
        for (const std::shared_ptr<Edge>& edge : outgoingEdges[static_cast<std::size_t>(location->number)]) {
            edge->accept(info);
        }
        location->localBounds = std::move(info);
    }
    propagateLocalBounds(system);
}

// Bounds travel backwards along edges, from target to source, until a full round changes nothing.
// What an edge reads and writes is computed once up front, updates included, since it does not
// depend on the bounds.
void Process::propagateLocalBounds(System& system)
{
    std::vector<IntervalList> read(edges.size());
    std::vector<IntervalList> written(edges.size());
    for (std::size_t k = 0; k < edges.size(); ++k) {
        ReadWriteVisitor analysis(system);
        analysis.visitEdge(*edges[k], true);
        read[k] = system.intersectIntervals(analysis.clocksRead);
        written[k] = system.intersectIntervals(analysis.clocksWritten);
    }

    // Everything counts as changed at the start, so the first round looks at each edge.
    std::vector<bool> previous(locations.size(), true);
    std::vector<bool> current(locations.size(), false);
    for (;;) {
        bool changed = false;
        for (std::size_t k = 0; k < edges.size(); ++k) {
            Location* source = edges[k]->source;
            Location* target = edges[k]->target;
            const auto s = static_cast<std::size_t>(source->number);
            const auto t = static_cast<std::size_t>(target->number);
            // A target changed in the last round or earlier in this one is worth merging again.
            // For A to B to C with the edges stored in that order, A can receive C's bounds only
            // in round two, after B took them in round one.
            if (previous[t] || current[t]) {
                if (source->localBounds.mergeExcept(target->localBounds, written[k])) {
                    current[s] = true;
                    changed = true;
                }
            }
            // With clock copies, bounds also move from written clocks to the clocks the edge
            // reads. This step does not look at the change flags, so it runs in each round for
            // such edges.
            if (system.clockCopies && !read[k].empty()) {
                ExtrapolationInfo carried = ExtrapolationInfo::transfer(target->localBounds, written[k], read[k]);
                if (source->localBounds.merge(carried)) {
                    current[s] = true;
                    changed = true;
                }
            }
        }
        if (!changed) {
            break;
        }
        // This round's changes drive the next round, and the new current set starts empty.
        previous.swap(current);
        current.assign(locations.size(), false);
    }
}
