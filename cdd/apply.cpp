// And/xor apply with its cache, if-then-else and the constraint builders.

#include "cdd/apply.h"

#include "cdd/apply_internal.h"
#include "cdd/package.h"

#include <cstdio>
#include <utility>

namespace cdd::detail {

// Combines two diagrams by recursive descent and builds the diagrams of single constraints.
// cdd_combine protects its operands, sets the operation in the package and enters applyStep, which
// settles the leaf cases, asks the cache and then splits both operands at their top level. Clock
// levels go through applyClockLevel, which collects pairs on the shared work stack; buildPushed
// makes a node of those from base on and pops them. Here every pushed child owns one count that
// must be given back exactly once. Null means failure and is passed up.
cdd_ref buildPushed(uint32_t level, std::size_t base)
{
    std::vector<cdd_pair>& stack = package.workStack;
    const std::size_t n = stack.size() - base;
    const uintptr_t negation = negationOf(stack[base].child);
    // Flipping every child by the first child's negation, and the finished node back, keeps the
    // meaning while the stored first child is never negated: (true, 3), (false, INF) is stored as
    // (false, 3), (true, INF) and returned negated.
    for (std::size_t k = base; k < stack.size(); ++k) {
        stack[k].child = withNegation(stack[k].child, negation);
    }
    cdd_ref result = cdd_make_clock_node(static_cast<int>(level), &stack[base], static_cast<int>(n));
    // The counts go back only after the node is built, so the children stay counted during that
    // call.
    dropPushed(base);
    return result == nullptr ? nullptr : withNegation(result, negation);
}

void dropPushed(std::size_t base)
{
    std::vector<cdd_pair>& stack = package.workStack;
    // Entries below base belong to enclosing calls and must stay.
    for (std::size_t k = base; k < stack.size(); ++k) {
        decrement(stack[k].child);
    }
    stack.resize(base);
}

void reportTerminalClash(int operation)
{
    std::fprintf(stderr, "Diagram is wrong: '%s' between extra terminal nodes.\n",
                 operation == CDD_AND ? "and" : "xor");
}

namespace {

cdd_ref applyStep(cdd_ref a, cdd_ref b);

// Walks both interval lists in step and cuts the line at each bound of either. Bounds 3, INF
// against 5, INF give pieces ending at 3, 5 and INF, each the combination of the two children
// valid there.
cdd_ref applyClockLevel(cdd_ref a, cdd_ref b, uint32_t top)
{
    IntervalList first(a, top);
    IntervalList second(b, top);
    cdd_ref current = applyStep(first.child(), second.child());
    if (current == nullptr) {
        return nullptr;
    }
    // Kept as an index, not a pointer: the recursive calls push on the same stack and may make it
    // reallocate.
    const std::size_t base = package.workStack.size();
    increment(current);
    for (;;) {
        const dbm::raw_bound_t end = std::min(first.bound(), second.bound());
        // Both lists end at RAW_INF, so the minimum reaches it only when both stand on their last
        // pair; advanceAt therefore never runs past the end.
        if (end == RAW_INF) {
            break;
        }
        first.advanceAt(end);
        second.advanceAt(end);
        cdd_ref next = applyStep(first.child(), second.child());
        if (next == nullptr) {
            // current is counted but not yet pushed, so dropPushed would miss it.
            decrement(current);
            dropPushed(base);
            return nullptr;
        }
        // Neighbouring pieces with the same child are joined by pushing nothing, so the open piece
        // simply grows. Otherwise the count on current passes to the pushed pair and next takes
        // its own.
        if (next != current) {
            pushPair(current, end);
            increment(next);
            current = next;
        }
    }
    pushPair(current, RAW_INF);
    return buildPushed(top, base);
}

cdd_ref applyStep(cdd_ref a, cdd_ref b)
{
    if (package.applyOperation == CDD_AND) {
        if (a == b) {
            return b;
        }
        if (b == cdd_true) {
            return a;
        }
        if (b == cdd_false || a == cdd_false || a == cdd_negate(b)) {
            return cdd_false;
        }
        if (a == cdd_true) {
            return b;
        }
    } else {
        if (a == b) {
            return cdd_false;
        }
        if (a == cdd_negate(b)) {
            return cdd_true;
        }
        if (a == cdd_false) {
            return b;
        }
        if (b == cdd_false) {
            return a;
        }
        if (a == cdd_true) {
            return cdd_negate(b);
        }
        if (b == cdd_true) {
            return cdd_negate(a);
        }
    }
    // Both operations are commutative, so ordering the operands lets a, b and b, a share one cache
    // entry.
    if (bits(a) < bits(b)) {
        std::swap(a, b);
    }
    if (isLeaf(a) && isLeaf(b)) {
        // Two different extra terminals have no combined value.
        reportTerminalClash(package.applyOperation);
        return nullptr;
    }
    const int operation = package.applyOperation;
    if (cdd_ref hit = lookupApply(b, a, operation)) {
        // The cache takes no count on its results, so a hit may have lost its last one since it
        // was stored.
        reviveIfDead(hit);
        return hit;
    }

    const uint32_t top = topLevel(a, b);
    cdd_ref result = nullptr;
    if (isBoolLevel(top)) {
        cdd_ref aLow, aHigh, bLow, bHigh;
        boolBranches(a, top, aLow, aHigh);
        boolBranches(b, top, bLow, bHigh);
        cdd_ref low = applyStep(aLow, bLow);
        if (low == nullptr) {
            return nullptr;
        }
        // low is unreferenced, so it is counted while the high branch is computed and given back
        // even when that fails.
        increment(low);
        cdd_ref high = applyStep(aHigh, bHigh);
        result = high == nullptr ? nullptr : cdd_make_bool_node(static_cast<int>(top), low, high);
        decrement(low);
    } else if (isClockLevel(top)) {
        result = applyClockLevel(a, b, top);
    }
    // Failures are not stored, as lookupApply reads a null result as a miss.
    if (result != nullptr) {
        package.applyCache[applySlot(b, a, operation)] = ApplyEntry{result, b, a, operation};
    }
    return result;
}

/// The two-pair node (true, b), (false, +inf) through its negated form.
cdd_ref trueBelow(int level, dbm::raw_bound_t b)
{
    // The first child of a stored node may not be negated, and true is the negated leaf, so the
    // complement is built and flipped.
    return cdd_negate(cdd_make_two_pair_node(level, cdd_false, b, cdd_true));
}

/// The node (false, low), (true, up), (false, +inf) for finite low < up.
cdd_ref trueBetween(int level, dbm::raw_bound_t low, dbm::raw_bound_t up)
{
    const cdd_pair pairs[3] = {{cdd_false, low, 0}, {cdd_true, up, 0}, {cdd_false, RAW_INF, 0}};
    if (package.maxWidth < 3) {
        cdd_error(CDD_ERROR_WIDTH);
        return nullptr;
    }
    return cdd_make_clock_node(level, pairs, 3);
}

/// The diagram of a level's difference in (low, up], low and up already
/// checked: not both infinite.
cdd_ref intervalOnLevel(int level, dbm::raw_bound_t low, dbm::raw_bound_t up)
{
    // Empty intervals: with low 7 and up 7 nothing lies above 7 and within 7. Low 3 and up 7 go on
    // to the three-pair node, low 3 and infinite up to the two-pair node at the end.
    if (isMinusInfinity(up) || low >= RAW_INF || (!isMinusInfinity(low) && low >= up)) {
        return cdd_false;
    }
    if (isMinusInfinity(low)) {
        return trueBelow(level, up);
    }
    if (up < RAW_INF) {
        return trueBetween(level, low, up);
    }
    return cdd_make_two_pair_node(level, cdd_false, low, cdd_true);
}

}  // namespace

}  // namespace cdd::detail

