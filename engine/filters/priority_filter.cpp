/*
 * Collects the enabled transitions of one state until the end marker arrives, then passes on those
 * that no higher-priority transition blocks. Ranking evaluates each transition's channel in that
 * state, and resolve then picks one of four resolvers, by whether the priorities are total and
 * whether the zone has clocks besides the reference clock. With clocks, a higher transition may
 * block only part of the zone, so a lower one can go on with the remainder and a guard describing
 * it.
 */
#include "engine/filters/priority_filter.h"

#include "pipeline/property_keys.h"
#include "system/basic_expressions.h"
#include "system/channels.h"
#include "system/clock_expressions.h"
#include "system/edge.h"
#include "system/edge_vector.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/normalisation.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>

namespace {

/// A state the filter holds: back to the pool unless handed on.
class HeldState
{
public:
    explicit HeldState(SymbolicState* state): state{state} {}
    // Two holders of one state would release it twice, so copying is ruled out.
    HeldState(const HeldState&) = delete;
    HeldState& operator=(const HeldState&) = delete;
    ~HeldState()
    {
        if (state != nullptr) {
            state->release();
        }
    }

    SymbolicState* get() const { return state; }
    SymbolicState* take()
    {
        SymbolicState* taken = state;
        // With the pointer cleared, the destructor releases nothing and the caller owns the state.
        state = nullptr;
        return taken;
    }

private:
    SymbolicState* state;
};

const std::shared_ptr<Expression> noGuard;

}  // namespace

PriorityFilter::PriorityFilter() = default;

PriorityFilter::~PriorityFilter() = default;

void PriorityFilter::initialize()
{
    collected.clear();
    blockingTerms.clear();
    senderBlockingTerms.clear();
}

void PriorityFilter::cleanup()
{
    collected.clear();
    blockingTerms.clear();
    senderBlockingTerms.clear();
}

void PriorityFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
        // The flag is read once, so the system's priorities must be settled before the property is
        // set.
        totalOrder = system != nullptr && system->prioritiesTotal;
    }
}

bool PriorityFilter::put(Successor* item)
{
    if (item == nullptr) {
        next->put(nullptr);
        return true;
    }
    if (item->transition[0] != nullptr) {
        // Only the transition is kept, as the state to resolve comes with the end marker.
        // Interning also gives the pointer identity that higher and the term tables rely on.
        collected.push_back(EdgeVectorTable::intern(item->transition));
        return true;
    }
    // A failed resolution must not leave this state's transitions to the next one.
    try {
        resolve(item->state);
    } catch (...) {
        collected.clear();
        throw;
    }
    collected.clear();
    // The null item follows even when no transition was collected or none survived.
    next->put(nullptr);
    return true;
}

PriorityFilter::Rank PriorityFilter::rankOf(EvaluationContext& context, Edge* const* transition) const
{
    const Edge* first = transition[0];
    const int32_t value = first->channel ? first->channel->evaluate(context) : 0;
    // A missing channel counts as 0, and the sign is dropped, so -5 and 5 both rank as channel 5.
    // Widening to 64 bits first keeps the negation of the smallest 32-bit value from overflowing.
    Rank r{transition, static_cast<uint32_t>(value < 0 ? -int64_t{value} : int64_t{value}), 0, false};
    r.broadcast = value > 0 && system->channel(value).broadcast;
    if (r.broadcast) {
        r.priority = static_cast<uint32_t>(first->process->priority);
    } else {
        for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
            // The highest process priority counts: processes with 2 and 5 give 5, whereas a
            // broadcast whose first edge has 2 stays at 2.
            r.priority = std::max(r.priority, static_cast<uint32_t>((*edge)->process->priority));
        }
    }
    return r;
}

void PriorityFilter::rank(SymbolicState& state)
{
    ranks.clear();
    SymbolicEvalContext context(&state);
    for (Edge* const* transition : collected) {
        ranks.push_back(rankOf(context, transition));
    }
}

// Channel priority is tried in both directions before process priority counts. A transition on a
// lower channel therefore loses even with process priority 9 against 1.
bool PriorityFilter::higher(const Rank& a, const Rank& b) const
{
    // Interned transitions are equal exactly when they are the same pointer.
    if (a.transition == b.transition) {
        return false;
    }
    if (system->hasPriority(a.channel, b.channel)) {
        return true;
    }
    if (system->hasPriority(b.channel, a.channel)) {
        return false;
    }
    return a.priority > b.priority;
}

bool PriorityFilter::higher(SymbolicState& state, Edge* const* a, Edge* const* b)
{
    SymbolicEvalContext context(&state);
    // Interning makes the pointer comparison valid for vectors that did not come through put.
    return higher(rankOf(context, EdgeVectorTable::intern(a)), rankOf(context, EdgeVectorTable::intern(b)));
}

// Builds on first use, then caches, the condition under which clock guards disable the transition:
// the disjunction of its negated guards. Guards x >= 3 and y < 5 give x < 3 or y >= 5; for a
// broadcast only the first edge counts, giving x < 3. The two forms need separate tables because
// the key is the transition alone.
const std::shared_ptr<Expression>& PriorityFilter::blockingTerm(const Rank& r)
{
    auto& table = r.broadcast ? senderBlockingTerms : blockingTerms;
    std::shared_ptr<Expression>& term = table[r.transition];
    if (!term) {
        for (Edge* const* edge = r.transition; *edge != nullptr; ++edge) {
            // An edge without clock guard is always enabled: it blocks everywhere.
            std::shared_ptr<Expression> negated =
                (*edge)->clockGuard ? (*edge)->clockGuard->negate() : std::make_shared<Constant>(0);
            term = term ? std::make_shared<OrExpr>(term, std::move(negated)) : std::move(negated);
            if (r.broadcast) {
                break;
            }
        }
    }
    return term;
}

