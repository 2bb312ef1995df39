#ifndef ZORVEL_LEARNING_QTREES_M_LEARNING_H
#define ZORVEL_LEARNING_QTREES_M_LEARNING_H

// Model learning: learners that take one step (state, action, cost, next
// state) at a time and value each action by its cost plus the discounted
// best value of the next state, whose learner is found by index in the vector
// of all learners of the strategy; index 0 (the key without values) is never
// a real state and adds nothing.
//
// MLearning values the actions over the point with a refinement tree whose
// targets are cost + discount * best next value at the next point.
// SimpleMLearning (no point) keeps per action the mean cost and how often
// each next state followed, and values the action by the mean cost plus the
// discount times the expected best value of the next states (an unknown one
// counting 0), recomputed at each sample of the action.

#include "learning/qtrees/qvar.h"
#include "learning/qtrees/refinement_tree.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

namespace qtrees {

struct propts_t;

class MLearning
{
public:
    qvar_t lookup(uint64_t action, const double* point, std::size_t length) const;
    void addSample(std::size_t length, const double* point, const double* nextPoint, const uint64_t* nextActions,
                   std::size_t nextCount, uint64_t action, std::size_t nextLearner, double cost,
                   const std::vector<MLearning>& learners, bool minimize, double indifference,
                   const propts_t& options);
    /// The form of `RefinementTree::print`.
    void print(std::ostream& out, unsigned indent, std::map<uint64_t, uint64_t>& actionNumbers,
               const std::vector<MLearning>& learners) const;

    const RefinementTree& values() const { return tree; }

private:
    RefinementTree tree;
};

class SimpleMLearning
{
public:
    SimpleMLearning() = default;
    SimpleMLearning(const SimpleMLearning&) = default;
    SimpleMLearning& operator=(const SimpleMLearning&) = default;
    virtual ~SimpleMLearning();

    /// The point is not read.
    qvar_t lookup(uint64_t action, const double* point, std::size_t length) const;
    void addSample(std::size_t length, const double* point, const double* nextPoint, const uint64_t* nextActions,
                   std::size_t nextCount, uint64_t action, std::size_t nextLearner, double cost,
                   const std::vector<SimpleMLearning>& learners, bool minimize, double indifference,
                   const propts_t& options);
    /// One JSON object from action number to value (null for none); actions
    /// the numbering does not hold are left out.
    void print(std::ostream& out, unsigned indent, std::map<uint64_t, uint64_t>& actionNumbers,
               const std::vector<SimpleMLearning>& learners) const;

    /// The best finite value of any action, the smallest when minimising; NaN for none.
    double bestValue(bool minimize) const;

private:
    struct ActionModel
    {
        uint64_t action = 0;
        qvar_t cost;
        uint64_t samples = 0;
        std::map<std::size_t, uint64_t> successors;  ///< next learner index -> times seen
        qvar_t value;
    };
    std::vector<ActionModel> models;  ///< sorted by action
};

}  // namespace qtrees

#endif
