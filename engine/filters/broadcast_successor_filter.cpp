/*
 * Splits each broadcast that has receivers along the clock guards of its edges and holds the
 * pieces until the source state is finished. put() hands broadcasts to collect(), which stores one
 * group per item with receivers; other transitions go straight to the base filter. An item that is
 * null or has an empty transition triggers flush(), which trims the groups against each other in
 * clean() and passes each remaining piece to emit(). The four group vectors are parallel, so they
 * must grow and be cleared together, and drop() does the clearing and releases the states still
 * held.
 */
#include "engine/filters/broadcast_successor_filter.h"

#include "engine/filters/strategy_interface.h"
#include "pipeline/property_keys.h"
#include "system/channels.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/normalisation.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>

namespace {

// Evaluating a clock guard also narrows the zone of the context's state to the part where the
// guard holds, and collect() reads that zone afterwards. An edge without a clock guard leaves the
// zone as it is.
bool clockGuardHolds(const Edge& edge, EvaluationContext& context)
{
    return !edge.clockGuard || edge.evalClockGuard(context);
}

int32_t channelOf(const Edge& edge, EvaluationContext& context)
{
    return edge.channel ? edge.channel->evaluate(context) : 0;
}

}  // namespace

SuccessorFilterBroadcast::SuccessorFilterBroadcast() = default;

SuccessorFilterBroadcast::~SuccessorFilterBroadcast()
{
    drop();
}

void SuccessorFilterBroadcast::initialize()
{
    drop();
}

void SuccessorFilterBroadcast::cleanup()
{
    drop();
}

void SuccessorFilterBroadcast::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::SYSTEM) {
        const auto* system = static_cast<const System*>(value);
        // One edge per process plus one. This is only a reservation, so a longer transition merely
        // makes the array grow.
        edgeCapacity = system != nullptr ? system->processes.size() + 1 : 1;
        return;
    }
    SuccessorFilter::setProperty(key, value);
}

bool SuccessorFilterBroadcast::put(Successor* item)
{
    if (item == nullptr || item->transition[0] == nullptr) {
        flush();
        return false;
    }
    SymbolicState* state = item->state;
    int32_t channel = 0;
    try {
        SymbolicEvalContext context(state);
        channel = channelOf(*item->transition[0], context);
    } catch (...) {
        // The item brings its state with it, so a failed evaluation has to give it back here.
        state->release();
        throw;
    }
    if (channel > 0 && state->getSystem()->channel(channel).broadcast) {
        return collect(item, channel);
    }
    return SuccessorFilter::put(item);
}

// Starts with one piece holding the sender and refines the group receiver by receiver. Take a zone
// of x in 0 to 10 and receivers guarded by x>=3 and x>=5. The first receiver leaves the sender
// alone on x<3 and adds a piece with that receiver on 3 to 10. The second does not touch x<3, but
// splits the other piece into 3<=x<5 and a piece with both receivers on 5 to 10.
bool SuccessorFilterBroadcast::collect(Successor* item, int32_t channel)
{
    SymbolicState* state = item->state;
    Edge* const* transition = item->transition;
    Group group;
    try {
        SymbolicEvalContext context(state);
        if (!clockGuardHolds(*transition[0], context) || (item->guard && item->guard->evaluate(context) == 0)) {
            state->release();
            return false;
        }
        if (transition[1] == nullptr) {
            // No receiver: an ordinary successor (the sender's guard holds already).
            return SuccessorFilter::put(item);
        }
        auto first = std::make_shared<BroadcastHelper>(edgeCapacity);
        first->zone = state->zone;
        first->append(transition[0]);
        first->guard = item->guard;
        group.push_back(std::move(first));
        // The sender's guard has already narrowed this zone, so the pieces all lie inside it.
        const dbm::fed_t entry = state->zone;
        for (Edge* const* edge = transition + 1; *edge != nullptr; ++edge) {
            Edge& m = **edge;
            // The previous edge left the zone of some piece in the state; the channel is evaluated
            // on the full entry zone instead.
            state->zone = entry;
            const int32_t value = channelOf(m, context);
            Group split;
            for (std::shared_ptr<BroadcastHelper>& piece : group) {
                state->zone = piece->zone;
                const bool enabled = clockGuardHolds(m, context);
                if (value > 0) {
                    // Not a receiver: it must be enabled wherever the piece goes on.
                    if (enabled) {
                        piece->append(&m);
                        piece->zone = state->zone;
                        split.push_back(std::move(piece));
                    }
                    continue;
                }
                // The pointer is shared, so the changes made to the piece below also reach this
                // entry of the new group.
                split.push_back(piece);
                if (!enabled) {
                    continue;  // the receiver takes no part anywhere in this piece
                }
                // The part of the piece where the receiver is disabled. An edge without a clock
                // guard leaves nothing here, so negate() below is not reached with a null guard.
                dbm::fed_t rest = piece->zone;
                rest -= state->zone;
                if (rest.isEmpty()) {
                    piece->append(&m);
                    piece->zone = state->zone;
                    continue;
                }
                rest.mergeByHulls();
                auto with = std::make_shared<BroadcastHelper>(edgeCapacity);
                // The new piece copies edges and guard before the old one gets the negated guard;
                // in the other order both would exclude the receiver.
                with->edges = piece->edges;
                with->append(&m);
                with->guard = piece->guard;
                with->zone = state->zone;
                split.push_back(std::move(with));
                piece->zone = std::move(rest);
                piece->guard = conjoin(piece->guard, m.clockGuard->negate());
            }
            group = std::move(split);
        }
        state->zone = entry;
    } catch (...) {
        state->release();
        throw;
    }
    groups.push_back(std::move(group));
    groupStates.push_back(state);
    groupChannels.push_back(channel);
    groupSenders.push_back(transition[0]);
    return true;
}

