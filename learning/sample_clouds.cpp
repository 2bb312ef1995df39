/*
 * Keeps a count per action, either in one flat list or at the leaves of a binary tree, and turns
 * the counts into scores for candidates. An update ages the old counts before it adds the filter's
 * entries, and a prediction looks each candidate's edge up in the list. A tree first walks down to
 * one leaf, testing one coordinate per inner node, and lets that leaf answer. Each lookup is a
 * binary search, so whatever fills the counts has to keep them sorted by edge pointer.
 */
#include "learning/sample_clouds.h"

#include "learning/run_filters.h"

#include <algorithm>
#include <functional>

namespace {

using Counts = std::vector<std::pair<const Edge*, double>>;

Counts::const_iterator findCount(const Counts& counts, const Edge* edge)
{
    // std::less gives a total order even for pointers to unrelated objects, which the built-in <
    // does not promise. The null edge of waiting is a key like the others.
    auto at = std::lower_bound(counts.begin(), counts.end(), edge,
                               [](const auto& pair, const Edge* e) { return std::less<const Edge*>()(pair.first, e); });
    return at != counts.end() && at->first == edge ? at : counts.end();
}

}  // namespace

NaiveCloud::~NaiveCloud() = default;

void NaiveCloud::update(const FilterBase& filter)
{
    // Ageing comes first, so new entries weigh in full: a count of 6 with two new entries becomes
    // 3, then 5.
    for (auto& pair : counts) {
        pair.second = std::max(1.0, pair.second * 0.5);
    }
    for (const FilterEntry& entry : filter.samples()) {
        auto at = std::lower_bound(counts.begin(), counts.end(), entry.edge, [](const auto& pair, const Edge* e) {
            return std::less<const Edge*>()(pair.first, e);
        });
        if (at != counts.end() && at->first == entry.edge) {
            at->second += 1;
        } else {
            // The lower bound is the place that keeps the order, and a later entry with the same
            // edge then finds this pair.
            counts.insert(at, {entry.edge, 1.0});
        }
    }
}

void NaiveCloud::predict(CandidateList& candidates) const
{
    for (ActionCandidate& c : candidates) {
        auto at = findCount(counts, c.edge);
        if (at != counts.end()) {
            c.value = std::max(1.0, at->second);
        }
    }
}

SplitCloud::SplitCloud(const SplitCloud& other)
    : NaiveCloud(other),
      low(other.low ? std::make_unique<SplitCloud>(*other.low) : nullptr),
      high(other.high ? std::make_unique<SplitCloud>(*other.high) : nullptr),
      variable(other.variable),
      bound(other.bound)
{
}

SplitCloud& SplitCloud::operator=(const SplitCloud& other)
{
    if (this != &other) {
        // The full copy is made before anything here is released, so a failed allocation leaves
        // this node unchanged and `other` may even be a node below this one.
        SplitCloud copy(other);
        counts = std::move(copy.counts);
        low = std::move(copy.low);
        high = std::move(copy.high);
        variable = copy.variable;
        bound = copy.bound;
    }
    return *this;
}

SplitCloud::~SplitCloud() = default;

void SplitCloud::predict(CandidateList& candidates, std::size_t length, const double* point) const
{
    const SplitCloud* node = this;
    while (node->low || node->high) {
        if (node->variable >= length) {
            return;
        }
        const SplitCloud* next = node->bound > point[node->variable] ? node->low.get() : node->high.get();
        if (!next) {
            return;
        }
        node = next;
    }
    node->NaiveCloud::predict(candidates);
}

std::pair<SplitCloud*, SplitCloud*> SplitCloud::split(std::size_t testVariable, double testBound,
                                                      const std::map<const Edge*, std::size_t>& actionIndex,
                                                      const std::vector<uint64_t>& below,
                                                      const std::vector<uint64_t>& above)
{
    variable = testVariable;
    bound = testBound;
    auto child = [&](const std::vector<uint64_t>& side) {
        auto leaf = std::make_unique<SplitCloud>();
        // The map is ordered by pointer value, as counts must be.
        for (const auto& [edge, index] : actionIndex) {
            // An action without an entry on this side counts as 0 and so starts at 1; with 4
            // samples below and none above, the children start at 5 and 1.
            const uint64_t b = index < side.size() ? side[index] : 0;
            leaf->counts.emplace_back(edge, static_cast<double>(b + 1));
        }
        return leaf;
    };
    low = child(below);
    high = child(above);
    counts.clear();
    return {low.get(), high.get()};
}
