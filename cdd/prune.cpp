// Pruning of unsatisfiable paths, pruning apply and interval merging.
//
// Along a path, the projection of its constraints on one clock difference is
// an interval, so once the first satisfiable interval of a node is known,
// each later interval is satisfiable exactly when its lower limit is: only
// lower limits are checked there, and upper bounds are pushed for the
// children's sake.

#include "cdd/prune.h"

#include "cdd/apply.h"
#include "cdd/apply_internal.h"
#include "cdd/package.h"
#include "cdd/path_graph.h"

#include <algorithm>
#include <utility>

namespace cdd::detail {
namespace {

// Rebuilds diagrams from the top down while a path store mirrors the clock constraints chosen so
// far, so that branches the path rules out disappear. One recursion prunes a single diagram, and
// another combines two and hands over to the first as soon as one operand settles the result.
// Merging works differently: it builds candidate diagrams with apply and uses pruning to test
// whether they differ on satisfiable valuations. The recursions assume a satisfiable store on
// entry and pop whatever they push, also on failure. New pairs gather on the shared work stack
// above a base that each call remembers.
cdd_ref pruneStep(cdd_ref a, cdd_path_graph& g)
{
    for (;;) {
        cdd_node* n = nodeOf(a);
        if (isLeafNode(n)) {
            return a;
        }
        const uint32_t level = levelOf(n);
        const uintptr_t negation = negationOf(a);
        if (isBoolLevel(level)) {
            // The sign of a is passed down to the children, so the recursion sees the function
            // that a stands for and not the stored node's.
            cdd_ref low = pruneStep(withNegation(boolChildren(n)[0], negation), g);
            if (low == nullptr) {
                return nullptr;
            }
            // Results come back unreferenced, so low needs a reference of its own while the other
            // branch is built.
            increment(low);
            cdd_ref high = pruneStep(withNegation(boolChildren(n)[1], negation), g);
            cdd_ref result = high == nullptr ? nullptr : cdd_make_bool_node(static_cast<int>(level), low, high);
            decrement(low);
            return result;
        }
        if (!isClockLevel(level)) {
            return nullptr;
        }
        const auto i = static_cast<uint32_t>(levelEntry(level).clock1);
        const auto j = static_cast<uint32_t>(levelEntry(level).clock2);
        const cdd_pair* pairs = clockPairs(n);
        const uint32_t width = widthOf(n);
        auto child = [&](uint32_t k) { return withNegation(pairs[k].child, negation); };

        // The first interval the path admits; the earlier ones drop out.
        uint32_t k = 0;
        bool changed = false;
        bool reduced = false;
        cdd_path_push(g, i, j, pairs[0].bound);
        // Only the upper bound is needed here. If x_i - x_j <= 3 fails, the path already implies
        // x_i - x_j > 3, which is the lower limit of the next interval. With bounds 3, 7 and
        // infinity on a path that demands more than 5, 3 fails and 7 is kept.
        while (!cdd_path_consistent(g)) {
            cdd_path_pop(g, i);
            // All finite intervals have failed, so the path lies entirely in the last one. The
            // node decides nothing any more and its last child takes its place, handled by another
            // turn of the outer loop.
            if (k + 2 == width) {
                reduced = true;
                break;
            }
            ++k;
            cdd_path_push(g, i, j, pairs[k].bound);
            changed = true;
        }
        if (reduced) {
            a = child(width - 1);
            continue;
        }
        cdd_ref current = pruneStep(child(k), g);
        cdd_path_pop(g, i);
        if (current == nullptr) {
            return nullptr;
        }
        increment(current);
        changed = changed || current != child(k);

        // Recursive calls use the same stack, so only the entries from base upward belong to this
        // node.
        const std::size_t base = package.workStack.size();
        for (; pairs[k].bound < RAW_INF; ++k) {
            // The negated upper bound of pair k is the lower limit of pair k + 1, written as a
            // bound on x_j - x_i. For x_i - x_j <= 5 it says x_j - x_i < -5.
            cdd_path_push(g, j, i, negateBound(pairs[k].bound));
            if (!cdd_path_consistent(g)) {
                // No later interval is admitted either.
                cdd_path_pop(g, j);
                changed = true;
                break;
            }
            cdd_ref next;
            // The last interval has no finite upper bound, and cdd_path_push accepts finite bounds
            // only.
            if (pairs[k + 1].bound < RAW_INF) {
                cdd_path_push(g, i, j, pairs[k + 1].bound);
                next = pruneStep(child(k + 1), g);
                cdd_path_pop(g, i);
            } else {
                next = pruneStep(child(k + 1), g);
            }
            cdd_path_pop(g, j);
            if (next == nullptr) {
                decrement(current);
                dropPushed(base);
                return nullptr;
            }
            // A pair is written only when the child changes, so equal neighbours become one
            // interval. Pruned children A, A, B with bounds 2, 5 and infinity give (A, 5) and (B,
            // infinity). The reference held on current goes to the stack with its pair, and next
            // gets a new one.
            if (next != current) {
                pushPair(current, pairs[k].bound);
                increment(next);
                current = next;
            }
            changed = changed || next != child(k + 1);
        }
        // The child kept last is stretched to infinity, over any intervals that were dropped. This
        // changes no satisfiable valuation, because the path excludes those values.
        pushPair(current, RAW_INF);
        // Returning a itself preserves sharing with the input, and the collected pairs are thrown
        // away.
        if (!changed) {
            dropPushed(base);
            return a;
        }
        return buildPushed(level, base);
    }
}

cdd_ref combinePruneStep(cdd_ref a, cdd_ref b, int operation, cdd_path_graph& g);

// Walks the intervals of both operands side by side, cut at every bound of either one: bounds 3
// and 5 give the pieces up to 3, from 3 to 5, and above 5. Each piece combines the two children
// that are current there. As in pruneStep, leading pieces are dropped by their upper bounds and
// later ones by their lower limits.
cdd_ref combinePruneClockLevel(cdd_ref a, cdd_ref b, int operation, uint32_t top, cdd_path_graph& g)
{
    const auto i = static_cast<uint32_t>(levelEntry(top).clock1);
    const auto j = static_cast<uint32_t>(levelEntry(top).clock2);
    IntervalList first(a, top);
    IntervalList second(b, top);
    auto smallerBound = [&]() { return std::min(first.bound(), second.bound()); };

    raw_bound_t m = smallerBound();
    cdd_path_push(g, i, j, m);
    while (!cdd_path_consistent(g)) {
        cdd_path_pop(g, i);
        first.advanceAt(m);
        second.advanceAt(m);
        m = smallerBound();
        // No finite piece was admitted, so the path lies in the last one. An infinite bound cannot
        // be pushed, and the level is left out of the result.
        if (m == RAW_INF) {
            return combinePruneStep(first.child(), second.child(), operation, g);
        }
        cdd_path_push(g, i, j, m);
    }
    cdd_ref current = combinePruneStep(first.child(), second.child(), operation, g);
    cdd_path_pop(g, i);
    if (current == nullptr) {
        return nullptr;
    }
    increment(current);
    first.advanceAt(m);
    second.advanceAt(m);
    // From here on m is the lower limit of the piece in hand and w its upper bound, and both lists
    // already stand on that piece.
    raw_bound_t w = smallerBound();

    const std::size_t base = package.workStack.size();
    // Both callers have the lower limit from j still pushed and the upper bound from i already
    // popped. Pairs on the stack are given up by dropPushed, while current is not there yet and is
    // released separately.
    auto fail = [&]() {
        cdd_path_pop(g, j);
        decrement(current);
        dropPushed(base);
        return nullptr;
    };
    bool admitted = false;
    for (;;) {
        // Each way out of this loop by break leaves this constraint pushed, so that the last child
        // can be combined under it. It is popped after the loop, or by fail.
        cdd_path_push(g, j, i, negateBound(m));
        // The last piece has no upper bound to push, so its check only sets admitted and the child
        // is combined below. The other break means that this piece and all later ones are
        // excluded.
        if (w == RAW_INF) {
            admitted = cdd_path_consistent(g);
            break;
        }
        if (!cdd_path_consistent(g)) {
            break;
        }
        cdd_path_push(g, i, j, w);
        cdd_ref next = combinePruneStep(first.child(), second.child(), operation, g);
        cdd_path_pop(g, i);
        if (next == nullptr) {
            return fail();
        }
        cdd_path_pop(g, j);
        if (next != current) {
            pushPair(current, m);
            increment(next);
            current = next;
        }
        first.advanceAt(w);
        second.advanceAt(w);
        m = w;
        w = smallerBound();
    }
    if (admitted) {
        cdd_ref next = combinePruneStep(first.child(), second.child(), operation, g);
        if (next == nullptr) {
            return fail();
        }
        if (next != current) {
            pushPair(current, m);
            increment(next);
            current = next;
        }
    }
    cdd_path_pop(g, j);
    pushPair(current, RAW_INF);
    return buildPushed(top, base);
}

cdd_ref combinePruneStep(cdd_ref a, cdd_ref b, int operation, cdd_path_graph& g)
{
    // A rule that leaves one operand still prunes it, because that operand may hold paths that the
    // current one rules out. Only constant results can be returned at once.
    if (operation == CDD_AND) {
        if (a == b) {
            return pruneStep(b, g);
        }
        if (b == cdd_true) {
            return pruneStep(a, g);
        }
        if (a == cdd_false || b == cdd_false || a == cdd_negate(b)) {
            return cdd_false;
        }
        if (a == cdd_true) {
            return pruneStep(b, g);
        }
        // Here a positive extra terminal acts as true, a negative one as false.
        if (isExtraTerminal(a)) {
            return cdd_is_negated(a) ? a : pruneStep(b, g);
        }
        if (isExtraTerminal(b)) {
            return cdd_is_negated(b) ? b : pruneStep(a, g);
        }
    } else {
        if (a == b) {
            return cdd_false;
        }
        if (a == cdd_negate(b)) {
            return cdd_true;
        }
        if (a == cdd_false) {
            return pruneStep(b, g);
        }
        if (b == cdd_false) {
            return pruneStep(a, g);
        }
        // True XOR b is the negation of b. Negating first lets pruneStep carry the sign down, and
        // the pruned result is already the answer.
        if (a == cdd_true) {
            return pruneStep(cdd_negate(b), g);
        }
        if (b == cdd_true) {
            return pruneStep(cdd_negate(a), g);
        }
    }
    // Both operations are symmetric. With a fixed operand order, the cache is asked for the same
    // entry whichever way round the arguments came.
    if (bits(a) < bits(b)) {
        std::swap(a, b);
    }
    // Two leaves that none of the rules above settles have no defined combination.
    if (isLeaf(a) && isLeaf(b)) {
        reportTerminalClash(operation);
        return nullptr;
    }
    // The cached combination is not pruned for this path, so it still goes through pruneStep. A
    // pruned result depends on the constraints in g as well as on a and b, so it could not be
    // stored under the operands alone.
    if (cdd_ref hit = lookupApply(b, a, operation)) {
        // Keeps hit alive while pruneStep creates nodes.
        increment(hit);
        cdd_ref pruned = pruneStep(hit, g);
        if (pruned == hit) {
            decrement(hit);
        } else {
            cdd_release(hit);
        }
        return pruned;
    }
    const uint32_t top = topLevel(a, b);
    if (isBoolLevel(top)) {
        cdd_ref aLow, aHigh, bLow, bHigh;
        boolBranches(a, top, aLow, aHigh);
        boolBranches(b, top, bLow, bHigh);
        cdd_ref low = combinePruneStep(aLow, bLow, operation, g);
        if (low == nullptr) {
            return nullptr;
        }
        increment(low);
        cdd_ref high = combinePruneStep(aHigh, bHigh, operation, g);
        cdd_ref result = high == nullptr ? nullptr : cdd_make_bool_node(static_cast<int>(top), low, high);
        decrement(low);
        return result;
    }
    if (isClockLevel(top)) {
        return combinePruneClockLevel(a, b, operation, top, g);
    }
    return nullptr;
}

// Union by De Morgan: not (not a and not b). Callers rule out null operands first.
cdd_ref unionOf(cdd_ref a, cdd_ref b)
{
    cdd_ref both = cdd_combine(cdd_negate(a), cdd_negate(b), CDD_AND);
    return both == nullptr ? nullptr : cdd_negate(both);
}

/// a restricted to the level's interval (low, up]; a itself on the whole line.
cdd_ref restrictTo(cdd_ref a, uint32_t level, raw_bound_t low, raw_bound_t up)
{
    if (isMinusInfinity(low) && up >= RAW_INF) {
        return a;
    }
    return cdd_restrict_interval(a, static_cast<int>(level), low, up);
}

// Joins greedily from left to right. A run of intervals (low, bound] carries the union of its
// children in merged and grows while that changes no satisfiable valuation. When it has to end,
// its child is merged recursively, cut to the run and added to accumulated.
cdd_ref mergeStep(cdd_ref a)
{
    cdd_node* n = nodeOf(a);
    if (isLeafNode(n)) {
        return a;
    }
    const uint32_t level = levelOf(n);
    const uintptr_t negation = negationOf(a);
    if (isBoolLevel(level)) {
        Protect low(mergeStep(withNegation(boolChildren(n)[0], negation)));
        if (low.get() == nullptr) {
            return nullptr;
        }
        cdd_ref high = mergeStep(withNegation(boolChildren(n)[1], negation));
        return high == nullptr ? nullptr : cdd_make_bool_node(static_cast<int>(level), low.get(), high);
    }
    if (!isClockLevel(level)) {
        return cdd_false;
    }
    const cdd_pair* pairs = clockPairs(n);
    const uint32_t width = widthOf(n);
    auto child = [&](uint32_t k) { return withNegation(pairs[k].child, negation); };

    Protect accumulated(cdd_false);
    Protect merged(child(0));
    raw_bound_t low = CDD_MINUS_INF;
    for (uint32_t k = 0; k + 1 < width; ++k) {
        const raw_bound_t bound = pairs[k].bound;
        const raw_bound_t nextBound = pairs[k + 1].bound;
        const cdd_ref next = child(k + 1);
        // The node's function on (low, nextBound] as it is, and with the two
        // intervals joined.
        Protect kept(restrictTo(merged.get(), level, low, bound));
        // With bounds 3 and 7 and children A and B, asIs is A up to 3 together with B on (3, 7],
        // while joined is A or B everywhere up to 7. Their XOR holds just the points that joining
        // would add.
        Protect following(restrictTo(next, level, bound, nextBound));
        if (kept.get() == nullptr || following.get() == nullptr) {
            return nullptr;
        }
        Protect asIs(unionOf(kept.get(), following.get()));
        Protect joinedChildren(unionOf(merged.get(), next));
        if (asIs.get() == nullptr || joinedChildren.get() == nullptr) {
            return nullptr;
        }
        Protect joined(restrictTo(joinedChildren.get(), level, low, nextBound));
        if (joined.get() == nullptr) {
            return nullptr;
        }
        Protect difference(cdd_combine(asIs.get(), joined.get(), CDD_XOR));
        if (difference.get() == nullptr) {
            return nullptr;
        }
        // Added points matter only if some valuation reaches them. If A already forces the
        // difference to be at most 3 and B forces it above 3, all of them are unsatisfiable and
        // pruning leaves false.
        cdd_ref remaining = cdd_prune(difference.get());
        if (remaining == nullptr) {
            return nullptr;
        }
        if (remaining == cdd_false) {
            // low stays where it is, so the next comparison covers the whole run so far and not
            // just its last interval.
            merged.reset(joinedChildren.get());
            continue;
        }
        // Recursion waits until the run is complete, because the child to simplify is the union
        // and not the separate children.
        Protect inner(mergeStep(merged.get()));
        if (inner.get() == nullptr) {
            return nullptr;
        }
        Protect part(restrictTo(inner.get(), level, low, bound));
        if (part.get() == nullptr) {
            return nullptr;
        }
        accumulated.reset(unionOf(accumulated.get(), part.get()));
        if (accumulated.get() == nullptr) {
            return nullptr;
        }
        merged.reset(next);
        low = bound;
    }
    Protect last(mergeStep(merged.get()));
    if (last.get() == nullptr) {
        return nullptr;
    }
    // If every interval was joined, low is still minus infinity. The restriction then returns its
    // argument, and this level puts no interval on the result.
    Protect lastPart(restrictTo(last.get(), level, low, RAW_INF));
    if (lastPart.get() == nullptr) {
        return nullptr;
    }
    return unionOf(accumulated.get(), lastPart.get());
}

}  // namespace
}  // namespace cdd::detail

using namespace cdd::detail;

cdd_ref cdd_prune(cdd_ref a)
{
    if (a == nullptr) {
        return nullptr;
    }
    // Protects the argument while new nodes are made. The store starts empty, so only constraints
    // inside a itself can rule out a path.
    Protect keep(a);
    cdd_path_graph g(static_cast<uint32_t>(package.clockCount));
    return pruneStep(a, g);
}

cdd_ref cdd_combine_prune(cdd_ref a, cdd_ref b, int operation)
{
    if (a == nullptr || b == nullptr) {
        return nullptr;
    }
    assert(operation == CDD_AND || operation == CDD_XOR);
    Protect keepA(a);
    Protect keepB(b);
    // One store serves the whole recursion, which works because each step leaves it with the
    // constraints it found.
    cdd_path_graph g(static_cast<uint32_t>(package.clockCount));
    return combinePruneStep(a, b, operation, g);
}

cdd_ref cdd_merge_intervals(cdd_ref a)
{
    if (a == nullptr) {
        return nullptr;
    }
    Protect keep(a);
    return mergeStep(a);
}
