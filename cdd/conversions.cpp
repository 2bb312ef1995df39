// Diagram of a zone, one zone out of a diagram, and zone inclusion.

#include "cdd/conversions.h"

#include "cdd/apply.h"
#include "cdd/package.h"
#include "dbm/dbm.h"
#include "dbm/minimal_graph.h"

#include <array>
#include <cstring>
#include <vector>

namespace cdd::detail {
namespace {

/// Scratch of n words: on the call stack for small dimensions.
template <typename T, std::size_t Inline>
class Scratch
{
public:
    // Picks the storage once. For matrices of 256 words dimension 16 still fits inline, while 17
    // needs 289 words and goes to the heap. Inline words start uninitialised, so users must write
    // before they read.
    explicit Scratch(std::size_t n)
    {
        if (n > Inline) {
            heap_.resize(n);
            data_ = heap_.data();
        } else {
            data_ = inline_.data();
        }
    }
    T* data() { return data_; }

private:
    std::array<T, Inline> inline_;
    std::vector<T> heap_;
    // May point into this very object, so it is valid only while the object stays in place.
    T* data_;
};

using MatrixScratch = Scratch<raw_bound_t, 256>;

// Looks for a part of the zone that the diagram misses. At a clock node the zone is cut to each
// interval in turn and the child must contain that piece; the first piece not contained settles
// the answer as 0.
int containsStep(cdd_ref a, const raw_bound_t* zone, uint32_t dim)
{
    if (isLeaf(a)) {
        return isPositiveLeaf(a) ? 1 : 0;
    }
    cdd_node* n = nodeOf(a);
    const uint32_t level = levelOf(n);
    const uintptr_t negation = negationOf(a);
    if (isBoolLevel(level)) {
        return containsStep(withNegation(boolChildren(n)[0], negation), zone, dim) != 0 &&
                       containsStep(withNegation(boolChildren(n)[1], negation), zone, dim) != 0
                   ? 1
                   : 0;
    }
    if (!isClockLevel(level)) {
        return 1;
    }
    const auto i = static_cast<uint32_t>(levelEntry(level).clock1);
    const auto j = static_cast<uint32_t>(levelEntry(level).clock2);
    if (i >= dim || j >= dim) {
        return 0;
    }
    const std::size_t entries = std::size_t{dim} * dim;
    // Each recursion depth has its own buffer, because the child reads this one as its zone.
    MatrixScratch buffer(entries);
    const cdd_pair* pairs = clockPairs(n);
    const uint32_t width = widthOf(n);
    for (uint32_t k = 0; k < width; ++k) {
        const cdd_ref child = withNegation(pairs[k].child, negation);
        // A positive leaf covers its whole interval, so the copy and the cut can be spared.
        if (isPositiveLeaf(child)) {
            continue;
        }
        // Copied afresh for each interval, as the previous cut changed the buffer.
        std::memcpy(buffer.data(), zone, entries * sizeof(raw_bound_t));
        // The interval starts above the previous bound, which is an upper bound on the reversed
        // difference. With bounds 3, 8, INF the second interval gives x_j - x_i within -2 and x_i
        // - x_j within 8. The first interval has no lower end.
        const dbm::diff_constraint_t constraints[2] = {
            {j, i, k == 0 ? RAW_INF : negateBound(pairs[k - 1].bound)},
            {i, j, pairs[k].bound},
        };
        // If the cut leaves nothing, the zone does not meet this interval and the child does not
        // matter.
        if (dbm::dbm_apply_constraints(buffer.data(), dim, constraints, 2) &&
            containsStep(child, buffer.data(), dim) == 0) {
            return 0;
        }
    }
    return 1;
}

cdd_ref refuseZone(raw_bound_t* zone)
{
    // The buffer may already be partly tightened; the mark keeps it from being taken for a zone.
    zone[0] = -1;
    cdd_error(CDD_ERROR_NO_ZONE);
    return nullptr;
}

}  // namespace
}  // namespace cdd::detail

using namespace cdd::detail;

