/*
 * Enumerates the transitions of a state for models in which all processes that have a channel in
 * their alphabet must synchronise on it together. initialize() must run first, with the system
 * set, because it lays out one bucket per channel in a single pool and marks the channels shared
 * by at least two processes. put() then makes one pass over the enabled edges, emitting unshared
 * ones at once and sorting the others into buckets, and a second pass over the buckets that emits
 * each combination of one edge per participating process. An empty transition closes the state.
 */
#include "engine/filters/csp_transition_filter.h"

#include "base/exceptions.h"
#include "system/channels.h"
#include "system/edge.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>

void CSPTransitionFilter::initialize()
{
    if (system == nullptr) {
        throw Bug("The transition filter needs the system before it is initialized");
    }
    processCount = system->processes.size();
    channelCount = static_cast<uint32_t>(system->channelCount());
    // Channels count from 1, so index 0 of these arrays stays unused, while the bucket arrays are
    // shifted down by one.
    const std::size_t c1 = std::size_t{channelCount} + 1;

    // Bucket sizes: per process and channel the most references to +c that
    // the edges of one location carry, summed over the processes.
    std::vector<uint64_t> area(c1, 0);
    // A process is in one location at a time, so its largest location is enough, whereas different
    // processes add up. If one process has locations with 2 and 3 edges on a channel and another
    // has at most 1, the bucket gets 3 + 1 = 4 slots.
    std::vector<uint32_t> processArea(c1);
    std::vector<uint32_t> locationArea(c1);
    const auto channels = static_cast<int64_t>(channelCount);
    for (const std::shared_ptr<Process>& process : system->processes) {
        std::fill(processArea.begin(), processArea.end(), 0);
        for (const std::vector<std::shared_ptr<Edge>>& outgoing : process->outgoingEdges) {
            std::fill(locationArea.begin(), locationArea.end(), 0);
            for (const std::shared_ptr<Edge>& edge : outgoing) {
                for (const base::IntRange& range : edge->channelReferences) {
                    // Clipping drops zero and negative references, in line with put(), which
                    // collects only values from 1 upwards.
                    const int64_t lo = std::max<int64_t>(range.lo, 1);
                    const int64_t hi = std::min<int64_t>(range.hi, channels);
                    for (int64_t v = lo; v <= hi; ++v) {
                        ++locationArea[static_cast<std::size_t>(v)];
                    }
                }
            }
            for (std::size_t c = 1; c < c1; ++c) {
                processArea[c] = std::max(processArea[c], locationArea[c]);
            }
        }
        for (std::size_t c = 1; c < c1; ++c) {
            area[c] += processArea[c];
        }
    }
    uint64_t total = 0;
    for (std::size_t c = 1; c < c1; ++c) {
        total += area[c];
    }
    // The bucket pointers point into this array, so it must not be resized without laying them out
    // again.
    pool.assign(total, nullptr);
    bucketStart.assign(channelCount, nullptr);
    bucketEnd.assign(channelCount, nullptr);
    bucketLimit.assign(channelCount, nullptr);
    Edge** cursor = pool.data();
    for (std::size_t c = 1; c < c1; ++c) {
        bucketStart[c - 1] = cursor;
        cursor += area[c];
        bucketLimit[c - 1] = cursor;
    }

    // The extra word makes room for the highest channel: with 32 channels, channel 32 is bit 0 of
    // word 1.
    const std::size_t words = std::size_t{channelCount} / 32 + 1;
    sharedCspChannels.assign(words, 0);
    for (std::size_t a = 0; a < processCount; ++a) {
        const std::vector<uint32_t>& one = system->processes[a]->cspChannels;
        for (std::size_t b = 0; b < processCount; ++b) {
            const std::vector<uint32_t>& other = system->processes[b]->cspChannels;
            if (a == b || one.empty() || other.empty()) {
                continue;
            }
            for (std::size_t w = 0; w < words && w < one.size() && w < other.size(); ++w) {
                sharedCspChannels[w] |= one[w] & other[w];
            }
        }
    }

    // Holds one edge per process and the closing null. The minimum of 3 is needed because put()
    // writes the entries 1 and 2 even with a single process.
    buffer.assign(std::max<uint64_t>(processCount + 1, 3), nullptr);
    first.assign(processCount, nullptr);
    count.assign(processCount, 0);
}

bool CSPTransitionFilter::inAlphabet(std::size_t process, uint32_t channel) const
{
    const std::vector<uint32_t>& set = system->processes[process]->cspChannels;
    const std::size_t word = channel / 32;
    return word < set.size() && (set[word] >> (channel % 32) & 1u) != 0;
}

