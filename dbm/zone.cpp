/*
 * Keeps the storage behind a zone handle, compares zones and prints them. A write path either
 * reuses the block when this handle alone holds it or moves the handle to a new block and gives up
 * one reference, so other holders never see the change. The comparisons first settle identical
 * words and empty zones, which have no matrix, and go to the entries last. The text form works on
 * a private edge set, taken from the minimal graph or from the finite entries, and strikes edges
 * out as it prints them.
 */
#include "dbm/zone.h"

#include <algorithm>
#include <string>
#include <vector>

namespace dbm {

zone_t::zone_t(const raw_bound_t* raw, uint32_t dim): word_(0)
{
    assert(dbm_check_invariants(raw, dim) && !dbm_diagonal_negative(raw, dim));
    zone_rep_t* block = newZoneRep(dim);
    std::copy_n(raw, entryCount(dim), block->matrix());
    word_ = reinterpret_cast<uintptr_t>(block);
}

raw_bound_t* zone_t::copyForWriting()
{
    // Called with more than one reference, so the decrement below cannot reach zero and nothing
    // has to be freed. The new block is obtained before the count drops, so the handle still owns
    // its old block if the allocation throws.
    zone_rep_t* shared = rep();
    const uint32_t dim = shared->dimension();
    zone_rep_t* copy = newZoneRep(dim);
    std::copy_n(shared->matrix(), entryCount(dim), copy->matrix());
    --shared->refCount;
    word_ = reinterpret_cast<uintptr_t>(copy);
    return copy->matrix();
}

raw_bound_t* zone_t::writableForOverwrite()
{
    // Unlike copyForWriting, a shared block is replaced without copying its entries, so the caller
    // has to write the whole matrix.
    zone_rep_t* block = rep();
    if (block->refCount <= 1) {
        block->prepareInPlace();
        return block->matrix();
    }
    zone_rep_t* fresh = newZoneRep(block->dimension());
    --block->refCount;
    word_ = reinterpret_cast<uintptr_t>(fresh);
    return fresh->matrix();
}

raw_bound_t* zone_t::replaceStorage(uint32_t dim)
{
    // Works for an empty handle too, because release does nothing on a tagged word.
    zone_rep_t* fresh = newZoneRep(dim);
    release();
    word_ = reinterpret_cast<uintptr_t>(fresh);
    return fresh->matrix();
}

void zone_t::becomeUnit()
{
    zone_t unit = zone_storage::unitZone();
    // The old word moves into the local handle, whose destructor gives up the old reference.
    swap(unit);
}

void zone_t::assignRaw(const raw_bound_t* raw, uint32_t dim)
{
    if (!isEmpty() && getDimension() == dim) {
        // An equal matrix leaves the block shared, interned and with its graph cache. This also
        // covers raw pointing at this zone's own matrix.
        if (equalsRaw(raw)) {
            return;
        }
        std::copy_n(raw, entryCount(dim), writableForOverwrite());
        return;
    }
    // replaceStorage gives up the old block before the copy runs, so raw must not lie in a block
    // that only this handle holds.
    std::copy_n(raw, entryCount(dim), replaceStorage(dim));
}

void zone_t::copyTo(raw_matrix raw) const
{
    if (isEmpty()) {
        // A negative diagonal entry marks emptiness; the rest of the buffer is left as it was.
        raw[0] = -1;
        return;
    }
    std::copy_n(rep()->matrix(), entryCount(rep()->dimension()), raw);
}

void zone_t::intern()
{
    if (isEmpty() || rep()->isInterned()) {
        return;
    }
    // No count changes here: the handle passes its reference in and takes over the one on the
    // returned block.
    word_ = reinterpret_cast<uintptr_t>(zone_intern_table::intern(rep()));
}

// ---- Comparisons ----

bool zone_t::operator==(const zone_t& other) const
{
    // Equal words mean the same block or two empty zones of one dimension. Past this test, an
    // empty operand therefore makes the zones unequal.
    if (word_ == other.word_) {
        return true;
    }
    if (isEmpty() || other.isEmpty()) {
        return false;
    }
    const zone_rep_t* a = rep();
    const zone_rep_t* b = other.rep();
    // Equal interned zones share one block.
    if (a->isInterned() && b->isInterned()) {
        return false;
    }
    const uint32_t dim = a->dimension();
    return dim == b->dimension() && std::equal(a->matrix(), a->matrix() + entryCount(dim), b->matrix());
}

bool zone_t::equalsRaw(const raw_bound_t* raw) const
{
    if (isEmpty()) {
        return false;
    }
    // raw carries no dimension, so it must hold at least as many entries as this zone's matrix.
    const raw_bound_t* mine = rep()->matrix();
    return std::equal(mine, mine + entryCount(rep()->dimension()), raw);
}

bool zone_t::operator<=(const zone_t& other) const
{
    if (word_ == other.word_) {
        return true;
    }
    if (isEmpty()) {
        return getDimension() == other.getDimension();
    }
    if (other.isEmpty()) {
        return false;
    }
    const uint32_t dim = getDimension();
    return dim == other.getDimension() && dbm_included_in(getMatrix(), other.getMatrix(), dim);
}

relation_t zone_t::relation(const zone_t& other) const
{
    if (word_ == other.word_) {
        return RELATION_EQUAL;
    }
    const bool sameDimension = getDimension() == other.getDimension();
    // Two empty zones of one dimension have already compared equal by word, so here the other zone
    // is non-empty or the dimensions differ.
    if (isEmpty()) {
        return sameDimension ? RELATION_SUBSET : RELATION_DIFFERENT;
    }
    if (other.isEmpty()) {
        return sameDimension ? RELATION_SUPERSET : RELATION_DIFFERENT;
    }
    return sameDimension ? dbm_compare(getMatrix(), other.getMatrix(), getDimension()) : RELATION_DIFFERENT;
}

relation_t zone_t::relation(const raw_bound_t* raw, uint32_t dim) const
{
    if (isEmpty()) {
        return getDimension() == dim ? RELATION_SUBSET : RELATION_DIFFERENT;
    }
    return getDimension() == dim ? dbm_compare(getMatrix(), raw, dim) : RELATION_DIFFERENT;
}

bool zone_t::strictlyInsideRaw(const raw_bound_t* raw) const
{
    return isEmpty() || dbm_compare(getMatrix(), raw, getDimension()) == RELATION_SUBSET;
}

bool zone_t::strictlyContainsRaw(const raw_bound_t* raw) const
{
    return !isEmpty() && dbm_compare(getMatrix(), raw, getDimension()) == RELATION_SUPERSET;
}

// ---- Text form ----

namespace {

/// Asks the accessor at most once per clock.
class ClockNames
{
public:
    // A null pointer marks a name not asked for yet. Only addresses are kept, so the accessor's
    // strings must stay in place while the text is built.
    ClockNames(const ClockAccessor& accessor, uint32_t dim): accessor_(accessor), names_(dim, nullptr) {}

