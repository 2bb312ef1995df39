/*
 * Gives each leaf of a cloud tree its own sample filter by keeping a filter tree of the same shape
 * beside it. Offered samples walk down both trees together. After a batch, collectLeaves lets
 * leaves with nothing to separate learn at once and lists the others with a disagreement score,
 * and trySplit either divides such a leaf in both trees or lets its cloud learn the samples.
 * Filter nodes hold plain pointers into the cloud tree, refreshed on each walk.
 */
#include "learning/split_filters.h"

#include "base/random.h"

#include <map>
#include <type_traits>

// Gives 0, 1 and 2 for themselves, 2 for 3 to 5, and half rounded down above that, so 7 gives 3.
// Only 0 gives 0.
std::size_t splitBudget(std::size_t n)
{
    if (n > 5) {
        return n / 2;
    }
    if (n >= 3) {
        return 2;
    }
    return n;
}

template <class Base>
void SplitFilter<Base>::dropChildren()
{
    high.reset();
    low.reset();
}

template <class Base>
void SplitFilter<Base>::finish(uint64_t capacity, bool minimise)
{
    // Children are created and dropped in pairs, so a node that is not a leaf has both.
    if (isLeaf()) {
        Base::finish(capacity, minimise);
        return;
    }
    low->finish(capacity, minimise);
    high->finish(capacity, minimise);
}

template <class Base>
void SplitFilter<Base>::addAt(SplitCloud* c, const ValueVector& point, const Edge* edge, double value,
                              uint64_t capacity, bool minimise)
{
    SplitFilter* node = this;
    while (true) {
        // Set anew on each visit, because assigning a cloud replaces its child objects and would
        // leave an older pointer dangling.
        node->cloud = c;
        // A cloud leaf under an inner filter node (a strategy copied in by a
        // reset) makes the filter a leaf again, so both trees stay alike.
        if (!node->isLeaf() && (c == nullptr || c->isLeaf())) {
            node->dropChildren();
        }
        if (node->isLeaf()) {
            node->Base::add(point, edge, value, capacity, minimise);
            return;
        }
        const std::size_t variable = c->testedVariable();
        // The point is too short for the test, so the sample is dropped; SplitCloud::predict gives
        // up at the same place.
        if (variable >= point.length) {
            return;
        }
        // The same comparison as in SplitCloud::predict, so a sample reaches the leaf that will
        // later score its point.
        if (c->splitBound() > point[variable]) {
            node = node->low.get();
            c = c->lowChild();
        } else {
            node = node->high.get();
            c = c->highChild();
        }
    }
}