using namespace cdd::detail;

cdd_ref cdd_combine(cdd_ref a, cdd_ref b, int operation)
{
    if (a == nullptr || b == nullptr) {
        return nullptr;
    }
    assert(operation == CDD_AND || operation == CDD_XOR);
    // Operands may arrive without a count; these guards hold one on each until the result is
    // known.
    Protect keepA(a);
    Protect keepB(b);
    // Restored afterwards, so the operation setting of the package is the same as before the call.
    const int previous = package.applyOperation;
    package.applyOperation = operation;
    cdd_ref result = applyStep(a, b);
    package.applyOperation = previous;
    return result;
}

cdd_ref cdd_ite(cdd_ref c, cdd_ref t, cdd_ref e)
{
    if (c == nullptr || t == nullptr || e == nullptr) {
        return nullptr;
    }
    Protect keepC(c);
    Protect keepT(t);
    Protect keepE(e);
    Protect d(cdd_combine(c, t, CDD_AND));
    Protect h(cdd_combine(cdd_negate(c), e, CDD_AND));
    if (d.get() == nullptr || h.get() == nullptr) {
        return nullptr;
    }
    // The "or" of the two halves by De Morgan. With c true, d is t and h is false, so both is not
    // t and the result is t.
    cdd_ref both = cdd_combine(cdd_negate(d.get()), cdd_negate(h.get()), CDD_AND);
    return both == nullptr ? nullptr : cdd_negate(both);
}