// Reuses one item and one buffer for every transition, so the next stage must take what it needs
// before it returns. Resetting the guard keeps one left on the item from carrying over.
bool CSPTransitionFilter::emit(SymbolicState* state)
{
    item.state = state;
    item.transition = buffer.data();
    item.guard.reset();
    return next->put(&item);
}

void CSPTransitionFilter::overflow(SymbolicState* state, uint32_t channel)
{
    std::ostringstream text;
    state->print(text);
    const std::string stateText = text.str();
    throw SuccessorException(stateText.c_str(), system->channel(static_cast<int32_t>(channel)).name.c_str(),
                             "$Combinatorial_explosion_caused_overflow");
}

bool CSPTransitionFilter::put(SymbolicState* state)
{
    Edge** const out = buffer.data();
    out[1] = nullptr;
    out[2] = nullptr;
    // Empties the buckets by moving their ends back; old pointers in the pool are overwritten as
    // needed.
    std::copy(bucketStart.begin(), bucketStart.end(), bucketEnd.begin());
    bool synchronising = false;
    const bool committed = state->hasCommitted();
    SymbolicEvalContext context(state);

    for (std::size_t slot = 0; slot < processCount; ++slot) {
        const Location* location = state->getLocation(slot);
        if (location == nullptr) {
            continue;
        }
        const Process& process = *system->processes[slot];
        const auto number = static_cast<std::size_t>(location->number);
        if (number >= process.outgoingEdges.size()) {
            continue;
        }
        for (const std::shared_ptr<Edge>& edge : process.outgoingEdges[number]) {
            if (edge->integerGuard && !edge->evalIntegerGuard(context)) {
                continue;
            }
            const int32_t v = edge->channel ? edge->channel->evaluate(context) : 0;
            const auto c = static_cast<uint32_t>(v);
            if (v >= 1 && c <= channelCount && (sharedCspChannels[c / 32] >> (c % 32) & 1u) != 0) {
                // Without this check, a channel value that the edge's references do not cover
                // could spill into the next channel's bucket.
                if (bucketEnd[c - 1] == bucketLimit[c - 1]) {
                    throw Bug("Channel value outside the edge's channel references");
                }
                *bucketEnd[c - 1]++ = edge.get();
                synchronising = true;
                continue;
            }
            // Shared channels are collected before this test because an edge from an uncommitted
            // location may still join a committed partner; that is decided per channel below.
            if (committed && !location->committed) {
                continue;
            }
            out[0] = edge.get();
            out[1] = nullptr;
            emit(state);
        }
    }

    if (synchronising) {
        for (uint32_t c = 1; c <= channelCount; ++c) {
            Edge** const begin = bucketStart[c - 1];
            Edge** const end = bucketEnd[c - 1];
            if (begin == end) {
                continue;
            }
            // The first pass visits processes in order, so each process's
            // edges stand together in the bucket.
            std::fill(count.begin(), count.end(), 0);
            for (Edge** e = begin; e != end; ++e) {
                const auto p = static_cast<std::size_t>((*e)->process->index);
                if (count[p]++ == 0) {
                    first[p] = e;
                }
            }
            bool blocked = false;
            bool involved = false;
            for (std::size_t p = 0; p < processCount; ++p) {
                if (count[p] == 0) {
                    // A process that knows the channel but has no enabled edge on it blocks the
                    // whole synchronisation.
                    blocked = blocked || inAlphabet(p, c);
                } else {
                    involved = involved || state->getLocation(p)->committed;
                }
            }
            if (blocked || (committed && !involved)) {
                continue;
            }
            uint64_t combinations = 1;
            for (std::size_t p = 0; p < processCount; ++p) {
                if (count[p] != 0) {
                    combinations *= count[p];
                    // Testing after each factor stops the product before further factors can make
                    // it wrap.
                    if (combinations > std::numeric_limits<uint32_t>::max()) {
                        overflow(state, c);
                    }
                }
            }
            // Reads j as a number whose digits have the bases count[p], so each combination
            // appears exactly once. With counts 2 and 3, j = 5 gives 5 % 2 = 1 and then 2 % 3 = 2,
            // which picks the second edge of the first process and the third edge of the other.
            for (uint64_t j = 0; j < combinations; ++j) {
                uint64_t q = j;
                std::size_t k = 0;
                for (std::size_t p = 0; p < processCount; ++p) {
                    if (count[p] == 0) {
                        continue;
                    }
                    out[k++] = first[p][q % count[p]];
                    q /= count[p];
                }
                out[k] = nullptr;
                emit(state);
            }
        }
        // Keeps edges of the last combination from standing behind the null of the end marker.
        out[1] = nullptr;
        out[2] = nullptr;
    }

    // The end marker goes out even if no transition was found, and its answer alone is returned;
    // those to the earlier items are ignored.
    out[0] = nullptr;
    return emit(state);
}