template <class Base>
void SplitFilter<Base>::collectLeaves(SplitFilter* node, SplitCloud* c,
                                      std::vector<std::pair<uint64_t, SplitFilter*>>& candidates, uint64_t capacity,
                                      bool minimise)
{
    if (node == nullptr || c == nullptr) {
        return;
    }
    node->cloud = c;
    if (!node->isLeaf()) {
        if (c->isLeaf()) {
            // The node goes on below as a leaf. The samples of its former children are gone with
            // them.
            node->dropChildren();
        } else {
            collectLeaves(node->low.get(), c->lowChild(), candidates, capacity, minimise);
            collectLeaves(node->high.get(), c->highChild(), candidates, capacity, minimise);
            return;
        }
    }
    if (!c->isLeaf()) {
        // The cloud is finer than the filter: its leaves learn nothing here.
        return;
    }
    const Edge* preferred = nullptr;
    double most = 0;
    bool any = false;
    for (const auto& [edge, count] : c->actionCounts()) {
        // The strict comparison keeps the first edge among equal counts. Without any counts the
        // preferred edge stays null, so only waiting samples agree with it.
        if (!any || count > most) {
            preferred = edge;
            most = count;
            any = true;
        }
    }
    uint64_t disagreement = 0;
    double lo = 0;
    double hi = 0;
    bool first = true;
    for (const FilterEntry& entry : node->samples()) {
        if (entry.edge != preferred) {
            ++disagreement;
        }
        // One span covers all coordinates of all points together. It is zero when every number is
        // the same, and also when the points have no coordinates.
        for (uint64_t i = 0; i < entry.point.length; ++i) {
            const double v = entry.point[i];
            if (first) {
                lo = hi = v;
                first = false;
            } else {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    if (!node->samples().empty() && lo == hi) {
        // A sweep filter holds every sample until it is finished, while a heap filter is already
        // cut to its capacity as samples arrive.
        if constexpr (std::is_same_v<Base, SweepFilter>) {
            node->Base::finish(capacity, minimise);
        }
        c->NaiveCloud::update(*node);
        return;
    }
    candidates.emplace_back(disagreement, node);
}

// Returns 1 after a split, else 0. Either way the cloud has taken in the samples, through update
// or through the children's starting counts. The leaf's cloud pointer must be current, as
// collectLeaves leaves it.
template <class Base>
int SplitFilter<Base>::trySplit(SplitFilter* leaf, uint64_t capacity, bool minimise, base::RandomGenerator& random)
{
    SplitCloud* c = leaf->cloud;
    if (!leaf->isLeaf() || !c->isLeaf()) {
        c->NaiveCloud::update(*leaf);
        return 0;
    }
    leaf->Base::finish(capacity, minimise);
    const std::vector<FilterEntry>& samples = leaf->samples();
    // Counted after finish, so only kept samples matter: 20 are too few and 21 are enough to look
    // for a split.
    if (samples.size() <= 20) {
        c->NaiveCloud::update(*leaf);
        return 0;
    }
    const std::size_t d = samples.front().point.length;
    std::map<const Edge*, std::size_t> actions;
    for (const FilterEntry& entry : samples) {
        // The size is read before the insertion, and a known edge is not inserted again, so edges
        // A, B, A get the numbers 0 and 1 without gaps.
        actions.emplace(entry.edge, actions.size());
    }
    const std::size_t k = actions.size();
    std::vector<double> mids(d);
    std::vector<std::vector<uint64_t>> above(d, std::vector<uint64_t>(k, 0));
    std::vector<std::vector<uint64_t>> below(d, std::vector<uint64_t>(k, 0));
    std::vector<double> ranges(d);
    for (std::size_t i = 0; i < d; ++i) {
        double lo = 0;
        double hi = 0;
        bool first = true;
        for (const FilterEntry& entry : samples) {
            if (i >= entry.point.length) {
                continue;
            }
            const double v = entry.point[i];
            lo = first ? v : std::min(lo, v);
            hi = first ? v : std::max(hi, v);
            first = false;
        }
        // Values from 2 to 10 give the midpoint 6 and the range 8.
        mids[i] = lo + (hi - lo) * 0.5;
        ranges[i] = hi - lo;
        for (const FilterEntry& entry : samples) {
            if (i >= entry.point.length) {
                continue;
            }
            const std::size_t a = actions.at(entry.edge);
            if (entry.point[i] > mids[i]) {
                ++above[i][a];
            } else {
                ++below[i][a];
            }
        }
    }
    bool found = false;
    std::size_t chosen = 0;
    uint64_t bestScore = 0;
    uint32_t ties = 0;
    for (std::size_t i = 0; i < d; ++i) {
        // Written as a negation so that a NaN range is skipped as well as one below 0.5.
        if (!(ranges[i] >= 0.5)) {
            continue;
        }
        uint64_t score = 0;
        for (std::size_t a = 0; a < k; ++a) {
            // Subtracts the smaller from the greater because unsigned numbers would wrap. Actions
            // split 9 to 1 and 2 to 8 score 64 + 36 = 100, while an even split scores 0.
            const uint64_t diff = above[i][a] > below[i][a] ? above[i][a] - below[i][a] : below[i][a] - above[i][a];
            score += diff * diff;
        }
        if (!found || score > bestScore) {
            found = true;
            chosen = i;
            bestScore = score;
            ties = 1;
        } else if (score == bestScore) {
            ++ties;
            if (random.uniformUpTo(ties - 1) == 0) {
                chosen = i;
            }
        }
    }
    if (!found) {
        c->NaiveCloud::update(*leaf);
        return 0;
    }
    // The cloud is split first, since the new filter children need its children to point to.
    const auto [lowCloud, highCloud] = c->split(chosen, mids[chosen], actions, below[chosen], above[chosen]);
    leaf->low = std::make_unique<SplitFilter>();
    leaf->high = std::make_unique<SplitFilter>();
    leaf->low->cloud = lowCloud;
    leaf->high->cloud = highCloud;
    // These samples already live on as the child clouds' counts. Only the heap filter has an offer
    // count to reset, so that line must not be compiled for the sweep filter.
    leaf->entries.clear();
    if constexpr (std::is_same_v<Base, HeapFilter>) {
        leaf->offered = 0;
    }
    return 1;
}

// The member templates are defined in this source file, so a further base needs its own line here
// to link elsewhere.
template class SplitFilter<HeapFilter>;
template class SplitFilter<SweepFilter>;
