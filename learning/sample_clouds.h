#ifndef ZORVEL_LEARNING_SAMPLE_CLOUDS_H
#define ZORVEL_LEARNING_SAMPLE_CLOUDS_H

// Sample clouds: the learner of one discrete state of a cloud strategy. A
// cloud is default-constructible (empty), deep-copyable, learns in `update`
// from the entries a run filter kept, and predicts by writing a score into
// the value of every candidate whose action it knows; other candidates keep
// the value the caller preset.
//
// NaiveCloud counts how often each action was kept (every count at least 1,
// halved at every update). SplitCloud is a binary tree over the point's
// coordinates whose leaves are naive counts; inner nodes hold no counts.

#include "learning/action_candidate.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class Edge;
class FilterBase;

class NaiveCloud
{
public:
    NaiveCloud() = default;
    NaiveCloud(const NaiveCloud&) = default;
    NaiveCloud& operator=(const NaiveCloud&) = default;
    virtual ~NaiveCloud();

    /// Halves every count (not below 1), then counts the filter's entries by edge.
    virtual void update(const FilterBase& filter);
    /// A known candidate scores max(1, count).
    virtual void predict(CandidateList& candidates) const;

    /// (edge, count) sorted ascending by pointer value, one pair per edge.
    const std::vector<std::pair<const Edge*, double>>& actionCounts() const { return counts; }

protected:
    std::vector<std::pair<const Edge*, double>> counts;
};

class SplitCloud : public NaiveCloud
{
public:
    SplitCloud() = default;
    SplitCloud(const SplitCloud& other);
    SplitCloud& operator=(const SplitCloud& other);
    ~SplitCloud() override;

    using NaiveCloud::predict;
    /// Descends to a leaf (low when the bound is greater than the tested
    /// coordinate) and predicts with its counts; writes nothing when a tested
    /// coordinate lies beyond the point's length.
    virtual void predict(CandidateList& candidates, std::size_t length, const double* point) const;

    /// Turns this leaf into an inner node testing `variable` against `bound`.
    /// Each child counts b + 1 for every action of `actionIndex`, b being the
    /// action's entry of `below` (for low) or `above` (for high), both indexed
    /// by the map's dense indices. Returns (low, high), owned by this node.
    std::pair<SplitCloud*, SplitCloud*> split(std::size_t variable, double bound,
                                              const std::map<const Edge*, std::size_t>& actionIndex,
                                              const std::vector<uint64_t>& below,
                                              const std::vector<uint64_t>& above);

    bool isLeaf() const { return !low && !high; }
    const SplitCloud* lowChild() const { return low.get(); }
    const SplitCloud* highChild() const { return high.get(); }
    SplitCloud* lowChild() { return low.get(); }
    SplitCloud* highChild() { return high.get(); }
    std::size_t testedVariable() const { return variable; }
    double splitBound() const { return bound; }

private:
    std::unique_ptr<SplitCloud> low;
    std::unique_ptr<SplitCloud> high;
    std::size_t variable = 0;
    double bound = 0;
};

#endif