    const std::string& operator()(uint32_t i)
    {
        if (names_[i] == nullptr) {
            names_[i] = &accessor_.getClockName(i);
        }
        return *names_[i];
    }

private:
    const ClockAccessor& accessor_;
    std::vector<const std::string*> names_;
};

const char* comparison(raw_bound_t b)
{
    return isStrict(b) ? "<" : "<=";
}

/// The two bounds of a pair leave a single value.
bool singleValue(raw_bound_t b, raw_bound_t opposite)
{
    // For x<=3 and 0-x<=-3 the sum is <=0, which leaves x==3. If either bound is strict the sum is
    // <0 and no single value results. Infinity is ruled out before adding.
    return opposite != RAW_INF && boundSum(b, opposite) == LE_ZERO;
}

}  // namespace

std::string zone_t::text(const ClockAccessor& accessor, bool full) const
{
    if (isEmpty()) {
        return "false";
    }
    const uint32_t dim = getDimension();
    const raw_bound_t* D = getMatrix();
    // A copy, because edges are cleared during printing and the cached minimal graph must stay
    // intact.
    std::vector<uint32_t> edges(graphWords(dim), 0u);
    uint64_t count = 0;
    if (full) {
        for (uint32_t i = 0; i < dim; ++i) {
            for (uint32_t j = 0; j < dim; ++j) {
                if (i != j && D[entryIndex(dim, i, j)] != RAW_INF) {
                    graphSetEdge(edges.data(), dim, i, j);
                    ++count;
                }
            }
        }
    } else {
        const uint32_t* graph = minGraph(count);
        std::copy_n(graph, edges.size(), edges.begin());
        // Bounds that only say x>=0 are dropped, so a zone with nothing else prints as "true". The
        // full form keeps them.
        count = dbm_drop_zero_lower_edges(D, dim, edges.data(), count);
    }
    if (count == 0) {
        return "true";
    }

    ClockNames name(accessor, dim);
    std::vector<std::string> items;
    for (uint32_t i = 1; i < dim; ++i) {
        if (!graphHasEdge(edges.data(), dim, 0, i)) {
            continue;
        }
        // Entry (0,i) bounds 0-x_i, so the constant is negated: <=-1 prints as "1<=x".
        const raw_bound_t b = D[i];
        if (singleValue(b, D[entryIndex(dim, i, 0)])) {
            // The equality already states the upper bound, so its edge goes before the second loop
            // can print it again.
            graphClearEdge(edges.data(), dim, i, 0);
            items.push_back(name(i) + "==" + std::to_string(-boundConstant(b)));
        } else {
            items.push_back(std::to_string(-boundConstant(b)) + comparison(b) + name(i));
        }
    }
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t k = 0; k < dim; ++k) {
            if (!graphHasEdge(edges.data(), dim, i, k)) {
                continue;
            }
            const raw_bound_t b = D[entryIndex(dim, i, k)];
            // Column 0 holds the plain upper bound, so no difference is written. An equality can
            // still turn up there when the graph has edge (i,0) but not (0,i).
            const std::string difference = k != 0 ? name(i) + "-" + name(k) : name(i);
            if (singleValue(b, D[entryIndex(dim, k, i)])) {
                // The pair is printed once, from whichever of its two edges comes first.
                graphClearEdge(edges.data(), dim, k, i);
                items.push_back(k != 0 && b == LE_ZERO ? name(i) + "==" + name(k)
                                                        : difference + "==" + std::to_string(boundConstant(b)));
            } else if (k != 0 && (b == LE_ZERO || b == LS_ZERO)) {
                items.push_back(name(i) + comparison(b) + name(k));
            } else {
                items.push_back(difference + comparison(b) + std::to_string(boundConstant(b)));
            }
        }
    }
    std::string text = "(";
    for (std::size_t k = 0; k < items.size(); ++k) {
        text += k == 0 ? "" : " && ";
        text += items[k];
    }
    return text + ")";
}

}  // namespace dbm