void PriorityFilter::emit(SymbolicState* state, Edge* const* transition, const std::shared_ptr<Expression>& guard)
{
    Successor item{state, transition, guard};
    // The item lives in this stack frame, so it is valid only during the call. The answer is
    // ignored, so a rejected successor does not stop the rest.
    next->put(&item);
}

void PriorityFilter::resolve(SymbolicState* state)
{
    // Covers only the ranking, whose channel evaluation may throw. Each resolver becomes the
    // holder itself, so ownership must be given up before the dispatch.
    HeldState held{state};
    rank(*state);
    held.take();
    // Dimension 1: no clock besides the reference clock, so no guard can block part of a zone.
    const bool clocks = state->zone.getDimension() > 1;
    if (totalOrder) {
        clocks ? resolveTotalWithClocks(state) : resolveTotal(state);
    } else {
        clocks ? resolvePartialWithClocks(state) : resolvePartial(state);
    }
}

void PriorityFilter::resolvePartial(SymbolicState* state)
{
    HeldState held{state};
    // Collected first so that the last survivor is known and can take the source state: three
    // survivors need two clones. Without survivors the holder releases the state.
    std::vector<Edge* const*> survivors;
    for (const Rank& t : ranks) {
        bool blocked = false;
        for (const Rank& u : ranks) {
            if (higher(u, t)) {
                blocked = true;
                break;
            }
        }
        if (!blocked) {
            survivors.push_back(t.transition);
        }
    }
    for (std::size_t k = 0; k < survivors.size(); ++k) {
        if (k + 1 == survivors.size()) {
            emit(held.take(), survivors[k], noGuard);
        } else {
            emit(state->clone(), survivors[k], noGuard);
        }
    }
}

void PriorityFilter::resolvePartialWithClocks(SymbolicState* state)
{
    HeldState held{state};
    for (const Rank& t : ranks) {
        // The guard narrows the zone it is evaluated on, so each transition works on its own
        // clone. A clone left with nothing is released on continue.
        HeldState copy{state->clone()};
        std::shared_ptr<Expression> guard;
        for (const Rank& u : ranks) {
            if (higher(u, t)) {
                // If the only higher transition requires x >= 3, this one keeps the part of the
                // zone where x < 3.
                guard = conjoin(guard, blockingTerm(u));
            }
        }
        if (guard) {
            SymbolicEvalContext context(copy.get());
            if (guard->evaluate(context) == 0) {
                continue;
            }
        }
        emit(copy.take(), t.transition, guard);
    }
}

namespace {

/// Insertion sort that stays inside the range whatever the comparison says
/// (the priority test is not always a strict weak order when channel and
/// process priorities mix). Equal-priority transitions keep their order.
template <class T, class Less>
void sortGuarded(std::vector<T>& items, Less less)
{
    for (std::size_t i = 1; i < items.size(); ++i) {
        T value = items[i];
        std::size_t j = i;
        while (j > 0 && less(value, items[j - 1])) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = value;
    }
}

}  // namespace

void PriorityFilter::resolveTotal(SymbolicState* state)
{
    HeldState held{state};
    sortGuarded(ranks, [this](const Rank& a, const Rank& b) { return higher(a, b); });
    for (const Rank& t : ranks) {
        // The list is sorted highest first, so the first transition that the front one outranks
        // ends the output: on unordered channels, priorities 5, 5, 3 emit two.
        if (higher(ranks.front(), t)) {
            break;
        }
        emit(state->clone(), t.transition, noGuard);
    }
}

void PriorityFilter::resolveTotalWithClocks(SymbolicState* state)
{
    HeldState held{state};
    sortGuarded(ranks, [this](const Rank& a, const Rank& b) { return higher(a, b); });
    std::shared_ptr<Expression> accumulated;
    std::size_t begin = 0;
    // Each round handles one class of transitions that its first member does not outrank, from the
    // highest down. Between rounds the zone of state shrinks, so clones for lower classes start
    // from what the higher ones left.
    while (begin < ranks.size()) {
        const Rank& first = ranks[begin];
        std::size_t end = begin + 1;
        while (end < ranks.size() && !higher(first, ranks[end])) {
            ++end;
        }
        std::shared_ptr<Expression> classGuard;
        for (std::size_t k = begin; k < end; ++k) {
            // The guard holds the terms of earlier classes only, so members of one class do not
            // block each other.
            emit(state->clone(), ranks[k].transition, accumulated);
            classGuard = conjoin(classGuard, blockingTerm(ranks[k]));
        }
        if (end == ranks.size()) {
            break;
        }
        if (classGuard) {
            accumulated = conjoin(accumulated, classGuard);
            // What remains of the zone is where no transition of this class is enabled.
            SymbolicEvalContext context(state);
            // The zone already satisfies the earlier terms, so only the new one is applied. From 0
            // <= x <= 10, a class enabled at x >= 3 leaves 0 <= x < 3; a member without clock
            // guard leaves nothing, and all lower classes are dropped.
            if (classGuard->evaluate(context) == 0) {
                break;
            }
        }
        begin = end;
    }
}