// Shrinks or removes pieces in the light of the other groups on the same channel. For example, a
// piece with only the sender on x in 0 to 10 keeps x<5 when another group of that sender has a
// piece with an extra process on 5 to 10.
void SuccessorFilterBroadcast::clean()
{
    std::vector<const Location*> sources;
    const std::size_t n = groups.size();
    for (std::size_t j = 0; j < n; ++j) {
        Group& pieces = groups[j];
        for (auto it = pieces.begin(); it != pieces.end();) {
            BroadcastHelper& r = **it;
            sources.clear();
            for (std::size_t e = 0; e < r.edgeCount(); ++e) {
                sources.push_back(r.edges[e]->source);
            }
            bool removed = false;
            // Where another combination of the same sender shows a process
            // enabled that takes no part here, this piece does not apply.
            for (std::size_t k = 0; k < n && !removed; ++k) {
                if (k == j || groupChannels[k] != groupChannels[j] || groupSenders[k] != groupSenders[j]) {
                    continue;
                }
                for (const std::shared_ptr<BroadcastHelper>& q : groups[k]) {
                    // The last element is the terminating null, which has no source to compare.
                    const bool outside = std::any_of(q->edges.begin(), q->edges.end() - 1, [&](const Edge* e) {
                        return std::find(sources.begin(), sources.end(), e->source) == sources.end();
                    });
                    if (!outside) {
                        continue;
                    }
                    r.zone -= q->zone;
                    if (r.zone.isEmpty()) {
                        removed = true;
                        break;
                    }
                    r.zone.mergeByHulls();
                }
            }
            // A piece that another group holds with the same edges and a
            // larger zone is emitted there.
            for (std::size_t i = 0; i < n && !removed; ++i) {
                if (i == j || groupChannels[i] != groupChannels[j]) {
                    continue;
                }
                for (const std::shared_ptr<BroadcastHelper>& q : groups[i]) {
                    // The sender needs no test of its own because it is part of the compared
                    // edges. Of two identical pieces only the first visited goes, since it is
                    // erased before the other is examined.
                    if (EdgeVector::equal(q->transition(), r.transition()) && r.zone.coveredBy(q->zone)) {
                        removed = true;
                        break;
                    }
                }
            }
            it = removed ? pieces.erase(it) : it + 1;
        }
    }
}

// Takes over the state: it is released if the strategy refuses the transition or the application
// step throws, and otherwise handed downstream. The edges are interned because the piece's own
// array is gone once drop() has run.
void SuccessorFilterBroadcast::emit(SymbolicState* state, const BroadcastHelper& piece)
{
    Edge* const* transition = EdgeVectorTable::intern(piece.transition());
    try {
        SymbolicEvalContext context(state);
        if (strategy != nullptr && EdgeVector::isControllable(transition) &&
            !strategy->restrictAction(*state, transition)) {
            state->release();
            return;
        }
        applyTransition(*state, transition, context);
    } catch (...) {
        state->release();
        throw;
    }
    Successor successor{state, transition, piece.guard};
    next->put(&successor);
}

void SuccessorFilterBroadcast::flush()
{
    try {
        if (groups.size() > 1) {
            clean();
        }
        for (std::size_t j = 0; j < groups.size(); ++j) {
            Group& pieces = groups[j];
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                SymbolicState* state = nullptr;
                if (k + 1 == pieces.size()) {
                    // The last piece uses the held state itself, which saves one clone. The slot
                    // is cleared before emit() so that drop() cannot release the same state again
                    // after an exception.
                    state = groupStates[j];
                    groupStates[j] = nullptr;
                } else {
                    state = groupStates[j]->cloneDiscrete();
                }
                state->zone = pieces[k]->zone;
                emit(state, *pieces[k]);
            }
            // A group without pieces, emptied in collect() or clean(), has passed its state to
            // nobody.
            if (groupStates[j] != nullptr) {
                groupStates[j]->release();
                groupStates[j] = nullptr;
            }
        }
    } catch (...) {
        drop();
        throw;
    }
    drop();
}

void SuccessorFilterBroadcast::drop()
{
    for (SymbolicState* state : groupStates) {
        if (state != nullptr) {
            state->release();
        }
    }
    groups.clear();
    groupStates.clear();
    groupChannels.clear();
    groupSenders.clear();
}