cdd_ref cdd_from_zone(const dbm::raw_bound_t* zone, uint32_t dim)
{
    assert(dim >= 1 && dim <= static_cast<uint32_t>(package.clockCount > 0 ? package.clockCount : 1));
    Scratch<uint32_t, 32> graph(dbm::graphWords(dim));
    dbm::dbm_minimal_graph(zone, dim, graph.data());

    cdd_ref result = cdd_true;
    // Runs from the last level to the first, since a node must stand above the nodes of larger
    // level numbers it points to.
    for (std::size_t l = package.levels.size(); l-- > 0;) {
        const cdd_level& level = package.levels[l];
        if (level.kind != CDD_CLOCK_LEVEL) {
            continue;
        }
        const auto i = static_cast<uint32_t>(level.clock1);
        const auto j = static_cast<uint32_t>(level.clock2);
        if (i >= dim || j >= dim) {
            continue;
        }
        const bool lower = dbm::graphHasEdge(graph.data(), dim, j, i);
        const bool upper = dbm::graphHasEdge(graph.data(), dim, i, j);
        // Bounds that follow from others are not in the minimal graph, so they get no node.
        if (!lower && !upper) {
            continue;
        }
        const raw_bound_t up = zone[dbm::entryIndex(dim, i, j)];
        cdd_ref node;
        if (lower) {
            const raw_bound_t reverse = zone[dbm::entryIndex(dim, j, i)];
            const std::size_t base = package.workStack.size();
            // With reverse -2 and up 8 the pairs are (false, 3), (result, 8), (false, INF). The
            // first child is plain false, so no normalising is needed.
            pushPair(cdd_false, reverse >= RAW_INF ? CDD_MINUS_INF : negateBound(reverse));
            if (upper) {
                pushPair(result, up);
                pushPair(cdd_false, RAW_INF);
            } else {
                pushPair(result, RAW_INF);
            }
            // These pairs were pushed without taking counts, so the stack is just cut back;
            // dropPushed would give back counts nobody took.
            node = cdd_make_clock_node(static_cast<int>(l), &package.workStack[base],
                                       static_cast<int>(package.workStack.size() - base));
            package.workStack.resize(base);
        } else {
            // Without a lower bound the chain so far is the first child and may be negated. For
            // result true the stored pairs are (false, up), (true, INF), and flipping the node
            // restores (true, up), (false, INF).
            const uintptr_t negation = negationOf(result);
            node = withNegation(cdd_make_two_pair_node(static_cast<int>(l), withNegation(result, negation), up,
                                                       withNegation(cdd_false, negation)),
                                negation);
        }
        if (node == nullptr) {
            decrement(result);
            return nullptr;
        }
        // The new node is counted before the count on the old chain is given up.
        increment(node);
        decrement(result);
        result = node;
    }
    // Gives up the building count, so the caller receives an unreferenced result and must take its
    // own.
    decrement(result);
    return result;
}

cdd_ref cdd_take_zone(cdd_ref diagram, dbm::raw_bound_t* zone, uint32_t dim)
{
    // The buffer is not written in this case, not even marked empty.
    if (diagram == nullptr) {
        return nullptr;
    }
    dbm::dbm_set_unconstrained(zone, dim);
    Scratch<uint32_t, 8> marks(dbm::bitWords(dim));
    // Scratch does not clear its inline words. The tightenings below record their clocks here, and
    // the matrix is closed once, at the leaf.
    std::fill(marks.data(), marks.data() + dbm::bitWords(dim), 0u);

    cdd_ref r = diagram;
    while (!isLeaf(r)) {
        cdd_node* n = nodeOf(r);
        const uint32_t level = levelOf(n);
        if (!isClockLevel(level)) {
            return refuseZone(zone);
        }
        const auto i = static_cast<uint32_t>(levelEntry(level).clock1);
        const auto j = static_cast<uint32_t>(levelEntry(level).clock2);
        if (i >= dim || j >= dim) {
            return refuseZone(zone);
        }
        const cdd_pair* pairs = clockPairs(n);
        const uintptr_t negation = negationOf(r);
        cdd_ref taken = withNegation(pairs[0].child, negation);
        raw_bound_t lowerLimit = RAW_INF;
        raw_bound_t bound = pairs[0].bound;
        // If the first interval is false, the path takes the second, whose lower end is the first
        // bound: with bounds 3 and 8 the zone gets x_j - x_i within -2 and x_i - x_j within 8.
        if (isNegativeLeaf(taken)) {
            taken = withNegation(pairs[1].child, negation);
            lowerLimit = negateBound(pairs[0].bound);
            bound = pairs[1].bound;
        }
        if (!dbm::dbm_tighten_marked(zone, dim, j, i, lowerLimit, marks.data()) ||
            !dbm::dbm_tighten_marked(zone, dim, i, j, bound, marks.data())) {
            return refuseZone(zone);
        }
        r = taken;
    }
    // The path ends in a negative leaf only on diagrams that were not
    // pruned or hold negated extra terminals; its zone is not in the diagram.
    if (isNegativeLeaf(r) || !dbm::dbm_close_marked(zone, dim, marks.data())) {
        return refuseZone(zone);
    }
    // The caller may hold no count on the diagram, and building the zone's diagram creates nodes.
    Protect keep(diagram);
    Protect taken(cdd_from_zone(zone, dim));
    // Here the buffer keeps the closed zone although null is returned, unlike a refusal, which
    // marks it empty.
    if (taken.get() == nullptr) {
        return nullptr;
    }
    return cdd_combine(diagram, cdd_negate(taken.get()), CDD_AND);
}

int cdd_contains_zone(cdd_ref diagram, const dbm::raw_bound_t* zone, uint32_t dim)
{
    // Only reads nodes and creates none, so the diagram needs no protection.
    return containsStep(diagram, zone, dim);
}
