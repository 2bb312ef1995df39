#ifndef ZORVEL_LEARNING_QTREES_REFINEMENT_TREE_H
#define ZORVEL_LEARNING_QTREES_REFINEMENT_TREE_H

// A regression tree of learned values over a continuous point. Every node
// keeps, per action, the value of all targets that passed through it; a leaf
// also keeps the latest 64 targets of each action with their points. When
// the kept targets of one action at a leaf disagree between the two sides of
// some cut of a coordinate (the two means differ by more than the
// indifference times `indifferenceScale` and a two-sample t-measure over the
// pooled variance exceeds 2.5 times `splitUpperT`), the leaf splits at the
// cut with the largest measure and its children take the targets of their
// side. Cuts are tested after every 32 new targets of an action. A look-up
// answers the value of the deepest node on the point's path that has one for
// the action.
//
// The point length is fixed by the first update; `getBestQ` reads that many
// coordinates. Counts are capped at `qlearningAlpha` before each fold, as in
// the simple learner. Targets that are not finite are ignored. Copies are
// deep. An update costs O(depth), plus O(d m log m) for m kept targets in d
// coordinates when it tests cuts.

#include "learning/qtrees/qvar.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>

namespace qtrees {

struct propts_t;

class RefinementTree
{
public:
    RefinementTree();
    RefinementTree(const RefinementTree& other);
    RefinementTree& operator=(const RefinementTree& other);
    RefinementTree(RefinementTree&&) noexcept;
    RefinementTree& operator=(RefinementTree&&) noexcept;
    ~RefinementTree();

    /// The mean is NaN when no node on the point's path knows the action.
    qvar_t lookup(uint64_t action, const double* point, std::size_t length) const;
    /// The best finite mean among the listed actions (all known ones when
    /// `count` is 0), the smallest when minimising; NaN when there is none.
    double getBestQ(const double* point, bool minimize, const uint64_t* actions, std::size_t count) const;
    void update(uint64_t action, const double* point, std::size_t length, double target, double indifference,
                const propts_t& options);
    /// One JSON object from action number to the action's tree: inner nodes
    /// {"var":v,"bound":b,"low":...,"high":...}, leaves the value (null for
    /// none). Actions the numbering does not hold are left out.
    void print(std::ostream& out, unsigned indent, std::map<uint64_t, uint64_t>& actionNumbers) const;

    std::size_t leafCount() const;

    struct Node;

private:
    std::unique_ptr<Node> root;
    std::size_t dimension = 0;
    bool dimensionFixed = false;
};

}  // namespace qtrees

#endif
