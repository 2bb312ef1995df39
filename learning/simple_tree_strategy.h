#ifndef ZORVEL_LEARNING_SIMPLE_TREE_STRATEGY_H
#define ZORVEL_LEARNING_SIMPLE_TREE_STRATEGY_H

// A strategy read from a strategy document. It does not learn: its actions
// are matched to the System's controllable edges by their texts, and every
// decision asks the tree for the value of each candidate.

#include "learning/learned_strategy.h"
#include "learning/policy/simple_tree.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class SimpleTreeStrategy : public AbstractLearningStrategy
{
public:
    SimpleTreeStrategy(System* system, const policy::SimpleTree& tree);

    bool restrictAction(SymbolicState& state, Edge* const* transition) override;
    void setGreedy(bool) override {}
    void forget() override;
    std::unique_ptr<AbstractLearningStrategy> copy() const override;
    void addSample(const ValueVector&, const ValueVector&, const ValueVector&, const ValueVector&,
                   const std::vector<uint64_t>&, uint64_t, uint64_t, uint64_t, double, double,
                   const LearningSettings&) override;
    void addOnlineSample(const ValueVector&, const ValueVector&, const ValueVector&, const ValueVector&,
                         const std::vector<uint64_t>&, uint64_t, uint64_t, uint64_t, double, double,
                         const LearningSettings&) override;
    void updateDistribution() override;
    void updateDistribution(const ValueVector& stateKey, const FilterBase& filter) override;
    double evaluate(CandidateList& candidates, ConcreteState& state, double maxDelay) override;
    void printRegressors(std::ostream& out, std::map<uint64_t, uint64_t>& actionNumbers) override;
    StrategyChoice choose(CandidateList& candidates, double maxDelay, double total) override;

    /// Maps every controllable, non-receiving edge to the first action of the
    /// same text (unmatched: all bits set, reported on standard error) and
    /// waiting to "WAIT" when the tree has it. A document that values an
    /// edge of a branch other than its first treats each edge of a branch as
    /// an action of its own.
    void matchActions();

    policy::SimpleTree tree;
    std::unordered_map<uint64_t, uint64_t> actionIndex;

private:
    /// Sets the candidates' values from the tree for the evaluated arrays.
    void valuesFromTree(CandidateList& candidates, double* lo, double* hi);
};

/// Reads a strategy document into a SimpleTreeStrategy over the System.
/// The document must fit the query's names and the System (its processes'
/// location names; the ranges of state variables that are a process's
/// location or an integer variable). The tree's errors
/// (policy::SimpleTreeError) pass unchanged; a mapping whose length differs
/// from the document's is refused with one as well.
std::shared_ptr<SimpleTreeStrategy> loadStrategyTree(System& system, std::istream& in,
                                                     const AbstractLearningStrategy::ExpressionList& states,
                                                     const AbstractLearningStrategy::ExpressionList& points,
                                                     const std::vector<std::string>& stateNames,
                                                     const std::vector<std::string>& pointNames);

#endif
