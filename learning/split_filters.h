#ifndef ZORVEL_LEARNING_SPLIT_FILTERS_H
#define ZORVEL_LEARNING_SPLIT_FILTERS_H

// Splitting filters: for every discrete state a tree of run filters that
// mirrors the state's SplitCloud tree, one filter leaf per cloud leaf,
// collecting the samples whose point falls into the leaf's region. At each
// training step the leaves that disagree most with their cloud's preferred
// action are split at the coordinate that best separates the actions; the
// other leaves' clouds learn from their samples.
//
// The cloud pointers are refreshed by every walk, since clouds may move in
// memory between walks. Ties between split coordinates are drawn with the
// engine's seeded generator, so a seed fixes the learned trees.

#include "engine/options/option_settings.h"
#include "learning/learning_strategy.h"
#include "learning/run_filters.h"
#include "learning/sample_clouds.h"
#include "learning/value_vector.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace base {
class RandomGenerator;
}
class Edge;

template <class Base>
class SplitFilter : public Base
{
public:
    /// Samples enter a tree only through addAt.
    void add(const ValueVector&, const Edge*, double, uint64_t, bool) override {}
    /// Finishes every leaf of the tree.
    void finish(uint64_t capacity, bool minimise) override;
    /// Routes the sample from this node (matching cloud node `cloud`) down
    /// to a leaf: low when the cloud's bound is above the sample's coordinate.
    virtual void addAt(SplitCloud* cloud, const ValueVector& point, const Edge* edge, double value,
                       uint64_t capacity, bool minimise);

    bool isLeaf() const { return !low && !high; }
    /// Leaves with their disagreement counts; leaves whose samples all share
    /// one coordinate value teach their cloud at once instead.
    /// A sweep leaf is finished first: unfinished, it holds every sample.
    static void collectLeaves(SplitFilter* node, SplitCloud* cloud,
                              std::vector<std::pair<uint64_t, SplitFilter*>>& candidates, uint64_t capacity,
                              bool minimise);
    /// 1 when the leaf was split, else 0 (its cloud then learned from it).
    static int trySplit(SplitFilter* leaf, uint64_t capacity, bool minimise, base::RandomGenerator& random);

    std::unique_ptr<SplitFilter> low;
    std::unique_ptr<SplitFilter> high;
    SplitCloud* cloud = nullptr;  ///< not owned

private:
    void dropChildren();
};

/// The split budget for n candidates.
std::size_t splitBudget(std::size_t n);

/// The training step of the splitting trainers: `filters` maps state keys
/// to the root filters of their trees.
template <class Base, class Map>
void refineSplitFilters(Map& filters, const LearningSettings& options, bool minimise,
                        LearningStrategy<SplitCloud>& strategy, base::RandomGenerator& random)
{
    // Make every cloud first: making one may move the others.
    for (auto& entry : filters) {
        strategy.learnerFor(entry.first);
    }
    std::vector<std::pair<uint64_t, SplitFilter<Base>*>> candidates;
    for (auto& entry : filters) {
        SplitFilter<Base>::collectLeaves(&entry.second, &strategy.learnerFor(entry.first), candidates,
                                          options.runsPerState, minimise);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::size_t budget = splitBudget(candidates.size());
    const uint64_t capacity = options.runsPerState;
    for (auto& [disagreement, leaf] : candidates) {
        if (budget > 0) {
            budget -= static_cast<std::size_t>(SplitFilter<Base>::trySplit(leaf, capacity, minimise, random));
        } else {
            leaf->Base::finish(capacity, minimise);
            leaf->cloud->NaiveCloud::update(*leaf);
        }
    }
}

extern template class SplitFilter<HeapFilter>;
extern template class SplitFilter<SweepFilter>;

#endif