cdd_ref cdd_attach_terminal(cdd_ref a, int k)
{
    // "And" with the terminal turns true leaves into it and leaves false ones alone; a leaf that
    // is another extra terminal makes the result null.
    return cdd_combine(a, cdd_terminal(k), CDD_AND);
}

cdd_ref cdd_bool_var(int level)
{
    return cdd_make_bool_node(level, cdd_false, cdd_true);
}

cdd_ref cdd_interval(int level, dbm::raw_bound_t low, dbm::raw_bound_t up)
{
    if (isMinusInfinity(low) && up >= RAW_INF) {
        cdd_error(CDD_ERROR_INTERVAL);
        return nullptr;
    }
    return intervalOnLevel(level, low, up);
}

cdd_ref cdd_level_upper(int level, dbm::raw_bound_t b)
{
    if (b >= RAW_INF) {
        return cdd_true;
    }
    if (isMinusInfinity(b)) {
        return cdd_false;
    }
    return trueBelow(level, b);
}

cdd_ref cdd_clock_upper(int i, int j, dbm::raw_bound_t b)
{
    assert(i != j);
    // Levels exist only for pairs with the larger clock first, so the other order is rewritten for
    // the reversed difference. With i = 1, j = 2, b = 7 the node is (false, -6), (true, INF) on
    // x_2 - x_1.
    if (i > j) {
        return cdd_level_upper(levelOfPair(i, j), b);
    }
    if (b >= RAW_INF) {
        return cdd_true;
    }
    // x_i - x_j within b is x_j - x_i above 1 - b; a bound at or beyond the
    // infinities (b at minus infinity) leaves nothing or everything.
    const int64_t negated = int64_t{1} - b;
    // Computed in 64 bits so that a very low b cannot wrap; the cast back comes only after both
    // infinities are ruled out.
    if (negated >= RAW_INF) {
        return cdd_false;
    }
    if (isMinusInfinity(negated)) {
        return cdd_true;
    }
    return cdd_make_two_pair_node(levelOfPair(j, i), cdd_false, static_cast<dbm::raw_bound_t>(negated), cdd_true);
}

cdd_ref cdd_clock_interval(int i, int j, dbm::raw_bound_t low, dbm::raw_bound_t up)
{
    assert(i != j);
    if (isMinusInfinity(low) && up >= RAW_INF) {
        cdd_error(CDD_ERROR_INTERVAL);
        return nullptr;
    }
    // Reversing the difference also swaps the ends: low 3 and up 8 become low -7 and up -2.
    if (i > j) {
        return intervalOnLevel(levelOfPair(i, j), low, up);
    }
    // low < x_i - x_j <= up is 1 - up < x_j - x_i <= 1 - low.
    return intervalOnLevel(levelOfPair(j, i), up >= RAW_INF ? CDD_MINUS_INF : negateBound(up), negateBound(low));
}

cdd_ref cdd_restrict_interval(cdd_ref a, int level, dbm::raw_bound_t low, dbm::raw_bound_t up)
{
    if (a == nullptr) {
        return nullptr;
    }
    // Building the interval may create nodes before cdd_combine protects a, so a is counted from
    // here.
    Protect keepA(a);
    Protect interval(cdd_interval(level, low, up));
    // A refused interval is null and makes this null too, so an unbounded low and up do not give a
    // back unchanged.
    return cdd_combine(a, interval.get(), CDD_AND);
}
